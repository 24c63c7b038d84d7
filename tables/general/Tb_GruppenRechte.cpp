/*
 * Describes the table of user groups and looks up two special ones: the administrators' group
 * directly by its fixed id, the default group by walking the table. Both lookups read into the
 * caller's record.
 */
#include "tables/general/Tb_GruppenRechte.h"

#include "dbaccess/TableWalk.h"
#include "foundation/KeyTexts.h"
#include "tables/HostChoices.h"
#include "tables/general/Tb_Mitarbeiter.h"

namespace {
using R = t_Gruppe;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};
constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, ID, NoId), NIM_DEFAULT(R, Version, 70)};
constexpr TCheckStep kChecks[] = {NIM_CHECK_RECORD_ID(R, ID), NIM_CHECK_ID(R, ID, "Id")};

constexpr int32_t kNoRight = -1;
constexpr uint8_t kRightValue = 100;
}  // namespace

const TTableSpec& TTbGruppenRechte::Spec() {
    static const TTableSpec spec{.ClassName = "TTbGruppenRechte",
                                 .DbKind = dfContro,
                                 .TableLetter = kTableLetterGruppenRechte,
                                 .DbRecLen = kControDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimGruppeRecord,
                                 .CheckAsksPredecessor = true};
    return spec;
}

// The base call comes first and applies kDefaults, which cover just ID and Version; the array of
// rights is then filled slot by slot.
void TTbGruppenRechte::InitRecord(void* record) {
    TSpecTable::InitRecord(record);
    auto* r = static_cast<R*>(record);
    for (t_Recht& right : r->Rechte) {
        right.ID = kNoRight;
        right.Recht = kRightValue;
    }
}

// GetRec returns a status, and 0 means the row was read.
bool TTbGruppenRechte::GetAdminGroup(t_Gruppe& group) { return GetRec(&group, '1', IntToKey(11, kAdminGroupId)) == 0; }

bool TTbGruppenRechte::FindDefaultGroup(t_Gruppe& group) {
    // The empty key sets no filter. Each step overwrites `group`, so after True it holds the
    // default group, and after False its contents must not be used.
    TTableWalk groups(*this, &group, '1', '1', std::string());
    while (groups.Next())
        if (group.isDef) return true;
    return false;
}
