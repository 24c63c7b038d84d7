// Building elements: keys of the five indexes, rows read back by each, defaults and the save's
// fills, the check program with its root hint, every conversion step against its bytes, the
// dump, and the deletes: a three-level partial-work tree with its dependants in the project
// folder, the description left unused, a cycle in the tree, the catalogue folder's twins, and
// keys that must delete nothing.

#include "BillTestHost.h"
#include "TableCases.h"

#include "foundation/GuidEx.h"
#include "foundation/KeyTexts.h"
#include "tables/boq/tb_Beschr.h"
#include "tables/boq/tb_Dokument.h"
#include "tables/general/tb_Bauteil.h"
#include "tables/general/tb_CadLink.h"
#include "tables/general/tb_LvTeilmenge.h"
#include "tables/general/tb_Ansatz.h"
#include "tables/general/tb_Beziehung.h"
#include "tables/general/tb_Teilmenge.h"
#include "tables/general/tb_Variable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {
using R = t_Bauteil_3000;

// The dependants' routines of an element that the tests stand in for: every one the project
// cascade names beside the element table itself.
const std::vector<TDeleteRoutineId> kDependants = {
    TDeleteRoutineId::DeleteDokumentRecs,  TDeleteRoutineId::DeleteVariableRecs,
    TDeleteRoutineId::DeleteBeziehungRecs, TDeleteRoutineId::DeleteTeilmengeRecs,
    TDeleteRoutineId::UnlinkLvTeilmengeRecs, TDeleteRoutineId::DeleteAnsatzRecs,
    TDeleteRoutineId::DeleteCtryRelRecs};

// Stands in for routines, noting each call with the routine's name in the call's folder.
class TFolderProbe {
public:
    explicit TFolderProbe(std::vector<TDeleteRoutineId> ids) {
        for (TDeleteRoutineId id : ids)
            FPrevious[id] = RegisterDeleteRoutine(id, [this, id](char index, const std::string& key, const TDeleteArgs& args) {
                // The name is looked up with the folder of the call, so one id gives different
                // texts: the formulas' id shows as DeleteAnsatzRecs in the project and as
                // DeleteKatAnsatzRecs in the catalogue. A call thus notes as name, index, key and,
                // for a deep delete, a trailing word, and a comparison of these texts also checks
                // which folder was meant.
                Calls.push_back(std::string(DeleteRoutineName(id, args.Folder)) + " " + index + " " + Shown(key) +
                                (args.Deep ? " deep" : ""));
                // The cascade goes on only after a dependant's routine has answered true, so this
                // answer lets the tests see the whole sequence of calls. The case of a refusing
                // routine is run with TRoutineProbe and its Answer.
                return true;
            });
    }
    ~TFolderProbe() {
        // Moving each saved routine back leaves the registry as it was before the probe, so a
        // later test in the same process meets the real routines again.
        for (auto& [id, routine] : FPrevious) RegisterDeleteRoutine(id, std::move(routine));
    }
    TFolderProbe(const TFolderProbe&) = delete;
    TFolderProbe& operator=(const TFolderProbe&) = delete;
    std::vector<std::string> Calls;

private:
    std::map<TDeleteRoutineId, TDeleteRoutine> FPrevious;
};

// The calls the project cascade makes for the dependants of element `id`, in order.
std::vector<std::string> DependantCalls(int32_t id) {
    // Most dependants are keyed by the owner's number followed by its kind, here B; the two
    // sub-quantity routines take the number alone. The relations are asked for twice, over index 1
    // and over index 2, since an element can stand at either end. The order of the list is part of
    // what the tests compare.
    const std::string k = Id11(id) + "B";
    return {"DeleteDokumentRecs 2 " + k,    "DeleteVariableRecs 2 " + k,     "DeleteBeziehungRecs 1 " + k,
            "DeleteBeziehungRecs 2 " + k,   "DeleteTeilmengeRecs 2 " + Id11(id), "UnlinkLvTeilmengeRecs 2 " + Id11(id),
            "DeleteAnsatzRecs 1 " + k,      "DeleteCtryRelRecs 1 " + k};
}

// The fixture keeps a project database and a catalogue database of the same kind side by side,
// each with its own element table. Tests lay rows directly into the fakes, run a delete through a
// table or a free routine, and compare the keys left. Rows with equal ids in both databases
// therefore show whether a delete stayed in its folder.
class Bauteil : public BillTest {
protected:
    // Members are initialised in the order they are declared: the letter is needed to make the
    // databases, and the databases to make the tables. Moving one of them up would use a member
    // before it has its value.
    const char TolvyLetter = CoNimDBType::Create(dfTolvy)->GetKey();
    TFakeStdDbPtr TolvyDb{new TFakeStdDb(TolvyLetter, kDbRecLenTolvy)};
    TFakeStdDbPtr KatTolvyDb{new TFakeStdDb(TolvyLetter, kDbRecLenTolvy)};
    TStdTBPtr Table{TTbBauteil::Create(TolvyDb->Interface())};
    TStdTBPtr KatTable{TTbBauteil::Create(KatTolvyDb->Interface())};
    TTbBauteil& B() { return static_cast<TTbBauteil&>(*Table); }
    TTbBauteil& KatB() { return static_cast<TTbBauteil&>(*KatTable); }
    // This is a view of the table's own record, not a copy. SetKeyString changes it, so a value
    // read through it belongs to the latest call on the table, and a reference kept from before
    // shows the new contents.
    const R& Cur() { return *static_cast<const R*>(B().GetDbRecord()); }

    void SetUp() override {
        BillTest::SetUp();
        // The free delete routines get only an index and a key, so they can reach the fakes only
        // through these globals. They are set after the base fixture's own setup, and both folders
        // are set because a routine for either may run.
        gDbTolvy = TolvyDb->Interface();
        gDbKatTolvy = KatTolvyDb->Interface();
    }
    void TearDown() override {
        // The globals outlive the test object, so they are let go here, before the base teardown;
        // otherwise the next test would begin with the databases of this one.
        gDbTolvy.reset();
        gDbKatTolvy.reset();
        BillTest::TearDown();
    }

    // Starts from the table's default record and sets the fields by which the tree is built. A
    // parent of NoId - 1 marks a root, while NoId means no value at all. The level follows the
    // list: T for a partial work, B for every other letter, so Row(1, 'X', 2, 3) also gets level
    // B.
    static R Row(int32_t id, char list, int32_t parent, uint16_t sz = 0, int32_t beschr = NoId) {
        R r = New<TTbBauteil, R>();
        r.ID = id, r.KzListe = list, r.ZuBT = parent, r.SzBT = sz, r.IdBeschr = beschr;
        r.KzLevel = list == 'T' ? 'T' : 'B';
        return r;
    }
    void Store(R r) { Put<TTbBauteil>(TolvyDb.get(), r); }
    void StoreKat(R r) { Put<TTbBauteil>(KatTolvyDb.get(), r); }
    std::vector<std::string> Ids(TFakeStdDb* db) { return Keys<TTbBauteil>(db); }
    // Expected ids may be written in tree order; they are sorted here as key texts. The numbers
    // are padded with zeros to eleven places, so text order is number order: 00000000020 comes
    // before 00000000111, where unpadded text would put 111 first.
    static std::vector<std::string> IdList(std::initializer_list<int32_t> ids) {
        std::vector<std::string> v;
        for (int32_t id : ids) v.push_back(Id11(id));
        std::sort(v.begin(), v.end());
        return v;
    }
    // The database is a parameter because the descriptions lie apart from the elements: project
    // descriptions are in KatDb, those of the catalogue folder in KatalogDb.
    void StoreDescription(TFakeStdDb* db, int32_t id) {
        t_Beschr_DB_VERSION_201601 d = New<TTbBeschr, t_Beschr_DB_VERSION_201601>();
        d.Id = id, d.KzBeschr = 'K';
        Put<TTbBeschr>(db, d);
    }
};

