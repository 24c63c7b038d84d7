// Cost allocations of catalogue descriptions, and the delete of table 'T' of the catalogue database
// of a folder: on in-memory databases and on real folders reached through the database provider.

#include "CatalogueTestHost.h"
#include "dbaccess/StdDbHost.h"

#include "dbaccess/RcrdHeader.h"
#include "host/DataModelTypes.h"
#include "tables/general/tb_CtryRel.h"
#include "tables/general/tb_Kostenverteilung.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {
using R = t_Kostenverteilung;

class CostAllocation : public CatalogueTest {
protected:
    TStdTBPtr Table{TTbKostenverteilung::Create(KatDb->Interface())};

    static R Row(char kz, int32_t id, int16_t nr) {
        R r = New<TTbKostenverteilung, R>();
        r.Kz = kz;
        r.Id = id;
        r.Nr = nr;
        return r;
    }
};

TEST_F(CostAllocation, KeysOfNewAndSetRows) {
    struct Case {
        char kz;
        int32_t id;
        int16_t nr;
        const char* key;
    } cases[] = {
        {'K', 12, 3, "K00000000012000003"},
        {'\x04', NoId, NoSmallInt, "##################"},  // a new row
        {'A', 7, -4, "A00000000007-00004"},
    };
    for (const Case& c : cases) {
        R r = Row(c.kz, c.id, c.nr);
        Table->SetKeyString(&r, static_cast<char>('1' | 0x80), "");
        EXPECT_EQ(Shown(Table->GetKeyString('1')), c.key);
    }
    R fresh;
    std::memset(static_cast<void*>(&fresh), 0x55, sizeof fresh);
    Table->InitRecord(&fresh);
    Table->SetKeyString(&fresh, static_cast<char>('1' | 0x80), "");
    EXPECT_EQ(Shown(Table->GetKeyString('1')), "##################");
    EXPECT_EQ(+fresh.Wert, 0.0);
    EXPECT_EQ(Table->GetLenIndex('1'), 18);
    EXPECT_EQ(Table->GetLenIndex('2'), 0);
    EXPECT_EQ(Table->GetKeyString('2'), "");
    EXPECT_EQ(Table->GetMaxIndex(), '1');
    EXPECT_EQ(Table->GetNextFreeKey(&fresh, '1', "K0000000001"), "K0000000001");
}

TEST_F(CostAllocation, OldRowsComeOutWithDefaultKeyFieldsAndZeroValues) {
    for (int version : {800, 810, 811}) {
        R r = Row('K', 5, 2);
        r.Text = "Rohbau";
        r.Wert = 12.5;
        r.Header.Version = 700;
        r.Header.RecLen = 80;
        auto view = CoCreateRcrdHeader::Create(&r, 4345);
        EXPECT_TRUE(Table->ConvertRecord(version, *view, *view));
        if (version <= 810) {
            EXPECT_EQ(uint16_t{r.Header.Version}, 811);
            EXPECT_EQ(int32_t{r.Header.RecLen}, 91);
            EXPECT_EQ(r.Kz, '\x04');
            EXPECT_EQ(r.Id, NoId);
            EXPECT_EQ(+r.Nr, NoSmallInt);
            EXPECT_EQ(r.Text.Len, 0);
            EXPECT_EQ(+r.Wert, 0.0);
        } else {
            EXPECT_EQ(uint16_t{r.Header.Version}, 700);
            EXPECT_EQ(r.Id, 5);
            EXPECT_EQ(r.Text.Str(), "Rohbau");
        }
    }
}

TEST_F(CostAllocation, DeleteRoutines) {
    for (char kz : {'K', 'A'})
        for (int32_t id : {7, 70}) Put<TTbKostenverteilung>(KatDb.get(), Row(kz, id, 1));
    Put<TTbKostenverteilung>(KatDb.get(), Row('0', 70, 1));  // its key begins "00000000007"
    // By the index key: the kind character comes first.
    EXPECT_TRUE(DeleteKostenverteilungRecs('1', "A00000000070"));
    EXPECT_EQ(Keys<TTbKostenverteilung>(KatDb.get()),
              (std::vector<std::string>{"000000000070000001", "A00000000007000001", "K00000000007000001",
                                        "K00000000070000001"}));
    // An empty key is refused, not taken as every row.
    EXPECT_TRUE(DeleteKostenverteilungRecs('1', ""));
    EXPECT_EQ(Keys<TTbKostenverteilung>(KatDb.get()).size(), 4u);
    // A description's rows, whatever their kind, and no other.
    EXPECT_TRUE(DeleteKostenverteilungOfBeschr('1', Id11(7)));
    EXPECT_EQ(Keys<TTbKostenverteilung>(KatDb.get()),
              (std::vector<std::string>{"000000000070000001", "K00000000070000001"}));
    EXPECT_TRUE(DeleteKostenverteilungOfBeschr('1', std::string(11, KeyFiller)));
    EXPECT_EQ(Keys<TTbKostenverteilung>(KatDb.get()).size(), 2u);
}

