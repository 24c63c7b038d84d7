// The project list tables: keys, defaults and fills on save, the project's delete cascade (which
// deletes nothing when the project's row cannot be read), conversion helpers and the usage stamp.

#include "TablesTestHost.h"

#include "config/c_ProjectMonitor.h"
#include "dbaccess/RcrdHeader.h"
#include "dbaccess/TableWalk.h"
#include "foundation/KeyTexts.h"
#include "foundation/ProjectTableServices.h"
#include "platform/guid.h"
#include "tables/HostChoices.h"
#include "tables/general/tb_YProjekt.h"
#include "tables/general/tb_YProjektSpezial.h"
#include "tables/general/tb_YProjektSummary.h"
#include "tables/general/tb_ZugriffsRecht.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

namespace {

// Fixture for the three project tables. They all sit on one fake database, which is also put into
// the global gDbYProjekt, so the rows a test stores and the rows the delete cascade touches are
// the same ones.
class YProjekt : public TablesTest {
protected:
    TFakeStdDbPtr ProjektDb{new TFakeStdDb('W', kYProjektDbRecLen)};
    TStdTBPtr Projekt, Summary, Spezial;

    // The order matters: the base host comes up first, then the global handle, and only then the
    // tables, which are created from that handle.
    void SetUp() override {
        TablesTest::SetUp();
        gDbYProjekt = ProjektDb->Interface();
        Projekt.reset(TTbYProjekt::Create(gDbYProjekt));
        Summary.reset(TTbYProjektSummary::Create(gDbYProjekt));
        Spezial.reset(TTbYProjektSpezial::Create(gDbYProjekt));
    }
    // Undoes SetUp backwards: the tables go before the database handle they were created from, and
    // the host goes last.
    void TearDown() override {
        Projekt.reset();
        Summary.reset();
        Spezial.reset();
        gDbYProjekt.reset();
        TablesTest::TearDown();
    }
    // Only builds the record in memory; a test must pass it to Store to get a row. InitRec runs
    // first, so every field not set here holds its table default.
    t_YProjekt NewProject(int32_t id, const std::string& number, const std::string& folder = "") {
        t_YProjekt r;
        Projekt->InitRec(&r);
        r.Id = id;
        r.PjNr = number;
        r.Pfad = folder;
        return r;
    }
    // Takes the record by value, so anything the save writes into it stays out of the caller's
    // copy. The key is the id padded to 11 digits, for example 00000000042.
    void Store(t_YProjekt r) { Projekt->UpDateRec(&r, '1', IntToKey(11, r.Id)); }
    // Writes one summary and one special row under the project's id. No project row is needed, so
    // a test can also create dependants that have no project.
    void StoreDependants(int32_t id) {
        t_YProjektSummary s;
        Summary->InitRec(&s);
        s.IdPrj = id;
        Summary->UpDateRec(&s, '1', IntToKey(11, id));
        t_YProjektSpezial p;
        Spezial->InitRec(&p);
        p.IdPrj = id;
        Spezial->UpDateRec(&p, '1', IntToKey(11, id));
    }
    // Lists the keys a table holds by walking index 1 until an empty key marks the end. The
    // scratch record is sized from the table itself, so the helper works for each of the record
    // types used here.
    static std::vector<std::string> Keys(TStdTB& table) {
        std::vector<std::string> keys;
        std::vector<uint8_t> r(static_cast<size_t>(table.GetTbStaticRecLen()) + 64, 0);
        table.InitRec(r.data());
        std::string filter;
        for (std::string k = table.GetFirstKey(r.data(), '1', '1', filter, true); !k.empty();
             k = table.GetNextKey(r.data(), '1', '1', filter, true))
            keys.push_back(Shown(k));
        return keys;
    }
};

TEST_F(YProjekt, KeysOfEveryIndex) {
    t_YProjekt r = NewProject(42, "P-17");
    r.PjTyp = 'V';
    r.SortNr = 17;
    // This single call comes before all the key reads below: the loop asks for the keys of four
    // indexes without setting the record again.
    Projekt->SetKeyString(&r, char('1' | 0x80), "");
    struct Case {
        char index;
        const char* key;
        int length;
    };
    // Index 2 is the project type followed by the sort number in six digits, so 'V' and 17 give
    // V000017. Index 4 is the sort number alone, and index 3 is the project number filled up with
    // blanks to 20 characters.
    for (const Case c : {Case{'1', "00000000042", 11}, Case{'2', "V000017", 7}, Case{'3', "P-17                ", 20},
                         Case{'4', "000017", 6}}) {
        EXPECT_EQ(Shown(Projekt->GetKeyString(c.index)), c.key) << c.index;
        EXPECT_EQ(Projekt->GetLenIndex(c.index), c.length) << c.index;
    }
    EXPECT_EQ(Projekt->GetMaxIndex(), '4');
    EXPECT_EQ(Summary->GetLenIndex('1'), 11);
    EXPECT_EQ(Spezial->GetMaxIndex(), '1');
}

TEST_F(YProjekt, DefaultsAndWhatASaveFillsIn) {
    t_YProjekt p;
    Projekt->InitRec(&p);
    EXPECT_EQ(p.Id, NoId);
    EXPECT_EQ(p.SortNr, 64000);
    EXPECT_EQ(p.ID_PjHaupt, NoId);
    EXPECT_EQ(p.Flag160, 1);
    EXPECT_EQ(p.ZArt, '9');
    EXPECT_EQ(p.PjTyp, 'P');
    EXPECT_TRUE(IsEqualGUID(p.Guid.Get(), GUID_NULL));
    // The GUID is still null here, so this first validation draws one. The second call must leave
    // it alone, or a project would change its GUID with each save.
    EXPECT_TRUE(Projekt->ValidateRecordBeforeUpdate(&p));
    const TGUID given = p.Guid.Get();
    EXPECT_FALSE(IsEqualGUID(given, GUID_NULL));
    Projekt->ValidateRecordBeforeUpdate(&p);
    EXPECT_TRUE(IsEqualGUID(p.Guid.Get(), given));  // one it has is kept

    t_YProjektSummary s;
    Summary->InitRec(&s);
    EXPECT_EQ(s.IdWaehrung, -1);
    // One entry gets its own currency beforehand, to tell filling gaps from overwriting: once the
    // summary has currency 5, entry 0 keeps its 3 and the entries still at -1 become 5.
    s.Summen[0].IdWaehrung = 3;
    Summary->ValidateRecordBeforeUpdate(&s);  // no summary currency: nothing changes
    EXPECT_EQ(s.Summen[1].IdWaehrung, -1);
    s.IdWaehrung = 5;
    Summary->ValidateRecordBeforeUpdate(&s);
    EXPECT_EQ(s.Summen[0].IdWaehrung, 3);
    for (size_t i = 1; i < 12; ++i) EXPECT_EQ(s.Summen[i].IdWaehrung, 5) << i;

    auto& spezialTable = static_cast<TTbYProjektSpezial&>(*Spezial);
    // These members of the table object, not the record, are the source of what validation fills
    // in. Two of the texts are longer than what arrives in the record: DEU ends up as DE and P01X
    // as P01.
    spezialTable.FKzLand = "DEU";
    spezialTable.FSAPSystem = "P01X";
    spezialTable.FMandant = 100;
    t_YProjektSpezial sp;
    Spezial->InitRec(&sp);
    EXPECT_EQ(sp.Code52.Str(), "EX");
    EXPECT_EQ(sp.Code55.Str(), "0000");
    EXPECT_EQ(+sp.Mandant, -1);
    EXPECT_TRUE(Spezial->ValidateRecordBeforeUpdate(&sp));
    EXPECT_EQ(sp.KzLand.Str(), "DE");
    EXPECT_EQ(sp.SAPSystem.Str(), "P01");
    EXPECT_EQ(+sp.Mandant, 100);

    // The caller chooses the key of a summary: no new id is drawn.
    StoreDependants(42);
    EXPECT_EQ(Keys(*Summary), std::vector<std::string>{"00000000042"});
    EXPECT_EQ(Keys(*Spezial), std::vector<std::string>{"00000000042"});
}

TEST_F(YProjekt, CheckProgramsOfTheThreeRecords) {
    TStandInTable<struct Person> person("TTbYPerson");
    TRecordingCheck check;
    check.ClassNames[typeid(TTbYProjekt)] = "TTbYProjekt";
    check.ClassNames[person.Class] = "TTbYPerson";
    check.Existing = {{"TTbYProjekt", 3}};
    // The first record is the state about to be saved, the second the state before it. Their
    // differing ids, 8 and 7, show up in the recorded call "checkid Id 8 after 7".
    auto record = NewNimRecord<TSpecRecord>(TTbYProjekt::Spec());
    auto before = NewNimRecord<TSpecRecord>(TTbYProjekt::Spec());
    t_YProjekt r = NewProject(8, "P-8");
    r.ID_PjHaupt = 3;
    r.ID_PjLeiter = 77;
    r.ZArt = '8';
    r.PjTyp = 'K';
    std::memcpy(record->GetRecordPointer(), &r, sizeof r);
    t_YProjekt p = NewProject(7, "P-7");
    std::memcpy(before->GetRecordPointer(), &p, sizeof p);
    Projekt->DoValidateRecord(check, record, before);
    // Validation corrects the record's own buffer, not the local struct, so the result has to be
    // copied back before it can be checked.
    std::memcpy(&r, record->GetRecordPointer(), sizeof r);
    EXPECT_EQ(r.ID_PjHaupt, 3);
    EXPECT_EQ(+r.ID_PjLeiter, NoId);  // no such person
    EXPECT_EQ(r.ZArt, '9');          // outside its domain
    EXPECT_EQ(r.PjTyp, 'K');
    // The order of the checks is compared too, not just their presence. The number after "def" is
    // what a failed reference falls back to, as ID_PjLeiter does above.
    EXPECT_EQ(check.Calls, (std::vector<std::string>{"id 8", "checkid Id 8 after 7",
                                                     "fk ID_PjHaupt 3 def 2147483647 W TTbYProjekt",
                                                     "fk ID_PjLeiter 77 def 2147483647 U TTbYPerson",
                                                     "domain ZArt '8' def '9'", "domain PjTyp 'K' def 'P' list PjTyp"}));

    // The recorder keeps adding to its list, so the calls of the project record must go before the
    // summary's are compared.
    check.Calls.clear();
    auto summary = NewNimRecord<TSpecRecord>(TTbYProjektSummary::Spec());
    t_YProjektSummary s;
    Summary->InitRec(&s);
    s.IdPrj = 4;
    std::memcpy(summary->GetRecordPointer(), &s, sizeof s);
    // There is no earlier state here, and the expected calls contain no "checkid" line.
    Summary->DoValidateRecord(check, summary, nullptr);
    std::memcpy(&s, summary->GetRecordPointer(), sizeof s);
    EXPECT_EQ(s.IdPrj, NoId);  // project 4 does not exist
    EXPECT_EQ(check.Calls, (std::vector<std::string>{"id 4", "fk IdPrj 4 def 2147483647 W TTbYProjekt",
                                                     "isdefault IdPrj"}));
}

TEST_F(YProjekt, DeletingAProjectTakesItsOwnDependantsOnly) {
    Store(NewProject(42, "P-42"));
    Store(NewProject(43, "P-43"));
    StoreDependants(42);
    StoreDependants(43);
    // Access rights on both projects, and one on the LV with the same id, which stays.
    TStdTBPtr rights(TTbZugriffsRecht::Create(gDbYProjekt));
    // The key is id, kind and user in a row, so the rights of project 42 and of LV 42 share their
    // first 11 digits. A cascade that matched on the id alone would also take
    // 00000000042L00000000007.
    for (auto [id, kind, user] : {std::tuple{42, 'P', 7}, std::tuple{42, 'P', 8}, std::tuple{43, 'P', 7},
                                  std::tuple{42, 'L', 7}}) {
        t_ZugriffsRecht right;
        rights->InitRec(&right);
        right.IdBezug = id;
        right.KzBezug = kind;
        right.IdUser = user;
        rights->UpDateRec(&right, '1', IntToKey(11, id) + kind + IntToKey(11, user));
    }

    // The call reports success although it deletes nothing; the count below proves that both
    // projects are still there.
    EXPECT_TRUE(Projekt->DeleteRec('1', std::string(1, KeyFiller)));  // the filler alone: nothing
    EXPECT_EQ(Keys(*Projekt).size(), 2u);

    EXPECT_TRUE(Projekt->DeleteRec('1', IntToKey(11, 42)));
    EXPECT_EQ(Keys(*Projekt), std::vector<std::string>{"00000000043"});
    EXPECT_EQ(Keys(*Summary), std::vector<std::string>{"00000000043"});
    EXPECT_EQ(Keys(*Spezial), std::vector<std::string>{"00000000043"});
    EXPECT_EQ(Keys(*rights), (std::vector<std::string>{"00000000042L00000000007", "00000000043P00000000007"}));
    // The dependants whose tables are not built yet are named, not run.
    const auto lines = FindingLines();
    // Each finding starts with the name of its routine, so rfind with position 0 serves as a
    // prefix test.
    for (const char* routine : {"DeleteProjectStammAdrRecs", "DeleteDokumentRecs"})
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(routine, 0) == 0; }))
            << routine;
}

