// Copies between two data folders on the real database: addresses between two address databases
// (new ids, the company copied along, the owned rows under the new owner), the transfer of a
// project's master references into the project's address database, and a record's Bm data with new
// ids for every location, content and link; a row whose target write fails takes nothing along.

#include "DataModelOnFiles.h"

#include "dbaccess/StdDbHost.h"

#include "dbaccess/YDataBases.h"
#include "dbaccess/YTables.h"
#include "dbaccess/c_ClientDataModifierImpl.h"
#include "foundation/KeyTexts.h"
#include "host/DataModelTypes.h"
#include "host/TableClasses.h"
#include "support/FileFaults.h"
#include "tables/CopyWrites.h"
#include "tables/HostChoices.h"
#include "tables/boq/BmCopy.h"
#include "tables/boq/tb_BmContent.h"
#include "tables/boq/tb_BmLink.h"
#include "tables/boq/tb_BmLocation.h"
#include "tables/boq/tb_BmPath.h"
#include "tables/boq/tb_BmRelation.h"
#include "tables/boq/tb_BmText.h"
#include "tables/general/YOfficeCopy.h"
#include "tables/general/tb_YAdrBez.h"
#include "tables/general/tb_YAnschrift.h"
#include "tables/general/tb_YFirma.h"
#include "tables/general/tb_YGeschaeftsstelle.h"
#include "tables/general/tb_YKonto.h"
#include "tables/general/tb_YPerson.h"
#include "tables/general/tb_YTeleMedia.h"
#include "support/FileFaults.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

namespace {

// The Bm database has no kind of the data model: the test gives it a letter of its own.
constexpr char kBmLetter = 'Q';

class CopyOnFiles : public ::testing::Test {
protected:
    stddbtest::StdDbHost Host;
    std::string Master = Host.dir + "master/", Project = Host.dir + "project/";
    TStdDbPtr MasterDb, ProjectDb, BmTemplate;
    std::vector<TCopyFinding> Findings;
    TCopyFindingHook OldHook;

    void SetUp() override {
        std::filesystem::create_directories(Master);
        std::filesystem::create_directories(Project);
        InstallTableClasses(Host.tables.Registry.get());
        RegisterDataModelTypes();
        RegisterBmDatabaseType(kBmLetter);
        const char u = CoNimDBType::Create(dfYOffice)->GetKey();
        MasterDb = Open("YOFFICE", u, Master);
        ProjectDb = Open("YOFFICE", u, Project);
        BmTemplate = Open("BM", kBmLetter, Master);
        gDbYOffice = MasterDb->AsInterface<IStdDB>();
        gDbYOfficeProjekt = ProjectDb->AsInterface<IStdDB>();
        gDbBm = BmTemplate->AsInterface<IStdDB>();
        CopyPathTemplates = {nullptr, [this] { return MasterDb.get(); }, [this] { return BmTemplate.get(); }};
        OldHook = SetCopyFindingHook([this](const TCopyFinding& f) { Findings.push_back(f); });
    }
    void TearDown() override {
        SetCopyFindingHook(std::move(OldHook));
        for (TStdDb** db : {&gDbYOfficeSrc, &gDbYOfficeDst, &gDbBmSrc, &gDbBmDst})
            if (*db) std::exchange(*db, nullptr)->Release();
        CopyPathTemplates = {};
        gDbYOffice.reset();
        gDbYOfficeProjekt.reset();
        gDbBm.reset();
        SetDatabaseType(kBmLetter, {});
    }
    static TStdDbPtr Open(const char* name, char letter, const std::string& folder) {
        TStdDbPtr db(new TStdDb(name, CoNimPathType::Create(' '), letter, kDataModelIndexCount, kDataModelKeyLength));
        db->SetDbPath(folder);
        return db;
    }

    template <class T, class Row>
    static std::string Put(const std::shared_ptr<IStdDB>& db, const std::function<void(Row&)>& fill) {
        TStdTBPtr table(T::Create(db));
        Row r;
        table->InitRec(&r);
        fill(r);
        const std::string key = table->UpDateRec(&r, static_cast<char>('1' | 0x80), "");
        EXPECT_EQ(table->GetLastError(), 0) << T::Spec().ClassName;
        return key;
    }
    // Every row of table T of `db` in the order of index '1'.
    template <class T, class Row>
    static std::vector<Row> Rows(const std::shared_ptr<IStdDB>& db, const std::string& from = {}) {
        TStdTBPtr table(T::Create(db));
        std::vector<Row> rows;
        Row r{};
        table->InitRec(&r);
        std::string filter = from;
        for (std::string k = table->GetFirstKey(&r, '1', '1', filter, true); !k.empty();
             k = table->GetNextKey(&r, '1', '1', filter, true))
            rows.push_back(r);
        table->FreeRecord(&r);
        return rows;
    }
    std::shared_ptr<IStdDB> Target() { return gDbYOfficeProjekt; }

