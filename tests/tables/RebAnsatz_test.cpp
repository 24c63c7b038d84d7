// REB calculation lines: keys of every index, the calculation text stored in German notation and
// shown in the notation of the format settings (German, English and Swiss settings, byte for byte
// in the stored field), the save rules, the lookups, the check program, the conversions, and the
// detaching from a deleted invoice, which stops at a failed write or a lock not had.

#include "BillingTestHost.h"

#include "dbaccess/DbGlobals.h"
#include "dbaccess/RcrdHeader.h"
#include "dbaccess/c_NimLvRecordImpl.h"
#include "platform/format_settings.h"
#include "tables/general/Tb_Rechnung.h"
#include "tables/general/tb_RebAnsatz.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

namespace {
using A = t_RebAnsatz;

// The bill the host works on, handed out as its transfer subject.
class TWorkedLv : public TNimLvRecord, public ISubject {
public:
    // A subject must offer these three, but the tests only read the record's ID through
    // gLvTransferSubject, so nothing is subscribed or told.
    void Attach(const std::shared_ptr<IInterface>&) override {}
    void Detach(const std::shared_ptr<IInterface>&) override {}
    void Notify(uint8_t) override {}
};

// Every test works on one empty fake table. The fixture installs that table as the global
// gDbAnsatz too, because UnlinkRebAnsatzRecs and TTbRebAnsatz::DeleteRecs are called without a
// table.
class CalcLines : public BillingTest {
protected:
    // Must be declared before Table: members are initialised in order of declaration, and Table is
    // created from this database's interface.
    TFakeStdDbPtr AnsatzDb{new TFakeStdDb(CoNimDBType::Create(dfAnsatz)->GetKey(), 4149)};
    TStdTBPtr Table{TTbRebAnsatz::Create(AnsatzDb->Interface())};
    // A copy made before a test can change the global settings. TearDown puts it back, so that
    // separators set here do not reach later tests.
    TFormatSettings SavedSettings = FormatSettings();

    void SetUp() override {
        BillingTest::SetUp();
        gDbAnsatz = AnsatzDb->Interface();
    }
    void TearDown() override {
        FormatSettings() = SavedSettings;
        // The globals are released before the base fixture is taken down, so neither the bill nor
        // the database outlives the test through them.
        gLvTransferSubject.reset();
        gDbAnsatz.reset();
        BillingTest::TearDown();
    }
    // The cast is not checked; it holds because Table comes from TTbRebAnsatz::Create.
    TTbRebAnsatz& T() { return static_cast<TTbRebAnsatz&>(*Table); }

