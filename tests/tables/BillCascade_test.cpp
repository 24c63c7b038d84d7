// One project with two bills of quantities on the database object over files: each bill with its
// texts, hierarchy entries with their captions, structure, groups and positions with their
// descriptions and texts, markup sub-quantities, bidders with offers and their texts, documents
// with their catalogue documents and address references, GAEB data, a text header with its lines,
// an import folder, contracts with their invoices, deductions, texts, documents and address
// references, the bill's address references and access rights. Deleting one bill, by any of its
// indexes, removes exactly its rows; so does deleting one contract; a bill that cannot be read
// deletes nothing; a delete killed halfway by another process finishes when it is run again; a
// delete that fails on a full disk answers False with the failed call's status, and the row stays.

#include "dbaccess/StdDbHost.h"
#include "TablesTestHost.h"

#include "dbaccess/NimDBType.h"
#include "foundation/KeyTexts.h"
#include "tables/ActiveProject.h"
#include "tables/boq/tb_Angebot.h"
#include "tables/boq/tb_Beschr.h"
#include "tables/boq/tb_Bieter.h"
#include "tables/boq/tb_Dokument.h"
#include "tables/boq/tb_Gaeb.h"
#include "tables/boq/tb_KatDokument.h"
#include "tables/boq/tb_Lv.h"
#include "tables/boq/tb_LvBeschr.h"
#include "tables/boq/tb_LvBg.h"
#include "tables/boq/tb_LvHierarchie.h"
#include "tables/boq/tb_MarkupSubQty.h"
#include "tables/boq/tb_Struktur.h"
#include "tables/boq/tb_TextHeader.h"
#include "tables/boq/tb_Texte.h"
#include "tables/boq/tb_TextergHeader.h"
#include "tables/boq/tb_Textzeile.h"
#include "tables/general/Tb_Abzug.h"
#include "tables/general/Tb_Rechnung.h"
#include "tables/general/Tb_Vertrag.h"
#include "tables/general/tb_YAdrBez.h"
#include "tables/general/tb_RebAnsatz.h"
#include "tables/general/tb_ZugriffsRecht.h"
#include "tables/general/tb_aufmass.h"
#include "support/FileFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>

namespace {

using namespace stddbtest;
namespace fs = std::filesystem;

// The kinds the bills live in, with their record lengths, registered as the host registers them.
struct TKind {
    TNimDBFileTyp Kind;
    int RecordLength;
};
constexpr TKind kKinds[] = {{dfLV, 1916},      {dfKat, 1028},    {dfTexte, 311},  {dfLvEx, 1264},
                            {dfYOffice, 1676}, {dfTolvy, 4153}, {dfAnsatz, 4149}};
constexpr uint8_t kKeyLength = 90;

// The databases of the project folder as the template databases, for the life of the object; the
// kernel's handles are closed when it goes.
class TProjectDatabases {
public:
    explicit TProjectDatabases(const std::string& folder) {
        const std::pair<std::shared_ptr<IStdDB>*, TKind> dbs[] = {
            {&gDbLV, kKinds[0]},    {&gDbKat, kKinds[1]},     {&gDbTexte, kKinds[2]},
            {&gDbLvEx, kKinds[3]}, {&gDbYOffice, kKinds[4]}, {&gDbTolvy, kKinds[5]},
            {&gDbAnsatz, kKinds[6]}};
        for (const auto& [global, kind] : dbs) {
            TStdDbPtr db(new TStdDb("DB", CoNimPathType::Create(' '), CoNimDBType::Create(kind.Kind)->GetKey(), '9',
                                    kKeyLength));
            db->SetDbPath(folder);
            db->SetDbRecLen(kind.RecordLength);
            *global = db->AsInterface<IStdDB>();
            FDbs.push_back(std::move(db));
        }
    }
    ~TProjectDatabases() {
        gDbLV.reset(), gDbKat.reset(), gDbTexte.reset(), gDbLvEx.reset(), gDbYOffice.reset(), gDbTolvy.reset();
        gDbAnsatz.reset();
        FDbs.clear();
        for (int h = 1; h <= DK_MAX_HANDLES; ++h)
            if (DbSlot(h)) iDK_DbClose(h);
    }
    TProjectDatabases(const TProjectDatabases&) = delete;
    TProjectDatabases& operator=(const TProjectDatabases&) = delete;

private:
    std::vector<TStdDbPtr> FDbs;
};

// The tables a bill's delete reaches on this library.
constexpr const char* kClasses[] = {"TTbLV",        "TTbLvHierarchie", "TTbStruktur",     "TTbLvBg",
                                    "TTbLvBeschr",  "TTbGaeb",         "TTbBieter",       "TTbAngebot",
                                    "TTbDokument",  "TTbMarkupSubQty", "TTbBeschr",       "TTbKatDokument",
                                    "TTbTexte",     "TTbTextHeader",   "TTbTextErgHeader", "TTbTextzeile",
                                    "TTbVertrag",   "TTbRechnung",     "TTbAbzug",         "TTbYAdrBez",
                                    "TTbZugriffsRecht"};

class BillCascade : public ::testing::Test {
protected:
    StdDbHost Files;
    std::string Folder = Files.dir + "P1/";
    std::unique_ptr<TProjectData> Project;
    std::vector<TDatabaseTypeEntry> SavedTypes;
    TActiveProjectHook OldProjectHook;
    TActiveProjectFolderHook OldFolderHook;
    TDeleteFindingHook OldFindingHook;
    std::vector<TDeleteFinding> Findings;

