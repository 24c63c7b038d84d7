// A flush that fails inside a maintenance run ends the run with failure: a rebuild (also one that
// first finishes an earlier run's committed replacement), a check's conversion, and the repair of a
// lost key file by a check and by an open, each with every fsync of the run failing in turn, once
// and from then on. Before the run's commit point the old files stand byte for byte, past it the new
// ones (and the run's report says they were replaced); a fresh process reads every row afterwards.
// A row write whose flush fails once is answered with the failure as well.
// On a disk folder: for files in memory the kernel makes no fsync.

#include "StdDbHost.h"

#include "dbaccess/DbFileReplace.h"

#include "dbkernel/DbKernel.h"
#include "foundation/KeyTexts.h"
#include "support/DiskTempDir.h"
#include "support/FileFaults.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using namespace stddbtest;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kRows = 12;
// The commit marker of a replacement of the test database's files.
constexpr const char* kMarker = "DB_TEMP.YLR";

std::string Id(int32_t id) { return IntToKey(11, id); }
int32_t GroupOf(int32_t id) { return id % 4; }
std::string NameOf(int32_t id) {
    std::string name = "N";  // appended: g++ 12 at -O3 warns wrongly of `"N" + std::to_string(id)` inlined
    return name += std::to_string(id);
}

// A maintenance run on the database object `db`; its status.
struct MaintenanceRun {
    const char* what;
    int version;       // of the database before
    bool keyFileLost;  // the key file is gone before the run
    bool markerLeft;   // an earlier run's replacement was committed, its files renamed, and its
                       // marker waits for the flush of the folder that removes it
    bool reports;      // the run fills the database object's maintenance report
    int (*run)(TStdDb& db);
};
int Rebuild(TStdDb& db) { return db.RebuildDB(); }
int Check(TStdDb& db) { return db.CheckDB(); }
int Open(TStdDb& db) { return db.DbOpen(nullptr) ? 0 : db.GetError(); }
const MaintenanceRun kRuns[] = {
    {"rebuild", kCurrentDbVersion, false, false, true, Rebuild},
    {"rebuild after an unfinished replacement", kCurrentDbVersion, false, true, true, Rebuild},
    {"check's conversion", 808, false, false, true, Check},
    {"check's repair of a lost key file", kCurrentDbVersion, true, false, true, Check},
    {"open's repair of a lost key file", kCurrentDbVersion, true, false, false, Open},
};

// Exit statuses of the process that runs the maintenance with the failing flush. kFatal: the open
// ended the process, its answer to a repair that failed; kKilled: the kernel ended it where it stood,
// which no failed flush may do (a new key or lock file whose first node cannot be flushed is answered).
constexpr int kAnswered = 0, kFailed = 1, kFailedReplaced = 2, kFatal = 3, kKilled = 4, kNotReached = 5;