// On in-memory databases (listed by the provider), which fail a delete on request and lay a row
// down as it stands.
TEST_F(CostAllocation, TableTDeleteEndsAtAFailedDelete) {
    TListedDatabases listed{{KatDb.get(), "/data/project/"}};
    for (int32_t nr = 1; nr <= 3; ++nr) {
        t_TableT t{};
        t.IdBeschr = 7;
        t.Nr = nr;
        Put<TTbTableT>(KatDb.get(), t);
    }
    KatDb->DeleteFailures = {0, TFakeStdDb::kRecordMissing};  // the second delete fails
    const int references = KatDb->GetReferenceCount();
    EXPECT_FALSE(DeleteTableTRecs('1', Id11(7)));
    EXPECT_EQ(KatDb->Deletes, 1);
    EXPECT_EQ(Keys<TTbTableT>(KatDb.get()).size(), 2u);
    EXPECT_EQ(FindingLines(), (std::vector<std::string>{"DeleteKatDbTableTRecs 00000000007: delete failed"}));
    EXPECT_EQ(KatDb->GetReferenceCount(), references);
    EXPECT_EQ(KatDb->GetTable('T'), nullptr);
    EXPECT_EQ(KatDb->LockCount, 0);
}

// Each read of the delete made to fail in turn (the batch read of the rows, then the reads of the
// rows' own deletes): the delete answers False and names the read's status, the rows whose deletes
// were to come stay, and the same delete without the failure takes them all.
TEST_F(CostAllocation, TableTDeleteStopsAtAReadThatFails) {
    TListedDatabases listed{{KatDb.get(), "/data/project/"}};
    const auto state = KatDb->Save();
    const auto lay = [&] {
        KatDb->Restore(*state);
        for (int32_t nr = 1; nr <= 3; ++nr) {
            t_TableT t{};
            t.IdBeschr = 7;
            t.Nr = nr;
            Put<TTbTableT>(KatDb.get(), t);
        }
    };
    lay();
    auto counted = std::make_shared<TFakeReadScript>();
    KatDb->ReadScript = counted;
    ASSERT_TRUE(DeleteTableTRecs('1', Id11(7)));
    KatDb->ReadScript.reset();
    ASSERT_TRUE(Keys<TTbTableT>(KatDb.get()).empty());
    ASSERT_GT(counted->Reads, 0);

    for (int failAt = 1; failAt <= counted->Reads; ++failAt) {
        SCOPED_TRACE("read " + std::to_string(failAt) + " fails");
        lay();
        Findings.clear();
        KatDb->DeletedAfterReads.clear();
        auto script = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = failAt});
        KatDb->ReadScript = script;
        EXPECT_FALSE(DeleteTableTRecs('1', Id11(7)));
        KatDb->ReadScript.reset();
        EXPECT_EQ(script->Failed, 1);
        EXPECT_TRUE(std::any_of(Findings.begin(), Findings.end(), [](const TDeleteFinding& f) { return f.Status == 4320; }))
            << ::testing::PrintToString(FindingLines());
        // No delete after the read that failed.
        for (const auto& [pos, reads] : KatDb->DeletedAfterReads) EXPECT_LT(reads, failAt) << pos;
        EXPECT_EQ(KatDb->LockCount, 0);

        EXPECT_TRUE(DeleteTableTRecs('1', Id11(7)));
        EXPECT_TRUE(Keys<TTbTableT>(KatDb.get()).empty());
    }
}

TEST_F(CostAllocation, TableTDeleteRefusesARowWithoutKeyValue) {
    TListedDatabases listed{{KatalogDb.get(), "/data/catalogue/"}};
    t_TableT t{};
    t.IdBeschr = NoId;
    t.Nr = 1;
    TStdTBPtr tableT(TTbTableT::Create(KatalogDb->Interface()));
    KatalogDb->Put(*tableT, &t, sizeof t);  // laid down as it stands
    tableT.reset();
    ASSERT_EQ(Keys<TTbTableT>(KatalogDb.get()).size(), 1u);
    // A wildcard would take the row by the key its Integer gives: every row of the table.
    EXPECT_FALSE(DeleteKatDbTableTRecs(KatalogDb->Interface(), '1', "", true));
    EXPECT_EQ(Keys<TTbTableT>(KatalogDb.get()).size(), 1u);
    EXPECT_EQ(FindingLines(),
              (std::vector<std::string>{"DeleteKatDbTableTRecs ###########: refused: empty or wildcard key"}));
}

