/*
 * Defines the Aufmass table for the generic table code and adds the handling of rows that share a
 * position. Index '2', led by the position's id, serves the duplicate test before a save, the
 * search for a position's row under one header, and the batch read that also removes rows with a
 * repeated id. That batch belongs to the table object, and the list handed out merely points into
 * it. Deletion normally cascades to texts and relations, with one special index that removes the
 * bare row; unlinking detaches rows from a bill or contract instead.
 */
#include "tables/general/tb_aufmass.h"

#include "dbaccess/TableWalk.h"
#include "foundation/ExceptionHandler.h"
#include "foundation/KeyTexts.h"
#include "foundation/YGlobals.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"
#include "tables/general/Tb_Vertrag.h"
#include "tables/UnlinkWalk.h"

#include <algorithm>
#include <cstring>

namespace {
using R = t_Aufmass_DB_VERSION_3000;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
// Indexes '2' to '6' put a reference first and the row's own id behind it. Rows with the same
// reference thus keep distinct keys, and the 11 characters of IntToKey(11, id) are the prefix that
// finds them all.
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IDLvBeschr), NIM_KEY_INT(R, ID)};
constexpr TKeyPart kKey3[] = {NIM_KEY_INT(R, IdVertrag), NIM_KEY_INT(R, ID)};
constexpr TKeyPart kKey4[] = {NIM_KEY_INT(R, IdRechnung), NIM_KEY_INT(R, ID)};
constexpr TKeyPart kKey5[] = {NIM_KEY_INT(R, IDRechnungAbgerechnet), NIM_KEY_INT(R, ID)};
constexpr TKeyPart kKey6[] = {NIM_KEY_INT(R, IdAufmassHeader), NIM_KEY_INT(R, ID)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3},
                                   {'4', kKey4}, {'5', kKey5}, {'6', kKey6}};

// INT64_MIN has just the top bit set, which is the sign bit of a double. -0.0 compares equal to
// 0.0, so only a look at the bits tells this default from an ordinary zero.
constexpr int64_t kNegativeZero = INT64_MIN;  // the bits of -0.0
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId),
    NIM_DEFAULT(R, IDLvBeschr, NoId),
    NIM_DEFAULT(R, IdVertrag, NoId),
    NIM_DEFAULT(R, IdRechnung, NoId),
    NIM_DEFAULT(R, IDRechnungAbgerechnet, NoId),
    NIM_DEFAULT(R, IdAufmassHeader, NoId),
    DefaultAt(offsetof(R, aktiv), 1, 1),
    DefaultAt(offsetof(R, GPPrognose), sizeof(double), kNegativeZero),
};
// The forecast keeps currency -1 on save.
constexpr uint16_t kKeptAmounts[] = {offsetof(R, GPPrognose)};

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_FOREIGN(R, IDLvBeschr, "IDLvBeschr", NoId, dfLV, "TTbLvBeschr"),
    NIM_CHECK_FOREIGN(R, IdVertrag, "IdVertrag", NoId, dfLvEx, "TTbVertrag"),
    NIM_CHECK_FOREIGN(R, IdRechnung, "IdRechnung", NoId, dfLvEx, "TTbRechnung"),
    NIM_CHECK_FOREIGN(R, IDRechnungAbgerechnet, "IDRechnungAbgerechnet", NoId, dfLvEx, "TTbRechnung"),
    NIM_CHECK_FOREIGN(R, IdAufmassHeader, "IdAufmassHeader", NoId, dfLvEx, "TTbAufmassHeader"),
};