    // Starts from the table's default row and sets only the three parts of index '2': object, kind
    // and number. Other fields keep their defaults, which several tests rely on.
    static A Line(int32_t owner, char kind, uint16_t nr) {
        A r = New<TTbRebAnsatz, A>();
        r.IdBezug = owner, r.KzBezug = kind, r.SzBezug = nr;
        return r;
    }
    // Takes the row by value and clears its ID, so each call adds a new row even when the caller
    // passes one already stored. The new ID is only in the returned copy; the argument stays as it
    // was.
    A Insert(A r) {
        r.ID = NoId;
        Table->UpDateRec(&r, static_cast<char>('1' | 0x80), "");
        EXPECT_EQ(Table->GetLastError(), 0);
        return r;
    }
    // A row that is not found marks the test as failed but does not stop it; the caller then goes
    // on with the returned record.
    A Read(int32_t id) {
        A r = New<TTbRebAnsatz, A>();
        EXPECT_EQ(Table->GetRec(&r, '1', Id11(id)), 0) << id;
        return r;
    }
};

TEST_F(CalcLines, KeysOfEveryIndex) {
    A r = Line(7, 'T', 3);
    // Index '2' shows how a key is put together: 7 in eleven digits, 'T', then 3 in six digits,
    // which makes 18 characters. Index '5' is eleven digits, the kind and the sheet number padded
    // to seven, 19 in all.
    r.ID = 12, r.IdRechnung = 40, r.IdBlattNrBezug = 5;
    r.BlattNr = "12a";
    A empty = New<TTbRebAnsatz, A>();
    struct Case {
        const A* row;
        char index;
        const char* key;
    } cases[] = {
        {&r, '1', "00000000012"},          {&r, '2', "00000000007T000003"},         {&r, '3', "12a    "},
        {&r, '4', "00000000040"},          {&r, '5', "00000000005T12a    "},        {&empty, '2', "############065534"},
        {&empty, '4', "###########"},
    };
    // Both rows are needed for index '2': an unset object and kind show as twelve '#' and the
    // unset number as 065534, so an empty key is as long as a filled one.
    for (const Case& c : cases) {
        A row = *c.row;
        Table->SetKeyString(&row, static_cast<char>(c.index | 0x80), "");
        EXPECT_EQ(Shown(Table->GetKeyString(c.index)), c.key) << c.index;
        EXPECT_EQ(Table->GetLenIndex(c.index), static_cast<int>(std::strlen(c.key))) << c.index;
    }
    EXPECT_EQ(Table->GetMaxIndex(), '5');
    EXPECT_EQ(Table->GetLenIndex('6'), 0);
    // Written and found again by every index; the caller's key of an index other than '1' is kept.
    const A stored = Insert(r);
    // The index list is taken from the table's own specification, so an index added there is tried
    // here without a change. The unary plus passes the value of the field, not a reference to it.
    for (const TIndexSpec& index : TTbRebAnsatz::Spec().Indexes) {
        A back = New<TTbRebAnsatz, A>();
        ASSERT_EQ(Table->GetRec(&back, index.Letter, TSpecTable::KeyOf(&stored, index.Parts)), 0) << index.Letter;
        EXPECT_EQ(+back.ID, +stored.ID) << index.Letter;
    }
    A next = r;
    // The row still carries number 3 while the key says 9, so a key rebuilt from the row would end
    // in 000003 and be noticed.
    EXPECT_EQ(Table->GetNextFreeKey(&next, '2', "00000000007T000009"), "00000000007T000009");
}

// One calculation text in three notations: written under each, stored in German, read in each.
TEST_F(CalcLines, TheCalculationTextIsStoredInGermanAndShownInTheUsersNotation) {
    struct Notation {
        const char* name;
        char decimal, thousands;
        const char* text;  // "1234.5 * 2.5 - 0.25" in that notation
    } notations[] = {
        {"German", ',', '.', "1.234,5*2,5-0,25"},
        {"English", '.', ',', "1,234.5*2.5-0.25"},
        {"Swiss", '.', '\'', "1'234.5*2.5-0.25"},
    };
    // The process locale says something else again: it is never asked.
    const std::string oldLocale = std::setlocale(LC_ALL, nullptr);
    // The old locale's name was copied into a string first, because a later setlocale call may
    // overwrite the text that the earlier one returned.
    std::setlocale(LC_ALL, "C");
    // The expected field has its full length with zeros behind the 16 characters, so leftovers
    // after the end of the text would also fail the comparison.
    std::string german(kCalcTextSize, '\0');
    std::memcpy(german.data(), "1.234,5*2,5-0,25", 16);
    for (const Notation& w : notations) {
        // The separators have to be set before the text is entered and saved, because they say how
        // it is to be read: the point groups thousands in "1.234,5" but marks the decimals in
        // "1,234.5".
        FormatSettings().DecimalSeparator = w.decimal;
        FormatSettings().ThousandSeparator = w.thousands;
        A r = Line(7, 'L', 1);
        SetCalcText(r, w.text);
        const A written = Insert(r);
        EXPECT_EQ(CalcTextOf(written), w.text) << w.name << ": the caller sees its own notation";
        // Fetched right after the insert, before the reads below, so that the last position is
        // that of the row just written.
        const std::vector<uint8_t> stored = AnsatzDb->Stored(Table->GetLastRecPos());
        // Stops the test here, because the next check reads at a fixed offset and would run past
        // the end of a shorter row.
        ASSERT_GE(stored.size(), sizeof(A)) << w.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data()) + offsetof(A, CalcText), kCalcTextSize), german)
            << w.name;
        // Each stored text is read under all three settings, nine pairs in all. The inner loop
        // leaves the Swiss separators behind, which is why the outer one sets its own at the start
        // of each pass.
        for (const Notation& shown : notations) {
            FormatSettings().DecimalSeparator = shown.decimal;
            FormatSettings().ThousandSeparator = shown.thousands;
            EXPECT_EQ(CalcTextOf(Read(written.ID)), shown.text) << w.name << " read as " << shown.name;
        }
    }
    std::setlocale(LC_ALL, oldLocale.c_str());
}

