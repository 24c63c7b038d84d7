/*
 * Describes a table of the catalogue database as constant arrays and hands them to the shared
 * table code through Spec(). Key, defaults, checks and the conversion of old records are data
 * here, so a change of behaviour is mostly a change to an array. The two free functions start
 * deletes on that table.
 */
#include "tables/boq/tb_StlbBauId.h"

#include "foundation/KeyTexts.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"

namespace {
using R = t_StlbBauId;

// The description's id leads, so the first 11 characters of a key pick out one description's rows,
// and the three ids behind it tell those rows apart.
constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, IdBeschr), NIM_KEY_INT(R, StlbId1), NIM_KEY_INT(R, StlbId2),
                              NIM_KEY_INT(R, StlbId3)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

// An unset id is 32767, a number, not the none value of an Integer key.
constexpr int32_t kNoStlbId = 32767;
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, IdBeschr, NoId),
    NIM_DEFAULT(R, StlbId1, kNoStlbId),
    NIM_DEFAULT(R, StlbId2, kNoStlbId),
    NIM_DEFAULT(R, StlbId3, kNoStlbId),
};

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, IdBeschr),
    NIM_CHECK_FOREIGN(R, IdBeschr, "IdBeschr", NoId, dfKat, "TTbBeschr"),
    NIM_CHECK_ASK_DEFAULT_VALUE(R, IdBeschr, "IdBeschr", NoId),
};

// Before 789 (5-byte core header): IdBeschr at 5 and three SmallInts at 9, 11, 13 become Integers.
constexpr TConvertAction kTo789[] = {
    {TConvertOp::Copy, 0, 0, 9},
    {TConvertOp::WidenSmallInt, 9, 9},
    {TConvertOp::WidenSmallInt, 11, 13},
    {TConvertOp::WidenSmallInt, 13, 17},
};
// The new length 21 is 9 copied bytes plus three widened ids of 4 bytes. The second id is written
// to 13-16 while the third is read from 13, so the result has to be built apart from the old
// bytes.
constexpr TConvertStep kConversions[] = {{789, TConvertWhen::Below, 21, TConvertBase::Fresh, kTo789}};
}  // namespace

const TTableSpec& TTbStlbBauId::Spec() {
    static const TTableSpec spec{.ClassName = "TTbStlbBauId",
                                 .DbKind = dfKat,
                                 .TableLetter = 'G',
                                 .DbRecLen = 1028,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimStlbBauIdRecord,
                                 .Conversions = kConversions,
                                 .CallerChosenKeys = "1"};
    return spec;
}

bool DeleteStlbBauIdRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbStlbBauId>(TDeleteRoutineId::DeleteStlbBauIdRecs, {}, index, key);
}

// Runs under the same routine id as the function above; the folder argument alone sends it to the
// catalogue folder.
bool DeleteKatStlbBauIdRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbStlbBauId>(TDeleteRoutineId::DeleteStlbBauIdRecs, InFolder(TDataFolder::Catalogue), index, key);
}
