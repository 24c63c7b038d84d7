/*
 * Describes the rows of table 'C' through constant lists for the key, start values, checks and
 * conversions, which one static spec ties together. The two conversion steps work on rows with the
 * short core header, so their offsets are 43 less than those of t_Flri. Deleting is left to the
 * shared RunDeleteRecs.
 */
#include "tables/general/tb_Flri.h"

#include "foundation/KeyTexts.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"

#include <cmath>
#include <cstring>

namespace {
using R = t_Flri;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, IdVar)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

// The one-character string "R" (length byte 1, then 'R').
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, IdVar, NoId),
    DefaultAt(offsetof(R, Kind), 1, 1),
    DefaultAt(offsetof(R, Kind) + 1, 1, 'R'),
};

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, IdVar),
    NIM_CHECK_FOREIGN(R, IdVar, "IdVar", NoId, dfTolvy, "TTbVariable"),
    NIM_CHECK_ASK_DEFAULT_VALUE(R, IdVar, "IdVar", NoId),
};

// Rows stored before 807 (5-byte core header: every field 43 bytes earlier).
constexpr uint16_t kOldKind = CoreHeaderOffset(offsetof(R, Kind)), kOldValue1 = CoreHeaderOffset(offsetof(R, Value1)),
                   kOldValue2 = CoreHeaderOffset(offsetof(R, Value2)), kOldFlag2 = CoreHeaderOffset(offsetof(R, Flag2));
constexpr int kOldLength = 28;
// Old rows on disk do not move with the struct. If a field of t_Flri is shifted, the build stops
// here instead of converting at wrong places; Kind, for instance, is 60 - 43 = 17.
static_assert(kOldKind == 17 && kOldValue1 == 19 && kOldValue2 == 23 && kOldFlag2 == 27);
// A Single this close to zero is zero.
constexpr float kNearZero = 1E-4f;

// Copied with memcpy because the offsets 19 and 23 are not multiples of 4, where a float pointer
// would be misaligned. The caller makes sure that four bytes exist from there on.
float SingleAt(const std::vector<uint8_t>& bytes, size_t at) {
    float v;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}
void ZeroSingle(std::vector<uint8_t>& bytes, size_t at) {
    const float zero = 0;
    std::memcpy(bytes.data() + at, &zero, sizeof zero);
}
// Values of a magnitude of at most 1E-4 become 0: the first one takes the second with it; a row
// so changed gets kind "a" and its last byte 0. Only rows read with exactly 28 bytes.
void ClearTinyValues(TConvertContext& c) {
    if (c.Old.size() != static_cast<size_t>(kOldLength) || c.New.size() < static_cast<size_t>(kOldLength)) return;
    bool cleared = false;
    // The values 0.00005 and 3 become 0 and 0; 2 and 0.00005 become 2 and 0; 2 and 3 stay and the
    // row is left alone. An exact 0 counts as tiny too, so such a row also gets kind "a".
    if (std::fabs(SingleAt(c.New, kOldValue1)) <= kNearZero) {
        ZeroSingle(c.New, kOldValue1);
        ZeroSingle(c.New, kOldValue2);
        cleared = true;
    } else if (std::fabs(SingleAt(c.New, kOldValue2)) <= kNearZero) {
        ZeroSingle(c.New, kOldValue2);
        cleared = true;
    }
    if (!cleared) return;
    c.New[kOldFlag2] = 0;
    c.New[kOldKind] = 1;
    c.New[kOldKind + 1] = 'a';
}

// From byte 19, 9 bytes: both values and the last byte, up to the old length of 28.
constexpr TConvertAction kTo765[] = {ConvertZero(19, 9)};
constexpr TConvertAction kTo803[] = {ConvertCode(ClearTinyValues)};
constexpr TConvertStep kConversions[] = {
    {765, TConvertWhen::Below, kOldLength, TConvertBase::Keep, kTo765},
    {803, TConvertWhen::Below, 0, TConvertBase::Keep, kTo803},
};
}  // namespace

const TTableSpec& TTbFlri::Spec() {
    static const TTableSpec spec{.ClassName = "TTbFlri",
                                 .DbKind = dfTolvy,
                                 .TableLetter = 'C',
                                 .DbRecLen = kDbRecLenTolvy,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimFlriRecord,
                                 .Conversions = kConversions,
                                 .CallerChosenKeys = "1"};
    return spec;
}

bool DeleteFlriRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbFlri>(TDeleteRoutineId::DeleteFlriRecs, {}, index, key);
}