TEST_F(CalcLines, ATextOfSeventyCharactersHasNoEndMark) {
    FormatSettings().DecimalSeparator = '.';
    FormatSettings().ThousandSeparator = ',';
    A r = Line(7, 'L', 1);
    // 68 digits and ".5" make exactly 70 characters, which fill the field and leave no room for a
    // closing zero.
    const std::string full = std::string(68, '1') + ".5";
    SetCalcText(r, full + "ignored");
    EXPECT_EQ(CalcTextOf(r), full);
    const A written = Insert(r);
    const std::vector<uint8_t> stored = AnsatzDb->Stored(Table->GetLastRecPos());
    // The length is given explicitly, since a search for a closing zero would run on into the next
    // field. Only the decimal sign differs from the entered text; no thousands separators are
    // added to the 68 digits.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data()) + offsetof(A, CalcText), kCalcTextSize),
              std::string(68, '1') + ",5");
    EXPECT_EQ(stored[offsetof(A, BlattNr)], 0);  // the field after it is untouched
    EXPECT_EQ(CalcTextOf(Read(written.ID)), full);
}

// A write that does not happen leaves the caller's text in the caller's notation (it would be
// converted twice by the next attempt otherwise).
TEST_F(CalcLines, AFailedWriteKeepsTheCallersText) {
    FormatSettings().DecimalSeparator = '.';
    FormatSettings().ThousandSeparator = ',';
    A r = Line(7, 'L', 1);
    SetCalcText(r, "2.5*3");
    // Two entries, so that a second attempt within the same call would fail as well.
    AnsatzDb->InsertFailures = {4319, 4319};
    Table->UpDateRec(&r, static_cast<char>('1' | 0x80), "");
    EXPECT_NE(Table->GetLastError(), 0);
    EXPECT_EQ(CalcTextOf(r), "2.5*3");
    AnsatzDb->InsertFailures.clear();
    // The second way to fail: the lock is refused, so the call ends before a row is written. The
    // same record is used again without entering its text anew.
    AnsatzDb->LockDbResult = 4319;
    Table->UpDateRec(&r, static_cast<char>('1' | 0x80), "");
    EXPECT_EQ(CalcTextOf(r), "2.5*3");
    AnsatzDb->LockDbResult = 0;
    const A written = Insert(r);
    // Under German settings the stored text is seen as it is. "2,5*3" shows that the one
    // successful write converted the text once, in spite of the two failed attempts before it.
    FormatSettings() = GermanFormatSettings();
    EXPECT_EQ(CalcTextOf(Read(written.ID)), "2,5*3");
}