// A file's bytes, or nothing when it is not there.
std::optional<std::vector<char>> Content(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<char>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class MaintenanceFlush : public ::testing::Test {
protected:
    MaintenanceFlush()
        : host(testsupport::DiskTempRoot().empty() ? fs::temp_directory_path().string() : testsupport::DiskTempRoot()) {}
    void SetUp() override {
        SKIP_WITHOUT_DISK_TEMP_ROOT();
        host.RegisterInfoTable();
    }
    void TearDown() override { DK_SetDbVersionNumber(0); }

    std::string File(const char* part) const { return host.File(std::string("LV.YL") + part); }
    // The data and key file as they stand.
    std::vector<std::optional<std::vector<char>>> Files() const { return {Content(File("0")), Content(File("1"))}; }

    // The rows of the test table in a database of data version `version`.
    void Fill(int version) {
        DK_SetDbVersionNumber(version);
        {
            OpenTestDb open(host);
            ASSERT_TRUE(open.db->DbOpen(nullptr));
            for (int32_t id = 1; id <= kRows; ++id) {
                t_TestRecord r;
                open.Table().InitRec(&r);
                r.Gruppe = GroupOf(id);
                r.Name.Assign(NameOf(id));
                open.Table().UpDateRec(&r, '1', Id(id));
                ASSERT_EQ(open.Table().GetLastError(), 0);
            }
        }
        DK_SetDbVersionNumber(kCurrentDbVersion);
    }

    // In a process of its own: every row found by both indexes, and nothing else in them. Its exit
    // status: 0, or kFailed with what it missed on stderr.
    int ReadEveryRowInAFreshProcess() {
        const pid_t child = fork();
        if (child == 0) {
            SetFatalHandler([](const std::string&, const std::string&) { _exit(kFatal); });
            const auto missed = [](const std::string& what) {
                std::fprintf(stderr, "fresh process: %s\n", what.c_str());
                _exit(kFailed);
            };
            OpenTestDb open(host);
            if (!open.db->DbOpen(nullptr)) missed("the open failed: " + std::to_string(open.db->GetError()));
            for (int32_t id = 1; id <= kRows; ++id) {
                t_TestRecord r;
                open.Table().InitRec(&r);
                if (open.Table().GetRec(&r, '1', Id(id)) != 0 || std::string(r.Name.View()) != NameOf(id))
                    missed("row " + std::to_string(id) + " by index 1");
                std::string name = NameOf(id);
                name.resize(kNameWidth, KeyFiller);
                open.Table().InitRec(&r);
                if (open.Table().GetRec(&r, '2', Id(GroupOf(id)) + name) != 0 || r.Id != id)
                    missed("row " + std::to_string(id) + " by index 2");
            }
            for (const char* prefix : {"T1", "T2"}) {
                int32_t count = 0;
                if (iDK_MatchesCount(open.Handle(), prefix, 2, false, count) != 0 || count != kRows)
                    missed(std::string("keys ") + prefix + ": " + std::to_string(count));
            }
            _exit(0);
        }
        return WaitChild(child);
    }

    // The database as `run` finds it, its files kept in the folder `saved` for Restore.
    void Prepare(const MaintenanceRun& run, const std::string& saved) {
        for (const char* name : {"LV.YL0", "LV.YL1", "LV.YL2", "DATA.YDC"}) fs::remove(host.File(name));
        fs::remove_all(saved);
        fs::create_directory(saved);
        if (run.version == 0) return;  // no database yet
        Fill(run.version);
        if (run.keyFileLost) fs::remove(File("1"));
        for (const std::string& name : {File("0"), File("1")})
            if (fs::exists(name)) fs::copy_file(name, saved + "/" + fs::path(name).filename().string());
    }
    // The database's files as Prepare left them, before each run of `run`.
    void Restore(const MaintenanceRun& run, const std::string& saved) {
        for (const char* name : {"DB_TEMP.YL0", "DB_TEMP.YL1", kMarker, "LV.YL0", "LV.YL1", "LV.YL2"})
            fs::remove(host.File(name));
        for (const auto& entry : fs::directory_iterator(saved))
            fs::copy_file(entry.path(), host.File(entry.path().filename().string()));
        if (!run.markerLeft) return;
        // The files as the earlier run's new ones, committed and renamed into place.
        for (const char* part : {"0", "1"}) fs::rename(File(part), host.File(std::string("DB_TEMP.YL") + part));
        std::ofstream(host.File(kMarker), std::ios::binary) << ReplaceMarkerText(host.File("DB_TEMP.YL"), File(""));
        for (const char* part : {"1", "0"}) fs::rename(host.File(std::string("DB_TEMP.YL") + part), File(part));
    }

    StdDbHost host;
};

}  // namespace

