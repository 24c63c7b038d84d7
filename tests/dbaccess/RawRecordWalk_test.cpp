#include "dbaccess/RawRecordWalk.h"

#include "dbkernel/BlockNodeCache.h"
#include "dbkernel/DbKernel.h"
#include "support/FileFaults.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A data file: 80 header bytes, then blocks of (length, table letter, filler).
class DataFile {
public:
    DataFile() {
        std::string pattern = (fs::temp_directory_path() / "rawwalk-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        bytes.assign(80, 'H');
    }
    ~DataFile() {
        if (fd >= 0) close(fd);
        fs::remove_all(dir);
    }
    // A block of |length| bytes whose stored length is `length`.
    DataFile& Block(int32_t length, char table, int64_t extent = -1) {
        const size_t at = bytes.size();
        const auto size = static_cast<size_t>(extent >= 0 ? extent : (length < 0 ? -int64_t{length} : length));
        // A block shorter than a core header keeps of it what fits.
        bytes.resize(at + std::max<size_t>(size, 5), static_cast<uint8_t>(table + 1));
        std::memcpy(bytes.data() + at, &length, 4);
        bytes[at + 4] = static_cast<uint8_t>(table);
        bytes.resize(at + size);
        return *this;
    }
    int Open() {
        const std::string name = dir + "/LV.YA0";
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        fd = open(name.c_str(), O_RDONLY);
        return fd;
    }
    std::string dir;
    std::vector<uint8_t> bytes;
    int fd = -1;
};

TEST(RawRecordWalk, ReturnsLiveRecordsInFileOrderPastDeletedBlocks) {
    DataFile file;
    file.Block(30, 'L').Block(-20, 'L').Block(-7, 'T').Block(48, 'T').Block(5, 'Z');
    const int fd = file.Open();
    TRawRecordWalk walk;
    void* record = nullptr;
    int size = 0;
    ASSERT_EQ(GetPureFirstRecord(walk, fd, record, size), 0);
    EXPECT_EQ(size, 30);
    EXPECT_EQ(std::memcmp(record, file.bytes.data() + 80, 30), 0);
    EXPECT_EQ(+walk.FilePos, 110);
    ASSERT_EQ(GetPureNextRecord(walk, fd, record, size), 0);  // frees the first buffer
    EXPECT_EQ(size, 48);
    EXPECT_EQ(static_cast<char*>(record)[4], 'T');
    EXPECT_EQ(+walk.FilePos, 110 + 20 + 7 + 48);
    ASSERT_EQ(GetPureNextRecord(walk, fd, record, size), 0);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(GetPureNextRecord(walk, fd, record, size), 4320);  // the end of the data
    EXPECT_EQ(+walk.Error, 4320);

    walk.FilePos = 110 + 20 + 7;  // repositioned to a record, as a key gives it
    ASSERT_EQ(GetPureNextRecord(walk, fd, record, size), 0);
    EXPECT_EQ(size, 48);
    FreeWalkRecord(record);
    EXPECT_EQ(record, nullptr);
}

TEST(RawRecordWalk, LengthsFromTheFileAreCheckedBeforeUse) {
    struct Case {
        const char* what;
        int32_t length;
        char table;
        int64_t extent;  // bytes the block really has in the file
        int status;
    } cases[] = {
        {"header only", 0, 0, -2, 4320},
        {"length 0", 0, 'L', 40, 4325},
        {"length 4", 4, 'L', 40, 4325},
        {"length -3", -3, 'L', 40, 4325},
        // Only a walk that stops exactly at the end of the file has come to the end of the data.
        {"length -2^31", INT32_MIN, 'L', 40, 4325},
        {"past the end", 1000, 'L', 40, 4325},
        {"deleted past the end", -1000, 'L', 40, 4325},
        {"near 2 GB", INT32_MAX, 'L', 40, 4325},
        {"letter before A", 30, '@', 30, 4325},
        {"letter after Z", 30, '[', 30, 4325},
        {"lower-case letter", 30, 'l', 30, 4325},
        {"short header", 30, 'L', 3, 4325},
    };
    for (const Case& c : cases) {
        DataFile file;
        if (c.extent != -2) file.Block(c.length, c.table, c.extent);
        const int fd = file.Open();
        TRawRecordWalk walk;
        void* record = nullptr;
        int size = 0;
        EXPECT_EQ(GetPureFirstRecord(walk, fd, record, size), +c.status) << c.what;
        EXPECT_EQ(record, nullptr) << c.what;
        EXPECT_EQ(+walk.FilePos, 80) << c.what;  // the walk stays at the block it cannot trust
    }
}

// A free block of exactly 4 bytes (its length field alone, -4: what the kernel leaves where a record
// takes a free block 4 bytes longer than itself) is free space wherever it stands, the end of the
// file included; 1 to 3 bytes are no block.
TEST(RawRecordWalk, AFreeBlockOfFourBytesIsPassedOverWhereverItStands) {
    struct Case {
        const char* what;
        std::vector<int32_t> lengths;  // of the blocks in file order
        int end;                       // the status after the last record
    } cases[] = {
        {"at the start", {-4, 30, 48, 40}, 4320},
        {"in the middle", {30, -4, 48, 40}, 4320},
        {"before the last record", {30, 48, -4, 40}, 4320},
        {"at the end", {30, 48, 40, -4}, 4320},
        {"two behind each other", {30, -4, -4, 48, 40}, 4320},
        {"alone", {-4}, 4320},
        {"3 bytes", {30, 48, -3, 40}, 4325},
    };
    for (const Case& c : cases) {
        DataFile file;
        std::vector<int32_t> live;  // the positions of the records
        int64_t pos = 80;
        for (int32_t length : c.lengths) {
            file.Block(length, 'L');
            if (length > 0) live.push_back(static_cast<int32_t>(pos));
            pos += length < 0 ? -int64_t{length} : length;
        }
        if (c.end != 4320) live.pop_back();  // behind the block that is none
        const int fd = file.Open();
        for (bool ahead : {false, true}) {
            TRawRecordWalk walk;
            walk.Unchanging = ahead;
            std::vector<int32_t> met;
            void* record = nullptr;
            int size = 0;
            int rc = GetPureFirstRecord(walk, fd, record, size);
            for (; rc == 0; rc = GetPureNextRecord(walk, fd, record, size)) met.push_back(walk.FilePos - size);
            FreeWalkRecord(record);
            EXPECT_EQ(rc, c.end) << c.what;
            EXPECT_EQ(met, live) << c.what;
        }
    }
}

// What a walk meets, step by step: status, position after the step, the record's bytes.
struct Step {
    int status;
    int32_t pos;
    std::vector<uint8_t> bytes;
    bool operator==(const Step&) const = default;
};

Step Take(TRawRecordWalk& walk, int fd, bool first) {
    void* record = nullptr;
    int size = 0;
    const int rc = first ? GetPureFirstRecord(walk, fd, record, size) : GetPureNextRecord(walk, fd, record, size);
    Step step{rc, walk.FilePos, {}};
    if (rc == 0) step.bytes.assign(static_cast<uint8_t*>(record), static_cast<uint8_t*>(record) + size);
    FreeWalkRecord(record);
    return step;
}

// A walk of a file that does not change reads ahead and returns what a walk reading each record
// returns: over deleted blocks, records across the end of what it read ahead, one longer than that,
// jumps to a key's position, and a damaged block at the end. It asks the file's length once.
TEST(RawRecordWalk, AWalkThatReadsAheadMeetsWhatARecordByRecordWalkMeets) {
    DataFile file;
    for (int i = 0; i < 3000; ++i) {
        const int32_t length = 37 + i * 13 % 500;
        file.Block(i % 5 == 3 ? -length : length, static_cast<char>('A' + i % 26));
        if (i == 1500) file.Block(kWalkReadAheadBytes + 1000, 'Q');
    }
    file.Block(INT32_MAX, 'L', 40);  // reaches past the end of the file
    const int fd = file.Open();
    const auto walkThrough = [fd](TRawRecordWalk& walk) {
        std::vector<Step> steps{Take(walk, fd, true)};
        while (steps.back().status == 0) steps.push_back(Take(walk, fd, false));
        return steps;
    };
    TRawRecordWalk plain, ahead;
    ahead.Unchanging = true;
    const std::vector<Step> expected = walkThrough(plain);
    ASSERT_GT(expected.size(), 2400u);
    EXPECT_EQ(expected.back().status, 4325);
    file_faults::ResetCounts();
    EXPECT_TRUE(walkThrough(ahead) == expected);
    EXPECT_EQ(file_faults::Count(file_faults::Kind::Stat), 1);
    // Jumps backwards through the file, as a walk by keys makes them, and on from there.
    for (size_t i = expected.size() - 2; i > 0; i -= 97) {
        ahead.FilePos = expected[i - 1].pos;
        EXPECT_TRUE(Take(ahead, fd, false) == expected[i]) << i;
        EXPECT_TRUE(Take(ahead, fd, false) == expected[i + 1]) << i;
        if (i < 97) break;
    }
    ahead.Unchanging = false;
    ahead.ForgetReadAhead();
    EXPECT_TRUE(walkThrough(ahead) == expected);
}

TEST(RawRecordWalk, KernelHandlesOutsideTheTableAreRefused) {
    TRawRecordWalk walk;
    void* record = nullptr;
    int size = 0;
    for (int handle : {0, -1, 41, 40}) {
        EXPECT_EQ(GetFirstRecord(walk, handle, record, size), 4288) << handle;
        EXPECT_EQ(+walk.Error, 4288);
    }
    EXPECT_EQ(GetPureNextRecord(walk, -1, record, size), 4320);
}

TEST(RawRecordWalk, WalksAFileTheKernelWrote) {
    std::string pattern = (fs::temp_directory_path() / "rawwalk-XXXXXX").string();
    const std::string dir = mkdtemp(pattern.data());
    InstallBlockNodeCache();
    InitDbKernel();
    int h = -1;
    ASSERT_EQ(iDK_DbCreate('A', dir + "/LV.YA", 40, h, false), 0);
    ASSERT_EQ(iDK_DbClose(h), 0);
    ASSERT_EQ(iDK_DbOpen('A', dir + "/LV.YA", h, true), 0);
    std::vector<int32_t> positions;
    for (int i = 0; i < 5; ++i) {
        std::vector<uint8_t> rec(60 + i * 10, static_cast<uint8_t>('a' + i));
        TDbRecordHeader header{};
        header.RecLen = static_cast<int32_t>(rec.size());
        header.RecTyp = static_cast<char>('A' + i);
        header.Size = sizeof header;
        std::memcpy(rec.data(), &header, sizeof header);
        int32_t pos = 0;
        ASSERT_EQ(iDK_RecordInsert(h, rec.data(), header.RecLen, pos, true, header.RecLen), 0);
        positions.push_back(pos);
    }
    const auto erase = [h, &positions](int i) {
        TDbRecordHeader header{};
        header.RecLen = 60 + i * 10;
        header.RecTyp = static_cast<char>('A' + i);
        return iDK_RecordDelete(h, header, positions[static_cast<size_t>(i)]);
    };
    const auto tables = [h] {
        TRawRecordWalk walk;
        void* record = nullptr;
        int size = 0;
        std::string letters;
        for (int rc = GetFirstRecord(walk, h, record, size); rc == 0; rc = GetNextRecord(walk, h, record, size))
            letters += static_cast<char*>(record)[4];
        FreeWalkRecord(record);
        EXPECT_EQ(+walk.Error, 4320);
        return letters;
    };
    ASSERT_EQ(erase(1), 0);
    EXPECT_EQ(tables(), "ACDE");
    // A record 4 bytes shorter than a free block leaves the rest as a free block of 4 bytes: in the
    // middle of the file, and behind the last record (the free tail the deletion of E cut off ends
    // at the free block of D).
    const auto insert = [h](char letter, int32_t length) {
        std::vector<uint8_t> rec(static_cast<size_t>(length), static_cast<uint8_t>(letter));
        TDbRecordHeader header{};
        header.RecLen = length;
        header.RecTyp = letter;
        header.Size = sizeof header;
        std::memcpy(rec.data(), &header, sizeof header);
        int32_t pos = 0;
        EXPECT_EQ(iDK_RecordInsert(h, rec.data(), length, pos, true, length), 0);
        return pos;
    };
    const auto lengthAt = [&dir](int64_t pos) {
        std::ifstream in(dir + "/LV.YA0", std::ios::binary);
        in.seekg(pos);
        int32_t length = 0;
        in.read(reinterpret_cast<char*>(&length), sizeof length);
        return length;
    };
    EXPECT_EQ(insert('F', 66), positions[1]);
    ASSERT_EQ(erase(3), 0);
    ASSERT_EQ(erase(4), 0);
    EXPECT_EQ(insert('G', 86), positions[3]);
    ASSERT_EQ(iDK_DbFlush(h), 0);
    EXPECT_EQ(lengthAt(positions[1] + 66), -4);
    EXPECT_EQ(lengthAt(positions[3] + 86), -4);
    EXPECT_EQ(fs::file_size(dir + "/LV.YA0"), static_cast<uintmax_t>(positions[3] + 90));
    EXPECT_EQ(tables(), "AFCG");
    iDK_DbClose(h);
    InitDbKernel();
    fs::remove_all(dir);
}

}  // namespace
