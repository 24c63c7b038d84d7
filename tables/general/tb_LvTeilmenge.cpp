/*
 * Describes the sub-quantity table to the shared table code and adds what is special to it:
 * numbering new rows under their parents, deleting under a lock, upgrading old rows and detaching
 * rows from a deleted parent. Keys, defaults, checks, conversion steps and cascade are constant
 * tables that Spec() gathers. A save passes through UpDateRec, which may fill in running numbers
 * before the shared write. Detaching walks the rows of one parent and either writes a row back
 * through that same UpDateRec or deletes it.
 */
#include "tables/general/tb_LvTeilmenge.h"

#include "dbaccess/DbWriteLock.h"
#include "dbaccess/TableWalk.h"
#include "dbaccess/YDataBases.h"
#include "foundation/KeyTexts.h"
#include "foundation/GuidEx.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"
#include "tables/UnlinkWalk.h"

#include <cstring>
#include <vector>

namespace {
using R = t_LvTeilmenge;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
// In keys '2' to '5' the running number is the last part, so the rows of one parent sort by
// number. UpDateRec relies on this when it reads the last row to find the highest number.
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IdBT), NIM_KEY_WORD(R, SzBT)};
constexpr TKeyPart kKey3[] = {NIM_KEY_INT(R, IdLkt), NIM_KEY_WORD(R, SzLkt)};
constexpr TKeyPart kKey4[] = {NIM_KEY_INT(R, IdLVBeschr), NIM_KEY_WORD(R, SzLVBeschr)};
// The application part is a SmallInt keyed in its Word form. UpDateRec builds its search prefix
// with the same cast, and the two must stay alike or the walk misses the rows.
constexpr TKeyPart kKey5[] = {NIM_KEY_INT(R, IdCAD.IdEntity), NIM_KEY_WORD_OF_SMALLINT(R, IdCAD.IdCadApp),
                              NIM_KEY_WORD(R, SzCad)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}, {'4', kKey4}, {'5', kKey5}};

// The running numbers start at kNotNumbered, the mark by which UpDateRec knows that a number is
// still to be given.
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId),
    NIM_DEFAULT(R, IdBT, NoId),
    NIM_DEFAULT(R, SzBT, kNotNumbered),
    NIM_DEFAULT(R, IdLkt, NoId),
    NIM_DEFAULT(R, SzLkt, kNotNumbered),
    NIM_DEFAULT(R, IdLVBeschr, NoId),
    NIM_DEFAULT(R, SzLVBeschr, kNotNumbered),
    NIM_DEFAULT(R, IdCAD.IdCadApp, NoSmallInt),
    NIM_DEFAULT(R, IdCAD.IdEntity, NoId),
    NIM_DEFAULT(R, SzCad, kNotNumbered),
    NIM_DEFAULT(R, IdAufmass, NoId),
    NIM_DEFAULT(R, SzAufmass, kNotNumbered),
    NIM_DEFAULT(R, Unnamed104, 1),
    NIM_DEFAULT(R, PosKz, ' '),
};

constexpr TSaveRule kSave[] = {NIM_SAVE_GUID(R, Guid)};

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_FOREIGN(R, IdBT, "IdBT", NoId, dfTolvy, "TTbBauteil"),
    NIM_CHECK_FOREIGN(R, IdLkt, "IdLkt", NoId, dfTolvy, "TTbLkt"),
    NIM_CHECK_FOREIGN(R, IdLVBeschr, "IdLVBeschr", NoId, dfLV, "TTbLvBeschr"),
    NIM_CHECK_FOREIGN(R, IdCAD.IdCadApp, "IdCAD.IdDrawing", NoSmallInt, dfKR, "TTbMatR"),
    NIM_CHECK_FOREIGN(R, IdCAD.IdEntity, "IdCAD.IdEntity", NoId, dfKR, "TTbMatR"),
    NIM_CHECK_FOREIGN(R, IdAufmass, "IdAufmass", NoId, dfLvEx, "TTbAufmass"),
    NIM_CHECK_DOMAIN(R, PosKz, "PosKz", ' ', "N=Nachtrag, L=Entf\xE4llt, Z=Zuschl\xE4ge und Rundungen"),
};

