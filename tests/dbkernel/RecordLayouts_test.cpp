// Stored record layouts: records built from bytes the test writes at the stored offsets, the field
// lists that the dump and the currency conversion read, and reads of damaged or short records.

#include "dbkernel/RecordDump.h"
#include "dbkernel/YTypen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// A stored record written byte by byte, little-endian, at the offsets of the stored format.
class Bytes {
public:
    // The bytes start as zero, so a field that a test doesn't write reads as 0 or as an empty
    // text.
    explicit Bytes(size_t size) : B(size, 0) {}
    Bytes& I8(size_t at, uint8_t v) { return Put(at, &v, 1); }
    // The wide parameter takes negative numbers and bit patterns such as 0x9ABC alike; the low 16
    // bits are stored, so -7 becomes F9 FF.
    Bytes& I16(size_t at, int32_t v) {
        const uint8_t b[] = {uint8_t(v), uint8_t(v >> 8)};
        return Put(at, b, 2);
    }
    Bytes& I32(size_t at, int64_t v) {
        const uint8_t b[] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return Put(at, b, 4);
    }
    Bytes& F64(size_t at, double v) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int i = 0; i < 8; ++i) B.at(at + i) = uint8_t(u >> (8 * i));
        return *this;
    }
    Bytes& F32(size_t at, float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return I32(at, u);
    }
    // A text is a length byte followed by its characters without a terminator: Rohbau written at
    // 806 puts 6 there and the characters at 807 to 812. The remaining bytes of the field stay as
    // they are.
    Bytes& Str(size_t at, std::string_view s) {
        I8(at, uint8_t(s.size()));
        return Put(at + 1, s.data(), s.size());
    }
    Bytes& Wae(size_t at, double amount, int16_t currency) { return F64(at, amount).I16(at + 8, currency); }
    Bytes& Put(size_t at, const void* p, size_t n) {
        std::memcpy(&B.at(at), p, n);
        if (n) (void)B.at(at + n - 1);
        return *this;
    }
    template <class T>
    T As() const {
        return RecordFromBytes<T>(B.data(), B.size());
    }
    std::vector<uint8_t> B;
};

template <class T>
std::vector<uint8_t> BytesOf(const T& r) {
    std::vector<uint8_t> v(sizeof r);
    std::memcpy(v.data(), &r, sizeof r);
    return v;
}

// The first and one past the last byte where two images differ; {0, 0} when they are equal.
std::pair<size_t, size_t> ChangedRange(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // The two start values are the neutral ones for the search, and last stays 0 exactly when no
    // byte differs. The loop indexes b with positions of a, so both images must have the same
    // length.
    size_t first = a.size(), last = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            first = std::min(first, i);
            last = i + 1;
        }
    return last ? std::make_pair(first, last) : std::make_pair(size_t{0}, size_t{0});
}

// A write through a member of a record filled with 0xA5 changes exactly the field's bytes.
template <class T>
struct FieldWrite {
    const char* field;
    size_t offset, size;
    // The first and last byte of the field must receive something other than 0xA5, since the
    // changed range is measured between the outermost differences. Writing zeros or 1 does that:
    // FId = 1 stores 01 00 00 00, four changed bytes.
    std::function<void(T&)> write;
};

// Ties three descriptions of a field together: where the compiled member lies, what the field list
// says about it, and the offset and size given in the table. A changed member type or order shows
// up in the byte range, a wrong field list in the descriptor checks.
template <class T>
void ExpectWritesChangeOnlyTheirBytes(const std::vector<FieldWrite<T>>& writes) {
    for (const auto& w : writes) {
        T r;
        std::memset(static_cast<void*>(&r), 0xA5, sizeof r);
        const auto before = BytesOf(r);
        w.write(r);
        const auto [first, last] = ChangedRange(before, BytesOf(r));
        EXPECT_EQ(first, w.offset) << w.field;
        EXPECT_EQ(last, w.offset + w.size) << w.field;
        const TFieldDesc* d = LayoutOf<T>().Find(w.field);
        // A fatal failure leaves this helper alone: the later rows are skipped, but the calling
        // test goes on.
        ASSERT_NE(d, nullptr) << w.field;
        EXPECT_EQ(d->Offset, w.offset) << w.field;
        EXPECT_EQ(d->Size, w.size) << w.field;
    }
}

}  // namespace

