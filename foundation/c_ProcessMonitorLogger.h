#pragma once
// Hands a text to the user-mode logging device of a process-monitor tool. No such device exists on
// this system: every call fails without waiting, with the last error saying why, and the user trace
// writes its own file instead.

#include "foundation/c_VxNimClasses.h"
#include "platform/win_error.h"

#include <memory>
#include <string>

// Windows: the device's driver is not there.
inline constexpr DWORD ERROR_BAD_DRIVER = 2001;

class IProcessMonitorLogger : public virtual IInterface {
public:
    // True when the device took the text (as UTF-16LE, two bytes per character); False with the
    // last error set otherwise: 87 for an empty text, 2001 without the device.
    virtual bool Output(const std::string& text) = 0;
};

class TProcessMonitorLogger : public IProcessMonitorLogger {
public:
    bool Output(const std::string& text) override;
};

std::shared_ptr<IProcessMonitorLogger> NewProcessMonitorLogger();
