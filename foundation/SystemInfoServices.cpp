/*
 * Holds the installed services in one shared pointer and offers free functions that ask them, or
 * return a neutral value while none are installed.
 */
#include "foundation/SystemInfoServices.h"

namespace {
std::shared_ptr<ISystemInfoServices> gServices;
}

std::shared_ptr<ISystemInfoServices> SetSystemInfoServices(std::shared_ptr<ISystemInfoServices> services) {
    // After the swap `services` holds the previous ones.
    std::swap(gServices, services);
    return services;
}

ISystemInfoServices* SystemInfoServices() { return gServices.get(); }

std::string CurrentUserName() { return gServices ? gServices->CurrentUserName() : std::string(); }
int32_t CurrentUserId() { return gServices ? gServices->CurrentUserId() : 0; }

bool TraceApplicationOn() { return gServices && gServices->TraceApplication(); }

std::string MachineFolder(TMachineFolder folder) { return gServices ? gServices->MachineFolder(folder) : std::string(); }