TEST_F(MaintenanceFlush, AFailedFlushEndsTheRunWithFailureAndTheOldFilesOrTheNewOnesStand) {
    const std::string saved = host.File("saved");
    for (const MaintenanceRun& run : kRuns) {
        Prepare(run, saved);
        const auto before = Files();
        const auto restore = [&] { Restore(run, saved); };
        // A run without a fault counts the flushes it makes.
        restore();
        int flushes = 0;
        {
            OpenTestDb open(host);
            file_faults::ResetCounts();
            ASSERT_EQ(run.run(*open.db), 0) << run.what;
            flushes = file_faults::Count(file_faults::Kind::Sync);
        }
        ASSERT_GT(flushes, 0) << run.what;
        for (const bool fromThenOn : {false, true}) {
            for (int nth = 1; nth <= flushes; ++nth) {
                SCOPED_TRACE(std::string(run.what) + ", flush " + std::to_string(nth) + " of " +
                             std::to_string(flushes) + (fromThenOn ? " and every one after it" : "") + " fails");
                restore();
                const pid_t child = fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    SetFatalHandler([](const std::string& caption, const std::string&) {
                        _exit(caption == "DbOpen" ? kFatal : kKilled);
                    });
                    OpenTestDb open(host);
                    int rc = 0;
                    bool reached = false;
                    {
                        const file_faults::Scoped fault(file_faults::Kind::Sync, nth, EIO, fromThenOn);
                        rc = run.run(*open.db);
                        reached = file_faults::Count(file_faults::Kind::Sync) >= nth;
                    }
                    // Gone without closing: what the run left is what the files hold.
                    _exit(!reached   ? kNotReached
                          : rc == 0  ? kAnswered
                          : run.reports && open.db->MaintenanceReport().Replaced ? kFailedReplaced
                                                                                 : kFailed);
                }
                const int status = WaitChild(child);
                ASSERT_NE(status, kNotReached);
                EXPECT_NE(status, kAnswered) << "a failed flush answered 0";
                EXPECT_TRUE(status == kFailed || status == kFailedReplaced || status == kFatal) << status;
                const bool old = Files() == before;
                // A marker that stays waits for the next open to finish a committed replacement.
                if (old) {
                    for (const char* name : {"DB_TEMP.YL0", "DB_TEMP.YL1"})
                        EXPECT_FALSE(fs::exists(host.File(name))) << name;
                    if (!run.markerLeft) {
                        EXPECT_FALSE(fs::exists(host.File(kMarker)));
                    }
                }
                if (run.reports) {
                    EXPECT_EQ(status == kFailedReplaced, !old) << "the report says whether the new files stand (status " << status << ")";
                }
                EXPECT_EQ(ReadEveryRowInAFreshProcess(), 0);
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

namespace {

// The database made by its first open, and the test table's rows written into it.
int MakeOnFirstUse(TStdDb& db) {
    if (!db.DbOpen(nullptr)) return db.GetError() != 0 ? db.GetError() : -1;
    TTbTest table(db.Interface(), kTestTableLetter, 200, kTestRecordSize);
    for (int32_t id = 1; id <= kRows; ++id) {
        t_TestRecord r;
        table.InitRec(&r);
        r.Gruppe = GroupOf(id);
        r.Name.Assign(NameOf(id));
        table.UpDateRec(&r, '1', Id(id));
        if (table.GetLastError() != 0) return table.GetLastError();
    }
    return 0;
}

}  // namespace

// A signal that interrupts a call (EINTR), as on network and user-space file systems, is no
// failure: with each flush (of a file or of the folder), rename and unlink of a maintenance run's
// replacement, of the repair at open and of a database made on first use interrupted once in turn,
// the run answers 0 and a fresh process reads every row.
TEST_F(MaintenanceFlush, AnInterruptedFlushRenameOrUnlinkIsMadeAgain) {
    const std::string saved = host.File("saved");
    std::vector<MaintenanceRun> runs(std::begin(kRuns), std::end(kRuns));
    runs.push_back({"a database made on first use", 0, false, false, false, MakeOnFirstUse});
    const struct {
        const char* Name;
        file_faults::Kind Kind;
    } kinds[] = {{"flush", file_faults::Kind::Sync},
                 {"rename", file_faults::Kind::Rename},
                 {"unlink", file_faults::Kind::Unlink}};
    for (const MaintenanceRun& run : runs) {
        Prepare(run, saved);
        for (const auto& kind : kinds) {
            // A run without a fault counts its calls of the kind, in a process of its own as the runs
            // with one: what this process did before is no part of either.
            Restore(run, saved);
            const pid_t counter = fork();
            ASSERT_GE(counter, 0);
            if (counter == 0) {
                OpenTestDb open(host);
                file_faults::ResetCounts();
                const int rc = run.run(*open.db);
                _exit(rc != 0 ? 255 : std::min(file_faults::Count(kind.Kind), 254));
            }
            const int calls = WaitChild(counter);
            ASSERT_LT(calls, 254) << run.what;
            for (int nth = 1; nth <= calls; ++nth) {
                SCOPED_TRACE(std::string(run.what) + ", " + kind.Name + " " + std::to_string(nth) + " of " +
                             std::to_string(calls) + " interrupted");
                Restore(run, saved);
                const pid_t child = fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    SetFatalHandler([](const std::string& caption, const std::string&) {
                        _exit(caption == "DbOpen" ? kFatal : kKilled);
                    });
                    int rc = 0;
                    bool reached = false;
                    {
                        OpenTestDb open(host);
                        const file_faults::Scoped fault(kind.Kind, nth, EINTR);
                        rc = run.run(*open.db);
                        reached = file_faults::Count(kind.Kind) >= nth;
                        if (rc != 0) std::fprintf(stderr, "answered %d\n", rc);
                    }
                    _exit(!reached ? kNotReached : rc == 0 ? kAnswered : kFailed);
                }
                const int status = WaitChild(child);
                // The last calls may be fewer than counted: the node caches' change log, in shared
                // memory, is made and removed by whichever process comes first.
                if (status == kNotReached && nth > 1) continue;
                ASSERT_NE(status, kNotReached);
                EXPECT_EQ(status, kAnswered);
                EXPECT_FALSE(fs::exists(host.File(kMarker)));
                EXPECT_EQ(ReadEveryRowInAFreshProcess(), 0);
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

namespace {

// A write of one row through the test table and what it does to row `Id`: its name before and after
// (none: the row is not there). Its answer: 0, or the table's LastError (-1 for a failure without).
struct RowWrite {
    const char* What;
    int32_t Id;
    std::optional<std::string> Before, After;
    std::function<int(TTbTest&)> Run;
};

int Answer(TTbTest& t, bool done) { return done ? t.GetLastError() : (t.GetLastError() != 0 ? t.GetLastError() : -1); }

const RowWrite kRowWrites[] = {
    {"insert", 20, std::nullopt, "N20",
     [](TTbTest& t) {
         t_TestRecord r;
         t.InitRec(&r);
         r.Gruppe = GroupOf(20);
         r.Name.Assign("N20");
         t.UpDateRec(&r, '1', Id(20));
         return Answer(t, true);
     }},
    {"update", 5, "N5", "U5",
     [](TTbTest& t) {
         t_TestRecord r;
         t.InitRec(&r);
         if (t.GetRec(&r, '1', Id(5)) != 0) return -2;
         r.Name.Assign("U5");
         t.UpDateRec(&r, '1', Id(5));
         return Answer(t, true);
     }},
    {"delete", 7, "N7", std::nullopt, [](TTbTest& t) { return Answer(t, t.DeleteRec('1', Id(7))); }},
};

}  // namespace

// A single-row insert, update and delete through the table, each with every flush of its write (of
// the data file and of the key file to the device) failing in turn, once: the write answers the
// failure, never 0, though the flush after it succeeds. A fresh process then reads the row as before
// the write or as after it, the same by both indexes, and every other row as it was.
TEST_F(MaintenanceFlush, ARowWriteWhoseFlushFailsOnceAnswersTheFailure) {
    Fill(kCurrentDbVersion);
    const std::string saved = host.File("saved");
    fs::create_directory(saved);
    for (const char* name : {"LV.YL0", "LV.YL1"}) fs::copy_file(host.File(name), saved + "/" + name);
    const auto restore = [&] {
        for (const char* name : {"LV.YL0", "LV.YL1", "LV.YL2"}) fs::remove(host.File(name));
        for (const auto& entry : fs::directory_iterator(saved))
            fs::copy_file(entry.path(), host.File(entry.path().filename().string()));
    };
    // In a process of its own: the written row as before or as after the write by both indexes, the
    // others as they were. Its exit status: 0, or kFailed with what it found on stderr.
    const auto readRowsInAFreshProcess = [&](const RowWrite& write) {
        const pid_t child = fork();
        if (child == 0) {
            SetFatalHandler([](const std::string&, const std::string&) { _exit(kFatal); });
            const auto missed = [](const std::string& what) {
                std::fprintf(stderr, "fresh process: %s\n", what.c_str());
                _exit(kFailed);
            };
            OpenTestDb open(host);
            if (!open.db->DbOpen(nullptr)) missed("the open failed: " + std::to_string(open.db->GetError()));
            // The name of a row by index 1, and whether index 2 leads to it under `name`.
            const auto byId = [&](int32_t id) -> std::optional<std::string> {
                t_TestRecord r;
                open.Table().InitRec(&r);
                if (open.Table().GetRec(&r, '1', Id(id)) != 0) return std::nullopt;
                return std::string(r.Name.View());
            };
            const auto byName = [&](int32_t id, std::string name) {
                t_TestRecord r;
                open.Table().InitRec(&r);
                name.resize(kNameWidth, KeyFiller);
                return open.Table().GetRec(&r, '2', Id(GroupOf(id)) + name) == 0 && r.Id == id;
            };
            int32_t rows = 0;
            for (int32_t id = 1; id <= kRows; ++id) {
                if (id == write.Id) continue;
                ++rows;
                if (byId(id) != NameOf(id) || !byName(id, NameOf(id))) missed("row " + std::to_string(id));
            }
            const std::optional<std::string> found = byId(write.Id);
            if (found != write.Before && found != write.After)
                missed("row " + std::to_string(write.Id) + " reads " + found.value_or("nothing"));
            for (const auto& name : {write.Before, write.After})
                if (name && byName(write.Id, *name) != (found == name))
                    missed("index 2 of row " + std::to_string(write.Id) + " under " + *name);
            if (found) ++rows;
            for (const char* prefix : {"T1", "T2"}) {
                int32_t count = 0;
                if (iDK_MatchesCount(open.Handle(), prefix, 2, false, count) != 0 || count != rows)
                    missed(std::string("keys ") + prefix + ": " + std::to_string(count));
            }
            _exit(0);
        }
        return WaitChild(child);
    };

    for (const RowWrite& write : kRowWrites) {
        // A write without a fault counts its flushes.
        restore();
        int flushes = 0;
        {
            OpenTestDb open(host);
            ASSERT_TRUE(open.db->DbOpen(nullptr));
            file_faults::ResetCounts();
            ASSERT_EQ(write.Run(open.Table()), 0) << write.What;
            flushes = file_faults::Count(file_faults::Kind::Sync);
        }
        ASSERT_GE(flushes, 2) << write.What;  // the key file and the data file
        for (int nth = 1; nth <= flushes; ++nth) {
            SCOPED_TRACE(std::string(write.What) + ", flush " + std::to_string(nth) + " of " +
                         std::to_string(flushes) + " fails once");
            restore();
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                SetFatalHandler([](const std::string&, const std::string&) { _exit(kFatal); });
                OpenTestDb open(host);
                if (!open.db->DbOpen(nullptr)) _exit(kNotReached);
                int rc = 0;
                bool reached = false;
                {
                    const file_faults::Scoped fault(file_faults::Kind::Sync, nth, EIO);
                    rc = write.Run(open.Table());
                    reached = file_faults::Count(file_faults::Kind::Sync) >= nth;
                }
                // Gone without closing: what the write left is what the files hold.
                _exit(!reached ? kNotReached : rc == 0 ? kAnswered : kFailed);
            }
            const int status = WaitChild(child);
            ASSERT_NE(status, kNotReached);
            EXPECT_EQ(status, kFailed) << (status == kAnswered ? "a failed flush answered 0" : "");
            EXPECT_EQ(readRowsInAFreshProcess(write), 0);
            if (::testing::Test::HasFailure()) return;
        }
    }
}
