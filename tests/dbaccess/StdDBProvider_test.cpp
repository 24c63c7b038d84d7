/*
 * Exercises the database provider on fakes: finding databases by folder and letter, copying a
 * template, finding tables and record views, update brackets, closing and the log of it. The
 * provider's list holds raw pointers while smart pointers in the tests own the databases, so the
 * list has to be emptied before a provider is destroyed, as its end closes what it still lists.
 * Tests that swap a process-wide hook, factory or registry put the previous one back. The log
 * tests run with an installed configuration and a fixed clock, which makes the written text
 * predictable.
 */
#include "FakeStdDb.h"
#include "TableHost.h"
#include "config/config_test_support.h"

#include "dbaccess/c_CoVxNimIntfImpl.h"
#include "dbaccess/c_NimRecordImpl.h"
#include "dbaccess/c_RegisterRecordProviderImpl.h"
#include "dbaccess/c_StdDBProvider.h"
#include "foundation/ConfigServices.h"
#include "foundation/SystemInfoServices.h"
#include "foundation/YGlobals.h"
#include "platform/date_time.h"
#include "platform/host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A fake database with a folder, the force-registry switch and a record of its closes.
class TListedDb : public TFakeStdDb {
public:
    // Without events the closes are just counted; the vector is not owned and has to outlive the
    // database.
    TListedDb(char letter, std::string path, std::vector<std::string>* events = nullptr)
        : TFakeStdDb(letter), Path(std::move(path)), Events(events) {}

    std::string Path;
    bool ForceRegistry = false;
    int Closes = 0;
    // The switch as it stood during the last close. The provider turns it on for the close and off
    // again afterwards, so looking at ForceRegistry later would not show it.
    bool ClosedWithForceRegistry = false;
    std::vector<std::string>* Events;
    std::string Name;  // in Events

    std::string GetDbPath() override { return Path; }
    void SetDbPath(const std::string& value) override { Path = value; }
    bool GetForceRegistry() override { return ForceRegistry; }
    void SetForceRegistry(bool value) override { ForceRegistry = value; }
    // Stands in for the real close: it leaves a trace for the tests and reports success. The
    // provider has to force its closes, so a call with false fails the running test.
    int DbClose(bool force) override {
        EXPECT_TRUE(force);
        ++Closes;
        ClosedWithForceRegistry = ForceRegistry;
        if (Events) Events->push_back("close " + Name);
        return 0;
    }
};

// The end of a test ends every use the provider handed out, so the database is freed.
struct TListedDbRelease {
    // Lookups may have left any number of uses. Setting the count to 1 makes the one Release the
    // last, whatever the test did before.
    void operator()(TListedDb* db) const {
        db->SetReferenceCount(1);
        db->Release();
    }
};
using TListedDbPtr = std::unique_ptr<TListedDb, TListedDbRelease>;

// The name is what a close writes to events, as in "close L"; it has no part in finding the
// database.
TListedDbPtr MakeDb(char letter, const std::string& path, std::vector<std::string>* events = nullptr,
                    std::string name = {}) {
    TListedDbPtr db(new TListedDb(letter, path, events));
    db->Name = std::move(name);
    return db;
}

// A real folder on disk for the lookups that must resolve case, links and dots; it goes with its
// content at the end of the test.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the X characters in place, so it needs a writable string of its own.
        std::string pattern = (fs::temp_directory_path() / "nim-provider-XXXXXX").string();
        Root = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // With an error code remove_all reports a failure without throwing, which a destructor
        // must not do.
        std::error_code ec;
        fs::remove_all(Root, ec);
    }
    // The path comes back without a trailing delimiter; tests append one where they want to show
    // that it makes no difference.
    std::string Make(const std::string& name) const {
        fs::create_directories(Root + "/" + name);
        return Root + "/" + name;
    }
    std::string Root;
};

class StdDBProvider : public ::testing::Test {
protected:
    // The databases of a test are gone by now; the provider would close what it still lists.
    void TearDown() override { Provider.YDataBases().clear(); }

    TStdDBProvider Provider;
    TTableTestHost TableHost;
};

