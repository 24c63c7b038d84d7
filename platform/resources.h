#pragma once
// Reading Windows resources from a file without loading it: the resource section of a PE file, or
// the same resource directory in the ELF section our build adds to our own binaries. Every offset
// and count read from the file is checked against the bytes read; damaged parts read as absent.

#include "platform/resource_format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Name of the ELF section that carries the resource directory of our own binaries.
inline constexpr std::string_view kResourceSectionName = ".rsrc";

// A resource type or name: a number or a text (UTF-8).
class TResourceId {
public:
    TResourceId() = default;
    TResourceId(uint16_t number) : FNumber(number) {}  // NOLINT: ids read like numbers
    static TResourceId Named(std::string name);
    // "302" and "#302" give the number 302 (up to 65535); any other text gives a name.
    static TResourceId FromText(std::string_view text);

    bool IsNumber() const { return !FIsName; }
    uint16_t Number() const { return FNumber; }
    const std::string& Name() const { return FName; }
    // The decimal text of a number, without prefix; a name as it is.
    std::string ToString() const;

    friend bool operator==(const TResourceId&, const TResourceId&) = default;

private:
    bool FIsName = false;
    uint16_t FNumber = 0;
    std::string FName;
};

// One leaf of the resource directory.
struct TResourceEntry {
    TResourceId Type;
    TResourceId Name;
    uint16_t Language = 0;  // 0 = language neutral
    uint32_t CodePage = 0;
    uint32_t Offset = 0;    // of the data within the directory bytes
    uint32_t Size = 0;
};

// The resource directory of one file, read once; its data stays in memory with the object.
class TResourceFile {
public:
    // nullopt when the file can't be read, is neither PE nor ELF, or carries no resource directory.
    static std::optional<TResourceFile> Open(const std::string& fileName);
    // A directory held in memory whose first byte has the address `baseRva`; the root directory
    // starts at `rootOffset`, and offsets within the directory count from there. A PE file maps to
    // this with the section that holds its resource directory.
    static TResourceFile FromDirectoryBytes(std::string bytes, uint32_t baseRva = 0, uint32_t rootOffset = 0);

    // Every leaf in directory order (types, their names, their languages); damaged entries left out.
    const std::vector<TResourceEntry>& Entries() const { return FEntries; }
    // The bytes of an entry of this file; valid while the object lives.
    std::string_view Data(const TResourceEntry& entry) const;

    // The entry of that type, name and language. Names compare without regard to ASCII case.
    const TResourceEntry* FindExact(const TResourceId& type, const TResourceId& name, uint16_t language) const;
    // As FindExact, else the language-neutral entry, else the first language of that name.
    const TResourceEntry* Find(const TResourceId& type, const TResourceId& name, uint16_t language) const;
    // String `id` of the string tables (block id / 16 + 1, index id % 16), as UTF-8; the block is
    // chosen as Find does. nullopt when the block is missing or damaged or the string is empty.
    std::optional<std::string> LoadString(uint32_t id, uint16_t language) const;

private:
    std::string FBytes;
    std::vector<TResourceEntry> FEntries;
};

// VS_FIXEDFILEINFO, 52 bytes.
struct TFixedFileInfo {
    uint32_t dwSignature = 0;
    uint32_t dwStrucVersion = 0;
    uint32_t dwFileVersionMS = 0;
    uint32_t dwFileVersionLS = 0;
    uint32_t dwProductVersionMS = 0;
    uint32_t dwProductVersionLS = 0;
    uint32_t dwFileFlagsMask = 0;
    uint32_t dwFileFlags = 0;
    uint32_t dwFileOS = 0;
    uint32_t dwFileType = 0;
    uint32_t dwFileSubtype = 0;
    uint32_t dwFileDateMS = 0;
    uint32_t dwFileDateLS = 0;
};
static_assert(sizeof(TFixedFileInfo) == resource_format::kFixedFileInfoSize);

struct TVersionString {
    std::string Key;    // UTF-8
    std::string Value;  // UTF-8
};

// A table of "StringFileInfo", keyed by language and code page as 8 hex digits ("040704b0").
struct TVersionStringTable {
    std::string Key;
    std::vector<TVersionString> Strings;
};

struct TVersionTranslation {
    uint16_t Language = 0;
    uint16_t CodePage = 0;
};

// The content of a VS_VERSIONINFO block.
struct TVersionInfo {
    std::optional<TFixedFileInfo> FixedInfo;  // absent without a valid signature
    std::vector<TVersionStringTable> StringTables;
    std::vector<TVersionTranslation> Translations;

    // The value of `key` in the table `tableKey` (hex digits compared without regard to case),
    // or in the first table holding it when `tableKey` is empty.
    const std::string* Value(std::string_view key, std::string_view tableKey = {}) const;
};

// nullopt when the block's root is damaged; damaged children are left out.
std::optional<TVersionInfo> ParseVersionInfo(std::string_view block);
// The version resource (RT_VERSION, name 1, any language, neutral first) of a file.
std::optional<TVersionInfo> ReadVersionInfo(const TResourceFile& file);
std::optional<TVersionInfo> ReadVersionInfo(const std::string& fileName);
// The fixed file information of a file's version resource; nullopt without one.
std::optional<TFixedFileInfo> ReadFixedFileInfo(const std::string& fileName);
