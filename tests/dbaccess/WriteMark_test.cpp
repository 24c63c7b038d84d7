// The journal of the writes in flight beside the interrupted-write mark: entries taken and given
// back as the writers enter and take out their blocks, a count once every entry is taken, and the
// rest of the header untouched.

#include "dbaccess/WriteMark.h"

#include "dbkernel/DataFileFormat.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

class WriteJournal : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "journal-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        fd = ::open((dir + "/DB.YL0").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        header = datafile::BuildHeader(3300, 45000.5);
        ASSERT_EQ(::pwrite(fd, header.data(), header.size(), 0), static_cast<ssize_t>(header.size()));
        view.Attach(fd);
    }
    void TearDown() override {
        view.Detach();
        if (fd >= 0) ::close(fd);
        fs::remove_all(dir);
    }
    std::array<uint8_t, datafile::kHeaderSize> Read() const {
        std::array<uint8_t, datafile::kHeaderSize> bytes{};
        EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        return bytes;
    }

    std::string dir;
    int fd = -1;
    std::array<uint8_t, datafile::kHeaderSize> header{};
    TWriteMarkView view;
};

TEST_F(WriteJournal, EntriesAreTakenGivenBackAndCountedWhenAllAreTaken) {
    const int32_t blocks[] = {80, -200, 4096, 81920, 300, 1000};
    int index[6];
    for (int i = 0; i < 6; ++i) EXPECT_EQ(index[i] = view.AddBlock(blocks[i]), i);
    // Every entry taken: the next two are counted.
    EXPECT_EQ(view.AddBlock(5000), -1);
    EXPECT_EQ(view.AddBlock(6000), -1);
    TWriteJournal journal = WriteJournalOf(fd);
    EXPECT_EQ(journal.Blocks.size(), 6u);
    EXPECT_EQ(journal.Uncounted, 2);
    EXPECT_TRUE(journal.Holds(80));
    EXPECT_TRUE(journal.Holds(200));
    EXPECT_TRUE(journal.RewritesInPlace(200));
    EXPECT_FALSE(journal.RewritesInPlace(80));
    EXPECT_FALSE(journal.Holds(5000));

    // An entry that holds another block by now (another writer took it) stays.
    view.RemoveBlock(index[2], 12345);
    EXPECT_TRUE(WriteJournalOf(fd).Holds(4096));
    view.RemoveBlock(index[2], 4096);
    view.RemoveBlock(-1, 5000);
    journal = WriteJournalOf(fd);
    EXPECT_FALSE(journal.Holds(4096));
    EXPECT_EQ(journal.Blocks.size(), 5u);
    EXPECT_EQ(journal.Uncounted, 1);
    // The freed entry is taken again first.
    EXPECT_EQ(view.AddBlock(7000), index[2]);

    // Nothing but the journal changed; emptied, the header is the format's again.
    std::array<uint8_t, datafile::kHeaderSize> bytes = Read();
    for (int i = 0; i < datafile::kHeaderSize; ++i) {
        if (i < datafile::kWriteJournalOffset || i >= datafile::kWriteJournalCountOffset + 2) {
            EXPECT_EQ(bytes[i], header[i]) << i;
        }
    }
    view.ClearJournal();
    EXPECT_EQ(Read(), header);
}

TEST_F(WriteJournal, ACountThatReachedAnyNumberStays) {
    for (int i = 0; i < datafile::kWriteJournalBlocks; ++i) view.AddBlock(100 + i);
    const uint16_t any = datafile::kWriteJournalCountAny - 1;
    ASSERT_EQ(::pwrite(fd, &any, sizeof any, datafile::kWriteJournalCountOffset), 2);
    EXPECT_EQ(view.AddBlock(9000), -1);
    EXPECT_EQ(WriteJournalOf(fd).Uncounted, datafile::kWriteJournalCountAny);
    EXPECT_EQ(view.AddBlock(9100), -1);
    view.RemoveBlock(-1, 9000);
    EXPECT_EQ(WriteJournalOf(fd).Uncounted, datafile::kWriteJournalCountAny);
}

}  // namespace