TEST_F(StdDBProvider, FindDataBaseMatchesTheRealFolderAndTheLetter) {
    TempFolder temp;
    const std::string data = temp.Make("Data");
    const std::string upperTwin = temp.Make("CASE");
    // The test needs a file system that tells case apart. Were CASE and case one folder, the
    // lookup through upperTwin would find inTwin.
    const std::string lowerTwin = temp.Make("case");
    fs::create_directory_symlink(data, temp.Root + "/link");

    auto inData = MakeDb('L', data + "/");
    auto inTwin = MakeDb('L', lowerTwin + "/");
    // The null entry checks that a lookup steps over gaps in the list.
    Provider.YDataBases() = {inData.get(), nullptr, inTwin.get()};

    struct Case {
        std::string path;
        char letter;
        IStdDB* expected;
    };
    // DATA and data lead to Data because no folder of exactly that name exists. CASE does exist
    // next to case, so it stands for itself and finds nothing listed.
    const std::vector<Case> cases = {
        {data, 'L', inData.get()},                     // without a trailing delimiter
        {temp.Root + "/DATA/", 'L', inData.get()},     // named in another case
        {temp.Root + "/data", 'L', inData.get()},
        {temp.Root + "/link/", 'L', inData.get()},     // through a symbolic link
        {temp.Root + "/Data/../Data", 'L', inData.get()},
        {data, 'M', nullptr},                          // another database kind
        {lowerTwin, 'L', inTwin.get()},
        {upperTwin, 'L', nullptr},                     // a folder that differs only in case is another one
        {temp.Root + "/missing", 'L', nullptr},
        {"", 'L', nullptr},
    };
    int hits = 0;
    for (const auto& c : cases) {
        IStdDB* found = Provider.FindDataBase(c.path, c.letter, nullptr);
        EXPECT_EQ(found, c.expected) << c.path << " " << c.letter;
        if (found) ++hits;
    }
    // Both databases start with one use. The first five cases hit inData, giving 1 + 5 = 6, and
    // one case hits inTwin, giving 2; together that is 8, or 2 + 6 hits. The misses must not add a
    // use anywhere.
    EXPECT_EQ(inData->GetReferenceCount() + inTwin->GetReferenceCount(), 2 + hits) << "each hit adds one user";
    EXPECT_EQ(inData->GetReferenceCount(), 6);
}

TEST_F(StdDBProvider, FindDataBaseTakesTheLastListedMatch) {
    // The test does not create this folder, so the match cannot depend on it being there. Both
    // entries fit equally well, and only their place in the list decides.
    auto first = MakeDb('L', "/none/a/");
    auto second = MakeDb('L', "/none/a/");
    Provider.YDataBases() = {first.get(), second.get()};
    EXPECT_EQ(Provider.FindDataBase("/none/a", 'L', nullptr), second.get());
}

TEST_F(StdDBProvider, UnlistedFoldersGetACopyOfTheTemplate) {
    TempFolder temp;
    const std::string folder = temp.Make("P1");
    auto templateDb = MakeDb('L', "");
    std::vector<TListedDbPtr> made;
    std::vector<std::string> copiedFor;
    // The factory stands in for copying a real database. It keeps ownership in made and hands out
    // a raw pointer, and copiedFor records the paths it was asked for.
    const TStdDbFactory previous = SetStdDbFactory({[&](IStdDB& source, const std::string& path) -> IStdDB* {
                                                        copiedFor.push_back(path);
                                                        made.push_back(MakeDb(source.GetDbTyp(), path));
                                                        // An odd count on purpose: the provider has to set
                                                        // it to 1 for the first user, whatever the factory
                                                        // left there.
                                                        made.back()->SetReferenceCount(7);
                                                        return made.back().get();
                                                    },
                                                    nullptr});

    IStdDB* a = Provider.FindDataBase(folder, 'L', templateDb.get());
    IStdDB* b = Provider.FindDataBase(folder, 'L', templateDb.get());
    ASSERT_EQ(made.size(), 2u) << "nothing is listed before it is opened: two objects";
    EXPECT_EQ(a, made[0].get());
    EXPECT_EQ(b, made[1].get());
    EXPECT_EQ(a->GetReferenceCount(), 1);
    EXPECT_EQ(copiedFor, (std::vector<std::string>{folder, folder}));
    EXPECT_TRUE(Provider.YDataBases().empty());

    // A listed database of another kind in the folder does not stand in for the one asked for.
    Provider.YDataBases().push_back(made[0].get());
    EXPECT_EQ(Provider.FindDataBase(folder, 'L', templateDb.get()), made[0].get());
    // The letter steers the search alone. After the miss the template is copied as it is, so this
    // object again has the template's letter and not 'C'.
    IStdDB* otherKind = Provider.FindDataBase(folder, 'C', templateDb.get());
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(otherKind, made[2].get());
    // One use from its creation and one from the hit above; the miss for 'C' adds none.
    EXPECT_EQ(made[0]->GetReferenceCount(), 2);

    // Served from the list like the raw lookup, without a further copy: made still has three
    // entries at the last check.
    std::shared_ptr<IStdDB> viaInterface = Provider.FindCreateDataBase(folder, 'L', templateDb.get());
    EXPECT_EQ(viaInterface.get(), static_cast<IStdDB*>(made[0].get()));
    viaInterface.reset();

    // A missing template, and below it an object that is no database, both yield null before the
    // factory is reached, as made does not grow.
    EXPECT_EQ(Provider.CreateDataBase(folder, nullptr), nullptr);
    TFakeDbData notADatabase;
    EXPECT_EQ(Provider.CreateDataBase(folder, &notADatabase), nullptr);
    SetStdDbFactory({});
    EXPECT_EQ(Provider.CreateDataBase(folder, templateDb.get()), nullptr) << "no way to copy a template";
    EXPECT_EQ(made.size(), 3u);
    // The factory in place captures locals of this test by reference, so it must not stay
    // installed after the test.
    SetStdDbFactory(previous);
    Provider.YDataBases().clear();
}

