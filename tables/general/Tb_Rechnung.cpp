/*
 * Describes the invoice table to the generic table layer and supplies the rules that go beyond it.
 * The constant tables hold keys, defaults, checks, the conversion of old rows and the dependants
 * handled on deletion; Spec bundles them for the base class. On saving, ValidateRecordBeforeUpdate
 * derives net deductions and the gross discount amount from the tax rate before the inherited
 * validation sees the record. Old rows go through byte-level conversion steps that apply the same
 * net and gross arithmetic, and ConvertRecord then stamps them with the current version and
 * length.
 */
#include "tables/general/Tb_Rechnung.h"

#include "foundation/YGlobals.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"
#include "tables/general/Tb_Vertrag.h"

#include <cstring>

namespace {
using R = t_Rechnung_3200;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IdVertrag), NIM_KEY_WORD(R, SzVertrag)};
constexpr TKeyPart kKey3[] = {NIM_KEY_INT(R, IdProjekt), NIM_KEY_INT(R, IdLv), NIM_KEY_WORD(R, SzLv)};
constexpr TKeyPart kKey4[] = {NIM_KEY_INT(R, IdLv), NIM_KEY_WORD(R, SzLv)};
constexpr TKeyPart kKey5[] = {NIM_KEY_INT(R, Sort)};
// Index '4' uses the last two parts of the key of index '3', so the invoices of an LV can be
// reached without knowing the project. The dump relies on that order.
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}, {'4', kKey4}, {'5', kKey5}};

// Every amount starts with currency -1 (the layout knows them).
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId),
    NIM_DEFAULT(R, IdVertrag, NoId),
    NIM_DEFAULT(R, IdLv, NoId),
    NIM_DEFAULT(R, IdProjekt, NoId),
    NIM_DEFAULT(R, Sort, NoId),
    NIM_DEFAULT(R, SzLv, 65534),
    NIM_DEFAULT(R, SzVertrag, 65534),
    NIM_DEFAULT(R, Rechnungstyp, ' '),
    NIM_DEFAULT(R, Zahlungstyp, ' '),
    DefaultAt(offsetof(R, CashDiscount) + 0 * sizeof(TCashDiscount) + 12, 1, cddtCalendarDays),
    DefaultAt(offsetof(R, CashDiscount) + 1 * sizeof(TCashDiscount) + 12, 1, cddtCalendarDays),
    DefaultAt(offsetof(R, CashDiscount) + 2 * sizeof(TCashDiscount) + 12, 1, cddtCalendarDays),
    DefaultAt(offsetof(R, CalcDataVersion), 1, kNewInvoiceCalcVersion),
};

// Amounts the save leaves alone or fills by their own rule.
constexpr uint16_t kOwnRuleAmounts[] = {offsetof(R, BereitsAngewiesenNetto), offsetof(R, Abzuege1Netto),
                                        offsetof(R, Abzuege2Netto), offsetof(R, AnzuweisenSkontoBrutto)};

// The domains have to cover what the table itself writes: the blank default of Rechnungstyp and
// Zahlungstyp, and the 'A' or 'B' that InitRecord puts into RechModul.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_FOREIGN(R, IdVertrag, "IdVertrag", NoId, dfLvEx, "TTbVertrag"),
    NIM_CHECK_DOMAIN(R, Rechnungstyp, "Rechnungstyp", ' ',
                     "R=RECHNUNG,T=TEILRECHNUNG,U=TEILSCHLUSSRECHNUNG,A=AKONTOFORDERUNG,S=SCHLUSSRECHNUNG,"
                     "Z=ZAHLUNGSAUFFORDERUNG,E=ABSCHLUSSZAHLUNG,G=GEWAEHRFREIGABE"),
    NIM_CHECK_DOMAIN(R, Zahlungstyp, "Zahlungstyp", ' ', ""),
    NIM_CHECK_FOREIGN(R, IdLv, "IdLv", NoId, dfLV, "TTbLV"),
    NIM_CHECK_FOREIGN(R, IdProjekt, "IdProjekt", NoId, dfYProjekt, "TTbYProjekt"),
    NIM_CHECK_DOMAIN(R, RechModul, "RechModul", ' ', "A=RM_NIMBRA, B=RM_KESTOR"),
};

