/*
 * Describes the table that ties materials to cost groups and upgrades its oldest records. Spec()
 * gathers the keys, defaults, checks and the one conversion step. Convert() lets the shared code
 * rebuild the record by that step and then fills the one field the step does not copy.
 */
#include "tables/general/tb_MatIdent.h"

#include "foundation/KeyTexts.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"

namespace {
using R = t_MatIdent;

constexpr size_t kCoreShift = 43;  // fields of a record before 807 lie this much earlier
// Turns a current offset into the old one: Nr1 stands at 60 now and at 60 - 43 = 17 in an old
// record.
constexpr size_t Old(size_t offset) { return offset - kCoreShift; }

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, IdMat), NIM_KEY_INT(R, IDKaGr), NIM_KEY_WORD(R, Nr1), NIM_KEY_WORD(R, Nr2)};
// The same four parts as key '1' in another order: '1' finds the entries of a material, '2' those
// of a cost group.
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IDKaGr), NIM_KEY_WORD(R, Nr1), NIM_KEY_WORD(R, Nr2), NIM_KEY_INT(R, IdMat)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};

constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, IdMat, NoId), NIM_DEFAULT(R, IDKaGr, NoId), NIM_DEFAULT(R, Id3, NoId),
    NIM_DEFAULT(R, Nr1, NoWord), NIM_DEFAULT(R, Nr2, NoWord), NIM_DEFAULT(R, KzArt, 'D'),
};

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, IdMat),
    NIM_CHECK_FOREIGN(R, IDKaGr, "IDKaGr", NoId, dfKR, "TTbKaGrR"),
    NIM_CHECK_DOMAIN(R, KzArt, "KzArt", 'D', "D=D"),
};

// Below 728: the record becomes 78 bytes and the two numbers swap places.
constexpr size_t kNr1 = Old(offsetof(R, Nr1)), kNr2 = Old(offsetof(R, Nr2)), kText = Old(offsetof(R, Text));
constexpr TConvertAction kTo728[] = {
    {TConvertOp::Copy, 0, 0, kNr1},
    {TConvertOp::Copy, kNr1, kNr2, 2},
    {TConvertOp::Copy, kNr2, kNr1, 2},
    {TConvertOp::Copy, kText, kText, sizeof(R::Text)},
};
constexpr int kStep728 = 728;
constexpr TConvertStep kConversions[] = {{kStep728, TConvertWhen::Below, static_cast<int>(Old(sizeof(R))), TConvertBase::Fresh, kTo728}};
// Pins the old layout at build time. Moving a field of the current record would otherwise silently
// shift the bytes that the conversion copies.
static_assert(kNr1 == 17 && kNr2 == 19 && Old(sizeof(R)) == 78);
}  // namespace

const TTableSpec& TTbMatIdent::Spec() {
    static const TTableSpec spec{.ClassName = "TTbMatIdent",
                                 .DbKind = dfKR,
                                 .TableLetter = 'K',
                                 .DbRecLen = kKRDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimMatIdentRecord,
                                 .Conversions = kConversions,
                                 .CallerChosenKeys = "12"};
    return spec;
}

// The shared conversion must succeed first, because it produces the record that is written to
// here. The old offset of KzArt applies, since the step builds the 78-byte form. A call with
// kCurrencyPassVersion leaves KzArt alone.
bool TTbMatIdent::Convert(int version) {
    if (!TSpecTable::Convert(version)) return false;
    if (version < kStep728 && version != kCurrencyPassVersion)
        static_cast<uint8_t*>(GetDbRecord())[Old(offsetof(R, KzArt))] = 'D';
    return true;
}

bool DeleteMatIdentRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbMatIdent>(TDeleteRoutineId::DeleteMatIdentRecs, {}, index, key);
}
