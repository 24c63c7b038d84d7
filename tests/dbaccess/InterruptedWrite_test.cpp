// A writer killed right after its n-th write to the data or key file inside one write of the table,
// for every n of an insert, an update in place, an update that moves the record and a delete: the
// database opens, every write that returned before is there and found by every index, the
// interrupted row is there once (as it was, or as it was to become; of two copies the one whose
// write completed) or not at all, and it can be updated and deleted like any other row. The same
// with other processes writing the row beside a holder after the stop, and with the n-th write,
// flush or lock call failing instead of a stop.

#include "StdDbHost.h"

#include "dbaccess/io_Y32.h"
#include "dbaccess/tb_Info.h"
#include "dbkernel/DataFileFormat.h"
#include "dbkernel/DbFileIo.h"
#include "dbkernel/DbHandleTable.h"
#include "dbkernel/DbKernel.h"
#include "dbkernel/DbLocks.h"
#include "dbaccess/WriteMark.h"
#include "platform/date_time.h"
#include "support/DiskTempDir.h"
#include "support/FileFaults.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

using namespace stddbtest;
namespace fs = std::filesystem;

namespace {

std::string Id(int32_t id) { return IntToKey(11, id); }

struct Row {
    int32_t id, gruppe;
    std::string name;
    bool operator==(const Row&) const = default;
};

// ---- the database as one process sees it ----

struct OpenDb : OpenTestDb {
    using OpenTestDb::OpenTestDb;

    int Put(const Row& row) {
        t_TestRecord r;
        Table().InitRec(&r);
        Table().GetRec(&r, '1', Id(row.id));
        if (r.Id == NoId) Table().InitRec(&r);
        r.Gruppe = row.gruppe;
        r.Name.Assign(row.name);
        Table().UpDateRec(&r, '1', Id(row.id));
        return Table().GetLastError();
    }
    int Delete(int32_t id) { return Table().DeleteRec('1', Id(id)) ? 0 : std::max(Table().GetLastError(), 1); }
    // The row under `id` read by index '1', if any.
    std::optional<Row> ById(int32_t id) {
        t_TestRecord r;
        Table().InitRec(&r);
        if (Table().GetRec(&r, '1', Id(id)) != 0) return std::nullopt;
        return Row{r.Id, r.Gruppe, std::string(r.Name.View())};
    }
    // Whether index '2' leads to the row with `id` under the key of `row`.
    bool ByGroupAndName(const Row& row) {
        t_TestRecord r;
        Table().InitRec(&r);
        std::string name = row.name;
        name.resize(kNameWidth, KeyFiller);
        return Table().GetRec(&r, '2', Id(row.gruppe) + name) == 0 && r.Id == row.id;
    }
    int32_t Keys(const char* prefix) {
        int32_t count = -1;
        iDK_MatchesCount(Handle(), prefix, 2, false, count);
        return count;
    }
};

// A row stored with `length` bytes, as an older, shorter layout left it; its update moves it.
void PutShortRow(OpenDb& open, const Row& row, int32_t length) {
    t_TestRecord r;
    open.Table().InitRec(&r);
    r.Id = row.id;
    r.Gruppe = row.gruppe;
    r.Name.Assign(row.name);
    r.Header.RecLen = length;
    r.Header.RecTyp = kTestTableLetter;
    int32_t pos = 0;
    ASSERT_EQ(iDK_RecordInsert(open.Handle(), &r, length, pos, true, length), 0);
    open.Table().SetTbRecord(&r);
    t_paIndexes keys = NewRecordIndexes(*open.db);
    BuildRecordKeys(open.Table(), keys);
    ASSERT_EQ(InsertRecordKeys(open.Handle(), *keys, pos), 0);
}

std::vector<char> Header(const std::string& dataFile) {
    std::vector<char> bytes(kFirstBlockPosition);
    std::ifstream(dataFile, std::ios::binary).read(bytes.data(), kFirstBlockPosition);
    return bytes;
}

// The positions that index '1' of the key file of `base` (folder + "LV.YL") names for row `id`.
std::vector<int32_t> NamedPositions(const std::string& base, int32_t id) {
    std::vector<int32_t> named;
    int handle = -1;
    if (iDK_DbOpenEx(kTestDbLetter, base, handle, false, true) != 0) return named;
    const std::string prefix = std::string{kTestTableLetter, '1'} + Id(id);
    char key[kKeyTextSize + 1] = {};
    std::memset(key, KeyFiller, kKeyLength);
    std::memcpy(key, prefix.data(), prefix.size());
    int32_t pos = 0;
    for (int rc = iDK_KeyFirstMatch(handle, key, pos); rc == 0 && std::memcmp(key, prefix.data(), prefix.size()) == 0;
         rc = iDK_KeyNext(handle, key, pos))
        named.push_back(pos);
    iDK_DbClose(handle);
    return named;
}

// The live copies of the test table's row `id` in the data file, read past the key file; `named`
// when index '1' of the key file names the copy's position.
struct Copy {
    Row row;
    TDateTime lastModified;
    bool named;
    int32_t position;
};
std::vector<Copy> CopiesInDataFile(const std::string& base, int32_t id) {
    std::vector<Copy> copies;
    const std::vector<int32_t> named = NamedPositions(base, id);
    const int fd = ::open((base + "0").c_str(), O_RDONLY | O_CLOEXEC);
    TRawRecordWalk walk;
    void* record = nullptr;
    int size = 0;
    for (int rc = GetPureFirstRecord(walk, fd, record, size); rc == 0; rc = GetPureNextRecord(walk, fd, record, size)) {
        if (size < 67) continue;
        t_TestRecord r{};
        std::memcpy(static_cast<void*>(&r), record, std::min<size_t>(static_cast<size_t>(size), sizeof r));
        if (r.Header.RecTyp != kTestTableLetter || r.Id != id) continue;
        const int32_t pos = walk.FilePos - size;
        copies.push_back({{r.Id, r.Gruppe, std::string(r.Name.View())},
                          r.Header.LastModified,
                          std::find(named.begin(), named.end(), pos) != named.end(), pos});
    }
    FreeWalkRecord(record);
    ::close(fd);
    return copies;
}

// The journal of the writes in flight that the data file `dataFile` holds.
TWriteJournal JournalOf(const std::string& dataFile) {
    const int fd = ::open(dataFile.c_str(), O_RDONLY | O_CLOEXEC);
    TWriteJournal journal = WriteJournalOf(fd);
    ::close(fd);
    return journal;
}

// Of two or more copies, the one that stands for the row: one that no write in flight changed
// (`journal`) over one that a cut write took or freed; then the one the key file names; of copies
// alike in both, the one stamped later.
std::optional<Row> Completed(const std::vector<Copy>& copies, const TWriteJournal& journal) {
    if (copies.size() < 2) return std::nullopt;
    return std::max_element(copies.begin(), copies.end(), [&](const Copy& a, const Copy& b) {
               const bool cutA = journal.Holds(a.position), cutB = journal.Holds(b.position);
               if (cutA != cutB) return cutA;
               return a.named != b.named ? b.named : a.lastModified < b.lastModified;
           })->row;
}

const std::vector<Row> kRows = {{1, 1, "Eins"}, {2, 1, "Zwei"}, {3, 2, "Drei"}, {4, 2, "Vier"}, {5, 3, "Fuenf"}};
const Row kShort{7, 3, "Kurz"};
constexpr int32_t kShortLength = 100;

struct Operation {
    const char* what;
    int32_t id;
    std::optional<Row> before, after;
};
const Operation kOperations[] = {
    {"insert", 8, std::nullopt, Row{8, 2, "Neu"}},
    {"update in place", 3, Row{3, 2, "Drei"}, Row{3, 4, "Geaendert"}},
    {"update that moves the record", 7, kShort, Row{7, 1, "Bewegt"}},
    {"delete", 5, Row{5, 3, "Fuenf"}, std::nullopt},
};

class InterruptedWrite : public ::testing::Test {
protected:
    InterruptedWrite() = default;
    // The data folder below `root`.
    explicit InterruptedWrite(const std::string& root) : host(root) {}

