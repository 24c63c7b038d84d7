// Text lines: keys, the variable tail in both directions, stored lengths that lie, copies and
// deletes.

#include "TablesTestHost.h"

#include "foundation/KeyTexts.h"
#include "tables/CopyWrites.h"
#include "tables/boq/tb_TextHeader.h"
#include "tables/boq/tb_Texte.h"
#include "tables/boq/tb_Textzeile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Exercises text lines, a fixed part of 60 bytes followed by a text of varying length, from key
// strings down to stored bytes. The tests build records with Line, write them with Store and
// compare the outcome through Keys, which walks index '1' and gives key and text of what it reads.
// Table works on TexteDb; tests of copies and deletes open further tables on other databases.
// Records from Line own a heap buffer for their text, so they stay in Owned until TearDown.
class Textzeile : public TablesTest {
protected:
    TStdTBPtr Table{TTbTextzeile::Create(TexteDb->Interface())};
    std::vector<t_Textzeile*> Owned;

    TTbTextzeile& T() { return static_cast<TTbTextzeile&>(*Table); }
    // A caller's record whose text buffer the fixture frees.
    t_Textzeile& Line(int32_t owner, char kind, char form, int16_t line, std::string_view text = "") {
        auto* r = new t_Textzeile;
        T().InitRec(r);
        r->IdHeader = owner;
        r->KzHeader = kind;
        r->KzTyp = form;
        r->Zeile = line;
        if (!text.empty()) SetText(*r, text);
        Owned.push_back(r);
        return *r;
    }
    void TearDown() override {
        // FreeRecord gives back what the record holds and delete the struct itself, so the two
        // cannot change places. Both run while Table still exists and before the base class tears
        // down.
        for (auto* r : Owned) {
            T().FreeRecord(r);
            delete r;
        }
        TablesTest::TearDown();
    }
    std::string Store(t_Textzeile& r, TStdTB* table = nullptr) {
        TStdTB& t = table ? *table : T();
        return t.UpDateRec(&r, '1', TSpecTable::KeyOf(&r, T().IndexOf('1')->Parts));
    }
    // One record receives all reads of the walk, so its text is put into the list before
    // GetNextKey overwrites it. An empty key ends the walk.
    std::vector<std::string> Keys(TStdTB& table) {
        std::vector<std::string> keys;
        t_Textzeile& r = Line(NoId, '\x04', '\x04', 0);
        std::string filter;
        for (std::string k = table.GetFirstKey(&r, '1', '1', filter, true); !k.empty();
             k = table.GetNextKey(&r, '1', '1', filter, true))
            keys.push_back(Shown(k) + "=" + TextOf(r));
        return keys;
    }
};

// A key has 19 characters: 11 for the owner, one each for KzHeader and KzTyp, 6 for the line
// number. A minus sign takes the place of a leading zero, so -3 becomes -0000000003 and the width
// stays. NoId, \x04 and NoSmallInt fill their places with the filler, shown as #.
TEST_F(Textzeile, KeyTextsOfIndexOne) {
    struct Case {
        int32_t owner;
        char kind, form;
        int16_t line;
        const char* expected;
    } cases[] = {
        {7, 'T', 'T', 0, "00000000007TT000000"},
        {123456, 'E', 'R', 999, "00000123456ER000999"},
        {-3, 'L', 'F', -2, "-0000000003LF-00002"},
        {NoId, '\x04', '\x04', NoSmallInt, "###################"},
    };
    for (const Case& c : cases) {
        t_Textzeile& r = Line(c.owner, c.kind, c.form, c.line);
        // With the 0x80 bit set and an empty key string, the key is built from the record's
        // fields. Without the bit, as below, the given key is taken apart into the table's current
        // record.
        T().SetKeyString(&r, char('1' | 0x80), "");
        EXPECT_EQ(Shown(T().GetKeyString('1')), c.expected);
        t_Textzeile& back = Line(0, ' ', ' ', 0);
        T().SetKeyString(&back, '1', K(c.expected));
        const auto& cur = *static_cast<const t_Textzeile*>(T().GetDbRecord());
        EXPECT_EQ(cur.IdHeader, c.owner);
        EXPECT_EQ(cur.KzHeader, c.kind);
        EXPECT_EQ(cur.KzTyp, c.form);
        EXPECT_EQ(cur.Zeile, c.line);
    }
    EXPECT_EQ(T().GetLenIndex('1'), 19);
    EXPECT_EQ(T().GetMaxIndex(), '1');
    EXPECT_EQ(T().GetNextFreeKey(&Line(1, 'T', 'T', 1), '1', "00000000001TT000001"), "00000000001TT000001");
}