TEST_F(CalcLines, SaveRulesForTheMarkAndTheSheetBill) {
    // Pairs of the mark given and the mark stored: 'E', 'Q' and zero become a blank, the others
    // stay as they are.
    const std::pair<char, char> marks[] = {{'E', ' '}, {'Q', ' '}, {'\0', ' '}, {'H', 'H'}, {'*', '*'},
                                           {'5', '5'}, {'Z', 'Z'}, {'V', 'V'}, {' ', ' '}};
    // All nine rows have the same object, kind and number. Insert expects no error, so this also
    // shows that index '2' accepts duplicates.
    for (const auto& m : marks) {
        A r = Line(7, 'L', 1);
        r.KZ = m.first;
        EXPECT_EQ(Read(Insert(r).ID).KZ, m.second) << static_cast<int>(m.first);
    }
    auto lv = NewNimRecord<TWorkedLv>();
    lv->SetId(88);
    // With a bill in work, both NoId and kNoSheetBill are replaced by its ID 88, while a bill
    // already given, such as 5, is kept. Without a subject, or with one that is not a bill, the
    // given value stays.
    struct Case {
        std::shared_ptr<ISubject> context;
        int32_t given, expected;
    } cases[] = {{nullptr, NoId, NoId},       {nullptr, kNoSheetBill, kNoSheetBill}, {lv, NoId, 88},
                 {lv, kNoSheetBill, 88},      {lv, 5, 5},                           {std::make_shared<TNimSubject>(nullptr), NoId, NoId}};
    for (const Case& c : cases) {
        // Set before the insert, because the rule is applied on saving and takes the bill from
        // this global.
        gLvTransferSubject = c.context;
        A r = Line(7, 'L', 1);
        r.IdBlattNrBezug = c.given;
        EXPECT_EQ(+Read(Insert(r).ID).IdBlattNrBezug, c.expected) << c.given;
    }
    // The sheet bill by kind.
    gLvTransferSubject = lv;
    // The loop above ended with a subject that is not a bill, so lv had to be set again before
    // these calls.
    EXPECT_EQ(TTbRebAnsatz::GetIdBlattNrBezug('X'), kNoSheetBill);
    for (char kind : std::string("ALOPSTV")) EXPECT_EQ(TTbRebAnsatz::GetIdBlattNrBezug(kind), 88) << kind;
    for (char kind : std::string("X0126\x04")) EXPECT_EQ(TTbRebAnsatz::GetIdBlattNrBezug(kind), kNoSheetBill) << kind;
    gLvTransferSubject.reset();
    // Without a bill in work a kind that would take one gets NoId, not the kNoSheetBill of the
    // kinds above.
    EXPECT_EQ(TTbRebAnsatz::GetIdBlattNrBezug('T'), NoId);
}

TEST_F(CalcLines, GreatestNumberAndTheMeasurementLinesOfABill) {
    EXPECT_EQ(T().GetGreatestSzBezug(7, 'T'), 0);
    // Inserted out of order and with the greatest in the middle, so neither the first nor the last
    // row written can pass for the answer.
    for (uint16_t nr : {3, 9, 4}) {
        A r = Line(7, 'T', nr);
        r.IdBlattNrBezug = 100;
        Insert(r);
    }
    // Same object and same bill but another kind. Its 20 must neither raise the greatest number of
    // 'T' nor turn up in the walk over bill 100.
    A other = Line(7, 'P', 20);
    other.IdBlattNrBezug = 100;
    Insert(other);
    A otherBill = Line(8, 'T', 1);
    otherBill.IdBlattNrBezug = 101;
    Insert(otherBill);
    EXPECT_EQ(T().GetGreatestSzBezug(7, 'T'), 9);
    EXPECT_EQ(T().GetGreatestSzBezug(7, 'P'), 20);
    EXPECT_EQ(T().GetGreatestSzBezug(7, 'O'), 0);
    EXPECT_EQ(T().GetGreatestSzBezug(NoId, 'T'), 0);  // no object: no wildcard over all
    Insert(Line(7, 'T', 65534));
    EXPECT_EQ(T().GetGreatestSzBezug(7, 'T'), 65534);  // an unnumbered line sorts last

    std::vector<int> seen;
    // The lines arrive as 3, 4, 9 although they were written as 3, 9, 4. The line numbered 65534
    // is absent because it was never given bill 100.
    T().IterateAufmassRebAnsaetzeOfLv(100, [&](const A& line) {
        seen.push_back(line.SzBezug);
        return true;
    });
    EXPECT_EQ(seen, (std::vector<int>{3, 4, 9}));
    seen.clear();
    // A callback that returns false ends the walk: the line it was called with counts, and no
    // further one follows.
    T().IterateAufmassRebAnsaetzeOfLv(100, [&](const A& line) {
        seen.push_back(line.SzBezug);
        return false;
    });
    EXPECT_EQ(seen, std::vector<int>{3});
    seen.clear();
    // The callback leaves a mark on any call, so the empty list proves that NoId selects no lines
    // at all.
    T().IterateAufmassRebAnsaetzeOfLv(NoId, [&](const A&) {
        seen.push_back(0);
        return true;
    });
    EXPECT_TRUE(seen.empty());
}

