// Record comparisons, setters and accessors, the number mask and the measurement line address.

#include "dbkernel/KeyFileFormat.h"
#include "dbkernel/YTypen.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Sets each byte of the record, padding included, so two records filled alike also agree under
// memcmp, and a field that must stay untouched can be recognised by its filler: 0x33 makes a
// four-byte field read 0x33333333. The cast to void* hands memset raw storage whatever T is.
template <class T>
T Filled(uint8_t byte) {
    T r;
    std::memset(static_cast<void*>(&r), byte, sizeof r);
    return r;
}

}  // namespace

// Three header fields change first and equality has to hold; a single byte outside the header then
// has to break it. Both operators are asked each time, so == and != cannot drift apart.
TEST(RecordEquality, TableRecordsIgnoreTheirHeader) {
    auto a = Filled<t_Lv_DB_VERSION_3100>(0);
    a.FId = 42;
    auto b = a;
    b.Header.LastModified = 45000.5;
    std::memcpy(b.Header.ModifiedById, "FFFFFFFF", 8);
    b.Header.RecLen = 1912;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    b.Padding[5] = 1;  // the last byte counts
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);

    auto t1 = Filled<t_Texte>(0x20);
    auto t2 = t1;
    t2.Text.Chars[69] = 'x';  // behind the text's length: still a stored byte
    EXPECT_NE(t1, t2);

    // The variable-length formula record compares its whole layout.
    auto f1 = Filled<t_Ansatz>(0);
    auto f2 = f1;
    f2.Formel[4091] = 'x';
    EXPECT_NE(f1, f2);
}

// A header compared on its own counts in full: LastModified, ignored when the header sits inside a
// table record, makes two bare headers differ.
TEST(RecordEquality, ValueRecordsCompareAllBytes) {
    auto h1 = Filled<TDbRecordHeader>(0);
    auto h2 = h1;
    h2.LastModified = 1;
    EXPECT_NE(h1, h2);
    EXPECT_EQ(h1, Filled<TDbRecordHeader>(0));

    auto p1 = Filled<LvDruckOptionen>(128);
    auto p2 = p1;
    p2.LKTextDrucken.Value = 1;
    EXPECT_NE(p1, p2);

    auto c1 = Filled<TCashDiscount>(0);
    auto c2 = c1;
    c2.CashDiscDays.Days = 3;
    EXPECT_NE(c1, c2);
    // Copying c1 back removes the change to CashDiscDays, so the next inequality can come from
    // DiscountPcnt alone.
    c2 = c1;
    c2.DiscountPcnt = 2;
    EXPECT_NE(c1, c2);
}

// Parts are compared by their own rules, and the changes are stacked on purpose: the ignored edits
// stay in k2 while Level changes, so Level alone accounts for the final inequality.
TEST(RecordEquality, CompositesCompareTheirParts) {
    auto k1 = Filled<t_KatPos>(0);
    auto k2 = k1;
    k2.Ansatz.Formel[0] = 'x';          // the formula is not compared
    k2.Kurztext.Header.LastModified = 5;  // nor a part's header
    EXPECT_EQ(k1, k2);
    k2.KatTree.Level = 1;
    EXPECT_NE(k1, k2);

    auto p1 = Filled<t_LvPos>(0);
    auto p2 = p1;
    // The formula is left out at this depth too: a change inside KatPos.Ansatz does not reach the
    // comparison of the enclosing position.
    p2.KatPos.Ansatz.IdBezug = 9;
    EXPECT_EQ(p1, p2);
    p2.KatPosModified = true;
    EXPECT_NE(p1, p2);
    p2 = p1;
    p2.CitePos.Currency = "EUR";
    EXPECT_NE(p1, p2);
    p2 = p1;
    p2.LvDaten.LvBeschr.FMenge = 1;
    EXPECT_NE(p1, p2);

    auto d1 = Filled<TCtlgDefinitionData>(0);
    auto d2 = d1;
    d2.Texte.IdLang = 7;
    EXPECT_NE(d1, d2);
}

