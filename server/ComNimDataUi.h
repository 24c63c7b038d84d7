#pragma once
// The automation object. It holds no state: every method works on the process-wide client
// registry, so all objects of the process share one registry.

#include "platform/guid.h"
#include "platform/variant.h"

#include <cstdint>

// The version the automation object reports.
inline constexpr double NimDataUiVersion = 2800.07;

class TNimDataUi {
public:
    double Version() const { return NimDataUiVersion; }
    int32_t RegisterClient(TGUID& AUID, int32_t ProcessId);
    int32_t UnRegisterClient(const TGUID& AUID);
    // AppHandle is widened with its sign to a window handle.
    int32_t ProcessRequest(const TGUID& AUID, int32_t AppHandle, const OleVariant& Request, OleVariant& Response,
                           const OleVariant& Path);
    int32_t ProcessInformation(const TGUID& AUID, const OleVariant& Request, OleVariant& Response,
                               const OleVariant& Path);
};
