#pragma once
// The active project as the tables see it: its settings record, read by field (the language of new
// texts, the currency, the VAT, the position-number format, the print options...) and its folder.
// InstallHostServices fills the hooks from the project manager; until then (and in the tests,
// which fill them themselves) there is no active project, and every rule that needs one falls
// back as its table says.
//
// The record belongs to the project manager: use it within the call that asked for it, never
// across a call that can run an event loop or close the project.

#include "config/c_ProjectData.h"

#include <cstdint>
#include <functional>
#include <string>

// The language of new texts while no project is active.
inline constexpr int16_t kNoProjectLanguage = 1;

using TActiveProjectHook = std::function<const TProjectData*()>;
// Replaces the hook; returns the previous one.
TActiveProjectHook SetActiveProjectHook(TActiveProjectHook hook);
// The active project's settings record; null without a hook or without an active project.
const TProjectData* ActiveProject();
// The active project's language of new texts; kNoProjectLanguage without one.
int16_t ActiveLanguage();

using TActiveProjectFolderHook = std::function<std::string()>;
// Replaces the hook that names the active project's folder; returns the previous one.
TActiveProjectFolderHook SetActiveProjectFolderHook(TActiveProjectFolderHook hook);
// The active project's folder; empty without a hook or without an active project.
std::string ActiveProjectFolder();
