// Every delete and unlink routine of the registry, run on a row made for it in its table, with each
// read of its run made to fail in turn: the first read, every later one (the row's own read, the
// walks of its dependants' tables, the walk's step after the delete) and the batch read. A read that
// fails is never the end of the rows: the routine answers failure and a finding names the read's
// status; a row whose delete came after the failed read is still there; and the same routine run
// again without the failure leaves the databases as a run that never failed leaves them. A routine
// added to the registry is run here without a new test; one that this frame cannot run names why.

#include "ClassListRows.h"
#include "TablesTestHost.h"

#include "dbaccess/NimDBType.h"
#include "foundation/KeyTexts.h"
#include "host/TableClasses.h"
#include "tables/DeleteRoutines.h"
#include "tables/HostChoices.h"
#include "tables/SpecTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kReadError = 4320;
constexpr int32_t kValue = kKeyFieldValue;  // every number of a made row's keys

// One template database of each kind a delete routine walks, each an in-memory database, all
// counting their reads on one script.
struct TTemplateDb {
    std::shared_ptr<IStdDB>* Global;
    TNimDBFileTyp Kind;
};
const TTemplateDb kTemplateDbs[] = {{&gDbLV, dfLV},         {&gDbKat, dfKat},         {&gDbTexte, dfTexte},
                                    {&gDbTolvy, dfTolvy},   {&gDbLvEx, dfLvEx},       {&gDbRv, dfRv},
                                    {&gDbKR, dfKR},         {&gDbAnsatz, dfAnsatz},   {&gDbYOffice, dfYOffice},
                                    {&gDbStamm, dfStamm},   {&gDbYProjekt, dfYProjekt}};

// How a routine is run here: with the key of `Index` of the row made for it (by default '1' and
// the class's template database), or as `Key` and `Args` say.
struct TRoutineCase {
    TDeleteRoutineId Id;
    char Index = '1';
    std::shared_ptr<IStdDB>* Db = nullptr;                    // where its rows stand
    std::function<std::string(const void* row)> Key = nullptr;  // the key it is called with
    TDeleteArgs Args = {};
    const char* NotRunHere = nullptr;  // why this frame cannot run it (its own tests cover it)
};

// The routines that need more than the key of index '1' of their row.
std::vector<TRoutineCase> SpecialCases() {
    TDeleteArgs invoice;
    invoice.Kind1 = 'R';
    return {
        {.Id = TDeleteRoutineId::UnlinkAufmassHeaderRecs, .Index = '3'},
        {.Id = TDeleteRoutineId::UnlinkAufmassRecs, .Index = '4', .Args = invoice},
        {.Id = TDeleteRoutineId::UnlinkLvTeilmengeRecs, .Index = '2'},
        {.Id = TDeleteRoutineId::UnlinkRebAnsatzRecs, .Index = '4'},
        {.Id = TDeleteRoutineId::DeleteKostenverteilungOfBeschr,
         .Key = [](const void*) { return IntToKey(11, kValue); }},
        {.Id = TDeleteRoutineId::DeleteProjectStammAdrRecs, .Key = [](const void*) { return std::string("A"); }},
        {.Id = TDeleteRoutineId::DeleteProjektZugriffsRechtRecs, .Db = &gDbYProjekt},
        {.Id = TDeleteRoutineId::DeleteTableTRecs,
         .NotRunHere = "finds its table through the host's database provider (CostAllocation tests)"},
        {.Id = TDeleteRoutineId::DeleteLktPropertySetLinks,
         .NotRunHere = "works on the two table objects the host assigns (Locations tests)"},
    };
}

class FailedReads : public TablesTest {
protected:
    std::vector<TFakeStdDbPtr> Dbs;
    std::shared_ptr<TFakeReadScript> Script;

    void TearDown() override {
        for (const TTemplateDb& t : kTemplateDbs) t.Global->reset();
        Dbs.clear();
        TablesTest::TearDown();
    }

