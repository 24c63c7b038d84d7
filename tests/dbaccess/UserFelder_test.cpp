// The user-field values table over the in-memory database: record and keys, the project language,
// the conversion of old rows, and the routines that delete and copy the rows of one record.

#include "FakeStdDb.h"
#include "StdDbHost.h"
#include "TableHost.h"

#include "dbaccess/c_ClientDataModifierImpl.h"
#include "dbaccess/tb_UserFelder.h"
#include "dbaccess/YDataBases.h"
#include "dbaccess/YTables.h"
#include "dbaccess/std_db.h"
#include "dbkernel/DbStatus.h"
#include "dbkernel/KeyFileFormat.h"
#include "foundation/ConfigServices.h"
#include "foundation/YGlobals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// A single filler, Fillers(1), is also the answer the copy routine gives when no complete copy was
// made, so many tests compare against it.
std::string Fillers(size_t n) { return std::string(n, KeyFiller); }
// The n fillers that end a key as it is handed out: the first of them as #0.
std::string HandedFillers(size_t n) { return n == 0 ? std::string() : '\0' + Fillers(n - 1); }

// A configuration whose project manager has an active project of a language, or none.
class TLanguageConfig : public IConfigServices {
public:
    // Read anew at each call, so a test can change it between two rows through the fixture's
    // config pointer. An empty optional stands for no active project.
    std::optional<uint16_t> Language;
    std::string ObjektstammDirectory() override { return {}; }
    std::string ObjektDirectory() override { return {}; }
    std::string BasisDirectory() override { return {}; }
    std::string GetUserConfigDirectory() override { return {}; }
    bool CodeUmwandlung() override { return false; }
    int16_t IdBasisWae() override { return 1; }
    bool IsOemEditionActive() override { return false; }
    void ForceUserDirectory(std::string&) override {}
    std::optional<int16_t> ActiveProjectCurrency() override { return std::nullopt; }
    std::optional<int16_t> ProjectCurrency(const std::string&) override { return std::nullopt; }
    void ConvertToProjectCurrency(const std::string&, t_WaeBetrag& dest, const t_WaeBetrag& source, bool) override {
        dest = source;
    }
    std::optional<uint16_t> ActiveProjectLanguage() override { return Language; }
};

// A host whose string keys stand trimmed and right-aligned in blanks, as number-like keys do.
class TRightAlignedKeys : public TScriptedHost {
public:
    // Leading blanks go first, then trailing ones, then the text is cut to the width, so the
    // padding count cannot drop below zero. With width 4, " 12 " becomes "12" and then "  12". For
    // text of blanks only, find_last_not_of gives npos, npos + 1 wraps to 0, and the result is
    // width blanks.
    std::string StrToKey(int width, const std::string& text, bool) override {
        const size_t first = text.find_first_not_of(' ');
        std::string k = first == std::string::npos ? std::string() : text.substr(first);
        k = k.substr(0, k.find_last_not_of(' ') + 1).substr(0, static_cast<size_t>(width));
        return std::string(static_cast<size_t>(width) - k.size(), ' ') + k;
    }
};

// A database whose first deletions report success and delete nothing.
class TSurvivingRowsDb : public TFakeStdDb {
public:
    using TFakeStdDb::TFakeStdDb;
    int Survivals = 0;  // deletions that leave the row
    // Counts the deletions that reach this class, both the pretended and the real ones, so a test
    // can tell how often a routine tried.
    int Attempts = 0;
    bool DeleteRec(TStdTB* t) override {
        // Attempts is raised before the comparison: with Survivals = 2, calls 1 and 2 claim
        // success and leave the row, and call 3 is the first to delete.
        if (++Attempts <= Survivals) return true;
        return TFakeStdDb::DeleteRec(t);
    }
};

// A database that refuses to delete the rows of one module.
class TRefusingDb : public TSurvivingRowsDb {
public:
    using TSurvivingRowsDb::TSurvivingRowsDb;
    int32_t RefusedTag = 0;
    bool Refused = false;
    bool DeleteRec(TStdTB* t) override {
        // The module is read from the record the table holds at the moment of the call. Refused is
        // set anew each time, so GetError answers for the latest deletion and a refusal does not
        // stick to later ones.
        Refused = static_cast<t_UserFelder*>(t->GetDbRecord())->IdModul == RefusedTag;
        // A refused deletion ends here and does not count in Attempts.
        return !Refused && TSurvivingRowsDb::DeleteRec(t);
    }
    int GetError() override { return Refused ? kRecordMissing : TSurvivingRowsDb::GetError(); }
};

