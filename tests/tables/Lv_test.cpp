// The bill-of-quantities header table: keys of its indexes and the index-'3' value, defaults and
// the project's settings on save, the check program, the state byte, key decoding, every
// conversion step and the header steps, the currency pass, the dump, and the delete cascade with
// the bill's import folder.

#include "BillTestHost.h"

#include "foundation/FileLib.h"
#include "foundation/GuidEx.h"
#include "foundation/KeyTexts.h"
#include "foundation/NumberTexts.h"
#include "tables/boq/tb_LvHierarchie.h"
#include "tables/boq/tb_Lv.h"
#include "tables/boq/tb_Struktur.h"
#include "tables/boq/tb_TextHeader.h"
#include "tables/boq/tb_Texte.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
using R = t_Lv_DB_VERSION_3100;
namespace fs = std::filesystem;

// Fixture for the table tests: one TTbLV object on the bill database, shared by the helpers below.
// The object keeps a record buffer of its own, and calls such as SetKeyString and Convert leave
// their result there. A test therefore loads a record, makes the call, and then reads either the
// buffer through Cur() or the stored row through GetRec.
class Lv : public BillTest {
protected:
    // Initialised after the BillTest base, so LvDb must already be set by the base's constructor;
    // setting it only in SetUp would be too late for this line.
    TStdTBPtr Table{TTbLV::Create(LvDb->Interface())};
    TTbLV& L() { return static_cast<TTbLV&>(*Table); }
    // Gives a view into the table's own buffer, not a copy. What it shows changes with the next
    // call that loads or converts a record, so read it before making that call.
    const R& Cur() { return *static_cast<const R*>(L().GetDbRecord()); }

    // Starts from New and then sets the three fields that make up the index-'3' key. The default
    // sort number 100000 is the one InitRecord writes too, so bills made with the defaults share
    // their index-'2' key.
    static R Bill(int32_t id, int32_t szPrj = 100000, char zeilenart = '9') {
        R r = New<TTbLV, R>();
        r.FId = id;
        r.SzPrj = szPrj;
        r.Zeilenart = zeilenart;
        return r;
    }
    // Takes the record by value: whatever the save fills in lands in this copy and not in the
    // caller's record. To see the filled values a test has to read the row back.
    std::string Store(R r) { return L().UpDateRec(&r, '1', Id11(r.FId)); }
};

// ---- Keys ----

TEST_F(Lv, KeyTextsOfEveryIndexAndBack) {
    // Numbers take 11 characters in a key, a minus sign counting as one: -7 gives "-0000000007".
    // NoId has no digits but 11 fillers, shown as '#', while NoId - 1 is still an ordinary number.
    // Index '3' joins sort number, id and Zeilenart, so it has 11 + 11 + 1 = 23 characters.
    struct Case {
        int32_t id, szPrj;
        char zeilenart;
        const char *key1, *key2, *key3;
    } cases[] = {
        {42, 100000, '9', "00000000042", "00000100000", "0000010000000000000042" "9"},
        {-7, -100, 'Z', "-0000000007", "-0000000100", "-0000000100-0000000007Z"},
        {NoId - 1, 0, '0', "02147483646", "00000000000", "0000000000002147483646" "0"},
        {NoId, NoId, '\x04', "###########", "###########", "#######################"},
    };
    for (const Case& c : cases) {
        R r = Bill(c.id, c.szPrj, c.zeilenart);
        // With the high bit set on the index character and an empty key, the record is taken over
        // with its fields as they are; the three keys read next are built from them. Without the
        // bit, as further down, the key text is decoded into the fields.
        ASSERT_TRUE(L().SetKeyString(&r, static_cast<char>('1' | 0x80), ""));
        EXPECT_EQ(Shown(L().GetKeyString('1')), c.key1) << c.id;
        EXPECT_EQ(Shown(L().GetKeyString('2')), c.key2) << c.id;
        EXPECT_EQ(Shown(L().GetKeyString('3')), c.key3) << c.id;
        // Index '3' read back into a record holding other values.
        R other = Bill(1, 2, '5');
        ASSERT_TRUE(L().SetKeyString(&other, '3', K(c.key3)));
        EXPECT_EQ(+Cur().SzPrj, c.szPrj) << c.id;
        EXPECT_EQ(+Cur().FId, c.id) << c.id;
        EXPECT_EQ(+Cur().Zeilenart, c.zeilenart) << c.id;
    }
    // A search key of the first index-'3' field only: the rest reads as unset.
    R r = Bill(1, 2, '5');
    ASSERT_TRUE(L().SetKeyString(&r, '3', K("00000000005############")));
    EXPECT_EQ(+Cur().SzPrj, 5);
    EXPECT_EQ(+Cur().FId, NoId);
    EXPECT_EQ(+Cur().Zeilenart, KeyFiller);

    const std::pair<char, int> lengths[] = {{'1', 11}, {'2', 11}, {'3', 23}, {'4', 0}};
    // Index '4' lies beyond the last one: its length is 0 and its key is empty, and asking for it
    // is no error.
    for (auto [index, length] : lengths) EXPECT_EQ(L().GetLenIndex(index), length) << index;
    EXPECT_EQ(L().GetKeyString('4'), "");
    EXPECT_EQ(L().GetMaxIndex(), '3');
}

TEST_F(Lv, IndexThreeValue) {
    // The index value works without a table or a record. A new one consists of 23 fillers, and
    // each setter replaces only its own stretch: 11 characters for the sort number, 11 for the id
    // and one for Zeilenart.
    auto v = TTbLV::Create_Index_3();
    EXPECT_EQ(Shown(v->GetRawRecord()), std::string(23, '#'));
    EXPECT_EQ(v->GetRawLength(), 23);
    EXPECT_EQ(v->GetToken(), '3');
    v->SetSzPrj(100000);
    v->SetID(42);
    v->SetZeilenart('9');
    EXPECT_EQ(v->GetRawRecord(), "00000100000000000000429");
    auto back = TTbLV::Create_Index_3();
    // Cut at 11 and 22: "-0000000001" is the sort number -1, "00000000007" the id 7, and the last
    // character is Zeilenart 'Z'.
    back->SetRawRecord("-000000000100000000007Z");
    EXPECT_EQ(back->GetSzPrj(), -1);
    EXPECT_EQ(back->GetID(), 7);
    EXPECT_EQ(back->GetZeilenart(), 'Z');
    auto copy = std::dynamic_pointer_cast<ITbLV_Index_3>(back->Clone());
    ASSERT_TRUE(copy);
    // Changing the source after the clone proves that the clone has its own storage; with shared
    // storage it would now answer 8.
    back->SetID(8);
    EXPECT_EQ(copy->GetID(), 7);
}

TEST_F(Lv, DecodeKeySplitsAnIndexThreeKeyOnly) {
    TStrings lines;
    L().DecodeKey("00000100000000000000429", '3', &lines);
    EXPECT_EQ(lines, (TStrings{"00000100000", "00000000042", "9"}));
    lines.clear();
    L().DecodeKey("00000000042", '1', &lines);
    // The index character decides, not the look of the key: this text would split well as an
    // index-'3' key, yet under '2' it adds nothing.
    L().DecodeKey("00000100000000000000429", '2', &lines);
    EXPECT_TRUE(lines.empty());
    L().DecodeKey("00000100000000000000429", '3', nullptr);  // nothing to add to
    // A key shorter than the index gives what it holds.
    L().DecodeKey("0000010", '3', &lines);
    EXPECT_EQ(lines, (TStrings{"0000010", "", ""}));
}