    // The master address book: company 42 with offices 7 and 8, person 9 without office and person
    // 10 of office 7, with postal addresses, telephone rows and an account.
    void FillMaster() {
        Put<TTbYFirma, t_YFirma>(gDbYOffice, [](t_YFirma& r) { r.ID = 42, r.Typ_ID = 3; });
        for (int32_t id : {7, 8})
            Put<TTbYGeschaeftsstelle, t_YGeschaeftsstelle>(gDbYOffice, [id](t_YGeschaeftsstelle& r) {
                r.ID = id, r.Firma_ID = 42, r.Name = "Office " + std::to_string(id);
                r.Firma_GUID = TGUID{42, 0, 0, {0, 0, 0, 0, 0, 0, 0, 42}};
            });
        Put<TTbYPerson, t_YPerson>(gDbYOffice, [](t_YPerson& r) { r.ID = 9, r.Name = "Alone"; });
        Put<TTbYPerson, t_YPerson>(gDbYOffice, [](t_YPerson& r) { r.ID = 10, r.Name = "Staff", r.YGeschaeftsstelle_ID = 7; });
        for (const auto& o : {std::pair{'G', 7}, {'P', 9}, {'P', 10}}) {
            const char kind = o.first;
            const int32_t owner = o.second;
            Put<TTbYAnschrift, t_YAnschrift>(gDbYOffice, [&](t_YAnschrift& r) {
                r.Bezug_Kz = kind, r.Bezug_ID = owner, r.Typ_ID = 2, r.Ort = "Ort " + std::to_string(owner);
            });
            Put<TTbYTeleMedia, t_YTeleMedia>(gDbYOffice, [&](t_YTeleMedia& r) {
                r.Bezug_Kz = kind, r.Bezug_ID = owner, r.Typ_ID = 1, r.Eintrag = std::string("0").append(std::to_string(owner));
            });
            Put<TTbYKonto, t_YKonto>(gDbYOffice, [&](t_YKonto& r) { r.Bezug_Kz = kind, r.Bezug_ID = owner, r.ID = 4; });
        }
    }
};

template <class Row>
std::map<std::string, Row> ByOwner(const std::vector<Row>& rows) {
    std::map<std::string, Row> m;
    for (const Row& r : rows) m[r.Bezug_Kz + IntToKey(11, r.Bezug_ID)] = r;
    return m;
}

TEST_F(CopyOnFiles, OfficesAndPersonsGetNewIdsAndTakeTheirRowsAndTheCompanyAlong) {
    FillMaster();
    // The project's own address book already has rows: the copies get ids after them.
    Put<TTbYGeschaeftsstelle, t_YGeschaeftsstelle>(Target(), [](t_YGeschaeftsstelle& r) { r.ID = 20; });
    Put<TTbYPerson, t_YPerson>(Target(), [](t_YPerson& r) { r.ID = 30; });
    Put<TTbYFirma, t_YFirma>(Target(), [](t_YFirma& r) { r.ID = 50; });

    const std::string seven = IntToKey(11, 7);
    EXPECT_EQ(CopyYGeschaeftsstelleRecs('1', seven, seven, Master, Project), IntToKey(11, 21));
    const std::string eight = IntToKey(11, 8);
    EXPECT_EQ(CopyYGeschaeftsstelleRecs('1', eight, eight, Master, Project), IntToKey(11, 22));
    for (int32_t id : {9, 10})
        EXPECT_EQ(CopyYPersonRecs('1', IntToKey(11, id), IntToKey(11, id), Master, Project), IntToKey(11, id + 22));
    EXPECT_TRUE(Findings.empty());

    // One company copy per office, each with a new GUID; the offices point at their own copy.
    const auto companies = Rows<TTbYFirma, t_YFirma>(Target());
    ASSERT_EQ(companies.size(), 3u);
    const t_YFirma master = Rows<TTbYFirma, t_YFirma>(gDbYOffice).front();
    EXPECT_EQ(+companies[1].ID, 51);
    EXPECT_EQ(+companies[2].ID, 52);
    for (const t_YFirma& c : {companies[1], companies[2]}) {
        EXPECT_EQ(+c.Typ_ID, 3);
        EXPECT_FALSE(IsEqualGUID(c.GUID.Get(), master.GUID.Get()));
    }
    EXPECT_FALSE(IsEqualGUID(companies[1].GUID.Get(), companies[2].GUID.Get()));
    const auto offices = Rows<TTbYGeschaeftsstelle, t_YGeschaeftsstelle>(Target());
    ASSERT_EQ(offices.size(), 3u);
    EXPECT_EQ(+offices[1].Firma_ID, 51);
    EXPECT_EQ(+offices[2].Firma_ID, 52);
    EXPECT_EQ(offices[1].Name.Str(), "Office 7");
    EXPECT_TRUE(IsEqualGUID(offices[1].Firma_GUID.Get(), TGUID{42, 0, 0, {0, 0, 0, 0, 0, 0, 0, 42}}))
        << "the office keeps its company's old GUID";
    const auto persons = Rows<TTbYPerson, t_YPerson>(Target());
    ASSERT_EQ(persons.size(), 3u);
    EXPECT_EQ(+persons[2].YGeschaeftsstelle_ID, 7) << "copied unchanged";

    // The rows each owner had, under the new owner; the person of an office has no postal address.
    const auto addresses = ByOwner(Rows<TTbYAnschrift, t_YAnschrift>(Target()));
    EXPECT_EQ(addresses.size(), 2u);
    EXPECT_EQ(addresses.at("G" + IntToKey(11, 21)).Ort.Str(), "Ort 7");
    EXPECT_EQ(addresses.at("P" + IntToKey(11, 31)).Ort.Str(), "Ort 9");
    EXPECT_FALSE(addresses.contains("P" + IntToKey(11, 32)));
    const auto phones = ByOwner(Rows<TTbYTeleMedia, t_YTeleMedia>(Target()));
    EXPECT_EQ(phones.at("P" + IntToKey(11, 32)).Eintrag.Str(), "010");
    EXPECT_EQ(phones.size(), 3u);
    EXPECT_EQ(ByOwner(Rows<TTbYKonto, t_YKonto>(Target())).size(), 3u);

    // The key mapping the copies recorded.
    const auto mapping = GetKeyMappingCache()->GetKeyMapping(ProjectDb->GetDbTyp(), 'B');
    EXPECT_EQ(mapping->GetTargetKeyAsString(seven), IntToKey(11, 21));
    const char personLetter = TStdTBPtr(TTbYPerson::Create(Target()))->GetTbTyp();
    const auto personMapping = GetKeyMappingCache()->GetKeyMapping(ProjectDb->GetDbTyp(), personLetter);
    EXPECT_EQ(personMapping->GetTargetKeyAsString(IntToKey(11, 9)), IntToKey(11, 31));
    EXPECT_EQ(personMapping->GetTargetKeyAsString(IntToKey(11, 10)), IntToKey(11, 32));
    EXPECT_EQ(personMapping->GetTargetKeyAsString(seven), "") << "an office's key is not mapped as a person's";

    // Nothing to copy: #4, nothing written.
    EXPECT_EQ(CopyYPersonRecs('1', IntToKey(11, 99), "", Master, Project), std::string(1, KeyFiller));
    // A copy of an owner's rows never selects by a wildcard.
    EXPECT_EQ(CopyYAnschriftRecs('1', "", "G" + IntToKey(11, 21), Master, Project), std::string(1, KeyFiller));
    ASSERT_EQ(Findings.size(), 1u);
    EXPECT_EQ(Findings[0].What, kCopyRefusedKey);
}

// The owner an owner's rows are copied to is 'G' or 'P' and eleven digits of an id: any other text
// is refused before anything is read or written.
TEST_F(CopyOnFiles, OwnedRowsGoOnlyToAnOwnerKeyOfKindAndElevenDigits) {
    FillMaster();
    const std::string from = "G" + IntToKey(11, 7);
    struct Case {
        std::string Owner;
        bool Copied;
    };
    const Case cases[] = {
        {"G" + IntToKey(11, 21), true},
        {"P" + IntToKey(11, 22), true},
        {"X" + IntToKey(11, 23), false},
        {"g" + IntToKey(11, 24), false},
        {"G" + IntToKey(10, 25), false},        // ten digits
        {"G" + IntToKey(11, 26) + "0", false},  // twelve digits
        {"G0000000002A", false},                // a letter among the digits
        {"G 0000000027", false},                // a blank, which a number's text may begin with
        {"G-0000000028", false},
        {"G+0000000029", false},
        {std::string("G0000000003") + KeyFiller, false},
        {"G99999999999", false},  // no id
    };
    for (const Case& c : cases) {
        Findings.clear();
        const std::string written = CopyYAnschriftRecs('1', from, c.Owner, Master, Project);
        EXPECT_EQ(written != std::string(1, KeyFiller), c.Copied) << c.Owner;
        ASSERT_EQ(Findings.size(), c.Copied ? 0u : 1u) << c.Owner;
        if (!c.Copied) {
            EXPECT_EQ(Findings[0].What, kCopyRefusedKey) << c.Owner;
        }
    }
    const auto addresses = ByOwner(Rows<TTbYAnschrift, t_YAnschrift>(Target()));
    EXPECT_EQ(addresses.size(), 2u);
    EXPECT_TRUE(addresses.contains("G" + IntToKey(11, 21)));
    EXPECT_TRUE(addresses.contains("P" + IntToKey(11, 22)));
}

// A target table whose ids are used up (its last row has the greatest id) refuses every new row:
// an office or person whose write fails is reported and takes none of its rows along, and no key
// mapping points at it.
TEST_F(CopyOnFiles, AnAddressWhoseTargetWriteFailsTakesNoRowAlong) {
    FillMaster();
    Put<TTbYGeschaeftsstelle, t_YGeschaeftsstelle>(Target(), [](t_YGeschaeftsstelle& r) { r.ID = NoId - 1; });
    Put<TTbYPerson, t_YPerson>(Target(), [](t_YPerson& r) { r.ID = NoId - 1; });
    const std::string seven = IntToKey(11, 7), nine = IntToKey(11, 9);
    // The mapping of office 7 from an earlier copy stays as it was.
    const auto mapping = GetKeyMappingCache()->GetKeyMapping(ProjectDb->GetDbTyp(), 'B');
    mapping->Add(seven, IntToKey(11, 1234));
    EXPECT_EQ(CopyYGeschaeftsstelleRecs('1', seven, seven, Master, Project), std::string(1, KeyFiller));
    EXPECT_EQ(CopyYPersonRecs('1', nine, nine, Master, Project), std::string(1, KeyFiller));
    std::vector<std::pair<std::string, std::string>> findings;
    for (const TCopyFinding& f : Findings) findings.emplace_back(f.Routine + " " + f.Key, f.What);
    EXPECT_EQ(findings, (std::vector<std::pair<std::string, std::string>>{
                            {"CopyYGeschaeftsstelleRecs " + seven, kCopyWriteFailed},
                            {"CopyYPersonRecs " + nine, kCopyWriteFailed}}));
    EXPECT_EQ((Rows<TTbYGeschaeftsstelle, t_YGeschaeftsstelle>(Target()).size()), 1u);
    EXPECT_EQ((Rows<TTbYPerson, t_YPerson>(Target()).size()), 1u);
    EXPECT_TRUE((Rows<TTbYAnschrift, t_YAnschrift>(Target()).empty()));
    EXPECT_TRUE((Rows<TTbYTeleMedia, t_YTeleMedia>(Target()).empty()));
    EXPECT_TRUE((Rows<TTbYKonto, t_YKonto>(Target()).empty()));
    EXPECT_EQ(mapping->GetTargetKeyAsString(seven), IntToKey(11, 1234));
}

// A read of the files that fails at any point of a copy, once or from then on, is never the end of
// the source rows. The copy that met it and every copy around it answer #4 and report the status
// and the rows they wrote; a copy that answers a key has written every row of its source, or says
// which write failed. Each round runs in
// a process of its own whose caches start cold (the master was filled by another), so that the
// source's reads reach the files.
TEST_F(CopyOnFiles, AReadThatFailsIsNeverTheEndOfTheSourceRows) {
    const pid_t filler = fork();
    ASSERT_GE(filler, 0);
    if (filler == 0) {
        FillMaster();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(filler, &status, 0), filler);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    constexpr int kOuterRead = 1, kNestedRead = 2;
    struct Copy {
        const char* what;
        std::function<std::string(const std::string& folder)> run;
        size_t offices, companies, persons;
    } copies[] = {
        {"office 7", [this](const std::string& folder) {
             return CopyYGeschaeftsstelleRecs('1', IntToKey(11, 7), "", Master, folder);
         }, 1, 1, 0},
        {"person 9", [this](const std::string& folder) {
             return CopyYPersonRecs('1', IntToKey(11, 9), "", Master, folder);
         }, 0, 0, 1},
    };
    // In the child: the round's copy with the nth read failing; what it saw goes to the parent as
    // "<flags> <what broke the rules, or nothing>".
    const auto round = [&](const Copy& copy, int nth, bool fromThenOn, const std::string& folder, int& reads) {
        std::filesystem::create_directories(folder);
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return std::string("no pipe");
        const pid_t child = fork();
        if (child < 0) return std::string("no fork");
        if (child == 0) try {
            close(pipeEnds[0]);
            std::string answer, broken;
            int flags = 0;
            file_faults::ResetCounts();
            if (nth > 0) file_faults::FailNth(file_faults::Kind::Read, nth, EIO, fromThenOn);
            bool raised = false;
            try {
                answer = copy.run(folder);
            } catch (const std::exception&) {
                raised = true;  // an open the kernel gave up: no answer to judge
            }
            const int seen = file_faults::Count(file_faults::Kind::Read);
            file_faults::Clear();
            bool readFailed = false, writeFailed = false;
            for (const TCopyFinding& f : Findings) {
                if (f.What == std::string(kCopyWriteFailed)) writeFailed = true;
                if (f.What != std::string(kCopyReadFailed)) continue;
                readFailed = true;
                if (f.Status == 0) broken += f.Routine + " reported no status; ";
                flags |= f.Routine == (copy.persons ? "CopyYPersonRecs" : "CopyYGeschaeftsstelleRecs") ? kOuterRead
                                                                                                     : kNestedRead;

            }
            const std::shared_ptr<IStdDB> target =
                Open("YOFFICE", CoNimDBType::Create(dfYOffice)->GetKey(), folder)->AsInterface<IStdDB>();
            const size_t offices = Rows<TTbYGeschaeftsstelle, t_YGeschaeftsstelle>(target).size();
            const size_t companies = Rows<TTbYFirma, t_YFirma>(target).size();
            const size_t persons = Rows<TTbYPerson, t_YPerson>(target).size();
            const size_t owned = Rows<TTbYAnschrift, t_YAnschrift>(target).size() +
                                 Rows<TTbYKonto, t_YKonto>(target).size() + Rows<TTbYTeleMedia, t_YTeleMedia>(target).size();
            const bool answered = !raised && answer != std::string(1, KeyFiller);
            if (readFailed && answered) broken += "a key answered after a failed read; ";
            if (answered && !writeFailed &&
                (offices != copy.offices || companies != copy.companies || persons != copy.persons || owned != 3))
                broken += "a key answered with rows missing and no failure said; ";
            const std::string line = std::to_string(flags) + " " + std::to_string(seen) + " " + broken;
            (void)!write(pipeEnds[1], line.data(), line.size());
            _exit(0);
        } catch (...) {
            _exit(1);
        }
        close(pipeEnds[1]);
        std::string line;
        char buffer[512];
        for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) line.append(buffer, static_cast<size_t>(n));
        close(pipeEnds[0]);
        int childStatus = 0;
        waitpid(child, &childStatus, 0);
        if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0) return std::string("the round's process died");
        std::istringstream in(line);
        int flags = 0;
        in >> flags >> reads;
        std::string broken;
        std::getline(in, broken);
        return std::to_string(flags) + ":" + broken.substr(broken.empty() ? 0 : 1);
    };
    int folders = 0;
    for (const Copy& copy : copies) {
        int reads = 0;
        const std::string dry = round(copy, 0, false, Host.dir + "copy" + std::to_string(++folders) + "/", reads);
        ASSERT_EQ(dry, "0:") << copy.what;
        ASSERT_GT(reads, 0) << copy.what;
        int seen = 0;
        for (const bool fromThenOn : {false, true})
            for (int nth = 1; nth <= reads + 1; ++nth) {
                int unused = 0;
                const std::string result =
                    round(copy, nth, fromThenOn, Host.dir + "copy" + std::to_string(++folders) + "/", unused);
                const size_t colon = result.find(':');
                ASSERT_NE(colon, std::string::npos) << result;
                seen |= std::stoi(result.substr(0, colon));
                EXPECT_EQ(result.substr(colon + 1), "") << copy.what << ", read " << nth << (fromThenOn ? " on" : "");
            }
        EXPECT_EQ(seen, kOuterRead | kNestedRead) << copy.what << ": not every kind of failed read was met";
    }
}