TEST_F(Bauteil, KeyTextsOfEveryIndexAndBack) {
    struct Case {
        int32_t id, zuBT, beschr;
        char list;
        uint16_t szBT, szPrj;
        const char* code;
        const char *key1, *key2, *key3, *key4, *key5;
    } cases[] = {
        {7, 3, 501, 'T', 2, 14, "W-12", "00000000007", "00000000501", "T00000000003000002", "T000014",
         "W-12                          "},
        // A root, the not-numbered places, a code of the full width.
        {8, NoId - 1, 0, 'B', 65534, 65534, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "00000000008", "00000000000",
         "B02147483646065534", "B065534", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
        // Unset fields key as #4 over their width.
        {NoId, NoId, NoId, 'B', 65535, 65535, "", "###########", "###########", "B#################", "B######",
         "##############################"},
    };
    // Index 3 joins the list letter, eleven places of parent and six of position: T, 3 and 2 give
    // T, 00000000003 and 000002, eighteen characters in all. A root's parent is an ordinary number
    // there, 02147483646, and position 65534 prints as 065534; only the unset values 2147483647
    // and 65535 turn into fillers.
    for (const Case& c : cases) {
        R r = Row(c.id, c.list, c.zuBT, c.szBT, c.beschr);
        r.SzPrj = c.szPrj;
        r.Code = c.code;
        const std::vector<TKeyCase> keys = {{&B(), &r, '1', c.key1}, {&B(), &r, '2', c.key2}, {&B(), &r, '3', c.key3},
                                            {&B(), &r, '4', c.key4}, {&B(), &r, '5', c.key5}};
        ExpectKeyTexts(keys);
        // Indexes '3' and '4' read back into a record holding other values.
        R other = Row(1, 'X', 2, 3);
        // Each field the key is to supply starts with a value that none of the cases uses, so a
        // field that the read back leaves alone cannot pass by chance.
        other.SzPrj = 4;
        ASSERT_TRUE(B().SetKeyString(&other, '3', K(c.key3)));
        EXPECT_EQ(+Cur().KzListe, c.list) << c.key1;
        EXPECT_EQ(+Cur().ZuBT, c.zuBT) << c.key1;
        EXPECT_EQ(+Cur().SzBT, c.szBT) << c.key1;
        // SetKeyString takes the fields of the index from the key text and the others from the
        // record passed in. The 1 comes from that record, so the key of index 3 has not touched a
        // field outside it.
        EXPECT_EQ(+Cur().ID, 1) << "not part of index '3'";
        ASSERT_TRUE(B().SetKeyString(&other, '4', K(c.key4)));
        EXPECT_EQ(+Cur().SzPrj, c.szPrj) << c.key1;
        ASSERT_TRUE(B().SetKeyString(&other, '5', K(c.key5)));
        EXPECT_EQ(Cur().Code.Str(), c.code) << c.key1;
    }
    // The table ends at index 5. Asking for the length of the next index answers 0 and is not an
    // error.
    EXPECT_EQ(B().GetMaxIndex(), '5');
    EXPECT_EQ(B().GetLenIndex('6'), 0);
}

TEST_F(Bauteil, RowWrittenAndReadBackByEveryIndex) {
    R r = Row(7, 'T', 3, 2, 501);
    r.SzPrj = 14, r.Code = "W-12", r.Menge = 2.5, r.Name = "Wand";
    // Slot 10 is the last of the catalogue codes, so a layout that ended too early would lose this
    // value on the way through the database.
    r.SetCtlgAssignCodes(10, "K10");
    Store(r);
    Store(Row(8, 'T', 3, 3, 502));
    Store(Row(9, 'B', NoId - 1, 1, 501));
    // What was stored: the record with the currencies and the GUID the save filled.
    R stored = New<TTbBauteil, R>();
    ASSERT_EQ(B().GetRec(&stored, '1', Id11(7)), 0);
    // The first 48 bytes are 43 of header, 4 of stored length and the table letter; they belong to
    // the storage and are left out. The comparison stops before EP, because the save fills
    // currencies and the GUID from there on, and r in memory does not have them.
    EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(&stored) + 48, reinterpret_cast<uint8_t*>(&r) + 48,
                          offsetof(R, EP) - 48),
              0);
    EXPECT_EQ(stored.Name.Str(), "Wand");
    EXPECT_EQ(stored.GetCtlgAssignCodes(10), "K10");
    // Makes r the table's current record, from which GetKeyString in the loop builds the key of
    // each index. Without this step the keys would come from whatever the table handled last.
    B().SetKeyString(&r, static_cast<char>('1' | 0x80), "");
    for (char index : {'2', '3', '4', '5'}) {
        R back = New<TTbBauteil, R>();
        // Index 2 is not unique in this data: rows 7 and 9 share description 501, and the read has
        // to deliver row 7. Row 8 differs from it on index 3 only in the position, 3 against 2.
        ASSERT_EQ(B().GetRec(&back, index, B().GetKeyString(index)), 0) << index;
        EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(&back) + 48, reinterpret_cast<uint8_t*>(&stored) + 48,
                              sizeof(R) - 48),
                  0)
            << index;
    }

    R fresh;
    // The memory is filled with a pattern first, so a field that InitRecord does not set shows up
    // as 0x55 bytes. With zeroed memory a forgotten amount or code length would look like a
    // correct default.
    std::memset(static_cast<void*>(&fresh), 0x55, sizeof fresh);
    B().InitRecord(&fresh);
    EXPECT_EQ(+fresh.ID, NoId);
    EXPECT_EQ(+fresh.SzPrj, 65534);
    EXPECT_EQ(+fresh.ZuBT, NoId);
    EXPECT_EQ(+fresh.SzBT, 65534);
    EXPECT_EQ(+fresh.IdBeschr, NoId);
    EXPECT_EQ(+fresh.IdTexture, NoId);
    EXPECT_EQ(+fresh.Bedarf, ' ');
    EXPECT_EQ(+fresh.Dezimalstellen, 3);
    EXPECT_EQ(+fresh.SatzArt, ' ');
    EXPECT_EQ(+fresh.KzListe, 'B');
    EXPECT_EQ(+fresh.KzLevel, 'G');
    EXPECT_EQ(+fresh.Zeilenart, '9');
    EXPECT_EQ(+fresh.Menge, 0.0);
    for (const t_WaeBetrag a : {fresh.EP, fresh.GP, fresh.BruttoGP, fresh.GPinklZu}) {
        EXPECT_EQ(+a.Betrag, 0.0);
        EXPECT_EQ(+a.IdWaehrung, -1);
    }
    EXPECT_TRUE(TGuidEx::IsEmptyGuid(fresh.UniqueID));
    EXPECT_EQ(fresh.Code.Len, 0);
}

