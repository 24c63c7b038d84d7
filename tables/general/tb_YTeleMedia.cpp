/*
 * Defines the table of an owner's telephone and mail entries for the generic table code. The class
 * adds no processing of its own here: Spec() hands over the key, defaults, ordered checks,
 * compared fields and the widening of old rows, and the base class works from them.
 */
#include "tables/general/tb_YTeleMedia.h"

#include "foundation/KeyTexts.h"

namespace {
using R = t_YTeleMedia;

// The owner's kind and id lead the key, so their 12 characters are the common prefix of an owner's
// entries.
constexpr TKeyPart kKey1[] = {NIM_KEY_CHAR(R, Bezug_Kz), NIM_KEY_INT(R, Bezug_ID), NIM_KEY_INT(R, Typ_ID)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, Bezug_ID, NoId), NIM_DEFAULT(R, Typ_ID, NoId),
                                       NIM_DEFAULT(R, Bezug_Kz, KeyFiller)};

// The order matters: Bezug_ID can only be looked up once Bezug_Kz says which kind of owner it
// belongs to. The kind is therefore checked first, and a kind or id left at its default stops the
// checks.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, Bezug_ID),
    NIM_CHECK_DOMAIN(R, Bezug_Kz, "Bezug_Kz", KeyFiller, kYOfficeOwnerDomain),
    NIM_CHECK_STOP_IF_DEFAULT_CHAR(R, Bezug_Kz, "Bezug_Kz", KeyFiller),
    NIM_CHECK_OWNER(R, Bezug_ID, "Bezug_ID", Bezug_Kz, kYOfficeOwners),
    NIM_CHECK_STOP_IF_DEFAULT_VALUE(R, Bezug_ID, "Bezug_ID", NoId),
    NIM_CHECK_FOREIGN(R, Typ_ID, "Typ_ID", NoId, dfYOffice, "TTbYTyp"),
};

constexpr TEqualField kEqual[] = {NIM_EQUAL_FIELD(R, Typ_ID), NIM_EQUAL_FIELD(R, Bezug_Kz), NIM_EQUAL_FIELD(R, Bezug_ID),
                                  NIM_EQUAL_FIELD(R, Eintrag), NIM_EQUAL_FIELD(R, Bezug_GUID)};

// The stored form before 806 (5-byte header) ends before the owner's GUID.
constexpr uint16_t kOld = 43;
// Offsets here count in the old form, 43 bytes before the current ones: a field now at 48 stood at
// 5. The zeroed stretch covers the GUID's 16 bytes and the 7 after it.
constexpr TConvertAction kTo806[] = {ConvertZero(offsetof(R, Bezug_GUID) - kOld, 16 + 7)};
constexpr TConvertStep kConversions[] = {{806, TConvertWhen::Below, sizeof(R) - kOld, TConvertBase::Keep, kTo806}};
}  // namespace

const TTableSpec& TTbYTeleMedia::Spec() {
    static const TTableSpec spec{.ClassName = "TTbYTeleMedia",
                                 .DbKind = dfYOffice,
                                 .TableLetter = 'H',
                                 .DbRecLen = kYOfficeDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimYTeleMediaRecord,
                                 .Conversions = kConversions,
                                 .CallerChosenKeys = "1",
                                 .EqualFields = kEqual};
    return spec;
}
