#include "KernelTestSupport.h"

#include "dbkernel/Caching.h"
#include "dbkernel/KyXtend.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kt;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RECORDS_TEST_ASAN 1
#endif
#endif
#ifndef RECORDS_TEST_ASAN
#define RECORDS_TEST_ASAN 0
#endif

namespace {

class DbRecords : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_EQ(iDK_DbCreate('A', Dir.Base("REC.YA"), kKeyLen, H, false), 0);
    }
    int32_t Insert(std::vector<uint8_t>& rec, bool reuse = true) {
        int32_t pos = 0;
        EXPECT_EQ(iDK_RecordInsert(H, rec.data(), static_cast<int32_t>(rec.size()), pos, reuse,
                                   static_cast<int32_t>(rec.size())),
                  0);
        return pos;
    }
    int32_t StoredLen(int32_t pos) {
        int32_t len = 0;
        DK_RecordRead(H, nullptr, pos, len, false);
        return len;
    }
    int Delete(int32_t pos) {
        TDbRecordHeader header{};
        int32_t len = sizeof header;
        DK_RecordRead(H, &header, pos, len, true);
        return iDK_RecordDelete(H, header, pos);
    }
    int32_t FileSize(const std::string& name) { return static_cast<int32_t>(std::filesystem::file_size(name)); }
    int32_t FileSize() { return FileSize(Dir.Base("REC.YA0")); }
    // The free-space entries: (size, position).
    std::vector<std::pair<int32_t, int32_t>> FreeList() {
        std::vector<std::pair<int32_t, int32_t>> list;
        std::string key = Prefix("~");
        int32_t pos = 0;
        if (iDK_KeyFirstMatch(H, key.data(), pos) != 0) return list;
        do {
            if (key[0] != '~') break;
            list.emplace_back(std::stoi(key.substr(1, 11)), pos);
        } while (iDK_KeyNext(H, key.data(), pos) == 0);
        return list;
    }
    TDKDbHandle H = 0;
};

}  // namespace

TEST_F(DbRecords, InsertReadUpdateDeleteWithTimeStamps) {
    SetClockSource([] { return 45500.5; });
    auto rec = MakeRecord('L', 1, "abc", 100);
    const int32_t pos = Insert(rec);
    EXPECT_EQ(TDateTime{HeaderOf(rec).CreationDate}, 45500.5);
    EXPECT_EQ(TDateTime{HeaderOf(rec).LastModified}, 45500.5);
    EXPECT_EQ(ReadRecord(H, pos), rec);

    // A larger buffer keeps its bytes behind the record (the next record is not read into it).
    auto next = MakeRecord('L', 2, "NEXT", 100);
    Insert(next);
    std::vector<uint8_t> wide(300, 0xEE);
    int32_t wideLen = 300;
    DK_RecordRead(H, wide.data(), pos, wideLen, true);
    EXPECT_EQ(wideLen, 100);
    EXPECT_TRUE(std::equal(rec.begin(), rec.end(), wide.begin()));
    EXPECT_EQ(std::count(wide.begin() + 100, wide.end(), 0xEE), 200);

    // A shorter Len reads only that many bytes.
    std::vector<uint8_t> part(60);
    int32_t len = 60;
    DK_RecordRead(H, part.data(), pos, len, true);
    EXPECT_EQ(len, 60);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), rec.begin()));

    SetClockSource([] { return 45501.0; });
    auto changed = MakeRecord('L', 1, "xyz", 100);
    HeaderOf(changed).CreationDate = 45500.5;
    ASSERT_EQ(iDK_RecordUpdate(H, changed.data(), 100, pos, 100), 0);
    EXPECT_EQ(TDateTime{HeaderOf(changed).LastModified}, 45501.0);
    EXPECT_EQ(ReadRecord(H, pos), changed);

    TDbRecordHeader header = HeaderOf(changed);
    ASSERT_EQ(iDK_RecordDelete(H, header, pos), 0);
    EXPECT_EQ(header.RecLen, -100);
    EXPECT_EQ(StoredLen(pos), -100);
    // The last record: the file is cut at its position; the free block before it stays.
    ASSERT_EQ(Delete(pos + 100), 0);
    EXPECT_EQ(FileSize(), 180);
    EXPECT_EQ(StoredLen(pos), -100);
    SetClockSource(nullptr);
}

TEST_F(DbRecords, FreeSpaceReuseAndMerging) {
    std::vector<int32_t> pos;
    for (int32_t len : {104, 102, 200, 60, 80}) {
        auto rec = MakeRecord('T', len, "r", len);
        pos.push_back(Insert(rec));
    }
    // Deleting a record in the middle leaves a free block with its key.
    ASSERT_EQ(Delete(pos[1]), 0);
    EXPECT_EQ(StoredLen(pos[1]), -102);
    EXPECT_EQ(FreeList(), (std::vector<std::pair<int32_t, int32_t>>{{102, pos[1]}}));
    // Its key: '~', the size right-aligned in 11 characters, #4 behind.
    std::string freeKey = Prefix("~");
    int32_t freePos = 0;
    ASSERT_EQ(iDK_KeyFirstMatch(H, freeKey.data(), freePos), 0);
    EXPECT_EQ(freeKey, "~        102" + std::string(79, KeyFiller));

    // 100 bytes into the 102-byte block: stored length 102, no free block left.
    auto a = MakeRecord('T', 1, "a", 100);
    EXPECT_EQ(Insert(a), pos[1]);
    EXPECT_EQ(StoredLen(pos[1]), 102);
    EXPECT_TRUE(FreeList().empty());
    auto back = ReadRecord(H, pos[1]);
    EXPECT_EQ(back.size(), 102u);
    EXPECT_TRUE(std::equal(a.begin() + 4, a.end(), back.begin() + 4));

    // 100 bytes into the 104-byte block: stored 100 and a 4-byte free block behind it.
    ASSERT_EQ(Delete(pos[0]), 0);
    auto b = MakeRecord('T', 2, "b", 100);
    EXPECT_EQ(Insert(b), pos[0]);
    EXPECT_EQ(StoredLen(pos[0]), 100);
    EXPECT_EQ(StoredLen(pos[0] + 100), -4);
    EXPECT_EQ(FreeList(), (std::vector<std::pair<int32_t, int32_t>>{{4, pos[0] + 100}}));

    // A freed block joins the free blocks behind it; the largest block is reused first.
    ASSERT_EQ(Delete(pos[3]), 0);  // 60
    ASSERT_EQ(Delete(pos[2]), 0);  // 200 + 60 merge
    EXPECT_EQ(StoredLen(pos[2]), -260);
    EXPECT_EQ(FreeList(), (std::vector<std::pair<int32_t, int32_t>>{{4, pos[0] + 100}, {260, pos[2]}}));
    auto c = MakeRecord('T', 3, "c", 150);
    EXPECT_EQ(Insert(c), pos[2]);
    EXPECT_EQ(FreeList(), (std::vector<std::pair<int32_t, int32_t>>{{4, pos[0] + 100}, {110, pos[2] + 150}}));

    // Too large for any free block: appended.
    auto d = MakeRecord('T', 4, "d", 500);
    const int32_t end = FileSize();
    EXPECT_EQ(Insert(d), end);

    // Deleting the last record cuts the file at its position.
    ASSERT_EQ(Delete(end), 0);
    EXPECT_EQ(FileSize(), end);
    EXPECT_EQ(ReadRecord(H, pos[2], 150), c);
    EXPECT_EQ(iDK_RecordCount(H, 0), 4);
    EXPECT_EQ(iDK_RecordCount(H, 'T'), 4);
    EXPECT_EQ(iDK_RecordCount(H, 'L'), 0);
}

