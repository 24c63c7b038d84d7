#include "tables/boq/tb_LvHierarchie.h"

#include "tables/DeleteRunner.h"

#include <cstring>

namespace {
using R = t_LvHierarchie;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, IdLv), NIM_KEY_INT(R, HierarchieNr)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, IdLv, NoId),
    NIM_DEFAULT(R, HierarchieNr, NoId),
    NIM_DEFAULT(R, Reserve2, 1),
};

// The reserved ids of a bill (a root's parent and the two below it) name no bill to check.
void CheckBill(IDataCheck& check, uint8_t* record, int, const TCheckStep& step) {
    int32_t id;
    std::memcpy(&id, record + step.Offset, sizeof id);
    if (id == NoId - 1 || id == NoId - 2 || id == NoId - 3) return;
    id = TSpecTable::CheckForeign(check, step.Name, id, NoId, dfLV, "TTbLV");
    std::memcpy(record + step.Offset, &id, sizeof id);
}
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, IdLv),
    NIM_CHECK_CODE(R, IdLv, "IdLv", {}, IdLv, CheckBill),
};

// Below 802 the record (64 bytes, 5-byte core header) gains the flag at 64, set, and four zero
// bytes.
constexpr TConvertAction kTo802[] = {ConvertSet(TConvertOp::SetByte, 64, 1), ConvertZero(65, 4)};
constexpr TConvertStep kConversions[] = {
    {802, TConvertWhen::BelowAndBelowDbVersion, 69, TConvertBase::Keep, kTo802, true, 69},
};

// The caption: line HierarchieNr of the bill's 'H' text in the project's language. The text key
// holds the line as a Word while HierarchieNr is an Integer; stored keys rely on that form, so
// the low 16 bits of the number name the line (and NoId names none: the step is passed).
constexpr TKeyPart kCaption[] = {NIM_KEY_INT(R, IdLv), KeyConst('H'),
                                 KeyProjectSmallInt(ProjectField<&TProjectData::Sprache>),
                                 NIM_KEY_WORD_OF_INT(R, HierarchieNr)};
constexpr TCascadeStep kCascade[] = {{TDeleteRoutineId::DeleteTexteRecs, '1', kCaption, kProjectFolder}};
}  // namespace

const TTableSpec& TTbLvHierarchie::Spec() {
    static const TTableSpec spec{.ClassName = "TTbLvHierarchie",
                                 .DbKind = dfLV,
                                 .TableLetter = 'B',
                                 .DbRecLen = 1916,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimLvHierarchieRecord,
                                 .Conversions = kConversions,
                                 .Cascade = kCascade,
                                 .CallerChosenKeys = "1"};
    return spec;
}

bool DeleteLvHierarchieRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbLvHierarchie>(TDeleteRoutineId::DeleteLvHierarchieRecs, {}, index, key);
}