TEST_F(Lv, RowWrittenAndReadBackByEveryIndex) {
    R r = Bill(42, 100000, '9');
    r.Name = "Rohbau";
    r.Summe = {1234.5, 3};
    Store(r);
    // A second row that differs in id and sort number, so each of the three lookups has to select
    // and cannot simply return the only row there is.
    Store(Bill(43, 100001, '9'));
    for (const char* key : {"1:00000000042", "2:00000100000", "3:00000100000000000000429"}) {
        R back = New<TTbLV, R>();
        ASSERT_EQ(L().GetRec(&back, key[0], key + 2), 0) << key;
        // Whole-record equality holds here because no project is active: the save then adds no
        // settings to the stored row.
        EXPECT_TRUE(back == r) << key;
        EXPECT_EQ(back.Name.Str(), "Rohbau") << key;
    }
}

// ---- Defaults and save ----

TEST_F(Lv, InitRecordWritesTheDefaults) {
    R r;
    // Filling with 0x55 first makes a field that InitRecord forgets visible: it would keep the
    // pattern, whereas zeroed memory could pass for a default of 0.
    std::memset(static_cast<void*>(&r), 0x55, sizeof r);
    L().InitRecord(&r);
    // Raw bytes are read beside the named fields because the offsets are part of what is checked:
    // stored records depend on each field staying at its place.
    const auto* b = reinterpret_cast<const uint8_t*>(&r);
    EXPECT_EQ(+r.FId, NoId);
    EXPECT_EQ(+r.SzPrj, 100000);
    EXPECT_EQ(+r.IdCad, NoId);
    EXPECT_EQ(+r.DBState, lvOK);
    EXPECT_EQ(+r.IdWae, 65535);
    EXPECT_EQ(b[71], 1);    // ForceTeilmengen
    // Flags are single bytes with three values: 0 for no, 1 for yes and 128 for unset. The save
    // relies on this, as it replaces only a 128 with the project's setting.
    EXPECT_EQ(b[72], 128);  // UseLongKT
    EXPECT_EQ(+r.Datum, TodayToInt());
    EXPECT_EQ(r.PreisregionID.Len, 0);
    EXPECT_EQ(+r.IdLkt, NoId);
    EXPECT_EQ(+r.Ust, -1.0);
    EXPECT_EQ(+r.UstAbrechnung, -1.0);
    EXPECT_EQ(std::string(b + 245, b + 251), "NN PZS");
    EXPECT_EQ(std::string(b + 533, b + 535), "9N");
    EXPECT_EQ(+r.Zugriffsrecht, 'S');
    EXPECT_EQ(+r.NachtrPhase, ' ');
    EXPECT_EQ(+r.LBArt, 'P');
    // Print options: DruckeLV and the four former cost-type flags True, the rest unset.
    const std::vector<uint8_t> options(b + 447, b + 470);
    std::vector<uint8_t> expected(23, 128);
    expected[1] = 1;
    // Option i lies at byte 447 + i, so these four are bytes 462 to 465.
    for (int i = 15; i <= 18; ++i) expected[static_cast<size_t>(i)] = 1;
    EXPECT_EQ(options, expected);
    EXPECT_EQ(b[470], 1);  // KalkAktuell
    EXPECT_EQ(+r.EPGenauigkeit, 2);
    EXPECT_EQ(+r.xSchrittweite, 1);
    EXPECT_EQ(b[496], 1);  // Autocalc
    EXPECT_EQ(+r.LVWaehrung, wtLand);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(+r.OZSchrittweiteGT[i], -1) << i;
        EXPECT_EQ(b[636 + i], 128) << i;
    }
    EXPECT_EQ(std::vector<uint8_t>(b + 646, b + 650), (std::vector<uint8_t>{128, 128, 128, 1}));
    EXPECT_EQ(b[673], 1);  // AngebotsmengenGleichLvMengen
    EXPECT_EQ(r.GwlEinheit.Str(), "Months");
    // Every amount has currency -1; GPPrognoseAusAufmass holds negative zero.
    for (uint16_t at : TSpecTable::AmountsOfLayout(TTbLV::Spec())) {
        t_WaeBetrag a;
        // Copied out byte by byte, since an amount may start at an offset that does not suit a
        // double.
        std::memcpy(&a, b + at, sizeof a);
        EXPECT_EQ(a.IdWaehrung, -1) << at;
        // 0.0 and -0.0 compare equal, so an ordinary comparison could not tell them apart; only
        // the sign bit shows which amount carries the negative zero.
        EXPECT_EQ(std::signbit(a.Betrag), at == offsetof(R, GPPrognoseAusAufmass)) << at;
    }
    for (const TCashDiscount& d : r.CashDiscount) {
        EXPECT_EQ(+d.DiscountPcnt, 0.0);
        EXPECT_EQ(+d.CashDiscDays.TypeOfDays, cddtCalendarDays);
        EXPECT_EQ(+d.CashDiscDays.Days, 0);
    }
    EXPECT_TRUE(TGuidEx::IsEmptyGuid(r.GUID.Get()));
    // The last six of the record's 1912 bytes are padding. They have to be zero as well, or two
    // records with equal fields would differ as bytes.
    EXPECT_EQ(std::vector<uint8_t>(b + 1906, b + 1912), std::vector<uint8_t>(6, 0));
}

