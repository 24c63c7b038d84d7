#include "KernelTestSupport.h"

#include "dbkernel/DataFileFormat.h"
#include "dbkernel/DbFileIo.h"
#include "dbkernel/KeyFileFormat.h"
#include "platform/fatal.h"
#include "platform/shared_file.h"
#include "platform/win_error.h"
#include "support/DiskTempDir.h"
#include "support/FileFaults.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <stdexcept>

using namespace kt;

using DbKernel = KernelTest;

TEST_F(DbKernel, CreateCloseReopenKeepsHeaderAndRecords) {
    const std::string base = Dir.Base("TEST.YA");
    iDK_SetCreateDate(-1, 45000.25);
    DK_SetDbVersionNumber(3300);
    TDKDbHandle h = 0;
    ASSERT_EQ(iDK_DbCreate('A', base, kKeyLen, h, false), 0);
    EXPECT_EQ(h, 1);
    DK_SetDbVersionNumber(0);
    EXPECT_TRUE(std::filesystem::exists(base + "0"));
    EXPECT_TRUE(std::filesystem::exists(base + "1"));
    EXPECT_FALSE(std::filesystem::exists(base + "2"));
    EXPECT_EQ(iDK_DbFormatVersion(h), 4345);
    EXPECT_EQ(iDK_GetDbVersion(h), 3300);
    EXPECT_EQ(iDK_GetCreateDate(h), 45000.25);
    char type = 0;
    bool writable = false;
    EXPECT_EQ(iDK_DbType(h, type), 0);
    EXPECT_EQ(type, 'A');
    EXPECT_EQ(iDK_DbWritable(h, writable), 0);
    EXPECT_TRUE(writable);

    auto rec = MakeRecord('L', 7, "seven", 120);
    int32_t pos = 0;
    ASSERT_EQ(iDK_RecordInsert(h, rec.data(), 120, pos, true, 120), 0);
    EXPECT_EQ(pos, 80);
    ASSERT_EQ(iDK_KeyInsert(h, Key('L', 'A', 7).data(), pos), 0);
    ASSERT_EQ(iDK_DbClose(h), 0);
    EXPECT_EQ(iDK_DbClose(h), 4288);  // closing twice

    // The header on disk: signature, version at 40, date at 44.
    auto bytes = FileBytes(base + "0");
    ASSERT_EQ(bytes.size(), 200u);
    EXPECT_EQ(datafile::DetectFormat(bytes.data(), 80), 4345);

    ASSERT_EQ(iDK_DbOpen('A', base, h, true), 0);
    EXPECT_EQ(iDK_GetDbVersion(h), 3300);
    EXPECT_EQ(iDK_GetCreateDate(h), 45000.25);
    std::string key = Key('L', 'A', 7);
    int32_t found = 0;
    ASSERT_EQ(iDK_KeyFirstMatch(h, key.data(), found), 0);
    EXPECT_EQ(found, 80);
    EXPECT_EQ(ReadRecord(h, found), rec);
    TDKDbHandle again = 0;
    EXPECT_EQ(iDK_DbOpen('A', base, again, true), 4290);
    EXPECT_EQ(again, h);
}

TEST_F(DbKernel, CreateRefusesAnExistingDataFileAndReportsOtherErrorsAsSuch) {
    const std::string base = Dir.Base("X.YA");
    TDKDbHandle h = 0;
    ASSERT_EQ(iDK_DbCreate('A', base, kKeyLen, h, false), 0);
    ASSERT_EQ(iDK_DbClose(h), 0);
    auto before = FileBytes(base + "0");
    EXPECT_EQ(iDK_DbCreate('A', base, kKeyLen, h, false), 4304);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(FileBytes(base + "0"), before);

    // A missing folder is no existing data file.
    EXPECT_EQ(iDK_DbCreate('A', Dir.Base("missing/X.YA"), kKeyLen, h, false), 4320);
    EXPECT_FALSE(std::filesystem::exists(Dir.Base("missing")));
}