// A copy routine called while another of its class is in the middle of its walk (here from the
// finding hook) walks on tables of its own: the outer walk goes on where it was. Afterwards no
// table object of the copies is left on either database.
TEST_F(CopyOnFiles, ACopyCalledInsideAnotherOfItsClassLeavesTheOuterWalkWhereItWas) {
    FillMaster();
    Put<TTbYGeschaeftsstelle, t_YGeschaeftsstelle>(Target(), [](t_YGeschaeftsstelle& r) { r.ID = NoId - 1; });
    const std::string seven = IntToKey(11, 7), eight = IntToKey(11, 8);
    bool nested = false;
    SetCopyFindingHook([&](const TCopyFinding& f) {
        Findings.push_back(f);
        if (nested) return;
        nested = true;
        EXPECT_EQ(CopyYGeschaeftsstelleRecs('1', eight, eight, Master, Project), std::string(1, KeyFiller));
    });
    // Every office, each write refused (the target's ids are used up): one finding per office.
    EXPECT_EQ(CopyYGeschaeftsstelleRecs('1', "", "", Master, Project), std::string(1, KeyFiller));
    std::vector<std::string> keys;
    for (const TCopyFinding& f : Findings) keys.push_back(f.Routine + " " + f.Key + ": " + f.What);
    const std::string routine = "CopyYGeschaeftsstelleRecs ", failed = std::string(": ") + kCopyWriteFailed;
    EXPECT_EQ(keys, (std::vector<std::string>{routine + seven + failed, routine + eight + failed,
                                              routine + eight + failed}));
    for (TStdDb* db : {gDbYOfficeSrc, gDbYOfficeDst})
        for (char letter : {'A', 'B', 'C', 'G', 'H', 'K'}) EXPECT_EQ(db->GetTable(letter), nullptr) << letter;
}