// Fields lie at unaligned offsets, such as the double at 126, while EXPECT_EQ takes its arguments
// by reference. The unary plus in the checks passes a copy of the value instead.
TEST(RecordLayouts, BillOfQuantitiesHeaderReadsTheStoredBytes) {
    Bytes b(1912);
    b.I32(0, 1912).I8(4, 'L').I16(5, 48).I16(7, 1).F64(9, 45000.5).F64(17, 44000.25).Put(25, "0000002A", 8);
    b.I32(48, 42).I32(52, 7).I32(56, -3).I8(60, 11).I16(69, 978).I8(71, 1).I32(73, 20250723);
    b.Str(108, "LB 123").F64(118, 0.125).Wae(126, 12.5, 1).I32(139, 99).Wae(164, 1000.75, 1);
    b.F64(174, 2.5).Wae(182, 25, 1).Wae(202, 30, 2).F64(212, 19);
    b.I8(245, 'A').I8(250, 'F').Wae(261, 5000, 1).Wae(331, 4711.5, 1);
    b.Wae(363 + 5 * 10, 6.5, 3);                            // ZKosten[5]
    // Byte 447 holds 128 and not 1 to show that a flag doesn't depend on the usual value for true.
    b.I8(447, 128).I8(447 + 12, 1).I8(447 + 22, 0);           // print flags
    b.Str(471, "##.###.I").I8(498, 1).I8(533, 'Z').I8(534, 'V').Str(547, "Rathaus");
    b.I16(616 + 9 * 2, -7).I8(636 + 9, 1).F64(660, 3.75).Str(685, "Monate").I16(696, -2);
    b.Str(806, "Rohbau").I8(827, 3).I32(828, 12).I8(832, 8).Wae(833, 5950, 1);
    b.Str(1096, "KG 300").Str(1555, "KG 310");
    // The GUID is stored as one 32-bit and two 16-bit little-endian numbers and then eight single
    // bytes. 1614 is the first of those eight and 1621 the last, which gives the ending
    // 1100-000000000088 below.
    b.I32(1606, 0x12345678).I16(1610, 0x9ABC).I16(1612, 0xDEF0).I8(1614, 0x11).I8(1621, 0x88);
    // One discount takes 17 bytes: percentage at 0, date at 8, kind of days at 12 and number of
    // days at 13. Index 2 starts at 1662 + 34 = 1696, and the array ends at 1713, where the next
    // text begins.
    b.F64(1662 + 17 * 2, 3.0).I32(1662 + 17 * 2 + 8, 20250801).I8(1662 + 17 * 2 + 12, 3).I32(1662 + 17 * 2 + 13, 14);
    b.Str(1713, "EG").Wae(1774, 1.5, 4).Str(1784, "DV-1").Str(1845, "VG/2025");

    const auto r = b.As<t_Lv_DB_VERSION_3100>();
    EXPECT_EQ(+r.Header.RecLen, 1912);
    EXPECT_EQ(+r.Header.RecTyp, 'L');
    EXPECT_EQ(+r.Header.Size, 48);
    EXPECT_EQ(+r.Header.Version, 1);
    EXPECT_EQ(+r.Header.LastModified, 45000.5);
    EXPECT_EQ(+r.Header.CreationDate, 44000.25);
    EXPECT_STREQ(r.Header.ModifiedById, "0000002A");
    EXPECT_EQ(+r.FId, 42);
    EXPECT_EQ(+r.SzPrj, 7);
    EXPECT_EQ(+r.IdCad, -3);
    // Enumerations are stored by number, here 11. A value inserted before this one in the
    // enumeration would give stored records another meaning; the same holds for LVWaehrung,
    // SpecialType and COStatus below.
    EXPECT_EQ(+r.DBState, lvInvalidCosts);
    EXPECT_EQ(+r.IdWae, 978);
    EXPECT_TRUE(r.ForceTeilmengen);
    EXPECT_FALSE(r.UseLongKT);
    EXPECT_EQ(+r.Datum, 20250723);
    EXPECT_EQ(r.LBNr.View(), "LB 123");
    EXPECT_EQ(+r.Deckungsbeitrag, 0.125);
    EXPECT_EQ(+r.SchaetzGPDeckung.Betrag, 12.5);
    EXPECT_EQ(+r.IdLkt, 99);
    EXPECT_EQ(+r.Summe.Betrag, 1000.75);
    EXPECT_EQ(+r.Summe.IdWaehrung, 1);
    EXPECT_EQ(+r.NachlassProz, 2.5);
    EXPECT_EQ(+r.SummePsch.IdWaehrung, 2);
    EXPECT_EQ(+r.Ust, 19);
    EXPECT_EQ(+r.Status, 'A');
    EXPECT_EQ(+r.LvForm, 'F');
    EXPECT_EQ(+r.Budget.Betrag, 5000);
    EXPECT_EQ(+r.Abgerechnet.Betrag, 4711.5);
    EXPECT_EQ(+r.ZKosten[5].Betrag, 6.5);
    EXPECT_EQ(+r.ZKosten[5].IdWaehrung, 3);
    EXPECT_EQ(+r.Druckoptionen.DruckeVortext.Value, 128);
    EXPECT_TRUE(r.Druckoptionen.KaLohn);
    EXPECT_TRUE(r.Druckoptionen.VollstaendigeOZ());  // the variant over the same byte
    EXPECT_FALSE(r.Druckoptionen.LKTextDrucken);
    EXPECT_EQ(r.PosMaske.View(), "##.###.I");
    EXPECT_EQ(+r.LVWaehrung, wtLand);
    EXPECT_EQ(+r.Zeilenart, 'Z');
    EXPECT_EQ(+r.VergabeArt, 'V');
    EXPECT_EQ(r.AbgabeOrt.View(), "Rathaus");
    EXPECT_EQ(+r.OZSchrittweiteGT[9], -7);
    EXPECT_TRUE(r.OZAutoNumGT[9]);
    EXPECT_EQ(+r.ProzGesamt, 3.75);
    EXPECT_EQ(r.GwlEinheit.View(), "Monate");
    EXPECT_EQ(+r.NachtrNr, -2);
    EXPECT_EQ(r.Name.View(), "Rohbau");
    EXPECT_EQ(+r.SpecialType, aisMastMaintAgree);
    EXPECT_EQ(+r.CONo, 12);
    EXPECT_EQ(+r.COStatus, cosApproved);
    EXPECT_EQ(+r.BudgetBrutto.Betrag, 5950);
    EXPECT_EQ(r.CtlgAssignCode1.View(), "KG 300");
    EXPECT_EQ(r.CtlgAssignCode10.View(), "KG 310");
    EXPECT_EQ(GUIDToString(r.GUID), "{12345678-9ABC-DEF0-1100-000000000088}");
    EXPECT_EQ(+r.CashDiscount[2].DiscountPcnt, 3.0);
    EXPECT_EQ(+r.CashDiscount[2].CashDiscDate, 20250801);
    EXPECT_EQ(+r.CashDiscount[2].CashDiscDays.TypeOfDays, cddtCalendarDays);
    EXPECT_EQ(+r.CashDiscount[2].CashDiscDays.Days, 14);
    EXPECT_EQ(r.LktCode.View(), "EG");
    EXPECT_EQ(+r.GewaehrFreigabeBrutto.IdWaehrung, 4);
    EXPECT_EQ(r.DvNr.View(), "DV-1");
    EXPECT_EQ(r.VergabeNr.View(), "VG/2025");
}

