// Routines that hold the database write lock around their writes, run with every fsync of the
// lock's release failing: each answers failure (a table it was given has the flush's status as
// LastError, a routine that reports findings names the failed flush), what it wrote is there as
// this process reads it, and the data file keeps the interrupted-write mark for the repair at the
// next open. A flush reaches a device only on a disk: the folders lie on one.

#include "dbaccess/StdDbHost.h"

#include "dbaccess/NimDBType.h"
#include "dbaccess/WriteMark.h"
#include "dbaccess/YDataBases.h"
#include "foundation/KeyTexts.h"
#include "host/DataModelTypes.h"
#include "host/TableClasses.h"
#include "support/DiskTempDir.h"
#include "support/FileFaults.h"
#include "tables/CopyWrites.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"
#include "tables/general/YOfficeCopy.h"
#include "tables/general/tb_LvTeilmenge.h"
#include "tables/general/tb_RebAnsatz.h"
#include "tables/general/tb_RechZahlung.h"
#include "tables/general/tb_TLanTM.h"
#include "tables/general/tb_Waehrung.h"
#include "tables/general/tb_YFirma.h"
#include "tables/general/tb_aufmass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace {

using namespace stddbtest;
namespace fs = std::filesystem;

std::string Id(int32_t id) { return IntToKey(11, id); }

// The folders and databases of one case: the database the routine writes (`Db`, in `Folder`) and,
// for a copy, the database it reads (in `Source`).
struct TFlushEnv {
    std::string Folder, Source;
    TStdDbPtr Db, SourceDb;
    TNimDBFileTyp Kind;

    std::shared_ptr<IStdDB> Written() const { return Db->AsInterface<IStdDB>(); }
    // The written database's data file: the name, the kind's extension ".Y" + its letter, and "0".
    std::string DataFile() const { return Folder + "DB.Y" + CoNimDBType::Create(Kind)->GetKey() + "0"; }
};

// A table's row written under its key on index '1'; false when the write failed.
template <class T, class Row>
bool Put(const std::shared_ptr<IStdDB>& db, const std::string& key, const std::function<void(Row&)>& fill) {
    TStdTBPtr table(T::Create(db));
    Row r;
    table->InitRec(&r);
    fill(r);
    return !table->UpDateRec(&r, '1', key).empty() && table->GetLastError() == 0;
}

template <class T, class Row>
std::optional<Row> Get(const std::shared_ptr<IStdDB>& db, const std::string& key) {
    TStdTBPtr table(T::Create(db));
    Row r;
    table->InitRec(&r);
    if (table->GetRec(&r, '1', key) != 0) return std::nullopt;
    return r;
}

// What a routine answered: success or not, and the LastError of the table it was given (none for
// a routine that makes its own).
struct TAnswer {
    bool Done;
    std::optional<int> LastError;
};

// A table's own routine on a table object of class T over the written database.
template <class T>
TAnswer OnTable(TFlushEnv& env, const std::function<bool(T&)>& routine) {
    TStdTBPtr table(T::Create(env.Written()));
    const bool done = routine(static_cast<T&>(*table));
    return {done, table->GetLastError()};
}

struct TFlushCase {
    const char* Name;
    TNimDBFileTyp Kind;
    std::function<void(TFlushEnv&)> Fill;
    std::function<TAnswer(TFlushEnv&)> Run;
    std::function<bool(TFlushEnv&)> Written;  // what the routine writes is there, as this process reads it
    const char* Finding = nullptr;            // the finding the routine reports on the failed flush
};

using A = t_Aufmass_DB_VERSION_3000;