    void SetUp() override {
        host.RegisterInfoTable();
        {
            OpenDb open(host);
            ASSERT_TRUE(open.db->DbOpen(nullptr));
            for (const Row& row : kRows) ASSERT_EQ(open.Put(row), 0);
            // A free block before the short row: a moved record lands in front of its old copy.
            ASSERT_EQ(open.Put({6, 3, "Sechs"}), 0);
            PutShortRow(open, kShort, kShortLength);
            ASSERT_EQ(open.Delete(6), 0);
        }
        saved = host.File("saved");
        fs::create_directory(saved);
        for (const char* part : {"0", "1"}) fs::copy_file(File(part), saved + "/" + part);
    }
    void Restore() {
        for (const char* name : {"LV.YL2", "DATA.YDC", "DB_TEMP.YL0", "DB_TEMP.YL1", "DB_TEMP.YLR"})
            fs::remove(host.File(name));
        for (const char* part : {"0", "1"})
            fs::copy_file(saved + "/" + part, File(part), fs::copy_options::overwrite_existing);
    }
    std::string File(const char* suffix) { return host.File(std::string("LV.YL") + suffix); }

    // Runs the operation in a child that stops after its `stopAfter`-th write; true when the
    // child was stopped (false: the operation ended with fewer writes).
    bool RunStopped(const Operation& op, int stopAfter, int secondsAhead = 1) {
        const pid_t child = fork();
        if (child == 0) {
            // Every stamp of the child later than the rows before it, and every one different.
            const TDateTime start = Now() + secondsAhead / 86400.0;
            SetClockSource([start, tick = 0]() mutable { return start + ++tick / 86400000.0; });
            int rc = 1;
            {
                OpenDb open(host);
                if (open.db->DbOpen(nullptr)) {
                    const StopAfterNthWrite stop(open.Handle(), stopAfter);
                    rc = op.after ? open.Put(*op.after) : open.Delete(op.id);
                }
            }
            _exit(rc == 0 ? 0 : 1);
        }
        const int status = WaitChild(child);
        if (status == 100 + SIGKILL) return true;
        EXPECT_EQ(status, 0) << "the operation failed without a stop";
        return false;
    }

