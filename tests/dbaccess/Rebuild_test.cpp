// The rebuild of a database file from its data file: every record through its table into DB_TEMP,
// which replaces the old files whole; on real files, with other processes where they matter.

#include "StdDbHost.h"

#include "dbaccess/DbFileReplace.h"
#include "dbaccess/DbGlobals.h"
#include "dbaccess/io_Y32.h"
#include "dbaccess/tb_Info.h"
#include "dbkernel/Caching.h"
#include "dbkernel/DataFileFormat.h"
#include "dbkernel/DbFileIo.h"
#include "dbkernel/DbKernel.h"
#include "dbkernel/DbRecords.h"
#include "dbkernel/KeyFileFormat.h"
#include "foundation/YGlobals.h"
#include "foundation/c_LogHandler.h"
#include "platform/date_time.h"
#include "platform/message_queue.h"
#include "support/FileFaults.h"
#include "support/OlderFormat.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <algorithm>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>
#include <set>
#include <utility>
#include <vector>

using namespace stddbtest;
namespace fs = std::filesystem;

namespace {

std::string Id(int32_t id) { return IntToKey(11, id); }

struct Row {
    int32_t id, gruppe;
    std::string name;
};

std::vector<Row> Rows(int count) {
    std::vector<Row> rows;
    for (int i = 1; i <= count; ++i) {
        std::string name = std::to_string(i);
        name.insert(name.begin(), 'N');
        rows.push_back({i * 7, i % 5, name});
    }
    return rows;
}

// The database with its two tables as one process opens it.
struct OpenDb : OpenTestDb {
    using OpenTestDb::OpenTestDb;
    void Add(const Row& row) {
        t_TestRecord r;
        Table().InitRec(&r);
        r.Gruppe = row.gruppe;
        r.Name.Assign(row.name);
        Table().UpDateRec(&r, '1', Id(row.id));
        ASSERT_EQ(Table().GetLastError(), 0);
    }
    // Every row found by each of both indexes, and nothing else in the index.
    void ExpectRows(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            t_TestRecord r;
            Table().InitRec(&r);
            ASSERT_EQ(Table().GetRec(&r, '1', Id(row.id)), 0) << row.id;
            EXPECT_EQ(+r.Gruppe, row.gruppe);
            EXPECT_EQ(std::string(r.Name.View()), row.name);
            Table().InitRec(&r);
            std::string name = row.name;
            name.resize(kNameWidth, KeyFiller);
            ASSERT_EQ(Table().GetRec(&r, '2', Id(row.gruppe) + name), 0) << row.id;
            EXPECT_EQ(+r.Id, row.id);
        }
        for (const char* prefix : {"T1", "T2"}) {
            int32_t count = 0;
            ASSERT_EQ(iDK_MatchesCount(db->GetDbHandle(), prefix, 2, false, count), 0);
            EXPECT_EQ(count, static_cast<int32_t>(rows.size())) << prefix;
        }
        EXPECT_EQ(db->RecordCount(db->GetDbHandle()), static_cast<int>(rows.size()) + 1);
    }
    // Every row's Code holds `code` (what a conversion left in it).
    void ExpectCodes(const std::vector<Row>& rows, char code) {
        for (const Row& row : rows) {
            t_TestRecord r;
            Table().InitRec(&r);
            ASSERT_EQ(Table().GetRec(&r, '1', Id(row.id)), 0) << row.id;
            EXPECT_EQ(r.Code, code) << row.id;
        }
    }
};

class RebuildTest : public ::testing::Test {
protected:
    void Fill(const std::vector<Row>& rows) {
        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        for (const Row& row : rows) open.Add(row);
    }
    int Rebuild() {
        OpenDb open(host);
        return open.db->RebuildDB();
    }
    std::string File(const char* suffix) { return host.File(std::string("LV.YL") + suffix); }
    // Every row reads by its key of index '2' with its own id, and the database holds them and its
    // info row alone.
    void ExpectEveryRowReads(const std::vector<Row>& rows) {
        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        for (const Row& row : rows) {
            t_TestRecord r;
            open.Table().InitRec(&r);
            std::string name = row.name;
            name.resize(kNameWidth, KeyFiller);
            ASSERT_EQ(open.Table().GetRec(&r, '2', Id(row.gruppe) + name), 0) << row.name;
            EXPECT_EQ(+r.Id, row.id) << row.name;
        }
        EXPECT_EQ(open.db->RecordCount(open.db->GetDbHandle()), static_cast<int>(rows.size()) + 1);
    }

    StdDbHost host;
};

std::vector<uint8_t> Bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void RegisterInfoTable(StdDbHost& host) {
    host.tables.Registry->Register({kTestDbLetter, kInfoTableLetter, kInfoRecordSize, typeid(TTbInfo), TGUID{},
                                    [](const std::shared_ptr<IStdDB>& db, int dbRecLen, int staticRecLen) {
                                        return TStdTBPtr(new TTbInfo(db, kInfoTableLetter, dbRecLen, staticRecLen));
                                    },
                                    nullptr, nullptr});
}

}  // namespace

TEST_F(RebuildTest, EveryRecordIsFoundByEveryIndexAfterTheKeysWereLost) {
    struct Damage {
        const char* what;
        void (*apply)(const std::string& keyFile);
    };
    const Damage damages[] = {
        {"key file deleted", [](const std::string& keyFile) { fs::remove(keyFile); }},
        {"key-file header zeroed",
         [](const std::string& keyFile) {
             std::fstream f(keyFile, std::ios::in | std::ios::out | std::ios::binary);
             const std::string zeros(KeyFile3::kHeaderEnd, '\0');
             f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
         }},
        {"key file empty of keys",
         [](const std::string& keyFile) {
             // An empty key file of the same kind, as a fresh database has it.
             const std::string other = fs::path(keyFile).parent_path() / "EMPTY.YL";
             int h = -1;
             ASSERT_EQ(iDK_DbCreate(kTestDbLetter, other, kKeyLength, h, false), 0);
             iDK_DbClose(h);
             fs::copy_file(other + "1", keyFile, fs::copy_options::overwrite_existing);
             fs::remove(other + "0");
             fs::remove(other + "1");
         }},
        {"half the keys deleted",
         [](const std::string& keyFile) {
             const std::string base = keyFile.substr(0, keyFile.size() - 1);
             int h = -1;
             ASSERT_EQ(iDK_DbOpen(kTestDbLetter, base, h, true), 0);
             for (const Row& row : Rows(40)) {
                 if (row.id % 2) continue;
                 char key[kKeyTextSize];
                 std::memset(key, KeyFiller, sizeof key);
                 const std::string text = "T1" + Id(row.id);
                 std::memcpy(key, text.data(), text.size());
                 key[kKeyLength] = '\0';
                 int32_t pos = 0;
                 ASSERT_EQ(iDK_KeyFirstMatch(h, key, pos), 0);
                 ASSERT_EQ(iDK_KeyDelete(h, key, pos), 0);
             }
             iDK_DbClose(h);
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        fs::remove(File("0"));
        fs::remove(File("1"));
        const std::vector<Row> rows = Rows(40);
        Fill(rows);
        damage.apply(File("1"));

        OpenDb open(host);
        ASSERT_EQ(open.db->RebuildDB(), 0);
        EXPECT_FALSE(fs::exists(host.File("DB_TEMP.YL0")));
        EXPECT_FALSE(fs::exists(host.File("DB_TEMP.YL1")));
        EXPECT_FALSE(fs::exists(host.File("DB_TEMP.YLR")));

        // The rebuild log names the file and counts each table's records.
        auto item = std::dynamic_pointer_cast<IRebuildDbLogItem>(open.db->GetRebuildDbLogItem());
        ASSERT_TRUE(item);
        EXPECT_EQ(item->GetName(), "LV.YL0");
        EXPECT_EQ(item->GetRebuildTbLogItem("T(TTbTest)")->GetInsertCount(), 40);
        EXPECT_EQ(item->GetRebuildTbLogItem("V(TTbInfo)")->GetInsertCount(), 1);

        ASSERT_TRUE(open.db->DbOpen(nullptr));
        open.ExpectRows(rows);
    }
}

// The temporary database is the rebuild's own: it appends each record where its own writes ended
// instead of asking the file for its length, and the files come out as before.
TEST_F(RebuildTest, AppendsToItsTemporaryDatabaseWithoutAskingItsLength) {
    constexpr int kRows = 200;
    const std::vector<Row> rows = Rows(kRows);
    Fill(rows);
    ASSERT_EQ(Rebuild(), 0);  // the files as a rebuild leaves them: a second one lays them out alike
    const auto length = fs::file_size(File("0"));
    file_faults::ResetCounts();
    ASSERT_EQ(Rebuild(), 0);
    // A few for the files as a whole; one per record would be a look at the length per append.
    EXPECT_LT(file_faults::Count(file_faults::Kind::Length), kRows / 4);
    EXPECT_EQ(fs::file_size(File("0")), length);
    OpenDb open(host);
    ASSERT_TRUE(open.db->DbOpen(nullptr));
    open.ExpectRows(rows);
}

TEST_F(RebuildTest, WithRebuildUniqueTheLaterOfTwoRecordsWithOneKeyStays) {
    Fill(Rows(3));
    {
        // A second record under key 14 written straight into the data file, with keys of index 2 only.
        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        t_TestRecord r;
        open.Table().InitRec(&r);
        ASSERT_EQ(open.Table().GetRec(&r, '1', Id(14)), 0);
        r.Name.Assign("Later");
        int32_t pos = 0;
        ASSERT_EQ(iDK_RecordInsert(open.db->GetDbHandle(), &r, kTestRecordSize, pos, true, kTestRecordSize), 0);
    }
    OpenDb open(host);
    open.db->SetRebuildUnique(true);
    ASSERT_EQ(open.db->RebuildDB(), 0);
    auto item = std::dynamic_pointer_cast<IRebuildDbLogItem>(open.db->GetRebuildDbLogItem());
    auto table = item->GetRebuildTbLogItem("T(TTbTest)");
    EXPECT_EQ(table->GetInsertCount(), 3);
    EXPECT_EQ(table->GetUpdateCount(), 1);
    ASSERT_EQ(table->GetUpdates().size(), 1u);
    EXPECT_EQ(table->GetUpdates()[0].first, "T1" + Id(14));
    EXPECT_EQ(table->GetUpdates()[0].second, 1);

    ASSERT_TRUE(open.db->DbOpen(nullptr));
    std::vector<Row> rows = Rows(3);
    rows[1].name = "Later";
    open.ExpectRows(rows);
}

// The rebuild log's item of a table is looked up by its name once per table and rebuild, not once
// per copied record; each rebuild counts into the log item it was handed.
TEST_F(RebuildTest, TheLogLooksUpEachTablesItemOncePerRebuild) {
    struct CountingLogItem : TRebuildDbLogItem {
        std::shared_ptr<IRebuildTbLogItem> GetRebuildTbLogItem(const std::string& name) override {
            ++lookups;
            return TRebuildDbLogItem::GetRebuildTbLogItem(name);
        }
        int lookups = 0;
    };
    struct CountingLog : TVxRebuildLogHandler {
        std::vector<std::shared_ptr<CountingLogItem>> items;
        std::shared_ptr<IRebuildDbLogItem> CreateRebuildDbLogItem() override {
            return items.emplace_back(std::make_shared<CountingLogItem>());
        }
    };
    constexpr int kRows = 60;
    Fill(Rows(kRows));
    auto log = std::make_shared<CountingLog>();
    struct Restore {
        std::shared_ptr<ITraceHandler> saved;
        ~Restore() { gRebuildLogHandler = saved; }
    } restore{std::exchange(gRebuildLogHandler, log)};
    OpenDb open(host);
    open.db->SetRebuildUnique(true);  // each record's key is looked up in the new file as well
    for (int run = 0; run < 2; ++run) ASSERT_EQ(open.db->RebuildDB(), 0) << run;
    ASSERT_EQ(log->items.size(), 2u);
    for (const auto& item : log->items) {
        EXPECT_EQ(item->lookups, 2);  // the info table and the test table
        EXPECT_EQ(item->GetRebuildTbLogItem("T(TTbTest)")->GetInsertCount(), kRows);
        EXPECT_EQ(item->GetRebuildTbLogItem("T(TTbTest)")->GetUpdateCount(), 0);
        EXPECT_EQ(item->GetRebuildTbLogItem("V(TTbInfo)")->GetInsertCount(), 1);
    }
}

TEST_F(RebuildTest, AFolderWithoutTheDataFileGivesZero) {
    EXPECT_EQ(Rebuild(), 0);
    EXPECT_FALSE(fs::exists(File("0")));
}

// A rebuild or a check of a database another process has open changes no file of it.
TEST_F(RebuildTest, RefusedWhileAnotherProcessHasTheDatabaseOpen) {
    const std::vector<Row> rows = Rows(10);
    Fill(rows);
    Turn opened, done;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OpenDb other(host);
        const bool ok = other.db->DbOpen(nullptr);
        opened.Give();
        done.Take();
        other.db->DbClose(true);
        _exit(ok ? 0 : 1);
    }
    ASSERT_TRUE(opened.Take());
    const auto data = Bytes(File("0"));
    const auto keys = Bytes(File("1"));
    EXPECT_EQ(Rebuild(), -1);
    EXPECT_EQ(Bytes(File("0")), data);
    EXPECT_EQ(Bytes(File("1")), keys);
    // Nor does a check replace a key file it cannot read while the other process has it open.
    {
        std::fstream f(File("1"), std::ios::in | std::ios::out | std::ios::binary);
        f.write(std::string(KeyFile3::kHeaderEnd, '\0').data(), KeyFile3::kHeaderEnd);
    }
    const auto damagedKeys = Bytes(File("1"));
    {
        OpenDb open(host);
        EXPECT_EQ(open.db->CheckDB(), -1);
    }
    EXPECT_EQ(Bytes(File("0")), data);
    EXPECT_EQ(Bytes(File("1")), damagedKeys);
    done.Give();
    EXPECT_EQ(WaitChild(child), 0);

    EXPECT_EQ(Rebuild(), 0);  // once the other process closed it
    OpenDb open(host);
    ASSERT_TRUE(open.db->DbOpen(nullptr));
    open.ExpectRows(rows);
}

namespace {

// True when process `pid` waits for a flock (a "->" line of /proc/locks).
bool WaitsForFlock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    const std::string who = " " + std::to_string(pid) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos &&
            line.find(who) != std::string::npos)
            return true;
    return false;
}

// Waits until `opened` has word from `pid` or `pid` stands waiting for a flock; false after a minute.
bool OpenedOrWaiting(Turn& opened, pid_t pid, bool& gotWord) {
    for (int round = 0; round < 60000; ++round) {
        pollfd p{opened.fd[0], POLLIN, 0};
        if (poll(&p, 1, 1) == 1) return gotWord = opened.Take();
        if (WaitsForFlock(pid)) return true;
    }
    return false;
}

// The rebuild log hands out its item at the start of each walk of a rebuild; this one runs `pause` first.
class TPausingRebuildLog : public TVxRebuildLogHandler {
public:
    std::function<void()> Pause;
    std::shared_ptr<IRebuildDbLogItem> CreateRebuildDbLogItem() override {
        if (auto pause = std::exchange(Pause, nullptr)) pause();
        return TVxRebuildLogHandler::CreateRebuildDbLogItem();
    }
};

}  // namespace

