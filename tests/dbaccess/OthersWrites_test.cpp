// What other processes write is what this process reads: a process that keeps its caches between
// reads brings them in line when any table of the database was written (every table shares the key
// file), a walk that goes on while another process writes misses no row that stood throughout,
// the control file's counters set back, made anew or stuck at their maximum hide no write, and a
// read that takes another process's change of its table in marks the table's reference values. The
// processes take turns through pipes, so each case runs one fixed interleaving.

#include "StdDbHost.h"

#include "dbaccess/ControlFile.h"
#include "support/FileFaults.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace stddbtest;

namespace {

constexpr char kOtherTableLetter = 'S';  // its keys sort before the test table's

std::string Id(int32_t id) { return IntToKey(11, id); }
std::string NameOf(int32_t id) {
    std::string name(1, 'n');  // appended, as GCC 12 warns wrongly of an overlap in "n" + text
    return name += std::to_string(id);
}
int32_t GroupOf(int32_t id) { return id % 7; }

// The database with the test table and another table of it, as one process opens it.
struct Session {
    TStdDbPtr db;
    TStdTBPtr testPtr, otherPtr;  // go before their database
    explicit Session(StdDbHost& host) : db(host.Open()) {
        testPtr.reset(new TTbTest(db->Interface(), kTestTableLetter, 200, kTestRecordSize));
        otherPtr.reset(new TTbTest(db->Interface(), kOtherTableLetter, 200, kTestRecordSize));
    }
    ~Session() {
        otherPtr.reset();
        testPtr.reset();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    TTbTest& test() { return static_cast<TTbTest&>(*testPtr); }
    TTbTest& other() { return static_cast<TTbTest&>(*otherPtr); }
};

bool Insert(TTbTest& t, int32_t id) {
    t_TestRecord r;
    t.InitRec(&r);
    r.Gruppe = GroupOf(id);
    r.Name.Assign(NameOf(id));
    t.UpDateRec(&r, '1', Id(id));
    return t.GetLastError() == 0;
}
bool Delete(TTbTest& t, int32_t id) { return t.DeleteRec('1', Id(id)); }
bool FoundById(TTbTest& t, int32_t id) {
    t_TestRecord r;
    t.InitRec(&r);
    return t.GetRec(&r, '1', Id(id)) == 0 && r.Id == id;
}
bool FoundByGroupAndName(TTbTest& t, int32_t id) {
    t_TestRecord r;
    t.InitRec(&r);
    std::string name = NameOf(id);
    name.resize(kNameWidth, KeyFiller);
    return t.GetRec(&r, '2', Id(GroupOf(id)) + name) == 0 && r.Id == id;
}

// A walk by `index` in key order, of at most `limit` rows; `between(step)` runs after each step.
std::vector<int32_t> Walk(TTbTest& t, const std::function<void(int)>& between = nullptr, char index = '1',
                          size_t limit = 100000) {
    return WalkById(
        t,
        [&](const t_TestRecord&, int steps) {
            if (between) between(steps);
        },
        index, limit);
}

class OthersWrites : public ::testing::Test {
protected:
    StdDbHost host;

    void SetUp() override {
        StdDbEnvironment.DoTableStampList = nullptr;  // reads look at the counters (the host restores it)
        // The files exist before any process forks, and this process holds nothing of them.
        TStdDbPtr db = host.Open();
        ASSERT_TRUE(db->DbOpen(nullptr));
    }

