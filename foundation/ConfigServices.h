#pragma once
// What the foundation helpers read of the configuration subsystem (machine folders, system settings,
// the project manager), reached through one interface that the configuration installs at start-up.
// Until it is installed each helper has a fixed "not available" behaviour, stated at the helper.

#include "foundation/NimVersion.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class IConfigServices {
public:
    virtual ~IConfigServices() = default;
    // Machine configuration folders.
    virtual std::string ObjektstammDirectory() = 0;
    virtual std::string ObjektDirectory() = 0;
    virtual std::string BasisDirectory() = 0;
    virtual std::string GetUserConfigDirectory() = 0;
    // System configuration.
    virtual bool CodeUmwandlung() = 0;
    virtual int16_t IdBasisWae() = 0;
    // Per-user folders: IsOemEditionActive and ForceUserDirectory (creates the folder, may move it
    // to the program's drive first).
    virtual bool IsOemEditionActive() = 0;
    virtual void ForceUserDirectory(std::string& path) = 0;
    // Project manager: the active project's currency, the currency of the project of a folder
    // (loaded on first use); nullopt when there is no such project.
    virtual std::optional<int16_t> ActiveProjectCurrency() = 0;
    virtual std::optional<int16_t> ProjectCurrency(const std::string& path) = 0;
    // The converter of the project of `path`: `source` into the project's currency, into `dest`.
    virtual void ConvertToProjectCurrency(const std::string& path, t_WaeBetrag& dest, const t_WaeBetrag& source,
                                          bool round) = 0;
    // The language of the active project's data; nullopt without an active project.
    virtual std::optional<uint16_t> ActiveProjectLanguage() { return std::nullopt; }

    // The system's master-data folder of the machine configuration (TXT.INI lies there); "" while
    // the configuration cannot tell, which the callers treat as no configuration.
    virtual std::string SysStammDirectory() { return {}; }
};

// Installs the configuration's services (nullptr removes them); returns the previous ones.
std::shared_ptr<IConfigServices> SetConfigServices(std::shared_ptr<IConfigServices> services);
// Null while the configuration has installed none.
IConfigServices* ConfigServices();

inline constexpr const char* kNoConfigServices = "Konfiguration nicht verfuegbar";
// The services, or Exception kNoConfigServices (for callers whose result would be wrong without them).
IConfigServices& RequireConfigServices();
