/*
 * Holds one in-memory TXT.INI object in gTxtIni and works on it through GetTxtIni, which opens it
 * on demand. LoadFormatPatterns runs the longest path: it finds the delivered update, lets
 * MergeTxtIniUpdate write the values into the shared object and out to disk, deletes the update
 * and reads the patterns from the same object. FinalizeTxtIni saves pending changes and drops the
 * object, also from the holder's destructor. FindProjectRecordByName stands apart and asks the
 * project table.
 */
#include "foundation/TxtIni.h"

#include "foundation/ConfigServices.h"
#include "foundation/FileLib.h"
#include "foundation/KeyTexts.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/PathHelpers.h"
#include "foundation/ProjectTableServices.h"
#include "platform/paths.h"

#include <filesystem>
#include <memory>
#include <system_error>

namespace {

// Blanks and control characters at both ends go.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

// The master-data folder with a trailing "/", or "" without configuration.
std::string SysStammFolder() {
    IConfigServices* config = ConfigServices();
    return config ? AddPathDelimiter(config->SysStammDirectory()) : std::string();
}

// Holds TXT.INI until the end of the program, then writes it when it was changed.
struct TTxtIniHolder {
    std::unique_ptr<TVxCustomMemIniFile> Ini;
    // The body runs before Ini is destroyed, so FinalizeTxtIni can still take the object out.
    ~TTxtIniHolder() {
        try {
            FinalizeTxtIni();
        } catch (...) {
            // Nobody is left to tell at the end of the program.
        }
    }
};
TTxtIniHolder gTxtIni;

}  // namespace

TVxCustomMemIniFile& GetTxtIni() {
    if (!gTxtIni.Ini) {
        const std::string folder = SysStammFolder();
        if (folder.empty()) throw Exception(kNoConfigServices);
        gTxtIni.Ini = std::make_unique<TVxCustomMemIniFile>(folder + kTxtIniName);
        gTxtIni.Ini->SetRaiseExceptions(true);
    }
    return *gTxtIni.Ini;
}

void FinalizeTxtIni() {
    // Taking the object out first empties the holder, so the object is freed even when UpdateFile
    // raises.
    std::unique_ptr<TVxCustomMemIniFile> ini = std::move(gTxtIni.Ini);
    if (!ini || !ini->Modified()) return;
    // A system path without its master-data folder yet: the folder is made, as for the other
    // settings files of the system.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(ini->FileName()).parent_path(), ec);
    ini->UpdateFile();
}

bool MergeTxtIniUpdate(const std::string& updateFileName) {
    TStrings lines;
    {
        TFileStream file(updateFileName, FileAccess::Read, FileShare::ReadWrite);
        std::string bytes(static_cast<size_t>(file.Size()), '\0');
        file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        lines = IniTextLines(bytes);
    }
    TVxCustomMemIniFile& ini = GetTxtIni();
    bool merged = false;
    bool inSection = false;
    std::string section;
    for (const std::string& raw : lines) {
        const std::string_view line = Trim(raw);
        if (!line.empty() && line.front() == '[') {
            // The first and last characters go: "[Formatpattern]" has 15, and 13 are kept from
            // position 1. A lone "[" gives an empty name, and the lines under it are skipped.
            section = line.size() >= 2 ? std::string(line.substr(1, line.size() - 2)) : std::string();
            inSection = true;
            continue;
        }
        const size_t eq = line.find('=');
        // "A=b=c" gives the key "A" and the value "b=c". Blanks beside the "=" stay, since Trim
        // works on the ends of the whole line.
        const std::string key(line.substr(0, eq));
        const std::string value(eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1));
        if (inSection && !section.empty() && !key.empty()) {
            ini.WriteString(section, key, value);
            merged = true;
        }
    }
    ini.UpdateFile();
    return merged;
}

void LoadFormatPatterns(TStrings& formatPattern) {
    formatPattern.clear();
    const std::string folder = SysStammFolder();
    if (folder.empty()) return;
    const std::string update = FindExistingPath(folder + kTxtIniUpdateName);
    // The update is deleted after a successful merge alone: if reading or writing raises, control
    // leaves before fileDelete and the file is still there for the next call.
    if (!update.empty() && FileExists(update) && MergeTxtIniUpdate(update)) fileDelete(update);
    TVxCustomMemIniFile& ini = GetTxtIni();
    TStrings keys;
    ini.ReadSection(kFormatPatternSection, keys);
    for (const std::string& key : keys) {
        const std::string value = ini.ReadString(kFormatPatternSection, key, "");
        if (!value.empty()) formatPattern.push_back(key + "=" + value);
    }
}

bool FindProjectRecordByName(void* record, const std::string& name) {
    IProjectTableServices* table = ProjectTableServices();
    if (!table) return false;
    const std::string key = StrToKey(20, std::string(Trim(name).substr(0, 255)));
    // Starting at NoId makes a lookup that leaves id untouched count as not found.
    int32_t id = NoId;
    return table->GetProjectRecByNameKey(key, record, id) && id != NoId;
}