// The greatest number is what the next line's number follows from: lines that could not be read
// give no number (NoWord), never the 0 of an object without lines.
TEST_F(CalcLines, TheGreatestNumberOfLinesThatCannotBeReadIsNone) {
    Insert(Line(7, 'T', 3));
    // Object 8 matters most: its true answer is 0, so a failed read must not be taken for the end
    // of an empty range.
    for (const int32_t object : {7, 8})  // with a line, and without one
        for (const bool fromThenOn : {false, true}) {
            // A new script for each pass, tried as a single failure and as a lasting one, so that
            // even one failed read must give NoWord.
            AnsatzDb->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = 1, .FromThenOn = fromThenOn});
            EXPECT_EQ(T().GetGreatestSzBezug(object, 'T'), NoWord) << object << fromThenOn;
            EXPECT_EQ(T().GetLastError(), 4320);
        }
    // The same table object must answer normally once reads work again, so no error is carried
    // over from the failed calls.
    AnsatzDb->ReadScript.reset();
    EXPECT_EQ(T().GetGreatestSzBezug(7, 'T'), 3);
    EXPECT_EQ(T().GetGreatestSzBezug(8, 'T'), 0);
}

TEST_F(CalcLines, CheckProgramFollowsTheKindOfTheObject) {
    // The expected calls are listed in order. Kind 'X' has its object cleared without a lookup,
    // '\x04' ends after the check of the kind and keeps 7, and 'O' goes through the object, the
    // marks and the remaining references.
    struct Case {
        char kind;
        int32_t owner;
        std::vector<std::string> asked;
        int32_t ownerAfter;
    } cases[] = {
        {'X', 7, {"domain KzBezug 'X'", "isdefault KzBezug", "isdefault IdBezug"}, NoId},
        {'\x04', 7, {"domain KzBezug '\x04'", "isdefault KzBezug"}, 7},
        {'O', 7,
         {"domain KzBezug 'O'", "isdefault KzBezug", "fk IdBezug 7", "isdefault IdBezug", "domain KZ 'H'",
          "domain Vorzeichen '-'", "fk IdCAD.IdDrawing 32767", "fk IdCAD.IdEntity 2147483647", "fk IdAufmass 2147483647",
          "fk IdRechnung 40"},
         7},
    };
    for (const Case& c : cases) {
        TRecordingCheck check;
        // Both the object 7 and the invoice 40 are known to the check, so the object lost under
        // 'X' is due to the kind and not to a failed lookup.
        check.Existing = {{"?", 7}, {"?", 40}};
        A r = Line(c.owner, c.kind, 1);
        r.ID = 3, r.KZ = 'H', r.Vorzeichen = '-', r.IdRechnung = 40;
        // The check may change the row it is given, so it works on a copy in the record's own
        // buffer. The object is read back from there afterwards, not from r.
        auto record = NewNimRecord<TSpecRecord>(TTbRebAnsatz::Spec());
        std::memcpy(record->GetRecordPointer(), &r, sizeof r);
        Table->DoValidateRecord(check, record, nullptr);
        std::vector<std::string> asked;
        // Leaves out calls that begin with "id " or "checkid " and cuts the rest at " def". Where
        // that is not found, substr gets npos and keeps the whole text.
        for (const std::string& call : check.Calls)
            if (call.rfind("id ", 0) != 0 && call.rfind("checkid ", 0) != 0) asked.push_back(call.substr(0, call.find(" def")));
        EXPECT_EQ(asked, c.asked) << c.kind;
        EXPECT_EQ(+static_cast<const A*>(record->GetRecordPointer())->IdBezug, c.ownerAfter) << c.kind;
    }
}

