// Several processes on one database file: writers taking turns under the write lock, a record
// changed by another process since it was read, and holders of locks that die.

#include "StdDbHost.h"
#include "TableWalkCases.h"

#include "dbaccess/ControlFile.h"
#include "dbaccess/DatabaseTypes.h"
#include "dbaccess/StdDbData.h"
#include "dbaccess/WriteMark.h"
#include "dbaccess/io_Y32.h"
#include "dbkernel/ChangeLog.h"
#include "dbkernel/DbKernel.h"
#include "foundation/SystemInfoServices.h"
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>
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
        host.RegisterInfoTable();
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
    // The ids of a walk by index '1'.
    static std::set<int32_t> IdsInKeyOrder(TTbTest& t) {
        std::set<int32_t> ids;
        t_TestRecord r;
        t.InitRec(&r);
        std::string filterKey;
        for (std::string key = t.GetFirstKey(&r, '1', '1', filterKey, true); !key.empty();
             key = t.GetNextKey(&r, '1', '1', filterKey, true))
            ids.insert(r.Id);
        return ids;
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

// Writes row `id` (an existing one read first) with a group and name: 0, 4 when the existing row
// was not found, 5 when the write failed.
int WriteRow(TTbTest& t, int32_t id, bool existing, int32_t gruppe, const std::string& name) {
    t_TestRecord r;
    t.InitRec(&r);
    if (existing && t.GetRec(&r, '1', Id(id)) != 0) return 4;
    r.Gruppe = gruppe;
    r.Name.Assign(name);
    t.UpDateRec(&r, '1', Id(id));
    return t.GetLastError() == 0 ? 0 : 5;
}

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
            if (int rc = WriteRow(t, id, kind != 0, p + 1, name)) return rc;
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
    std::ofstream(report + ".seen") << IdsInKeyOrder(t).size() << '\n';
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
// Writers beside one that is killed again and again

constexpr int kSteadyWriters = 3;
constexpr int kSteadyOperations = 60;
constexpr int kKills = 6;

// One journal line per step, in one write each: "T <kind> <id> <name>" before a write, "D" after it
// returned. A write killed before its "D" is the one a killed process may have left half done.
void Journal(int fd, const std::string& line) {
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
}

// Inserts, updates (a new name, so index '2' changes too) and deletes of rows of its own; ids
// (p * 100 + run) * 1000 + n, so that a run never touches a row a killed run left half written.
int MixedWriter(TTbTest& t, int p, int run, int operations, const std::string& journal) {
    const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return 2;
    std::mt19937 random(static_cast<unsigned>(p * 1000 + run));
    std::vector<int32_t> rows;
    int next = 0;
    for (int op = 0; op < operations; ++op) {
        const int choice = static_cast<int>(random() % 5);  // two in five insert, one deletes
        const int kind = rows.size() < 3 || choice < 2 ? 0 : choice < 4 ? 1 : 3;
        const size_t at = rows.empty() ? 0 : random() % rows.size();
        std::string name = "p";
        name += std::to_string(p) + "r" + std::to_string(run) + "o" + std::to_string(op);
        if (kind == 3) {
            const int32_t id = rows[at];
            Journal(fd, "T D " + std::to_string(id) + " -\n");
            if (!t.DeleteRec('1', Id(id)) || t.GetLastError() != 0) return 3;
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(at));
        } else {
            const int32_t id = kind == 0 ? (p * 100 + run) * 1000 + ++next : rows[at];
            Journal(fd, std::string("T ") + (kind == 0 ? "I " : "U ") + std::to_string(id) + " " + name + "\n");
            if (int rc = WriteRow(t, id, kind != 0, p + 1, name)) return rc;
            if (kind == 0) rows.push_back(id);
        }
        Journal(fd, "D\n");
    }
    ::close(fd);
    return 0;
}

// The rows every returned write left, and the ids of rows whose last write may be half done.
struct Outcome {
    std::map<int32_t, std::pair<int32_t, std::string>> rows;  // id -> (group, name)
    std::set<int32_t> unsettled;
};