// Conversions of the old layout (5-byte header; offsets 43 below the current ones).
constexpr TConvertAction kTo735[] = {ConvertZero(128, 21)};
// The CAD link gains its application part.
constexpr TConvertAction kTo775[] = {ConvertInsert(TConvertOp::InsertSmallInt, 27, NoSmallInt)};
// The cleared range is exactly what the step adds: 151 + 10 = 161, its new length. In the same way
// the step to 802 clears 28 bytes from 161 on and ends at 189.
constexpr TConvertAction kTo791[] = {ConvertZero(151, 10)};
constexpr TConvertAction kTo802[] = {ConvertZero(161, 28)};
// The six short texts become the first six catalogue assignment codes.
constexpr TConvertAction kTo803[] = {
    ConvertText(41, 185, 50, 9),   ConvertText(93, 236, 50, 9),  ConvertText(151, 287, 50, 9),
    ConvertText(51, 338, 50, 20),  ConvertText(72, 389, 50, 20), ConvertText(130, 440, 50, 20),
    ConvertZero(491, 4 * 51),      ConvertZero(41, 62),          ConvertZero(130, 31),
    ConvertZero(695, 6),
};
constexpr auto kWhen = TConvertWhen::BelowAndBelowDbVersion;
// The lengths form a chain from 149 to 701, so the order of the steps matters. Offsets are those
// of the old layout: the first code goes to 185, which is 228 - 43, and the next follows 51 bytes
// later at 236. In the step to 803 the old text places are cleared only after their texts have
// been copied.
constexpr TConvertStep kConversions[] = {
    {735, kWhen, 149, TConvertBase::Keep, kTo735, true, 149},
    {775, kWhen, 151, TConvertBase::Keep, kTo775, true, 151},
    {791, kWhen, 161, TConvertBase::Keep, kTo791, true, 161},
    {802, kWhen, 189, TConvertBase::Keep, kTo802},
    {803, kWhen, 701, TConvertBase::Keep, kTo803},
};
// The step to 803 clears only 6 bytes from 695 on, which is 738 in the current layout, the start
// of the 54-byte reserve. ConvertRecord therefore clears the whole reserve for rows below this
// version.
constexpr int kClearReserveBelow = 807;
constexpr uint16_t kGuidVersion = 808;

// Dependants, keyed by the row's id.
constexpr TKeyPart kTexts[] = {NIM_KEY_INT(R, ID), KeyConst('T')};
constexpr TKeyPart kById[] = {NIM_KEY_INT(R, ID)};
// The owner letter is part of the key, so the lines under 'O', 'P' and 'T' need a cascade step
// each.
constexpr TKeyPart kLinesO[] = {NIM_KEY_INT(R, ID), KeyConst('O')};
constexpr TKeyPart kLinesP[] = {NIM_KEY_INT(R, ID), KeyConst('P')};
constexpr TKeyPart kLinesT[] = {NIM_KEY_INT(R, ID), KeyConst('T')};
// The order of the parts follows the key of the table being deleted from: here a constant comes
// before the id, while in kVariables the id comes first.
constexpr TKeyPart kDeductions[] = {KeyConst('T'), NIM_KEY_INT(R, ID), KeyConst('M')};
constexpr TKeyPart kVariables[] = {NIM_KEY_INT(R, ID), KeyConst('M'), KeyConst('T')};
constexpr TCascadeStep kCascade[] = {
    {TDeleteRoutineId::DeleteTexteRecs, '1', kTexts, kProjectFolder},
    {TDeleteRoutineId::DeleteATBeziehungRecs, '3', kById, kProjectFolder},
    {TDeleteRoutineId::TTbRebAnsatz_DeleteRecs, '2', kLinesO, kProjectFolder},
    {TDeleteRoutineId::TTbRebAnsatz_DeleteRecs, '2', kLinesP, kProjectFolder},
    {TDeleteRoutineId::TTbRebAnsatz_DeleteRecs, '2', kLinesT, kProjectFolder},
    {TDeleteRoutineId::DeleteAbzugRecs, '2', kDeductions, kProjectFolder},
    {TDeleteRoutineId::DeleteVariableRecs, '2', kVariables, kProjectFolder},
};

// One parent link: its index, where its id and running number stand, and for the CAD link the
// application part that follows the id in the key.
struct TParentLink {
    char Index;
    size_t IdAt;
    size_t NumberAt;
    bool Cad;
};
// An entry must agree with the key of its index: the id is the leading part and the number the
// last. The measurement row has a number field too but no index here, so it is not numbered.
constexpr TParentLink kNumberedLinks[] = {
    {'2', offsetof(R, IdBT), offsetof(R, SzBT), false},
    {'3', offsetof(R, IdLkt), offsetof(R, SzLkt), false},
    {'4', offsetof(R, IdLVBeschr), offsetof(R, SzLVBeschr), false},
    {'5', offsetof(R, IdCAD) + offsetof(t_IdCad, IdEntity), offsetof(R, SzCad), true},
};