// A create that cannot finish leaves no file under the database's names nor beside them, keeps no
// handle and says which file call failed, with the system's error; a name in the way counts as a
// failed call. The next create of the name goes through. Each write, flush and rename of a create
// fails in turn; none ends the process.
TEST_F(DbKernel, ACreateThatFailsLeavesNothingAndNamesTheFailedCall) {
    const TempFolder folder(testsupport::DiskTempRoot().empty() ? std::filesystem::temp_directory_path().string()
                                                                : testsupport::DiskTempRoot());
    const std::string dir = folder.Base("db");
    const std::string base = dir + "/N.YA";
    const auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
        return names;
    };
    const auto failedCall = [] {
        std::string file;
        const int error = iDK_DbCreateFailure(file);
        return std::make_pair(file, error);
    };
    // An end of the process would end the test: it raises instead.
    const struct ThrowOnFatal {
        FatalHandler Previous = SetFatalHandler([](const std::string& caption, const std::string& text) {
            throw std::runtime_error(caption + ": " + text);
        });
        ~ThrowOnFatal() { SetFatalHandler(Previous); }
    } throwOnFatal;
    std::filesystem::create_directories(dir);
    TDKDbHandle h = 0;

    // Names in the way, and a folder that is not there.
    std::filesystem::create_directories(base + "0");
    EXPECT_EQ(iDK_DbCreate('A', base, kKeyLen, h, false), 4304);
    EXPECT_EQ(failedCall(), std::make_pair(base + "0", EISDIR));
    std::filesystem::remove(base + "0");
    WriteFileBytes(base + "0", {});
    EXPECT_EQ(iDK_DbCreate('A', base, kKeyLen, h, false), 4304);
    EXPECT_EQ(failedCall(), std::make_pair(base + "0", EEXIST));
    std::filesystem::remove(base + "0");
    EXPECT_EQ(iDK_DbCreate('A', dir + "/missing/N.YA", kKeyLen, h, false), 4320);
    EXPECT_EQ(failedCall(), std::make_pair(dir + "/missing/N.YA0", ENOENT));
    EXPECT_TRUE(entries().empty());

    // A create without a fault counts the calls that may fail.
    const std::pair<file_faults::Kind, int> faults[] = {
        {file_faults::Kind::Write, ENOSPC}, {file_faults::Kind::Sync, EIO}, {file_faults::Kind::Rename, EACCES}};
    std::map<file_faults::Kind, int> calls;
    file_faults::ResetCounts();
    ASSERT_EQ(iDK_DbCreate('A', base, kKeyLen, h, false), 0);
    for (const auto& [kind, error] : faults) calls[kind] = file_faults::Count(kind);
    EXPECT_EQ(failedCall(), std::make_pair(std::string(), 0));
    ASSERT_EQ(iDK_DbClose(h), 0);
    EXPECT_GE(calls[file_faults::Kind::Write], 2);   // node 0 of the key file, the header
    EXPECT_GE(calls[file_faults::Kind::Sync], 2);    // the key file, the folder (the data file on a disk)
    EXPECT_EQ(calls[file_faults::Kind::Rename], 2);  // the key file, the data file
    for (const auto& [kind, error] : faults) {
        for (int nth = 1; nth <= calls[kind]; ++nth) {
            SCOPED_TRACE("call " + std::to_string(nth) + " of kind " + std::to_string(static_cast<int>(kind)));
            std::filesystem::remove_all(dir);
            std::filesystem::create_directories(dir);
            h = 0;
            int rc = 0;
            {
                const file_faults::Scoped fault(kind, nth, error);
                EXPECT_NO_THROW(rc = iDK_DbCreate('A', base, kKeyLen, h, false));
            }
            EXPECT_NE(rc, 0);
            EXPECT_EQ(h, -1);
            EXPECT_EQ(DbSlot(1), nullptr);
            const auto [file, seen] = failedCall();
            EXPECT_EQ(seen, error);
            EXPECT_TRUE(file == base + "0" || file == base + "1" || file == dir) << file;
            // Its key file too is gone when the data file could not follow it into place.
            const std::vector<std::string> left = entries();
            EXPECT_TRUE(left.empty()) << left.front();
            ASSERT_EQ(iDK_DbCreate('A', base, kKeyLen, h, false), 0);
            EXPECT_EQ(iDK_DbFormatVersion(h), 4345);
            ASSERT_EQ(iDK_DbClose(h), 0);
            if (HasFailure()) return;
        }
    }
}

namespace {

// The pipes of a creating child: the hook that stops it reaches them through these.
int gReportFd = -1, gGoFd = -1;

// Tells the test that the child stopped, and waits until it may go on.
void StopHere() {
    char c = 's';
    if (write(gReportFd, &c, 1) != 1 || read(gGoFd, &c, 1) != 1) _exit(9);
}

// A point of a create at which a creator stops: after the nth call of the kind.
struct StopPoint {
    file_faults::Kind Kind;
    int Nth;
};

// A process of its own that creates the database `base` when started. It stops after the call of
// its stop point until it is let go; having answered 0, it inserts kRecords records of its own ids
// with their keys and closes the database. Its exit status says what its create answered.
class Creator {
public:
    static constexpr int kRecords = 30;
    static constexpr int kWon = 0, kLost = 1, kOther = 2, kWriteFailed = 3;

    Creator(const std::string& base, std::optional<StopPoint> stop, int32_t firstId) : FFirstId(firstId) {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) std::abort();
        FPid = fork();
        if (FPid == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            gGoFd = toChild[0];
            gReportFd = fromChild[1];
            char c;
            if (read(gGoFd, &c, 1) != 1) _exit(9);
            if (stop) file_faults::AfterNth(stop->Kind, stop->Nth, StopHere);
            TDKDbHandle h = -1;
            const int rc = iDK_DbCreate('A', base, kKeyLen, h, false);
            file_faults::AfterNth(file_faults::Kind::Write, 0, nullptr);
            c = 'd';
            if (write(gReportFd, &c, 1) != 1) _exit(9);
            if (rc != 0) _exit(rc == 4304 ? kLost : kOther);
            for (int32_t id = firstId; id < firstId + kRecords; ++id) {
                auto rec = MakeRecord('L', id, "created", 100);
                int32_t pos = 0;
                if (iDK_RecordInsert(h, rec.data(), 100, pos, true, 100) != 0 ||
                    iDK_KeyInsert(h, Key('L', 'A', id).data(), pos) != 0)
                    _exit(kWriteFailed);
            }
            _exit(iDK_DbClose(h) == 0 ? kWon : kWriteFailed);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        FGo = toChild[1];
        FReport = fromChild[0];
    }
    ~Creator() {
        if (FPid > 0) {
            kill(FPid, SIGKILL);
            Wait();
        }
        ::close(FGo);
        ::close(FReport);
    }
    Creator(const Creator&) = delete;
    Creator& operator=(const Creator&) = delete;

