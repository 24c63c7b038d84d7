/*
 * Ties the constant lists of table 'K' into one static spec and hands deletes to the shared
 * routine. The only conversion keeps an old row up to Summen2 and leaves that array zero.
 */
#include "tables/general/tb_FlriSum.h"

#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"

namespace {
using R = t_FlriSum;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, IdLkt)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, IdLkt, NoId)};

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, IdLkt),
    NIM_CHECK_FOREIGN(R, IdLkt, "IdLkt", NoId, dfTolvy, "TTbLkt"),
    NIM_CHECK_ASK_DEFAULT_VALUE(R, IdLkt, "IdLkt", NoId),
};

// Offsets in the stored record with the 5-byte core header.
constexpr uint16_t kFirstBlockEnd = CoreHeaderOffset(offsetof(R, Summen2));  // 321
constexpr int kLength771 = CoreHeaderOffset(sizeof(R));                      // 561
// The second block of sums arrives zeroed.
constexpr TConvertAction kTo771[] = {ConvertCopy(0, 0, kFirstBlockEnd)};
// The full old-header length is 604 - 43 = 561 and Summen2 starts at 364 - 43 = 321, so the last
// 240 bytes, its 30 doubles, are not copied. Whatever an old row held from byte 321 on is not
// taken over.
constexpr TConvertStep kConversions[] = {
    {771, TConvertWhen::BelowAndBelowDbVersion, kLength771, TConvertBase::Fresh, kTo771, true, kLength771},
};
}  // namespace

const TTableSpec& TTbFlriSum::Spec() {
    // Built on the first call; later calls return the same object.
    static const TTableSpec spec{.ClassName = "TTbFlriSum",
                                 .DbKind = dfTolvy,
                                 .TableLetter = 'K',
                                 .DbRecLen = kDbRecLenTolvy,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimFlriSumRecord,
                                 .Conversions = kConversions,
                                 .CallerChosenKeys = "1"};
    return spec;
}

bool DeleteFlriSumRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbFlriSum>(TDeleteRoutineId::DeleteFlriSumRecs, {}, index, key);
}