// Copying the bytes avoids unaligned access: in the packed record IdLkt, for example, stands at
// 58, which is no multiple of four.
template <class T>
T Get(const void* record, size_t at) {
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + at, sizeof v);
    return v;
}
template <class T>
void Put(void* record, size_t at, T v) {
    std::memcpy(static_cast<uint8_t*>(record) + at, &v, sizeof v);
}
}  // namespace

const TTableSpec& TTbLvTeilmenge::Spec() {
    static const TTableSpec spec{.ClassName = "TTbLvTeilmenge",
                                 .DbKind = dfLvEx,
                                 .TableLetter = 'B',
                                 .DbRecLen = 1264,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .SaveRules = kSave,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimLvTeilmengeRecord,
                                 .Conversions = kConversions,
                                 .Cascade = kCascade};
    return spec;
}

// Resets the number together with the id, so that a copied row is numbered afresh under its next
// parent. Clearing index '1' makes the row count as new for UpDateRec.
void TTbLvTeilmenge::ClearIndex(void* record, char index) {
    if (!record) return;
    auto& r = *static_cast<R*>(record);
    switch (IndexLetter(index)) {
        case '1': r.ID = NoId; break;
        case '2': r.IdBT = NoId, r.SzBT = kNotNumbered; break;
        case '3': r.IdLkt = NoId, r.SzLkt = kNotNumbered; break;
        case '4': r.IdLVBeschr = NoId, r.SzLVBeschr = kNotNumbered; break;
        case '5': r.IdCAD.IdEntity = NoId, r.IdCAD.IdCadApp = NoSmallInt, r.SzCad = kNotNumbered; break;
        default: break;
    }
}

bool TTbLvTeilmenge::ValidateRecordBeforeUpdate(void* record) {
    static_cast<R*>(record)->Unnamed84 = 0;
    return TSpecTable::ValidateRecordBeforeUpdate(record);
}

// Only a row without an id is numbered; an existing row goes straight to the shared write with its
// numbers unchanged. For a new row the last row under each named parent is read by a backward
// walk: where that one has number 7, the new row gets 8.
std::string TTbLvTeilmenge::UpDateRec(void* record, char index, std::string key) {
    if (record && static_cast<const R*>(record)->ID == NoId) {
        // The walk uses a table object and buffer of its own, so the record being saved is not
        // overwritten by the rows read.
        TStdTBPtr reader(NewClass());
        std::vector<uint8_t> last(static_cast<size_t>(GetTbStaticRecLen()), 0);
        for (const TParentLink& link : kNumberedLinks) {
            const int32_t parent = Get<int32_t>(record, link.IdAt);
            if (!reader || parent == NoId || Get<uint16_t>(record, link.NumberAt) != kNotNumbered) continue;
            std::string prefix = IntToKey(kIntKeyWidth, parent);
            // The application stands between entity id and number in key '5'. Without it the
            // prefix would also match rows of the same entity id under another application.
            if (link.Cad)
                prefix += WordToKey(kSmallKeyWidth, static_cast<uint16_t>(static_cast<const R*>(record)->IdCAD.IdCadApp));
            reader->InitRec(last.data());
            TTableWalk lastRow(*reader, last.data(), '1', link.Index, prefix, TWalkOrder::Backward);
            // No row found can mean an empty parent or a failed read; only the walk's Failed()
            // tells them apart.
            if (!lastRow.Next()) {
                if (!lastRow.Failed()) continue;  // the first row under this parent
                // No number is handed out over rows that could not be read: nothing is written.
                SetLastError(lastRow.Status());
                // The key goes back as it came in, so a caller has to look at LastError to see
                // that the save was refused.
                return key;
            }
            const uint16_t highest = Get<uint16_t>(last.data(), link.NumberAt);
            // The bound keeps the 16-bit addition from wrapping round to 0 and stops numbering at
            // the mark itself: 65534 or 65535 in the last row leaves the new row unnumbered.
            if (highest < kNotNumbered) Put<uint16_t>(record, link.NumberAt, static_cast<uint16_t>(highest + 1));
        }
    }
    return TSpecTable::UpDateRec(record, index, std::move(key));
}