    // Lets it create, or go on from its stop.
    void Go() {
        const char c = 'g';
        EXPECT_EQ(write(FGo, &c, 1), 1);
    }
    // Waits until it stopped ('s') or its create answered ('d'); 0 when it ended without either.
    char Reached() {
        char c = 0;
        return read(FReport, &c, 1) == 1 ? c : 0;
    }
    // Its exit status; 100 + the signal for one killed.
    int Wait() {
        if (FPid <= 0) return FStatus;
        int status = 0;
        waitpid(FPid, &status, 0);
        FPid = 0;
        return FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
    void Kill() {
        kill(FPid, SIGKILL);
        Wait();
    }
    int32_t FirstId() const { return FFirstId; }

private:
    pid_t FPid = 0;
    int FGo = -1, FReport = -1;
    int FStatus = -1;
    int32_t FFirstId;
};

// Every record the creator wrote is found by its key, and the key file holds no other key.
void ExpectRecordsOf(const std::string& base, const Creator& winner) {
    TDKDbHandle h = -1;
    ASSERT_EQ(iDK_DbOpen('A', base, h, false), 0);
    int32_t count = -1;
    const std::string all = Prefix("LA");
    EXPECT_EQ(iDK_MatchesCount(h, all.data(), 2, false, count), 0);
    EXPECT_EQ(count, Creator::kRecords) << "keys in the key file";
    for (int32_t id = winner.FirstId(); id < winner.FirstId() + Creator::kRecords; ++id) {
        std::string key = Key('L', 'A', id);
        int32_t pos = 0;
        if (iDK_KeyFirstMatch(h, key.data(), pos) != 0) {
            ADD_FAILURE() << "record " << id << " lost its key";
            continue;
        }
        EXPECT_EQ(IdOf(ReadRecord(h, pos)), id);
    }
    EXPECT_EQ(iDK_DbClose(h), 0);
}

}  // namespace

// Two processes create one database at once, in every interleaving of their steps: the first stops
// after each of its file changes and writes in turn, the second runs its create inside it, up to
// each of its own stop points or to its end; then the first goes on, and the second. Exactly one
// answers 0, the other 4304; the one answered 0 writes records with keys, and every one of them is
// found by its key afterwards: the loser touched no file of the winner. Then free races of both.
// A creator killed at a stop point leaves what a second create never replaces: a key file alone
// keeps it out (4304, the files as they were), and without one it creates the database.
TEST_F(DbKernel, TwoCreatesOfOneDatabaseAtOnceNeverReplaceTheOthersFiles) {
    const std::string base = Dir.Base("RACE.YA");
    const auto remove = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(Dir.Path)) std::filesystem::remove(entry.path());
    };
    // A create without a stop counts its points.
    std::vector<std::optional<StopPoint>> points{std::nullopt};
    {
        const file_faults::Kind kinds[] = {file_faults::Kind::Write, file_faults::Kind::Sync, file_faults::Kind::Rename};
        file_faults::ResetCounts();
        TDKDbHandle h = -1;
        ASSERT_EQ(iDK_DbCreate('A', base, kKeyLen, h, false), 0);
        std::map<file_faults::Kind, int> calls;
        for (const file_faults::Kind kind : kinds) calls[kind] = file_faults::Count(kind);
        ASSERT_EQ(iDK_DbClose(h), 0);
        ASSERT_EQ(calls[file_faults::Kind::Rename], 2);  // the key file, the data file
        for (const file_faults::Kind kind : kinds)
            for (int nth = 1; nth <= calls[kind]; ++nth) points.push_back(StopPoint{kind, nth});
        remove();
    }
    const auto name = [](const std::optional<StopPoint>& p) {
        return p ? "call " + std::to_string(p->Nth) + " of kind " + std::to_string(static_cast<int>(p->Kind))
                 : std::string("its end");
    };

    for (const auto& first : points) {
        for (const auto& second : points) {
            SCOPED_TRACE("first stopped after " + name(first) + ", second after " + name(second));
            remove();
            Creator a(base, first, 1), b(base, second, 101);
            a.Go();
            const char aReached = a.Reached();
            ASSERT_NE(aReached, 0);
            b.Go();
            const char bReached = b.Reached();
            ASSERT_NE(bReached, 0);
            if (aReached == 's') {
                a.Go();
                EXPECT_EQ(a.Reached(), 'd');
            }
            const int aStatus = a.Wait();
            if (bReached == 's') b.Go();
            const int bStatus = b.Wait();
            ASSERT_TRUE((aStatus == Creator::kWon && bStatus == Creator::kLost) ||
                        (aStatus == Creator::kLost && bStatus == Creator::kWon))
                << "first " << aStatus << ", second " << bStatus;
            ExpectRecordsOf(base, aStatus == Creator::kWon ? a : b);
            if (HasFailure()) return;
        }
    }

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("free race " + std::to_string(round));
        remove();
        Creator a(base, std::nullopt, 1), b(base, std::nullopt, 101);
        a.Go();
        b.Go();
        const int aStatus = a.Wait(), bStatus = b.Wait();
        ASSERT_TRUE((aStatus == Creator::kWon && bStatus == Creator::kLost) ||
                    (aStatus == Creator::kLost && bStatus == Creator::kWon))
            << "first " << aStatus << ", second " << bStatus;
        ExpectRecordsOf(base, aStatus == Creator::kWon ? a : b);
        if (HasFailure()) return;
    }

    for (const auto& point : points) {
        if (!point) continue;
        SCOPED_TRACE("first killed after " + name(point));
        remove();
        {
            Creator killed(base, point, 1);
            killed.Go();
            ASSERT_EQ(killed.Reached(), 's');
            killed.Kill();
        }
        std::map<std::string, std::vector<uint8_t>> left;
        for (const auto& entry : std::filesystem::directory_iterator(Dir.Path))
            left[entry.path().filename()] = FileBytes(entry.path());
        const bool keyFileLeft = left.count("RACE.YA1") > 0;
        Creator b(base, std::nullopt, 101);
        b.Go();
        const int status = b.Wait();
        if (keyFileLeft) {
            EXPECT_EQ(status, Creator::kLost);
            for (const auto& [file, bytes] : left)
                EXPECT_EQ(FileBytes(Dir.Base(file)), bytes) << file;
            if (left.count("RACE.YA0") == 0) {
                // The create names the key file that keeps it out.
                TDKDbHandle h = -1;
                EXPECT_EQ(iDK_DbCreate('A', base, kKeyLen, h, false), 4304);
                std::string file;
                EXPECT_EQ(iDK_DbCreateFailure(file), EEXIST);
                EXPECT_EQ(file, base + "1");
            }
        } else {
            EXPECT_EQ(status, Creator::kWon);
            ExpectRecordsOf(base, b);
        }
        if (HasFailure()) return;
    }
}

