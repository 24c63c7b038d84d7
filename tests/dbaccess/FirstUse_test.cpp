// A database that its first use makes appears whole or not at all. A process killed right after
// each of its file calls (every write, flush, rename, removal and cut in turn) while its open makes
// the database, or whose n-th write or flush fails there (the key insert of the info row among
// them), leaves either no database, which the next open makes (removing what the stopped one left
// of the folder's temporary database), or a whole one: after the next open the check answers 0, the
// info row is there once and found by its key, and the database takes and gives back rows. A second
// process that opens the database while the first is making it waits for the whole one.

#include "StdDbHost.h"

#include "dbaccess/DbFileReplace.h"
#include "dbkernel/DbKernel.h"
#include "foundation/KeyTexts.h"
#include "support/DiskTempDir.h"
#include "support/FileFaults.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace stddbtest;
namespace fs = std::filesystem;

namespace {

using file_faults::Kind;

struct TCallKind {
    Kind kind;
    const char* name;
};
constexpr TCallKind kChanges[] = {
    {Kind::Write, "write"}, {Kind::Sync, "flush"}, {Kind::Rename, "rename"}, {Kind::Unlink, "removal"}, {Kind::Cut, "cut"}};

// More calls of a kind than making a database takes: a sweep that reaches it never ends.
constexpr int kMostCalls = 400;

// The names of the folder's files that belong to its temporary database of the test letter.
std::vector<std::string> TempDbFiles(const std::string& folder) {
    std::vector<std::string> found;
    const std::string prefix = std::string(kTempDbName) + ".Y" + kTestDbLetter;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) found.push_back(name);
    }
    return found;
}

// The keys of the info table as "text without fillers@position".
std::vector<std::string> InfoKeys(int handle) {
    std::vector<std::string> found;
    char key[kKeyTextSize + 1] = {};
    std::memset(key, KeyFiller, kKeyLength);
    key[0] = kInfoTableLetter;
    int32_t pos = 0;
    for (int rc = iDK_KeyFirstMatch(handle, key, pos); rc == 0 && key[0] == kInfoTableLetter;
         rc = iDK_KeyNext(handle, key, pos)) {
        std::string text(key, kKeyLength);
        text.erase(text.find_last_not_of(KeyFiller) + 1);
        found.push_back(text + "@" + std::to_string(pos));
    }
    return found;
}

void KillSelf() { kill(getpid(), SIGKILL); }

class FirstUse : public ::testing::Test {
protected:
    FirstUse()
        : host(testsupport::DiskTempRoot().empty() ? fs::temp_directory_path().string() : testsupport::DiskTempRoot()) {}
    // The kernel writes the current version into the headers of the files it makes, as a host has it.
    void SetUp() override {
        host.RegisterInfoTable();
        DK_SetDbVersionNumber(kCurrentDbVersion);
    }
    void TearDown() override { DK_SetDbVersionNumber(0); }

    // A new empty folder for one case.
    std::string NewFolder(const std::string& name) {
        const std::string folder = host.File(name + "/");
        fs::create_directory(folder);
        return folder;
    }

    // The database of `folder` as the next process to use it finds it.
    void ExpectWholeAndWorking(const std::string& folder, const std::string& where) {
        {
            TStdDbPtr db = host.Open(folder);
            TStdTBPtr tablePtr(new TTbTest(db->Interface(), kTestTableLetter, 200, kTestRecordSize));
            auto& table = static_cast<TTbTest&>(*tablePtr);
            ASSERT_TRUE(db->DbOpen(&table)) << where;
            EXPECT_EQ(db->RecordCount(db->GetDbHandle()), 1) << where << ": the info row alone";
            EXPECT_EQ(InfoKeys(db->GetDbHandle()), std::vector<std::string>{"V1INFO@80"}) << where;
            t_TestRecord r;
            table.InitRec(&r);
            r.Gruppe = 3;
            r.Name.Assign("erste");
            table.UpDateRec(&r, '1', IntToKey(11, 1));
            EXPECT_EQ(table.GetLastError(), 0) << where;
            t_TestRecord back;
            table.InitRec(&back);
            ASSERT_EQ(table.GetRec(&back, '1', IntToKey(11, 1)), 0) << where;
            EXPECT_EQ(back.Name.Str(), "erste") << where;
            tablePtr.reset();
            db->DbClose(true);
        }
        TStdDbPtr db = host.Open(folder);
        EXPECT_EQ(db->CheckDB(), 0) << where;
        EXPECT_EQ(TempDbFiles(folder), std::vector<std::string>{}) << where << ": the temporary database is gone";
    }

    StdDbHost host;
};