TEST_F(StdDBProvider, FindTableReusesTheSlotOrMakesTheRegisteredClass) {
    TFakeStdDbPtr db(new TFakeStdDb(kTestDbLetter));
    // Preset to true so that a failing call is seen to write false and not merely to leave the
    // flag alone.
    bool isNew = true;
    TFakeDbData notADatabase;
    EXPECT_EQ(Provider.FindTable(&notADatabase, kTestTableLetter, isNew), nullptr);
    EXPECT_FALSE(isNew);
    isNew = true;
    EXPECT_EQ(Provider.FindTable(nullptr, kTestTableLetter, isNew), nullptr);
    EXPECT_FALSE(isNew);

    TStdTB* made = Provider.FindTable(db.get(), kTestTableLetter, isNew);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(isNew);
    EXPECT_NE(dynamic_cast<TTbTest*>(made), nullptr);
    EXPECT_EQ(made->GetTbTyp(), kTestTableLetter);
    EXPECT_EQ(made->GetTbStaticRecLen(), kTestRecordSize);
    EXPECT_EQ(db->GetTable(kTestTableLetter), made) << "the new table entered its database's slot";

    // From here on the slot is filled, so the raw and the interface lookups all have to lead to
    // the one object and report it as not new.
    EXPECT_EQ(Provider.FindTable(db.get(), kTestTableLetter, isNew), made);
    EXPECT_FALSE(isNew);
    EXPECT_EQ(Provider.FindCreateTable(db.get(), kTestTableLetter, isNew).get(), static_cast<IStdTB*>(made));
    EXPECT_FALSE(isNew);
    EXPECT_EQ(Provider.FindCreateTable(db->Interface(), kTestTableLetter, isNew).get(), static_cast<IStdTB*>(made));
    EXPECT_FALSE(isNew);

    isNew = true;
    EXPECT_EQ(Provider.FindTable(db.get(), 'Q', isNew), nullptr) << "no class registered for Q";
    EXPECT_FALSE(isNew);
    EXPECT_EQ(Provider.FindCreateTable(db->Interface(), 'Q', isNew), nullptr);
    EXPECT_EQ(Provider.FindCreateTable(std::shared_ptr<IStdDB>(), kTestTableLetter, isNew), nullptr);
    // The lookups above left no lasting use behind, so this one Release is the last: the table
    // goes and its slot becomes empty.
    made->Release();
    EXPECT_EQ(db->GetTable(kTestTableLetter), nullptr);
}

// A database whose table slots cannot be read.
class TBrokenSlotsDb : public TFakeStdDb {
public:
    using TFakeStdDb::TFakeStdDb;
    // Throws where a lookup wants to see whether the table already exists.
    TStdTB* GetTable(char) override { throw Exception("slots gone"); }
};

TEST_F(StdDBProvider, AnUnreadableSlotCountsAsNoTable) {
    std::unique_ptr<TBrokenSlotsDb, TFakeStdDbRelease> db(new TBrokenSlotsDb(kTestDbLetter));
    bool isNew = false;
    // The exception must not reach the caller: the slot counts as empty and a new table is made.
    auto table = Provider.FindCreateTable(db->Interface(), kTestTableLetter, isNew);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(isNew);
    EXPECT_EQ(table->GetTbTyp(), kTestTableLetter);
    table->FreeMe();
}

