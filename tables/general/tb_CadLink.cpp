/*
 * Describes the CAD link table as constant data, including the conversion that brings shorter old
 * records to the present layout.
 */
#include "tables/general/tb_CadLink.h"

#include "tables/HostChoices.h"

namespace {
using R = t_CadLink;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, Id)};
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, Int52), NIM_KEY_SMALLINT(R, SmallInt56)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};
constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, Id, NoId), NIM_DEFAULT(R, Int52, NoId),
                                       NIM_DEFAULT(R, SmallInt56, NoSmallInt), NIM_DEFAULT(R, IdCadKey, NoId)};
// NoId in IdCadKey counts as no key set; another value is checked against TTbCadKey. Int52 and
// SmallInt56 have no step here, so their contents go unchecked.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, Id),
    NIM_CHECK_FOREIGN(R, IdCadKey, "IdCadKey", NoId, dfTolvy, "TTbCadKey"),
};

// Below 777 the stored 17 bytes (core header, Id, the Integer, IdCadKey) get the SmallInt 32767
// between the two Integers.
constexpr TConvertAction kTo777[] = {ConvertInsert(TConvertOp::InsertSmallInt, 13, NoSmallInt)};
// Offset 13 is the 5-byte core header plus two 4-byte Integers. The two inserted bytes move
// IdCadKey from 13 to 15 and lengthen the record from 17 to 19, the length given here. The
// inserted value equals the field's default, so converted rows look like rows where it was never
// set.
constexpr TConvertStep kConversions[] = {{777, TConvertWhen::Below, 19, TConvertBase::Keep, kTo777}};
}  // namespace

const TTableSpec& TTbCadLink::Spec() {
    static const TTableSpec spec{.ClassName = "TTbCadLink",
                                 .DbKind = dfTolvy,
                                 .TableLetter = kTableLetterCadLink,
                                 .DbRecLen = kDbRecLenTolvy,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimCadLinkRecord,
                                 .Conversions = kConversions};
    return spec;
}