// A rebuild or a conversion replaces the files only while no other process uses them: one that
// holds the database already is refused with -1 and nothing changes; one that opens while it runs
// waits until the new files are in place. Either way the other process's later write is kept.
TEST_F(RebuildTest, ReplacesNoFilesAnotherProcessUses) {
    const std::vector<Row> rows = Rows(600);  // the conversion pumps messages after 500 records of a table
    const Row written{7777, 3, "Danach"};
    auto pausing = std::make_shared<TPausingRebuildLog>();
    const auto savedLog = gRebuildLogHandler;
    const auto savedPump = SetHostEventPump(nullptr);
    for (bool convert : {false, true}) {
        for (bool openedBefore : {true, false}) {
            SCOPED_TRACE(std::string(convert ? "conversion" : "rebuild") +
                         (openedBefore ? ", opened before" : ", opened meanwhile"));
            for (const char* part : {"0", "1", "2"}) fs::remove(File(part));
            if (convert) DK_SetDbVersionNumber(808);
            Fill(rows);
            DK_SetDbVersionNumber(kCurrentDbVersion);

            Turn open, opened, write;
            const pid_t other = fork();
            ASSERT_GE(other, 0);
            if (other == 0) {
                open.Take();
                int rc = 1;
                {
                    OpenDb db(host);
                    if (db.db->DbOpen(nullptr)) {
                        opened.Give();
                        write.Take();
                        db.Add(written);
                        rc = ::testing::Test::HasFailure() ? 2 : 0;
                    }
                }
                _exit(rc);
            }
            bool gotWord = false;
            bool reached = false;
            if (openedBefore) {
                open.Give();
                ASSERT_TRUE(opened.Take());
                gotWord = true;
            } else {
                // The other process is told to open once the run has started its walk.
                auto pause = [&] {
                    open.Give();
                    reached = OpenedOrWaiting(opened, other, gotWord);
                };
                pausing->Pause = pause;
                gRebuildLogHandler = pausing;
                SetHostEventPump([pause, &reached](bool) {
                    if (!reached) pause();
                });
            }
            const auto data = Bytes(File("0"));
            int status = 0;
            {
                OpenDb db(host);
                status = convert ? db.db->CheckDB() : db.db->RebuildDB();
            }
            gRebuildLogHandler = savedLog;
            SetHostEventPump(nullptr);
            DK_SetDbVersionNumber(0);
            if (openedBefore) {
                EXPECT_EQ(status, -1);
                EXPECT_EQ(Bytes(File("0")), data);
            } else {
                EXPECT_TRUE(reached);
                EXPECT_EQ(status, 0);
            }
            if (!gotWord) {
                ASSERT_TRUE(opened.Take());
            }
            write.Give();
            EXPECT_EQ(WaitChild(other), 0);

            OpenDb db(host);
            ASSERT_TRUE(db.db->DbOpen(nullptr));
            std::vector<Row> expected = rows;
            expected.push_back(written);
            db.ExpectRows(expected);
        }
    }
    gRebuildLogHandler = savedLog;
    SetHostEventPump(savedPump);
}

// A process killed at moments spread over a rebuild leaves the whole database, old or new: it opens
// with every record found by every index. The moments are fixed fractions of a measured rebuild,
// so each round's outcome may differ but every outcome is checked the same way.
TEST_F(RebuildTest, KilledAtAnyMomentTheDatabaseStaysWhole) {
    const std::vector<Row> rows = Rows(1500);
    Fill(rows);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Rebuild(), 0);
    const auto full = std::chrono::steady_clock::now() - start;

    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            OpenDb open(host);
            _exit(open.db->RebuildDB() == 0 ? 0 : 1);
        }
        std::this_thread::sleep_for(full * round / 9);
        kill(child, SIGKILL);
        WaitChild(child);

        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        open.ExpectRows(rows);
        open.db->DbClose(true);
    }
}

// The replacement stopped at each of its steps, as a crash leaves it: before the commit marker the
// old files stay; from the marker on, the next open finishes the renames. Where a new file is gone
// besides (removed by a hand or a cleaning tool, before or after its rename), or the marker does not
// name the new files, the open finishes nothing and opens nothing: it says what is gone and changes
// no file. A rebuild then makes the key file anew from the data file that stands: the new one where
// it is there, else the old one.
TEST_F(RebuildTest, AnInterruptedReplacementEndsOldOrNewAtTheNextOpen) {
    enum Gone { kNone, kNewKeys, kNewData, kMovedKeys };
    struct Stop {
        const char* what;
        bool marker;        // the commit marker was written
        bool keyMoved;      // the new key file was renamed over the old one
        bool dataMoved;
        const char* names;  // what the marker names: the database the new files' marker names, or this text
        Gone gone;          // a new file removed afterwards
        bool expectNew;     // the rows of the new files stand at the end
        const char* said;   // what the open that stops says is gone
    };
    const Stop stops[] = {
        {"new files complete, not committed", false, false, false, nullptr, kNone, false, nullptr},
        {"committed", true, false, false, nullptr, kNone, true, nullptr},
        {"key file moved", true, true, false, nullptr, kNone, true, nullptr},
        {"both moved, marker left", true, true, true, nullptr, kNone, true, nullptr},
        {"marker of another database", true, false, false, "XX.YL", kNone, false, nullptr},
        {"committed, new key file removed", true, false, false, nullptr, kNewKeys, true,
         "the new key file DB_TEMP.YL1 is gone. A check or rebuild of the folder makes the key file anew from the "
         "data file DB_TEMP.YL0."},
        {"committed, new data file removed", true, false, false, nullptr, kNewData, false,
         "the new data file DB_TEMP.YL0 is gone. A check or rebuild of the folder makes the key file anew from the "
         "data file LV.YL0."},
        {"key file moved, new data file removed", true, true, false, nullptr, kNewData, false,
         "the new data file DB_TEMP.YL0 is gone. A check or rebuild of the folder makes the key file anew from the "
         "data file LV.YL0."},
        {"key file moved, then removed under the database's name", true, true, false, nullptr, kMovedKeys, true,
         nullptr},
        {"key file moved, a marker without the new files", true, true, false, "LV.YL", kNone, true,
         "the new key file DB_TEMP.YL1 is gone. A check or rebuild of the folder makes the key file anew from the "
         "data file DB_TEMP.YL0."},
    };
    RegisterInfoTable(host);
    const std::vector<Row> oldRows = Rows(5);
    // The new files place the rows anew: the old key file's positions lead to other rows of the new
    // data file.
    std::vector<Row> newRows = Rows(8);
    std::reverse(newRows.begin(), newRows.end());
    newRows[0].name = "Neu";
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.what);
        for (const char* name : {"LV.YL0", "LV.YL1", "LV.YL2", "DB_TEMP.YL0", "DB_TEMP.YL1", "DB_TEMP.YLR"})
            fs::remove(host.File(name));
        // The new database's files, made under the old name and moved aside as DB_TEMP once the old
        // database is made (a database made anew removes what a stopped run left of DB_TEMP).
        Fill(newRows);
        fs::rename(File("0"), host.File("staged0"));
        fs::rename(File("1"), host.File("staged1"));
        Fill(oldRows);
        fs::rename(host.File("staged0"), host.File("DB_TEMP.YL0"));
        fs::rename(host.File("staged1"), host.File("DB_TEMP.YL1"));
        if (stop.marker)
            std::ofstream(host.File("DB_TEMP.YLR"), std::ios::binary)
                << (stop.names ? std::string(stop.names) : ReplaceMarkerText(host.File("DB_TEMP.YL"), File("")));
        if (stop.keyMoved) fs::rename(host.File("DB_TEMP.YL1"), File("1"));
        if (stop.dataMoved) fs::rename(host.File("DB_TEMP.YL0"), File("0"));
        if (stop.gone == kNewKeys) fs::remove(host.File("DB_TEMP.YL1"));
        if (stop.gone == kNewData) fs::remove(host.File("DB_TEMP.YL0"));
        if (stop.gone == kMovedKeys) fs::remove(File("1"));

        if (stop.said) {
            std::vector<std::vector<uint8_t>> files;
            for (const char* name : {"LV.YL0", "LV.YL1", "DB_TEMP.YL0", "DB_TEMP.YL1", "DB_TEMP.YLR"})
                files.push_back(Bytes(host.File(name)));
            {
                OpenDb open(host);
                host.tables.Host->Questions.clear();
                EXPECT_FALSE(open.db->DbOpen(nullptr));
                EXPECT_EQ(open.db->GetError(), DK_IO_ERROR);
                ASSERT_EQ(host.tables.Host->Questions.size(), 1u);
                EXPECT_EQ(host.tables.Host->Questions[0],
                          "E:The database " + File("") + " is not opened: the replacement of its files by the new "
                          "ones of a check or rebuild (DB_TEMP.YL) cannot be finished: " + stop.said);
            }
            size_t i = 0;
            for (const char* name : {"LV.YL0", "LV.YL1", "DB_TEMP.YL0", "DB_TEMP.YL1", "DB_TEMP.YLR"})
                EXPECT_EQ(Bytes(host.File(name)), files[i++]) << name;
            EXPECT_EQ(Rebuild(), 0);
            EXPECT_FALSE(fs::exists(host.File("DB_TEMP.YL0")));
            EXPECT_FALSE(fs::exists(host.File("DB_TEMP.YL1")));
        }
        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        open.ExpectRows(stop.expectNew ? newRows : oldRows);
        EXPECT_EQ(fs::exists(host.File("DB_TEMP.YLR")), !stop.expectNew && stop.marker && !stop.said);
    }
}

// A database written by an older version (its data file header holds that version) checked and
// converted: every record through its table's conversion, readable by every index afterwards, the
// check log as the conversion writes it. A current database whose key file was lost gets its keys
// back instead of an empty key file.
TEST_F(RebuildTest, CheckConvertsAnOlderDatabaseAndRestoresLostKeys) {
    struct Case {
        const char* what;
        int version;
        bool deleteKeys;
        char code;  // what the records' Code holds afterwards
    };
    const Case cases[] = {
        {"version 808", 808, false, 'C'},
        {"version 808 without key file", 808, true, 'C'},
        {"current version without key file", kCurrentDbVersion, true, 'N'},
    };
    const std::vector<Row> rows = Rows(30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(File("0"));
        fs::remove(File("1"));
        DK_SetDbVersionNumber(c.version);
        Fill(rows);
        DK_SetDbVersionNumber(kCurrentDbVersion);
        if (c.deleteKeys) fs::remove(File("1"));

        OpenDb open(host);
        TStrings log;
        ASSERT_EQ(open.db->CheckDBEx(&log), 0);
        EXPECT_FALSE(fs::exists(host.File("DB_TEMP.YL0")));
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        open.ExpectRows(rows);
        open.ExpectCodes(rows, c.code);
        EXPECT_EQ(iDK_GetDbVersion(open.db->GetDbHandle()), kCurrentDbVersion);

        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[0], "\r\n");
        EXPECT_EQ(log[1].substr(11), "CheckDB: " + host.File("LV"));  // after "[hh:nn:ss] "
        auto has = [&](const std::string& line, bool stamped) {
            return std::any_of(log.begin(), log.end(), [&](const std::string& l) {
                return stamped ? l.size() > 11 && l[0] == '[' && l.substr(11) == line : l == line;
            });
        };
        if (c.version != kCurrentDbVersion) {
            EXPECT_TRUE(has("ConvertTB: T RecLen alt: 143  neu: 143 Var: 0", false));
            EXPECT_TRUE(has("ConvertTB: V RecLen alt: 60  neu: 60 Var: 0", false));
            EXPECT_TRUE(has("Convert by records ...", true));
            EXPECT_TRUE(has("30 items converted for table T", true));
            EXPECT_TRUE(has("1 items converted for table V", true));
        } else {
            EXPECT_FALSE(has("Convert by records ...", true));
        }
    }
    DK_SetDbVersionNumber(0);
}

// A copy of a database takes its records over as they stand, in the layout of the version its
// header holds: the new header keeps an older version, so that the check after it converts the
// records as it converts those of the old files, whether a rebuild, the open behind a lost key file
// or the repair of an interrupted write made the copy. A current or newer version gives the
// kernel's number for new headers. Header and rows are read by new database objects after each step.
TEST_F(RebuildTest, ACopyOfAnOlderDatabaseKeepsItsVersionForTheCheck) {
    enum class Copy { None, Rebuild, LostKeyFile, InterruptedWrite };
    struct Case {
        const char* what;
        int version;  // of the header the rows were written under
        Copy copy;
        int copied;   // the version the header holds after the copy
        char code;    // what the rows' Code holds after the check
    };
    const Case cases[] = {
        {"check alone", 808, Copy::None, 808, 'C'},
        {"rebuild", 808, Copy::Rebuild, 808, 'C'},
        {"open behind a lost key file", 808, Copy::LostKeyFile, 808, 'C'},
        {"repair of an interrupted write", 808, Copy::InterruptedWrite, 808, 'C'},
        {"rebuild of the current version", kCurrentDbVersion, Copy::Rebuild, kCurrentDbVersion, 'N'},
        {"rebuild of a newer version", 900, Copy::Rebuild, kCurrentDbVersion, 'N'},
    };
    const auto headerVersion = [&] {
        const std::vector<uint8_t> bytes = Bytes(File("0"));
        int32_t version = -1;
        if (bytes.size() >= static_cast<size_t>(datafile::kHeaderSize))
            std::memcpy(&version, bytes.data() + datafile::kVersionOffset, sizeof version);
        return version;
    };
    host.RegisterInfoTable();  // the open's copy takes every record through a registered table
    const std::vector<Row> rows = Rows(30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* part : {"0", "1", "2"}) fs::remove(File(part));
        DK_SetDbVersionNumber(c.version);
        Fill(rows);
        DK_SetDbVersionNumber(kCurrentDbVersion);
        ASSERT_EQ(headerVersion(), c.version);

        switch (c.copy) {
            case Copy::None:
                break;
            case Copy::Rebuild:
                ASSERT_EQ(Rebuild(), 0);
                break;
            case Copy::LostKeyFile:
            case Copy::InterruptedWrite: {
                if (c.copy == Copy::LostKeyFile) {
                    fs::remove(File("1"));
                } else {
                    std::fstream data(File("0"), std::ios::in | std::ios::out | std::ios::binary);
                    data.seekp(datafile::kWriteMarkOffset);
                    data.put(static_cast<char>(datafile::kWriteMarkSet));
                }
                OpenDb open(host);
                ASSERT_TRUE(open.db->DbOpen(nullptr));
                EXPECT_TRUE(fs::exists(File("1")));
                break;
            }
        }
        EXPECT_EQ(headerVersion(), c.copied);
        EXPECT_EQ(Bytes(File("0"))[datafile::kWriteMarkOffset], 0);
        {
            OpenDb open(host);
            ASSERT_EQ(open.db->CheckDB(), 0);
        }
        EXPECT_EQ(headerVersion(), std::max(c.copied, kCurrentDbVersion));

        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        open.ExpectRows(rows);
        open.ExpectCodes(rows, c.code);
    }
    DK_SetDbVersionNumber(0);
}