TEST_F(DbKernel, HandleTableLimitsAndBadHandles) {
    std::vector<TDKDbHandle> handles;
    for (int i = 0; i < DK_MAX_HANDLES; ++i) {
        TDKDbHandle h = 0;
        ASSERT_EQ(iDK_DbCreate('A', Dir.Base("DB" + std::to_string(i) + ".YA"), 12, h, false), 0) << i;
        handles.push_back(h);
    }
    TDKDbHandle h = 0;
    EXPECT_EQ(iDK_DbCreate('A', Dir.Base("DB41.YA"), 12, h, false), 4305);
    EXPECT_FALSE(std::filesystem::exists(Dir.Base("DB41.YA0")));  // nothing left behind
    ASSERT_EQ(iDK_DbClose(handles[5]), 0);
    EXPECT_EQ(iDK_DbOpen('A', Dir.Base("DB5.YA"), h, true), 0);
    EXPECT_EQ(h, handles[5]);

    for (TDKDbHandle bad : {0, -1, 41}) {
        char t;
        EXPECT_EQ(iDK_DbClose(bad), 4288);
        EXPECT_EQ(iDK_DbFlush(bad), 4288);
        EXPECT_EQ(iDK_DbType(bad, t), 4288);
        EXPECT_EQ(iDK_GetDbVersion(bad), 4288);
        EXPECT_EQ(iDK_GetCreateDate(bad), 0);
        EXPECT_EQ(iDK_RecordCount(bad, 0), -2);
    }
}

TEST_F(DbKernel, AnEmptyBaseNameIsNoDatabase) {
    // An empty name would leave a slot that looks free with its files open.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(Dir.Path);
    TDKDbHandle h = 0;
    EXPECT_EQ(iDK_DbCreate('A', "", kKeyLen, h, false), 4320);
    EXPECT_EQ(h, -1);
    EXPECT_FALSE(std::filesystem::exists("0"));
    EXPECT_FALSE(std::filesystem::exists("1"));
    WriteFileBytes("0", std::vector<uint8_t>(80, 0));
    WriteFileBytes("1", std::vector<uint8_t>(2048, 0));
    EXPECT_EQ(iDK_DbOpen('A', "", h, true), 4307);
    std::filesystem::current_path(cwd);
    for (int slot = 1; slot <= DK_MAX_HANDLES; ++slot) EXPECT_EQ(DbHandleTable()[slot].DataFile, 0) << slot;
}