// The defaulted comparison orders by the fields as declared, module first and then key. Tests
// depend on this: begin() of a set of rows has the lowest module tag and rbegin() the highest. It
// also supplies the equality that comparing whole sets needs.
struct TRow {
    int32_t IdModul;
    std::string Schluessel;
    uint16_t FeldNr;
    uint16_t Sprache;
    std::string Wert;
    auto operator<=>(const TRow&) const = default;
};

// Writes through the table class and not straight into the fake, so whatever the table does on an
// update, such as filling in the language, happens here too. The ASSERT inside needs a void
// function, and when it fails it leaves only this helper, not the calling test.
void AddRow(const std::shared_ptr<IStdDB>& db, int32_t tag, const std::string& schluessel, uint16_t feld,
            uint16_t sprache, const std::string& wert) {
    TStdTBPtr table(new TTbUserFelder(db));
    t_UserFelder r;
    table->InitRec(&r);
    r.IdModul = tag;
    r.Schluessel.Assign(schluessel);
    r.FeldNr = feld;
    r.Sprache = sprache;
    r.Wert.Assign(wert);
    table->UpDateRec(&r, static_cast<char>('1' | kIndexWithRecord), Fillers(1));
    ASSERT_EQ(table->GetLastError(), 0);
}

// Walks index 1 from its first key with an empty filter until an empty key comes back. The rows
// are copied out field by field because r is overwritten by each read.
std::set<TRow> RowsOf(const std::shared_ptr<IStdDB>& db) {
    TStdTBPtr table(new TTbUserFelder(db));
    std::set<TRow> rows;
    std::string filter;
    t_UserFelder r;
    table->InitRec(&r);
    for (std::string k = table->GetFirstKey(&r, '1', '1', filter, true); !k.empty();
         k = table->GetNextKey(&r, '1', '1', filter, true)) {
        const int32_t tag = r.IdModul;
        const uint16_t feld = r.FeldNr, sprache = r.Sprache;
        rows.insert({tag, r.Schluessel.Str(), feld, sprache, r.Wert.Str()});
    }
    return rows;
}

class TDeleteParam : public IClientDataDeleteParam {
public:
    explicit TDeleteParam(std::string key) : FKey(std::move(key)) {}
    void SetSourceKey(const std::string& value) override { FKey = value; }
    std::string GetSourceKey() override { return FKey; }

private:
    std::string FKey;
};
std::shared_ptr<IClientDataDeleteParam> DeleteParam(const std::string& key) {
    return std::make_shared<TDeleteParam>(key);
}

// Swaps two process-wide settings for the length of a test, the configuration services and the
// hook that supplies the user-field databases, and puts both back in the destructor.
class UserFelder : public ::testing::Test {
protected:
    TTableTestHost host;
    TLanguageConfig* config = nullptr;
    std::shared_ptr<IConfigServices> oldConfig;
    // Gives access to the counters and refusals of the object that source holds. It must be
    // declared before source, since members are initialized in the order of declaration. A test
    // that resets source must not use it afterwards.
    TRefusingDb* sourceRaw = new TRefusingDb(kUserFelderDbLetter, kUserFelderDbRecLen);
    TFakeStdDbPtr source{sourceRaw};
    TFakeStdDbPtr target{new TFakeStdDb(kUserFelderDbLetter, kUserFelderDbRecLen)};
    std::vector<std::pair<std::string, std::string>> pointedAt;  // folders the routines asked for
    // Initialized before the constructor body runs, so it keeps the hook that was installed before
    // this fixture replaced it.
    TUserFelderCopyPathsHook oldCopyPaths = UserFelderCopyPaths;

    UserFelder() {
        auto c = std::make_shared<TLanguageConfig>();
        config = c.get();
        oldConfig = SetConfigServices(c);
        // Captures the fixture and looks up source and target only when called, so databases
        // exchanged in the middle of a test are picked up. It must not outlive the fixture, which
        // is why the destructor takes it out.
        UserFelderCopyPaths = [this](const std::string& s, const std::string& t) {
            pointedAt.emplace_back(s, t);
            return TUserFelderDatabases{source->Interface(), target->Interface()};
        };
    }
    ~UserFelder() override {
        UserFelderCopyPaths = oldCopyPaths;
        SetConfigServices(oldConfig);
    }

