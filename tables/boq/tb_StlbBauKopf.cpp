/*
 * Defines the table of description headers and brings records of older layouts up to date. Convert
 * first fills very old, short records up to 38 bytes, because the table steps that the base class
 * runs next copy that many. ConvertRecord lets the base class fill the new record and then
 * completes it in today's layout.
 */
#include "tables/boq/tb_StlbBauKopf.h"

#include "foundation/KeyTexts.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"

#include <cstring>

namespace {
using R = t_STLBBauKopf_DB_VERSION_3000;

// Before 807 a record has the 5-byte core header: its fields lie 43 bytes before today's.
constexpr size_t kCoreShift = 43;
// Today's offset 81 of WCtg, for example, becomes 81 - 43 = 38.
constexpr size_t Old(size_t offset) { return offset - kCoreShift; }

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, IDBeschr)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, IDBeschr, NoId),
    NIM_DEFAULT(R, KzGueltig, 1),
    NIM_DEFAULT(R, KzVollst, 1),
    NIM_DEFAULT(R, IndexBP, -1),
};

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, IDBeschr),
    NIM_CHECK_FOREIGN(R, IDBeschr, "IdBeschr", NoId, dfKat, "TTbBeschr"),
    NIM_CHECK_ASK_DEFAULT_VALUE(R, IDBeschr, "IdBeschr", NoId),
};

// The record up to IndexBP and BPFaktor (38 bytes) gains WCtg, CostGrp and a flag (64), then the
// start of SBOPreisRegionID (69); every new byte is zero.
constexpr TConvertAction kTo802[] = {{TConvertOp::Copy, 0, 0, Old(offsetof(R, WCtg))}};
// Takes over the bytes ahead of KzLicensed; from there up to the new length 69 nothing is copied
// from the old record.
constexpr TConvertAction kTo805[] = {{TConvertOp::Copy, 0, 0, Old(offsetof(R, KzLicensed))}};
constexpr TConvertStep kConversions[] = {
    {802, TConvertWhen::Below, static_cast<int>(Old(offsetof(R, WCtg))) + 26, TConvertBase::Fresh, kTo802},
    {805, TConvertWhen::Below, static_cast<int>(Old(offsetof(R, SBOPreisRegionID))) + 5, TConvertBase::Fresh, kTo805},
};
// Ties the offsets computed from today's struct to the lengths old records really have. A field
// moved or resized ahead of these two stops the build instead of making old records convert
// wrongly.
static_assert(Old(offsetof(R, WCtg)) == 38 && Old(offsetof(R, WCtg)) + 26 == 64);
static_assert(Old(offsetof(R, SBOPreisRegionID)) + 5 == 69);

constexpr int kStep736 = 736;
constexpr int32_t kLengthBefore736 = 38;
constexpr uint16_t kHeaderVersion = 809;
}  // namespace

const TTableSpec& TTbStlbBauKopf::Spec() {
    static const TTableSpec spec{.ClassName = "TTbStlbBauKopf",
                                 .DbKind = dfKat,
                                 .TableLetter = 'F',
                                 .DbRecLen = 8,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimStlbBauKopfRecord,
                                 .Conversions = kConversions,
                                 .CallerChosenKeys = "1"};
    return spec;
}

bool TTbStlbBauKopf::Convert(int version) {
    auto* r = static_cast<uint8_t*>(GetDbRecord());
    // A null record and the currency pass go straight to the base conversion.
    if (version < kStep736 && version != kCurrencyPassVersion && r) {
        int32_t length;
        std::memcpy(&length, r, sizeof length);
        // The stored length decides, not the version alone: a longer record is left as it is, and
        // a buffer under 38 bytes is not written to. A 28-byte record gets bytes 28 to 37 zeroed
        // and the length 38; for one of 38 bytes the fill covers nothing.
        if (length > 0 && length <= kLengthBefore736 && CurrentBufferSize() >= static_cast<uint32_t>(kLengthBefore736)) {
            std::memset(r + length, 0, static_cast<size_t>(kLengthBefore736 - length));
            std::memcpy(r, &kLengthBefore736, sizeof kLengthBefore736);
            const int16_t noIndex = -1;
            // Has to follow the zero fill, since the default of IndexBP is -1 and not 0. A record
            // that already had 38 bytes gets both fields reset as well.
            std::memcpy(r + Old(offsetof(R, IndexBP)), &noIndex, sizeof noIndex);
            std::memset(r + Old(offsetof(R, BPFaktor)), 0, sizeof(double));
            SetTbVarRecLen(kLengthBefore736);
        }
    }
    return TSpecTable::Convert(version);
}

bool TTbStlbBauKopf::ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) {
    // After a failed base conversion the new record gets neither version nor length.
    if (!TSpecTable::ConvertRecord(version, oldRecord, newRecord)) return false;
    newRecord.SetVersion(kHeaderVersion);
    newRecord.SetRecLen(sizeof(R));
    // The 69 bytes of the 805 step hold just the first 5 bytes of this field (64 to 68), so it is
    // cleared whole instead of keeping a fragment.
    std::memset(newRecord.GetHeader() + offsetof(R, SBOPreisRegionID), 0, sizeof(R::SBOPreisRegionID));
    return true;
}

bool DeleteStlbBauKopfRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbStlbBauKopf>(TDeleteRoutineId::DeleteStlbBauKopfRecs, {}, index, key);
}

bool DeleteKatStlbBauKopfRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbStlbBauKopf>(TDeleteRoutineId::DeleteStlbBauKopfRecs, InFolder(TDataFolder::Catalogue), index,
                                         key);
}
