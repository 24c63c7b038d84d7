// The currency cache on a real master-data database shared by processes: fills at once store each
// currency once, and a seed stopped anywhere (killed, a write or a flush failing) is finished by
// the next fill, while no process keeps a list short of a currency.

#include "dbaccess/StdDbHost.h"

#include "dbaccess/NimDBType.h"
#include "dbaccess/DbGlobals.h"
#include "dbkernel/DbFileIo.h"
#include "dbkernel/DbKernelState.h"
#include "foundation/YGlobals.h"
#include "host/DataModelTypes.h"
#include "host/TableClasses.h"
#include "support/DiskTempDir.h"
#include "support/FileFaults.h"
#include "tables/HostChoices.h"
#include "tables/general/pf_Waehrung.h"
#include "tables/general/tb_Waehrung.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace {

using namespace stddbtest;

// The codes of the seed in table order, the id of each its place.
const std::string kSeed = "1:DEM 2:BEF 3:FIM 4:FRF 5:IEP 6:ITL 7:LUF 8:NLG 9:ATS 10:PTE 11:ESP 12:GRD 13:EUR";
const std::string kListed = "DEM BEF FIM FRF IEP ITL LUF NLG ATS PTE ESP GRD EUR";
// How long a fill held after its look at the table leaves another the time to look as well.
constexpr int kHeldFillMs = 500;

// A child process and the end of the pipe its report comes through.
struct TChild {
    pid_t Pid = -1;
    int Out = -1;
};
struct TChildEnd {
    int Exit = -1;  // 100 + signal when a signal ended it
    std::string Report;
};

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : " ") + part;
    return text;
}

// ---- the first process to open the database, stopped inside the first writes of its lock file ----

// A lock file of the kernel: in these tests, the master data's.
bool IsLockFile(TOSHandle file) {
    for (int h = 1; h <= DK_MAX_HANDLES; ++h)
        if (const TDKHandleSlot* slot = DbSlot(h); slot && slot->LockFile > 0 && slot->LockFile == file) return true;
    return false;
}

// The lock-file writes of the process; at the StopAfter-th it tells Stopped and waits for its kill.
struct LockFileStop {
    static inline int Writes = 0, StopAfter = 0;
    static inline Turn* Stopped = nullptr;
    static void Count(TOSHandle file) {
        if (!IsLockFile(file) || ++Writes != StopAfter) return;
        Stopped->Give();
        for (;;) pause();
    }
};

// A process tells Waiting once it has a lock file open and a byte-range lock call of its was
// refused: it waits for the range that the stopped process holds.
Turn* gWaiting = nullptr;
void TellWhenWaiting() {
    const int refused = errno;
    bool lockFileOpen = false;
    for (int h = 1; h <= DK_MAX_HANDLES; ++h)
        if (const TDKHandleSlot* slot = DbSlot(h); slot && slot->LockFile > 0) lockFileOpen = true;
    if (lockFileOpen && (refused == EAGAIN || refused == EACCES)) {
        gWaiting->Give();
        return;
    }
    file_faults::AfterNth(file_faults::Kind::Lock, 1, TellWhenWaiting);
}

class CurrenciesOnFiles : public ::testing::Test {
protected:
    std::optional<StdDbHost> Files;
    TCurrencyQuitHook OldQuit;

    void SetUp() override {
        // Where a flush reaches a device, so that a failing fsync is one the kernel calls.
        const std::string& disk = testsupport::DiskTempRoot();
        if (disk.empty())
            Files.emplace();
        else
            Files.emplace(disk);
        InstallTableClasses(Files->tables.Registry.get());
        RegisterDataModelTypes();
        OldQuit = SetCurrencyQuitHook([] {});
    }
    void TearDown() override {
        file_faults::Clear();
        SetCurrencySurveyHook(nullptr);
        SetCurrencyQuitHook(std::move(OldQuit));
        ClearCurrencyList();
        gDbStamm.reset();
    }

