#include "tables/boq/tb_BmPath.h"

#include "foundation/KeyTexts.h"

namespace {
using R = t_BmPath;

// Index '1' is 22 characters long while its fields give 17: the key text fills the rest with #4
// (the key file pads every key so), so that the key of a row has the index's length.
constexpr int kIndexOneLength = 22;
constexpr int kFieldsWidth = kIntKeyWidth + kSmallKeyWidth;
constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, IdLocation), NIM_KEY_SMALLINT(R, SzPath), KeyFill(kIndexOneLength - kFieldsWidth)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, IdLocation, NoId), NIM_DEFAULT(R, SzPath, NoSmallInt),
                                       NIM_DEFAULT(R, Value54, NoId), NIM_DEFAULT(R, Byte139, 5),
                                       NIM_DEFAULT(R, Byte140, 6)};

constexpr TCheckStep kChecks[] = {NIM_CHECK_RECORD_ID(R, IdLocation)};
}  // namespace

const TTableSpec& TTbBmPath::Spec() {
    static const TTableSpec spec{.ClassName = "TTbBmPath",
                                 .DbKind = dfNONE,
                                 .TableLetter = 'B',
                                 .DbRecLen = kBmDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimBMPathRecord,
                                 .CallerChosenKeys = "1",
                                 .NotUsedInit = TNotUsedInit::Nothing};
    return spec;
}
