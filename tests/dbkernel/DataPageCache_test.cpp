// The data pages a process keeps for record reads: the bytes they give are the file's, after the
// process's own writes and, once it brings its caches in line, after other processes' writes.

#include "KernelTestSupport.h"
#include "MappingFlags.h"
#include "StampFile.h"

#include "dbkernel/ChangeLog.h"
#include "dbkernel/DataPageCache.h"
#include "dbkernel/DbFileIo.h"
#include "dbkernel/DbLocks.h"

#include "support/FileFaults.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

using namespace kt;

struct Span {
    int64_t pos;
    int count;
};

// Another process (another user) writes record `recordId` with the body "theirs" at pos, in place,
// under the write lock, and closes the database again: whether it succeeded.
bool TheirsWrittenByAnotherProcess(const std::string& base, StampFile& stamp, int32_t pos, int32_t recordId) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        InitDbKernel();
        DK_SetLockingType('A', true);
        uint16_t wid = 0;
        auto theirs = MakeRecord('T', recordId, "theirs", 143, "000000AB");
        const TDKDbHandle w = OpenStamped(base, stamp, 6, wid);
        int r = w > 0 ? iDK_DbLock(w, wid, "W", nullptr) : -1;
        if (r == 0) r = iDK_RecordUpdate(w, theirs.data(), 143, pos, 143);
        if (r == 0) r = EndStampedWrite(w, wid, "W", stamp);
        if (r == 0) r = iDK_ReleaseLockId(w, wid);
        if (r == 0) r = iDK_DbClose(w);
        _exit(r == 0 ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(DataPageCache, GivesTheFilesBytesThroughItsOwnWritesCutsAndEvictions) {
    TempFolder dir;
    const std::string path = dir.Base("pages");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> bytes(5 * kDataPageSize + 100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    ASSERT_TRUE(WriteAt(fd, 0, bytes.data(), static_cast<int>(bytes.size())));

    TDataPageCache pages(2);  // fewer pages than the file has: reads evict
    auto same = [&](const Span& s) {
        std::vector<uint8_t> viaPages(static_cast<size_t>(s.count) + 1, 0xEE), direct(viaPages);
        const int a = pages.Read(fd, s.pos, viaPages.data(), s.count);
        const int b = ReadAt(fd, s.pos, direct.data(), s.count);
        EXPECT_EQ(a, b) << s.pos << "+" << s.count;
        EXPECT_EQ(viaPages, direct) << s.pos << "+" << s.count;
    };
    const Span spans[] = {
        {80, 143},                                 // inside the first page
        {kDataPageSize - 20, 100},                 // across two pages
        {5 * kDataPageSize + 50, 100},             // cut short by the end of the file
        {5 * kDataPageSize + 100, 10},             // at the end
        {6 * kDataPageSize, 10},                   // behind it
        {kDataPageSize, 3 * kDataPageSize},        // three pages, more than the cache holds
        {10, kDataPageLongestRead + 1},            // past the pages
        {80, 143},                                 // evicted and read again
    };
    for (const Span& s : spans) same(s);
    EXPECT_LE(pages.PagesHeld(), 2u);

    // Own writes: a changed page goes, so the next read finds the new bytes.
    same({kDataPageSize - 10, 30});
    const uint8_t changed[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(WriteAt(fd, kDataPageSize - 3, changed, sizeof changed));
    pages.Written(kDataPageSize - 3, sizeof changed);
    same({kDataPageSize - 10, 30});
    // The file grows behind a page read at its end, and is cut again.
    same({5 * kDataPageSize, 100});
    ASSERT_TRUE(WriteAt(fd, 5 * kDataPageSize + 100, changed, sizeof changed));
    pages.Written(5 * kDataPageSize + 100, sizeof changed);
    same({5 * kDataPageSize + 90, 20});
    same({2 * kDataPageSize + 5, 10});
    ASSERT_TRUE(TruncateAt(fd, 2 * kDataPageSize + 10));
    pages.Written(2 * kDataPageSize + 10, -1);
    same({2 * kDataPageSize + 5, 10});
    same({kDataPageSize - 10, 30});

    // Written through: the pages held take the bytes, across pages, at the end of the file and
    // behind it (a gap of zeros the page does not hold).
    auto wrote = [&](int64_t pos, int count, uint8_t seed) {
        std::vector<uint8_t> b(static_cast<size_t>(count));
        std::iota(b.begin(), b.end(), seed);
        ASSERT_TRUE(WriteAt(fd, pos, b.data(), count));
        pages.Wrote(pos, b.data(), count);
    };
    same({kDataPageSize - 10, 30});
    wrote(kDataPageSize - 4, 9, 40);  // across the two pages held
    same({kDataPageSize - 10, 30});
    same({2 * kDataPageSize, 20});  // the page at the end, 10 bytes long
    wrote(2 * kDataPageSize + 10, 5, 90);  // appended
    same({2 * kDataPageSize, 20});
    wrote(2 * kDataPageSize + 100, 5, 120);  // behind the end: zeros between
    same({2 * kDataPageSize, 110});
    EXPECT_GT(pages.PagesHeld(), 0u);
    close(fd);
}

// Appended at the end of the file: a page the write begins holds the bytes without a read, a
// page the write begins inside of or that the file already reaches is left to the file.
TEST(DataPageCache, AppendedPagesHoldTheWrittenBytesOnly) {
    TempFolder dir;
    const std::string path = dir.Base("appended");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> bytes(kDataPageSize + 100, 0x11);
    ASSERT_TRUE(WriteAt(fd, 0, bytes.data(), static_cast<int>(bytes.size())));
    TDataPageCache pages(8);
    uint8_t byte = 0;
    ASSERT_EQ(pages.Read(fd, 5, &byte, 1), 1);  // pages are in use
    int64_t length = static_cast<int64_t>(bytes.size());
    auto append = [&](int64_t pos, int count, uint8_t value) {
        const std::vector<uint8_t> b(static_cast<size_t>(count), value);
        ASSERT_TRUE(WriteAt(fd, pos, b.data(), count));
        pages.Appended(length, pos, b.data(), count);
        length = std::max(length, pos + count);
    };
    // From the end of the file (inside page 1, not held: left to the file) across pages 2 and 3.
    append(length, 3 * kDataPageSize - length + 10, 0x22);
    EXPECT_EQ(pages.PagesHeld(), 3u);  // pages 0, 2 and 3
    // The pages held give the file's bytes; the file changed behind page 2 shows that it is not read.
    const uint8_t other = 0x99;
    ASSERT_TRUE(WriteAt(fd, 2 * kDataPageSize + 1, &other, 1));
    ASSERT_EQ(pages.Read(fd, 2 * kDataPageSize + 1, &byte, 1), 1);
    EXPECT_EQ(byte, 0x22);
    // Page 3 holds the 10 bytes written and ends there, as the file does.
    std::vector<uint8_t> tail(20, 0xEE);
    EXPECT_EQ(pages.Read(fd, 3 * kDataPageSize, tail.data(), 20), 10);
    EXPECT_EQ(std::vector<uint8_t>(tail.begin(), tail.begin() + 10), std::vector<uint8_t>(10, 0x22));
    // Appended onto the page at the end: it grows.
    append(length, 30, 0x33);
    EXPECT_EQ(pages.Read(fd, 3 * kDataPageSize, tail.data(), 20), 20);
    EXPECT_EQ(tail[15], 0x33);
    // A write at a page's start that the file already reaches is no append: that page is not held.
    pages.Appended(5 * kDataPageSize + 1, 4 * kDataPageSize, bytes.data(), 8);
    EXPECT_EQ(pages.PagesHeld(), 3u);
    close(fd);
}

// Pages far into the file, and reads across the end of the bytes the pages cover, give the file's
// bytes; a read beyond that end holds no page.
TEST(DataPageCache, GivesTheFilesBytesFarIntoTheFileAndBeyondThePagesReach) {
    TempFolder dir;
    const std::string path = dir.Base("far");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> bytes(3 * kDataPageSize);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    const int64_t start = kDataPageReach - 2 * kDataPageSize;  // a sparse file up to there
    ASSERT_TRUE(WriteAt(fd, start, bytes.data(), static_cast<int>(bytes.size())));
    TDataPageCache pages(4);
    const Span spans[] = {
        {start + 10, 143},                 // the last pages covered
        {kDataPageReach - 60, 50},          // just before the end of the reach
        {kDataPageReach - 50, 100},         // across it
        {kDataPageReach + 7, 20},           // beyond it
        {100, 20},                          // a hole at the start of the file: zeros
    };
    for (const Span& s : spans) {
        std::vector<uint8_t> viaPages(static_cast<size_t>(s.count), 0xEE), direct(viaPages);
        const size_t held = pages.PagesHeld();
        EXPECT_EQ(pages.Read(fd, s.pos, viaPages.data(), s.count), ReadAt(fd, s.pos, direct.data(), s.count)) << s.pos;
        EXPECT_EQ(viaPages, direct) << s.pos;
        if (s.pos + s.count > kDataPageReach) {
            EXPECT_EQ(pages.PagesHeld(), held) << s.pos;
        }
    }
    EXPECT_EQ(pages.PagesHeld(), 3u);
    // A write through a held page far in, and a cut before it: the pages follow the file.
    const uint8_t changed[4] = {9, 8, 7, 6};
    ASSERT_TRUE(WriteAt(fd, start + 20, changed, sizeof changed));
    pages.Wrote(start + 20, changed, sizeof changed);
    uint8_t got[4] = {};
    ASSERT_EQ(pages.Read(fd, start + 20, got, sizeof got), 4);
    EXPECT_EQ(0, std::memcmp(got, changed, sizeof got));
    ASSERT_TRUE(TruncateAt(fd, start));
    pages.Written(start, -1);
    EXPECT_EQ(pages.PagesHeld(), 1u);  // the page at the start of the file stays
    EXPECT_EQ(pages.Read(fd, start + 20, got, sizeof got), 0);
    close(fd);
}

// The frames' mapping: the first ones in small pages, so a database reading a few pages faults in
// no huge page; the frames beyond start on a huge page's boundary and are advised into huge pages.
TEST(DataPageCache, FramesBeyondTheFirstFewAreAskedForInHugePages) {
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage"))
        GTEST_SKIP() << "the system has no transparent huge pages";
    TempFolder dir;
    const int fd = open(dir.Base("small").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const uint8_t byte = 0x42;
    ASSERT_TRUE(WriteAt(fd, 10, &byte, 1));
    TDataPageCache pages(static_cast<int>(8 * kHugePageBytes / kDataPageSize));
    EXPECT_EQ(pages.Arena(), nullptr);
    uint8_t got = 0;
    ASSERT_EQ(pages.Read(fd, 10, &got, 1), 1);
    EXPECT_EQ(got, byte);
    const auto* arena = static_cast<const uint8_t*>(pages.Arena());
    ASSERT_NE(arena, nullptr);
    const uint8_t* huge = arena + kArenaSmallBytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(huge) % kHugePageBytes, 0u);
    EXPECT_EQ(MappingFlags(arena).find(" hg "), std::string::npos) << MappingFlags(arena);
    EXPECT_NE(MappingFlags(huge).find(" hg "), std::string::npos) << MappingFlags(huge);
    EXPECT_NE(MappingFlags(arena + 8 * kHugePageBytes - 1).find(" hg "), std::string::npos);
    close(fd);
}

// Pages dropped by own writes and read again take the frames they left: the memory in use stays
// as large as the pages held, however often the same pages are written.
TEST(DataPageCache, PagesReadAgainAfterOwnWritesTakeTheFramesTheyLeft) {
    TempFolder dir;
    const std::string path = dir.Base("pages");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> bytes(3 * kDataPageSize, 0x5A);
    ASSERT_TRUE(WriteAt(fd, 0, bytes.data(), static_cast<int>(bytes.size())));
    TDataPageCache pages(64);
    uint8_t byte = 0;
    for (int round = 0; round < 30; ++round) {
        const int64_t page = round % 3;
        ASSERT_EQ(pages.Read(fd, page * kDataPageSize + 7, &byte, 1), 1);
        EXPECT_EQ(byte, static_cast<uint8_t>(round == 0 ? 0x5A : round - 1)) << round;
        byte = static_cast<uint8_t>(round);
        // Every page gets the round's byte, so the next round reads what the last one wrote.
        for (int64_t p = 0; p < 3; ++p) {
            ASSERT_TRUE(WriteAt(fd, p * kDataPageSize + 7, &byte, 1));
            pages.Written(p * kDataPageSize + 7, 1);
        }
    }
    EXPECT_LE(pages.FramesMade(), 3u);
    close(fd);
}

// A file of `pages` pages and a few bytes more, each byte telling its place.
std::vector<uint8_t> PageFile(int fd, int pages) {
    std::vector<uint8_t> bytes(static_cast<size_t>(pages) * kDataPageSize + 100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    EXPECT_TRUE(WriteAt(fd, 0, bytes.data(), static_cast<int>(bytes.size())));
    return bytes;
}

// A walk through a file larger than the pages kept, up or down, reads the pages in runs: every
// record as the file has it, with a read call per run instead of per page. A cache of a few frames
// reads shorter runs or single pages, and never holds more pages than it keeps.
TEST(DataPageCache, AWalkReadsThePagesInRunsUpAndDownTheFile) {
    TempFolder dir;
    const int fd = open(dir.Base("walk").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    constexpr int kPages = 100, kRecord = 143;
    const std::vector<uint8_t> file = PageFile(fd, kPages);
    const int records = static_cast<int>(file.size()) / kRecord + 1;  // the last one cut short by the end
    struct Case {
        int capacity;
        int run;  // pages a run reads at most
    };
    const Case cases[] = {{2, 1}, {3, 1}, {4, 2}, {7, 3}, {64, kDataPageRun}, {8192, kDataPageRun}};
    for (const Case& c : cases) {
        for (const bool up : {true, false}) {
            SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << (up ? " up" : " down"));
            TDataPageCache pages(c.capacity);
            file_faults::ResetCounts();
            for (int i = 0; i < records; ++i) {
                const int64_t pos = int64_t{up ? i : records - 1 - i} * kRecord;
                const int expected = static_cast<int>(std::min<int64_t>(kRecord, static_cast<int64_t>(file.size()) - pos));
                std::vector<uint8_t> got(kRecord, 0xEE);
                ASSERT_EQ(pages.Read(fd, pos, got.data(), kRecord), expected) << pos;
                ASSERT_TRUE(std::equal(got.begin(), got.begin() + expected, file.begin() + pos)) << pos;
                ASSERT_LE(pages.PagesHeld(), static_cast<size_t>(c.capacity));
            }
            // A run per `run` pages, the first page alone (the walk is not yet seen), and the end of
            // the file confirmed by a read that finds no more bytes.
            EXPECT_LE(file_faults::Count(file_faults::Kind::Read), (kPages + 1 + c.run - 1) / c.run + 3);
            EXPECT_LE(pages.FramesMade(), static_cast<size_t>(c.capacity));
        }
    }
    close(fd);
}

// A cut keeps the bytes before it in the page it ends: they read again without a read of the file,
// and the file's end is where the cut put it. A cut at a page's start, or behind the bytes a page
// holds (it lengthens the file), lets the page go.
TEST(DataPageCache, ACutKeepsTheBytesBeforeItInThePageItEnds) {
    TempFolder dir;
    const int fd = open(dir.Base("cut").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    struct Case {
        const char* what;
        int64_t cut;
        int readsAfter;  // read calls of the read at the new end and of the bytes before it
    };
    const Case cases[] = {
        {"inside a page", 2 * kDataPageSize + 1000, 0},
        {"at a page's start", 2 * kDataPageSize, 1},  // the page behind it is asked and found empty
        {"behind the bytes held", 3 * kDataPageSize + 200, 2},  // read again, to the end found
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(TruncateAt(fd, 0));
        const std::vector<uint8_t> file = PageFile(fd, 3);  // the last page holds 100 bytes
        TDataPageCache pages(64);
        std::vector<uint8_t> got(3 * kDataPageSize + 100);
        ASSERT_EQ(pages.Read(fd, 0, got.data(), kDataPageLongestRead), static_cast<int>(got.size()));
        ASSERT_TRUE(TruncateAt(fd, c.cut));
        pages.Written(c.cut, -1);
        std::vector<uint8_t> expected(file.begin(), file.begin() + std::min<int64_t>(c.cut, static_cast<int64_t>(file.size())));
        expected.resize(static_cast<size_t>(c.cut), 0);  // a cut behind the end fills with zeros
        file_faults::ResetCounts();
        const int64_t from = c.cut - 300;
        std::vector<uint8_t> tail(400, 0xEE);
        ASSERT_EQ(pages.Read(fd, from, tail.data(), 400), 300);
        EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 300, expected.begin() + from));
        EXPECT_EQ(file_faults::Count(file_faults::Kind::Read), c.readsAfter);
        // Appended behind the cut: the page takes the bytes as the file has them.
        const uint8_t more[5] = {9, 8, 7, 6, 5};
        ASSERT_TRUE(WriteAt(fd, c.cut, more, sizeof more));
        pages.Wrote(c.cut, more, sizeof more);
        ASSERT_EQ(pages.Read(fd, from, tail.data(), 400), 305);
        EXPECT_TRUE(std::equal(tail.begin() + 300, tail.begin() + 305, more));
    }
    close(fd);
}

// Look-ups here and there read the page each needs and no other; a miss next to the pages read
// last goes on as a walk, and its run stops at the first page held: a held page is never read
// again from the file (changed behind the cache's back, it shows which pages were read).
TEST(DataPageCache, LookUpsReadSinglePagesAndARunStopsAtAHeldPage) {
    TempFolder dir;
    const int fd = open(dir.Base("lookups").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> file = PageFile(fd, 100);
    TDataPageCache pages(64);
    auto readAt = [&](int64_t pos) {
        uint8_t got[20] = {};
        EXPECT_EQ(pages.Read(fd, pos, got, sizeof got), static_cast<int>(sizeof got));
        return std::vector<uint8_t>(got, got + sizeof got);
    };
    auto fileAt = [&](int64_t pos) { return std::vector<uint8_t>(file.begin() + pos, file.begin() + pos + 20); };
    const int64_t lookUps[] = {50, 10, 70, 30, 90, 20};
    file_faults::ResetCounts();
    for (const int64_t page : lookUps) EXPECT_EQ(readAt(page * kDataPageSize + 5), fileAt(page * kDataPageSize + 5));
    EXPECT_EQ(file_faults::Count(file_faults::Kind::Read), 6);
    EXPECT_EQ(pages.PagesHeld(), 6u);

    const uint8_t changed[20] = {1, 2, 3};
    ASSERT_TRUE(WriteAt(fd, 30 * kDataPageSize + 5, changed, sizeof changed));
    file_faults::ResetCounts();
    EXPECT_EQ(readAt(21 * kDataPageSize + 5), fileAt(21 * kDataPageSize + 5));  // goes on from page 20
    EXPECT_EQ(file_faults::Count(file_faults::Kind::Read), 1);
    EXPECT_EQ(pages.PagesHeld(), 6u + 9u);  // pages 21 to 29
    for (int64_t page = 22; page < 30; ++page) EXPECT_EQ(readAt(page * kDataPageSize + 7), fileAt(page * kDataPageSize + 7));
    EXPECT_EQ(readAt(30 * kDataPageSize + 5), fileAt(30 * kDataPageSize + 5));  // page 30 as held before
    EXPECT_EQ(file_faults::Count(file_faults::Kind::Read), 1);
    close(fd);
}

// Records of a database read through the pages while another process changes one of them: the
// change is there once this process brings its caches in line (the next lock), and its own change
// at once.
TEST_F(KernelTest, RecordReadsSeeOwnWritesAtOnceAndOthersAfterTheNextLook) {
    const std::string base = NewDatabase(Dir, "PAGES.YA");
    StampFile stamp(Dir.Base("STAMP"));
    uint16_t id = 0;
    const TDKDbHandle h = OpenStamped(base, stamp, 5, id);
    ASSERT_GT(h, 0);
    constexpr int kRecords = 300;
    std::vector<int32_t> positions(kRecords);
    ASSERT_EQ(iDK_DbLock(h, id, "W", nullptr), 0);
    for (int i = 0; i < kRecords; ++i) {
        auto rec = MakeRecord('T', i, "abc", 143);
        ASSERT_EQ(iDK_RecordInsert(h, rec.data(), 143, positions[i], true, 143), 0);
    }
    ASSERT_EQ(EndStampedWrite(h, id, "W", stamp), 0);
    for (int i = 0; i < kRecords; ++i) ASSERT_EQ(IdOf(ReadRecord(h, positions[i], 143)), i);
    auto before = ReadRecord(h, positions[100], 143);  // this process's copy of record 100
    ASSERT_NE(DataPagesOf(h), nullptr);
    EXPECT_GT(DataPagesOf(h)->PagesHeld(), 5u);

    // Another process changes record 100 in place and closes the database again.
    ASSERT_TRUE(TheirsWrittenByAnotherProcess(base, stamp, positions[100], 100));

    const auto theirs = MakeRecord('T', 100, "theirs", 143);
    ASSERT_EQ(iDK_DbLock(h, id, "W", nullptr), 0);
    // A write of the copy read before the other's change meets it: the stored header is the file's.
    iDK_ConcurrencyDetectionOn();
    EXPECT_THROW(iDK_RecordUpdate(h, before.data(), 143, positions[100], 143), EDbKernelConcurrencyException);
    iDK_ConcurrencyDetectionOff();
    auto seen = ReadRecord(h, positions[100], 143);
    EXPECT_TRUE(std::equal(seen.begin() + 52, seen.end(), theirs.begin() + 52));
    // Own change: seen at once, though the pages held the record before.
    ASSERT_EQ(IdOf(ReadRecord(h, positions[200], 143)), 200);
    ASSERT_EQ(IdOf(ReadRecord(h, positions[201], 143)), 201);
    auto mine = MakeRecord('T', 200, "mine", 143);
    ASSERT_EQ(iDK_RecordUpdate(h, mine.data(), 143, positions[200], 143), 0);
    seen = ReadRecord(h, positions[200], 143);
    EXPECT_TRUE(std::equal(seen.begin() + 52, seen.end(), mine.begin() + 52));
    // A deleted record reads as deleted, and a new one in its place as the new one.
    auto header = HeaderOf(seen);
    ASSERT_EQ(iDK_RecordDelete(h, header, positions[201]), 0);
    int32_t len = 143;
    std::vector<uint8_t> buffer(143);
    EXPECT_THROW(DK_RecordRead(h, buffer.data(), positions[201], len, true), EDbKernelException);
    ASSERT_EQ(iDK_DbUnlock(h, id, "W"), 0);
    EXPECT_EQ(iDK_ReleaseLockId(h, id), 0);
    DK_SetLockingType('A', false);
}

// Without the writers' stamp (the kernel alone) no pages are kept: every read goes to the file.
TEST_F(KernelTest, ADatabaseWithoutTheWritersStampKeepsNoPages) {
    const std::string base = Dir.Base("PLAIN.YA");
    TDKDbHandle h = 0;
    ASSERT_EQ(iDK_DbCreate('A', base, kKeyLen, h, false), 0);
    auto rec = MakeRecord('T', 1, "x", 143);
    int32_t pos = 0;
    ASSERT_EQ(iDK_RecordInsert(h, rec.data(), 143, pos, true, 143), 0);
    EXPECT_EQ(IdOf(ReadRecord(h, pos, 143)), 1);
    EXPECT_EQ(DataPagesOf(h), nullptr);
}

}  // namespace

namespace {

// Appends `count` records with ids from `first` under the write lock, raising the stamp before the
// lock goes, as the database layer does; their positions, or none when a call failed.
std::vector<int32_t> AppendRecords(TDKDbHandle h, uint16_t id, StampFile& stamp, int32_t first, int count) {
    std::vector<int32_t> positions;
    if (iDK_DbLock(h, id, "W", nullptr) != 0) return {};
    for (int i = 0; i < count; ++i) {
        auto rec = MakeRecord('T', first + i, "appended", 143);
        int32_t pos = 0;
        if (iDK_RecordInsert(h, rec.data(), 143, pos, true, 143) != 0) break;
        positions.push_back(pos);
    }
    if (EndStampedWrite(h, id, "W", stamp) != 0 || positions.size() != static_cast<size_t>(count)) return {};
    return positions;
}

}  // namespace

// Records appended by this process under the write lock, whether or not it read the database
// before: the pages they begin stay held with them, so reading them back reads no page of the file.
TEST_F(KernelTest, AppendedRecordsAreHeldWithoutReadingTheirPages) {
    for (const bool readBefore : {true, false}) {
        SCOPED_TRACE(readBefore ? "read before" : "only written");
        const std::string base = NewDatabase(Dir, readBefore ? "APPENDED.YA" : "WRITTEN.YA");
        StampFile stamp(Dir.Base(readBefore ? "STAMP" : "STAMP2"));
        uint16_t id = 0;
        const TDKDbHandle h = OpenStamped(base, stamp, 5, id);
        ASSERT_GT(h, 0);
        const std::vector<int32_t> first = AppendRecords(h, id, stamp, 0, 1);
        ASSERT_EQ(first.size(), 1u);
        if (readBefore) {
            ASSERT_EQ(IdOf(ReadRecord(h, first[0], 143)), 0);
        }
        ASSERT_NE(DataPagesOf(h), nullptr);
        const size_t heldBefore = DataPagesOf(h)->PagesHeld();
        constexpr int kRecords = 200;  // seven pages
        const std::vector<int32_t> more = AppendRecords(h, id, stamp, 1, kRecords);
        ASSERT_EQ(more.size(), static_cast<size_t>(kRecords));
        const int64_t pagesAppended = (int64_t{more.back()} + 143) / kDataPageSize - first[0] / kDataPageSize;
        EXPECT_EQ(DataPagesOf(h)->PagesHeld(), heldBefore + static_cast<size_t>(pagesAppended));
        // They read back as written, and as the file has them.
        TDKHandleSlot* slot = DbSlot(h);
        ASSERT_NE(slot, nullptr);
        for (int i = 0; i < kRecords; ++i) {
            const auto viaPages = ReadRecord(h, more[i], 143);
            ASSERT_EQ(IdOf(viaPages), i + 1);
            std::vector<uint8_t> direct(viaPages.size());
            ASSERT_EQ(ReadAt(slot->DataFile, more[i], direct.data(), static_cast<int>(direct.size())),
                      static_cast<int>(direct.size()));
            EXPECT_EQ(viaPages, direct) << i;
        }
        // A byte changed in the file behind the pages' back does not show: the pages were not read.
        const int32_t last = more.back();
        const auto before = ReadRecord(h, last, 143);
        const uint8_t changed = static_cast<uint8_t>(before.back() ^ 0xFF);
        ASSERT_TRUE(WriteAt(slot->DataFile, last + static_cast<int64_t>(before.size()) - 1, &changed, 1));
        EXPECT_EQ(ReadRecord(h, last, 143), before);
        EXPECT_EQ(iDK_ReleaseLockId(h, id), 0);
        ASSERT_EQ(iDK_DbClose(h), 0);
    }
}

// Appends of two processes in turn: the length of the data file this process knows from its own
// appends is asked of the file again once the other one wrote, so no record lands on another.
TEST_F(KernelTest, AppendsOfTwoProcessesInTurnNeverOverlap) {
    const std::string base = NewDatabase(Dir, "APPEND.YA");
    StampFile stamp(Dir.Base("STAMP"));
    uint16_t id = 0;
    const TDKDbHandle h = OpenStamped(base, stamp, 5, id);
    ASSERT_GT(h, 0);
    std::vector<int32_t> mine = AppendRecords(h, id, stamp, 0, 20);
    ASSERT_EQ(mine.size(), 20u);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InitDbKernel();
        DK_SetLockingType('A', true);
        uint16_t wid = 0;
        const TDKDbHandle w = OpenStamped(base, stamp, 6, wid);
        const bool ok = w > 0 && AppendRecords(w, wid, stamp, 1000, 20).size() == 20 && iDK_ReleaseLockId(w, wid) == 0 &&
                        iDK_DbClose(w) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::vector<int32_t> more = AppendRecords(h, id, stamp, 20, 20);
    ASSERT_EQ(more.size(), 20u);
    mine.insert(mine.end(), more.begin(), more.end());
    for (size_t i = 0; i < mine.size(); ++i) EXPECT_EQ(IdOf(ReadRecord(h, mine[i], 143)), static_cast<int32_t>(i));
    // The other process's records, behind the first twenty and before the last, are whole.
    EXPECT_EQ(iDK_RecordCount(h, 'T'), 60);
    EXPECT_EQ(IdOf(ReadRecord(h, mine[19] + 143, 143)), 1000);
    EXPECT_EQ(iDK_ReleaseLockId(h, id), 0);
    DK_SetLockingType('A', false);
}

// A record on a page read ahead with others, never read by this process, that another process
// changes: the change is there at the next read once this process brings its caches in line, as
// for any page held.
TEST_F(KernelTest, AnotherProcessesWriteToAPageReadAheadIsSeenAtTheNextLook) {
    const std::string base = NewDatabase(Dir, "AHEAD.YA");
    StampFile stamp(Dir.Base("STAMP"));
    uint16_t id = 0;
    TDKDbHandle h = OpenStamped(base, stamp, 5, id);
    ASSERT_GT(h, 0);
    const std::vector<int32_t> positions = AppendRecords(h, id, stamp, 0, 300);  // eleven pages
    ASSERT_EQ(positions.size(), 300u);
    ASSERT_EQ(iDK_ReleaseLockId(h, id), 0);
    ASSERT_EQ(iDK_DbClose(h), 0);
    h = OpenStamped(base, stamp, 5, id);  // no page held
    ASSERT_GT(h, 0);

    // The first records of two pages in a row: the second page comes with the pages behind it.
    constexpr int kChanged = 250;
    int next = 1;
    while (positions[next] / kDataPageSize == positions[0] / kDataPageSize) ++next;
    ASSERT_EQ(IdOf(ReadRecord(h, positions[0], 143)), 0);
    file_faults::ResetCounts();
    ASSERT_EQ(IdOf(ReadRecord(h, positions[next], 143)), next);
    EXPECT_LE(file_faults::Count(file_faults::Kind::Read), 2);  // the run, and the end of the file found
    ASSERT_NE(DataPagesOf(h), nullptr);
    EXPECT_GE(DataPagesOf(h)->PagesHeld(), static_cast<size_t>(positions[kChanged] / kDataPageSize + 1));

    ASSERT_TRUE(TheirsWrittenByAnotherProcess(base, stamp, positions[kChanged], kChanged));
    const auto theirs = MakeRecord('T', kChanged, "theirs", 143);
    ASSERT_EQ(iDK_DbLock(h, id, "W", nullptr), 0);
    const auto seen = ReadRecord(h, positions[kChanged], 143);
    EXPECT_TRUE(std::equal(seen.begin() + 52, seen.end(), theirs.begin() + 52));
    EXPECT_EQ(IdOf(ReadRecord(h, positions[kChanged - 1], 143)), kChanged - 1);
    ASSERT_EQ(iDK_DbUnlock(h, id, "W"), 0);
    EXPECT_EQ(iDK_ReleaseLockId(h, id), 0);
    DK_SetLockingType('A', false);
}

// The last record deleted cuts the data file at its start: the page it ended on keeps the records
// before it, so the next delete at the new end reads no page again. A cut that fails leaves the
// record in the file, and so it reads.
TEST_F(KernelTest, DeletesAtTheEndOfTheFileKeepThePageTheCutEnds) {
    const std::string base = NewDatabase(Dir, "CUT.YA");
    StampFile stamp(Dir.Base("STAMP"));
    uint16_t id = 0;
    const TDKDbHandle h = OpenStamped(base, stamp, 5, id);
    ASSERT_GT(h, 0);
    const std::vector<int32_t> positions = AppendRecords(h, id, stamp, 0, 60);
    ASSERT_EQ(positions.size(), 60u);
    ASSERT_EQ(iDK_DbLock(h, id, "W", nullptr), 0);
    for (int i = 0; i < 60; ++i) ASSERT_EQ(IdOf(ReadRecord(h, positions[i], 143)), i);
    file_faults::ResetCounts();
    for (int i = 59; i > 50; --i) {
        auto rec = ReadRecord(h, positions[i], 143);
        ASSERT_EQ(iDK_RecordDelete(h, HeaderOf(rec), positions[i]), 0) << i;
        EXPECT_EQ(DataFileLength(h, DbSlot(h)->DataFile), positions[i]) << i;
    }
    // Record 50 ends a page's bytes after the cuts: none of them read a page again, nor asked the
    // file for its length, which this process knows from its own writes.
    EXPECT_EQ(file_faults::Count(file_faults::Kind::Read), 0);
    EXPECT_EQ(file_faults::Count(file_faults::Kind::Length), 0);
    {
        const file_faults::Scoped fault(file_faults::Kind::Cut, 1);
        auto rec = ReadRecord(h, positions[50], 143);
        EXPECT_NE(iDK_RecordDelete(h, HeaderOf(rec), positions[50]), 0);
    }
    EXPECT_EQ(IdOf(ReadRecord(h, positions[50], 143)), 50);
    EXPECT_EQ(IdOf(ReadRecord(h, positions[49], 143)), 49);
    ASSERT_EQ(EndStampedWrite(h, id, "W", stamp), 0);
    EXPECT_EQ(iDK_ReleaseLockId(h, id), 0);
    DK_SetLockingType('A', false);
}

// A record read through the pages gives what a read from the file gives: only as much of the
// record as its header says reaches the buffer, whose bytes behind it stay; a deleted record, a
// header cut off by the end of the file and a record running past it fail with their codes and
// leave the buffer as it was. A record inside the file reads with one read call, across pages too.
TEST_F(KernelTest, RecordReadsThroughThePagesGiveWhatReadsFromTheFileGive) {
    const std::string base = NewDatabase(Dir, "READS.YA");
    StampFile stamp(Dir.Base("STAMP"));
    uint16_t id = 0;
    TDKDbHandle h = OpenStamped(base, stamp, 5, id);
    ASSERT_GT(h, 0);
    // Records of 143 bytes up to one across a page's end, one deleted before it, and a short last
    // one whose length then says it runs on past the end of the file.
    constexpr int kRecords = 60;  // three pages
    std::vector<int32_t> positions = AppendRecords(h, id, stamp, 0, kRecords);
    ASSERT_EQ(positions.size(), static_cast<size_t>(kRecords));
    int across = 0;
    while ((positions[across] + 142) / kDataPageSize == positions[across] / kDataPageSize) ++across;
    ASSERT_LT(positions[across] + 300, 2 * kDataPageSize);
    ASSERT_EQ(iDK_DbLock(h, id, "W", nullptr), 0);
    auto last = MakeRecord('T', 99, "last", 100);
    int32_t lastPos = 0;
    ASSERT_EQ(iDK_RecordInsert(h, last.data(), 100, lastPos, true, 100), 0);
    auto deleted = ReadRecord(h, positions[1], 143);
    TDbRecordHeader header = HeaderOf(deleted);
    ASSERT_EQ(iDK_RecordDelete(h, header, positions[1]), 0);
    ASSERT_EQ(EndStampedWrite(h, id, "W", stamp), 0);
    ASSERT_EQ(iDK_ReleaseLockId(h, id), 0);
    ASSERT_EQ(iDK_DbClose(h), 0);
    auto bytes = FileBytes(base + "0");
    const int32_t fileSize = static_cast<int32_t>(bytes.size());
    ASSERT_EQ(lastPos + 100, fileSize);
    const int32_t damaged = 500;
    std::memcpy(bytes.data() + lastPos, &damaged, sizeof damaged);
    WriteFileBytes(base + "0", bytes);
    h = OpenStamped(base, stamp, 5, id);
    ASSERT_GT(h, 0);

    struct Case {
        const char* what;
        int32_t pos, asked;
        int code;          // 0: read
        int32_t len;       // the length answered
        bool failFirstRead;
        bool oneRead;      // inside the file: one read call from the file and through the pages
    };
    const int32_t first = positions[0], behindLast = positions[kRecords - 1];
    const Case cases[] = {
        {"shorter than asked", first, 300, 0, 143, false, true},
        {"part of it", first, 60, 0, 60, false, true},
        {"its header alone", first, 48, 0, 48, false, true},
        {"across a page's end", positions[across], 300, 0, 143, false, true},
        {"asked past the end of the file", behindLast, 4000, 0, 143, false, false},
        {"deleted", positions[1], 300, 4354, 300, false, true},
        {"running past the end of the file", lastPos, 600, 4356, 500, false, false},
        {"asked for less than it runs past the end", lastPos, 400, 4356, 400, false, false},
        {"its first bytes of a damaged one", lastPos, 60, 0, 60, false, false},
        {"a header cut off by the end", fileSize - 20, 300, 4353, 300, false, false},
        {"behind the end", fileSize + 10, 300, 4353, 300, false, false},
        {"a failed read", first, 300, 4353, 300, true, false},
    };
    // Each case from the file, through pages read for it, and again through the pages then held.
    enum Way { FromFile, PagesRead, PagesHeld, kWays };
    const char* const wayNames[kWays] = {"from the file", "through pages read for it", "through pages held"};
    for (const Case& c : cases) {
        std::vector<uint8_t> seen[kWays];
        int codes[kWays] = {-1, -1, -1};
        int32_t lens[kWays] = {0, 0, 0};
        for (int way = FromFile; way < kWays; ++way) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << wayNames[way]);
            if (way != PagesHeld) {
                DataPagesAllowed = way == PagesRead;
                ASSERT_EQ(DataPagesOf(h) != nullptr, way == PagesRead);  // no page held from before
            }
            std::vector<uint8_t> buffer(4096, 0xEE);
            int32_t len = c.asked;
            file_faults::ResetCounts();
            if (c.failFirstRead) file_faults::FailNth(file_faults::Kind::Read, 1);
            try {
                DK_RecordRead(h, buffer.data(), c.pos, len, true);
                codes[way] = 0;
            } catch (const EDbKernelException& e) {
                codes[way] = e.ErrorCode();
            }
            const int reads = file_faults::Count(file_faults::Kind::Read);
            file_faults::Clear();
            if (c.oneRead) {
                EXPECT_EQ(reads, way == PagesHeld ? 0 : 1);
            }
            lens[way] = len;
            seen[way] = buffer;
            if (c.failFirstRead && way == PagesRead) break;  // the failed read left no page held
        }
        DataPagesAllowed = true;
        SCOPED_TRACE(c.what);
        for (int way = PagesRead; way < (c.failFirstRead ? PagesHeld : kWays); ++way) {
            EXPECT_EQ(codes[way], codes[FromFile]) << wayNames[way];
            EXPECT_EQ(lens[way], lens[FromFile]) << wayNames[way];
            EXPECT_EQ(seen[way], seen[FromFile]) << wayNames[way];
        }
        EXPECT_EQ(codes[FromFile], c.code);
        EXPECT_EQ(lens[FromFile], c.len);
        const size_t kept = c.code == 0 ? static_cast<size_t>(c.len) : 0;
        EXPECT_EQ(std::count(seen[FromFile].begin() + static_cast<std::ptrdiff_t>(kept), seen[FromFile].end(), 0xEE),
                  static_cast<std::ptrdiff_t>(seen[FromFile].size() - kept));
        if (c.code == 0) {
            EXPECT_TRUE(std::equal(seen[FromFile].begin(), seen[FromFile].begin() + c.len, bytes.begin() + c.pos));
        }
    }
    EXPECT_EQ(iDK_ReleaseLockId(h, id), 0);
    DK_SetLockingType('A', false);
}
