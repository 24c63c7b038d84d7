/*
 * Describes the persons of the address book to the generic table code: lookup by id or by branch
 * office, start values, checks, the field lists for comparing and dumping, and the conversion of
 * older stored rows. Spec() bundles these constants. The conversion first makes room for the short
 * name and then for the two GUIDs, both in the layout with the short header.
 */
#include "tables/general/tb_YPerson.h"

#include "foundation/KeyTexts.h"

namespace {
using R = t_YPerson;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
// The office id is the whole key, so the persons of one office share it, as do those without an
// office. A single person has to be addressed through index '1'.
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, YGeschaeftsstelle_ID)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};

// kNoBranchOffice is also the value the foreign check below takes as its default, so the two have
// to stay the same for a person without an office.
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId), NIM_DEFAULT(R, szGs, kAddressFirstSortNumber), NIM_DEFAULT(R, Geburtstag, -1),
    NIM_DEFAULT(R, YGeschaeftsstelle_ID, kNoBranchOffice), NIM_DEFAULT_NEW_GUID(R, GUID)};
constexpr TSaveRule kSave[] = {NIM_SAVE_GUID(R, GUID)};

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_FOREIGN(R, YGeschaeftsstelle_ID, "YGeschaeftsstelle_ID", kNoBranchOffice, dfYOffice,
                      "TTbYGeschaeftsstelle"),
};

// The same eleven fields stand in kDump; a new field has to be added to both lists to be compared
// and dumped.
constexpr TEqualField kEqual[] = {
    NIM_EQUAL_FIELD(R, ID),       NIM_EQUAL_FIELD(R, szGs),       NIM_EQUAL_FIELD(R, KurzName),
    NIM_EQUAL_FIELD(R, Name),     NIM_EQUAL_FIELD(R, Titel),      NIM_EQUAL_FIELD(R, Anrede),
    NIM_EQUAL_FIELD(R, Geburtstag), NIM_EQUAL_FIELD(R, YGeschaeftsstelle_ID), NIM_EQUAL_FIELD(R, Position),
    NIM_EQUAL_FIELD(R, GUID),     NIM_EQUAL_FIELD(R, YGeschaeftsstelle_GUID),
};

constexpr TDumpField kDump[] = {
    NIM_DUMP(R, ID, Id11),         NIM_DUMP(R, szGs, Int),  NIM_DUMP(R, Name, Str),
    NIM_DUMP(R, Titel, Str),       NIM_DUMP(R, Anrede, Str), NIM_DUMP(R, Geburtstag, Int),
    NIM_DUMP(R, YGeschaeftsstelle_ID, Id11), NIM_DUMP(R, Position, Str), NIM_DUMP(R, KurzName, Str),
    NIM_DUMP(R, GUID, Guid),       NIM_DUMP(R, YGeschaeftsstelle_GUID, Guid),
};

// The stored older forms (5-byte header): fields 43 bytes earlier; before 759 without KurzName,
// before 806 without the GUIDs.
constexpr uint16_t kOld = 43;
// From 185 to 226 are 41 bytes, the room of the short name that the 759 step clears.
constexpr uint16_t kOldKurzName = offsetof(R, KurzName) - kOld;  // 185
constexpr uint16_t kOldGuid = offsetof(R, GUID) - kOld;          // 226
constexpr uint16_t kOldOfficeGuid = offsetof(R, YGeschaeftsstelle_GUID) - kOld;
constexpr uint16_t kLength806 = sizeof(R) - kOld;                // 261

constexpr TConvertAction kTo759[] = {ConvertZero(kOldKurzName, sizeof(R::KurzName))};
// The person gets a new GUID of its own; the office's GUID is zeroed. Together they take 32 of the
// 35 bytes between 226 and 261.
constexpr TConvertAction kTo806[] = {ConvertSet(TConvertOp::NewGuid, kOldGuid, 0), ConvertZero(kOldOfficeGuid, 16),
                                     ConvertZero(kOldOfficeGuid + 16, kLength806 - kOldOfficeGuid - 16)};
// A row of version 758 runs through both steps, to 226 and then 261 bytes; one of version 759 to
// 805 needs only the second.
constexpr TConvertStep kConversions[] = {
    {759, TConvertWhen::Below, kOldGuid, TConvertBase::Keep, kTo759},
    {806, TConvertWhen::Below, kLength806, TConvertBase::Keep, kTo806},
};
}  // namespace

const TTableSpec& TTbYPerson::Spec() {
    static const TTableSpec spec{.ClassName = "TTbYPerson",
                                 .DbKind = dfYOffice,
                                 .TableLetter = 'C',
                                 .DbRecLen = kYOfficeDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .SaveRules = kSave,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimYPersonRecord,
                                 .CheckAsksPredecessor = true,
                                 .Conversions = kConversions,
                                 .Dump = kDump,
                                 .EqualFields = kEqual};
    return spec;
}