    // Another process that has the database open until it is let go.
    struct Bystander {
        Turn opened, leave;
        pid_t pid = -1;
        explicit Bystander(StdDbHost& host) {
            pid = fork();
            if (pid == 0) {
                bool ok = false;
                {
                    OpenDb open(host);
                    ok = open.db->DbOpen(nullptr);
                    opened.Give();
                    leave.Take();
                }
                _exit(ok ? 0 : 1);
            }
            opened.Take();
        }
        ~Bystander() { Leave(); }
        void Leave() {
            if (pid <= 0) return;
            leave.Give();
            EXPECT_EQ(WaitChild(pid), 0);
            pid = -1;
        }
    };

    // The rows the operation does not touch, found by both indexes.
    static std::vector<Row> Untouched(const Operation& op) {
        std::vector<Row> rows = kRows;
        rows.push_back(kShort);
        std::erase_if(rows, [&](const Row& r) { return r.id == op.id; });
        return rows;
    }
    static void ExpectUntouched(OpenDb& open, const Operation& op) {
        for (const Row& row : Untouched(op)) {
            EXPECT_EQ(open.ById(row.id), row) << row.id;
            EXPECT_TRUE(open.ByGroupAndName(row)) << row.id;
        }
    }
    // The untouched rows, and the operation's row once as before or as after it by both indexes,
    // every key with its record; the row found.
    static std::optional<Row> ExpectWhole(OpenDb& open, const Operation& op) {
        ExpectUntouched(open, op);
        const std::optional<Row> found = open.ById(op.id);
        EXPECT_TRUE(found == op.before || found == op.after) << (found ? found->name : "none");
        if (found) {
            EXPECT_TRUE(open.ByGroupAndName(*found));
        }
        ExpectKeysInStep(open, static_cast<int32_t>(Untouched(op).size()) + (found ? 1 : 0));
        return found;
    }
    // Every live record of the table once in each index, and no key without its record.
    static void ExpectKeysInStep(OpenDb& open, int32_t live) {
        EXPECT_EQ(open.Keys("T1"), live);
        EXPECT_EQ(open.Keys("T2"), live);
        EXPECT_EQ(open.db->RecordCount(open.Handle()), live + 1);
    }

    StdDbHost host;
    std::string saved;
};

// The same on a disk, for the faults of a flush: the kernel makes no fsync for files in memory, so
// a failing one would never be called there.
class InterruptedWriteOnDisk : public InterruptedWrite {
protected:
    InterruptedWriteOnDisk()
        : InterruptedWrite(testsupport::DiskTempRoot().empty() ? fs::temp_directory_path().string()
                                                               : testsupport::DiskTempRoot()) {}
    void SetUp() override {
        SKIP_WITHOUT_DISK_TEMP_ROOT();
        InterruptedWrite::SetUp();
    }
};

}  // namespace

// The database opened by the next process on its own: it is repaired first.
TEST_F(InterruptedWrite, EveryCompletedWriteStaysAndTheInterruptedRowIsWholeAfterTheNextOpen) {
    for (const Operation& op : kOperations) {
        int stops = 0;
        for (int stopAfter = 1;; ++stopAfter) {
            SCOPED_TRACE(std::string(op.what) + ", stopped after write " + std::to_string(stopAfter));
            Restore();
            if (!RunStopped(op, stopAfter)) {
                // A write that ran to its end leaves the data file's header as it was, byte for byte.
                EXPECT_EQ(Header(File("0")), Header(saved + "/0"));
                break;
            }
            ++stops;
            // Of two copies left in the data file the completed one stands for the row.
            const std::optional<Row> later = Completed(CopiesInDataFile(File(""), op.id), JournalOf(File("0")));

            OpenDb open(host);
            ASSERT_TRUE(open.db->DbOpen(nullptr));
            const std::optional<Row> found = ExpectWhole(open, op);
            if (later) {
                EXPECT_EQ(found, later);
            }
            const auto others = static_cast<int32_t>(Untouched(op).size());

            // The interrupted row takes its next writes.
            const Row again{op.id, 5, "Wieder"};
            EXPECT_EQ(open.Put(again), 0);
            EXPECT_EQ(open.ById(op.id), again);
            EXPECT_TRUE(open.ByGroupAndName(again));
            ExpectKeysInStep(open, others + 1);
            EXPECT_EQ(open.Delete(op.id), 0);
            EXPECT_EQ(open.ById(op.id), std::nullopt);
            EXPECT_FALSE(open.ByGroupAndName(again));
            ExpectKeysInStep(open, others);
        }
        EXPECT_GE(stops, 3) << op.what;
    }
}