TEST_F(StdDBProvider, TablesAndClassesAreFoundByRecord) {
    TFakeStdDbPtr db(new TFakeStdDb(kTestDbLetter));
    TFakeStdDbPtr otherKind(new TFakeStdDb('C'));
    auto record = NewNimRecord<TTestRecordObject>();
    // A plain record object of 16 bytes, for which no table class is registered.
    auto unknown = NewNimRecord<TNimRecord>(16);

    bool isNew = true;
    // Unlike FindTable, a failed search by record does not write the flag. It is tried with true
    // here and with false below, so that neither value can pass by chance.
    EXPECT_EQ(Provider.FindTableByRecord(db.get(), unknown, isNew), nullptr);
    EXPECT_TRUE(isNew) << "left as it was";
    // The record's class is known, but not for a database with this letter; both have to fit.
    EXPECT_EQ(Provider.FindTableByRecord(otherKind.get(), record, isNew), nullptr);
    EXPECT_TRUE(isNew);
    isNew = false;
    EXPECT_EQ(Provider.FindTableByRecord(nullptr, record, isNew), nullptr);
    EXPECT_FALSE(isNew);

    TStdTB* table = Provider.FindTableByRecord(db.get(), record, isNew);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(isNew);
    EXPECT_EQ(table->GetTbTyp(), kTestTableLetter);
    auto tableInterface = table->AsInterface<IStdTB>();
    EXPECT_TRUE(Provider.CheckRecordForTable(record, tableInterface));
    EXPECT_FALSE(Provider.CheckRecordForTable(unknown, tableInterface));

    EXPECT_EQ(Provider.FindTableClassByNimRecordType(record), std::type_index(typeid(TTbTest)));
    EXPECT_EQ(Provider.FindTableClassByNimRecordType(unknown), std::nullopt);
    // The interface pointer goes first, so nothing here refers to the table any more when Release
    // ends its last use.
    tableInterface.reset();
    table->Release();
}

TEST_F(StdDBProvider, RecordViewsOfATableOverlayTheCallersBuffer) {
    constexpr TGUID kView{0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
    // Registers a further table letter whose entry names kView. The GUID ties the two registries
    // together: the table registry leads from the table to the view, the record registry from the
    // view to a record class.
    TableHost.Registry->Register({kTestDbLetter, 'U', 58, typeid(TTbTest), kView,
                                  [](const std::shared_ptr<IStdDB>& db, int dbRecLen, int staticRecLen) {
                                      return TStdTBPtr(new TTbTest(db, 'U', dbRecLen, staticRecLen));
                                  },
                                  nullptr, nullptr});
    auto records = std::make_shared<TRegisterRecordProvider>();
    // The provider looks record classes up in this global, so the test swaps in an empty registry
    // and has to put the old one back.
    auto previousRecords = std::exchange(RecordProviderRegistry, records);
    TFakeStdDbPtr db(new TFakeStdDb(kTestDbLetter));
    bool isNew = false;
    auto withView = Provider.FindCreateTable(db->Interface(), 'U', isNew);
    auto withoutView = Provider.FindCreateTable(db->Interface(), kTestTableLetter, isNew);
    std::vector<uint8_t> buffer(58);

    // The table names a view, but the registry is still empty, so the chain ends without a class
    // and yields null.
    EXPECT_EQ(Provider.GetNimRecordByTable(withView, buffer.data(), 58), nullptr) << "no class for the view yet";
    records->RegisterRecord(&TNimWaeBetragRecord::kClass, kView);
    // The same call succeeds now that the class is registered: the view is searched for anew and
    // the earlier miss is not remembered.
    auto view = Provider.GetNimRecordByTable(withView, buffer.data(), 58);
    ASSERT_NE(std::dynamic_pointer_cast<INimWaeBetragRecord>(view), nullptr);
    EXPECT_EQ(view->GetRecordPointer(), buffer.data());
    EXPECT_EQ(view->GetRecordSize(), 58);
    // records knows a class for kView alone, and the plain test table does not lead there.
    EXPECT_EQ(Provider.GetNimRecordByTable(withoutView, buffer.data(), 58), nullptr);
    EXPECT_EQ(Provider.GetNimRecordByTable(nullptr, buffer.data(), 58), nullptr);

    // The view points into buffer and comes from the swapped registry, so it is dropped before
    // either goes.
    view.reset();
    RecordProviderRegistry = previousRecords;
    withView->FreeMe();
    withoutView->FreeMe();
}

TEST_F(StdDBProvider, TheViewOfATablesRowKeepsTheRowWhereAFreshViewGetsTheInitialRecord) {
    constexpr TGUID kView{0x11111111, 0x2222, 0x3333, {5, 5, 5, 5, 5, 5, 5, 5}};
    // The table's record objects are plain ones, registered for its view.
    TableHost.Registry->Register({kTestDbLetter, 'W', kTestRecordSize, typeid(TTbTest), kView,
                                  [](const std::shared_ptr<IStdDB>& db, int dbRecLen, int staticRecLen) {
                                      return TStdTBPtr(new TTbTest(db, 'W', dbRecLen, staticRecLen));
                                  },
                                  nullptr, &IsRecordOfClass<TNimRecord>});
    auto records = std::make_shared<TRegisterRecordProvider>();
    records->RegisterRecord(&TNimRecord::kClass, kView);
    auto previousRecords = std::exchange(RecordProviderRegistry, records);
    TFakeStdDbPtr db(new TFakeStdDb(kTestDbLetter));
    bool isNew = false;
    auto table = Provider.FindCreateTable(db->Interface(), 'W', isNew);
    ASSERT_NE(table, nullptr);

    // Starting from the initial record, two fields are set to values that differ from it, so an
    // unwanted initialisation would show.
    t_TestRecord row;
    table->InitRec(&row);
    row.Id = 7;
    row.Code = 'K';
    // A copy of the row from before the view is laid over it, for the byte comparison below.
    const t_TestRecord read = row;
    auto view = Provider.GetNimRecordByTable(table, &row, kTestRecordSize);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetRecordPointer(), &row);
    EXPECT_EQ(std::memcmp(&row, &read, sizeof row), 0) << "the row read is kept";

    // Begins with the same 7 and 'K' as the row. The difference between the two ways is then
    // plain: the factory turns them into NoId and 'N', while the provider's view left them alone.
    t_TestRecord fresh = read;
    auto overFresh = TCoFactory::CoCreateNimRecord(&TNimRecord::kClass, &fresh, kTestRecordSize);
    // The unary plus passes the field's value to the macro, which would otherwise bind a reference
    // to the field itself.
    EXPECT_EQ(+fresh.Id, NoId) << "a buffer handed to a new record object gets the table's initial record";
    EXPECT_EQ(+fresh.Code, 'N');

    // Both objects overlay local buffers, so they end before the registry is put back and the
    // table is freed.
    view.reset();
    overFresh.reset();
    RecordProviderRegistry = previousRecords;
    table->FreeMe();
}