void Replay(const std::string& journal, int32_t group, Outcome& out) {
    std::ifstream in(journal);
    std::string line, kind, name;
    int32_t id = 0;
    bool pending = false;
    while (std::getline(in, line)) {
        if (line == "D") {
            if (!pending) continue;
            pending = false;
            if (kind == "D") out.rows.erase(id);
            else out.rows[id] = {group, name};
            continue;
        }
        std::istringstream step(line.substr(2));
        step >> kind >> id >> name;
        pending = true;
    }
    if (pending) {
        out.unsettled.insert(id);
        out.rows.erase(id);  // the write may or may not have happened
    }
}

// Live records of the test table in the data file by position, walked block by block.
std::map<int32_t, int32_t> RecordsInDataFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<int32_t, int32_t> records;  // position -> id
    size_t pos = 80;
    while (pos + 5 <= bytes.size()) {
        int32_t length = 0;
        std::memcpy(&length, bytes.data() + pos, 4);
        if (length == 0 || length == INT32_MIN) break;
        if (length > 0 && bytes[pos + 4] == kTestTableLetter && pos + 52 <= bytes.size()) {
            int32_t id = 0;
            std::memcpy(&id, bytes.data() + pos + 48, 4);
            records[static_cast<int32_t>(pos)] = id;
        }
        pos += static_cast<size_t>(length > 0 ? length : -static_cast<int64_t>(length));
    }
    EXPECT_EQ(pos, bytes.size()) << "the blocks of the data file end at its end";
    return records;
}

// The positions the keys of an index lead to, with their key texts.
std::map<int32_t, std::string> KeysOfIndex(int handle, char index) {
    std::map<int32_t, std::string> keys;
    std::string key(kKeyTextSize, KeyFiller);
    key[0] = kTestTableLetter;
    key[1] = index;
    key[kKeyLength] = '\0';
    int32_t pos = 0;
    for (int r = iDK_KeyFirstMatch(handle, key.data(), pos); r == 0 && key[0] == kTestTableLetter && key[1] == index;
         r = iDK_KeyNext(handle, key.data(), pos))
        EXPECT_TRUE(keys.emplace(pos, key.substr(0, kKeyLength)).second) << "two keys of one index for " << pos;
    return keys;
}