const TFlushCase kCases[] = {
    {"CurrencyDelete", dfStamm,
     [](TFlushEnv& e) { ASSERT_TRUE((Put<TTbWaehrung, t_Waehrung>(e.Written(), Id(5), [](t_Waehrung&) {}))); },
     [](TFlushEnv& e) {
         return OnTable<TTbWaehrung>(e, [](TTbWaehrung& t) { return t.DeleteRec('1', Id(5)); });
     },
     [](TFlushEnv& e) { return !Get<TTbWaehrung, t_Waehrung>(e.Written(), Id(5)); }},
    {"PaymentDelete", dfRv,
     [](TFlushEnv& e) { ASSERT_TRUE((Put<TTbRechZahlung, t_RechZahlung>(e.Written(), Id(6), [](t_RechZahlung&) {}))); },
     [](TFlushEnv& e) {
         return OnTable<TTbRechZahlung>(e, [](TTbRechZahlung& t) { return t.DeleteRec('1', Id(6)); });
     },
     [](TFlushEnv& e) { return !Get<TTbRechZahlung, t_RechZahlung>(e.Written(), Id(6)); }},
    {"SubQuantityDelete", dfLvEx,
     [](TFlushEnv& e) { ASSERT_TRUE((Put<TTbLvTeilmenge, t_LvTeilmenge>(e.Written(), Id(7), [](t_LvTeilmenge&) {}))); },
     [](TFlushEnv& e) {
         return OnTable<TTbLvTeilmenge>(e, [](TTbLvTeilmenge& t) { return t.DeleteIn({}, '1', Id(7)); });
     },
     [](TFlushEnv& e) { return !Get<TTbLvTeilmenge, t_LvTeilmenge>(e.Written(), Id(7)); }},
    {"ElementLinkDelete", dfTolvy,
     [](TFlushEnv& e) { ASSERT_TRUE((Put<TTbTLanTM, t_TLanTM>(e.Written(), Id(3) + Id(4), [](t_TLanTM&) {}))); },
     [](TFlushEnv& e) {
         return OnTable<TTbTLanTM>(e, [](TTbTLanTM& t) { return t.DeleteIn({}, '1', Id(3) + Id(4)); });
     },
     [](TFlushEnv& e) { return !Get<TTbTLanTM, t_TLanTM>(e.Written(), Id(3) + Id(4)); }},
    {"BatchUpdate", dfStamm,
     [](TFlushEnv& e) {
         for (int32_t id : {5, 6})
             ASSERT_TRUE((Put<TTbWaehrung, t_Waehrung>(e.Written(), Id(id), [](t_Waehrung&) {})));
     },
     [](TFlushEnv& e) {
         return OnTable<TTbWaehrung>(e, [](TTbWaehrung& t) {
             t_Waehrung a, b;
             t.InitRec(&a);
             if (t.GetRec(&a, '1', Id(5)) != 0) return false;
             b = a;
             a.Kuerzel.Assign("EUR");
             b.Id = 6;
             b.Kuerzel.Assign("CHF");
             TStrings keys{Id(5), Id(6)};
             TPointerList records{&a, &b};
             return t.UpdateBatch(&keys, &records);
         });
     },
     [](TFlushEnv& e) {
         const auto a = Get<TTbWaehrung, t_Waehrung>(e.Written(), Id(5));
         const auto b = Get<TTbWaehrung, t_Waehrung>(e.Written(), Id(6));
         return a && b && a->Kuerzel.Str() == "EUR" && b->Kuerzel.Str() == "CHF";
     }},
    {"MeasurementUnlink", dfLvEx,
     [](TFlushEnv& e) {
         gDbLvEx = e.Written();
         ASSERT_TRUE((Put<TTbAufmass, A>(e.Written(), Id(10), [](A& r) {
             r.IDLvBeschr = 300, r.IdAufmassHeader = 1, r.IdRechnung = 20;
         })));
     },
     [](TFlushEnv&) { return TAnswer{UnlinkAufmassRecs(Id(20), 'R'), std::nullopt}; },
     [](TFlushEnv& e) {
         const auto r = Get<TTbAufmass, A>(e.Written(), Id(10));
         return r && r->IdRechnung == NoId;
     },
     kDeleteFlushFailed},
    {"CalcLineUnlink", dfAnsatz,
     [](TFlushEnv& e) {
         gDbAnsatz = e.Written();
         ASSERT_TRUE((Put<TTbRebAnsatz, t_RebAnsatz>(e.Written(), Id(11), [](t_RebAnsatz& r) { r.IdRechnung = 40; })));
     },
     [](TFlushEnv&) { return TAnswer{UnlinkRebAnsatzRecs(Id(40)), std::nullopt}; },
     [](TFlushEnv& e) {
         const auto r = Get<TTbRebAnsatz, t_RebAnsatz>(e.Written(), Id(11));
         return r && r->IdRechnung == NoId;
     },
     kDeleteFlushFailed},
    {"CompanyCopy", dfYOffice,
     [](TFlushEnv& e) {
         CopyPathTemplates = {nullptr, [&e] { return e.Db.get(); }, nullptr};
         ASSERT_TRUE(e.Db->DbOpen(nullptr));  // the target's files made before the fault: their making flushes
         ASSERT_TRUE((Put<TTbYFirma, t_YFirma>(e.SourceDb->AsInterface<IStdDB>(), Id(42), [](t_YFirma& r) { r.Typ_ID = 3; })));
     },
     [](TFlushEnv& e) {
         const std::string key = CopyYFirmaRecs('1', Id(42), Id(42), e.Source, e.Folder);
         return TAnswer{key != std::string(1, KeyFiller), std::nullopt};
     },
     [](TFlushEnv& e) {
         TStdTBPtr table(TTbYFirma::Create(e.Written()));
         t_YFirma r;
         table->InitRec(&r);
         return table->GetRecCount(&r, '1', "") == 1;
     },
     kCopyFlushFailed},
};