TEST_F(Bauteil, SaveFillsTheFoldersCurrencyAndAGuid) {
    R r = Row(5, 'B', NoId - 1);
    r.GP = {3.0, 7};  // a set currency stays
    // No row 5 exists yet, so this save also has to insert. It runs the save's own fills, and the
    // row is then read from the database because the filled values are what must have been stored.
    B().UpDateRec(&r, '1', Id11(5));
    R stored;
    ASSERT_EQ(B().GetRec(&stored, '1', Id11(5)), 0);
    EXPECT_EQ(+stored.EP.IdWaehrung, kBaseCurrency);
    EXPECT_EQ(+stored.GP.IdWaehrung, 7);
    EXPECT_EQ(+stored.BruttoGP.IdWaehrung, kBaseCurrency);
    EXPECT_EQ(+stored.GPinklZu.IdWaehrung, kBaseCurrency);
    const TGUID guid = stored.UniqueID;
    EXPECT_FALSE(TGuidEx::IsEmptyGuid(guid));
    // A GUID already there is kept.
    B().UpDateRec(&stored, '1', Id11(5));
    R again;
    ASSERT_EQ(B().GetRec(&again, '1', Id11(5)), 0);
    // The second save gets the record as it was read, GUID included. A new GUID on every save
    // would break whatever refers to the row by it, so only an empty one may be filled.
    EXPECT_TRUE(TGuidEx::EqualGuids(again.UniqueID, guid));
}

TEST_F(Bauteil, CheckProgramHintsAtRootsAndChecksTheRest) {
    TStandInTable<struct AnsatzTag> formulas{"TTbAnsatz"};
    auto record = Host.Registry->NewRecordObject(TolvyLetter, 'D');
    auto before = Host.Registry->NewRecordObject(TolvyLetter, 'D');
    ASSERT_TRUE(record && before);
    R& r = *static_cast<R*>(record->GetRecordPointer());
    // The check is given the preceding record as well as the current one; its 6 appears in the
    // expected call as "checkid Id 7 after 6".
    static_cast<R*>(before->GetRecordPointer())->ID = 6;
    const std::string tolvy(1, TolvyLetter), kat(1, KatLetter);
    const std::string hint = "\r\n      Hinweis: ZuBT = DK_L_NULL-1 -> Id ist Root -> kein Fehler!";
    struct Case {
        int32_t zuBT;
        char bedarf, satzArt, list, level, zeilenart;
        bool exists;
        std::vector<std::string> parentCalls;
        std::string message;
        int32_t zuBTAfter, beschrAfter, textureAfter;
        char bedarfAfter, satzArtAfter, listAfter, levelAfter, zeilenartAfter;
    } cases[] = {
        {NoId - 1, 'E', 'B', 'B', 'B', '0', true, {"msg " + hint}, hint, NoId - 1, 501, 33, 'E', 'B', 'B', 'B', '0'},
        {4, 'M', 'T', 'T', 'T', '9', true, {"fk ZuBT 4 def 2147483647 " + tolvy + " TTbBauteil"}, "", 4, 501, 33, 'M',
         'T', 'T', 'T', '9'},
        // Missing references and codes outside their domains take the defaults.
        {4, 'X', 'Q', 'Q', 'Q', '8', false, {"fk ZuBT 4 def 2147483647 " + tolvy + " TTbBauteil"}, "", NoId, NoId,
         NoId, ' ', ' ', ' ', ' ', '9'},
    };
    // The three cases are a root, a sound partial work and a row with nothing valid. For the root,
    // parent 2147483646 is not looked up at all: the hint is reported in place of the parent's
    // foreign key call and the value stays. In the last case every lookup fails, so parent,
    // description and texture become 2147483647, and the codes X, Q and 8 become a space or 9.
    for (const Case& c : cases) {
        r = Row(7, c.list, c.zuBT, 1, 501);
        r.Bedarf = c.bedarf, r.SatzArt = c.satzArt, r.KzLevel = c.level, r.Zeilenart = c.zeilenart, r.IdTexture = 33;
        TRecordingCheck check;
        check.ClassNames = {{typeid(TTbBauteil), "TTbBauteil"}, {typeid(TTbBeschr), "TTbBeschr"},
                            {formulas.Class, "TTbAnsatz"}};
        // When Existing stays empty, every foreign key lookup fails, which is how the third case
        // brings out the defaults.
        if (c.exists) check.Existing = {{"TTbBauteil", 4}, {"TTbBeschr", 501}, {"TTbAnsatz", 33}};
        B().DoValidateRecord(check, record, before);
        std::vector<std::string> expected = {"id 7", "checkid Id 7 after 6"};
        expected.insert(expected.end(), c.parentCalls.begin(), c.parentCalls.end());
        // These calls are made for roots and partial works alike, always in this order. Only the
        // description is looked up under the other database letter. The texts show the value
        // found, not the replacement: the last case logs Bedarf 'X', though the field holds a
        // space afterwards.
        for (std::string call : {"fk IdBeschr 501 def 2147483647 " + kat + " TTbBeschr",
                                 "domain Bedarf '" + std::string(1, c.bedarf) + "' def ' ' list bedarf",
                                 "fk IdTexture 33 def 2147483647 " + tolvy + " TTbAnsatz",
                                 "domain SatzArt '" + std::string(1, c.satzArt) + "' def ' '",
                                 "domain KzListe '" + std::string(1, c.list) + "' def ' '",
                                 "domain KzLevel '" + std::string(1, c.level) + "' def ' '",
                                 "domain Zeilenart '" + std::string(1, c.zeilenart) + "' def '9'"})
            expected.push_back(call);
        EXPECT_EQ(check.Calls, expected) << c.zuBT;
        EXPECT_EQ(check.Message, c.message) << c.zuBT;
        EXPECT_EQ(+r.ZuBT, c.zuBTAfter) << c.zuBT;
        EXPECT_EQ(+r.IdBeschr, c.beschrAfter) << c.zuBT;
        EXPECT_EQ(+r.IdTexture, c.textureAfter) << c.zuBT;
        EXPECT_EQ(+r.Bedarf, c.bedarfAfter) << c.zuBT;
        EXPECT_EQ(+r.SatzArt, c.satzArtAfter) << c.zuBT;
        EXPECT_EQ(+r.KzListe, c.listAfter) << c.zuBT;
        EXPECT_EQ(+r.KzLevel, c.levelAfter) << c.zuBT;
        EXPECT_EQ(+r.Zeilenart, c.zeilenartAfter) << c.zuBT;
    }
}

// --- Conversions ---

std::vector<uint8_t> Bytes(size_t n, std::initializer_list<std::pair<size_t, std::vector<uint8_t>>> at) {
    // Builds a stored record without its header: the total length in the first four bytes, the
    // table letter at byte 4, the given pieces at their places and zeros elsewhere. Thus n must be
    // at least 5 and every piece must end within n, as the copying does not check it. Since the
    // length is written here, comparing whole records also checks that a step has updated it.
    std::vector<uint8_t> b(n, 0);
    const auto len = static_cast<int32_t>(n);
    std::memcpy(b.data(), &len, 4);
    b[4] = 'D';
    for (const auto& [pos, bytes] : at) std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(pos));
    return b;
}
// Lowest byte first, as the records are stored: Le(7, 4) gives 07 00 00 00. Only the lowest n
// bytes of the value are kept, and n may be at most 8, the width of the shifted number.
std::vector<uint8_t> Le(int64_t v, size_t n) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
}
std::vector<uint8_t> Dbl(double d) {
    std::vector<uint8_t> b(8);
    // Copying the bytes keeps the exact bit pattern, so amounts can be compared as bytes without
    // any rounding.
    std::memcpy(b.data(), &d, 8);
    return b;
}
std::vector<uint8_t> Str(std::string_view s) {
    std::vector<uint8_t> b(s.size() + 1);
    // Strings in the records carry a length byte before their characters: KG2 becomes 03 4B 47 32.
    // The single byte limits the text to 255 characters.
    b[0] = static_cast<uint8_t>(s.size());
    std::copy(s.begin(), s.end(), b.begin() + 1);
    return b;
}

