// The currency tables and the currency cache: seeding, refresh, project factors, look-ups, the
// notice when no currency can be read.

#include "TablesTestHost.h"

#include "dbaccess/NimDBType.h"
#include "foundation/KeyTexts.h"
#include "foundation/NumberTexts.h"
#include "foundation/YGlobals.h"
#include "tables/general/pf_Waehrung.h"
#include "tables/general/tb_PrjWaeFaktor.h"
#include "tables/general/tb_Waehrung.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

const char kStammLetter = CoNimDBType::Create(dfStamm)->GetKey();
const std::vector<std::string> kSeedCodes = {"DEM", "BEF", "FIM", "FRF", "IEP", "ITL", "LUF",
                                             "NLG", "ATS", "PTE", "ESP", "GRD", "EUR"};

class Currencies : public TablesTest {
protected:
    TFakeStdDbPtr StammDb{new TFakeStdDb(kStammLetter, kStammDbRecLen)};
    TStdTBPtr Table{TTbWaehrung::Create(StammDb->Interface())};
    TStdTBPtr Factors{TTbPrjWaeFaktor::Create(StammDb->Interface())};
    int QuitRequests = 0;
    TCurrencyQuitHook OldQuit;

    void SetUp() override {
        TablesTest::SetUp();
        gDbStamm = StammDb->Interface();
        ClearCurrencyList();
        OldQuit = SetCurrencyQuitHook([this] { ++QuitRequests; });
    }
    void TearDown() override {
        ClearCurrencyList();
        SetCurrencyQuitHook(std::move(OldQuit));
        gDbStamm.reset();
        gDbDiagnostics = false;
        TablesTest::TearDown();
    }

    TTbWaehrung& W() { return static_cast<TTbWaehrung&>(*Table); }
    std::vector<t_Waehrung> Stored() {
        std::vector<t_Waehrung> rows;
        t_Waehrung r;
        std::string filter;
        for (std::string k = W().GetFirstKey(&r, '1', '1', filter, true); !k.empty();
             k = W().GetNextKey(&r, '1', '1', filter, true))
            rows.push_back(r);
        return rows;
    }
    t_Waehrung StoredOf(std::string_view land) {
        t_Waehrung r;
        EXPECT_TRUE(FindCurrencyByCountry(W(), land, r)) << land;
        return r;
    }
    void Save(t_Waehrung r) { W().UpDateRec(&r, static_cast<char>('1' | 0x80), ""); }
    void SetFactor(int32_t idLand, const std::string& project, double factor) {
        t_PrjWaeFaktor f;
        Factors->InitRec(&f);
        f.IdWaehrung = idLand;
        f.Projekt = project;
        f.Faktor = factor;
        Factors->UpDateRec(&f, '1', IntToKey(11, idLand) + HostStrToKey(project, kProjektKeyWidth));
    }
    void ActivateProject(const std::string& identifier) { TablesTest::ActivateProject().SetIdentifier(identifier); }
};

TEST_F(Currencies, AnEmptyTableIsSeededWithTheThirteenRowsInOrder) {
    const TCurrencyList& list = GetCurrencyList();
    const std::vector<t_Waehrung> rows = Stored();
    ASSERT_EQ(rows.size(), 13u);
    ASSERT_EQ(list.size(), 13u);
    const int32_t idLand[] = {49, 32, 358, 33, 353, 39, 352, 31, 43, 351, 34, 30, 32766};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(+rows[i].Id, static_cast<int32_t>(i + 1));
        EXPECT_EQ(rows[i].Kuerzel.Str(), kSeedCodes[i]);
        EXPECT_EQ(+rows[i].IdLand, idLand[i]);
        EXPECT_EQ(list[i].Kuerzel, kSeedCodes[i]);
    }
    const t_Waehrung dem = rows[0], itl = rows[5], ats = rows[8], eur = rows[12];
    EXPECT_EQ(dem.Land.Str(), "Deutschland");
    EXPECT_EQ(dem.Bezeichnung.Str(), "Deutsche Mark");
    EXPECT_DOUBLE_EQ(dem.Kurs, 1.95583);
    EXPECT_EQ(dem.KzLand, 1);
    EXPECT_EQ(dem.KzEuro, 0);
    EXPECT_EQ(+itl.Stellen1, 0);
    EXPECT_EQ(+itl.Stellen2, 2);
    EXPECT_EQ(ats.Land.Str(), "\xD6sterreich");  // Windows-1252, as stored
    EXPECT_EQ(eur.KzEuro, 1);
    EXPECT_DOUBLE_EQ(eur.Kurs, 1.0);
    EXPECT_EQ(W().GetFirstAvailableIdLand(), 359);
    EXPECT_EQ(QuitRequests, 0);
}