TEST_F(Lv, SaveFillsUnsetValuesFromTheProjectOnly) {
    // Without an active project the record is stored as it is.
    R plain = Bill(1);
    Store(plain);
    R stored = New<TTbLV, R>();
    ASSERT_EQ(L().GetRec(&stored, '1', Id11(1)), 0);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&stored) + 48, reinterpret_cast<const uint8_t*>(&plain) + 48,
                          sizeof(R) - 48),
              0);

    // From here on a project is active, and the same Store call now fills whatever the record
    // leaves unset.
    TProjectData& project = ActivateProject();
    project.Mwst = 16;
    project.UseLongKT = 2;
    project.OZFormat = "99.99.9999.9999.9999.X";  // 22 characters
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the 'd' would become part of the escape.
    project.CurrencyPriceRegion = "Oberbayern-S\xFC" "d";
    project.useKatOZ = true;
    for (int i = 0; i < 10; ++i) {
        project.OZSchrittweiteGT[static_cast<size_t>(i)] = i + 1;
        project.OZAutoNumGT[static_cast<size_t>(i)] = i % 2 == 0;
    }
    // Cleared first so that every option of the project is a definite no unless set below. In the
    // stored record such options must turn from 128 into 0.
    project.PrintOptionAV = {};
    project.PrintOptionAV.DruckeVortext = project.PrintOptionAV.LTextdrucken = true;
    project.PrintOptionAV.VollstaendigeOZ = project.PrintOptionAV.PersistentPrintedPreText = true;
    project.PrintOptionAV.LKTextDrucken = project.PrintOptionAV.Unterschriftdrucken = true;

    R r = Bill(2);
    r.Summe = {10.0, 7};           // a set currency stays
    r.Druckoptionen.DruckeMengen = true;  // a set option stays
    r.OZSchrittweiteGT[3] = 50;    // a set level stays
    // Zero is a valid rate and has to survive the save. UstAbrechnung keeps its default of -1.0
    // and therefore becomes the project's 16.
    r.Ust = 0.0;                   // only -1.0 is unset
    Store(r);
    ASSERT_EQ(L().GetRec(&stored, '1', Id11(2)), 0);
    const auto* b = reinterpret_cast<const uint8_t*>(&stored);
    EXPECT_EQ(+stored.IdWae, kBaseCurrency);
    EXPECT_EQ(b[72], 2);  // UseLongKT
    EXPECT_EQ(+stored.Ust, 0.0);
    EXPECT_EQ(+stored.UstAbrechnung, 16.0);
    EXPECT_EQ(+stored.Summe.IdWaehrung, 7);
    for (uint16_t at : TSpecTable::AmountsOfLayout(TTbLV::Spec())) {
        if (at == offsetof(R, Summe)) continue;
        t_WaeBetrag a;
        std::memcpy(&a, b + at, sizeof a);
        // Two amounts are left out of the filling and keep currency -1, even though a project is
        // active; each other amount except the preset Summe gets the base currency.
        const bool kept = at == offsetof(R, SchaetzGPDeckung) || at == offsetof(R, GPPrognoseAusAufmass);
        EXPECT_EQ(a.IdWaehrung, kept ? -1 : kBaseCurrency) << at;
    }
    // Options in their order: DruckeVortext, DruckeLV (never filled), DruckeMengen (set), KtextDrucken,
    // LTextDrucken, OZDrucken, StLBNrDrucken, KogrDruck, TeilmengenDruck, PreiseDrucken,
    // UnformatiertDrucken, NurBieterAngaben, VollstaendigeOZ, OZvorHinweistexten,
    // PersistentPrintedPreText, four reserve bytes (never filled), LvNurTitelsummen, bFormFeedBG,
    // DruckeMengenErmittlung, LKTextDrucken.
    EXPECT_EQ(std::vector<uint8_t>(b + 447, b + 470),
              (std::vector<uint8_t>{1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 1}));
    EXPECT_EQ(b[647], 1);  // unterschrift
    EXPECT_EQ(b[648], 0);  // lohnmaterial
    EXPECT_EQ(b[646], 1);  // useKatOZ
    // Project texts longer than the field are cut, not refused: the mask loses its last 2 of 22
    // characters, and the price region below keeps the first 9.
    EXPECT_EQ(stored.PosMaske.Str(), "99.99.9999.9999.9999");
    EXPECT_EQ(stored.PreisregionID.Str(), "Oberbayer");
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(+stored.OZSchrittweiteGT[i], i == 3 ? 50 : i + 1) << i;
        EXPECT_EQ(b[636 + i], i % 2 == 0 ? 1 : 0) << i;
    }
    EXPECT_EQ(stored.GwlEinheit.Str(), "Months");
    // The GUID is created by the save itself. The bill stored without a project above kept its
    // empty one.
    EXPECT_FALSE(TGuidEx::IsEmptyGuid(stored.GUID.Get()));

    // An emptied warranty unit and GUID are filled again; a set GUID stays.
    const TGUID guid = stored.GUID.Get();
    stored.GwlEinheit = "";
    Store(stored);
    ASSERT_EQ(L().GetRec(&stored, '1', Id11(2)), 0);
    EXPECT_EQ(stored.GwlEinheit.Str(), "Months");
    EXPECT_TRUE(TGuidEx::EqualGuids(stored.GUID.Get(), guid));
}

// ---- Check program ----

TEST_F(Lv, CheckProgramAsksForEveryFieldInOrder) {
    // The tag structs are declared on the spot and never defined. They only make the two template
    // instances different types, so that each foreign key can be checked against a class of its
    // own.
    TStandInTable<struct CadLinkTag> cadLinks{"TTbCadLink"};
    TStandInTable<struct LktTag> locations{"TTbLkt"};
    auto record = Host.Registry->NewRecordObject(LvLetter, 'A');
    auto before = Host.Registry->NewRecordObject(LvLetter, 'A');
    ASSERT_TRUE(std::dynamic_pointer_cast<INimLvRecord>(record) && std::dynamic_pointer_cast<INimLvRecord>(before));
    // A reference into the record object's own memory: assigning to r changes what
    // DoValidateRecord sees, and the corrections it makes can be read from r afterwards.
    R& r = *static_cast<R*>(record->GetRecordPointer());
    static_cast<R*>(before->GetRecordPointer())->FId = 6;

    // Both rounds expect the same list of calls, so the questions asked do not depend on the
    // answers. Only the outcome differs: a link to a row that does not exist is set to NoId. The
    // record is built anew each round because the check changes it.
    for (bool exists : {true, false}) {
        r = Bill(8, 1, '8');  // Zeilenart '8' is not in the domain
        r.IdCad = 3;
        r.IdLkt = 5;
        r.Status = 'B';
        TRecordingCheck check;
        check.ClassNames = {{cadLinks.Class, "TTbCadLink"}, {locations.Class, "TTbLkt"}};
        if (exists) check.Existing = {{"TTbCadLink", 3}, {"TTbLkt", 5}};
        L().DoValidateRecord(check, record, before);
        // Taken from the type object, so the expected texts follow its key instead of repeating it
        // here.
        const std::string tolvy(1, CoNimDBType::Create(dfTolvy)->GetKey());
        const std::vector<std::string> expected = {
            "id 8",
            "checkid Id 8 after 6",
            "fk IdCad 3 def 2147483647 " + tolvy + " TTbCadLink",
            "fk IdLkt 5 def 2147483647 " + tolvy + " TTbLkt",
            "domain Status 'B' def 'N' list STATUS",
            "domain KalkStatus 'N' def 'N' list KalkStatus",
            "domain LvArt ' ' def ' ' list Lvart",
            "domain AngVerfahren 'P' def 'P'",
            "domain KalkVerfahren 'Z' def 'Z' list kalkverf",
            "domain LvForm 'S' def 'S'",
            "domain Zugriffsrecht 'S' def 'S'",
            "domain Zeilenart '8' def '9'",
            "domain VergabeArt 'N' def 'N'",
            "domain NachtrPhase ' ' def ' '",
            "domain LBArt 'P' def 'P' list LbArt",
        };
        EXPECT_EQ(check.Calls, expected);
        EXPECT_EQ(+r.IdCad, exists ? 3 : NoId);
        EXPECT_EQ(+r.IdLkt, exists ? 5 : NoId);
        // 'B' stays although the default is 'N': the default replaces only a value the checker
        // turns down, as happens with Zeilenart '8' on the next line.
        EXPECT_EQ(+r.Status, 'B');
        EXPECT_EQ(+r.Zeilenart, '9');  // the checker's answer
    }
    // A record object of another view is not checked.
    TRecordingCheck check;
    L().DoValidateRecord(check, NewNimRecord<TSpecRecord>(TTbStruktur::Spec()), before);
    EXPECT_TRUE(check.Calls.empty());
}

// ---- State, locks ----

