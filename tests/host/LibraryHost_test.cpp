// The library's start-up and shutdown through the host: nothing is created at start-up, and the end
// saves what was changed, closes every database and leaves no lock behind.

#include "host/HostTestEnvironment.h"

#include "config/c_MachineConfig.h"
#include "config/c_SystemInfo.h"
#include "dbaccess/ControlFile.h"
#include "dbaccess/IStdDBProvider.h"
#include "dbaccess/c_StdDBProvider.h"
#include "dbaccess/std_db.h"
#include "dbaccess/tb_Info.h"
#include "dbkernel/DbHandleTable.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/TxtIni.h"
#include "foundation/VxPtrns.h"
#include "foundation/YGlobals.h"
#include "dbkernel/DbKernel.h"
#include "host/DataModelTypes.h"
#include "host/TableClasses.h"
#include "host/TemplateDatabases.h"
#include "dbaccess/NimDBType.h"
#include "tables/HostChoices.h"
#include "tables/boq/tb_Texte.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class LibraryHostTest : public HostTest {
protected:
    static bool AnyDatabaseOpen() {
        for (int h = 1; h <= DK_MAX_HANDLES; ++h)
            if (DbSlot(h)) return true;
        return false;
    }
    // A short-text line of owner `id` through the texts template.
    static bool WriteText(int32_t id, const std::string& text) {
        TStdTBPtr table(TTbTexte::Create(gDbTexte));
        t_Texte t;
        table->InitRec(&t);
        t.IdBezug = id;
        t.KzBezug = 'K';
        t.IdLang = 1;
        t.Zeile = 1;
        t.Text = text;
        return !table->UpDateRec(&t, static_cast<char>('1' | 0x80), "").empty() && table->GetLastError() == 0;
    }
    static std::string ReadText(int32_t id) {
        TStdTBPtr table(TTbTexte::Create(gDbTexte));
        t_Texte t;
        table->InitRec(&t);
        std::string filter;
        const std::string key = table->GetFirstKey(&t, '1', '1', filter, true);
        return key.empty() || t.IdBezug != id ? std::string() : std::string(t.Text.View());
    }

};

TEST_F(LibraryHostTest, StartUpOpensNoDatabaseCreatesNoSystemInformationAndWritesNoFile) {
    UseDataEnvironment();
    const auto before = Files();
    StartLibrary();
    EXPECT_TRUE(LibraryStarted());
    EXPECT_EQ(Files(), before) << "no database, settings or log file";
    EXPECT_EQ(FindSingleton(TSystemInfo::SingletonName), nullptr);
    EXPECT_EQ(SingletonCount(), 0u);
    EXPECT_FALSE(AnyDatabaseOpen());
    // What the library asks of its host is there.
    EXPECT_NE(ModulDependentFunctions, nullptr);
    EXPECT_NE(ProductVersionInfo, nullptr);
    EXPECT_NE(TableClassRegistry, nullptr);
    EXPECT_NE(RecordProviderRegistry, nullptr);
    EXPECT_NE(LvTransferSubject, nullptr);
    EXPECT_EQ(StdDBProviderGetter, &GetStdDBProvider);
    EXPECT_NE(gRebuildLogHandler, nullptr);

    ShutDownLibrary();
    EXPECT_FALSE(LibraryStarted());
    EXPECT_EQ(ModulDependentFunctions, nullptr);
    EXPECT_EQ(TableClassRegistry, nullptr);
    EXPECT_EQ(StdDBProviderGetter, nullptr);
    EXPECT_EQ(gRebuildLogHandler, nullptr);
    EXPECT_EQ(Files(), before);
}