TEST_F(DbRecords, UpdateLengthRules) {
    auto rec = MakeRecord('T', 1, "x", 100);
    const int32_t pos = Insert(rec);
    auto next = MakeRecord('T', 2, "n", 64);
    const int32_t nextPos = Insert(next);
    for (int32_t newLen : {97, 98, 99, 100}) {
        auto upd = MakeRecord('T', 1, "u", newLen);
        EXPECT_EQ(iDK_RecordUpdate(H, upd.data(), newLen, pos, newLen), 0) << newLen;
        EXPECT_EQ(StoredLen(pos), 100) << newLen;  // the block keeps its size
    }
    for (int32_t newLen : {96, 101, 200}) {
        auto upd = MakeRecord('T', 1, "u", newLen);
        EXPECT_EQ(iDK_RecordUpdate(H, upd.data(), newLen, pos, newLen), 4313) << newLen;
    }
    // Writing more than the block holds never reaches the next record.
    auto big = MakeRecord('T', 1, "B", 140);
    EXPECT_EQ(iDK_RecordUpdate(H, big.data(), 100, pos, 140), 4313);
    EXPECT_EQ(ReadRecord(H, nextPos), next);

    TDbRecordHeader header = HeaderOf(next);
    ASSERT_EQ(iDK_RecordDelete(H, header, nextPos), 0);
    ASSERT_EQ(Delete(pos), 0);
    EXPECT_EQ(FileSize(), 80);
    auto again = MakeRecord('T', 1, "u", 100);
    EXPECT_EQ(iDK_RecordUpdate(H, again.data(), 100, pos, 100), 4320);  // beyond the file now
}

// A deletion reads ahead by the length in the caller's header; whatever that header says, the
// file and the free list come out the same.
TEST_F(DbRecords, DeletionResultDoesNotDependOnTheCallersLength) {
    SetClockSource([] { return 45600.25; });
    struct Result {
        std::vector<uint8_t> bytes;
        std::vector<std::pair<int32_t, int32_t>> free;
    };
    std::vector<Result> results;
    for (int32_t hint : {0, 48, 52, 100, 5000, -7, INT32_MAX, INT32_MAX - 6, INT32_MIN}) {
        TDKDbHandle db = 0;
        const std::string base = Dir.Base("H" + std::to_string(results.size()) + ".YA");
        ASSERT_EQ(iDK_DbCreate('A', base, kKeyLen, db, false), 0);
        std::swap(db, H);
        std::vector<int32_t> pos;
        for (int32_t len : {100, 60, 80, 56, 120}) {
            auto rec = MakeRecord('T', len, "r", len);
            pos.push_back(Insert(rec));
        }
        auto remove = [&](int32_t at) {
            TDbRecordHeader header{};
            header.RecLen = hint;
            return iDK_RecordDelete(H, header, at);
        };
        EXPECT_EQ(remove(pos[1]), 0) << hint;  // a record behind it
        EXPECT_EQ(remove(pos[0]), 0) << hint;  // merges with the free block behind it
        EXPECT_EQ(remove(pos[3]), 0) << hint;  // a record behind it
        EXPECT_EQ(remove(pos[4]), 0) << hint;  // the last block: the file ends at its position
        EXPECT_EQ(remove(pos[2]), 0) << hint;  // a free block, then the end of the file
        EXPECT_EQ(remove(pos[0]), 4325) << hint;  // freed already
        EXPECT_EQ(FileSize(base + "0"), pos[2]) << hint;  // the free block before it stays
        iDK_DbFlush(H);
        results.push_back({FileBytes(base + "0"), FreeList()});
        std::swap(db, H);
        EXPECT_EQ(iDK_DbClose(db), 0);
    }
    for (size_t i = 1; i < results.size(); ++i) {
        EXPECT_EQ(results[i].bytes, results[0].bytes) << i;
        EXPECT_EQ(results[i].free, results[0].free) << i;
    }
    SetClockSource(nullptr);
}

// A key file whose every new node is one of its last answers "inserted, nearly full" for the
// insertion that took it; the free list counts that as the insertion it is.
TEST_F(DbRecords, FreeSpaceBookkeepingInANearlyFullKeyFile) {
    ASSERT_EQ(iDK_DbClose(H), 0);
    std::vector<uint8_t> header(kKeyFileNodeSize, 0);  // type 2, empty tree, nodes 1..16256 taken
    header[KeyFile2::kFileTypeOfs] = KeyFile2::kFileType;
    header[KeyFile2::kKeyLenOfs] = kKeyLen;
    const uint16_t m = KeyFile2::MaxEntries(kKeyLen), half = m / 2;
    std::memcpy(header.data() + KeyFile2::kMaxEntriesOfs, &m, 2);
    std::memcpy(header.data() + KeyFile2::kHalfEntriesOfs, &half, 2);
    std::memset(header.data() + KeyFile2::kBitmapOfs, 0xFF, KeyFile2::kNearlyFullByte);
    WriteFileBytes(Dir.Base("REC.YA1"), header);
    ASSERT_EQ(iDK_DbOpen('A', Dir.Base("REC.YA"), H, true), 0);

    auto big = MakeRecord('T', 1, "b", 200);
    auto other = MakeRecord('T', 2, "o", 100);
    const int32_t bigPos = Insert(big);
    Insert(other);
    EXPECT_EQ(Delete(bigPos), 0);  // its free-space key takes the tree's first node
    EXPECT_EQ(FreeList(), (std::vector<std::pair<int32_t, int32_t>>{{200, bigPos}}));
    // Into the free block; the remainder's key takes a node again.
    auto small = MakeRecord('T', 3, "s", 100);
    EXPECT_EQ(Insert(small), bigPos);
    EXPECT_EQ(FreeList(), (std::vector<std::pair<int32_t, int32_t>>{{100, bigPos + 100}}));
    EXPECT_EQ(StoredLen(bigPos + 100), -100);
    EXPECT_EQ(iDK_RecordCount(H, 0), 2);
}

