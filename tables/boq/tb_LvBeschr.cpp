#include "tables/boq/tb_LvBeschr.h"

#include "tables/DeleteRunner.h"

namespace {
using R = t_LvBeschr;
namespace common = lvbgbeschr;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, LvBgBeschr.ID)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

// The position part's amounts start with currency -1 and take the folder's on save (the layout
// knows them).
constexpr auto kDefaults = common::Join(common::kDefaults, {
                                                               NIM_DEFAULT(R, LvBeschr.ZuschArt, ' '),
                                                               NIM_DEFAULT(R, LvBeschr.IdBezug, NoId),
                                                               NIM_DEFAULT(R, LvBeschr.ZeitFaktor, 1.0),
                                                           });

constexpr auto kChecks = common::Join(
    common::kChecks, {
                         NIM_CHECK_DOMAIN(R, LvBeschr.ZuschArt, "ZuschArt", ' ', "Z=Zuschlagsposition, A=A, S=S, B=Bezuschlagung"),
                         NIM_CHECK_FOREIGN(R, LvBeschr.IdBezug, "IdBezug", NoId, dfKat, "TTbBeschr"),
                     });

// ---- Conversion of records stored before 807 (5-byte core header) ----
constexpr TConvertAction kTo720[] = {ConvertInsert(TConvertOp::InsertInt, 171, NoId)};
// Sixteen amounts stored as plain Doubles take the folder's currency behind them (the Double at
// 155 is no amount); a zero byte follows the Integer at 171; five zero bytes close the record.
constexpr TConvertAction kTo729[] = {
    ConvertInsert(TConvertOp::InsertCurrency, 123), ConvertInsert(TConvertOp::InsertCurrency, 131),
    ConvertInsert(TConvertOp::InsertCurrency, 139), ConvertInsert(TConvertOp::InsertCurrency, 147),
    ConvertInsert(TConvertOp::InsertCurrency, 163), ConvertInsertZeros(175, 1),
    ConvertInsert(TConvertOp::InsertCurrency, 210), ConvertInsert(TConvertOp::InsertCurrency, 218),
    ConvertInsert(TConvertOp::InsertCurrency, 226), ConvertInsert(TConvertOp::InsertCurrency, 234),
    ConvertInsert(TConvertOp::InsertCurrency, 242), ConvertInsert(TConvertOp::InsertCurrency, 250),
    ConvertInsert(TConvertOp::InsertCurrency, 258), ConvertInsert(TConvertOp::InsertCurrency, 266),
    ConvertInsert(TConvertOp::InsertCurrency, 274), ConvertInsert(TConvertOp::InsertCurrency, 282),
    ConvertInsert(TConvertOp::InsertCurrency, 291),
};
constexpr TConvertAction kTo735[] = {ConvertInsertZeros(191, 10)};  // an empty string[9]
// The record loses its first five data bytes (5-9): the 5-byte header stays where every walk reads
// the record's length and table letter, the data behind the lost bytes moves five places down (the
// string[9] at 191 with its length kept to 9), and the length field is written afresh.
constexpr TConvertAction kTo759[] = {ConvertCopy(0, 0, 5), ConvertCopy(10, 5, 181), ConvertText(191, 186, 9, 9),
                                     ConvertCopy(201, 196, 146)};
// A Double 0 at 196 and the time factor 1.0 behind the record.
constexpr TConvertAction kTo775[] = {ConvertInsertZeros(196, 8), ConvertSet(TConvertOp::SetDouble, 358, 1)};
// The position part (176 bytes) stood behind the common part at 237 until 803; the step to 802
// closes it with 14 zero bytes.
constexpr auto kTo803 = common::Join(common::kTo803Common, {ConvertCopy(common::kOwnPartBefore803, common::kOwnPartFrom803,
                                                                        sizeof(t_LvBeschr2_DB_VERSION_201401))});
constexpr TConvertStep kConversions[] = {
    {720, TConvertWhen::Below, 299, TConvertBase::Keep, kTo720},
    {729, TConvertWhen::Below, 337, TConvertBase::Keep, kTo729},
    {735, TConvertWhen::Below, 347, TConvertBase::Keep, kTo735},
    {759, TConvertWhen::Below, 350, TConvertBase::Fresh, kTo759},
    {775, TConvertWhen::Below, 366, TConvertBase::Keep, kTo775},
    {776, TConvertWhen::Below, 376, TConvertBase::Keep, common::kTo776},
    {785, TConvertWhen::Below, 377, TConvertBase::Keep, common::kTo785},
    {791, TConvertWhen::Below, 387, TConvertBase::Keep, common::kTo791},
    {802, TConvertWhen::BelowAndBelowDbVersion, 413, TConvertBase::Keep, common::kTo802Common},
    {803, TConvertWhen::BelowAndBelowDbVersion, 957, TConvertBase::Fresh, kTo803},
};
static_assert(common::kOwnPartFrom803 + sizeof(t_LvBeschr2_DB_VERSION_201401) == sizeof(R) - 43);