TEST_F(Bauteil, EachConversionStepGivesItsBytes) {
    const std::vector<uint8_t> cur = Le(kBaseCurrency, 2);
    // Each case is one step alone, with the record before and after it. In the first, amounts at
    // 70 and 78 become amounts at 70 and 80 with currencies at 78 and 88, so E moves from 86 to
    // 90, the 9 from 100 to 104, and the length grows from 101 to 105. Others clear old bytes or
    // append zeros, and two of them append an amount of zero with its currency, such as the one at
    // 144.
    struct Case {
        int version;
        std::vector<uint8_t> before, after;
    } cases[] = {
        // The two amounts take the folder's currency behind them; the rest moves up by 2 and 4.
        {729, Bytes(101, {{5, Le(7, 4)}, {70, Dbl(1.5)}, {78, Dbl(2.5)}, {86, {'E'}}, {100, {'9'}}}),
         Bytes(105, {{5, Le(7, 4)}, {70, Dbl(1.5)}, {78, cur}, {80, Dbl(2.5)}, {88, cur}, {90, {'E'}}, {104, {'9'}}})},
        {730, Bytes(105, {{99, {1}}, {100, {3}}}), Bytes(105, {{100, {3}}})},
        {735, Bytes(105, {{104, {'9'}}}), Bytes(115, {{104, {'9'}}})},
        {746, Bytes(115, {{95, Le(0x40490FDB, 4)}, {99, {1}}}), Bytes(115, {{99, {1}}})},
        {756, Bytes(115, {{105, Str("KG2")}}), Bytes(136, {{105, Str("KG2")}})},
        {760, Bytes(136, {{115, Str("Wand")}}), Bytes(146, {{115, Str("Wand")}, {144, cur}})},
        {774, Bytes(146, {{144, cur}}), Bytes(156, {{144, cur}, {154, cur}})},
        {790, Bytes(156, {{154, cur}}), Bytes(166, {{154, cur}})},
    };
    std::vector<int> versions;
    for (const Case& c : cases) {
        const TConvertStep* step = nullptr;
        // Steps are found by their version and not by their position, so adding a step to the
        // table does not shift the cases onto the wrong ones.
        for (const TConvertStep& s : TTbBauteil::Spec().Conversions)
            if (s.Version == c.version) step = &s;
        ASSERT_NE(step, nullptr) << c.version;
        B().SetTbVarRecLen(1024);
        // Bytes beyond the old record hold 0xEE, so a step that lengthens the record without
        // clearing the new part fails the comparison. The length is set to 1024 beforehand because
        // that many bytes are written here and the grown record needs the room as well.
        std::memset(B().GetDbRecord(), 0xEE, 1024);
        std::memcpy(B().GetDbRecord(), c.before.data(), c.before.size());
        ASSERT_EQ(B().ConvertStep(*step, static_cast<int>(c.before.size())), static_cast<int>(c.after.size())) << c.version;
        const auto* got = static_cast<const uint8_t*>(B().GetDbRecord());
        EXPECT_EQ(std::vector<uint8_t>(got, got + c.after.size()), c.after) << c.version;
        versions.push_back(c.version);
    }

    // Below 803: the three cost-group codes move to the first three catalogue codes and a GUID
    // comes; the old places are cleared.
    const std::vector<uint8_t> before =
        Bytes(166, {{5, Le(7, 4)}, {52, Str("KG-1")}, {105, Str("KG-22")}, {115, Str("Wand")}, {156, Str("123456789")}});
    const TConvertStep& last = TTbBauteil::Spec().Conversions.back();
    // The offsets and lengths below hold for this one step. If a newer step is appended to the
    // table, the test stops here and does not compare the wrong conversion.
    ASSERT_EQ(last.Version, 803);
    B().SetTbVarRecLen(1024);
    std::memset(B().GetDbRecord(), 0xEE, 1024);
    std::memcpy(B().GetDbRecord(), before.data(), before.size());
    ASSERT_EQ(B().ConvertStep(last, 166), 693);
    R now;
    std::memset(static_cast<void*>(&now), 0, sizeof now);
    // The converted bytes begin with the stored length, while the structure has 43 bytes of header
    // in front of it. Placed at 43, the 693 bytes end exactly at 736, the full record length, and
    // the fields can be read by name.
    std::memcpy(reinterpret_cast<uint8_t*>(&now) + 43, B().GetDbRecord(), 693);
    EXPECT_EQ(+now.ID, 7);
    EXPECT_EQ(now.GetCtlgAssignCodes(1), "KG-1");
    EXPECT_EQ(now.GetCtlgAssignCodes(2), "KG-22");
    EXPECT_EQ(now.GetCtlgAssignCodes(3), "123456789");
    for (int i = 4; i <= 10; ++i) EXPECT_EQ(now.GetCtlgAssignCodes(i), "") << i;
    EXPECT_EQ(now.Name.Str(), "Wand");
    const auto* bytes = reinterpret_cast<const uint8_t*>(&now);
    // Each old code took ten bytes, a length and up to nine characters; 123456789 fills its place
    // completely. All ten have to be zero, because other fields now use these places and would
    // take leftover characters for a value.
    for (size_t place : {offsetof(R, PreisregionID), offsetof(R, Reserve2), offsetof(R, KatTyp)})
        EXPECT_EQ(std::count(bytes + place, bytes + place + 10, 0), 10) << place;
    EXPECT_FALSE(TGuidEx::IsEmptyGuid(now.UniqueID));
    EXPECT_EQ(bytes[735], 0);
}

TEST_F(Bauteil, AVersion700RecordBecomesTodaysLayout) {
    const std::vector<uint8_t> old = Bytes(101, {{5, Le(7, 4)}, {11, Le(NoId - 1, 4)}, {21, Str("W-12")},
                                                 {52, Str("KG-1")}, {70, Dbl(4.0)}, {78, Dbl(8.0)}, {95, {1}},
                                                 {98, {'B'}}});
    B().SetTbVarRecLen(1024);
    std::memset(B().GetDbRecord(), 0xEE, 1024);
    std::memcpy(B().GetDbRecord(), old.data(), old.size());
    // Version 700 lies below every step in the table, so the whole chain runs: 101 bytes become
    // 105, then 115, 136, 146, 156, 166 and at last 693. Each step relies on the layout its
    // predecessor left, so the order of the steps matters as much as their content.
    ASSERT_TRUE(B().Convert(700));
    int32_t length;
    std::memcpy(&length, B().GetDbRecord(), 4);
    EXPECT_EQ(length, 693);
    // The length is kept in two places, in the first four bytes of the record and in the table.
    // Both have to follow the conversion, or a later save would write the wrong number of bytes.
    EXPECT_EQ(B().GetTbVarRecLen(), 693);
    R now;
    std::memset(static_cast<void*>(&now), 0, sizeof now);
    std::memcpy(reinterpret_cast<uint8_t*>(&now) + 43, B().GetDbRecord(), 693);
    EXPECT_EQ(+now.ID, 7);
    EXPECT_EQ(+now.ZuBT, NoId - 1);
    EXPECT_EQ(now.Code.Str(), "W-12");
    EXPECT_EQ(+now.EP.Betrag, 4.0);
    EXPECT_EQ(+now.EP.IdWaehrung, kBaseCurrency);
    EXPECT_EQ(+now.GP.Betrag, 8.0);
    EXPECT_EQ(+now.GP.IdWaehrung, kBaseCurrency);
    EXPECT_EQ(+now.BruttoGP.IdWaehrung, kBaseCurrency);
    EXPECT_EQ(+now.GPinklZu.IdWaehrung, kBaseCurrency);
    // The 1 at byte 95 of the old record moves to byte 99 when two currencies of two bytes each
    // are put in before it, and the following step clears that byte.
    EXPECT_EQ(+now.Beziehungsquelle, 0);
    EXPECT_EQ(+now.KzListe, 'B');
    EXPECT_EQ(now.GetCtlgAssignCodes(1), "KG-1");
    EXPECT_FALSE(TGuidEx::IsEmptyGuid(now.UniqueID));

    // A record of today's layout is left as it is.
    const std::vector<uint8_t> today = Bytes(693, {{5, Le(9, 4)}, {166, Str("K")}});
    std::memcpy(B().GetDbRecord(), today.data(), today.size());
    B().SetTbVarRecLen(693);
    // Version 807 is above the last step, 803, so no step applies. The full 693 bytes are
    // compared, because even a fill of the missing GUID or currencies would be a change here.
    ASSERT_TRUE(B().Convert(807));
    const auto* got = static_cast<const uint8_t*>(B().GetDbRecord());
    EXPECT_EQ(std::vector<uint8_t>(got, got + 693), today);
}