    // The master-data database of the folder, opened, as gDbStamm of this process.
    TStdDbPtr OpenStamm() {
        const TNimDBFileTyp kind = dfStamm;
        TStdDbPtr db(new TStdDb("STAMM", CoNimPathType::Create(' '), CoNimDBType::Create(kind)->GetKey(),
                                kDataModelIndexCount, kDataModelKeyLength));
        db->SetDbPath(Files->dir);
        if (const TDataModelType* type = FindDataModelType(kind); type && type->RecordLength > 0)
            db->SetDbRecLen(type->RecordLength);
        if (!db->DbOpen(nullptr)) throw std::runtime_error("the master-data database did not open");
        gDbStamm = db->AsInterface<IStdDB>();
        return db;
    }
    // The process's list: its codes, "" when empty.
    static std::string Listed() {
        ClearCurrencyList();
        std::vector<std::string> codes;
        for (const TCurrencyItem& item : GetCurrencyList()) codes.push_back(item.Kuerzel);
        return Joined(codes);
    }
    // The stored rows as "<id>:<code>" in the order of their ids.
    static std::string Stored() {
        TStdTBPtr table(TTbWaehrung::Create(gDbStamm));
        std::vector<std::string> rows;
        t_Waehrung r;
        std::string filter;
        for (std::string k = table->GetFirstKey(&r, '1', '1', filter, true); !k.empty();
             k = table->GetNextKey(&r, '1', '1', filter, true))
        {
            const int32_t id = r.Id;
            rows.push_back(std::to_string(id) + ":" + r.Kuerzel.Str());
        }
        return Joined(rows);
    }

    // Runs `body` in a process of its own; its answer is the child's report.
    static TChild Start(const std::function<std::string()>& body) {
        int ends[2];
        if (pipe(ends) != 0) return {};
        const pid_t pid = fork();
        if (pid == 0) {
            close(ends[0]);
            std::string report;
            try {
                report = body();
            } catch (const std::exception& e) {
                report = std::string("raised: ") + e.what();
            }
            (void)!write(ends[1], report.data(), report.size());
            _exit(0);
        }
        close(ends[1]);
        return {pid, ends[0]};
    }
    static TChildEnd Finish(const TChild& child) {
        TChildEnd end;
        char buffer[1024];
        for (ssize_t n; (n = read(child.Out, buffer, sizeof buffer)) > 0;) end.Report.append(buffer, static_cast<size_t>(n));
        close(child.Out);
        end.Exit = WaitChild(child.Pid);
        return end;
    }
    // A fill in a new process: "<listed> | <stored>".
    TChildEnd NextFill() {
        return Finish(Start([this] {
            TStdDbPtr db = OpenStamm();
            const std::string listed = Listed();
            return listed + " | " + Stored();
        }));
    }
    // The calls of a seed of an empty table, counted in a process of its own: "<writes> <syncs>
    // <writes to the data and key file>".
    std::vector<int> CountSeedCalls() {
        const TChildEnd end = Finish(Start([this] {
            TStdDbPtr db = OpenStamm();
            file_faults::ResetCounts();
            StopAfterNthWrite counter(db->GetDbHandle(), 0);
            if (Listed() != kListed) return std::string("not seeded");
            return std::to_string(file_faults::Count(file_faults::Kind::Write)) + " " +
                   std::to_string(file_faults::Count(file_faults::Kind::Sync)) + " " +
                   std::to_string(StopAfterNthWrite::Writes);
        }));
        std::vector<int> counts(3, 0);
        const char* at = end.Report.data();
        const char* const stop = at + end.Report.size();
        bool read = true;
        for (int& count : counts) {
            while (at < stop && *at == ' ') ++at;
            const std::from_chars_result r = std::from_chars(at, stop, count);
            read = read && r.ec == std::errc();
            at = r.ptr;
        }
        if (!read || at != stop) {
            ADD_FAILURE() << "the dry run: " << end.Report;
            return {};
        }
        return counts;
    }
    // A process that holds the master-data database's write lock from `locked` to `release`, and
    // runs `meanwhile` under it first.
    TChild HoldWriteLock(Turn& locked, Turn& release, const std::function<void()>& meanwhile = {}) {
        return Start([&, meanwhile] {
            TStdDbPtr db = OpenStamm();
            if (gDbStamm->LockDb(false) != 0) return std::string("not locked");
            locked.Give();
            if (meanwhile) meanwhile();
            const bool released = release.Take();
            gDbStamm->UnLockDb();
            return std::string(released ? "held" : "not released");
        });
    }
    // A fill in a new process whose user gives up every wait for a lock: "<listed> | <quits asked>
    // <looks without the lock> <looks under it>"; `looked` runs after each look without the lock.
    TChild CancelledFill(const std::function<void()>& looked = {}) {
        return Start([this, looked] {
            TStdDbPtr db = OpenStamm();
            int quits = 0, looks = 0, lockedLooks = 0;
            SetCurrencyQuitHook([&] { ++quits; });
            SetCurrencySurveyHook([&](bool locked) {
                ++(locked ? lockedLooks : looks);
                if (!locked && looked) looked();
            });
            gLockWaitCanceled = true;
            const std::string listed = Listed();
            return listed + " | " + std::to_string(quits) + " " + std::to_string(looks) + " " +
                   std::to_string(lockedLooks);
        });
    }
    // The writes of a seed of an empty table to the data and key file; 0 when they could not be
    // counted.
    int SeedWrites() {
        const std::vector<int> counts = CountSeedCalls();
        return counts.size() == 3u ? counts[2] : 0;
    }
    void Empty() {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(Files->dir, ec))
            std::filesystem::remove_all(entry.path(), ec);
    }
};