TEST_F(YProjekt, TheProjectsDependantsGetTheirArgumentsAndAFailedOneKeepsTheProject) {
    Store(NewProject(42, ""));  // no number: no address references to delete
    StoreDependants(42);
    // The documents' routine (not built yet) stands in: it gets the project's key and text kinds.
    std::vector<std::string> documentCalls;
    // The registration outlives this test and the lambda refers to a local vector, so the previous
    // routine is kept and put back at the end.
    TDeleteRoutine previous = RegisterDeleteRoutine(
        TDeleteRoutineId::DeleteDokumentRecs, [&](char index, const std::string& key, const TDeleteArgs& args) {
            documentCalls.push_back(std::string(1, index) + " " + key + " " + args.Kind1 + args.Kind2);
            return true;
        });
    // The failure is used up by the first delete: the second one further down succeeds without
    // this list being changed.
    ProjektDb->DeleteFailures = {4627};  // the summary cannot be deleted
    EXPECT_FALSE(Projekt->DeleteRec('1', IntToKey(11, 42)));
    // The project row goes only after its dependants. As it survives a failed step, the same
    // delete can be called again and still finds the project.
    EXPECT_EQ(Keys(*Projekt), std::vector<std::string>{"00000000042"});
    EXPECT_EQ(Keys(*Summary), std::vector<std::string>{"00000000042"});
    EXPECT_EQ(Keys(*Spezial), std::vector<std::string>{"00000000042"});  // the cascade stopped there
    EXPECT_TRUE(documentCalls.empty());
    const auto lines = FindingLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "DeleteProjectStammAdrRecs : passed: the row's key part is unset, nothing to delete"),
              lines.end());

    // Deleting it again finishes the work.
    EXPECT_TRUE(Projekt->DeleteRec('1', IntToKey(11, 42)));
    EXPECT_TRUE(Keys(*Projekt).empty());
    EXPECT_TRUE(Keys(*Summary).empty());
    EXPECT_TRUE(Keys(*Spezial).empty());
    // Index 2, the id followed by 'P', then the two kinds joined as CA. A single entry also shows
    // that the routine ran in the second delete only.
    EXPECT_EQ(documentCalls, std::vector<std::string>{"2 00000000042P CA"});
    RegisterDeleteRoutine(TDeleteRoutineId::DeleteDokumentRecs, std::move(previous));
}

