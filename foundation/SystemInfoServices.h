#pragma once
// What the log handlers and the byte-range locking read of the system information (configuration
// subsystem): the current user's name, the application-trace switch and the machine configuration's
// folders. The configuration installs them at start-up.
// Not available (nothing installed): no current user (empty name), tracing off, every folder empty.

#include <cstdint>
#include <memory>
#include <string>

// Folders of the machine configuration that log texts name.
enum class TMachineFolder { ClipBlock, Clip, Katalog, Objekt, System, StammDaten, SysStamm, ExtObjekt };

class ISystemInfoServices {
public:
    virtual ~ISystemInfoServices() = default;
    // The name of the system information's current user; empty when there is none.
    virtual std::string CurrentUserName() = 0;
    // The current user's numeric id, stamped into every record written; 0 when there is none.
    virtual int32_t CurrentUserId() { return 0; }
    // `TraceApplication` of the system configuration.
    virtual bool TraceApplication() = 0;
    virtual std::string MachineFolder(TMachineFolder folder) = 0;
};

// Installs the configuration's services (nullptr removes them); returns the previous ones.
std::shared_ptr<ISystemInfoServices> SetSystemInfoServices(std::shared_ptr<ISystemInfoServices> services);
// Null while none are installed.
ISystemInfoServices* SystemInfoServices();

// The forms callers use: each gives the "not available" value without services.
std::string CurrentUserName();
int32_t CurrentUserId();
bool TraceApplicationOn();
std::string MachineFolder(TMachineFolder folder);
