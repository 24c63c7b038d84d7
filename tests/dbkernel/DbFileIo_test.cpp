// Writes held back for a file that only this process reads while it is written: the file ends with
// the bytes of the writes one by one, and every read, length and cut meanwhile sees them. Calls
// interrupted or cut short go on to their whole transfer.

#include "dbkernel/DbFileIo.h"

#include "dbkernel/BlockNodeCache.h"
#include "dbkernel/KeyFileFormat.h"

#include "support/FileFaults.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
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

// A call that a signal interrupts (EINTR) or that moves fewer bytes than asked is made again, or
// goes on behind the bytes it moved, at their offset in the file: each read and write of the data
// file's routines and of the key file's nodes, with its first call interrupted, its first call cut
// short, or every call cut short, moves all its bytes to their place. A read that reaches the end
// of the file ends there with the bytes the file holds.
TEST_F(WriteBehindTest, AnInterruptedOrShortCallGoesOnAtItsOffset) {
    const TOSHandle file = Files[0];
    const auto bytes = Filled(3 * kNodeSize, 5);
    const int32_t storedLen = 0x01020304;
    struct Call {
        const char* name;
        file_faults::Kind kind;
        // Does the call and answers whether the file and the bytes read are as they should be.
        std::function<bool()> run;
    };
    auto fileHolds = [&](int64_t pos, const uint8_t* expected, size_t count) {
        const auto now = Bytes(0);
        return static_cast<int64_t>(now.size()) >= pos + static_cast<int64_t>(count) &&
               std::equal(expected, expected + count, now.begin() + pos);
    };
    const Call calls[] = {
        {"WriteAt", file_faults::Kind::Write,
         [&] { return WriteAt(file, 100, bytes.data(), 5000) && fileHolds(100, bytes.data(), 5000); }},
        {"WriteRecordAt", file_faults::Kind::Write,
         [&] {
             return WriteRecordAt(file, 6000, bytes.data(), 3000, storedLen) &&
                    fileHolds(6000, reinterpret_cast<const uint8_t*>(&storedLen), 4) &&
                    fileHolds(6004, bytes.data() + 4, 2996);
         }},
        {"WriteKeyFileNode", file_faults::Kind::Write,
         [&] {
             WriteKeyFileNode(file, 5, bytes.data(), kNodeSize);
             return fileHolds(5 * kNodeSize, bytes.data(), kNodeSize);
         }},
        {"ReadAt", file_faults::Kind::Read,
         [&] {
             std::vector<uint8_t> got(5000);
             return ReadAt(file, 100, got.data(), 5000) == 5000 && fileHolds(100, got.data(), 5000);
         }},
        {"ReadAt to the end", file_faults::Kind::Read,
         [&] {
             const int64_t end = static_cast<int64_t>(Bytes(0).size());
             std::vector<uint8_t> got(3000);
             return ReadAt(file, end - 1000, got.data(), 3000) == 1000 && fileHolds(end - 1000, got.data(), 1000);
         }},
        {"ReadAtV", file_faults::Kind::Read,
         [&] {
             std::vector<uint8_t> a(3000), b(2000);
             iovec parts[2] = {{a.data(), a.size()}, {b.data(), b.size()}};
             return ReadAtV(file, 100, parts, 2) == 5000 && fileHolds(100, a.data(), 3000) &&
                    fileHolds(3100, b.data(), 2000);
         }},
        {"ReadKeyFileNode", file_faults::Kind::Read,
         [&] {
             std::vector<uint8_t> got(kNodeSize);
             ReadKeyFileNode(file, 5, got.data(), kNodeSize);
             return fileHolds(5 * kNodeSize, got.data(), kNodeSize);
         }},
    };
    // Every byte in place before the calls: a write that lands nowhere shows in the bytes it leaves.
    ASSERT_TRUE(WriteAt(file, 0, Filled(7 * kNodeSize, 9).data(), 7 * kNodeSize));
    enum Fault { Interrupted, CutShort, EveryCallCutShort };
    for (const Call& call : calls)
        for (const Fault fault : {Interrupted, CutShort, EveryCallCutShort}) {
            SCOPED_TRACE(std::string(call.name) + ", fault " + std::to_string(fault));
            if (fault == Interrupted) file_faults::FailNth(call.kind, 1, EINTR);
            else file_faults::ShortNth(call.kind, 1, fault == EveryCallCutShort);
            bool ok = false;
            try {
                ok = call.run();
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
            const int made = file_faults::Count(call.kind);
            file_faults::Clear();
            EXPECT_TRUE(ok);
            EXPECT_GE(made, 2);  // the faulted call and one after it
            ASSERT_TRUE(WriteAt(file, 0, Filled(7 * kNodeSize, 9).data(), 7 * kNodeSize));
        }
}
