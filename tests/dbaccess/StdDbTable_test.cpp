// The test table on the real database object: the table base's walks, counts, batches, reads and
// writes with the expectations it has on the in-memory database, then what the database itself
// keeps right: keys in step with records, the control file's counters, and its locks.

#include "StdDbHost.h"
#include "TableWalkCases.h"

#include "dbaccess/ControlFile.h"
#include "dbaccess/IDBFileCacheItem.h"
#include "dbaccess/c_undo.h"
#include "dbaccess/io_Y32.h"
#include "dbkernel/DataPageCache.h"
#include "dbkernel/DbKernel.h"
#include "platform/message_manager.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

using namespace stddbtest;

namespace {

std::string Id(int32_t id) { return IntToKey(11, id); }
std::string Fillers(size_t n) { return std::string(n, KeyFiller); }
// The n fillers that end a key as it is handed out: the first of them as #0.
std::string HandedFillers(size_t n) { return n == 0 ? std::string() : '\0' + Fillers(n - 1); }

class RealTable : public ::testing::Test, public TestTableRows<RealTable> {
    friend TestTableRows<RealTable>;
protected:
    StdDbHost host;
    TStdDbPtr db = host.Open();
    TStdTBPtr tablePtr{new TTbTest(db->Interface(), kTestTableLetter, 200, kTestRecordSize)};
    TTbTest& table = static_cast<TTbTest&>(*tablePtr);

    ~RealTable() override { tablePtr.reset(); }

