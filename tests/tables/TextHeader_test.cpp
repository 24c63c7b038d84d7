// Text headers and supplementary-text headers: keys, defaults on save, their cascades into the
// text lines, the check programs, the conversion of old supplementary-text headers.

#include "TablesTestHost.h"

#include "foundation/GuidEx.h"
#include "foundation/KeyTexts.h"
#include "tables/boq/tb_TextHeader.h"
#include "tables/boq/tb_TextergHeader.h"
#include "tables/boq/tb_Textzeile.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Runs both text header tables and the text line table against a fake text database and compares
// the rows that remain, the keys, the saved fields and the recorded check calls with fixed values.
// The helpers build a record from the table's own defaults, store it under its index '1' key and
// list the keys of a table afterwards. A typical cascade test stores headers and lines, deletes
// through the header table and then reads header and line keys back. The later tests hand records
// to the check programs with a recording check, or put old record bytes into the table's buffer
// and convert them.
class TextHeaders : public TablesTest {
protected:
    // All three tables share one database interface, so lines deleted by a header's cascade are
    // also gone when Lines is walked.
    TStdTBPtr Header{TTbTextHeader::Create(TexteDb->Interface())};
    TStdTBPtr Erg{TTbTextErgHeader::Create(TexteDb->Interface())};
    TStdTBPtr Lines{TTbTextzeile::Create(TexteDb->Interface())};

    TTbTextHeader& H() { return static_cast<TTbTextHeader&>(*Header); }
    TTbTextErgHeader& E() { return static_cast<TTbTextErgHeader&>(*Erg); }

    // InitRec comes first so that fields without a parameter hold the table's defaults instead of
    // stack contents; only then are the key fields set.
    t_TextHeader NewHeader(int32_t id, int32_t owner, char kind, int16_t lang) {
        t_TextHeader r;
        H().InitRec(&r);
        r.Id = id;
        r.IdBezug = owner;
        r.KzBezug = kind;
        r.IdLang = lang;
        return r;
    }
    t_TextErgHeader NewErg(int32_t id, int32_t owner, char kind, int32_t bidder, int16_t lang, int32_t knr) {
        t_TextErgHeader r;
        E().InitRec(&r);
        r.Id = id;
        r.IdBezug = owner;
        r.KzBezug = kind;
        r.IdBieter = bidder;
        r.IdLang = lang;
        r.Knr = knr;
        return r;
    }
    // The record is taken by value, so whatever saving fills in does not reach the caller's copy.
    // Another table can be passed in, which lets the same helper fill the catalogue and master
    // data databases.
    void StoreHeader(t_TextHeader r, TStdTB* table = nullptr) {
        (table ? *table : H()).UpDateRec(&r, '1', IntToKey(11, r.Id));
    }
    void StoreErg(t_TextErgHeader r) { E().UpDateRec(&r, '1', IntToKey(11, r.Id)); }
    // The kind says which sort of header owns the line, since ids of different header tables can
    // be equal: 'T' lines go with text headers, 'E' lines with supplement headers. KzTyp is fixed
    // to 'T' here.
    void StoreLine(int32_t owner, char kind, int16_t line, TStdTB* table = nullptr) {
        TStdTB& t = table ? *table : *Lines;
        t_Textzeile r;
        t.InitRec(&r);
        r.IdHeader = owner;
        r.KzHeader = kind;
        r.KzTyp = 'T';
        r.Zeile = line;
        SetText(r, "Zeile");
        t.UpDateRec(&r, '1', IntToKey(11, owner) + kind + 'T' + SmallIntToKey(6, line));
        t.FreeRecord(&r);
    }
    // The index-'1' keys of a table's rows.
    static std::vector<std::string> Keys(TStdTB& table) {
        // The buffer is raw bytes sized from the table's static record length plus 64 spare ones,
        // so one helper serves every record type. The walk ends at the first empty key, and the
        // record is freed only after the last read.
        std::vector<std::string> keys;
        std::vector<uint8_t> r(static_cast<size_t>(table.GetTbStaticRecLen()) + 64, 0);
        table.InitRec(r.data());
        std::string filter;
        for (std::string k = table.GetFirstKey(r.data(), '1', '1', filter, true); !k.empty();
             k = table.GetNextKey(r.data(), '1', '1', filter, true))
            keys.push_back(Shown(k));
        table.FreeRecord(r.data());
        return keys;
    }
};