// Table 'T' of the catalogue databases of real folders, reached as the host reaches them: the
// databases opened through the process's database provider, the template databases of the project
// and the catalogue folder distinct objects of their own.
class TableTOnFiles : public ::testing::Test {
protected:
    stddbtest::StdDbHost Host;
    const char KatLetter = CoNimDBType::Create(dfKat)->GetKey();
    std::string Project = Host.dir + "project/", Catalogue = Host.dir + "catalogue/", Other = Host.dir + "other/";
    TStdDb* KatTemplate = nullptr;  // kept in Templates
    TStdDb* TolvyTemplate = nullptr;
    TStdDbPtr ProjectKat, CatalogueKat;  // opened through the provider
    std::shared_ptr<IStdDBProvider> Provider;
    TStdDBProviderGetter OldGetter = StdDBProviderGetter;
    TProjectCloseHook OldCloseHook = ProjectCloseHook;
    std::vector<TDeleteFinding> Findings;
    TDeleteFindingHook OldFindingHook;
    bool WithTableT = true;  // table 'T' registered for the catalogue databases

    void SetUp() override {
        for (const std::string* folder : {&Project, &Catalogue, &Other}) std::filesystem::create_directories(*folder);
        RegisterDataModelTypes();
        InstallTableClasses(Host.tables.Registry.get());
        if (WithTableT) RegisterTableT(*Host.tables.Registry, KatLetter);
        InitStdDBProvider();
        Provider = GetAppContext();
        ASSERT_NE(Provider, nullptr);
        KatTemplate = Template(dfKat);
        TolvyTemplate = Template(dfTolvy);
        ProjectKat = OpenThroughProvider(Project, *KatTemplate);
        CatalogueKat = OpenThroughProvider(Catalogue, *KatTemplate);
        ASSERT_TRUE(ProjectKat && ProjectKat->GetDbOffen() && CatalogueKat && CatalogueKat->GetDbOffen());
        // The host's templates: bound to their folders, not the objects the provider lists.
        gDbKat = Template(dfKat, Project)->Interface();
        gDbKatalog = Template(dfKat, Catalogue)->Interface();
        OldFindingHook = SetDeleteFindingHook([this](const TDeleteFinding& f) { Findings.push_back(f); });
    }
    void TearDown() override {
        SetDeleteFindingHook(std::move(OldFindingHook));
        gDbKat.reset();
        gDbKatalog.reset();
        Templates.clear();
        ProjectKat.reset();
        CatalogueKat.reset();
        if (Provider) Provider->YDataBases().clear();
        StdDBProviderGetter = OldGetter;
        ProjectCloseHook = OldCloseHook;
    }

    // A database object of `kind` as the host makes its templates, on `folder` when one is given;
    // the fixture keeps it.
    TStdDb* Template(TNimDBFileTyp kind, const std::string& folder = {}) {
        auto type = CoNimDBType::Create(kind);
        TStdDbPtr db(new TStdDb(type->GetDBName(), CoNimPathType::Create(' '), type->GetKey(), kDataModelIndexCount,
                                kDataModelKeyLength));
        if (const TDataModelType* model = FindDataModelType(kind); model && model->RecordLength > 0)
            db->SetDbRecLen(model->RecordLength);
        if (!folder.empty()) db->SetDbPath(folder);
        return Templates.emplace_back(std::move(db)).get();
    }
    // The provider's database of `folder` in the template's shape, opened (and so listed).
    TStdDbPtr OpenThroughProvider(const std::string& folder, TStdDb& templ) {
        TStdDbPtr db(dynamic_cast<TStdDb*>(Provider->FindDataBase(folder, templ.GetDbTyp(), templ.GetAsObject())));
        if (db) db->DbOpen(nullptr);
        return db;
    }

