/*
 * Describes the contract table to the generic TSpecTable code as constant data and adds in code
 * what such data cannot express. Spec() gathers the keys, defaults, checks, conversion steps and
 * delete cascade into one object. Both validation overrides call ApplyWarrantyUnitRule, so reads
 * and saves settle the warranty unit alike. An old row goes through the inherited conversion first
 * and is then stamped by ConvertRecord. DeleteVertragRecs supplies the row delete that removes a
 * contract's documents before the contract itself.
 */
#include "tables/general/Tb_Vertrag.h"

#include "tables/ActiveProject.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"

#include <cmath>
#include <cstring>

namespace {
using R = t_Vertrag_3300;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IdLv), NIM_KEY_WORD(R, SzLv)};
constexpr TKeyPart kKey3[] = {NIM_KEY_INT(R, IdProjekt), NIM_KEY_INT(R, IdLv), NIM_KEY_WORD(R, SzLv)};
constexpr TKeyPart kKey4[] = {NIM_KEY_INT(R, Sz)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}, {'4', kKey4}};

// The eleven amounts start with currency -1 (the layout knows them); the sort numbers of a new
// contract start below the Word's none value.
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId),
    NIM_DEFAULT(R, Sz, NoId),
    NIM_DEFAULT(R, IdProjekt, NoId),
    NIM_DEFAULT(R, IdLv, NoId),
    NIM_DEFAULT(R, IdFormularsatz, NoId),
    NIM_DEFAULT(R, IdHauptauftrag, NoId),
    NIM_DEFAULT(R, IdAdresse, NoId),
    NIM_DEFAULT(R, IdBieter, NoId),
    NIM_DEFAULT(R, SzProjekt, 65534),
    NIM_DEFAULT(R, SzLv, 65534),
    NIM_DEFAULT(R, IdWaehrung, -1),
    NIM_DEFAULT(R, Auftragsart, ' '),
    NIM_DEFAULT(R, RechLegung, 'S'),
    NIM_DEFAULT(R, Kumulativ, 1),
    NIM_DEFAULT(R, SRKumulativ, 1),
    NIM_DEFAULT(R, BasisForBrutto, ' '),
    NIM_DEFAULT_TEXT(R, GwlEinheit, kWarrantyMonths),
    DefaultAt(offsetof(R, CashDiscount) + 0 * sizeof(TCashDiscount) + 12, 1, cddtCalendarDays),
    DefaultAt(offsetof(R, CashDiscount) + 1 * sizeof(TCashDiscount) + 12, 1, cddtCalendarDays),
    DefaultAt(offsetof(R, CashDiscount) + 2 * sizeof(TCashDiscount) + 12, 1, cddtCalendarDays),
};
// The 12 in the defaults above is the offset of TypeOfDays inside an entry; a changed entry layout
// stops the build here instead of letting the default land on another byte.
static_assert(offsetof(TCashDiscount, CashDiscDays) + offsetof(TCashDiscDays, TypeOfDays) == 12);

// A save fills an empty unit even when the duration is 0, a case ApplyWarrantyUnitRule leaves
// alone.
constexpr TSaveRule kSaveRules[] = {NIM_SAVE_TEXT(R, GwlEinheit, kWarrantyMonths)};

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_FOREIGN(R, IdProjekt, "IdProjekt", NoId, dfYProjekt, "TTbYProjekt"),
    NIM_CHECK_FOREIGN(R, IdLv, "IdLv", NoId, dfLV, "TTbLV"),
    NIM_CHECK_FOREIGN(R, IdFormularsatz, "IdFormularsatz", NoId, dfRv, "TTbFormular"),
    NIM_CHECK_FOREIGN(R, IdHauptauftrag, "IdHauptauftrag", NoId, dfLvEx, "TTbVertrag"),
    NIM_CHECK_DOMAIN_OF_LIST(R, Auftragsart, "Auftragsart", ' ', "H=Hauptauftrag,N=Nachauftrag", "Auftrag"),
    NIM_CHECK_DOMAIN(R, RechLegung, "RechLegung", 'S', "R=Rechnung, T=Teilrechnung, S=Schlu\xDF" "rechnung"),
    NIM_CHECK_DOMAIN(R, BasisForBrutto, "BasisForBrutto", ' ', "V=Vergabe,N=Nachlass, P=Pauschal"),
};

// ---- Conversion of rows stored before 807 (5-byte core header: every field 43 bytes earlier) ----

constexpr uint16_t kOldXSkonto = 175, kOldXSkontofrist = 183, kOldGwlEinheit = 281, kOldCashDiscount = 478;
constexpr uint16_t kOld795Amount = 380, kOld795Currency = 388;
// Ties the old offsets to the current record: xSkonto lies at 175 in an old row and at 218 today,
// 43 bytes later. Moving one of these fields in the record stops the build.
static_assert(offsetof(R, xSkonto) - 43 == kOldXSkonto && offsetof(R, xSkontofrist) - 43 == kOldXSkontofrist &&
              offsetof(R, GwlEinheit) - 43 == kOldGwlEinheit && offsetof(R, CashDiscount) - 43 == kOldCashDiscount);

