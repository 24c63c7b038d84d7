// Registry files: every key the file names read back under both roots, then a value written into
// the store the file holds, which must read back.

#include "fuzz/fuzz_support.h"
#include "platform/exception.h"
#include "platform/registry.h"

#include <cstdlib>
#include <vector>

namespace {

// The key paths of the "[...]" lines below `rootName`, at most `limit` of them.
std::vector<std::string_view> KeyPaths(std::string_view text, std::string_view rootName, size_t limit) {
    std::vector<std::string_view> keys;
    while (!text.empty() && keys.size() < limit) {
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        if (line.size() > rootName.size() + 2 && line.front() == '[' && line.substr(1, rootName.size()) == rootName) {
            line.remove_prefix(rootName.size() + 2);  // "[" root "\"
            keys.push_back(line.substr(0, line.find(']')));
        }
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return keys;
}

void ReadAll(const TRegistry& registry, const std::vector<std::string_view>& keys) {
    for (std::string_view key : keys) {
        registry.KeyExists(key);
        for (const std::string& name : registry.ValueNames(key))
            if (std::optional<std::string> value = registry.ReadValue(key, name)) TouchAll(*value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string path = WriteFuzzFile("registry.reg", text);
    for (TRegistryRoot root : {TRegistryRoot::HKEY_CLASSES_ROOT, TRegistryRoot::HKEY_LOCAL_MACHINE}) {
        const TRegistry registry(root, path);
        ReadAll(registry, KeyPaths(text, RegistryRootName(root), 16));
    }
    TRegistry registry(TRegistryRoot::HKEY_LOCAL_MACHINE, path);
    try {
        registry.WriteString("SOFTWARE\\Fuzz", "Name", "a \"quoted\\ value\"\nline two");
    } catch (const Exception&) {
        return 0;  // a store that can't be read is not rewritten
    }
    if (registry.ReadString("SOFTWARE\\Fuzz", "Name") != "a \"quoted\\ value\"\nline two") std::abort();
    return 0;
}