TEST_F(DbKernel, OpenErrors) {
    TDKDbHandle h = 0;
    EXPECT_EQ(iDK_DbOpen('A', Dir.Base("NONE.YA"), h, true), 4307);
    ASSERT_EQ(iDK_DbCreate('A', Dir.Base("K.YA"), kKeyLen, h, false), 0);
    ASSERT_EQ(iDK_DbClose(h), 0);
    std::filesystem::remove(Dir.Base("K.YA1"));
    EXPECT_EQ(iDK_DbOpen('A', Dir.Base("K.YA"), h, true), 4308);
    EXPECT_EQ(iDK_DbDelete(Dir.Base("K.YA")), static_cast<int>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(std::filesystem::exists(Dir.Base("K.YA0")));

    // A foreign file as key file: the key-file type check refuses it.
    ASSERT_EQ(iDK_DbCreate('A', Dir.Base("F.YA"), kKeyLen, h, false), 0);
    ASSERT_EQ(iDK_DbClose(h), 0);
    WriteFileBytes(Dir.Base("F.YA1"), std::vector<uint8_t>(4096, 'x'));
    EXPECT_NE(iDK_DbOpen('A', Dir.Base("F.YA"), h, true), 0);
    EXPECT_EQ(DbSlot(1), nullptr);
}

TEST_F(DbKernel, WithoutLockingASecondProcessGetsTheSharingViolation) {
    const std::string base = Dir.Base("S.YA");
    TDKDbHandle h = 0;
    ASSERT_EQ(iDK_DbCreate('A', base, kKeyLen, h, false), 0);
    pid_t child = fork();
    if (child == 0) {
        InitDbKernel();
        TDKDbHandle other = 0;
        int open = iDK_DbOpen('A', base, other, true);
        int format = iDK_DbFileFormatVersion('A', base);
        _exit(open == 4319 && format == 4345 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(DbKernel, FormatDetectionOfCurrentOlderAndForeignFiles) {
    const std::string base = Dir.Base("FMT.YA");
    TDKDbHandle h = 0;
    ASSERT_EQ(iDK_DbCreate('A', base, kKeyLen, h, false), 0);
    ASSERT_EQ(iDK_DbClose(h), 0);
    EXPECT_EQ(iDK_DbFileFormatVersion('A', base), 4345);

    // The signature of the 2018 writer is the current format.
    auto bytes = FileBytes(base + "0");
    const char v2018[] = "3ZI \xA9 2018 andere Schreibweise\x1A";
    std::memcpy(bytes.data(), v2018, sizeof v2018 - 1);
    WriteFileBytes(base + "0", bytes);
    EXPECT_EQ(iDK_DbFileFormatVersion('A', base), 4345);

    for (int code : {4343, 4342, 4341, 4340, 4338, 4331, 4312, 4311, 4303}) {
        iDK_DbSetFormatSignature('A', base, code);
        EXPECT_EQ(iDK_DbFileFormatVersion('A', base), code);
    }
    // Codes without an older signature leave the file as it is.
    iDK_DbSetFormatSignature('A', base, 4345);
    EXPECT_EQ(iDK_DbFileFormatVersion('A', base), 4303);

    WriteFileBytes(base + "0", std::vector<uint8_t>(200, 'Z'));
    EXPECT_EQ(iDK_DbFileFormatVersion('A', base), 4310);
    WriteFileBytes(base + "0", std::vector<uint8_t>(30, 0));  // truncated below a header
    EXPECT_EQ(iDK_DbFileFormatVersion('A', base), 4320);
    EXPECT_EQ(iDK_DbFileFormatVersion('A', Dir.Base("NONE.YA")), 4307);

    // Type 'G': its own signature and at least 60 bytes.
    std::string g = "3Daten und Texte einer fremden Anwendung";
    g.resize(100, ' ');
    WriteFileBytes(base + "0", std::vector<uint8_t>(g.begin(), g.end()));
    EXPECT_EQ(iDK_DbFileFormatVersion('G', base), 0);
    EXPECT_EQ(iDK_DbFileFormatVersion('A', base), 4310);  // a file of another program
    WriteFileBytes(base + "0", std::vector<uint8_t>(g.begin(), g.begin() + 60));
    EXPECT_EQ(iDK_DbFileFormatVersion('G', base), 0);
    WriteFileBytes(base + "0", std::vector<uint8_t>(g.begin(), g.begin() + 59));
    EXPECT_EQ(iDK_DbFileFormatVersion('G', base), 4309);
}

TEST_F(DbKernel, OlderHeaderVersionRecordAndCreateDate) {
    const std::string base = Dir.Base("OLD.YA");
    TDKDbHandle h = 0;
    ASSERT_EQ(iDK_DbCreate('A', base, kKeyLen, h, false), 0);
    ASSERT_EQ(iDK_DbClose(h), 0);
    // An older file: signature, then the version record at 80.
    auto bytes = OldHeader(datafile::SignatureOf(4341), 2700, 38000.5);
    WriteFileBytes(base + "0", bytes);

    ASSERT_EQ(iDK_DbOpen('A', base, h, true), 0);
    EXPECT_EQ(iDK_DbFormatVersion(h), 4341);
    EXPECT_EQ(iDK_GetDbVersion(h), 2700);
    EXPECT_EQ(iDK_GetCreateDate(h), 38000.5);
    // The new date goes into the version record; the signature stays readable.
    iDK_SetCreateDate(h, 39000.75);
    EXPECT_EQ(iDK_GetCreateDate(h), 39000.75);
    ASSERT_EQ(iDK_DbClose(h), 0);
    bytes = FileBytes(base + "0");
    double date;
    std::memcpy(&date, bytes.data() + 89, 8);
    EXPECT_EQ(date, 39000.75);
    EXPECT_EQ(iDK_DbFileFormatVersion('A', base), 4341);
}

TEST_F(DbKernel, SetCreateDateRewritesOnlyWhenItDiffers) {
    const std::string base = Dir.Base("CD.YA");
    iDK_SetCreateDate(-1, 44000.0);
    TDKDbHandle h = 0;
    ASSERT_EQ(iDK_DbCreate('A', base, kKeyLen, h, false), 0);
    // The cached date: nothing is written (a date changed behind the kernel's back stays).
    auto bytes = FileBytes(base + "0");
    const double foreign = 1.0;
    std::memcpy(bytes.data() + 44, &foreign, 8);
    WriteFileBytes(base + "0", bytes);
    iDK_SetCreateDate(h, 44000.0);
    EXPECT_EQ(FileBytes(base + "0"), bytes);
    iDK_SetCreateDate(h, 44001.5);
    ASSERT_EQ(iDK_DbClose(h), 0);
    ASSERT_EQ(iDK_DbOpen('A', base, h, true), 0);
    EXPECT_EQ(iDK_GetCreateDate(h), 44001.5);
    // The preset stays for later creates.
    TDKDbHandle h2 = 0;
    ASSERT_EQ(iDK_DbCreate('A', Dir.Base("CD2.YA"), kKeyLen, h2, false), 0);
    EXPECT_EQ(iDK_GetCreateDate(h2), 44001.5);
}

TEST_F(DbKernel, SetCreateDateLeavesAForeignHeaderAlone) {
    const std::string base = Dir.Base("FOREIGN.IO");
    TDKDbHandle h = 0;
    ASSERT_EQ(iDK_DbCreate('G', base, kKeyLen, h, false), 0);
    ASSERT_EQ(iDK_DbClose(h), 0);
    std::string text = "3Daten und Texte einer fremden Anwendung, Version 7.1 (1999)";
    text.resize(120, ' ');
    const std::vector<uint8_t> foreign(text.begin(), text.end());
    WriteFileBytes(base + "0", foreign);

    ASSERT_EQ(iDK_DbOpen('G', base, h, true), 0);
    EXPECT_EQ(iDK_DbFormatVersion(h), 0);
    iDK_SetCreateDate(h, 45000.5);
    EXPECT_EQ(iDK_GetCreateDate(h), 45000.5);
    ASSERT_EQ(iDK_DbClose(h), 0);
    EXPECT_EQ(FileBytes(base + "0"), foreign);  // no date written into another program's text
}

TEST_F(DbKernel, ABaseNameOfAnyLengthNamesItsDatabaseOnce) {
    // A folder deep enough that the base name passes 260 characters.
    std::string folder = Dir.Path;
    while (folder.size() < 280) folder += "/Unterordner_mit_langem_Namen";
    std::filesystem::create_directories(folder);
    const std::string base = folder + "/LV.YA";
    DK_SetLockingType('A', true);
    TDKDbHandle h = 0;
    ASSERT_EQ(iDK_DbCreate('A', base, kKeyLen, h, false), 0);
    ASSERT_EQ(iDK_DbClose(h), 0);

    ASSERT_EQ(iDK_DbOpen('A', base, h, true), 0);
    TDKDbHandle again = 0;
    EXPECT_EQ(iDK_DbOpen('A', base, again, true), 4290);  // one handle, one node cache
    EXPECT_EQ(again, h);
    uint16_t id = 0;
    ASSERT_EQ(iDK_GetLockId(h, 5, false, id), 0);
    EXPECT_TRUE(std::filesystem::exists(base + "2"));
    EDbKernelException e = CreateDbKernelException(4352, doRead);
    e.SetDbHandle(h);
    EXPECT_EQ(e.DbFile(), base);
    ASSERT_EQ(iDK_DbClose(h), 0);
    EXPECT_FALSE(std::filesystem::exists(base + "2"));
    DK_SetLockingType('A', false);
}

TEST_F(DbKernel, CloseLeavesALockFileThatAnotherProcessHasOpen) {
    const std::string base = Dir.Base("LK.YA");
    DK_SetLockingType('A', true);
    TDKDbHandle h = 0;
    ASSERT_EQ(iDK_DbCreate('A', base, kKeyLen, h, false), 0);
    ASSERT_EQ(iDK_DbClose(h), 0);

    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    pid_t child = fork();
    if (child == 0) {
        InitDbKernel();
        DK_SetLockingType('A', true);
        TDKDbHandle ch = 0;
        uint16_t id = 0;
        char ok = iDK_DbOpen('A', base, ch, true) == 0 && iDK_GetLockId(ch, 11, false, id) == 0 ? 'y' : 'n';
        (void)!write(toParent[1], &ok, 1);
        char go;
        (void)!read(toChild[0], &go, 1);  // holds the lock file open until told
        iDK_DbClose(ch);
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(toParent[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    ASSERT_EQ(iDK_DbOpen('A', base, h, true), 0);
    uint16_t id = 0;
    ASSERT_EQ(iDK_GetLockId(h, 12, false, id), 0);
    EXPECT_EQ(id, 2);
    ASSERT_EQ(iDK_DbClose(h), 0);
    EXPECT_TRUE(std::filesystem::exists(base + "2"));  // the child still uses it
    char go = 'g';
    ASSERT_EQ(write(toChild[1], &go, 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_FALSE(std::filesystem::exists(base + "2"));  // its last user deleted it
    DK_SetLockingType('A', false);
}

// A flush takes both files to the disk; a file that cannot be flushed gives the system's error
// code, as a positive status. On a disk: for files in memory the kernel makes no fsync.
TEST_F(DbKernel, FlushSyncsBothFilesAndReportsTheSystemsCode) {
    SKIP_WITHOUT_DISK_TEMP_ROOT();
    const TempFolder disk(testsupport::DiskTempRoot());
    TDKDbHandle h = 0;
    ASSERT_EQ(iDK_DbCreate('A', disk.Base("FL.YA"), kKeyLen, h, false), 0);
    EXPECT_EQ(iDK_DbFlush(h), 0);
    int unsyncable[2];  // fsync refuses a pipe
    ASSERT_EQ(pipe(unsyncable), 0);
    for (TOSHandle TDKHandleSlot::*file : {&TDKHandleSlot::DataFile, &TDKHandleSlot::KeyFile}) {
        TOSHandle& fd = DbSlot(h)->*file;
        const TOSHandle real = fd;
        fd = unsyncable[0];
        EXPECT_EQ(iDK_DbFlush(h), static_cast<int>(ERROR_INVALID_PARAMETER));
        fd = real;
    }
    EXPECT_EQ(iDK_DbFlush(h), 0);
    close(unsyncable[0]);
    close(unsyncable[1]);
    EXPECT_EQ(iDK_DbClose(h), 0);
}

// A failed close() still ends the descriptor. The kernel forgets it, closes the rest, frees the
// handle and reports the failure, so that nothing it writes later reaches the file that gets the
// descriptor's number next.
TEST_F(DbKernel, AFailedCloseForgetsTheDescriptorAndIsReported) {
    for (TOSHandle TDKHandleSlot::*file : {&TDKHandleSlot::DataFile, &TDKHandleSlot::KeyFile}) {
        const std::string base = Dir.Base("CL.YA");
        TDKDbHandle h = 0;
        ASSERT_EQ(iDK_DbCreate('A', base, kKeyLen, h, false), 0);
        auto rec = MakeRecord('L', 1, "one", 100);
        int32_t pos = 0;
        ASSERT_EQ(iDK_RecordInsert(h, rec.data(), 100, pos, true, 100), 0);
        ASSERT_EQ(close(DbSlot(h)->*file), 0);  // the kernel's close of it now fails
        EXPECT_EQ(iDK_DbClose(h), DK_IO_ERROR);
        EXPECT_EQ(DbSlot(h), nullptr);

        // Whatever the handle is asked now, the file that took a freed number stays untouched.
        const std::string victim = Dir.Base("victim");
        const int fds[] = {::open(victim.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644),
                           ::open(victim.c_str(), O_RDWR), ::open(victim.c_str(), O_RDWR)};
        pos = 80;
        EXPECT_NE(iDK_RecordInsert(h, rec.data(), 100, pos, false, 100), 0);
        EXPECT_NE(iDK_KeyInsert(h, Key('L', 'A', 1).data(), pos), 0);
        iDK_DbFlush(h);
        iDK_DbClose(h);
        EXPECT_EQ(std::filesystem::file_size(victim), 0u);
        for (int fd : fds) close(fd);

        ASSERT_EQ(iDK_DbOpen('A', base, h, true), 0);  // nothing of the database is held any more
        EXPECT_EQ(ReadRecord(h, 80), rec);
        ASSERT_EQ(iDK_DbClose(h), 0);
        ASSERT_EQ(iDK_DbDelete(base), 0);
    }
}

// Files are found without regard to letter case, so a base name spelled another way names the
// same database: it stays open once, with one node cache.
TEST_F(DbKernel, ANameSpelledAnotherWayFindsTheOpenDatabase) {
    for (bool locking : {false, true}) {
        DK_SetLockingType('A', locking);
        const std::string base = Dir.Base("CASE.YA");
        TDKDbHandle h = 0;
        ASSERT_EQ(iDK_DbCreate('A', base, kKeyLen, h, false), 0);
        for (const std::string& other : {Dir.Base("case.ya"), Dir.Base("Case.Ya"), Dir.Path + "/./CASE.YA"}) {
            TDKDbHandle again = 0;
            EXPECT_EQ(iDK_DbOpen('A', other, again, true), DK_ALREADY_OPEN) << other << locking;
            EXPECT_EQ(again, h) << other;
        }
        ASSERT_EQ(iDK_DbClose(h), 0);
        ASSERT_EQ(iDK_DbOpen('A', Dir.Base("case.ya"), h, true), 0);  // closed: opened anew
        ASSERT_EQ(iDK_DbClose(h), 0);
        ASSERT_EQ(iDK_DbDelete(base), 0);
    }
    DK_SetLockingType('A', false);
}

// The default node cache has thousands of blocks; a database takes memory for them as its nodes
// are read, not when it is opened, so that many small open databases stay small.
TEST_F(DbKernel, OpenDatabasesTakeCacheMemoryAsNodesAreRead) {
    ASSERT_LE(KeyCacheBlockCount, 0);  // the default block count
    auto allocated = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    const size_t before = allocated();
    for (int i = 0; i < DK_MAX_HANDLES; ++i) {
        TDKDbHandle h = 0;
        ASSERT_EQ(iDK_DbCreate('A', Dir.Base(std::to_string(i) + "M.YA"), kKeyLen, h, false), 0);
    }
    const size_t perDatabase = (allocated() - before) / DK_MAX_HANDLES;
    EXPECT_LT(perDatabase, size_t{1} << 20) << "bytes per open database";
    // Nodes read later still find their blocks.
    auto rec = MakeRecord('L', 1, "x", 100);
    for (int i = 1; i <= 200; ++i) {
        int32_t pos = 0;
        ASSERT_EQ(iDK_RecordInsert(1, rec.data(), 100, pos, true, 100), 0);
        ASSERT_EQ(iDK_KeyInsert(1, Key('L', 'A', i).data(), pos), 0);
    }
    int32_t count = 0;
    std::string all = Prefix("LA");
    EXPECT_EQ(iDK_MatchesCount(1, all.data(), 2, false, count), 0);
    EXPECT_EQ(count, 200);
}

namespace {

// Kernel writes per file, counted through the kernel's write hook.
struct WritesPerFile {
    static inline std::map<TOSHandle, int> Counts;
    static void Count(TOSHandle file) { ++Counts[file]; }
    WritesPerFile() {
        Counts.clear();
        FileWrittenHook = Count;
    }
    ~WritesPerFile() { FileWrittenHook = nullptr; }
    WritesPerFile(const WritesPerFile&) = delete;
    WritesPerFile& operator=(const WritesPerFile&) = delete;
};

// Inserts keys in a scattered order, deletes every third (merging and freeing nodes), and inserts
// some of those again (reusing freed nodes).
void ScatterKeys(TDKDbHandle h, int count) {
    const auto id = [count](int i) { return int64_t{i} * 7919 % count + 1; };
    for (int i = 0; i < count; ++i) ASSERT_EQ(iDK_KeyInsert(h, Key('L', 'A', id(i)).data(), 80 + i), 0) << i;
    for (int i = 0; i < count; i += 3) ASSERT_EQ(iDK_KeyDelete(h, Key('L', 'A', id(i)).data(), 80 + i), 0) << i;
    for (int i = 0; i < count; i += 6) ASSERT_EQ(iDK_KeyInsert(h, Key('L', 'A', id(i)).data(), 80 + i), 0) << i;
}

}  // namespace

// A key file this process owns (a private temporary database) has each changed node written when
// the node cache needs its block or at the flush, not at every give-back, and ends byte for byte as
// the key file written at every give-back: a tree of several levels, larger than the cache.
TEST_F(DbKernel, AnOwnedKeyFileEndsAsTheOneWrittenAtEveryGiveBack) {
    constexpr int kKeys = 3000;
    KeyCacheBlockCount = 12;
    TDKDbHandle plain = 0, owned = 0;
    ASSERT_EQ(iDK_DbCreate('A', Dir.Base("PLAIN.YA"), kKeyLen, plain, false), 0);
    ASSERT_EQ(iDK_DbCreate('A', Dir.Base("OWNED.YA"), kKeyLen, owned, false), 0);
    DatabaseOwned(owned);
    {
        const WritesPerFile writes;
        ScatterKeys(plain, kKeys);
        ScatterKeys(owned, kKeys);
        ASSERT_EQ(iDK_DbFlush(plain), 0);
        ASSERT_EQ(iDK_DbFlush(owned), 0);
        const int plainWrites = WritesPerFile::Counts[DbSlot(plain)->KeyFile];
        const int ownedWrites = WritesPerFile::Counts[DbSlot(owned)->KeyFile];
        // A cache far smaller than the keys' spread writes nearly every change when it takes the block.
        EXPECT_LE(ownedWrites, plainWrites);
    }
    ASSERT_EQ(iDK_DbClose(plain), 0);
    ASSERT_EQ(iDK_DbClose(owned), 0);
    KeyCacheBlockCount = 0;
    const auto keys = FileBytes(Dir.Base("PLAIN.YA") + "1");
    ASSERT_GT(keys.size(), size_t{50} * kKeyFileNodeSize);
    EXPECT_TRUE(keys == FileBytes(Dir.Base("OWNED.YA") + "1"));

    // With the whole tree in the cache, nothing before the flush and each node once at it.
    ASSERT_EQ(iDK_DbCreate('A', Dir.Base("WHOLE.YA"), kKeyLen, owned, false), 0);
    DatabaseOwned(owned);
    const WritesPerFile writes;
    ScatterKeys(owned, kKeys);
    const TOSHandle keyFile = DbSlot(owned)->KeyFile;
    EXPECT_EQ(WritesPerFile::Counts[keyFile], 0);
    ASSERT_EQ(iDK_DbFlush(owned), 0);
    EXPECT_EQ(WritesPerFile::Counts[keyFile], static_cast<int>(keys.size() / kKeyFileNodeSize));
    ASSERT_EQ(iDK_DbClose(owned), 0);
    EXPECT_TRUE(keys == FileBytes(Dir.Base("WHOLE.YA") + "1"));
}