TEST_F(Currencies, FirstAvailableIdLandSkipsTheEuroAndReusesNoGap) {
    EXPECT_EQ(W().GetFirstAvailableIdLand(), NoId);
    auto add = [&](int32_t idLand) {
        t_Waehrung r;
        W().InitRec(&r);
        r.IdLand = idLand;
        W().UpDateRec(&r, '1', std::string(1, KeyFiller));
    };
    add(kEuroIdLand);
    add(40000);
    EXPECT_EQ(W().GetFirstAvailableIdLand(), NoId);
    add(7);
    add(3);
    EXPECT_EQ(W().GetFirstAvailableIdLand(), 8);
}

TEST_F(Currencies, AFilledTableIsRefreshedWhereItDeviates) {
    SeedEuroCurrencies(W());
    t_Waehrung frf = StoredOf("Frankreich");
    frf.Kurs = 7.0;
    frf.KzLand = 1;  // the user's choice stays
    Save(frf);
    // Without "Deutschland" and "Belgien": only the German mark comes back.
    ASSERT_TRUE(W().DeleteRec('1', IntToKey(11, StoredOf("Deutschland").Id)));
    ASSERT_TRUE(W().DeleteRec('1', IntToKey(11, StoredOf("Belgien").Id)));
    const int updates = StammDb->Updates, inserts = StammDb->Inserts;

    GetCurrencyList();

    EXPECT_EQ(StammDb->Updates - updates, 2);  // Frankreich and Italien; the rest already matched
    EXPECT_EQ(StammDb->Inserts - inserts, 1);
    EXPECT_EQ(+StoredOf("Italien").Stellen2, 0);
    frf = StoredOf("Frankreich");
    EXPECT_DOUBLE_EQ(frf.Kurs, 6.55957);
    EXPECT_EQ(frf.KzLand, 1);
    const t_Waehrung dem = StoredOf("Deutschland");
    EXPECT_EQ(dem.KzLand, 1);
    EXPECT_EQ(dem.Id, 14);
    t_Waehrung none;
    EXPECT_FALSE(FindCurrencyByCountry(W(), "Belgien", none));
    EXPECT_EQ(Stored().size(), 12u);
}

TEST_F(Currencies, LookUpByCode) {
    EXPECT_EQ(+GetCurrencyByCode("eur").IdLand, kEuroIdLand);
    EXPECT_EQ(+GetCurrencyByCode("DEM").IdLand, 49);
    const t_Waehrung unknown = GetCurrencyByCode("XYZ");
    EXPECT_EQ(unknown.Id, NoId);
    EXPECT_EQ(+unknown.IdLand, 0);

    t_Waehrung found;
    std::string code = "aTs";
    EXPECT_TRUE(FindCurrencyByCode(found, code));
    EXPECT_EQ(code, "ATS");
    EXPECT_EQ(+found.IdLand, 43);
    code = "ECU";
    EXPECT_FALSE(FindCurrencyByCode(found, code));
    EXPECT_EQ(found.Id, NoId);
    EXPECT_EQ(code, "ECU");
}

