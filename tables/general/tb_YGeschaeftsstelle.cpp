/*
 * Describes the branch offices to the generic table code: two indexes, start values, checks, the
 * field lists for comparing and dumping, and the conversion of older stored rows. Spec() ties
 * these constants together. The conversion steps build on each other in ascending version order
 * and still work in the layout with the short header; one of them also sets the global flag
 * gGeschaeftsstelleKonvertiert.
 */
#include "tables/general/tb_YGeschaeftsstelle.h"

#include "foundation/KeyTexts.h"

namespace {
using R = t_YGeschaeftsstelle;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
// Offices of one company lie together in the order of szFirma. ID is not part of this key, so two
// offices with the same company and the same szFirma get equal keys.
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, Firma_ID), NIM_KEY_INT(R, szFirma)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};

constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, ID, NoId), NIM_DEFAULT(R, szFirma, kAddressFirstSortNumber),
                                       NIM_DEFAULT(R, Firma_ID, NoId), NIM_DEFAULT_NEW_GUID(R, GUID)};
constexpr TSaveRule kSave[] = {NIM_SAVE_GUID(R, GUID)};

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_FOREIGN(R, Firma_ID, "Firma_ID", NoId, dfYOffice, "TTbYFirma"),
};

// A field missing from this list does not count when two rows are compared; a new field has to be
// entered here and in kDump.
constexpr TEqualField kEqual[] = {
    NIM_EQUAL_FIELD(R, ID),       NIM_EQUAL_FIELD(R, szFirma),    NIM_EQUAL_FIELD(R, Name),
    NIM_EQUAL_FIELD(R, KurzName), NIM_EQUAL_FIELD(R, Firma_ID),   NIM_EQUAL_FIELD(R, EinsatzOrt),
    NIM_EQUAL_FIELD(R, BID_ID),   NIM_EQUAL_FIELD(R, Firma_GUID), NIM_EQUAL_FIELD(R, GUID),
};

constexpr TDumpField kDump[] = {
    NIM_DUMP(R, ID, Id11),       NIM_DUMP(R, szFirma, Int),     NIM_DUMP(R, Name, Str),
    NIM_DUMP(R, Firma_ID, Id11), NIM_DUMP(R, EinsatzOrt, Bools), NIM_DUMP(R, BID_ID, Str),
    NIM_DUMP(R, KurzName, Str),  NIM_DUMP(R, GUID, Guid),        NIM_DUMP(R, Firma_GUID, Guid),
};

// The stored older forms (5-byte header): fields 43 bytes earlier; before 759 without KurzName,
// before 760 without the bytes behind it, before 806 without the GUIDs.
constexpr uint16_t kOld = 43;
// The short name takes the 41 bytes from 324 up to the GUID's place at 365, which is where a 759
// row ends.
constexpr uint16_t kOldKurzName = offsetof(R, KurzName) - kOld;  // 324
constexpr uint16_t kOldGuid = offsetof(R, GUID) - kOld;          // 365
constexpr uint16_t kOldFirmaGuid = offsetof(R, Firma_GUID) - kOld;
constexpr uint16_t kLength759 = kOldGuid;  // 365
constexpr uint16_t kLength760 = 494;
constexpr uint16_t kLength806 = 501;

// Nothing here sets the flag back, so a single converted row leaves it true. It hangs on the 760
// step; a row of version 760 to 805 is converted without touching it.
void MarkConverted(TConvertContext&) { gGeschaeftsstelleKonvertiert = true; }

constexpr TConvertAction kTo759[] = {ConvertZero(kOldKurzName, sizeof(R::KurzName))};
constexpr TConvertAction kTo760[] = {ConvertZero(kLength759, kLength760 - kLength759), ConvertCode(MarkConverted)};
// The 760 step has already zeroed 365 to 493, so the GUID goes into cleared bytes. The office gets
// a new GUID of its own, while the company's GUID stays zero.
constexpr TConvertAction kTo806[] = {ConvertSet(TConvertOp::NewGuid, kOldGuid, 0), ConvertZero(kOldFirmaGuid, 16),
                                     ConvertZero(kOldFirmaGuid + 16, kLength806 - kOldFirmaGuid - 16)};
// A row of version 758 meets all three conditions and grows to 365, 494 and 501 bytes; one of
// version 760 needs only the last step.
constexpr TConvertStep kConversions[] = {
    {759, TConvertWhen::Below, kLength759, TConvertBase::Keep, kTo759},
    {760, TConvertWhen::Below, kLength760, TConvertBase::Keep, kTo760},
    {806, TConvertWhen::Below, kLength806, TConvertBase::Keep, kTo806},
};
}  // namespace

const TTableSpec& TTbYGeschaeftsstelle::Spec() {
    static const TTableSpec spec{.ClassName = "TTbYGeschaeftsstelle",
                                 .DbKind = dfYOffice,
                                 .TableLetter = 'B',
                                 .DbRecLen = kYOfficeDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .SaveRules = kSave,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimYGeschaeftsstelleRecord,
                                 .CheckAsksPredecessor = true,
                                 .Conversions = kConversions,
                                 .Dump = kDump,
                                 .EqualFields = kEqual};
    return spec;
}