// ---- Conversion of rows stored before 807 (5-byte core header: every field 43 bytes earlier) ----

constexpr uint16_t kOldMwst = 60, kOldAbzuege1Netto = 1054, kOldAbzuege2Netto = 1064, kOldAnzuweisenSkontoBrutto = 1206;
// The conversion steps address bytes by bare numbers in the old layout, and this ties them to the
// current record. Once the header grows by 43 bytes, a field at old offset 1074 (CashDiscount)
// lies at 1117. Moving a field in the record stops the build here instead of letting old rows be
// converted into the wrong places.
static_assert(offsetof(R, Mwst) - 43 == kOldMwst && offsetof(R, Abzuege1Netto) - 43 == kOldAbzuege1Netto &&
              offsetof(R, Abzuege2Netto) - 43 == kOldAbzuege2Netto &&
              offsetof(R, AnzuweisenSkontoBrutto) - 43 == kOldAnzuweisenSkontoBrutto &&
              offsetof(R, Abzuege1Brutto) - 43 == 128 && offsetof(R, Abzuege2Brutto) - 43 == 138 &&
              offsetof(R, CashDiscount) - 43 == 1074 && offsetof(R, xSkonto) - 43 == 336 &&
              offsetof(R, RechnungsNr) - 43 == 1125 && offsetof(R, AnzuweisenSkonto) - 43 == 379 &&
              offsetof(R, FreigabeNr) - 43 == 973 && offsetof(R, RechEingangbetragBrutto) - 43 == 963 &&
              offsetof(R, BudgetDept) - 43 == 451 && offsetof(R, BookingNo) - 43 == 707 &&
              offsetof(R, ServiceProvisionStartDate) - 43 == 439 && sizeof(R) - 43 == 1221);

// 1 + Mwst / 100 of the row being converted.
double GrossFactor(const TConvertContext& c) {
    // Reads the rate from the row as converted so far. With Mwst 20 the factor is 1.2; a row too
    // short to hold the rate counts as 0 percent, which gives 1 and leaves amounts unchanged.
    double mwst = 0;
    if (kOldMwst + sizeof mwst <= c.New.size()) std::memcpy(&mwst, c.New.data() + kOldMwst, sizeof mwst);
    return mwst / 100 + 1;
}
void ScaleAmount(TConvertContext& c, uint16_t at, double factor, bool divide) {
    // An amount that does not lie fully inside the row is left alone. The value is copied out and
    // back because old offsets such as 1054 are not aligned for a double.
    if (at + sizeof(double) > c.New.size()) return;
    double amount;
    std::memcpy(&amount, c.New.data() + at, sizeof amount);
    amount = divide ? amount / factor : amount * factor;
    std::memcpy(c.New.data() + at, &amount, sizeof amount);
}
// Expects the gross deductions to have been copied to the net positions already; in kTo803 it
// therefore stands after the two copies. With 20 percent, 120 becomes 120 / 1.2 = 100. Only the
// eight bytes of the number change, and the currency behind it stays as copied.
void NetDeductions(TConvertContext& c) {
    const double f = GrossFactor(c);
    ScaleAmount(c, kOldAbzuege1Netto, f, true);
    ScaleAmount(c, kOldAbzuege2Netto, f, true);
}
void GrossDiscountAmount(TConvertContext& c) { ScaleAmount(c, kOldAnzuweisenSkontoBrutto, GrossFactor(c), false); }