// Dependants of a position by its id; the description first (left out by DeleteRecEx on request).
constexpr TKeyPart kDescription[] = {NIM_KEY_INT(R, LvBgBeschr.IDBeschr)};
constexpr TKeyPart kById[] = {NIM_KEY_INT(R, LvBgBeschr.ID)};
constexpr TKeyPart kCalculationL[] = {NIM_KEY_INT(R, LvBgBeschr.ID), KeyConst('L')};
constexpr TKeyPart kCalculationV[] = {NIM_KEY_INT(R, LvBgBeschr.ID), KeyConst('V')};
constexpr TKeyPart kPartialWork[] = {NIM_KEY_INT(R, LvBgBeschr.ID), KeyConst('L'), KeyConst('T')};
constexpr TKeyPart kMarkups[] = {KeyConst('P'), NIM_KEY_INT(R, LvBgBeschr.ID)};
constexpr TCascadeStep kCascade[] = {
    {TDeleteRoutineId::DeleteBeschrRecs, '1', kDescription, kProjectFolder},
    {TDeleteRoutineId::TTbAufmass_DeleteRecs, '2', kById, kProjectFolder},
    {TDeleteRoutineId::TTbLvTeilmenge_DeleteRecs, '4', kById, kProjectFolder},
    {TDeleteRoutineId::TTbRebAnsatz_DeleteRecs, '2', kCalculationL, kProjectFolder},
    {TDeleteRoutineId::TTbRebAnsatz_DeleteRecs, '2', kCalculationV, kProjectFolder},
    {TDeleteRoutineId::DeleteVariableRecs, '2', kPartialWork, kProjectFolder},
    {TDeleteRoutineId::DeleteMarkupSubQtyRecs, '2', kMarkups, kProjectFolder},
};
}  // namespace

const TTableSpec& TTbLvBeschr::Spec() {
    static const TTableSpec spec{.ClassName = "TTbLvBeschr",
                                 .DbKind = dfLV,
                                 .TableLetter = 'E',
                                 .DbRecLen = 1916,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .AmountsKeptOnSave = common::kAmountsKept,
                                 .SaveRules = common::kSaveRules,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimLVBeschrRecord,
                                 .CheckAsksPredecessor = true,
                                 .Conversions = kConversions,
                                 .Cascade = kCascade};
    return spec;
}

std::string TTbLvBeschr::GetNextFreeKey(void* record, char index, const std::string& key) {
    if (common::NamesARow(key)) return key;
    return TSpecTable::GetNextFreeKey(record, index, key);
}

bool TTbLvBeschr::DeleteIn(const TDeleteArgs& args, char index, const std::string& filterKey) {
    return DeleteWithDependants(args, index, filterKey, true);
}

bool TTbLvBeschr::DeleteRecEx(char index, const std::string& filterKey, bool withBeschr) {
    return DeleteWithDependants({}, index, filterKey, withBeschr);
}

bool TTbLvBeschr::DeleteWithDependants(const TDeleteArgs& args, char index, const std::string& filterKey,
                                       bool withBeschr) {
    return DeleteWith(index, filterKey, [&](const void* row) {
        // Only a position with a description has dependants: an entry without one (IDBeschr 0 or
        // unset) is deleted alone, whatever rows may carry its id. This is intended and kept, as
        // stored bills rely on it.
        const int32_t description = static_cast<const R*>(row)->LvBgBeschr.IDBeschr;
        if (description == 0 || description == NoId) return true;
        const std::span<const TCascadeStep> steps(kCascade);
        return RunCascade(row, withBeschr ? steps : steps.subspan(1), args);
    });
}

bool TTbLvBeschr::Convert(int version) {
    if (version != kCurrencyPassVersion) return TSpecTable::Convert(version);
    static const std::vector<uint16_t> amounts = common::ConvertedAmounts(Spec());
    return common::ConvertCurrencies(Db(), static_cast<uint8_t*>(GetDbRecord()), amounts);
}

bool TTbLvBeschr::ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) {
    if (!TSpecTable::ConvertRecord(version, oldRecord, newRecord)) return false;
    common::ConvertHeader(version, newRecord, sizeof(R), false);
    return true;
}

bool DeleteLvBeschrRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbLvBeschr>(TDeleteRoutineId::DeleteLvBeschrRecs, {}, index, key);
}