    void SetUp() override {
        fs::create_directories(Folder);
        InstallTableClasses(Files.tables.Registry.get());
        Files.tables.Host->KeyForm = [](int width, const std::string& text) { return HostStrToKey(text, width); };
        for (const TKind& k : kKinds) {
            const char letter = CoNimDBType::Create(k.Kind)->GetKey();
            SavedTypes.push_back(GetDatabaseType(letter));
            TDatabaseTypeEntry entry;
            entry.Registered = true;
            entry.Extension = std::string(".Y") + letter;
            entry.KeyLength = kKeyLength;
            entry.Locking = true;
            SetDatabaseType(letter, entry);
            DK_SetLockingType(letter, true);
        }
        {
            TScopedSystemConfiguration defaults;
            Project = std::make_unique<TProjectData>(false);
        }
        Project->SetIdentifier("Bau 7");
        Project->Sprache = 1;
        OldProjectHook = SetActiveProjectHook([this]() -> const TProjectData* { return Project.get(); });
        OldFolderHook = SetActiveProjectFolderHook([this] { return Folder; });
        OldFindingHook = SetDeleteFindingHook([this](const TDeleteFinding& f) { Findings.push_back(f); });
    }
    void TearDown() override {
        SetActiveProjectHook(std::move(OldProjectHook));
        SetActiveProjectFolderHook(std::move(OldFolderHook));
        SetDeleteFindingHook(std::move(OldFindingHook));
        for (size_t i = 0; i < std::size(kKinds); ++i)
            SetDatabaseType(CoNimDBType::Create(kKinds[i].Kind)->GetKey(), SavedTypes[i]);
    }

    // A new record of class T, its header included.
    template <class T, class Rec>
    static Rec Fresh() {
        Rec r;
        TStdTBPtr(T::Create(FolderDatabase(T::Spec().DbKind, {})))->InitRec(&r);
        return r;
    }
    // Stores `r` under its own index-'1' key through a table of class T on its template database.
    template <class T, class Rec>
    static void Put(Rec r) {
        TStdTBPtr table(T::Create(FolderDatabase(T::Spec().DbKind, {})));
        auto& t = static_cast<T&>(*table);
        ASSERT_FALSE(t.UpDateRec(&r, '1', TSpecTable::KeyOf(&r, t.IndexOf('1')->Parts)).empty());
        ASSERT_EQ(t.GetLastError(), 0) << T::Spec().ClassName;
    }
    // The row `r` of class T as Rows() lists it.
    template <class T, class Rec>
    static std::string RowOf(const Rec& r) {
        TStdTBPtr table(T::Create(FolderDatabase(T::Spec().DbKind, {})));
        return std::string(T::Spec().ClassName) + " " +
               Shown(TSpecTable::KeyOf(&r, static_cast<T&>(*table).IndexOf('1')->Parts));
    }
    static void Text(int32_t owner, char kind, int16_t language, int16_t line) {
        auto t = Fresh<TTbTexte, t_Texte>();
        t.IdBezug = owner, t.KzBezug = kind, t.IdLang = language, t.Zeile = line;
        t.Text = "Zeile";
        Put<TTbTexte>(t);
    }