TEST_F(StdDBProvider, UpdateBracketsSwitchRevisionChecksOffUntilTheOutermostEnds) {
    struct Step {
        bool begin;
        bool stampListAfter;
    };
    EXPECT_FALSE(Provider.GetDoTableStampList()) << "off before the first bracket has ended";
    // The nesting depth runs 1, 2, 1, 0, and the switch comes on at 0. The fifth step is an
    // EndUpdate too many, which must leave it on; the pair after that must still turn it off and
    // on again.
    const std::vector<Step> steps = {{true, false}, {true, false}, {false, false}, {false, true},
                                     {false, true}, {true, false}, {false, true}};
    for (size_t i = 0; i < steps.size(); ++i) {
        steps[i].begin ? Provider.BeginUpdate() : Provider.EndUpdate();
        EXPECT_EQ(Provider.GetDoTableStampList(), steps[i].stampListAfter) << "step " << i;
    }
}

TEST_F(StdDBProvider, SwitchesStartAsDocumentedAndKeepWhatIsWritten) {
    EXPECT_TRUE(Provider.GetDoUserLockList());
    EXPECT_TRUE(Provider.GetDoCompWhileRebuild());
    // Joined with ||, so a single switch that starts as true fails the check; after the writes
    // below && demands true from each of them.
    EXPECT_FALSE(Provider.GetChangeAdrId() || Provider.GetRunTextKonv() || Provider.GetVarLengthConverted() ||
                 Provider.GetDataConverted() || Provider.GetProjektLockedStringWithRetry());
    EXPECT_EQ(Provider.GetOnGetDbLockedString(), nullptr);
    Provider.SetChangeAdrId(true);
    Provider.SetRunTextKonv(true);
    Provider.SetVarLengthConverted(true);
    Provider.SetDataConverted(true);
    Provider.SetProjektLockedStringWithRetry(true);
    Provider.SetDoCompWhileRebuild(false);
    // The lambda captures nothing and so converts to a plain function pointer, which can be
    // compared when read back.
    TOnGetDbLockedStringEvent hook = [](int, int, std::string& text, bool&) { text = "locked"; };
    Provider.SetOnGetDbLockedString(hook);
    EXPECT_TRUE(Provider.GetChangeAdrId() && Provider.GetRunTextKonv() && Provider.GetVarLengthConverted() &&
                Provider.GetDataConverted() && Provider.GetProjektLockedStringWithRetry());
    EXPECT_FALSE(Provider.GetDoCompWhileRebuild());
    EXPECT_EQ(Provider.GetOnGetDbLockedString(), hook);
}