TEST_F(Lv, SetDBStateWritesOnlyAChange) {
    Store(Bill(5));
    const int readsBefore = LvDb->Reads;
    EXPECT_FALSE(L().SetDBState(NoId, lvInvalidCosts));
    EXPECT_EQ(LvDb->Reads, readsBefore) << "no id: nothing read";
    EXPECT_FALSE(L().SetDBState(6, lvInvalidCosts));  // no such row

    const int updates = LvDb->Updates;
    // The bill was stored with the default state lvOK, so asking for it again counts as success
    // without a write. The result true means the row has this state, not that something was
    // written.
    EXPECT_TRUE(L().SetDBState(5, lvOK));
    EXPECT_EQ(LvDb->Updates, updates) << "the state it has: nothing written";
    EXPECT_TRUE(L().SetDBState(5, lvInvalidCosts));
    R stored = New<TTbLV, R>();
    ASSERT_EQ(L().GetRec(&stored, '1', Id11(5)), 0);
    EXPECT_EQ(+stored.DBState, lvInvalidCosts);

    LvDb->UpdateFailures = {4625};
    // The state asked for must differ from the stored lvInvalidCosts. With the same state nothing
    // would be written, the prepared failure would not be met and the call would return true.
    EXPECT_FALSE(L().SetDBState(5, lvDummy03)) << "a failed write";
}

// ---- Conversion ----

std::vector<uint8_t> FromHex(std::string_view hex) {
    std::vector<uint8_t> out;
    // Reads two digits per byte, so "3f" gives 3 * 16 + 15 = 63. Letters must be lower case, as
    // the digit is counted from 'a', and a single digit left at the end is dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        out.push_back(static_cast<uint8_t>(digit(hex[i]) * 16 + digit(hex[i + 1])));
    }
    return out;
}

class LvConversion : public Lv {
protected:
    void SetUp() override {
        Lv::SetUp();
        ActivateProject().Mwst = 16;  // the VAT the step below 788 writes
    }
    // The record into the table's buffer, with room to grow.
    void Load(const std::vector<uint8_t>& bytes) {
        // The length is set before the buffer is asked for, so that there is room for 2048 bytes,
        // more than the largest record of 1912. The 0xEE behind the record reveals a step that
        // takes stale bytes for data or leaves new ones unwritten.
        L().SetTbVarRecLen(2048);
        std::memset(L().GetDbRecord(), 0xEE, 2048);
        std::memcpy(L().GetDbRecord(), bytes.data(), bytes.size());
    }
    const uint8_t* Bytes() { return static_cast<const uint8_t*>(L().GetDbRecord()); }
};