// Conversion of the 216-byte rows below 808.
TEST_F(CalcLines, RowsBelow808AreRebuilt) {
    // A factor of zero, or as near to it as 1e-13, becomes 1.0; others, negative ones included,
    // are kept. Version 805 gets to 808 in a single call, as 807 does.
    struct Case {
        int version;
        double factor, expected;
    } cases[] = {{807, 0.0, 1.0}, {807, 1e-13, 1.0}, {807, 2.5, 2.5}, {807, -0.5, -0.5}, {805, 0.0, 1.0}};
    for (const Case& c : cases) {
        // The buffer already has the new length of 264 and is filled with 0xCC, so a byte that the
        // conversion does not write can be told from one it sets to zero.
        std::vector<uint8_t> row(264, 0xCC);
        // Each old byte holds its own offset, so a value found later tells where it came from: 86
        // at the new offset 130 was moved by 44.
        for (size_t i = 48; i < 216; ++i) row[i] = static_cast<uint8_t>(i);
        TDbEntityHeader2600 view(row.data());
        view.SetRecLen(216);
        view.SetRecTyp('A');
        view.SetVersion(1);
        // Written after the pattern, since the factor takes up the old bytes 74 to 81 and would
        // otherwise be overwritten by it.
        std::memcpy(row.data() + 74, &c.factor, 8);
        row[60] = 12, row[82] = 3, row[172] = 20;
        // Source and target are the same view, so old and new fields overlap in memory; the
        // conversion must not overwrite bytes it has yet to move.
        ASSERT_TRUE(Table->ConvertRecord(c.version, view, view));
        EXPECT_EQ(view.GetVersion(), 808);
        EXPECT_EQ(view.GetRecLen(), 264);
        EXPECT_EQ(view.GetRecTyp(), 'A');
        A r;
        std::memcpy(&r, row.data(), sizeof r);
        EXPECT_EQ(+r.Faktor, c.expected) << c.version;
        for (size_t i = 48; i < 60; ++i) EXPECT_EQ(row[i], i);
        EXPECT_EQ(row[60], 12);
        EXPECT_EQ(row[61], 61);
        EXPECT_EQ(row[73], 0);  // the longer string is zero beyond the old one
        EXPECT_EQ(r.Vorzeichen, static_cast<char>(73));
        // From the old offset 82 on, the fields checked here lie 44 bytes further: 82 to 126, 94
        // to 138, 172 to 216, 213 to 257.
        EXPECT_EQ(row[126], 3);
        EXPECT_EQ(row[127], 83);
        EXPECT_EQ(row[130], 86);
        for (size_t i = 0; i < kCalcTextSize; ++i) EXPECT_EQ(row[138 + i], 94 + i);
        EXPECT_EQ(row[208], 164);
        EXPECT_EQ(row[216], 20);
        EXPECT_EQ(row[217], 173);
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(row[237 + i], 193 + i);
        for (size_t i = 0; i < 14; ++i) EXPECT_EQ(row[243 + i], 199 + i);
        EXPECT_EQ(row[257], 213);
        // The old bytes 214 and 215 are not carried over; with the shift of 44 they would stand at
        // 258 and 259.
        for (size_t i = 258; i < 264; ++i) EXPECT_EQ(row[i], 0);
    }
    // From 808 on nothing changes.
    for (int version : {808, 809, 811, 812}) {
        // The version 1 and the length 100 fit no real row and serve as marks. The call still
        // answers True, but does not raise the version to 808.
        std::vector<uint8_t> row(264, 0x11);
        TDbEntityHeader2600 view(row.data());
        view.SetVersion(1);
        view.SetRecLen(100);
        ASSERT_TRUE(Table->ConvertRecord(version, view, view));
        EXPECT_EQ(view.GetVersion(), 1) << version;
        EXPECT_EQ(row[200], 0x11) << version;
    }
    // A row stored shorter than its layout reads zero where it ends.
    std::vector<uint8_t> row(264, 0x77);
    TDbEntityHeader2600 view(row.data());
    // The row ends at 60, before the factor at 74 and the text at 94. The 0x77 bytes behind it
    // must not be taken for data: the factor reads as zero and so becomes 1.0.
    view.SetRecLen(60);
    ASSERT_TRUE(Table->ConvertRecord(807, view, view));
    A r;
    std::memcpy(&r, row.data(), sizeof r);
    EXPECT_EQ(+r.Faktor, 1.0);
    EXPECT_EQ(row[138], 0);
}

