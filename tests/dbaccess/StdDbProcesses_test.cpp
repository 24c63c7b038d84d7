// Several processes on one database file: writers taking turns under the write lock, a record
// changed by another process since it was read, and holders of locks that die.

#include "StdDbHost.h"
#include "TableWalkCases.h"

#include "dbaccess/ControlFile.h"
#include "dbaccess/StdDbData.h"
#include "dbkernel/DbKernel.h"
#include "foundation/SystemInfoServices.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <vector>

using namespace stddbtest;

namespace {

using Clock = std::chrono::steady_clock;

std::string Id(int32_t id) { return IntToKey(11, id); }

class OtherUser : public TTestUser {
public:
    int32_t CurrentUserId() override { return 77; }
};

class Processes : public ::testing::Test {
protected:
    StdDbHost host;

    void SetUp() override {
        // The file exists before any process forks, and this process holds nothing of it.
        TStdDbPtr db = host.Open();
        ASSERT_TRUE(db->DbOpen(nullptr));
    }
    // A database and the test table on it, for one process.
    struct Session {
        TStdDbPtr db;
        TStdTBPtr tablePtr;  // goes before its database
        TTbTest& table() { return static_cast<TTbTest&>(*tablePtr); }
    };
    Session Open() {
        Session s{host.Open(), nullptr};
        s.tablePtr.reset(new TTbTest(s.db->Interface(), kTestTableLetter, 200, kTestRecordSize));
        return s;
    }
    static bool Put(TTbTest& t, int32_t id, int32_t gruppe, const std::string& name) {
        t_TestRecord r;
        t.InitRec(&r);
        if (id != 0 && t.GetRec(&r, '1', Id(id)) != 0) return false;
        r.Gruppe = gruppe;
        r.Name.Assign(name);
        t.UpDateRec(&r, '1', id != 0 ? Id(id) : std::string());  // no id: the next free one
        return t.GetLastError() == 0;
    }
    static t_TestRecord Read(TTbTest& t, int32_t id) {
        t_TestRecord r;
        t.InitRec(&r);
        t.GetRec(&r, '1', Id(id));
        return r;
    }
    int Writer(int p, Turn& go, Turn& done, Turn& check, const std::string& report);
    int32_t Revision() {
        std::ifstream in(host.File(kControlFileName), std::ios::binary);
        in.seekg((kTestDbLetter - 'A') * 104 + (kTestTableLetter - 'A') * 4);
        int32_t value = -1;
        in.read(reinterpret_cast<char*>(&value), 4);
        return value;
    }
};

// ---------------------------------------------------------------------------------------------
// Four writers

constexpr int kWriters = 4;
constexpr int kOperations = 250;  // per writer: inserts, updates and deletes of its own rows

// One writer's work; its rows, their last names and its committed writes go to `report`.
int Processes::Writer(int p, Turn& go, Turn& done, Turn& check, const std::string& report) {
    Session s = Open();
    TTbTest& t = s.table();
    if (!go.Take()) return 2;
    std::mt19937 random(static_cast<unsigned>(p) * 7919u + 1u);
    std::map<int32_t, std::string> rows;
    int commits = 0, next = 0;
    for (int op = 0; op < kOperations; ++op) {
        const int kind = rows.size() < 3 ? 0 : static_cast<int>(random() % 4);
        auto pick = [&] {
            auto it = rows.begin();
            std::advance(it, static_cast<long>(random() % rows.size()));
            return it;
        };
        if (kind == 3) {  // delete
            auto it = pick();
            t.DeleteRec('1', Id(it->first));
            if (t.GetLastError() != 0) return 3;
            rows.erase(it);
        } else {
            int32_t id = 0;
            if (kind == 0) {
                id = (p + 1) * 1000 + ++next;
            } else {
                id = pick()->first;
            }
            std::string name = std::to_string(op);  // p<writer>i<row>v<operation>, unique per row
            name.insert(0, std::to_string(p) + 'i' + std::to_string(id % 1000) + 'v');
            name.insert(name.begin(), 'p');
            t_TestRecord r;
            t.InitRec(&r);
            if (kind != 0 && t.GetRec(&r, '1', Id(id)) != 0) return 4;
            r.Gruppe = p + 1;
            r.Name.Assign(name);
            t.UpDateRec(&r, '1', Id(id));
            if (t.GetLastError() != 0) return 5;
            rows[id] = name;
        }
        ++commits;
    }
    std::ofstream out(report);
    out << commits << '\n';
    for (const auto& [id, name] : rows) out << id << ' ' << name << '\n';
    out.close();
    done.Give();
    if (!check.Take()) return 6;
    // Every other writer's rows, seen through this process's caches.
    int seen = 0;
    t_TestRecord r;
    t.InitRec(&r);
    std::string filterKey;
    for (std::string key = t.GetFirstKey(&r, '1', '1', filterKey, true); !key.empty();
         key = t.GetNextKey(&r, '1', '1', filterKey, true))
        ++seen;
    std::ofstream(report + ".seen") << seen << '\n';
    return 0;
}

TEST_F(Processes, FourWritersLeaveEveryRowOnceWithItsLastValue) {
    // The control file goes with its last user: this one keeps it, and its counters, for the check.
    TControlStream holder(host.File(kControlFileName));
    std::vector<pid_t> children;
    std::vector<std::unique_ptr<Turn>> go, done, check;
    for (int p = 0; p < kWriters; ++p) {
        go.push_back(std::make_unique<Turn>());
        done.push_back(std::make_unique<Turn>());
        check.push_back(std::make_unique<Turn>());
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int rc = 1;
            try {
                rc = Writer(p, *go[p], *done[p], *check[p], host.File("writer" + std::to_string(p)));
            } catch (...) {
                rc = 9;
            }
            _exit(rc);
        }
        children.push_back(pid);
    }
    for (auto& g : go) g->Give();
    for (auto& d : done) ASSERT_TRUE(d->Take());  // every writer is done
    for (auto& c : check) c->Give();
    for (pid_t pid : children) EXPECT_EQ(WaitChild(pid), 0);