TEST_F(Bauteil, ConvertRecordStampsOlderHeadersAndClearsThePriceRegion) {
    for (int version : {807, 808, 809, 812}) {
        R oldRec = Row(7, 'B', NoId - 1), newRec = oldRec;
        // The literal is split on purpose: a hexadecimal escape takes every hex digit that
        // follows, so A, B and C would be read as part of \x03. The four bytes are the length 3
        // and the text ABC.
        std::memcpy(reinterpret_cast<uint8_t*>(&newRec) + offsetof(R, PreisregionID), "\x03" "ABC", 4);
        // Version 900 and length 100 are marks that no conversion would write. If they are still
        // there afterwards, the header was left alone; 807 and 808 must replace them with 809 and
        // 736, while 809 and 812 must not.
        newRec.Header.Version = 900;
        newRec.Header.RecLen = 100;
        auto oldView = CoCreateRcrdHeader::Create(&oldRec, 4345), newView = CoCreateRcrdHeader::Create(&newRec, 4345);
        EXPECT_TRUE(B().ConvertRecord(version, *oldView, *newView));
        const bool older = version < 809;
        EXPECT_EQ(uint16_t{newRec.Header.Version}, older ? 809 : 900) << version;
        EXPECT_EQ(int32_t{newRec.Header.RecLen}, older ? 736 : 100) << version;
        const auto* place = reinterpret_cast<const uint8_t*>(&newRec) + offsetof(R, PreisregionID);
        // Only the length byte is looked at: 0 there makes the string empty, whatever characters
        // follow it.
        EXPECT_EQ(place[0], older ? 0 : 3) << version;
    }
}

TEST_F(Bauteil, DumpIsTheCaptionAndALinePerRow) {
    TStrings empty;
    B().Dump(empty, ';');
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0], "Id;ZuBt;SzPrj;SzBt;KzListe;KzLevel;IdBeschr;Code;Menge;EP;GP.Betrag;KGr1;KGr2;KGr3;GUID");

    R r = Row(7, 'T', 3, 2, 501);
    // The amounts are sums of powers of two, so the three decimals of the dump do not depend on
    // rounding.
    r.SzPrj = 14, r.Code = "W-12", r.Menge = 2.5, r.EP = {1.25, 9}, r.GP = {3.125, 9};
    r.SetCtlgAssignCodes(1, "KG1");
    r.UniqueID = TGuidEx::FromString("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    Store(r);
    TStrings list;
    B().Dump(list, ';');
    ASSERT_EQ(list.size(), 2u);
    // Columns are padded on the left to fixed widths, five places for numbers and ten for the
    // code, and decimals use a comma. The amounts appear without their currency, empty codes as
    // blanks, and a row ends with a separator that the caption does not have.
    EXPECT_EQ(list[1], "    7;    3;   14;    2;    T;    T;  501;      W-12;  2,500;  1,250;  3,125;  KG1;     ;     ;"
                       "{01234567-89AB-CDEF-0123-456789ABCDEF};");
}

// --- Deletes ---

TEST_F(Bauteil, DeletingAnElementDeletesItsPartialWorkTreeWithEveryDependant) {
    TFolderProbe probe{kDependants};
    // Element 10 (description 501, its own) with partial works 11 and 12, and 111 below 11
    // (description 502, shared with element 20). Element 20 has its partial work 21; the
    // structure child 13 of element 10 in the element list is deleted by a call of its own.
    StoreDescription(KatDb.get(), 501);
    StoreDescription(KatDb.get(), 502);
    Store(Row(10, 'B', NoId - 1, 1, 501));
    Store(Row(11, 'T', 10, 1));
    Store(Row(12, 'T', 10, 2));
    Store(Row(111, 'T', 11, 1, 502));
    Store(Row(13, 'B', 10, 1));
    Store(Row(20, 'B', NoId - 1, 2, 502));
    Store(Row(21, 'T', 20, 1));

    EXPECT_TRUE(B().DeleteRec('1', Id11(10)));
    // Row 13 names element 10 as its parent but stands in list B. The walk down follows list T
    // only, so this row survives while 111, two levels down, goes.
    EXPECT_EQ(Ids(TolvyDb.get()), IdList({13, 20, 21}));
    std::vector<std::string> expected;
    // A row's dependants are handled before the walk goes to its partial works, and among those
    // the higher position comes first: 12 at position 2, then 11 at position 1 with 111 below it.
    // A change in the walk shows here even if the same rows are deleted.
    for (int32_t id : {10, 12, 11, 111}) {
        const auto calls = DependantCalls(id);
        expected.insert(expected.end(), calls.begin(), calls.end());
    }
    EXPECT_EQ(probe.Calls, expected);
    // The description of element 10 went with it; 502 is still element 20's.
    EXPECT_EQ(Keys<TTbBeschr>(KatDb.get()), IdList({502}));
    EXPECT_TRUE(std::none_of(Findings.begin(), Findings.end(),
                             [](const TDeleteFinding& f) { return f.What == std::string(kPartialWorkCycle); }));

    // The last element of description 502 takes it along; a row addressed by its code takes
    // its own dependants, not the key's.
    probe.Calls.clear();
    // Row 20 is stored again with a code, so that index 5 can find it. The calls expected
    // afterwards carry the number 20, which has to be taken from the row read, as the key holds
    // only the code.
    R r = Row(20, 'B', NoId - 1, 2, 502);
    r.Code = "E-20";
    Store(r);
    EXPECT_TRUE(B().DeleteRec('5', K("E-20                          ")));
    EXPECT_EQ(Ids(TolvyDb.get()), IdList({13}));
    EXPECT_TRUE(Keys<TTbBeschr>(KatDb.get()).empty());
    const auto calls20 = DependantCalls(20), calls21 = DependantCalls(21);
    expected.assign(calls20.begin(), calls20.end());
    expected.insert(expected.end(), calls21.begin(), calls21.end());
    EXPECT_EQ(probe.Calls, expected);
}

// Whether another element uses a description must be read: where the elements could not be read
// the description stays, and the finding names the status.
TEST_F(Bauteil, ADescriptionWhoseElementsCouldNotBeReadStays) {
    struct Case {
        const char* what;
        int failAt;
        bool deleted;
    } cases[] = {
        {"no read fails", 0, true},
        {"the first read fails", 1, false},
        {"a later read fails", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreDescription(KatDb.get(), 501);
        Store(Row(10, 'B', NoId - 1, 1, 501));
        // The search below takes the first read failure it meets, so a finding left from the
        // preceding case would be mistaken for one of this case.
        Findings.clear();
        TolvyDb->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = c.failAt});
        // Element 10 is still stored and still names 501, yet the description may go: the second
        // argument is the element whose own use does not count. A failure of the second read must
        // not pass for the end of the rows, since a further user could follow there.
        EXPECT_EQ(DeleteUnusedBauteilBeschr(501, 10), c.deleted);
        TolvyDb->ReadScript.reset();
        EXPECT_EQ(Keys<TTbBeschr>(KatDb.get()), c.deleted ? IdList({}) : IdList({501}));
        const auto unread = std::find_if(Findings.begin(), Findings.end(), [](const TDeleteFinding& f) {
            return f.What == std::string(kDeleteReadFailed);
        });
        ASSERT_EQ(unread != Findings.end(), !c.deleted);
        if (c.deleted) continue;
        EXPECT_EQ(unread->Routine, "DeleteUnusedBauteilBeschr");
        EXPECT_EQ(unread->Key, Id11(501));
        EXPECT_EQ(unread->Status, 4320);
    }
}