// Copies bytes because fields may lie unaligned, such as the double at 175. A value that does not
// fit in whole reads as zero: that double needs a row of at least 183 bytes.
template <class V>
V LoadAt(const std::vector<uint8_t>& r, size_t at) {
    V v{};
    if (at + sizeof v <= r.size()) std::memcpy(&v, r.data() + at, sizeof v);
    return v;
}
// A value that would cross the row's end is dropped whole, so the row never grows and no half
// value is written.
template <class V>
void StoreAt(std::vector<uint8_t>& r, size_t at, V v) {
    if (at + sizeof v <= r.size()) std::memcpy(r.data() + at, &v, sizeof v);
}

// An amount too small to be one (or not a number) is 0 in the folder's currency.
void ClearTinyAmount(TConvertContext& c) {
    const double amount = LoadAt<double>(c.New, kOld795Amount);
    // NaN needs its own test: a comparison with it is false, so the size test alone would let it
    // through.
    if (std::isnan(amount) || std::fabs(amount) < 1e-8) {
        StoreAt(c.New, kOld795Amount, 0.0);
        StoreAt(c.New, kOld795Currency, c.PathCurrency());
    }
}

// The warranty unit "Months" where it is empty; the old cash discount becomes the first of three
// entries counted in calendar days.
void CashDiscountsAndWarrantyUnit(TConvertContext& c) {
    // The unit is stored as a length byte and its characters: an empty one gets 6 at 281 and
    // "Months" at 282 to 287. The row is indexed directly, without the length test of StoreAt, so
    // it must hold at least 288 bytes here.
    if (c.New[kOldGwlEinheit] == 0) {
        const size_t n = std::strlen(kWarrantyMonths);
        c.New[kOldGwlEinheit] = static_cast<uint8_t>(n);
        std::memcpy(c.New.data() + kOldGwlEinheit + 1, kWarrantyMonths, n);
    }
    // The two entries without old data still get the calendar-day type, matching what kDefaults
    // gives a new contract.
    for (size_t i = 0; i < 3; ++i) {
        const size_t at = kOldCashDiscount + i * sizeof(TCashDiscount);
        TCashDiscount entry{};
        entry.CashDiscDays.TypeOfDays = cddtCalendarDays;
        if (i == 0) {
            entry.DiscountPcnt = LoadAt<double>(c.New, kOldXSkonto);
            entry.CashDiscDays.Days = LoadAt<uint16_t>(c.New, kOldXSkontofrist);
        }
        StoreAt(c.New, at, entry);
    }
}

constexpr TConvertAction kTo715[] = {ConvertSet(TConvertOp::SetWord, 218, 0)};
// 220 + 61 = 281 and 281 + 7 = 288, the length of step 722. The seven bytes at 281 are the
// warranty unit; its zero length byte marks it as empty, which step 803 later turns into "Months".
constexpr TConvertAction kTo722[] = {ConvertZero(220, 61), ConvertZero(281, 7)};
// 288 + 41 + 41 = 370; two doubles reach 386 and the two-byte currency ends at 388, the length of
// step 748.
constexpr TConvertAction kTo748[] = {ConvertZero(288, 41), ConvertZero(329, 41), ConvertSet(TConvertOp::SetDouble, 370, 0),
                                     ConvertSet(TConvertOp::SetDouble, 378, 0), {TConvertOp::Currency, 0, 386}};
constexpr TConvertAction kTo754[] = {ConvertSet(TConvertOp::SetByte, 388, 0)};
constexpr TConvertAction kTo758[] = {ConvertSet(TConvertOp::SetByte, 389, 1), ConvertSet(TConvertOp::SetByte, 390, 1)};
constexpr TConvertAction kTo759[] = {ConvertZero(396, 129)};
// The row shrinks from 525 to 522 bytes in this step, so the cleared tail ends at 431 + 91 = 522.
constexpr TConvertAction kTo788[] = {ConvertSet(TConvertOp::SetDouble, 403, 0), ConvertZero(431, 91)};
// Each amount takes 8 bytes and its currency 2: 411 and 419, then 421 and 429. The tail from 431
// stays cleared until step 793 puts the next pair there.
constexpr TConvertAction kTo792[] = {ConvertSet(TConvertOp::SetDouble, 411, 0), {TConvertOp::Currency, 0, 419},
                                     ConvertSet(TConvertOp::SetDouble, 421, 0), {TConvertOp::Currency, 0, 429},
                                     ConvertZero(431, 91)};