TEST_F(YProjekt, AProjectWhoseRowCannotBeReadDeletesNothing) {
    Store(NewProject(43, "P-43"));
    StoreDependants(43);
    StoreDependants(44);  // rows of a project without its own row
    Findings.clear();
    // Project 99 was never stored, so reading its row fails before the cascade starts. Unlike the
    // filler key, which returns true, this is reported as a failure.
    EXPECT_FALSE(Projekt->DeleteRec('1', IntToKey(11, 99)));
    EXPECT_EQ(Keys(*Summary), (std::vector<std::string>{"00000000043", "00000000044"}));
    EXPECT_EQ(Keys(*Spezial), (std::vector<std::string>{"00000000043", "00000000044"}));
    EXPECT_EQ(Keys(*Projekt), std::vector<std::string>{"00000000043"});
    // The routines refuse a wildcard key themselves.
    for (const std::string& key : {std::string(), std::string(11, KeyFiller)}) {
        // Called directly, without DeleteRec in front, so the guard tested is the routine's own. A
        // wildcard key counts as nothing to do, hence true, and the row counts below must not
        // change.
        EXPECT_TRUE(DeleteYProjektSummaryRecs('1', key));
        EXPECT_TRUE(DeleteYProjektSpezialRecs('1', key));
    }
    EXPECT_EQ(Keys(*Summary).size(), 2u);
    EXPECT_EQ(Keys(*Spezial).size(), 2u);
}