// A copy called while another runs, into another folder, binds the copy databases anew and copies
// into that folder; the outer copy goes on with the databases it began with.
TEST_F(CopyOnFiles, ACopyIntoAnotherFolderCalledInsideAnotherCopyWritesThere) {
    FillMaster();
    const std::string third = Host.dir + "third/";
    std::filesystem::create_directories(third);
    Put<TTbYGeschaeftsstelle, t_YGeschaeftsstelle>(Target(), [](t_YGeschaeftsstelle& r) { r.ID = NoId - 1; });
    const std::string seven = IntToKey(11, 7), eight = IntToKey(11, 8), nine = IntToKey(11, 9);
    bool nested = false;
    std::string nestedResult;
    SetCopyFindingHook([&](const TCopyFinding& f) {
        Findings.push_back(f);
        if (nested) return;
        nested = true;
        nestedResult = CopyYPersonRecs('1', nine, nine, Master, third);
    });
    EXPECT_EQ(CopyYGeschaeftsstelleRecs('1', "", "", Master, Project), std::string(1, KeyFiller));
    EXPECT_EQ(nestedResult, IntToKey(11, 1));
    std::vector<std::string> keys;
    for (const TCopyFinding& f : Findings) keys.push_back(f.Routine + " " + f.Key);
    EXPECT_EQ(keys, (std::vector<std::string>{"CopyYGeschaeftsstelleRecs " + seven,
                                              "CopyYGeschaeftsstelleRecs " + eight}));
    EXPECT_TRUE((Rows<TTbYPerson, t_YPerson>(Target()).empty())) << "the person went to the third folder";
    EXPECT_EQ((Rows<TTbYGeschaeftsstelle, t_YGeschaeftsstelle>(Target()).size()), 1u);
    TStdDbPtr thirdDb = Open("YOFFICE", CoNimDBType::Create(dfYOffice)->GetKey(), third);
    const auto persons = Rows<TTbYPerson, t_YPerson>(thirdDb->AsInterface<IStdDB>());
    ASSERT_EQ(persons.size(), 1u);
    EXPECT_EQ(persons[0].Name.Str(), "Alone");
    EXPECT_EQ((ByOwner(Rows<TTbYAnschrift, t_YAnschrift>(thirdDb->AsInterface<IStdDB>())).count("P" + IntToKey(11, 1))), 1u);
}