TEST_F(TextHeaders, KeyTextsOfEveryIndex) {
    t_TextHeader h = NewHeader(7, 12, 'K', 2);
    // With bit 7 set on the index, the keys are built from the fields of the record, and for the
    // other indexes too: the next lines read both '1' and '2' after this single call.
    H().SetKeyString(&h, char('1' | 0x80), "");
    EXPECT_EQ(Shown(H().GetKeyString('1')), "00000000007");
    EXPECT_EQ(Shown(H().GetKeyString('2')), "00000000012K000002");
    // Missing and negative values must keep the key width. NoId shows as eleven '#', the kind
    // '\x04' as one, and a minus sign takes the first digit's place, so -4 becomes "-0000000004".
    h = NewHeader(NoId, -4, '\x04', -1);
    H().SetKeyString(&h, char('1' | 0x80), "");
    EXPECT_EQ(Shown(H().GetKeyString('1')), "###########");
    EXPECT_EQ(Shown(H().GetKeyString('2')), "-0000000004#-00001");
    // Owner 11 + kind 1 + language 6 = 18 characters. Text headers stop at index '2', so index '3'
    // has length 0.
    EXPECT_EQ(H().GetLenIndex('2'), 18);
    EXPECT_EQ(H().GetLenIndex('3'), 0);
    EXPECT_EQ(H().GetMaxIndex(), '2');

    // Index '2' runs owner, kind, bidder, language, Knr; index '3' runs kind, bidder, owner,
    // language, Knr. Both have 11 + 1 + 11 + 6 + 11 = 40 characters. The first row's key3 splits
    // into K, 00000000004, 00000000030, 000001, 00000000002.
    struct Case {
        t_TextErgHeader r;
        const char* key2;
        const char* key3;
    } cases[] = {
        {NewErg(1, 30, 'K', 4, 1, 2), "00000000030K0000000000400000100000000002", "K000000000040000000003000000100000000002"},
        {NewErg(1, 30, 'L', 0, NoSmallInt, NoId), "00000000030L00000000000#################", "L0000000000000000000030#################"},
        {NewErg(1, NoId, '\x04', -1, 3, 1), "############-000000000100000300000000001", "#-0000000001###########00000300000000001"},
    };
    for (auto& c : cases) {
        E().SetKeyString(&c.r, char('1' | 0x80), "");
        EXPECT_EQ(Shown(E().GetKeyString('2')), c.key2);
        EXPECT_EQ(Shown(E().GetKeyString('3')), c.key3);
        // read back through index 3
        t_TextErgHeader back = NewErg(0, 0, ' ', 0, 0, 0);
        E().SetKeyString(&back, '3', K(c.key3));
        const auto& cur = *static_cast<const t_TextErgHeader*>(E().GetDbRecord());
        EXPECT_EQ(cur.IdBezug, c.r.IdBezug);
        EXPECT_EQ(cur.KzBezug, c.r.KzBezug);
        EXPECT_EQ(+cur.IdBieter, +c.r.IdBieter);
        EXPECT_EQ(cur.IdLang, c.r.IdLang);
        EXPECT_EQ(cur.Knr, c.r.Knr);
    }
    EXPECT_EQ(E().GetLenIndex('2'), 40);
    EXPECT_EQ(E().GetLenIndex('3'), 40);
    EXPECT_EQ(E().GetMaxIndex(), '3');
}

TEST_F(TextHeaders, InitRecordDefaults) {
    t_TextErgHeader e;
    // The fill pattern exposes any checked field that InitRecord leaves untouched; with zeroed
    // memory the fields expected to be 0 would pass by accident.
    std::memset(&e, 0x55, sizeof e);
    E().InitRecord(&e);
    EXPECT_EQ(e.Id, NoId);
    EXPECT_EQ(e.Knr, NoId);
    EXPECT_EQ(e.IdLang, -1);
    EXPECT_EQ(e.KzBezug, '\x04');
    EXPECT_EQ(+e.IdBieter, 0);
    EXPECT_EQ(e.KnrArt, ' ');
    EXPECT_TRUE(TGuidEx::IsEmptyGuid(e.Guid));
    EXPECT_EQ(e.Reserve5, 32767);
    EXPECT_EQ(e.Reserve7, 32767);
    EXPECT_EQ(+e.Reserve1, 0);
    t_TextHeader h;
    std::memset(&h, 0x55, sizeof h);
    H().InitRecord(&h);
    EXPECT_EQ(h.IdLang, -1);
    EXPECT_EQ(h.RandUnit, '\0');
    EXPECT_EQ(h.Rand, 0);
    EXPECT_EQ(h.KzBezug, '\x04');
}