// Adds a temporary directory for project folders and the installed project services, for code that
// reads a folder's files or finds a project by its folder.
class YProjektFolders : public YProjekt {
protected:
    void SetUp() override {
        YProjekt::SetUp();
        // mkdtemp replaces the six X in place, so it needs a writable string rather than a
        // literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "nim-yprojekt-XXXXXX").string();
        Root = std::string(mkdtemp(pattern.data())) + "/";
        // The project list's services, as the host installs them at its start.
        PreviousServices = SetProjectTableServices(nullptr);
        InstallProjectTableServices();
    }
    void TearDown() override {
        // The earlier services return before the base class releases the tables and the database.
        // The error_code form of remove_all keeps a failed cleanup from throwing.
        SetProjectTableServices(std::move(PreviousServices));
        std::error_code ec;
        std::filesystem::remove_all(Root, ec);
        YProjekt::TearDown();
    }
    // An empty text means the file is not created at all, which is how a test gets a folder
    // without a log or without settings. Binary mode keeps the \r\n line ends exactly as given.
    std::string Folder(const std::string& name, const std::string& log, const std::string& ini) {
        const std::string dir = Root + name + "/";
        std::filesystem::create_directories(dir);
        if (!log.empty()) std::ofstream(dir + "Progress.txt", std::ios::binary) << log;
        if (!ini.empty()) std::ofstream(dir + "ObjectData.Ini", std::ios::binary) << ini;
        return dir;
    }
    std::string Root;
    std::shared_ptr<IProjectTableServices> PreviousServices;
};

