#include "dbaccess/RawRecordWalk.h"

#include "dbkernel/DataFileFormat.h"
#include "dbkernel/DbHandleTable.h"
#include "dbkernel/DbStatus.h"
#include "foundation/ExceptionHandler.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace {

constexpr int kCoreHeaderSize = 5;

bool ReadAt(int fd, int64_t position, void* buffer, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done), position + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

}  // namespace

void FreeWalkRecord(void*& record) {
    delete[] static_cast<uint8_t*>(record);
    record = nullptr;
}

int GetPureFirstRecord(TRawRecordWalk& walk, int fileHandle, void*& record, int& size) {
    walk.FilePos = datafile::kHeaderSize;
    return GetPureNextRecord(walk, fileHandle, record, size);
}

int GetPureNextRecord(TRawRecordWalk& walk, int fileHandle, void*& record, int& size) {
    walk.Error = 0;
    struct stat st {};
    if (fileHandle < 0 || ::fstat(fileHandle, &st) != 0) return walk.Error = DK_IO_ERROR;
    const int64_t fileSize = st.st_size;
    int32_t length = 0;
    char table = 0;
    for (;;) {
        // Only a walk that stands exactly at the end of the file has come to the end of the data;
        // a block that does not fit into the file is damage.
        if (walk.FilePos == fileSize) return walk.Error = DK_IO_ERROR;
        if (walk.FilePos < 0 || walk.FilePos > fileSize) return walk.Error = DK_IO_ERROR;
        if (walk.FilePos + int64_t{kCoreHeaderSize} > fileSize) return walk.Error = DK_DAMAGED;
        uint8_t head[kCoreHeaderSize];
        if (!ReadAt(fileHandle, walk.FilePos, head, kCoreHeaderSize)) return walk.Error = DK_IO_ERROR;
        std::memcpy(&length, head, 4);
        table = static_cast<char>(head[4]);
        const int64_t extent = length < 0 ? -int64_t{length} : length;
        if (extent < kCoreHeaderSize) return walk.Error = DK_DAMAGED;  // would not advance the walk
        if (walk.FilePos + extent > fileSize || walk.FilePos + extent > INT32_MAX) return walk.Error = DK_DAMAGED;
        if (length > 0) break;
        walk.FilePos += static_cast<int32_t>(extent);  // a deleted block
    }
    size = length;
    if (table < 'A' || table > 'Z') {
        DebugBreakMessage("");
        return walk.Error = DK_DAMAGED;
    }
    FreeWalkRecord(record);
    record = new uint8_t[static_cast<size_t>(length)];
    if (!ReadAt(fileHandle, walk.FilePos, record, length)) {
        FreeWalkRecord(record);
        return walk.Error = DK_IO_ERROR;
    }
    walk.FilePos += length;
    return 0;
}

int GetFirstRecord(TRawRecordWalk& walk, int dbHandle, void*& record, int& size) {
    walk.FilePos = datafile::kHeaderSize;
    return GetNextRecord(walk, dbHandle, record, size);
}

int GetNextRecord(TRawRecordWalk& walk, int dbHandle, void*& record, int& size) {
    const TDKHandleSlot* slot = DbSlot(dbHandle);
    if (!slot) return walk.Error = DK_BAD_HANDLE;
    return GetPureNextRecord(walk, slot->DataFile, record, size);
}
