/*
 * Checks three small classes: the table kinds with their letters, names and file extensions, the
 * path types with their folders, and a connector that holds a database. The kind tests run over
 * one table of expected rows and build objects both from the letter and from the kind. The path
 * tests replace the process-wide source of machine folders with a map for the length of a test, so
 * the paths do not depend on the machine. Creating a kind or path object from an unknown key
 * raises nothing; the getters raise, and the tests compare the exact message.
 */
#include "dbaccess/NimDBType.h"

#include "platform/exception.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct KindRow {
    char letter;
    TNimDBFileTyp kind;
    int ordinal;
    const char* name;
    const char* description;
};

const KindRow kKinds[] = {
    {'A', dfLV, 1, "DB_LV", "LV Tabellen"},
    {'B', dfKat, 2, "DB_Kat", "Katalog Tabellen"},
    {'C', dfTexte, 3, "DB_Texte", "Text Tabellen"},
    {'D', dfTolvy, 4, "DB_Tolvy", "TOLVY Tabellen"},
    {'E', dfStamm, 11, "DB_Stamm", "Allgemeien Stammdaten Tabellen"},
    {'F', dfStruct, 19, "DB_Struct", "Strukturverwaltung Tabellen CORVID"},
    {'H', dfAnsatz, 9, "DB_Ansatz", "Berechnungs-Ansatz Tabellen"},
    {'I', dfContro, 18, "DB_Contro", "Rechetverwaltung Tabellen"},
    {'K', dfKP, 8, "DB_KP", "Kalkulations Projekt Tabellen"},
    {'L', dfGlobData, 12, "DB_GlobData", "DB übergreifende Tabellen"},
    {'M', dfLvEx, 5, "DB_LvEx", "Zusätzliche LV Tabellen"},
    {'N', dfRv, 6, "DB_Rv", "Rechnungsverwaltung Tabellen"},
    {'R', dfKR, 7, "DB_KR", "Kalkulations Repräsentanten Tabellen"},
    {'S', dfUP, 14, "DB_UP", "Kalkulation Unterpositionen Tabellen"},
    {'T', dfYPR, 20, "DB_YPR", "Preisverwaltung Tabellen"},
    {'U', dfYOffice, 10, "DB_YOffice", "Adressverwaltungs Tabellen"},
    {'W', dfYProjekt, 17, "DB_YProjekt", "Projektverwaltung Tabellen"},
    {'X', dfUserFelder, 15, "DB_UserFelder", "Userfelder Werte Tabellen"},
    {'Y', dfUserFelderDef, 16, "DB_UserFelderDef", "Userfelder Definitions Tabellen"},
};

// Fails both when the call returns and when the message differs. An exception of another type is
// not caught here and fails the test as a whole.
void ExpectIllegalKind(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "illegal DB File type key");
    }
}

TEST(NimDBType, LetterAndKindAgreeForEveryKind) {
    for (const auto& row : kKinds) {
        SCOPED_TRACE(row.letter);
        EXPECT_EQ(static_cast<int>(row.kind), +row.ordinal);
        // One object comes from the letter and one from the kind, so both directions of the
        // mapping must give the same five answers.
        for (const auto& t : {CoNimDBType::Create(row.letter), CoNimDBType::Create(row.kind)}) {
            EXPECT_EQ(t->GetKey(), +row.letter);
            EXPECT_EQ(t->GetDBFileTyp(), +row.kind);
            EXPECT_EQ(t->GetDBName(), +row.name);
            EXPECT_EQ(t->GetDBDescription(), +row.description);
            // The std::string is needed, since a literal plus a char would move the pointer
            // instead of appending. For 'A' the result is ".YA".
            EXPECT_EQ(t->GetDBExtentionBase(), std::string(".Y") + row.letter);
        }
    }
}

TEST(NimDBType, LettersWithoutKindKeepTheirLetterButHaveNoName) {
    // These seven capitals are the ones with no row in kKinds; together with its 19 rows they
    // cover A to Z.
    for (char letter : std::string("GJOPQVZ")) {
        auto t = CoNimDBType::Create(letter);
        EXPECT_EQ(t->GetKey(), letter);
        EXPECT_EQ(t->GetDBFileTyp(), dfNONE);
        EXPECT_EQ(t->GetDBExtentionBase(), std::string(".Y") + letter);
        ExpectIllegalKind([&] { t->GetDBName(); });
        ExpectIllegalKind([&] { t->GetDBDescription(); });
    }
}