    static void PutT(TStdDb& db, int32_t beschr, int count) {
        TStdTBPtr table(TTbTableT::Create(db.Interface()));
        for (int n = 1; n <= count; ++n) {
            t_TableT t{};
            table->InitRec(&t);
            t.IdBeschr = beschr;
            t.Nr = n;
            table->UpDateRec(&t, '1', TSpecTable::KeyOf(&t, static_cast<TSpecTable&>(*table).IndexOf('1')->Parts));
            ASSERT_EQ(table->GetLastError(), 0);
        }
    }
    // The index-'1' keys of table 'T' of `db`.
    static std::vector<std::string> KeysT(TStdDb& db) {
        TStdTBPtr table(TTbTableT::Create(db.Interface()));
        t_TableT t{};
        table->InitRec(&t);
        std::vector<std::string> keys;
        std::string filter;
        for (std::string k = table->GetFirstKey(&t, '1', '1', filter, true); !k.empty();
             k = table->GetNextKey(&t, '1', '1', filter, true))
            keys.push_back(Shown(table->GetKeyString('1')));
        return keys;
    }
    static std::vector<std::string> KeysOf(int32_t beschr, int count) {
        std::vector<std::string> keys;
        for (int n = 1; n <= count; ++n) keys.push_back(Id11(beschr) + IntToKey(11, n));
        return keys;
    }

    std::vector<TStdDbPtr> Templates;
};

TEST_F(TableTOnFiles, TheRowsOfTheKeyGoFromTheListedCatalogueDatabaseOfTheFolder) {
    struct Case {
        int rows;  // of description 7
        const char* what;
    } cases[] = {{3, "a small batch"}, {150, "a batch locked row by row"}};
    for (const Case& c : cases) {
        PutT(*ProjectKat, 7, c.rows);
        PutT(*ProjectKat, 8, 2);
        const int references = ProjectKat->GetReferenceCount();
        const size_t listed = Provider->YDataBases().size();
        EXPECT_TRUE(DeleteTableTRecs('1', Id11(7))) << c.what;
        EXPECT_EQ(KeysT(*ProjectKat), KeysOf(8, 2)) << c.what;
        EXPECT_TRUE(Findings.empty()) << c.what;
        // Clean-ups: the lock, the provider's reference and the table it made are given back; the
        // template was not opened on the folder beside the listed database.
        EXPECT_EQ(ProjectKat->GetLocked(), 0) << c.what;
        EXPECT_EQ(ProjectKat->GetReferenceCount(), references) << c.what;
        EXPECT_EQ(ProjectKat->GetTable('T'), nullptr) << c.what;
        EXPECT_FALSE(gDbKat->GetDbOffen()) << c.what;
        EXPECT_EQ(Provider->YDataBases().size(), listed) << c.what;
        EXPECT_TRUE(DeleteTableTRecs('1', Id11(8))) << c.what;
        EXPECT_TRUE(KeysT(*ProjectKat).empty()) << c.what;
    }
}

TEST_F(TableTOnFiles, EachFolderKeepsItsOwnRows) {
    PutT(*ProjectKat, 7, 2);
    PutT(*CatalogueKat, 7, 3);
    EXPECT_TRUE(DeleteTableTRecs('1', Id11(7)));
    EXPECT_TRUE(KeysT(*ProjectKat).empty());
    EXPECT_EQ(KeysT(*CatalogueKat), KeysOf(7, 3));
    PutT(*ProjectKat, 7, 2);
    EXPECT_TRUE(DeleteKatTableTRecs('1', Id11(7)));
    EXPECT_TRUE(KeysT(*CatalogueKat).empty());
    EXPECT_EQ(KeysT(*ProjectKat), KeysOf(7, 2));
}

TEST_F(TableTOnFiles, ADatabaseOfAnotherKindNamesTheCatalogueDatabaseOfItsFolder) {
    // The project's database of another kind, whose own table 'T' is another table.
    TStdDbPtr tolvy = OpenThroughProvider(Project, *TolvyTemplate);
    ASSERT_TRUE(tolvy && tolvy->GetDbOffen());
    ASSERT_NE(Host.tables.Registry->FindByTableLetter(tolvy->GetDbTyp(), 'T'), nullptr);
    PutT(*ProjectKat, 7, 3);
    PutT(*CatalogueKat, 7, 1);
    EXPECT_TRUE(DeleteKatDbTableTRecs(tolvy->Interface(), '1', Id11(7), false));
    EXPECT_TRUE(KeysT(*ProjectKat).empty());
    EXPECT_EQ(KeysT(*CatalogueKat), KeysOf(7, 1));
    EXPECT_TRUE(Findings.empty());
}