TEST(RecordLayouts, BillOfQuantitiesHeaderWritesChangeOnlyTheirBytes) {
    using R = t_Lv_DB_VERSION_3100;
    // Each row gives the name in the field list, the stored offset, the size and a write to the
    // member. The last two rows meet at 1845 + 61 = 1906, and the padding fills the record up to
    // its 1912 bytes.
    ExpectWritesChangeOnlyTheirBytes<R>({
        {"FId", 48, 4, [](R& r) { r.FId = 1; }},
        {"DBState", 60, 1, [](R& r) { r.DBState = lvOK; }},
        {"IdWae", 69, 2, [](R& r) { r.IdWae = 0; }},
        {"Datum", 73, 4, [](R& r) { r.Datum = 0; }},
        {"Summe", 164, 10, [](R& r) { r.Summe = t_WaeBetrag{0, 0}; }},
        {"Ust", 212, 8, [](R& r) { r.Ust = 0; }},
        {"ZKosten", 363, 60, [](R& r) { r.ZKosten.fill(t_WaeBetrag{0, 0}); }},
        {"Druckoptionen", 447, 23, [](R& r) { std::memset(&r.Druckoptionen, 0, sizeof r.Druckoptionen); }},
        {"Passwort", 500, 33, [](R& r) { r.Passwort.fill(0); }},
        {"OZSchrittweiteGT", 616, 20, [](R& r) { std::memset(r.OZSchrittweiteGT, 0, sizeof r.OZSchrittweiteGT); }},
        {"Name", 806, 21, [](R& r) { std::memset(&r.Name, 0, sizeof r.Name); }},
        {"GUID", 1606, 16, [](R& r) { r.GUID = TGUID{}; }},
        {"CashDiscount", 1662, 51, [](R& r) { std::memset(&r.CashDiscount, 0, sizeof r.CashDiscount); }},
        {"VergabeNr", 1845, 61, [](R& r) { std::memset(&r.VergabeNr, 0, sizeof r.VergabeNr); }},
        {"Padding", 1906, 6, [](R& r) { r.Padding.fill(0); }},
    });
}