// The equal texts are built in different ways, one joined at run time and one from a literal, so a
// comparison of buffer addresses would fail here where a comparison of content holds.
TEST(RecordEquality, InMemoryRecordsCompareContentNotAddresses) {
    TAufmassNr a, b;
    a.SetID(5, std::string("A-") + "17");
    b.SetID(5, "A-17");
    a.Betrag = b.Betrag = t_WaeBetrag{2.5, 1};
    EXPECT_EQ(a, b);
    b.Nr = "A-18";
    EXPECT_NE(a, b);

    TNotifyDataChangeRecord n1{ctUpdateRec, "/data/p1", 'L', 'A', '1', "key", 0};
    TNotifyDataChangeRecord n2 = n1;
    n2.DataPath = std::string("/data/") + "p1";
    EXPECT_EQ(n1, n2);
    n2.Key = "other";
    EXPECT_NE(n1, n2);

    Dbt_Key k1{}, k2{};
    std::memcpy(k1.achKey, "LA00000000001", 13);
    std::memcpy(k2.achKey, "LA00000000001", 13);
    k2.achKey[20] = 'x';  // behind the compared length
    // An index holds a length and a pointer to its key. i2 therefore sees the later edits of k2
    // without being rebuilt: the byte at 20 lies outside the 13 compared ones, the byte at 3
    // inside.
    t_Index i1{13, &k1}, i2{13, &k2};
    EXPECT_EQ(i1, i2);
    k2.achKey[3] = '9';
    EXPECT_NE(i1, i2);
    // A missing key differs from a present one of the same length, while two empty indexes are
    // equal. The extra parentheses are needed because the preprocessor would otherwise split the
    // macro argument at the comma inside the braces.
    EXPECT_NE(i1, (t_Index{13, nullptr}));
    EXPECT_EQ((t_Index{0, nullptr}), (t_Index{0, nullptr}));
    // A length beyond the key buffer compares the buffer only.
    k2 = k1;
    EXPECT_EQ((t_Index{9999, &k1}), (t_Index{9999, &k2}));
}