TEST_F(FirstUse, AProcessKilledAfterAnyFileCallOfTheCreationLeavesNoneOrAWholeDatabase) {
    for (const TCallKind& call : kChanges) {
        int n = 1;
        bool tempLeft = false;  // a stop left the temporary database for the next open to remove
        for (; n <= kMostCalls; ++n) {
            const std::string where = std::string("after ").append(call.name).append(" ").append(std::to_string(n));
            const std::string folder = NewFolder(std::string(call.name).append(std::to_string(n)));
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                int rc = 1;
                try {
                    TStdDbPtr db = host.Open(folder);
                    file_faults::AfterNth(call.kind, n, KillSelf);
                    rc = db->DbOpen(nullptr) ? 0 : 2;
                } catch (...) {
                    rc = 3;
                }
                _exit(rc);
            }
            const int status = WaitChild(child);
            if (status != 100 + SIGKILL) {
                EXPECT_EQ(status, 0) << where << ": the open without a stop";
                break;
            }
            tempLeft = tempLeft || !TempDbFiles(folder).empty();
            ExpectWholeAndWorking(folder, where);
            if (HasFatalFailure()) return;
        }
        EXPECT_LE(n, kMostCalls) << call.name;
        if (call.kind == Kind::Write || call.kind == Kind::Rename) {
            EXPECT_TRUE(tempLeft) << call.name << ": no stop met the temporary database";
        }
    }
}

// The n-th write or flush of the open that makes the database fails, once or from then on (a full
// disk): the open fails or makes the database whole, and the next open of the folder (by this same
// process) makes or opens a whole one.
TEST_F(FirstUse, AFailedWriteOrFlushWhileMakingTheDatabaseLeavesNoneOrAWholeOne) {
    struct TFault {
        Kind kind;
        int error;
        bool fromThenOn;
        const char* name;
    };
    const TFault faults[] = {{Kind::Write, ENOSPC, false, "write fails once"},
                             {Kind::Write, ENOSPC, true, "disk full"},
                             {Kind::Sync, EIO, false, "flush fails once"},
                             {Kind::Sync, EIO, true, "every flush fails"}};
    for (const TFault& fault : faults) {
        int n = 1;
        int failedOpens = 0;
        for (; n <= kMostCalls; ++n) {
            const std::string where = std::string(fault.name).append(" at ").append(std::to_string(n));
            const std::string folder = NewFolder(std::string(fault.name).append(std::to_string(n)));
            bool reached = false;
            {
                TStdDbPtr db = host.Open(folder);
                file_faults::FailNth(fault.kind, n, fault.error, fault.fromThenOn);
                bool opened = false;
                try {
                    opened = db->DbOpen(nullptr);
                } catch (const FatalState&) {
                }
                reached = file_faults::Count(fault.kind) >= n;
                file_faults::Clear();
                if (!opened) ++failedOpens;
                db->DbClose(true);
            }
            ExpectWholeAndWorking(folder, where);
            if (HasFatalFailure() || !reached) break;
        }
        EXPECT_LE(n, kMostCalls) << fault.name;
        EXPECT_GT(failedOpens, 0) << fault.name << ": no failure reached the creation";
    }
}

// The first process stops inside its creation, after the kernel put the temporary database's key
// file in place; the second, opening the same database then, waits for it and opens the whole
// database the first made. Each writes a row of its own.
struct TStop {
    static inline Turn* Reached = nullptr;
    static inline Turn* Go = nullptr;
    static void Hold() {
        Reached->Give();
        Go->Take();
    }
};

TEST_F(FirstUse, ASecondProcessOpeningTheDatabaseWhileTheFirstMakesItWaitsForTheWholeOne) {
    const std::string folder = NewFolder("together");
    Turn reached, go, secondDone;
    TStop::Reached = &reached;
    TStop::Go = &go;
    const auto writer = [&](int32_t id, bool stops) {
        const pid_t pid = fork();
        if (pid != 0) return pid;
        int rc = 1;
        try {
            TStdDbPtr db = host.Open(folder);
            TStdTBPtr tablePtr(new TTbTest(db->Interface(), kTestTableLetter, 200, kTestRecordSize));
            auto& table = static_cast<TTbTest&>(*tablePtr);
            if (stops) file_faults::AfterNth(Kind::Rename, 1, TStop::Hold);
            if (db->DbOpen(&table)) {
                t_TestRecord r;
                table.InitRec(&r);
                r.Name.Assign("p" + std::to_string(id));
                table.UpDateRec(&r, '1', IntToKey(11, id));
                rc = table.GetLastError() == 0 ? 0 : 4;
            }
            tablePtr.reset();
            db->DbClose(true);
        } catch (...) {
            rc = 3;
        }
        if (!stops) secondDone.Give();
        _exit(rc);
    };
    const pid_t first = writer(1, true);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(reached.Take());
    EXPECT_FALSE(fs::exists(folder + "LV.YL0"));
    const pid_t second = writer(2, false);
    ASSERT_GE(second, 0);
    pollfd p{secondDone.fd[0], POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 300), 0) << "the second process went on while the first made the database";
    go.Give();
    EXPECT_EQ(WaitChild(first), 0);
    EXPECT_EQ(WaitChild(second), 0);

    TStdDbPtr db = host.Open(folder);
    TStdTBPtr tablePtr(new TTbTest(db->Interface(), kTestTableLetter, 200, kTestRecordSize));
    auto& table = static_cast<TTbTest&>(*tablePtr);
    ASSERT_TRUE(db->DbOpen(&table));
    EXPECT_EQ(InfoKeys(db->GetDbHandle()), std::vector<std::string>{"V1INFO@80"});
    EXPECT_EQ(WalkById(table, nullptr), (std::vector<int32_t>{1, 2}));
    tablePtr.reset();
    db->DbClose(true);
    EXPECT_EQ(host.Open(folder)->CheckDB(), 0);
}

}  // namespace