TEST_F(LibraryHostTest, ShutdownSavesTxtIniAndClosesEveryDatabaseWithoutLocksLeft) {
    UseDataEnvironment();
    StartLibrary();
    CreateTemplateDatabases();
    SystemInfo()->MachineConfig()->SetObjektDirectory(Project);
    ASSERT_TRUE(WriteText(7, "Mauerwerk"));
    // A database of another folder, opened through the provider and still held.
    const std::string other = Root + "/projects/P2/";
    fs::create_directories(other);
    IStdDB* found = GetAppContext()->FindDataBase(other, gDbTexte->GetDbTyp(), gDbTexte->GetAsObject());
    ASSERT_NE(found, nullptr);
    ASSERT_TRUE(found->DbOpen(nullptr));
    const std::string txtIni = SystemInfo()->MachineConfig()->SysStammDirectory + "TXT.INI";
    GetTxtIni().WriteString("Texte", "Gruss", "Guten Tag");
    EXPECT_FALSE(fs::exists(txtIni)) << "written at the end";
    ASSERT_TRUE(AnyDatabaseOpen());

    ShutDownLibrary();
    EXPECT_NE(ReadFile(txtIni).find("Gruss=Guten Tag"), std::string::npos) << txtIni;
    EXPECT_FALSE(AnyDatabaseOpen()) << "the provider closed what it listed";
    EXPECT_EQ(GetControlStreams().Count(), 0u);
    EXPECT_EQ(SingletonCount(), 0u);
    for (const std::string& file : Files())
        EXPECT_NE(file.back(), '2') << file << ": a lock file is left";
    dynamic_cast<TNonRefCountedObject*>(found)->Release();

    // What was written is there for the next start.
    StartLibrary();
    CreateTemplateDatabases();
    SystemInfo()->MachineConfig()->SetObjektDirectory(Project);
    EXPECT_EQ(ReadText(7), "Mauerwerk");
}

// A check of a database of the data model keeps its rows: a file the host made carries the
// current data version, and an older one is converted by the table objects the host makes on it.
TEST_F(LibraryHostTest, ACheckKeepsTheRowsOfACurrentAndOfAnOlderDatabase) {
    UseDataEnvironment();
    StartLibrary();
    CreateTemplateDatabases();
    SystemInfo()->MachineConfig()->SetObjektDirectory(Project);
    for (const int32_t version : {kCurrentDbVersion, 808}) {
        SCOPED_TRACE(version);
        // The host's start-up set the current version; the older file is made as an old program did.
        if (version != kCurrentDbVersion) DK_SetDbVersionNumber(version);
        ASSERT_TRUE(WriteText(version, "Mauerwerk"));
        DK_SetDbVersionNumber(kCurrentDbVersion);
        EXPECT_EQ(iDK_GetDbVersion(gDbTexte->GetDbHandle()), version);
        GetAppContext()->CloseYDataBases(Project, false);

        TStdDbPtr db(new TStdDb("DB_Texte", CoNimPathType::Create(' '), gDbTexte->GetDbTyp(), kDataModelIndexCount,
                                kDataModelKeyLength));
        db->SetDbPath(Project);
        const auto tables = MakeTablesOf(db->Interface());
        EXPECT_FALSE(tables.empty());
        EXPECT_EQ(db->CheckDB(), 0);
        db.reset();
        EXPECT_EQ(ReadText(version), "Mauerwerk");
        EXPECT_EQ(iDK_GetDbVersion(gDbTexte->GetDbHandle()), kCurrentDbVersion);
        GetAppContext()->CloseYDataBases(Project, false);
        fs::remove_all(Project);
        fs::create_directories(Project);
    }
}


