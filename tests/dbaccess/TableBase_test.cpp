// The table base over the in-memory database: buffers and identity, navigation with filters and
// wildcards, reads and writes with the concurrency question, validation, conversion.

#include "FakeStdDb.h"
#include "TableHost.h"
#include "TableWalkCases.h"

#include "dbaccess/NimDBType.h"
#include "dbaccess/TableWalk.h"
#include "dbkernel/DbStatus.h"
#include "dbaccess/NimTBType.h"
#include "dbaccess/c_RegisterRecordProviderImpl.h"
#include "dbaccess/c_undo.h"
#include "dbaccess/IEnumByIndex.h"
#include "dbaccess/IEnumByRecord.h"
#include "dbaccess/ITbIndex.h"
#include "platform/date_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

// Drives one table object against an in-memory database and compares its answers with the rows,
// counters and scripted failures of that database. A fixture builds a host, a database and a table
// for each test, helper calls such as Add, AddPeople, Fresh and Stored put rows in and read them
// back, and the tests then step, read, write, enumerate, validate or convert through the table.
// Keys are text of fixed width: an id fills 11 characters, and index '2' puts a 10-character name
// after the group id, 21 in total. A write's return value does not tell success, so the tests look
// at GetLastError and at the database's counters. The later tests wrap the undo hooks, and make
// single reads fail to tell a failed read from an empty answer.
std::string Id(int32_t id) { return IntToKey(11, id); }
// Fillers(11) is a whole key of index '1' that holds no id; the tests pass it where a key stands
// for a record not yet stored.
std::string Fillers(size_t n) { return std::string(n, KeyFiller); }
// The n fillers that end a key as it is handed out: the first of them as #0.
std::string HandedFillers(size_t n) { return n == 0 ? std::string() : '\0' + Fillers(n - 1); }

// A value of one index of the test table: its key text, of the index's width.
class TTestIndex : public ITbIndex {
public:
    // The key text starts empty, and an enumerator given such an index as its filter covers the
    // whole table.
    TTestIndex(char token, int width) : FToken(token), FWidth(width) {}
    std::string GetRawRecord() override { return FKey; }
    void SetRawRecord(const std::string& value) override { FKey = value; }
    // The declared width, not the length of the text held: a filter holding Id(2) under index '2'
    // has 11 characters and still answers 21.
    int GetRawLength() override { return FWidth; }
    char GetToken() override { return FToken; }
    // Copies token, width and key text, so a key set on the clone leaves the filter it came from
    // as it was.
    std::shared_ptr<ITbIndex> Clone() override { return std::make_shared<TTestIndex>(*this); }

private:
    char FToken;
    int FWidth;
    std::string FKey;
};

// Members are built in the order they are declared, and that order matters: the table's
// constructor is handed db->Interface(), so the database has to exist first, and the host stands
// before both.
class TableBase : public ::testing::Test, public TestTableRows<TableBase> {
    // Lets the row helpers of the base template reach the protected members of this fixture.
    friend TestTableRows<TableBase>;
protected:
    TTableTestHost host;
    TFakeStdDbPtr db{new TFakeStdDb(kTestDbLetter, 200)};
    TStdTBPtr tablePtr{new TTbTest(db->Interface(), kTestTableLetter, 200, kTestRecordSize)};
    // An alias of the object that tablePtr owns, typed so that the test table's own counters and
    // switches can be reached. It dangles once tablePtr is reset.
    TTbTest& table = static_cast<TTbTest&>(*tablePtr);

    // Drops the table while the database and the host are still alive, whatever order the members
    // are declared in.
    ~TableBase() override { tablePtr.reset(); }
};

// ---------------------------------------------------------------------------------------------
// Buffers and identity

TEST_F(TableBase, NewTableHasItsLengthsAndBuffers) {
    // Takes a letter of its own, so that it stands beside the fixture's table in the same
    // database.
    TStdTBPtr t(new TTbTest(db->Interface(), 'U', 200, 60));
    EXPECT_EQ(t->GetTbRecLen(), 60);
    EXPECT_EQ(t->GetTbStaticRecLen(), 60);
    EXPECT_EQ(t->GetTbVarRecLen(), 60);
    // The buffer is larger than the 60-byte record. A length of 1025, one byte more than the
    // buffer holds, takes it to 2048 and not to 1025.
    EXPECT_EQ(t->CurrentBufferSize(), 1024u);
    EXPECT_EQ(t->GetLastRecPos(), kNoRecPos);
    EXPECT_EQ(t->GetTbPhysRecLen(), -1);
    EXPECT_TRUE(t->GetDataNotification());
    EXPECT_EQ(db->GetTable('U'), t.get());
    t->SetTbVarRecLen(1025);
    EXPECT_EQ(t->CurrentBufferSize(), 2048u);
    // Going back to a shorter record keeps the larger buffer; the size follows growth, not
    // shrinking.
    t->SetTbVarRecLen(60);
    EXPECT_EQ(t->CurrentBufferSize(), 2048u);
    // Kept for the comparison of addresses below; after the reset it must not be dereferenced.
    TStdTB* raw = t.get();
    t.reset();
    // Asks just that the destroyed table is no longer handed out; null or another table would both
    // pass.
    EXPECT_NE(db->GetTable('U'), raw);
}

TEST_F(TableBase, FreshRecordHeaderCarriesLetterAndCurrentUser) {
    // The 0xEE pattern makes every zero expected below a byte that InitRec must have written
    // itself.
    std::vector<uint8_t> buffer(kTestRecordSize, 0xEE);
    table.InitRec(buffer.data());
    const auto h = RecordFromBytes<TDbRecordHeader>(buffer.data(), buffer.size());
    // Packed fields are read into values (unary +), never bound to references.
    EXPECT_EQ(+h.RecLen, 0);
    EXPECT_EQ(+h.RecTyp, 'T');
    EXPECT_EQ(+h.Size, 48);
    EXPECT_EQ(+h.Version, 1);
    EXPECT_EQ(+h.LastModified, 0.0);
    EXPECT_EQ(+h.CreationDate, 0.0);
    // The length of 8 is given so that the comparison does not depend on a terminator; the loop
    // after it checks that the rest of the field is zero.
    EXPECT_EQ(std::string(h.ModifiedById, 8), "000000FF");
    for (size_t i = 8; i < sizeof h.ModifiedById; ++i) EXPECT_EQ(+h.ModifiedById[i], 0) << i;
}

TEST_F(TableBase, RecordsEqualWhenOnlyTheirHeadersDiffer) {
    t_TestRecord a = Fresh(), b = Fresh();
    // Both changed fields lie in the header, and RecLen differs from the 0 of a fresh record, so
    // an equal answer means the header was left out of the comparison.
    b.Header.LastModified = 12345.5;
    b.Header.RecLen = 99;
    EXPECT_TRUE(table.IsRecordEqual(&a, &b));
    // Code is data behind the header. Without this second half, a comparison that answered true
    // for everything would pass.
    b.Code = 'Z';
    EXPECT_FALSE(table.IsRecordEqual(&a, &b));
}

TEST_F(TableBase, CloneIsMadeOnceAndCarriesTheState) {
    // The filter state is set before the first CloneClass call, because later calls hand out the
    // same clone.
    table.SetFilterIndex('2');
    table.SetLastFilterKey("abc");
    TStdTB* clone = table.CloneClass();
    ASSERT_NE(clone, nullptr);
    // The same pointer comes back and the test does not free it, so a caller must not treat a
    // clone as its own copy.
    EXPECT_EQ(table.CloneClass(), clone);
    EXPECT_EQ(clone->GetFilterIndex(), '2');
    EXPECT_EQ(clone->GetLastFilterKey(), "abc");
    EXPECT_EQ(clone->GetTbStaticRecLen(), kTestRecordSize);
    // Dereferencing gives the dynamic type: the clone has to be the derived table class, not the
    // base that the pointer names.
    EXPECT_EQ(typeid(*clone), typeid(TTbTest));
}

TEST_F(TableBase, MakeTableNeedsADatabaseAndARegistryItem) {
    auto item = TableClassRegistry->FindByTableLetter(kTestDbLetter, kTestTableLetter);
    TStdTBPtr made = TStdTB::MakeTable(db->Interface(), 200, kTestRecordSize, item);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetTbTyp(), kTestTableLetter);
    // Binding the object to a reference first keeps the smart pointer's dereference out of the
    // typeid operand; the dynamic type is still the one compared.
    const auto& madeTable = *made;
    EXPECT_EQ(typeid(madeTable), typeid(TTbTest));
    // A registry item in the place of the database, and on the next line a database in the place
    // of the item. Both calls compile, so the kind is judged at run time, and the answer is null
    // rather than an exception.
    EXPECT_EQ(TStdTB::MakeTable(item, 200, kTestRecordSize, item), nullptr);
    EXPECT_EQ(TStdTB::MakeTable(db->Interface(), 200, kTestRecordSize, db->Interface()), nullptr);
}

TEST_F(TableBase, ConnectorReportsTheTableGone) {
    TStdTBPtr t(new TTbTest(db->Interface(), 'U', 200, 60));
    // Held across the reset of the table, so it has to answer IsConnected after the table itself
    // is gone.
    auto connector = t->GetConnector();
    EXPECT_TRUE(connector->IsConnected());
    t.reset();
    EXPECT_FALSE(connector->IsConnected());
}