TEST_F(CopyOnFiles, TransferredReferencesPointAtTheAddressCopies) {
    FillMaster();
    Put<TTbYGeschaeftsstelle, t_YGeschaeftsstelle>(Target(), [](t_YGeschaeftsstelle& r) { r.ID = 20; });
    auto ref = [](char kind, const char* project, int32_t bezug, int32_t adr, char adrKind) {
        return [=](t_YAdrBez& r) {
            r.Bezug_Kz = kind, r.Bezug_PrjNr = project, r.Bezug_ID = bezug, r.BezugTyp = kind, r.Adr_ID = adr,
            r.Adr_Kz = adrKind;
        };
    };
    Put<TTbYAdrBez, t_YAdrBez>(gDbYOffice, ref('P', "P-1", 1, 7, 'G'));
    Put<TTbYAdrBez, t_YAdrBez>(gDbYOffice, ref('S', "p-1", 1, 7, 'G'));  // the same address again
    Put<TTbYAdrBez, t_YAdrBez>(gDbYOffice, ref('R', "P-1", 1, 9, 'P'));
    Put<TTbYAdrBez, t_YAdrBez>(gDbYOffice, ref('R', "P-1", 2, 77, 'P'));  // an address that is not there
    Put<TTbYAdrBez, t_YAdrBez>(gDbYOffice, ref('P', "P-2", 1, 8, 'G'));

    EXPECT_FALSE(TTbYAdrBez::TransferStammAdrRecsToProject("P-3")) << "no reference of that project";
    EXPECT_TRUE(TTbYAdrBez::TransferStammAdrRecsToProject(" P-1 "));

    const auto offices = Rows<TTbYGeschaeftsstelle, t_YGeschaeftsstelle>(Target());
    ASSERT_EQ(offices.size(), 2u) << "office 7 copied once for both its references";
    const auto persons = Rows<TTbYPerson, t_YPerson>(Target());
    ASSERT_EQ(persons.size(), 1u);
    const auto refs = Rows<TTbYAdrBez, t_YAdrBez>(Target());
    ASSERT_EQ(refs.size(), 3u);
    const auto masterOffice = Rows<TTbYGeschaeftsstelle, t_YGeschaeftsstelle>(gDbYOffice).front();
    for (const t_YAdrBez& r : refs) {
        if (r.Adr_Kz == 'G') {
            EXPECT_EQ(+r.Adr_ID, +offices[1].ID) << r.Bezug_Kz;
            EXPECT_NE(+r.Adr_ID, 7);
            EXPECT_TRUE(IsEqualGUID(r.Adr_GUID.Get(), masterOffice.GUID.Get())) << "the GUID of the address book";
        } else {
            EXPECT_EQ(+r.Adr_ID, +persons[0].ID);
        }
    }
    // The master keeps its references until the project's are deleted there; 'T' and 'O' stay.
    Put<TTbYAdrBez, t_YAdrBez>(gDbYOffice, ref('T', "P-1", 1, 7, 'G'));
    EXPECT_TRUE(TTbYAdrBez::DeleteProjectStammAdrRecs("p-1"));
    const auto left = Rows<TTbYAdrBez, t_YAdrBez>(gDbYOffice);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(+left[0].Bezug_Kz, 'P');
    EXPECT_EQ(left[0].Bezug_PrjNr.Str(), "P-2");
    EXPECT_EQ(+left[1].Bezug_Kz, 'T');
}