    static void Add(TFakeStdDb& db, int32_t tag, const std::string& schluessel, uint16_t feld, uint16_t sprache,
                    const std::string& wert) {
        AddRow(db.Interface(), tag, schluessel, feld, sprache, wert);
    }
    static std::set<TRow> Rows(TFakeStdDb& db) { return RowsOf(db.Interface()); }
    std::shared_ptr<IClientDataModifier> Modifier(const std::string& from = "/src/", const std::string& to = "/dst/") {
        auto m = CoClientDataModifier::Create('D', 'D', from);
        m->SetTargetPath(to);
        return m;
    }
    // Module 40100 with key K1 owns two rows. The other two each differ in one part of the owner,
    // the key or the module, and catch a routine that compares only one of them.
    void AddRecordRows() {
        Add(*source, 40100, "K1", 1, 0, "eins");
        Add(*source, 40100, "K1", 2, 7, "zwei");
        Add(*source, 40100, "K2", 1, 0, "anderer Satz");
        Add(*source, 40200, "K1", 1, 0, "anderes Modul");
    }
};

TEST_F(UserFelder, InitialRowHasNoModuleAndAFillerKey) {
    TStdTBPtr table(new TTbUserFelder(source->Interface()));
    EXPECT_EQ(table->GetTbStaticRecLen(), 148);
    EXPECT_EQ(table->GetDbRecLen(), 152);
    EXPECT_EQ(table->GetTbTyp(), 'A');
    t_UserFelder r;
    // Fills the record with a visible pattern first, so a field that InitRec forgets to set does
    // not pass as zero by luck.
    std::memset(static_cast<void*>(&r), 0x55, sizeof r);
    table->InitRec(&r);
    // The unary plus makes a temporary value of the field. EXPECT_EQ takes its arguments by
    // reference and would otherwise bind to the field inside the record.
    EXPECT_EQ(+r.IdModul, NoId);
    EXPECT_EQ(r.Schluessel.Str(), Fillers(1));
    EXPECT_EQ(+r.FeldNr, 0);
    EXPECT_EQ(r.Wert.Str(), "");
    table->SetDbRecord(&r);
    const std::string key = table->GetKeyString('1');
    // 83 characters are 11 for the module, 6 for the field number, 6 for the language and 60 for
    // the owner key. A record without a module shows fillers in the first 11 instead of digits.
    EXPECT_EQ(key.size(), 83u);
    EXPECT_EQ(key.substr(0, 11), Fillers(11));
    EXPECT_EQ(table->GetLenIndex('1'), 83);
    EXPECT_EQ(table->GetLenIndex('2'), 83);
    EXPECT_EQ(table->GetLenIndex('3'), 0);
}

TEST_F(UserFelder, KeysLayTheFieldsOutAndReadThemBack) {
    TStdTBPtr table(new TTbUserFelder(source->Interface()));
    t_UserFelder r;
    table->InitRec(&r);
    r.IdModul = 40100;
    r.Schluessel.Assign("K1");
    r.FeldNr = 12;
    r.Sprache = 3;
    table->SetDbRecord(&r);
    // The owner key is padded to its full 60 characters: 2 of text and 58 fillers.
    const std::string owner = "K1" + Fillers(58);
    const std::string key1 = table->GetKeyString('1');
    const std::string key2 = table->GetKeyString('2');
    EXPECT_EQ(key1, "00000040100" "000012" "000003" + owner);
    // Index 2 has the same parts as index 1, but the owner follows the module directly. All rows
    // of one record therefore share their first 71 characters and lie next to each other in this
    // index.
    EXPECT_EQ(key2, "00000040100" + owner + "000012" "000003");

    // Each index alone must restore all the fields: the record starts out empty, is filled from
    // one key, and must then produce both keys again.
    for (const auto& [index, key] : {std::pair{'1', key1}, std::pair{'2', key2}}) {
        SCOPED_TRACE(index);
        t_UserFelder back;
        table->InitRec(&back);
        table->SetDbRecord(&back);
        ASSERT_TRUE(table->SetKeyString(&back, index, key));
        t_UserFelder& cur = *static_cast<t_UserFelder*>(table->GetDbRecord());
        EXPECT_EQ(+cur.IdModul, 40100);
        EXPECT_EQ(+cur.FeldNr, 12);
        EXPECT_EQ(+cur.Sprache, 3);
        EXPECT_EQ(table->GetKeyString('1'), key1);
        EXPECT_EQ(table->GetKeyString('2'), key2);
    }
}