// Width defaults apply only when unit and width are both 0: the row with 'M' and 5000 and the row
// with width 30 alone keep their values. GAEB 90 is decided before OeNorm, so the row with both
// set gets 55 and not 43. Without a project nothing is filled in and the language stays -1.
TEST_F(TextHeaders, TextWidthAndLanguageFromTheActiveProject) {
    struct Case {
        bool project, gaeb90, oenorm;
        char unitBefore;
        int16_t randBefore;
        char unit;
        int16_t rand;
        int16_t lang;
    } cases[] = {
        {true, true, false, 0, 0, 'Z', 55, 4},
        {true, true, true, 0, 0, 'Z', 55, 4},
        {true, false, true, 0, 0, 'Z', 43, 4},
        {true, false, false, 0, 0, 'M', 10000, 4},
        {true, true, false, 'M', 5000, 'M', 5000, 4},
        {true, true, false, 0, 30, 0, 30, 4},
        {false, true, false, 0, 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        // Each case starts without a project, so flags of the previous row cannot carry over and
        // the last row really runs without one.
        Project.reset();
        if (c.project) {
            TProjectData& project = ActivateProject();
            project.Sprache = 4;
            project.SetGAEB90konform(c.gaeb90);
            project.OeNormKonform = c.oenorm;
        }
        t_TextHeader r = NewHeader(1, 2, 'L', -1);
        r.RandUnit = c.unitBefore;
        r.Rand = c.randBefore;
        EXPECT_TRUE(H().ValidateRecordBeforeUpdate(&r));
        EXPECT_EQ(r.RandUnit, c.unit);
        EXPECT_EQ(r.Rand, c.rand);
        EXPECT_EQ(r.IdLang, c.lang);
    }
}

// A language of -1 is what triggers both fillings. A supplement saved with language 1 keeps that
// language and also keeps its empty GUID.
TEST_F(TextHeaders, SupplementGetsLanguageAndGuidOnlyWhenSavedWithoutLanguage) {
    ActivateProject().Sprache = 3;
    t_TextErgHeader set = NewErg(1, 2, 'K', 0, 1, 1);
    E().ValidateRecordBeforeUpdate(&set);
    EXPECT_TRUE(TGuidEx::IsEmptyGuid(set.Guid));
    EXPECT_EQ(set.IdLang, 1);
    t_TextErgHeader unset = NewErg(1, 2, 'K', 0, -1, 1);
    E().ValidateRecordBeforeUpdate(&unset);
    EXPECT_EQ(unset.IdLang, 3);
    const TGUID first = unset.Guid;
    EXPECT_FALSE(TGuidEx::IsEmptyGuid(first));
    // Putting the language back to -1 sends the record through the filling branch a second time,
    // now with a GUID already present.
    unset.IdLang = -1;
    E().ValidateRecordBeforeUpdate(&unset);
    EXPECT_TRUE(TGuidEx::EqualGuids(unset.Guid, first));  // a set GUID stays
    // The GUID does not depend on the project: without one the language remains -1, yet a GUID is
    // still created.
    Project.reset();
    t_TextErgHeader noProject = NewErg(1, 2, 'K', 0, -1, 1);
    E().ValidateRecordBeforeUpdate(&noProject);
    EXPECT_EQ(noProject.IdLang, -1);
    EXPECT_FALSE(TGuidEx::IsEmptyGuid(noProject.Guid));
}

TEST_F(TextHeaders, NextFreeKeyIsTheCallersOnOwnerIndexesAndTheNextIdOnIndexOne) {
    StoreErg(NewErg(4, 30, 'K', 0, 1, 1));
    t_TextErgHeader r = NewErg(NoId, 30, 'K', 0, 1, 2);
    // Reads as kind K, bidder 0, owner 30, language 1, Knr 2. The stored row has Knr 1, so this
    // key is not taken and comes back unchanged.
    const std::string key3 = "K000000000000000000003000000100000000002";
    EXPECT_EQ(E().GetNextFreeKey(&r, '3', key3), key3);
    // The next id is one above the highest stored: row 4 gives 5, and the empty header table below
    // gives 1.
    EXPECT_EQ(E().GetNextFreeKey(&r, '1', ""), "00000000005");
    t_TextHeader h = NewHeader(NoId, 30, 'K', 1);
    EXPECT_EQ(H().GetNextFreeKey(&h, '2', "00000000030K000001"), "00000000030K000001");
    EXPECT_EQ(H().GetNextFreeKey(&h, '1', ""), "00000000001");
    // With bit 7 on those indexes the key is the next free id of index '1'.
    const auto withBit7 = [](char index) { return static_cast<char>(index | 0x80); };
    EXPECT_EQ(E().GetNextFreeKey(&r, withBit7('3'), ""), "00000000005");
    EXPECT_EQ(E().GetNextFreeKey(&r, withBit7('2'), ""), "00000000005");
    StoreHeader(NewHeader(8, 30, 'L', 1));
    EXPECT_EQ(H().GetNextFreeKey(&h, withBit7('2'), ""), "00000000009");
}

// ---------------------------------------------------------------------------------------------
// Cascades

TEST_F(TextHeaders, DeleteOfAHeaderRemovesItsOwnLinesOnly) {
    StoreHeader(NewHeader(7, 12, 'L', 1));
    // Header 70 shares owner and kind with header 7 and contains the digit 7, so its row and line
    // would show a selection that is too wide.
    StoreHeader(NewHeader(70, 12, 'L', 2));
    for (int16_t n : {0, 1}) StoreLine(7, 'T', n);
    // These lines carry the same owner id 7 but belong to headers of other kinds, so the cascade
    // has to select by id and kind together.
    StoreLine(7, 'E', 0);
    StoreLine(7, 'L', 0);
    StoreLine(70, 'T', 0);
    EXPECT_TRUE(H().DeleteRec('1', "00000000007"));
    EXPECT_EQ(Keys(*Header), (std::vector<std::string>{"00000000070"}));
    EXPECT_EQ(Keys(*Lines), (std::vector<std::string>{"00000000007ET000000", "00000000007LT000000", "00000000070TT000000"}));
    EXPECT_TRUE(Findings.empty());
}

TEST_F(TextHeaders, DeleteByOwnerAndKindInEveryLanguage) {
    StoreHeader(NewHeader(1, 12, 'K', 1));
    StoreHeader(NewHeader(2, 12, 'K', 2));
    StoreHeader(NewHeader(3, 12, 'L', 1));
    StoreHeader(NewHeader(4, 13, 'K', 1));
    for (int32_t id : {1, 2, 3, 4}) StoreLine(id, 'T', 0);
    // The '#' places stand for no language, which here selects every language of owner 12 and kind
    // 'K': headers 1 and 2 go. Header 3 differs in kind and header 4 in owner, so both stay along
    // with their lines.
    EXPECT_TRUE(DeleteTextHeaderRecs('2', K("00000000012K######")));
    EXPECT_EQ(Keys(*Header), (std::vector<std::string>{"00000000003", "00000000004"}));
    EXPECT_EQ(Keys(*Lines), (std::vector<std::string>{"00000000003TT000000", "00000000004TT000000"}));
}

TEST_F(TextHeaders, BidderSupplementsGoThroughIndexThree) {
    StoreErg(NewErg(1, 30, 'K', 4, 1, 1));
    StoreErg(NewErg(2, 31, 'L', 4, 1, 1));
    StoreErg(NewErg(3, 30, 'K', 5, 1, 1));
    StoreErg(NewErg(4, 30, 'K', 0, 1, 1));
    for (int32_t id : {1, 2, 3, 4}) StoreLine(id, 'E', 0);
    // This line belongs to text header 1, not to supplement 1, and has to outlive the supplement's
    // deletion.
    StoreLine(1, 'T', 0);
    // The twelve characters are a leading part of index '3': kind plus bidder 4, with any owner,
    // language and Knr. Since the kind comes first, a bidder's supplements need one call per kind.
    // Bidder 5 and bidder 0 are not touched.
    EXPECT_TRUE(DeleteTextErgHeaderRecs('3', "K00000000004"));
    EXPECT_TRUE(DeleteTextErgHeaderRecs('3', "L00000000004"));
    EXPECT_EQ(Keys(*Erg), (std::vector<std::string>{"00000000003", "00000000004"}));
    EXPECT_EQ(Keys(*Lines), (std::vector<std::string>{"00000000001TT000000", "00000000003ET000000", "00000000004ET000000"}));
}

TEST_F(TextHeaders, CatalogueAndMasterDataDeletesCascadeIntoTheirOwnTexts) {
    // Header and line tables are opened on the catalogue's own database. The cascade must stay in
    // there, although the project holds a line with the same key.
    TStdTBPtr katHeader(TTbTextHeader::Create(KatTexteDb->Interface()));
    TStdTBPtr katLines(TTbTextzeile::Create(KatTexteDb->Interface()));
    StoreHeader(NewHeader(7, 12, 'K', 1), katHeader.get());
    StoreLine(7, 'T', 0, katLines.get());
    StoreLine(7, 'T', 0);  // the project's line of another header 7
    EXPECT_TRUE(DeleteKatTextHeaderRecs('1', "00000000007"));
    EXPECT_TRUE(Keys(*katHeader).empty());
    EXPECT_TRUE(Keys(*katLines).empty());
    EXPECT_EQ(Keys(*Lines).size(), 1u);

    TStdTBPtr stammHeader(TTbTextHeader::Create(StammTexteDb->Interface()));
    TStdTBPtr stammLines(TTbTextzeile::Create(StammTexteDb->Interface()));
    StoreHeader(NewHeader(8, 12, 'K', 1), stammHeader.get());
    StoreLine(8, 'T', 0, stammLines.get());
    EXPECT_TRUE(static_cast<TTbTextHeader&>(*stammHeader).DeleteStammRec('1', "00000000008"));
    EXPECT_TRUE(Keys(*stammHeader).empty());
    EXPECT_TRUE(Keys(*stammLines).empty());
}

TEST_F(TextHeaders, AFailedLineDeleteKeepsTheHeaderAndIsReported) {
    StoreHeader(NewHeader(7, 12, 'L', 1));
    StoreLine(7, 'T', 0);
    StoreLine(7, 'T', 1);
    // One result per delete call, in order: the first line's delete succeeds, the second fails
    // with 4627.
    TexteDb->DeleteFailures = {0, 4627};  // the second line cannot be deleted
    EXPECT_FALSE(DeleteTextHeaderRecs('1', "00000000007"));
    // The header is deleted only after all its lines, so a failure leaves it in place and the
    // remaining line keeps its owner. The line already deleted is not restored.
    EXPECT_EQ(Keys(*Header), (std::vector<std::string>{"00000000007"}));
    EXPECT_EQ(Keys(*Lines), (std::vector<std::string>{"00000000007TT000000"}));
    // The failure is reported from the inside out: first the line, then the header row that stays
    // because of it, then the outer delete call.
    EXPECT_EQ(FindingLines(), (std::vector<std::string>{
                                  "DeleteTextzeileRecs 00000000007TT000000: delete failed",
                                  "TTbTextHeader 00000000007: a dependant's delete failed: the row stays",
                                  "DeleteTextHeaderRecs 00000000007: delete failed"}));
}

TEST_F(TextHeaders, AHeaderThatCannotBeReadDeletesNothing) {
    StoreHeader(NewHeader(7, 12, 'L', 1));
    StoreLine(8, 'T', 0);
    // A line without an owner id would be hit if the cascade ran with the default id of a header
    // that was never read.
    StoreLine(NoId, 'T', 0);
    for (const std::string key : {"00000000008", ""}) {
        EXPECT_FALSE(H().DeleteRec('1', key));
    }
    EXPECT_FALSE(H().DeleteRec('1', K("###########")));
    EXPECT_EQ(Keys(*Header).size(), 1u);
    EXPECT_EQ(Keys(*Lines).size(), 2u);
    // Counts the delete calls that reached the database, so even an attempt that removed nothing
    // would show up.
    EXPECT_EQ(TexteDb->Deletes, 0);
}

TEST_F(TextHeaders, DeleteInAGivenFolder) {
    TFakeStdDbPtr folder{new TFakeStdDb('C', 311)};
    TStdTBPtr folderLines(TTbTextzeile::Create(folder->Interface()));
    StoreHeader(NewHeader(7, 12, 'L', 1));
    StoreLine(7, 'T', 0, folderLines.get());
    StoreLine(7, 'T', 0);
    // The hook ignores the path it is given and returns the local folder database. It captures
    // that variable by reference, so it has to be cleared before the test ends.
    FindTexteDatabase = [&](const std::string&) { return folder->Interface(); };
    EXPECT_TRUE(H().DeleteRecExt('1', "00000000007", "/anderswo/"));
    FindTexteDatabase = nullptr;
    EXPECT_TRUE(Keys(*Header).empty());
    EXPECT_TRUE(Keys(*folderLines).empty());
    // The header goes from its own table, while the lines are taken from the folder; the project's
    // line with the same key stays.
    EXPECT_EQ(Keys(*Lines).size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Check programs

TEST_F(TextHeaders, HeaderCheckFollowsTheOwnerOfItsKind) {
    TStandInTable<struct Beschr> beschr("TTbBeschr");
    TRecordingCheck check;
    check.ClassNames[beschr.Class] = "TTbBeschr";
    check.Existing = {{"TTbBeschr", 12}};
    auto record = NewNimRecord<TSpecRecord>(TTbTextHeader::Spec());
    // Clears the recorded calls, copies the record into the check's buffer, runs the check without
    // a predecessor and returns the record as the check left it. Each run therefore sees only its
    // own calls.
    auto run = [&](t_TextHeader r) {
        check.Calls.clear();
        std::memcpy(record->GetRecordPointer(), &r, sizeof r);
        H().DoValidateRecord(check, record, nullptr);
        std::memcpy(&r, record->GetRecordPointer(), sizeof r);
        return r;
    };
    t_TextHeader r = NewHeader(5, 12, 'K', 1);
    r.RandUnit = 'Z';
    EXPECT_EQ(run(r).IdBezug, 12);
    // The order counts: the kind is checked first, because it decides which table the owner id is
    // looked up in. The last entry is built with std::string(1, '\0') because a zero byte inside a
    // literal would end the text there.
    EXPECT_EQ(check.Calls, (std::vector<std::string>{"id 5", "domain KzBezug 'K' def '\x04'", "isdefault KzBezug",
                                                     "fk IdBezug 12 def 2147483647 B TTbBeschr", "isdefault IdBezug",
                                                     "domain RandUnit 'Z' def '" + std::string(1, '\0') + "'"}));
    EXPECT_EQ(run(NewHeader(5, 13, 'K', 1)).IdBezug, NoId);  // owner missing
    // 'N' has no owner table: the id goes and the width unit is not checked.
    const t_TextHeader n = run(NewHeader(5, 12, 'N', 1));
    EXPECT_EQ(n.IdBezug, NoId);
    EXPECT_EQ(check.Calls.back(), "isdefault IdBezug");
}

TEST_F(TextHeaders, SupplementCheckNeedsItsPredecessorAndChecksBidderAndKinds) {
    TStandInTable<struct Beschr> beschr("TTbBeschr");
    TStandInTable<struct Bieter> bieter("TTbBieter");
    TRecordingCheck check;
    check.ClassNames[beschr.Class] = "TTbBeschr";
    check.Existing = {{"TTbBeschr", 30}};
    auto record = NewNimRecord<TSpecRecord>(TTbTextErgHeader::Spec());
    auto before = NewNimRecord<TSpecRecord>(TTbTextErgHeader::Spec());
    t_TextErgHeader r = NewErg(6, 30, 'Q', 4, 1, 1);
    std::memcpy(record->GetRecordPointer(), &r, sizeof r);
    t_TextErgHeader p = NewErg(5, 30, 'K', 0, 1, 1);
    std::memcpy(before->GetRecordPointer(), &p, sizeof p);
    // Without a predecessor record the supplement check does nothing at all; the second call, with
    // one, produces the whole list below.
    E().DoValidateRecord(check, record, nullptr);
    EXPECT_TRUE(check.Calls.empty());
    E().DoValidateRecord(check, record, before);
    std::memcpy(&r, record->GetRecordPointer(), sizeof r);
    EXPECT_EQ(r.KzBezug, '\x04');  // outside the domain
    EXPECT_EQ(+r.IdBieter, 0);      // bidder 4 does not exist
    // The owner is looked up before the kind is checked, so that lookup still runs with 'Q' in the
    // record; only afterwards is the kind reset to '\x04'.
    EXPECT_EQ(check.Calls, (std::vector<std::string>{
                               "id 6", "checkid Id 6 after 5", "fk IdBezug 30 def 2147483647 B TTbBeschr",
                               "isdefault IdBezug", "domain KzBezug 'Q' def '\x04'", "fk IdBieter 4 def 0 A ?",
                               "domain KnrArt ' ' def ' '"}));
}

// ---------------------------------------------------------------------------------------------
// Conversion of old supplementary-text headers (5-byte core header)

std::vector<uint8_t> Bytes(std::initializer_list<std::pair<size_t, std::vector<uint8_t>>> parts, size_t length) {
    std::vector<uint8_t> b(length, 0);
    const auto len = static_cast<int32_t>(length);
    std::memcpy(b.data(), &len, 4);
    b[4] = 'J';
    for (const auto& [at, bytes] : parts) std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
    return b;
}

TEST_F(TextHeaders, ConversionStepsOfSupplementHeaders) {
    const std::vector<uint8_t> tail50 = {0xFE, 0xFF, 0x02, 0x00, 0x03, 0x00};  // SmallInts -2, 2, 3 at 44..49
    // A record of the layout before 789: 50 bytes.
    std::vector<uint8_t> v788 = Bytes({{5, {1, 0, 0, 0}}, {24, {0x81}}, {25, {7, 7, 7}}, {43, {9}}, {44, tail50}}, 50);
    struct Case {
        int version;
        std::vector<uint8_t> before;
        size_t length;
        std::vector<uint8_t> expected;  // GUID bytes 33..48 of a new GUID are checked apart
        bool newGuid;
    } cases[] = {
        // 736: 36 bytes with three Words of 65535 at 30..35, which the next step moves to 33..38,
        // where the last step's GUID lands
        {736, Bytes({{5, {1}}}, 30), 61, Bytes({{5, {1}}}, 61), true},
        // below 789 (and 803): the byte widened, the SmallInts widened with their signs; then the GUID
        {788, v788, 61,
         Bytes({{5, {1, 0, 0, 0}}, {24, {0x81, 0, 0, 0}}, {28, {7, 7, 7}},
                {49, {0xFE, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0x03, 0, 0, 0}}},
               61),
         true},
        // below 803: 45 bytes, the three Integers behind the new GUID
        {802, Bytes({{5, {2}}, {32, {5}}, {33, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}}}, 45), 61,
         Bytes({{5, {2}}, {32, {5}}, {49, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}}}, 61), true},
        // current: unchanged
        {806, Bytes({{5, {2}}}, 61), 61, Bytes({{5, {2}}}, 61), false},
    };
    for (const Case& c : cases) {
        // The old bytes and their length go straight into the table's own record buffer, where
        // Convert works; the result is read back through GetDbRecord afterwards.
        E().SetTbVarRecLen(static_cast<int>(c.before.size()));
        std::memcpy(E().GetDbRecord(), c.before.data(), c.before.size());
        ASSERT_TRUE(E().Convert(c.version)) << c.version;
        const auto* now = static_cast<const uint8_t*>(E().GetDbRecord());
        std::vector<uint8_t> got(now, now + c.length);
        EXPECT_EQ(E().GetTbVarRecLen(), static_cast<int>(c.length));
        // A new GUID differs on every run, so it is only checked for not being empty and then
        // zeroed, which lets the whole record be compared with the expected bytes. It is copied
        // out because offset 33 is not aligned for a TGUID.
        if (c.newGuid) {
            TGUID g;
            std::memcpy(&g, got.data() + 33, 16);
            EXPECT_FALSE(TGuidEx::IsEmptyGuid(g)) << c.version;
            std::fill(got.begin() + 33, got.begin() + 49, 0);
        }
        EXPECT_EQ(got, c.expected) << c.version;
    }
    EXPECT_TRUE(H().Convert(700));  // text headers have no steps
}

}  // namespace