// --- Bm data ---

class BmCopyOnFiles : public CopyOnFiles {
protected:
    std::shared_ptr<IStdDB> Source() { return gDbBm; }
    std::shared_ptr<IStdDB> BmTarget() {
        if (!BmTargetDb) BmTargetDb = Open("BM", kBmLetter, Project);
        return BmTargetDb->AsInterface<IStdDB>();
    }
    TStdDbPtr BmTargetDb;
    void TearDown() override {
        BmTargetDb.reset();
        CopyOnFiles::TearDown();
    }

    // Person 9 of the address book carries one location with two paths, a location relation to a
    // content with one content relation, two links and three texts.
    void FillBm() {
        Put<TTbBmLocation, t_BmLocation>(Source(), [](t_BmLocation& r) {
            r.Id = 5, r.OwnerTable = "UC", r.OwnerKey = IntToKey(11, 9);
        });
        for (int16_t sz : {1, 2})
            Put<TTbBmPath, t_BmPath>(Source(), [sz](t_BmPath& r) {
                r.IdLocation = 5, r.SzPath = sz, r.OwnerTable = "UC", r.OwnerKey = IntToKey(11, 9);
            });
        Put<TTbBmContent, t_BmContent>(Source(), [](t_BmContent& r) { r.Id = 6, r.CreatedById = 3; });
        Put<TTbBmRelation, t_BmRelation>(Source(), [](t_BmRelation& r) { r.Kind = 1, r.IdA = 5, r.IdB = 6; });
        Put<TTbBmRelation, t_BmRelation>(Source(), [](t_BmRelation& r) { r.Kind = 2, r.IdA = 6, r.IdB = 99; });
        for (int16_t sz : {1, 2})
            Put<TTbBmLink, t_BmLink>(Source(), [sz](t_BmLink& r) {
                r.Id = 10 + sz, r.IdContent = 6, r.SzLink = sz, r.LinkText = "link " + std::to_string(sz);
            });
        for (int16_t sz : {1, 2, 3}) {
            TStdTBPtr texts(TTbBmText::Create(Source()));
            t_BmText t{};
            texts->InitRec(&t);
            t.Kind = 3, t.IdOwner = 6, t.SzText = sz;
            SetText(t, std::string(100 * sz, static_cast<char>('a' + sz)));
            texts->UpDateRec(&t, static_cast<char>('1' | 0x80), "");
            EXPECT_EQ(texts->GetLastError(), 0);
            texts->FreeRecord(&t);
        }
        // The target holds rows already: the copies get ids after them.
        Put<TTbBmLocation, t_BmLocation>(BmTarget(), [](t_BmLocation& r) { r.Id = 40; });
        Put<TTbBmContent, t_BmContent>(BmTarget(), [](t_BmContent& r) { r.Id = 60; });
        Put<TTbBmLink, t_BmLink>(BmTarget(), [](t_BmLink& r) { r.Id = 70; });
    }
    std::string CopyPerson9(const std::shared_ptr<IKeyMappingCache>& cache) {
        TStdTBPtr persons(TTbYPerson::Create(gDbYOffice));
        const std::shared_ptr<IStdTB> table(std::shared_ptr<void>(), persons.get());
        auto modifier = CoClientDataModifier::Create(table, Master, Project, cache);
        return CopyBmLocations('2', modifier, CoClientDataCopyParam::Create(IntToKey(11, 9), IntToKey(11, 31)));
    }
};

