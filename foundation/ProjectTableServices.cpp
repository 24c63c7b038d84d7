/*
 * Keeps one process-wide shared pointer to the installed project table services and swaps it on
 * installation.
 */
#include "foundation/ProjectTableServices.h"

namespace {
std::shared_ptr<IProjectTableServices> gServices;
}

std::shared_ptr<IProjectTableServices> SetProjectTableServices(std::shared_ptr<IProjectTableServices> services) {
    std::swap(gServices, services);
    return services;
}

IProjectTableServices* ProjectTableServices() { return gServices.get(); }
