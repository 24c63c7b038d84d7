#pragma once
// The active project as the tables see it: the settings the tables fill into records on save.
// InstallHostServices fills the hook from the project manager; until then (and in the tests, which
// fill it themselves) there is no active project, and every rule that needs one falls back as its
// table says.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

struct TActiveProjectSettings {
    std::string Identifier;          // the project's identifier (its conversion factors are kept under it)
    int16_t Sprache = 1;             // language id of new texts
    int16_t IdWaehrung = 1;          // the project's currency
    bool GAEB90konform = false;
    bool OeNormKonform = false;
    std::map<std::string, uint8_t> Options;  // option bytes by settings field name
};

// The language of new texts while no project is active.
inline constexpr int16_t kNoProjectLanguage = 1;

using TActiveProjectHook = std::function<std::optional<TActiveProjectSettings>()>;
// Replaces the hook; returns the previous one.
TActiveProjectHook SetActiveProjectHook(TActiveProjectHook hook);
// The active project's settings; nullopt without a hook or without an active project.
std::optional<TActiveProjectSettings> ActiveProject();