TEST_F(BmCopyOnFiles, EveryRowPointsAtTheCopiesOfItsOwners) {
    FillBm();
    auto cache = GetKeyMappingCache();
    cache->GetKeyMapping(MasterDb->GetDbTyp(), 'C')->Add(IntToKey(11, 9), IntToKey(11, 31));
    EXPECT_EQ(CopyPerson9(cache), IntToKey(11, 41));
    EXPECT_TRUE(Findings.empty());

    const auto locations = Rows<TTbBmLocation, t_BmLocation>(BmTarget());
    ASSERT_EQ(locations.size(), 2u);
    EXPECT_EQ(+locations[1].Id, 41);
    EXPECT_EQ(locations[1].OwnerTable.Str(), "UC");
    EXPECT_EQ(locations[1].OwnerKey.Str(), IntToKey(11, 31)) << "the owner's key in the target";
    const auto paths = Rows<TTbBmPath, t_BmPath>(BmTarget());
    ASSERT_EQ(paths.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(+paths[i].IdLocation, 41);
        EXPECT_EQ(+paths[i].SzPath, i + 1);
        EXPECT_EQ(paths[i].OwnerKey.Str(), IntToKey(11, 31));
    }
    const auto contents = Rows<TTbBmContent, t_BmContent>(BmTarget());
    ASSERT_EQ(contents.size(), 2u);
    EXPECT_EQ(+contents[1].Id, 61);
    EXPECT_EQ(+contents[1].CreatedById, 3) << "stamps copied unchanged";
    // Relation keys begin with their kind: read kind by kind.
    std::vector<t_BmRelation> relations = Rows<TTbBmRelation, t_BmRelation>(BmTarget(), "B");
    for (const t_BmRelation& r : Rows<TTbBmRelation, t_BmRelation>(BmTarget(), "C")) relations.push_back(r);
    ASSERT_EQ(relations.size(), 2u);
    EXPECT_EQ(+relations[0].Kind, 1);
    EXPECT_EQ(+relations[0].IdA, 41);
    EXPECT_EQ(+relations[0].IdB, 61);
    EXPECT_EQ(+relations[1].Kind, 2);
    EXPECT_EQ(+relations[1].IdA, 61);
    EXPECT_EQ(+relations[1].IdB, 99) << "a content's relation keeps its side B";
    const auto links = Rows<TTbBmLink, t_BmLink>(BmTarget());
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(+links[1].Id, 71);
    EXPECT_EQ(+links[2].Id, 72);
    EXPECT_EQ(+links[2].IdContent, 61);
    EXPECT_EQ(links[2].LinkText.Str(), "link 2");
    TStdTBPtr texts(TTbBmText::Create(BmTarget()));
    t_BmText t{};
    texts->InitRec(&t);
    std::string filter = "D" + IntToKey(11, 61);
    int n = 0;
    for (std::string k = texts->GetFirstKey(&t, '1', '1', filter, true); !k.empty();
         k = texts->GetNextKey(&t, '1', '1', filter, true)) {
        ++n;
        EXPECT_EQ(TextOf(t), std::string(100 * n, static_cast<char>('a' + n)));
    }
    EXPECT_EQ(n, 3);
    texts->FreeRecord(&t);

    // A record without Bm data gives #4.
    TStdTBPtr persons(TTbYPerson::Create(gDbYOffice));
    const std::shared_ptr<IStdTB> table(std::shared_ptr<void>(), persons.get());
    EXPECT_EQ(CopyBmLocations('2', CoClientDataModifier::Create(table, Master, Project, cache),
                              CoClientDataCopyParam::Create(IntToKey(11, 10), IntToKey(11, 32))),
              std::string(1, KeyFiller));
}

// A location related to two contents, each relation keyed with SzA unset before IdB: the copy
// copies each relation once, with its own content.
TEST_F(BmCopyOnFiles, ALocationRelatedToTwoContentsCopiesEachRelationOnce) {
    FillBm();
    Put<TTbBmContent, t_BmContent>(Source(), [](t_BmContent& r) { r.Id = 7, r.CreatedById = 4; });
    Put<TTbBmRelation, t_BmRelation>(Source(), [](t_BmRelation& r) { r.Kind = 1, r.IdA = 5, r.IdB = 7; });
    EXPECT_EQ(CopyPerson9(nullptr), IntToKey(11, 41));
    EXPECT_TRUE(Findings.empty());

    // The target's own content 60, then the copies of contents 6 and 7 in the order of the relations.
    const auto contents = Rows<TTbBmContent, t_BmContent>(BmTarget());
    ASSERT_EQ(contents.size(), 3u);
    EXPECT_EQ(+contents[1].CreatedById, 3);
    EXPECT_EQ(+contents[2].CreatedById, 4);
    const auto relations = Rows<TTbBmRelation, t_BmRelation>(BmTarget(), "B");
    ASSERT_EQ(relations.size(), 2u);
    for (size_t i = 0; i < relations.size(); ++i) {
        EXPECT_EQ(+relations[i].IdA, 41);
        EXPECT_EQ(+relations[i].IdB, +contents[i + 1].Id) << i;
    }
}