TEST_F(YProjektFolders, UsageAndCurrencyComeFromTheProjectFolder) {
    // After the caption line, each row holds tab-separated columns: user, machine, three empty
    // ones, then start and end with a decimal comma. The first use comes from the first row and
    // the last use from the last row; LastStart is that row's start, 46085.25, not its end,
    // 46085.75.
    const std::string log = "captions\r\nanna\tpc1\t\t\t\t46083,25\t46083,5\tx\t1\r\n"
                            "bert\tpc2\t\t\t\t46085,25\t46085,75\tx\t1\r\n";
    const std::string withBoth = Folder("a", log, "[Currency]\r\nIdCurrency=7\r\n");
    const std::string bare = Folder("b", "", "");
    t_YProjekt r = NewProject(1, "A", withBoth);
    EXPECT_TRUE(FillUsageFromLog(r));
    EXPECT_EQ(r.FirstUser.Str(), "anna");
    EXPECT_EQ(r.LastUser.Str(), "bert");
    EXPECT_EQ(r.LastMachine.Str(), "pc2");
    EXPECT_DOUBLE_EQ(r.FirstStart, 46083.25);
    EXPECT_DOUBLE_EQ(r.LastStart, 46085.25);
    EXPECT_EQ(ProjectFolderCurrency(withBoth), 7);

    t_YProjekt empty = NewProject(2, "B", bare);
    // Without a log the fill returns false and the user field stays empty. The currency has a
    // value of its own for "unknown", returned for a folder without settings as well as for an
    // empty path.
    EXPECT_FALSE(FillUsageFromLog(empty));
    EXPECT_EQ(empty.LastUser.Str(), "");
    EXPECT_EQ(ProjectFolderCurrency(bare), kUnknownProjectCurrency);
    EXPECT_EQ(ProjectFolderCurrency(""), kUnknownProjectCurrency);
}