TEST_F(UserFelder, RowWithoutLanguageTakesTheActiveProjectsLanguage) {
    struct Case {
        std::optional<uint16_t> project;
        uint16_t given;
        uint16_t stored;
    };
    // The project's language steps in only for a row given as 0: with project 5, a 0 is stored as
    // 5 but a 2 stays 2. Without a project the 0 remains.
    const Case cases[] = {{5, 0, 5}, {std::nullopt, 0, 0}, {5, 2, 2}};
    int tag = 1;
    for (const Case& c : cases) {
        config->Language = c.project;
        Add(*source, tag, "K", 1, c.given, "w");
        // Copied by value, because the set is a temporary that is gone at the end of this
        // statement.
        const TRow row = *Rows(*source).begin();  // the lowest tag: the row just written
        EXPECT_EQ(row.Sprache, c.stored) << "project " << c.project.value_or(0) << ", given " << c.given;
        source.reset(new TFakeStdDb(kUserFelderDbLetter, kUserFelderDbRecLen));
        ++tag;
    }
}

TEST_F(UserFelder, OldRowsWidenTheirKeyField) {
    TStdTBPtr table(new TTbUserFelder(source->Interface()));
    t_UserFelder_Pre790 old;
    std::memset(static_cast<void*>(&old), 0, sizeof old);
    old.Header.RecLen = sizeof old;
    old.Header.RecTyp = 'A';
    old.IdModul = 40100;
    // Exactly 40 characters with a distinct last one, so a conversion that loses or shifts the end
    // of the key is noticed.
    old.Schluessel.Assign("Schluessel mit vierzig Zeichen.........!");
    old.FeldNr = 4;
    old.Sprache = 2;
    old.Wert.Assign("Wert");

    for (const int version : {789, 790}) {
        SCOPED_TRACE(version);
        // Convert works in place on the table's own record, so the old row is loaded again for
        // each version. The length is set along with it because the table keeps it separately.
        std::memcpy(table->GetDbRecord(), &old, sizeof old);
        table->SetTbVarRecLen(sizeof old);
        EXPECT_TRUE(table->Convert(version));
        // Only names the memory as the wide layout. For version 790 the bytes are still those of
        // the old record, so that branch compares raw memory and leaves before any field is read
        // through this reference.
        const auto& wide = *static_cast<const t_UserFelder_790*>(table->GetDbRecord());
        if (version == 790) {  // already wide: untouched
            EXPECT_EQ(std::memcmp(table->GetDbRecord(), &old, sizeof old), 0);
            EXPECT_EQ(table->GetTbVarRecLen(), int{sizeof old});
            continue;
        }
        EXPECT_EQ(+wide.Header.RecLen, 105);
        EXPECT_EQ(wide.Header.RecTyp, 'A');
        EXPECT_EQ(+wide.IdModul, 40100);
        EXPECT_EQ(wide.Schluessel.Str(), "Schluessel mit vierzig Zeichen.........!");
        EXPECT_EQ(+wide.FeldNr, 4);
        EXPECT_EQ(+wide.Sprache, 2);
        EXPECT_EQ(wide.Wert.Str(), "Wert");
        // The length the table keeps must follow the one in the record header, 105 in both places.
        EXPECT_EQ(table->GetTbVarRecLen(), 105);
    }
}

TEST_F(UserFelder, DeletingARecordsRowsLeavesOtherRecordsAndModules) {
    AddRecordRows();
    EXPECT_TRUE(DeleteUserFieldRows('2', 40100, Modifier(), DeleteParam("K1")));
    EXPECT_EQ(Rows(*source), (std::set<TRow>{{40100, "K2", 1, 0, "anderer Satz"}, {40200, "K1", 1, 0, "anderes Modul"}}));
    ASSERT_EQ(pointedAt.size(), 1u);
    // The delete asks for its databases once and passes on both folders of the modifier, although
    // only rows of the source are removed.
    EXPECT_EQ(pointedAt[0], std::make_pair(std::string("/src/"), std::string("/dst/")));

    // A record without rows: nothing to do, and that is success.
    EXPECT_TRUE(DeleteUserFieldRows('2', 40100, Modifier(), DeleteParam("K9")));
    EXPECT_EQ(Rows(*source).size(), 2u);
}