// The closing ConvertZero of each step ends exactly at the row length that kConversions gives for
// it: here 344 + 129 = 473. A change to one of the two numbers needs the other adjusted.
constexpr TConvertAction kTo759[] = {ConvertSet(TConvertOp::SetDouble, 336, -1), ConvertZero(344, 129)};
constexpr TConvertAction kTo763[] = {ConvertSet(TConvertOp::SetByte, 368, 0), ConvertSet(TConvertOp::SetByte, 369, 0),
                                     ConvertZero(370, 105)};
// Carries a whole amount over, eight bytes of number and two of currency, from 120 to 372;
// clearing starts right behind it at 382, and 382 + 95 = 477.
constexpr TConvertAction kTo788[] = {ConvertCopy(120, 372, 10), ConvertZero(382, 95)};
// The Word at 390 takes the one at 380 before the 10 bytes from 382 move to 392, so their last two
// bytes (400) are that Word.
constexpr TConvertAction kTo795[] = {
    ConvertCopy(380, 390, 2), ConvertCopy(382, 392, 8),   ConvertCopy(380, 400, 2),
    ConvertSet(TConvertOp::SetDouble, 402, 0), ConvertCopy(380, 410, 2),
    ConvertSet(TConvertOp::SetDouble, 412, 0), ConvertCopy(380, 420, 2),
    ConvertSet(TConvertOp::SetDouble, 422, 0), ConvertCopy(380, 430, 2),
    ConvertZero(432, 45),
};
// Builds an amount of zero at 429 whose currency, at 437, is taken from the one at 377. The row
// becomes shorter than in the step before: 439 + 35 = 474.
constexpr TConvertAction kTo801[] = {ConvertSet(TConvertOp::SetDouble, 429, 0), ConvertCopy(377, 437, 2), ConvertZero(439, 35)};
// The text has to be copied from 344 to 973 before the 21 bytes at 344 are cleared, or the release
// number would be lost. With its length byte it takes 81 bytes, 973 to 1053, so the final clearing
// starts at 1054 and ends at 1061.
constexpr TConvertAction kTo802[] = {
    ConvertSet(TConvertOp::SetInt, 439, 0), ConvertSet(TConvertOp::SetInt, 443, 0), ConvertSet(TConvertOp::SetInt, 447, 0),
    ConvertSet(TConvertOp::SetByte, 451, 0), ConvertSet(TConvertOp::SetByte, 707, 0),
    ConvertSet(TConvertOp::SetDouble, 963, 0), ConvertSet(TConvertOp::SetWord, 971, -1),
    ConvertText(344, 973, 80),  // the release number, its stored length cut to the field and the row
    ConvertZero(344, 21),       ConvertZero(1054, 7),
};
// Cash discounts: the old discount rate is the first of three entries counted in calendar days.
constexpr TConvertAction kTo803[] = {
    ConvertCopy(128, kOldAbzuege1Netto, 10),
    ConvertCopy(138, kOldAbzuege2Netto, 10),
    ConvertCode(NetDeductions),
    ConvertCopy(336, 1074, 8),
    ConvertSet(TConvertOp::SetInt, 1082, 0),
    ConvertSet(TConvertOp::SetByte, 1086, cddtCalendarDays),
    ConvertSet(TConvertOp::SetInt, 1087, 0),
    ConvertSet(TConvertOp::SetDouble, 1091, 0),
    ConvertSet(TConvertOp::SetInt, 1099, 0),
    ConvertSet(TConvertOp::SetByte, 1103, cddtCalendarDays),
    ConvertSet(TConvertOp::SetInt, 1104, 0),
    ConvertSet(TConvertOp::SetDouble, 1108, 0),
    ConvertSet(TConvertOp::SetInt, 1116, 0),
    ConvertSet(TConvertOp::SetByte, 1120, cddtCalendarDays),
    ConvertSet(TConvertOp::SetInt, 1121, 0),
    ConvertText(17, 1125, 80),  // the invoice number
    ConvertSet(TConvertOp::SetInt, 17, 0),
    ConvertSet(TConvertOp::SetByte, 21, 0),
    ConvertZero(28, 10),
    ConvertZero(1206, 7),
};
// First copies the net discount amount with its currency from 379, then multiplies the copy, so
// the net amount at 379 stays as it was. At 20 percent a net 100 becomes 120 at 1206.
constexpr TConvertAction kTo805[] = {ConvertCopy(379, kOldAnzuweisenSkontoBrutto, 10), ConvertCode(GrossDiscountAmount),
                                     ConvertZero(1216, 5)};