TEST_F(DbRecords, DeletedAndDamagedRecords) {
    auto rec = MakeRecord('T', 1, "x", 100);
    const int32_t pos = Insert(rec);
    auto keep = MakeRecord('T', 2, "k", 100);
    const int32_t keepPos = Insert(keep);
    ASSERT_EQ(Delete(pos), 0);
    TDbRecordHeader header{};
    EXPECT_EQ(iDK_RecordDelete(H, header, pos), 4325);  // deleted twice
    EXPECT_EQ(iDK_RecordUpdate(H, rec.data(), 100, pos, 100), 4325);
    int32_t len = 100;
    try {
        DK_RecordRead(H, rec.data(), pos, len, true);
        FAIL() << "a deleted record was read";
    } catch (const EDbKernelException& e) {
        EXPECT_EQ(e.ErrorCode(), 4354);
        EXPECT_EQ(e.DbOperation(), doRead);
        EXPECT_EQ(e.DbFile(), Dir.Base("REC.YA"));
    }
    // Read failures: position outside the file, a length reaching past its end.
    auto readCode = [&](int32_t at) {
        std::vector<uint8_t> buf(4096);
        int32_t n = 4096;
        try {
            DK_RecordRead(H, buf.data(), at, n, true);
        } catch (const EDbKernelException& e) {
            return e.ErrorCode();
        }
        return 0;
    };
    EXPECT_EQ(readCode(-5), 4352);
    EXPECT_EQ(readCode(FileSize() + 10), 4353);
    int32_t huge = 100000;
    auto damaged = FileBytes(Dir.Base("REC.YA0"));
    std::memcpy(damaged.data() + keepPos, &huge, 4);
    iDK_DbFlush(H);
    WriteFileBytes(Dir.Base("REC.YA0"), damaged);
    EXPECT_EQ(readCode(keepPos), 4356);
    // Deleting that record (a length past the end) refuses and writes nothing.
    header = TDbRecordHeader{};
    EXPECT_EQ(iDK_RecordDelete(H, header, keepPos), 4325);
    EXPECT_EQ(FileBytes(Dir.Base("REC.YA0")), damaged);
    // Positions over the file header are never written.
    EXPECT_EQ(iDK_RecordUpdate(H, rec.data(), 100, 10, 100), 4320);
    int32_t at = 0;
    EXPECT_EQ(iDK_RecordInsert(H, rec.data(), 100, at, false, 100), 4320);
    EXPECT_EQ(iDK_RecordInsert(H, rec.data(), 100, at, true, 120), 4302);  // more than the record
    EXPECT_EQ(FileBytes(Dir.Base("REC.YA0")), damaged);
    // Counting stops with -3 at a block that carries no table letter.
    damaged[keepPos + 4] = '#';
    std::memcpy(damaged.data() + keepPos, &keep[0], 4);
    WriteFileBytes(Dir.Base("REC.YA0"), damaged);
    EXPECT_EQ(iDK_RecordCount(H, 0), -3);
    EXPECT_EQ(iDK_RecordCount(H, 'T'), 0);
}