// While another process keeps the database open it cannot be repaired: the interrupted row still
// takes its next update and delete, and the repair follows at the first open without the other.
TEST_F(InterruptedWrite, WhileAnotherProcessHoldsTheDatabaseTheRowStillTakesItsNextWrites) {
    for (const Operation& op : kOperations) {
        for (int stopAfter = 1;; ++stopAfter) {
            SCOPED_TRACE(std::string(op.what) + ", stopped after write " + std::to_string(stopAfter));
            Restore();
            Bystander other(host);
            if (!RunStopped(op, stopAfter)) break;
            {
                OpenDb open(host);
                ASSERT_TRUE(open.db->DbOpen(nullptr));
                ExpectUntouched(open, op);
                const Row again{op.id, 5, "Wieder"};
                EXPECT_EQ(open.Put(again), 0);
                EXPECT_EQ(open.ById(op.id), again);
                EXPECT_TRUE(open.ByGroupAndName(again));
                EXPECT_EQ(open.Delete(op.id), 0);
            }
            other.Leave();
            OpenDb open(host);
            ASSERT_TRUE(open.db->DbOpen(nullptr));
            ExpectUntouched(open, op);
            const std::optional<Row> left = open.ById(op.id);
            if (left) {
                EXPECT_TRUE(open.ByGroupAndName(*left));
            }
            ExpectKeysInStep(open, static_cast<int32_t>(Untouched(op).size()) + (left ? 1 : 0));
        }
    }
}

// A rebuild of a database with a write left half done keeps, of two copies of a row, the one that
// stands for it; the other (named by a key or not) is left out and kept in the old data file.
TEST_F(InterruptedWrite, ARebuildKeepsTheCompletedOfTwoCopies) {
    const Operation& move = kOperations[2];
    int rounds = 0;
    for (int stopAfter = 1;; ++stopAfter) {
        SCOPED_TRACE(stopAfter);
        Restore();
        if (!RunStopped(move, stopAfter)) break;
        const std::vector<Copy> copies = CopiesInDataFile(File(""), move.id);
        const std::optional<Row> later = Completed(copies, JournalOf(File("0")));
        if (!later) continue;
        ++rounds;
        // The other copy is what the cut write left: the rebuild leaves it out, keeps the old data
        // file beside the new one and answers so.
        const std::string kept = File("0") + ".old-1";
        {
            OpenDb open(host);
            ASSERT_EQ(open.db->RebuildDB(), DK_DAMAGED);
        }
        EXPECT_TRUE(fs::exists(kept));
        fs::remove(kept);
        EXPECT_EQ(Header(File("0"))[datafile::kWriteMarkOffset], 0);  // the new files carry no mark
        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        EXPECT_EQ(open.ById(move.id), later);
        EXPECT_EQ(open.Keys("T1"), static_cast<int32_t>(kRows.size()) + 1);
    }
    EXPECT_GE(rounds, 1);
}

namespace {

// Runs `work` on the database in a process of its own; its status (0 when the work answered 0).
int InOtherProcess(StdDbHost& host, const std::function<int(OpenDb&)>& work) {
    const pid_t child = fork();
    if (child == 0) {
        int rc = 1;
        try {
            OpenDb open(host);
            if (open.db->DbOpen(nullptr)) rc = work(open);
        } catch (...) {
        }
        _exit(rc == 0 ? 0 : 1);
    }
    return WaitChild(child);
}

}  // namespace

// After the stop, while another process holds the database (so nothing is repaired yet), other
// processes insert the row anew and update it, both answered 0; the open that repairs the
// database afterwards keeps their writes, whatever copy the stopped writer left.
TEST_F(InterruptedWrite, WritesAnsweredAfterAStopSurviveTheLaterRepair) {
    for (const Operation& op : kOperations) {
        for (int stopAfter = 1;; ++stopAfter) {
            SCOPED_TRACE(std::string(op.what) + ", stopped after write " + std::to_string(stopAfter));
            Restore();
            const Row inserted{op.id, 4, "Zuerst"}, updated{op.id, 6, "Zuletzt"};
            {
                Bystander holder(host);
                if (!RunStopped(op, stopAfter)) break;
                EXPECT_EQ(InOtherProcess(host,
                                         [&](OpenDb& o) {
                                             o.Delete(op.id);  // absent already when the stop came late
                                             return o.Put(inserted);
                                         }),
                          0);
                EXPECT_EQ(InOtherProcess(host, [&](OpenDb& o) { return o.Put(updated); }), 0);
                holder.Leave();
            }
            EXPECT_TRUE(DataFileMarked(File("0")));
            OpenDb open(host);
            ASSERT_TRUE(open.db->DbOpen(nullptr));
            ExpectUntouched(open, op);
            EXPECT_EQ(open.ById(op.id), updated);
            EXPECT_TRUE(open.ByGroupAndName(updated));
            EXPECT_FALSE(open.ByGroupAndName(inserted));
            ExpectKeysInStep(open, static_cast<int32_t>(Untouched(op).size()) + 1);
        }
    }
}

