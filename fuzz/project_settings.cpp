// A project folder's settings: "ObjectData.Ini", or the old binary "OBJEKT.DAT" with its extension
// "OBJEKTEX.DAT", which the first load converts. The settings record reads the folder and saves;
// a fresh record reads what was saved and saves again. Both saves must write the same sections:
// what a save writes reads back as what was read.
//
// Input: the kind (first byte, even: ObjectData.Ini, odd: the old files), then for the old files
// the length of OBJEKT.DAT (2 bytes), OBJEKT.DAT and OBJEKTEX.DAT (the rest); else the file.

#include "config/c_ProjectData.h"
#include "fuzz/settings_environment.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

using namespace settings_fuzz;

void Write(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The settings file's sections ordered by name: a save moves the sections it rewrites behind the
// ones it keeps, which changes no value.
std::string SectionsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    TVxMemIniFile ini("");
    ini.SetStrings(IniTextLines(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())));
    TStrings names;
    ini.ReadSections(names);
    std::stable_sort(names.begin(), names.end());
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // A name given twice: the first section of that name, once.
        if (i > 0 && names[i] == names[i - 1]) continue;
        TStrings lines;
        ini.ReadSectionValues(names[i], lines);
        text += "[" + names[i] + "]\r\n";
        for (const std::string& line : lines) text += line + "\r\n";
    }
    return text;
}

// Reads the folder and saves its settings; false when either is refused.
bool ReadAndSave(const std::string& folder) {
    TProjectData record(false);
    record.SetPath(folder);
    return record.LastResult() && record.Save();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SystemPath();
    const std::string folder = FuzzFolder() + "/project/";
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder);

    TFuzzInput input(data, size);
    if (input.Byte() % 2 == 0) {
        Write(folder + kObjectDataFileName, input.Rest());
    } else {
        const size_t length = input.Word();
        Write(folder + kOldProjectFileName, input.Take(length));
        if (!input.Rest().empty()) Write(folder + kOldObjectExtFileName, input.Rest());
    }
    if (!ReadAndSave(folder)) return 0;
    const std::string saved = SectionsOf(folder + kObjectDataFileName);
    // Only the settings file: the old files are put aside once converted.
    std::filesystem::remove(folder + "OBJEKT.bak", ec);
    if (!ReadAndSave(folder)) std::abort();
    RequireSameText("ObjectData.Ini", saved, SectionsOf(folder + kObjectDataFileName));
    return 0;
}