TEST_F(YProjektFolders, SavesStampTheProjectOfTheirFolder) {
    const std::string a = Folder("a", "", ""), b = Folder("b", "", "");
    Store(NewProject(1, "A", a));
    Store(NewProject(2, "B", b));
    IProjectTableServices* services = ProjectTableServices();
    ASSERT_NE(services, nullptr);
    // The project is found by comparing folders, so only project 2 may be stamped. The folder c
    // belongs to no project and gives false.
    EXPECT_TRUE(services->StampProjectUse(b));
    EXPECT_FALSE(services->StampProjectUse(Root + "c/"));

    t_YProjekt r;
    Projekt->InitRec(&r);
    ASSERT_EQ(Projekt->GetRec(&r, '1', IntToKey(11, 2)), 0);
    EXPECT_NE(+r.LastStart, 0);
    // Project 2 had no use before, so one stamp sets both ends to the same moment. Project 1, read
    // next, must still show 0.
    EXPECT_EQ(+r.FirstStart, +r.LastStart);
    EXPECT_EQ(r.FirstUser.Str(), r.LastUser.Str());
    ASSERT_EQ(Projekt->GetRec(&r, '1', IntToKey(11, 1)), 0);
    EXPECT_EQ(+r.LastStart, 0);

    // A project found by its number.
    std::vector<char> record(kProjectRecordSize);
    int32_t id = 0;
    // The number is padded to 20 characters, the length of index 3. The id comes back through the
    // last argument, and the buffer has to hold a whole project record.
    EXPECT_TRUE(services->GetProjectRecByNameKey(HostStrToKey("B", 20), record.data(), id));
    EXPECT_EQ(id, 2);
}

// A stamp whose project could not be read stamps nothing and says why in the log (the table goes
// with the call); a folder no project names is no failure.
TEST_F(YProjektFolders, AStampWhoseProjectCannotBeReadStampsNothing) {
    const std::string a = Folder("a", "", ""), b = Folder("b", "", "");
    Store(NewProject(1, "A", a));
    Store(NewProject(2, "B", b));
    IProjectTableServices* services = ProjectTableServices();
    ASSERT_NE(services, nullptr);
    // The walk reads project 1, then project 2, then project 2 again by its id.
    for (const int failAt : {1, 2, 3}) {
        Host.Host->DebugLines.clear();
        const int updates = ProjektDb->Updates;
        // A new script for each round, so the reads are counted from one again.
        ProjektDb->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = failAt});
        EXPECT_FALSE(services->StampProjectUse(b)) << failAt;
        // The update counter shows that nothing was written, even when the failure comes as late
        // as the third read, after the project was already found.
        EXPECT_EQ(ProjektDb->Updates, updates) << failAt;
        ASSERT_EQ(Host.Host->DebugLines.size(), 1u) << failAt;
        EXPECT_EQ(Host.Host->DebugLines[0], WalkFailureText("TTbYProjekt.StampProjectUse", 4320));
    }
    ProjektDb->ReadScript.reset();
    Host.Host->DebugLines.clear();
    EXPECT_FALSE(services->StampProjectUse(Root + "c/"));
    EXPECT_TRUE(Host.Host->DebugLines.empty());
    // With the script gone the same stamp succeeds, so the failed attempts left nothing behind
    // that blocks a later one.
    EXPECT_TRUE(services->StampProjectUse(b));
}

TEST_F(YProjekt, OldRecordsAreWidenedAndChecked) {
    auto& t = static_cast<TTbYProjekt&>(*Projekt);
    // Version 800: 100 bytes of the oldest layout (core header, then the fields from byte 5); the
    // fields behind them take their defaults.
    std::vector<uint8_t> old(100, 0);
    const int32_t len = 100, id = 7;
    // Layout of the old record: length in bytes 0 to 3, id from byte 5, then texts with a length
    // byte in front. The number has its length at 11 and its characters from 12, the name at 32
    // and from 33.
    std::memcpy(old.data(), &len, 4);
    old[4] = 'A';
    std::memcpy(old.data() + 5, &id, 4);
    const char number[] = "ALT-1", name[] = "Altes Projekt";
    old[11] = sizeof number - 1;
    std::memcpy(old.data() + 12, number, sizeof number - 1);
    old[32] = sizeof name - 1;
    std::memcpy(old.data() + 33, name, sizeof name - 1);
    // The record length is set to the full size before the old bytes go in, because the converted
    // record, 709 bytes, is much longer than the 100 copied here.
    t.SetTbVarRecLen(kYProjektDbRecLen);
    std::memcpy(t.GetDbRecord(), old.data(), old.size());
    ASSERT_TRUE(t.Convert(800));
    const auto* now = static_cast<const uint8_t*>(t.GetDbRecord());
    int32_t newLen = 0, newId = 0, haupt = 0;
    std::memcpy(&newLen, now, 4);
    std::memcpy(&newId, now + 5, 4);
    std::memcpy(&haupt, now + 113, 4);
    EXPECT_EQ(newLen, 709);
    EXPECT_EQ(newId, 7);
    EXPECT_EQ(haupt, NoId);
    // The two texts change places: the number moves from byte 11 to 644, and the name from 32 to
    // 11, where the number used to be. Copying in the wrong order would overwrite one with the
    // other.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(now + 645), now[644]), "ALT-1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(now + 12), now[11]), "Altes Projekt");
    EXPECT_EQ(now[642], '9');
    EXPECT_EQ(now[643], 'P');

    // Version 806: an unknown project type becomes 'P', lengths beyond their fields become 0.
    std::vector<uint8_t> v806(709, 0);
    const int32_t len806 = 709;
    std::memcpy(v806.data(), &len806, 4);
    v806[643] = 'X';
    // 200 cannot be the length of a 20-character project number, so it is reset to 0, while the 5
    // at byte 11 fits the name and stays.
    v806[644] = 200;
    v806[11] = 5;
    std::memcpy(t.GetDbRecord(), v806.data(), v806.size());
    ASSERT_TRUE(t.Convert(806));
    now = static_cast<const uint8_t*>(t.GetDbRecord());
    EXPECT_EQ(now[643], 'P');
    EXPECT_EQ(now[644], 0);
    EXPECT_EQ(now[11], 5);

    // A stored length beyond the buffer is refused.
    const int32_t huge = 1 << 20;
    std::memcpy(t.GetDbRecord(), &huge, 4);
    EXPECT_FALSE(t.Convert(800));
}

