#pragma once
// Writing the Windows resource format: the resource directory our build embeds in our own
// binaries, version blocks, and a minimal PE file around a directory (for resource-only files).

#include "platform/resources.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TResourceWriter {
public:
    // Raises Exception when the same type, name and language is added twice.
    void Add(const TResourceId& type, const TResourceId& name, uint16_t language, std::string data,
             uint32_t codePage = 0);
    // UTF-8 strings by id, grouped into RT_STRING blocks of 16; ids of one block must be added at once.
    void AddStrings(uint16_t language, const std::map<uint32_t, std::string>& strings);
    bool Empty() const { return FItems.empty(); }

    // The directory bytes, data addresses counted as if the first byte were at `baseRva`.
    std::string Build(uint32_t baseRva = 0) const;

private:
    struct TItem {
        TResourceId Type;
        TResourceId Name;
        uint16_t Language;
        uint32_t CodePage;
        std::string Data;
    };
    std::vector<TItem> FItems;
};

using TFourPartVersion = std::array<uint16_t, 4>;

// Fixed file information with signature, structure version, flags mask 0x3F and the given values.
TFixedFileInfo MakeFixedFileInfo(const TFourPartVersion& fileVersion, const TFourPartVersion& productVersion,
                                 uint32_t fileFlags, uint32_t fileType);
// "a.b.c.d" (one to four parts, each 0..65535, missing parts 0); nullopt for anything else.
std::optional<TFourPartVersion> ParseFourPartVersion(std::string_view text);
std::string FourPartVersionText(const TFourPartVersion& version);

// A VS_VERSIONINFO block with the fixed information, its string tables and translations.
std::string BuildVersionInfo(const TVersionInfo& info);

// A PE32+ file with one section ".rsrc" holding the directory: enough for any reader of resources,
// not for loading as code.
std::string BuildPeFile(const TResourceWriter& resources);

// VS_FIXEDFILEINFO file types.
enum : uint32_t {
    VFT_UNKNOWN = 0,
    VFT_APP = 1,
    VFT_DLL = 2,
};
