#include "dbaccess/WriteMark.h"

#include "dbkernel/DataFileFormat.h"
#include "dbkernel/DbFileIo.h"
#include "platform/file_calls.h"
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>

namespace {

bool ReadMark(int dataFile) {
    uint8_t mark = 0;
    return ReadAt(dataFile, datafile::kWriteMarkOffset, &mark, 1) == 1 && mark == datafile::kWriteMarkSet;
}

}  // namespace

bool WriteMarkOf(int dataFile) { return ReadMark(dataFile); }

bool DataFileMarked(const std::string& dataFileName) {
    const std::string data = ResolvePath(dataFileName);
    const int fd = RepeatInterrupted([&] { return ::open(data.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0) return false;
    std::array<uint8_t, datafile::kHeaderSize> header{};
    const bool read = ReadAt(fd, 0, header.data(), datafile::kHeaderSize) == datafile::kHeaderSize;
    ::close(fd);
    return read && datafile::DetectFormat(header.data(), header.size()) == datafile::kFormatCurrent &&
           header[datafile::kWriteMarkOffset] == datafile::kWriteMarkSet;
}

void TWriteMarkView::Attach(int dataFile) {
    Detach();
    FFile = dataFile;
    // The header lies inside the file (the kernel never cuts a data file into it), so the mapped
    // byte is always backed by the file.
    void* page = ::mmap(nullptr, datafile::kHeaderSize, PROT_READ | PROT_WRITE, MAP_SHARED, dataFile, 0);
    if (page != MAP_FAILED) FPage = static_cast<uint8_t*>(page);
}

void TWriteMarkView::Detach() {
    if (FPage) ::munmap(FPage, datafile::kHeaderSize);
    FPage = nullptr;
    FFile = -1;
}

bool TWriteMarkView::IsSet() const {
    if (!FPage) return FFile >= 0 && ReadMark(FFile);
    return std::atomic_ref<uint8_t>(FPage[datafile::kWriteMarkOffset]).load() == datafile::kWriteMarkSet;
}

bool TWriteMarkView::Set(bool set) {
    const uint8_t mark = set ? datafile::kWriteMarkSet : 0;
    if (!FPage) return FFile >= 0 && WriteAt(FFile, datafile::kWriteMarkOffset, &mark, 1);
    std::atomic_ref<uint8_t>(FPage[datafile::kWriteMarkOffset]).store(mark);
    return true;
}