// After the stop, while another process holds the database (so nothing is repaired yet), another
// process deletes the row. A copy of it that the stopped writer left and that the key file names
// nowhere is no row after the repair, whatever the delete answered: the open leaves it out, keeps
// the old data file beside the new one and names the copy's position.
TEST_F(InterruptedWrite, ACopyTheKeyFileNamesNowhereIsNoRowAfterTheRepair) {
    const std::string kept = File("0") + ".old-1";
    int leftOver = 0;
    for (const Operation& op : {kOperations[0], kOperations[2]}) {
        for (int stopAfter = 1;; ++stopAfter) {
            SCOPED_TRACE(std::string(op.what) + ", stopped after write " + std::to_string(stopAfter));
            Restore();
            fs::remove(kept);
            int deleted = -1;
            {
                Bystander holder(host);
                if (!RunStopped(op, stopAfter)) break;
                deleted = InOtherProcess(host, [&](OpenDb& o) { return o.Delete(op.id); });
                holder.Leave();
            }
            std::vector<int32_t> unnamed;
            for (const Copy& copy : CopiesInDataFile(File(""), op.id))
                if (!copy.named) unnamed.push_back(copy.position);
            OpenDb open(host);
            ASSERT_TRUE(open.db->DbOpen(nullptr));
            ExpectUntouched(open, op);
            const std::optional<Row> found = open.ById(op.id);
            if (deleted == 0) {
                EXPECT_EQ(found, std::nullopt);
            } else {
                EXPECT_TRUE(found == op.before || found == op.after) << (found ? found->name : "none");
            }
            std::string said;
            for (const std::string& note : open.db->MaintenanceReport().Notes) said += note + "\n";
            for (int32_t pos : unnamed) EXPECT_NE(said.find(std::to_string(pos)), std::string::npos) << said;
            EXPECT_EQ(fs::exists(kept), !unnamed.empty()) << said;
            leftOver += unnamed.empty() ? 0 : 1;
        }
    }
    EXPECT_GT(leftOver, 0);
}

namespace {

struct FaultCase {
    const char* what;
    file_faults::Kind kind;
    int error;
    bool fromThenOn;
};
const FaultCase kWriteFaults[] = {
    {"a write fails", file_faults::Kind::Write, EIO, false},
    {"writes fail from then on", file_faults::Kind::Write, ENOSPC, true},
    {"a flush fails", file_faults::Kind::Sync, EIO, false},
    {"flushes fail from then on", file_faults::Kind::Sync, EIO, true},
};

// Exit statuses of the process that makes the failing call.
constexpr int kAnswered = 0, kFailed = 1, kNotReached = 2;

}  // namespace

// The n-th write or flush of the operation fails, for every n: the row is as before or as after the
// call by every index, or the data file keeps the mark and the next open repairs it to one of
// both. A call answered 0 is there after the repair; one whose flush failed keeps the mark.
TEST_F(InterruptedWriteOnDisk, AFailedFileCallLeavesTheRowWholeOrTheMarkForTheRepair) {
    for (const FaultCase& fault : kWriteFaults) {
        for (const Operation& op : kOperations) {
            int faultsMet = 0;
            for (int nth = 1;; ++nth) {
                SCOPED_TRACE(std::string(op.what) + ", " + fault.what + " at call " + std::to_string(nth));
                Restore();
                const pid_t child = fork();
                if (child == 0) {
                    // A fatal state ends the process as it would without the test's handler: the
                    // call did not answer.
                    int status = kFailed;
                    SetFatalHandler([](const std::string&, const std::string&) { _exit(kFailed); });
                    try {
                        OpenDb open(host);
                        if (open.db->DbOpen(nullptr)) {
                            file_faults::FailNth(fault.kind, nth, fault.error, fault.fromThenOn);
                            int rc = 1;
                            try {
                                rc = op.after ? open.Put(*op.after) : open.Delete(op.id);
                            } catch (...) {
                            }
                            const bool reached = file_faults::Count(fault.kind) >= nth;
                            file_faults::Clear();
                            status = !reached ? kNotReached : rc == 0 ? kAnswered : kFailed;
                        }
                        // Gone without closing: what the call left is what the files hold.
                        _exit(status);
                    } catch (...) {
                    }
                    _exit(status);
                }
                const int status = WaitChild(child);
                if (status == kNotReached) break;
                ++faultsMet;
                ASSERT_TRUE(status == kAnswered || status == kFailed) << status;
                const bool marked = DataFileMarked(File("0"));

                OpenDb open(host);
                ASSERT_TRUE(open.db->DbOpen(nullptr));
                const std::optional<Row> found = ExpectWhole(open, op);
                if (status == kAnswered) {
                    EXPECT_EQ(found, op.after);
                }
                // Writes whose last flush failed may not be on the disk: the mark stays for the
                // repair (no flush comes before the row's writes; a flush that fails once is
                // tried again).
                if (fault.kind == file_faults::Kind::Sync && (fault.fromThenOn || status == kFailed)) {
                    EXPECT_TRUE(marked);
                }
            }
            EXPECT_GT(faultsMet, 0) << op.what << ", " << fault.what << ": the operation made no such call";
        }
    }
}