    static void Description(int32_t id) {
        auto d = Fresh<TTbBeschr, t_Beschr_DB_VERSION_201601>();
        d.Id = id;
        Put<TTbBeschr>(d);
        Text(id, 'K', 1, 0);
        Text(id, 'K', 1, 1);
    }

    // An address reference of kind `kind` to `owner` in project `project`; the row as Rows() lists it.
    static t_YAdrBez ReferenceRec(char kind, const char* project, int32_t owner, char type, int32_t address) {
        auto a = Fresh<TTbYAdrBez, t_YAdrBez>();
        a.Bezug_Kz = kind, a.Bezug_PrjNr = project, a.Bezug_ID = owner, a.BezugTyp = type;
        a.Adr_ID = address, a.Adr_Kz = 'G';
        return a;
    }
    static void Reference(char kind, const char* project, int32_t owner, char type, int32_t address) {
        Put<TTbYAdrBez>(ReferenceRec(kind, project, owner, type, address));
    }
    // A right of user `user` on row `owner` of kind `kind`.
    static t_ZugriffsRecht RightRec(int32_t owner, char kind, int32_t user) {
        auto z = Fresh<TTbZugriffsRecht, t_ZugriffsRecht>();
        z.IdBezug = owner, z.KzBezug = kind, z.IdUser = user, z.Recht = 'S';
        return z;
    }
    static void Document(int32_t id, int32_t owner, char kind, int32_t catalogue) {
        auto kat = Fresh<TTbKatDokument, t_KatDokument>();
        kat.ID = catalogue, kat.DateiName = "plan.pdf";
        Put<TTbKatDokument>(kat);
        auto d = Fresh<TTbDokument, t_Dokument>();
        d.ID = id, d.IdBezug = owner, d.KzBezug = kind, d.SzBezug = 1, d.IdKatDokument = catalogue;
        Put<TTbDokument>(d);
        Reference('D', "Bau 7", id, 'D', 7);
    }

    // Contract `c` of bill `b` (its entry `sz`) with two invoices, deductions of the contract and of
    // an invoice, texts of all of them, a remark header, documents of the contract and of an
    // invoice, the contract's address references of both kinds, and a reference with the contract's
    // id in another project, which its delete keeps (ContractKept).
    void Contract(int32_t b, int32_t c, uint16_t sz) {
        auto v = Fresh<TTbVertrag, t_Vertrag_3300>();
        v.ID = c, v.IdLv = b, v.SzLv = sz, v.IdProjekt = 7, v.Sz = c;
        Put<TTbVertrag>(v);
        Text(c, 'J', 1, 0);
        auto header = Fresh<TTbTextHeader, t_TextHeader>();
        header.Id = c * 100 + 70, header.IdBezug = c, header.KzBezug = 'J', header.IdLang = 1;
        Put<TTbTextHeader>(header);
        for (int32_t n : {1, 2}) {
            auto i = Fresh<TTbRechnung, t_Rechnung_3200>();
            i.ID = c * 10 + n, i.IdVertrag = c, i.SzVertrag = static_cast<uint16_t>(n), i.IdLv = b, i.SzLv = sz;
            i.IdProjekt = 7, i.Sort = i.ID;
            Put<TTbRechnung>(i);
            Text(i.ID, 'R', 1, 0);
        }
        const std::pair<int32_t, std::pair<char, int32_t>> deductions[] = {{c * 10 + 5, {'V', c}},
                                                                          {c * 10 + 6, {'R', c * 10 + 1}}};
        for (const auto& [id, owner] : deductions) {
            auto d = Fresh<TTbAbzug, t_Abzug>();
            d.ID = id, d.KzBezug = owner.first, d.IDBezug = owner.second, d.SubTyp = 'L', d.SzBezug = 1;
            Put<TTbAbzug>(d);
            Text(id, 'A', 1, 0);
            Text(id, 'X', 1, 0);
        }
        Document(c * 100 + 51, c, 'N', c * 100 + 61);
        Document(c * 100 + 52, c * 10 + 1, 'Q', c * 100 + 62);
        Reference('A', "Bau 7", c, 'A', 5);
        Reference('V', "Bau 7", c, 'V', 6);
        Reference('V', "Bau 8", c, 'V', 6);
    }
    static std::string ContractKept(int32_t c) { return RowOf<TTbYAdrBez>(ReferenceRec('V', "Bau 8", c, 'V', 6)); }