// A read may ask for more than a record holds (a caller's buffer sized by a damaged length): it
// takes the record alone, and the kernel sizes nothing by what was asked. Run in a child whose
// data segment is limited far below the length asked.
TEST_F(DbRecords, AReadAskingForFarMoreThanTheRecordSizesNothingByIt) {
#if defined(__SANITIZE_ADDRESS__) || RECORDS_TEST_ASAN
    GTEST_SKIP() << "the address sanitizer's own memory does not fit a limited data segment";
#else
    constexpr int32_t kAsked = 0x70000000;
    constexpr rlim_t kDataLimit = rlim_t{1} << 30;
    auto rec = MakeRecord('T', 1, "x", 100);
    const int32_t pos = Insert(rec);
    auto damaged = MakeRecord('T', 2, "d", 100);
    const int32_t damagedPos = Insert(damaged);
    iDK_DbFlush(H);
    auto bytes = FileBytes(Dir.Base("REC.YA0"));
    std::memcpy(bytes.data() + damagedPos, &kAsked, 4);
    WriteFileBytes(Dir.Base("REC.YA0"), bytes);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{kDataLimit, kDataLimit};
        if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(2);
        try {
            std::vector<uint8_t> buf(4096, 0xEE);
            int32_t len = kAsked;
            DK_RecordRead(H, buf.data(), pos, len, true);
            if (len != 100 || std::memcmp(buf.data(), rec.data(), 100) != 0 || buf[100] != 0xEE) _exit(3);
            len = kAsked;
            try {
                DK_RecordRead(H, buf.data(), damagedPos, len, true);
                _exit(4);
            } catch (const EDbKernelException& e) {
                if (e.ErrorCode() != 4356) _exit(5);
            }
        } catch (...) {
            _exit(6);  // the memory asked for was not there
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST_F(DbRecords, DamagedFreeListIsReported) {
    std::vector<int32_t> pos;
    for (int i = 0; i < 3; ++i) {
        auto rec = MakeRecord('T', i, "r", 100);
        pos.push_back(Insert(rec));
    }
    ASSERT_EQ(Delete(pos[1]), 0);
    // The free block is overwritten behind the kernel's back: its key no longer fits.
    auto bytes = FileBytes(Dir.Base("REC.YA0"));
    int32_t live = 100;
    std::memcpy(bytes.data() + pos[1], &live, 4);
    WriteFileBytes(Dir.Base("REC.YA0"), bytes);
    auto rec = MakeRecord('T', 9, "n", 100);
    int32_t at = 0;
    EXPECT_EQ(iDK_RecordInsert(H, rec.data(), 100, at, true, 100), 4325);
    EXPECT_EQ(FileBytes(Dir.Base("REC.YA0")), bytes);
    // A free-space key pointing outside the data file.
    ASSERT_EQ(iDK_KeyInsert(H, (std::string("~") + "      99999" + std::string(79, KeyFiller)).data(), 1 << 30), 0);
    EXPECT_EQ(iDK_RecordInsert(H, rec.data(), 100, at, true, 100), 4325);
}

TEST_F(DbRecords, KeysOfSeveralTablesAndIndexesInOneKeyFile) {
    // Two tables, two indexes each, in one key file.
    std::map<int, int32_t> posOf;
    for (int id = 1; id <= 300; ++id) {
        const char table = id % 2 ? 'L' : 'P';
        auto rec = MakeRecord(table, id, std::string("v") + std::to_string(id), 60 + id % 50);
        int32_t pos = Insert(rec);
        posOf[id] = pos;
        ASSERT_EQ(iDK_KeyInsert(H, Key(table, 'A', id).data(), pos), 0);
        ASSERT_EQ(iDK_KeyInsert(H, Key(table, 'B', 1000 - id).data(), pos), 0);
    }
    EXPECT_EQ(iDK_KeyInsert(H, Key('L', 'A', 1).data(), posOf[1]), 4291);
    std::string wrong = Key('L', 'A', 1);
    EXPECT_EQ(iDK_KeyDelete(H, wrong.data(), 12345), 4314);

    // Each index in its order, each entry finds its record.
    for (char table : {'L', 'P'})
        for (char index : {'A', 'B'}) {
            std::string key = Prefix(std::string{table, index});
            int32_t pos = 0, count = 0;
            std::string last;
            for (int r = iDK_KeyFirstMatch(H, key.data(), pos); r == 0 && key[0] == table && key[1] == index;
                 r = iDK_KeyNext(H, key.data(), pos)) {
                EXPECT_LT(last, key.substr(0, 13));
                last = key.substr(0, 13);
                const int id = index == 'A' ? std::stoi(key.substr(2, 11)) : 1000 - std::stoi(key.substr(2, 11));
                EXPECT_EQ(pos, posOf[id]);
                EXPECT_EQ(IdOf(ReadRecord(H, pos)), id);
                ++count;
            }
            EXPECT_EQ(count, 150) << table << index;
            int32_t n = 0;
            std::string p = Prefix(std::string{table, index});
            EXPECT_EQ(iDK_MatchesCount(H, p.data(), 2, false, n), 0);
            EXPECT_EQ(n, 150);
        }

    // The first entry at or after a search key must match it: a key of another table does not.
    std::string one = Key('L', 'A', 123);
    int32_t pos = 0;
    ASSERT_EQ(iDK_KeyFirstMatch(H, one.data(), pos), 0);
    EXPECT_EQ(pos, posOf[123]);
    std::string none = Key('L', 'A', 124);  // 124 is in table P
    EXPECT_EQ(iDK_KeyFirstMatch(H, none.data(), pos), 4314);
    std::string lastL = Prefix("LA");
    ASSERT_EQ(iDK_KeyLastMatch(H, lastL.data(), pos), 0);
    EXPECT_EQ(lastL.substr(0, 13), Key('L', 'A', 299).substr(0, 13));
    TRecPosList list;
    std::string seq = Prefix("PB");
    EXPECT_EQ(iDK_SequenceNumbers(H, seq.data(), 2, false, list), 0);
    EXPECT_EQ(list.size(), 150u);
}

// A match asked again answers from what it found last while nothing changed; every kind of change
// in between shows.
TEST_F(DbRecords, AMatchAskedAgainSeesEveryChangeSinceItWasLastAsked) {
    for (int id = 100; id <= 700; id += 2) ASSERT_EQ(iDK_KeyInsert(H, Key('L', 'A', id).data(), id), 0);
    auto first = [&](const std::string& prefix) {
        std::string key = Prefix(prefix);
        int32_t pos = 0;
        const int r = iDK_KeyFirstMatch(H, key.data(), pos);
        return r == 0 ? pos : -r;  // a status as a negative position
    };
    auto last = [&](const std::string& prefix) {
        std::string key = Prefix(prefix);
        int32_t pos = 0;
        const int r = iDK_KeyLastMatch(H, key.data(), pos);
        return r == 0 ? pos : -r;
    };
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(first("LA"), 100);
        EXPECT_EQ(last("LA"), 700);
        EXPECT_EQ(first(Key('L', 'A', 400)), 400);
    }
    ASSERT_EQ(iDK_KeyInsert(H, Key('L', 'A', 99).data(), 99), 0);
    EXPECT_EQ(first("LA"), 99) << "a key inserted before the one found";
    ASSERT_EQ(iDK_KeyInsert(H, Key('L', 'A', 701).data(), 701), 0);
    EXPECT_EQ(last("LA"), 701) << "a key inserted after the last";
    ASSERT_EQ(iDK_KeyDelete(H, Key('L', 'A', 99).data(), 99), 0);
    EXPECT_EQ(first("LA"), 100) << "the key found deleted";
    EXPECT_EQ(first(Key('L', 'A', 400)), 400);
    ASSERT_EQ(iDK_KeyDelete(H, Key('L', 'A', 400).data(), 400), 0);
    EXPECT_EQ(first(Key('L', 'A', 400)), -DK_KEY_NOT_FOUND);
    // A shorter and a longer text than the last question are other questions.
    EXPECT_EQ(first("LA0000000040"), 402);
    EXPECT_EQ(first("LA00000000040"), -DK_KEY_NOT_FOUND);
    EXPECT_EQ(first("LA000000004"), 402);
}

TEST_F(DbRecords, KeyAheadTellsTheNextStepsOfAWalkWithoutMovingIt) {
    for (int id = 1; id <= 400; ++id) {
        auto rec = MakeRecord('L', id, "v", 60);
        ASSERT_EQ(iDK_KeyInsert(H, Key('L', 'A', id).data(), Insert(rec)), 0);
    }
    // Each direction: the positions of a plain walk, then a walk asking ahead at every step.
    for (bool forward : {true, false}) {
        auto walk = [&](bool ask, std::vector<std::vector<int32_t>>& told) {
            std::vector<int32_t> steps;
            std::string key = Prefix("LA");
            int32_t pos = 0;
            for (int r = forward ? iDK_KeyFirstMatch(H, key.data(), pos) : iDK_KeyLastMatch(H, key.data(), pos);
                 r == 0 && key.compare(0, 2, "LA") == 0;
                 r = forward ? iDK_KeyNext(H, key.data(), pos) : iDK_KeyPrev(H, key.data(), pos)) {
                steps.push_back(pos);
                if (!ask) continue;
                int32_t ahead[3] = {};
                told.emplace_back(ahead, ahead + DK_KeyAhead(H, key.data(), pos, forward, ahead, 3));
            }
            return steps;
        };
        std::vector<std::vector<int32_t>> told;
        const std::vector<int32_t> plain = walk(false, told);
        ASSERT_EQ(plain.size(), 400u);
        ASSERT_EQ(walk(true, told), plain) << "asking ahead moved the walk";
        size_t full = 0;
        for (size_t i = 0; i < told.size(); ++i) {
            for (size_t j = 0; j < told[i].size(); ++j) {
                ASSERT_LT(i + 1 + j, plain.size()) << "ahead of the last step";
                EXPECT_EQ(told[i][j], plain[i + 1 + j]) << "step " << i << ", " << j + 1 << " ahead";
            }
            full += told[i].size() == 3;
        }
        // Only the last entries of each leaf tell fewer than three.
        EXPECT_GT(full, plain.size() / 2) << forward;
    }
    // Asked for a key the walk does not stand on, after the walk has changed the file, or through
    // a bad handle: nothing.
    std::string key = Prefix("LA");
    int32_t pos = 0, ahead[3] = {};
    ASSERT_EQ(iDK_KeyFirstMatch(H, key.data(), pos), 0);
    ASSERT_EQ(iDK_KeyNext(H, key.data(), pos), 0);
    EXPECT_EQ(DK_KeyAhead(H, key.data(), pos, true, ahead, 3), 3);
    EXPECT_EQ(DK_KeyAhead(H, key.data(), pos, false, ahead, 3), 0);
    EXPECT_EQ(DK_KeyAhead(H, key.data(), pos + 1, true, ahead, 3), 0);
    EXPECT_EQ(DK_KeyAhead(H + 7, key.data(), pos, true, ahead, 3), 0);
    ASSERT_EQ(iDK_KeyInsert(H, Key('L', 'B', 1).data(), pos), 0);
    EXPECT_EQ(DK_KeyAhead(H, key.data(), pos, true, ahead, 3), 0);
}

namespace {
// Where the root node of a type-3 key file's bytes starts.
size_t RootAt(const std::vector<uint8_t>& bytes) {
    int32_t id = 0;
    std::memcpy(&id, bytes.data() + KeyFile3::kRootNodeOfs, sizeof id);
    return static_cast<size_t>(id) * kNodeSize;
}
}  // namespace

// A count that walks a whole index once answers as the count through the cache, on a tree of
// several levels, an empty one and damaged ones, sees changes not yet written, and leaves the
// node cache as it found it.
TEST_F(DbRecords, ACountOnceAnswersAsTheCountAndTakesNoRoomInTheCache) {
    struct Case {
        const char* what;
        int keys;                                     // per table
        void (*damage)(std::vector<uint8_t>& bytes);  // of the flushed key file
    };
    const Case cases[] = {
        {"three levels", 1500, nullptr},
        {"empty", 0, nullptr},
        {"a child with more entries than a node holds", 1500,
         [](std::vector<uint8_t>& bytes) {
             int32_t child = 0;
             std::memcpy(&child, bytes.data() + RootAt(bytes) + KeyFile3::kFirstChildOfs, sizeof child);
             const uint16_t tooMany = 0xFFFF;
             std::memcpy(bytes.data() + static_cast<size_t>(child) * kNodeSize, &tooMany, sizeof tooMany);
         }},
        {"a root that is its own first child", 1500,
         [](std::vector<uint8_t>& bytes) {
             const auto id = static_cast<int32_t>(RootAt(bytes) / kNodeSize);
             std::memcpy(bytes.data() + RootAt(bytes) + KeyFile3::kFirstChildOfs, &id, sizeof id);
         }},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = Dir.Base("CNT" + std::to_string(++made) + ".YA");
        TDKDbHandle h = 0;
        ASSERT_EQ(iDK_DbCreate('A', base, kKeyLen, h, false), 0);
        for (int i = 1; i <= c.keys; ++i) {
            ASSERT_EQ(iDK_KeyInsert(h, Key('L', 'A', i).data(), 100 + i), 0);
            ASSERT_EQ(iDK_KeyInsert(h, Key('P', 'A', 3000 - i).data(), 100 + i), 0);
        }
        ASSERT_EQ(iDK_DbFlush(h), 0);
        ASSERT_EQ(iDK_DbClose(h), 0);
        if (c.damage) {
            std::vector<uint8_t> bytes = FileBytes(base + "1");
            c.damage(bytes);
            WriteFileBytes(base + "1", bytes);
        }
        ASSERT_EQ(iDK_DbOpen('A', base, h, true), 0);
        const std::pair<const char*, int> prefixes[] = {{"LA", c.keys}, {"PA", c.keys}, {"L", c.keys}, {"", 2 * c.keys}};
        for (const auto& [prefix, expected] : prefixes) {
            SCOPED_TRACE(prefix);
            const std::string key = Prefix(prefix);
            const auto len = static_cast<uint16_t>(std::strlen(prefix));
            const int cachedBefore = BlockNodeCacheOf(h)->BlocksInUse();
            int32_t once = -1, counted = -1;
            const int onceResult = DK_MatchesCountOnce(h, key.data(), len, false, once);
            EXPECT_LE(BlockNodeCacheOf(h)->BlocksInUse(), std::max(cachedBefore, 1));  // node 0 at most
            EXPECT_EQ(onceResult, iDK_MatchesCount(h, key.data(), len, false, counted));
            EXPECT_EQ(once, counted);
            if (!c.damage) {
                EXPECT_EQ(onceResult, 0);
                EXPECT_EQ(once, expected);
            } else if (len == 0) {
                EXPECT_NE(onceResult, 0);  // the walk over the whole tree meets the damage
            }
        }
        if (!c.damage) {
            // A key whose nodes the cache holds changed: the count takes them from there.
            ASSERT_EQ(iDK_KeyInsert(h, Key('L', 'A', 99999).data(), 7), 0);
            int32_t once = -1;
            ASSERT_EQ(DK_MatchesCountOnce(h, Prefix("LA").data(), 2, false, once), 0);
            EXPECT_EQ(once, c.keys + 1);
        }
        ASSERT_EQ(iDK_DbClose(h), 0);
    }
}

// Nodes a count read ahead of its walk serve that walk only: counts between writes through a cache
// far smaller than the tree (nodes written and dropped again, or kept changed until the cache needs
// their room in an owned file) see every key written before them.
TEST_F(DbRecords, CountsOnceBetweenWritesThroughASmallCacheSeeEveryKey) {
    struct Restore {
        int saved = KeyCacheBlockCount;
        ~Restore() { KeyCacheBlockCount = saved; }
    } restore;
    KeyCacheBlockCount = 12;
    for (bool owned : {false, true}) {
        SCOPED_TRACE(owned ? "owned" : "plain");
        TDKDbHandle h = 0;
        ASSERT_EQ(iDK_DbCreate('A', Dir.Base(owned ? "OWN.YA" : "PLN.YA"), kKeyLen, h, false), 0);
        if (owned) DatabaseOwned(h);
        int keys = 0;
        for (int round = 0; round < 6; ++round) {
            // Every round writes keys in front of, between and behind those of the rounds before.
            for (int i = 0; i < 400; ++i, ++keys)
                ASSERT_EQ(iDK_KeyInsert(h, Key('L', 'A', (i * 7919 + round * 13) % 100000).data(), 100 + keys), 0);
            int32_t once = -1, counted = -1;
            ASSERT_EQ(DK_MatchesCountOnce(h, Prefix("LA").data(), 2, false, once), 0);
            ASSERT_EQ(iDK_MatchesCount(h, Prefix("LA").data(), 2, false, counted), 0);
            EXPECT_EQ(once, keys) << round;
            EXPECT_EQ(counted, keys) << round;
        }
        ASSERT_EQ(iDK_DbClose(h), 0);
    }
}

// An owned database answers a free-space search from what it knows of its own key file: no free
// block until one gets a key, by a deletion or by a caller's own '~' key, and the blocks a database
// owned later already had. Each step answers and leaves the files as in a database that is not owned.
TEST_F(DbRecords, AnOwnedDatabaseFindsTheFreeSpaceAPlainOneFinds) {
    SetClockSource([] { return 45500.5; });
    struct Restore {
        ~Restore() { SetClockSource(nullptr); }
    } restore;
    using Steps = std::vector<int32_t>;  // each call's result and the position it gave
    const auto insert = [](TDKDbHandle h, int32_t len, Steps& out) {
        auto rec = MakeRecord('T', len, "r", len);
        int32_t pos = 0;
        out.push_back(iDK_RecordInsert(h, rec.data(), len, pos, true, len));
        out.push_back(pos);
        return pos;
    };
    const auto remove = [](TDKDbHandle h, int32_t pos, Steps& out) {
        TDbRecordHeader header{};
        int32_t len = sizeof header;
        DK_RecordRead(h, &header, pos, len, true);
        out.push_back(iDK_RecordDelete(h, header, pos));
    };
    const struct {
        const char* Name;
        // Runs before the database is owned (reopened after it), then owned.
        std::function<void(TDKDbHandle, Steps&)> Before, Owned;
    } cases[] = {
        {"a deletion frees a block, which the next insertion takes",
         nullptr,
         [&](TDKDbHandle h, Steps& out) {
             std::vector<int32_t> pos;
             for (int32_t len : {104, 102, 200}) pos.push_back(insert(h, len, out));
             remove(h, pos[1], out);
             insert(h, 100, out);
             remove(h, pos[0], out);
             insert(h, 100, out);  // 4 bytes left free behind it
             insert(h, 60, out);
         }},
        {"a caller's own free-space key is searched",
         nullptr,
         [&](TDKDbHandle h, Steps& out) {
             insert(h, 100, out);
             out.push_back(iDK_KeyInsert(h, ("~      99999" + std::string(79, KeyFiller)).data(), 1 << 30));
             insert(h, 100, out);
         }},
        {"free blocks from before the database was owned are reused",
         [&](TDKDbHandle h, Steps& out) {
             std::vector<int32_t> pos;
             for (int32_t len : {80, 120, 80}) pos.push_back(insert(h, len, out));
             remove(h, pos[1], out);
         },
         [&](TDKDbHandle h, Steps& out) {
             insert(h, 120, out);
             insert(h, 80, out);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Steps steps[2];
        std::vector<uint8_t> files[2][2];
        for (int owned = 0; owned < 2; ++owned) {
            const std::string base = Dir.Base(std::string(owned ? "OWN" : "PLN") + std::to_string(&c - cases) + ".YA");
            TDKDbHandle h = 0;
            ASSERT_EQ(iDK_DbCreate('A', base, kKeyLen, h, false), 0);
            if (c.Before) {
                c.Before(h, steps[owned]);
                ASSERT_EQ(iDK_DbClose(h), 0);
                ASSERT_EQ(iDK_DbOpen('A', base, h, true), 0);
            }
            if (owned) DatabaseOwned(h);
            c.Owned(h, steps[owned]);
            ASSERT_EQ(iDK_DbFlush(h), 0);
            ASSERT_EQ(iDK_DbClose(h), 0);
            files[owned][0] = FileBytes(base + "0");
            files[owned][1] = FileBytes(base + "1");
        }
        EXPECT_EQ(steps[1], steps[0]);
        EXPECT_TRUE(files[1][0] == files[0][0]);
        EXPECT_TRUE(files[1][1] == files[0][1]);
    }
}

// An insertion whose key lies in the range of a leaf that an earlier insertion reached goes there
// without a descent from the root. Ascending keys of one index between the keys of another that
// split their leaves, a key out of order, a duplicate, deletions that merge nodes and then empty
// the tree end with the same answers, the same keys and the same file as when every insertion
// descends from the root (the cache dropped after each call), in a database this process owns,
// through a cache that holds the tree and through one far smaller than it.
TEST_F(DbRecords, InsertionsIntoAKnownLeafEndAsDescentsFromTheRoot) {
    struct Restore {
        int saved = KeyCacheBlockCount;
        ~Restore() { KeyCacheBlockCount = saved; }
    } restore;
    using Keys = std::set<std::pair<std::string, int32_t>>;
    constexpr int kAscending = 2500;
    const auto scattered = [](int i) { return int64_t{i} * 7919 % 100000; };
    Keys filled, refilled;
    for (int i = 1; i <= kAscending + 300; ++i)
        if (i < kAscending - 200 || i > kAscending) filled.emplace(Key('L', 'A', i), 100 + i);
    filled.emplace(Key('L', 'A', kAscending / 2), 5);
    for (int i = 1; i <= kAscending; ++i) filled.emplace(Key('L', 'B', scattered(i)), 100 + i);
    for (int i = 1; i <= 100; ++i) refilled.emplace(Key('L', 'A', i), 100 + i);
    const auto keysOf = [](TDKDbHandle h) {
        Keys found;
        std::string key = Prefix("L");
        int32_t pos = 0;
        for (int rc = iDK_KeyFirstMatch(h, key.data(), pos); rc == 0; rc = iDK_KeyNext(h, key.data(), pos))
            found.emplace(key, pos);
        return found;
    };

    for (const bool small : {false, true}) {
        SCOPED_TRACE(small ? "small cache" : "whole tree cached");
        KeyCacheBlockCount = small ? 12 : 0;
        std::vector<int> results[2];
        std::vector<uint8_t> keyFile[2];
        for (int descend = 0; descend < 2; ++descend) {
            const std::string base = Dir.Base(std::string(small ? "SML" : "ALL") + (descend ? "D" : "K") + ".YA");
            TDKDbHandle h = 0;
            ASSERT_EQ(iDK_DbCreate('A', base, kKeyLen, h, false), 0);
            DatabaseOwned(h);
            const auto step = [&](int rc) {
                results[descend].push_back(rc);
                if (descend) {
                    ASSERT_EQ(CacheInvalidate(h, true), 0);
                }
            };
            for (int i = 1; i <= kAscending; ++i) {
                step(iDK_KeyInsert(h, Key('L', 'A', i).data(), 100 + i));
                step(iDK_KeyInsert(h, Key('L', 'B', scattered(i)).data(), 100 + i));
            }
            step(iDK_KeyInsert(h, Key('L', 'A', kAscending / 2).data(), 5));             // out of order
            step(iDK_KeyInsert(h, Key('L', 'A', kAscending).data(), 100 + kAscending));  // a duplicate
            for (int i = kAscending - 200; i <= kAscending; ++i) step(iDK_KeyDelete(h, Key('L', 'A', i).data(), 100 + i));
            for (int i = kAscending + 1; i <= kAscending + 300; ++i)
                step(iDK_KeyInsert(h, Key('L', 'A', i).data(), 100 + i));
            EXPECT_TRUE(keysOf(h) == filled);
            // Every leaf goes; the next keys start a new tree.
            for (const auto& [key, pos] : filled) step(iDK_KeyDelete(h, key.data(), pos));
            for (const auto& [key, pos] : refilled) step(iDK_KeyInsert(h, key.data(), pos));
            EXPECT_TRUE(keysOf(h) == refilled);
            ASSERT_EQ(iDK_DbFlush(h), 0);
            ASSERT_EQ(iDK_DbClose(h), 0);
            keyFile[descend] = FileBytes(base + "1");
        }
        EXPECT_EQ(results[0], results[1]);
        EXPECT_EQ(std::count(results[0].begin(), results[0].end(), DK_DUPLICATE_KEY), 1);
        ASSERT_GT(keyFile[0].size(), size_t{100} * kKeyFileNodeSize);
        EXPECT_TRUE(keyFile[0] == keyFile[1]);
    }
}

TEST(KeyMatches, WildcardsAndEnd) {
    const std::string found = "AB12345" + std::string(84, 'z');
    const struct {
        std::string Search;
        bool Match;
    } cases[] = {
        {Prefix("AB"), true},
        {Prefix("AC"), false},
        {Prefix(std::string("A\x04" "1")), true},
        {std::string("AB1\0XXXX", 8) + std::string(83, 'q'), true},  // #0 ends the comparison
        {Prefix(std::string("\x04\x04\x04\x04\x04\x04\x37")), false},
        {found, true},
    };
    for (const auto& c : cases) EXPECT_EQ(fDK_KeyMatches(c.Search.data(), found.data()), c.Match) << c.Search.substr(0, 8);
}

// The comparison runs in steps of several characters: a difference, a #4 and the #0 count at
// every place of the key, in a step or in the tail after the last whole one.
TEST(KeyMatches, EveryPlaceOfAKeyWithoutAnEnd) {
    std::string found(kKeyTextSize, 'a');
    for (int i = 0; i < kKeyTextSize; ++i) found[i] = static_cast<char>('A' + i % 50);
    EXPECT_TRUE(fDK_KeyMatches(found.data(), found.data()));
    for (int at = 0; at < kKeyTextSize; ++at) {
        std::string search = found;
        search[at] = '~';
        EXPECT_FALSE(fDK_KeyMatches(search.data(), found.data())) << at;
        search[at] = KeyFiller;
        EXPECT_TRUE(fDK_KeyMatches(search.data(), found.data())) << at;
        search[at] = '\0';
        if (at + 1 < kKeyTextSize) search[at + 1] = '~';  // past the end: not compared
        EXPECT_TRUE(fDK_KeyMatches(search.data(), found.data())) << at;
        if (at > 0) {
            search[at - 1] = '~';  // before the end: compared
            EXPECT_FALSE(fDK_KeyMatches(search.data(), found.data())) << at;
        }
    }
}

// A byte decides at every place of the key, whichever part of a word it falls in: a different
// byte refuses, the filler takes any byte, a #0 ends the comparison; bytes with the high bit set
// compare as bytes (an 0x84 is no filler).
TEST(KeyMatches, EveryPlaceOfTheKey) {
    std::string found(kKeyTextSize, '\0');
    for (int i = 0; i < kKeyTextSize; ++i) found[i] = static_cast<char>(i % 3 == 0 ? 0x84 : 'A' + i % 26);
    const struct {
        char Search, Found;
        bool EndsAfter;  // a #0 follows the byte
        bool Match;
    } cases[] = {
        {'#', '$', false, false}, {KeyFiller, '$', false, true}, {'\0', '$', false, true},
        {'$', '$', false, true},  {'\x84', '\x04', false, false}, {KeyFiller, '\x84', false, true},
        {'\x85', '\x84', false, false}, {'\x84', '\x84', true, true}, {'#', '$', true, false},
    };
    for (int at = 0; at < kKeyTextSize; ++at)
        for (const auto& c : cases) {
            std::string search = found, other = found;
            search[at] = c.Search;
            other[at] = c.Found;
            if (c.EndsAfter && at + 1 < kKeyTextSize) search[at + 1] = '\0', other[at + 1] = 'x';
            EXPECT_EQ(fDK_KeyMatches(search.data(), other.data()), c.Match)
                << "at " << at << " search " << int(uint8_t(c.Search)) << " found " << int(uint8_t(c.Found));
        }
    // The last place counts: a difference there refuses, with no #0 in the key.
    std::string search = found;
    search[kKeyTextSize - 1] = 'Q';
    EXPECT_FALSE(fDK_KeyMatches(search.data(), found.data()));
}

TEST_F(DbRecords, ConcurrencyDetection) {
    SetClockSource([] { return 45000.0; });
    auto rec = MakeRecord('L', 1, "a", 100, "0000002A");
    const int32_t pos = Insert(rec);  // written before this database was opened
    ASSERT_EQ(iDK_DbClose(H), 0);
    SetClockSource([] { return 45001.0; });
    ASSERT_EQ(iDK_DbOpen('A', Dir.Base("REC.YA"), H, true), 0);
    EXPECT_FALSE(iDK_ConcurrencyDetectionOn());

    // What this process read, and another user's write after the open.
    auto mine = ReadRecord(H, pos);
    auto theirs = MakeRecord('L', 1, "b", 100, "000000FF");
    SetClockSource([] { return 45002.0; });
    HeaderOf(theirs).LastModified = 45002.0;
    auto bytes = FileBytes(Dir.Base("REC.YA0"));
    std::memcpy(&theirs[0], &bytes[pos], 4);
    HeaderOf(theirs).LastModified = 45002.0;
    std::memcpy(bytes.data() + pos, theirs.data(), theirs.size());
    WriteFileBytes(Dir.Base("REC.YA0"), bytes);

    std::strncpy(HeaderOf(mine).ModifiedById, "0000002A", 23);
    try {
        iDK_RecordUpdate(H, mine.data(), 100, pos, 100);
        FAIL() << "no concurrency exception";
    } catch (const EDbKernelConcurrencyException& e) {
        EXPECT_EQ(e.ErrorCode(), 4358);
        EXPECT_EQ(e.DbOperation(), doUpdate);
        EXPECT_EQ(e.ModifiedById(), "000000FF");
        EXPECT_EQ(e.ModifiedDateTime(), 45002.0);
        EXPECT_FALSE(e.RecordIsDeleted());
        EXPECT_EQ(e.DbHandle(), H);
        EXPECT_EQ(e.TableType(), 'L');
        EXPECT_NE(std::string(e.what()).find("Update: Dataset (Type: L) has already been changed by user id: \"000000FF\" at: "),
                  std::string::npos)
            << e.what();
    }
    TDbRecordHeader header = HeaderOf(mine);
    EXPECT_THROW(iDK_RecordDelete(H, header, pos), EDbKernelConcurrencyException);

    // The same time stamp as read, the same user, the ignored id, or detection off: no exception.
    auto sameStamp = mine;
    HeaderOf(sameStamp).LastModified = 45002.0;
    EXPECT_EQ(iDK_RecordUpdate(H, sameStamp.data(), 100, pos, 100), 0);
    SetClockSource([] { return 45003.0; });
    bytes = FileBytes(Dir.Base("REC.YA0"));
    std::strncpy(reinterpret_cast<TDbRecordHeader*>(bytes.data() + pos)->ModifiedById, "FFFFFFFF", 23);
    WriteFileBytes(Dir.Base("REC.YA0"), bytes);
    auto stale = mine;
    HeaderOf(stale).LastModified = 1.0;
    EXPECT_EQ(iDK_RecordUpdate(H, stale.data(), 100, pos, 100), 0);  // stored id FFFFFFFF
    HeaderOf(stale).LastModified = 1.0;
    std::strncpy(HeaderOf(stale).ModifiedById, "0000002B", 23);
    EXPECT_THROW(iDK_RecordUpdate(H, stale.data(), 100, pos, 100), EDbKernelConcurrencyException);
    EXPECT_TRUE(iDK_ConcurrencyDetectionOff());
    EXPECT_EQ(iDK_RecordUpdate(H, stale.data(), 100, pos, 100), 0);
    SetClockSource(nullptr);
}

TEST_F(DbRecords, QuietFirstMatchRestoresTheFatalHaltSwitch) {
    auto rec = MakeRecord('L', 5, "q", 80);
    const int32_t pos = Insert(rec);
    ASSERT_EQ(iDK_KeyInsert(H, Key('L', 'A', 5).data(), pos), 0);
    std::string key = Key('L', 'A', 5);
    int32_t found = 0;
    EXPECT_EQ(iDK_KeyFirstMatchQuiet(H, false, key.data(), found), 0);
    EXPECT_EQ(found, pos);
    EXPECT_TRUE(xSetFatalHalt(true));  // back to its earlier value
    xSetFatalHalt(false);
    EXPECT_EQ(iDK_KeyFirstMatchQuiet(H, true, key.data(), found), 0);
    EXPECT_FALSE(xSetFatalHalt(true));
}

namespace {

// Record body of the crash test: Int32 id at 48, Int32 value at 52.
int32_t ValueOf(const std::vector<uint8_t>& rec) {
    int32_t v;
    std::memcpy(&v, rec.data() + 52, 4);
    return v;
}

std::string ValueKey(int32_t id, int32_t value) { return Key('C', 'B', int64_t{value} * 100000 + id); }

// Inserts and updates records, flushing after each, and reports every write that returned as
// "<id> <value>\n" on `out`. Runs until killed.
[[noreturn]] void CrashWriter(const std::string& base, int out, unsigned seed) {
    InitDbKernel();
    TDKDbHandle h = 0;
    if (iDK_DbOpen('A', base, h, true) != 0) _exit(2);
    std::mt19937 rng(seed);
    // Ids go on after those with a first key (a record the last kill caught before its keys
    // were written stays unreachable).
    int32_t next = 0;
    if (iDK_MatchesCount(h, Prefix("CA").data(), 2, false, next) != 0) _exit(2);
    for (;;) {
        int32_t id, value;
        if (next < 20 || rng() % 2) {
            id = next++;
            value = 0;
            auto rec = MakeRecord('C', id, "k", 56 + id % 40);
            std::memcpy(rec.data() + 52, &value, 4);
            int32_t pos = 0;
            if (iDK_RecordInsert(h, rec.data(), static_cast<int32_t>(rec.size()), pos, true,
                                 static_cast<int32_t>(rec.size())) != 0 ||
                iDK_KeyInsert(h, Key('C', 'A', id).data(), pos) != 0 ||
                iDK_KeyInsert(h, ValueKey(id, value).data(), pos) != 0)
                _exit(3);
        } else {
            id = static_cast<int32_t>(rng() % next);
            std::string key = Key('C', 'A', id);
            int32_t pos = 0;
            if (iDK_KeyFirstMatch(h, key.data(), pos) != 0) _exit(4);
            auto rec = ReadRecord(h, pos, 256);
            const int32_t old = ValueOf(rec);
            value = old + 1;
            std::memcpy(rec.data() + 52, &value, 4);
            // New key first, old key last: at every moment the stored value has its key. A kill
            // between the two may have left the new key behind already.
            const int inserted = iDK_KeyInsert(h, ValueKey(id, value).data(), pos);
            if ((inserted != 0 && inserted != DK_DUPLICATE_KEY) ||
                iDK_RecordUpdate(h, rec.data(), static_cast<int32_t>(rec.size()), pos,
                                 static_cast<int32_t>(rec.size())) != 0 ||
                (iDK_KeyDelete(h, ValueKey(id, old).data(), pos) != 0 && old != 0))
                _exit(5);
        }
        if (iDK_DbFlush(h) != 0) _exit(6);
        char line[32];
        int n = std::snprintf(line, sizeof line, "%d %d\n", id, value);
        if (write(out, line, n) != n) _exit(7);
    }
}

}  // namespace

TEST_F(DbRecords, AWriterKilledAtRandomMomentsLosesNothingThatReturned) {
    ASSERT_EQ(iDK_DbClose(H), 0);
    const std::string base = Dir.Base("REC.YA");
    std::map<int32_t, int32_t> acked;  // id -> last value whose write returned
    // Each round kills the writer once it has acknowledged a number of writes drawn from a fixed
    // series, a moment later drawn from it too: what the rounds cover does not depend on how fast
    // the machine is, only where in its write the kill catches the writer.
    std::mt19937 rng(12345);
    for (int round = 0; round < 4; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            CrashWriter(base, fds[1], 777 + round);
        }
        close(fds[1]);
        const size_t wanted = 25 + rng() % 40;
        std::string text;
        char buf[4096];
        ssize_t n = 0;
        while (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) < wanted &&
               (n = read(fds[0], buf, sizeof buf)) > 0)
            text.append(buf, n);
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself with " << WEXITSTATUS(status);
        for (; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, n);
        close(fds[0]);
        ASSERT_GE(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), wanted) << "round " << round;
        std::istringstream lines(text);
        int32_t id, value;
        while (lines >> id >> value) acked[id] = value;

        // The database opens; every returned write is found by both keys with its value. The
        // write in flight at the kill may have completed as well: then its record carries the
        // value after the acknowledged one.
        ASSERT_EQ(iDK_DbOpen('A', base, H, true), 0) << round;
        for (auto [rid, v] : acked) {
            std::string key = Key('C', 'A', rid);
            int32_t pos = 0;
            ASSERT_EQ(iDK_KeyFirstMatch(H, key.data(), pos), 0) << "round " << round << " id " << rid;
            auto rec = ReadRecord(H, pos, 256);
            ASSERT_EQ(IdOf(rec), rid);
            const int32_t stored = ValueOf(rec);
            EXPECT_TRUE(stored == v || stored == v + 1) << rid << ": " << stored << " vs " << v;
            std::string byValue = ValueKey(rid, stored);
            int32_t vpos = 0;
            EXPECT_EQ(iDK_KeyFirstMatch(H, byValue.data(), vpos), 0) << "round " << round << " id " << rid << " value " << stored;
            EXPECT_EQ(vpos, pos);
            acked[rid] = stored;
        }
        ASSERT_EQ(iDK_DbClose(H), 0);
    }
    // The first round alone inserted the first 20 ids, and later rounds go on after them.
    EXPECT_GT(acked.size(), 20u);
}

