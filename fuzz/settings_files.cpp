// The system, user and machine settings files ("Y_System.ini", "Y_User.ini", "Y_Machine.ini"), in
// their INI form or as the old binary records (699, 524 and 3368 bytes), and the folders' part of
// the user file that the machine configuration reads and writes: the configuration reads the file
// and saves it; a fresh configuration reads what was saved and saves again. Both saves must write
// the same text: what a save writes reads back as what was read. (An old record is converted once
// more first: its empty texts and bare folders are taken as stored, while the settings file's
// empty values keep their defaults and its folders get delimiters. Every other folder of an old
// machine record reads back from the first save where the record put it.)
//
// Input: the file (first byte: 0 system, 1 user, 2 machine settings, 3 the user file's folders,
// taken modulo 4), the rest its bytes.

#include "config/c_MachineConfig.h"
#include "config/c_SettingsSecrets.h"
#include "config/c_SysConfig.h"
#include "config/c_UserConfig.h"
#include "foundation/c_VxIniFiles.h"
#include "fuzz/settings_environment.h"
#include "platform/paths.h"
#include "platform/streams.h"
#include "platform/text_case.h"

#include <algorithm>
#include <functional>

#include <fstream>
#include <iterator>

namespace {

using namespace settings_fuzz;

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Target {
    TBaseConfig* Config;
    TDirectoryKind Kind;
    std::string File;
};

// The configuration of `which`, made afresh with its defaults.
Target Fresh(int which) {
    ResetConfiguration();
    TSystemInfo* info = SystemInfo();
    switch (which) {
        case 0: return {info->SystemConfig(), dkSys, info->SystemConfig()->GetSystemConfigFileName()};
        case 1: return {info->FSyskonUser(), dkUser, info->FSyskonUser()->GetUserConfigFileName()};
        case 3: return {info->MachineConfig(), dkUser, info->MachineConfig()->GetUserConfigFileName()};
        default: return {info->MachineConfig(), dkMachine, info->MachineConfig()->GetMachineConfigFileName()};
    }
}

// Reads the file and, when `keep` agrees, saves it; false when it does not or the save is refused
// (a password of the older form that only a settings key could write).
bool ReadAndSave(const Target& t, const std::function<bool(TBaseConfig*)>& keep) {
    // The old machine record of any installation is read.
    t.Config->OnlyRead = t.Kind == dkMachine;
    t.Config->Load(t.Kind);
    t.Config->OnlyRead = false;
    if (!keep(t.Config)) return false;
    try {
        t.Config->Save(t.Kind);
    } catch (const ESettingsSecretError&) {
        return false;
    }
    return true;
}

// Every "ConfigTyp" line of the text names a type that settings file `which` reads, and one does.
// The machine configuration reads the folders of a user file of either of its types.
bool OfType(const std::string& file, int which) {
    const std::string_view types[] = {"Sys", kUserConfigTyp, kMachineConfigTyp, kUserConfigTyp};
    bool named = false;
    for (const std::string& line : IniSectionLines(file)) {
        std::string value;
        if (!FindValueOfKey({line}, kConfigTypKey, value)) continue;
        if (value != types[which] && !(which == 3 && value == kMachineConfigTyp)) return false;
        named = true;
    }
    return named;
}

// The input is the old binary record of its file.
bool IsOldRecord(int which, const std::string& file) {
    const int64_t sizes[] = {kSyskonSystemRecordSize, kSyskonUserRecordSize, SyskonMachineRecord::kSize,
                             kSyskonUserRecordSize};
    TMemoryStream stream;
    stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
    return TBaseConfig::IsOldBinaryConfig(stream, sizes[which]);
}

// The folders the first save of an old machine record wrote keep their place when read back: the
// conversion's save names each of them again, only with the delimiter and the separators the
// settings file gives a folder. The folder of the program and those of the user are left out: they
// are never read, but made from the program and, read from the record, from the system's user name
// where the settings file takes the current user's.
void RequireFoldersKept(const std::string& first, const std::string& converted) {
    const TStrings convertedLines = IniSectionLines(converted);
    bool inDirectories = false;
    for (const std::string& line : IniSectionLines(first)) {
        if (!line.empty() && line.front() == '[') {
            inDirectories = SameTextAscii(line, "[Directories]");
            continue;
        }
        const size_t equals = line.find('=');
        if (!inDirectories || equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals), folder = line.substr(equals + 1);
        if (folder.empty() || key == "ProgrammDirectory" || key == "UserDirectory" || key == "ClipDirectory") continue;
        std::string again;
        if (FindValueOfKey(convertedLines, key, again) && again == TBaseConfig::MapPath(folder, false)) continue;
        RequireSameText("folder of an old machine record", line, key + "=" + again);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SystemPath();
    TFuzzInput input(data, size);
    const int which = input.Byte() % 4;
    const std::string_view bytes = input.Rest();
    // Another system path would move the machine settings, and the folders made for it, out of
    // the fuzz folder.
    if (which == 2 && UpperCaseAscii(bytes).find("SYSTEMDIRECTORY") != std::string::npos) return 0;

    std::string file(bytes);
    const bool oldRecord = IsOldRecord(which, file);
    // A settings file of another type reads nothing, and saving it as this type makes the keys of
    // its other sections this type's: there is nothing read to compare. So is a file whose type
    // lines disagree: the reader takes the first of them, and the save writes its own into
    // "[Globals]", wherever that section stands.
    if (!oldRecord && !OfType(file, which)) return 0;
    if (oldRecord && which == 2) {
        // The old machine record names the system folder: the fuzz folder's, for the same reason.
        const std::string& path = SystemPath();
        std::string field(SyskonMachineRecord::kTextField, '\0');
        field[0] = static_cast<char>(std::min(path.size(), field.size() - 1));
        field.replace(1, static_cast<uint8_t>(field[0]), path.substr(0, static_cast<uint8_t>(field[0])));
        file.replace(SyskonMachineRecord::kSystemDirectory, field.size(), field);
    }
    Target first = Fresh(which);
    std::filesystem::create_directories(std::filesystem::path(first.File).parent_path());
    std::ofstream(first.File, std::ios::binary | std::ios::trunc).write(file.data(), static_cast<std::streamsize>(file.size()));
    if (!ReadAndSave(first, [](TBaseConfig* config) {
            // The old record's system folder, once saved, would move the next read.
            const auto* machine = dynamic_cast<const TMachineConfig*>(config);
            return !machine || SameTextAnsi(IncludeTrailingPathDelimiter(machine->SystemDirectory), SystemPath());
        }))
        return 0;
    // An old record's texts are taken as stored, while an empty value of the settings file keeps
    // the default and its folders get delimiters: what the conversion wrote is the first text to
    // hold.
    const std::string firstSaved = ReadWhole(first.File);
    for (int conversions = oldRecord ? 1 : 0; conversions > 0; --conversions)
        if (!ReadAndSave(Fresh(which), [](TBaseConfig*) { return true; })) std::abort();
    const std::string saved = ReadWhole(first.File);
    if (oldRecord && which == 2) RequireFoldersKept(firstSaved, saved);

    Target second = Fresh(which);
    if (!ReadAndSave(second, [](TBaseConfig*) { return true; })) std::abort();  // written once, written again
    RequireSameText("settings file", saved, ReadWhole(second.File));
    return 0;
}
