#include "tables/ActiveProject.h"

#include <utility>

static TActiveProjectHook gActiveProjectHook;

TActiveProjectHook SetActiveProjectHook(TActiveProjectHook hook) { return std::exchange(gActiveProjectHook, std::move(hook)); }

std::optional<TActiveProjectSettings> ActiveProject() {
    return gActiveProjectHook ? gActiveProjectHook() : std::nullopt;
}
