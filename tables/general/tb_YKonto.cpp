/*
 * Describes the bank accounts to the generic table code. Their single index starts with the owner,
 * a kind letter and an id, so the accounts of one owner lie together. Spec() bundles the key,
 * start values, checks and the two conversion steps for rows stored before 802 and 806.
 */
#include "tables/general/tb_YKonto.h"

#include "foundation/KeyTexts.h"

namespace {
using R = t_YKonto;

constexpr TKeyPart kKey1[] = {NIM_KEY_CHAR(R, Bezug_Kz), NIM_KEY_INT(R, Bezug_ID), NIM_KEY_INT(R, ID)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, Bezug_Kz, KeyFiller), NIM_DEFAULT(R, Bezug_ID, NoId),
                                       NIM_DEFAULT(R, ID, NoId)};

// The order matters: the owner check depends on Bezug_Kz, so the letter is first tested against
// its domain, and a letter still at KeyFiller stops the checks before Bezug_ID is looked at.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_DOMAIN(R, Bezug_Kz, "Bezug_Kz", KeyFiller, kYOfficeOwnerDomain),
    NIM_CHECK_STOP_IF_DEFAULT_CHAR(R, Bezug_Kz, "Bezug_Kz", KeyFiller),
    NIM_CHECK_OWNER(R, Bezug_ID, "Bezug_ID", Bezug_Kz, kYOfficeOwners),
    NIM_CHECK_ASK_DEFAULT_VALUE(R, Bezug_ID, "Bezug_ID", NoId),
};

// The stored older forms (5-byte header): before 802 the account data ends at 1039, before 806
// the owner's GUID is missing.
constexpr uint16_t kOld = 43;
constexpr uint16_t kOldGuid = offsetof(R, Bezug_GUID) - kOld;  // 1087
constexpr uint16_t kLength802 = kOldGuid + 1;                  // 1088
constexpr uint16_t kOldDataEnd802 = 1039;
// Clears the 49 bytes from 1039 to 1087, which gives the row its 802 length of 1088.
constexpr TConvertAction kTo802[] = {ConvertZero(kOldDataEnd802, kLength802 - kOldDataEnd802)};
// Starts at 1087, so the last byte of the 802 form becomes the first of the GUID; the 22 bytes
// reach up to 1109.
constexpr TConvertAction kTo806[] = {ConvertZero(kOldGuid, 16 + 6)};
constexpr TConvertStep kConversions[] = {
    {802, TConvertWhen::Below, kLength802, TConvertBase::Keep, kTo802},
    {806, TConvertWhen::Below, sizeof(R) - kOld, TConvertBase::Keep, kTo806},
};
}  // namespace

const TTableSpec& TTbYKonto::Spec() {
    static const TTableSpec spec{.ClassName = "TTbYKonto",
                                 .DbKind = dfYOffice,
                                 .TableLetter = 'K',
                                 .DbRecLen = kYOfficeDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimYKontoRecord,
                                 .Conversions = kConversions,
                                 .CallerChosenKeys = "1"};
    return spec;
}