// Here the extension raises too, whereas an unused letter still gives one: it is formed from the
// letter, and these kinds have none.
TEST(NimDBType, KindsWithoutLetterRaise) {
    for (TNimDBFileTyp kind : {dfPR, dfNONE}) {
        auto t = CoNimDBType::Create(kind);
        ExpectIllegalKind([&] { t->GetKey(); });
        ExpectIllegalKind([&] { t->GetDBName(); });
        ExpectIllegalKind([&] { t->GetDBExtentionBase(); });
    }
}

class NimPathType : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda captures this fixture, so TearDown must put the previous source back before
        // the fixture is destroyed. A name that is not in the map yields an empty string.
        previous = SetMachineFolderSource([this](std::string_view name) { return folders[std::string(name)]; });
    }
    void TearDown() override { SetMachineFolderSource(std::move(previous)); }
    std::map<std::string, std::string> folders;
    TMachineFolderSource previous;
};

TEST_F(NimPathType, MachineFoldersBySourceName) {
    // The reported source is a text of its own and need not equal the folder name asked for: 'Y'
    // reads "SysStammDirectory" but reports "SystemDirectory plus SYS".
    struct Row {
        char key;
        const char* folderName;
        const char* source;
    } rows[] = {
        {'F', "FormularDirectory", "Formulardirectory"}, {'K', "KatalogDirectory", "KatalogDirectory"},
        {'O', "ObjektDirectory", "ObjektDirectory"},     {'S', "SystemDirectory", "SystemDirectory"},
        {'U', "StammDatenDirectory", "StammdatenDirectory"},
        {'Y', "SysStammDirectory", "SystemDirectory plus SYS"},
    };
    // All folders are filled before the first check, each with its own path, so a key that read
    // the wrong folder would show another key's letter.
    for (const auto& r : rows) folders[r.folderName] = std::string("/data/") + r.key + "/";
    for (const auto& r : rows) {
        auto p = CoNimPathType::Create(r.key);
        EXPECT_EQ(p->GetKey(), +r.key);
        EXPECT_EQ(p->GetPath(), std::string("/data/") + r.key + "/");
        EXPECT_EQ(p->GetPathSource(), +r.source);
    }
    EXPECT_EQ(CoNimPathType::Create('B')->GetPathSource(), "GetClipBlockDirectory");
    EXPECT_EQ(CoNimPathType::Create('C')->GetPathSource(), "GetClipDirectory");
}

TEST_F(NimPathType, ProjectFolderIsReadAnewOnEveryCall) {
    // The same object is asked twice, so a path kept from creation or from the first call would
    // fail the second check.
    auto p = CoNimPathType::Create('O');
    folders["ObjektDirectory"] = "/p/one/";
    EXPECT_EQ(p->GetPath(), "/p/one/");
    folders["ObjektDirectory"] = "/p/two/";
    EXPECT_EQ(p->GetPath(), "/p/two/");
}

TEST_F(NimPathType, UnknownKeysRaise) {
    // The lower-case 'o' shows that case counts, as 'O' is a valid key.
    for (char key : {' ', 'A', 'o', '\0'}) {
        auto p = CoNimPathType::Create(key);
        for (int which = 0; which < 2; ++which) {
            try {
                which ? p->GetPathSource() : p->GetPath();
                ADD_FAILURE() << "no exception for '" << key << "'";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), "illegal path type key");
            }
        }
    }
}

TEST_F(NimPathType, AssignTakesTheKey) {
    // The object starts with a key that has no path, so the 'K' can only come from Assign.
    auto p = CoNimPathType::Create(' ');
    p->Assign(CoNimPathType::Create('K'));
    EXPECT_EQ(p->GetKey(), 'K');
}

TEST(StdDBConnector, TellsWhetherTheDatabaseIsThere) {
    struct Db : IInterface {} db;
    auto c = coStdDBConnector::Create(&db);
    EXPECT_TRUE(c->IsConnected());
    EXPECT_EQ(c->GetDatabase(), &db);
    c->SetDatabase(nullptr);
    EXPECT_FALSE(c->IsConnected());
    EXPECT_FALSE(coStdDBConnector::Create(nullptr)->IsConnected());
}

}  // namespace