TEST_F(UserFelder, DeletionStopsWhenARowCannotBeDeleted) {
    AddRecordRows();
    source->LockDbResult = 717;
    EXPECT_FALSE(DeleteUserFieldRows('2', 40100, Modifier(), DeleteParam("K1")));
    EXPECT_EQ(Rows(*source).size(), 4u);
}

TEST_F(UserFelder, DeletionStopsWhenADeletedRowComesBack) {
    AddRecordRows();
    // Two deletions claim success and leave the row; a loop that only stops on a failed deletion
    // would go on past them and report success with the rows still there.
    sourceRaw->Survivals = 2;
    EXPECT_FALSE(DeleteUserFieldRows('2', 40100, Modifier(), DeleteParam("K1")));
    // After the first claimed deletion the routine meets the same row again and gives up, so the
    // second pretended success is never used.
    EXPECT_EQ(sourceRaw->Attempts, 1);
    EXPECT_EQ(Rows(*source).size(), 4u);
}

TEST_F(UserFelder, CopyWritesTheRecordsRowsUnderTheNewKey) {
    AddRecordRows();
    const std::string last = CopyUserFieldRows('2', 40100, Modifier(), CoClientDataCopyParam::Create("K1", "L7"));
    EXPECT_EQ(Rows(*target), (std::set<TRow>{{40100, "L7", 1, 0, "eins"}, {40100, "L7", 2, 7, "zwei"}}));
    // The copy answers the index 1 key of the last row it wrote: module 40100, field 2, language 7
    // and the new owner L7, filled up to 60 characters.
    EXPECT_EQ(last, "00000040100" "000002" "000007" "L7" + HandedFillers(58));
    EXPECT_EQ(Rows(*source).size(), 4u);  // the source keeps its rows

    // Nothing to copy is answered with the single filler, and the rows copied earlier stay as they
    // are.
    EXPECT_EQ(CopyUserFieldRows('2', 40100, Modifier(), CoClientDataCopyParam::Create("K9", "L9")), Fillers(1));
    EXPECT_EQ(Rows(*target).size(), 2u);
}

TEST_F(UserFelder, SourceKeyInsideTheOwnerKeyIsReplacedInPlace) {
    auto aligned = std::make_shared<TRightAlignedKeys>();
    ModulDependentFunctions = aligned;
    Add(*source, 40100, "  12", 1, 0, "w");  // filed under record "12"
    Add(*source, 40100, "  13", 1, 0, "x");
    CopyUserFieldRows('2', 40100, Modifier(), CoClientDataCopyParam::Create("12", "345"));
    // Only the source key is exchanged and the two blanks before it stay, so "  12" becomes "
    // 345". The row under "  13" does not belong to the record and is not copied.
    EXPECT_EQ(Rows(*target), (std::set<TRow>{{40100, "  345", 1, 0, "w"}}));

    // The field keeps its first 60 characters.
    Add(*source, 40200, std::string(58, ' ') + "12", 1, 0, "y");
    CopyUserFieldRows('2', 40200, Modifier(), CoClientDataCopyParam::Create("12", "345"));
    // 58 blanks and "345" make 61 characters, so the 5 is cut off. Module 40200 sorts behind
    // 40100, which makes the new row the last of the set.
    EXPECT_EQ(Rows(*target).rbegin()->Schluessel, std::string(58, ' ') + "34");
}