TEST_F(StdDBProvider, DatabaseAliveAsksForThisVeryObject) {
    auto listed = MakeDb('L', "/a/");
    // Same letter and folder as listed: a comparison by content would wrongly take it for the
    // listed one.
    auto twin = MakeDb('L', "/a/");
    Provider.YDataBases() = {listed.get()};
    EXPECT_TRUE(Provider.DatabaseAlive(listed.get()));
    EXPECT_FALSE(Provider.DatabaseAlive(twin.get()));
    EXPECT_FALSE(Provider.DatabaseAlive(nullptr));
    Provider.YDataBases().clear();
    // The object itself still exists; what counts as alive is being in the list.
    EXPECT_FALSE(Provider.DatabaseAlive(listed.get()));
}

TEST_F(StdDBProvider, NotifyDatabaseMakesTheUsersOfTheDataDropIt) {
    auto a = MakeDb('L', "/a/");
    auto b = MakeDb('C', "/a/");
    auto c = MakeDb('L', "/b/");
    // a and b now use one data object, while c keeps its own and must be left out.
    b->Data = a->Data;  // the same file data
    Provider.YDataBases() = {a.get(), nullptr, b.get(), c.get()};
    std::vector<IStdDB*> dropped;
    // The first member, which copies a template, stays null as nothing is created here. The second
    // is what the provider calls to make a database drop its data.
    const TStdDbFactory previous = SetStdDbFactory({nullptr, [&](IStdDB& db, IInterface* data) {
                                                         EXPECT_EQ(data, static_cast<IInterface*>(a->Data.get()));
                                                         dropped.push_back(&db);
                                                     }});

    Provider.NotifyDatabase(a->Data.get());
    // Walking the list from its end passes c, which has other data, then reaches b, steps over the
    // null entry and comes to a.
    EXPECT_EQ(dropped, (std::vector<IStdDB*>{b.get(), a.get()})) << "last to first, only users of the data";
    dropped.clear();
    TFakeDbData unused;
    // Data that no listed database uses, and null, must not call the hook, not even for the null
    // entry in the list.
    Provider.NotifyDatabase(&unused);
    Provider.NotifyDatabase(nullptr);
    EXPECT_TRUE(dropped.empty());
    SetStdDbFactory(previous);
    Provider.YDataBases().clear();
}

TEST_F(StdDBProvider, ClosingAFolderClosesItsDatabasesAndItsProject) {
    TempFolder temp;
    const std::string folder = temp.Make("P1");
    const std::string other = temp.Make("P2");
    std::vector<std::string> events;
    auto l = MakeDb('L', folder + "/", &events, "L");
    // Names the folder P1 in another case and without a delimiter, so this database belongs to the
    // folder being closed too.
    auto c = MakeDb('C', temp.Root + "/p1", &events, "C");
    auto o = MakeDb('L', other + "/", &events, "O");
    Provider.YDataBases() = {l.get(), o.get(), nullptr, c.get()};
    auto previousHook = std::exchange(ProjectCloseHook, [&](const std::string& path) { events.push_back("project " + path); });

    Provider.CloseYDataBases(folder, false);
    // The list is worked from its end: C, then L, with O passed over as it lies elsewhere. The
    // project follows once its databases are closed.
    EXPECT_EQ(events, (std::vector<std::string>{"close C", "close L", "project " + folder}));
    EXPECT_EQ(Provider.YDataBases().size(), 4u) << "they stay listed";
    EXPECT_EQ(l->Path, folder + "/") << "and keep their folder";
    EXPECT_FALSE(l->ClosedWithForceRegistry);
    EXPECT_EQ(o->Closes, 0);

    events.clear();
    // An empty path closes every listed database, again last to first, and empties the list. The
    // true adds that each is closed with the force-registry switch on and loses its path.
    Provider.CloseYDataBases("", true);
    EXPECT_EQ(events, (std::vector<std::string>{"close C", "close O", "close L"})) << "no project is closed";
    EXPECT_TRUE(Provider.YDataBases().empty());
    for (TListedDb* db : {l.get(), c.get(), o.get()}) {
        EXPECT_TRUE(db->ClosedWithForceRegistry);
        EXPECT_FALSE(db->ForceRegistry);
        EXPECT_EQ(db->Path, "");
    }

    // The previous call emptied the list and cleared the path, so both are set up again to see
    // what the flag alone changes: without it the path stays, yet the list is emptied all the
    // same.
    Provider.YDataBases() = {l.get()};
    l->Path = folder;
    Provider.CloseYDataBases("", false);
    EXPECT_EQ(l->Path, folder) << "the path is kept without resetPath";
    EXPECT_TRUE(Provider.YDataBases().empty());
    ProjectCloseHook = previousHook;
}