// Two processes fill the currency list of an empty table; the first is held once it has looked at
// the table and found it empty. The second cannot look before the first has seeded it, and then
// only refreshes: every currency is stored once, and both lists hold all thirteen.
TEST_F(CurrenciesOnFiles, TwoFillsAtOnceStoreEachCurrencyOnce) {
    Turn firstLooked, firstGo, secondLooked;
    const TChild first = Start([&] {
        TStdDbPtr db = OpenStamm();
        SetCurrencySurveyHook([&](bool locked) {
            if (!locked) return;
            firstLooked.Give();
            firstGo.Take();
        });
        return Listed();
    });
    ASSERT_TRUE(firstLooked.Take());
    const TChild second = Start([&] {
        TStdDbPtr db = OpenStamm();
        SetCurrencySurveyHook([&](bool locked) {
            if (locked) secondLooked.Give();
        });
        return Listed();
    });
    pollfd p{secondLooked.fd[0], POLLIN, 0};
    const bool secondLookedWhileHeld = poll(&p, 1, kHeldFillMs) == 1;
    firstGo.Give();
    const TChildEnd a = Finish(first), b = Finish(second);
    EXPECT_FALSE(secondLookedWhileHeld);
    EXPECT_EQ(a.Report, kListed);
    EXPECT_EQ(b.Report, kListed);
    EXPECT_EQ(NextFill().Report, kListed + " | " + kSeed);
}

// A fill killed after each write of its seed to the data or key file, every row's included: the
// next fill finishes the seed, in table order under the seed's ids.
TEST_F(CurrenciesOnFiles, ASeedKilledAnywhereIsFinishedByTheNextFill) {
    const int writes = SeedWrites();
    ASSERT_GE(writes, 13) << "a seed writes each of its rows";
    for (int n = 1; n <= writes; ++n) {
        SCOPED_TRACE("killed after write " + std::to_string(n) + " of " + std::to_string(writes));
        Empty();
        const TChildEnd killed = Finish(Start([&] {
            TStdDbPtr db = OpenStamm();
            StopAfterNthWrite stop(db->GetDbHandle(), n);
            return Listed();
        }));
        EXPECT_EQ(killed.Exit, 100 + SIGKILL) << killed.Report;
        const TChildEnd next = NextFill();
        EXPECT_EQ(next.Exit, 0);
        EXPECT_EQ(next.Report, kListed + " | " + kSeed);
    }
}