TEST(RecordLayouts, BidderAndStaffWritesChangeOnlyTheirBytes) {
    using B = t_Bieter_DB_VERSION_3100;
    ExpectWritesChangeOnlyTheirBytes<B>({
        {"SzLv", 56, 2, [](B& r) { r.SzLv = 0; }},
        {"IdWaehrung", 62, 2, [](B& r) { r.IdWaehrung = 0; }},
        {"Bietername", 65, 41, [](B& r) { std::memset(&r.Bietername, 0, sizeof r.Bietername); }},
        {"NachlassProz", 198, 4, [](B& r) { r.NachlassProz = 0; }},
        {"USt", 232, 4, [](B& r) { r.USt = 0; }},
        {"Waehrungsfaktor", 263, 8, [](B& r) { r.Waehrungsfaktor = 0; }},
        {"Status", 279, 1, [](B& r) { r.Status.Bits = 0; }},
        {"Weighting", 331, 4, [](B& r) { r.Weighting = 0; }},
        {"SizePadding", 457, 7, [](B& r) { r.SizePadding.fill(0); }},
    });
    using M = t_Mitarbeiter_3300;
    // A text field counts its length byte, so Name with 81 bytes holds 80 characters. Password
    // takes 64 bytes for 32 UTF-16 units, and the padding from 1260 ends the record at 1264.
    ExpectWritesChangeOnlyTheirBytes<M>({
        {"Name", 56, 81, [](M& r) { std::memset(&r.Name, 0, sizeof r.Name); }},
        {"UGruppe", 147, 40, [](M& r) { std::memset(r.UGruppe, 0, sizeof r.UGruppe); }},
        {"KzStatus", 255, 1, [](M& r) { r.KzStatus = msNovize; }},
        {"SID", 768, 28, [](M& r) { std::memset(&r.SID, 0, sizeof r.SID); }},
        {"Password", 796, 64, [](M& r) { std::memset(r.Password, 0, sizeof r.Password); }},
        {"Titel", 860, 21, [](M& r) { std::memset(&r.Titel, 0, sizeof r.Titel); }},
        {"PLZ_Ort", 1004, 256, [](M& r) { std::memset(&r.PLZ_Ort, 0, sizeof r.PLZ_Ort); }},
        {"Padding", 1260, 4, [](M& r) { r.Padding.fill(0); }},
    });
    // A short string written through its setter changes its length byte and its characters only.
    M m;
    std::memset(static_cast<void*>(&m), 0xA5, sizeof m);
    const auto before = BytesOf(m);
    m.Vorname = "Anna";
    // Vorname starts at 881: the length 4 goes there and Anna into 882 to 885, so the end is 886.
    // The bytes behind keep 0xA5, which means that the setter doesn't clear what an earlier,
    // longer text left.
    EXPECT_EQ(ChangedRange(before, BytesOf(m)), std::make_pair(size_t{881}, size_t{886}));
}

TEST(RecordLayouts, VariantPartsShareTheirBytes) {
    // Deduction: bytes 57..69 are the invoice type and reference line, or the opening limit.
    Bytes d(83);
    d.I8(56, 'T').F64(57, 1.25).F64(70, 2.5);
    auto limit = d.As<t_Abzug>();
    EXPECT_EQ(limit.OpeningLimit(), 1.25);
    EXPECT_EQ(limit.NicheLimit(), 2.5);
    EXPECT_EQ(+limit.AbzugBetrag.Betrag, 2.5);  // the same bytes read as an amount
    // As little-endian doubles 1.25 is 00 00 00 00 00 00 F4 3F and -4.1 is 66 66 66 66 66 66 10
    // C0, so the comparison sees the full eight bytes. The range ends at 65: the rest of the
    // variant up to 69 is left alone.
    limit.SetOpeningLimit(-4.1);  // every byte differs from 1.25
    EXPECT_EQ(ChangedRange(d.B, BytesOf(limit)), std::make_pair(size_t{57}, size_t{65}));

    // Description: the price range and its wage shares, or the unit price and its six shares.
    Bytes b(1024);
    // The unit price lies at 954 and its six shares follow from 964 in steps of ten, the sixth at
    // 1014 up to the record's end.
    b.Wae(954, 10, 1).Wae(964, 20, 2).Wae(1014, 70, 7);
    auto beschr = b.As<t_Beschr_DB_VERSION_201601>();
    EXPECT_EQ(+beschr.EP().Betrag, 10);
    EXPECT_EQ(+beschr.EPAnteil()[0].IdWaehrung, 2);
    EXPECT_EQ(+beschr.EPAnteil()[5].Betrag, 70);
    EXPECT_EQ(+beschr.Filler.Betrag, 70);
    // The reset pairs each zero amount with currency -1, not 0. It has to leave the ten bytes
    // before the shares untouched, where the unit price and EPvon are the same bytes.
    beschr.ResetUPComps();
    for (const t_WaeBetrag& share : beschr.EPAnteil()) {
        EXPECT_EQ(+share.Betrag, 0);
        EXPECT_EQ(+share.IdWaehrung, -1);
    }
    EXPECT_EQ(+beschr.EPvon.Betrag, 10);  // the unit price stays

    // EP and EPvon describe the same bytes. The list marks one of them as Alternative, so that
    // code walking the fields, like the tiling test below, can count these bytes once.
    const TFieldDesc* ep = LayoutOf<t_Beschr_DB_VERSION_201601>().Find("EP");
    ASSERT_NE(ep, nullptr);
    EXPECT_TRUE(ep->Alternative);
    EXPECT_EQ(ep->Offset, 954u);
    EXPECT_FALSE(LayoutOf<t_Beschr_DB_VERSION_201601>().Find("EPvon")->Alternative);
}

