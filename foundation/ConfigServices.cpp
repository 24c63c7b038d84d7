/*
 * Keeps the installed services in one shared pointer and lends them out raw, so they must outlive
 * each use of that loan.
 */
#include "foundation/ConfigServices.h"

#include "platform/exception.h"

namespace {
std::shared_ptr<IConfigServices> gServices;
}

std::shared_ptr<IConfigServices> SetConfigServices(std::shared_ptr<IConfigServices> services) {
    std::swap(gServices, services);
    return services;
}

IConfigServices* ConfigServices() { return gServices.get(); }

IConfigServices& RequireConfigServices() {
    if (!gServices) throw Exception(kNoConfigServices);
    return *gServices;
}
