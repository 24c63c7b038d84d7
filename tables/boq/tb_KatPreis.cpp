/*
 * Describes the catalogue price table to the shared table code and adds two things a description
 * cannot express. InitRecord puts today's date over the defaults, and Convert rewrites one old
 * marker value after the shared conversion steps have run. Spec() ties the arrays above it
 * together, and the two delete functions run the same routine with different folder settings.
 */
#include "tables/boq/tb_KatPreis.h"

#include "foundation/KeyTexts.h"
#include "foundation/NumberTexts.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"

#include <bit>
#include <cstring>

namespace {
using R = t_KatPreis;

constexpr size_t kCoreShift = 43;  // fields of a record before 807 lie this much earlier
// Turns an offset of today's layout into the one before 807: IdPreisNiveau, now at 207, was at
// 164. It suits only fields behind the header, because an offset below 43 would wrap around in
// size_t.
constexpr size_t Old(size_t offset) { return offset - kCoreShift; }

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IdBeschr), NIM_KEY_INT(R, IdProjekt), NIM_KEY_INT(R, IdBieter)};
constexpr TKeyPart kKey3[] = {NIM_KEY_INT(R, IdBeschr), NIM_KEY_INT(R, IdPreisNiveau)};
constexpr TKeyPart kKey4[] = {NIM_KEY_INT(R, IdBeschr), NIM_KEY_SMALLINT(R, SzBeschr)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}, {'4', kKey4}};

constexpr int16_t kNoSzBeschr = NoSmallInt - 1;
// EP and its six shares start with currency -1 and take the folder's on save: the layout knows them.
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId),
    NIM_DEFAULT(R, IdBeschr, NoId),
    NIM_DEFAULT(R, SzBeschr, kNoSzBeschr),
    NIM_DEFAULT(R, IdProjekt, NoId),
    NIM_DEFAULT(R, IdBieter, NoId),
    NIM_DEFAULT(R, Index, -1.0),
    NIM_DEFAULT(R, IdPreisNiveau, NoId),
};

// The order counts: the stop on an unset IdBeschr stands before the checks of project, bidder and
// price level.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_FOREIGN(R, IdBeschr, "IdBeschr", NoId, dfKat, "TTbBeschr"),
    NIM_CHECK_STOP_IF_DEFAULT_VALUE(R, IdBeschr, "IdBeschr", NoId),
    NIM_CHECK_FOREIGN(R, IdProjekt, "IdProjekt", NoId, dfYProjekt, "TTbYProjekt"),
    NIM_CHECK_FOREIGN(R, IdBieter, "IdBieter", NoId, dfLV, "TTbBieter"),
    NIM_CHECK_FOREIGN(R, IdPreisNiveau, "IdPreisNiveau", NoId, dfYPR, "TTbPrNiveau"),
};

constexpr TConvertAction kTo740[] = {{TConvertOp::SetInt, 0, Old(offsetof(R, IdPreisNiveau)), 0, NoId}};
constexpr TConvertAction kTo773[] = {{TConvertOp::SetWord, 0, Old(offsetof(R, MittelwertCounter)), 0, 0}};
// Step 740 ends the record just before MittelwertCounter; step 773 extends it to the full 170
// bytes and sets that counter to 0.
constexpr TConvertStep kConversions[] = {
    {740, TConvertWhen::Below, static_cast<int>(Old(offsetof(R, MittelwertCounter))), TConvertBase::Keep, kTo740},
    {773, TConvertWhen::Below, static_cast<int>(Old(sizeof(R))), TConvertBase::Keep, kTo773},
    // The length again; Convert's own code then renumbers the old unset SzBeschr.
    {780, TConvertWhen::Below, static_cast<int>(Old(sizeof(R))), TConvertBase::Keep, {}},
};
static_assert(Old(offsetof(R, IdPreisNiveau)) == 164 && Old(sizeof(R)) == 170);

constexpr int kStep780 = 780;
// Read as a signed 16-bit number this is -2; its replacement 32766 is 0x7FFE.
constexpr uint16_t kOldNoSzBeschr = 0xFFFE;
}  // namespace

const TTableSpec& TTbKatPreis::Spec() {
    static const TTableSpec spec{.ClassName = "TTbKatPreis",
                                 .DbKind = dfKat,
                                 .TableLetter = 'L',
                                 .DbRecLen = 1028,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimKatPreisRecord,
                                 .CheckAsksPredecessor = true,
                                 .Conversions = kConversions,
                                 .CurrencyPass = true};
    return spec;
}

void TTbKatPreis::InitRecord(void* record) {
    // The base call comes first because it fills the record with the defaults; a Datum set earlier
    // would not last.
    TSpecTable::InitRecord(record);
    static_cast<R*>(record)->Datum = TodayToInt();
}

bool TTbKatPreis::Convert(int version) {
    if (!TSpecTable::Convert(version)) return false;
    // Handled as bytes, not as R: the fields of such a record still lie 43 bytes earlier than R
    // declares them.
    auto* r = static_cast<uint8_t*>(GetDbRecord());
    if (version >= kStep780 || version == kCurrencyPassVersion || !r) return true;
    const size_t at = Old(offsetof(R, SzBeschr));
    // A buffer that ends before both bytes of SzBeschr is left alone and still counts as
    // converted.
    if (CurrentBufferSize() < at + 2) return true;
    uint16_t sz;
    std::memcpy(&sz, r + at, sizeof sz);
    if (sz == kOldNoSzBeschr) std::memcpy(r + at, &kNoSzBeschr, sizeof kNoSzBeschr);
    return true;
}

bool DeleteKatPreisRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbKatPreis>(TDeleteRoutineId::DeleteKatPreisRecs, {}, index, key);
}

// Uses the same routine id as DeleteKatPreisRecs but names the catalogue folder explicitly, where
// the other passes empty arguments.
bool DeleteKatKatPreisRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbKatPreis>(TDeleteRoutineId::DeleteKatPreisRecs, InFolder(TDataFolder::Catalogue), index, key);
}