TEST(RecordLayouts, OtherLayoutsReadTheStoredBytes) {
    // Bidder: Single at odd offsets, the state set, cash discounts.
    Bytes bieter(464);
    bieter.I32(48, 5).I32(52, 6).I16(56, 2).Str(65, "Bau GmbH").F32(198, 2.5f).F32(232, 19.0f);
    bieter.Wae(236, 119, 1).F64(263, 1.95583).F32(275, 1.5f).I8(279, 3).F32(331, 0.75f).Str(396, "V-7");
    const auto bid = bieter.As<t_Bieter_DB_VERSION_3100>();
    EXPECT_EQ(+bid.ID, 5);
    EXPECT_EQ(+bid.SzLv, 2);
    EXPECT_EQ(bid.Bietername.View(), "Bau GmbH");
    EXPECT_EQ(+bid.NachlassProz, 2.5f);
    EXPECT_EQ(+bid.USt, 19.0f);
    EXPECT_EQ(+bid.SummeBrutto.Betrag, 119);
    EXPECT_EQ(+bid.Waehrungsfaktor, 1.95583);
    EXPECT_EQ(+bid.LohngleitFaktor, 1.5f);
    EXPECT_TRUE(bid.Status.Contains(bidsIncomplete));
    EXPECT_TRUE(bid.Status.Contains(bidsBlanko));
    EXPECT_EQ(+bid.Weighting, 0.75f);
    EXPECT_EQ(bid.VergNr.View(), "V-7");

    // Measurement header: the line address and its sheet.
    Bytes head(272);
    head.I32(48, 9).I16(56, -1).Str(66, "Meier").Wae(228, 10, 1).I8(238, 1).I16(239, 12).I16(251, 3).I16(253, 13);
    head.Wae(255, 20, 2);
    const auto h = head.As<t_AufmassHeader_3300>();
    EXPECT_EQ(+h.SzLv, -1);
    EXPECT_EQ(h.Bearbeiter.View(), "Meier");
    EXPECT_EQ(+h.BlattNrStart, 12);
    EXPECT_EQ(+h.CurRebAddress.FBlattNr, 3);
    EXPECT_EQ(+h.CurRebAddress.FZeile, 13);
    EXPECT_EQ(+h.AufmassAktuell.IdWaehrung, 2);

    // Staff: the password as 32 UTF-16 characters, the names of the current layout.
    Bytes staff(1264);
    // The last elements are the ones written, since they show the element size as well as the
    // start: UGruppe[9] lies at 147 + 36 = 183 and Password[31] at 796 + 62 = 858.
    staff.I32(48, 1).Str(56, "Schmidt").I32(147 + 9 * 4, 77).I8(255, 2).I16(796, 'p').I16(796 + 62, 'z');
    staff.Str(860, "Dr.").Str(1004, "80331 M\xFCnchen");
    const auto m = staff.As<t_Mitarbeiter_3300>();
    EXPECT_EQ(m.Name.View(), "Schmidt");
    EXPECT_EQ(+m.UGruppe[9], 77);
    EXPECT_EQ(+m.KzStatus, msProfi);
    EXPECT_EQ(+m.Password[0], u'p');
    EXPECT_EQ(+m.Password[31], u'z');
    EXPECT_EQ(m.Titel.View(), "Dr.");
    EXPECT_EQ(m.PLZ_Ort.View(), "80331 M\xFCnchen");

    // LV position data: three parts at their offsets inside the 1264 bytes.
    Bytes daten(1264);
    // In these sums the first number is the start of a part (48, 824, 992, and 1216 for the
    // shares) and the second the offset within it. The last share lies at 1216 + 40 = 1256 and
    // ends the record.
    daten.I32(48, 100).Str(56, "01.02.0030").I32(48 + 102, 5).Wae(48 + 221, 3, 1);
    daten.Wae(824 + 158, 8, 2).I8(992 + 3, 1).F64(992 + 11, 12.5).I8(992 + 164, 2).I8(992 + 174, 4);
    daten.F64(1216 + 40, 0.5);
    const auto lv = daten.As<TLVDaten>();
    EXPECT_EQ(+lv.LvBgBeschr.ID, 100);
    EXPECT_EQ(lv.LvBgBeschr.OZ.View(), "01.02.0030");
    EXPECT_EQ(+lv.LvBgBeschr.IdLkt, 5);
    EXPECT_EQ(+lv.LvBgBeschr.NotContractedNachtragGP.Betrag, 3);
    EXPECT_EQ(+lv.LvBg.VergabeSumExclNachlass.IdWaehrung, 2);
    EXPECT_TRUE(lv.LvBeschr.KzTeilmengen);
    EXPECT_EQ(+lv.LvBeschr.FMenge, 12.5);
    EXPECT_EQ(+lv.LvBeschr.HoldOutType, hotExtUseItem);
    EXPECT_EQ(+lv.LvBeschr.PriceInfo, piLump);
    EXPECT_EQ(+lv.VGPAnteil[5], 0.5);
}