    // Bill `b` with rows in every table its delete reaches, ids derived from b, and rows its delete
    // keeps (Kept).
    void Bill(int32_t b) {
        auto lv = Fresh<TTbLV, t_Lv_DB_VERSION_3100>();
        lv.FId = b, lv.SzPrj = 100 * b, lv.Name = "LV " + std::to_string(b);
        Put<TTbLV>(lv);
        for (char kind : {'1', '4', '6', 'L'}) Text(b, kind, 1, 0);
        for (int32_t nr : {1, 2}) {
            auto h = Fresh<TTbLvHierarchie, t_LvHierarchie>();
            h.IdLv = b, h.HierarchieNr = nr;
            Put<TTbLvHierarchie>(h);
            Text(b, 'H', 1, static_cast<int16_t>(nr));
        }
        Text(b, 'H', 2, 1);
        // A group and two positions below it, each with a description and short texts.
        const int32_t group = b * 1000 + 1;
        for (int32_t entry : {group, group + 1, group + 2}) {
            auto s = Fresh<TTbStruktur, t_Struktur>();
            s.IdLv = b, s.SzLv = entry % 1000, s.IdBgBeschr = entry;
            s.KzBgBeschr = entry == group ? 'B' : 'P';
            s.ZuBg = entry == group ? NoId - 1 : group;
            Put<TTbStruktur>(s);
            Description(entry + 900);
            if (entry == group) {
                auto g = Fresh<TTbLvBg, t_LvBg>();
                g.LvBgBeschr.ID = entry, g.LvBgBeschr.IDBeschr = entry + 900;
                Put<TTbLvBg>(g);
                continue;
            }
            auto p = Fresh<TTbLvBeschr, t_LvBeschr>();
            p.LvBgBeschr.ID = entry, p.LvBgBeschr.IDBeschr = entry + 900;
            Put<TTbLvBeschr>(p);
            auto m = Fresh<TTbMarkupSubQty, t_MarkupSubQty>();
            m.ID = entry, m.KzBezug = 'P', m.IDBezug = entry, m.SzBezug = 1;
            Put<TTbMarkupSubQty>(m);
        }
        // Two bidders, each with an offer and its text per position, and a supplement header.
        for (int32_t n : {1, 2}) {
            const int32_t bidder = b * 100 + n;
            auto bi = Fresh<TTbBieter, t_Bieter_DB_VERSION_3100>();
            bi.ID = bidder, bi.IDLv = b, bi.SzLv = static_cast<uint16_t>(n);
            Put<TTbBieter>(bi);
            for (int32_t entry : {group + 1, group + 2}) {
                auto o = Fresh<TTbAngebot, t_Angebot_DB_VERSION_201501>();
                o.ID = bidder * 10000 + entry, o.IdBieter = bidder, o.IdLvBgBeschr = entry;
                Put<TTbAngebot>(o);
                Text(o.ID, 'B', 1, 0);
            }
            auto e = Fresh<TTbTextErgHeader, t_TextErgHeader>();
            e.Id = bidder + 50, e.IdBezug = group + 901, e.KzBezug = 'K', e.IdBieter = bidder, e.IdLang = 1;
            Put<TTbTextErgHeader>(e);
        }
        // A document with its catalogue document, and the GAEB data.
        Document(b * 100 + 50, b, 'L', b * 100 + 60);
        auto gaeb = Fresh<TTbGaeb, t_Gaeb>();
        gaeb.IdLv = b;
        Put<TTbGaeb>(gaeb);
        // A comment header with a line.
        auto header = Fresh<TTbTextHeader, t_TextHeader>();
        header.Id = b * 100 + 70, header.IdBezug = b, header.KzBezug = 'C', header.IdLang = 1;
        Put<TTbTextHeader>(header);
        t_Textzeile line;
        TStdTBPtr lines(TTbTextzeile::Create(gDbTexte));
        lines->InitRec(&line);
        line.IdHeader = header.Id, line.KzHeader = 'T', line.KzTyp = 'T', line.Zeile = 0;
        SetText(line, "Vorbemerkung");
        lines->UpDateRec(&line, '1', IntToKey(11, header.Id) + "TT" + SmallIntToKey(6, 0));
        EXPECT_EQ(lines->GetLastError(), 0);
        lines->FreeRecord(&line);
        // The import folder with a file.
        const std::string import = Folder + "Bim-Lv-Container/Import/" + std::to_string(b) + "/";
        fs::create_directories(import);
        std::ofstream(import + "lv.x83") << "GAEB";
        // Two contracts, address references of the bill of two types, and two users' rights on it.
        Contract(b, b * 10 + 1, 1);
        Contract(b, b * 10 + 2, 2);
        Reference('L', "Bau 7", b, 'I', 5);
        Reference('L', "Bau 7", b, 'B', 6);
        Reference('L', "Bau 8", b, 'I', 5);
        for (int32_t user : {5, 6}) Put<TTbZugriffsRecht>(RightRec(b, 'L', user));
        Put<TTbZugriffsRecht>(RightRec(b, 'P', 5));
    }
    // The rows of bill `b` that its delete keeps: its caption in the second language, the references
    // of its contracts and of itself in another project, and a right on a project of the same id.
    static std::set<std::string> Kept(int32_t b) {
        return {KeptCaption(b), ContractKept(b * 10 + 1), ContractKept(b * 10 + 2),
                RowOf<TTbYAdrBez>(ReferenceRec('L', "Bau 8", b, 'I', 5)), RowOf<TTbZugriffsRecht>(RightRec(b, 'P', 5))};
    }