// The n-th byte-range lock call of LockDb fails (ENOLCK), once or from then on: LockDb answers 0
// only while it holds the database's write lock, which another process then cannot take; a
// failure that persists ends LockDb with an error and a report instead of a wait.
TEST_F(InterruptedWrite, ALockCallThatFailsIsNeverAnsweredAsHeld) {
    for (const bool fromThenOn : {false, true}) {
        for (int nth = 1;; ++nth) {
            SCOPED_TRACE(std::string(fromThenOn ? "from then on" : "once") + ", lock call " + std::to_string(nth));
            Restore();
            Turn go;
            const pid_t other = fork();
            if (other == 0) {
                // 0 when this process took the write lock.
                int status = 1;
                try {
                    if (go.Take()) {
                        OpenDb open(host);
                        if (open.db->DbOpen(nullptr)) {
                            const uint16_t lockId = open.db->GetDbData()->GetuDbLockID();
                            status = iDK_TryWriteLock(open.Handle(), lockId, kDbLockKey) == 0 ? 0 : 1;
                        }
                    }
                } catch (...) {
                }
                _exit(status);
            }
            host.tables.Host->Questions.clear();
            OpenDb open(host);
            ASSERT_TRUE(open.db->DbOpen(nullptr));
            file_faults::FailNth(file_faults::Kind::Lock, nth, ENOLCK, fromThenOn);
            const int rc = open.db->LockDb(false);
            const bool reached = file_faults::Count(file_faults::Kind::Lock) >= nth;
            file_faults::Clear();
            go.Give();
            const int otherStatus = WaitChild(other);
            if (rc == 0) {
                EXPECT_EQ(otherStatus, 1) << "another process took the write lock LockDb answered as held";
                EXPECT_EQ(open.db->UnLockDb(), 0);
            } else {
                EXPECT_NE(rc, DK_SHARING_VIOLATION) << "a failed call is no lock of another";
                const auto& shown = host.tables.Host->Questions;
                EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                                        [](const std::string& q) { return q.find("LV.YL") != std::string::npos; }))
                    << rc;
            }
            if (!reached) break;
        }
    }
}

// A repair that cannot be made (a record of a table no class is registered for) keeps the database
// closed with an error and a message naming it; the files and their mark stay as they were, for the
// next open to try again.
TEST_F(InterruptedWrite, ARepairThatFailsIsReportedAndLeavesTheFilesAndTheMark) {
    Restore();
    {
        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        t_TestRecord r{};
        r.Header.RecLen = sizeof r;
        r.Header.RecTyp = 'Q';
        int32_t pos = 0;
        ASSERT_EQ(iDK_RecordInsert(open.Handle(), &r, sizeof r, pos, true, sizeof r), 0);
    }
    {
        const int fd = ::open(File("0").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const uint8_t mark = datafile::kWriteMarkSet;
        ASSERT_EQ(::pwrite(fd, &mark, 1, datafile::kWriteMarkOffset), 1);
        ::close(fd);
    }
    ASSERT_TRUE(DataFileMarked(File("0")));
    const auto bytes = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    const std::vector<char> data = bytes(File("0")), keys = bytes(File("1"));

    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        host.tables.Host->Questions.clear();
        OpenDb open(host);
        EXPECT_FALSE(open.db->DbOpen(nullptr));
        EXPECT_NE(open.db->GetError(), 0);
        EXPECT_EQ(open.Handle(), -1);
        const std::string shown = "The interrupted write in database " + File("") + " could not be repaired: " +
                                  std::to_string(open.db->GetError()) + " ";
        const auto& questions = host.tables.Host->Questions;
        EXPECT_TRUE(std::any_of(questions.begin(), questions.end(),
                                [&](const std::string& q) { return q.find(shown) != std::string::npos; }))
            << (questions.empty() ? std::string("nothing shown") : questions.front());
        EXPECT_TRUE(DataFileMarked(File("0")));
        EXPECT_EQ(bytes(File("0")), data);
        EXPECT_EQ(bytes(File("1")), keys);
    }
}

