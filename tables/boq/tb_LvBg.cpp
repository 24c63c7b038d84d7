/*
 * Describes the table of bill groups to the generic table code. The arrays give the key, version
 * steps and delete cascade, and Spec gathers them with the defaults and checks that positions
 * share through lvbgbeschr, so a change there reaches both tables. The class itself overrides only
 * the choice of key and the conversion, and hands what it does not treat specially to TSpecTable.
 */
#include "tables/boq/tb_LvBg.h"

#include "tables/DeleteRunner.h"

namespace {
using R = t_LvBg;
namespace common = lvbgbeschr;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, LvBgBeschr.ID)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

// The group part (168 bytes) stood behind the common part at 237 until 803.
constexpr TConvertAction kTo735[] = {ConvertInsertZeros(186, 10)};
constexpr TConvertAction kTo775[] = {ConvertInsertZeros(196, 8)};  // a Double 0
// Two more amounts (0, -1) behind the group part.
constexpr auto kTo802 = common::Join(common::kTo802Common, {ConvertSet(TConvertOp::Amount, 385, -1),
                                                            ConvertSet(TConvertOp::Amount, 395, -1)});
// The step to 802 leaves 405 bytes, which is 237 + 168, so the copy takes the whole group part
// including the two amounts just added at 385 and 395. The step starts from a fresh record, so
// this part must be copied explicitly.
constexpr auto kTo803 = common::Join(
    common::kTo803Common, {ConvertCopy(common::kOwnPartBefore803, common::kOwnPartFrom803, sizeof(t_LvBg2_DB_VERSION_201401))});
// The third value is the record length after the step, with the 5-byte header: inserting 8 bytes
// takes 344 to 352. Offsets in a step count on the layout left by the one before, so the order
// must stay ascending.
constexpr TConvertStep kConversions[] = {
    {735, TConvertWhen::Below, 344, TConvertBase::Keep, kTo735},
    {775, TConvertWhen::Below, 352, TConvertBase::Keep, kTo775},
    {776, TConvertWhen::Below, 362, TConvertBase::Keep, common::kTo776},
    {785, TConvertWhen::Below, 363, TConvertBase::Keep, common::kTo785},
    // Only a record still shorter than the step makes it.
    {791, TConvertWhen::BelowAndBelowDbVersion, 373, TConvertBase::Keep, common::kTo791, true, 373},
    {802, TConvertWhen::BelowAndBelowDbVersion, 405, TConvertBase::Keep, kTo802},
    {803, TConvertWhen::BelowAndBelowDbVersion, 949, TConvertBase::Fresh, kTo803},
};
// 43 is the 48-byte header less the old 5-byte one: 781 + 168 = 949 = 992 - 43.
static_assert(common::kOwnPartFrom803 + sizeof(t_LvBg2_DB_VERSION_201401) == sizeof(R) - 43);

// The group's catalogue description.
constexpr TKeyPart kDescription[] = {NIM_KEY_INT(R, LvBgBeschr.IDBeschr)};
constexpr TCascadeStep kCascade[] = {{TDeleteRoutineId::DeleteBeschrRecs, '1', kDescription, kProjectFolder}};
}  // namespace

const TTableSpec& TTbLvBg::Spec() {
    static const TTableSpec spec{.ClassName = "TTbLvBg",
                                 .DbKind = dfLV,
                                 .TableLetter = 'D',
                                 .DbRecLen = 1916,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 // The group part has no defaults but its amounts' currency -1 (the
                                 // layout knows them), taking the folder's currency on save.
                                 .Defaults = common::kDefaults,
                                 .AmountsKeptOnSave = common::kAmountsKept,
                                 .SaveRules = common::kSaveRules,
                                 .Checks = common::kChecks,
                                 .ViewGuid = IID_INimLVBgRecord,
                                 .CheckAsksPredecessor = true,
                                 .Conversions = kConversions,
                                 .Cascade = kCascade};
    return spec;
}

std::string TTbLvBg::GetNextFreeKey(void* record, char index, const std::string& key) {
    if (common::NamesARow(key)) return key;
    return TSpecTable::GetNextFreeKey(record, index, key);
}

bool TTbLvBg::Convert(int version) {
    if (version != kCurrencyPassVersion) return TSpecTable::Convert(version);
    // Collected from the description once and reused for each row, since the layout is fixed.
    static const std::vector<uint16_t> amounts = common::ConvertedAmounts(Spec());
    return common::ConvertCurrencies(Db(), static_cast<uint8_t*>(GetDbRecord()), amounts);
}

bool TTbLvBg::ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) {
    if (!TSpecTable::ConvertRecord(version, oldRecord, newRecord)) return false;
    // Completes the record the base has just converted, so it must come second. The last argument
    // is true for groups and false for positions, whose reserves are not emptied.
    common::ConvertHeader(version, newRecord, sizeof(R), true);
    return true;
}

bool DeleteLvBgRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbLvBg>(TDeleteRoutineId::DeleteLvBgRecs, {}, index, key);
}