bool TTbLvTeilmenge::DeleteIn(const TDeleteArgs& args, char index, const std::string& filterKey) {
    // Index '6' becomes '1' before anything else, because the shared delete knows only the indexes
    // of the spec. The filter key stays as given and must therefore have the form of key '1'.
    if (IndexLetter(index) == kLvTeilmengeByIdIndex) index = '1';
    IStdDB* db = Db();
    if (!db) return TSpecTable::DeleteIn(args, index, filterKey);
    // The lock is taken before the cascade starts and held until the row itself is done, so
    // dependants and row are deleted under one lock.
    TDbWriteLock lock(*db);
    if (!lock.Held()) {
        ReportDeleteFinding({Spec().ClassName, IndexLetter(index), filterKey, kUnlinkLockRefused});
        return false;
    }
    const bool deleted = TSpecTable::DeleteIn(args, index, filterKey);
    // The lock is released explicitly rather than by the destructor, because the outcome of the
    // release counts in the answer.
    return AnswerAfterUnlock(deleted, lock.Release());
}

// The shared steps must run first: what follows writes at offsets of the current layout. A row of
// version 805 gets both blocks below, one of 807 only the second, and one of 808 neither.
bool TTbLvTeilmenge::ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) {
    if (!TSpecTable::ConvertRecord(version, oldRecord, newRecord)) return false;
    uint8_t* r = newRecord.GetHeader();
    if (version < kClearReserveBelow) std::memset(r + offsetof(R, Reserve), 0, sizeof(R::Reserve));
    if (version < kGuidVersion) {
        newRecord.SetVersion(kGuidVersion);
        newRecord.SetRecLen(sizeof(R));
        Put<int32_t>(r, offsetof(R, Unnamed84), 0);
        // Each converted row gets its own GUID, generated here and not taken from the old row.
        const TGUID guid = TGuidEx::NewGuid();
        std::memcpy(r + offsetof(R, Guid), &guid, sizeof guid);
    }
    return true;
}

bool TTbLvTeilmenge_DeleteRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbLvTeilmenge>(TDeleteRoutineId::TTbLvTeilmenge_DeleteRecs, {}, index, key);
}

namespace {

// The walk of UnlinkLvTeilmengeRecs on gDbLvEx.
TUnlinkResult UnlinkLvTeilmenge(char index, const std::string& key) {
    const std::string_view routine = DeleteRoutineName(TDeleteRoutineId::UnlinkLvTeilmengeRecs);
    const char letter = IndexLetter(index);
    // Index '1' is the row's own id and names no parent, so there is no link to clear; it is
    // refused like an unknown index.
    if (letter < '2' || letter > '5') {
        ReportDeleteFinding({std::string(routine), letter, key, kDeleteIndexNotServed});
        return {0, true, false};
    }
    // The local pointer keeps the database alive for the whole walk, even if the global one is
    // reset meanwhile.
    const std::shared_ptr<IStdDB> db = gDbLvEx;
    if (!db) {
        ReportDeleteFinding({std::string(routine), letter, key, kDeleteNoDatabase});
        return {};
    }
    TStdTBPtr table(TTbLvTeilmenge::Create(db));
    TLockerRelease locker(db);
    TUnlinkResult result = UnlinkRowsOf(*table, letter, key, routine, [&](void* row, const std::string& uniqueKey) {
        // The lock is requested in the row step, so a walk that meets no row does not ask for it.
        locker->Lock();
        auto& r = *static_cast<R*>(row);
        // Only ids and the CAD application are reset; the running numbers keep their values.
        switch (letter) {
            case '2': r.IdBT = NoId; break;
            case '3': r.IdLkt = NoId, r.IdCAD.IdCadApp = NoSmallInt, r.IdCAD.IdEntity = NoId; break;
            case '4': r.IdLVBeschr = NoId; break;
            case '5': r.IdCAD.IdCadApp = NoSmallInt, r.IdCAD.IdEntity = NoId; break;
        }
        // The position is deliberately not among the tested links. A row with position 40 and
        // element 12 is deleted when the element goes, but stays if it also names a measurement
        // row. The test must follow the switch, since it judges the links that are left.
        if (r.IdBT == NoId && r.IdLkt == NoId && r.IdCAD.IdEntity == NoId && r.IdAufmass == NoId)
            return table->DeleteRec('1', uniqueKey);
        // The row has an id, so UpDateRec does no numbering here. Its returned key says nothing
        // about failure, hence the look at LastError.
        table->UpDateRec(row, '1', uniqueKey);
        return table->GetLastError() == 0;
    });
    // A failed release marks the result as failed even when every row was handled.
    if (!AnswerAfterRelease(true, locker.Release(), routine, letter, key)) result.Failed = true;
    return result;
}

}  // namespace

bool UnlinkLvTeilmengeRecs(char index, const std::string& key) {
    const TUnlinkResult result = UnlinkLvTeilmenge(index, key);
    return result.Handled > 0 && !result.Failed;
}

bool UnlinkLvTeilmengeRecsOfParent(char index, const std::string& key) { return !UnlinkLvTeilmenge(index, key).Failed; }