// A database that leaves the list while it is closed, as a database that frees itself does.
class TLeavingDb : public TListedDb {
public:
    // Keeps a reference to the provider's own list, so that closing can change the list while the
    // provider is walking it.
    TLeavingDb(TStdDbList& list, std::vector<std::string>* events) : TListedDb('L', "/x/", events), List(list) {}
    int DbClose(bool force) override {
        // Erasing by value needs the pointer type the list holds, hence the cast.
        std::erase(List, static_cast<IStdDB*>(this));
        // The min with the current size makes this a no-op when the list is already empty.
        List.erase(List.begin(), List.begin() + std::min<ptrdiff_t>(1, std::ssize(List)));  // and one before it
        return TListedDb::DbClose(force);
    }
    TStdDbList& List;
};

TEST_F(StdDBProvider, ClosingAllSurvivesDatabasesLeavingTheListMeanwhile) {
    std::vector<std::string> events;
    auto a = MakeDb('L', "/x/", &events, "A");
    auto b = MakeDb('L', "/x/", &events, "B");
    std::unique_ptr<TLeavingDb, TFakeStdDbRelease> leaving(new TLeavingDb(Provider.YDataBases(), &events));
    leaving->Name = "leaving";
    Provider.YDataBases() = {a.get(), b.get(), leaving.get()};
    Provider.CloseYDataBases("", true);
    // Closing starts at index 2 with leaving, which removes itself and A, so the list shrinks to B
    // alone. Going on at index 1 would read past the end; B must still be closed, while A has left
    // the list and is not.
    EXPECT_EQ(events, (std::vector<std::string>{"close leaving", "close B"}));
    EXPECT_TRUE(Provider.YDataBases().empty());
}

TEST(StdDBProviderUnit, TheGetterHandsOutOneProviderUntilTheUnitEnds) {
    InitStdDBProvider();
    ASSERT_EQ(StdDBProviderGetter, &GetStdDBProvider) << "installed by the unit's start-up";
    auto first = GetAppContext();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetAppContext(), first);

    std::vector<std::string> events;
    auto db = MakeDb('L', "/x/", &events, "A");
    first->YDataBases() = {db.get(), nullptr};
    // The unit gives up its own reference, so the getter has nothing to hand out any more, while
    // first keeps the provider and its list in being.
    FinalizeStdDBProvider();
    EXPECT_EQ(GetAppContext(), nullptr);
    EXPECT_TRUE(events.empty()) << "a reference is still held";
    // db has to be alive at this point, as the provider's end calls DbClose on it; the null entry
    // next to it is passed over.
    first.reset();
    EXPECT_EQ(events, (std::vector<std::string>{"close A"})) << "the last reference closes the listed databases";
    // Asking again after the end must not quietly create a new provider; that takes the start-up
    // call below.
    EXPECT_EQ(GetAppContext(), nullptr);

    InitStdDBProvider();
    auto second = GetAppContext();
    ASSERT_NE(second, nullptr);
    // The new provider starts afresh and takes over nothing from the list of the first.
    EXPECT_TRUE(second->YDataBases().empty());
}

// Collects message texts and answers OK at once, so a test can check them without a dialog waiting
// for input.
class TShownMessages : public IMessagePresenter {
public:
    int Show(const TMessageBox& box) override {
        Texts.push_back(box.Text);
        return IDOK;
    }
    std::vector<std::string> Texts;
};

// Opened in binary mode so that line ends arrive as written; a missing file reads as an empty
// string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Shared file data with a description.
class TDescribedData : public TFakeDbData {
public:
    std::string GetText() override { return Text; }
    std::string Text;
};

class DbCloseLog : public configtest::ConfigEnvironment {
protected:
    void SetUp() override {
        // The configuration is installed for this test only; the other tests of the folder run without.
        SavedConfigServices = SetConfigServices(nullptr);
        // The setter returns the services in place before, so setting null and then putting the
        // result back is how they are read here.
        SavedInfoServices = SetSystemInfoServices(nullptr);
        SetSystemInfoServices(SavedInfoServices);
        ConfigEnvironment::SetUp();
        const std::string sys = Root + "/NIM/SYSTEM/";
        fs::create_directories(sys);
        UseCommandLinePath(sys);
        Folder = Root + "/NIM/PROJEKTE/P1/";
        fs::create_directories(Folder);
        // The log is expected in the object directory, so that is pointed at this test's own
        // folder.
        SystemInfo()->MachineConfig()->SetObjektDirectory(Folder);
        // A fixed clock together with the German formats gives the known stamp 04.03.2026
        // 05:06:07.
        SetClockSource([] { return EncodeDate(2026, 3, 4) + EncodeTime(5, 6, 7, 0); });
        SavedSettings = std::exchange(FormatSettings(), GermanFormatSettings());
    }
    void TearDown() override {
        // Comes first because the test's databases are already gone and the list still holds their
        // addresses.
        Provider.YDataBases().clear();
        FormatSettings() = SavedSettings;
        DebugLogSwitch = false;
        SetClockSource(nullptr);
        ConfigEnvironment::TearDown();
        SetSystemInfoFactory({});
        // The saved services go back last, after the base class has taken down its own, so that
        // nothing of this test's set-up stays installed.
        SetConfigServices(SavedConfigServices);
        SetSystemInfoServices(SavedInfoServices);
    }
    std::shared_ptr<IConfigServices> SavedConfigServices;
    std::shared_ptr<ISystemInfoServices> SavedInfoServices;
    std::string Folder;
    TFormatSettings SavedSettings;
    TStdDBProvider Provider;
};