    // Forks a child that opens a session of its own once `go` is given and runs `work` on it; its
    // exit status is 0 when the work succeeded.
    pid_t Child(Turn& go, const std::function<bool(Session&)>& work) {
        const pid_t pid = fork();
        if (pid == 0) {
            int rc = 2;
            try {
                if (go.Take()) {
                    Session s(host);
                    rc = work(s) ? 0 : 3;
                }
            } catch (...) {
                rc = 9;
            }
            _exit(rc);
        }
        return pid;
    }
};

// One process wrote the test table's rows; this one read a few of them, then another process wrote
// many rows of another table of the database. Every row of the test table is found by both indexes
// and by a walk.
TEST_F(OthersWrites, ARowOfOneTableIsFoundAfterAnotherProcessWroteAnotherTable) {
    constexpr int kRows = 400, kOtherRows = 900;
    Turn first, second;
    const pid_t filler = Child(first, [&](Session& s) {
        for (int32_t id = 1; id <= kRows; ++id)
            if (!Insert(s.test(), id)) return false;
        return true;
    });
    const pid_t writer = Child(second, [&](Session& s) {
        for (int32_t id = 1; id <= kOtherRows; ++id)
            if (!Insert(s.other(), id)) return false;
        return true;
    });
    first.Give();
    ASSERT_EQ(WaitChild(filler), 0);

    Session s(host);
    for (int32_t id = kRows - 5; id <= kRows; ++id) ASSERT_TRUE(FoundByGroupAndName(s.test(), id)) << id;
    second.Give();
    ASSERT_EQ(WaitChild(writer), 0);

    for (int32_t id = 1; id <= kRows; ++id) {
        EXPECT_TRUE(FoundByGroupAndName(s.test(), id)) << id;
        EXPECT_TRUE(FoundById(s.test(), id)) << id;
    }
    EXPECT_EQ(Walk(s.test()).size(), static_cast<size_t>(kRows));
    EXPECT_EQ(Walk(s.other()).size(), static_cast<size_t>(kOtherRows));
}

// ---- a walk while another process writes ----

// The walk's table starts with the even ids 2..2*kWalkRows; after every kStepsPerRound steps of
// the walk the other process does one round of its work, kRounds in all.
constexpr int kWalkRows = 300, kRounds = 6, kStepsPerRound = 40;

struct InterleavedCase {
    const char* name;
    bool (*round)(Session& s, int round);
    bool (*deletes)(int32_t id);  // the rows of the walk's table that some round deletes
};

bool NoDeletes(int32_t) { return false; }
// Odd ids of the walk's table, spread over the whole range: behind and ahead of the walk.
bool RowsBetween(Session& s, int round) {
    for (int32_t id = 2 * round + 1; id < 2 * kWalkRows; id += 2 * kRounds)
        if (!Insert(s.test(), id)) return false;
    return true;
}
// Every tenth even row goes, spread over the range, and odd rows come.
bool DeletesTenth(int32_t id) { return id % 20 == 0; }
bool RowsDeletedAndAdded(Session& s, int round) {
    for (int32_t id = 20 * (round + 1); id <= 2 * kWalkRows; id += 20 * kRounds)
        if (!Delete(s.test(), id)) return false;
    return RowsBetween(s, round);
}

class InterleavedWalk : public OthersWrites, public ::testing::WithParamInterface<InterleavedCase> {};

// Every row that stood throughout the walk is seen once, in key order, and nothing else but rows
// that stood at some time.
TEST_P(InterleavedWalk, SeesEveryRowThatStoodThroughout) {
    const InterleavedCase& c = GetParam();
    Turn start, go, done;
    const pid_t filler = Child(start, [&](Session& s) {
        for (int32_t id = 2; id <= 2 * kWalkRows; id += 2)
            if (!Insert(s.test(), id)) return false;
        return true;
    });
    start.Give();
    ASSERT_EQ(WaitChild(filler), 0);
    Turn open;
    const pid_t writer = Child(open, [&](Session& s) {
        for (int round = 0; round < kRounds; ++round) {
            if (!go.Take() || !c.round(s, round)) return false;
            done.Give();
        }
        return true;
    });
    open.Give();

    Session s(host);
    int rounds = 0;
    bool inStep = true;
    const std::vector<int32_t> seen = Walk(s.test(), [&](int step) {
        if (step % kStepsPerRound != 0 || rounds == kRounds || !inStep) return;
        go.Give();
        inStep = done.Take();
        ++rounds;
    });
    ASSERT_TRUE(inStep);
    ASSERT_EQ(rounds, kRounds);
    ASSERT_EQ(WaitChild(writer), 0);

    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()) &&
                std::adjacent_find(seen.begin(), seen.end()) == seen.end());
    const std::set<int32_t> seenSet(seen.begin(), seen.end());
    for (int32_t id = 2; id <= 2 * kWalkRows; id += 2)
        if (!c.deletes(id)) {
            EXPECT_EQ(seenSet.count(id), 1u) << id;
        }
    for (int32_t id : seen) EXPECT_TRUE(id >= 1 && id <= 2 * kWalkRows) << id;
}