// The index runs from 1 to 10. Outside that range reading gives an empty text and writing changes
// nothing.
TEST(RecordAccessors, CatalogueAssignmentCodesByIndex) {
    auto d = Filled<t_Beschr_DB_VERSION_201601>(0);
    auto e = Filled<t_Bauteil_3000>(0);
    // All ten codes are written before the first is read, so a setter that hit the wrong slot or
    // ran into the next one would show up below.
    for (int i = 1; i <= 10; ++i) {
        d.SetCtlgAssignCodes(i, "D" + std::to_string(i));
        e.SetCtlgAssignCodes(i, "E" + std::to_string(i));
    }
    struct Case {
        int index;
        const char* d;
        const char* e;
    } cases[] = {{0, "", ""}, {1, "D1", "E1"}, {5, "D5", "E5"}, {10, "D10", "E10"}, {11, "", ""}, {-1, "", ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(d.GetCtlgAssignCodes(c.index), c.d) << c.index;
        EXPECT_EQ(e.GetCtlgAssignCodes(c.index), c.e) << c.index;
    }
    // Reading the named fields directly ties the index to the field; getter and setter sharing the
    // same wrong mapping would still pass the loop above.
    EXPECT_EQ(d.CtlgAssignCode10.View(), "D10");
    EXPECT_EQ(e.CtlgAssignCode3.View(), "E3");

    const auto before = d;
    d.SetCtlgAssignCodes(11, "x");
    d.SetCtlgAssignCodes(0, "x");
    EXPECT_EQ(std::memcmp(&before, &d, sizeof d), 0);
    // 60 characters are cut to the 50 the code can hold.
    d.SetCtlgAssignCodes(2, std::string(60, 'k'));
    EXPECT_EQ(d.GetCtlgAssignCodes(2), std::string(50, 'k'));
    EXPECT_EQ(d.CtlgAssignCode3.View(), "D3");  // the neighbour is untouched
}

// The unit holds six characters, so "Stunden" loses its last one. The non-zero filler makes a
// write past the unit visible in the field that follows.
TEST(RecordAccessors, DescriptionSetters) {
    auto d = Filled<t_Beschr_DB_VERSION_201601>(0x33);
    d.SetEinheit("Stunden");
    EXPECT_EQ(d.FEinheit.View(), "Stunde");
    d.SetEinheit("m2");
    EXPECT_EQ(d.FEinheit.View(), "m2");
    // The unary plus yields a plain value, so the macro binds its reference to a temporary and not
    // to the record's field.
    EXPECT_EQ(+d.KatPosID, 0x33333333);  // the field behind the unit

    d.UseUPComps = true;
    d.AnzEPAnteile = 6;
    // Resetting clears the flag and the count and gives the shares the currency id -1, not 0. The
    // unit price outside the shares keeps its filler.
    d.ResetUPComps();
    EXPECT_FALSE(d.UseUPComps);
    EXPECT_EQ(+d.AnzEPAnteile, 0);
    EXPECT_EQ(d.EPAnteil()[3].IdWaehrung, -1);
    EXPECT_EQ(+d.LohnVon.Betrag, 0);   // the same bytes seen through the other variant
    EXPECT_EQ(+d.EPvon.IdWaehrung, 0x3333);  // the unit price is not a share
}

// SetMenge returns true when the stored quantity already counts as equal, and then leaves it
// exactly as it was. The cases fit a tolerance of 1e-12 times the magnitude, at least 1e-12: about
// 1e-11 at 10, which admits 5e-12 but not 1e-9, and 1e-6 at a million.
TEST(RecordAccessors, QuantityIsWrittenOnlyWhenItChanges) {
    struct Case {
        double stored, value;
        bool same;
    } cases[] = {
        {10, 10, true},
        {10, 10 + 5e-12, true},     // inside the default tolerance
        {10, 10 + 1e-9, false},
        {0, 5e-13, true},           // the tolerance never falls below 1e-12
        {0, 2e-12, false},
        {1e6, 1e6 + 5e-7, true},    // it grows with the values
        {-3, 3, false},
    };
    for (const Case& c : cases) {
        auto b = Filled<t_LvBeschr2_DB_VERSION_201401>(0);
        b.FMenge = c.stored;
        EXPECT_EQ(b.SetMenge(c.value), c.same) << c.stored << " " << c.value;
        EXPECT_EQ(+b.FMenge, c.same ? c.stored : c.value);
    }
}

TEST(RecordAccessors, FreeQuantityAndSmallSetters) {
    struct Case {
        char kzBeschr;
        bool teilmengen;
        bool allowed;
    } cases[] = {{'P', false, true}, {'B', false, false}, {'H', false, false}, {'b', false, true}, {'P', true, false}};
    // Either condition alone forbids the free quantity: partial quantities, or a kind of 'B' or
    // 'H'. The letter is case-sensitive, as 'b' is allowed.
    for (const Case& c : cases) {
        auto p = Filled<t_LvPos>(0);
        p.KatPos.Beschr.KzBeschr = c.kzBeschr;
        p.LvDaten.LvBeschr.KzTeilmengen = c.teilmengen;
        EXPECT_EQ(p.GetFreieMengeErlaubt(), c.allowed) << c.kzBeschr << c.teilmengen;
    }

    auto lv = Filled<t_Lv_DB_VERSION_3100>(0x5A);
    lv.SetId(42);
    EXPECT_EQ(+lv.FId, 42);
    // The target starts as zeros and the source as 0x5A, so a byte that Assign skipped would fail
    // the memcmp.
    auto copy = Filled<t_Lv_DB_VERSION_3100>(0);
    copy.Assign(lv);
    EXPECT_EQ(std::memcmp(&copy, &lv, sizeof lv), 0);
    lv.Clear();
    const auto zero = Filled<t_Lv_DB_VERSION_3100>(0);
    EXPECT_EQ(std::memcmp(&lv, &zero, sizeof lv), 0);

    TDruckLastID job;
    job.SetGT(3);
    job.SetStufe(4);
    EXPECT_EQ(+job.FGT, 3);
    EXPECT_EQ(+job.FStufe, 4);
}

TEST(RecordAccessors, CatalogueTypeTexts) {
    // Indexed by the numeric value of the type: 1 to 9 have a text, while 0 and the value behind
    // the last one give an empty string.
    const char* expected[] = {"",
                              "cost group DIN 276-81",
                              "cost group DIN 276-93",
                              "cost group DIN 276-06",
                              "cost group DIN 276-1 2008-12",
                              "locality",
                              "work category",
                              "cost unit",
                              "miscellaneous",
                              "cost group DIN 276 2018-12",
                              ""};
    auto d = Filled<TCtlgDefinition>(0);
    for (uint8_t t = 0; t <= 10; ++t) {
        d.CtlgType = static_cast<TExtCtlgType>(t);
        EXPECT_EQ(d.GetCtlgTypeAsString(), expected[t]) << int(t);
    }
}

// GetAufmassNr goes by position from 0, FindAufmassID by id. Id 2 occurs twice and the first entry
// wins; a miss in either gives a default-constructed TAufmassNr.
TEST(RecordAccessors, MeasurementFilter) {
    TAufmassFilter_3100 f;
    f.FAktiv = true;
    f.Menge = 3;
    f.Text = "alt";
    f.AufmassNrs = {{1, "A-1", {1, 1}}, {2, "A-2", {2, 1}}, {2, "A-2b", {3, 1}}};
    EXPECT_EQ(f.GetAufmassNr(0).Nr, "A-1");
    EXPECT_EQ(f.GetAufmassNr(2).Nr, "A-2b");
    EXPECT_EQ(f.GetAufmassNr(3), TAufmassNr{});
    EXPECT_EQ(f.GetAufmassNr(-1), TAufmassNr{});
    EXPECT_EQ(f.FindAufmassID(2).Nr, "A-2");
    EXPECT_EQ(f.FindAufmassID(7), TAufmassNr{});

    // Both ends of the date range belong to it.
    f.VonDatum = 10;
    f.BisDatum = 20;
    EXPECT_TRUE(f.DatumInRange(10));
    EXPECT_TRUE(f.DatumInRange(20));
    EXPECT_FALSE(f.DatumInRange(9));
    EXPECT_FALSE(f.DatumInRange(21));

    // Reset does not simply zero the filter: the ids listed below go to 2147483647, the largest
    // signed 32-bit value, Bezug becomes 'A', and ZuBg becomes 0.
    f.Reset();
    EXPECT_TRUE(f.AufmassNrs.empty());
    EXPECT_FALSE(f.FAktiv);
    EXPECT_EQ(+f.Menge, 0);
    EXPECT_EQ(f.Text.View(), "");
    EXPECT_EQ(+f.Bezug, 'A');
    for (TDbEntityId id : {f.IdAufmassHeader, f.IdAufmass, f.LVPos.Struktur.IdLv, f.LVPos.Struktur.IdBgBeschr,
                           f.LVPos.LvDaten.LvBgBeschr.ID, f.LVPos.LvDaten.LvBgBeschr.IDBeschr,
                           f.LVPos.KatPos.Beschr.Id})
        EXPECT_EQ(id, 2147483647);
    EXPECT_EQ(+f.LVPos.Struktur.ZuBg, 0);
}

// PF holds the 1-based positions of the separators, then the mask length plus one as end mark.
// "##.###.I" has separators at 3 and 7 and a length of 8, hence 3, 7, 9. The longest mask here has
// 32 characters and is cut to 30, so its end mark is 31.
TEST(NumberMask, SeparatorPositionsAndEndMark) {
    struct Case {
        const char* mask;
        int len;
        std::vector<int> pf;  // PF[1..PFmax]
        bool indexed;
    } cases[] = {
        {"##.###.I", 8, {3, 7, 9}, true},
        {"", 0, {1}, false},
        {"9999", 4, {5}, false},
        {"A B", 3, {2, 4}, false},
        {"##[##_##`##", 11, {12}, false},  // '[', '_' and '`' lie between 'A' and 'z'
        {"##/##{##", 8, {3, 6, 9}, false},  // '{' lies behind 'z'
        {"?-#.i", 5, {4, 6}, false},        // only a capital I marks an indexed mask
        {"##.##.##.##.##.##.##.##.##.##.##", 30, {3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 31}, false},
    };
    for (const Case& c : cases) {
        const TOZMaskRec m = TOZMaskRec::Create(c.mask);
        EXPECT_EQ(+m.FMaskLen, c.len) << c.mask;
        EXPECT_EQ(m.FMask.View(), std::string_view(c.mask).substr(0, 30)) << c.mask;
        // A fatal check, because the loop below would otherwise read entries beyond PFmax.
        ASSERT_EQ(m.PFmax, static_cast<int>(c.pf.size())) << c.mask;
        EXPECT_EQ(+m.PF[0], 0) << c.mask;
        for (size_t i = 0; i < c.pf.size(); ++i) EXPECT_EQ(m.PF[i + 1], c.pf[i]) << c.mask << " PF[" << i + 1 << "]";
        EXPECT_EQ(bool(m.FIsIndexed), c.indexed) << c.mask;
        EXPECT_EQ(+m.POmax, 0);
    }
}

// Thirty separators fill the table to its last entry, so no end mark follows: PF[30] is the
// position of the last separator, not 31. PO must stay zero.
TEST(NumberMask, MaskOfSeparatorsOnlyStaysInsideItsTable) {
    const TOZMaskRec m = TOZMaskRec::Create(std::string(30, '.'));
    EXPECT_EQ(+m.PFmax, 30);
    EXPECT_EQ(+m.PF[30], 30);
    for (uint8_t b : m.PO) EXPECT_EQ(b, 0);
}

// The line is written as a letter for its tens and a digit for its ones: 13 is B3, 40 is E0, 259
// is Z9. The address 0/0 gives an empty text.
TEST(LineAddress, Texts) {
    struct Case {
        uint16_t sheet, line;
        const char* text;
    } cases[] = {{0, 0, ""}, {12, 13, "0012B3"}, {0, 1, "0000A1"}, {1, 0, "0001A0"}, {9999, 259, "9999Z9"},
                 {123, 40, "0123E0"}};
    for (const Case& c : cases) {
        const auto a = TRebAdresse::Make(c.sheet, c.line);
        EXPECT_EQ(a.AsString(), c.text) << c.sheet << "/" << c.line;
        EXPECT_EQ(a.AsShortString(), c.text);
        if (*c.text) {
            EXPECT_EQ(TRebAdresse::FromString(c.text), a) << c.text;
        }
    }
    // The width counts the whole text, including the two characters of the line: width 5 leaves
    // three digits for the sheet, "012". A width too small never cuts digits off.
    struct Width {
        int width;
        const char* text;
    } widths[] = {{0, "12B3"}, {3, "12B3"}, {4, "12B3"}, {5, "012B3"}, {8, "000012B3"}};
    for (const Width& w : widths) EXPECT_EQ(TRebAdresse::Make(12, 13).FormatString(w.width), w.text) << w.width;
    // Unlike AsString, FormatString writes the empty address out.
    EXPECT_EQ(TRebAdresse{}.FormatString(6), "0000A0");
}

TEST(LineAddress, FromString) {
    struct Case {
        const char* text;
        uint16_t sheet, line;
    } cases[] = {
        {"0012B3", 12, 13}, {"12", 12, 0}, {"12B3xyz", 12, 13}, {"", 0, 0}, {"B3", 0, 0}, {"12B", 0, 0},
        {"12b3", 0, 0},     {"12BB", 0, 0}, {"12-3", 0, 0},     {"9999Z9", 9999, 259}, {"10000", 0, 0},
        {"99999999999999999999A1", 0, 0},   // digits beyond any sheet never overflow into a small one
        {" 12", 0, 0},
    };
    for (const Case& c : cases) {
        const auto a = TRebAdresse::FromString(c.text);
        EXPECT_EQ(+a.FBlattNr, c.sheet) << c.text;
        EXPECT_EQ(+a.FZeile, c.line) << c.text;
    }
}

TEST(LineAddress, StepsAndDistances) {
    using A = TRebAdresse;
    struct Step {
        A from;
        void (*step)(A&);
        A to;
        const char* what;
    } steps[] = {
        {A::Make(0, 0), [](A& a) { a.Inc(); }, A::Make(0, 1), "Inc"},
        {A::Make(3, 259), [](A& a) { a.Inc(); }, A::Make(4, 0), "Inc over a sheet"},
        {A::Make(9999, 259), [](A& a) { a.Inc(); }, A::Make(0, 0), "Inc past the last address"},
        {A::Make(4, 0), [](A& a) { a.Dec(); }, A::Make(3, 259), "Dec over a sheet"},
        {A::Make(0, 0), [](A& a) { a.Dec(); }, A::Make(0, 0), "Dec at the first address"},
        {A::Make(2, 250), [](A& a) { a.Increment(9); }, A::Make(2, 259), "Increment inside the sheet"},
        {A::Make(2, 250), [](A& a) { a.Increment(15); }, A::Make(3, 15), "Increment: the new line is n"},
        {A::Make(9999, 250), [](A& a) { a.Increment(15); }, A::Make(9999, 259), "Increment at the last sheet"},
        {A::Make(2, 20), [](A& a) { a.Decrement(20); }, A::Make(2, 0), "Decrement inside the sheet"},
        {A::Make(2, 5), [](A& a) { a.Decrement(20); }, A::Make(1, 244), "Decrement: line 259 - (n - line)"},
        {A::Make(0, 5), [](A& a) { a.Decrement(20); }, A::Make(0, 0), "Decrement at sheet 0"},
        {A::Make(0, 0), [](A& a) { a.Init(7); }, A::Make(7, 0), "Init"},
    };
    for (const Step& s : steps) {
        A a = s.from;
        s.step(a);
        EXPECT_EQ(a, s.to) << s.what << ": " << a.FBlattNr << "/" << a.FZeile;
    }
    EXPECT_TRUE(A::Make(9999, 259).IsMax());
    EXPECT_FALSE(A::Make(9999, 258).IsMax());
    EXPECT_TRUE(A{}.IsEmpty());
    // Distances count 260 lines to a sheet: 2 * 260 + 5 = 525 less 1 * 260 + 250 = 510 gives 15.
    EXPECT_EQ(A::Make(2, 5) - A::Make(1, 250), 15);
    EXPECT_EQ(A::Make(1, 250) - A::Make(2, 5), -15);
    EXPECT_LT(A::Make(1, 259), A::Make(2, 0));
    EXPECT_GT(A::Make(2, 1), A::Make(2, 0));
}

// The result does not depend on which address comes first. With sheets at least two apart only the
// sheet numbers are halved; otherwise the distance in lines is: from 5/258 to 6/2 it is 4, and two
// lines on from 258 is 6/0.
TEST(LineAddress, Between) {
    using A = TRebAdresse;
    struct Case {
        A a, b;
        bool found;
        A r;
    } cases[] = {
        {A::Make(5, 5), A::Make(5, 5), false, A::Make(5, 5)},
        {A::Make(2, 100), A::Make(6, 7), true, A::Make(4, 0)},    // sheets apart: halfway, line 0
        {A::Make(6, 7), A::Make(3, 100), true, A::Make(5, 0)},    // 3 + Trunc(1.5 + 0.5)
        {A::Make(5, 10), A::Make(5, 20), true, A::Make(5, 15)},
        {A::Make(5, 20), A::Make(5, 11), true, A::Make(5, 16)},   // 11 + Trunc(4.5 + 0.5)
        {A::Make(5, 10), A::Make(5, 11), false, A::Make(5, 10)},  // neighbours: nothing between
        {A::Make(5, 258), A::Make(6, 2), true, A::Make(6, 0)},    // adjacent sheets: halfway along the lines
        {A::Make(5, 259), A::Make(6, 0), false, A::Make(5, 259)},
        {A::Make(6, 0), A::Make(5, 259), false, A::Make(6, 0)},
    };
    for (const Case& c : cases) {
        // Starts at an address that is no expected result, so a call that reports success without
        // setting r fails. When nothing is found, r is not checked.
        A r = A::Make(77, 77);
        EXPECT_EQ(c.a.GetBetween(c.b, r), c.found) << c.a.AsString() << " " << c.b.AsString();
        if (c.found) {
            EXPECT_EQ(r, c.r) << c.a.AsString() << " " << c.b.AsString() << " -> " << r.AsString();
            EXPECT_TRUE((r > std::min(c.a, c.b)) && (r < std::max(c.a, c.b)));
        }
    }
}