// The stored size is 60 plus the text: the 12 characters of Beton C25/30 give 72 bytes, 20000 give
// 20060. No terminator is stored, and the text's length stands in the last four bytes of the fixed
// part, at offset 56.
TEST_F(Textzeile, StoredRecordIsTheFixedPartAndTheText) {
    const std::string longText(20000, 'x');
    struct Case {
        std::string text;
        size_t stored;
    } cases[] = {{"", 60}, {"Beton C25/30", 72}, {longText, 20060}};
    int16_t n = 0;
    for (const Case& c : cases) {
        t_Textzeile& r = Line(7, 'T', 'T', n++, c.text);
        Store(r);
        const auto bytes = TexteDb->Stored(T().GetLastRecPos());
        ASSERT_EQ(bytes.size(), c.stored);
        EXPECT_EQ(std::string(bytes.begin() + 60, bytes.end()), c.text);
        int32_t length;
        std::memcpy(&length, bytes.data() + 56, 4);
        EXPECT_EQ(length, static_cast<int32_t>(c.text.size()));
    }
    EXPECT_EQ(T().CurrentBufferSize(), 32768u);
    EXPECT_EQ(Keys(T()), (std::vector<std::string>{"00000000007TT000000=", "00000000007TT000001=Beton C25/30",
                                                   "00000000007TT000002=" + longText}));
}

// A read into a record that already holds a buffer for 100 characters reuses it: the pointer
// stays, and five characters and a terminator go in front. A line without text sets Laenge to 0
// but leaves the old characters, so whoever reads the text must go by Laenge.
TEST_F(Textzeile, ReadingKeepsALargerCallerBufferAndAnEmptyLineKeepsTheText) {
    Store(Line(7, 'T', 'T', 1, "kurz."));
    Store(Line(7, 'T', 'T', 2));
    t_Textzeile& r = Line(0, ' ', ' ', 0, std::string(100, 'a'));
    const char* buffer = r.Text;
    ASSERT_EQ(T().GetRec(&r, '1', "00000000007TT000001"), 0);
    EXPECT_EQ(+r.Text, buffer);
    EXPECT_EQ(r.Laenge, 5);
    EXPECT_EQ(std::string(r.Text, 6), std::string("kurz.\0", 6));
    ASSERT_EQ(T().GetRec(&r, '1', "00000000007TT000002"), 0);
    EXPECT_EQ(r.Laenge, 0);
    EXPECT_EQ(+r.Text, buffer);
    EXPECT_EQ(std::string(r.Text), "kurz.");
    // Clearing the record frees the buffer it kept, whatever its length says.
    T().ClearTbRecord(&r);
    EXPECT_EQ(+r.Text, nullptr);
}

// The stored length is only a claim, bounded by the record's real size. With 500 claimed and 70
// bytes stored, 70 - 60 leaves 10 characters; with 65 bytes, 5. Below 60 bytes there is no text,
// and a negative length counts as 0 although 64 bytes would hold four characters.
TEST_F(Textzeile, StoredLengthBeyondTheRecordIsCutToWhatTheRecordHolds) {
    struct Case {
        int32_t claimed;
        size_t stored;   // bytes of the stored record
        const char* text;
    } cases[] = {
        {500, 70, "0123456789"},
        {1 << 30, 65, "01234"},
        {10, 40, ""},  // shorter than the fixed part
        {-8, 64, ""},
    };
    int16_t n = 0;
    for (const Case& c : cases) {
        // At least 68 bytes are reserved, so the 60 bytes of the fixed part fit even where the
        // case stores only 40. Put is given the case's own size, which leaves the surplus out of
        // the database.
        std::vector<uint8_t> stored(std::max<size_t>(c.stored, 68), 0);
        t_Textzeile fixed;
        T().InitRecord(&fixed);
        fixed.IdHeader = 9;
        fixed.KzHeader = 'T';
        fixed.KzTyp = 'T';
        fixed.Zeile = n;
        fixed.Laenge = c.claimed;
        std::memcpy(stored.data(), &fixed, 60);
        std::memcpy(stored.data() + 60, "0123456789", std::min<size_t>(10, stored.size() - 60));
        TexteDb->Put(T(), stored.data(), static_cast<int>(c.stored));
        t_Textzeile& r = Line(0, ' ', ' ', 0);
        ASSERT_EQ(T().GetRec(&r, '1', "00000000009TT" + SmallIntToKey(6, n)), 0) << c.claimed;
        EXPECT_EQ(TextOf(r), c.text) << c.claimed;
        EXPECT_EQ(r.Laenge, static_cast<int32_t>(std::strlen(c.text)));
        ++n;
    }
}