// Rows stored before 807 (5-byte core header: every field 43 bytes earlier).
constexpr TConvertAction kTo739[] = {ConvertSet(TConvertOp::SetInt, 80, NoId)};
constexpr TConvertAction kTo740[] = {ConvertZero(84, 8)};
// Byte 90 lies in the stretch that the step to 740 zeroes, so this step has to come after it.
constexpr TConvertAction kTo768[] = {ConvertSet(TConvertOp::SetByte, 90, 1)};
constexpr TConvertAction kTo783[] = {ConvertZero(91, 9)};
// Rows read shorter than 117 bytes get the billing price (amount 0, currency -1) and zeros.
constexpr TConvertAction kTo802[] = {ConvertZero(100, 8), ConvertSet(TConvertOp::SetWord, 108, -1), ConvertZero(110, 7)};
constexpr int kShortBelow = 117;
// Each step's length is where its own action ends: 80+4=84, 84+8=92, 90+1=91, 91+9=100 and
// 100+17=117. A row of version 750 skips the first two steps and takes the other three. A new step
// belongs at the end, as later ones build on the bytes set before.
constexpr TConvertStep kConversions[] = {
    {739, TConvertWhen::Below, 84, TConvertBase::Keep, kTo739},
    {740, TConvertWhen::Below, 92, TConvertBase::Keep, kTo740},
    {768, TConvertWhen::Below, 91, TConvertBase::Keep, kTo768},
    {783, TConvertWhen::Below, 100, TConvertBase::Keep, kTo783},
    {802, TConvertWhen::Below, kShortBelow, TConvertBase::Keep, kTo802, false, kShortBelow},
};

constexpr TKeyPart kTexts[] = {NIM_KEY_INT(R, ID), KeyConst('M')};
constexpr TKeyPart kById[] = {NIM_KEY_INT(R, ID)};
// Both dependants are found by the row's id, so they have to go with the row; the texts' key adds
// the letter 'M' to it.
constexpr TCascadeStep kCascade[] = {
    {TDeleteRoutineId::DeleteTexteRecs, '1', kTexts, kProjectFolder},
    {TDeleteRoutineId::DeleteATBeziehungRecs, '2', kById, kProjectFolder},
};

const TRecordTexts kDumpTexts{&R::FieldNames, [](const void* record, char separator) {
                                   return static_cast<const R*>(record)->ToString(separator);
                               }};

// Rows of a batch lie end to end at multiples of the record length, so a field may be unaligned;
// copying the bytes avoids reading through a misaligned pointer.
int32_t IdOf(const void* row) {
    int32_t id;
    std::memcpy(&id, static_cast<const uint8_t*>(row) + offsetof(R, ID), sizeof id);
    return id;
}
double IstMengeOf(const void* row) {
    double v;
    std::memcpy(&v, static_cast<const uint8_t*>(row) + offsetof(R, IstMenge), sizeof v);
    return v;
}
}  // namespace

const TTableSpec& TTbAufmass::Spec() {
    static const TTableSpec spec{.ClassName = "TTbAufmass",
                                 .DbKind = dfLvEx,
                                 .TableLetter = 'A',
                                 .DbRecLen = kLvExDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .AmountsKeptOnSave = kKeptAmounts,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimAufmassRecord,
                                 .Conversions = kConversions,
                                 .CurrencyPass = true,
                                 .Cascade = kCascade,
                                 .DumpTexts = &kDumpTexts};
    return spec;
}

// Reports a missing header or position for any row, but looks for a twin only when the row is new
// and has both ids. A stored row would meet itself in the batch and be reported as its own
// duplicate.
std::vector<std::string> TTbAufmass::PlausibilityFindings(const void* record, char index, const std::string& key) {
    std::vector<std::string> findings;
    if (!record) return findings;
    R row;
    std::memcpy(static_cast<void*>(&row), record, sizeof row);
    if (row.IdAufmassHeader == NoId) findings.emplace_back(kAufmassWithoutHeader);
    if (row.IDLvBeschr == NoId) findings.emplace_back(kAufmassWithoutPosition);
    // New means no id yet, or a save with neither a key nor an index that carries the record bit.
    const bool isNew = row.ID == NoId || (key.empty() && !HasRecordBit(index));
    if (row.IDLvBeschr == NoId || row.IdAufmassHeader == NoId || !isNew) return findings;
    // The rows of the position, read as one batch on a clone of the table.
    TStdTB* clone = CloneClass();  // the table's own clone
    if (!clone) return findings;
    // Sized for the larger of the two record lengths, so the buffer has room for either.
    std::vector<uint8_t> search(static_cast<size_t>(std::max(GetTbStaticRecLen(), GetDbRecLen())), 0);
    clone->InitRec(search.data());
    std::string filter = IntToKey(11, row.IDLvBeschr);
    void* buffer = nullptr;
    int count = 0;
    if (clone->GetBatchEx(search.data(), '1', '2', filter, buffer, count) && buffer) {
        const size_t length = static_cast<size_t>(clone->GetTbRecLen());
        for (int i = 0; i < count; ++i) {
            int32_t header;
            std::memcpy(&header, static_cast<const uint8_t*>(buffer) + i * length + offsetof(R, IdAufmassHeader),
                        sizeof header);
            // The batch already holds just this position's rows, so an equal header is enough for
            // a twin, and one finding will do.
            if (header == row.IdAufmassHeader) {
                findings.emplace_back(kAufmassDuplicate);
                break;
            }
        }
    } else if (clone->ReadFailed()) {
        // Rows that could not be read are no proof of "no twin": the test was not made.
        findings.push_back(WalkFailureText(kAufmassDuplicateUnread, clone->GetLastError()));
    }
    // The batch memory is released here by hand; the clone must then drop its pointer and count,
    // or it would go on referring to freed memory.
    std::free(buffer);
    clone->SetBatchBuffer(nullptr);
    clone->SetBatchBufferCount(0);
    clone->FreeRecord(search.data());
    return findings;
}

