// INI files: every section, and the keys the file's own lines name, read through the profile file
// and through GetPrivateProfileString.

#include "fuzz/fuzz_support.h"
#include "platform/profile.h"

#include <vector>

namespace {

// The names before "=" on the lines of the text, at most `limit` of them.
std::vector<std::string_view> KeyNames(std::string_view text, size_t limit) {
    std::vector<std::string_view> names;
    while (!text.empty() && names.size() < limit) {
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        if (size_t eq = line.find('='); eq != std::string_view::npos) names.push_back(line.substr(0, eq));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string path = WriteFuzzFile("fuzz.ini", text);
    const std::vector<std::string_view> keys = KeyNames(text, 16);
    const TProfileFile file(path);
    for (const std::string& section : file.SectionNames()) {
        for (std::string_view key : keys)
            if (const std::string* value = file.Value(section, key)) TouchAll(*value);
        for (std::string_view key : keys) TouchAll(GetPrivateProfileString(section, key, "default  ", path));
    }
    return 0;
}