// KatPosModified at 6861 with a total of 6862 bytes makes it the last byte. The usual alignment of
// doubles would round such a size up, so these numbers hold for packed records alone.
TEST(RecordLayouts, CompositeRecordsPlaceTheirPartsInOrder) {
    EXPECT_EQ(offsetof(t_LvPos, KatPos), 1341u);
    EXPECT_EQ(offsetof(t_LvPos, KatPosModified), 6861u);
    EXPECT_EQ(offsetof(t_KatPos, Ansatz), 1337u);
    EXPECT_EQ(offsetof(TCtlgDefinitionData, Texte), 424u);
    EXPECT_EQ(sizeof(t_LvPos), 6862u);
}

// Each stored field list covers its record exactly: the fields that are not variants follow each
// other without gap or overlap up to the record's size, and every variant lies inside the record.
TEST(RecordLayouts, FieldListsTileTheirRecords) {
    const TRecordLayout* layouts[] = {
        &LayoutOf<TNimVersion>(), &LayoutOf<TOZMaskRec>(), &LayoutOf<TDbCoreHeader>(), &LayoutOf<TDbRecordHeader>(),
        &LayoutOf<t_Recht>(), &LayoutOf<t_Gruppe>(), &LayoutOf<t_Mitarbeiter_2700>(),
        &LayoutOf<t_Mitarbeiter_3300>(), &LayoutOf<t_WaeBetrag>(), &LayoutOf<t_IdCad>(), &LayoutOf<t_Texte>(),
        &LayoutOf<LvDruckOptionen>(), &LayoutOf<TCashDiscDays>(), &LayoutOf<TCashDiscount>(),
        &LayoutOf<t_Lv_DB_VERSION_3100>(), &LayoutOf<t_Beschr_DB_VERSION_201601>(),
        &LayoutOf<t_STLBBauKopf_DB_VERSION_3000>(), &LayoutOf<t_KatPreis>(), &LayoutOf<TKatTree>(),
        &LayoutOf<t_Ansatz>(), &LayoutOf<t_KatPos>(), &LayoutOf<t_Struktur>(), &LayoutOf<t_LvBgBeschr_3000>(),
        &LayoutOf<t_LvBg2_DB_VERSION_201401>(), &LayoutOf<t_LvBeschr2_DB_VERSION_201401>(), &LayoutOf<TLVDaten>(),
        &LayoutOf<t_CitePos>(), &LayoutOf<t_LvPos>(), &LayoutOf<t_Vertrag_3300>(), &LayoutOf<t_Rechnung_3200>(),
        &LayoutOf<t_Bieter_DB_VERSION_3100>(), &LayoutOf<t_Aufmass_DB_VERSION_3000>(), &LayoutOf<TRebAdresse>(),
        &LayoutOf<t_AufmassHeader_3300>(), &LayoutOf<t_Abzug>(), &LayoutOf<t_DbInfo>(), &LayoutOf<t_VersionInfo>(),
        &LayoutOf<t_Angebot_DB_VERSION_201501>(), &LayoutOf<t_YFirmaQM_DB_VERSION_250001>(),
        &LayoutOf<t_YFirmaNB_DB_VERSION_250001>(), &LayoutOf<t_Lkt_3000>(), &LayoutOf<t_Bauteil_3000>(),
        &LayoutOf<t_Teilmenge_201501>(), &LayoutOf<t_RechZahlung>(), &LayoutOf<t_Buchung>(),
        &LayoutOf<t_KrKAGR_729>(), &LayoutOf<t_KrMAT_736>(), &LayoutOf<TShortText>(), &LayoutOf<TCtlgDefinition>(),
        &LayoutOf<TCtlgDefinitionData>(),
    };
    for (const TRecordLayout* l : layouts) {
        // The variable next is the first byte not yet covered. For t_WaeBetrag it goes 0, 8, 10; a
        // gap makes the following offset larger than it, an overlap smaller.
        uint32_t next = 0;
        for (const TFieldDesc& f : l->Fields) {
            // A variant doesn't move next, because its bytes are counted already. It has to stand
            // in the list behind the fields it overlays: its offset must be less than what is
            // covered so far.
            if (f.Alternative) {
                EXPECT_LE(f.Offset + f.Size, l->Size) << l->Name << "." << f.Name;
                EXPECT_LT(+f.Offset, next) << l->Name << "." << f.Name;
                continue;
            }
            EXPECT_EQ(+f.Offset, next) << l->Name << "." << f.Name;
            next = f.Offset + f.Size;
        }
        EXPECT_EQ(next, l->Size) << l->Name;
    }
}