TEST_F(CalcLines, OldLayoutSteps) {
    // A row of version 760 (121 bytes, 5-byte header): every step up to 173 bytes.
    std::vector<uint8_t> old(121, 0);
    // The pattern starts at 5 because the header takes a four-byte length and one type letter,
    // both set below.
    for (size_t i = 5; i < old.size(); ++i) old[i] = static_cast<uint8_t>(i);
    const int32_t len = 121;
    std::memcpy(old.data(), &len, 4);
    old[4] = 'A';
    Table->SetTbPhysRecLen(121);
    auto* r = static_cast<uint8_t*>(Table->GetDbRecord());
    // The whole 264 bytes are cleared first, so nothing but zeros lies behind the 121 bytes of the
    // old row when the steps lengthen it.
    std::memset(r, 0, 264);
    std::memcpy(r, old.data(), old.size());
    ASSERT_TRUE(Table->Convert(760));
    // The pointer is fetched again, so the checks do not depend on the buffer staying in place
    // during the conversion.
    r = static_cast<uint8_t*>(Table->GetDbRecord());
    EXPECT_EQ(Table->GetTbVarRecLen(), 173);
    // Copies the bytes out, because offsets such as 162 are not aligned for a four-byte number.
    // The second argument only gives the type to read.
    auto at = [&](size_t i, auto v) {
        std::memcpy(&v, r + i, sizeof v);
        return v;
    };
    EXPECT_EQ(r[120], 120);
    EXPECT_EQ(r[121], 0);
    // The added fields get their marks for "no value" and not just zeros, since a zero in a
    // reference would read as an ID.
    EXPECT_EQ(at(150, int16_t{}), NoSmallInt);
    EXPECT_EQ(at(152, int32_t{}), NoId);
    EXPECT_EQ(at(156, int32_t{}), NoId);
    EXPECT_EQ(at(160, uint16_t{}), 65534);
    EXPECT_EQ(at(162, int32_t{}), NoId);
    EXPECT_EQ(at(166, int32_t{}), kNoSheetBill);
    EXPECT_EQ(r[170], ' ');
    EXPECT_EQ(r[171], 0);
}

// Deleting an invoice detaches its lines; a write that fails stops the walk with False.
class CalcLinesOfInvoices : public CalcLines {
protected:
    // IDs of the lines: A1 and A2 belong to invoice 40, B1 to invoice 41.
    int32_t A1 = 0, A2 = 0, B1 = 0;
    // The base SetUp has to run first, because the inserts need the database it prepares.
    void SetUp() override {
        CalcLines::SetUp();
        for (auto [invoice, nr] : {std::pair{40, 1}, {40, 2}, {41, 3}}) {
            A r = Line(7, 'T', static_cast<uint16_t>(nr));
            r.IdRechnung = invoice;
            const int32_t id = Insert(r).ID;
            (nr == 1 ? A1 : nr == 2 ? A2 : B1) = id;
        }
    }
    // Reads the invoice of every line as keys of index '4', so the list comes sorted by key and
    // not in the order of insertion.
    std::vector<std::string> InvoicesOfLines() { return Keys<TTbRebAnsatz>(AnsatzDb.get(), '4'); }
};

