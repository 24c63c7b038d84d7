/*
 * Performs a copy's row write and reports copy findings, either to one process-wide hook or,
 * without one, as a line in the debug log.
 */
#include "tables/CopyWrites.h"

#include "dbkernel/DbStatus.h"

#include "foundation/KeyTexts.h"
#include "foundation/ModulDependentFunctions.h"

#include <utility>

namespace {
TCopyFindingHook gHook;
}  // namespace

TCopyFindingHook SetCopyFindingHook(TCopyFindingHook hook) { return std::exchange(gHook, std::move(hook)); }

void ReportCopyFinding(const TCopyFinding& finding) {
    if (gHook) return gHook(finding);
    std::string line = finding.Routine + " \"" + ShownKey(finding.Key) + "\": " + finding.What;
    if (finding.Status != 0)
        line += " (" + std::to_string(finding.Status) + " " + TDBErrorTranslate().GetErrorString(finding.Status) + "; " +
                std::to_string(finding.Copied) + " rows copied)";
    DebugLog(line);
}

std::string WriteCopy(TStdTB& table, void* record, char index, const std::string& key) {
    std::string written = table.UpDateRec(record, index, key);
    // The status is tested first because a failed write can still hand back a key; one starting
    // with KeyFiller names no row, so it also counts as unwritten.
    if (table.GetLastError() != 0 || written.empty() || written.front() == KeyFiller) return {};
    return written;
}