// The order matters, since later steps read what earlier ones have placed: 803 takes its first
// discount rate from 336, which 759 sets to -1 for older rows. New steps belong at the end, with
// ascending versions.
constexpr TConvertStep kConversions[] = {
    {759, TConvertWhen::BelowAndBelowDbVersion, 473, TConvertBase::Keep, kTo759},
    {763, TConvertWhen::BelowAndBelowDbVersion, 475, TConvertBase::Keep, kTo763},
    {788, TConvertWhen::BelowAndBelowDbVersion, 477, TConvertBase::Keep, kTo788},
    {795, TConvertWhen::BelowAndBelowDbVersion, 477, TConvertBase::Keep, kTo795},
    {801, TConvertWhen::BelowAndBelowDbVersion, 474, TConvertBase::Keep, kTo801},
    {802, TConvertWhen::BelowAndBelowDbVersion, 1061, TConvertBase::Keep, kTo802, true, 1061},
    {803, TConvertWhen::BelowAndBelowDbVersion, 1213, TConvertBase::Keep, kTo803, true, 1213},
    {805, TConvertWhen::BelowAndBelowDbVersion, 1221, TConvertBase::Keep, kTo805, true, 1221},
};

constexpr int kStampUpTo = 810;
// Given in ConvertRecord to each row up to 810, including those for which no step above applies.
constexpr uint16_t kStampVersion = 811;

// Dependants, keyed by the row's id.
constexpr TKeyPart kById[] = {NIM_KEY_INT(R, ID)};
// The 'R' stands in front of the id here but behind it in kTexts, because each key has to follow
// the part order of the dependant's own index; swapping them would address other rows.
constexpr TKeyPart kDeductions[] = {KeyConst('R'), NIM_KEY_INT(R, ID)};
constexpr TKeyPart kTexts[] = {NIM_KEY_INT(R, ID), KeyConst('R')};
// Deductions and texts are deleted with the invoice, while the other three kinds of rows are only
// unlinked from it. The digit names the index of the dependant table that the key is built for,
// not an index of this table.
constexpr TCascadeStep kCascade[] = {
    {TDeleteRoutineId::DeleteAbzugRecs, '2', kDeductions, kProjectFolder},
    {TDeleteRoutineId::DeleteTexteRecs, '1', kTexts, kProjectFolder},
    {TDeleteRoutineId::UnlinkAufmassHeaderRecs, '3', kById, kProjectFolder},
    {TDeleteRoutineId::UnlinkAufmassRecs, '4', kById, kProjectFolder, {}, 'R'},
    {TDeleteRoutineId::UnlinkRebAnsatzRecs, '4', kById, kProjectFolder},
};

// The dump: the caption line, then one line per invoice in the order of index '4'.
const TRecordTexts kDumpTexts{&R::FieldNames, [](const void* record, char separator) {
                                   return static_cast<const R*>(record)->ToSeparatorString(separator);
                               }};

// Only an open currency (-1) is filled. Without a currency to offer it stays -1, so a later save
// can still fill it.
void FillCurrency(t_WaeBetrag& amount, const std::optional<int16_t>& currency) {
    if (amount.IdWaehrung == -1 && currency) amount.IdWaehrung = *currency;
}
}  // namespace