// Findings never hold up a save: they are shown in development mode only, and the base is called
// whatever they say. With DebugSwitch on, the batch read for the twin test takes place even when
// nothing is shown.
std::string TTbAufmass::UpDateRec(void* record, char index, std::string key) {
    if (DebugSwitch)
        for (const std::string& text : PlausibilityFindings(record, index, key))
            if (IsDevelopmentMode) DebugBreakMessage(text);
    return TSpecTable::UpDateRec(record, index, std::move(key));
}

// Other indexes take the usual way through TSpecTable. The row-only index is no real index: it
// serves as a signal, and the row is then deleted by its id on index '1'.
bool TTbAufmass::DeleteRec(char index, const std::string& filterKey) {
    if (IndexLetter(index) != kAufmassRowOnlyIndex) return TSpecTable::DeleteRec(index, filterKey);
    // A wildcard key could match more than the one row meant, so it is reported and refused.
    if (IsWildcardKey(filterKey)) {
        ReportDeleteFinding({"TTbAufmass", kAufmassRowOnlyIndex, filterKey, kDeleteRefusedKey});
        return false;
    }
    // Calls TStdTB directly to pass over the cascade of TSpecTable; the row's texts and relations
    // stay.
    return TStdTB::DeleteRec('1', filterKey);
}

// Rows below 809 get a forecast and a status after the base conversion. The forecast is the same
// -0.0 with currency -1 that marks it as unset, and the bits are copied so that the sign is not
// lost.
bool TTbAufmass::ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) {
    if (!TSpecTable::ConvertRecord(version, oldRecord, newRecord)) return false;
    if (version >= 809) return true;
    auto* r = reinterpret_cast<R*>(newRecord.GetHeader());
    if (!r) return false;
    newRecord.SetVersion(809);
    newRecord.SetRecLen(sizeof(R));
    double negativeZero;
    std::memcpy(&negativeZero, &kNegativeZero, sizeof negativeZero);
    r->GPPrognose = t_WaeBetrag{negativeZero, -1};
    r->Status = asStandard;
    return true;
}

// Answers the first match in index order and NoId when there is none. Either id missing ends the
// search at once, as a position of NoId would make a wildcard key. The walk uses this table
// itself, not a clone.
TDbEntityId TTbAufmass::GetAufmassPositionsId(TDbEntityId lvPosId, TDbEntityId headerId) {
    if (lvPosId == NoId || headerId == NoId) return NoId;
    R row;
    InitRec(&row);
    TDbEntityId found = NoId;
    // A walk that ended on a failed read answers NoId as well; LastError keeps its status.
    TTableWalk rows(*this, &row, '1', '2', IntToKey(11, lvPosId));
    while (rows.Next())
        if (row.IdAufmassHeader == headerId) {
            found = row.ID;
            break;
        }
    FreeRecord(&row);
    return found;
}

