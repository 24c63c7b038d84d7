/*
 * Forwards each call of the automation object to its counterpart among the Export functions,
 * converting the integer types on the way. Results and out parameters pass straight through, so
 * the meaning of a return value is decided there.
 */
#include "server/ComNimDataUi.h"

#include "server/pf_Exports.h"

int32_t TNimDataUi::RegisterClient(TGUID& AUID, int32_t ProcessId) {
    // The cast keeps the bit pattern: -1 arrives as 4294967295.
    return ExportRegisterClient(AUID, static_cast<uint32_t>(ProcessId));
}

int32_t TNimDataUi::UnRegisterClient(const TGUID& AUID) { return ExportUnRegisterClient(AUID); }

int32_t TNimDataUi::ProcessRequest(const TGUID& AUID, int32_t AppHandle, const OleVariant& Request,
                                   OleVariant& Response, const OleVariant& Path) {
    return ExportProcessRequest(AUID, static_cast<HWND>(AppHandle), Request, Response, Path);
}

int32_t TNimDataUi::ProcessInformation(const TGUID& AUID, const OleVariant& Request, OleVariant& Response,
                                       const OleVariant& Path) {
    return ExportProcessInformation(AUID, Request, Response, Path);
}