TEST_F(CalcLinesOfInvoices, AnInvoiceDeleteDetachesExactlyItsLines) {
    auto inv = New<TTbRechnung, t_Rechnung_3200>();
    inv.ID = 40;
    Put<TTbRechnung>(LvExDb.get(), inv);
    inv.ID = 41;
    Put<TTbRechnung>(LvExDb.get(), inv);
    TStdTBPtr invoices(TTbRechnung::Create(gDbLvEx));
    // Deleted through the invoice table, not by calling UnlinkRebAnsatzRecs, to show that the
    // delete itself detaches the lines.
    ASSERT_TRUE(invoices->DeleteRec('1', Id11(40)));
    // The two detached lines keep their rows; their cleared keys sort before the digits of invoice
    // 41.
    EXPECT_EQ(InvoicesOfLines(), (std::vector<std::string>{"###########", "###########", Id11(41)}));
    EXPECT_EQ(+Read(A1).IdRechnung, NoId);
    EXPECT_EQ(+Read(B1).IdRechnung, 41);
    EXPECT_TRUE(UnlinkRebAnsatzRecs(Id11(40)));  // nothing left: still True
}

TEST_F(CalcLinesOfInvoices, AFailedWriteOrLockLeavesTheRest) {
    AnsatzDb->UpdateFailures = {kStatusAreaLocked, kStatusAreaLocked, kStatusAreaLocked};
    EXPECT_FALSE(UnlinkRebAnsatzRecs(Id11(40)));
    // Both lines still name the invoice: the walk ended at the first failed write and did not go
    // on to the next line.
    EXPECT_EQ(+Read(A1).IdRechnung, 40);
    EXPECT_EQ(+Read(A2).IdRechnung, 40);
    AnsatzDb->UpdateFailures.clear();
    // The invoice's delete stops there too: the invoice stays.
    auto inv = New<TTbRechnung, t_Rechnung_3200>();
    inv.ID = 40;
    Put<TTbRechnung>(LvExDb.get(), inv);
    AnsatzDb->LockDbResult = 4319;
    EXPECT_FALSE(UnlinkRebAnsatzRecs(Id11(40)));
    TStdTBPtr invoices(TTbRechnung::Create(gDbLvEx));
    EXPECT_FALSE(invoices->DeleteRec('1', Id11(40)));
    AnsatzDb->LockDbResult = 0;
    // Checked after both refusals, when the lock is free again: no line was detached on the way.
    EXPECT_EQ(InvoicesOfLines(), (std::vector<std::string>{Id11(40), Id11(40), Id11(41)}));
    // Wildcards change nothing.
    for (const std::string& key : {std::string(), std::string(11, '\x04'), std::string("\x04").append(IntToKey(10, 40))})
        EXPECT_TRUE(UnlinkRebAnsatzRecs(key)) << Shown(key);
    EXPECT_FALSE(UnlinkRebAnsatzRecs(Id11(40) + "7"));  // longer than the index
    EXPECT_EQ(InvoicesOfLines(), (std::vector<std::string>{Id11(40), Id11(40), Id11(41)}));
    // Once the lock is to be had, the same table object deletes the invoice and detaches its
    // lines, so the earlier refusal leaves nothing behind.
    EXPECT_TRUE(invoices->DeleteRec('1', Id11(40)));
    EXPECT_EQ(+Read(A2).IdRechnung, NoId);
}

TEST_F(CalcLinesOfInvoices, DeletesByObject) {
    EXPECT_TRUE(TTbRebAnsatz::DeleteRecs('2', Id11(7) + "T"));
    EXPECT_TRUE(InvoicesOfLines().empty());
    // Run on the emptied table: a key of nothing but \x04 still answers True.
    EXPECT_TRUE(TTbRebAnsatz::DeleteRecs('2', std::string(12, '\x04')));
}

}  // namespace