// A target table whose ids are used up (its last row has the greatest id) refuses every new row.
// The row whose write fails is reported, and none of its dependants is copied, while the rows
// before it in the tree are.
struct TFailedWrite {
    bool locationsFull;  // else the contents
    std::vector<std::pair<std::string, std::string>> findings;  // routine, what
    size_t locations, paths, relations, contents, links, texts;  // the copies in the target afterwards
};
void PrintTo(const TFailedWrite& c, std::ostream* os) { *os << (c.locationsFull ? "locations full" : "contents full"); }
class BmCopyFailedWrite : public BmCopyOnFiles, public ::testing::WithParamInterface<TFailedWrite> {};

TEST_P(BmCopyFailedWrite, ARowWhoseTargetWriteFailsTakesNoDependantAlong) {
    const TFailedWrite& c = GetParam();
    FillBm();
    const size_t before = 1;  // the row the target held already
    if (c.locationsFull)
        Put<TTbBmLocation, t_BmLocation>(BmTarget(), [](t_BmLocation& r) { r.Id = NoId - 1; });
    else
        Put<TTbBmContent, t_BmContent>(BmTarget(), [](t_BmContent& r) { r.Id = NoId - 1; });
    auto cache = GetKeyMappingCache();
    cache->GetKeyMapping(MasterDb->GetDbTyp(), 'C')->Add(IntToKey(11, 9), IntToKey(11, 31));
    EXPECT_EQ(CopyPerson9(cache), "") << "a copy with a failed write answers no key";
    std::vector<std::pair<std::string, std::string>> findings;
    for (const TCopyFinding& f : Findings) findings.emplace_back(f.Routine, f.What);
    EXPECT_EQ(findings, c.findings);

    const size_t locations = Rows<TTbBmLocation, t_BmLocation>(BmTarget()).size();
    EXPECT_EQ(locations, before + c.locations + (c.locationsFull ? 1 : 0));
    EXPECT_EQ((Rows<TTbBmPath, t_BmPath>(BmTarget()).size()), c.paths);
    std::vector<t_BmRelation> relations = Rows<TTbBmRelation, t_BmRelation>(BmTarget(), "B");
    for (const t_BmRelation& r : Rows<TTbBmRelation, t_BmRelation>(BmTarget(), "C")) relations.push_back(r);
    EXPECT_EQ(relations.size(), c.relations);
    const size_t contents = Rows<TTbBmContent, t_BmContent>(BmTarget()).size();
    EXPECT_EQ(contents, before + c.contents + (c.locationsFull ? 0 : 1));
    EXPECT_EQ((Rows<TTbBmLink, t_BmLink>(BmTarget()).size()), before + c.links);
    TStdTBPtr texts(TTbBmText::Create(BmTarget()));
    t_BmText t{};
    texts->InitRec(&t);
    std::string filter = "D";
    size_t n = 0;
    for (std::string k = texts->GetFirstKey(&t, '1', '1', filter, true); !k.empty();
         k = texts->GetNextKey(&t, '1', '1', filter, true))
        ++n;
    texts->FreeRecord(&t);
    EXPECT_EQ(n, c.texts);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, BmCopyFailedWrite,
    ::testing::Values(
        // Nothing of the location: no path, no relation, no content, link or text.
        TFailedWrite{true, {{"CopyBmLocations", kCopyWriteFailed}}, 0, 0, 0, 0, 0, 0},
        // The location with its paths is copied; the content fails, so the location's relation to
        // it is left out, and no relation, link or text of the content follows.
        TFailedWrite{false,
                     {{"CopyBmContents", kCopyWriteFailed}, {"CopyBmRelations", kCopyReferenceNotWritten}},
                     1, 2, 0, 0, 0, 0}));

// The source's Bm database whose first read fails: the copy answers failure, never "no Bm data",
// names the routine and the status, and writes nothing.
TEST_F(BmCopyOnFiles, ASourceThatCannotBeReadIsNoSourceWithoutRows) {
    FillBm();
    auto cache = GetKeyMappingCache();
    cache->GetKeyMapping(MasterDb->GetDbTyp(), 'C')->Add(IntToKey(11, 9), IntToKey(11, 31));
    std::string answer;
    {
        const file_faults::Scoped failing(file_faults::Kind::Read, 1);
        answer = CopyPerson9(cache);
    }
    EXPECT_EQ(answer, "");
    ASSERT_EQ(Findings.size(), 1u);
    EXPECT_EQ(Findings[0].Routine, "CopyBmLocations");
    EXPECT_EQ(Findings[0].What, kCopyReadFailed);
    EXPECT_NE(Findings[0].Status, 0);
    EXPECT_EQ(Findings[0].Copied, 0);
    EXPECT_EQ((Rows<TTbBmLocation, t_BmLocation>(BmTarget()).size()), 1u) << "the target's own row alone";
    EXPECT_TRUE((Rows<TTbBmPath, t_BmPath>(BmTarget()).empty()));
}

TEST_F(BmCopyOnFiles, AnOwnerWithoutMappingOrCacheGivesAnEmptyOwnerKey) {
    FillBm();
    EXPECT_EQ(CopyPerson9(nullptr), IntToKey(11, 41));
    const auto locations = Rows<TTbBmLocation, t_BmLocation>(BmTarget());
    ASSERT_EQ(locations.size(), 2u);
    EXPECT_EQ(locations[1].OwnerKey.Str(), "");
}

}  // namespace