constexpr TConvertAction kTo793[] = {ConvertSet(TConvertOp::SetDouble, 431, 0), {TConvertOp::Currency, 0, 439},
                                     ConvertSet(TConvertOp::SetByte, 441, 0), ConvertSet(TConvertOp::SetByte, 442, 0),
                                     ConvertZero(443, 79)};
constexpr TConvertAction kTo795[] = {
    ConvertCode(ClearTinyAmount),
    ConvertSet(TConvertOp::SetByte, 441, ' '),
    ConvertSet(TConvertOp::SetByte, 442, 0),
    ConvertSet(TConvertOp::SetDouble, 444, 0),
    {TConvertOp::Currency, 0, 452},
    ConvertSet(TConvertOp::SetByte, 443, 0),
    ConvertSet(TConvertOp::SetDouble, 454, 0),
    {TConvertOp::Currency, 0, 462},
    ConvertSet(TConvertOp::SetDouble, 464, 0),
    {TConvertOp::Currency, 0, 472},
    ConvertZero(474, 49),
};
constexpr TConvertAction kTo802[] = {ConvertSet(TConvertOp::SetByte, 471, 0), ConvertSet(TConvertOp::SetByte, 472, 0),
                                     ConvertSet(TConvertOp::SetInt, 473, 0), ConvertSet(TConvertOp::SetByte, 477, 0),
                                     ConvertZero(478, 47)};
constexpr TConvertAction kTo803[] = {ConvertCode(CashDiscountsAndWarrantyUnit), ConvertZero(529, 44)};

// The steps stand in rising version order and build on one another: step 803 tests the unit that
// step 722 cleared. A row of version 750 skips the first three and starts at 754; one of version
// 805 takes none and is only stamped by ConvertRecord.
constexpr TConvertStep kConversions[] = {
    {715, TConvertWhen::Below, 220, TConvertBase::Keep, kTo715},
    {722, TConvertWhen::Below, 288, TConvertBase::Keep, kTo722},
    {748, TConvertWhen::Below, 388, TConvertBase::Keep, kTo748},
    {754, TConvertWhen::Below, 389, TConvertBase::Keep, kTo754},
    {758, TConvertWhen::Below, 396, TConvertBase::Keep, kTo758},
    {759, TConvertWhen::Below, 525, TConvertBase::Keep, kTo759},
    {788, TConvertWhen::Below, 522, TConvertBase::Keep, kTo788},
    {792, TConvertWhen::Below, 522, TConvertBase::Keep, kTo792},
    {793, TConvertWhen::Below, 522, TConvertBase::Keep, kTo793},
    {795, TConvertWhen::BelowAndBelowDbVersion, 523, TConvertBase::Keep, kTo795},
    {802, TConvertWhen::BelowAndBelowDbVersion, 525, TConvertBase::Keep, kTo802, true, 525},
    {803, TConvertWhen::BelowAndBelowDbVersion, 573, TConvertBase::Keep, kTo803},
};

// The stamp must lie above this limit: ConvertRecord empties the customer and supplier numbers of
// rows up to 811, and a row already at 812 keeps its own.
constexpr int kStampUpTo = 811;
constexpr uint16_t kStampVersion = 812;

// Dependants, keyed by the row's id.
constexpr TKeyPart kById[] = {NIM_KEY_INT(R, ID)};
constexpr TKeyPart kRemarks[] = {NIM_KEY_INT(R, ID), KeyConst('J')};
// The letter precedes the id here but follows it for the remarks; the two key shapes cannot be
// swapped.
constexpr TKeyPart kDeductions[] = {KeyConst('V'), NIM_KEY_INT(R, ID)};
constexpr TKeyPart kAwardReferences[] = {KeyConst('A'), KeyProjectText(ProjectIdentifier, 20), NIM_KEY_INT(R, ID)};
constexpr TKeyPart kContractReferences[] = {KeyConst('V'), KeyProjectText(ProjectIdentifier, 20), NIM_KEY_INT(R, ID)};
// The id alone is 11 of the 17 characters of the invoices' index '2', so invoices are found
// whatever their SzVertrag. Measurements stay and only lose their reference.
constexpr TCascadeStep kCascade[] = {
    {TDeleteRoutineId::UnlinkAufmassRecs, '3', kById, kProjectFolder, {}, 'V'},
    {TDeleteRoutineId::DeleteRechnungRecs, '2', kById, kProjectFolder},
    {TDeleteRoutineId::DeleteTexteRecs, '1', kRemarks, kProjectFolder},
    {TDeleteRoutineId::DeleteTextHeaderRecs, '2', kRemarks, kProjectFolder},
    {TDeleteRoutineId::DeleteAbzugRecs, '2', kDeductions, kProjectFolder},
    {TDeleteRoutineId::DeleteYAdrBezRecs, '1', kAwardReferences, kProjectFolder},
    {TDeleteRoutineId::DeleteYAdrBezRecs, '1', kContractReferences, kProjectFolder},
};
}  // namespace

