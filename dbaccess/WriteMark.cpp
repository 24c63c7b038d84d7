/*
 * Reads and writes the write mark and the journal in a data file's header. The free functions go
 * through a descriptor or a file name, while TWriteMarkView uses its mapped page, or ReadAt and
 * WriteAt when FPage is null. Its journal methods copy the journal, change the copy and write back
 * the bytes concerned. Those steps are not atomic together, so they count on the database's write
 * lock to keep other writers out.
 */
#include "dbaccess/WriteMark.h"

#include "dbkernel/DataFileFormat.h"
#include "dbkernel/DbFileIo.h"
#include "platform/file_calls.h"
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

namespace {

constexpr int kJournalBytes = datafile::kWriteJournalCountOffset + 2 - datafile::kWriteJournalOffset;

// The entry is copied out because a byte buffer promises no alignment for an int32_t. Entry 3, for
// example, is bytes 12 to 15.
int32_t BlockAt(const uint8_t* journal, int index) {
    int32_t block;
    std::memcpy(&block, journal + 4 * index, sizeof block);
    return block;
}

// The count follows the last entry directly, hence its place at 4 bytes times the number of
// entries.
uint16_t CountOf(const uint8_t* journal) {
    uint16_t count;
    std::memcpy(&count, journal + 4 * datafile::kWriteJournalBlocks, sizeof count);
    return count;
}

bool ReadMark(int dataFile) {
    uint8_t mark = 0;
    return ReadAt(dataFile, datafile::kWriteMarkOffset, &mark, 1) == 1 && mark == datafile::kWriteMarkSet;
}

}  // namespace

bool WriteMarkOf(int dataFile) { return ReadMark(dataFile); }

// Both signs match: an entry of -4096 answers true for position 4096 here and in RewritesInPlace,
// an entry of 4096 only here.
bool TWriteJournal::Holds(int32_t pos) const {
    return std::any_of(Blocks.begin(), Blocks.end(), [&](int32_t block) { return block == pos || block == -pos; });
}

bool TWriteJournal::RewritesInPlace(int32_t pos) const {
    return std::find(Blocks.begin(), Blocks.end(), -pos) != Blocks.end();
}

namespace {
TWriteJournal JournalOf(const uint8_t* bytes) {
    TWriteJournal journal;
    // Zero marks a free entry, so gaps left by removed blocks are skipped and an index in Blocks
    // need not be the entry's index in the file.
    for (int i = 0; i < datafile::kWriteJournalBlocks; ++i)
        if (const int32_t block = BlockAt(bytes, i); block != 0) journal.Blocks.push_back(block);
    journal.Uncounted = CountOf(bytes);
    return journal;
}
}  // namespace

TWriteJournal WriteJournalOf(int dataFile) {
    std::array<uint8_t, kJournalBytes> bytes{};
    // A short read gives the same answer as an empty journal, so a caller cannot tell the two
    // apart.
    if (ReadAt(dataFile, datafile::kWriteJournalOffset, bytes.data(), kJournalBytes) != kJournalBytes) return {};
    return JournalOf(bytes.data());
}