TEST_F(LvConversion, EachStepGivesTheBytesOfItsRecord) {
    // Each line of the fixture holds a step's version, the record before it and the record after
    // it, the last two in hex. Steps are run one at a time, so a difference points to a single
    // step and not to the whole chain.
    std::ifstream golden(std::string(NIM_FIXTURES_DIR) + "/tables/lv_steps.txt");
    ASSERT_TRUE(golden);
    std::vector<int> versions;
    for (std::string line; std::getline(golden, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int version;
        std::string before, after;
        fields >> version >> before >> after;
        const TConvertStep* step = nullptr;
        for (const TConvertStep& s : TTbLV::Spec().Conversions)
            if (s.Version == version) step = &s;
        ASSERT_NE(step, nullptr) << version;
        std::vector<uint8_t> in = FromHex(before), out = FromHex(after);
        Load(in);
        // The step is told the current length and returns the new one. The table's own length has
        // to follow, because the next step starts from it.
        ASSERT_EQ(L().ConvertStep(*step, static_cast<int>(in.size())), static_cast<int>(out.size())) << version;
        EXPECT_EQ(L().GetTbVarRecLen(), static_cast<int>(out.size())) << version;
        std::vector<uint8_t> made(Bytes(), Bytes() + out.size());
        if (version == 803) {
            // The new GUID is random: compared apart.
            constexpr size_t kGuid = 1563;
            TGUID guid;
            std::memcpy(&guid, made.data() + kGuid, sizeof guid);
            EXPECT_FALSE(TGuidEx::IsEmptyGuid(guid));
            // Set to zero after the check, as the fixture's record is compared with these 16 bytes
            // at zero.
            std::memset(made.data() + kGuid, 0, sizeof guid);
        }
        EXPECT_EQ(made, out) << version;
        versions.push_back(version);
    }
    // Guards the fixture itself: with an empty or shortened file the loop would pass without
    // having tested every step.
    EXPECT_EQ(versions, (std::vector<int>{729, 735, 745, 775, 788, 791, 802, 803, 805}));
}

TEST_F(LvConversion, ARecordOfVersion700GrowsFrom615To1749Bytes) {
    std::vector<uint8_t> old(615, 0);
    const int32_t length = 615;
    std::memcpy(old.data(), &length, 4);
    old[4] = 'A';
    // Texts are stored as a length byte followed by the characters: 6 at byte 17, then "Rohbau"
    // from byte 18.
    old[17] = 6;
    std::memcpy(old.data() + 18, "Rohbau", 6);
    const double summe = 1500.25;
    std::memcpy(old.data() + 121, &summe, 8);
    // The single step width, at 455 once the twenty currencies in front of it are in.
    const int16_t step = 10;
    // Twenty currencies of 2 bytes each make 40, so in this old record the step width still lies
    // at 455 - 40 = 415.
    std::memcpy(old.data() + 455 - 40, &step, 2);
    Load(old);
    ASSERT_TRUE(L().Convert(700));
    const uint8_t* b = Bytes();
    int32_t now;
    std::memcpy(&now, b, 4);
    // The length is kept twice, in the record's first four bytes and in the table. Both have to
    // grow to the same number.
    EXPECT_EQ(now, 1749);
    EXPECT_EQ(L().GetTbVarRecLen(), 1749);
    // The name at 763, the amount with the path's currency at 121, the step width at each level.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b) + 763, 7), "\x06Rohbau");
    t_WaeBetrag amount;
    std::memcpy(&amount, b + 121, sizeof amount);
    EXPECT_EQ(+amount.Betrag, summe);
    EXPECT_EQ(+amount.IdWaehrung, kBaseCurrency);
    // The one old step width is copied to all ten levels, 2 bytes each, from byte 582 to 601.
    for (int i = 0; i < 10; ++i) {
        int16_t level;
        std::memcpy(&level, b + 582 + 2 * i, 2);
        EXPECT_EQ(level, 10) << i;
    }
    // Nothing of the record is left unconverted: a record at 805 or later stays as it is.
    const std::vector<uint8_t> converted(b, b + 1749);
    ASSERT_TRUE(L().Convert(805));
    EXPECT_EQ(std::vector<uint8_t>(Bytes(), Bytes() + 1749), converted);
}

TEST_F(LvConversion, TheBillingVatIsTheProjectsOrStaysUnset) {
    const TConvertStep* step = nullptr;
    for (const TConvertStep& s : TTbLV::Spec().Conversions)
        if (s.Version == 788) step = &s;
    ASSERT_NE(step, nullptr);
    for (bool project : {true, false}) {
        // SetUp has activated a project, so the round with a project must come first; this line
        // takes it away for the second.
        if (!project) Project.reset();
        std::vector<uint8_t> old(696, 0);
        const int32_t length = 696;
        std::memcpy(old.data(), &length, 4);
        Load(old);
        ASSERT_EQ(L().ConvertStep(*step, 696), 764);
        double vat;
        // The step lengthens the record from 696 to 764 bytes, and the rate fills the last 8 of
        // them, from 756 on. Without a project it gets -1.0, the mark for unset, and not 0, which
        // would be a real rate.
        std::memcpy(&vat, Bytes() + 756, 8);
        EXPECT_EQ(vat, project ? 16.0 : -1.0) << project;
    }
}

TEST_F(LvConversion, ARecordOf802TakesTheLaterStepsThenTheHeaderSteps) {
    // The record of version 802 in its 1053 bytes with the 5-byte core header: fields 43 bytes
    // before their place in today's record.
    std::vector<uint8_t> old(1053, 0);
    const int32_t length = 1053;
    std::memcpy(old.data(), &length, 4);
    old[4] = 'A';
    // Writes a text the way the record keeps it, length byte first. The size is not checked
    // against the field, so the caller must pass one that fits.
    auto text = [&](size_t at, std::string_view s) {
        old[at] = static_cast<uint8_t>(s.size());
        std::memcpy(old.data() + at + 1, s.data(), s.size());
    };
    text(763, "Rohbau");         // Name: step 802 does not run again
    text(34, "K-1");             // becomes CtlgAssignCode1
    text(75, "Lkt 4");           // becomes LktCode
    // Today's header has 48 bytes and the old one 5, hence the 43 taken off today's offsets: the
    // number that ends up at 220 starts at 177 here.
    text(220 - 43, "DV-123");    // the older DV number
    text(229 - 43, "V-2024-0815-AB");  // and award number
    const double discount = 3.0;
    const int32_t days = 14;
    std::memcpy(old.data() + 308, &discount, 8);
    std::memcpy(old.data() + 316, &days, 4);
    const t_WaeBetrag budget{5000.0, 9};
    std::memcpy(old.data() + offsetof(R, BudgetBrutto) - 43, &budget, sizeof budget);
    Load(old);

    TStdTB::BeginConversion();
    // The result is kept and asserted only after EndConversion. ASSERT_TRUE leaves the function
    // when it fails, and in between it would leave the conversion open for whatever runs next.
    const bool converted = L().Convert(802, 4303);
    TStdTB::EndConversion();
    ASSERT_TRUE(converted);
    const R& r = Cur();
    // The field steps end at 1749 bytes. The longer header adds 43, which makes 1792, and the
    // header steps bring the record to 1912.
    EXPECT_EQ(+r.Header.RecLen, 1912);
    EXPECT_EQ(+r.Header.Version, 810);
    EXPECT_EQ(+r.Header.RecTyp, 'A');
    EXPECT_EQ(r.Name.Str(), "Rohbau");
    EXPECT_EQ(r.BudgetBrutto, budget);
    EXPECT_EQ(r.CtlgAssignCode1.Str(), "K-1");
    EXPECT_EQ(r.LktCode.Str(), "Lkt 4");
    EXPECT_FALSE(TGuidEx::IsEmptyGuid(r.GUID.Get()));
    EXPECT_EQ(+r.CashDiscount[0].DiscountPcnt, 3.0);
    EXPECT_EQ(+r.CashDiscount[0].CashDiscDays.Days, 14);
    EXPECT_EQ(+r.CashDiscount[1].CashDiscDays.TypeOfDays, cddtCalendarDays);
    EXPECT_EQ(+r.kumFreigabeExclSkonto.IdWaehrung, -1);
    EXPECT_EQ(+r.GewaehrFreigabeBrutto.IdWaehrung, -1);
    // The header steps: 809's defaults, 810's numbers out of the 25 bytes at 220.
    EXPECT_EQ(+r.Deckungsbeitrag, 0.0);
    EXPECT_EQ(r.SchaetzGPDeckung, (t_WaeBetrag{0.0, -1}));
    EXPECT_TRUE(std::signbit(+r.GPPrognoseAusAufmass.Betrag));
    EXPECT_EQ(+r.GPPrognoseAusAufmass.IdWaehrung, -1);
    EXPECT_EQ(r.PreisregionID.Len, 0);
    EXPECT_EQ(r.DvNr.Str(), "DV-123");
    EXPECT_EQ(r.VergabeNr.Str(), "V-2024-0815-AB");
    const auto* b = reinterpret_cast<const uint8_t*>(&r);
    // The 25 bytes are the two old texts with their length bytes, 1 + 8 and 1 + 15. They are
    // zeroed once the numbers have moved to their new fields.
    EXPECT_EQ(std::vector<uint8_t>(b + 220, b + 245), std::vector<uint8_t>(25, 0));
}

TEST_F(LvConversion, HeaderStepsClampTheOldNumbersToTheirFields) {
    // A record of 809 (48-byte header) whose old number texts claim more than their fields hold.
    R old = Bill(3);
    auto* b = reinterpret_cast<uint8_t*>(&old);
    // The length byte claims 200 characters where the field holds 8. The ten letters run on into
    // the second text at 229, which is why that one is written afterwards. It claims 30 characters
    // and must be cut to 15.
    b[220] = 200;
    std::memcpy(b + 221, "ABCDEFGHIJ", 10);
    b[229] = 30;
    std::memcpy(b + 230, "0123456789abcdefXYZ", 19);
    std::vector<uint8_t> out(sizeof(R) + 64, 0);
    // Old and new record are separate buffers. The new one starts as a copy, so a field the step
    // does not touch keeps its value; the old numbers are read through oldView.
    std::memcpy(out.data(), &old, sizeof old);
    auto oldView = CoCreateRcrdHeader::Create(b, 4345);
    auto newView = CoCreateRcrdHeader::Create(out.data(), 4345);
    // Only the old record gets the shorter length. The new one must report 1912 after the step.
    oldView->SetRecLen(1792);
    ASSERT_TRUE(L().ConvertRecord(809, *oldView, *newView));
    const R& now = *reinterpret_cast<const R*>(out.data());
    EXPECT_EQ(now.DvNr.Str(), "ABCDEFGH");
    EXPECT_EQ(now.VergabeNr.Str(), "0123456789abcde");
    EXPECT_EQ(newView->GetRecLen(), 1912);
    // From 810 on nothing changes.
    std::vector<uint8_t> copy = out;
    ASSERT_TRUE(L().ConvertRecord(810, *oldView, *newView));
    EXPECT_EQ(out, copy);
}

TEST_F(LvConversion, ShortRecordsAndRowsOfAnotherTableReadNothingBeyondThem) {
    // A record shorter than its version's layout: the missing bytes read as zeros.
    std::vector<uint8_t> old(300, 0x5A);
    const int32_t length = 300;
    std::memcpy(old.data(), &length, 4);
    old[4] = 'A';
    old[17] = 200;  // the old name claims more than its field and the record hold
    Load(old);
    ASSERT_TRUE(L().Convert(700));
    const uint8_t* b = Bytes();
    EXPECT_EQ(L().GetTbVarRecLen(), 1749);
    EXPECT_EQ(b[763], 8);
    // The name claims 200 characters, but its old field holds 8. Just those 8 arrive, and the
    // other 12 of the new field's 20 are zero. The bytes behind the old name are 0x5A too, so
    // copying too much would show here.
    EXPECT_EQ(std::vector<uint8_t>(b + 764, b + 772), std::vector<uint8_t>(8, 0x5A));
    EXPECT_EQ(std::vector<uint8_t>(b + 772, b + 784), std::vector<uint8_t>(12, 0));

    // A header step on an old record that ends before its number texts takes empty ones.
    R now = Bill(3);
    // A value that must go: the old record ends at byte 200, before the numbers at 220, so the
    // step has to write an empty text instead of leaving this one.
    now.DvNr = "keep?";
    std::vector<uint8_t> shortOld(200, 0x41);
    const int32_t shortLength = 200;
    std::memcpy(shortOld.data(), &shortLength, 4);
    auto oldView = CoCreateRcrdHeader::Create(shortOld.data(), 4345);
    auto newView = CoCreateRcrdHeader::Create(&now, 4345);
    ASSERT_TRUE(L().ConvertRecord(809, *oldView, *newView));
    EXPECT_EQ(now.DvNr.Len, 0);
    EXPECT_EQ(now.VergabeNr.Len, 0);

    // A row of another table in the bill's data is refused with its number and letter.
    old[4] = 'C';
    Load(old);
    TStdTB::BeginConversion();
    // EXPECT_THROW catches the exception and lets the test go on, so EndConversion below is
    // reached in either case.
    EXPECT_THROW(L().Convert(700, 4303), Exception);
    TStdTB::EndConversion();
}

TEST_F(Lv, CurrencyPassConvertsAmountsAndFillsAnEmptyWarrantyUnit) {
    for (const char* unit : {"", "Wochen"}) {
        R r = Bill(4);
        r.Summe = {10.0, 3};
        // One amount from inside an array as well, so the pass cannot stop at the single fields.
        // The amounts double, 10 to 20 and 2 to 4, and their currency 3 becomes the database's
        // target currency.
        r.ZKosten[5] = {2.0, 3};
        r.GwlEinheit = unit;
        std::memset(&r.Padding, 0x77, sizeof r.Padding);
        // Puts the record straight into the table's buffer. Nothing is stored, since the pass
        // works on the loaded record.
        L().SetKeyString(&r, static_cast<char>('1' | 0x80), "");
        ASSERT_TRUE(L().Convert(kCurrencyPassVersion)) << unit;
        EXPECT_EQ(Cur().Summe, (t_WaeBetrag{20.0, static_cast<int16_t>(LvDb->TargetCurrency)})) << unit;
        EXPECT_EQ(Cur().ZKosten[5], (t_WaeBetrag{4.0, static_cast<int16_t>(LvDb->TargetCurrency)})) << unit;
        // Only an empty unit is filled; "Wochen" has to come through unchanged.
        EXPECT_EQ(Cur().GwlEinheit.Str(), *unit ? unit : "Months");
        const auto* b = reinterpret_cast<const uint8_t*>(&Cur());
        EXPECT_EQ(std::vector<uint8_t>(b + 1906, b + 1912), std::vector<uint8_t>(6, 0)) << unit;
    }
}

// ---- Dump ----

TEST_F(Lv, DumpListsEveryBillInProjectOrder) {
    // Ids and sort numbers run in opposite directions: bill 2 sorts as 200 and bill 1 as 300. A
    // list in id order would put bill 1 first.
    R first = Bill(2, 200);
    first.Name = "Rohbau";
    first.Budget.Betrag = 5000;
    first.Ust = 19;
    Store(first);
    R second = Bill(1, 300, '5');
    second.Name = "Ausbau";
    second.NachlassProz = 2.5;
    Store(second);
    // The dump must clear the list it is given; otherwise this line would stand in front of the
    // header.
    TStrings lines{"left over"};
    L().Dump(lines, ';');
    // Amounts have three decimals after a comma and are padded to 7 characters, which 5000,000
    // exceeds without being cut. The VAT rate has one decimal and no padding, and an unset rate is
    // printed as -1,0.
    EXPECT_EQ(lines, (TStrings{
                         "FID;Name;Budget.Betrag (netto);BudgetBrutto.Betrag;Zeilenart;VergabeArt;Summe;USt;Status;"
                         "NachlassProz;NachlassAbs;SummePsch;Abgerechnet;AbgerechnetBrutto",
                         "00000000002;Rohbau;5000,000;  0,000;9;N;  0,000;19,0;N;  0,000;  0,000;  0,000;  0,000;  0,000",
                         "00000000001;Ausbau;  0,000;  0,000;5;N;  0,000;-1,0;N;  2,500;  0,000;  0,000;  0,000;  0,000",
                     }));
}

// ---- Delete cascade ----

class LvDelete : public Lv {
protected:
    // The routines named here are caught by the probe, which notes each call with its key and
    // returns Answer. The cascade's order can so be read from Calls, and a failure can be forced
    // without any rows in those tables.
    TRoutineProbe Probe{{TDeleteRoutineId::DeleteLvBgRecs, TDeleteRoutineId::DeleteLvBeschrRecs,
                         TDeleteRoutineId::TTbAufmass_DeleteRecs, TDeleteRoutineId::DeleteGaebRecs,
                         TDeleteRoutineId::DeleteDokumentRecs, TDeleteRoutineId::DeleteBieterRecs,
                         TDeleteRoutineId::DeleteVertragRecs, TDeleteRoutineId::DeleteRechnungRecs,
                         TDeleteRoutineId::DeleteYAdrBezRecs, TDeleteRoutineId::DeleteAufmassHeaderRecs,
                         TDeleteRoutineId::DeleteZugriffsRechtRecs}};

    void Text(int32_t owner, char kind, int16_t lang, int16_t line) {
        auto t = New<TTbTexte, t_Texte>();
        t.IdBezug = owner, t.KzBezug = kind, t.IdLang = lang, t.Zeile = line;
        Put<TTbTexte>(TexteDb.get(), t);
    }
    // Bill `id` with its texts, two hierarchy entries with captions in languages 1 and 2, three
    // structure rows (entries id*10+1..3) and a text header of kind 'C' with a line; and rows of
    // the same id that are not the bill's: a description's short text and text header.
    void AddBill(int32_t id, int32_t szPrj) {
        Store(Bill(id, szPrj));
        // One text of each kind. Seven of them belong to the bill; kind 'K' is the description's
        // and must outlive the delete.
        for (char kind : std::string("123456LK")) Text(id, kind, 1, 0);
        for (int32_t nr : {1, 2}) {
            auto h = New<TTbLvHierarchie, t_LvHierarchie>();
            h.IdLv = id, h.HierarchieNr = nr;
            Put<TTbLvHierarchie>(LvDb.get(), h);
            // A caption belongs to a hierarchy entry through its line number, which equals the
            // entry's number.
            Text(id, 'H', 1, static_cast<int16_t>(nr));
            Text(id, 'H', 2, static_cast<int16_t>(nr));
        }
        for (int32_t n : {1, 2, 3}) {
            auto s = New<TTbStruktur, t_Struktur>();
            // For bill 7 the entries are 71, 72 and 73, for bill 100 they are 1001 to 1003, so the
            // bill can be told from the entry number. The first row is of kind 'B', and the other
            // two name its entry in ZuBg.
            s.IdLv = id, s.SzLv = n, s.IdBgBeschr = id * 10 + n, s.KzBgBeschr = n == 1 ? 'B' : 'P';
            s.ZuBg = n == 1 ? NoId - 1 : id * 10 + 1;
            Put<TTbStruktur>(LvDb.get(), s);
        }
        for (char kind : {'C', 'K'}) {
            t_TextHeader header;
            TStdTBPtr headers(TTbTextHeader::Create(TexteDb->Interface()));
            headers->InitRec(&header);
            // Adding the character's code keeps the ids apart: bill 7 gets 767 for 'C' and 775 for
            // 'K'.
            header.Id = id * 100 + kind, header.IdBezug = id, header.KzBezug = kind, header.IdLang = 1;
            headers->UpDateRec(&header, '1', Id11(header.Id));
        }
    }
    // Every row of the tables the test looks at, as "table key" lines.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        auto add = [&](const char* name, const std::vector<std::string>& keys) {
            for (const auto& k : keys) rows.push_back(std::string(name) + " " + k);
        };
        add("LV", Keys<TTbLV>(LvDb.get()));
        add("Hierarchie", Keys<TTbLvHierarchie>(LvDb.get()));
        add("Struktur", Keys<TTbStruktur>(LvDb.get()));
        add("Texte", Keys<TTbTexte>(TexteDb.get()));
        // Read through index '2', whose key starts with the owner's id and then the kind. The
        // first index holds only the header's own id, from which WithoutBill could not tell the
        // bill.
        add("TextHeader", Keys<TTbTextHeader>(TexteDb.get(), '2'));
        return rows;
    }
    // `rows` without those of bill `id` (by its id in front; a short text of kind 'K' and a text
    // header of kind 'K' are a description's, captions in language 2 are not the project's).
    static std::vector<std::string> WithoutBill(std::vector<std::string> rows, int32_t id) {
        std::erase_if(rows, [&](const std::string& row) {
            const std::string key = row.substr(row.find(' ') + 1);
            // Structure keys carry the entry number, not the bill's id. The first ten characters
            // of Id11(70) are "0000000007", which fits 71 to 73 of bill 7 but not 1001 of bill
            // 100.
            if (row.starts_with("Struktur")) return key.starts_with(Id11(id * 10).substr(0, 10));
            if (!key.starts_with(Id11(id))) return false;
            // A text key is made up of the owner's id in 11 characters, the kind at position 11,
            // then the language in 6 characters and the line. The language at 12 decides whether a
            // caption goes.
            if (row.starts_with("Texte")) return key[11] != 'K' && !(key[11] == 'H' && key.substr(12, 6) == "000002");
            if (row.starts_with("TextHeader")) return key[11] == 'C';
            return true;
        });
        return rows;
    }
    std::vector<std::string> CallsFor(int32_t id) {
        std::vector<std::string> calls;
        // Each structure row takes its three dependants along before the next row's turn; the
        // calls for the bill as a whole come after all the rows.
        for (int n : {1, 2, 3}) {  // the structure rows in the order of their sort numbers
            const std::string entry = Id11(id * 10 + n);
            calls.push_back("DeleteLvBgRecs 1 " + entry);
            calls.push_back("DeleteLvBeschrRecs 1 " + entry);
            calls.push_back("TTbAufmass.DeleteRecs 2 " + entry);
        }
        const std::string k = Id11(id);
        // Documents and access rights are keyed by the id with an 'L' behind it. The address
        // references are keyed by 'L', the project's identifier padded with blanks, and then the
        // id.
        for (std::string call : {"DeleteGaebRecs 1 " + k, "DeleteDokumentRecs 2 " + k + "L", "DeleteBieterRecs 2 " + k,
                                 "DeleteVertragRecs 2 " + k, "DeleteRechnungRecs 4 " + k,
                                 "DeleteYAdrBezRecs 1 LBau 7               " + k, "DeleteAufmassHeaderRecs 2 " + k,
                                 "DeleteZugriffsRechtRecs 1 " + k + "L"})
            calls.push_back(call);
        return calls;
    }
    // The cascade takes two things from the project: the identifier goes into the key of the
    // address references, and the language selects the captions to delete. With language 1 those
    // in language 2 stay.
    void ActivateBauSieben() {
        TProjectData& project = ActivateProject();
        project.SetIdentifier("Bau 7");
        project.Sprache = 1;
    }
};