TEST_F(Bauteil, TheDocumentsOfTheTreeGoWithItThroughTheRegistry) {
    // The documents' own delete: the table on main, reached by the registry.
    std::vector<TDeleteRoutineId> others = kDependants;
    others.erase(std::find(others.begin(), others.end(), TDeleteRoutineId::DeleteDokumentRecs));
    TFolderProbe probe{others};
    Store(Row(10, 'B', NoId - 1, 1));
    Store(Row(11, 'T', 10, 1));
    Store(Row(111, 'T', 11, 1));
    Store(Row(20, 'B', NoId - 1, 2));
    int32_t next = 1;
    // Documents 1 to 4 belong to the tree, two of them to 111, and 5 belongs to element 20. Two
    // documents on one owner show that the delete goes on after the first match, and the sound
    // neighbour shows that it stops at the owner's end.
    for (int32_t owner : {10, 11, 111, 111, 20}) {
        t_Dokument d = New<TTbDokument, t_Dokument>();
        d.ID = next, d.IdBezug = owner, d.KzBezug = kDokBezugBauteil, d.SzBezug = static_cast<int16_t>(next), d.Typ = 'F';
        Put<TTbDokument>(LvDb.get(), d);
        ++next;
    }
    // A document of a bill with the id of an element stays.
    t_Dokument bill = New<TTbDokument, t_Dokument>();
    bill.ID = 9, bill.IdBezug = 10, bill.KzBezug = 'L', bill.SzBezug = 1, bill.Typ = 'F';
    Put<TTbDokument>(LvDb.get(), bill);

    EXPECT_TRUE(B().DeleteRec('1', Id11(10)));
    EXPECT_EQ(Ids(TolvyDb.get()), IdList({20}));
    EXPECT_EQ(Keys<TTbDokument>(LvDb.get()), IdList({5, 9}));
}

TEST_F(Bauteil, TheBillSubQuantitiesOfTheTreeLoseTheirLinkThroughTheRegistry) {
    std::vector<TDeleteRoutineId> others = kDependants;
    others.erase(std::find(others.begin(), others.end(), TDeleteRoutineId::UnlinkLvTeilmengeRecs));
    TFolderProbe probe{others};
    TFakeStdDbPtr lvEx{new TFakeStdDb(CoNimDBType::Create(dfLvEx)->GetKey(), 1264)};
    gDbLvEx = lvEx->Interface();
    Store(Row(10, 'B', NoId - 1, 1));
    Store(Row(11, 'T', 10, 1));
    Store(Row(20, 'B', NoId - 1, 2));
    // 1 names element 11 and a location, 2 element 20 and the same location.
    for (auto [id, element] : {std::pair{1, 11}, std::pair{2, 20}}) {
        t_LvTeilmenge t = New<TTbLvTeilmenge, t_LvTeilmenge>();
        // Both rows share location 7, so the link to the element is the only thing that tells them
        // apart for this delete. The routine has to keep the rows and the location and clear only
        // the element: row 1 goes from 11 to NoId, row 2 stays with 20.
        t.ID = id, t.IdBT = element, t.SzBT = 1, t.IdLkt = 7, t.SzLkt = static_cast<uint16_t>(id);
        Put<TTbLvTeilmenge>(lvEx.get(), t);
    }
    EXPECT_TRUE(B().DeleteRec('1', Id11(10)));
    EXPECT_EQ(Ids(TolvyDb.get()), IdList({20}));
    TStdTBPtr table(TTbLvTeilmenge::Create(gDbLvEx));
    for (auto [id, element] : {std::pair{1, NoId}, std::pair{2, 20}}) {
        t_LvTeilmenge t = New<TTbLvTeilmenge, t_LvTeilmenge>();
        if (table->GetRec(&t, '1', Id11(id)) != 0) {
            // A failed ASSERT would leave the function at once, and the global set for this test
            // would not be reset below. Recording the failure and going on reports the missing row
            // and still reaches the cleanup.
            ADD_FAILURE() << "sub-quantity " << id << " is gone";
            continue;
        }
        EXPECT_EQ(+t.IdBT, element) << id;
        EXPECT_EQ(+t.IdLkt, 7) << id;
    }
    // The table made on this database is released before the global that leads to it, and both
    // before the local fake goes out of scope.
    table.reset();
    gDbLvEx.reset();
}

TEST_F(Bauteil, ACycleInThePartialWorksIsReportedAndEachRowEnteredOnce) {
    TFolderProbe probe{kDependants};
    // 31 and 32 are each other's partial works; 33 is its own; 40 is a sound element.
    Store(Row(31, 'T', 32, 1));
    Store(Row(32, 'T', 31, 1));
    Store(Row(33, 'T', 33, 1));
    Store(Row(40, 'B', NoId - 1, 1));
    Store(Row(41, 'T', 40, 1));

    // The walk goes from 31 to 32 and meets 31 again as a partial work of 32. It has to remember
    // the rows it has entered; otherwise it would never end. Both rows are deleted, and the
    // finding names 31, the row met again.
    EXPECT_TRUE(DeleteBauteilRecs('1', Id11(31)));
    EXPECT_EQ(Ids(TolvyDb.get()), IdList({33, 40, 41}));
    std::vector<std::string> expected = DependantCalls(31);
    const auto calls32 = DependantCalls(32);
    expected.insert(expected.end(), calls32.begin(), calls32.end());
    EXPECT_EQ(probe.Calls, expected) << "the row met again is not entered twice";
    std::vector<std::string> cycles;
    for (const TDeleteFinding& f : Findings)
        if (f.What == std::string(kPartialWorkCycle)) cycles.push_back(f.Routine + " " + f.Key);
    EXPECT_EQ(cycles, std::vector<std::string>{"TTbBauteil " + Id11(31)});

    Findings.clear();
    probe.Calls.clear();
    // The shortest cycle is a row that is its own parent. It is still deleted, with its dependants
    // called once and one finding reported.
    EXPECT_TRUE(B().DeleteRec('1', Id11(33)));
    EXPECT_EQ(Ids(TolvyDb.get()), IdList({40, 41}));
    EXPECT_EQ(probe.Calls, DependantCalls(33));
    ASSERT_EQ(Findings.size(), 1u);
    EXPECT_EQ(Findings[0].What, std::string(kPartialWorkCycle));
}

TEST_F(Bauteil, AFailedDependantKeepsTheRowAndAnAgainFinishes) {
    TRoutineProbe probe{kDependants};
    Store(Row(10, 'B', NoId - 1));
    Store(Row(11, 'T', 10, 1));
    // With the first dependant refusing, the cascade stops at once: one call is noted, no further
    // routine is asked, and neither the element nor its partial work is deleted. As the rows still
    // stand, the same delete can be repeated, and it finishes once the routine answers true.
    probe.Answer = false;
    EXPECT_FALSE(B().DeleteRec('1', Id11(10)));
    EXPECT_EQ(Ids(TolvyDb.get()), IdList({10, 11}));
    EXPECT_EQ(probe.Calls, std::vector<std::string>{"DeleteDokumentRecs 2 " + Id11(10) + "B"});
    probe.Answer = true;
    EXPECT_TRUE(B().DeleteRec('1', Id11(10)));
    EXPECT_TRUE(Ids(TolvyDb.get()).empty());
}

