/*
 * Describes the price level table and adds what needs the running system: today's date, the next
 * free id and the current user. InitRecord prepares a new record, GetNextFreeKey finds its key,
 * and ValidateRecordBeforeUpdate stamps the users before the base validation runs.
 */
#include "tables/boq/tb_PrNiveau.h"

#include "dbaccess/TableWalk.h"
#include "foundation/KeyTexts.h"
#include "foundation/NumberTexts.h"
#include "foundation/SystemInfoServices.h"
#include "platform/ansi.h"
#include "tables/HostChoices.h"

namespace {
using R = t_PrNiveau;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, Id)};
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, ZuPrNiveau)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};

constexpr int32_t kRootLevel = NoId - 1;  // the parent of a level without parent
constexpr int32_t kNoUser = -1;
// NoId is $7FFFFFFF, so the reserved ids start at $7FFFFFFC; kRootLevel, $7FFFFFFE, is one of
// them.
constexpr int32_t kFirstReservedId = NoId - 3;

constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, Id, NoId),
    NIM_DEFAULT(R, ZuPrNiveau, kRootLevel),
    NIM_DEFAULT(R, IdBezug, NoId),
    NIM_DEFAULT(R, AnlageUserId, kNoUser),
    NIM_DEFAULT(R, AenderUserId, kNoUser),
};

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, Id),
    NIM_CHECK_ID(R, Id, "Id"),
    NIM_CHECK_FOREIGN(R, IdBezug, "IdBezug", NoId, dfLV, "TTbBieter"),
};

}  // namespace

const TTableSpec& TTbPrNiveau::Spec() {
    static const TTableSpec spec{.ClassName = "TTbPrNiveau",
                                 .DbKind = dfYPR,
                                 .TableLetter = kTableLetterPrNiveau,
                                 .DbRecLen = kDbRecLenYPR,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimPrNiveauRecord,
                                 .CheckAsksPredecessor = true};
    return spec;
}

void TTbPrNiveau::InitRecord(void* record) {
    TSpecTable::InitRecord(record);
    auto* r = static_cast<R*>(record);
    // Set after the base call, which fills in the defaults. The stamping before an update leaves
    // both dates alone.
    r->AnlageDatum = r->AenderDatum = TodayToInt();
}

std::string TTbPrNiveau::GetNextFreeKey(void* record, char index, const std::string& key) {
    (void)key;
    // The record is read only in this case; the search below does not use it.
    if (HasRecordBit(index)) return IntToKey(11, static_cast<const R*>(record)->Id);
    if (IStdDB* db = Db()) db->CacheClear();
    R row;
    int32_t next = 1;
    // Walking index '1' backward meets the highest ids first, so the loop can stop at the first
    // one that is not reserved. With rows 3, 7 and $7FFFFFFE it passes the last, stops at 7 and
    // gives 8; the gaps below 7 are not filled.
    TTableWalk rows(*this, &row, '1', '1', std::string(), TWalkOrder::Backward);
    while (rows.Next()) {
        if (row.Id < kFirstReservedId) {
            next = row.Id + 1;
            break;
        }
    }
    // Over rows that could not be read no id is handed out: LastError keeps the read's status.
    if (rows.Failed()) return {};
    return IntToKey(11, next);
}

bool TTbPrNiveau::ValidateRecordBeforeUpdate(void* record) {
    auto* r = static_cast<R*>(record);
    // Without the system information there is no current user: the fields stay unset.
    if (SystemInfoServices()) {
        const int32_t id = CurrentUserId();
        // Converted before it is stored, so the field's limit of 10 counts ANSI characters and not
        // UTF-8 bytes.
        const std::string name = Utf8ToAnsi(CurrentUserName());
        // Each field is tested on its own, so a value already present stays while an unset one
        // beside it is filled.
        if (r->AnlageUserId == kNoUser) r->AnlageUserId = id;
        if (r->AenderUserId == kNoUser) r->AenderUserId = id;
        if (r->AnlageUserName.Len == 0) r->AnlageUserName = name;
        if (r->AenderUserName.Len == 0) r->AenderUserName = name;
    }
    return TSpecTable::ValidateRecordBeforeUpdate(record);
}