    std::map<int32_t, std::string> expected;
    int commits = 0;
    for (int p = 0; p < kWriters; ++p) {
        std::ifstream in(host.File("writer" + std::to_string(p)));
        int n = 0;
        in >> n;
        commits += n;
        int32_t id;
        std::string name;
        while (in >> id >> name) expected[id] = name;
    }
    ASSERT_FALSE(expected.empty());
    for (int p = 0; p < kWriters; ++p) {
        int seen = -1;
        std::ifstream(host.File("writer" + std::to_string(p) + ".seen")) >> seen;
        EXPECT_EQ(seen, static_cast<int>(expected.size())) << "writer " << p;
    }

    Session s = Open();
    TTbTest& t = s.table();
    std::map<int32_t, std::string> found;
    t_TestRecord r;
    t.InitRec(&r);
    std::string filterKey;
    for (std::string key = t.GetFirstKey(&r, '1', '1', filterKey, true); !key.empty();
         key = t.GetNextKey(&r, '1', '1', filterKey, true))
        EXPECT_TRUE(found.emplace(r.Id, r.Name.Str()).second) << "twice: " << r.Id;
    EXPECT_EQ(found, expected);
    for (const auto& [id, name] : expected) {
        t_TestRecord byName;
        t.InitRec(&byName);
        std::string padded = name;
        padded.resize(kNameWidth, KeyFiller);
        EXPECT_EQ(t.GetRec(&byName, '2', Id(id / 1000) + padded), 0) << id;
        EXPECT_EQ(+byName.Id, id);
    }
    EXPECT_EQ(s.db->RecordCount(s.db->GetDbHandle()), static_cast<int>(expected.size()) + 1);
    EXPECT_EQ(Revision(), commits);
}

// ---------------------------------------------------------------------------------------------
// A record changed by another process since it was read

struct ConflictCase {
    const char* name;
    int answer;
    const char* stored;
};

class ProcessConflict : public Processes, public ::testing::WithParamInterface<ConflictCase> {};

TEST_P(ProcessConflict, TheUserDecidesWhetherToOverwrite) {
    {
        Session s = Open();
        ASSERT_TRUE(Put(s.table(), 0, 1, "Alt"));
    }
    Turn opened, written;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int rc = 1;
        try {
            SetSystemInfoServices(std::make_shared<OtherUser>());
            if (opened.Take()) {
                Session s = Open();
                rc = Put(s.table(), 1, 1, "Kind") ? 0 : 2;
            }
        } catch (...) {
            rc = 9;
        }
        written.Give();
        _exit(rc);
    }
    iDK_ConcurrencyDetectionOn();
    Session s = Open();
    t_TestRecord r = Read(s.table(), 1);
    ASSERT_EQ(r.Name.Str(), "Alt");
    opened.Give();
    ASSERT_TRUE(written.Take());
    EXPECT_EQ(WaitChild(pid), 0);

    host.tables.Host->Answers = {GetParam().answer};
    r.Name.Assign("Mein");
    s.table().UpDateRec(&r, '1', Id(1));
    ASSERT_EQ(host.tables.Host->Questions.size(), 1u);
    EXPECT_NE(host.tables.Host->Questions[0].find("wurde bereits am"), std::string::npos);
    EXPECT_EQ(Read(s.table(), 1).Name.Str(), GetParam().stored);
    EXPECT_EQ(s.db->GetLocked(), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, ProcessConflict,
                         ::testing::Values(ConflictCase{"No", mrNo, "Kind"}, ConflictCase{"Yes", mrYes, "Mein"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A holder that is killed

struct KilledHolder {
    const char* name;
    bool recordLock;
};

class ProcessKilled : public Processes, public ::testing::WithParamInterface<KilledHolder> {};

TEST_P(ProcessKilled, DoesNotBlockTheOthers) {
    {
        Session s = Open();
        ASSERT_TRUE(Put(s.table(), 0, 1, "Eins"));
    }
    Turn held;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Session s = Open();
        s.table().SetKeyString(s.table().GetDbRecord(), '1', Id(1));
        const int rc = GetParam().recordLock ? s.db->Lock(&s.table()) : s.db->LockDb(false);
        if (rc != 0) _exit(1);
        held.Give();
        sleep(60);  // until killed
        _exit(0);
    }
    ASSERT_TRUE(held.Take());
    {
        // While the holder lives, nobody else gets the lock.
        Session s = Open();
        s.table().SetKeyString(s.table().GetDbRecord(), '1', Id(1));
        ASSERT_TRUE(s.db->DbOpen(&s.table()));
        if (GetParam().recordLock)
            EXPECT_EQ(s.db->Lock(&s.table()), DK_RECORD_LOCKED);
        else
            EXPECT_NE(iDK_TryWriteLock(s.db->GetDbHandle(), s.db->GetDbData()->GetuDbLockID(), kDbLockKey), 0);
    }
    kill(pid, SIGKILL);
    EXPECT_EQ(WaitChild(pid), 100 + SIGKILL);

    Session s = Open();
    const auto start = Clock::now();
    s.table().SetKeyString(s.table().GetDbRecord(), '1', Id(1));
    EXPECT_EQ(s.db->Lock(&s.table()), 0);
    EXPECT_EQ(s.db->UnLock(&s.table()), 0);
    ASSERT_TRUE(Put(s.table(), 1, 1, "Zwei"));
    EXPECT_EQ(Read(s.table(), 1).Name.Str(), "Zwei");
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLockWaitTimeoutMs));
}