// The same for a conversion: killed at any moment, the database holds all old records (version 808,
// Code 'N') or all converted ones (Code 'C'), each found by every index.
TEST_F(RebuildTest, KilledDuringAConversionTheDatabaseIsOldOrNew) {
    const std::vector<Row> rows = Rows(1500);
    DK_SetDbVersionNumber(808);
    Fill(rows);
    DK_SetDbVersionNumber(kCurrentDbVersion);
    const std::string saved = host.File("saved");
    fs::create_directory(saved);
    for (const char* part : {"0", "1"}) fs::copy_file(File(part), saved + "/" + part);
    auto fillOld = [&] {
        for (const char* name : {"DB_TEMP.YL0", "DB_TEMP.YL1", "DB_TEMP.YLR", "LV.YL2"}) fs::remove(host.File(name));
        for (const char* part : {"0", "1"})
            fs::copy_file(saved + "/" + part, File(part), fs::copy_options::overwrite_existing);
    };
    const auto start = std::chrono::steady_clock::now();
    {
        OpenDb open(host);
        ASSERT_EQ(open.db->CheckDB(), 0);
    }
    const auto full = std::chrono::steady_clock::now() - start;

    std::set<char> outcomes;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        fillOld();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            OpenDb open(host);
            _exit(open.db->CheckDB() == 0 ? 0 : 1);
        }
        // The last round is not killed: it shows the conversion run to its end.
        if (round < 9) {
            std::this_thread::sleep_for(full * round / 9);
            kill(child, SIGKILL);
        }
        const int exit = WaitChild(child);
        if (round == 9) {
            EXPECT_EQ(exit, 0);
        }

        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        open.ExpectRows(rows);
        const bool converted = iDK_GetDbVersion(open.db->GetDbHandle()) == kCurrentDbVersion;
        for (const Row& row : rows) {
            t_TestRecord r;
            open.Table().InitRec(&r);
            ASSERT_EQ(open.Table().GetRec(&r, '1', Id(row.id)), 0);
            ASSERT_EQ(r.Code, converted ? 'C' : 'N') << row.id;
        }
        outcomes.insert(converted ? 'C' : 'N');
        open.db->DbClose(true);
    }
    DK_SetDbVersionNumber(0);
    EXPECT_TRUE(outcomes.count('C'));
}

namespace {

// Converts amounts by marking its records 'W'; records of group 0 need no change.
class TTbWae : public TTbTest {
public:
    using TTbTest::TTbTest;
    bool Convert(int marker) override {
        if (marker != kCurrencyConversionMarker) return true;
        t_TestRecord& r = Current();
        if (r.Gruppe == 0) return false;
        r.Code = 'W';
        return true;
    }
    TStdTB* NewClass() override {
        auto* table = new TTbWae(GetDb(), GetTbTyp(), 0, GetTbStaticRecLen());
        table->Assign(*this);
        return table;
    }
};

}  // namespace

TEST_F(RebuildTest, CurrencyConversionRewritesChangedRecordsAndStopsWithoutTheLock) {
    const std::vector<Row> rows = Rows(20);
    Fill(rows);
    TStdDbPtr db = host.Open();
    TStdTBPtr wae(new TTbWae(db->Interface(), kTestTableLetter, 200, kTestRecordSize));
    ASSERT_TRUE(db->DbOpen(nullptr));
    TStrings log;
    const int status = db->WaeCheckDBEx(&log);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(db->GetLocked(), 0);
    auto& table = static_cast<TTbTest&>(*wae);
    for (const Row& row : rows) {
        t_TestRecord r;
        table.InitRec(&r);
        ASSERT_EQ(table.GetRec(&r, '1', Id(row.id)), 0);
        const bool written = row.gruppe != 0;
        EXPECT_EQ(r.Code, written ? 'W' : 'N') << row.id;
    }

    wae.reset();
    db->DbClose(true);

    // A walk whose reads fail has not converted every record: its answer is the read's failure.
    {
        OpenDb failing(host);
        failing.test.reset();
        failing.test.reset(new TTbWae(failing.db->Interface(), kTestTableLetter, 200, kTestRecordSize));
        ASSERT_TRUE(failing.db->DbOpen(nullptr));
        failing.db->CacheClear();
        const file_faults::Scoped reads(file_faults::Kind::Read, 1, EIO, true);
        EXPECT_NE(failing.db->WaeCheckDB(), 0);
    }

    // While another process holds the database lock and the wait is given up, nothing is walked
    // and the lock's status is the answer.
    Turn locked, done;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OpenDb other(host);
        const int rc = other.db->LockDb(false);
        locked.Give();
        done.Take();
        other.db->UnLockDb();
        _exit(rc == 0 ? 0 : 1);
    }
    ASSERT_TRUE(locked.Take());
    OpenDb again(host);
    again.test.reset();
    again.test.reset(new TTbWae(again.db->Interface(), kTestTableLetter, 200, kTestRecordSize));
    ASSERT_TRUE(again.db->DbOpen(nullptr));
    gLockWaitCanceled = true;
    const int refused = again.db->WaeCheckDB();
    gLockWaitCanceled = false;
    done.Give();
    EXPECT_EQ(WaitChild(child), 0);
    EXPECT_NE(refused, 0);
    EXPECT_EQ(again.db->GetLocked(), 0);
}

// Opening a database whose key file is gone rebuilds it inside the open from the raw data file,
// with table objects from the table-class registry; a record of a table the registry does not know
// ends the open with its exception and leaves the data file as it was.
TEST_F(RebuildTest, OpenWithoutKeyFileRebuildsFromTheDataFileThroughTheRegistry) {
    const std::vector<Row> rows = Rows(25);
    Fill(rows);
    fs::remove(File("1"));
    const auto data = Bytes(File("0"));

    {
        OpenDb open(host);
        EXPECT_THROW(
            {
                try {
                    open.db->DbOpen(nullptr);
                } catch (const Exception& e) {
                    EXPECT_EQ(e.Message(), "Unknown table class Db:L, Tb:V");
                    throw;
                }
            },
            Exception);
    }
    EXPECT_EQ(Bytes(File("0")), data);
    EXPECT_FALSE(fs::exists(host.File("DB_TEMP.YL0")));

    host.tables.Registry->Register({kTestDbLetter, kInfoTableLetter, kInfoRecordSize, typeid(TTbInfo), TGUID{},
                                    [](const std::shared_ptr<IStdDB>& db, int dbRecLen, int staticRecLen) {
                                        return TStdTBPtr(new TTbInfo(db, kInfoTableLetter, dbRecLen, staticRecLen));
                                    },
                                    nullptr, nullptr});
    OpenDb open(host);
    ASSERT_TRUE(open.db->DbOpen(nullptr));
    open.ExpectRows(rows);
    EXPECT_FALSE(fs::exists(host.File("DB_TEMP.YL0")));
}

namespace {

// The data-file position of the record stored under index-'1' key `id`.
int32_t PositionOf(const std::string& base, int32_t id) {
    int h = -1;
    if (iDK_DbOpen(kTestDbLetter, base, h, false) != 0) return -1;
    char key[kKeyTextSize];
    std::memset(key, KeyFiller, sizeof key);
    const std::string text = "T1" + Id(id);
    std::memcpy(key, text.data(), text.size());
    key[kKeyLength] = '\0';
    int32_t pos = -1;
    if (iDK_KeyFirstMatch(h, key, pos) != 0) pos = -1;
    iDK_DbClose(h);
    return pos;
}

void WriteLength(const std::string& dataFile, int32_t pos, int32_t length) {
    std::fstream data(dataFile, std::ios::binary | std::ios::in | std::ios::out);
    data.seekp(pos);
    data.write(reinterpret_cast<const char*>(&length), 4);
}

}  // namespace

// A damaged block length in the middle of the data file, short or reaching past the end, is damage
// and not the end of the data. A rebuild or conversion goes by keys and keeps every record behind it
// (only the damaged one is lost, and reported with DK_DAMAGED); without the keys that could bring them back, and in the emergency
// rebuild of an open without key file, the old files stay as they are.
TEST_F(RebuildTest, ADamagedBlockCostsOnlyItsOwnRecord) {
    host.tables.Registry->Register({kTestDbLetter, kInfoTableLetter, kInfoRecordSize, typeid(TTbInfo), TGUID{},
                                    [](const std::shared_ptr<IStdDB>& db, int dbRecLen, int staticRecLen) {
                                        return TStdTBPtr(new TTbInfo(db, kInfoTableLetter, dbRecLen, staticRecLen));
                                    },
                                    nullptr, nullptr});
    const std::string emptyKeys = host.File("EMPTY.YL");
    {
        int h = -1;
        ASSERT_EQ(iDK_DbCreate(kTestDbLetter, emptyKeys, kKeyLength, h, false), 0);
        iDK_DbClose(h);
    }
    struct Damage {
        const char* what;
        int32_t length;
    };
    const Damage damages[] = {{"shorter than its header", 3}, {"reaching past the end", 1 << 20}};
    const std::vector<Row> rows = Rows(40);
    std::vector<Row> kept = rows;
    kept.erase(kept.begin() + 9);  // id 70
    for (const Damage& damage : damages) {
        for (bool convert : {false, true}) {
            for (bool keysLost : {false, true}) {
                SCOPED_TRACE(std::string(damage.what) + (convert ? ", conversion" : ", rebuild") +
                             (keysLost ? ", keys lost" : ""));
                fs::remove(File("0"));
                fs::remove(File("1"));
                if (convert) DK_SetDbVersionNumber(808);
                Fill(rows);
                DK_SetDbVersionNumber(kCurrentDbVersion);
                const int32_t pos = PositionOf(File(""), 70);
                ASSERT_GT(pos, 0);
                WriteLength(File("0"), pos, damage.length);
                if (keysLost) fs::copy_file(emptyKeys + "1", File("1"), fs::copy_options::overwrite_existing);
                const auto data = Bytes(File("0"));
                const auto keys = Bytes(File("1"));
                int status = 0;
                {
                    OpenDb open(host);
                    status = convert ? open.db->CheckDB() : open.db->RebuildDB();
                }
                DK_SetDbVersionNumber(0);
                EXPECT_FALSE(fs::exists(host.File("DB_TEMP.YL0")));
                if (keysLost) {
                    EXPECT_EQ(status, DK_DAMAGED);
                    EXPECT_EQ(Bytes(File("0")), data);
                    EXPECT_EQ(Bytes(File("1")), keys);
                    continue;
                }
                // The files are replaced with every readable row; the lost record is reported, and
                // the old data file stays beside the new one.
                EXPECT_EQ(status, DK_DAMAGED);
                EXPECT_EQ(Bytes(host.File("LV.YL0.old-1")), data);
                fs::remove(host.File("LV.YL0.old-1"));
                OpenDb open(host);
                ASSERT_TRUE(open.db->DbOpen(nullptr));
                open.ExpectRows(kept);
            }
        }

        // Without its key file only the data file is left to read: it stays as it is.
        fs::remove(File("0"));
        fs::remove(File("1"));
        Fill(rows);
        WriteLength(File("0"), PositionOf(File(""), 70), damage.length);
        fs::remove(File("1"));
        const auto data = Bytes(File("0"));
        {
            OpenDb open(host);
            EXPECT_THROW(open.db->DbOpen(nullptr), FatalState);
        }
        EXPECT_EQ(Bytes(File("0")), data);
        EXPECT_FALSE(fs::exists(host.File("DB_TEMP.YL0")));
    }
}