TEST_F(Currencies, TheActiveProjectsUsableFactorsBecomeTheCachedRates) {
    ActivateProject("P-1");
    SetFactor(49, "P-1", 2.0);
    SetFactor(33, "P-1", std::numeric_limits<double>::quiet_NaN());
    SetFactor(32, "P-1", -3.0);
    SetFactor(358, "P-1", std::numeric_limits<double>::infinity());
    SetFactor(39, "P-2", 5.0);  // another project's

    struct Case {
        const char* code;
        double rate;
    } cases[] = {{"DEM", 2.0}, {"FRF", 6.55957}, {"BEF", 40.3399}, {"FIM", 5.94573}, {"ITL", 1936.27}, {"EUR", 1.0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(GetCurrencyByCode(c.code).Kurs, c.rate) << c.code;
    EXPECT_DOUBLE_EQ(StoredOf("Deutschland").Kurs, 1.95583);  // the stored row keeps its rate
}

TEST_F(Currencies, AProjectWithoutIdentifierTakesNoOtherProjectsFactor) {
    SetFactor(49, "P-2", 2.0);
    for (const char* identifier : {"", "   "}) {
        ClearCurrencyList();
        ActivateProject(identifier);  // its key would be a wildcard over every project's factors
        EXPECT_DOUBLE_EQ(GetCurrencyByCode("DEM").Kurs, 1.95583) << '"' << identifier << '"';
    }
}

TEST_F(Currencies, WithoutActiveProjectNoFactorCounts) {
    SetFactor(49, "P-1", 2.0);
    EXPECT_DOUBLE_EQ(GetCurrencyByCode("DEM").Kurs, 1.95583);
}

TEST_F(Currencies, AFilledListIsReturnedWithoutReadingAgain) {
    const TCurrencyList* first = &GetCurrencyList();
    const int reads = StammDb->Reads;
    gDbDiagnostics = true;
    EXPECT_EQ(&GetCurrencyList(), first);
    EXPECT_EQ(StammDb->Reads, reads);
    EXPECT_TRUE(Host.Host->DebugLines.empty());
}

TEST_F(Currencies, DiagnosticsListTheCodesRead) {
    gDbDiagnostics = true;
    GetCurrencyList();
    std::string expected = "Gelesene W\u00e4hrungen: \r\n";
    for (const std::string& code : kSeedCodes) expected += code + "\r\n";
    ASSERT_EQ(Host.Host->DebugLines.size(), 1u);
    EXPECT_EQ(Host.Host->DebugLines[0], expected);
}

TEST_F(Currencies, NoCurrencyReadableTellsTheUserAndAsksTheHostToQuit) {
    gDbStamm.reset();
    EXPECT_TRUE(GetCurrencyList().empty());
    ASSERT_EQ(Host.Host->Questions.size(), 1u);
    EXPECT_EQ(Host.Host->Questions[0], "N:Text 1100 \n\rText 1195");
    EXPECT_EQ(QuitRequests, 1);
    // The list stayed empty: the next call tries again.
    gDbStamm = StammDb->Interface();
    EXPECT_EQ(GetCurrencyList().size(), 13u);
    EXPECT_EQ(QuitRequests, 1);
}

// A read that fails on the way never leaves a list short of a currency or of the project's rate,
// and never seeds or adds rows to a table whose rows could not be read: the list stays empty, the
// user is told as when nothing can be read, and the next call reads again.
TEST_F(Currencies, AReadThatFailsLeavesTheListEmptyAndWritesNothing) {
    ActivateProject("P-1");
    SetFactor(32766, "P-1", 2.0);
    GetCurrencyList();  // seeded
    ClearCurrencyList();
    GetCurrencyList();  // the refresh sets Italy's places once
    ClearCurrencyList();
    // The reads of a fill, counted: the list's walk reads each row and its factor, then its end.
    auto counted = std::make_shared<TFakeReadScript>();
    StammDb->ReadScript = counted;
    ASSERT_EQ(GetCurrencyList().size(), 13u);
    const int reads = counted->Reads;
    StammDb->ReadScript.reset();
    ClearCurrencyList();
    const size_t stored = Stored().size();
    ASSERT_EQ(stored, 13u);

    struct Case {
        const char* what;
        TFakeReadScript script;
        const char* named;  // the table the logged line names
    } cases[] = {
        {"the first read", {.FailAt = 1}, "TTbWaehrung"},
        {"the first row's factor", {.FailAt = 2}, "TTbPrjWaeFaktor"},
        {"a later step of the list's walk", {.FailAt = reads - 4}, "TTbWaehrung"},
        {"the Euro's factor", {.FailAt = reads - 1}, "TTbPrjWaeFaktor"},
        {"every read", {.FailAt = 1, .FromThenOn = true}, "TTbWaehrung"},
    };
    int quits = QuitRequests;
    for (const Case& c : cases) {
        const int inserts = StammDb->Inserts, updates = StammDb->Updates;
        StammDb->ReadScript = std::make_shared<TFakeReadScript>(c.script);
        EXPECT_TRUE(GetCurrencyList().empty()) << c.what;
        EXPECT_EQ(QuitRequests, ++quits) << c.what;
        EXPECT_EQ(StammDb->Inserts, inserts) << c.what;
        EXPECT_EQ(StammDb->Updates, updates) << c.what;
        ASSERT_FALSE(Host.Host->DebugLines.empty()) << c.what;
        const std::string& logged = Host.Host->DebugLines.back();
        EXPECT_NE(logged.find(c.named), std::string::npos) << c.what << ": " << logged;
        EXPECT_NE(logged.find("4320"), std::string::npos) << c.what << ": " << logged;
        StammDb->ReadScript.reset();
        EXPECT_EQ(Stored().size(), stored) << c.what;
    }
    // Read, the list is filled as before, with the project's rate.
    EXPECT_EQ(GetCurrencyList().size(), 13u);
    EXPECT_DOUBLE_EQ(GetCurrencyByCode("EUR").Kurs, 2.0);
    EXPECT_EQ(QuitRequests, quits);
}

// A fill that could not write a row it meant to write (a seed row of an empty table, the euro the
// refresh adds again) keeps no list and says so as for a failed read; every read of such a fill made
// to fail in turn. A seed stopped part-way keeps the rows it wrote and the next fill, without the
// failure, adds the rest; a refresh stopped part-way is finished by the next as well.
TEST_F(Currencies, AFillThatCouldNotWriteARowKeepsNoListAndTheNextFinishes) {
    const auto empty = StammDb->Save();
    GetCurrencyList();
    ClearCurrencyList();
    ASSERT_TRUE(W().DeleteRec('1', IntToKey(11, StoredOf("Euro").Id)));
    const auto withoutEuro = StammDb->Save();
    struct Case {
        const char* what;
        std::shared_ptr<const TFakeStdDb::TState> start;
    } cases[] = {{"an empty table", empty}, {"a table without the euro", withoutEuro}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reads of a fill from this start that does not fail.
        StammDb->Restore(*c.start);
        ClearCurrencyList();
        auto counted = std::make_shared<TFakeReadScript>();
        StammDb->ReadScript = counted;
        ASSERT_EQ(GetCurrencyList().size(), 13u);
        StammDb->ReadScript.reset();
        int quits = QuitRequests;
        for (int failAt = 1; failAt <= counted->Reads; ++failAt) {
            SCOPED_TRACE("read " + std::to_string(failAt) + " fails");
            StammDb->Restore(*c.start);
            ClearCurrencyList();
            Host.Host->DebugLines.clear();
            StammDb->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = failAt});
            EXPECT_TRUE(GetCurrencyList().empty());
            StammDb->ReadScript.reset();
            EXPECT_EQ(QuitRequests, ++quits);
            const auto& lines = Host.Host->DebugLines;
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [](const std::string& line) { return line.find("4320") != std::string::npos; }))
                << ::testing::PrintToString(lines);

            std::vector<std::string> listed, stored;
            for (const TCurrencyItem& item : GetCurrencyList()) listed.push_back(item.Kuerzel);
            for (const t_Waehrung& row : Stored()) stored.push_back(row.Kuerzel.Str());
            EXPECT_EQ(listed, kSeedCodes);
            EXPECT_EQ(stored, kSeedCodes);
            EXPECT_EQ(QuitRequests, quits);
        }
    }
}

