/*
 * Keeps two replaceable hooks for the whole process and asks them anew at each query, so no
 * project data is cached here.
 */
#include "tables/ActiveProject.h"

#include <utility>

static TActiveProjectHook gActiveProjectHook;
static TActiveProjectFolderHook gActiveProjectFolderHook;

TActiveProjectHook SetActiveProjectHook(TActiveProjectHook hook) { return std::exchange(gActiveProjectHook, std::move(hook)); }

// Calling an empty std::function throws std::bad_function_call, hence the test before the call.
const TProjectData* ActiveProject() { return gActiveProjectHook ? gActiveProjectHook() : nullptr; }

int16_t ActiveLanguage() {
    const TProjectData* project = ActiveProject();
    return project ? static_cast<int16_t>(project->Sprache) : kNoProjectLanguage;
}

TActiveProjectFolderHook SetActiveProjectFolderHook(TActiveProjectFolderHook hook) {
    return std::exchange(gActiveProjectFolderHook, std::move(hook));
}

std::string ActiveProjectFolder() { return gActiveProjectFolderHook ? gActiveProjectFolderHook() : std::string(); }