namespace {

// The rows of the test table that a new process reads by index '1' after it opened the database;
// -1 when it cannot open it.
int RowsReadByNewProcess(StdDbHost& host) {
    const pid_t pid = fork();
    if (pid == 0) {
        int rows = -1;
        try {
            OpenDb open(host);
            if (open.db->DbOpen(nullptr)) rows = static_cast<int>(WalkById(open.Table(), nullptr).size());
        } catch (...) {
        }
        _exit(rows < 0 ? 255 : rows);
    }
    const int status = WaitChild(pid);
    return status == 255 ? -1 : status;
}

void Overwrite(const std::string& file, int64_t pos, const std::string& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(pos);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The data file of an older format `code` (0: its signature zeroed) and data version 808: the
// signature and the version record behind it, no record after them.
void WriteOlderFormatFile(const std::string& dataFile, int code) {
    std::string file(datafile::kOldHeaderSize, '\0');
    const std::string_view signature = datafile::SignatureOf(code);
    file.replace(0, signature.size(), signature);
    const int32_t length = datafile::kOldVersionRecLen, version = 808;
    const double created = 40000.5;
    std::memcpy(&file[datafile::kOldVersionRecLenOffset], &length, 4);
    file[datafile::kOldVersionRecTypOffset] = datafile::kOldVersionRecTyp;
    std::memcpy(&file[datafile::kOldVersionOffset], &version, 4);
    std::memcpy(&file[datafile::kOldCreateDateOffset], &created, 8);
    std::ofstream(dataFile, std::ios::binary | std::ios::trunc) << file;
}

// Within its life the kernel writes the current version into the headers it makes, as a host has it.
struct CurrentVersionHeaders {
    CurrentVersionHeaders() { DK_SetDbVersionNumber(kCurrentDbVersion); }
    ~CurrentVersionHeaders() { DK_SetDbVersionNumber(0); }
    CurrentVersionHeaders(const CurrentVersionHeaders&) = delete;
    CurrentVersionHeaders& operator=(const CurrentVersionHeaders&) = delete;
};

// Every file of the test database, the kept old data files among them.
void RemoveDatabaseFiles(StdDbHost& host) {
    for (const auto& entry : fs::directory_iterator(host.File("")))
        if (entry.path().filename().string().starts_with("LV.YL")) fs::remove(entry.path());
}

bool Says(const TMaintenanceReport& report, const std::string& text) {
    return std::any_of(report.Notes.begin(), report.Notes.end(),
                       [&](const std::string& note) { return note.find(text) != std::string::npos; });
}

std::string NotesOf(const TMaintenanceReport& report) {
    std::string text;
    for (const std::string& note : report.Notes) text += note + "\n";
    return text;
}

}  // namespace

// A check or rebuild of a database whose files are damaged. No run garbles a row: a check converts
// only by a format and version it read from the header, a rebuild copies no record of an older
// layout, and a header that cannot be read is reported with what it holds. A run that leaves any
// record or byte of the data file out keeps the old one beside the new files (byte for byte, under
// a name no later run takes) and answers DK_DAMAGED; a run that answers failure without new files
// leaves the old ones as they were, the key file included. The report says each.
TEST_F(RebuildTest, NoRunGarblesADamagedFileAndWhatOneLeavesOutIsKeptBeside) {
    host.RegisterInfoTable();
    const CurrentVersionHeaders current;  // databases of the current version, which a check does not convert
    constexpr int kRowCount = 40;
    constexpr int kUnchanged = -1;
    struct Outcome {
        int status;
        int rows;          // rows a new process reads afterwards; kUnchanged: both files stay as they were
        bool keeps;        // the old data file stays as LV.YL0.old-1
        const char* says;  // in one of the report's notes
    };
    struct Damage {
        const char* what;
        void (*apply)(const std::string& base);
        Outcome check, rebuild;
    };
    static const auto damageRecord70 = [](const std::string& base) { WriteLength(base + "0", PositionOf(base, 70), 3); };
    const Damage damages[] = {
        {"signature byte changed", [](const std::string& base) { Overwrite(base + "0", 0, "X"); },
         {DK_NO_SIGNATURE, kUnchanged, false, "the header of the data file cannot be read: at position 0 it holds \"XZI"},
         {0, kRowCount, false, "the header is written anew"}},
        // 812 becomes 556: a version the records (their info row) do not show is no reason to convert.
        {"version byte of the header lowered", [](const std::string& base) { Overwrite(base + "0", datafile::kVersionOffset + 1, "\x02"); },
         {DK_WRONG_DB_VERSION, kUnchanged, false, "the header holds version 556, but the records are of version 812"},
         {0, kRowCount, false, "the header held version 556, the records version 812: the new header holds version 812"}},
        {"header zeroed", [](const std::string& base) { Overwrite(base + "0", 0, std::string(datafile::kHeaderSize, '\0')); },
         {DK_NO_SIGNATURE, kUnchanged, false, "at position 0 it holds 40 zero bytes"},
         {0, kRowCount, false, "the header is written anew"}},
        {"a record damaged", damageRecord70,
         {DK_DAMAGED, kUnchanged, false, kMaintenanceFilesStay},
         {DK_DAMAGED, kRowCount - 1, true, "1 record at position "}},
        {"cut inside its header", [](const std::string& base) { fs::resize_file(base + "0", 40); },
         {DK_NO_SIGNATURE, kUnchanged, false, "the file ends at position 40, inside its header of 80 bytes"},
         {DK_NO_SIGNATURE, kUnchanged, false, "no record lies behind it to rebuild from"}},
        {"cut inside its first record", [](const std::string& base) { fs::resize_file(base + "0", kFirstBlockPosition + 20); },
         {DK_DAMAGED, kUnchanged, false, kMaintenanceFilesStay},
         {DK_DAMAGED, 0, true, "41 records at positions 80, "}},
        {"of zero length", [](const std::string& base) { fs::resize_file(base + "0", 0); },
         {DK_NO_SIGNATURE, kUnchanged, false, "the file ends at position 0"},
         {DK_NO_SIGNATURE, kUnchanged, false, kMaintenanceFilesStay}},
        {"key-file header zeroed",
         [](const std::string& base) { Overwrite(base + "1", 0, std::string(KeyFile3::kHeaderEnd, '\0')); },
         {0, kRowCount, false, "the key file could not be read and is rebuilt from the data file"},
         {0, kRowCount, false, "the key file could not be read and is rebuilt from the data file"}},
        // A node that a walk cannot read: 256 bytes of node 1 over the middle of node 2, out of step
        // with its entries.
        {"a key-file node damaged",
         [](const std::string& base) {
             const auto keys = Bytes(base + "1");
             ASSERT_GE(keys.size(), size_t{3} * kKeyFileNodeSize);
             Overwrite(base + "1", 2 * kKeyFileNodeSize + 300,
                       std::string(keys.begin() + kKeyFileNodeSize + 100, keys.begin() + kKeyFileNodeSize + 356));
         },
         {0, kRowCount, false, "the key file could not be read and is rebuilt from the data file"},
         {0, kRowCount, false, "the key file could not be read and is rebuilt from the data file"}},
        {"key file deleted and a record damaged",
         [](const std::string& base) {
             damageRecord70(base);
             fs::remove(base + "1");
         },
         {DK_DAMAGED, kUnchanged, false, "and its keys do not lead to every record that can be read"},
         {DK_DAMAGED, kUnchanged, false, "and its keys do not lead to every record that can be read"}},
        {"key-file header zeroed and a record damaged",
         [](const std::string& base) {
             damageRecord70(base);
             Overwrite(base + "1", 0, std::string(KeyFile3::kHeaderEnd, '\0'));
         },
         {DK_DAMAGED, kUnchanged, false, kMaintenanceFilesStay},
         {DK_DAMAGED, kUnchanged, false, kMaintenanceFilesStay}},
        {"an older format's header zeroed", [](const std::string& base) { WriteOlderFormatFile(base + "0", 0); },
         {DK_NO_SIGNATURE, kUnchanged, false, "at position 0 it holds 40 zero bytes"},
         {DK_NO_SIGNATURE, kUnchanged, false, "the records behind it are of an older format"}},
    };
    const std::vector<Row> rows = Rows(kRowCount);
    const std::string kept = File("0.old-1");
    const auto reset = [&](void (*apply)(const std::string&)) {
        RemoveDatabaseFiles(host);
        Fill(rows);
        apply(File(""));
    };
    for (const Damage& damage : damages) {
        for (bool check : {true, false}) {
            SCOPED_TRACE(std::string(check ? "check, " : "rebuild, ") + damage.what);
            const Outcome& expect = check ? damage.check : damage.rebuild;
            reset(damage.apply);
            const auto data = Bytes(File("0"));
            const bool hadKeys = fs::exists(File("1"));
            const auto keys = Bytes(File("1"));
            TMaintenanceReport report;
            {
                OpenDb open(host);
                EXPECT_EQ(check ? open.db->CheckDB() : open.db->RebuildDB(), expect.status);
                report = open.db->MaintenanceReport();
            }
            EXPECT_TRUE(Says(report, expect.says)) << expect.says << " in\n" << NotesOf(report);
            EXPECT_EQ(report.Replaced, expect.rows != kUnchanged) << NotesOf(report);
            EXPECT_FALSE(report.Converted);
            for (const char* leftOver : {"DB_TEMP.YL0", "DB_TEMP.YL1", "DB_TEMP.YL2", "DB_TEMP.YLK", "DB_TEMP.YLR"})
                EXPECT_FALSE(fs::exists(host.File(leftOver))) << leftOver;
            EXPECT_EQ(fs::exists(kept), expect.keeps);
            if (expect.keeps) {
                EXPECT_EQ(Bytes(kept), data);
                EXPECT_TRUE(Says(report, "the old data file is kept as LV.YL0.old-1")) << NotesOf(report);
            }
            if (expect.rows == kUnchanged) {
                EXPECT_EQ(Bytes(File("0")), data);
                EXPECT_EQ(fs::exists(File("1")), hadKeys);
                EXPECT_EQ(Bytes(File("1")), keys);
                EXPECT_TRUE(Says(report, kMaintenanceFilesStay)) << NotesOf(report);
            } else {
                EXPECT_EQ(RowsReadByNewProcess(host), expect.rows);
            }
        }
    }

    // A database of an older format is converted by a check, never copied by a rebuild.
    reset([](const std::string& base) { WriteOlderFormatFile(base + "0", 4343); });
    {
        const auto data = Bytes(File("0"));
        OpenDb open(host);
        EXPECT_EQ(open.db->RebuildDB(), DK_WRONG_DB_VERSION);
        EXPECT_TRUE(Says(open.db->MaintenanceReport(), "the data file is of the older format 4343"));
        EXPECT_EQ(Bytes(File("0")), data);
    }

    // Each run that leaves something out keeps the old file under a name of its own; later runs name
    // them. A kept name that is still the data file's own (a run stopped before its commit) goes.
    reset(damageRecord70);
    std::vector<std::vector<uint8_t>> keptBytes;
    for (int32_t id : {140, 210}) {
        keptBytes.push_back(Bytes(File("0")));
        OpenDb open(host);
        EXPECT_EQ(open.db->RebuildDB(), DK_DAMAGED);
        WriteLength(File("0"), PositionOf(File(""), id), 3);
    }
    ASSERT_EQ(::link(File("0").c_str(), File("0.old-3").c_str()), 0);
    ASSERT_EQ(::link(File("0").c_str(), File("0.unconverted-1").c_str()), 0);
    {
        OpenDb open(host);
        EXPECT_EQ(open.db->CheckDB(), DK_DAMAGED);
        EXPECT_EQ(open.db->MaintenanceReport().EarlierKept, (std::vector<std::string>{"LV.YL0.old-1", "LV.YL0.old-2"}));
    }
    EXPECT_EQ(Bytes(File("0.old-1")), keptBytes[0]);
    EXPECT_EQ(Bytes(File("0.old-2")), keptBytes[1]);
    EXPECT_FALSE(fs::exists(File("0.old-3")));
    EXPECT_FALSE(fs::exists(File("0.unconverted-1")));
}

// What a check or rebuild that was stopped leaves of the folder's temporary database (its data, key
// and lock file, a lock file half written, and the empty key file) is never taken for a database of
// the folder: a check or rebuild of it is refused and says why, with its files as they were. The
// next check or rebuild of the database of its letter removes them and goes on at once.
TEST_F(RebuildTest, TheTemporaryDatabaseIsNoDatabaseOfTheFolder) {
    const CurrentVersionHeaders current;  // a database of the current version, which a check does not convert
    const std::vector<Row> rows = Rows(20);
    Fill(rows);
    const std::string tempBase = host.File("DB_TEMP.YL");
    const auto leave = [&] {
        fs::copy_file(File("0"), tempBase + "0", fs::copy_options::overwrite_existing);
        fs::copy_file(File("1"), tempBase + "1", fs::copy_options::overwrite_existing);
        std::ofstream(tempBase + "2", std::ios::binary) << std::string(kKeyFileNodeSize + 100, '\x02');
        fs::copy_file(File("1"), tempBase + kEmptyKeyFileSuffix, fs::copy_options::overwrite_existing);
    };
    leave();
    const auto data = Bytes(tempBase + "0");
    for (bool check : {true, false}) {
        SCOPED_TRACE(check ? "check of DB_TEMP" : "rebuild of DB_TEMP");
        TStdDbPtr temp(new TStdDb("DB_TEMP", CoNimPathType::Create(' '), kTestDbLetter, '9', kKeyLength));
        temp->SetDbPath(host.dir);
        EXPECT_EQ(check ? temp->CheckDB() : temp->RebuildDB(), DK_INVALID_FILE_NAME);
        EXPECT_TRUE(Says(temp->MaintenanceReport(), "DB_TEMP.YL is the temporary database of a check or rebuild, not a "
                                                    "database of the folder"))
            << NotesOf(temp->MaintenanceReport());
        EXPECT_EQ(Bytes(tempBase + "0"), data);
        for (const char part : {'1', '2', kEmptyKeyFileSuffix}) EXPECT_TRUE(fs::exists(tempBase + part)) << part;
    }
    for (bool check : {true, false}) {
        SCOPED_TRACE(check ? "check" : "rebuild");
        leave();
        {
            OpenDb open(host);
            EXPECT_EQ(check ? open.db->CheckDB() : open.db->RebuildDB(), 0) << NotesOf(open.db->MaintenanceReport());
        }
        for (const char part : {'0', '1', '2', kEmptyKeyFileSuffix}) EXPECT_FALSE(fs::exists(tempBase + part)) << part;
        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        open.ExpectRows(rows);
    }
}

// A database of the older format 4343 (records with the 5-byte core header) whose key file is lost or
// cannot be read: the open copies no record of it into a file of the current format, where no row
// could be found, but leaves both files as they are and fails as a database fails that can be
// neither opened nor rebuilt. A rebuild refuses it too. The check rebuilds the key file while it
// converts the records, and every row is found by every index afterwards, by new database objects;
// at a version no conversion applies to, the check refuses as well and says why.
TEST_F(RebuildTest, AnOlderFormatWithoutItsKeysIsLeftToTheCheck) {
    host.RegisterInfoTable();
    const CurrentVersionHeaders current;
    struct Damage {
        const char* what;
        void (*apply)(const std::string& keyFile);
    };
    const Damage damages[] = {
        {"key file deleted", [](const std::string& keyFile) { fs::remove(keyFile); }},
        {"key file of zero length", [](const std::string& keyFile) { fs::resize_file(keyFile, 0); }},
        {"key-file header zeroed",
         [](const std::string& keyFile) { Overwrite(keyFile, 0, std::string(KeyFile3::kHeaderEnd, '\0')); }},
    };
    const std::vector<Row> rows = Rows(30);
    for (const int32_t version : {808, kCurrentDbVersion}) {
        for (const Damage& damage : damages) {
            SCOPED_TRACE(std::string(damage.what) + ", version " + std::to_string(version));
            RemoveDatabaseFiles(host);
            Fill(rows);
            testsupport::RewriteInOlderFormat(File("0"), version);
            ASSERT_EQ(iDK_DbFileFormatVersion(kTestDbLetter, File("")), testsupport::kOlderFormat);
            damage.apply(File("1"));
            const auto data = Bytes(File("0"));
            const auto keys = Bytes(File("1"));
            // Both files as they were; the open removes a key file of zero length.
            const auto unchanged = [&] {
                EXPECT_EQ(Bytes(File("0")), data);
                EXPECT_EQ(fs::exists(File("1")), !keys.empty());
                EXPECT_EQ(Bytes(File("1")), keys);
                for (const char* leftOver : {"DB_TEMP.YL0", "DB_TEMP.YL1", "DB_TEMP.YLK", "DB_TEMP.YLR", "LV.YL0.old-1"})
                    EXPECT_FALSE(fs::exists(host.File(leftOver))) << leftOver;
            };
            {
                OpenDb open(host);
                EXPECT_THROW(open.db->DbOpen(nullptr), FatalState);
            }
            unchanged();
            {
                OpenDb open(host);
                EXPECT_EQ(open.db->RebuildDB(), DK_WRONG_DB_VERSION);
            }
            unchanged();
            if (version >= kCurrentDbVersion) {
                OpenDb open(host);
                EXPECT_EQ(open.db->CheckDB(), DK_WRONG_DB_VERSION);
                const TMaintenanceReport& report = open.db->MaintenanceReport();
                EXPECT_TRUE(Says(report, "the data file is of the older format 4343 but holds version 812")) << NotesOf(report);
                EXPECT_TRUE(Says(report, kMaintenanceFilesStay)) << NotesOf(report);
                unchanged();
                continue;
            }
            {
                OpenDb open(host);
                ASSERT_EQ(open.db->CheckDB(), 0) << NotesOf(open.db->MaintenanceReport());
                EXPECT_TRUE(open.db->MaintenanceReport().Converted);
                EXPECT_TRUE(Says(open.db->MaintenanceReport(),
                                 "the data file before the conversion is kept as LV.YL0.unconverted-1"))
                    << NotesOf(open.db->MaintenanceReport());
            }
            EXPECT_EQ(Bytes(File("0.unconverted-1")), data);
            EXPECT_EQ(iDK_DbFileFormatVersion(kTestDbLetter, File("")), datafile::kFormatCurrent);
            OpenDb open(host);
            ASSERT_TRUE(open.db->DbOpen(nullptr));
            open.ExpectRows(rows);
            open.ExpectCodes(rows, 'C');  // converted from version 808
            EXPECT_EQ(iDK_GetDbVersion(open.db->GetDbHandle()), kCurrentDbVersion);
        }
    }
}

namespace {

// A record of the test table stored with `length` bytes (an older, shorter layout) and its keys.
void PutShortRow(OpenDb& open, const Row& row, int32_t length) {
    t_TestRecord r;
    open.Table().InitRec(&r);
    r.Id = row.id;
    r.Gruppe = row.gruppe;
    r.Name.Assign(row.name);
    r.Header.RecLen = length;
    r.Header.RecTyp = kTestTableLetter;
    int32_t pos = 0;
    const int handle = open.db->GetDbHandle();
    ASSERT_EQ(iDK_RecordInsert(handle, &r, length, pos, true, length), 0);
    open.Table().SetTbRecord(&r);
    t_paIndexes keys = NewRecordIndexes(*open.db);
    BuildRecordKeys(open.Table(), keys);
    ASSERT_EQ(InsertRecordKeys(handle, *keys, pos), 0);
}

// The stored bytes of the record under key `id`.
std::vector<uint8_t> StoredBytes(const std::string& base, int32_t id) {
    int h = -1;
    const int32_t pos = PositionOf(base, id);
    if (pos < 0 || iDK_DbOpen(kTestDbLetter, base, h, false) != 0) return {};
    int32_t length = 0;
    DK_RecordRead(h, nullptr, pos, length, false);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(length, 0)));
    DK_RecordRead(h, bytes.data(), pos, length, true);
    iDK_DbClose(h);
    return bytes;
}

}  // namespace

// A row of an older, shorter layout behind a full row: copied by a rebuild or converted by a check,
// it takes nothing of the row before it (whose currency and code stand where the short row ends).
TEST_F(RebuildTest, AShorterRecordTakesNothingFromTheRecordBeforeIt) {
    constexpr int32_t kShortLength = 100;
    for (bool convert : {false, true}) {
        SCOPED_TRACE(convert ? "conversion" : "rebuild");
        fs::remove(File("0"));
        fs::remove(File("1"));
        if (convert) DK_SetDbVersionNumber(808);
        {
            OpenDb open(host);
            ASSERT_TRUE(open.db->DbOpen(nullptr));
            t_TestRecord r;
            open.Table().InitRec(&r);
            r.Gruppe = 1;
            r.Name.Assign("Voll");
            r.IdWaehrung = 7;
            r.Code = 'V';
            open.Table().UpDateRec(&r, '1', Id(1));
            ASSERT_EQ(open.Table().GetLastError(), 0);
            PutShortRow(open, {2, 1, "Kurz"}, kShortLength);
        }
        DK_SetDbVersionNumber(kCurrentDbVersion);
        {
            OpenDb open(host);
            ASSERT_EQ(convert ? open.db->CheckDB() : open.db->RebuildDB(), 0);
        }
        DK_SetDbVersionNumber(0);
        const std::vector<uint8_t> stored = StoredBytes(File(""), 2);
        ASSERT_GE(stored.size(), static_cast<size_t>(kShortLength));
        for (size_t i = kShortLength; i < stored.size(); ++i) EXPECT_EQ(+stored[i], 0) << "byte " << i;
        ASSERT_EQ(StoredBytes(File(""), 1).size(), static_cast<size_t>(kTestRecordSize));
    }
}