    // Fresh template databases, reading on a fresh script that fails the `failAt`th read (0: none).
    void FreshDatabases(int failAt) {
        for (const TTemplateDb& t : kTemplateDbs) t.Global->reset();
        Dbs.clear();
        Script = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = failAt, .Status = kReadError});
        for (const TTemplateDb& t : kTemplateDbs) {
            Dbs.emplace_back(new TFakeStdDb(CoNimDBType::Create(t.Kind)->GetKey(), 4200));
            Dbs.back()->ReadScript = Script;
            *t.Global = Dbs.back()->Interface();
        }
        Findings.clear();
    }
    TFakeStdDb* FakeOf(const std::shared_ptr<IStdDB>& db) {
        for (const TFakeStdDbPtr& fake : Dbs)
            if (fake->Interface() == db) return fake.get();
        return nullptr;
    }
    // Every key of every template database.
    std::vector<std::string> AllKeys() {
        std::vector<std::string> keys;
        for (const TFakeStdDbPtr& fake : Dbs)
            for (const std::string& k : fake->KeyLines()) keys.push_back(Shown(k));
        return keys;
    }

    struct TMade {
        std::vector<uint8_t> Row;
        int32_t Pos = 0;      // of the row in its database
        TFakeStdDb* Db = nullptr;
    };
    // The row of `info`'s class for the routine, written (with no read counted) into `db`.
    TMade MakeRow(const TTableClassInfo& info, const std::shared_ptr<IStdDB>& db) {
        TMade made;
        const TTableSpec& spec = *info.Spec;
        TStdTBPtr table = info.Make(db, spec.DbRecLen, spec.RecordSize);
        auto* t = dynamic_cast<TSpecTable*>(table.get());
        made.Row.assign(static_cast<size_t>(std::max(spec.RecordSize, table->GetTbStaticRecLen())) + 64, 0);
        table->InitRec(made.Row.data());
        SetKeyFields(spec, made.Row.data());
        made.Db = FakeOf(db);
        const int reads = Script->Reads;
        const int failAt = std::exchange(Script->FailAt, 0);
        table->UpDateRec(made.Row.data(), '1', TSpecTable::KeyOf(made.Row.data(), t->IndexOf('1')->Parts));
        EXPECT_EQ(table->GetLastError(), 0) << spec.ClassName;
        made.Pos = table->GetLastRecPos();
        Script->FailAt = failAt;
        Script->Reads = reads;
        table->FreeRecord(made.Row.data());
        return made;
    }
    bool Stands(const TMade& made) { return !made.Db->Stored(made.Pos).empty(); }
    bool ReadFailureFound() const {
        return std::any_of(Findings.begin(), Findings.end(), [](const TDeleteFinding& f) { return f.Status == kReadError; });
    }
};

TEST_F(FailedReads, EveryDeleteAndUnlinkRoutineStopsAtAReadThatFails) {
    std::map<TDeleteRoutineId, TRoutineCase> special;
    for (const TRoutineCase& c : SpecialCases()) special.emplace(c.Id, c);
    size_t run = 0;
    std::vector<std::string> notRun;
    for (const TTableClassListEntry& entry : TableClassList()) {
        const TTableSpec& spec = *entry.Info.Spec;
        auto* index1 = [&] {
            const TIndexSpec* i = nullptr;
            for (const TIndexSpec& x : spec.Indexes)
                if (x.Letter == '1') i = &x;
            return i;
        }();
        for (const TTableRoutine& routine : entry.Routines) {
            TRoutineCase c{.Id = routine.Id};
            if (auto s = special.find(routine.Id); s != special.end()) c = s->second;
            const std::string name(DeleteRoutineInfo(c.Id).Name(TDataFolder::Project));
            SCOPED_TRACE(name + " on " + spec.ClassName);
            if (c.NotRunHere) {
                notRun.push_back(name);
                continue;
            }
            ASSERT_NE(index1, nullptr);
            const auto keyOf = [&](const void* row) {
                if (c.Key) return c.Key(row);
                for (const TIndexSpec& i : spec.Indexes)
                    if (i.Letter == c.Index) return TSpecTable::KeyOf(row, i.Parts);
                return std::string();
            };
            const auto dbOf = [&] { return c.Db ? *c.Db : FolderDatabase(spec.DbKind, {}); };

            // The run without a failure: its reads, where the row went, and what it leaves.
            FreshDatabases(0);
            ASSERT_TRUE(dbOf()) << "no template database of the class's kind";
            TMade made = MakeRow(entry.Info, dbOf());
            const std::string key = keyOf(made.Row.data());
            ASSERT_FALSE(IsWildcardKey(key)) << Shown(key);
            ASSERT_TRUE(CallDeleteRoutine(c.Id, c.Index, key, c.Args)) << ::testing::PrintToString(FindingLines());
            const int reads = Script->Reads;
            const std::vector<std::string> after = AllKeys();
            // The reads counted when the row was deleted (none for an unlink, which writes it back).
            int deletedAfter = reads + 1;
            for (const auto& [pos, count] : made.Db->DeletedAfterReads)
                if (pos == made.Pos) deletedAfter = count;
            ASSERT_GT(reads, 0) << "the routine read nothing";
            ++run;

            for (int failAt = 1; failAt <= reads; ++failAt) {
                SCOPED_TRACE("read " + std::to_string(failAt) + " of " + std::to_string(reads) + " fails");
                FreshDatabases(failAt);
                made = MakeRow(entry.Info, dbOf());
                EXPECT_FALSE(CallDeleteRoutine(c.Id, c.Index, key, c.Args));
                EXPECT_EQ(Script->Failed, 1);
                EXPECT_TRUE(ReadFailureFound()) << ::testing::PrintToString(FindingLines());
                if (failAt <= deletedAfter) {
                    EXPECT_TRUE(Stands(made)) << "its delete was to come after the read that failed";
                }
                // Run again without the failure, the routine finishes its work.
                Script->FailAt = 0;
                EXPECT_TRUE(CallDeleteRoutine(c.Id, c.Index, key, c.Args));
                EXPECT_EQ(AllKeys(), after);
                if (HasFailure()) break;  // the first read of the routine that is not answered is enough
            }
        }
    }
    // Every routine the registry builds was run here or names why not.
    size_t built = 0;
    for (const TDeleteRoutineInfo& info : kDeleteRoutines) built += info.State == TRoutineState::Built;
    EXPECT_EQ(run + notRun.size(), built);
    EXPECT_EQ(notRun.size(), 2u) << ::testing::PrintToString(notRun);
}

}  // namespace
