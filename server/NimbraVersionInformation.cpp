#include "server/NimbraVersionInformation.h"

#include "platform/ansi.h"
#include "platform/paths.h"

#include <strings.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace {

std::string_view Trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The sections of a profile file as the profile functions read it: names and keys compared
// without regard to case, a repeated section or key read from its first occurrence, values
// trimmed and freed of one pair of enclosing quotes (single or double).
class TProfileSections {
public:
    explicit TProfileSections(const std::string& fileName) {
        std::ifstream in(fileName, std::ios::binary);
        std::string line;
        Section* current = nullptr;
        while (std::getline(in, line)) {
            std::string_view text = Trim(line);
            if (text.empty() || text.front() == ';') continue;
            if (text.front() == '[') {
                size_t close = text.find(']');
                std::string name = AnsiToUtf8(Trim(text.substr(1, close == std::string_view::npos ? text.size() - 1 : close - 1)));
                auto [it, added] = FIndex.try_emplace(LowerAscii(name), FSections.size());
                if (added) FSections.push_back(Section{name, {}});
                current = &FSections[it->second];
                continue;
            }
            size_t eq = text.find('=');
            if (!current || eq == std::string_view::npos) continue;
            std::string_view value = Trim(text.substr(eq + 1));
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            current->Keys.try_emplace(LowerAscii(AnsiToUtf8(Trim(text.substr(0, eq)))), AnsiToUtf8(value));
        }
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Section& s : FSections) names.push_back(s.Name);
        return names;
    }

    std::string Read(const std::string& section, const std::string& key, const std::string& fallback) const {
        auto s = FIndex.find(LowerAscii(section));
        if (s == FIndex.end()) return fallback;
        const auto& keys = FSections[s->second].Keys;
        auto k = keys.find(LowerAscii(key));
        return k == keys.end() ? fallback : k->second;
    }

private:
    struct Section {
        std::string Name;
        std::unordered_map<std::string, std::string> Keys;
    };
    std::vector<Section> FSections;
    std::unordered_map<std::string, size_t> FIndex;
};

// Section names that hold no installed version.
bool IsReservedSection(const std::string& name) { return name == "LastUsed" || name == "Morvaline"; }

// A section named "3300.0" is the OEM's version 3300.0; "Nimbra 3300.0" the name "Nimbra " and the
// version "3300.0": the number has four digits before its point.
void SplitSectionName(const std::string& section, const std::string& oemName, TNimbraInformation& info) {
    size_t point = section.find('.');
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
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

const std::vector<std::shared_ptr<INimbraInformation>>& TReadNimbraVersion::Versions() {
    if (FLoaded) return FVersions;
    FLoaded = true;
    if (!FileExists(FIniName)) return FVersions;
    TProfileSections ini(FIniName);
    for (const std::string& section : ini.Names()) {
        if (IsReservedSection(section)) continue;
        std::string exeName = ini.Read(section, "ExeName", "");
        if (exeName.empty() || !FileExists(exeName)) continue;
        auto info = std::make_shared<TNimbraInformation>();
        info->SetSection(section);
        info->SetSystemPath(ini.Read(section, "SystemPath", ""));
        info->SetExeName(exeName);
        SplitSectionName(section, FOEMName, *info);
        info->SetOEMName(FOEMName);
        info->SetVersionName(ini.Read(section, "VersionName", info->GetVersion()));
        FVersions.push_back(std::move(info));
    }
    return FVersions;
}

int TReadNimbraVersion::GetCount() { return static_cast<int>(Versions().size()); }

std::shared_ptr<INimbraInformation> TReadNimbraVersion::GetNimbraInformation(int aIndex) {
    const auto& versions = Versions();
    if (aIndex < 0 || aIndex >= static_cast<int>(versions.size())) return nullptr;
    return versions[static_cast<size_t>(aIndex)];
}

std::shared_ptr<INimbraInformation> TReadNimbraVersion::FindSection(const std::string& aSection) {
    for (const auto& info : Versions())
        if (strcasecmp(info->GetSection().c_str(), aSection.c_str()) == 0) return TNimbraInformation::CreateFrom(*info);
    return nullptr;
}

std::shared_ptr<INimbraInformation> TReadNimbraVersion::FindInstallation(const std::string& aExecutableName) {
    for (const auto& info : Versions())
        if (strcasecmp(ExtractFileName(info->GetExeName()).c_str(), aExecutableName.c_str()) == 0)
            return TNimbraInformation::CreateFrom(*info);
    return nullptr;
}