TEST_F(DbRecords, TheDataFileStaysBelowTwoGigabytes) {
    // A sparse file just short of the limit.
    std::filesystem::resize_file(Dir.Base("REC.YA0"), DK_MAX_DATA_FILE - 150);
    auto fits = MakeRecord('T', 1, "f", 100);
    int32_t pos = 0;
    ASSERT_EQ(iDK_RecordInsert(H, fits.data(), 100, pos, true, 100), 0);
    EXPECT_EQ(pos, DK_MAX_DATA_FILE - 150);
    auto over = MakeRecord('T', 2, "o", 100);
    try {
        iDK_RecordInsert(H, over.data(), 100, pos, true, 100);
        FAIL() << "no exception at the 2 GB limit";
    } catch (const EDbKernelException& e) {
        EXPECT_EQ(e.ErrorCode(), 4357);
        EXPECT_EQ(e.DbOperation(), doInsert);
    }
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(Dir.Base("REC.YA0"))), DK_MAX_DATA_FILE - 50);
}

TEST_F(DbRecords, ARecordOfADatabaseOpenedForReadingIsNotDeleted) {
    // Three records, the middle one deleted: a free block behind the first.
    std::vector<int32_t> pos;
    for (int i = 0; i < 3; ++i) {
        auto rec = MakeRecord('T', i, "r", 100);
        pos.push_back(Insert(rec));
    }
    ASSERT_EQ(Delete(pos[1]), 0);
    ASSERT_EQ(iDK_DbClose(H), 0);
    const auto before = FileBytes(Dir.Base("REC.YA0"));

    // Read-only (with locking, without write access): the delete is refused and the free list
    // stays as it is.
    ASSERT_EQ(iDK_DbOpenEx('A', Dir.Base("REC.YA"), H, false, true), 0);
    TDbRecordHeader header{};
    int32_t len = sizeof header;
    DK_RecordRead(H, &header, pos[0], len, true);
    EXPECT_EQ(iDK_RecordDelete(H, header, pos[0]), 4320);
    EXPECT_EQ(FreeList(), (std::vector<std::pair<int32_t, int32_t>>{{100, pos[1]}}));
    EXPECT_EQ(StoredLen(pos[0]), 100);
    ASSERT_EQ(iDK_DbClose(H), 0);
    EXPECT_EQ(FileBytes(Dir.Base("REC.YA0")), before);
}