TEST_F(TableBase, CreateNewTakesTheRegisteredLetterAndLength) {
    TTbTest* made = TStdTB::CreateNew<TTbTest>(db->Interface());
    // CreateNew returns a raw pointer; the owner takes it over at once, so that a failing check
    // cannot leak the table.
    TStdTBPtr owner(made);
    EXPECT_EQ(made->GetTbTyp(), kTestTableLetter);
    EXPECT_EQ(made->GetTbStaticRecLen(), kTestRecordSize);
    // With no registry there is nothing to look up. A table object still comes back, but it has
    // neither a record buffer nor a database, so callers have to check Db() before working with
    // it.
    TableClassRegistry = nullptr;
    TStdTBPtr bare(TStdTB::CreateNew<TTbTest>(db->Interface()));
    EXPECT_EQ(bare->GetDbRecord(), nullptr);
    EXPECT_EQ(bare->Db(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Navigation

class TableWalk : public TableBase, public ::testing::WithParamInterface<WalkCase> {};

// Each case names an index, a filter key, a direction and the ids expected. The record walk is
// ordered by the filter index while the keys returned are those of index '1', which is why they
// can be compared with Id(r.Id).
TEST_P(TableWalk, RecordsComeInKeyOrderWithinTheFilter) {
    AddPeople();
    const WalkCase& c = GetParam();
    t_TestRecord r = Fresh();
    // A copy, because GetFirstKey and GetLastKey take the filter by reference and may write it, as
    // the record-bit test further down shows.
    std::string filterKey = c.filterKey;
    std::vector<int32_t> seen;
    std::string key = c.forward ? table.GetFirstKey(&r, '1', c.filterIndex, filterKey, true)
                                : table.GetLastKey(&r, '1', c.filterIndex, filterKey, true);
    // Six people are stored, so the bound of 10 turns a walk that never ends into a failed
    // comparison instead of a hanging test.
    while (!key.empty() && seen.size() < 10) {
        // The key returned and the record filled in the same step must belong to the same row.
        EXPECT_EQ(key, Id(r.Id));
        seen.push_back(r.Id);
        key = c.forward ? table.GetNextKey(&r, '1', c.filterIndex, filterKey, true)
                        : table.GetPreviousKey(&r, '1', c.filterIndex, filterKey, true);
    }
    EXPECT_EQ(seen, c.ids);
}

TEST_P(TableWalk, KeysComeInTheSameOrderWithoutReadingRecords) {
    AddPeople();
    const WalkCase& c = GetParam();
    t_TestRecord r = Fresh();
    // Taken after AddPeople, so that reads done while storing the rows do not count against the
    // walk.
    const int reads = db->Reads;
    std::vector<int32_t> seen;
    std::string key = c.forward ? table.GetFirstKeyEx(&r, '1', c.filterIndex, c.filterKey)
                                : table.GetLastKeyEx(&r, '1', c.filterIndex, c.filterKey);
    while (!key.empty() && seen.size() < 10) {
        // The record is not read here, so the id has to come from the key text.
        seen.push_back(KeyToInt(key, 11, 1));
        key = c.forward ? table.GetNextKeyEx(&r, '1', c.filterIndex, c.filterKey)
                        : table.GetPreviousKeyEx(&r, '1', c.filterIndex, c.filterKey);
    }
    EXPECT_EQ(seen, c.ids);
    EXPECT_EQ(+db->Reads, reads);
}

// The generated test names come from the name field of each case; googletest needs them to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Filters, TableWalk, ::testing::ValuesIn(WalkCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TableBase, IndexWithRecordBitBuildsTheFilterFromTheRecord) {
    AddPeople();
    t_TestRecord r = Fresh();
    // Only the group is set. The name stays empty, so the name part of the key that is built
    // consists of fillers.
    r.Gruppe = 2;
    std::string filterKey = "ignored";
    // The high bit on top of the index letter, 0x32 | 0x80 = 0xB2, asks for the filter to be taken
    // from the record instead of from the key argument.
    const char index = static_cast<char>('2' | 0x80);
    EXPECT_EQ(table.GetFirstKey(&r, '1', index, filterKey, true), Id(3));
    // The caller's text is replaced by the key that was built: 11 characters of group id and 10
    // fillers. The fillers do not restrict the name, so the first row of group 2 is found.
    EXPECT_EQ(filterKey, Id(2) + Fillers(kNameWidth));
    // The table remembers the plain index letter, with the high bit taken off.
    EXPECT_EQ(table.GetFilterIndex(), '2');
    EXPECT_EQ(+r.Id, 3);
}

TEST_F(TableBase, StepUnderAnotherFilterEndsTheWalkWithoutReading) {
    AddPeople();
    t_TestRecord r = Fresh();
    std::string filterKey = Id(2);
    ASSERT_EQ(table.GetFirstKey(&r, '1', '2', filterKey, true), Id(3));
    const int reads = db->Reads;
    // The walk was opened under group 2. A step that names group 1 is neither a continuation nor a
    // new start: it answers an empty key, and the read counter stands still.
    EXPECT_EQ(table.GetNextKey(&r, '1', '2', Id(1), true), "");
    EXPECT_EQ(+db->Reads, reads);
}

TEST_F(TableBase, EmptyFilterLeavesTheCallerAnInitialisedRecord) {
    t_TestRecord r;
    // Filled with a pattern so that the defaults expected below cannot be left over from the
    // caller. No rows were added, so the walk finds nothing.
    std::memset(static_cast<void*>(&r), 0x55, sizeof r);
    std::string filterKey;
    const int before = table.BeforeUpdateCalls;
    EXPECT_EQ(table.GetFirstKey(&r, '1', '1', filterKey, true), "");
    EXPECT_EQ(+r.Id, NoId);
    EXPECT_EQ(+r.Code, 'N');
    EXPECT_EQ(+r.Header.RecTyp, 'T');
    // Handing out the initialised record moves the BeforeUpdate counter by exactly one.
    EXPECT_EQ(+table.BeforeUpdateCalls, before + 1);
}

TEST_F(TableBase, KeyOnlyStepKeepsTheCallersHeaderAndNeverWritesPastTheRecord) {
    AddPeople();
    // The area is 16 bytes longer than the record, and the 0xA5 bytes behind the record show any
    // write past its end.
    std::vector<uint8_t> area(kTestRecordSize + 16, 0xA5);
    auto* r = reinterpret_cast<t_TestRecord*>(area.data());
    table.InitRec(r);
    // A snapshot of the 48 header bytes, taken after InitRec, since the steps below have to keep
    // the initialised header and not the 0xA5 pattern.
    const std::vector<uint8_t> header(area.begin(), area.begin() + 48);
    ASSERT_EQ(table.GetFirstKeyEx(r, '1', '1', ""), Id(1));
    ASSERT_EQ(table.GetNextKeyEx(r, '1', '1', ""), Id(2));
    EXPECT_EQ(std::vector<uint8_t>(area.begin(), area.begin() + 48), header);
    for (size_t i = kTestRecordSize; i < area.size(); ++i) EXPECT_EQ(area[i], 0xA5) << i;
}

TEST_F(TableBase, CountsPositionsAndBatchesFollowTheFilter) {
    AddPeople();
    t_TestRecord r = Fresh();
    // The filter is the 11-character group part of a 21-character key, so it matches as a prefix:
    // Schmidt, Schulz and Weber.
    EXPECT_EQ(table.GetRecCount(&r, '2', Id(2)), 3);
    std::vector<int32_t> positions;
    ASSERT_TRUE(table.GetSequenceNos(&r, '2', Id(2), &positions));
    EXPECT_EQ(positions.size(), 3u);
    std::string found;
    // The position is turned back into a row: the second of group 2 in name order is Schulz, whose
    // id is 4. The return value is the key of index '1', while found receives the key of index
    // '2'.
    EXPECT_EQ(table.SetSequenceNo('1', '2', positions[1], found), Id(4));
    // Schulz has 6 letters, so 4 fillers complete the 10 characters of the name. They are plain
    // fillers here; the key batch below hands the first of them out as a zero byte.
    EXPECT_EQ(found, Id(2) + "Schulz" + Fillers(4));

    std::string filterKey = Id(2);
    TPointerList list;
    ASSERT_TRUE(table.GetBatch(&r, '1', '2', filterKey, &list));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(static_cast<t_TestRecord*>(list[2])->Name.Str(), "Weber");
    // The table still holds the buffer of the batch. It is freed after the last look at the rows,
    // and the pointer is then cleared so that the table does not keep the address of freed memory.
    std::free(table.GetBatchBuffer());
    table.SetBatchBuffer(nullptr);

    TStrings keys;
    ASSERT_TRUE(table.GetKeyBatch(&r, '2', filterKey, &keys));
    EXPECT_EQ(keys, (TStrings{Id(2) + "Schmidt" + HandedFillers(3), Id(2) + "Schulz" + HandedFillers(4),
                              Id(2) + "Weber" + HandedFillers(5)}));
    // The keys were copied into the strings, so unlike GetBatch this call leaves no buffer for the
    // caller to free.
    EXPECT_EQ(table.GetBatchBuffer(), nullptr);
    EXPECT_FALSE(table.GetKeyBatch(&r, '2', filterKey, nullptr));
    void* buffer = nullptr;
    int count = 0;
    std::string mask = Id(1);
    // Here buffer and count come back through the references, and the caller frees the buffer.
    ASSERT_TRUE(table.GetKeyBatchForFilter('2', mask, buffer, count));
    EXPECT_EQ(count, 2);
    // Keys lie one behind the other at the index's width, so the second one starts at byte 21. The
    // explicit length is needed because the key contains a zero byte.
    EXPECT_EQ(std::string(static_cast<char*>(buffer) + 21, 21), Id(1) + "Bauer" + HandedFillers(5));
    std::free(buffer);
    table.SetBatchBuffer(nullptr);

    TStrings none;
    TPointerList out;
    // An empty list of keys is a success with nothing to hand out, not a failure.
    EXPECT_TRUE(table.GetBatchFromKeys('1', &none, &out));
}

TEST_F(TableBase, ABatchWhoseDatabaseFailsAfterMakingItsBufferFreesIt) {
    AddPeople();
    // Makes the batch call fail at the point where a buffer exists already, which is the path on
    // which it could be lost.
    db->BatchFailure = TFakeStdDb::kNotFound;
    t_TestRecord r = Fresh();
    // The three batch calls are wrapped to one signature, so that the same checks on buffer, count
    // and return value run for each of them.
    const std::vector<std::pair<const char*, std::function<bool(std::string&)>>> calls{
        {"GetKeyBatch",
         [&](std::string& filter) {
             // A failed call must not empty or extend the caller's list, so the list starts with
             // an entry that has to survive.
             TStrings keys{"kept"};
             const bool ok = table.GetKeyBatch(&r, '2', filter, &keys);
             EXPECT_EQ(keys, TStrings{"kept"});
             return ok;
         }},
        {"GetBatch",
         [&](std::string& filter) {
             TPointerList rows;
             const bool ok = table.GetBatch(&r, '1', '2', filter, &rows);
             EXPECT_TRUE(rows.empty());
             return ok;
         }},
        {"GetKeyBatchEx",
         [&](std::string& filter) {
             // Both outputs start with non-zero values, so the null and the 0 expected after the
             // failure must have been written by the call.
             void* buffer = &r;
             int count = 5;
             const bool ok = table.GetKeyBatchEx(&r, '2', filter, buffer, count);
             EXPECT_EQ(buffer, nullptr);
             EXPECT_EQ(count, 0);
             return ok;
         }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        const int made = db->BatchBuffersMade;
        // A new string for each call, because the calls take the filter by reference.
        std::string filter = Id(2);
        EXPECT_FALSE(call(filter));
        // Shows that the failure came after the allocation; without it, a call that gave up early
        // would pass the checks below.
        EXPECT_EQ(db->BatchBuffersMade, made + 1) << "the database made its buffer";
        // Nobody holds the buffer any more: the table has freed it (a leak shows in the sanitizer run).
        EXPECT_EQ(table.GetBatchBuffer(), nullptr);
        EXPECT_EQ(table.GetBatchBufferCount(), 0);
    }
}

TEST_F(TableBase, KeyEnumeratorHandsOutOneCloneOfTheFilterPerKey) {
    AddPeople();
    auto filter = std::make_shared<TTestIndex>('2', 21);
    filter->SetRawRecord(Id(2));
    char callersBuffer[8] = {};
    // The array is on the stack, so freeing it would be an error. CreateEnum has to let go of the
    // pointer without releasing it.
    table.SetBatchBuffer(callersBuffer);  // not the table's to free
    auto e = table.CreateEnum(filter);
    EXPECT_EQ(table.GetBatchBuffer(), nullptr);
    ASSERT_EQ(e->GetCount(), 3);
    std::vector<std::string> keys;
    while (auto index = e->GetNextIndex()) {
        // The clone is a separate object, so the caller can keep one index while asking for the
        // next.
        EXPECT_NE(index, filter);
        EXPECT_EQ(index->GetToken(), '2');
        keys.push_back(index->GetRawRecord());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{Id(2) + "Schmidt" + HandedFillers(3), Id(2) + "Schulz" + HandedFillers(4),
                                              Id(2) + "Weber" + HandedFillers(5)}));
    // Asking past the end repeatedly goes on answering null.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(e->GetNextIndex(), nullptr);
    EXPECT_EQ(filter->GetRawRecord(), Id(2));

    filter->SetRawRecord(Id(9));
    // Group 9 has no rows: the result is an enumerator with count 0, not a null pointer, and no
    // buffer stays in the table.
    EXPECT_EQ(table.CreateEnum(filter)->GetCount(), 0);
    EXPECT_EQ(table.GetBatchBuffer(), nullptr);
    // A missing filter also gives an empty enumerator, so the result can be used without a null
    // check.
    EXPECT_EQ(table.CreateEnum(nullptr)->GetCount(), 0);

    // A filter wider than its index reads only whole keys of the batch: 3 keys of 21 bytes hold
    // two of 30.
    auto wide = std::make_shared<TTestIndex>('2', 30);
    wide->SetRawRecord(Id(2));
    e = table.CreateEnum(wide);
    ASSERT_EQ(e->GetCount(), 2);
    // The first 30 bytes of the batch are the whole 21-byte key of Schmidt and the first 9 bytes
    // of the key that follows, which begins with the same group id.
    EXPECT_EQ(e->GetNextIndex()->GetRawRecord(), Id(2) + "Schmidt" + HandedFillers(3) + Id(2).substr(0, 9));
}

TEST_F(TableBase, RecordEnumeratorHandsOutOneRecordObjectPerRow) {
    AddPeople();
    auto filter = std::make_shared<TTestIndex>('2', 21);
    filter->SetRawRecord(Id(2));
    auto e = table.CreateRecordEnum(filter);
    // The enumerator has its rows by now, and the table no longer refers to any batch buffer.
    EXPECT_EQ(table.GetBatchBuffer(), nullptr);
    ASSERT_EQ(e->GetCount(), 3);
    // The ids of group 2 in the order of index '2', that is by name.
    for (int32_t id : {3, 4, 5}) {
        auto record = e->GetNextRecord();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->GetRecordSize(), kTestRecordSize);
        EXPECT_EQ(std::dynamic_pointer_cast<TTestRecordObject>(record), nullptr) << "no view registered";
        // Read separately by key, so the bytes of the enumerated record are compared with the
        // stored row and not with another view of the same batch.
        const t_TestRecord stored = Stored(id);
        EXPECT_EQ(std::memcmp(record->GetRecordPointer(), &stored, kTestRecordSize), 0) << id;
    }
    EXPECT_EQ(e->GetNextRecord(), nullptr);
    filter->SetRawRecord(Id(9));
    EXPECT_EQ(table.CreateRecordEnum(filter)->GetCount(), 0);
    EXPECT_EQ(table.GetBatchBuffer(), nullptr);
}

TEST_F(TableBase, RecordEnumeratorUsesTheRecordClassOfTheTablesView) {
    static constexpr TGUID kView{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    static const TNimRecordClass kTestRecordClass{"TTestRecordObject", [] {
        return std::static_pointer_cast<INimRecord>(NewNimRecord<TTestRecordObject>());
    }, nullptr};
    // The same table class is registered a second time, under letter 'V' and with a view. The view
    // id is what links this table to the record class registered below.
    host.Registry->Register({kTestDbLetter, 'V', kTestRecordSize, typeid(TTbTest), kView,
                             [](const std::shared_ptr<IStdDB>& db, int dbRecLen, int staticRecLen) {
                                 return TStdTBPtr(new TTbTest(db, 'V', dbRecLen, staticRecLen));
                             },
                             nullptr, nullptr});
    auto providers = std::make_shared<TRegisterRecordProvider>();
    providers->RegisterRecord(&kTestRecordClass, kView);
    // The provider registry is global, so the old one is kept for restoring.
    auto oldProviders = std::exchange(RecordProviderRegistry, providers);

    TStdTBPtr viewed(new TTbTest(db->Interface(), 'V', 200, kTestRecordSize));
    t_TestRecord r = Fresh();
    r.Name.Assign("Vogel");
    // No row 7 exists, so this call inserts one.
    viewed->UpDateRec(&r, '1', Id(7));
    auto filter = std::make_shared<TTestIndex>('1', 11);
    auto e = viewed->CreateRecordEnum(filter);
    // Restored before the first ASSERT, which would otherwise return early and leave the global
    // replaced. It also means that the record handed out below gets its class without the test's
    // provider being in place any longer.
    RecordProviderRegistry = oldProviders;
    ASSERT_EQ(e->GetCount(), 1);
    auto record = std::dynamic_pointer_cast<TTestRecordObject>(e->GetNextRecord());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(static_cast<t_TestRecord*>(record->GetRecordPointer())->Name.Str(), "Vogel");
}

TEST_F(TableBase, PositionStepsWalkTheFilterBothWays) {
    AddPeople();
    struct Case {
        char index;
        std::string mask;
        bool forward;
        std::vector<int32_t> ids;
    };
    // Index '1' keys are full (no #4): the step's place must survive them.
    const Case cases[] = {{'2', Id(2), true, {3, 4, 5}},
                          {'2', Id(2), false, {5, 4, 3}},
                          {'1', "", true, {1, 2, 3, 4, 5, 6}},
                          {'1', "", false, {6, 5, 4, 3, 2, 1}}};
    for (const Case& c : cases) {
        // The place of the walk lives in these variables of the caller and is passed back in at
        // each step. A walk in either direction begins with position 0.
        int32_t pos = 0;
        std::string resultKey;
        std::vector<int32_t> ids;
        // Bounded for the same reason as the other walks: six rows exist, so ten ids mean that the
        // steps do not end.
        while (ids.size() < 10) {
            const std::string k = c.forward ? table.MoveToNextKey('1', c.index, c.mask, pos, resultKey)
                                            : table.MoveToPriorKey('1', c.index, c.mask, pos, resultKey);
            if (k.empty()) break;
            ids.push_back(KeyToInt(k, 11, 1));
        }
        EXPECT_EQ(ids, c.ids) << c.index << c.forward;
    }
}

TEST_F(TableBase, RecordKeyExistsOnlyForAFullKey) {
    AddPeople();
    t_TestRecord r = Fresh();
    EXPECT_TRUE(table.RecordKeyExists(&r, '1', Id(4)));
    // Ten of eleven characters would match row 4 as a prefix, but this question takes nothing
    // short of the full width. Eleven fillers have the width and still name no row.
    EXPECT_FALSE(table.RecordKeyExists(&r, '1', Id(4).substr(0, 10)));
    EXPECT_FALSE(table.RecordKeyExists(&r, '1', Id(9)));
    EXPECT_FALSE(table.RecordKeyExists(&r, '1', Fillers(11)));
}

TEST_F(TableBase, RecordLockTakesTheKeyIntoTheCurrentRecordWithoutCopying) {
    // Marks the current record so that the check below can tell whether the lock overwrote more
    // than the key field.
    table.Current().Name.Assign("Keep");
    EXPECT_EQ(table.LockRec(Id(5)), 0);
    // The name of the lock is the table letter followed by the key, so equal ids in different
    // tables do not block each other.
    EXPECT_EQ(db->RecordLocks, (std::vector<std::string>{"T" + Id(5)}));
    EXPECT_EQ(+table.Current().Id, 5);
    EXPECT_EQ(table.Current().Name.Str(), "Keep");
    EXPECT_EQ(table.UnLockRec(Id(5)), 0);
    EXPECT_TRUE(db->RecordLocks.empty());
    // An empty key and a key of fillers name no stored record: the call answers 0 like a success,
    // yet nothing is locked.
    EXPECT_EQ(table.LockRec(""), 0);
    EXPECT_EQ(table.LockRec(Fillers(11)), 0);
    EXPECT_TRUE(db->RecordLocks.empty());
}

// ---------------------------------------------------------------------------------------------
// Next free key, reads and writes

TEST_F(TableBase, NextFreeKeyFollowsTheHighestId) {
    t_TestRecord r = Fresh();
    EXPECT_EQ(table.GetNextFreeKey(&r, '1', ""), Id(1));
    // One row with id 41 leaves 1 to 40 free, and the next key is still 42: the highest id counts,
    // gaps are not filled.
    Add(41, 1, "A");
    EXPECT_EQ(table.GetNextFreeKey(&r, '1', ""), Id(42));
    t_TestRecord n = Fresh();
    n.Name.Assign("Neu");
    // An empty key asks the write to find the next free id itself. It comes back as the return
    // value and in the caller's record.
    EXPECT_EQ(table.UpDateRec(&n, '1', ""), Id(42));
    EXPECT_EQ(+n.Id, 42);
    EXPECT_EQ(Stored(42).Name.Str(), "Neu");
}

TEST_F(TableBase, GetRecReadsOrInitialises) {
    Add(7, 1, "Sieben");
    t_TestRecord r = Fresh();
    EXPECT_EQ(table.GetRec(&r, '1', Id(7)), 0);
    EXPECT_EQ(r.Name.Str(), "Sieben");
    // The answer 1 means not found, and the caller's record has then been replaced by an
    // initialised one, so the old contents are gone.
    EXPECT_EQ(table.GetRec(&r, '1', Id(8)), 1);
    EXPECT_EQ(+r.Id, NoId);
    const int reads = db->Reads;
    r.Code = 'Q';
    EXPECT_EQ(table.GetRec(&r, '1', Fillers(11)), 1);  // a new record: initialised, nothing read
    EXPECT_EQ(+r.Code, 'N');
    EXPECT_EQ(+db->Reads, reads);
    r.Code = 'Q';
    EXPECT_EQ(table.GetRec(&r, '1', Id(7) + "1"), 1);  // longer than the index: refused, untouched
    EXPECT_EQ(+r.Code, 'Q');
    EXPECT_EQ(+db->Reads, reads);
    // With this switch on, a record that is not found is filled from the table's init record. Its
    // Code is changed to 'I' to tell that source from the usual default of 'N'.
    table.SetInternInit(true);
    static_cast<t_TestRecord*>(table.GetDbInitRecord())->Code = 'I';
    EXPECT_EQ(table.GetRec(&r, '1', Id(8)), 1);
    EXPECT_EQ(+r.Code, 'I');
}

TEST_F(TableBase, ReadRefusedByTheTableRaises) {
    // The test table refuses rows with Code 'X' when they are read. The refusal reaches the caller
    // as an exception, not as the answer 1 for a missing row.
    Add(7, 1, "Sieben", 'X');
    t_TestRecord r = Fresh();
    EXPECT_THROW(table.GetRec(&r, '1', Id(7)), Exception);
}

TEST_F(TableBase, InsertUpdateAndDelete) {
    std::vector<std::string> inserted, deleted;
    // The handlers note the key they are given. For the insert below that is the empty key the
    // caller passed, not the new id.
    table.OnAfterInsert = [&](TStdTB&, void*, char, const std::string& key) { inserted.push_back(key); };
    table.OnAfterDelete = [&](TStdTB&, char, const std::string& key) { deleted.push_back(key); };

    t_TestRecord r = Fresh();
    r.Name.Assign("Erst");
    EXPECT_EQ(table.UpDateRec(&r, '1', ""), Id(1));
    EXPECT_EQ(inserted, (std::vector<std::string>{""}));
    EXPECT_EQ(+db->Inserts, 1);
    EXPECT_GT(+r.Header.CreationDate, 0.0);  // the caller holds the written record

    r.Name.Assign("Zweit");
    EXPECT_EQ(table.UpDateRec(&r, '1', Id(1)), Id(1));
    EXPECT_EQ(+db->Updates, 1);
    EXPECT_EQ(Stored(1).Name.Str(), "Zweit");
    // The lock was taken to a depth of one and is released again when the call returns.
    EXPECT_EQ(+db->LockCount, 0);
    EXPECT_EQ(+db->MaxLockCount, 1);
    // The writes so far leave the data unflushed; a flush is not part of an ordinary write.
    EXPECT_FALSE(db->Data->Flushed);

    // The caller's record equals the stored one since the last write, so the key is returned and
    // the update counter stays at 1.
    EXPECT_EQ(table.UpDateRec(&r, '1', Id(1)), Id(1));  // nothing changed: nothing written
    EXPECT_EQ(+db->Updates, 1);

    r.Code = 'R';  // refused before the lock
    // Set back to 0 so that the next check shows whether the refused write reached the lock at
    // all.
    db->MaxLockCount = 0;
    table.UpDateRec(&r, '1', Id(1));
    EXPECT_EQ(+db->MaxLockCount, 0);
    EXPECT_NE(table.GetLastError(), 0) << "a refused record leaves its reason";
    EXPECT_EQ(Stored(1).Code, 'N');
    r.Code = 'N';
    EXPECT_EQ(table.UpDateRec(&r, '1', Id(1)), Id(1));
    EXPECT_EQ(table.GetLastError(), 0) << "the next update starts clear";

    EXPECT_TRUE(table.DeleteRec('1', Id(1)));
    EXPECT_EQ(deleted, (std::vector<std::string>{Id(1)}));
    EXPECT_EQ(table.GetRec(&r, '1', Id(1)), 1);
    // One insert and several updates gave one insert event: an update does not raise it.
    EXPECT_EQ(inserted.size(), 1u);
}

TEST_F(TableBase, RecordKeyBitWritesUnderTheRecordsOwnKey) {
    Add(3, 1, "Drei");
    t_TestRecord r = Stored(3);
    r.Name.Assign("Neu");
    // With the high bit set, 0x31 | 0x80 = 0xB1, the key argument is passed over and the write
    // goes to the id in the record, 3.
    EXPECT_EQ(table.UpDateRec(&r, static_cast<char>('1' | 0x80), "ignored"), Id(3));
    EXPECT_EQ(Stored(3).Name.Str(), "Neu");
    // The single insert is the one from Add; the write under the record's own key was an update.
    EXPECT_EQ(+db->Inserts, 1);
}

TEST_F(TableBase, AWalkThatWritesEachRowBackVisitsEveryRow) {
    AddPeople();
    const std::vector<int32_t> all{1, 2, 3, 4, 5, 6};
    for (const bool moving : {false, true}) {
        SCOPED_TRACE(moving ? "each write moves its row" : "rows stay in place");
        // Lets the fake move a row when it is written, so that a walk which depends on the place
        // of its current row would skip rows or meet them twice.
        db->MoveOnUpdate = moving;
        EXPECT_EQ(WalkWritingEachRowBack('2', moving ? 'M' : 'W'), all)
            << "a key with #4 is checked by a walk of its own";
        EXPECT_EQ(WalkWritingEachRowBack('1', moving ? 'L' : 'V'), all);
    }
}

TEST_F(TableBase, AnInsertInsideAWalkLeavesTheWalk) {
    AddPeople();
    t_TestRecord r = Fresh();
    std::string filterKey = Id(2);
    std::vector<int32_t> seen;
    for (std::string key = table.GetFirstKey(&r, '1', '2', filterKey, true); !key.empty() && seen.size() < 10;
         key = table.GetNextKey(&r, '1', '2', filterKey, true)) {
        seen.push_back(r.Id);
        t_TestRecord added = Fresh();
        // Group 9 keeps the new rows outside the filter of group 2, so the walk must still see
        // just 3, 4 and 5.
        added.Gruppe = 9;
        table.UpDateRec(&added, '1', "");  // a new id: found by a walk of the table's own
        EXPECT_EQ(table.GetLastError(), 0);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{3, 4, 5}));
    // Six rows from AddPeople and one insert for each of the three steps.
    EXPECT_EQ(+db->Inserts, 9);
}

// lockResult is what the fake answers when the table asks for the database lock, with 0 for a lock
// that is granted; lastError is the status the table must report afterwards.
struct DeleteFailure {
    const char* name;
    std::string key;
    int lockResult;
    int lastError;
};

class TableDeleteFailure : public TableBase, public ::testing::WithParamInterface<DeleteFailure> {};

TEST_P(TableDeleteFailure, ReportsFalseWithTheStatusAndNoEvent) {
    Add(1, 1, "Eins");
    int events = 0;
    table.OnAfterDelete = [&](TStdTB&, char, const std::string&) { ++events; };
    db->LockDbResult = GetParam().lockResult;
    EXPECT_FALSE(table.DeleteRec('1', GetParam().key));
    EXPECT_EQ(table.GetLastError(), +GetParam().lastError);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(+db->Deletes, 0);
    // Holds for all three cases, including the one where the lock had been granted: a failed
    // delete gives it back.
    EXPECT_EQ(+db->LockCount, 0);
}

// The three statuses have different sources. The missing key is reported by the database, the key
// that is too long is turned away with the table's own "no record" status, and the lock's 717 is
// passed on unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableDeleteFailure,
    ::testing::Values(DeleteFailure{"MissingKey", Id(9), 0, TFakeStdDb::kRecordMissing},
                      DeleteFailure{"KeyLongerThanIndex", Id(1) + "1", 0, kStatusNoRecord},
                      DeleteFailure{"LockNotTaken", Id(1), 717, 717}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TableBase, InsertRetriesOnceAfterAFlushThenReports) {
    // Each attempt takes one entry from this list. The first 4320 leads to a flush and a second
    // attempt, the second 4320 ends the insert.
    db->InsertFailures = {4320, 4320};
    t_TestRecord r = Fresh();
    // The key is returned although nothing was inserted, so a caller has to look at GetLastError.
    EXPECT_EQ(table.UpDateRec(&r, '1', Id(5)), Id(5));
    EXPECT_EQ(table.GetLastError(), 4320);
    EXPECT_EQ(+db->Flushes, 1);
    EXPECT_EQ(+db->Inserts, 0);
    // Two attempts failed, but the user is told once.
    ASSERT_EQ(host.HookMessages.size(), 1u);
    EXPECT_EQ(host.HookMessages[0], "Text 1389\r\nInsert Record \"TTbTest\" in \"/data/FAKE\"");

    // With one failure queued, the attempt after the flush succeeds and the earlier status does
    // not remain in LastError.
    db->InsertFailures = {4320};
    EXPECT_EQ(table.UpDateRec(&r, '1', Id(5)), Id(5));
    EXPECT_EQ(table.GetLastError(), 0);
    EXPECT_EQ(+db->Inserts, 1);
}

TEST_F(TableBase, InsertWithoutANewKeyReportsTheReadFailure) {
    int events = 0;
    table.OnAfterInsert = [&](TStdTB&, void*, char, const std::string&) { ++events; };
    db->ReadFailure = 4308;  // the next free id cannot be read
    t_TestRecord r = Fresh();
    // With an empty key the insert depends on a read to find the next id. When that read fails
    // there is no id to use, so the insert is not attempted and no event is raised.
    table.UpDateRec(&r, '1', "");
    EXPECT_EQ(table.GetLastError(), 4308);
    EXPECT_EQ(+db->Inserts, 0);
    EXPECT_EQ(events, 0);
    ASSERT_EQ(host.HookMessages.size(), 1u);
    EXPECT_EQ(host.HookMessages[0], "Text 1389\r\nInsert Record \"TTbTest\" in \"/data/FAKE\"");

    db->ReadFailure = 0;
    // The same record is accepted once reads work again, so the failed attempt has not spoiled it.
    table.UpDateRec(&r, '1', "");
    EXPECT_EQ(table.GetLastError(), 0);
    EXPECT_EQ(+db->Inserts, 1);
}

TEST_F(TableBase, AWriteWithoutTheDatabaseLockReportsTheLockStatus) {
    Add(1, 1, "Eins");
    db->LockDbResult = 717;
    for (const std::string& key : {Id(1), std::string()}) {  // an update and an insert
        t_TestRecord r = Fresh();
        r.Name.Assign("Neu");
        table.UpDateRec(&r, '1', key);
        EXPECT_EQ(table.GetLastError(), 717) << key;
    }
    // The one write counted is the insert from Add, done before the lock began to fail.
    EXPECT_EQ(+db->Updates + db->Inserts, 1);
    EXPECT_EQ(Stored(1).Name.Str(), "Eins");
}

TEST_F(TableBase, ADuplicateKeyIsReportedWithoutASecondTry) {
    // The 0 would let a second attempt succeed. It is still in the list at the end, which proves
    // that there was no second attempt.
    db->InsertFailures = {DK_DUPLICATE_KEY, 0};
    t_TestRecord r = Fresh();
    table.UpDateRec(&r, '1', Id(5));
    EXPECT_EQ(table.GetLastError(), DK_DUPLICATE_KEY);
    // A flush cannot remove a duplicate key, so unlike for 4320 it is not tried.
    EXPECT_EQ(+db->Flushes, 0);
    EXPECT_EQ(+db->Inserts, 0);
    EXPECT_EQ(db->InsertFailures.size(), 1u);  // one attempt only
}

TEST_F(TableBase, UpdateRetriesAfterAFlushRequest) {
    Add(1, 1, "Alt");
    t_TestRecord r = Stored(1);
    r.Name.Assign("Neu");
    // This status asks for a flush: the table flushes once, writes again and reports success.
    db->UpdateFailures = {kStatusFlushNeeded};
    table.UpDateRec(&r, '1', Id(1));
    EXPECT_EQ(table.GetLastError(), 0);
    EXPECT_EQ(+db->Flushes, 1);
    EXPECT_EQ(Stored(1).Name.Str(), "Neu");

    r.Name.Assign("Drei");
    // An update that fails with 4320 is reported straight away. The insert test above gets past a
    // single 4320 by flushing and trying again, so the two paths differ here.
    db->UpdateFailures = {4320};
    table.UpDateRec(&r, '1', Id(1));
    EXPECT_EQ(table.GetLastError(), 4320);
    EXPECT_EQ(Stored(1).Name.Str(), "Neu");
}

// A write that failed after it began to change the files (its own flush failing among it) is not
// tried again: the table answers its status, and what it left is the repair's.
TEST_F(TableBase, AWriteThatFailedAfterChangingTheFilesIsNotTriedAgain) {
    Add(1, 1, "Alt");
    // Marks the queued failures as having already changed the files, which turns statuses that
    // would otherwise be retried into final ones.
    db->FailuresChangedFiles = true;
    t_TestRecord r = Stored(1);
    r.Name.Assign("Neu");
    // The 0 stands ready for a second attempt, and the size check below shows that it was not
    // taken.
    db->UpdateFailures = {kStatusFlushNeeded, 0};
    table.UpDateRec(&r, '1', Id(1));
    EXPECT_EQ(table.GetLastError(), kStatusFlushNeeded);
    EXPECT_EQ(db->UpdateFailures.size(), 1u);  // one attempt only
    EXPECT_EQ(Stored(1).Name.Str(), "Alt");

    // Counted here because the insert from Add is already included.
    const int inserts = db->Inserts;
    db->InsertFailures = {4320, 0};
    r = Fresh();
    table.UpDateRec(&r, '1', Id(5));
    EXPECT_EQ(table.GetLastError(), 4320);
    EXPECT_EQ(db->InsertFailures.size(), 1u);
    EXPECT_EQ(+db->Inserts, inserts);
    EXPECT_EQ(+db->Flushes, 0);
}

TEST_F(TableBase, AreaHeldByAnotherUserHandsBackTheStoredRecord) {
    Add(1, 1, "Alt");
    t_TestRecord r = Stored(1);
    r.Name.Assign("Neu");
    // Together with OtherUser this stands for an area that somebody else holds at the moment of
    // the write.
    db->UpdateFailures = {kStatusAreaLocked};
    db->OtherUser = true;
    EXPECT_EQ(table.UpDateRec(&r, '1', Id(1)), Id(1));
    EXPECT_EQ(table.GetLastError(), 0);
    // The caller's change is gone: its record now holds the stored row, while the key is returned
    // and LastError is 0. The difference can be seen only in the record.
    EXPECT_EQ(r.Name.Str(), "Alt");
    EXPECT_EQ(Stored(1).Name.Str(), "Alt");
}

// answer is the button the fake user presses, storedName the name the row must have afterwards,
// and forced whether the fake saw a forced update.
struct ConflictCase {
    const char* name;
    int answer;
    std::string storedName;
    bool forced;
};

class TableConflict : public TableBase, public ::testing::WithParamInterface<ConflictCase> {};

TEST_P(TableConflict, AskTheUserWhetherToOverwrite) {
    Add(1, 1, "Alt");
    // The user id in the conflict is hexadecimal text, "000000AB", and has to arrive here as the
    // number 0xAB for the name to be found.
    StaffNameOf = [](int32_t id) { return id == 0xAB ? std::string("Meier") : std::string(); };
    t_TestRecord r = Stored(1);
    r.Name.Assign("Mein");
    // The next update raises this conflict once, so an overwrite after the question can go
    // through.
    db->NextConflict.emplace("changed", doUpdate, 1, 46000.5, "000000AB", false);
    host.Host->Answers = {GetParam().answer};
    table.UpDateRec(&r, '1', Id(1));
    ASSERT_EQ(host.Host->Questions.size(), 1u);
    const std::string& q = host.Host->Questions[0];
    // rfind with start position 0 matches only at the beginning, so this checks a prefix.
    EXPECT_EQ(q.rfind("F:DB: ", 0), 0u) << q;
    EXPECT_NE(q.find("Der Datensatz \"TTbTest\" wurde bereits am "), std::string::npos) << q;
    // The literal is split after \xBC because a hexadecimal escape takes in all hex digits that
    // follow, and the "be" of the next word would be read as part of it.
    EXPECT_NE(q.find(" von \"Meier\" ge\xC3\xA4ndert.\r\nSoll der Datensatz \xC3\xBC" "berschrieben werden?"),
              std::string::npos)
        << q;
    EXPECT_EQ(Stored(1).Name.Str(), GetParam().storedName);
    EXPECT_EQ(+db->ForcedUpdate, +GetParam().forced);
    // The force flag must be back to false after each answer; if it stayed set, a later write
    // would overwrite another user's change without a question.
    EXPECT_FALSE(table.GetForceUpdate());
    // Declining to overwrite is not an error, so LastError alone does not tell a caller whether
    // its record was stored.
    EXPECT_EQ(table.GetLastError(), 0);
    EXPECT_EQ(+db->LockCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, TableConflict,
                         ::testing::Values(ConflictCase{"Yes", mrYes, "Mein", true},
                                           ConflictCase{"Ok", mrOk, "Mein", true},
                                           ConflictCase{"No", mrNo, "Alt", false},
                                           ConflictCase{"Cancel", mrCancel, "Alt", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TableBase, OtherKernelFailureIsLoggedNotAsked) {
    Add(1, 1, "Alt");
    t_TestRecord r = Stored(1);
    r.Name.Assign("Neu");
    const int after = table.AfterUpdateCalls;
    // A kernel failure that is no conflict: there is nothing for the user to decide, so it goes to
    // the debug log and into LastError.
    db->NextKernelFailure.emplace("Lesefehler", doUpdate, 4303);
    EXPECT_EQ(table.UpDateRec(&r, '1', Id(1)), Id(1));
    EXPECT_EQ(table.GetLastError(), 4303) << "a write that raised is not acknowledged";
    EXPECT_TRUE(host.Host->Questions.empty());
    ASSERT_EQ(host.Host->DebugLines.size(), 1u);
    EXPECT_EQ(host.Host->DebugLines[0].rfind("Error in Database Operation \"Update\": [DB: ", 0), 0u);
    EXPECT_NE(host.Host->DebugLines[0].find(", TB: TTbTest]: \r\nLesefehler"), std::string::npos);
    EXPECT_EQ(Stored(1).Name.Str(), "Alt");
    // The step after an update is left out when the write raised, and the lock is released all the
    // same.
    EXPECT_EQ(+table.AfterUpdateCalls, after);
    EXPECT_EQ(+db->LockCount, 0);
}

TEST_F(TableBase, ExistsRecAsksThroughARecordObject) {
    Add(1, 1, "Eins");
    EXPECT_TRUE(table.ExistsRec('1', Id(1)));
    EXPECT_FALSE(table.ExistsRec('1', Id(2)));
    // Neither a key of fillers nor one of 12 characters can name a row, so both are answered with
    // false.
    EXPECT_FALSE(table.ExistsRec('1', Fillers(11)));
    EXPECT_FALSE(table.ExistsRec('1', Id(1) + "1"));
    TableClassRegistry = nullptr;  // without a registry nothing can be asked: True
    EXPECT_TRUE(table.ExistsRec('1', Id(2)));
}

TEST_F(TableBase, KeysLongerThanTheirIndexAreRefused) {
    Add(1, 1, "Eins");
    t_TestRecord r = Fresh();
    r.Code = 'Q';
    const std::string longKey = Id(1) + "7";
    EXPECT_EQ(table.GetRec(&r, '1', longKey), 1);  // refused: nothing read
    EXPECT_EQ(+r.Code, 'Q');  // untouched
    EXPECT_FALSE(table.RecordKeyExists(&r, '1', longKey));
    EXPECT_EQ(table.LockRec(longKey), 0);
    EXPECT_TRUE(db->RecordLocks.empty());
    // 31 characters against the 21 of index '2': the walk does not start, and the answer is an
    // empty key as for a filter without rows.
    std::string filterKey = Id(1) + std::string(20, '9');
    EXPECT_EQ(table.GetFirstKey(&r, '1', '2', filterKey, true), "");
}

TEST_F(TableBase, StoredRecordShorterThanItsLayoutIsReadWithinItsLength) {
    t_TestRecord full = Fresh();
    full.Id = 9;
    full.Gruppe = 1;
    full.Code = 'K';
    // Stores just the first 60 bytes. Behind the 48 header bytes that leaves 12, enough for Id and
    // Gruppe, so only these two are compared after the read.
    db->Put(table, &full, 60);  // header, id, group, no name
    t_TestRecord r = Fresh();
    ASSERT_EQ(table.GetRec(&r, '1', Id(9)), 0);
    EXPECT_EQ(+r.Id, 9);
    EXPECT_EQ(+r.Gruppe, 1);
    EXPECT_EQ(table.GetTbPhysRecLen(), 60);
    // A full row read after the short one must come back whole: the length of 60 may not stick to
    // the table.
    Add(10, 1, "Voll");
    EXPECT_EQ(Stored(10).Name.Str(), "Voll");
}

TEST_F(TableBase, CallsThatMakeTheirOwnRecordMakeItOfTheLayoutAfterAShortRow) {
    // A short stored row read last leaves the table at its length; the records the position steps,
    // the enumerators and the init record make for themselves are of the layout's length all the
    // same, as the table's copy of a caller's record reads it whole.
    AddPeople();
    t_TestRecord shortRow = Fresh();
    shortRow.Id = 9;
    shortRow.Gruppe = 1;
    db->Put(table, &shortRow, 60);
    t_TestRecord r = Fresh();
    // Called again before each operation, because the operation before it may have changed the
    // table's record length. An ASSERT inside the lambda leaves only the lambda, so the test goes
    // on after a failure here.
    const auto readShortRow = [&] {
        ASSERT_EQ(table.GetRec(&r, '1', Id(9)), 0);
        ASSERT_EQ(table.GetTbVarRecLen(), 60);
    };
    const std::vector<int32_t> ids = {1, 2, 3, 4, 5, 6, 9};
    for (const bool forward : {true, false}) {
        readShortRow();
        int32_t pos = 0;
        std::string resultKey;
        std::vector<int32_t> walked;
        // The id is added in the loop's increment, so a step that answers an empty key breaks out
        // before anything is added.
        for (std::string k; walked.size() < 10; walked.push_back(KeyToInt(k, 11, 1))) {
            k = forward ? table.MoveToNextKey('1', '1', "", pos, resultKey) : table.MoveToPriorKey('1', '1', "", pos, resultKey);
            if (k.empty()) break;
        }
        EXPECT_EQ(walked, forward ? ids : std::vector<int32_t>(ids.rbegin(), ids.rend())) << forward;
    }
    const auto all = std::make_shared<TTestIndex>('1', 11);
    readShortRow();
    EXPECT_EQ(table.CreateEnum(all)->GetCount(), 7);
    readShortRow();
    auto rows = table.CreateRecordEnum(all);
    std::vector<int32_t> enumerated;
    while (auto row = rows->GetNextRecord()) enumerated.push_back(static_cast<t_TestRecord*>(row->GetRecordPointer())->Id);
    EXPECT_EQ(enumerated, ids);
    readShortRow();
    // The init record is first needed here while the table stands at the short length. Code still
    // has its default of 'N', so it was made in the full layout.
    table.SetInternInit(true);
    EXPECT_EQ(table.GetRec(&r, '1', Id(8)), 1);
    EXPECT_EQ(+r.Code, 'N');
}

TEST_F(TableBase, CopyOfACallersRecordIsNeverShorterThanTheRecord) {
    t_TestRecord r = Fresh();
    r.Code = 'K';
    // Asks for 10 bytes, less than the 48 of the header, and still finds Code in the copy: the
    // block covers the whole record whatever smaller length is given. The caller frees it.
    void* block = table.GetTbRecord(&r, 10);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(static_cast<t_TestRecord*>(block)->Code, 'K');
    std::free(block);
    // No record, or a length of 0, gives null rather than an empty block.
    EXPECT_EQ(table.GetTbRecord(nullptr, 10), nullptr);
    EXPECT_EQ(table.GetTbRecord(&r, 0), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Validation

class RecordingCheck : public IDataCheck {
public:
    // A log of the calls in the order in which they came, so one comparison checks both what the
    // walk reported and when.
    std::vector<std::string> Calls;
    bool AbortAll = false;
    std::optional<int32_t> CorrectedId;  // the id CheckId hands back instead of the record's
    int Count = 0;

    void Reserved1() override {}
    // A walk that has run past any test table's size stops, so a walk that never ends fails.
    bool Aborted() override { return AbortAll || Count > 50; }
    // Reached when the table has no validation of its own, which the BaseValidation switch brings
    // about further down.
    void NotValidated(int flag, const RecordRef& r, const RecordRef&) override {
        Calls.push_back("notvalidated" + std::to_string(flag) + ":" + Name(r));
    }
    void Reserved2() override {}
    void SetRecordId(int32_t id) override { Calls.push_back("id" + std::to_string(id)); }
    void GetMessage(std::string& text) override { text.clear(); }
    void SetMessage(const std::string& text) override { Calls.push_back("msg:" + text); }
    void Reserved3() override {}
    void SetRecordState(int state) override { Calls.push_back("state" + std::to_string(state)); }
    int GetRecordCount() override { return Count; }
    // Only the reset to 0 is logged; the steps upwards are kept in Count alone and stay out of the
    // compared sequence.
    void SetRecordCount(int value) override {
        Count = value;
        if (value == 0) Calls.push_back("count0");
    }
    // Logs the record and its predecessor as "begin:B/A". For the first record the part after the
    // slash is empty, because its predecessor has no name.
    void BeginRecord(const RecordRef& r, const RecordRef& p) override {
        Calls.push_back("begin:" + Name(r) + "/" + Name(p));
    }
    // The normal entry is the bare name; a null table would add a suffix and so break the
    // comparison.
    void EndRecord(const RecordRef& r, TStdTB* table) override {
        Calls.push_back("end:" + Name(r) + (table ? "" : "(no table)"));
    }
    void EndTable() override { Calls.push_back("endtable"); }
    void Reserved4() override {}
    // Answers the value unchanged, which means nothing to correct; CheckDomain below does the
    // same.
    int32_t CheckForeignKey(const std::string&, int32_t v, int32_t, const std::shared_ptr<INimDBType>&,
                            std::type_index) override {
        return v;
    }
    char CheckDomain(const std::string&, char v, char, const std::string&, const std::string&) override { return v; }
    // Without a CorrectedId the id goes back as it came. With one, the answer differs from the
    // record's id and stands for a correction made by the check.
    int32_t CheckId(const std::string&, int32_t id, int32_t pred) override {
        Calls.push_back("checkid" + std::to_string(id) + "after" + std::to_string(pred));
        return CorrectedId.value_or(id);
    }
    bool IsDefaultValue(const std::string&, int32_t v, int32_t d) override { return v == d; }
    bool IsDefaultChar(const std::string&, char v, char d) override { return v == d; }

private:
    // Assumes that the record object holds the layout of t_TestRecord, as the rows of the test
    // table do.
    static std::string Name(const RecordRef& r) {
        return static_cast<t_TestRecord*>(r->GetRecordPointer())->Name.Str();
    }
};

TEST_F(TableBase, IntegrityWalkHandsEachRecordWithItsPredecessor) {
    Add(1, 1, "A");
    // A group of NoId makes the test table's validation complain, which gives the "msg" and
    // "state1" entries in the middle of the second record.
    Add(2, NoId, "B");
    RecordingCheck check;
    table.CheckDataIntegrity(check);
    // The first record's predecessor is the table's initial record, whose id is none.
    EXPECT_EQ(check.Calls, (std::vector<std::string>{"count0", "begin:A/", "id1", "checkid1after2147483647", "end:A",
                                                     "begin:B/A", "id2", "msg:Gruppe fehlt", "state1",
                                                     "checkid2after1", "end:B", "endtable"}));
    EXPECT_EQ(+check.Count, 2);
    // The two writes are those of Add above.
    EXPECT_EQ(db->Updates + db->Inserts, 2);  // the walk wrote nothing
}

TEST_F(TableBase, IntegrityWalkVisitsEachRecordOnceWhenTheCheckCorrectsTheKey) {
    Add(1, 1, "A");
    Add(2, 1, "B");
    Add(3, 1, "C");
    RecordingCheck check;
    // With each copy set back to id 1, a walk that looked for its next row from the copy's key
    // would return to row 2 for ever. Aborted would then stop it above 50, and the count of 3
    // would not match.
    check.CorrectedId = 1;  // every record's id is set back to the first one
    table.CheckDataIntegrity(check);
    EXPECT_EQ(+check.Count, 3);
    std::vector<std::string> begun;
    for (const std::string& call : check.Calls)
        if (call.starts_with("begin:")) begun.push_back(call);
    EXPECT_EQ(begun, (std::vector<std::string>{"begin:A/", "begin:B/A", "begin:C/B"}));
    EXPECT_EQ(check.Calls.back(), "endtable");
    EXPECT_EQ(Stored(3).Id, 3);  // the correction stays in the check's copy
}

TEST_F(TableBase, IntegrityWalkEdges) {
    RecordingCheck empty;
    table.CheckDataIntegrity(empty);
    EXPECT_EQ(empty.Calls, (std::vector<std::string>{"count0", "endtable"}));

    Add(1, 1, "A");
    Add(2, 1, "B");
    RecordingCheck aborted;
    // The abort is noticed after the first record has begun: there is no "end:A", but the table is
    // still closed with "endtable".
    aborted.AbortAll = true;
    table.CheckDataIntegrity(aborted);
    EXPECT_EQ(aborted.Calls, (std::vector<std::string>{"count0", "begin:A/", "endtable"}));

    // Now the base class's validation answers, and it reports each record as not validated between
    // its begin and its end.
    table.BaseValidation = true;
    RecordingCheck base;
    table.CheckDataIntegrity(base);
    EXPECT_EQ(base.Calls, (std::vector<std::string>{"count0", "begin:A/", "notvalidated1:A", "end:A", "begin:B/A",
                                                    "notvalidated1:B", "end:B", "endtable"}));

    table.BaseValidation = false;
    // When the validation raises, the record that was begun is still ended, but "endtable" is
    // missing: a checker cannot rely on it after an exception.
    table.ThrowInValidation = true;
    RecordingCheck raising;
    EXPECT_THROW(table.CheckDataIntegrity(raising), Exception);
    EXPECT_EQ(raising.Calls, (std::vector<std::string>{"count0", "begin:A/", "end:A"}));
}

// ---------------------------------------------------------------------------------------------
// Conversion

class TableConversion : public TableBase {
protected:
    // A fixed time whose fraction, a quarter of a day, is exact in binary, so stamps can be
    // compared with plain equality.
    static constexpr TDateTime kStamp = 46100.25;
    // The clock is replaced before the conversion begins, so a time taken at either moment is
    // kStamp.
    void SetUp() override {
        SetClockSource([] { return kStamp; });
        TStdTB::BeginConversion();
    }
    // Undone in reverse order. The clock source is global, so leaving it in place would give later
    // tests a standing clock.
    void TearDown() override {
        TStdTB::EndConversion();
        SetClockSource(nullptr);
    }
    // The table's own record buffer as bytes; the conversion works in place on it, so tests write
    // the old record here and read the result here.
    uint8_t* Current() { return static_cast<uint8_t*>(table.GetDbRecord()); }
    // An old record with the 5-byte header: 95 data bytes counting up from 1.
    void PutOldRecord() {
        // Clears the full 200 bytes of the database record length, so that nothing from an earlier
        // record lies behind the 100 bytes written below.
        std::memset(Current(), 0, 200);
        // The length counts the header as well: 5 + 95 = 100.
        const int32_t len = 100;
        std::memcpy(Current(), &len, 4);
        Current()[4] = 'T';
        for (int i = 0; i < 95; ++i) Current()[5 + i] = static_cast<uint8_t>(i + 1);
    }
    TDbRecordHeader Header() { return RecordFromBytes<TDbRecordHeader>(Current(), 48); }
};

TEST_F(TableConversion, OldHeaderIsWidenedTo48Bytes) {
    PutOldRecord();
    ASSERT_TRUE(table.Convert(808, 4300));
    EXPECT_EQ(+table.ConvertedFrom, 808);
    const TDbRecordHeader h = Header();
    // The 5-byte header makes way for 48 bytes: 100 - 5 + 48 = 143.
    EXPECT_EQ(+h.RecLen, 143);
    EXPECT_EQ(+h.RecTyp, 'T');
    EXPECT_EQ(+h.Size, 48);
    EXPECT_EQ(+h.Version, 1);
    EXPECT_EQ(+h.LastModified, kStamp);
    EXPECT_EQ(+h.CreationDate, 0.0);
    EXPECT_EQ(+h.ModifiedById[0], 0);
    for (int i = 0; i < 95; ++i) {
        // Leaves out the one byte that the table's own conversion step overwrites; it is checked
        // after the loop.
        if (48 + i != offsetof(t_TestRecord, Code)) {
            // The byte that stood at 5 + i must now stand at 48 + i. As the data count up from 1,
            // a shift by even one place shows.
            EXPECT_EQ(Current()[48 + i], i + 1) << i;
        }
    }
    EXPECT_EQ(Current()[offsetof(t_TestRecord, Code)], 'C');  // written by the table's own step
}

TEST_F(TableConversion, RecordsBelow807GetTheCurrentUserAndTheConversionTime) {
    PutOldRecord();
    const int before = TStdTB::OldConversionCount();
    // Version 806 lies below the limit of 807, so user and creation date are filled in. From 808
    // the same old record keeps an empty user and a creation date of 0, as the test before this
    // one shows.
    ASSERT_TRUE(table.Convert(806, 4300));
    EXPECT_EQ(TStdTB::OldConversionCount(), before + 1);
    const TDbRecordHeader h = Header();
    EXPECT_EQ(std::string(h.ModifiedById), "000000FF");
    EXPECT_EQ(+h.CreationDate, kStamp);
    EXPECT_EQ(+h.LastModified, kStamp);
}

// A record with the full header keeps its creator and creation date; the time of its last change
// becomes the conversion's only where the conversion changes it (the test table's step for 808
// sets its Code).
TEST_F(TableConversion, FullHeaderKeepsCreatorAndCreationDate) {
    // The two versions separate the cases: 810 leaves the data alone, while 808 runs the step that
    // sets Code and therefore also moves the time of the last change.
    for (const int version : {810, 808}) {
        SCOPED_TRACE(version);
        t_TestRecord r = Fresh();
        r.Header.RecLen = 143;
        r.Header.CreationDate = 40000.0;
        r.Header.LastModified = 40001.0;
        // Nine bytes, so the terminator is copied with the eight digits.
        std::memcpy(r.Header.ModifiedById, "0000ABCD", 9);
        r.Id = 77;
        std::memcpy(Current(), &r, sizeof r);
        ASSERT_TRUE(table.Convert(version, 4345));
        const TDbRecordHeader h = Header();
        EXPECT_EQ(std::string(h.ModifiedById), "0000ABCD");
        EXPECT_EQ(+h.CreationDate, 40000.0);
        EXPECT_EQ(+h.LastModified, version == 808 ? kStamp : 40001.0);
        EXPECT_EQ(+table.Current().Id, 77);
        EXPECT_EQ(+table.Current().Code, version == 808 ? 'C' : 'N');
    }
}

TEST_F(TableConversion, CurrentRecordsStayUntouchedUnlessTheTableAsks) {
    t_TestRecord r = Fresh();
    r.Header.RecLen = 143;
    std::memcpy(Current(), &r, sizeof r);
    // ConvertedFrom keeps its -1, so the table's own step was not run for version 900.
    ASSERT_TRUE(table.Convert(900, 4345));
    EXPECT_EQ(+table.ConvertedFrom, -1);
    EXPECT_EQ(+Header().LastModified, 0.0);
    // The table's step runs, and changes nothing: the record keeps the time of its last change.
    ASSERT_TRUE(table.Convert(815, 4345));
    EXPECT_EQ(+table.ConvertedFrom, 815);
    EXPECT_EQ(+Header().LastModified, 0.0);
}

TEST_F(TableConversion, RefusedConversionLeavesTheRecord) {
    PutOldRecord();
    // The step refuses version 809. The length is still 100 and byte 5 still holds the first data
    // byte, so the header has not been left half widened.
    EXPECT_FALSE(table.Convert(809, 4300));
    EXPECT_EQ(+Header().RecLen, 100);
    EXPECT_EQ(Current()[5], 1);
}

// message is the beginning of the text expected; the rest of the message is not compared.
struct BadRecord {
    const char* name;
    int32_t recLen;
    char recTyp;
    std::string message;
};

class TableBadConversion : public TableConversion, public ::testing::WithParamInterface<BadRecord> {};

TEST_P(TableBadConversion, Raises) {
    PutOldRecord();
    // Overwrites only the length and the letter of an otherwise sound old record, so the exception
    // comes from the field under test.
    std::memcpy(Current(), &GetParam().recLen, 4);
    Current()[4] = static_cast<uint8_t>(GetParam().recTyp);
    try {
        table.Convert(808, 4300);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message().substr(0, GetParam().message.size()), GetParam().message);
    }
}

// A length of 5 is the old header with no data behind it, 5000 is more than the buffer holds, and
// 'Q' is the letter of another table.
INSTANTIATE_TEST_SUITE_P(
    Records, TableBadConversion,
    ::testing::Values(BadRecord{"NoData", 5, 'T', "Unexpected Record Size 5"},
                      BadRecord{"LongerThanItsBuffer", 5000, 'T', "Unexpected Record Size 5000"},
                      BadRecord{"OtherTable", 100, 'Q', "Error converting dataset number "}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Currency conversion

TEST_F(TableBase, MoneyFieldsGoIntoTheTargetCurrency) {
    db->TargetCurrency = 1;
    t_TestAmount a{};
    a.Summe = {10.0, 1};
    // The amount is in the target currency already, so nothing changes and the answer is false.
    EXPECT_FALSE(table.ConvertWaehrung(LayoutOf<t_TestAmount>(), &a));
    EXPECT_EQ(+a.Summe.Betrag, 10.0);
    a.Summe = {10.0, 2};
    // An amount in currency 2 is converted: the fake doubles it, from 10 to 20, and the field then
    // carries the target currency 1.
    EXPECT_TRUE(table.ConvertWaehrung(LayoutOf<t_TestAmount>(), &a));
    EXPECT_EQ(+a.Summe.Betrag, 20.0);
    EXPECT_EQ(+a.Summe.IdWaehrung, 1);

    // Another record type on the same table finds its own fields.
    t_TestRecord r = Fresh();
    r.Id = 5;
    r.Betrag = {1.0, 1};
    r.IdWaehrung = 1;
    for (auto& v : r.Raten) v = {3.0, 1};
    EXPECT_TRUE(table.ConvertWaehrung(LayoutOf<t_TestRecord>(), &r));  // arrays count as changed
    EXPECT_EQ(+r.Id, 5);
    // One element in another currency: it goes from 3 to 6 and takes currency 1, while its
    // neighbour keeps 3.
    r.Raten[2] = {3.0, 4};
    // A currency id that belongs to no single amount is simply set to the target.
    r.IdWaehrung = 7;
    EXPECT_TRUE(table.ConvertWaehrung(LayoutOf<t_TestRecord>(), &r));
    EXPECT_EQ(+r.Raten[2].Betrag, 6.0);
    EXPECT_EQ(+r.Raten[2].IdWaehrung, 1);
    EXPECT_EQ(+r.Raten[1].Betrag, 3.0);
    EXPECT_EQ(+r.IdWaehrung, 1);
    EXPECT_EQ(+r.Betrag.Betrag, 1.0);
}

TEST_F(TableBase, BillOfQuantitiesRecordConvertsItsCurrencyIdAndAmounts) {
    db->TargetCurrency = 3;
    // The record is made on the heap and set to zero, so every field not named below starts out as
    // zero.
    auto lv = std::make_unique<t_Lv_DB_VERSION_3100>();
    std::memset(static_cast<void*>(lv.get()), 0, sizeof *lv);
    lv->FId = 12;
    lv->IdWae = 3;
    // 100 in currency 2 becomes 200 in currency 3, while the budget, already in 3, keeps its 50.
    lv->Summe = {100.0, 2};
    lv->Budget = {50.0, 3};
    EXPECT_TRUE(table.ConvertWaehrung(LayoutOf<t_Lv_DB_VERSION_3100>(), lv.get()));
    EXPECT_EQ(+lv->Summe.Betrag, 200.0);
    EXPECT_EQ(+lv->Summe.IdWaehrung, 3);
    EXPECT_EQ(+lv->Budget.Betrag, 50.0);
    EXPECT_EQ(+lv->FId, 12);
    // Both amounts are now in currency 3, which leaves the record's own currency id of 9 to be
    // brought to the target.
    lv->IdWae = 9;
    lv->Summe = {1.0, 3};
    EXPECT_TRUE(table.ConvertWaehrung(LayoutOf<t_Lv_DB_VERSION_3100>(), lv.get()));
    EXPECT_EQ(+lv->IdWae, 3);
}

}  // namespace

namespace {

TEST_F(TableBase, TableKindIsNamedByTheRegisteredClass) {
    auto dbType = CoNimDBType::Create(kTestDbLetter);
    EXPECT_EQ(CoNimTBType::Create(dbType, kTestTableLetter)->GetTBName(), "TTbTest");
    // An unknown table letter, and on the next line an unknown database letter, still give an
    // object. Its name is empty but it keeps its key, so callers test the name and not the
    // pointer.
    EXPECT_EQ(CoNimTBType::Create(dbType, 'Q')->GetTBName(), "");
    EXPECT_EQ(CoNimTBType::Create(CoNimDBType::Create('K'), kTestTableLetter)->GetTBName(), "");
    EXPECT_EQ(CoNimTBType::Create(dbType, 'Q')->GetKey(), 'Q');
    EXPECT_EQ(CoNimTBType::Create(dbType, 'Q')->GetDescription(), "");
}

TEST_F(TableBase, WritesAreRecordedForUndoWhileTheUndoManagerRecords) {
    std::vector<TUndoRecordChange> changes;
    bool recording = false;
    // Asked through a reference to the local flag, so the test can switch recording on without
    // installing the hook again.
    UndoHooks.IsRecording = [&] { return recording; };
    UndoHooks.Push = [&](TUndoRecordChange&& c) { changes.push_back(std::move(c)); };
    Add(1, 1, "Alt");
    EXPECT_TRUE(changes.empty());

    recording = true;
    // An insert gives an item with an empty Before; the update further down gives one with both
    // images.
    Add(2, 1, "Neu");
    t_TestRecord r = Stored(1);
    r.Name.Assign("Anders");
    table.UpDateRec(&r, '1', Id(1));
    table.UpDateRec(&r, '1', Id(1));  // unchanged: no item
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(+changes[0].Kind, 1);
    EXPECT_EQ(changes[0].DbFile, "/data/FAKE");
    EXPECT_EQ(+changes[0].DbLetter, kTestDbLetter);
    EXPECT_EQ(+changes[0].TableLetter, kTestTableLetter);
    EXPECT_EQ(+changes[0].StaticRecordLength, kTestRecordSize);
    EXPECT_TRUE(changes[0].Before.empty());
    // The image has the table's static record length, not the 200 bytes of the database record
    // length.
    ASSERT_EQ(changes[0].After.size(), static_cast<size_t>(kTestRecordSize));
    EXPECT_EQ(reinterpret_cast<const t_TestRecord*>(changes[0].After.data())->Name.Str(), "Neu");
    EXPECT_EQ(+changes[1].Kind, 2);
    EXPECT_EQ(reinterpret_cast<const t_TestRecord*>(changes[1].Before.data())->Name.Str(), "Alt");
    EXPECT_EQ(reinterpret_cast<const t_TestRecord*>(changes[1].After.data())->Name.Str(), "Anders");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Undo recording

namespace {

// An undo manager with its stacks in a folder of its own; every record change the table hands it
// is counted on the way.
struct TCountingUndo {
    // Ends with a slash, or is empty when no folder could be made; the test asserts that it is not
    // empty before going on.
    std::string folder;
    // Installs a notifier that does nothing before the manager is made, and keeps what was set
    // before for the destructor.
    TUndoRedoNotifier previous = SetUndoRedoNotifier([] {});
    std::unique_ptr<TUndoRedo> undo;
    int pushes = 0;

    TCountingUndo() {
        // An array and not a pointer to a literal, because mkdtemp writes the final name over the
        // six X characters.
        char pattern[] = "/tmp/table_undo_XXXXXX";
        const char* made = mkdtemp(pattern);
        folder = made ? std::string(made) + "/" : std::string();
        undo = std::make_unique<TUndoRedo>(folder);
        auto push = UndoHooks.Push;
        // Stands in front of the hook found once the manager exists, so a change is counted and
        // still reaches the manager. It captures this, so the object must stay at its address
        // while the hook is installed.
        UndoHooks.Push = [this, push](TUndoRecordChange&& change) {
            ++pushes;
            if (push) push(std::move(change));
        };
    }
    ~TCountingUndo() {
        // The manager goes first, while its folder and the notifier are still there.
        undo.reset();
        SetUndoRedoNotifier(previous);
        std::error_code ec;
        // The overload with an error code does not report failures by throwing, which matters in a
        // destructor. The check for an empty name keeps it from running without a folder.
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
};

// The whole memory image of the record, header included, for comparison with the images in the
// undo items.
std::vector<uint8_t> Bytes(const t_TestRecord& r) {
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    return {p, p + sizeof r};
}

// ---------------------------------------------------------------------------------------------
// Reads that fail: never the end of the rows

// Each walk order of the six people, its n-th read made to fail, n = 1 (the first step) to 7 (the
// step that would find the end): the walk hands out the rows before it and ends as failed with the
// read's status, as does the table's LastError; without the failure it hands out every row and
// ends clean.
TEST_F(TableBase, AWalkWhoseReadFailsEndsFailedNeverAtTheEndOfTheRows) {
    AddPeople();
    const std::pair<TWalkOrder, std::vector<int32_t>> orders[] = {{TWalkOrder::Forward, {1, 2, 3, 4, 5, 6}},
                                                                  {TWalkOrder::Backward, {6, 5, 4, 3, 2, 1}},
                                                                  {TWalkOrder::ForwardEx, {1, 2, 3, 4, 5, 6}}};
    for (const auto& [order, all] : orders) {
        // 0 stands for no failure at all and gives the run to compare with.
        for (int failAt = 0; failAt <= 7; ++failAt) {
            SCOPED_TRACE("order " + std::to_string(static_cast<int>(order)) + ", read " + std::to_string(failAt) + " fails");
            // A new script for each run, so that its count of reads starts again.
            db->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = failAt});
            t_TestRecord r = Fresh();
            TTableWalk walk(table, &r, '1', '1', "", order);
            std::vector<int32_t> ids;
            while (walk.Next()) ids.push_back(KeyToInt(walk.Key(), 11, 1));
            // A failure at read 3 leaves the two rows before it. At read 7 all six have been
            // handed out, and only the step that looks for the end fails.
            const std::vector<int32_t> before(all.begin(), all.begin() + (failAt == 0 ? 6 : std::min(failAt - 1, 6)));
            EXPECT_EQ(ids, before);
            EXPECT_EQ(walk.Failed(), failAt != 0);
            EXPECT_EQ(walk.Status(), failAt != 0 ? 4320 : 0);
            EXPECT_EQ(table.ReadFailed(), failAt != 0);
            // At an ordinary end the table's LastError is kStatusNoRecord although the walk's own
            // status is 0, so a non-zero LastError alone does not mean a failed read; ReadFailed
            // does.
            EXPECT_EQ(table.GetLastError(), failAt != 0 ? 4320 : kStatusNoRecord);
            EXPECT_FALSE(walk.Next()) << "an ended walk stays ended";
        }
    }
    db->ReadScript.reset();
}

// The walk that takes the last row again at each step, as a delete walk does: a read that fails
// after two deletes ends it failed, with four rows left.
TEST_F(TableBase, ALastAgainWalkThatDeletesItsRowsStopsAtAFailedRead) {
    AddPeople();
    // The first two reads hand out 6 and 5, each deleted before the next step takes what is then
    // the last row; the third read fails.
    db->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = 3});
    t_TestRecord r = Fresh();
    TTableWalk walk(table, &r, '1', '1', "", TWalkOrder::LastAgain, false);
    std::vector<int32_t> deleted;
    while (walk.Next()) {
        deleted.push_back(KeyToInt(walk.Key(), 11, 1));
        ASSERT_TRUE(table.DeleteRec('1', walk.Key()));
    }
    EXPECT_EQ(deleted, (std::vector<int32_t>{6, 5}));
    EXPECT_TRUE(walk.Failed());
    EXPECT_EQ(walk.Status(), 4320);
    db->ReadScript.reset();
    EXPECT_EQ(db->KeyCount(), 4u * 2u);  // four rows left, each under two indexes
}

// A read by key, the existence test of a write, the next free key, a batch read and the integrity
// walk, each with its read failing: none of them answers "none" (nor writes as if there were none),
// and each leaves the read's status as LastError. Found and None stay as they were.
TEST_F(TableBase, AReadThatFailsIsNeverTakenForNone) {
    AddPeople();
    // Puts in a new script whose first read fails, so it has to be called again before each
    // operation under test. The status 4325 differs from the 4320 seen with the default script.
    const auto failNext = [&](int status = 4325) {
        db->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = 1, .Status = status});
    };
    t_TestRecord r = Fresh();
    EXPECT_EQ(ReadByKey(table, &r, '1', Id(4)), TReadAnswer::Found);
    EXPECT_EQ(ReadByKey(table, &r, '1', Id(9)), TReadAnswer::None);
    EXPECT_EQ(table.GetLastError(), kStatusNoRecord);
    failNext();
    EXPECT_EQ(ReadByKey(table, &r, '1', Id(4)), TReadAnswer::Failed);
    EXPECT_EQ(table.GetLastError(), 4325);
    failNext();
    EXPECT_TRUE(table.ExistsRec('1', Id(9))) << "a read that failed tells nothing: the row may be there";
    EXPECT_EQ(table.GetLastError(), 4325);

    // The update of Weber whose existence test fails writes nothing: no second Weber beside him.
    r = Stored(5);
    r.Name.Assign("Wagner");
    const int inserts = db->Inserts, updates = db->Updates;
    failNext();
    table.UpDateRec(&r, '1', Id(5));
    EXPECT_EQ(table.GetLastError(), 4325);
    EXPECT_EQ(db->Inserts, inserts);
    EXPECT_EQ(db->Updates, updates);
    // The script failed one read only, so this read works and shows the row as it was before the
    // refused update.
    EXPECT_EQ(Stored(5).Name.Str(), "Weber");

    // No next free key over rows that could not be read, and no insert.
    t_TestRecord n = Fresh();
    failNext();
    // An empty key here means that no id could be determined; ReadFailed tells the reason.
    EXPECT_EQ(table.GetNextFreeKey(&n, '1', ""), "");
    EXPECT_TRUE(table.ReadFailed());

    // A batch read that fails hands out nothing and says so; one that finds nothing is None.
    TPointerList rows;
    std::string filter = Id(2);
    failNext();
    // Unlike an empty result, a failed read makes the call answer false, with the rows left empty
    // and the status in LastError.
    EXPECT_FALSE(table.GetBatch(&r, '1', '2', filter, &rows));
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(table.GetLastError(), 4325);
    table.ClearBatchBuffer();

    // The integrity walk tells the checker that the rows could not all be read.
    RecordingCheck check;
    // The third read fails, so two records are checked before the walk gives up, and the message
    // has to say that the rest was not read.
    db->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = 3});
    table.CheckDataIntegrity(check);
    EXPECT_EQ(+check.Count, 2);
    EXPECT_NE(std::find(check.Calls.begin(), check.Calls.end(),
                        "msg:" + WalkFailureText("TTbTest", 4320)),
              check.Calls.end());
    EXPECT_EQ(table.GetLastError(), 4320);
    db->ReadScript.reset();
}

}  // namespace

TEST_F(TableBase, InsertAndUpdateBecomeUndoItemsOnlyWhileRecording) {
    TCountingUndo undo;
    ASSERT_FALSE(undo.folder.empty());
    Add(1, 1, "Adler");
    t_TestRecord r = Stored(1);
    r.Name.Assign("Anker");
    table.UpDateRec(&r, '1', Id(1));
    EXPECT_EQ(+undo.pushes, 0) << "recording is off";

    undo.undo->SetActive(true);
    // Recording is switched on but suspended by the lock, so this insert is not passed on, just as
    // those made before SetActive were not.
    undo.undo->Lock();
    Add(2, 1, "Bauer");
    EXPECT_EQ(+undo.pushes, 0) << "a locked manager records nothing";
    undo.undo->UnLock();

    undo.undo->StartTransaction(1, 1, okAction, "");
    Add(3, 2, "Schmidt");
    // Read back from the table rather than taken from the record passed in, because the write
    // fills header fields such as the creation date, and the undo image has to hold the row as
    // stored.
    const t_TestRecord inserted = Stored(3);
    t_TestRecord changed = inserted;
    changed.Name.Assign("Schulz");
    table.UpDateRec(&changed, '1', Id(3));
    const t_TestRecord updated = Stored(3);
    undo.undo->EndTransaction();
    EXPECT_EQ(+undo.pushes, 2);

    // The newest change comes first: items[0] is the update and items[1] the insert before it, the
    // order in which they have to be undone.
    std::vector<std::unique_ptr<TCustomUndoRedoItem>> items;
    TStartItem start;
    undo.undo->PopUndo(&items, &start);
    ASSERT_EQ(items.size(), 2u);
    const auto& update = dynamic_cast<const TDBUndoRedoItem&>(*items[0]);
    const auto& insert = dynamic_cast<const TDBUndoRedoItem&>(*items[1]);
    EXPECT_EQ(+insert.Kind, urkInsert);
    EXPECT_TRUE(insert.BeforeData.Data.empty());
    EXPECT_EQ(insert.AfterData.Data, Bytes(inserted));
    EXPECT_EQ(+update.Kind, urkUpdate);
    // The state before the update is exactly the state after the insert, so the two items join
    // without a gap.
    EXPECT_EQ(update.BeforeData.Data, Bytes(inserted));
    EXPECT_EQ(update.AfterData.Data, Bytes(updated));
    for (const auto* item : {&insert, &update}) {
        EXPECT_EQ(+item->DBType, kTestDbLetter);
        EXPECT_EQ(+item->TBType, kTestTableLetter);
        EXPECT_EQ(+item->StaticLen, kTestRecordSize);
        EXPECT_EQ(item->DBFile, insert.DBFile);
    }
    // The counters are looked up by database file, "&" and table letter. They cover this
    // transaction alone, so the inserts of rows 1 and 2 are not in them.
    const TCounterItem* counts = start.CounterItem(insert.DBFile + "&" + kTestTableLetter);
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(+counts->FInsert, 1);
    EXPECT_EQ(+counts->FUpdate, 1);

    // Ends the manager by hand, ahead of the helper's destructor, so that the state of the hooks
    // can be checked.
    undo.undo.reset();
    EXPECT_FALSE(UndoHooks.IsRecording) << "a manager that is gone takes its hooks with it";
}