TEST_F(DbCloseLog, IsWrittenOnlyWithTheDebugLogSwitch) {
    const std::string log = Folder + "DbClose.Log";
    // The second line ends in a bare \n. Rewriting the log turns that into \r\n, while with the
    // switch off the file must stay byte for byte the same.
    configtest::WriteFile(log, "old line\r\nsecond\n");
    auto a = MakeDb('L', "/x/");
    auto data = std::make_shared<TDescribedData>();
    // The text is UTF-8, but the log holds single-byte characters: C3 BC becomes FC and C3 9F
    // becomes DF in the expected text.
    data->Text = "/x/Gr\xC3\xBC\xC3\x9F.YL\tHandle:3";
    a->Data = data;
    auto b = MakeDb('C', "/y/");
    b->Data = nullptr;  // no shared file data: an empty description
    Provider.YDataBases() = {a.get(), b.get()};

    Provider.CloseYDataBases("", false);
    EXPECT_EQ(ReadAll(log), "old line\r\nsecond\n");

    DebugLogSwitch = true;
    // Closing with the empty path has emptied the list, so both are entered again.
    Provider.YDataBases() = {a.get(), b.get()};
    Provider.CloseYDataBases("/x", false);
    // Durations depend on the machine: each "[<n> ms]" counts as "[0 ms]".
    const std::string text = std::regex_replace(ReadAll(log), std::regex(R"(\[[0-9]+ ms\])"), "[0 ms]");
    const std::string stamp = "[04.03.2026 05:06:07] - ";
    // The entries appear last to first: b with its empty description, which leaves just " - [0
    // ms]" after the stamp, then a. The old lines are kept in front of them.
    const std::string expected = "old line\r\nsecond\r\n" + stamp + "Start CloseYDataBases\r\n" + stamp + " - [0 ms]\r\n" +
                                 stamp + "/x/Gr\xFC\xDF.YL\tHandle:3 - [0 ms]\r\n" + stamp +
                                 "Ende CloseYDataBases [0 ms]\r\n";
    EXPECT_EQ(text, expected);
    // a was closed by both calls; b lies outside /x, so the second call logs it without closing
    // it.
    EXPECT_EQ(a->Closes, 2);
    EXPECT_EQ(b->Closes, 1) << "every entry is logged, matched or not";
}

TEST_F(DbCloseLog, AnUnwritableLogDoesNotStopTheClosing) {
    fs::create_directories(Folder + "DbClose.Log/inner");  // a folder where the file would go
    auto shown = std::make_shared<TShownMessages>();
    auto previousPresenter = SetMessagePresenter(shown);
    // Switched on so that the failures reach the presenter as messages; this test has to switch it
    // off itself, whereas TearDown resets the log switch.
    DebugSwitch = true;
    DebugLogSwitch = true;
    auto a = MakeDb('L', "/x/");
    Provider.YDataBases() = {a.get()};
    Provider.CloseYDataBases("", false);
    DebugSwitch = false;
    SetMessagePresenter(previousPresenter);
    EXPECT_EQ(a->Closes, 1);
    EXPECT_TRUE(Provider.YDataBases().empty());
    EXPECT_TRUE(fs::is_directory(Folder + "DbClose.Log"));
    ASSERT_EQ(shown->Texts.size(), 2u) << "the failed read and the failed save";
    // rfind with position 0 looks at the start alone, so this tests for a prefix. The numbers in
    // the two prefixes tell the failed read from the failed save.
    EXPECT_EQ(shown->Texts[0].rfind("c_StdDBProvider(343) --> ", 0), 0u) << shown->Texts[0];
    EXPECT_EQ(shown->Texts[1].rfind("c_StdDBProvider(383) --> ", 0), 0u) << shown->Texts[1];
}

}  // namespace