// Each write and each flush of a seed failing in turn (once): the fill that met it keeps no list
// short of a currency (it keeps none, or all thirteen), a fill of the same process after a failed
// write lists all thirteen (after a failed flush, whose lost pages the process cannot know, its
// writes wait for the database to be opened anew: it lists all thirteen or none), and so does the
// next process, over the thirteen rows.
TEST_F(CurrenciesOnFiles, ASeedWhoseWriteOrFlushFailsIsFinishedByTheNextFill) {
    const std::vector<int> counts = CountSeedCalls();
    ASSERT_EQ(counts.size(), 3u);
    struct Kind {
        const char* name;
        file_faults::Kind kind;
        int calls;
    } kinds[] = {{"write", file_faults::Kind::Write, counts[0]}, {"flush", file_faults::Kind::Sync, counts[1]}};
    ASSERT_GE(counts[0], 13) << "a seed writes each of its rows";
    if (testsupport::DiskTempRoot().empty()) {
        kinds[1].calls = 0;  // files in memory are never synced
        std::cerr << "The flushes are left out: no temporary folder on a disk.\n";
    } else {
        ASSERT_GE(counts[1], 1) << "a seed flushes its rows";
    }
    for (const Kind& k : kinds) {
        for (int n = 1; n <= k.calls; ++n) {
            SCOPED_TRACE(std::string(k.name) + " " + std::to_string(n) + " of " + std::to_string(k.calls) + " fails");
            Empty();
            const TChildEnd failed = Finish(Start([&] {
                TStdDbPtr db = OpenStamm();
                std::string first;
                {
                    file_faults::Scoped fault(k.kind, n);
                    try {
                        first = Listed();
                    } catch (const FatalState&) {
                        return std::string("stopped");  // the kernel ends the process here
                    }
                }
                return (first.empty() ? "(none)" : first) + " | " + Listed();
            }));
            ASSERT_EQ(failed.Exit, 0) << failed.Report;
            if (failed.Report != "stopped") {
                const bool flush = k.kind == file_faults::Kind::Sync;
                EXPECT_TRUE(failed.Report == "(none) | " + kListed || failed.Report == kListed + " | " + kListed ||
                            (flush && failed.Report == "(none) | "))
                    << failed.Report;
            }
            const TChildEnd next = NextFill();
            EXPECT_EQ(next.Exit, 0);
            EXPECT_EQ(next.Report, kListed + " | " + kSeed);
        }
    }
}

// A table that needs no write is read without the write lock: while another process holds it, a
// fill whose user would give up waiting lists all thirteen after one look, waits for nothing and
// asks no quit.
TEST_F(CurrenciesOnFiles, AWholeTableIsListedWhileAnotherProcessHoldsTheWriteLock) {
    ASSERT_EQ(NextFill().Report, kListed + " | " + kSeed);  // seeded
    ASSERT_EQ(NextFill().Report, kListed + " | " + kSeed);  // Italy's places refreshed
    Turn locked, release;
    const TChild holder = HoldWriteLock(locked, release);
    ASSERT_TRUE(locked.Take());
    const TChildEnd fill = Finish(CancelledFill());
    release.Give();
    EXPECT_EQ(fill.Report, kListed + " | 0 1 0");
    EXPECT_EQ(Finish(holder).Report, "held");
    EXPECT_EQ(NextFill().Report, kListed + " | " + kSeed);
}

