// A writer killed right after its n-th write to the data or key file inside one write of the table,
// for every n of an insert, an update in place, an update that moves the record and a delete: the
// database opens, every write that returned before is there and found by every index, the
// interrupted row is there once (as it was, or as it was to become; of two copies the later one)
// or not at all, and it can be updated and deleted like any other row.

#include "StdDbHost.h"

#include "dbaccess/io_Y32.h"
#include "dbaccess/tb_Info.h"
#include "dbkernel/DataFileFormat.h"
#include "dbkernel/DbFileIo.h"
#include "dbkernel/DbHandleTable.h"
#include "dbkernel/DbKernel.h"
#include "platform/date_time.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>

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

// ---- the stop: counting the writer's writes to its data and key file ----

int gDataFile = -1, gKeyFile = -1;
int gWrites = 0, gStopAfter = 0;

void CountWrite(TOSHandle file) {
    if (file != gDataFile && file != gKeyFile) return;
    if (++gWrites == gStopAfter) kill(getpid(), SIGKILL);
}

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

// The live copies of the test table's row `id` in the data file, read past the key file.
struct Copy {
    Row row;
    TDateTime lastModified;
};
std::vector<Copy> CopiesInDataFile(const std::string& dataFile, int32_t id) {
    std::vector<Copy> copies;
    const int fd = ::open(dataFile.c_str(), O_RDONLY | O_CLOEXEC);
    TRawRecordWalk walk;
    void* record = nullptr;
    int size = 0;
    for (int rc = GetPureFirstRecord(walk, fd, record, size); rc == 0; rc = GetPureNextRecord(walk, fd, record, size)) {
        if (size < 67) continue;
        t_TestRecord r{};
        std::memcpy(static_cast<void*>(&r), record, std::min<size_t>(static_cast<size_t>(size), sizeof r));
        if (r.Header.RecTyp != kTestTableLetter || r.Id != id) continue;
        copies.push_back({{r.Id, r.Gruppe, std::string(r.Name.View())}, r.Header.LastModified});
    }
    FreeWalkRecord(record);
    ::close(fd);
    return copies;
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
    void SetUp() override {
        host.tables.Registry->Register({kTestDbLetter, kInfoTableLetter, kInfoRecordSize, typeid(TTbInfo), TGUID{},
                                        [](const std::shared_ptr<IStdDB>& db, int dbRecLen, int staticRecLen) {
                                            return TStdTBPtr(new TTbInfo(db, kInfoTableLetter, dbRecLen, staticRecLen));
                                        },
                                        nullptr});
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
    bool RunStopped(const Operation& op, int stopAfter) {
        const pid_t child = fork();
        if (child == 0) {
            // Every stamp of the child later than the rows before it, and every one different.
            const TDateTime start = Now() + 1.0 / 86400;
            SetClockSource([start, tick = 0]() mutable { return start + ++tick / 86400000.0; });
            int rc = 1;
            {
                OpenDb open(host);
                if (open.db->DbOpen(nullptr)) {
                    const TDKHandleSlot* slot = DbSlot(open.Handle());
                    gDataFile = slot->DataFile;
                    gKeyFile = slot->KeyFile;
                    gWrites = 0;
                    gStopAfter = stopAfter;
                    FileWrittenHook = CountWrite;
                    rc = op.after ? open.Put(*op.after) : open.Delete(op.id);
                    FileWrittenHook = nullptr;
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
    // Every live record of the table once in each index, and no key without its record.
    static void ExpectKeysInStep(OpenDb& open, int32_t live) {
        EXPECT_EQ(open.Keys("T1"), live);
        EXPECT_EQ(open.Keys("T2"), live);
        EXPECT_EQ(open.db->RecordCount(open.Handle()), live + 1);
    }

    StdDbHost host;
    std::string saved;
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
            // Of two copies left in the data file the later one stands for the row.
            const std::vector<Copy> copies = CopiesInDataFile(File("0"), op.id);
            std::optional<Row> later;
            if (copies.size() > 1)
                later = std::max_element(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
                            return a.lastModified < b.lastModified;
                        })->row;

            OpenDb open(host);
            ASSERT_TRUE(open.db->DbOpen(nullptr));
            ExpectUntouched(open, op);
            const std::optional<Row> found = open.ById(op.id);
            EXPECT_TRUE(found == op.before || found == op.after) << (found ? found->name : "none");
            if (later) {
                EXPECT_EQ(found, later);
            }
            if (found) {
                EXPECT_TRUE(open.ByGroupAndName(*found));
            }
            const auto others = static_cast<int32_t>(Untouched(op).size());
            ExpectKeysInStep(open, others + (found ? 1 : 0));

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

// A rebuild of a database with a write left half done keeps, of two copies of a row, the later one.
TEST_F(InterruptedWrite, ARebuildKeepsTheLaterOfTwoCopies) {
    const Operation& move = kOperations[2];
    int rounds = 0;
    for (int stopAfter = 1;; ++stopAfter) {
        SCOPED_TRACE(stopAfter);
        Restore();
        if (!RunStopped(move, stopAfter)) break;
        const std::vector<Copy> copies = CopiesInDataFile(File("0"), move.id);
        if (copies.size() < 2) continue;
        ++rounds;
        const Row later = std::max_element(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
                              return a.lastModified < b.lastModified;
                          })->row;
        {
            OpenDb open(host);
            ASSERT_EQ(open.db->RebuildDB(), 0);
        }
        EXPECT_EQ(Header(File("0"))[datafile::kWriteMarkOffset], 0);  // the new files carry no mark
        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        EXPECT_EQ(open.ById(move.id), later);
        EXPECT_EQ(open.Keys("T1"), static_cast<int32_t>(kRows.size()) + 1);
    }
    EXPECT_GE(rounds, 1);
}