// Keys that lead to a deleted block (its record was removed, its keys not): the walk by keys, which
// goes first as the key file knows more records than the data file holds, takes no other record in
// its place, neither in a rebuild nor in a conversion.
TEST_F(RebuildTest, AKeyOfADeletedBlockBringsNoOtherRecord) {
    for (bool convert : {false, true}) {
        SCOPED_TRACE(convert ? "conversion" : "rebuild");
        fs::remove(File("0"));
        fs::remove(File("1"));
        std::vector<Row> rows = Rows(20);
        if (convert) DK_SetDbVersionNumber(808);
        Fill(rows);
        DK_SetDbVersionNumber(kCurrentDbVersion);
        {
            const int32_t positions[] = {PositionOf(File(""), 21), PositionOf(File(""), 70)};
            int h = -1;
            ASSERT_EQ(iDK_DbOpen(kTestDbLetter, File(""), h, true), 0);
            for (int32_t pos : positions) {
                ASSERT_GT(pos, 0);
                TDbRecordHeader header{};
                int32_t length = sizeof header;
                DK_RecordRead(h, &header, pos, length, true);
                ASSERT_EQ(iDK_RecordDelete(h, header, pos), 0);
            }
            iDK_DbClose(h);
        }
        {
            OpenDb open(host);
            ASSERT_EQ(convert ? open.db->CheckDB() : open.db->RebuildDB(), 0);
        }
        DK_SetDbVersionNumber(0);
        rows.erase(rows.begin() + 9);  // id 70
        rows.erase(rows.begin() + 2);  // id 21
        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        open.ExpectRows(rows);
    }
}

// A file of another kind under the database's name, without key file: neither the rebuild nor the
// check touch it or put a key file beside it.
TEST_F(RebuildTest, AForeignFileUnderTheNameIsLeftAlone) {
    const std::string foreign(300, 'x');
    for (int run = 0; run < 2; ++run) {
        std::ofstream(File("0"), std::ios::binary | std::ios::trunc) << foreign;
        OpenDb open(host);
        const int status = run == 0 ? open.db->RebuildDB() : open.db->CheckDB();
        EXPECT_NE(status, 0) << run;
        std::ifstream in(File("0"), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), foreign);
        EXPECT_FALSE(fs::exists(File("1"))) << run;
        EXPECT_FALSE(fs::exists(host.File("DB_TEMP.YL0"))) << run;
    }
}