// The description belongs to the element: it goes last, once every dependant was read. Each read
// the delete makes of one database fails in turn (in the project folder the documents' database;
// in the catalogue folder the element table's own, with its rows, variables and partial works): the
// delete answers False, an element that stays keeps its description, and the same delete run
// again without the failure leaves nothing of the element.
TEST_F(Bauteil, AnElementKeptByAFailedReadKeepsItsDescription) {
    std::vector<TDeleteRoutineId> projectStandIns = kDependants;
    projectStandIns.erase(std::find(projectStandIns.begin(), projectStandIns.end(), TDeleteRoutineId::DeleteDokumentRecs));
    struct Case {
        const char* What;
        std::vector<TDeleteRoutineId> StandIns;  // the dependants' routines stood in for
        TFakeStdDb* Failing;
        TFakeStdDb* Elements;
        TFakeStdDb* Descriptions;
        std::function<void()> Lay;  // element 10 with description 501 and a dependant in Failing
        std::function<bool()> Delete;
    } cases[] = {
        {"project folder", projectStandIns, LvDb.get(), TolvyDb.get(), KatDb.get(),
         [&] {
             StoreDescription(KatDb.get(), 501);
             Store(Row(10, 'B', NoId - 1, 1, 501));
             for (int32_t id : {1, 2}) {
                 t_Dokument d = New<TTbDokument, t_Dokument>();
                 d.ID = id, d.IdBezug = 10, d.KzBezug = kDokBezugBauteil, d.SzBezug = static_cast<int16_t>(id), d.Typ = 'F';
                 Put<TTbDokument>(LvDb.get(), d);
             }
         },
         [&] { return B().DeleteRec('1', Id11(10)); }},
        {"catalogue folder", {TDeleteRoutineId::DeleteAnsatzRecs}, KatTolvyDb.get(), KatTolvyDb.get(), KatalogDb.get(),
         [&] {
             StoreDescription(KatalogDb.get(), 501);
             StoreKat(Row(10, 'B', NoId - 1, 1, 501));
             StoreKat(Row(11, 'T', 10, 1));
             t_Variable v = New<TTbVariable, t_Variable>();
             v.ID = 550, v.IdBezug = 10, v.KzBezug = 'B', v.Typ = 'T';
             Put<TTbVariable>(KatTolvyDb.get(), v);
         },
         [&] { return KatB().DeleteKatBTRec('1', Id11(10)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TFolderProbe probe{c.StandIns};
        const auto gone = [&] {
            // Counting all keys of the failing database also catches dependants left behind, which
            // a look at the element table alone would not show.
            EXPECT_EQ(c.Failing->KeyCount(), 0u);
            EXPECT_TRUE(Ids(c.Elements).empty());
            EXPECT_TRUE(Keys<TTbBeschr>(c.Descriptions).empty());
        };
        c.Lay();
        // The first run fails nothing and only counts its reads, and that count sets how many
        // rounds follow. A read added to the delete later is thus covered without a change here; a
        // count of 0 would make the loop below empty, so it is ruled out first.
        auto counted = std::make_shared<TFakeReadScript>();
        c.Failing->ReadScript = counted;
        ASSERT_TRUE(c.Delete());
        c.Failing->ReadScript.reset();
        gone();
        ASSERT_GT(counted->Reads, 0);

        for (int failAt = 1; failAt <= counted->Reads; ++failAt) {
            SCOPED_TRACE("read " + std::to_string(failAt) + " fails");
            c.Lay();
            c.Failing->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = failAt});
            EXPECT_FALSE(c.Delete());
            c.Failing->ReadScript.reset();
            const std::vector<std::string> elements = Ids(c.Elements);
            // The description is only required while element 10 is there. Where the row is still
            // stored after the failure, losing 501 would leave it naming a description that no
            // longer exists.
            if (std::find(elements.begin(), elements.end(), Id11(10)) != elements.end()) {
                EXPECT_EQ(Keys<TTbBeschr>(c.Descriptions), IdList({501}));
            }
            // Running the same delete again without a failure has to finish the work from whatever
            // state the failed one left. It also empties the databases, so the next round lays its
            // rows on clean ground.
            EXPECT_TRUE(c.Delete());
            gone();
        }
    }
}

TEST_F(Bauteil, KeysThatNameNoRowDeleteNothing) {
    TRoutineProbe probe{kDependants};
    Store(Row(10, 'B', NoId - 1));
    Store(Row(11, 'T', 10, 1));
    Store(Row(12, 'T', 10, 2));
    // Partial-work keys whose parent is unset, missing, cut short or not a number would select
    // every element's partial works; ids that are no numbers or cut short would read as unset
    // and select any row.
    for (const std::string& key : {K("T###########"), std::string("T"), std::string("T#0000000010"),
                                   std::string("Tx0000000010"), std::string("T0000000001x"), std::string("T0000000001")})
        EXPECT_TRUE(DeleteBauteilRecs('3', key)) << Shown(key);
    // An unusable key is answered with true here, as there is nothing to delete, and the proof
    // that nothing happened is in the probe and the ids below. A key of twelve characters on the
    // eleven of index 1 is refused, and so is a table delete of a row that does not exist.
    for (const std::string& key : {std::string(), K("#"), K("###########"), K("0000000#010"), std::string("0000000x010"),
                                   std::string("x"), std::string("0000000001")})
        EXPECT_TRUE(DeleteBauteilRecs('1', key)) << Shown(key);
    EXPECT_TRUE(DeleteKatBauteilRecs('1', "0000000x010"));
    EXPECT_FALSE(DeleteBauteilRecs('1', Id11(10) + "1")) << "a key longer than its index";
    EXPECT_FALSE(B().DeleteRec('1', Id11(99))) << "no such row";
    EXPECT_TRUE(probe.Calls.empty()) << ::testing::PrintToString(probe.Calls);
    EXPECT_EQ(Ids(TolvyDb.get()), IdList({10, 11, 12}));

    // A whole, set key on index '3' deletes exactly the partial work it names; one ending in #4
    // those of the parent.
    EXPECT_TRUE(DeleteBauteilRecs('3', "T" + Id11(10) + "000002"));
    EXPECT_EQ(Ids(TolvyDb.get()), IdList({10, 11}));
    Store(Row(12, 'T', 10, 2));
    // The position takes six places, so six fillers in its place widen the key from one partial
    // work to all those of parent 10. The parent part stays complete, and that is what keeps the
    // partial works of other elements out of reach.
    EXPECT_TRUE(DeleteBauteilRecs('3', "T" + Id11(10) + std::string(6, KeyFiller)));
    EXPECT_EQ(Ids(TolvyDb.get()), IdList({10}));
}

TEST_F(Bauteil, ShortAndForeignRecordsReadSafely) {
    // A stored record shorter than the layout reads as zero where it ends; a row of another
    // table letter of the same database is not this table's.
    R r = Row(7, 'B', NoId - 1);
    r.Code = "KURZ";
    // The last argument cuts the stored record to 100 bytes. The code lies within that length,
    // while the amount and the GUID checked below do not.
    TolvyDb->Put(B(), &r, 100);
    R back;
    // With the buffer filled beforehand, a zero amount and an empty GUID can only have come from
    // the read, which has to clear what the short record does not supply.
    std::memset(static_cast<void*>(&back), 0x55, sizeof back);
    ASSERT_EQ(B().GetRec(&back, '1', Id11(7)), 0);
    EXPECT_EQ(+back.ID, 7);
    EXPECT_EQ(back.Code.Str(), "KURZ");
    EXPECT_EQ(+back.Menge, 0.0);
    EXPECT_TRUE(TGuidEx::IsEmptyGuid(back.UniqueID));

    // A CAD link of the same id in the same database is not touched by the element's delete.
    t_CadLink link = New<TTbCadLink, t_CadLink>();
    link.Id = 7;
    Put<TTbCadLink>(TolvyDb.get(), link);
    EXPECT_TRUE(DeleteBauteilRecs('1', Id11(7)));
    EXPECT_TRUE(Ids(TolvyDb.get()).empty());
    EXPECT_EQ(Keys<TTbCadLink>(TolvyDb.get()), IdList({7}));
}

TEST_F(Bauteil, TheCatalogueFolderDeletesOneLevelOfPartialWorks) {
    // The documents' routine is stood in for although no call of it is expected: the exact list
    // below would show one if the catalogue delete made it.
    TFolderProbe probe{{TDeleteRoutineId::DeleteVariableRecs, TDeleteRoutineId::DeleteAnsatzRecs,
                        TDeleteRoutineId::DeleteDokumentRecs}};
    StoreDescription(KatalogDb.get(), 601);
    StoreDescription(KatDb.get(), 601);  // the project's description of the same id stays
    StoreKat(Row(50, 'B', NoId - 1, 1, 601));
    StoreKat(Row(51, 'T', 50, 1));
    StoreKat(Row(52, 'T', 50, 2));
    StoreKat(Row(511, 'T', 51, 1));
    Store(Row(50, 'B', NoId - 1, 1, 601));

    EXPECT_TRUE(KatB().DeleteKatBTRec('1', Id11(50)));
    EXPECT_EQ(Ids(KatTolvyDb.get()), IdList({511})) << "partial works of partial works stay in the catalogue";
    // The variables are deleted once, with the deep flag, under the key of the element. The
    // formulas are asked for by partial work, the higher position first: 52 and then 51.
    EXPECT_EQ(probe.Calls, (std::vector<std::string>{"DeleteKatVariableRecs 2 " + Id11(50) + "B deep",
                                                     "DeleteKatAnsatzRecs 1 " + Id11(52) + "B",
                                                     "DeleteKatAnsatzRecs 1 " + Id11(51) + "B"}));
    EXPECT_TRUE(Keys<TTbBeschr>(KatalogDb.get()).empty());
    EXPECT_EQ(Keys<TTbBeschr>(KatDb.get()), IdList({601}));
    EXPECT_EQ(Ids(TolvyDb.get()), IdList({50}));

    // The unit routine of the catalogue folder deletes rows through their formulas only.
    probe.Calls.clear();
    EXPECT_TRUE(DeleteKatBauteilRecs('1', Id11(511)));
    EXPECT_TRUE(Ids(KatTolvyDb.get()).empty());
    EXPECT_EQ(probe.Calls, std::vector<std::string>{"DeleteKatAnsatzRecs 1 " + Id11(511) + "B"});
}

}  // namespace