// Rows that could not all be read are neither all deleted nor all copied: the delete answers False,
// the copy answers as for nothing copied, the rows handled stay handled, and the host's log names
// the status and how many.
TEST_F(UserFelder, AReadOfTheRowsThatFailsIsNoEndOfThem) {
    const auto k1 = [](int32_t feld) {
        return TRow{40100, "K1", static_cast<uint16_t>(feld), static_cast<uint16_t>(feld == 1 ? 0 : 7),
                    feld == 1 ? "eins" : "zwei"};
    };
    struct Case {
        const char* what;
        // Counts reads from 1, and 0 lets them all succeed. With 2, one row is handled before the
        // failure.
        int failAt;
        bool deleted;              // the answer of the delete
        std::set<TRow> left;       // of the record's rows after the delete
        bool copiedAll;            // the copy answers the last key written
        size_t copied;             // rows in the target after the copy
        const char* logged;        // the end of the log line, "" for none
    } cases[] = {
        {"no read fails", 0, true, {}, true, 2, ""},
        {"the first read fails", 1, false, {k1(1), k1(2)}, false, 0, "(0 rows "},
        {"a later read fails", 2, false, {k1(1)}, false, 1, "(1 rows "},
    };
    const std::string status = std::string(": 4320 ") + TDBErrorTranslate().GetErrorString(4320);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The object behind this pointer is about to be replaced by a plain fake, so it is cleared
        // rather than left pointing at the old one.
        sourceRaw = nullptr;
        source.reset(new TFakeStdDb(kUserFelderDbLetter, kUserFelderDbRecLen));
        target.reset(new TFakeStdDb(kUserFelderDbLetter, kUserFelderDbRecLen));
        AddRecordRows();
        host.Host->DebugLines.clear();

        // Set only after the rows are in place and removed before they are counted, so that only
        // the reads of the routine under test run against the script. The delete below gets a
        // script of its own, whose count starts anew.
        source->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = c.failAt});
        const std::string last = CopyUserFieldRows('2', 40100, Modifier(), CoClientDataCopyParam::Create("K1", "L7"));
        source->ReadScript.reset();
        EXPECT_EQ(last != Fillers(1), c.copiedAll);
        EXPECT_EQ(Rows(*target).size(), c.copied);

        source->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = c.failAt});
        EXPECT_EQ(DeleteUserFieldRows('2', 40100, Modifier(), DeleteParam("K1")), c.deleted);
        source->ReadScript.reset();
        std::set<TRow> left;
        for (const TRow& row : Rows(*source))
            if (row.IdModul == 40100 && row.Schluessel == "K1") left.insert(row);
        EXPECT_EQ(left, c.left);

        const auto& log = host.Host->DebugLines;
        if (!*c.logged) {
            EXPECT_TRUE(log.empty());
            continue;
        }
        // One line from the copy and one from the delete, in the order of the calls. The size is
        // asserted because the lines are indexed next.
        ASSERT_EQ(log.size(), 2u);
        // The logged key begins as in index 2, with the module followed directly by the owner.
        EXPECT_TRUE(log[0].starts_with("CopyUserFieldRows \"00000040100K1")) << log[0];
        EXPECT_NE(log[0].find(status), std::string::npos) << log[0];
        EXPECT_TRUE(log[0].ends_with(std::string(c.logged) + "copied)")) << log[0];
        EXPECT_TRUE(log[1].starts_with("DeleteUserFieldRows \"00000040100K1")) << log[1];
        EXPECT_TRUE(log[1].ends_with(std::string(c.logged) + "deleted)")) << log[1];
    }
}

TEST_F(UserFelder, WithoutUserFieldDatabasesNothingIsReached) {
    UserFelderCopyPaths = nullptr;
    EXPECT_FALSE(DeleteUserFieldRows('2', 40100, Modifier(), DeleteParam("K1")));
    EXPECT_EQ(CopyUserFieldRows('2', 40100, Modifier(), CoClientDataCopyParam::Create("K1", "L1")), Fillers(1));
}

// --- The client data of a record: its user-field rows per module of its table identity ---

class ClientData : public UserFelder {
protected:
    // Switches copying on and remembers the former value in one step.
    bool oldCopyEnabled = std::exchange(ClientDataCopyEnabled, true);
    std::vector<std::string> bmCopies;  // source keys the Bm copy was asked for
    // One filler lets the copy of the client data go on, while an empty string counts as failure.
    // The hook reads this at each call, so a test can change the answer later.
    std::string bmAnswer = std::string(1, KeyFiller);