    // Every row of the tables a bill's delete reaches, as "class key", and the import folders.
    std::set<std::string> Rows() {
        std::set<std::string> rows;
        for (const char* name : kClasses) {
            const TTableClassInfo* info = TableClassByName(name);
            EXPECT_NE(info, nullptr) << name;
            if (!info) continue;
            const TTableSpec& spec = *info->Spec;
            TStdTBPtr table = info->Make(FolderDatabase(spec.DbKind, {}), spec.DbRecLen, spec.RecordSize);
            std::vector<uint8_t> r(static_cast<size_t>(spec.RecordSize) + 64);
            table->InitRec(r.data());
            std::string filter;
            for (std::string k = table->GetFirstKey(r.data(), '1', '1', filter, true); !k.empty();
                 k = table->GetNextKey(r.data(), '1', '1', filter, true))
                rows.insert(std::string(name) + " " + Shown(k));
            table->FreeRecord(r.data());
        }
        for (int32_t b : {1, 2})
            if (fs::exists(Folder + "Bim-Lv-Container/Import/" + std::to_string(b)))
                rows.insert("import " + std::to_string(b));
        return rows;
    }
    static std::set<std::string> Minus(const std::set<std::string>& a, const std::set<std::string>& b) {
        std::set<std::string> out;
        std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
        return out;
    }
    // The rows of bill `b` that its delete keeps: its caption in the second language.
    static std::string KeptCaption(int32_t b) {
        return "TTbTexte " + IntToKey(11, b) + "H" + SmallIntToKey(6, 2) + SmallIntToKey(6, 1);
    }
    static std::string Key3(int32_t b) { return IntToKey(11, 100 * b) + IntToKey(11, b) + "9"; }
};

TEST_F(BillCascade, DeletingOneBillByAnyIndexRemovesExactlyItsRows) {
    TProjectDatabases dbs(Folder);
    Bill(1);
    const std::set<std::string> first = Rows();
    Bill(2);
    const std::set<std::string> both = Rows();
    std::set<std::string> second = Minus(both, first);
    ASSERT_TRUE(Minus(first, both).empty());
    // Every table holds rows of both bills.
    for (const char* name : kClasses)
        EXPECT_TRUE(std::any_of(second.begin(), second.end(), [&](const std::string& row) {
            return row.rfind(std::string(name) + " ", 0) == 0;
        })) << name;
    for (const std::string& row : Kept(1)) {
        ASSERT_TRUE(first.count(row)) << row;
        second.insert(row);
    }

    const std::pair<char, std::string> deletes[] = {{'1', IntToKey(11, 1)}, {'2', IntToKey(11, 100)}, {'3', Key3(1)}};
    for (const auto& [index, key] : deletes) {
        TStdTBPtr lv(TTbLV::Create(gDbLV));
        EXPECT_TRUE(lv->DeleteRec(index, key)) << index;
        EXPECT_EQ(Rows(), second) << index;
        Bill(1);
        ASSERT_EQ(Rows(), both) << index;
    }
    // The second bill the same way.
    TStdTBPtr lv(TTbLV::Create(gDbLV));
    EXPECT_TRUE(lv->DeleteRec('3', Key3(2)));
    std::set<std::string> firstOnly = first;
    firstOnly.merge(Kept(2));
    EXPECT_EQ(Rows(), firstOnly);
    // The only findings are the steps into tables this library does not hold: the contracts' and
    // address references' databases are open in this project folder.
    for (const TDeleteFinding& f : Findings) {
        EXPECT_EQ(f.What, kDeleteNotBuilt) << f.Routine;
        const auto* info = std::find_if(std::begin(kDeleteRoutines), std::end(kDeleteRoutines),
                                        [&](const TDeleteRoutineInfo& r) { return r.Name(TDataFolder::Project) == f.Routine; });
        ASSERT_NE(info, std::end(kDeleteRoutines)) << f.Routine;
        EXPECT_EQ(info->State, TRoutineState::NotBuilt) << f.Routine;
    }
}

TEST_F(BillCascade, DeletingOneContractByAnyIndexRemovesExactlyItsRows) {
    TProjectDatabases dbs(Folder);
    Bill(1);
    Bill(2);
    const std::set<std::string> without = Rows();
    Contract(1, 13, 3);
    const std::set<std::string> with = Rows();
    const std::set<std::string> own = Minus(with, without);
    ASSERT_TRUE(Minus(without, with).empty());
    // The contract has rows in each table its delete reaches.
    for (const char* name : {"TTbVertrag", "TTbRechnung", "TTbAbzug", "TTbTexte", "TTbTextHeader", "TTbDokument",
                             "TTbKatDokument", "TTbYAdrBez"})
        EXPECT_TRUE(std::any_of(own.begin(), own.end(), [&](const std::string& row) {
            return row.rfind(std::string(name) + " ", 0) == 0;
        })) << name;
    std::set<std::string> expected = without;
    expected.insert(ContractKept(13));
    ASSERT_TRUE(own.count(ContractKept(13)));

    // By each index through the routine the bill's delete calls, which takes each contract's
    // documents before the row.
    auto v = Fresh<TTbVertrag, t_Vertrag_3300>();
    v.ID = 13, v.IdLv = 1, v.SzLv = 3, v.IdProjekt = 7, v.Sz = 13;
    for (const TIndexSpec& index : TTbVertrag::Spec().Indexes) {
        EXPECT_TRUE(DeleteVertragRecs(index.Letter, TSpecTable::KeyOf(&v, index.Parts))) << index.Letter;
        EXPECT_EQ(Rows(), expected) << index.Letter;
        Contract(1, 13, 3);
        ASSERT_EQ(Rows(), with) << index.Letter;
    }
    for (const TDeleteFinding& f : Findings) {
        EXPECT_EQ(f.What, kDeleteNotBuilt) << f.Routine;
        const auto* info = std::find_if(std::begin(kDeleteRoutines), std::end(kDeleteRoutines),
                                        [&](const TDeleteRoutineInfo& r) { return r.Name(TDataFolder::Project) == f.Routine; });
        ASSERT_NE(info, std::end(kDeleteRoutines)) << f.Routine;
        EXPECT_EQ(info->State, TRoutineState::NotBuilt) << f.Routine;
    }
}

TEST_F(BillCascade, ABillThatCannotBeReadDeletesNothing) {
    TProjectDatabases dbs(Folder);
    Bill(1);
    Bill(2);
    const std::set<std::string> both = Rows();
    TStdTBPtr lv(TTbLV::Create(gDbLV));
    // No such bill by each index, keys of the wrong length, an empty key and wildcards.
    const std::pair<char, std::string> keys[] = {
        {'1', IntToKey(11, 3)},         {'2', IntToKey(11, 150)},          {'3', IntToKey(11, 100) + IntToKey(11, 2) + "9"},
        {'1', IntToKey(11, 1) + "0"},   {'1', std::string(10, '0')},             {'1', ""},
        {'1', std::string(11, KeyFiller)}, {'2', std::string(11, KeyFiller)}, {'3', std::string(23, KeyFiller)}};
    for (const auto& [index, key] : keys) {
        EXPECT_FALSE(lv->DeleteRec(index, key)) << index << " " << Shown(key);
        EXPECT_EQ(Rows(), both) << index << " " << Shown(key);
    }
}

// On a full disk: the n-th write of the delete of a bill and of an invoice (whose cascade writes its
// measurement and formula rows back without it) fails with ENOSPC, once and from then on, each in a
// process of its own started from the same files: for every n of the invoice's delete, and for every
// n of the bill's (some 900 writes) at a fixed stride. A delete that answers False leaves the status
// of the failed call as its table's LastError (a status the failure was reported with), and where a
// dependant's delete failed the row stays; one that answers True has removed the row. (A key node
// that cannot be written ends the process, and the next open repairs: no answer to look at.)
TEST_F(BillCascade, ADeleteThatFailsOnAFullDiskAnswersTheFailedCallsStatusAndTheRowStays) {
    const std::string saved = Files.dir + "saved/";
    constexpr int32_t kInvoice = 111;  // of contract 11 of bill 1
    {
        TProjectDatabases dbs(Folder);
        Bill(1);
        auto m = Fresh<TTbAufmass, t_Aufmass_DB_VERSION_3000>();
        m.ID = 900, m.IDLvBeschr = 1002, m.IdAufmassHeader = 1, m.IdRechnung = kInvoice;
        Put<TTbAufmass>(m);
        auto f = Fresh<TTbRebAnsatz, t_RebAnsatz>();
        f.ID = 901, f.IdRechnung = kInvoice;
        Put<TTbRebAnsatz>(f);
        // Every database of the project is there: none is made under the fault.
        for (const auto* db : {&gDbLV, &gDbKat, &gDbTexte, &gDbLvEx, &gDbYOffice, &gDbTolvy, &gDbAnsatz})
            ASSERT_TRUE((*db)->DbOpen(nullptr));
    }
    fs::copy(Folder, saved, fs::copy_options::recursive);

    struct TCase {
        const char* what;
        const char* className;
        std::string row;  // as Rows() lists it
        TStdTBPtr (*table)();
        std::string key;
        int points;  // the most fault points of a sweep
    };
    auto invoice = Fresh<TTbRechnung, t_Rechnung_3200>();
    invoice.ID = kInvoice;
    auto bill = Fresh<TTbLV, t_Lv_DB_VERSION_3100>();
    bill.FId = 1;
    const TCase cases[] = {
        {"bill", "TTbLV", RowOf<TTbLV>(bill), [] { return TStdTBPtr(TTbLV::Create(gDbLV)); }, IntToKey(11, 1), 40},
        {"invoice", "TTbRechnung", RowOf<TTbRechnung>(invoice), [] { return TStdTBPtr(TTbRechnung::Create(gDbLvEx)); },
         IntToKey(11, kInvoice), 1000},
    };
    // What the process that deleted under the fault saw.
    struct TOutcome {
        bool Deleted = false;
        bool CascadeFailed = false;   // a dependant's delete failed
        bool StatusReported = false;  // a finding carries the status
        int Status = 0;               // the table's LastError
        int Writes = 0;               // the writes the delete made, the failed one included
    };
    constexpr int kFatal = 7;
    using file_faults::Kind;
    // The delete of `c` from the saved files in a process of its own, its n-th write failing; false
    // when the kernel ended the process.
    const auto deleteUnderFault = [&](const TCase& c, int n, bool fromThenOn, TOutcome& out) {
        fs::remove_all(Folder);
        fs::copy(saved, Folder, fs::copy_options::recursive);
        int fds[2];
        if (pipe(fds) != 0) return false;
        const pid_t child = fork();
        if (child == 0) {
            SetFatalHandler([](const std::string&, const std::string&) { _exit(kFatal); });
            TOutcome seen;
            {
                TProjectDatabases dbs(Folder);
                TStdTBPtr table = c.table();
                Findings.clear();
                file_faults::FailNth(Kind::Write, n, ENOSPC, fromThenOn);
                seen.Deleted = table->DeleteRec('1', c.key);
                seen.Writes = file_faults::Count(Kind::Write);
                file_faults::Clear();
                seen.Status = table->GetLastError();
                for (const TDeleteFinding& f : Findings) {
                    seen.CascadeFailed |= f.Routine == c.className && f.What == kDeleteDependantFailed;
                    seen.StatusReported |= f.Status != 0 && f.Status == seen.Status;
                }
            }
            _exit(write(fds[1], &seen, sizeof seen) == sizeof seen ? 0 : 1);
        }
        close(fds[1]);
        const bool told = read(fds[0], &out, sizeof out) == sizeof out;
        close(fds[0]);
        const int exit = WaitChild(child);
        if (exit == kFatal) return false;
        EXPECT_EQ(exit, 0);
        EXPECT_TRUE(told);
        return exit == 0 && told;
    };
    for (const TCase& c : cases) {
        // Without a fault: the row goes, and the writes it takes are counted.
        TOutcome whole;
        ASSERT_TRUE(deleteUnderFault(c, std::numeric_limits<int>::max(), false, whole)) << c.what;
        EXPECT_TRUE(whole.Deleted) << c.what;
        ASSERT_GT(whole.Writes, 2) << c.what;
        const int stride = std::max(1, whole.Writes / c.points);
        int cascadeFailures = 0;
        for (const bool fromThenOn : {false, true}) {
            for (int n = 1; n <= whole.Writes; n = n == whole.Writes ? n + 1 : std::min(n + stride, whole.Writes)) {
                const std::string where = std::string(c.what) + (fromThenOn ? ", disk full from write " : ", write ") +
                                          std::to_string(n);
                TOutcome out;
                if (!deleteUnderFault(c, n, fromThenOn, out)) continue;  // the kernel ended the process
                TProjectDatabases dbs(Folder);
                const bool there = Rows().count(c.row) != 0;
                if (out.Deleted) {
                    EXPECT_EQ(out.Status, 0) << where;
                    EXPECT_FALSE(there) << where;
                } else {
                    EXPECT_NE(out.Status, 0) << where;
                    EXPECT_TRUE(out.StatusReported) << where << ": " << out.Status << " is no failure the delete reported";
                    // A failed write of the row's own delete leaves it as before or as after.
                    if (out.CascadeFailed) {
                        EXPECT_TRUE(there) << where << ": the row stays";
                    }
                    cascadeFailures += out.CascadeFailed;
                }
                if (HasFailure()) return;
            }
        }
        EXPECT_GT(cascadeFailures, 0) << c.what << ": no failure met the cascade";
    }
}

// A child process deletes bill 1 and is killed by the parent at a fixed point of the cascade;
// the bill is still there, and deleting it again removes exactly its rows.
TEST_F(BillCascade, ADeleteKilledHalfwayFinishesWhenRunAgain) {
    std::set<std::string> first, both;
    {
        TProjectDatabases dbs(Folder);
        Bill(1);
        first = Rows();
        Bill(2);
        both = Rows();
    }
    std::set<std::string> second = Minus(both, first);
    second.merge(Kept(1));
    // Where the child stops: after the n-th call of a routine has returned.
    const std::pair<TDeleteRoutineId, int> stops[] = {
        {TDeleteRoutineId::DeleteTexteRecs, 3},      {TDeleteRoutineId::DeleteLvHierarchieRecs, 1},
        {TDeleteRoutineId::DeleteLvBeschrRecs, 1},   {TDeleteRoutineId::DeleteAngebotRecs, 1},
        {TDeleteRoutineId::DeleteTextHeaderRecs, 1}};
    for (const auto& stop : stops) {
        const TDeleteRoutineId routine = stop.first;
        const int calls = stop.second;
        const std::string where = std::string(DeleteRoutineName(routine)) + " #" + std::to_string(calls);
        Turn stopped;
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            TProjectDatabases dbs(Folder);
            int seen = 0;
            TDeleteRoutine original = RegisterDeleteRoutine(routine, nullptr);
            RegisterDeleteRoutine(routine, [&, calls = calls](char index, const std::string& key, const TDeleteArgs& args) {
                const bool result = original(index, key, args);
                if (++seen == calls) {
                    stopped.Give();
                    for (;;) pause();  // until the parent kills it
                }
                return result;
            });
            TStdTBPtr lv(TTbLV::Create(gDbLV));
            lv->DeleteRec('1', IntToKey(11, 1));
            _exit(3);  // the stop was not reached
        }
        ASSERT_TRUE(stopped.Take()) << where;
        kill(pid, SIGKILL);
        ASSERT_EQ(WaitChild(pid), 100 + SIGKILL) << where;

        TProjectDatabases dbs(Folder);
        const std::set<std::string> halfway = Rows();
        EXPECT_TRUE(halfway.count("TTbLV " + IntToKey(11, 1))) << where << ": the bill stays";
        EXPECT_LT(halfway.size(), both.size()) << where << ": some of it went";
        EXPECT_TRUE(Minus(second, halfway).empty()) << where << ": nothing of the other bill went";
        TStdTBPtr lv(TTbLV::Create(gDbLV));
        EXPECT_TRUE(lv->DeleteRec('1', IntToKey(11, 1))) << where;
        EXPECT_EQ(Rows(), second) << where;
        Bill(1);
        ASSERT_EQ(Rows(), both) << where;
    }
}

}  // namespace