// The version test before opening reads the version of the info row, the file's first record.
TEST_F(RebuildTest, IsToConvertReadsTheInfoRowsVersion) {
    struct Case {
        int version;  // stored in the info row; 0: the first record is not the info row
        bool allowed, needed;
        int reported;
    };
    const Case cases[] = {
        {kCurrentDbVersion, true, false, kCurrentDbVersion},
        {kCurrentDbVersion + 1, false, false, kCurrentDbVersion + 1},
        {kCurrentDbVersion - 1, true, true, kCurrentDbVersion - 1},
        {0, true, true, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        fs::remove(File("0"));
        fs::remove(File("1"));
        Fill(Rows(2));
        {
            std::fstream data(File("0"), std::ios::binary | std::ios::in | std::ios::out);
            if (c.version != 0) {
                data.seekp(kFirstBlockPosition + 48);
                data.write(reinterpret_cast<const char*>(&c.version), 4);
            } else {
                data.seekp(kFirstBlockPosition + 4);
                data.put('W');  // a letter no table here has
            }
        }
        OpenDb open(host);
        bool allowed = false, needed = false;
        int version = 0;
        open.db->IsToConvert(allowed, needed, version);
        EXPECT_EQ(allowed, c.allowed);
        EXPECT_EQ(needed, c.needed);
        EXPECT_EQ(version, c.reported);
    }
    fs::remove(File("0"));
    fs::remove(File("1"));
    OpenDb open(host);
    bool allowed = true, needed = true;
    int version = 0;
    open.db->IsToConvert(allowed, needed, version);  // no file at all
    EXPECT_FALSE(allowed);
    EXPECT_FALSE(needed);
    EXPECT_EQ(version, -1);
}

// A replacement that a check's conversion committed and did not finish: the version test before
// opening finishes it first and reads the version of the new files, as an open would. Where a rename
// fails it answers as for a database it cannot open, and the files stay as they are.
TEST_F(RebuildTest, IsToConvertFinishesAPendingReplacementFirst) {
    // The converted files moved aside as DB_TEMP, the old ones of version 808 under the name.
    Fill(Rows(3));
    fs::rename(File("0"), host.File("staged0"));
    fs::rename(File("1"), host.File("staged1"));
    DK_SetDbVersionNumber(808);
    Fill(Rows(2));
    DK_SetDbVersionNumber(0);
    fs::rename(host.File("staged0"), host.File("DB_TEMP.YL0"));
    fs::rename(host.File("staged1"), host.File("DB_TEMP.YL1"));
    std::ofstream(host.File("DB_TEMP.YLR"), std::ios::binary) << "LV.YL";
    const std::vector<uint8_t> data = Bytes(File("0")), keys = Bytes(File("1"));
    {
        OpenDb open(host);
        bool allowed = true, needed = true;
        int version = 0;
        {
            const file_faults::Scoped fault(file_faults::Kind::Rename, 1, EIO, true);
            open.db->IsToConvert(allowed, needed, version);
        }
        EXPECT_FALSE(allowed);
        EXPECT_FALSE(needed);
        EXPECT_EQ(version, -1);
        EXPECT_EQ(open.db->GetError(), DK_IO_ERROR);
        EXPECT_EQ(Bytes(File("0")), data);
        EXPECT_EQ(Bytes(File("1")), keys);
        EXPECT_TRUE(fs::exists(host.File("DB_TEMP.YLR")));
    }
    OpenDb open(host);
    bool allowed = false, needed = true;
    int version = 0;
    open.db->IsToConvert(allowed, needed, version);
    EXPECT_TRUE(allowed);
    EXPECT_FALSE(needed);
    EXPECT_EQ(version, kCurrentDbVersion);
    for (const char* name : {"DB_TEMP.YL0", "DB_TEMP.YL1", "DB_TEMP.YLR"}) EXPECT_FALSE(fs::exists(host.File(name))) << name;
}

namespace {

// The three ways the folder's files are replaced by DB_TEMP's: a rebuild, a check's conversion of an
// older database, and the repair inside an open that finds no key file.
struct Replacement {
    const char* what;
    int version;       // of the database before
    bool keyFileLost;  // the open rebuilds the key file from the data file
    int (*run)(OpenDb& open);
};

const Replacement kReplacements[] = {
    {"rebuild", kCurrentDbVersion, false, [](OpenDb& open) { return open.db->RebuildDB(); }},
    {"conversion", 808, false, [](OpenDb& open) { return open.db->CheckDB(); }},
    {"open without key file", kCurrentDbVersion, true,
     [](OpenDb& open) { return open.db->DbOpen(nullptr) ? 0 : open.db->GetError(); }},
};

}  // namespace

// A write, a flush or a rename that fails at any point of a replacement, once or from then on,
// leaves every row readable by every index at the next open: before the commit point the old files
// stand, past it the new ones, finished now or by that open. The same database object writes
// again afterwards (no handle of the run is left behind). Each round runs in a process of its own
// that ends as the program does when the kernel meets a fatal state.
TEST_F(RebuildTest, AFailedFileCallLeavesTheOldFilesOrTheNewOnes) {
    constexpr int kFatal = 3, kWroteAgain = 0;
    RegisterInfoTable(host);
    const std::vector<Row> rows = Rows(3);
    const Row added{7 * 100, 3, "Added"};
    std::vector<Row> withAdded = rows;
    withAdded.push_back(added);
    const std::string saved = host.File("saved");
    fs::create_directory(saved);
    for (const Replacement& op : kReplacements) {
        for (const char* part : {"0", "1"}) fs::remove(File(part));
        DK_SetDbVersionNumber(op.version);
        Fill(rows);
        DK_SetDbVersionNumber(kCurrentDbVersion);
        if (op.keyFileLost) fs::remove(File("1"));
        for (const char* part : {"0", "1"}) {
            fs::remove(saved + "/" + part);
            if (fs::exists(File(part))) fs::copy_file(File(part), saved + "/" + part);
        }
        auto restore = [&] {
            for (const char* name : {"DB_TEMP.YL0", "DB_TEMP.YL1", "DB_TEMP.YLR", "LV.YL0", "LV.YL1", "LV.YL2"})
                fs::remove(host.File(name));
            for (const char* part : {"0", "1"})
                if (fs::exists(saved + "/" + part)) fs::copy_file(saved + "/" + part, File(part));
        };
        for (file_faults::Kind kind : {file_faults::Kind::Write, file_faults::Kind::Sync, file_faults::Kind::Rename}) {
            // A dry run counts the calls of the kind that the replacement makes.
            restore();
            int calls = 0;
            {
                OpenDb open(host);
                file_faults::ResetCounts();
                ASSERT_EQ(op.run(open), 0) << op.what;
                calls = file_faults::Count(kind);
            }
            ASSERT_GT(calls, 0) << op.what;
            for (bool fromThenOn : {false, true}) {
                // A write failing from then on ends the run as its first failure does.
                if (fromThenOn && kind == file_faults::Kind::Write) continue;
                for (int nth = 1; nth <= calls; ++nth) {
                    SCOPED_TRACE(std::string(op.what) + ", call " + std::to_string(nth) + " of kind " +
                                 std::to_string(static_cast<int>(kind)) + (fromThenOn ? " and all after it" : ""));
                    restore();
                    const pid_t child = fork();
                    ASSERT_GE(child, 0);
                    if (child == 0) {
                        SetFatalHandler([](const std::string&, const std::string&) { _exit(kFatal); });
                        OpenDb open(host);
                        int status = 0;
                        {
                            const file_faults::Scoped fault(kind, nth, EIO, fromThenOn);
                            status = op.run(open);
                        }
                        // Removed unless a committed replacement waits for the next open.
                        if (status == 0) {
                            EXPECT_FALSE(fs::exists(host.File("DB_TEMP.YLR")));
                        }
                        if (!fs::exists(host.File("DB_TEMP.YLR"))) {
                            EXPECT_FALSE(fs::exists(host.File("DB_TEMP.YL0")));
                            EXPECT_FALSE(fs::exists(host.File("DB_TEMP.YL1")));
                        }
                        if (op.keyFileLost) open.db->DbClose(true);  // its open failed or did the work
                        EXPECT_TRUE(open.db->DbOpen(nullptr));
                        open.ExpectRows(rows);
                        open.Add(added);
                        _exit(::testing::Test::HasFailure() ? 1 : kWroteAgain);
                    }
                    const int ended = WaitChild(child);
                    ASSERT_TRUE(ended == kWroteAgain || ended == kFatal) << ended;
                    OpenDb again(host);
                    ASSERT_TRUE(again.db->DbOpen(nullptr));
                    again.ExpectRows(ended == kWroteAgain ? withAdded : rows);
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
    }
    DK_SetDbVersionNumber(0);
}

// Another database of the folder and letter ("XX.YL") whose replacement a run committed and did not
// finish holds the temporary database that a rebuild, a conversion and the repair inside an open
// write. Where a rename fails, each of them answers failure and leaves that replacement as it
// stands, its new files and marker byte for byte; where renames succeed, each finishes it first and
// then does its own work, and both databases end whole.
TEST_F(RebuildTest, AnotherDatabasesPendingReplacementIsFinishedFirstOrLeftWhole) {
    constexpr int kFatal = 3, kRefused = 0, kDone = 1;
    RegisterInfoTable(host);
    const std::vector<Row> rows = Rows(3);
    const auto other = [&](const char* part) { return host.File(std::string("XX.YL") + part); };
    for (const Replacement& op : kReplacements) {
        SCOPED_TRACE(op.what);
        for (const char* name : {"DB_TEMP.YL0", "DB_TEMP.YL1", "DB_TEMP.YLR", "XX.YL0", "XX.YL1", "LV.YL0", "LV.YL1"})
            fs::remove(host.File(name));
        // The other database's new files as DB_TEMP's, its old ones under its name, both made under
        // this database's name first; its replacement is left pending once this database is made (a
        // database made anew finishes a pending replacement that holds DB_TEMP first).
        Fill(Rows(5));
        for (const char* part : {"0", "1"}) fs::rename(File(part), host.File(std::string("staged") + part));
        Fill(Rows(2));
        for (const char* part : {"0", "1"}) fs::rename(File(part), other(part));
        DK_SetDbVersionNumber(op.version);
        Fill(rows);
        DK_SetDbVersionNumber(0);
        for (const char* part : {"0", "1"})
            fs::rename(host.File(std::string("staged") + part), host.File(std::string("DB_TEMP.YL") + part));
        std::ofstream(host.File("DB_TEMP.YLR"), std::ios::binary) << "XX.YL";
        const std::vector<uint8_t> newData = Bytes(host.File("DB_TEMP.YL0")), newKeys = Bytes(host.File("DB_TEMP.YL1"));
        const std::vector<uint8_t> oldData = Bytes(other("0")), oldKeys = Bytes(other("1"));
        if (op.keyFileLost) fs::remove(File("1"));

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SetFatalHandler([](const std::string&, const std::string&) { _exit(kFatal); });
            OpenDb open(host);
            const file_faults::Scoped fault(file_faults::Kind::Rename, 1, EIO, true);
            _exit(op.run(open) != 0 ? kRefused : kDone);
        }
        EXPECT_EQ(WaitChild(child), kRefused);
        EXPECT_EQ(Bytes(host.File("DB_TEMP.YL0")), newData);
        EXPECT_EQ(Bytes(host.File("DB_TEMP.YL1")), newKeys);
        EXPECT_EQ(Bytes(host.File("DB_TEMP.YLR")), std::vector<uint8_t>({'X', 'X', '.', 'Y', 'L'}));
        EXPECT_EQ(Bytes(other("0")), oldData);
        EXPECT_EQ(Bytes(other("1")), oldKeys);

        {
            OpenDb open(host);
            EXPECT_EQ(op.run(open), 0);
        }
        EXPECT_EQ(Bytes(other("0")), newData);
        EXPECT_EQ(Bytes(other("1")), newKeys);
        for (const char* name : {"DB_TEMP.YL0", "DB_TEMP.YL1", "DB_TEMP.YLR"}) EXPECT_FALSE(fs::exists(host.File(name))) << name;
        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        open.ExpectRows(rows);
        if (::testing::Test::HasFailure()) return;
    }
}

// A commit marker whose text is no name of a database of its letter in the folder (a copy tool, a
// hand or a damaged file system put it there) holds the temporary database that a rebuild, a
// conversion and the repair inside an open write: each answers failure and says which file holds
// it, what the file holds and that the user removes it; the marker and the files stay as they are.
// Once it is gone, each does its work.
TEST_F(RebuildTest, AMarkerThatNamesNoDatabaseIsNamedAsSuch) {
    RegisterInfoTable(host);
    const std::vector<Row> rows = Rows(3);
    const std::string marker = host.File("DB_TEMP.YLR");
    const std::pair<const char*, const char*> texts[] = {
        {"Sicherung vom 3.5.", "\"Sicherung vom 3.5.\""},
        {"DB_Texte.YC", "\"DB_Texte.YC\""},
        {"LV.YL\x01\xFF\"", "\"LV.YL\\x01\\xFF\\x22\""},
    };
    for (const Replacement& op : kReplacements) {
        for (const auto& [text, shown] : texts) {
            SCOPED_TRACE(std::string(op.what) + ", " + shown);
            for (const char* name : {"DB_TEMP.YL0", "DB_TEMP.YL1", "DB_TEMP.YLR", "LV.YL0", "LV.YL1", "LV.YL2"})
                fs::remove(host.File(name));
            DK_SetDbVersionNumber(op.version);
            Fill(rows);
            DK_SetDbVersionNumber(0);
            if (op.keyFileLost) fs::remove(File("1"));
            std::ofstream(marker, std::ios::binary) << text;
            const std::vector<uint8_t> data = Bytes(File("0")), keys = Bytes(File("1"));
            const std::string said = "its commit marker " + marker + " holds " + shown +
                                     ", which is not the name of a database of the letter L in the folder, so no "
                                     "open, check or rebuild finishes or removes it: remove " + marker +
                                     " once nothing of it is wanted";
            {
                OpenDb open(host);
                host.tables.Host->Questions.clear();
                EXPECT_NE(op.run(open), 0);
                if (op.keyFileLost) {
                    EXPECT_EQ(host.tables.Host->Questions,
                              std::vector<std::string>{"E:The database " + File("") + " is not opened: its repair "
                                                       "needs the temporary database DB_TEMP.YL of its folder, but " +
                                                       said + "."});
                } else {
                    const auto& notes = open.db->MaintenanceReport().Notes;
                    EXPECT_NE(std::find(notes.begin(), notes.end(), "this run needs the temporary database DB_TEMP.YL, but " + said),
                              notes.end());
                }
            }
            EXPECT_EQ(Bytes(marker), std::vector<uint8_t>(text, text + std::strlen(text)));
            EXPECT_EQ(Bytes(File("0")), data);
            EXPECT_EQ(Bytes(File("1")), keys);

            fs::remove(marker);
            {
                OpenDb open(host);
                EXPECT_EQ(op.run(open), 0);
            }
            OpenDb open(host);
            ASSERT_TRUE(open.db->DbOpen(nullptr));
            open.ExpectRows(rows);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// A key file that does not fit the data file beside it: that of the database before rows were
// deleted beside the data file a rebuild wrote after (the records stand elsewhere), the other way
// round, the data file cut behind its last record but one (a key leads past its end), and the data
// file after every third row's group (a field of index '2' only) was changed in place. The check
// of the current database does not call it current: it says that the key file does not fit, in
// which indexes, how, and what repairs it, and changes no file. The rebuild writes the key file
// anew (and, where keys name records it cannot read, says so and keeps the old data file); then
// every row is found by every index, and the check finds the database current.
TEST_F(RebuildTest, TheCheckComparesEveryRecordWithItsKeys) {
    DK_SetDbVersionNumber(kCurrentDbVersion);
    const std::vector<Row> all = Rows(12);
    std::vector<Row> thinned, regrouped = all;
    for (const Row& row : all)
        if (row.id % 3 != 0) thinned.push_back(row);
    for (Row& row : regrouped)
        if (row.id % 3 == 0) row.gruppe += 10;
    const std::vector<Row> allButLast(all.begin(), all.end() - 1);
    // The files with every row, the data file with the rows regrouped, and the files a rebuild
    // wrote after every third row was deleted.
    Fill(all);
    const std::vector<uint8_t> data = Bytes(File("0")), keys = Bytes(File("1"));
    {
        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        for (const Row& row : regrouped)
            if (row.id % 3 == 0) open.Add(row);
    }
    const std::vector<uint8_t> regroupedData = Bytes(File("0"));
    {
        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        for (const Row& row : all) {
            if (row.id % 3 == 0) {
                ASSERT_TRUE(open.Table().DeleteRec('1', Id(row.id)));
            }
        }
    }
    ASSERT_EQ(Rebuild(), 0);
    const std::vector<uint8_t> rebuiltData = Bytes(File("0")), rebuiltKeys = Bytes(File("1"));
    std::vector<uint8_t> cut = data;
    cut.resize(cut.size() - sizeof(t_TestRecord));
    struct Pair {
        const char* what;
        const std::vector<uint8_t>& data;
        const std::vector<uint8_t>& keys;
        const std::vector<Row>& rows;  // the rows of the data file
        std::string said;              // the check's note
        int rebuilt;                   // the rebuild's answer
    };
    // The blocks of a data file: where each stands (the info row's first).
    const auto blocks = [](const std::vector<uint8_t>& file) {
        std::vector<int32_t> at;
        for (size_t pos = kFirstBlockPosition; pos + sizeof(int32_t) <= file.size();) {
            int32_t length = 0;
            std::memcpy(&length, file.data() + pos, sizeof length);
            if (length > 0) at.push_back(static_cast<int32_t>(pos));
            pos += static_cast<size_t>(length < 0 ? -int64_t{length} : length);
        }
        return at;
    };
    // Rows 1 and 2 (blocks 1 and 2) stand where they stood in both; the rows behind them moved.
    const std::vector<int32_t> moved = blocks(rebuiltData), stood = blocks(data);
    ASSERT_EQ(moved.size(), thinned.size() + 1);
    ASSERT_EQ(stood.size(), all.size() + 1);
    ASSERT_EQ(blocks(regroupedData), stood);  // regrouped in place
    const auto shown = [](const std::vector<int32_t>& at, size_t from) {
        return std::to_string(at[from]) + ", " + std::to_string(at[from + 1]) + ", " + std::to_string(at[from + 2]) +
               ", " + std::to_string(at[from + 3]) + ", " + std::to_string(at[from + 4]);
    };
    const Pair pairs[] = {
        {"the old key file beside the rebuilt data file", rebuiltData, keys, thinned,
         "the key file does not fit the data file in indexes 1 and 2: 6 records at positions " + shown(moved, 3) +
             " and 1 more are not where their keys lead, and 20 keys lead to no record of their own: a rebuild writes "
             "the key file anew from the data file",
         DK_DAMAGED},
        {"the rebuilt key file beside the old data file", data, rebuiltKeys, all,
         "the key file does not fit the data file in indexes 1 and 2: 10 records at positions " + shown(stood, 3) +
             " and 5 more are not where their keys lead, and 12 keys lead to no record of their own: a rebuild writes "
             "the key file anew from the data file",
         0},
        {"the data file cut behind its last record but one", cut, keys, allButLast,
         "the key file does not fit the data file in indexes 1 and 2: 2 keys lead to no record of their own: a "
         "rebuild writes the key file anew from the data file",
         DK_DAMAGED},
        {"the old key file beside the data file with rows regrouped", regroupedData, keys, regrouped,
         "the key file does not fit the data file in index 2: 4 records at positions " + std::to_string(stood[3]) +
             ", " + std::to_string(stood[6]) + ", " + std::to_string(stood[9]) + " and " + std::to_string(stood[12]) +
             " are not where their keys lead, and 4 keys lead to no record of their own: a rebuild writes the key "
             "file anew from the data file",
         0},
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.what);
        for (const char* name : {"LV.YL0", "LV.YL1", "LV.YL2", "LV.YL0.old-1"}) fs::remove(host.File(name));
        std::ofstream(File("0"), std::ios::binary).write(reinterpret_cast<const char*>(pair.data.data()),
                                                         static_cast<std::streamsize>(pair.data.size()));
        std::ofstream(File("1"), std::ios::binary).write(reinterpret_cast<const char*>(pair.keys.data()),
                                                         static_cast<std::streamsize>(pair.keys.size()));
        {
            OpenDb open(host);
            EXPECT_EQ(open.db->CheckDB(), DK_DAMAGED);
            EXPECT_EQ(open.db->MaintenanceReport().Notes, std::vector<std::string>({pair.said, kMaintenanceFilesStay}));
        }
        EXPECT_EQ(Bytes(File("0")), pair.data);
        EXPECT_EQ(Bytes(File("1")), pair.keys);
        EXPECT_EQ(Rebuild(), pair.rebuilt);
        {
            OpenDb open(host);
            EXPECT_EQ(open.db->CheckDB(), 0);
        }
        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        open.ExpectRows(pair.rows);
    }
    DK_SetDbVersionNumber(0);
}

namespace {

// A second record under the index-'1' key of the row `id`, named `name` (so that index '2' tells
// it apart), written with its keys through the record layer, as a faulty write left such records.
void WriteUnderKeyOf(OpenDb& open, int32_t id, const std::string& name) {
    t_TestRecord r;
    open.Table().InitRec(&r);
    ASSERT_EQ(open.Table().GetRec(&r, '1', Id(id)), 0);
    r.Name.Assign(name);
    std::memcpy(open.Table().GetDbRecord(), &r, kTestRecordSize);
    int32_t pos = 0;
    ASSERT_EQ(iIO_RecordInsert(open.Handle(), open.Table(), pos), 0);
}

// The positions of the records under the index-'1' key of each of `ids` (ascending) in the key
// file of `base`, each key's in key order.
std::vector<int32_t> PositionsUnderKeys(const std::string& base, const std::vector<int32_t>& ids) {
    std::vector<int32_t> positions;
    int h = -1;
    if (iDK_DbOpen(kTestDbLetter, base, h, false) != 0) return positions;
    for (int32_t id : ids) {
        char key[kKeyTextSize];
        std::memset(key, KeyFiller, sizeof key);
        const std::string text = "T1" + Id(id);
        std::memcpy(key, text.data(), text.size());
        key[kKeyLength] = '\0';
        int32_t pos = 0;
        for (int rc = iDK_KeyFirstMatch(h, key, pos); rc == 0 && std::string(key, text.size()) == text;
             rc = iDK_KeyNext(h, key, pos))
            positions.push_back(pos);
    }
    iDK_DbClose(h);
    return positions;
}

std::string PositionsShown(const std::vector<int32_t>& positions) {
    std::string text;
    for (size_t i = 0; i < positions.size(); ++i)
        text += (i == 0 ? "" : i + 1 == positions.size() ? " and " : ", ") + std::to_string(positions[i]);
    return text;
}

}  // namespace

// Records that share one key of index '1'. The check names them by their positions, answers
// DK_DUPLICATE_KEY (no rebuild mends them) and changes no file. A rebuild keeps every one of them,
// also where only its walk by keys reaches them (behind a damaged block, which answers DK_DAMAGED),
// names them at their new positions and answers DK_DUPLICATE_KEY; a check after it names the same
// positions.
TEST_F(RebuildTest, RecordsThatShareAKeyAreNamedAndAllKept) {
    struct Case {
        const char* what;
        std::vector<int32_t> again;  // ids of the rows written once more under their key
        std::vector<int32_t> keys;   // the ids of the keys that records share
        std::string checked;         // the check's note, after the positions
        std::string rebuilt;         // the rebuild's note, after the positions
        bool damaged;                // the block of the row with id 70 damaged behind the copies' rows
    };
    const Case cases[] = {
        {"one key", {14}, {14},
         " share one key of index 1, so that a read by it finds only one of them: a rebuild keeps both",
         ", share one key of index 1, so that a read by it finds only one of them: both are kept", false},
        {"two keys", {21, 14, 14}, {14, 21},
         " share 2 keys of index 1, so that a read by such a key finds only one of its records: a rebuild keeps them "
         "all",
         ", share 2 keys of index 1, so that a read by such a key finds only one of its records: all are kept", false},
        {"behind a damaged block", {14}, {14}, "",
         ", share one key of index 1, so that a read by it finds only one of them: both are kept", true},
    };
    DK_SetDbVersionNumber(kCurrentDbVersion);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveDatabaseFiles(host);
        std::vector<Row> rows = Rows(12);
        Fill(rows);
        {
            OpenDb open(host);
            ASSERT_TRUE(open.db->DbOpen(nullptr));
            for (int32_t id : c.again) {
                Row copy = rows[static_cast<size_t>(id / 7 - 1)];
                copy.name = "Copy" + std::to_string(rows.size());
                WriteUnderKeyOf(open, id, copy.name);
                rows.push_back(copy);
            }
        }
        if (c.damaged) {
            WriteLength(File("0"), PositionOf(File(""), 70), 3);
            rows.erase(rows.begin() + 9);  // id 70
        }
        const std::vector<uint8_t> data = Bytes(File("0")), keys = Bytes(File("1"));
        const std::vector<int32_t> before = PositionsUnderKeys(File(""), c.keys);
        ASSERT_EQ(before.size(), c.again.size() + c.keys.size());
        {
            OpenDb open(host);
            EXPECT_EQ(open.db->CheckDB(), c.damaged ? DK_DAMAGED : DK_DUPLICATE_KEY);
            if (!c.damaged) {
                EXPECT_EQ(open.db->MaintenanceReport().Notes,
                          std::vector<std::string>({std::to_string(before.size()) + " records at positions " +
                                                        PositionsShown(before) + c.checked,
                                                    kMaintenanceFilesStay}));
            }
        }
        EXPECT_EQ(Bytes(File("0")), data);
        EXPECT_EQ(Bytes(File("1")), keys);

        std::vector<std::string> notes;
        {
            OpenDb open(host);
            EXPECT_EQ(open.db->RebuildDB(), c.damaged ? DK_DAMAGED : DK_DUPLICATE_KEY);
            EXPECT_TRUE(open.db->MaintenanceReport().Replaced);
            notes = open.db->MaintenanceReport().Notes;
        }
        const std::vector<int32_t> after = PositionsUnderKeys(File(""), c.keys);
        ASSERT_EQ(after.size(), before.size());
        const std::string rebuilt =
            std::to_string(after.size()) + " records, now at positions " + PositionsShown(after) + c.rebuilt;
        EXPECT_NE(std::find(notes.begin(), notes.end(), rebuilt), notes.end()) << ::testing::PrintToString(notes);
        // Behind the damaged block, the old data file is kept beside the new one.
        EXPECT_EQ(fs::exists(host.File("LV.YL0.old-1")), c.damaged);
        ExpectEveryRowReads(rows);
        OpenDb open(host);
        EXPECT_EQ(open.db->CheckDB(), DK_DUPLICATE_KEY);
        EXPECT_EQ(open.db->MaintenanceReport().Notes,
                  std::vector<std::string>({std::to_string(after.size()) + " records at positions " +
                                                PositionsShown(after) + (c.damaged ? cases[0].checked : c.checked),
                                            kMaintenanceFilesStay}));
    }
    DK_SetDbVersionNumber(0);
}

// A database of the older format 4343 whose records share one key of index '1': the check that
// converts it keeps every record, names them at their new positions and answers DK_DUPLICATE_KEY,
// never 0; a check after it names the same positions.
TEST_F(RebuildTest, AConversionThatLeavesRecordsUnderOneKeyKeepsThemAllAndSaysSo) {
    host.RegisterInfoTable();
    const CurrentVersionHeaders current;
    RemoveDatabaseFiles(host);
    std::vector<Row> rows = Rows(12);
    Fill(rows);
    {
        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        Row copy = rows[1];
        copy.name = "Copy";
        WriteUnderKeyOf(open, copy.id, copy.name);
        rows.push_back(copy);
    }
    testsupport::RewriteInOlderFormat(File("0"), 808);
    fs::remove(File("1"));
    std::vector<std::string> notes;
    {
        OpenDb open(host);
        EXPECT_EQ(open.db->CheckDB(), DK_DUPLICATE_KEY) << NotesOf(open.db->MaintenanceReport());
        EXPECT_TRUE(open.db->MaintenanceReport().Converted);
        notes = open.db->MaintenanceReport().Notes;
    }
    const std::vector<int32_t> after = PositionsUnderKeys(File(""), {rows[1].id});
    ASSERT_EQ(after.size(), 2u);
    const std::string kept = "2 records, now at positions " + PositionsShown(after) +
                             ", share one key of index 1, so that a read by it finds only one of them: both are kept";
    EXPECT_NE(std::find(notes.begin(), notes.end(), kept), notes.end()) << ::testing::PrintToString(notes);
    ExpectEveryRowReads(rows);
    OpenDb open(host);
    EXPECT_EQ(open.db->CheckDB(), DK_DUPLICATE_KEY);
    EXPECT_EQ(open.db->MaintenanceReport().Notes,
              std::vector<std::string>({"2 records at positions " + PositionsShown(after) +
                                            " share one key of index 1, so that a read by it finds only one of "
                                            "them: a rebuild keeps both",
                                        kMaintenanceFilesStay}));
}

namespace {

// The entries of the key file of `base` (every index and the free-space keys): text and position.
std::vector<std::pair<std::string, int32_t>> KeyEntries(int handle) {
    std::vector<std::pair<std::string, int32_t>> entries;
    char key[kKeyTextSize];
    std::memset(key, KeyFiller, sizeof key);
    key[kKeyLength] = '\0';
    int32_t pos = 0;
    for (int rc = iDK_KeyFirstMatch(handle, key, pos); rc == 0; rc = iDK_KeyNext(handle, key, pos))
        entries.emplace_back(std::string(key, sizeof key), pos);
    return entries;
}

// A free block of 4 bytes (its length field, -4) put into the data file of `base` at `at`, a block's
// position: the blocks from there on move 4 bytes on, and the key file's entries with them. The
// block gets its free-space key, as the kernel gives it one.
void PutFreeBlockOfFour(const std::string& base, int32_t at) {
    std::vector<uint8_t> data = Bytes(base + "0");
    const int32_t free = -4;
    data.insert(data.begin() + at, reinterpret_cast<const uint8_t*>(&free), reinterpret_cast<const uint8_t*>(&free) + 4);
    std::ofstream(base + "0", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    int h = -1;
    ASSERT_EQ(iDK_DbOpen(kTestDbLetter, base, h, true), 0);
    for (const auto& [key, pos] : KeyEntries(h)) {
        if (pos < at) continue;
        ASSERT_EQ(iDK_KeyDelete(h, key.data(), pos), 0);
        ASSERT_EQ(iDK_KeyInsert(h, key.data(), pos + 4), 0);
    }
    char key[kKeyTextSize];
    std::memset(key, KeyFiller, sizeof key);
    const std::string text = std::string(1, DK_FREE_SPACE_KEY) + std::string(DK_FREE_SPACE_DIGITS - 1, ' ') + "4";
    std::memcpy(key, text.data(), text.size());
    ASSERT_EQ(iDK_KeyInsert(h, key, at), 0);
    ASSERT_EQ(iDK_DbClose(h), 0);
}

// The records a walk of the data file of the open database meets.
int RecordsWalked(TStdDb& db) {
    void* record = nullptr;
    int size = 0;
    int count = 0;
    int rc = db.GetFirstRecord(db.GetDbHandle(), record, size);
    for (; rc == 0; rc = db.GetNextRecord(db.GetDbHandle(), record, size)) ++count;
    FreeWalkRecord(record);
    return rc == DK_IO_ERROR ? count : -1;
}

}  // namespace

// A free block of exactly 4 bytes, which the kernel leaves where a record takes a free block 4 bytes
// longer than itself, put in by hand at the start, in the middle and before the last record. It is
// free space to every run: the check answers 0 and the walks meet every row; with the key file
// lost, the check, the rebuild and the open make it anew with every row; a rebuild and a conversion
// take every row over.
TEST_F(RebuildTest, AFreeBlockOfFourBytesIsFreeSpaceToEveryRun) {
    host.RegisterInfoTable();
    const std::vector<Row> rows = Rows(12);
    struct Place {
        const char* what;
        int32_t before;  // the id of the row whose block comes behind it; 0: the info row at the start
    };
    const Place places[] = {{"at the start", 0}, {"in the middle", 42}, {"before the last record", 84}};
    enum class Run { Check, Rebuild, CheckWithoutKeys, RebuildWithoutKeys, OpenWithoutKeys, Conversion };
    const std::pair<Run, const char*> runs[] = {
        {Run::Check, "check"},
        {Run::Rebuild, "rebuild"},
        {Run::CheckWithoutKeys, "check without the key file"},
        {Run::RebuildWithoutKeys, "rebuild without the key file"},
        {Run::OpenWithoutKeys, "open without the key file"},
        {Run::Conversion, "conversion"},
    };
    for (const Place& place : places) {
        for (const auto& [run, name] : runs) {
            SCOPED_TRACE(std::string(place.what) + ", " + name);
            RemoveDatabaseFiles(host);
            DK_SetDbVersionNumber(run == Run::Conversion ? 808 : kCurrentDbVersion);
            Fill(rows);
            DK_SetDbVersionNumber(kCurrentDbVersion);
            const int32_t at = place.before == 0 ? datafile::kHeaderSize : PositionOf(File(""), place.before);
            ASSERT_GT(at, 0);
            PutFreeBlockOfFour(File(""), at);
            if (HasFatalFailure()) return;
            ASSERT_EQ(PositionOf(File(""), place.before == 0 ? 7 : place.before), place.before == 0 ? at + 4 + kInfoRecordSize : at + 4);
            const bool withoutKeys =
                run == Run::CheckWithoutKeys || run == Run::RebuildWithoutKeys || run == Run::OpenWithoutKeys;
            if (withoutKeys) fs::remove(File("1"));
            const std::vector<uint8_t> data = Bytes(File("0"));
            {
                OpenDb open(host);
                TStrings log;
                switch (run) {
                    case Run::Check:
                        EXPECT_EQ(open.db->CheckDB(), 0) << NotesOf(open.db->MaintenanceReport());
                        EXPECT_EQ(Bytes(File("0")), data);
                        break;
                    case Run::Rebuild:
                    case Run::RebuildWithoutKeys:
                        EXPECT_EQ(open.db->RebuildDB(), 0) << NotesOf(open.db->MaintenanceReport());
                        break;
                    case Run::CheckWithoutKeys:
                        EXPECT_EQ(open.db->CheckDB(), 0) << NotesOf(open.db->MaintenanceReport());
                        break;
                    case Run::OpenWithoutKeys:
                        EXPECT_TRUE(open.db->DbOpen(nullptr));
                        break;
                    case Run::Conversion:
                        EXPECT_EQ(open.db->CheckDBEx(&log), 0) << NotesOf(open.db->MaintenanceReport());
                        break;
                }
            }
            EXPECT_FALSE(fs::exists(File("0.old-1")));
            {
                OpenDb open(host);
                ASSERT_TRUE(open.db->DbOpen(nullptr));
                open.ExpectRows(rows);
                EXPECT_EQ(RecordsWalked(*open.db), static_cast<int>(rows.size()) + 1);
                EXPECT_EQ(WalkById(open.Table(), nullptr, '2').size(), rows.size());
                if (run == Run::Conversion) open.ExpectCodes(rows, 'C');
            }
            OpenDb open(host);
            EXPECT_EQ(open.db->CheckDB(), 0) << NotesOf(open.db->MaintenanceReport());
        }
    }
    DK_SetDbVersionNumber(0);
}

// Stale entries of index '1' in the key file that lead to the record of row 21, which has its key:
// one with a text no row has, one with the text of row 14, and both. The key file holds more entries
// of index '1' than the data file records, so that the rebuild and the conversion walk by keys: each
// takes the record over once, however many entries lead to it, and no copy is left out. The check
// names the stale entries; the rebuild and the conversion answer 0 and leave exactly the rows of the
// data file, which a check after them calls current.
TEST_F(RebuildTest, ACopyByKeysTakesEachRecordOnceHoweverManyEntriesLeadToIt) {
    struct Case {
        const char* what;
        std::vector<int32_t> stale;  // the ids whose index-'1' texts the stale entries hold
    };
    const Case cases[] = {
        {"a text no row has", {999}},
        {"another row's text", {14}},
        {"two entries leading to one record", {999, 14}},
    };
    const std::vector<Row> rows = Rows(12);
    for (const Case& c : cases) {
        for (bool convert : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (convert ? ", conversion" : ", rebuild"));
            RemoveDatabaseFiles(host);
            DK_SetDbVersionNumber(convert ? 808 : kCurrentDbVersion);
            Fill(rows);
            DK_SetDbVersionNumber(kCurrentDbVersion);
            const int32_t at = PositionOf(File(""), 21);
            ASSERT_GT(at, 0);
            {
                int h = -1;
                ASSERT_EQ(iDK_DbOpen(kTestDbLetter, File(""), h, true), 0);
                for (int32_t id : c.stale) {
                    char key[kKeyTextSize];
                    std::memset(key, KeyFiller, sizeof key);
                    const std::string text = "T1" + Id(id);
                    std::memcpy(key, text.data(), text.size());
                    key[kKeyLength] = '\0';
                    ASSERT_EQ(iDK_KeyInsert(h, key, at), 0);
                }
                ASSERT_EQ(iDK_DbClose(h), 0);
            }
            const std::vector<uint8_t> data = Bytes(File("0"));
            if (convert) {
                OpenDb open(host);
                TStrings log;
                EXPECT_EQ(open.db->CheckDBEx(&log), 0) << NotesOf(open.db->MaintenanceReport());
                const auto logged = [&](const std::string& line) {
                    return std::any_of(log.begin(), log.end(),
                                       [&](const std::string& l) { return l.size() > 11 && l.substr(11) == line; });
                };
                EXPECT_TRUE(logged("Convert by keys ...")) << ::testing::PrintToString(log);
                EXPECT_FALSE(logged("Convert by records ...")) << ::testing::PrintToString(log);
                EXPECT_TRUE(logged("12 items converted for table T")) << ::testing::PrintToString(log);
            } else {
                {
                    OpenDb open(host);
                    const size_t n = c.stale.size();
                    EXPECT_EQ(open.db->CheckDB(), DK_DAMAGED);
                    EXPECT_EQ(open.db->MaintenanceReport().Notes,
                              std::vector<std::string>(
                                  {"the key file does not fit the data file in index 1: " + std::to_string(n) +
                                       (n == 1 ? " key leads to no record of its own" : " keys lead to no record of their own") +
                                       ": a rebuild writes the key file anew from the data file",
                                   kMaintenanceFilesStay}));
                }
                EXPECT_EQ(Bytes(File("0")), data);
                OpenDb open(host);
                EXPECT_EQ(open.db->RebuildDB(), 0) << NotesOf(open.db->MaintenanceReport());
            }
            EXPECT_FALSE(fs::exists(File("0.old-1")));
            {
                OpenDb open(host);
                ASSERT_TRUE(open.db->DbOpen(nullptr));
                open.ExpectRows(rows);
                if (convert) open.ExpectCodes(rows, 'C');
            }
            OpenDb open(host);
            EXPECT_EQ(open.db->CheckDB(), 0) << NotesOf(open.db->MaintenanceReport());
        }
    }
    DK_SetDbVersionNumber(0);
}

// A record the conversion cannot read (the test table's conversion raises for it) makes the
// table's conversion raise inside the walk. The check ends with an error status and leaves the
// database as it was: its files unchanged, no DB_TEMP files, no handle open, no lock held (another
// process opens and writes it).
TEST_F(RebuildTest, AConversionThatRaisesLeavesTheDatabaseAsItWas) {
    const std::vector<Row> rows = Rows(5);
    DK_SetDbVersionNumber(808);
    Fill(rows);
    {
        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        t_TestRecord r;
        open.Table().InitRec(&r);
        r.Code = 'E';
        open.Table().UpDateRec(&r, '1', Id(1000));
        ASSERT_EQ(open.Table().GetLastError(), 0);
    }
    DK_SetDbVersionNumber(kCurrentDbVersion);
    const auto data = Bytes(File("0"));
    const auto keys = Bytes(File("1"));
    {
        OpenDb open(host);
        TStrings log;
        EXPECT_NE(open.db->CheckDBEx(&log), 0);
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
            return line.find("CheckDB: Record of an unknown layout") != std::string::npos;
        }));
        for (int h = 1; h <= DK_MAX_HANDLES; ++h) EXPECT_EQ(DbSlot(h), nullptr) << h;
    }
    DK_SetDbVersionNumber(0);
    EXPECT_EQ(Bytes(File("0")), data);
    EXPECT_EQ(Bytes(File("1")), keys);
    for (const char* name : {"DB_TEMP.YL0", "DB_TEMP.YL1", "DB_TEMP.YL2", "DB_TEMP.YLR", "LV.YL2"})
        EXPECT_FALSE(fs::exists(host.File(name))) << name;

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The whole-database lock, asked for without waiting.
        int h = -1;
        uint16_t id = 0;
        EXPECT_EQ(iDK_DbOpen(kTestDbLetter, File(""), h, true), 0);
        EXPECT_EQ(iDK_GetLockId(h, 5, false, id), 0);
        EXPECT_EQ(iDK_RecordLock(h, id, true, "", nullptr), 0);
        iDK_DbClose(h);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    EXPECT_EQ(WaitChild(child), 0);
}

// A record of five bytes (its length and table letter, no row's bytes) in a database the check
// converts: the conversion leaves that record out alone, naming its position and length, converts
// every row and keeps the data file it converted beside the new one, and answers not 0.
TEST_F(RebuildTest, AConversionLeavesOutARecordTooShortForItsTableAlone) {
    const std::vector<Row> rows = Rows(5);
    DK_SetDbVersionNumber(808);
    Fill(rows);
    int32_t at = 0;
    {
        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        char record[5] = {5, 0, 0, 0, kTestTableLetter};
        ASSERT_EQ(iDK_RecordInsert(open.db->GetDbHandle(), record, 5, at, true, 5), 0);
    }
    DK_SetDbVersionNumber(kCurrentDbVersion);
    const auto data = Bytes(File("0"));
    {
        OpenDb open(host);
        TStrings log;
        EXPECT_EQ(open.db->CheckDBEx(&log), DK_DAMAGED);
        const TMaintenanceReport& report = open.db->MaintenanceReport();
        EXPECT_TRUE(report.Converted);
        const std::string named =
            "1 record at position " + std::to_string(at) + " (5 bytes) is shorter than its table's records can be and is left out";
        EXPECT_NE(std::find(report.Notes.begin(), report.Notes.end(), named), report.Notes.end()) << named;
    }
    EXPECT_EQ(Bytes(File("0.old-1")), data);
    for (const char* name : {"DB_TEMP.YL0", "DB_TEMP.YL1", "DB_TEMP.YLR"}) EXPECT_FALSE(fs::exists(host.File(name))) << name;
    OpenDb open(host);
    ASSERT_TRUE(open.db->DbOpen(nullptr));
    EXPECT_EQ(iDK_GetDbVersion(open.db->GetDbHandle()), kCurrentDbVersion);
    open.ExpectRows(rows);  // and no row besides them and the info row
    open.ExpectCodes(rows, 'C');
}

// The repair inside an open that finds no key file makes each table with its class's lengths, not
// with the length of the record it meets, and a row stored shorter than its class is read as the
// short rows are: found by every index, its tail cleared.
TEST_F(RebuildTest, TheRepairAtOpenMakesTablesWithTheirClassLengths) {
    static std::vector<std::pair<int, int>> made;  // (database length, class length) of each info table
    made.clear();
    host.tables.Registry->Register({kTestDbLetter, kInfoTableLetter, kInfoRecordSize, typeid(TTbInfo), TGUID{},
                                    [](const std::shared_ptr<IStdDB>& db, int dbRecLen, int staticRecLen) {
                                        made.emplace_back(dbRecLen, staticRecLen);
                                        return TStdTBPtr(new TTbInfo(db, kInfoTableLetter, dbRecLen, staticRecLen));
                                    },
                                    nullptr, nullptr});
    constexpr int32_t kShortLength = 100;
    const std::vector<Row> rows = {{1, 1, "Voll"}, {2, 1, "Kurz"}};
    {
        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        open.Add(rows[0]);
        PutShortRow(open, rows[1], kShortLength);
    }
    fs::remove(File("1"));

    OpenDb open(host);
    ASSERT_TRUE(open.db->DbOpen(nullptr));
    ASSERT_FALSE(made.empty());
    for (const auto& [dbLength, classLength] : made) {
        EXPECT_EQ(dbLength, open.db->GetDbRecLen());
        EXPECT_EQ(classLength, kInfoRecordSize);
    }
    open.ExpectRows(rows);
    open.db->DbClose(true);
    const std::vector<uint8_t> stored = StoredBytes(File(""), 2);
    ASSERT_GE(stored.size(), static_cast<size_t>(kShortLength));
    for (size_t i = kShortLength; i < stored.size(); ++i) EXPECT_EQ(+stored[i], 0) << "byte " << i;
}

namespace {

// Each key node of the temporary database written at every give-back, as for a database others read.
int KeepNoChanges(TCacheSlot) { return 0; }

// Every write of the kernel counts (no database handle names the files of a rebuild in advance).
constexpr int kAnyFile = -1;

// A node cache of a few blocks for the scope: a rebuilt key tree of several levels outgrows it.
struct SmallKeyCache {
    static constexpr int kBlocks = 12;
    SmallKeyCache() { KeyCacheBlockCount = kBlocks; }
    ~SmallKeyCache() { KeyCacheBlockCount = 0; }
    SmallKeyCache(const SmallKeyCache&) = delete;
    SmallKeyCache& operator=(const SmallKeyCache&) = delete;
};

}  // namespace

// The temporary database's key nodes reach its file when the cache needs their blocks and at the
// flush, not at every give-back; the rebuilt files are byte for byte those of a rebuild that writes
// every node at its give-back, also for a tree of several levels that outgrows the node cache.
TEST_F(RebuildTest, RebuiltFilesAreThoseOfTheNodeByNodeWrites) {
    const std::vector<Row> rows = Rows(2500);
    Fill(rows);
    SetClockSource([] { return 46000.5; });  // the same stamps in both rebuilds
    const std::string saved = host.File("saved");
    fs::create_directory(saved);
    for (const char* part : {"0", "1"}) fs::copy_file(File(part), saved + "/" + part);
    const auto rebuildFrom = [&](const char* what, TCacheKeepChangesProc keep, int& writes) {
        SCOPED_TRACE(what);
        for (const char* part : {"0", "1"}) fs::copy_file(saved + "/" + part, File(part), fs::copy_options::overwrite_existing);
        const TCacheKeepChangesProc installed = std::exchange(CacheKeepChanges, keep);
        const StopAfterNthWrite counted(kAnyFile, 0);
        EXPECT_EQ(Rebuild(), 0);
        writes = StopAfterNthWrite::Writes;
        CacheKeepChanges = installed;
        return std::make_pair(Bytes(File("0")), Bytes(File("1")));
    };
    int nodeByNode = 0, kept = 0, keptSmall = 0;
    const auto expected = rebuildFrom("node by node", KeepNoChanges, nodeByNode);
    ASSERT_GT(expected.second.size(), size_t{60} * kKeyFileNodeSize);
    EXPECT_TRUE(rebuildFrom("kept", CacheKeepChanges, kept) == expected);
    {
        const SmallKeyCache small;
        EXPECT_TRUE(rebuildFrom("kept in a small cache", CacheKeepChanges, keptSmall) == expected);
    }
    SetClockSource(nullptr);
    // A write per record and per node of the new key file, and a few for the files as a whole.
    const int nodes = static_cast<int>(expected.second.size() / kKeyFileNodeSize);
    EXPECT_LE(kept, static_cast<int>(rows.size()) + nodes + 50);
    EXPECT_GT(nodeByNode, kept + static_cast<int>(rows.size()));
    EXPECT_LE(keptSmall, nodeByNode);
    OpenDb open(host);
    ASSERT_TRUE(open.db->DbOpen(nullptr));
    open.ExpectRows(rows);
}

// A rebuild killed after each of its writes (blocks of records and nodes of the temporary
// database, the nodes written when the node cache needs their blocks, those of its flush, and the
// lock file's) leaves the old files as they were or the new ones whole: the database opens with every row found by every
// index, and takes a row again.
TEST_F(RebuildTest, KilledAfterAnyWriteTheDatabaseKeepsEveryRow) {
    std::vector<Row> rows = Rows(1200);
    Fill(rows);
    const SmallKeyCache small;
    int total = 0;
    {
        const StopAfterNthWrite counted(kAnyFile, 0);
        ASSERT_EQ(Rebuild(), 0);
        total = StopAfterNthWrite::Writes;
    }
    // Records reach the temporary data file in blocks and nodes once each: a few writes in all.
    ASSERT_GT(total, 10);
    int added = 100000;
    for (int stop = 1; stop <= total; ++stop) {
        SCOPED_TRACE(stop);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            OpenDb open(host);
            const StopAfterNthWrite killer(kAnyFile, stop);
            _exit(open.db->RebuildDB() == 0 ? 0 : 1);
        }
        const int ended = WaitChild(child);
        EXPECT_TRUE(ended == 0 || ended == 100 + SIGKILL) << ended;
        OpenDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        open.ExpectRows(rows);
        std::string name = std::to_string(added);
        name.insert(name.begin(), 'A');
        const Row row{added, 2, name};
        open.Add(row);
        rows.push_back(row);
        added += 7;
        if (::testing::Test::HasFailure()) return;
    }
}