// The money fields as the currency conversion finds them: amounts, arrays of 6 or 15 amounts and
// the currency id fields.
TEST(RecordLayouts, FieldListsNameTheMoneyFields) {
    // Collects names in list order. An array of amounts counts as one name, and just when it has 6
    // or 15 elements; amounts inside nested records aren't searched for.
    const auto money = [](const TRecordLayout& l) {
        std::vector<std::string> names;
        for (const TFieldDesc& f : l.Fields) {
            const bool amounts = f.Kind == TFieldKind::Array && f.ElementKind == TFieldKind::WaeBetrag &&
                                 (f.Count == 6 || f.Count == 15);
            if (f.Kind == TFieldKind::WaeBetrag || amounts) names.push_back(std::string(f.Name));
        }
        return names;
    };
    EXPECT_EQ(money(LayoutOf<t_Angebot_DB_VERSION_201501>()),
              (std::vector<std::string>{"EP", "EPAnteil", "GP", "GPnachNL", "GPPsch", "GPExclNachlass", "DiscountAmt"}));
    EXPECT_EQ(money(LayoutOf<t_KatPreis>()), (std::vector<std::string>{"EPAnteil", "EP"}));
    EXPECT_EQ(money(LayoutOf<t_Teilmenge_201501>()), (std::vector<std::string>{"GP"}));
    EXPECT_EQ(money(LayoutOf<t_Rechnung_3200>()).size(), 23u);  // Werte is the one array of 15
    const auto lvMoney = money(LayoutOf<t_Lv_DB_VERSION_3100>());
    EXPECT_EQ(lvMoney.size(), 55u);
    EXPECT_NE(std::find(lvMoney.begin(), lvMoney.end(), "ZKosten"), lvMoney.end());
    // The cash discounts are arrays of another record: not money.
    EXPECT_EQ(std::find(lvMoney.begin(), lvMoney.end(), "CashDiscount"), lvMoney.end());

    const TFieldDesc* werte = LayoutOf<t_Rechnung_3200>().Find("Werte");
    EXPECT_EQ(werte->Count, 15u);
    const TFieldDesc* idWae = LayoutOf<t_Lv_DB_VERSION_3100>().Find("IdWae");
    // The currency id has two widths: an unsigned two-byte field here and a signed four-byte one
    // in the contract. Code that rewrites ids has to take the size from the field list, or it
    // would overwrite neighbouring bytes.
    EXPECT_EQ(idWae->Kind, TFieldKind::Cardinal);
    EXPECT_EQ(idWae->Size, 2u);
    const TFieldDesc* idWaehrung = LayoutOf<t_Vertrag_3300>().Find("IdWaehrung");
    EXPECT_EQ(idWaehrung->Kind, TFieldKind::Integer);
    EXPECT_EQ(idWaehrung->Size, 4u);
    const TFieldDesc* cash = LayoutOf<t_Lv_DB_VERSION_3100>().Find("CashDiscount");
    EXPECT_EQ(cash->Layout, &LayoutOf<TCashDiscount>());
    EXPECT_EQ(cash->Count, 3u);
}

TEST(RecordLayouts, CurrencyRecordsCompareTheBytesBehindTheHeader) {
    std::vector<uint8_t> base(kWaehrungRecordSize);
    for (size_t i = 0; i < base.size(); ++i) base[i] = uint8_t(i * 7 + 1);
    struct Case {
        const char* what;
        size_t changed;  // byte of the second record changed; SIZE_MAX for none
        size_t secondLength;
        bool equal;
    } cases[] = {
        {"same bytes", SIZE_MAX, kWaehrungRecordSize, true},
        {"time stamp in the header", 12, kWaehrungRecordSize, true},
        {"last header byte", 47, kWaehrungRecordSize, true},
        {"first compared byte", 48, kWaehrungRecordSize, false},
        {"last compared byte", 190, kWaehrungRecordSize, false},
        {"second record short", SIZE_MAX, 150, false},
    };
    for (const Case& c : cases) {
        // The short copy lacks everything from byte 150 on, where base holds 1051 modulo 256 = 27.
        // Missing bytes count as zero, so the records differ.
        std::vector<uint8_t> other(base.begin(), base.begin() + c.secondLength);
        if (c.changed != SIZE_MAX) other[c.changed] ^= 0x40;
        EXPECT_EQ(WaehrungRecordsEqual(base, other), c.equal) << c.what;
        EXPECT_EQ(WaehrungRecordsDiffer(base, other), !c.equal) << c.what;
    }
    // Bytes behind the record are not compared; missing bytes read as zero.
    std::vector<uint8_t> longer = base;
    longer.push_back(0xFF);
    EXPECT_TRUE(WaehrungRecordsEqual(base, longer));
    std::vector<uint8_t> zeroTail = base;
    std::fill(zeroTail.begin() + 100, zeroTail.end(), 0);
    // Cutting off zeros doesn't change the record: bytes 100 and up are zero in the full copy and
    // read as zero in the short one.
    EXPECT_TRUE(WaehrungRecordsEqual(zeroTail, std::span<const uint8_t>(zeroTail.data(), 100)));
}