namespace {

// The tree of element 10 (partial works 11, 12 and 111 below 11) beside element 20, each with a
// formula, a variable, a relation as source and a sub-quantity, deleted through the real tables.
TEST_F(Bauteil, DeletingTheRootTakesTheFormulasVariablesRelationsAndSubQuantitiesOfItsTree) {
    TFolderProbe probe{{TDeleteRoutineId::DeleteDokumentRecs, TDeleteRoutineId::UnlinkLvTeilmengeRecs}};
    // Formulas lie in a database of their own, while variables, relations and sub-quantities share
    // that of the elements. The global has to be set before the delete, because the real formula
    // routine runs here.
    TFakeStdDbPtr formulaDb{new TFakeStdDb(CoNimDBType::Create(dfAnsatz)->GetKey(), sizeof(t_Ansatz))};
    gDbAnsatz = formulaDb->Interface();
    std::vector<TDeleteFinding> findings;
    TDeleteFindingHook oldHook = SetDeleteFindingHook([&findings](const TDeleteFinding& f) { findings.push_back(f); });

    Store(Row(10, 'B', NoId - 1, 1));
    Store(Row(11, 'T', 10, 1));
    Store(Row(12, 'T', 10, 2));
    Store(Row(111, 'T', 11, 1));
    Store(Row(20, 'B', NoId - 1, 2));
    const std::vector<int32_t> elements = {10, 11, 12, 111, 20};
    for (size_t n = 0; n < elements.size(); ++n) {
        const int32_t owner = elements[n];
        t_Ansatz a = New<TTbAnsatz, t_Ansatz>();
        a.IdBezug = owner, a.KzBezug = 'B', a.IdTeilmenge = 1;
        SetFormel(a, "2*3");
        Put<TTbAnsatz>(formulaDb.get(), a);
        t_Variable v = New<TTbVariable, t_Variable>();
        // The offsets 500 and 700 keep these ids apart from the element ids, so a delete that took
        // an owner for a row's own id would show. The survivors can be read off directly: 520 and
        // 720 belong to element 20.
        v.ID = 500 + owner, v.IdBezug = owner, v.KzBezug = 'B', v.Typ = 'T';
        Put<TTbVariable>(TolvyDb.get(), v);
        t_Beziehung b = New<TTbBeziehung, t_Beziehung>();
        b.IdQuelle = owner, b.KzQuelle = 'B', b.IdZiel = 900, b.KzZiel = 'L';
        Put<TTbBeziehung>(TolvyDb.get(), b);
        t_Teilmenge_201501 t = New<TTbTeilmenge, t_Teilmenge_201501>();
        t.ID = 700 + owner, t.IdBT = owner, t.SzBT = 1;
        Put<TTbTeilmenge>(TolvyDb.get(), t);
    }
    // These counts are checked beforehand because one row left proves a delete only if there were
    // five to begin with. A fixture row that silently replaced another would stop the test here.
    ASSERT_EQ(Keys<TTbAnsatz>(formulaDb.get()).size(), 5u);
    ASSERT_EQ(Keys<TTbVariable>(TolvyDb.get()).size(), 5u);
    ASSERT_EQ(Keys<TTbBeziehung>(TolvyDb.get()).size(), 5u);
    ASSERT_EQ(Keys<TTbTeilmenge>(TolvyDb.get()).size(), 5u);

    EXPECT_TRUE(B().DeleteRec('1', Id11(10)));
    EXPECT_EQ(Ids(TolvyDb.get()), IdList({20}));
    EXPECT_EQ(Keys<TTbAnsatz>(formulaDb.get()), std::vector<std::string>{Id11(20) + "B" + Id11(1)});
    EXPECT_EQ(Keys<TTbVariable>(TolvyDb.get()), IdList({520}));
    EXPECT_EQ(Keys<TTbTeilmenge>(TolvyDb.get()), IdList({720}));
    // Relations are counted on index 2 and named on index 1, whose key begins with the source.
    // Both have to agree, as a delete that removed a row from one index alone would leave the
    // other pointing at nothing.
    EXPECT_EQ(Keys<TTbBeziehung>(TolvyDb.get(), '2').size(), 1u);
    EXPECT_EQ(Keys<TTbBeziehung>(TolvyDb.get()).front().substr(0, 12), Id11(20) + "B");
    for (const TDeleteFinding& f : findings)
        EXPECT_NE(f.What, kDeleteNotBuilt) << f.Routine << " " << f.Key;

    // The hook writes into the local list of findings, so the earlier one is put back before that
    // list goes out of scope.
    SetDeleteFindingHook(std::move(oldHook));
    gDbAnsatz.reset();
}

}  // namespace
