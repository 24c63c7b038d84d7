// Resource files: a whole file (PE, ELF or neither) and a bare resource directory, every entry's
// data, the string tables and the version block.

#include "fuzz/fuzz_support.h"
#include "platform/resources.h"

namespace {

constexpr uint16_t kStringTableType = 6;
constexpr uint16_t kVersionType = 16;

void Walk(const TResourceFile& file) {
    for (const TResourceEntry& entry : file.Entries()) {
        std::string_view data = file.Data(entry);
        TouchAll(data);
        // Parsed here for each version entry, since the walk goes over them one by one; the result
        // is dropped, as only the parsing matters.
        if (entry.Type == TResourceId(kVersionType)) ParseVersionInfo(data);
        if (entry.Type == TResourceId(kStringTableType) && entry.Name.IsNumber() && entry.Name.Number() > 0) {
            // Block n holds the sixteen ids from (n - 1) * 16, so block 7 gives 96 to 111. Block 0
            // is kept out above because the unsigned subtraction would wrap.
            const uint32_t first = (entry.Name.Number() - 1u) * 16u;
            for (uint32_t id = first; id < first + 16; ++id)
                if (std::optional<std::string> text = file.LoadString(id, entry.Language)) TouchAll(*text);
        }
    }
    if (std::optional<TVersionInfo> info = ReadVersionInfo(file))
        for (const TVersionStringTable& table : info->StringTables)
            for (const TVersionString& s : table.Strings) info->Value(s.Key, table.Key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (std::optional<TResourceFile> file = TResourceFile::Open(WriteFuzzFile("module.bin", bytes))) Walk(*file);
    // Runs even when the open above gave nothing, so input without a module's headers still
    // reaches the directory walk.
    Walk(TResourceFile::FromDirectoryBytes(std::string(bytes)));
    // The raw input as a version block, with no directory entry needed around it.
    ParseVersionInfo(bytes);
    return 0;
}