TEST(RecordLayoutsBadInput, ShortRecordReadsMissingFieldsAsZero) {
    Bytes full(272);
    for (size_t i = 0; i < full.B.size(); ++i) full.B[i] = 0x11;
    // Only the header and the first 10 bytes of the body were stored.
    const auto r = RecordFromBytes<t_AufmassHeader_3300>(full.B.data(), 58);
    EXPECT_EQ(+r.ID, 0x11111111);
    EXPECT_EQ(+r.IdLv, 0x11111111);
    EXPECT_EQ(+r.SzLv, 0x1111);
    EXPECT_EQ(+r.IdRechnung, 0);
    EXPECT_EQ(r.Bearbeiter.View(), "");
    EXPECT_EQ(+r.AufmassAktuell.Betrag, 0);
    // A null pointer gives a zero record, even with a length of 77.
    const auto none = RecordFromBytes<t_Struktur>(nullptr, 77);
    EXPECT_EQ(+none.IdLv, 0);

    // The field reader of the dump: a field cut by the stored length is read up to it.
    const TFieldDesc* ort = LayoutOf<t_Vertrag_3300>().Find("Ort");
    Bytes vertrag(616);
    vertrag.Str(228, "Hamburg");
    uint8_t out[31];
    // Ort starts at 228, so a stored length of 232 leaves four bytes: the length byte and Ham. The
    // length byte still says 7, and the four missing characters are zeros.
    ReadFieldBytes(*ort, vertrag.B.data(), 232, out);
    EXPECT_EQ(+out[0], 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 1), 3), "Ham");
    EXPECT_EQ(+out[4], 0);
    EXPECT_EQ(+out[30], 0);
    // The stored length ends before the field begins. The buffer still holds Ham from the call
    // above, so the zero proves that it is written even when nothing can be read.
    ReadFieldBytes(*ort, vertrag.B.data(), 100, out);
    EXPECT_EQ(+out[0], 0);
}

TEST(RecordLayoutsBadInput, LengthByteBeyondTheFieldReadsTheFieldOnly) {
    Bytes b(128);
    b.I8(57, 255);  // Text: at most 70 characters
    // The 70 characters fill 58 to 127, the end of the record. View limits the length 255 to the
    // field's 70, since going by the byte would read 185 bytes past it.
    for (size_t i = 58; i < 128; ++i) b.B[i] = 'x';
    const auto t = b.As<t_Texte>();
    EXPECT_EQ(t.Text.View(), std::string(70, 'x'));

    // The dump reads the same way and stops at the record's end.
    Bytes head(272);
    head.I8(219, 200);  // AufmassNr (8 characters) is the last text before the amount
    head.Put(220, "12345678", 8);
    const auto line = LayoutFieldValues(LayoutOf<t_AufmassHeader_3300>(), head.B.data(), head.B.size(), ';');
    EXPECT_EQ(line.find("12345678"), std::string::npos);  // a field without type information
    const TFieldDesc* nr = LayoutOf<t_AufmassHeader_3300>().Find("Bearbeiter");
    EXPECT_EQ(nr->Kind, TFieldKind::NoTypeInfo);

    const TFieldDesc* text = LayoutOf<TShortText>().Find("Text");
    Bytes st(311);
    st.I8(55, 255);
    std::string value;
    EXPECT_TRUE(AppendFieldValue(value, *text, st.B.data(), st.B.size()));
    EXPECT_EQ(value.size(), 255u);
    value.clear();
    // Stored length cut inside the text: the missing characters read as zero bytes.
    EXPECT_TRUE(AppendFieldValue(value, *text, st.B.data(), 60));
    // The text keeps its length of 255, because the length byte at 55 lies before the cut at 60.
    EXPECT_EQ(value, std::string(255, '\0'));
}

TEST(RecordLayoutsBadInput, EnumerationByteBeyondTheLastValueReadsEmpty) {
    Bytes b(424);
    // A stored number without an enumerator has to give an empty name by each of the three ways
    // tried here: EnumName, the record's own method and the field dump.
    b.I8(157, 200);
    const auto def = b.As<TCtlgDefinition>();
    EXPECT_EQ(EnumName(def.CtlgType), "");
    EXPECT_EQ(def.GetCtlgTypeAsString(), "");
    std::string value;
    AppendFieldValue(value, *LayoutOf<TCtlgDefinition>().Find("CtlgType"), b.B.data(), b.B.size());
    EXPECT_EQ(value, "");
    // The counterpart with a valid number: 9 has a name, so the empty results above come from the
    // value 200 and not from a wrong offset.
    b.I8(157, 9);
    EXPECT_EQ(EnumName(b.As<TCtlgDefinition>().CtlgType), "ectDIN276_2018_12");
}