TEST_F(TableTOnFiles, AFolderWithoutCatalogueDatabaseLosesNothing) {
    // The other folder holds a database of another kind only, with a row its table 'T' keys by 7.
    TStdDbPtr tolvy = OpenThroughProvider(Other, *TolvyTemplate);
    ASSERT_TRUE(tolvy && tolvy->GetDbOffen());
    {
        TStdTBPtr relations(TTbCtryRel::Create(tolvy->Interface()));
        t_CtryRel r{};
        relations->InitRec(&r);
        r.IdBezug = 7;
        r.KzBezug = 'B';
        relations->UpDateRec(&r, static_cast<char>('1' | 0x80), "");
        ASSERT_EQ(relations->GetLastError(), 0);
    }
    PutT(*ProjectKat, 7, 1);
    const size_t listed = Provider->YDataBases().size();
    EXPECT_TRUE(DeleteKatDbTableTRecs(tolvy->Interface(), '1', Id11(7), false));
    EXPECT_TRUE(DeleteKatDbTableTRecs(tolvy->Interface(), '1', Id11(7), true));
    EXPECT_EQ(Provider->YDataBases().size(), listed) << "no database opened in the other folder";
    EXPECT_EQ(KeysT(*ProjectKat), KeysOf(7, 1));
    TStdTBPtr relations(TTbCtryRel::Create(tolvy->Interface()));
    t_CtryRel r{};
    relations->InitRec(&r);
    std::string filter;
    EXPECT_FALSE(relations->GetFirstKey(&r, '1', '1', filter, true).empty()) << "the other table 'T' keeps its row";
    EXPECT_TRUE(Findings.empty());
}

TEST_F(TableTOnFiles, AFolderWhoseCatalogueDatabaseIsNotOpenGetsACopyForTheDelete) {
    {
        TStdDbPtr closed = OpenThroughProvider(Other, *KatTemplate);
        ASSERT_TRUE(closed && closed->GetDbOffen());
        PutT(*closed, 7, 2);
        PutT(*closed, 8, 1);
    }
    const size_t listed = Provider->YDataBases().size();
    TStdDb* otherTemplate = Template(dfKat, Other);
    EXPECT_TRUE(DeleteKatDbTableTRecs(otherTemplate->Interface(), '1', Id11(7), false));
    EXPECT_FALSE(otherTemplate->GetDbOffen());
    EXPECT_EQ(Provider->YDataBases().size(), listed) << "the copy is gone with its listing";
    TStdDbPtr reopened = OpenThroughProvider(Other, *KatTemplate);
    ASSERT_TRUE(reopened && reopened->GetDbOffen());
    EXPECT_EQ(KeysT(*reopened), KeysOf(8, 1));
}

TEST_F(TableTOnFiles, WildcardKeysDeleteNothingUnlessForced) {
    PutT(*CatalogueKat, 7, 2);
    PutT(*CatalogueKat, 8, 1);
    for (const std::string& key : {std::string(1, KeyFiller), std::string()})
        EXPECT_TRUE(DeleteKatTableTRecs('1', key)) << Shown(key);
    EXPECT_EQ(KeysT(*CatalogueKat).size(), 3u);
    EXPECT_EQ(Findings.size(), 2u);
    EXPECT_TRUE(DeleteKatTableTRecs('1', Id11(8)));
    EXPECT_EQ(KeysT(*CatalogueKat), KeysOf(7, 2));
    EXPECT_TRUE(DeleteKatDbTableTRecs(gDbKatalog, '1', std::string(1, KeyFiller), true));
    EXPECT_TRUE(KeysT(*CatalogueKat).empty());
    EXPECT_TRUE(DeleteKatDbTableTRecs(nullptr, '1', Id11(7), false));
}

TEST_F(TableTOnFiles, ATableInTheDatabasesSlotServesAndStays) {
    PutT(*ProjectKat, 7, 2);
    TStdTBPtr slot(TTbTableT::Create(ProjectKat->Interface()));
    ASSERT_EQ(ProjectKat->GetTable('T'), slot.get());
    EXPECT_TRUE(DeleteTableTRecs('1', Id11(7)));
    EXPECT_TRUE(KeysT(*ProjectKat).empty());
    EXPECT_EQ(ProjectKat->GetTable('T'), slot.get()) << "not freed: the database's own table";
    EXPECT_EQ(slot->GetBatchBuffer(), nullptr);
}

class TableTOnFilesWithoutClass : public TableTOnFiles {
protected:
    TableTOnFilesWithoutClass() { WithTableT = false; }
};

TEST_F(TableTOnFilesWithoutClass, ACatalogueDatabaseWithoutTableTIsNoError) {
    PutT(*ProjectKat, 7, 2);
    const int references = ProjectKat->GetReferenceCount();
    EXPECT_TRUE(DeleteTableTRecs('1', Id11(7)));
    EXPECT_TRUE(DeleteKatDbTableTRecs(gDbKat, '1', Id11(7), true));
    EXPECT_EQ(KeysT(*ProjectKat), KeysOf(7, 2));
    EXPECT_EQ(ProjectKat->GetReferenceCount(), references);
}

}  // namespace