// A table write whose flush keeps failing (every fsync from the first on) answers the failure, not
// 0; the data file keeps the mark, and the next open repairs the row to as before or as after.
TEST_F(InterruptedWriteOnDisk, ATableWriteWhoseFlushKeepsFailingAnswersTheFailure) {
    for (const Operation& op : kOperations) {
        SCOPED_TRACE(op.what);
        Restore();
        const pid_t child = fork();
        if (child == 0) {
            int status = kNotReached;
            try {
                OpenDb open(host);
                if (open.db->DbOpen(nullptr)) {
                    file_faults::FailNth(file_faults::Kind::Sync, 1, EIO, true);
                    const int rc = op.after ? open.Put(*op.after) : open.Delete(op.id);
                    const bool reached = file_faults::Count(file_faults::Kind::Sync) >= 1;
                    file_faults::Clear();
                    status = !reached ? kNotReached : rc == 0 ? kAnswered : kFailed;
                }
            } catch (...) {
            }
            _exit(status);  // gone without closing: the files hold what the write left
        }
        EXPECT_EQ(WaitChild(child), kFailed);
        EXPECT_TRUE(DataFileMarked(File("0")));
        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        EXPECT_FALSE(DataFileMarked(File("0")));
        ExpectWhole(open, op);
    }
}

namespace {

// A second row under the index-'1' key of row 1, as an older file holds it: stored past the test
// that a key names one row.
const Row kTwin{1, 9, "Zwilling"};

void PutTwin(StdDbHost& host) {
    OpenDb open(host);
    ASSERT_TRUE(open.db->DbOpen(nullptr));
    PutShortRow(open, kTwin, open.Table().GetTbRecLen());
}

// The rows under `id` that index '1' names in the files of `base`, in any order.
std::vector<Row> NamedRows(const std::string& base, int32_t id) {
    std::vector<Row> rows;
    for (const Copy& copy : CopiesInDataFile(base, id))
        if (copy.named) rows.push_back(copy.row);
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
    return rows;
}

std::vector<Row> Sorted(std::vector<Row> rows) {
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
    return rows;
}

}  // namespace

// Two rows under one key, as an older file holds them, while another process's cut write leaves
// the mark standing: a delete of one of them removes that one only, an update in place changes that
// one only, and the repair at the next open keeps every row there (the check names them).
TEST_F(InterruptedWrite, RowsThatShareAKeyStayBesideACutWrite) {
    const Row changed{1, 1, "Anders"};
    struct Case {
        const char* what;
        std::function<int(OpenDb&)> work;
        std::vector<std::vector<Row>> left;  // the rows under key 1 afterwards: one of these
    };
    const Case cases[] = {
        {"nothing", nullptr, {Sorted({kRows[0], kTwin})}},
        {"a delete", [](OpenDb& o) { return o.Delete(1); }, {{kRows[0]}, {kTwin}}},
        {"an update in place",
         [&](OpenDb& o) { return o.Put(changed); },
         {Sorted({changed, kTwin}), Sorted({changed, kRows[0]})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restore();
        PutTwin(host);
        ASSERT_FALSE(HasFatalFailure());
        {
            Bystander holder(host);
            ASSERT_TRUE(RunStopped(kOperations[0], 1));
            ASSERT_TRUE(DataFileMarked(File("0")));
            if (c.work) {
                EXPECT_EQ(InOtherProcess(host, c.work), 0);
            }
            const std::vector<Row> before = NamedRows(File(""), 1);
            EXPECT_TRUE(std::find(c.left.begin(), c.left.end(), before) != c.left.end()) << before.size();
            holder.Leave();
        }
        {
            OpenDb open(host);
            ASSERT_TRUE(open.db->DbOpen(nullptr));
        }
        const std::vector<Row> after = NamedRows(File(""), 1);
        EXPECT_TRUE(std::find(c.left.begin(), c.left.end(), after) != c.left.end()) << after.size();
        EXPECT_EQ(CopiesInDataFile(File(""), 1).size(), after.size());
    }
}

// A writer whose clock runs 5 s ahead is stopped inside a move of row 7, also right after the new
// copy's key reached the key file (the row named twice); another process then updates the row
// (answer 0) and reads it back as it wrote it; the repair at the next open keeps that update,
// whatever the stopped writer's stamps say.
TEST_F(InterruptedWrite, AnUpdateBesideACutMoveStandsWhateverTheStoppedWritersClock) {
    const Operation& move = kOperations[2];
    const Row updated{7, 5, "Spaeter"};
    int named = 0;
    for (int stopAfter = 1;; ++stopAfter) {
        SCOPED_TRACE("stopped after write " + std::to_string(stopAfter));
        Restore();
        {
            Bystander holder(host);
            if (!RunStopped(move, stopAfter, 5)) break;
            int copies = 0;
            for (const Copy& copy : CopiesInDataFile(File(""), move.id)) copies += copy.named ? 1 : 0;
            named += copies > 1 ? 1 : 0;
            EXPECT_EQ(InOtherProcess(host,
                                     [&](OpenDb& o) {
                                         const int rc = o.Put(updated);
                                         return rc != 0 ? rc : o.ById(move.id) == updated ? 0 : 1;
                                     }),
                      0);
            holder.Leave();
        }
        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        EXPECT_EQ(open.ById(move.id), updated);
        EXPECT_TRUE(open.ByGroupAndName(updated));
        ExpectUntouched(open, move);
        ExpectKeysInStep(open, static_cast<int32_t>(Untouched(move).size()) + 1);
    }
    EXPECT_GT(named, 0) << "no stop left the row named twice";
}

// A length field that makes a block cover the records behind it, in a file with the mark: every row
// that the keys name is there after the repair, whole; the old data file is kept and the report
// names the position.
TEST_F(InterruptedWrite, ADamagedLengthFieldLosesNoRowTheKeysName) {
    const std::string kept = File("0") + ".old-1";
    for (const bool freed : {true, false}) {
        SCOPED_TRACE(freed ? "the free block before the short row over it" : "row 3's length over row 4");
        Restore();
        fs::remove(kept);
        // The free block left by row 6 lies right before the short row, the last of the file.
        const std::vector<Copy> three = CopiesInDataFile(File(""), freed ? kShort.id : 3),
                                four = CopiesInDataFile(File(""), freed ? kShort.id : 4);
        ASSERT_EQ(three.size(), 1u);
        ASSERT_EQ(four.size(), 1u);
        const int32_t length = freed ? kShortLength : OpenDb(host).Table().GetTbRecLen();
        const int32_t at = freed ? three[0].position - OpenDb(host).Table().GetTbRecLen() : three[0].position;
        {
            std::fstream data(File("0"), std::ios::in | std::ios::out | std::ios::binary);
            int32_t stored = 0;
            data.seekg(at);
            data.read(reinterpret_cast<char*>(&stored), sizeof stored);
            ASSERT_EQ(stored, freed ? -OpenDb(host).Table().GetTbRecLen() : OpenDb(host).Table().GetTbRecLen());
            const int32_t covering = four[0].position - at + length;
            const int32_t damaged = freed ? -covering : covering;
            data.seekp(at);
            data.write(reinterpret_cast<const char*>(&damaged), sizeof damaged);
            const char mark = static_cast<char>(datafile::kWriteMarkSet);
            data.seekp(datafile::kWriteMarkOffset);
            data.write(&mark, 1);
        }
        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr)) << open.db->GetError();
        ExpectUntouched(open, kOperations[0]);
        ExpectKeysInStep(open, static_cast<int32_t>(kRows.size()) + 1);
        std::string said;
        for (const std::string& note : open.db->MaintenanceReport().Notes) said += note + "\n";
        EXPECT_NE(said.find(std::to_string(freed ? four[0].position : at)), std::string::npos) << said;
        EXPECT_TRUE(fs::exists(kept)) << said;
    }
}

