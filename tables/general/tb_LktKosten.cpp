/*
 * Describes the cost table to the shared table code: its key, defaults, checks and storage
 * settings are constant tables that Spec() gathers once. The class adds no behaviour of its own
 * here, and deletes go through the shared runner.
 */
#include "tables/general/tb_LktKosten.h"

#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"

namespace {
using R = t_LktKosten;

// The location's id is the whole key; the row carries no id of its own.
constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, IdLkt)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

// The ten amounts start with currency -1 and take the path's currency on save (layout amounts).
constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, IdLkt, NoId), NIM_DEFAULT(R, Kz, ' ')};

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, IdLkt),
    NIM_CHECK_FOREIGN(R, IdLkt, "IdLkt", NoId, dfTolvy, "TTbLkt"),
    NIM_CHECK_ASK_DEFAULT_VALUE(R, IdLkt, "IdLkt", NoId),
};
}  // namespace

// The spec is built on the first call and shared afterwards. Key '1' is marked as chosen by the
// caller, because its value is the id of a location.
const TTableSpec& TTbLktKosten::Spec() {
    static const TTableSpec spec{.ClassName = "TTbLktKosten",
                                 .DbKind = dfTolvy,
                                 .TableLetter = 'U',
                                 .DbRecLen = kDbRecLenTolvy,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimLktKostenRecord,
                                 .CallerChosenKeys = "1"};
    return spec;
}

bool DeleteLktKostenRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbLktKosten>(TDeleteRoutineId::DeleteLktKostenRecs, {}, index, key);
}
