#include "tables/boq/tb_Gaeb.h"

#include "foundation/ModulDependentFunctions.h"
#include "tables/DeleteRunner.h"

namespace {
using R = t_Gaeb;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, IdLv)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, IdLv, NoId), NIM_DEFAULT(R, Flag, 1)};

// Only the record under check is asked for its view.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, IdLv),
    NIM_CHECK_FOREIGN(R, IdLv, "IdLv", NoId, dfLV, "TTbLV"),
    NIM_CHECK_ASK_DEFAULT_VALUE(R, IdLv, "IdLv", NoId),
};

// ---- Conversion of records stored before 802 (5-byte core header: offsets 43 below the record's) ----
constexpr int kLength762 = 898;
constexpr TConvertAction kTo762[] = {
    ConvertZero(CoreHeaderOffset(offsetof(R, Value1)), 8),
    ConvertZero(CoreHeaderOffset(offsetof(R, Value2)), 8),
    ConvertSet(TConvertOp::SetByte, CoreHeaderOffset(offsetof(R, Text1)), 0),
    ConvertSet(TConvertOp::SetByte, CoreHeaderOffset(offsetof(R, Text2)), 0),
    ConvertSet(TConvertOp::SetByte, CoreHeaderOffset(offsetof(R, Text3)), 0),
    ConvertSet(TConvertOp::SetByte, CoreHeaderOffset(offsetof(R, Flag)), 1),
    ConvertZero(CoreHeaderOffset(offsetof(R, Value3)), 8),
    ConvertZero(697, kLength762 - 697),
};
// The name (string[60] at 39) moves into the long name of 100 characters; the string[20] at 698
// takes its place; the bytes from 698 on start empty.
constexpr TConvertAction kTo802[] = {
    ConvertZero(698, CoreHeaderOffset(sizeof(R)) - 698),
    ConvertText(698, CoreHeaderOffset(offsetof(R, Name)), 60, 20),
    ConvertText(CoreHeaderOffset(offsetof(R, Name)), CoreHeaderOffset(offsetof(R, LongName)), 100, 60),
};
constexpr TConvertStep kConversions[] = {
    {762, TConvertWhen::BelowAndBelowDbVersion, kLength762, TConvertBase::Keep, kTo762, true, kLength762},
    {802, TConvertWhen::BelowAndBelowDbVersion, CoreHeaderOffset(sizeof(R)), TConvertBase::Keep, kTo802},
};
static_assert(CoreHeaderOffset(offsetof(R, Value1)) == 489 && CoreHeaderOffset(offsetof(R, Text1)) == 505 &&
              CoreHeaderOffset(offsetof(R, Flag)) == 688 && CoreHeaderOffset(offsetof(R, Name)) == 39 &&
              CoreHeaderOffset(offsetof(R, LongName)) == 790 && CoreHeaderOffset(sizeof(R)) == 901);

// The host's text, or what cLoadStr gives without one.
void FillDefaultText(void* record) {
    if (!record) return;
    auto& r = *static_cast<R*>(record);
    if (r.DefaultText.Len == 0) r.DefaultText = cLoadStr(kGaebDefaultTextId);
}
}  // namespace

const TTableSpec& TTbGaeb::Spec() {
    // No cascade. An empty or wildcard key deletes nothing (False).
    static const TTableSpec spec{.ClassName = "TTbGaeb",
                                 .DbKind = dfLV,
                                 .TableLetter = 'F',
                                 .DbRecLen = 1916,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimGaebRecord,
                                 .Conversions = kConversions};
    return spec;
}

void TTbGaeb::InitRecord(void* record) {
    TSpecTable::InitRecord(record);
    FillDefaultText(record);
}

bool TTbGaeb::ValidateRecordAfterRead(void* record) {
    // After the base, which clears what a short record lacks.
    const bool valid = TSpecTable::ValidateRecordAfterRead(record);
    FillDefaultText(record);
    return valid;
}

bool TTbGaeb::ValidateRecordBeforeUpdate(void* record) {
    FillDefaultText(record);
    return TSpecTable::ValidateRecordBeforeUpdate(record);
}

bool DeleteGaebRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbGaeb>(TDeleteRoutineId::DeleteGaebRecs, {}, index, key);
}
