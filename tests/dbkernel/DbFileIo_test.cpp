// Writes held back for a file that only this process reads while it is written: the file ends with
// the bytes of the writes one by one, and every read, length and cut meanwhile sees them.

#include "dbkernel/DbFileIo.h"

#include "support/FileFaults.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class WriteBehindTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "writebehind-XXXXXX").string();
        Dir = mkdtemp(pattern.data());
        for (int i = 0; i < 2; ++i) Files[i] = open((Dir + "/" + std::to_string(i)).c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(Files[0], 0);
        ASSERT_GE(Files[1], 0);
        WriteBehindStart(Files[1]);
        FileWrittenHook = Count;
        Writes.assign(2, 0);
    }
    void TearDown() override {
        FileWrittenHook = nullptr;
        file_faults::Clear();
        WriteBehindEnd(Files[1]);
        for (int fd : Files) close(fd);
        fs::remove_all(Dir);
    }
    static void Count(TOSHandle file) { ++Writes[file == Files[0] ? 0 : 1]; }
    std::vector<uint8_t> Bytes(int i) const {
        std::ifstream in(Dir + "/" + std::to_string(i), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string Dir;
    static inline TOSHandle Files[2] = {-1, -1};  // written through, held back
    static inline std::vector<int> Writes;
};

std::vector<uint8_t> Filled(size_t count, int seed) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

}  // namespace

// The same calls on a file written through and on one whose writes are held back: records appended
// one after the other (more than the held bytes take, and one longer than they may be), rewrites of
// held bytes, reads and lengths between them, a cut and writes behind it.
TEST_F(WriteBehindTest, TheFileEndsWithTheBytesOfTheWritesOneByOne) {
    int calls = 0;
    const auto both = [&](const auto& call) {
        const auto through = call(Files[0]);
        EXPECT_EQ(call(Files[1]), through) << "call " << calls;
        ++calls;
    };
    int64_t end = 80;
    const std::vector<uint8_t> header = Filled(80, 1);
    both([&](TOSHandle f) { return WriteAt(f, 0, header.data(), 80); });
    for (int i = 0; i < 12000; ++i) {
        const auto record = Filled(60 + i % 190, i);
        const int32_t stored = -static_cast<int32_t>(record.size()) - i;
        both([&](TOSHandle f) { return WriteRecordAt(f, end, record.data(), static_cast<int>(record.size()), stored); });
        if (i % 1000 == 999) {
            // A rewrite of bytes written a moment ago, a read across them, and the length.
            const auto rewritten = Filled(30, -i);
            both([&](TOSHandle f) { return WriteAt(f, end - 20, rewritten.data(), 30); });
            both([&](TOSHandle f) {
                std::vector<uint8_t> read(500);
                read.resize(static_cast<size_t>(std::max(ReadAt(f, end - 400, read.data(), 500), 0)));
                return read;
            });
            both([&](TOSHandle f) { return FileLength(f); });
        }
        end += static_cast<int64_t>(record.size());
        if (i == 6000) {
            const auto large = Filled(kWriteBehindBytes + 100, 3);
            both([&](TOSHandle f) { return WriteAt(f, end, large.data(), static_cast<int>(large.size())); });
            end += static_cast<int64_t>(large.size());
        }
    }
    both([&](TOSHandle f) { return TruncateAt(f, end - 1000); });
    const auto tail = Filled(3000, 9);
    both([&](TOSHandle f) { return WriteAt(f, end + 500, tail.data(), 3000); });  // leaves a gap
    EXPECT_TRUE(WriteBehindFlush(Files[1]));
    EXPECT_TRUE(Bytes(1) == Bytes(0));
    // A few writes of whole blocks instead of one per call.
    EXPECT_EQ(Writes[0], calls - 24);  // the reads and lengths write nothing
    EXPECT_LT(Writes[1], 100);
    EXPECT_GT(Writes[1], 2);
}

// A write of held bytes that fails loses them: the file can no longer be made whole, so every call
// on it fails from then on (a read, a length, a write, the flush) until the writes are let through
// again, and the others' files are not touched.
TEST_F(WriteBehindTest, AFailedWriteOfHeldBytesFailsEveryLaterCall) {
    const auto record = Filled(100, 5);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(WriteRecordAt(Files[1], 80 + i * 100, record.data(), 100, 100));
    EXPECT_EQ(Writes[1], 0);
    {
        const file_faults::Scoped fault(file_faults::Kind::Write, 1, ENOSPC);
        uint8_t byte = 0;
        EXPECT_EQ(ReadAt(Files[1], 80, &byte, 1), -1);
    }
    uint8_t byte = 0;
    EXPECT_EQ(ReadAt(Files[1], 80, &byte, 1), -1);
    iovec part{&byte, 1};
    EXPECT_EQ(ReadAtV(Files[1], 80, &part, 1), -1);
    EXPECT_EQ(FileLength(Files[1]), -1);
    EXPECT_FALSE(WriteAt(Files[1], 1080, record.data(), 100));
    EXPECT_FALSE(WriteRecordAt(Files[1], 1080, record.data(), 100, 100));
    EXPECT_FALSE(TruncateAt(Files[1], 0));
    EXPECT_FALSE(WriteBehindFlush(Files[1]));
    EXPECT_TRUE(WriteAt(Files[0], 0, record.data(), 100));
    EXPECT_FALSE(WriteBehindEnd(Files[1]));
    EXPECT_TRUE(WriteAt(Files[1], 0, record.data(), 100));
    EXPECT_EQ(FileLength(Files[1]), 100);
}

// A read into several buffers gives the bytes a read into one gives: the held bytes first reach the
// file, the buffers fill one after the other, and the read ends short at the end of the file.
TEST_F(WriteBehindTest, AReadIntoSeveralBuffersGivesTheFilesBytesInOrder) {
    const auto written = Filled(10000, 3);
    for (int at = 0; at < 10000; at += 1000) ASSERT_TRUE(WriteAt(Files[1], at, written.data() + at, 1000));
    EXPECT_EQ(Writes[1], 0);  // held back so far
    struct Case {
        int64_t pos;
        std::vector<int> sizes;
        int expected;
    };
    const Case cases[] = {
        {0, {4096, 4096}, 8192},          // two whole buffers
        {100, {10, 0, 3000, 7}, 3017},    // an empty buffer between
        {8000, {1000, 1000, 1000}, 2000},  // the end of the file inside the second buffer
        {10000, {50}, 0},                 // at the end
    };
    for (const Case& c : cases) {
        std::vector<std::vector<uint8_t>> buffers;
        std::vector<iovec> parts;
        for (int size : c.sizes) buffers.emplace_back(static_cast<size_t>(size), 0xEE);
        for (auto& b : buffers) parts.push_back({b.data(), b.size()});
        EXPECT_EQ(ReadAtV(Files[1], c.pos, parts.data(), static_cast<int>(parts.size())), c.expected) << c.pos;
        std::vector<uint8_t> got;
        for (const auto& b : buffers) got.insert(got.end(), b.begin(), b.end());
        for (int i = 0; i < c.expected; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], written[static_cast<size_t>(c.pos + i)]) << c.pos << "+" << i;
        for (size_t i = static_cast<size_t>(c.expected); i < got.size(); ++i) ASSERT_EQ(got[i], 0xEE) << c.pos << "+" << i;
    }
    EXPECT_EQ(Writes[1], 1);
}