// The source prefix covers owner and kind, so the 'E' line stays behind, and owner 120 does not
// match because ids are padded to 11 places. Only the owner changes in the new keys:
// 00000000012TR000000 becomes 00000000099TR000000. The answer is the last key written.
TEST_F(Textzeile, CopyRCopiesTheLinesOfOneOwnerUnderANewOwner) {
    Store(Line(12, 'T', 'T', 0, "eins"));
    Store(Line(12, 'T', 'T', 1, "zwei"));
    Store(Line(12, 'T', 'R', 0, "{\\rtf}"));
    Store(Line(12, 'E', 'T', 0, "andere Art"));
    Store(Line(120, 'T', 'T', 0, "Nachbar"));
    TStdTBPtr target(TTbTextzeile::Create(KatTexteDb->Interface()));
    EXPECT_EQ(Shown(TTbTextzeile::CopyR(T(), *target, '1', "00000000012T", "00000000099")), "00000000099TT000001");
    EXPECT_EQ(Keys(*target), (std::vector<std::string>{"00000000099TR000000={\\rtf}", "00000000099TT000000=eins",
                                                       "00000000099TT000001=zwei"}));
    // Nothing matches owner 13. The answer is then a filler and not the empty key, which a failed
    // read gives, so a caller can tell the two apart.
    EXPECT_EQ(Shown(TTbTextzeile::CopyR(T(), *target, '1', "00000000013T", "00000000099")), "#");
    EXPECT_EQ(Keys(T()).size(), 5u);
}

// Lines that could not all be read are no copy: the answer is the empty key, the lines written
// stay, and the finding names the status and how many were copied.
TEST_F(Textzeile, CopyRStopsAtASourceReadThatFails) {
    Store(Line(12, 'T', 'T', 0, "eins"));
    Store(Line(12, 'T', 'T', 1, "zwei"));
    Store(Line(12, 'T', 'R', 0, "{\\rtf}"));
    std::vector<TCopyFinding> findings;
    TCopyFindingHook previous = SetCopyFindingHook([&findings](const TCopyFinding& f) { findings.push_back(f); });
    struct Case {
        const char* what;
        int failAt;
        const char* answer;
        size_t copied;
    } cases[] = {
        {"no read fails", 0, "00000000099TT000001", 3},
        {"the first read fails", 1, "", 0},
        {"a later read fails", 2, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        findings.clear();
        TFakeStdDbPtr targetDb{new TFakeStdDb('C', 311)};
        TStdTBPtr target(TTbTextzeile::Create(targetDb->Interface()));
        // FailAt counts reads from 1, and 0 lets them all succeed. With 2, the TR line, first in
        // key order, is copied and the next read fails, which leaves one row in the target.
        TexteDb->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = c.failAt});
        EXPECT_EQ(Shown(TTbTextzeile::CopyR(T(), *target, '1', "00000000012T", "00000000099")), c.answer);
        TexteDb->ReadScript.reset();
        EXPECT_EQ(Keys(*target).size(), c.copied);
        ASSERT_EQ(findings.size(), c.failAt ? 1u : 0u);
        if (!c.failAt) continue;
        EXPECT_EQ(findings[0].Routine, "TTbTextzeile.CopyR");
        EXPECT_EQ(findings[0].What, kCopyReadFailed);
        EXPECT_EQ(findings[0].Status, 4320);
        EXPECT_EQ(findings[0].Copied, static_cast<int>(c.copied));
        EXPECT_EQ(T().GetLastError(), 4320) << "the source says why";
    }
    SetCopyFindingHook(std::move(previous));
}

TEST_F(Textzeile, DeleteRoutinesWorkOnTheirOwnDatabaseAndStopAtAFailure) {
    TStdTBPtr stamm(TTbTextzeile::Create(StammTexteDb->Interface()));
    for (int16_t n = 0; n < 3; ++n) {
        Store(Line(7, 'T', 'T', n, "p"), stamm.get());
        Store(Line(7, 'T', 'T', n, "q"));
    }
    Store(Line(7, 'E', 'T', 0, "r"), stamm.get());
    StammTexteDb->DeleteFailures = {0, 4627};
    EXPECT_FALSE(DeleteStammTextzeileRecs('1', "00000000007T"));
    EXPECT_EQ(Keys(*stamm), (std::vector<std::string>{"00000000007ET000000=r", "00000000007TT000000=p",
                                                      "00000000007TT000001=p"}));
    EXPECT_EQ(Keys(T()).size(), 3u);
    EXPECT_TRUE(DeleteTextzeileRecs('1', "00000000007T"));
    EXPECT_TRUE(Keys(T()).empty());
}