// AmountsKeptOnSave has to match ValidateRecordBeforeUpdate: three of the amounts listed there are
// filled by that method, and BereitsAngewiesenNetto is left as the caller set it.
const TTableSpec& TTbRechnung::Spec() {
    static const TTableSpec spec{.ClassName = "TTbRechnung",
                                 .DbKind = dfLvEx,
                                 .TableLetter = 'F',
                                 .DbRecLen = kLvExDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .AmountsKeptOnSave = kOwnRuleAmounts,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimRechnungRecord,
                                 .CheckAsksPredecessor = true,
                                 .Conversions = kConversions,
                                 .CurrencyPass = true,
                                 .Cascade = kCascade,
                                 .DumpTexts = &kDumpTexts,
                                 .DumpFilterIndex = '4'};
    return spec;
}

void TTbRechnung::InitRecord(void* record) {
    TSpecTable::InitRecord(record);
    // Depends on the running program and so cannot be a constant default. It follows the inherited
    // call, which initialises the record first.
    static_cast<R*>(record)->RechModul = ProgramKind == static_cast<uint8_t>(t_Modul::Kestor) ? 'B' : 'A';
}

bool TTbRechnung::ValidateRecordBeforeUpdate(void* record) {
    auto* r = static_cast<R*>(record);
    const std::optional<int16_t> currency = PathCurrency();
    const double f = r->Mwst / 100 + 1;
    // Works on local copies because the record's fields are not aligned: Abzuege1Netto lies at
    // 1054 + 43 = 1097. The results are written back together at the end.
    t_WaeBetrag net1 = r->Abzuege1Netto, net2 = r->Abzuege2Netto, discount = r->AnzuweisenSkontoBrutto;
    // Above this calculation version the net deductions are the entered values, and only one whose
    // currency is still open is set to 0. Up to it the gross deductions lead, and both net amounts
    // are recomputed on each save: a gross 120 at 20 percent gives 100, whatever the net field
    // held.
    if (r->CalcDataVersion[0] > kGrossDeductionsVersion) {
        for (t_WaeBetrag* net : {&net1, &net2})
            if (net->IdWaehrung == -1) {
                FillCurrency(*net, currency);
                net->Betrag = 0;
            }
    } else {
        const t_WaeBetrag gross1 = r->Abzuege1Brutto, gross2 = r->Abzuege2Brutto;
        FillCurrency(net1, currency);
        FillCurrency(net2, currency);
        net1.Betrag = gross1.Betrag / f;
        net2.Betrag = gross2.Betrag / f;
    }
    // An open currency marks an amount that has not been determined yet. Once it has a currency,
    // the gross discount is kept, even if the net amount or the tax rate changes later.
    if (discount.IdWaehrung == -1) {
        FillCurrency(discount, currency);
        const t_WaeBetrag net = r->AnzuweisenSkonto;
        discount.Betrag = net.Betrag * f;
    }
    r->Abzuege1Netto = net1;
    r->Abzuege2Netto = net2;
    r->AnzuweisenSkontoBrutto = discount;
    // Comes last so that the inherited validation works on the derived amounts.
    return TSpecTable::ValidateRecordBeforeUpdate(record);
}

bool TTbRechnung::ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) {
    const bool inherited = TSpecTable::ConvertRecord(version, oldRecord, newRecord);
    // A failed conversion is passed on without a stamp, and a row already at 811 keeps its version
    // and length. A row at 810 becomes 811 with the full 1221 + 43 = 1264 bytes.
    if (!inherited || version > kStampUpTo) return inherited;
    newRecord.SetVersion(kStampVersion);
    newRecord.SetRecLen(sizeof(R));
    return true;
}

std::string TTbRechnung::CurrentRecordToString() {
    std::string text = ClassName() + "\t";
    // The size is tested before the cast because the current buffer may be smaller than a full
    // record; in that case only the class name and the tab are returned.
    if (GetDbRecord() && CurrentBufferSize() >= sizeof(R)) text += static_cast<const R*>(GetDbRecord())->ToString();
    return text;
}

bool DeleteRechnungRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbRechnung>(TDeleteRoutineId::DeleteRechnungRecs, {}, index, key,
                                      DeleteWithDocuments('Q', 'w', 'x'));
}