    ClientData() {
        CopyBmLocationsHook = [this](char, const std::shared_ptr<IClientDataModifier>&,
                                 const std::shared_ptr<IClientDataCopyParam>& param) {
            bmCopies.push_back(param->GetSourceKey());
            return bmAnswer;
        };
    }
    ~ClientData() override {
        CopyBmLocationsHook = nullptr;
        ClientDataCopyEnabled = oldCopyEnabled;
    }
    // Rows of record K1 under both modules of identity 'D' 'D', a row of another record and one of
    // a module of another table.
    void AddClientRows() {
        Add(*source, 14000, "K1", 1, 0, "a");
        Add(*source, 43300, "K1", 2, 0, "b");
        Add(*source, 43300, "K2", 2, 0, "c");
        Add(*source, 40100, "K1", 3, 0, "d");
    }
    std::shared_ptr<IClientDataModifier> Copier(char db = 'D', char tb = 'D') {
        auto m = CoClientDataModifier::Create(db, tb, "/src/");
        m->SetTargetPath("/dst/");
        return m;
    }
};

TEST_F(ClientData, CopyTakesTheRowsOfEveryModuleOfTheIdentity) {
    AddClientRows();
    EXPECT_TRUE(Copier()->CopyClientData(CoClientDataCopyParam::Create("K1", "N1")));
    EXPECT_EQ(Rows(*target), (std::set<TRow>{{14000, "N1", 1, 0, "a"}, {43300, "N1", 2, 0, "b"}}));
    // The Bm copy is asked once for the record, although rows of two modules are copied.
    EXPECT_EQ(bmCopies, std::vector<std::string>{"K1"});
}

TEST_F(ClientData, BmStepGatesTheUserFieldsAndIsSkippedWhileCopyingIsDisabled) {
    AddClientRows();
    bmAnswer.clear();  // the Bm copy failed
    EXPECT_FALSE(Copier()->CopyClientData(CoClientDataCopyParam::Create("K1", "N1")));
    // The Bm step comes first, and its failure keeps even the first user-field row from being
    // written.
    EXPECT_TRUE(Rows(*target).empty());

    // bmAnswer is still empty here, so a successful copy shows that the Bm step was not consulted
    // at all. The user fields are copied regardless of the switch.
    ClientDataCopyEnabled = false;
    bmCopies.clear();
    EXPECT_TRUE(Copier()->CopyClientData(CoClientDataCopyParam::Create("K1", "N1")));
    EXPECT_TRUE(bmCopies.empty());
    EXPECT_EQ(Rows(*target).size(), 2u);
}

TEST_F(ClientData, IdentityWithoutModulesHasNoClientData) {
    AddClientRows();
    auto modifier = Copier('Q', 'Q');
    // Without modules both calls succeed at once, and not even the Bm copy is asked.
    EXPECT_TRUE(modifier->CopyClientData(CoClientDataCopyParam::Create("K1", "N1")));
    EXPECT_TRUE(modifier->DeleteClientData(DeleteParam("K1")));
    EXPECT_TRUE(bmCopies.empty());
    EXPECT_TRUE(Rows(*target).empty());
    EXPECT_EQ(Rows(*source).size(), 4u);
}

TEST_F(ClientData, MovedTableFindsTheModulesOfItsNewIdentity) {
    auto modifier = CoClientDataModifier::Create('A', 'I', "/src/");
    // The identity is translated when the modifier is created: 'A' 'I' answers as 'U' 'J', and the
    // modules are looked up under that pair.
    EXPECT_EQ(modifier->GetTableIdent()->GetDbKz(), 'U');
    EXPECT_EQ(modifier->GetTableIdent()->GetTbKz(), 'J');
    Add(*source, 40666, "K1", 1, 0, "a");
    EXPECT_TRUE(modifier->DeleteClientData(DeleteParam("K1")));
    EXPECT_TRUE(Rows(*source).empty());
}

TEST_F(ClientData, DeleteRemovesTheKeysRowsOfEveryModule) {
    AddClientRows();
    EXPECT_TRUE(Copier()->DeleteClientData(DeleteParam("K1")));
    // The row of module 40100 stays although its key is K1 too, because that module does not
    // belong to identity 'D' 'D'.
    EXPECT_EQ(Rows(*source), (std::set<TRow>{{43300, "K2", 2, 0, "c"}, {40100, "K1", 3, 0, "d"}}));
}

TEST_F(ClientData, DeleteReportsAFailedModuleAndStillDeletesTheOthers) {
    AddClientRows();
    // Module 14000 refuses and keeps its row, yet the K1 row of module 43300 is gone afterwards.
    // The failure shows only in the overall answer.
    sourceRaw->RefusedTag = 14000;
    EXPECT_FALSE(Copier()->DeleteClientData(DeleteParam("K1")));
    EXPECT_EQ(Rows(*source),
              (std::set<TRow>{{14000, "K1", 1, 0, "a"}, {43300, "K2", 2, 0, "c"}, {40100, "K1", 3, 0, "d"}}));
}