void PrintTo(const TFlushCase& c, std::ostream* os) { *os << c.Name; }

class FailedFlush : public ::testing::TestWithParam<TFlushCase> {
protected:
    std::optional<StdDbHost> Files;
    TFlushEnv Env;
    std::vector<std::string> Findings;
    TDeleteFindingHook OldDeleteHook;
    TCopyFindingHook OldCopyHook;

    void SetUp() override {
        SKIP_WITHOUT_DISK_TEMP_ROOT();
        Files.emplace(testsupport::DiskTempRoot());
        InstallTableClasses(Files->tables.Registry.get());
        RegisterDataModelTypes();
        Env.Kind = GetParam().Kind;
        Env.Folder = Files->dir + "written/";
        Env.Source = Files->dir + "source/";
        fs::create_directories(Env.Folder);
        fs::create_directories(Env.Source);
        Env.Db = Open(Env.Kind, Env.Folder);
        Env.SourceDb = Open(Env.Kind, Env.Source);
        OldDeleteHook = SetDeleteFindingHook([this](const TDeleteFinding& f) { Findings.push_back(f.What); });
        OldCopyHook = SetCopyFindingHook([this](const TCopyFinding& f) { Findings.push_back(f.What); });
    }
    void TearDown() override {
        file_faults::Clear();
        if (!Files) return;
        SetDeleteFindingHook(std::move(OldDeleteHook));
        SetCopyFindingHook(std::move(OldCopyHook));
        for (TStdDb** db : {&gDbYOfficeSrc, &gDbYOfficeDst})
            if (*db) std::exchange(*db, nullptr)->Release();
        CopyPathTemplates = {};
        gDbLvEx.reset();
        gDbAnsatz.reset();
        Env.Db.reset();
        Env.SourceDb.reset();
    }
    static TStdDbPtr Open(TNimDBFileTyp kind, const std::string& folder) {
        TStdDbPtr db(new TStdDb("DB", CoNimPathType::Create(' '), CoNimDBType::Create(kind)->GetKey(),
                                kDataModelIndexCount, kDataModelKeyLength));
        db->SetDbPath(folder);
        if (const TDataModelType* type = FindDataModelType(kind); type && type->RecordLength > 0)
            db->SetDbRecLen(type->RecordLength);
        return db;
    }
};

TEST_P(FailedFlush, TheRoutineAnswersFailureAndTheMarkStays) {
    const TFlushCase& c = GetParam();
    c.Fill(Env);
    ASSERT_FALSE(DataFileMarked(Env.DataFile()));
    file_faults::FailNth(file_faults::Kind::Sync, 1, EIO, true);
    const TAnswer answer = c.Run(Env);
    const int syncs = file_faults::Count(file_faults::Kind::Sync);
    file_faults::Clear();
    ASSERT_GE(syncs, 2) << "the flush's two sync points were not reached";
    EXPECT_FALSE(answer.Done);
    if (answer.LastError) {
        EXPECT_NE(*answer.LastError, 0);
    }
    if (c.Finding) {
        EXPECT_NE(std::find(Findings.begin(), Findings.end(), c.Finding), Findings.end())
            << (Findings.empty() ? std::string("no finding") : Findings.front());
    }
    EXPECT_TRUE(c.Written(Env));
    EXPECT_TRUE(DataFileMarked(Env.DataFile()));
}

INSTANTIATE_TEST_SUITE_P(Routines, FailedFlush, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TFlushCase>& info) { return info.param.Name; });

}  // namespace