namespace {

// The conversion of records below version 807: it raises on a record of group 3 (while `Raises`),
// refuses one of group 4 on purpose, and marks every other one 'O'.
class TTbOldLayout : public TTbTest {
public:
    using TTbTest::TTbTest;
    bool Raises = true;
    bool Convert(int version) override {
        if (version == kCurrencyConversionMarker) return true;
        t_TestRecord& r = Current();
        if (r.Gruppe == 3 && Raises) throw Exception("no layout for group 3");
        if (r.Gruppe == 4) return false;
        r.Code = 'O';
        return true;
    }
};

}  // namespace

// A record whose conversion raises could not be read in its old layout: the conversion leaves it
// out in the open, keeps the old data file beside the new one, names both with the record's
// position and answers DK_DAMAGED, and later checks name the kept file. A record its table refuses
// on purpose is left out without a word, as before: a conversion with only such refusals answers 0
// and keeps the old data file as the data before the conversion, which no later run calls damage.
TEST_F(RebuildTest, ARecordWhoseConversionRaisesIsLeftOutInTheOpen) {
    host.RegisterInfoTable();
    const std::vector<Row> rows = Rows(20);  // groups 0..4 in turn
    for (const bool raises : {true, false}) {
        SCOPED_TRACE(raises ? "a conversion that raises" : "refusals only");
        RemoveDatabaseFiles(host);
        DK_SetDbVersionNumber(806);
        Fill(rows);
        DK_SetDbVersionNumber(kCurrentDbVersion);
        std::vector<Row> kept;
        std::string positions;
        for (const Row& row : rows) {
            if (row.gruppe == 3 && raises)
                positions += (positions.empty() ? "" : ", ") + std::to_string(PositionOf(File(""), row.id));
            if (row.gruppe != 4 && !(row.gruppe == 3 && raises)) kept.push_back(row);
        }
        if (raises) positions.replace(positions.rfind(", "), 2, " and ");
        const auto data = Bytes(File("0"));
        const auto check = [&](TMaintenanceReport& report) {
            OpenDb open(host);
            open.test.reset();
            auto* table = new TTbOldLayout(open.db->Interface(), kTestTableLetter, 200, kTestRecordSize);
            table->Raises = raises;
            open.test.reset(table);
            const int status = open.db->CheckDB();
            report = open.db->MaintenanceReport();
            return status;
        };
        TMaintenanceReport report;
        EXPECT_EQ(check(report), raises ? DK_DAMAGED : 0) << NotesOf(report);
        EXPECT_TRUE(report.Converted);
        const std::string keptAs = raises ? "LV.YL0.old-1" : "LV.YL0.unconverted-1";
        EXPECT_EQ(Bytes(host.File(keptAs)), data);
        EXPECT_FALSE(fs::exists(host.File(raises ? "LV.YL0.unconverted-1" : "LV.YL0.old-1")));
        if (raises) {
            EXPECT_TRUE(Says(report, "4 records at positions " + positions +
                                         " could not be converted and are left out (the table's conversion raised: "
                                         "no layout for group 3)"))
                << NotesOf(report);
            EXPECT_TRUE(Says(report, "the old data file is kept as " + keptAs)) << NotesOf(report);
        } else {
            EXPECT_FALSE(Says(report, "could not be converted")) << NotesOf(report);
            EXPECT_TRUE(Says(report, "the data file before the conversion is kept as " + keptAs)) << NotesOf(report);
        }
        {
            OpenDb open(host);
            ASSERT_TRUE(open.db->DbOpen(nullptr));
            open.ExpectRows(kept);
            open.ExpectCodes(kept, 'O');
        }
        // The database is current now; the old data file of a run that left records out is named.
        EXPECT_EQ(check(report), 0) << NotesOf(report);
        EXPECT_FALSE(report.Converted);
        EXPECT_EQ(report.EarlierKept, raises ? std::vector<std::string>{keptAs} : std::vector<std::string>{});
    }
    DK_SetDbVersionNumber(0);
}