const TTableSpec& TTbVertrag::Spec() {
    // Built once, on the first call; every later call returns the same object.
    static const TTableSpec spec{.ClassName = "TTbVertrag",
                                 .DbKind = dfLvEx,
                                 .TableLetter = 'E',
                                 .DbRecLen = kLvExDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .SaveRules = kSaveRules,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimVertragRecord,
                                 .CheckAsksPredecessor = true,
                                 .Conversions = kConversions,
                                 .CurrencyPass = true,
                                 .Cascade = kCascade};
    return spec;
}

// Only the unit changes, not the number: 12 "Years" becomes 12 "Months", 10 "Years" stays, and 0
// without a unit stays empty. A second run changes nothing more, so the rule can run on both read
// and save.
void ApplyWarrantyUnitRule(t_Vertrag_3300& contract) {
    const uint16_t years = contract.Gewaehrdauer;
    const std::string_view unit = contract.GwlEinheit.View();
    if (years > 10 && unit == kWarrantyYears)
        contract.GwlEinheit = kWarrantyMonths;
    else if (years != 0 && unit.empty())
        contract.GwlEinheit = kWarrantyMonths;
}

void TTbVertrag::DataMove(void* source, void* dest, char index, bool toCaller) {
    if (toCaller && source) {
        auto* basis = static_cast<uint8_t*>(source) + offsetof(R, BasisForBrutto);
        // Patched in the source buffer itself, before the inherited move copies it out. Rows on
        // their way into the table are left as they are.
        if (*basis == 0) *basis = ' ';
    }
    TSpecTable::DataMove(source, dest, index, toCaller);
}

bool TTbVertrag::ValidateRecordAfterRead(void* record) {
    // The table's own buffer may hold a row shorter than the record, which the rule must not
    // touch. Another buffer is not measured, so the caller must pass a full record.
    if (record && (record != GetDbRecord() || CurrentBufferSize() >= sizeof(R)))
        ApplyWarrantyUnitRule(*static_cast<R*>(record));
    return TSpecTable::ValidateRecordAfterRead(record);
}

bool TTbVertrag::ValidateRecordBeforeUpdate(void* record) {
    auto* r = static_cast<R*>(record);
    if (r->IdWaehrung == -1)
        if (const std::optional<int16_t> currency = PathCurrency()) r->IdWaehrung = *currency;
    // The answer is kept rather than returned at once, so the warranty rule runs even when the
    // inherited validation says no.
    const bool result = TSpecTable::ValidateRecordBeforeUpdate(record);
    ApplyWarrantyUnitRule(*r);
    return result;
}

bool TTbVertrag::ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) {
    const bool inherited = TSpecTable::ConvertRecord(version, oldRecord, newRecord);
    // A failed conversion and a row above 811 both leave here without a stamp.
    if (!inherited || version > kStampUpTo) return inherited;
    newRecord.SetVersion(kStampVersion);
    newRecord.SetRecLen(sizeof(R));
    auto* r = reinterpret_cast<R*>(newRecord.GetHeader());
    // Whole fields are zeroed, not just their first bytes, so no leftover bytes are stored with
    // the row.
    std::memset(&r->KundenNr, 0, sizeof r->KundenNr);
    std::memset(&r->LieferantenNr, 0, sizeof r->LieferantenNr);
    std::memset(&r->SizePadding, 0, sizeof r->SizePadding);
    return true;
}

std::string TTbVertrag::CurrentRecordToString() {
    std::string text = ClassName() + "\t";
    if (GetDbRecord() && CurrentBufferSize() >= sizeof(R)) text += static_cast<const R*>(GetDbRecord())->ToString();
    return text;
}

TRowDelete DeleteWithDocuments(char relation, char kind1, char kind2) {
    // Captured by value, because the returned function is called after this one has ended.
    return [relation, kind1, kind2](TStdTB& table, const std::string& rowKey) {
        TDeleteArgs documents;
        documents.Kind1 = kind1;
        documents.Kind2 = kind2;
        // When the documents cannot be deleted the row stays, so its id still leads to them.
        if (!CallDeleteRoutine(TDeleteRoutineId::DeleteDokumentRecs, '2', rowKey + relation, documents)) return false;
        return table.DeleteRec('1', rowKey);
    };
}

bool DeleteVertragRecs(char index, const std::string& key) {
    // Invoices use 'Q' with 'w' and 'x', which keeps their documents apart from those of a
    // contract with the same id.
    return RunDeleteRecs<TTbVertrag>(TDeleteRoutineId::DeleteVertragRecs, {}, index, key, DeleteWithDocuments('N', 'W', 'X'));
}