// A table that needs a write when the fill looks (Italy's places after the seed), made whole
// while the fill waits for the write lock by the process that holds it: it refreshes the table
// and gives the lock back (its rows are the table's from then on) and takes it again. The user who
// gives up waiting keeps the list; where the table still needs the refresh, he gets none and is
// asked to quit.
TEST_F(CurrenciesOnFiles, AUserWhoGivesUpWaitingKeepsTheListTheTableHoldsByThen) {
    for (const bool refreshedMeanwhile : {true, false}) {
        SCOPED_TRACE(refreshedMeanwhile ? "refreshed meanwhile" : "not refreshed");
        Empty();
        ASSERT_EQ(NextFill().Report, kListed + " | " + kSeed);
        Turn locked, release, looked, refresh, refreshed, resume;
        const TChild holder = HoldWriteLock(locked, release, [&] {
            if (!refresh.Take()) return;
            if (refreshedMeanwhile) {
                TStdTBPtr table(TTbWaehrung::Create(gDbStamm));
                if (RefreshEuroCurrencies(static_cast<TTbWaehrung&>(*table)) != 0) return;
                if (gDbStamm->UnLockDb() != 0 || gDbStamm->LockDb(false) != 0) return;
            }
            refreshed.Give();
        });
        ASSERT_TRUE(locked.Take());
        bool first = true;
        const TChild fill = CancelledFill([&] {
            if (!std::exchange(first, false)) return;
            looked.Give();
            resume.Take();
        });
        ASSERT_TRUE(looked.Take());
        refresh.Give();
        ASSERT_TRUE(refreshed.Take());
        resume.Give();
        const TChildEnd end = Finish(fill);
        release.Give();
        EXPECT_EQ(end.Report, refreshedMeanwhile ? kListed + " | 0 2 0" : " | 1 2 0");
        EXPECT_EQ(Finish(holder).Report, "held");
        EXPECT_EQ(NextFill().Report, kListed + " | " + kSeed);
    }
}

// The writes of a seed, held after each in turn while another process fills: its look without the
// lock finds what of the seed has reached the files, never a list to keep; it waits for the lock,
// looks again and lists all thirteen, each stored once.
TEST_F(CurrenciesOnFiles, AFillDuringASeedWaitsForItAndListsAllThirteen) {
    const int writes = SeedWrites();
    ASSERT_GE(writes, 13) << "a seed writes each of its rows";
    static Turn* held = nullptr;
    static Turn* go = nullptr;
    for (int n = 1; n <= writes; ++n) {
        SCOPED_TRACE("held after write " + std::to_string(n) + " of " + std::to_string(writes));
        Empty();
        Turn heldTurn, goTurn, looked;
        held = &heldTurn;
        go = &goTurn;
        const TChild seeder = Start([&] {
            TStdDbPtr db = OpenStamm();
            StopAfterNthWrite count(db->GetDbHandle(), 0);
            StopAfterNthWrite::StopAfter = n;
            FileWrittenHook = [](TOSHandle file) {
                if (file != StopAfterNthWrite::DataFile && file != StopAfterNthWrite::KeyFile) return;
                if (++StopAfterNthWrite::Writes != StopAfterNthWrite::StopAfter) return;
                held->Give();
                go->Take();
            };
            return Listed();
        });
        ASSERT_TRUE(heldTurn.Take());
        const TChild fill = Start([&] {
            TStdDbPtr db = OpenStamm();
            SetCurrencySurveyHook([&](bool locked) {
                if (!locked) looked.Give();
            });
            return Listed();
        });
        const bool lookedWhileHeld = looked.Take();
        goTurn.Give();
        const TChildEnd seeded = Finish(seeder), filled = Finish(fill);
        ASSERT_TRUE(lookedWhileHeld);
        EXPECT_EQ(seeded.Report, kListed);
        EXPECT_EQ(filled.Report, kListed);
        EXPECT_EQ(NextFill().Report, kListed + " | " + kSeed);
    }
}