namespace {

// Stamps that no run of the tests writes, given to every record of a data file.
constexpr TDateTime kStoredModified = 40001.5, kStoredCreated = 40000.25;
constexpr const char* kStoredWriter = "0000ABCD";

// The blocks of a data file (live and free) by their positions.
std::vector<std::pair<size_t, std::vector<uint8_t>>> Blocks(const std::vector<uint8_t>& file) {
    std::vector<std::pair<size_t, std::vector<uint8_t>>> blocks;
    for (size_t pos = datafile::kHeaderSize; pos + 4 <= file.size();) {
        int32_t length = 0;
        std::memcpy(&length, &file[pos], 4);
        const size_t size = static_cast<size_t>(length < 0 ? -int64_t{length} : length);
        if (size < 4 || pos + size > file.size()) break;
        blocks.emplace_back(pos, std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(pos),
                                                      file.begin() + static_cast<std::ptrdiff_t>(pos + size)));
        pos += size;
    }
    return blocks;
}

void StampEveryRecord(const std::string& dataFile) {
    std::vector<uint8_t> file = Bytes(dataFile);
    for (const auto& [pos, block] : Blocks(file)) {
        if (block.size() < sizeof(TDbRecordHeader)) continue;
        uint8_t* header = &file[pos];
        std::memcpy(header + offsetof(TDbRecordHeader, LastModified), &kStoredModified, sizeof kStoredModified);
        std::memcpy(header + offsetof(TDbRecordHeader, CreationDate), &kStoredCreated, sizeof kStoredCreated);
        std::memset(header + offsetof(TDbRecordHeader, ModifiedById), 0, sizeof(TDBModifiedId));
        std::memcpy(header + offsetof(TDbRecordHeader, ModifiedById), kStoredWriter, std::strlen(kStoredWriter));
    }
    std::ofstream(dataFile, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

}  // namespace

// A copy of an undamaged database moves every record byte for byte, the stamps of its header (the
// time of its last change, its creation date and its writer) included: a rebuild, a check or an
// open that writes a lost key file anew, and the repair of an interrupted write. A conversion
// keeps every record's creation date and writer, and the time of the last change of each record it
// leaves as it was; the records it changes (the test table's records of version 808, an info row
// of an older version) get the time of the run.
TEST_F(RebuildTest, ACopyKeepsEveryRecordsStamps) {
    host.RegisterInfoTable();
    struct Case {
        const char* what;
        int version;
        void (*damage)(const std::string& base);
        int (*run)(OpenDb& open);
        bool rowsChange;  // the run changes the test table's records
    };
    const auto none = [](const std::string&) {};
    const auto loseKeys = [](const std::string& base) { fs::remove(base + "1"); };
    const auto rebuild = [](OpenDb& open) { return open.db->RebuildDB(); };
    const auto check = [](OpenDb& open) { return open.db->CheckDB(); };
    const auto reopen = [](OpenDb& open) { return open.db->DbOpen(nullptr) ? 0 : open.db->GetError(); };
    const Case cases[] = {
        {"rebuild", kCurrentDbVersion, none, rebuild, false},
        {"check behind a lost key file", kCurrentDbVersion, loseKeys, check, false},
        {"open behind a lost key file", kCurrentDbVersion, loseKeys, reopen, false},
        {"repair of an interrupted write", kCurrentDbVersion,
         [](const std::string& base) { Overwrite(base + "0", datafile::kWriteMarkOffset, "\x01"); }, reopen, false},
        {"conversion of version 811", 811, none, check, false},
        {"conversion of version 808", 808, none, check, true},
    };
    const std::vector<Row> rows = Rows(12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveDatabaseFiles(host);
        DK_SetDbVersionNumber(c.version);
        Fill(rows);
        DK_SetDbVersionNumber(kCurrentDbVersion);
        StampEveryRecord(File("0"));
        c.damage(File(""));
        const auto before = Blocks(Bytes(File("0")));
        {
            OpenDb open(host);
            ASSERT_EQ(c.run(open), 0);
        }
        const auto after = Blocks(Bytes(File("0")));
        ASSERT_EQ(after.size(), before.size());
        const bool converts = c.version < kCurrentDbVersion;
        for (size_t i = 0; i < before.size(); ++i) {
            SCOPED_TRACE(before[i].first);
            std::vector<uint8_t> was = before[i].second;
            const std::vector<uint8_t>& is = after[i].second;
            ASSERT_EQ(after[i].first, before[i].first);
            ASSERT_EQ(is.size(), was.size());
            // The conversion changes an info row of an older version and, from 808, the test records.
            int32_t version = kCurrentDbVersion;
            const bool info = was[4] == kInfoTableLetter;
            if (info) std::memcpy(&version, &was[sizeof(TDbRecordHeader)], sizeof version);
            if (!(converts && (info ? version != kCurrentDbVersion : c.rowsChange))) {
                // A conversion writes the size and layout version into every header (the info row
                // of a new file holds neither).
                const size_t size = offsetof(TDbRecordHeader, Size), stamps = offsetof(TDbRecordHeader, LastModified);
                if (converts && is.size() >= stamps) std::copy(is.begin() + size, is.begin() + stamps, was.begin() + size);
                EXPECT_EQ(is, was);
                continue;
            }
            // Changed: a new time of the last change; the creation date and the writer as they were.
            EXPECT_NE(std::memcmp(&is[sizeof(TDbRecordHeader)], &was[sizeof(TDbRecordHeader)],
                                  was.size() - sizeof(TDbRecordHeader)),
                      0);
            TDateTime modified = 0;
            std::memcpy(&modified, &is[offsetof(TDbRecordHeader, LastModified)], sizeof modified);
            EXPECT_GT(modified, kStoredModified);
            const size_t created = offsetof(TDbRecordHeader, CreationDate);
            EXPECT_TRUE(std::equal(is.begin() + created, is.begin() + sizeof(TDbRecordHeader), was.begin() + created));
        }
        OpenDb opened(host);
        ASSERT_TRUE(opened.db->DbOpen(nullptr));
        opened.ExpectRows(rows);
        opened.ExpectCodes(rows, c.rowsChange ? 'C' : 'N');
    }
    DK_SetDbVersionNumber(0);
}