TEST_F(LvDelete, ABillDeletedByAnyIndexTakesExactlyItsRows) {
    ActivateBauSieben();
    // Bill 7 sorts as 100 in its project and bill 100 as 200: a delete through index '2' or '3'
    // whose key were taken for the bill's id would reach bill 100.
    const std::pair<char, std::string> deletes[] = {
        {'1', Id11(7)}, {'2', Id11(100)}, {'3', Id11(100) + Id11(7) + "9"}};
    for (const auto& [index, key] : deletes) {
        AddBill(7, 100);
        AddBill(100, 200);
        // Taken anew in every round, because the rows that are not the bill's survive the earlier
        // rounds.
        const std::vector<std::string> before = Rows();
        // Deleting bill 100 at the end of the previous round has left its own calls in the probe.
        Probe.Calls.clear();
        EXPECT_TRUE(L().DeleteRec(index, key)) << index;
        EXPECT_EQ(Rows(), WithoutBill(before, 7)) << index;
        EXPECT_EQ(Probe.Calls, CallsFor(7)) << index;
        // Bill 100 goes too, for the next round.
        EXPECT_TRUE(L().DeleteRec('1', Id11(100))) << index;
        EXPECT_EQ(Rows(), WithoutBill(WithoutBill(before, 7), 100)) << index;
    }
}