// The first process to open the master data (no lock file stands) is killed after each of its
// writes into the new lock file, while two others wait for the file's range to fill the list and
// walk the table: both list every currency over the thirteen rows, on an empty and on a seeded
// table, and the next process's first walk hands out every row.
TEST_F(CurrenciesOnFiles, ALockFileBegunByAKilledProcessIsCompletedByTheNext) {
    for (const bool seeded : {false, true}) {
        SCOPED_TRACE(seeded ? "a seeded table" : "an empty table");
        // The seed, if any, and the lock-file writes of the first open, counted.
        Empty();
        std::string lockFile;
        if (seeded) {
            const TChildEnd seed = Finish(Start([this] {
                TStdDbPtr db = OpenStamm();
                const std::string listed = Listed();
                const std::string filled = listed + " | " + Stored() + " | " + LockFileName(DbSlot(db->GetDbHandle())->Name);
                gDbStamm.reset();
                db->DbClose(true);
                return filled;
            }));
            ASSERT_EQ(seed.Report.substr(0, seed.Report.rfind(" | ")), kListed + " | " + kSeed);
            lockFile = seed.Report.substr(seed.Report.rfind(" | ") + 3);
            ASSERT_FALSE(std::filesystem::exists(lockFile)) << "a closed database leaves no lock file";
        }
        const TChildEnd counted = Finish(Start([this] {
            LockFileStop::Writes = 0;
            LockFileStop::StopAfter = 0;
            FileWrittenHook = LockFileStop::Count;
            TStdDbPtr db = OpenStamm();
            return std::to_string(LockFileStop::Writes) + " " + LockFileName(DbSlot(db->GetDbHandle())->Name);
        }));
        const size_t space = counted.Report.find(' ');
        ASSERT_NE(space, std::string::npos) << counted.Report;
        int writes = 0;
        std::from_chars(counted.Report.data(), counted.Report.data() + space, writes);
        ASSERT_GE(writes, 2) << "the header and the 'L' entry";
        lockFile = counted.Report.substr(space + 1);

        for (int n = 1; n <= writes; ++n) {
            SCOPED_TRACE("killed after lock-file write " + std::to_string(n) + " of " + std::to_string(writes));
            std::filesystem::remove(lockFile);
            if (!seeded) Empty();
            Turn stopped, waiting;
            LockFileStop::Stopped = &stopped;
            gWaiting = &waiting;
            const TChild first = Start([this, n] {
                LockFileStop::Writes = 0;
                LockFileStop::StopAfter = n;
                FileWrittenHook = LockFileStop::Count;
                TStdDbPtr db = OpenStamm();
                return std::string("ran through");
            });
            ASSERT_TRUE(stopped.Take()) << "the first process did not reach the write";
            std::vector<TChild> fills;
            for (int f = 0; f < 2; ++f)
                fills.push_back(Start([this] {
                    file_faults::AfterNth(file_faults::Kind::Lock, 1, TellWhenWaiting);
                    TStdDbPtr db = OpenStamm();
                    file_faults::AfterNth(file_faults::Kind::Lock, 0, nullptr);
                    const std::string listed = Listed();
                    return listed + " | " + Stored();
                }));
            EXPECT_TRUE(waiting.Take());
            EXPECT_TRUE(waiting.Take());
            kill(first.Pid, SIGKILL);
            EXPECT_EQ(Finish(first).Exit, 100 + SIGKILL);
            for (const TChild& fill : fills) EXPECT_EQ(Finish(fill).Report, kListed + " | " + kSeed);
            const TChildEnd next = Finish(Start([this] {
                TStdDbPtr db = OpenStamm();
                const std::string walked = Stored();
                const std::string listed = Listed();
                return walked + " | " + listed + " | " + Stored();
            }));
            EXPECT_EQ(next.Report, kSeed + " | " + kListed + " | " + kSeed);
        }
    }
}

}  // namespace
