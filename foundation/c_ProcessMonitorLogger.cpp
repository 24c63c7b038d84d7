#include "foundation/c_ProcessMonitorLogger.h"

bool TProcessMonitorLogger::Output(const std::string& text) {
    if (text.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // The device is looked for at every call, so one started later would be found; here none is.
    SetLastError(ERROR_BAD_DRIVER);
    return false;
}

std::shared_ptr<IProcessMonitorLogger> NewProcessMonitorLogger() { return std::make_shared<TProcessMonitorLogger>(); }
