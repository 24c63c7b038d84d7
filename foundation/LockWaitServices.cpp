/*
 * Holds one process-wide services object; the caller of the setter receives the replaced one and
 * its ownership.
 */
#include "foundation/LockWaitServices.h"

namespace {
std::shared_ptr<ILockWaitServices> gServices;
}

std::shared_ptr<ILockWaitServices> SetLockWaitServices(std::shared_ptr<ILockWaitServices> services) {
    std::swap(gServices, services);
    return services;
}

ILockWaitServices* LockWaitServices() { return gServices.get(); }