TEST_F(Processes, WritersBesideOneKilledAtAnyMomentLoseNoReturnedWrite) {
    const std::string data = host.File("LV.YL0"), keys = host.File("LV.YL1");
    auto journal = [&](int p, int run) { return host.File("journal-" + std::to_string(p) + "-" + std::to_string(run)); };
    auto start = [&](int p, int run, int operations) {
        const pid_t pid = fork();
        if (pid == 0) {
            int rc = 1;
            try {
                Session s = Open();
                rc = MixedWriter(s.table(), p, run, operations, journal(p, run));
            } catch (...) {
                rc = 9;
            }
            _exit(rc);
        }
        return pid;
    };
    std::vector<pid_t> steady;
    for (int p = 0; p < kSteadyWriters; ++p) steady.push_back(start(p, 0, kSteadyOperations));
    // The fourth writer is killed at moments from a fixed series, reaching into its open, its reads
    // and its writes, and started again each time; its last run ends on its own.
    const int victim = kSteadyWriters;
    std::mt19937 moments(20261214);
    for (int run = 0; run < kKills; ++run) {
        const pid_t pid = start(victim, run, 1000);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + moments() % 150));
        kill(pid, SIGKILL);
        const int status = WaitChild(pid);
        EXPECT_TRUE(status == 100 + SIGKILL || status == 0) << "run " << run << ": " << status;
    }
    const pid_t last = start(victim, kKills, kSteadyOperations);
    for (pid_t pid : steady) EXPECT_EQ(WaitChild(pid), 0);
    EXPECT_EQ(WaitChild(last), 0);

    Outcome outcome;
    for (int p = 0; p < kSteadyWriters; ++p) Replay(journal(p, 0), p + 1, outcome);
    for (int run = 0; run <= kKills; ++run) Replay(journal(victim, run), victim + 1, outcome);
    // Only a killed run leaves a write unsettled.
    for (int32_t id : outcome.unsettled) EXPECT_EQ(id / 1000 / 100, victim) << id;
    ASSERT_GT(outcome.rows.size(), 40u);

    // A write that a kill cut off is repaired by the open; otherwise the database opens as it is:
    // no rebuild replaced its files.
    const bool marked = DataFileMarked(data);
    struct stat dataBefore {}, keysBefore {};
    ASSERT_EQ(::stat(data.c_str(), &dataBefore), 0);
    ASSERT_EQ(::stat(keys.c_str(), &keysBefore), 0);
    Session s = Open();
    ASSERT_TRUE(s.db->DbOpen(&s.table()));
    EXPECT_FALSE(DataFileMarked(data)) << "the repair failed";
    struct stat dataAfter {}, keysAfter {};
    ASSERT_EQ(::stat(data.c_str(), &dataAfter), 0);
    ASSERT_EQ(::stat(keys.c_str(), &keysAfter), 0);
    if (!marked) {
        EXPECT_EQ(dataAfter.st_ino, dataBefore.st_ino);
        EXPECT_EQ(keysAfter.st_ino, keysBefore.st_ino);
    }

    // Every returned write, by both indexes.
    TTbTest& t = s.table();
    for (const auto& [id, row] : outcome.rows) {
        t_TestRecord byId = Read(t, id);
        EXPECT_EQ(+byId.Id, id);
        EXPECT_EQ(byId.Name.Str(), row.second) << id;
        t_TestRecord byName;
        t.InitRec(&byName);
        std::string padded = row.second;
        padded.resize(kNameWidth, KeyFiller);
        EXPECT_EQ(t.GetRec(&byName, '2', Id(row.first) + padded), 0) << id;
        EXPECT_EQ(+byName.Id, id);
    }

    // The data file and both indexes name the same records: every live record has its keys, every
    // key leads to a live record of its id. A row whose last write was killed is left out.
    const auto records = RecordsInDataFile(data);
    const int handle = s.db->GetDbHandle();
    for (char index : {'1', '2'}) {
        const auto found = KeysOfIndex(handle, index);
        std::set<int32_t> indexed;
        for (const auto& [pos, key] : found) {
            const auto record = records.find(pos);
            ASSERT_NE(record, records.end()) << "index " << index << " leads into no record: " << key;
            if (outcome.unsettled.count(record->second)) continue;
            EXPECT_TRUE(outcome.rows.count(record->second)) << "index " << index << ": " << record->second;
            indexed.insert(pos);
        }
        for (const auto& [pos, id] : records) {
            if (!outcome.unsettled.count(id)) {
                EXPECT_TRUE(indexed.count(pos)) << "index " << index << ": " << id;
            }
        }
    }
    std::set<int32_t> live;
    for (const auto& [pos, id] : records) {
        if (!outcome.unsettled.count(id)) {
            EXPECT_TRUE(live.insert(id).second) << "twice in the data file: " << id;
        }
    }
    EXPECT_EQ(live.size(), outcome.rows.size());
}

// ---------------------------------------------------------------------------------------------
// A writer killed beside another, in one fixed interleaving

// Whether index '2' leads to row `id` under `gruppe` and `name`.
bool FoundByGroupAndName(TTbTest& t, int32_t id, int32_t gruppe, const std::string& name) {
    t_TestRecord r;
    t.InitRec(&r);
    std::string padded = name;
    padded.resize(kNameWidth, KeyFiller);
    return t.GetRec(&r, '2', Id(gruppe) + padded) == 0 && r.Id == id;
}

// A name of one letter and a number.
std::string Tagged(char letter, int number) { return std::string(1, letter) + std::to_string(number); }