TEST_F(ClientData, ModifierForACopyTakesTheTablesIdentityFoldersAndCache) {
    TFakeStdDbPtr db{new TFakeStdDb('A', 200)};
    TStdTBPtr table(new TTbTest(db->Interface(), 'I', 200, kTestRecordSize));
    auto cache = GetKeyMappingCache();
    auto modifier = CoClientDataModifier::Create(table->AsInterface<IStdTB>(), "/a/", "/b/", cache);
    EXPECT_EQ(modifier->GetTableIdent()->GetDbKz(), 'U');
    EXPECT_EQ(modifier->GetTableIdent()->GetTbKz(), 'J');
    EXPECT_EQ(modifier->GetSourcePath(), "/a/");
    EXPECT_EQ(modifier->GetTargetPath(), "/b/");
    EXPECT_EQ(modifier->GetKeyMappingCache(), cache);
}

// --- On the database object: the user-field copy-path pair bound to two data folders ---

TEST(UserFelderOnTheDatabase, RecordsRowsAreCopiedAndDeletedBetweenDataFolders) {
    stddbtest::StdDbHost host;
    // The table of database types is global, so the entry is saved here and put back as the last
    // step of the test.
    const TDatabaseTypeEntry savedType = GetDatabaseType(kUserFelderDbLetter);
    TDatabaseTypeEntry entry;
    entry.Registered = true;
    entry.Extension = std::string(".Y") + kUserFelderDbLetter;
    entry.KeyLength = kMaxKeyLen;  // the key length the host registers for every database kind
    entry.Locking = true;
    SetDatabaseType(kUserFelderDbLetter, entry);
    DK_SetLockingType(kUserFelderDbLetter, true);
    const std::string src = host.File("quelle/"), dst = host.File("ziel/");
    std::filesystem::create_directories(src);
    std::filesystem::create_directories(dst);
    TStdDbPtr templateDb(new TStdDb("UF", CoNimPathType::Create(' '), kUserFelderDbLetter, '2', kMaxKeyLen));
    templateDb->SetDbRecLen(kUserFelderDbRecLen);
    // The function refers to the local templateDb, so CopyPathTemplates has to be emptied before
    // that pointer is released at the end.
    CopyPathTemplates.UserFelder = [&templateDb] { return templateDb.get(); };

    SetUserFelderCopyPaths(src, dst);
    ASSERT_NE(gDbUserFelder, nullptr);
    AddRow(gDbUserFelder->Interface(), 14000, "K1", 1, 0, "a");
    AddRow(gDbUserFelder->Interface(), 43300, "K1", 2, 0, "b");
    AddRow(gDbUserFelder->Interface(), 43300, "K2", 2, 0, "c");

    auto modifier = CoClientDataModifier::Create('D', 'D', src);
    modifier->SetTargetPath(dst);
    EXPECT_TRUE(modifier->CopyClientData(CoClientDataCopyParam::Create("K1", "N1")));
    EXPECT_TRUE(modifier->DeleteClientData(DeleteParam("K1")));
    EXPECT_EQ(gDbUserFelder->GetDbPath(), src);
    EXPECT_EQ(gDbUserFelderDst->GetDbPath(), dst);

    // Read back through databases of their own.
    TStdDbPtr source(MakeCopyPathDatabase(*templateDb));
    source->SetDbPath(src);
    TStdDbPtr target(MakeCopyPathDatabase(*templateDb));
    target->SetDbPath(dst);
    EXPECT_EQ(RowsOf(source->Interface()), (std::set<TRow>{{43300, "K2", 2, 0, "c"}}));
    EXPECT_EQ(RowsOf(target->Interface()), (std::set<TRow>{{14000, "N1", 1, 0, "a"}, {43300, "N1", 2, 0, "b"}}));

    source.reset();
    target.reset();
    // Each global pointer is set to null before its object is released, so it never points at a
    // database that is gone.
    for (TStdDb** db : {&gDbUserFelder, &gDbUserFelderDst}) std::exchange(*db, nullptr)->Release();
    CopyPathTemplates = {};
    templateDb.reset();
    SetDatabaseType(kUserFelderDbLetter, savedType);
}

}  // namespace
