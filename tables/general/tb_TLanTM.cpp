/*
 * Describes the link table as constant data, from index key to conversions, and adds in code a
 * fixed key length, a check step that sets the message text and a delete wrapped in a database
 * lock. DeleteTLanTMRecs runs that delete for callers holding just an index and a key. The delete
 * of a sub-quantity asks for it by routine id, once per partial work.
 */
#include "tables/general/tb_TLanTM.h"

#include "dbaccess/DbWriteLock.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"

#include <cstring>

namespace {
using R = t_TLanTM;

// IdTM stands first, so the 11 characters of a sub-quantity's id select all its links, and the
// full 22 select one link.
constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, IdTM), NIM_KEY_INT(R, IdTL)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};
constexpr int kKeyLength = 22;

constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, IdTM, NoId), NIM_DEFAULT(R, IdTL, NoId), NIM_DEFAULT(R, Kz, ' ')};

// The row's context: "IdTL=<IdTL>".
void LinkMessage(IDataCheck& check, uint8_t* record, int recordSize, const TCheckStep& step) {
    // Reading IdTL at offset 52 needs 56 bytes; a shorter record gets no message here.
    if (step.Offset + sizeof(int32_t) > static_cast<size_t>(recordSize)) return;
    int32_t idTL;
    std::memcpy(&idTL, record + step.Offset, sizeof idTL);
    check.SetMessage("IdTL=" + std::to_string(idTL));
}
// The IdTL code step changes nothing in the row. It stands before the foreign checks so that the
// link's context is already set when they run.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, IdTM),
    NIM_CHECK_CODE(R, IdTL, "IdTL", {}, IdTL, LinkMessage),
    NIM_CHECK_FOREIGN(R, IdTM, "IdTM", NoId, dfTolvy, "TTbTeilmenge"),
    NIM_CHECK_FOREIGN(R, IdTL, "IdTL", NoId, dfTolvy, "TTbBauteil"),
};

// Offsets in the stored record with the 5-byte core header. Up to 730 a link held three short
// texts at 22, 32 and 53 (string[9], [20], [20]) behind the value and code character; they
// became the first, fourth and fifth catalogue assignment code.
constexpr uint16_t kKeptBefore731 = 22;
// End of the third old text: 53 + 1 length byte + 20 characters = 74.
constexpr int kLength731 = 74;
constexpr uint16_t kOldCode1 = 22, kOldCode4 = 32, kOldCode5 = 53;
constexpr TConvertAction kTo731[] = {ConvertCopy(0, 0, kKeptBefore731)};
// Stored offsets are 43 below the struct's, so the first text moves from 22 to 117 - 43 = 74,
// reading at most its old 9 characters.
constexpr TConvertAction kTo803[] = {
    ConvertCopy(0, 0, kKeptBefore731),
    ConvertText(kOldCode1, CoreHeaderOffset(offsetof(R, CtlgAssignCode1)), 50, 9),
    ConvertText(kOldCode4, CoreHeaderOffset(offsetof(R, CtlgAssignCode4)), 50, 20),
    ConvertText(kOldCode5, CoreHeaderOffset(offsetof(R, CtlgAssignCode5)), 50, 20),
};
constexpr TConvertStep kConversions[] = {
    {730, TConvertWhen::AtOrBelow, kLength731, TConvertBase::Fresh, kTo731},
    {803, TConvertWhen::Below, CoreHeaderOffset(sizeof(R)), TConvertBase::Fresh, kTo803},
};
}  // namespace

const TTableSpec& TTbTLanTM::Spec() {
    static const TTableSpec spec{.ClassName = "TTbTLanTM",
                                 .DbKind = dfTolvy,
                                 .TableLetter = 'J',
                                 .DbRecLen = kDbRecLenTolvy,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimTLanTMRecord,
                                 .Conversions = kConversions,
                                 .CallerChosenKeys = "1"};
    return spec;
}

int TTbTLanTM::GetLenIndex(char) { return kKeyLength; }

bool TTbTLanTM::DeleteIn(const TDeleteArgs& args, char index, const std::string& filterKey) {
    IStdDB* db = Db();
    if (!db) return TSpecTable::DeleteIn(args, index, filterKey);
    // A lock that is not had is not given back; the delete takes its own write lock then.
    TDbWriteLock lock(*db);
    // The result is kept until the lock is released, because the answer is formed from both
    // outcomes.
    const bool deleted = TSpecTable::DeleteIn(args, index, filterKey);
    return AnswerAfterUnlock(deleted, lock.Release());
}

bool DeleteTLanTMRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbTLanTM>(TDeleteRoutineId::DeleteTLanTMRecs, {}, index, key);
}