// A writer is killed after its n-th file write of an update, for every n, while another process
// holds the database; the holder then writes rows of its own, answered 0, and leaves. The next
// open, alone, repairs the database: the mark is gone, every answered write stands by both indexes,
// and the killed update's row is as before or as after it.
TEST_F(Processes, AWriteKilledBesideAnotherIsRepairedByTheNextOpenAlone) {
    const std::string data = host.File("LV.YL0");
    {
        Session s = Open();
        for (int32_t id = 1; id <= 5; ++id) ASSERT_EQ(WriteRow(s.table(), id, false, 1, Tagged('a', id)), 0);
    }
    std::pair<int32_t, std::string> row3{1, "a3"};
    int repairs = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("killed after write " + std::to_string(n));
        const std::string killedName = Tagged('k', n), holderName = Tagged('h', n);
        Turn opened, write;
        const pid_t holder = fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            int rc = 1;
            try {
                Session s = Open();
                if (s.db->DbOpen(&s.table())) {
                    opened.Give();
                    rc = write.Take() ? 0 : 2;
                    if (rc == 0) rc = WriteRow(s.table(), 100 + n, false, 3, holderName);
                    if (rc == 0) rc = WriteRow(s.table(), 1, true, 1, holderName);
                }
            } catch (...) {
                rc = 9;
            }
            _exit(rc);
        }
        ASSERT_TRUE(opened.Take());
        const pid_t victim = fork();
        ASSERT_GE(victim, 0);
        if (victim == 0) {
            int rc = 1;
            try {
                Session s = Open();
                if (s.db->DbOpen(&s.table())) {
                    const StopAfterNthWrite stop(s.db->GetDbHandle(), n);
                    rc = WriteRow(s.table(), 3, true, 2, killedName);
                }
            } catch (...) {
                rc = 9;
            }
            _exit(rc);
        }
        const int status = WaitChild(victim);
        ASSERT_TRUE(status == 0 || status == 100 + SIGKILL) << status;
        write.Give();
        ASSERT_EQ(WaitChild(holder), 0);
        if (DataFileMarked(data)) ++repairs;

        Session s = Open();
        ASSERT_TRUE(s.db->DbOpen(&s.table()));
        EXPECT_FALSE(DataFileMarked(data)) << "the repair failed";
        TTbTest& t = s.table();
        for (int32_t id = 101; id <= 100 + n; ++id) {
            EXPECT_EQ(+Read(t, id).Id, id);
            EXPECT_TRUE(FoundByGroupAndName(t, id, 3, Tagged('h', id - 100))) << id;
        }
        EXPECT_EQ(Read(t, 1).Name.Str(), holderName);
        EXPECT_TRUE(FoundByGroupAndName(t, 1, 1, holderName));
        for (int32_t id : {2, 4, 5}) EXPECT_TRUE(FoundByGroupAndName(t, id, 1, Tagged('a', id))) << id;
        const t_TestRecord found = Read(t, 3);
        const std::pair<int32_t, std::string> now{found.Gruppe, found.Name.Str()};
        EXPECT_TRUE(now == row3 || now == std::make_pair(int32_t{2}, killedName)) << now.second;
        EXPECT_TRUE(FoundByGroupAndName(t, 3, now.first, now.second));
        row3 = now;
        if (status == 0) break;  // the update ran to its end
    }
    EXPECT_GE(repairs, 3);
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
// A writer that the node caches' change log does not name

// Writes the row `id` anew, in group `gruppe`, named "n<id>".
bool Insert(TTbTest& t, int32_t id, int32_t gruppe) {
    std::string name = "n";
    name += std::to_string(id);
    return WriteRow(t, id, false, gruppe, name) == 0;
}

struct UnloggedCase {
    const char* name;
    bool networkFolder;  // the writer sees the folder as a network folder and keeps no log
};
class UnloggedWriter : public Processes, public ::testing::WithParamInterface<UnloggedCase> {};