TEST_F(YProjektFolders, WidenedRecordsTakeGuidUsageAndCurrency) {
    const std::string log = "captions\r\nanna\tpc1\t\t\t\t46083,25\t46083,5\tx\t1\r\n"
                            "bert\tpc2\t\t\t\t46085,25\t46085,75\tx\t1\r\n";
    const std::string folder = Folder("a", log, "[Currency]\r\nIdCurrency=7\r\n");
    const std::string bare = Folder("b", log, "");
    struct Case {
        int version;
        std::string folder;
        bool guid, usage;
        int16_t currency;
    };
    // Later versions need fewer steps: 807 takes GUID, usage and currency, 809 the last two, 810
    // only the currency, and 811 is left as it is. The bare folder has a log but no settings, so
    // its currency becomes the unknown value.
    for (const Case& c : {Case{807, folder, true, true, 7}, Case{809, folder, false, true, 7},
                          Case{810, folder, false, false, 7}, Case{810, bare, false, false, kUnknownProjectCurrency},
                          Case{811, folder, false, false, 0}}) {
        SCOPED_TRACE(c.version);
        t_YProjekt r = NewProject(1, "A", c.folder);
        // Set to 0 so that an untouched currency can be told from one that was looked up; version
        // 811 must still show this 0.
        r.IdCurrency = 0;
        // Both headers lie over the same record, so the conversion works in place and its results
        // are read from r.
        TDbEntityHeader2600 before(&r), after(&r);
        ASSERT_TRUE(Projekt->ConvertRecord(c.version, before, after));
        EXPECT_EQ(!IsEqualGUID(r.Guid.Get(), GUID_NULL), c.guid);
        EXPECT_EQ(r.LastUser.Str(), c.usage ? "bert" : "");
        EXPECT_EQ(r.IdCurrency, c.currency);
        if (c.version <= 810) {
            // Whatever the starting version, one call goes all the way to 811 and the full length
            // of 1024.
            EXPECT_EQ(after.GetVersion(), 811);
            EXPECT_EQ(after.GetRecLen(), 1024);
        }
    }
}

TEST(YProjektStamp, FirstUseIsKeptAndNamesAreCut) {
    t_YProjekt r{};
    StampProjectUsage(r, "anna", "pc1", 100.5);
    // The second stamp may change only the fields of the last use. Its user name of 40 characters
    // is cut to 30, the most the field takes.
    StampProjectUsage(r, std::string(40, 'b'), "pc2", 200.25);
    EXPECT_EQ(r.FirstUser.Str(), "anna");
    EXPECT_EQ(r.FirstMachine.Str(), "pc1");
    EXPECT_DOUBLE_EQ(r.FirstStart, 100.5);
    EXPECT_EQ(r.LastUser.Str(), std::string(30, 'b'));
    EXPECT_EQ(r.LastMachine.Str(), "pc2");
    EXPECT_DOUBLE_EQ(r.LastStart, 200.25);
}

}  // namespace