INSTANTIATE_TEST_SUITE_P(Writers, InterleavedWalk,
                         ::testing::Values(InterleavedCase{"RowsBetween", RowsBetween, NoDeletes},
                                           InterleavedCase{"RowsDeletedAndAdded", RowsDeletedAndAdded, DeletesTenth}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the first walk after a delete killed in another process ----

// The test table's rows 1..kTreeRows, of the groups GroupOf, and kOtherTreeRows rows of the other
// table: keys enough for a tree of three levels. The other process deletes the kGone rows from
// kFirstGone on in key order, so that the nodes that held their keys run empty and merge; it is
// killed after its k-th file write, for k from 1 in steps of kKillStride.
constexpr int32_t kTreeRows = 1200, kOtherTreeRows = 300, kFirstGone = 301, kGone = 60;
constexpr int kKillStride = 5;

// This process read the first part of the table by both indexes (its caches hold those nodes);
// another process, forked before the open, deletes rows and is killed inside a delete. The first
// walks by index '1' and '2' that follow find every row that stood throughout once, and no row
// whose delete returned; the row of the killed delete may be there or not.
TEST_F(OthersWrites, TheFirstWalkAfterADeleteKilledInAnotherProcessFindsEveryRowThatStood) {
    {
        Session s(host);
        for (int32_t id = 1; id <= kTreeRows; ++id) ASSERT_TRUE(Insert(s.test(), id));
        for (int32_t id = 1; id <= kOtherTreeRows; ++id) ASSERT_TRUE(Insert(s.other(), id));
    }
    namespace fs = std::filesystem;
    const std::string saved = host.File("saved");
    fs::create_directory(saved);
    for (const char* part : {"0", "1"}) fs::copy_file(host.File(std::string("LV.YL") + part), saved + "/" + part);
    const std::string started = host.File("started");  // the number of deletes the other process began

    int kills = 0;
    for (int k = 1;; k += kKillStride) {
        SCOPED_TRACE("killed after write " + std::to_string(k));
        for (const char* name : {"LV.YL2", "DATA.YDC"}) fs::remove(host.File(name));
        for (const char* part : {"0", "1"})
            fs::copy_file(saved + "/" + part, host.File(std::string("LV.YL") + part), fs::copy_options::overwrite_existing);
        fs::remove(started);
        Turn go;
        const pid_t deleter = Child(go, [&](Session& s) {
            const int fd = ::open(started.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0 || !FoundById(s.test(), kFirstGone)) return false;  // the database is open
            const StopAfterNthWrite stop(s.db->GetDbHandle(), k);
            for (int32_t n = 1; n <= kGone; ++n) {
                if (::pwrite(fd, &n, sizeof n, 0) != sizeof n || !Delete(s.test(), kFirstGone + n - 1)) return false;
            }
            return true;
        });

        Session s(host);
        ASSERT_EQ(Walk(s.test(), nullptr, '1', kFirstGone + kGone + 40).size(), size_t{kFirstGone + kGone + 40});
        ASSERT_EQ(Walk(s.test(), nullptr, '2', kTreeRows / 2).size(), size_t{kTreeRows / 2});
        go.Give();
        const int status = WaitChild(deleter);
        ASSERT_TRUE(status == 0 || status == 100 + SIGKILL) << status;
        int32_t begun = 0;
        std::ifstream(started, std::ios::binary).read(reinterpret_cast<char*>(&begun), sizeof begun);
        ASSERT_GE(begun, 1);
        // Deletes before the begun one returned; the begun one was killed or returned too.
        const int32_t killed = status == 0 ? 0 : kFirstGone + begun - 1;
        const int32_t lastGone = kFirstGone + begun - (status == 0 ? 1 : 2);
        const auto stood = [&](int32_t id) { return id < kFirstGone || id > lastGone; };

        for (char index : {'1', '2'}) {
            SCOPED_TRACE(std::string("index ") + index);
            const std::vector<int32_t> seen = Walk(s.test(), nullptr, index);
            std::map<int32_t, int> times;
            for (int32_t id : seen) ++times[id];
            for (int32_t id = 1; id <= kTreeRows; ++id) {
                if (id == killed) {
                    EXPECT_LE(times[id], 1) << id;
                } else {
                    EXPECT_EQ(times[id], stood(id) ? 1 : 0) << id;
                }
            }
            for (int32_t id : seen) EXPECT_TRUE(id >= 1 && id <= kTreeRows) << id;
            if (index == '1') {
                EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
            }
        }
        EXPECT_EQ(Walk(s.other()).size(), static_cast<size_t>(kOtherTreeRows));
        if (status == 0) break;  // the deletes ran to their end
        ++kills;
    }
    EXPECT_GE(kills, kGone / 2);  // the kills reach into many of the deletes
}

// ---- counters that cannot tell ----

int64_t CounterOffset() { return (kTestDbLetter - 'A') * 104 + (kTestTableLetter - 'A') * 4; }

int32_t ReadCounter(const std::string& file) {
    int32_t value = -1;
    const int fd = open(file.c_str(), O_RDONLY);
    if (fd < 0) return value;
    if (pread(fd, &value, 4, CounterOffset()) != 4) value = -1;
    close(fd);
    return value;
}
bool WriteCounter(const std::string& file, int32_t value) {
    const int fd = open(file.c_str(), O_WRONLY);
    if (fd < 0) return false;
    const bool ok = pwrite(fd, &value, 4, CounterOffset()) == 4;
    close(fd);
    return ok;
}

// What happens to the test table's counter in the control file: before the reader looks, after it
// looked and before the other process writes, and after that write.
struct CounterCase {
    const char* name;
    bool (*beforeLook)(const std::string& controlFile);
    bool (*beforeWrite)(const std::string& controlFile, int32_t& kept);
    bool (*afterWrite)(const std::string& controlFile, int32_t kept);
};

bool Nothing(const std::string&) { return true; }
bool NothingBefore(const std::string&, int32_t&) { return true; }
bool NothingAfter(const std::string&, int32_t) { return true; }
bool Maximum(const std::string& file) { return WriteCounter(file, std::numeric_limits<int32_t>::max()); }
bool Deleted(const std::string& file, int32_t&) { return unlink(file.c_str()) == 0; }
bool Keep(const std::string& file, int32_t& kept) { return (kept = ReadCounter(file)) >= 0; }
bool SetBack(const std::string& file, int32_t kept) { return WriteCounter(file, kept); }

class CountersThatCannotTell : public OthersWrites, public ::testing::WithParamInterface<CounterCase> {};

// This process wrote and walked the table (its caches hold every node); another process then adds
// and deletes rows. Whatever befell the counter, this process finds what the other wrote.
TEST_P(CountersThatCannotTell, HideNoWriteOfAnotherProcess) {
    const CounterCase& c = GetParam();
    const std::string control = host.File(kControlFileName);
    constexpr int32_t kRows = 100;
    Turn go;
    const pid_t writer = Child(go, [&](Session& s) {
        for (int32_t id = 1; id < 2 * kRows; id += 2)
            if (!Insert(s.test(), id)) return false;
        for (int32_t id = 10; id <= 2 * kRows; id += 10)
            if (!Delete(s.test(), id)) return false;
        return true;
    });
    Session s(host);
    for (int32_t id = 2; id <= 2 * kRows; id += 2) ASSERT_TRUE(Insert(s.test(), id));
    ASSERT_TRUE(c.beforeLook(control));
    ASSERT_EQ(Walk(s.test()).size(), static_cast<size_t>(kRows));
    int32_t kept = 0;
    ASSERT_TRUE(c.beforeWrite(control, kept));
    go.Give();
    ASSERT_EQ(WaitChild(writer), 0);
    ASSERT_TRUE(c.afterWrite(control, kept));

    for (int32_t id = 1; id <= 2 * kRows; ++id) {
        const bool stands = id % 2 == 1 || id % 10 != 0;
        EXPECT_EQ(FoundById(s.test(), id), stands) << id;
        EXPECT_EQ(FoundByGroupAndName(s.test(), id), stands) << id;
    }
    EXPECT_EQ(Walk(s.test()).size(), static_cast<size_t>(2 * kRows - kRows / 5));
}

INSTANTIATE_TEST_SUITE_P(Counters, CountersThatCannotTell,
                         ::testing::Values(CounterCase{"ControlFileMadeAnew", Nothing, Deleted, NothingAfter},
                                           CounterCase{"SetBack", Nothing, Keep, SetBack},
                                           CounterCase{"AtItsMaximum", Maximum, NothingBefore, NothingAfter}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the writer's question whether the control file was deleted ----

// A write asks the control file whether it was deleted as it takes the write lock, where the
// answer decides what its caches trust; the counter bump before the lock goes writes to the file
// found then and does not ask again.
TEST_F(OthersWrites, AWriteAsksWhetherTheControlFileWasDeletedOnce) {
    Session s(host);
    ASSERT_TRUE(Insert(s.test(), 1));  // the control file is open and the caches hold the nodes
    file_faults::ResetCounts();
    ASSERT_TRUE(Insert(s.test(), 2));
    EXPECT_EQ(file_faults::Count(file_faults::Kind::Stat), 1);
}

// The control file deleted and made anew by another process: this process's next write finds that
// as it takes the write lock, and its bump counts in the new file.
TEST_F(OthersWrites, AWriteAfterTheControlFileWasMadeAnewCountsInTheNewFile) {
    const std::string control = host.File(kControlFileName);
    Session s(host);
    ASSERT_TRUE(Insert(s.test(), 1));
    ASSERT_GT(ReadCounter(control), 0);
    ASSERT_EQ(unlink(control.c_str()), 0);
    TControlStream other(control);  // makes the file anew: every counter 0
    ASSERT_TRUE(Insert(s.test(), 2));
    EXPECT_EQ(ReadCounter(control), 1);
}

// ---- a change of another process and the table's reference values ----

// The reads that refresh the caches, through the table calls that make them.
struct RefreshingRead {
    const char* what;
    bool (*read)(TTbTest& t);
};
const RefreshingRead kRefreshingReads[] = {
    {"GetFirstRec",
     [](TTbTest& t) {
         t_TestRecord r;
         t.InitRec(&r);
         std::string filter;
         return !t.GetFirstKey(&r, '1', '1', filter, true).empty();
     }},
    {"GetLastRec",
     [](TTbTest& t) {
         t_TestRecord r;
         t.InitRec(&r);
         return !t.GetLastKey(&r, '1', '1', "", true).empty();
     }},
    {"GetFirstKey",
     [](TTbTest& t) {
         t_TestRecord r;
         t.InitRec(&r);
         return !t.GetFirstKeyEx(&r, '1', '1', "").empty();
     }},
    {"GetLastKey",
     [](TTbTest& t) {
         t_TestRecord r;
         t.InitRec(&r);
         return !t.GetLastKeyEx(&r, '1', '1', "").empty();
     }},
};

// Another process writes the test table, then this one reads it: each read that refreshes the caches
// and so takes the change in marks the table's values that refer to other rows as changed
// (RefValueChanged), since IsChanged reports the change no more. A read without a change of the table
// marks nothing, and neither does another table's change. While the provider's table stamp list is
// off, IsChanged answers false and marks nothing; the change is reported once the list is on again.
TEST_F(OthersWrites, AReadThatTakesInAnotherProcesssChangeOfTheTableMarksIt) {
    constexpr int kReads = static_cast<int>(std::size(kRefreshingReads));
    // The other process's rounds: one row of the test table per read, one of the other table, one of
    // the test table while the stamp list is off.
    constexpr int kOtherTableRound = kReads, kStampListOffRound = kReads + 1;
    Turn open, go, done;
    const pid_t writer = Child(open, [&](Session& s) {
        for (int round = 0; round <= kStampListOffRound; ++round) {
            if (!go.Take()) return false;
            const int32_t id = 100 + round;
            if (!Insert(round == kOtherTableRound ? s.other() : s.test(), id)) return false;
            done.Give();
        }
        return true;
    });
    open.Give();
    const auto otherWrites = [&] {
        go.Give();
        return done.Take();
    };

    Session s(host);
    TTbTest& t = s.test();
    ASSERT_TRUE(Insert(t, 1));  // this process's own write is no foreign change
    for (const RefreshingRead& r : kRefreshingReads) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(r.read(t));
        t.SetRefValueChanged(false);
        EXPECT_FALSE(t.IsChanged());
        ASSERT_TRUE(r.read(t));
        EXPECT_FALSE(t.GetRefValueChanged()) << "no change";

        ASSERT_TRUE(otherWrites());
        ASSERT_TRUE(r.read(t));
        EXPECT_TRUE(t.GetRefValueChanged()) << "the read took the change in";
        EXPECT_FALSE(t.IsChanged()) << "reported once, by the read";
    }

    t.SetRefValueChanged(false);
    ASSERT_TRUE(otherWrites());  // the other table
    ASSERT_TRUE(kRefreshingReads[0].read(t));
    EXPECT_FALSE(t.GetRefValueChanged()) << "another table's change";
    EXPECT_FALSE(t.IsChanged()) << "another table's change";

    StdDbEnvironment.DoTableStampList = [] { return false; };
    ASSERT_TRUE(otherWrites());
    EXPECT_FALSE(t.IsChanged()) << "stamp list off";
    EXPECT_FALSE(t.GetRefValueChanged()) << "stamp list off";
    ASSERT_TRUE(kRefreshingReads[0].read(t));
    EXPECT_FALSE(t.GetRefValueChanged()) << "stamp list off";
    StdDbEnvironment.DoTableStampList = nullptr;
    EXPECT_TRUE(t.IsChanged()) << "stamp list on again";
    EXPECT_TRUE(t.GetRefValueChanged()) << "stamp list on again";
    EXPECT_EQ(WaitChild(writer), 0);
}

}  // namespace