// Another process, with a change log of its own (another /dev/shm) or none, opens the database,
// writes rows between the ones this process holds in its caches and closes it again, all between
// two writes of this process. This one's next writes go into the tree as the other left it, and
// every row of both is found by both indexes.
TEST_P(UnloggedWriter, ThatComesAndGoesBetweenTwoWritesIsSeenByTheNext) {
    constexpr int kRows = 300;
    const std::string shm = host.File("shm");
    ASSERT_EQ(mkdir(shm.c_str(), 0700), 0);
    Turn go;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (!go.Take()) _exit(2);
        if (GetParam().networkFolder) SetNetworkFolders({host.File("")});
        else SetChangeLogFolder(shm);
        int rc = 0;
        try {
            Session s = Open();
            for (int i = 0; i < kRows && rc == 0; ++i)
                if (!Insert(s.table(), 2 * i + 1, 2)) rc = 3;
        } catch (...) {
            rc = 9;
        }
        _exit(rc);
    }
    Session s = Open();
    TTbTest& t = s.table();
    for (int i = 0; i < kRows; ++i) ASSERT_TRUE(Insert(t, 2 * i + 2, 1));
    ASSERT_EQ(IdsInKeyOrder(t).size(), static_cast<size_t>(kRows));  // this process's caches hold the tree
    go.Give();
    ASSERT_EQ(WaitChild(pid), 0);

    for (int i = 0; i < 50; ++i) ASSERT_TRUE(Insert(t, 2 * kRows + 1 + i, 1));
    const std::set<int32_t> ids = IdsInKeyOrder(t);
    EXPECT_EQ(ids.size(), static_cast<size_t>(3 * kRows + 50 - kRows));
    for (int32_t id = 1; id <= 2 * kRows + 50; ++id) {
        EXPECT_EQ(ids.count(id), 1u) << id;
        t_TestRecord byName;
        t.InitRec(&byName);
        std::string name = "n" + std::to_string(id);
        name.resize(kNameWidth, KeyFiller);
        const int32_t gruppe = id <= 2 * kRows && id % 2 == 1 ? 2 : 1;
        EXPECT_EQ(t.GetRec(&byName, '2', Id(gruppe) + name), 0) << id;
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, UnloggedWriter,
                         ::testing::Values(UnloggedCase{"WithAnotherLog", false}, UnloggedCase{"WithoutLog", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// An insert through the database type's record hook

// How long the first writer stays held in its hook while the second may pass its duplicate test.
constexpr int kHookHoldMs = 500;

// Two processes insert a row of one id into the database through a record hook that writes the
// record with its keys. The first is held in its hook, after its duplicate test and before its
// write, while the second inserts: the second passes no test before the first's write, so it
// answers the duplicate and the row is stored once.
TEST_F(Processes, AnInsertThroughTheRecordHookIsTestedAndWrittenUnderOneLock) {
    Turn firstHeld, firstGo, secondInHook;
    static bool holdInHook = false;
    static Turn* heldTurn = nullptr;
    static Turn* goTurn = nullptr;
    static Turn* secondTurn = nullptr;
    heldTurn = &firstHeld, goTurn = &firstGo, secondTurn = &secondInHook;
    TDatabaseTypeEntry entry = GetDatabaseType(kTestDbLetter);
    entry.RecordHookKind = 2;
    entry.RecordHook2 = [](int handle, char, TStdTB* table, uint16_t) {
        if (holdInHook) {
            heldTurn->Give();
            if (!goTurn->Take()) return DK_IO_ERROR;
        } else {
            secondTurn->Give();
        }
        int32_t pos = 0;
        return iIO_RecordInsert(handle, *table, pos);
    };
    SetDatabaseType(kTestDbLetter, entry);
    // 0 written, 42 refused as a duplicate, else what went wrong.
    auto insert = [this](bool hold, const std::string& name) {
        const pid_t pid = fork();
        if (pid != 0) return pid;
        int rc = 9;
        try {
            holdInHook = hold;
            Session s = Open();
            if (!s.db->DbOpen(&s.table())) _exit(4);
            t_TestRecord r;
            s.table().InitRec(&r);
            r.Id = 5;
            r.Gruppe = 1;
            r.Name.Assign(name);
            s.table().SetTbRecord(&r);
            const bool written = s.db->InsertRec(&s.table());
            const int status = s.db->GetError();
            rc = written && status == 0 ? 0 : status == DK_DUPLICATE_KEY ? 42 : 3;
        } catch (...) {
        }
        _exit(rc);
    };
    const pid_t first = insert(true, "Erster");
    ASSERT_GE(first, 0);
    ASSERT_TRUE(firstHeld.Take());
    const pid_t second = insert(false, "Zweiter");
    ASSERT_GE(second, 0);
    // The second reaches its hook only when it passed its test while the first was held.
    pollfd p{secondInHook.fd[0], POLLIN, 0};
    const bool secondPassed = poll(&p, 1, kHookHoldMs) == 1;
    firstGo.Give();
    EXPECT_EQ(WaitChild(first), 0);
    EXPECT_EQ(WaitChild(second), 42);
    EXPECT_FALSE(secondPassed);

    Session s = Open();
    EXPECT_EQ(WalkById(s.table(), nullptr), std::vector<int32_t>{5});
    EXPECT_EQ(Read(s.table(), 5).Name.Str(), "Erster");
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