TEST_F(LvDelete, ARowThatCannotBeReadDeletesNothing) {
    ActivateBauSieben();
    AddBill(7, 100);
    const std::vector<std::string> before = Rows();
    EXPECT_FALSE(L().DeleteRec('1', Id11(8)));
    EXPECT_FALSE(L().DeleteRec('2', Id11(7)));  // no bill sorts as 7
    // Now the bill exists but reading it fails. That has to end like a bill that is not there,
    // with false and nothing deleted.
    LvDb->ReadFailure = 4325;
    EXPECT_FALSE(L().DeleteRec('1', Id11(7)));
    LvDb->ReadFailure = 0;
    // An empty or wildcard key names no bill.
    for (const std::string& key : {std::string(), K("###########"), K("0000000#007")})
        EXPECT_FALSE(L().DeleteRec('1', key)) << Shown(key);
    EXPECT_EQ(Rows(), before);
    // The bill is read before the first dependant is touched, so a key that leads to no bill
    // reaches none of the routines.
    EXPECT_TRUE(Probe.Calls.empty());
}

TEST_F(LvDelete, AFailedDependantKeepsTheBillAndTheDeleteCanBeRunAgain) {
    ActivateBauSieben();
    AddBill(7, 100);
    const std::vector<std::string> before = Rows();
    Probe.Answer = false;  // the structure's first dependant fails
    EXPECT_FALSE(L().DeleteRec('1', Id11(7)));
    const std::vector<std::string> after = Rows();
    // The bill's own row goes last. As long as it is there, the same key finds the bill again and
    // the rest of the cascade can be repeated.
    EXPECT_EQ(std::count(after.begin(), after.end(), "LV " + Id11(7)), 1) << "the bill stays";
    EXPECT_LT(after.size(), before.size()) << "what went before the failure stays deleted";
    // The cascade stops at the first failure: entry 71 is the first structure row, and neither its
    // other dependants nor entries 72 and 73 are asked for.
    EXPECT_EQ(Probe.Calls, std::vector<std::string>{"DeleteLvBgRecs 1 " + Id11(71)});

    Probe.Answer = true;
    // The second run meets rows that are already gone and must not take that for a failure.
    EXPECT_TRUE(L().DeleteRec('1', Id11(7)));
    EXPECT_EQ(Rows(), WithoutBill(before, 7));
}

