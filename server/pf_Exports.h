#pragma once
// The entry points behind the automation methods, over the process-wide client registry. None
// raises: failures give 0.

#include "platform/guid.h"
#include "platform/host.h"
#include "platform/variant.h"

#include <cstdint>

// Gives the process its client id (the same id again for a process already registered); 1.
int32_t ExportRegisterClient(TGUID& AUID, uint32_t APID);
// Frees the client's item, which unregisters it from its libraries; 0 for an unknown id.
int32_t ExportUnRegisterClient(const TGUID& AUID);
// The client item's ProcessRequest; 0 for an unknown id (AResponse untouched) or an exception.
int32_t ExportProcessRequest(const TGUID& AUID, HWND appHandle, const OleVariant& ARequest, OleVariant& AResponse,
                             const OleVariant& APath);
// The client item's ProcessInformation; 0 for an unknown id.
int32_t ExportProcessInformation(const TGUID& AUID, const OleVariant& ARequest, OleVariant& AResponse,
                                 const OleVariant& APath);