// The hook gets the path as the caller gave it. A folder without a database counts as success with
// nothing to delete: for /anders/ the answer is true and the line stays.
TEST_F(Textzeile, DeleteInTheTextsOfAFolderFindsItsDatabase) {
    Store(Line(7, 'T', 'T', 0, "q"));
    std::vector<std::string> asked;
    FindTexteDatabase = [&](const std::string& path) {
        asked.push_back(path);
        return path == "/projekt/" ? TexteDb->Interface() : nullptr;
    };
    EXPECT_TRUE(DeleteTextzeileRecsExt('1', "00000000007T", "/anders/"));
    EXPECT_EQ(Keys(T()).size(), 1u);
    EXPECT_TRUE(DeleteTextzeileRecsExt('1', "00000000007T", "/projekt/"));
    EXPECT_TRUE(Keys(T()).empty());
    EXPECT_EQ(asked, (std::vector<std::string>{"/anders/", "/projekt/"}));
    FindTexteDatabase = nullptr;
}

}  // namespace

namespace {

// The walk makes four checks per line, in key order: its id, the header it refers to and its two
// codes. The 2147483647 in the calls is NoId, the value a reference falls back to when its header
// is missing.
TEST_F(Textzeile, IntegrityWalkChecksEveryLineAgainstItsHeader) {
    Store(Line(7, 'T', 'T', 0, "eins"));
    Store(Line(8, 'E', 'F', 0, "zwei"));
    TRecordingCheck check;
    check.ClassNames[typeid(TTbTextHeader)] = "TTbTextHeader";
    check.Existing = {{"TTbTextHeader", 7}, {"TTbTextHeader", 8}};
    T().CheckDataIntegrity(check);
    EXPECT_EQ(check.Calls, (std::vector<std::string>{
                               "id 7", "fk IdHeader 7 def 2147483647 C TTbTextHeader", "domain KzHeader 'T' def '\x04'",
                               "domain KzTyp 'T' def '\x04'", "id 8", "fk IdHeader 8 def 2147483647 C TTbTextHeader",
                               "domain KzHeader 'E' def '\x04'", "domain KzTyp 'F' def '\x04'"}));
    // A line whose header is missing and whose codes are outside their domains is corrected.
    auto record = NewNimRecord<TSpecRecord>(TTbTextzeile::Spec());
    t_Textzeile& bad = Line(9, 'X', 'Q', 0, "drei");
    std::memcpy(record->GetRecordPointer(), &bad, kTextzeileFixedLen);  // the record object's text is its own
    SetText(*static_cast<t_Textzeile*>(record->GetRecordPointer()), "drei");
    T().DoValidateRecord(check, record, nullptr);
    const auto& out = *static_cast<const t_Textzeile*>(record->GetRecordPointer());
    // Header 9 is not in Existing, so the reference becomes NoId; X and Q fall back to \x04. The
    // text survives the correction.
    EXPECT_EQ(out.IdHeader, NoId);
    EXPECT_EQ(out.KzHeader, '\x04');
    EXPECT_EQ(out.KzTyp, '\x04');
    EXPECT_EQ(TextOf(out), "drei");
}

TEST_F(Textzeile, ShortAndForeignRecordsReadSafely) {
    // A fixed-length table reads a stored record shorter than its layout with the rest zero.
    TStdTBPtr texte(TTbTexte::Create(TexteDb->Interface()));
    t_Texte full;
    texte->InitRec(&full);
    full.IdBezug = 5;
    full.KzBezug = 'L';
    full.IdLang = 1;
    full.Zeile = 0;
    full.Text.Assign("wird abgeschnitten");
    TexteDb->Put(*texte, &full, 58);  // ends inside the text's length byte
    t_Texte back;
    texte->InitRec(&back);
    back.Text.Assign("alt");
    ASSERT_EQ(texte->GetRec(&back, '1', "00000000005L000001000000"), 0);
    EXPECT_EQ(back.IdBezug, 5);
    EXPECT_LE(back.Text.View().size(), 70u);
    // A record of another table letter is not converted as one of this table.
    std::vector<uint8_t> old(85, 0);
    // A stored record starts with its length in four bytes, followed by the table letter at offset
    // 4, which is what Convert is tested on here.
    const int32_t len = 85;
    std::memcpy(old.data(), &len, 4);
    old[4] = 'X';
    texte->SetTbVarRecLen(85);
    std::memcpy(texte->GetDbRecord(), old.data(), old.size());
    EXPECT_THROW(texte->Convert(700, 4300), Exception);
}

}  // namespace