    int Handle() { return db->GetDbHandle(); }
    // Every key of the test table as "text without fillers@position", in key order.
    std::vector<std::string> Keys() {
        std::vector<std::string> found;
        DbTachKey key;
        std::memset(key, KeyFiller, sizeof key);
        key[0] = kTestTableLetter;
        key[kKeyLength] = '\0';
        int32_t pos = 0;
        for (int rc = iDK_KeyFirstMatch(Handle(), key, pos); rc == 0 && key[0] == kTestTableLetter;
             rc = iDK_KeyNext(Handle(), key, pos)) {
            std::string text(key, kKeyLength);
            text.erase(text.find_last_not_of(KeyFiller) + 1);
            found.push_back(text + "@" + std::to_string(pos));
        }
        return found;
    }
    std::string Key1(int32_t id, int32_t pos) { return "T1" + Id(id) + "@" + std::to_string(pos); }
    std::string Key2(int32_t gruppe, const std::string& name, int32_t pos) {
        return "T2" + Id(gruppe) + name + "@" + std::to_string(pos);
    }
    // The file's revision counter of (letter, table).
    int32_t Revision(char table = kTestTableLetter) {
        std::ifstream in(host.File(kControlFileName), std::ios::binary);
        in.seekg((kTestDbLetter - 'A') * 104 + (table - 'A') * 4);
        int32_t value = -1;
        in.read(reinterpret_cast<char*>(&value), 4);
        return value;
    }
};

// ---------------------------------------------------------------------------------------------
// The table base's expectations

class RealTableWalk : public RealTable, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(RealTableWalk, RecordsComeInKeyOrderWithinTheFilter) {
    AddPeople();
    const WalkCase& c = GetParam();
    t_TestRecord r = Fresh();
    std::string filterKey = c.filterKey;
    std::vector<int32_t> seen;
    std::string key = c.forward ? table.GetFirstKey(&r, '1', c.filterIndex, filterKey, true)
                                : table.GetLastKey(&r, '1', c.filterIndex, filterKey, true);
    while (!key.empty() && seen.size() < 10) {
        EXPECT_EQ(key, Id(r.Id));
        seen.push_back(r.Id);
        key = c.forward ? table.GetNextKey(&r, '1', c.filterIndex, filterKey, true)
                        : table.GetPreviousKey(&r, '1', c.filterIndex, filterKey, true);
    }
    EXPECT_EQ(seen, c.kernelIds.value_or(c.ids));
}

TEST_P(RealTableWalk, KeysComeInTheSameOrderWithoutReadingRecords) {
    AddPeople();
    const WalkCase& c = GetParam();
    t_TestRecord r = Fresh();
    // Records read from the file would show up in the record cache.
    db->GetDbData()->GetRecordCache()->Clear();
    std::vector<int32_t> seen;
    std::string key = c.forward ? table.GetFirstKeyEx(&r, '1', c.filterIndex, c.filterKey)
                                : table.GetLastKeyEx(&r, '1', c.filterIndex, c.filterKey);
    while (!key.empty() && seen.size() < 10) {
        seen.push_back(KeyToInt(key, 11, 1));
        key = c.forward ? table.GetNextKeyEx(&r, '1', c.filterIndex, c.filterKey)
                        : table.GetPreviousKeyEx(&r, '1', c.filterIndex, c.filterKey);
    }
    EXPECT_EQ(seen, c.kernelIds.value_or(c.ids));
    EXPECT_EQ(db->GetDbData()->GetRecordCache()->FindTableRecordCacheItem(kTestTableLetter), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Filters, RealTableWalk, ::testing::ValuesIn(WalkCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RealTable, AWalkThatWritesEachRowBackVisitsEveryRow) {
    AddPeople();
    const std::vector<int32_t> all{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(WalkWritingEachRowBack('2', 'W'), all) << "a key with #4 is checked by a walk of its own";
    EXPECT_EQ(WalkWritingEachRowBack('1', 'V'), all);
}

TEST_F(RealTable, CountsPositionsAndBatchesFollowTheFilter) {
    AddPeople();
    t_TestRecord r = Fresh();
    EXPECT_EQ(table.GetRecCount(&r, '2', Id(2)), 3);
    EXPECT_EQ(table.GetRecCount(&r, '1', ""), 6);
    std::vector<int32_t> positions;
    ASSERT_TRUE(table.GetSequenceNos(&r, '2', Id(2), &positions));
    EXPECT_EQ(positions.size(), 3u);
    std::string found;
    EXPECT_EQ(table.SetSequenceNo('1', '2', positions[1], found), Id(4));
    EXPECT_EQ(found, Id(2) + "Schulz" + Fillers(4));

    std::string filterKey = Id(2);
    TPointerList list;
    ASSERT_TRUE(table.GetBatch(&r, '1', '2', filterKey, &list));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(static_cast<t_TestRecord*>(list[2])->Name.Str(), "Weber");
    std::free(table.GetBatchBuffer());
    table.SetBatchBuffer(nullptr);

    TStrings keys;
    ASSERT_TRUE(table.GetKeyBatch(&r, '2', filterKey, &keys));
    EXPECT_EQ(keys, (TStrings{Id(2) + "Schmidt" + HandedFillers(3), Id(2) + "Schulz" + HandedFillers(4),
                              Id(2) + "Weber" + HandedFillers(5)}));
    void* buffer = nullptr;
    int count = 0;
    std::string mask = Id(1);
    ASSERT_TRUE(table.GetKeyBatchForFilter('2', mask, buffer, count));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::string(static_cast<char*>(buffer) + 21, 21), Id(1) + "Bauer" + HandedFillers(5));
    std::free(buffer);
    table.SetBatchBuffer(nullptr);

    std::string none = Id(9);
    EXPECT_FALSE(table.GetBatch(&r, '1', '2', none, &list));
    EXPECT_EQ(db->GetError(), DK_NO_RECORD_FOUND);
}

TEST_F(RealTable, BatchesByKeysAndBySearchRecords) {
    AddPeople();
    TStrings keys{Id(5), Id(9), Id(2)};
    TPointerList out;
    ASSERT_TRUE(table.GetBatchFromKeys('1', &keys, &out));
    ASSERT_EQ(out.size(), 2u);  // the key without a record is passed over
    EXPECT_EQ(static_cast<t_TestRecord*>(out[0])->Name.Str(), "Weber");
    EXPECT_EQ(static_cast<t_TestRecord*>(out[1])->Name.Str(), "Bauer");
    for (void* p : out) std::free(p);

    t_TestRecord a = Fresh(), b = Fresh(), c = Fresh();
    a.Id = 3;
    b.Id = 9;
    c.Id = 1;
    TPointerList in{&a, &c}, found;
    ASSERT_TRUE(table.GetBatchMulti('1', &in, &found));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(static_cast<t_TestRecord*>(found[1])->Name.Str(), "Adler");
    for (void* p : found) std::free(p);
    found.clear();
    TPointerList stops{&a, &b, &c};
    EXPECT_FALSE(table.GetBatchMulti('1', &stops, &found));  // stops at the search without a match
    EXPECT_EQ(db->GetError(), DK_NO_RECORD_FOUND);
    ASSERT_EQ(found.size(), 1u);
    for (void* p : found) std::free(p);
}

TEST_F(RealTable, NextFreeKeyAndGetRecReadOrInitialise) {
    AddPeople();
    t_TestRecord r = Fresh();
    r.Name.Assign("Neu");
    EXPECT_EQ(table.UpDateRec(&r, '1', ""), Id(7));
    EXPECT_EQ(table.GetRec(&r, '1', Id(7)), 0);
    EXPECT_EQ(r.Name.Str(), "Neu");
    EXPECT_EQ(table.GetRec(&r, '1', Id(8)), 1);
    EXPECT_EQ(+r.Id, NoId);
}

TEST_F(RealTable, ReadRefusedByTheTableRaisesFromEveryRead) {
    Add(7, 1, "Sieben", 'X');
    t_TestRecord r = Fresh();
    EXPECT_THROW(table.GetRec(&r, '1', Id(7)), Exception);
    std::string filterKey;
    EXPECT_THROW(table.GetFirstKey(&r, '1', '1', filterKey, true), Exception);
    EXPECT_THROW(table.GetLastKey(&r, '1', '1', filterKey, true), Exception);
}

TEST_F(RealTable, InsertUpdateAndDeleteKeepEveryIndexInStep) {
    std::vector<std::string> deleted;
    table.OnAfterDelete = [&](TStdTB&, char, const std::string& key) { deleted.push_back(key); };
    t_TestRecord r = Fresh();
    r.Gruppe = 4;
    r.Name.Assign("Erst");
    EXPECT_EQ(table.UpDateRec(&r, '1', ""), Id(1));
    const int32_t pos = table.GetLastRecPos();
    EXPECT_EQ(Keys(), (std::vector<std::string>{Key1(1, pos), Key2(4, "Erst", pos)}));
    EXPECT_GT(+r.Header.CreationDate, 0.0);

    r.Name.Assign("Zweit");
    EXPECT_EQ(table.UpDateRec(&r, '1', Id(1)), Id(1));
    EXPECT_EQ(Stored(1).Name.Str(), "Zweit");
    EXPECT_EQ(table.GetLastRecPos(), pos);  // same length: rewritten in place
    EXPECT_EQ(Keys(), (std::vector<std::string>{Key1(1, pos), Key2(4, "Zweit", pos)}));
    EXPECT_EQ(db->GetLocked(), 0);
    EXPECT_EQ(Revision(), 2);

    EXPECT_TRUE(table.DeleteRec('1', Id(1)));
    EXPECT_EQ(deleted, (std::vector<std::string>{Id(1)}));
    EXPECT_TRUE(Keys().empty());
    EXPECT_EQ(db->RecordCount(Handle()), 1);  // the info row
    EXPECT_EQ(table.GetRec(&r, '1', Id(1)), 1);
    EXPECT_EQ(Revision(), 3);
    EXPECT_FALSE(table.DeleteRec('1', Id(1)));
    EXPECT_EQ(table.GetLastError(), kStdDbRecordMissing);
}

TEST_F(RealTable, ADeletionIsAnnouncedBeforeTheRecordGoes) {
    Add(12, 1, "Weg");
    std::vector<TNotifyDataChangeRecord> seen;
    bool storedWhenTold = false;
    const int id = TMessageManager::DefaultManager().SubscribeToMessage<TDataChangedMessage>(
        [&](const void*, const TDataChangedMessage& m) {
            seen.push_back(m.Record);
            storedWhenTold = db->RecordCount(Handle()) == 2;
        });
    EXPECT_TRUE(table.DeleteRec('1', Id(12)));
    TMessageManager::DefaultManager().Unsubscribe(id);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (TNotifyDataChangeRecord{ctDeleteRec, host.dir, kTestDbLetter, kTestTableLetter, '1', Id(12), 0}));
    EXPECT_TRUE(storedWhenTold);
}

TEST_F(RealTable, TheControlFileCountsEveryWriteOnceAndDefersThemWhileLocked) {
    Add(1, 1, "Eins");
    Add(2, 1, "Zwei");
    ASSERT_EQ(db->LockDb(false), 0);
    ASSERT_EQ(db->LockDb(false), 0);
    EXPECT_EQ(db->GetLocked(), 2);
    Add(3, 1, "Drei");
    EXPECT_TRUE(table.DeleteRec('1', Id(1)));
    EXPECT_EQ(Revision(), 2);  // held back while the database is locked
    EXPECT_EQ(db->UnLockDb(), 0);
    EXPECT_EQ(db->GetLocked(), 1);
    EXPECT_EQ(Revision(), 2);
    EXPECT_EQ(db->UnLockDb(), 0);
    EXPECT_EQ(db->GetLocked(), 0);

    // The whole file: this table's counter, every other counter and the state byte zero.
    std::ifstream in(host.File(kControlFileName), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kControlUserListOffset));
    std::vector<uint8_t> expected(kControlUserListOffset, 0);
    const int32_t three = 3;  // two single writes, then one for the locked stretch
    std::memcpy(expected.data() + (kTestDbLetter - 'A') * 104 + (kTestTableLetter - 'A') * 4, &three, 4);
    EXPECT_EQ(bytes, expected);
}

struct CacheCase {
    const char* name;
    bool useCache;
    const char* seen;
};

class RealTableCache : public RealTable, public ::testing::WithParamInterface<CacheCase> {};

TEST_P(RealTableCache, ARecordReadOnceComesFromTheCacheWhenItIsOn) {
    StdDbEnvironment.UseRecordReadCache = GetParam().useCache;
    // Without the kernel's data pages the record cache holds the records read.
    DataPagesAllowed = false;
    Add(1, 1, "Alt");
    Stored(1);  // read once: into the cache when it is on
    // Rewritten behind the database's back, past the kernel: only a read from the file sees it.
    const int fd = open(host.File("LV.YL0").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const int64_t name = table.GetLastRecPos() + static_cast<int64_t>(offsetof(t_TestRecord, Name)) + 1;
    EXPECT_EQ(pwrite(fd, "Neu", 3, name), 3);
    close(fd);
    EXPECT_EQ(Stored(1).Name.Str(), GetParam().seen);
    // A write of the table empties the cache.
    Add(2, 1, "Zwei");
    EXPECT_EQ(Stored(1).Name.Str(), "Neu");
}

INSTANTIATE_TEST_SUITE_P(Settings, RealTableCache,
                         ::testing::Values(CacheCase{"On", true, "Alt"}, CacheCase{"Off", false, "Neu"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Writes that fail leave the file as it was

TEST_F(RealTable, AKeyThatCannotBeWrittenTakesTheEarlierKeysOut) {
    Add(1, 5, "Eins");
    const auto before = Keys();
    // Index '2' of the record at position 999 is already there: inserting its keys fails on it.
    t_TestRecord& current = table.Current();
    current = Stored(1);
    t_paIndexes keys = NewRecordIndexes(*db);
    BuildRecordKeys(table, keys);
    ASSERT_EQ(iDK_KeyInsert(Handle(), keys->At('2')->pKey->achKey, 999), 0);
    EXPECT_EQ(db->iIO_KeysInsert(Handle(), &table, 999), DK_DUPLICATE_KEY);
    auto after = Keys();
    EXPECT_EQ(std::count(after.begin(), after.end(), Key1(1, 999)), 0);
    EXPECT_EQ(after.size(), before.size() + 1);  // only the planted key
}

TEST_F(RealTable, AnInsertWhoseKeysFailLeavesNeitherRecordNorKeys) {
    Add(1, 5, "Eins");
    const int records = db->RecordCount(Handle());
    // The next record lands at the end of the file: plant its index-'2' key there.
    const auto end = static_cast<int32_t>(std::filesystem::file_size(host.File("LV.YL0")));
    t_TestRecord r = Fresh();
    r.Id = 2;
    r.Gruppe = 6;
    r.Name.Assign("Zwei");
    table.SetTbRecord(&r);
    t_paIndexes keys = NewRecordIndexes(*db);
    BuildRecordKeys(table, keys);
    ASSERT_EQ(iDK_KeyInsert(Handle(), keys->At('2')->pKey->achKey, end), 0);
    const auto before = Keys();
    table.SetTbRecord(&r);
    EXPECT_FALSE(db->InsertRec(&table));
    EXPECT_EQ(db->GetError(), DK_DUPLICATE_KEY);
    EXPECT_EQ(db->RecordCount(Handle()), records);
    EXPECT_EQ(Keys(), before);
}

TEST_F(RealTable, InsertRecWithoutARecordHookWritesTheRecordWithItsKeys) {
    t_TestRecord r = Fresh();
    r.Id = 8;
    r.Gruppe = 2;
    r.Name.Assign("Acht");
    table.SetTbRecord(&r);
    ASSERT_TRUE(db->InsertRec(&table));
    const int32_t pos = table.GetLastRecPos();
    EXPECT_EQ(Keys(), (std::vector<std::string>{Key1(8, pos), Key2(2, "Acht", pos)}));
    EXPECT_EQ(Stored(8).Name.Str(), "Acht");
    EXPECT_EQ(Revision(), 1);
}

struct HookCase {
    const char* name;
    int status;
    int32_t revision;
};

class RealTableRecordHook : public RealTable, public ::testing::WithParamInterface<HookCase> {};

TEST_P(RealTableRecordHook, InsertRecGoesThroughTheTypesRecordHook) {
    ASSERT_TRUE(db->DbOpen(&table));
    std::vector<std::string> calls;
    TDatabaseTypeEntry entry = GetDatabaseType(kTestDbLetter);
    entry.RecordHookKind = 2;
    entry.RecordHook2 = [&](int handle, char tableType, TStdTB* t, uint16_t lockId) {
        calls.push_back(std::to_string(handle) + tableType + std::to_string(lockId) + (t == &table ? "" : "?"));
        return GetParam().status;
    };
    SetDatabaseType(kTestDbLetter, entry);
    table.SetTbRecord(&table.Current());
    EXPECT_EQ(db->InsertRec(&table), GetParam().status == 0);
    EXPECT_EQ(db->GetError(), GetParam().status);
    EXPECT_EQ(calls, (std::vector<std::string>{std::to_string(Handle()) + kTestTableLetter +
                                               std::to_string(db->GetDbData()->GetuDbLockID())}));
    EXPECT_TRUE(Keys().empty());  // the hook writes, not the database
    EXPECT_EQ(Revision(), GetParam().revision);
}

INSTANTIATE_TEST_SUITE_P(Results, RealTableRecordHook,
                         ::testing::Values(HookCase{"Written", 0, 1}, HookCase{"Failed", DK_IO_ERROR, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A record stored shorter than the table's length (an older layout).
int32_t PutShort(int handle, TTbTest& table, int32_t id, int32_t gruppe, const std::string& name, int length) {
    t_TestRecord r;
    table.InitRec(&r);
    r.Id = id;
    r.Gruppe = gruppe;
    r.Name.Assign(name);
    r.Header.RecLen = length;
    r.Header.RecTyp = kTestTableLetter;
    int32_t pos = 0;
    if (iDK_RecordInsert(handle, &r, length, pos, true, length) != 0) return -1;
    table.SetTbRecord(&r);
    t_paIndexes keys = NewRecordIndexes(*table.GetDb());
    BuildRecordKeys(table, keys);
    return InsertRecordKeys(handle, *keys, pos) == 0 ? pos : -1;
}

TEST_F(RealTable, ARecordOfAnotherLengthMovesAndItsOldPlaceIsFreed) {
    ASSERT_TRUE(db->DbOpen(&table));
    const int32_t old = PutShort(Handle(), table, 1, 3, "Kurz", 100);
    ASSERT_GT(old, 0);
    t_TestRecord r = Stored(1);
    r.Name.Assign("Lang");
    table.UpDateRec(&r, '1', Id(1));
    ASSERT_EQ(table.GetLastError(), 0);
    const int32_t moved = table.GetLastRecPos();
    EXPECT_NE(moved, old);
    EXPECT_EQ(Keys(), (std::vector<std::string>{Key1(1, moved), Key2(3, "Lang", moved)}));
    int32_t length = 0;
    DK_RecordRead(Handle(), nullptr, old, length, false);
    EXPECT_LT(length, 0);  // the old block is deleted
    EXPECT_EQ(db->RecordCount(Handle()), 2);
}

TEST_F(RealTable, AMoveThatCannotWriteTheNewRecordKeepsTheOldOne) {
    ASSERT_TRUE(db->DbOpen(&table));
    const int32_t old = PutShort(Handle(), table, 1, 3, "Kurz", 100);
    ASSERT_GT(old, 0);
    t_TestRecord r = Stored(1);
    r.Name.Assign("Lang");
    // The new record would land at the end of the file: its index-'2' key is there already.
    const auto end = static_cast<int32_t>(std::filesystem::file_size(host.File("LV.YL0")));
    table.SetTbRecord(&r);
    t_paIndexes keys = NewRecordIndexes(*db);
    BuildRecordKeys(table, keys);
    ASSERT_EQ(iDK_KeyInsert(Handle(), keys->At('2')->pKey->achKey, end), 0);
    table.SetTbRecord(&r);
    table.SetLastRecPos(old);
    EXPECT_FALSE(db->UpDateRec(&table));
    EXPECT_EQ(db->GetError(), DK_DUPLICATE_KEY);
    t_TestRecord kept = Stored(1);
    EXPECT_EQ(kept.Name.Str(), "Kurz");
    EXPECT_EQ(table.GetLastRecPos(), old);
    EXPECT_EQ(db->RecordCount(Handle()), 2);
}

// An update reads the stored row into a table of its class that the table keeps from one write
// to the next. Kept, it must show nowhere: no slot of the database, no place in its table list.
TEST_F(RealTable, AnUpdateLeavesNoTableOfItsOwnInTheSlotsOrTheTableList) {
    ASSERT_TRUE(db->DbOpen(&table));
    TStdTBPtr writer(new TTbTest(db->Interface(), kTestTableLetter, 200, kTestRecordSize));
    tablePtr.reset();  // the letter's slot is free while `writer` writes
    ASSERT_TRUE(db->DbOpen(writer.get()));
    ASSERT_EQ(db->GetTable(kTestTableLetter), nullptr);
    const size_t listed = db->GetDbData()->GetTables().size();
    t_TestRecord r;
    writer->InitRec(&r);
    r.Gruppe = 1;
    r.Name.Assign("Erst");
    writer->UpDateRec(&r, '1', Id(1));
    ASSERT_EQ(writer->GetLastError(), 0);
    for (const char* name : {"Zweit", "Dritt"}) {
        r.Name.Assign(name);
        writer->UpDateRec(&r, '1', Id(1));
        ASSERT_EQ(writer->GetLastError(), 0);
        EXPECT_EQ(db->GetTable(kTestTableLetter), nullptr) << name;
        EXPECT_EQ(db->GetDbData()->GetTables().size(), listed) << name;
    }
    t_TestRecord stored;
    writer->InitRec(&stored);
    EXPECT_EQ(writer->GetRec(&stored, '1', Id(1)), 0);
    EXPECT_EQ(stored.Name.Str(), "Dritt");
}

// Updates of rows of different stored lengths, one after another through the one kept table:
// each takes out the keys of its own stored row.
TEST_F(RealTable, UpdatesOneAfterAnotherTakeOutTheKeysOfTheirOwnStoredRows) {
    ASSERT_TRUE(db->DbOpen(&table));
    ASSERT_GT(PutShort(Handle(), table, 1, 3, "Kurz", 100), 0);
    Add(2, 5, "Voll");
    const int32_t full = table.GetLastRecPos();
    t_TestRecord two = Stored(2);
    two.Name.Assign("Neu");
    table.UpDateRec(&two, '1', Id(2));
    ASSERT_EQ(table.GetLastError(), 0);
    t_TestRecord one = Stored(1);
    one.Name.Assign("Lang");
    table.UpDateRec(&one, '1', Id(1));  // moves: the stored row is shorter
    ASSERT_EQ(table.GetLastError(), 0);
    const int32_t moved = table.GetLastRecPos();
    two.Gruppe = 6;
    table.UpDateRec(&two, '1', Id(2));
    ASSERT_EQ(table.GetLastError(), 0);
    EXPECT_EQ(Keys(), (std::vector<std::string>{Key1(1, moved), Key1(2, full), Key2(3, "Lang", moved),
                                                Key2(6, "Neu", full)}));
}

// The table is left at the length of the row read last. An update of a full row after a read of
// a shorter one writes the caller's record whole, and compares within it.
TEST_F(RealTable, AnUpdateAfterAShorterRowWasReadWritesTheWholeRecord) {
    ASSERT_TRUE(db->DbOpen(&table));
    ASSERT_GT(PutShort(Handle(), table, 1, 3, "Kurz", 100), 0);
    Add(2, 5, "Voll");
    t_TestRecord two = Stored(2);
    Stored(1);  // the table now stands at the short row's length
    two.Code = 'Z';  // a field behind the short row's end
    table.UpDateRec(&two, '1', Id(2));
    ASSERT_EQ(table.GetLastError(), 0);
    EXPECT_EQ(Stored(2).Code, 'Z');
}

TEST_F(RealTable, UpdateOnAReadOnlyFileIsRefused) {
    Add(1, 1, "Eins");
    int readOnly = -1;
    tablePtr.reset();
    db.reset();
    ASSERT_EQ(iDK_DbOpen(kTestDbLetter, host.dir + "LV.YL", readOnly, false), 0);
    db = host.Open();
    tablePtr.reset(new TTbTest(db->Interface(), kTestTableLetter, 200, kTestRecordSize));
    // The kernel's handle of the file is this read-only one: the database object takes it over.
    ASSERT_TRUE(db->DbOpen(tablePtr.get()));
    EXPECT_EQ(db->GetDbHandle(), readOnly);
    TTbTest& t = static_cast<TTbTest&>(*tablePtr);
    t_TestRecord r;
    t.InitRec(&r);
    ASSERT_EQ(t.GetRec(&r, '1', Id(1)), 0);
    r.Name.Assign("Neu");
    t.SetTbRecord(&r);
    EXPECT_FALSE(db->UpDateRec(&t));
    EXPECT_EQ(db->GetError(), kStdDbReadOnly);
}

TEST_F(RealTable, BatchUpdateRunsUnderTheWriteLockAndCountsOnce) {
    AddPeople();
    ASSERT_EQ(Revision(), 6);
    t_TestRecord a = Stored(2), b = Stored(4);
    a.Name.Assign("Becker");
    b.Name.Assign("Schuster");
    TStrings keys{Id(2), Id(9), Id(4)};
    TPointerList records{&a, &b};  // the key without a record is passed over with its record
    EXPECT_TRUE(table.UpdateBatch(&keys, &records));
    EXPECT_EQ(Stored(2).Name.Str(), "Becker");
    EXPECT_EQ(Stored(4).Name.Str(), "Schulz");
    EXPECT_EQ(Revision(), 7);
    EXPECT_EQ(db->GetLocked(), 0);
    const auto k = Keys();
    EXPECT_EQ(std::count_if(k.begin(), k.end(), [](const std::string& s) { return s.find("Becker") != s.npos; }), 1);
}

TEST_F(RealTable, BatchDeleteRemovesEveryBufferedRecordWithItsKeys) {
    AddPeople();
    t_TestRecord r = Fresh();
    std::string filterKey = Id(2);
    void* buffer = nullptr;
    int count = 0;
    ASSERT_TRUE(table.GetBatchEx(&r, '1', '2', filterKey, buffer, count));
    ASSERT_EQ(count, 3);
    table.SetBatchBuffer(buffer);
    table.SetBatchBufferCount(count);
    EXPECT_TRUE(db->DeleteBatchRecords(&table));
    std::free(buffer);
    table.SetBatchBuffer(nullptr);
    EXPECT_EQ(table.GetRecCount(&r, '1', ""), 3);
    EXPECT_EQ(Keys().size(), 6u);
    EXPECT_EQ(Revision(), 7);
}

// ---------------------------------------------------------------------------------------------
// Undo of deletions

// The undo manager recording into a folder of its own, and the clock pinned, so that a record
// written again carries the stamps it had.
class RealTableUndo : public RealTable {
protected:
    void SetUp() override {
        SetClockSource([] { return EncodeDate(2026, 5, 6) + EncodeTime(7, 8, 9, 0); });
        char pattern[] = "/tmp/stddb_undo_XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        folder = std::string(made) + "/";
        undo = std::make_unique<TUndoRedo>(folder);
        undo->SetActive(true);
    }
    void TearDown() override {
        undo.reset();
        SetUndoRedoNotifier(previous);
        SetClockSource(nullptr);
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }

    static std::vector<uint8_t> Bytes(const t_TestRecord& r) {
        const auto* p = reinterpret_cast<const uint8_t*>(&r);
        return {p, p + sizeof r};
    }
    // A stored row's bytes behind its first four, which hold where it lies in the file.
    std::vector<uint8_t> Row(int32_t id) {
        const std::vector<uint8_t> bytes = Bytes(Stored(id));
        return {bytes.begin() + 4, bytes.end()};
    }
    std::vector<int32_t> Ids() { return WalkById(table, nullptr); }

    // Undoes or redoes the items as a host does: each by the inverse of its kind, an insert by
    // deleting its AfterData, a delete by inserting its AfterData. Nothing is recorded meanwhile.
    void ApplyInverse(const std::vector<std::unique_ptr<TCustomUndoRedoItem>>& items) {
        undo->Lock();
        for (const auto& entry : items) {
            const auto& item = dynamic_cast<const TDBUndoRedoItem&>(*entry);
            ASSERT_EQ(item.AfterData.Data.size(), sizeof(t_TestRecord)) << "kind " << +item.Kind;
            t_TestRecord row;
            std::memcpy(static_cast<void*>(&row), item.AfterData.Data.data(), sizeof row);
            if (item.Kind == urkDelete) {
                table.SetTbRecord(&row);
                EXPECT_TRUE(db->InsertRec(&table)) << row.Id;
            } else if (item.Kind == urkInsert) {
                EXPECT_TRUE(table.DeleteRec('1', Id(row.Id))) << row.Id;
            } else {
                ADD_FAILURE() << "kind " << +item.Kind;
            }
        }
        undo->UnLock();
    }
    void Undo() {
        std::vector<std::unique_ptr<TCustomUndoRedoItem>> items;
        TStartItem start;
        undo->PopUndo(&items, &start);
        ApplyInverse(items);
    }
    void Redo() {
        std::vector<std::unique_ptr<TCustomUndoRedoItem>> items;
        TStartItem start;
        undo->PopRedo(&items, &start);
        ApplyInverse(items);
    }

    std::string folder;
    TUndoRedoNotifier previous = SetUndoRedoNotifier([] {});
    std::unique_ptr<TUndoRedo> undo;
};

TEST_F(RealTableUndo, DeletedRowsComeBackByUndoAndGoAgainByRedo) {
    AddPeople();
    std::map<int32_t, std::vector<uint8_t>> rows;
    for (const Person& p : People()) rows[p.id] = Row(p.id);

    undo->StartTransaction(1, 1, okAction, "");
    const std::vector<uint8_t> single = Bytes(Stored(1));
    EXPECT_TRUE(table.DeleteRec('1', Id(1)));
    undo->EndTransaction();

    undo->StartTransaction(1, 2, okAction, "");
    t_TestRecord r = Fresh();
    std::string filterKey = Id(2);
    void* buffer = nullptr;
    int count = 0;
    ASSERT_TRUE(table.GetBatchEx(&r, '1', '2', filterKey, buffer, count));
    ASSERT_EQ(count, 3);
    std::vector<std::vector<uint8_t>> batch;
    for (int i = 0; i < count; ++i) {
        const auto* record = static_cast<const uint8_t*>(buffer) + static_cast<size_t>(i) * kTestRecordSize;
        batch.emplace_back(record, record + kTestRecordSize);
    }
    table.SetBatchBuffer(buffer);
    table.SetBatchBufferCount(count);
    EXPECT_TRUE(db->DeleteBatchRecords(&table));
    std::free(buffer);
    table.SetBatchBuffer(nullptr);
    undo->EndTransaction();
    ASSERT_EQ(Ids(), (std::vector<int32_t>{2, 6}));

    // Each item holds its whole row as the database read it, and nothing as before-data.
    std::vector<std::vector<uint8_t>> recorded;
    for (int t = 0; t < 2; ++t) {
        auto transaction = undo->UndoStack().Transactions(t);
        ASSERT_NE(transaction, nullptr);
        for (const auto& entry : transaction->List) {
            const auto& item = dynamic_cast<const TDBUndoRedoItem&>(*entry);
            EXPECT_EQ(+item.Kind, urkDelete);
            EXPECT_TRUE(item.BeforeData.Data.empty());
            recorded.push_back(item.AfterData.Data);
        }
    }
    batch.insert(batch.begin(), single);
    EXPECT_EQ(recorded, batch);

    Undo();
    EXPECT_EQ(Ids(), (std::vector<int32_t>{2, 3, 4, 5, 6}));
    Undo();
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    for (const auto& [id, row] : rows) EXPECT_EQ(Row(id), row) << id;

    Redo();
    EXPECT_EQ(Ids(), (std::vector<int32_t>{2, 3, 4, 5, 6}));
    Redo();
    EXPECT_EQ(Ids(), (std::vector<int32_t>{2, 6}));
    EXPECT_EQ(Keys().size(), 4u) << "the keys went with the rows";
}

TEST_F(RealTableUndo, ADeleteItemWithItsRowAsBeforeDataIsStillUndone) {
    AddPeople();
    const std::vector<uint8_t> row = Row(6);
    const std::vector<uint8_t> bytes = Bytes(Stored(6));
    undo->Lock();
    EXPECT_TRUE(table.DeleteRec('1', Id(6)));
    undo->UnLock();
    // The delete as it was once recorded: the row before, nothing after.
    auto item = std::make_unique<TDBUndoRedoItem>();
    item->Kind = urkDelete;
    item->TBType = kTestTableLetter;
    item->DBType = kTestDbLetter;
    item->StaticLen = kTestRecordSize;
    item->BeforeData.Data = bytes;
    undo->StartTransaction(1, 1, okAction, "");
    undo->Push(std::move(item));
    undo->EndTransaction();

    Undo();
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Row(6), row);
    Redo();
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

// ---------------------------------------------------------------------------------------------
// Locks

TEST_F(RealTable, TheWriteLockNestsAndIsTakenOnce) {
    ASSERT_TRUE(db->DbOpen(nullptr));
    for (int expected : {1, 2}) {
        EXPECT_EQ(db->LockDb(false), 0);
        EXPECT_EQ(db->GetLocked(), expected);
    }
    for (int expected : {1, 0}) {
        EXPECT_EQ(db->UnLockDb(), 0);
        EXPECT_EQ(db->GetLocked(), expected);
    }
    EXPECT_EQ(iDK_TryWriteLock(Handle(), db->GetDbData()->GetuDbLockID(), kDbLockKey), 0);
    iDK_DbUnlock(Handle(), db->GetDbData()->GetuDbLockID(), kDbLockKey);
}

TEST_F(RealTable, LockCallsOnADatabaseThatCannotOpenLeaveNoGuardBehind) {
    std::filesystem::create_directory(host.File(kControlFileName));  // the control file cannot be opened
    table.SetKeyString(table.GetDbRecord(), '1', Id(1));
    for (int round = 0; round < 2; ++round) {
        EXPECT_NE(db->Lock(&table), -1) << round;
        EXPECT_EQ(db->UnLock(&table), -1) << round;  // the answer for a database that does not open
        EXPECT_EQ(db->LockDb(false), kStdDbNotOpened) << round;
        EXPECT_EQ(db->UnLockDb(), kStdDbNotOpened) << round;
    }
    std::filesystem::remove(host.File(kControlFileName));
    EXPECT_EQ(db->Lock(&table), 0);
    EXPECT_EQ(db->UnLock(&table), 0);
}

TEST_F(RealTable, AWriteOnATypeWithoutLockingIsReportedNotDropped) {
    // Every open takes a lock id; a database type the kernel keeps without locking cannot give one.
    DK_SetLockingType(kTestDbLetter, false);
    t_TestRecord r = Fresh();
    r.Name.Assign("Eins");
    table.UpDateRec(&r, '1', "");
    EXPECT_EQ(table.GetLastError(), kStdDbNotOpened);
    EXPECT_EQ(db->GetError(), DK_LOCKING_UNAVAILABLE);
    DK_SetLockingType(kTestDbLetter, true);
    EXPECT_EQ(table.GetRec(&r, '1', Id(1)), 1);  // nothing was written
}

TEST(RealTableLength, AFirstTableWithASmallDatabaseRecordLengthWritesWholeRecords) {
    // Some tables are made with a database record length below their own record (8 for a
    // 1024-byte record); the database takes it from the first table and the records stay whole.
    StdDbHost host;
    TStdDbPtr db = host.Open();
    TStdTBPtr small{new TTbTest(db->Interface(), kTestTableLetter, 8, kTestRecordSize)};
    TTbTest& t = static_cast<TTbTest&>(*small);
    t_TestRecord r;
    t.InitRec(&r);
    r.Name.Assign("Klein");
    t.UpDateRec(&r, '1', "");
    ASSERT_EQ(t.GetLastError(), 0);
    EXPECT_EQ(db->GetDbRecLen(), 8);
    t_TestRecord back;
    t.InitRec(&back);
    ASSERT_EQ(t.GetRec(&back, '1', Id(1)), 0);
    EXPECT_EQ(back.Name.Str(), "Klein");
    EXPECT_EQ(t.GetTbPhysRecLen(), kTestRecordSize);
}

TEST_F(RealTable, OtherUserLockedLooksForAnotherNamedUser) {
    ASSERT_TRUE(db->DbOpen(nullptr));
    const std::string file = db->GetDbData()->GetDBFile();
    TControlStream* stream = GetControlStreams().GetStream(file.substr(0, file.rfind('/') + 1) + kControlFileName);
    ASSERT_NE(stream, nullptr);
    stream->AddUser("1|Standard User|PC|3|");
    stream->AddUser("2|Tester|PC|4|");
    EXPECT_FALSE(db->OtherUserLocked());
    stream->AddUser("3|Meier|PC7|5|");
    EXPECT_TRUE(db->OtherUserLocked());
}

}  // namespace