INSTANTIATE_TEST_SUITE_P(Locks, ProcessKilled,
                         ::testing::Values(KilledHolder{"WriteLock", false}, KilledHolder{"RecordLock", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Processes, AKeyLockedByAnotherProcessIsStillFound) {
    {
        Session s = Open();
        ASSERT_TRUE(Put(s.table(), 0, 1, "Eins"));
    }
    Turn held, done;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Session s = Open();
        s.table().SetKeyString(s.table().GetDbRecord(), '1', Id(1));
        if (s.db->Lock(&s.table()) != 0) _exit(1);
        held.Give();
        done.Take();
        _exit(0);
    }
    ASSERT_TRUE(held.Take());
    Session s = Open();
    t_TestRecord r;
    s.table().InitRec(&r);
    const auto start = Clock::now();
    EXPECT_EQ(s.table().GetFirstKeyEx(&r, '1', '1', Id(1)), Id(1));
    EXPECT_EQ(s.table().GetLastRecPos(), kFirstBlockPosition + kInfoRecordSize);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLockWaitTimeoutMs));
    // The other process's lock is still there.
    s.table().SetKeyString(s.table().GetDbRecord(), '1', Id(1));
    EXPECT_EQ(s.db->Lock(&s.table()), DK_RECORD_LOCKED);
    done.Give();
    EXPECT_EQ(WaitChild(pid), 0);
}

// ---------------------------------------------------------------------------------------------
// One new database made by several processes at once

TEST_F(Processes, ProcessesCreatingOneNewDatabaseTogetherAllWriteToIt) {
    constexpr int kCreators = 4, kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        const std::string folder = host.File("new" + std::to_string(round) + "/");
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        Turn go;
        std::vector<pid_t> children;
        for (int p = 0; p < kCreators; ++p) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                int rc = 1;
                try {
                    TStdDbPtr db = host.Open(folder);
                    TStdTBPtr table(new TTbTest(db->Interface(), kTestTableLetter, 200, kTestRecordSize));
                    if (!go.Take()) _exit(2);
                    rc = Put(static_cast<TTbTest&>(*table), 0, p + 1, "p" + std::to_string(p)) ? 0 : 3;
                    table.reset();
                } catch (...) {
                    rc = 9;
                }
                _exit(rc);
            }
            children.push_back(pid);
        }
        for (int p = 0; p < kCreators; ++p) go.Give();  // all start at once
        for (pid_t pid : children) EXPECT_EQ(WaitChild(pid), 0) << "round " << round;

        TStdDbPtr db = host.Open(folder);
        TStdTBPtr tablePtr(new TTbTest(db->Interface(), kTestTableLetter, 200, kTestRecordSize));
        TTbTest& t = static_cast<TTbTest&>(*tablePtr);
        std::set<std::string> names;
        t_TestRecord r;
        t.InitRec(&r);
        std::string filterKey;
        for (std::string key = t.GetFirstKey(&r, '1', '1', filterKey, true); !key.empty();
             key = t.GetNextKey(&r, '1', '1', filterKey, true))
            names.insert(r.Name.Str());
        EXPECT_EQ(names, (std::set<std::string>{"p0", "p1", "p2", "p3"})) << "round " << round;
        tablePtr.reset();
    }
}

}  // namespace
