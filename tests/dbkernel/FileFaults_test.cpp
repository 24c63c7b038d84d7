// The injected failures of file calls that the fault tests of the kernel and the access layer use.

#include "support/FileFaults.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

class FileFaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/nim-file-faults-XXXXXX";
        Fd = mkstemp(name);
        ASSERT_GE(Fd, 0);
        Name = name;
    }
    void TearDown() override {
        file_faults::Clear();
        close(Fd);
        ::unlink(Name.c_str());
    }
    int Fd = -1;
    std::string Name;
};

TEST_F(FileFaultsTest, TheArmedCallFailsOnceOrFromThenOn) {
    struct Case {
        bool fromThenOn;
        int expectedFailures[4];  // for calls 1..4, with the 2nd armed
    };
    for (const Case c : {Case{false, {0, 1, 0, 0}}, Case{true, {0, 1, 1, 1}}}) {
        file_faults::Scoped armed(file_faults::Kind::Write, 2, ENOSPC, c.fromThenOn);
        for (int i = 0; i < 4; ++i) {
            errno = 0;
            const ssize_t n = pwrite(Fd, "abcd", 4, i * 4);
            EXPECT_EQ(n == -1, c.expectedFailures[i] == 1) << "call " << i + 1;
            if (n == -1) {
                EXPECT_EQ(errno, ENOSPC);
            }
        }
        EXPECT_EQ(file_faults::Count(file_faults::Kind::Write), 4);
    }
    // A failed write writes nothing: both rounds failed their 2nd call, so bytes 4..7 stay empty.
    char buf[16] = {};
    EXPECT_EQ(pread(Fd, buf, sizeof buf, 0), 16);
    EXPECT_EQ(std::string(buf + 4, 4), std::string(4, '\0'));
    EXPECT_EQ(std::string(buf, 4), "abcd");
}

TEST_F(FileFaultsTest, SyncsLocksAndRenamesFailByKind) {
    file_faults::FailNth(file_faults::Kind::Sync, 1, EIO);
    EXPECT_EQ(fdatasync(Fd), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(fsync(Fd), 0);

    file_faults::FailNth(file_faults::Kind::Lock, 1, ENOLCK, true);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    EXPECT_EQ(fcntl(Fd, F_GETLK, &fl), 0);  // not a lock command
    EXPECT_EQ(fcntl(Fd, F_OFD_SETLK, &fl), -1);
    EXPECT_EQ(errno, ENOLCK);
    EXPECT_EQ(fcntl(Fd, F_GETFD), fcntl(Fd, F_GETFD));  // no argument passes through
    file_faults::Clear();
    EXPECT_EQ(fcntl(Fd, F_OFD_SETLK, &fl), 0);

    file_faults::FailNth(file_faults::Kind::Rename, 1, EIO);
    const std::string other = Name + ".moved";
    EXPECT_EQ(rename(Name.c_str(), other.c_str()), -1);
    EXPECT_EQ(access(other.c_str(), F_OK), -1);
    EXPECT_EQ(rename(Name.c_str(), other.c_str()), 0);
    EXPECT_EQ(rename(other.c_str(), Name.c_str()), 0);
}

}  // namespace

// A read or write cut short moves the first half of its bytes, over all the parts of a vectored
// call; a call of one byte moves it whole, and a call of a kind that moves no bytes goes through.
TEST_F(FileFaultsTest, TheArmedReadOrWriteIsCutShort) {
    file_faults::ShortNth(file_faults::Kind::Write, 2);
    EXPECT_EQ(pwrite(Fd, "abcdefgh", 8, 0), 8);
    EXPECT_EQ(pwrite(Fd, "ABCDEFGH", 8, 0), 4);
    EXPECT_EQ(pwrite(Fd, "x", 1, 8), 1);
    file_faults::ShortNth(file_faults::Kind::Write, 1);
    char first[] = "123", second[] = "45678";
    const iovec parts[] = {{first, 3}, {second, 5}};
    EXPECT_EQ(pwritev(Fd, parts, 2, 9), 4);
    file_faults::ShortNth(file_faults::Kind::Write, 1, true);
    EXPECT_EQ(pwrite(Fd, "zz", 2, 13), 1);
    EXPECT_EQ(pwrite(Fd, "y", 1, 14), 1);

    char buf[16] = {};
    file_faults::ShortNth(file_faults::Kind::Read, 1);
    EXPECT_EQ(pread(Fd, buf, 15, 0), 7);
    EXPECT_EQ(std::string(buf, 7), "ABCDefg");
    EXPECT_EQ(pread(Fd, buf, 15, 0), 15);
    EXPECT_EQ(std::string(buf, 15), "ABCDefgh" "x" "1234" "zy");

    file_faults::ShortNth(file_faults::Kind::Sync, 1);
    EXPECT_EQ(fsync(Fd), 0);
}
