/*
 * Builds the list of installed versions from the sections of the product INI and answers lookups
 * on it. Every lookup goes through Versions(), which reads the file once and afterwards returns
 * the stored list. Access by index shares the stored entry, while the searches by section or
 * executable return copies that a caller can change without touching the list.
 */
#include "server/NimbraVersionInformation.h"

#include "platform/ansi.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text_case.h"

#include <charconv>

namespace {

// The result is a view into the argument's characters, so it must not outlive them; blank text
// gives an empty view.
std::string_view Trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// A value of the product INI as UTF-8, or `fallback` when it is missing.
std::string Read(const TProfileFile& ini, const std::string& section, const char* key, const std::string& fallback) {
    const std::string* value = ini.Value(section, key);
    return value ? AnsiToUtf8(*value) : fallback;
}

// Section names that hold no installed version.
bool IsReservedSection(const std::string& name) { return name == "LastUsed" || name == "Morvaline"; }

// A section named "3300.0" is the OEM's version 3300.0; "Nimbra 3300.0" the name "Nimbra " and the
// version "3300.0": the number has four digits before its point.
void SplitSectionName(const std::string& section, const std::string& oemName, TNimbraInformation& info) {
    // Only the first point counts: in "Nimbra 3300.0" it is at index 11, so the version starts at
    // index 7.
    size_t point = section.find('.');
    // Name and version stay unset here, yet the caller still lists the section.
    if (point == std::string::npos || point < 4) return;
    if (point == 4) {
        info.SetName(oemName);
        info.SetVersion(section);
    } else {
        info.SetName(section.substr(0, point - 4));
        info.SetVersion(section.substr(point - 4));
    }
}

}  // namespace

TNimbraInformation::TNimbraInformation(const INimbraInformation& other)
    : FExeName(other.GetExeName()),
      FName(other.GetName()),
      FSection(other.GetSection()),
      FSystemPath(other.GetSystemPath()),
      FVersion(other.GetVersion()),
      FVersionName(other.GetVersionName()),
      FOEMName(other.GetOEMName()) {}

double TNimbraInformation::GetVersionNo() const {
    std::string_view text = Trim(FVersion);
    // from_chars accepts a minus sign but no plus sign, so "+3300.0" needs this step to give 3300.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: "3300.0a" stops before the "a" and gives 0, as does a
    // value out of range.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

const std::vector<std::shared_ptr<INimbraInformation>>& TReadNimbraVersion::Versions() {
    if (FLoaded) return FVersions;
    // Set before the file is looked for, so a missing file is remembered as an empty list and not
    // tried again by this reader.
    FLoaded = true;
    if (!FileExists(FIniName)) return FVersions;
    const TProfileFile ini(FIniName);
    for (const std::string& rawSection : ini.SectionNames()) {
        // Lookups in the INI keep using the raw name, as the file holds it; the converted one is
        // for comparing and for the entry.
        const std::string section = AnsiToUtf8(rawSection);
        if (IsReservedSection(section)) continue;
        std::string exeName = Read(ini, rawSection, "ExeName", "");
        if (exeName.empty() || !FileExists(exeName)) continue;
        auto info = std::make_shared<TNimbraInformation>();
        info->SetSection(section);
        info->SetSystemPath(Read(ini, rawSection, "SystemPath", ""));
        info->SetExeName(exeName);
        // Must come before the version name is read, because the version set here is its fallback.
        // A "VersionName" key that exists but is empty does not trigger the fallback.
        SplitSectionName(section, FOEMName, *info);
        info->SetOEMName(FOEMName);
        info->SetVersionName(Read(ini, rawSection, "VersionName", info->GetVersion()));
        FVersions.push_back(std::move(info));
    }
    return FVersions;
}

int TReadNimbraVersion::GetCount() { return static_cast<int>(Versions().size()); }

std::shared_ptr<INimbraInformation> TReadNimbraVersion::GetNimbraInformation(int aIndex) {
    const auto& versions = Versions();
    // The sign is checked before the cast to size_t, which would turn -1 into a huge index.
    if (aIndex < 0 || aIndex >= static_cast<int>(versions.size())) return nullptr;
    return versions[static_cast<size_t>(aIndex)];
}

std::shared_ptr<INimbraInformation> TReadNimbraVersion::FindSection(const std::string& aSection) {
    for (const auto& info : Versions())
        if (SameTextAscii(info->GetSection(), aSection)) return TNimbraInformation::CreateFrom(*info);
    return nullptr;
}

std::shared_ptr<INimbraInformation> TReadNimbraVersion::FindInstallation(const std::string& aExecutableName) {
    for (const auto& info : Versions())
        if (SameTextAscii(ExtractFileName(info->GetExeName()), aExecutableName))
            return TNimbraInformation::CreateFrom(*info);
    return nullptr;
}