// A writer's record write at the end of the file moves only part of its bytes (the length field
// among them) and the writer is stopped before it finishes the record; another process then
// appends a row inside that block's extent. The next open repairs the database: the other
// process's row is there, and so is every row before.
TEST_F(InterruptedWrite, AShortRecordWriteCutAtTheEndThenAnotherAppendIsRepaired) {
    const Row other{9, 3, "Neun"};
    int stops = 0;
    for (int nth = 1; nth < 60; ++nth) {
        SCOPED_TRACE("write " + std::to_string(nth) + " cut short");
        Restore();
        int answered = -1;
        {
            Bystander holder(host);
            const pid_t child = fork();
            if (child == 0) {
                int rc = 1;
                {
                    OpenDb open(host);
                    if (open.db->DbOpen(nullptr)) {
                        file_faults::ShortNth(file_faults::Kind::Write, nth);
                        file_faults::AfterNth(file_faults::Kind::Write, nth, [] { ::kill(::getpid(), SIGKILL); });
                        rc = open.Put(*kOperations[0].after);
                    }
                }
                _exit(rc == 0 ? 0 : 1);
            }
            if (WaitChild(child) != 100 + SIGKILL) break;
            ++stops;
            answered = InOtherProcess(host, [&](OpenDb& o) { return o.Put(other); });
            holder.Leave();
        }
        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr)) << open.db->GetError();
        ExpectUntouched(open, kOperations[0]);
        if (answered == 0) {
            EXPECT_EQ(open.ById(other.id), other);
        }
        // Every row once in each index: the cut row whole or not at all.
        const std::optional<Row> cut = open.ById(kOperations[0].id);
        if (cut) {
            EXPECT_EQ(cut, kOperations[0].after);
        }
        ExpectKeysInStep(open, static_cast<int32_t>(Untouched(kOperations[0]).size()) + (open.ById(other.id) ? 1 : 0) +
                                   (cut ? 1 : 0));
    }
    EXPECT_GT(stops, 2);
}