TEST_F(LvDelete, WithoutAProjectItsStepsArePassed) {
    AddBill(7, 100);
    const std::vector<std::string> before = Rows();
    EXPECT_TRUE(L().DeleteRec('1', Id11(7)));
    // The captions need the project's language, the address references its identifier.
    std::vector<std::string> expected = WithoutBill(before, 7);
    for (const std::string& row : before)
        if (row.starts_with("Texte " + Id11(7) + "H000001")) expected.push_back(row);
    // The captions were appended at the end of the list, so both lists are sorted before they are
    // compared.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> rows = Rows();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, expected);
    std::vector<std::string> calls = CallsFor(7);
    std::erase_if(calls, [](const std::string& c) { return c.starts_with("DeleteYAdrBezRecs"); });
    EXPECT_EQ(Probe.Calls, calls);
    bool passed = false;
    // The step that is passed over does not make the delete fail, but it leaves a finding that
    // names the routine and the unset part of its key.
    for (const auto& f : Findings) passed = passed || (f.Routine == "DeleteYAdrBezRecs" && f.What == kDeleteUnsetKeyPart);
    EXPECT_TRUE(passed);
}

// ---- The import folder ----

class LvImportFolder : public LvDelete {
protected:
    std::string Folder(const std::string& relative) { return ProjectFolder + relative; }
    void File(const std::string& relative) {
        fs::create_directories(fs::path(Folder(relative)).parent_path());
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before the delete runs.
        std::ofstream(Folder(relative)) << "x";
    }
    // Looks at the entry itself and does not follow a link. A link therefore counts as present
    // even when its target is gone, and a deleted link as gone while its target is still there.
    bool Exists(const std::string& relative) { return fs::exists(fs::symlink_status(Folder(relative))); }
};

TEST_F(LvImportFolder, ItsFilesGoAndTheFolderWhenEmptyNothingBeyondIt) {
    const std::string import = "Bim-Lv-Container/Import", bill = import + "/7";
    struct Case {
        const char* what;
        // Left empty when no folder for bill 8 may be made beforehand. In the case where the
        // import folder is a link, that folder would already occupy the place where the link has
        // to be created.
        std::string import;  // where the import folders lie, in the case's letters
        std::function<void()> make;
        std::vector<std::string> gone, kept;
        bool finding;
    } cases[] = {
        {"files and the folder", import, [&] { File(bill + "/a.x81"), File(bill + "/b.pdf"); }, {bill}, {import}, false},
        {"a subfolder keeps the folder", import, [&] { File(bill + "/a.x81"), File(bill + "/sub/c.txt"); },
         {bill + "/a.x81"}, {bill + "/sub/c.txt"}, false},
        {"names in another letter case", "bim-lv-container/IMPORT", [&] { File("bim-lv-container/IMPORT/7/a.x81"); },
         {"bim-lv-container/IMPORT/7"}, {"bim-lv-container/IMPORT"}, false},
        {"a link in the folder goes, its target stays", import,
         [&] {
             File("outside/t.txt");
             fs::create_directories(Folder(bill));
             fs::create_symlink(Folder("outside/t.txt"), Folder(bill + "/link"));
         },
         {bill}, {"outside/t.txt"}, false},
        {"the bill's folder is a link", import,
         [&] {
             File("outside/t.txt");
             fs::create_directory_symlink(Folder("outside"), Folder(bill));
         },
         {}, {bill, "outside/t.txt"}, true},
        {"the import folder is a link", "", 
         [&] {
             // The link's target has a folder 7 of its own, so a delete that followed the link
             // would find a matching folder and empty it.
             File("outside/7/t.txt");
             fs::create_directories(Folder("Bim-Lv-Container"));
             fs::create_directory_symlink(Folder("outside"), Folder(import));
         },
         {}, {"outside/7/t.txt"}, true},
        {"the bill's folder is a file", import, [&] { File(bill); }, {}, {bill}, true},
        {"no folder", "", [] {}, {}, {}, false},
    };
    ActivateBauSieben();
    for (const Case& c : cases) {
        // Clears what the previous case left, in both spellings, since they are two folders where
        // letter case counts. A link is removed as such and its target is not entered.
        for (const char* top : {"Bim-Lv-Container", "bim-lv-container", "outside"}) fs::remove_all(Folder(top));
        // Comes before make() because it also creates the import folder, which the case with the
        // bill's folder as a link needs as the link's parent.
        if (!c.import.empty()) File(c.import + "/8/other.x81");  // the other bill's
        c.make();
        AddBill(7, 100);
        Findings.clear();
        // The delete succeeds in every case, even when a link or a file stands in the folder's
        // place: that is left alone and reported as a finding, and the bill goes all the same.
        EXPECT_TRUE(L().DeleteRec('1', Id11(7))) << c.what;
        for (const std::string& p : c.gone) EXPECT_FALSE(Exists(p)) << c.what << ": " << p;
        for (const std::string& p : c.kept) EXPECT_TRUE(Exists(p)) << c.what << ": " << p;
        if (!c.import.empty()) {
            EXPECT_TRUE(Exists(c.import + "/8/other.x81")) << c.what;
        }
        bool found = false;
        for (const auto& f : Findings) found = found || f.Routine == "TTbLV";
        EXPECT_EQ(found, c.finding) << c.what;
    }
}

TEST_F(LvImportFolder, AFileThatMayNotGoKeepsTheBill) {
    ActivateBauSieben();
    File("Bim-Lv-Container/Import/7/a.x81");
    AddBill(7, 100);
    // Replaces the permission hook with one that refuses every file and keeps the old one. It is
    // put back right after the delete; the check in between does not end the test when it fails,
    // so the hook is restored either way.
    auto previous = std::exchange(FileDeletePermission, [](const std::string&, bool) { return false; });
    EXPECT_FALSE(L().DeleteRec('1', Id11(7)));
    FileDeletePermission = std::move(previous);
    EXPECT_TRUE(Exists("Bim-Lv-Container/Import/7/a.x81"));
    // A refused file, unlike a folder that is left alone, fails the delete and keeps the bill's
    // row. With the hook restored, the same call then removes the file, the folder and the bill.
    EXPECT_EQ(Keys<TTbLV>(LvDb.get()), std::vector<std::string>{Id11(7)});
    EXPECT_TRUE(L().DeleteRec('1', Id11(7)));
    EXPECT_FALSE(Exists("Bim-Lv-Container/Import/7"));
}

}  // namespace
