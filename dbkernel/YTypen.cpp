/*
 * Supplies the code behind the record layouts: line-address arithmetic, mask parsing, catalogue
 * codes by index, filter lookups, comparisons and text dumps. A separated dump first joins its
 * column formats with the caller's separator and then fills them with values copied out of the
 * packed record. The captions come from a FieldNames method of their own, so for the hand-written
 * dumps the caption, format and value lists of a record have to change together. Nothing is kept
 * between calls; a method works on its record and its arguments.
 */
#include "dbkernel/YTypen.h"

#include "dbkernel/KeyFileFormat.h"
#include "dbkernel/RecordDump.h"
#include "foundation/KeyTexts.h"
#include "platform/ansi.h"
#include "platform/delphi_format.h"

#include <algorithm>
#include <cmath>

namespace {

// Texts joined by the separator, without a trailing one: the caption lines, and the format texts
// of the dump lines (the separator becomes part of the format).
std::string Join(std::initializer_list<std::string_view> parts, char separator) {
    // The separator goes in only once out holds text. With ';' the parts "a", "", "b" give "a;;b",
    // but "", "a" gives just "a", so an empty first column would be lost. An empty last part does
    // leave a separator at the end.
    std::string out;
    for (std::string_view p : parts) {
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

template <size_t N>
std::string Text(const TShortString<N>& s) {
    return AnsiToUtf8(s.View());
}

// The view has length 1 whatever the character is, so a zero code is passed on as one character
// too.
std::string Text(char c) { return AnsiToUtf8(std::string_view(&c, 1)); }

const char* FalseTrue(TBoolean b) { return b ? "true" : "false"; }

int Ord(TBoolean b) { return b.Value; }

// A packed field by value: the fields lie at any offset, so no reference may bind to them.
template <class T>
T Read(T packedField) {
    return packedField;
}

}  // namespace

// Width 7 is a minimum, so a large amount widens the column and is not cut. The currency id is
// filled with zeros to five digits: currency 1 is written as 00001. The separator becomes part of
// the format text, so it must not be a percent sign.
std::string AsString(const t_WaeBetrag& value, char separator) {
    const std::string format = std::string("%7.3f") + separator + "%.5d";
    return Format(format, {value.Betrag, value.IdWaehrung});
}

std::string TDbCoreHeader::ToString() const {
    return Format("RecLen: %d\tRecTyp: %s", {RecLen, Text(RecTyp)});
}

std::string TDbRecordHeader::AsString() const {
    // An id may fill the array without a zero byte; the search then stops at byte 23 and the whole
    // array is taken. Treating the array as a zero-terminated text would run on into the record
    // body behind the header.
    const char* end = std::find(ModifiedById, ModifiedById + sizeof ModifiedById, '\0');
    return Format("%d\t%s\t%d\t%d\t%s\t%s\t%s",
                  {RecLen, Text(RecTyp), Size, Version, FormatDateTime("c", LastModified),
                   FormatDateTime("c", CreationDate),
                   AnsiToUtf8(std::string_view(ModifiedById, static_cast<size_t>(end - ModifiedById)))});
}

// ---------------------------------------------------------------------------------------------
// TRebAdresse

TRebAdresse TRebAdresse::FromString(std::string_view text) {
    uint32_t number = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        number = number * 10 + static_cast<uint32_t>(text[i] - '0');
        // Checked after each digit: number reaches at most 9999 * 10 + 9 = 99999 before the
        // return, so a long run of digits cannot overflow it.
        if (number > kMaxSheet) return {};
    }
    if (i == 0) return {};
    if (i == text.size()) return Make(static_cast<uint16_t>(number), 0);
    const char letter = text[i];
    if (letter < 'A' || letter > 'Z' || i + 1 >= text.size()) return {};
    const char digit = text[i + 1];
    if (digit < '0' || digit > '9') return {};
    return Make(static_cast<uint16_t>(number), static_cast<uint16_t>((letter - 'A') * 10 + (digit - '0')));
}

std::string TRebAdresse::AsString() const {
    if (IsEmpty()) return {};
    // Width 6 leaves four digits for the sheet. With that padding the texts sort in the same order
    // as the addresses.
    return FormatString(6);
}

std::string TRebAdresse::FormatString(int width) const {
    const char letter = static_cast<char>('A' + FZeile / 10);
    const unsigned digit = FZeile % 10;
    const unsigned sheet = FBlattNr;
    if (width < 4) return Format("%u%s%.1u", {sheet, letter, digit});
    return Format("%.*u%s%.1u", {width - 2, sheet, letter, digit});
}

void TRebAdresse::Inc() {
    if (FZeile < kMaxLine) {
        ++FZeile;
    } else if (FBlattNr < kMaxSheet) {
        ++FBlattNr;
        FZeile = 0;
    } else {
        *this = {};
    }
}

void TRebAdresse::Dec() {
    if (FZeile > 0) {
        --FZeile;
    } else if (FBlattNr > 0) {
        --FBlattNr;
        FZeile = kMaxLine;
    }
}

void TRebAdresse::Increment(uint8_t n) {
    if (FZeile + n < kLinesPerSheet) {
        FZeile = static_cast<uint16_t>(FZeile + n);
    } else if (FBlattNr > kMaxSheet - 1) {
        FZeile = kMaxLine;
    } else {
        ++FBlattNr;
        FZeile = n;
    }
}

void TRebAdresse::Decrement(uint8_t n) {
    if (FZeile >= n) {
        FZeile = static_cast<uint16_t>(FZeile - n);
    } else if (FBlattNr > 0) {
        --FBlattNr;
        FZeile = static_cast<uint16_t>(kMaxLine - (n - FZeile));
    } else {
        FZeile = 0;
    }
}

bool TRebAdresse::GetBetween(const TRebAdresse& b, TRebAdresse& r) const {
    // Equal addresses return before r is written, so r keeps its old content. A caller has to go
    // by the result and not by r.
    if (*this == b) return false;
    // lo and hi refer to this address and b themselves, and the last line compares r with this
    // address. Therefore r must be a separate object from both.
    const TRebAdresse& lo = *this < b ? *this : b;
    const TRebAdresse& hi = *this < b ? b : *this;
    // Rounds half the distance up: 2 gives 1, 3 gives 2, 5 gives 3. From a distance of 2 on, the
    // result is smaller than the distance, so the new address stays below hi.
    const auto halfway = [](int distance) { return static_cast<int>(std::trunc(distance / 2.0 + 0.5)); };
    if (hi.FBlattNr - lo.FBlattNr >= 2) {
        r = Make(static_cast<uint16_t>(lo.FBlattNr + halfway(hi.FBlattNr - lo.FBlattNr)), 0);
    } else if (hi.FBlattNr == lo.FBlattNr) {
        r.FBlattNr = FBlattNr;
        r.FZeile = hi.FZeile - lo.FZeile >= 2 ? static_cast<uint16_t>(lo.FZeile + halfway(hi.FZeile - lo.FZeile))
                                               : FZeile;
    } else {
        // Adjacent sheets: halfway along the lines between the two, when there is a line between.
        const int distance = hi - lo;
        if (distance >= 2) {
            const int at = lo.FBlattNr * kLinesPerSheet + lo.FZeile + halfway(distance);
            r = Make(static_cast<uint16_t>(at / kLinesPerSheet), static_cast<uint16_t>(at % kLinesPerSheet));
        } else {
            r = *this;
        }
    }
    return r != *this;
}

// ---------------------------------------------------------------------------------------------
// TOZMaskRec

TOZMaskRec TOZMaskRec::Create(std::string_view mask) {
    // The record starts zeroed, and PO and POmax stay that way. For "##.##" the separator is at 3
    // and the length is 5, so PF[1] = 3, PF[2] = 6 and PFmax = 2. An empty mask gives just the end
    // mark 1.
    TOZMaskRec r{};
    r.FMask.Assign(mask);
    // The steps below read the stored copy and not the argument, so positions and length fit the
    // mask after it was cut.
    const std::string_view m = r.FMask.View();
    r.FMaskLen = static_cast<int32_t>(m.size());
    const auto isMaskChar = [](char c) {
        // The range 'A' to 'z' includes the characters between the two alphabets, such as '[' and
        // '_', so these do not split a mask.
        return c == '#' || c == '-' || (c >= '0' && c <= '9') || c == '?' || (c >= 'A' && c <= 'z');
    };
    // PF has room for 30 positions behind PF[0]; a mask of 30 separators leaves none for the end
    // mark, which is then left out rather than written into PO.
    const auto add = [&r](int position) {
        if (r.PFmax + 1 >= static_cast<int32_t>(r.PF.size())) return;
        ++r.PFmax;
        r.PF[static_cast<size_t>(r.PFmax)] = static_cast<uint8_t>(position);
    };
    for (size_t i = 0; i < m.size(); ++i)
        if (!isMaskChar(m[i])) add(static_cast<int>(i + 1));
    add(r.FMaskLen + 1);
    r.FIsIndexed = !m.empty() && m.back() == 'I';
    return r;
}

// ---------------------------------------------------------------------------------------------
// Accessors

namespace {
// Each code is a field with its own name, so an index reaches it through this switch. The pointer
// leads into r and is valid only as long as r is; null marks an index outside 1 to 10, and the
// callers test for it.
template <class R>
TShortString<50>* CtlgAssignCode(R& r, int index) {
    switch (index) {
        case 1: return &r.CtlgAssignCode1;
        case 2: return &r.CtlgAssignCode2;
        case 3: return &r.CtlgAssignCode3;
        case 4: return &r.CtlgAssignCode4;
        case 5: return &r.CtlgAssignCode5;
        case 6: return &r.CtlgAssignCode6;
        case 7: return &r.CtlgAssignCode7;
        case 8: return &r.CtlgAssignCode8;
        case 9: return &r.CtlgAssignCode9;
        case 10: return &r.CtlgAssignCode10;
        default: return nullptr;
    }
}
}  // namespace

std::string t_Beschr_DB_VERSION_201601::GetCtlgAssignCodes(int index) const {
    // The const_cast lets a const record use the shared switch. The pointer is held as const, so
    // nothing is written through it.
    const auto* code = CtlgAssignCode(const_cast<t_Beschr_DB_VERSION_201601&>(*this), index);
    return code ? code->Str() : std::string();
}

void t_Beschr_DB_VERSION_201601::SetCtlgAssignCodes(int index, std::string_view value) {
    if (auto* code = CtlgAssignCode(*this, index)) code->Assign(value);
}

void t_Beschr_DB_VERSION_201601::ResetUPComps() {
    UseUPComps = false;
    AnzEPAnteile = 0;
    TArray6OfWaeBetrag shares;
    // The shares occupy bytes 964 to 1023, the same bytes as EPmittel, EPbis, the three Lohn
    // amounts and Filler. This reset therefore overwrites those amounts, while EP at 954 keeps its
    // value.
    shares.fill(t_WaeBetrag{0, -1});
    SetEPAnteil(shares);
}

std::string t_Bauteil_3000::GetCtlgAssignCodes(int index) const {
    const auto* code = CtlgAssignCode(const_cast<t_Bauteil_3000&>(*this), index);
    return code ? code->Str() : std::string();
}

void t_Bauteil_3000::SetCtlgAssignCodes(int index, std::string_view value) {
    if (auto* code = CtlgAssignCode(*this, index)) code->Assign(value);
}

bool t_LvBeschr2_DB_VERSION_201401::SetMenge(double value) {
    // SameValue with its default tolerance.
    const double stored = FMenge;
    // The tolerance follows the smaller magnitude but does not drop below 1e-12. Around 1000 it is
    // 1e-9, so a change of 5e-10 counts as equal and the stored quantity stays as it was.
    const double epsilon = std::max(std::min(std::fabs(stored), std::fabs(value)) * 1e-12, 1e-12);
    if (std::fabs(stored - value) <= epsilon) return true;
    FMenge = value;
    return false;
}

bool t_LvPos::GetFreieMengeErlaubt() const {
    const char kz = KatPos.Beschr.KzBeschr;
    // The kind comes from the catalogue part and the flag from the bill part, so the answer needs
    // both parts filled. A zeroed position gives True.
    return !(kz == 'B' || kz == 'H' || LvDaten.LvBeschr.KzTeilmengen);
}

std::string_view ExtCtlgTypeText(TExtCtlgType type) {
    // The place of a text is the number of its enumerator, so a new catalogue type needs its text
    // at the same place. The texts are static, so the returned view stays valid.
    static constexpr std::string_view kTexts[] = {
        "",
        "cost group DIN 276-81",
        "cost group DIN 276-93",
        "cost group DIN 276-06",
        "cost group DIN 276-1 2008-12",
        "locality",
        "work category",
        "cost unit",
        "miscellaneous",
        "cost group DIN 276 2018-12",
    };
    return type < std::size(kTexts) ? kTexts[type] : std::string_view();
}

std::string TCtlgDefinition::GetCtlgTypeAsString() const { return std::string(ExtCtlgTypeText(CtlgType)); }

void TAufmassFilter_3100::Reset() {
    *this = TAufmassFilter_3100{};
    Bezug = 'A';
    // The assignment above leaves ids at 0, which is not the mark for no id. The ids listed here
    // get that mark; the others inside LVPos stay 0.
    IdAufmassHeader = NoId;
    IdAufmass = NoId;
    LVPos.Struktur.IdLv = NoId;
    LVPos.Struktur.IdBgBeschr = NoId;
    LVPos.LvDaten.LvBgBeschr.ID = NoId;
    LVPos.LvDaten.LvBgBeschr.IDBeschr = NoId;
    LVPos.KatPos.Beschr.Id = NoId;
}

TAufmassNr TAufmassFilter_3100::GetAufmassNr(int z) const {
    if (z < 0 || static_cast<size_t>(z) >= AufmassNrs.size()) return {};
    return AufmassNrs[static_cast<size_t>(z)];
}

TAufmassNr TAufmassFilter_3100::FindAufmassID(TDbEntityId id) const {
    // The result is a copy, so changing it leaves the list alone. A miss has ID 0, so a search for
    // id 0 cannot tell a miss from a hit by the id.
    for (const TAufmassNr& n : AufmassNrs)
        if (n.ID == id) return n;
    return {};
}

bool operator==(const t_Index& a, const t_Index& b) {
    if (a.iLength != b.iLength) return false;
    // The same pointer, or null on both sides, needs no look at the bytes. After this, a single
    // null means different and does not reach memcmp.
    if (a.pKey == b.pKey) return true;
    if (!a.pKey || !b.pKey) return false;
    // A negative length becomes 0, so two keys with the same negative length count as equal
    // without a byte being read.
    const size_t n = std::clamp<int>(a.iLength, 0, static_cast<int>(sizeof(Dbt_Key)));
    return std::memcmp(a.pKey, b.pKey, n) == 0;
}

bool WaehrungRecordsEqual(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    // Starting behind the header keeps the change date and the user id out of the comparison.
    // Bytes from 191 on are ignored.
    for (size_t i = kDbRecordHeaderSize; i < kWaehrungRecordSize; ++i) {
        const uint8_t x = i < a.size() ? a[i] : 0;
        const uint8_t y = i < b.size() ? b[i] : 0;
        if (x != y) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Dumps

std::string t_Lv_DB_VERSION_3100::FieldNames(char separator) {
    return Join({"FID", "Name", "Budget.Betrag (netto)", "BudgetBrutto.Betrag", "Zeilenart", "VergabeArt", "Summe",
                 "USt", "Status", "NachlassProz", "NachlassAbs", "SummePsch", "Abgerechnet", "AbgerechnetBrutto"},
                separator);
}

std::string t_Lv_DB_VERSION_3100::ToString(char separator) const {
    const std::string format = Join({"%.11d", "%s", "%7.3f", "%7.3f", "%s", "%s", "%7.3f", "%3.1f", "%s", "%7.3f",
                                     "%7.3f", "%7.3f", "%7.3f", "%7.3f"},
                                    separator);
    return Format(format, {Read(FId), Text(Name), Read(Budget.Betrag), Read(BudgetBrutto.Betrag), Text(Zeilenart),
                           Text(VergabeArt), Read(Summe.Betrag), Read(Ust), Text(Status), Read(NachlassProz),
                           Read(NachlassAbs.Betrag), Read(SummePsch.Betrag), Read(Abgerechnet.Betrag),
                           Read(AbgerechnetBrutto.Betrag)});
}

std::string t_Struktur::FieldNames(char separator) {
    return Join({"IdLv", "SzLv", "ZuBg", "SzBg", "ZuPos", "SzPos", "IdBgBeschr", "KzBgBeschr"}, separator);
}

std::string t_Struktur::ToString(char separator) const {
    const std::string format = Join({"%.11d", "%.5d", "%.11d", "%.5d", "%.11d", "%.5d", "%.11d", "%s"}, separator);
    return Format(format, {Read(IdLv), Read(SzLv), Read(ZuBg), Read(SzBg), Read(ZuPos), Read(SzPos),
                           Read(IdBgBeschr), Text(KzBgBeschr)});
}

std::string t_Vertrag_3300::FieldNames(char separator) {
    return Join({"ID", "Sz", "IdProjekt", "SzProjekt", "IdLv", "SzLv", "IdFormularsatz", "IdHauptauftrag",
                 "IdAdresse", "IdBieter", "IdWaehrung", "AuftragsNr", "Auftragsart", "Auftragssumme",
                 "Rechnungssumme", "Auftragsdatum", "Baubeginndatum", "LieferantenNr"},
                separator);
}

// One column per caption: the two sums show their amounts only.
std::string t_Vertrag_3300::ToSeparatorString(char separator) const {
    const std::string format = Join({"%d", "%d", "%d", "%d", "%d", "%d", "%d", "%d", "%d", "%d", "%d", "%s", "%s",
                                     "%s", "%s", "%d", "%d", "%s"},
                                    separator);
    return Format(format, {Read(ID), Read(Sz), Read(IdProjekt), Read(SzProjekt), Read(IdLv), Read(SzLv),
                           Read(IdFormularsatz), Read(IdHauptauftrag), Read(IdAdresse), Read(IdBieter),
                           Read(IdWaehrung), Text(AuftragsNr), Text(Auftragsart), FloatToStr(Auftragssumme.Betrag),
                           FloatToStr(Rechnungssumme.Betrag), Read(Auftragsdatum), Read(Baubeginndatum),
                           Text(LieferantenNr)});
}

std::string t_Vertrag_3300::ToString() const {
    // Each sum in brackets contains a tab between amount and currency id, so splitting this text
    // at tabs yields one extra piece per sum.
    return Header.AsString() + '\t' +
           Format("ID: %d\tSz: %d\tIdProjekt: %d\tSzProjekt: %d\tIdLv: %d\tSzLv: %d\tIdFormularsatz: %d\t"
                  "IdHauptauftrag: %d\tIdAdresse: %d\tIdBieter: %d\tIdWaehrung: %d\tAuftragsNr: %s\t"
                  "Auftragsart: %s\tAuftragssumme: (%s)\tRechnungssumme: (%s)\tAuftragsdatum: %d\t"
                  "Baubeginndatum: %d\tLieferantenNr: %s",
                  {Read(ID), Read(Sz), Read(IdProjekt), Read(SzProjekt), Read(IdLv), Read(SzLv),
                   Read(IdFormularsatz), Read(IdHauptauftrag), Read(IdAdresse), Read(IdBieter), Read(IdWaehrung),
                   Text(AuftragsNr), Text(Auftragsart), ::AsString(Auftragssumme, '\t'),
                   ::AsString(Rechnungssumme, '\t'), Read(Auftragsdatum), Read(Baubeginndatum),
                   Text(LieferantenNr)});
}

std::string t_Rechnung_3200::FieldNames(char separator) {
    // The first caption has a blank behind ID; code that finds columns by name has to include it.
    return Join({"ID ", "Berechnungsversion", "IdLv", "SzLv", "IdVertrag", "Rechnungstyp", "Zahlungstyp",
                 "BereitsAngewiesenNetto", "MwSt", "RechEingang (netto)", "AufmassBetrag (netto)", "Abzuege1Netto",
                 "Abzuege1Brutto", "Rechnungsbetrag (netto)", "Abzuege2Netto", "Abzuege2Brutto", "Rundung (brutto)",
                 "AnzuweisenNetto", "AnzuweisenBrutto", "AnzuweisenSkonto (netto)", "AnzuweisenSkontoBrutto"},
                separator);
}

std::string t_Rechnung_3200::ToSeparatorString(char separator) const {
    const std::string format =
        Join({"%11d", "%5d", "%11d", "%5d", "%11d", "%s", "%s", "%7.3f", "%3.1f", "%7.5f", "%7.5f", "%7.5f", "%7.5f",
              "%7.5f", "%7.5f", "%7.5f", "%7.5f", "%7.5f", "%7.5f", "%7.5f", "%7.5f"},
             separator);
    return Format(format,
                  {Read(ID), CalcDataVersion[0], Read(IdLv), Read(SzLv), Read(IdVertrag), Text(Rechnungstyp),
                   Text(Zahlungstyp), Read(BereitsAngewiesenNetto.Betrag), Read(Mwst), Read(RechEingangbetrag.Betrag),
                   Read(AufmassBetrag.Betrag), Read(Abzuege1Netto.Betrag), Read(Abzuege1Brutto.Betrag),
                   Read(Rechnungsbetrag.Betrag), Read(Abzuege2Netto.Betrag), Read(Abzuege2Brutto.Betrag),
                   Read(Rundung.Betrag), Read(AnzuweisenNetto.Betrag), Read(AnzuweisenBrutto.Betrag),
                   Read(AnzuweisenSkonto.Betrag), Read(AnzuweisenSkontoBrutto.Betrag)});
}

std::string t_Rechnung_3200::ToString() const {
    return Header.AsString() + '\t' +
           Format("ID: %d\tIdVertrag: %d\tRechnungstyp: %s\tZahlungstyp: %s\tKzStorno %d\tKzNettoEingabe: %d\t"
                  "GewaehrEndeAlt %dGwlEinheitAlt: %s\tRechnungsdatum: %d\tRechnungseingangsdatum: %d\t"
                  "Pruefdatum: %d\tDatum: %d",
                  {Read(ID), Read(IdVertrag), Text(Rechnungstyp), Text(Zahlungstyp), Ord(KzStorno),
                   Ord(KzNettoEingabe), Read(GewaehrEndeAlt), Text(GwlEinheitAlt), Read(Rechnungsdatum),
                   Read(Rechnungseingangsdatum), Read(Pruefdatum), Read(Datum)});
}

std::string t_Bieter_DB_VERSION_3100::FieldNames(char separator) {
    return Join({"ID", "IDLv", "Bietername", "USt", "SummeBrutto", "Status", "SummeUngeprueft", "Summe",
                 "NachlassProz", "NachlassAbs", "SummeNachNL", "SummePsch"},
                separator);
}

std::string t_Bieter_DB_VERSION_3100::ToString(char separator) const {
    // The state column comes before the gross sum, the other way round than the captions.
    std::string state = "<";
    // The state reads <Incomplete>, <Blanko>, <Incomplete, Blanko> or, with nothing set, <>. The
    // comma is fixed, so with ',' as separator a bidder with both states splits into an extra
    // column.
    if (Status.Contains(bidsIncomplete)) {
        state += "Incomplete";
        if (Status.Contains(bidsBlanko)) state += ", Blanko";
    } else if (Status.Contains(bidsBlanko)) {
        state += "Blanko";
    }
    state += '>';
    const std::string format = Join({"%.11d", "%.11d", "%s", "%7.3f", "%s", "%7.3f", "%7.3f", "%7.3f", "%7.3f",
                                     "%7.3f", "%7.3f", "%7.3f"},
                                    separator);
    return Format(format, {Read(ID), Read(IDLv), Text(Bietername), Read(USt), state, Read(SummeBrutto.Betrag),
                           Read(SummeUngeprueft.Betrag), Read(Summe.Betrag), Read(NachlassProz),
                           Read(NachlassAbs.Betrag), Read(SummeNachNL.Betrag), Read(SummePsch.Betrag)});
}

std::string t_Aufmass_DB_VERSION_3000::FieldNames(char separator) {
    return Join({"ID", "IDLvBeschr", "IdVertrag", "IdRechnung", "IstMenge", "AbrechnungsEP", "IdAufmassHeader",
                 "IstProzent", "aktiv", "AufmassNr"},
                separator);
}

std::string t_Aufmass_DB_VERSION_3000::ToString(char separator) const {
    const std::string format =
        Join({"%.10d", "%.10d", "%.10d", "%.10d", "%7.5f", "%7.5f", "%10d", "%7.3f", "%s", "%s"}, separator);
    return Format(format, {Read(ID), Read(IDLvBeschr), Read(IdVertrag), Read(IdRechnung), Read(IstMenge),
                           Read(AbrechnungsEP.Betrag), Read(IdAufmassHeader), Read(IstProzent), FalseTrue(aktiv),
                           Text(AufmassNr)});
}

std::string t_Abzug::FieldNames(char separator) {
    // The literal is split behind \x96 because the following 'f' is a hex digit and would
    // otherwise be read as part of the escape.
    return Join({"ID", "IDBezug", "KzBezug", "Rechnungstyp_oder_\xC3\x96" "ffnungslimit",
                 "AbzugBetrag_oder_Nischenlimit", "KzBruttoNetto", "Typ", "SubTyp"},
                separator);
}

std::string t_Abzug::ToString(char separator) const {
    // The letter selects which reading of the shared bytes is printed. An 'R' line fills the eight
    // columns, a 'T' line just the first five, with the two limits in columns 4 and 5.
    if (KzBezug == 'R') {
        const std::string format = Join({"%.11d", "%.11d", "%s", "%s", "%7.3f", "%s", "%s", "%s"}, separator);
        return Format(format, {Read(ID), Read(IDBezug), Text(KzBezug), Text(Rechnungstyp), Read(AbzugBetrag.Betrag),
                               Text(KzBruttoNetto), Text(Typ), Text(SubTyp)});
    }
    if (KzBezug == 'T') {
        const std::string format = Join({"%.11d", "%.11d", "%s", "%7.3f", "%7.3f"}, separator);
        return Format(format, {Read(ID), Read(IDBezug), Text(KzBezug), OpeningLimit(), NicheLimit()});
    }
    return {};
}

std::string t_Bauteil_3000::FieldNames(char separator) {
    return Join({"Id", "ZuBt", "SzPrj", "SzBt", "KzListe", "KzLevel", "IdBeschr", "Code", "Menge", "EP", "GP.Betrag",
                 "KGr1", "KGr2", "KGr3", "GUID"},
                separator);
}

std::string t_Bauteil_3000::ToString(char separator) const {
    // The three cost-group columns are the first three catalogue assignment codes.
    const std::string format = Join({"%5d", "%5d", "%5d", "%5d", "%5s", "%5s", "%5d", "%10s", "%7.3f", "%7.3f",
                                     "%7.3f", "%5s", "%5s", "%5s", "%32s", ""},
                                    separator);
    return Format(format, {Read(ID), Read(ZuBT), Read(SzPrj), Read(SzBT), Text(KzListe), Text(KzLevel),
                           Read(IdBeschr), Text(Code), Read(Menge), Read(EP.Betrag), Read(GP.Betrag),
                           Text(CtlgAssignCode1), Text(CtlgAssignCode2), Text(CtlgAssignCode3),
                           GUIDToString(Read(UniqueID))});
}

std::string t_Teilmenge_201501::FieldNames(char separator) {
    return Join({"ID", "IdLVBeschr", "SzLVBeschr", "IdBT", "SzBT", "IdLkt", "SzLkt", "IdCAD", "SzCad", "Bedarf",
                 "KzNachtrag", "KzEntfaellt", "GP.Betrag"},
                separator);
}

std::string t_Teilmenge_201501::ToString(char separator) const {
    const std::string format = Join({"%.10d", "%.10d", "%.5d", "%.10d", "%.5d", "%.10d", "%.5d", "%.5d, %.10d)",
                                     "%.5d", "%s", "%s", "%s", "%7.3f"},
                                    separator);
    // The IdCAD column takes two values, application and entity, so the 13 columns need 14
    // arguments.
    return Format(format, {Read(ID), Read(IdLVBeschr), Read(SzLVBeschr), Read(IdBT), Read(SzBT), Read(IdLkt),
                           Read(SzLkt), Read(IdCAD.IdCadApp), Read(IdCAD.IdEntity), Read(SzCad), Text(Bedarf),
                           FalseTrue(KzNachtrag), FalseTrue(KzEntfaellt), Read(GP.Betrag)});
}

std::string t_AufmassHeader_3300::FieldNames(char separator) {
    return LayoutFieldNames(LayoutOf<t_AufmassHeader_3300>(), separator);
}

std::string t_AufmassHeader_3300::AsString(char separator) const {
    return LayoutFieldValues(LayoutOf<t_AufmassHeader_3300>(), this, sizeof *this, separator);
}

std::string t_AufmassHeader_3300::ToString() const {
    return Header.AsString() + '\t' +
           Format("ID: %d\tIdLv: %d\tSzLv: %d\tIdRechnung: %d\tDatum: %d\tBearbeiter: %s\tPruefer: %s\t"
                  "Bezeichnung: %s\tKommentar: %s\tKonto: %s\tAufmassNr: %s\tAufmassGesamt: (%s)\taktiv: %d\t"
                  "AufmassAktuell: (%s)",
                  {Read(ID), Read(IdLv), Read(SzLv), Read(IdRechnung), Read(Datum), Text(Bearbeiter), Text(Pruefer),
                   Text(Bezeichnung), Text(Kommentar), Text(Konto), Text(AufmassNr),
                   ::AsString(AufmassGesamt, '\t'), Ord(aktiv), ::AsString(AufmassAktuell, '\t')});
}