// A fill takes the database's write lock only where it must write: to seed, to finish a stopped
// seed, or where the refresh would change or add a row. A table that needs none of it is listed
// also when the lock cannot be had (the user gave up waiting for it); the others are then not
// listed and nothing is written. What fills with the lock wrote (a seed, and the refresh of
// Italy's places that follows it) needs nothing more.
TEST_F(Currencies, OnlyAFillThatMustWriteTakesTheWriteLock) {
    const auto empty = StammDb->Save();
    SeedEuroCurrencies(W());
    const auto seeded = StammDb->Save();
    ASSERT_EQ(RefreshEuroCurrencies(W()), 0);
    const auto refreshed = StammDb->Save();
    auto remove = [&](std::string_view land) { ASSERT_TRUE(W().DeleteRec('1', IntToKey(11, StoredOf(land).Id))); };
    struct Case {
        const char* what;
        std::function<void()> make;
        int fillsThatWrite;  // with the lock, until the table needs nothing
    } cases[] = {
        {"empty", [&] { StammDb->Restore(*empty); }, 2},
        {"a seed stopped after five rows",
         [&] {
             for (int32_t id = 6; id <= 13; ++id) ASSERT_TRUE(W().DeleteRec('1', IntToKey(11, id)));
         },
         2},
        {"seeded, Italy's places not yet refreshed", [&] { StammDb->Restore(*seeded); }, 1},
        {"seeded and refreshed", [] {}, 0},
        {"a rate that deviates",
         [&] {
             t_Waehrung frf = StoredOf("Frankreich");
             frf.Kurs = 7.0;
             Save(frf);
         },
         1},
        {"a byte behind a text",
         [&] {
             t_Waehrung ats = StoredOf("\xD6sterreich");
             ats.Bezeichnung.Chars[20] = 'x';
             Save(ats);
         },
         1},
        {"without the euro", [&] { remove("Euro"); }, 1},
        {"without the German mark", [&] { remove("Deutschland"); }, 1},
        {"without Belgium", [&] { remove("Belgien"); }, 0},
        {"the user's flags and currency",
         [&] {
             t_Waehrung frf = StoredOf("Frankreich");
             frf.KzLand = 1;
             Save(frf);
             t_Waehrung chf;
             W().InitRec(&chf);
             chf.Land = "Schweiz";
             chf.Kuerzel = "CHF";
             chf.IdLand = 41;
             W().UpDateRec(&chf, '1', std::string(1, KeyFiller));
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StammDb->Restore(*refreshed);
        c.make();
        const bool whole = c.fillsThatWrite == 0;
        const int quits = QuitRequests;
        auto writes = [&] { return StammDb->Inserts + StammDb->Updates; };
        auto fillWithoutLock = [&] {
            StammDb->LockDbResult = DK_SHARING_VIOLATION;
            ClearCurrencyList();
            const size_t listed = GetCurrencyList().size();
            StammDb->LockDbResult = 0;
            return listed;
        };
        const int before = writes();
        const size_t stored = Stored().size();
        EXPECT_EQ(fillWithoutLock(), whole ? stored : 0u);
        EXPECT_EQ(QuitRequests, quits + (whole ? 0 : 1));
        EXPECT_EQ(writes(), before);

        for (int fill = 0; fill < std::max(c.fillsThatWrite, 1); ++fill) {
            const int written = writes();
            StammDb->MaxLockCount = 0;
            ClearCurrencyList();
            EXPECT_FALSE(GetCurrencyList().empty());
            EXPECT_EQ(StammDb->MaxLockCount > 0, !whole) << "fill " << fill;
            EXPECT_EQ(writes() > written, !whole) << "fill " << fill;
        }
        EXPECT_EQ(fillWithoutLock(), Stored().size());
    }
}

TEST_F(Currencies, KeysAndDefaultsOfBothTables) {
    t_Waehrung w;
    std::memset(static_cast<void*>(&w), 0x55, sizeof w);
    W().InitRecord(&w);
    EXPECT_EQ(w.Id, NoId);
    EXPECT_EQ(+w.IdLand, NoId);
    EXPECT_EQ(w.Kuerzel.Len, 0);
    w.Id = 12;
    w.IdLand = -49;
    W().SetKeyString(&w, static_cast<char>('1' | 0x80), "");
    EXPECT_EQ(W().GetKeyString('1'), "00000000012");
    EXPECT_EQ(W().GetKeyString('2'), "-0000000049");
    EXPECT_EQ(W().GetMaxIndex(), '2');

    t_PrjWaeFaktor f;
    std::memset(static_cast<void*>(&f), 0x55, sizeof f);
    Factors->InitRec(&f);
    EXPECT_EQ(+f.IdWaehrung, NoId);
    EXPECT_EQ(+f.Faktor, 0.0);
    EXPECT_EQ(f.Stellen, 2);
    EXPECT_EQ(+f.Datum, TodayToInt());
    f.IdWaehrung = 49;
    f.Projekt = "P-1";
    Factors->SetKeyString(&f, static_cast<char>('1' | 0x80), "");
    EXPECT_EQ(Factors->GetKeyString('1'), "00000000049P-1                 ");
    EXPECT_EQ(Factors->GetLenIndex('1'), 31);
    EXPECT_EQ(Factors->GetMaxIndex(), '1');
    // Factor rows are written under their own key.
    EXPECT_EQ(Factors->GetNextFreeKey(&f, '1', "given"), "given");
}

TEST_F(Currencies, DeletesRunInsideTheDatabaseLock) {
    SeedEuroCurrencies(W());
    StammDb->MaxLockCount = 0;
    EXPECT_TRUE(W().DeleteRec('1', IntToKey(11, 3)));
    EXPECT_EQ(StammDb->MaxLockCount, 2);  // the table's lock around the base's own
    EXPECT_EQ(StammDb->LockCount, 0);
    StammDb->LockDbResult = 5;  // the lock is refused: nothing is deleted
    EXPECT_FALSE(W().DeleteRec('1', IntToKey(11, 4)));
    StammDb->LockDbResult = 0;
    EXPECT_EQ(Stored().size(), 12u);
}

TEST_F(Currencies, EveryConversionKeepsTheRow) {
    t_Waehrung r;
    W().InitRec(&r);
    r.Kurs = 3.5;
    W().SetKeyString(&r, static_cast<char>('1' | 0x80), "");
    const std::vector<uint8_t> before(static_cast<uint8_t*>(W().GetDbRecord()),
                                      static_cast<uint8_t*>(W().GetDbRecord()) + sizeof r);
    for (int version : {700, 806, kCurrencyPassVersion}) {
        EXPECT_TRUE(W().Convert(version));
        EXPECT_EQ(std::memcmp(W().GetDbRecord(), before.data(), before.size()), 0) << version;
    }
}

}  // namespace