// A database the host makes carries its own info table, so every run over its files keeps the info
// row: the check of a current and of an older file, the currency conversion with and without the
// database lock, and the rebuild. Afterwards the file holds one info row of the current version,
// its info table walks to it by key, and it needs no conversion at the next open.
class InfoRowOfAHostDatabase : public LibraryHostTest {
protected:
    // The texts database of the project as the host's check and rebuild open it.
    TStdDbPtr OpenTexte() {
        TStdDbPtr db(new TStdDb("DB_Texte", CoNimPathType::Create(' '), gDbTexte->GetDbTyp(), kDataModelIndexCount,
                                kDataModelKeyLength));
        db->SetDbPath(Project);
        return db;
    }
    // The info rows of the file, read by the raw walk.
    static std::vector<int32_t> InfoRowVersions(TStdDb& db) {
        std::vector<int32_t> versions;
        if (!db.DbOpen(nullptr)) return versions;
        void* record = nullptr;
        int size = 0;
        for (int rc = db.GetFirstRecord(db.GetDbHandle(), record, size); rc == 0;
             rc = db.GetNextRecord(db.GetDbHandle(), record, size)) {
            const auto* info = static_cast<const t_DbInfo*>(record);
            if (size >= kInfoRecordSize && info->Header.RecTyp == kInfoTableLetter) versions.push_back(info->Version);
        }
        FreeWalkRecord(record);
        return versions;
    }
};

TEST_F(InfoRowOfAHostDatabase, CheckConversionCurrencyConversionAndRebuildKeepTheInfoRow) {
    UseDataEnvironment();
    StartLibrary();
    CreateTemplateDatabases();
    SystemInfo()->MachineConfig()->SetObjektDirectory(Project);
    struct Case {
        const char* run;
        int32_t fileVersion;  // the version the file is made with
        std::function<int(TStdDb&)> operation;
    };
    const Case cases[] = {
        {"check of a current file", kCurrentDbVersion, [](TStdDb& db) { return db.CheckDB(); }},
        {"check of an older file", 808, [](TStdDb& db) { return db.CheckDB(); }},
        {"currency conversion", kCurrentDbVersion, [](TStdDb& db) { return db.WaeCheckDB(); }},
        {"currency conversion without lock", kCurrentDbVersion,
         [](TStdDb& db) {
             int handle = db.GetDbHandle();
             return db.iIO_DbWaeConvert(handle, db.GetDbTyp(), nullptr, nullptr, true, 0);
         }},
        {"rebuild", kCurrentDbVersion, [](TStdDb& db) { return db.RebuildDB(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        if (c.fileVersion != kCurrentDbVersion) DK_SetDbVersionNumber(c.fileVersion);
        ASSERT_TRUE(WriteText(7, "Mauerwerk"));
        DK_SetDbVersionNumber(kCurrentDbVersion);
        GetAppContext()->CloseYDataBases(Project, false);
        {
            TStdDbPtr db = OpenTexte();
            ASSERT_EQ(InfoRowVersions(*db), std::vector<int32_t>{c.fileVersion}) << "the new file's info row: its header's version";
            const auto tables = MakeTablesOf(db->Interface());
            ASSERT_FALSE(tables.empty());
            EXPECT_EQ(c.operation(*db), 0);
        }
        GetAppContext()->CloseYDataBases(Project, false);

        TStdDbPtr db = OpenTexte();
        EXPECT_EQ(InfoRowVersions(*db), std::vector<int32_t>{kCurrentDbVersion});
        TStdTB* info = db->GetTable(kInfoTableLetter);
        EXPECT_NE(info, nullptr) << "the database's own info table";
        if (info) {
            t_DbInfo row;
            info->InitRec(&row);
            std::string filter;
            std::vector<std::string> keys;
            for (std::string key = info->GetFirstKey(&row, '1', '1', filter, true); !key.empty() && keys.size() < 3;
                 key = info->GetNextKey(&row, '1', '1', filter, true))
                keys.push_back(key);
            EXPECT_EQ(keys, std::vector<std::string>{kInfoKey});
            const int32_t version = row.Version;
            EXPECT_EQ(version, kCurrentDbVersion);
        }
        bool allowed = false, needed = true;
        int dbVersion = 0;
        db->IsToConvert(allowed, needed, dbVersion);
        EXPECT_EQ(dbVersion, kCurrentDbVersion);
        EXPECT_FALSE(needed);
        db.reset();
        EXPECT_EQ(ReadText(7), "Mauerwerk");
        GetAppContext()->CloseYDataBases(Project, false);
        fs::remove_all(Project);
        fs::create_directories(Project);
    }
}

}  // namespace