// Fills the list with one row per id for the position, sorted by id, and deletes surplus rows from
// the database on the way. False means no id, no list, a failed read or no rows.
bool TTbAufmass::GetBatchForIdLvBeschr(int32_t id, TPointerList* list) {
    if (!list) return false;
    list->clear();
    // Frees the rows of the previous call, so pointers taken from it end here, even if this call
    // then fails.
    FRows.reset();
    if (id == NoId) return false;  // the key would be a wildcard over every position
    std::vector<uint8_t> search(static_cast<size_t>(std::max(GetTbStaticRecLen(), GetDbRecLen())), 0);
    InitRec(search.data());
    std::string filter = IntToKey(11, id);
    const bool read = GetBatch(search.data(), '1', '2', filter, list);
    FRows.reset(GetBatchBuffer());  // the rows are the table's until the next call
    SetBatchBuffer(nullptr);
    SetBatchBufferCount(0);
    FreeRecord(search.data());
    if (!read || list->empty()) {
        list->clear();
        return false;
    }
    // Twins of one id: the one with the larger actual quantity (of equal ones the later) goes.
    std::stable_sort(list->begin(), list->end(), [](const void* a, const void* b) { return IdOf(a) < IdOf(b); });
    TPointerList twins;
    // Runs backwards so that an erase never shifts a pair still to be visited; the list is known
    // not to be empty, which keeps size() - 1 from wrapping. Quantities 5, 8 and 3 under one id: 8
    // goes against 3, then 5 against 3, and the row with 3 stays.
    for (size_t i = list->size() - 1; i-- > 0;) {
        void* a = (*list)[i];
        void* b = (*list)[i + 1];
        if (IdOf(a) != IdOf(b)) continue;
        const size_t out = IstMengeOf(a) > IstMengeOf(b) ? i : i + 1;
        twins.push_back((*list)[out]);
        list->erase(list->begin() + static_cast<std::ptrdiff_t>(out));
    }
    // Each twin by its record position (the first four bytes of a row read), without cascade:
    // its texts and relations are keyed by the id it shares with the row kept.
    if (twins.empty()) return true;
    const std::shared_ptr<IStdDB> db = GetDb();
    TStdTB* remover = CloneClass();  // the table's own clone
    // The list is already free of twins at this point, so the answer is still true; the surplus
    // rows simply stay in the database.
    if (!db || !remover) return true;
    const size_t length = static_cast<size_t>(GetTbRecLen());
    std::vector<uint8_t> one(length);
    // One row per call, so a failure can be reported for the twin concerned and the others are
    // still tried.
    for (void* twin : twins) {
        std::memcpy(one.data(), twin, length);
        remover->SetBatchBuffer(one.data());
        remover->SetBatchBufferCount(1);
        const bool deleted = db->DeleteBatchRecords(remover);
        // The buffer belongs to the local vector, so the clone has to let go of it before the
        // vector ends.
        remover->SetBatchBuffer(nullptr);
        remover->SetBatchBufferCount(0);
        if (!deleted) ReportDeleteFinding({"TTbAufmass.GetBatchForIdLvBeschr", '0', IntToKey(11, IdOf(twin)), kDeleteFailed});
    }
    return true;
}

bool TTbAufmass::DeleteRecs(char index, const std::string& filterKey) {
    return RunDeleteRecs<TTbAufmass>(TDeleteRoutineId::TTbAufmass_DeleteRecs, {}, index, filterKey,
                                     DeleteWithDocuments('J', 'a', 'b'));
}

// Kind 'R' works on bills through index '4', kind 'V' on contracts through index '3'. The field
// passed on is the leading part of that same index, so the two choices must be changed together.
// Another kind or a closed database leaves nothing to do and counts as success.
bool UnlinkAufmassRecs(const std::string& key, char kind) {
    const char index = kind == 'R' ? '4' : kind == 'V' ? '3' : '\0';
    if (!index) return true;
    // A refused wildcard key is reported but still answers true, so the caller learns of it only
    // through the finding.
    if (IsWildcardKey(key)) {
        ReportDeleteFinding({"UnlinkAufmassRecs", index, key, kDeleteRefusedKey});
        return true;
    }
    if (!gDbLvEx) return true;
    TStdTBPtr table(TTbAufmass::Create(gDbLvEx));
    const uint16_t field = kind == 'R' ? offsetof(t_Aufmass_DB_VERSION_3000, IdRechnung)
                                       : offsetof(t_Aufmass_DB_VERSION_3000, IdVertrag);
    return UnlinkRows(*table, index, key, field, "UnlinkAufmassRecs");
}