bool DataFileMarked(const std::string& dataFileName) {
    const std::string data = ResolvePath(dataFileName);
    const int fd = RepeatInterrupted([&] { return ::open(data.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0) return false;
    std::array<uint8_t, datafile::kHeaderSize> header{};
    const bool read = ReadAt(fd, 0, header.data(), datafile::kHeaderSize) == datafile::kHeaderSize;
    ::close(fd);
    // The format is tested first because the byte is a mark only in the current format.
    return read && datafile::DetectFormat(header.data(), header.size()) == datafile::kFormatCurrent &&
           header[datafile::kWriteMarkOffset] == datafile::kWriteMarkSet;
}

void TWriteMarkView::Attach(int dataFile) {
    Detach();
    // The descriptor is kept even when the mapping succeeds, but not owned: Detach unmaps the page
    // and leaves the file open.
    FFile = dataFile;
    // The header lies inside the file (the kernel never cuts a data file into it), so the mapped
    // byte is always backed by the file.
    void* page = ::mmap(nullptr, datafile::kHeaderSize, PROT_READ | PROT_WRITE, MAP_SHARED, dataFile, 0);
    // After a failed mapping FPage is still null from Detach, which sends the other methods to
    // FFile.
    if (page != MAP_FAILED) FPage = static_cast<uint8_t*>(page);
}

void TWriteMarkView::Detach() {
    if (FPage) ::munmap(FPage, datafile::kHeaderSize);
    FPage = nullptr;
    FFile = -1;
}

bool TWriteMarkView::IsSet() const {
    if (!FPage) return FFile >= 0 && ReadMark(FFile);
    // Other mappings of the file may change this byte at any time, so each call loads it anew and
    // atomically.
    return std::atomic_ref<uint8_t>(FPage[datafile::kWriteMarkOffset]).load() == datafile::kWriteMarkSet;
}

bool TWriteMarkView::Set(bool set) {
    const uint8_t mark = set ? datafile::kWriteMarkSet : 0;
    if (!FPage) return FFile >= 0 && WriteAt(FFile, datafile::kWriteMarkOffset, &mark, 1);
    // A store into the mapping gives no result to test; only the WriteAt path can answer false.
    std::atomic_ref<uint8_t>(FPage[datafile::kWriteMarkOffset]).store(mark);
    return true;
}

bool TWriteMarkView::ReadJournal(uint8_t* bytes) const {
    if (FPage) {
        std::memcpy(bytes, FPage + datafile::kWriteJournalOffset, kJournalBytes);
        return true;
    }
    return FFile >= 0 && ReadAt(FFile, datafile::kWriteJournalOffset, bytes, kJournalBytes) == kJournalBytes;
}

// The offset counts from the journal's start and applies to the buffer and the header alike, so
// callers pass the whole journal. Offset 8 with count 4 writes entry 2 alone.
bool TWriteMarkView::WriteJournal(const uint8_t* bytes, int offset, int count) {
    if (FPage) {
        std::memcpy(FPage + datafile::kWriteJournalOffset + offset, bytes + offset, static_cast<size_t>(count));
        return true;
    }
    return FFile >= 0 && WriteAt(FFile, datafile::kWriteJournalOffset + offset, bytes + offset, count);
}

int TWriteMarkView::AddBlock(int32_t block) {
    std::array<uint8_t, kJournalBytes> journal{};
    if (!ReadJournal(journal.data())) return -1;
    for (int i = 0; i < datafile::kWriteJournalBlocks; ++i) {
        // The first free entry is taken: with 100, 0, 300 stored, a new block goes to index 1. A
        // block of 0 must not be passed, as its entry would still read as free.
        if (BlockAt(journal.data(), i) != 0) continue;
        std::memcpy(journal.data() + 4 * i, &block, sizeof block);
        // If this write fails, the next free entry is tried, and after the last one the block is
        // counted.
        if (WriteJournal(journal.data(), 4 * i, 4)) return i;
    }
    // Every entry taken: counted. A count that cannot be raised says any number.
    uint16_t count = CountOf(journal.data());
    if (count != datafile::kWriteJournalCountAny) ++count;
    std::memcpy(journal.data() + 4 * datafile::kWriteJournalBlocks, &count, sizeof count);
    WriteJournal(journal.data(), 4 * datafile::kWriteJournalBlocks, 2);
    return -1;
}

void TWriteMarkView::RemoveBlock(int index, int32_t block) {
    std::array<uint8_t, kJournalBytes> journal{};
    if (!ReadJournal(journal.data())) return;
    if (index >= 0) {
        // The block must have the sign it was entered with, or the entry does not match and stays.
        // The comparison also protects an entry that has since been given to another block.
        if (index >= datafile::kWriteJournalBlocks || BlockAt(journal.data(), index) != block) return;
        std::memset(journal.data() + 4 * index, 0, 4);
        WriteJournal(journal.data(), 4 * index, 4);
        return;
    }
    // A count that reached "any number" no longer tells whose blocks it holds: it stays.
    uint16_t count = CountOf(journal.data());
    // Lowering a count of 0 would wrap the uint16_t round to 65535.
    if (count == 0 || count == datafile::kWriteJournalCountAny) return;
    --count;
    std::memcpy(journal.data() + 4 * datafile::kWriteJournalBlocks, &count, sizeof count);
    WriteJournal(journal.data(), 4 * datafile::kWriteJournalBlocks, 2);
}

void TWriteMarkView::ClearJournal() {
    std::array<uint8_t, kJournalBytes> journal{};
    std::array<uint8_t, kJournalBytes> empty{};
    // A journal that is already all zero is not written again, which spares the usual case a
    // write.
    if (ReadJournal(journal.data()) && journal != empty) WriteJournal(empty.data(), 0, kJournalBytes);
}

TWriteJournal TWriteMarkView::Journal() const {
    std::array<uint8_t, kJournalBytes> bytes{};
    return ReadJournal(bytes.data()) ? JournalOf(bytes.data()) : TWriteJournal{};
}
