/*
 * Collects resources in memory and serialises them as a resource directory, a version block or a
 * small PE file. Add and AddStrings gather items; Build then sorts them into the type, name,
 * language tree, assigns an offset to each piece in a first pass and fills a zeroed buffer in a
 * second. Version blocks are built from the inside out, because a block's length covers its
 * finished children. BuildPeFile asks Build for addresses counted from its section's RVA and puts
 * the headers in front.
 */
#include "platform/resource_writer.h"

#include "platform/exception.h"
#include "platform/text_case.h"
#include "platform/utf.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <tuple>

namespace rf = resource_format;

namespace {

// Overwrites two bytes that must already exist. Neither this nor Put32 grows the string, so
// callers size the buffer first. Writing byte by byte keeps the output independent of the host's
// byte order.
void Put16(std::string& out, size_t offset, uint16_t v) {
    out[offset] = static_cast<char>(v & 0xFF);
    out[offset + 1] = static_cast<char>(v >> 8);
}

void Put32(std::string& out, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}

void Append16(std::string& out, uint16_t v) {
    out.append(2, '\0');
    Put16(out, out.size() - 2, v);
}

void Append32(std::string& out, uint32_t v) {
    out.append(4, '\0');
    Put32(out, out.size() - 4, v);
}

// The outer remainder turns a full step into zero: at size 8 and alignment 4 the inner value is 4
// and nothing is added, while size 38 gets 2 bytes.
void PadTo(std::string& out, size_t alignment) { out.append((alignment - out.size() % alignment) % alignment, '\0'); }

// Rounds up and leaves exact multiples alone: with alignment 8, 88 stays 88 and 89 becomes 96.
size_t AlignUp(size_t n, size_t alignment) { return (n + alignment - 1) / alignment * alignment; }

// Writes neither a length nor a terminator; callers add whichever their format needs.
void AppendUtf16(std::string& out, std::u16string_view units) {
    for (char16_t u : units) Append16(out, u);
}

// Directory order: named entries first, by name; then numbers ascending.
bool IdLess(const TResourceId& a, const TResourceId& b) {
    // The directory header counts named and numbered entries separately, and Build writes the
    // entries in this order, so the two kinds must not mix.
    if (a.IsNumber() != b.IsNumber()) return !a.IsNumber();
    if (a.IsNumber()) return a.Number() < b.Number();
    // The upper-cased spelling decides and the exact spelling only breaks ties. Build's sort tests
    // IdEqual first, so names differing in case alone don't get as far as this line there.
    return std::make_tuple(UpperCaseAscii(a.Name()), a.Name()) < std::make_tuple(UpperCaseAscii(b.Name()), b.Name());
}

// Names that differ in ASCII case only are the same name to a reader.
bool IdEqual(const TResourceId& a, const TResourceId& b) {
    if (a.IsNumber() || b.IsNumber()) return a.IsNumber() == b.IsNumber() && a.Number() == b.Number();
    return SameTextAscii(a.Name(), b.Name());
}

// One version block; `value` is written as given, `valueLength` as the block states it.
std::string VersionBlock(std::string_view key, uint16_t type, std::string_view value, uint16_t valueLength,
                         const std::vector<std::string>& children) {
    // Offsets here count from the start of this block. They keep their 4-byte alignment inside a
    // parent because the parent pads before appending each child, so a block starts at a multiple
    // of 4.
    std::string out;
    // Placeholder for the length, which is known only after the children are in.
    Append16(out, 0);
    Append16(out, valueLength);
    Append16(out, type);
    AppendUtf16(out, Utf8ToUtf16(key));
    Append16(out, 0);
    // For the key "VS_VERSION_INFO" the header takes 6 bytes and the key with its terminator 32,
    // so 38 is padded to 40 and the value starts there.
    PadTo(out, 4);
    out += value;
    for (const std::string& child : children) {
        // Padding goes in front of a child, not behind it, so the stated length of a block leaves
        // out the padding that follows its last child.
        PadTo(out, 4);
        out += child;
    }
    // The length field has 16 bits. The limit applies at each level, so a parent can fail although
    // its children fit one by one.
    if (out.size() > 0xFFFF) throw Exception("Version information too large");
    Put16(out, 0, static_cast<uint16_t>(out.size()));
    return out;
}

}  // namespace

void TResourceWriter::Add(const TResourceId& type, const TResourceId& name, uint16_t language, std::string data,
                          uint32_t codePage) {
    // Compares with IdEqual, so "Logo" and "LOGO" clash for the same type and language. Build
    // relies on this: its sort leaves no ties between items, and a name directory gets no language
    // twice. The scan is linear in the items added so far.
    for (const TItem& item : FItems)
        if (item.Language == language && IdEqual(item.Type, type) && IdEqual(item.Name, name))
            throw Exception("Duplicate resource " + type.ToString() + "/" + name.ToString() + "/" +
                            std::to_string(language));
    FItems.push_back({type, name, language, codePage, std::move(data)});
}

void TResourceWriter::AddStrings(uint16_t language, const std::map<uint32_t, std::string>& strings) {
    // The map is ordered by id, so the ids of one block are neighbours and the inner loop takes
    // them in a single run; the outer loop has no step of its own.
    for (auto it = strings.begin(); it != strings.end();) {
        // Id 35 gives 35 / 16 + 1 = block 3 and slot 35 % 16 = 3. Block numbers start at 1 and
        // must fit a 16-bit resource id, which makes 1048559 the highest string id.
        const uint32_t block = it->first / rf::kStringsPerBlock + 1;
        if (block > 0xFFFF) throw Exception("String id out of range: " + std::to_string(it->first));
        std::u16string texts[rf::kStringsPerBlock];
        for (; it != strings.end() && it->first / rf::kStringsPerBlock + 1 == block; ++it) {
            texts[it->first % rf::kStringsPerBlock] = Utf8ToUtf16(it->second);
            if (texts[it->first % rf::kStringsPerBlock].size() > 0xFFFF)
                throw Exception("String too long: " + std::to_string(it->first));
        }
        std::string data;
        // Each of the 16 slots is written, with length 0 for ids that weren't given, because a
        // reader finds a string by stepping over the ones before it. An empty string therefore
        // looks the same as a missing one.
        for (const std::u16string& text : texts) {
            Append16(data, static_cast<uint16_t>(text.size()));
            AppendUtf16(data, text);
        }
        // A second call that touches the same block and language ends in Add's duplicate
        // exception. Blocks added before an exception stay in the writer.
        Add(TResourceId(RT_STRING), TResourceId(static_cast<uint16_t>(block)), language, std::move(data));
    }
}

std::string TResourceWriter::Build(uint32_t baseRva) const {
    struct TLeaf {
        const TItem* Item;
        size_t EntryOffset = 0, DataOffset = 0;
    };
    struct TName {
        TResourceId Id;
        std::vector<TLeaf> Leaves;
        size_t Offset = 0;
    };
    struct TType {
        TResourceId Id;
        std::vector<TName> Names;
        size_t Offset = 0;
    };

    // Sorts pointers, so FItems keeps its order and the data isn't copied. They stay valid because
    // Build doesn't change FItems.
    std::vector<const TItem*> sorted;
    for (const TItem& item : FItems) sorted.push_back(&item);
    std::sort(sorted.begin(), sorted.end(), [](const TItem* a, const TItem* b) {
        // Equality ignoring case is tested before order, so items typed "Icon" and "ICON" form one
        // group and are sorted by name within it. Otherwise one type could end up as two
        // directories.
        if (!IdEqual(a->Type, b->Type)) return IdLess(a->Type, b->Type);
        if (!IdEqual(a->Name, b->Name)) return IdLess(a->Name, b->Name);
        return a->Language < b->Language;
    });
    std::vector<TType> types;
    for (const TItem* item : sorted) {
        // After sorting, equal ids are neighbours, so comparing with the last group is enough. The
        // group keeps the spelling of its first item.
        if (types.empty() || !IdEqual(types.back().Id, item->Type)) types.push_back({item->Type, {}, 0});
        std::vector<TName>& names = types.back().Names;
        if (names.empty() || !IdEqual(names.back().Id, item->Name)) names.push_back({item->Name, {}, 0});
        names.back().Leaves.push_back({item});
    }

    // Layout: directories, data entries, name strings, then the data, each piece 8-aligned.
    size_t offset = rf::kDirectorySize + types.size() * rf::kDirectoryEntrySize;
    // With one numbered resource the root takes bytes 0 to 23 (16 plus one 8-byte entry), the
    // type's directory starts at 24, the name's directory at 48, the data entry at 72 and the data
    // at 88.
    for (TType& type : types) {
        type.Offset = offset;
        offset += rf::kDirectorySize + type.Names.size() * rf::kDirectoryEntrySize;
        for (TName& name : type.Names) {
            name.Offset = offset;
            offset += rf::kDirectorySize + name.Leaves.size() * rf::kDirectoryEntrySize;
        }
    }
    for (TType& type : types)
        for (TName& name : type.Names)
            for (TLeaf& leaf : name.Leaves) {
                leaf.EntryOffset = offset;
                offset += rf::kDataEntrySize;
            }
    std::map<std::string, size_t> strings;
    auto placeString = [&](const TResourceId& id) {
        // A spelling used several times, even as both type and name, is stored once and shared by
        // its entries.
        if (id.IsNumber() || strings.count(id.Name())) return;
        strings[id.Name()] = offset;
        offset += 2 + 2 * Utf8ToUtf16(id.Name()).size();
    };
    for (TType& type : types) {
        placeString(type.Id);
        for (TName& name : type.Names) placeString(name.Id);
    }
    for (TType& type : types)
        for (TName& name : type.Names)
            for (TLeaf& leaf : name.Leaves) {
                offset = AlignUp(offset, 8);
                leaf.DataOffset = offset;
                offset += leaf.Item->Data.size();
            }
    offset = AlignUp(offset, 8);
    // Offsets must stay below the high bit, which marks subdirectories and name strings, and the
    // end of the data must still be a 32-bit address once baseRva is added.
    if (offset > 0x7FFFFFFF || offset + baseRva > 0xFFFFFFFFu) throw Exception("Resources too large");

    // Header fields that aren't written below, such as the characteristics, time stamp and the
    // reserved part of a data entry, stay zero.
    std::string out(offset, '\0');
    // Writes one directory for any of the three levels. It calls childOffset exactly once per
    // child and in order, which the language level depends on.
    auto writeDirectory = [&](size_t at, const auto& children, auto childOffset, auto childId) {
        uint16_t named = 0;
        for (const auto& c : children) named += childId(c).IsNumber() ? 0 : 1;
        Put16(out, at + 12, named);
        Put16(out, at + 14, static_cast<uint16_t>(children.size() - named));
        size_t entry = at + rf::kDirectorySize;
        for (const auto& c : children) {
            const TResourceId& id = childId(c);
            // Type and name ids were given a place by placeString, so the lookup finds an existing
            // offset; languages are numbers and don't reach it.
            Put32(out, entry, id.IsNumber() ? id.Number() : rf::kHighBit | static_cast<uint32_t>(strings[id.Name()]));
            Put32(out, entry + 4, static_cast<uint32_t>(childOffset(c)));
            entry += rf::kDirectoryEntrySize;
        }
    };
    writeDirectory(0, types, [](const TType& t) { return rf::kHighBit | t.Offset; },
                   [](const TType& t) -> const TResourceId& { return t.Id; });
    for (const TType& type : types) {
        writeDirectory(type.Offset, type.Names, [](const TName& n) { return rf::kHighBit | n.Offset; },
                       [](const TName& n) -> const TResourceId& { return n.Id; });
        for (const TName& name : type.Names) {
            std::vector<TResourceId> languages;
            for (const TLeaf& leaf : name.Leaves) languages.emplace_back(leaf.Item->Language);
            size_t i = 0;
            // The language ids no longer know their leaves, so the counter pairs them by position.
            // The offset has no high bit, which marks the target as a data entry.
            writeDirectory(name.Offset, languages, [&](const TResourceId&) { return name.Leaves[i++].EntryOffset; },
                           [](const TResourceId& id) -> const TResourceId& { return id; });
            for (const TLeaf& leaf : name.Leaves) {
                // Directory offsets count from the first byte, but this field is an address, so
                // baseRva is added here alone: data at 88 with base 0x1000 becomes 0x1058.
                Put32(out, leaf.EntryOffset, static_cast<uint32_t>(baseRva + leaf.DataOffset));
                Put32(out, leaf.EntryOffset + 4, static_cast<uint32_t>(leaf.Item->Data.size()));
                Put32(out, leaf.EntryOffset + 8, leaf.Item->CodePage);
                std::memcpy(out.data() + leaf.DataOffset, leaf.Item->Data.data(), leaf.Item->Data.size());
            }
        }
    }
    for (const auto& [name, at] : strings) {
        const std::u16string units = Utf8ToUtf16(name);
        if (units.size() > 0xFFFF) throw Exception("Resource name too long");
        Put16(out, at, static_cast<uint16_t>(units.size()));
        for (size_t k = 0; k < units.size(); ++k) Put16(out, at + 2 + 2 * k, units[k]);
    }
    return out;
}

TFixedFileInfo MakeFixedFileInfo(const TFourPartVersion& fileVersion, const TFourPartVersion& productVersion,
                                 uint32_t fileFlags, uint32_t fileType) {
    constexpr uint32_t kFileFlagsMask = 0x3F;  // every defined VS_FF_* bit
    auto ms = [](const TFourPartVersion& v) { return static_cast<uint32_t>(v[0]) << 16 | v[1]; };
    auto ls = [](const TFourPartVersion& v) { return static_cast<uint32_t>(v[2]) << 16 | v[3]; };
    TFixedFileInfo info;
    info.dwSignature = rf::kFixedFileInfoSignature;
    info.dwStrucVersion = rf::kFixedFileInfoStrucVersion;
    info.dwFileVersionMS = ms(fileVersion);
    info.dwFileVersionLS = ls(fileVersion);
    info.dwProductVersionMS = ms(productVersion);
    info.dwProductVersionLS = ls(productVersion);
    info.dwFileFlagsMask = kFileFlagsMask;
    info.dwFileFlags = fileFlags;
    info.dwFileType = fileType;
    return info;
}

std::optional<TFourPartVersion> ParseFourPartVersion(std::string_view text) {
    TFourPartVersion version{};
    size_t part = 0;
    while (true) {
        const size_t dot = text.find('.');
        const std::string_view digits = text.substr(0, dot);
        unsigned value = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // The part count is checked before the store, so a fifth part is refused rather than
        // written past the array. Empty parts as in "1." or "1..2" fail, and so do signs and
        // trailing characters. "1.2" yields 1, 2, 0, 0.
        if (part == version.size() || digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
            value > 0xFFFF)
            return std::nullopt;
        version[part++] = static_cast<uint16_t>(value);
        if (dot == std::string_view::npos) return version;
        text.remove_prefix(dot + 1);
    }
}

std::string FourPartVersionText(const TFourPartVersion& v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
           std::to_string(v[3]);
}

std::string BuildVersionInfo(const TVersionInfo& info) {
    std::string fixed;
    if (info.FixedInfo) {
        const TFixedFileInfo& f = *info.FixedInfo;
        // The order of this list is the layout in the file: 13 fields of 4 bytes, 52 in total.
        // Without fixed information the root block keeps an empty value and length 0.
        for (uint32_t v : {f.dwSignature, f.dwStrucVersion, f.dwFileVersionMS, f.dwFileVersionLS,
                           f.dwProductVersionMS, f.dwProductVersionLS, f.dwFileFlagsMask, f.dwFileFlags, f.dwFileOS,
                           f.dwFileType, f.dwFileSubtype, f.dwFileDateMS, f.dwFileDateLS})
            Append32(fixed, v);
    }
    std::vector<std::string> children;
    if (!info.StringTables.empty()) {
        std::vector<std::string> tables;
        for (const TVersionStringTable& table : info.StringTables) {
            std::vector<std::string> strings;
            for (const TVersionString& s : table.Strings) {
                std::string value;
                const std::u16string units = Utf8ToUtf16(s.Value);
                AppendUtf16(value, units);
                Append16(value, 0);
                // The value length counts UTF-16 units with the terminator, so "1.0" states 4 for
                // its 8 bytes. A text too long for the 16-bit cast also exceeds the block limit,
                // and VersionBlock throws.
                strings.push_back(VersionBlock(s.Key, 1, value, static_cast<uint16_t>(units.size() + 1), {}));
            }
            tables.push_back(VersionBlock(table.Key, 1, {}, 0, strings));
        }
        children.push_back(VersionBlock("StringFileInfo", 1, {}, 0, tables));
    }
    if (!info.Translations.empty()) {
        std::string value;
        for (const TVersionTranslation& t : info.Translations) {
            Append16(value, t.Language);
            Append16(value, t.CodePage);
        }
        // Type 0 marks a binary value, whose length counts bytes: one language and code page pair
        // states 4.
        children.push_back(VersionBlock(
            "VarFileInfo", 1, {}, 0, {VersionBlock("Translation", 0, value, static_cast<uint16_t>(value.size()), {})}));
    }
    return VersionBlock("VS_VERSION_INFO", 0, fixed, static_cast<uint16_t>(fixed.size()), children);
}

std::string BuildPeFile(const TResourceWriter& resources) {
    namespace pe = rf::pe;
    constexpr uint32_t kPeOffset = 0x40;
    constexpr uint16_t kOptionalSize = 112 + 16 * pe::kDataDirectorySize;
    constexpr uint32_t kFileAlignment = 0x200, kSectionAlignment = 0x1000;
    constexpr uint32_t kSectionRva = kSectionAlignment;
    // The directory must be built for the RVA at which the section header below places it, or its
    // data addresses would point elsewhere.
    const std::string section = resources.Build(kSectionRva);
    const uint32_t rawSize = static_cast<uint32_t>(AlignUp(section.size(), kFileAlignment));

    // The headers fill one file-alignment unit. The optional header starts at 88 and takes 240
    // bytes, and the single section header ends at 368, well within the 512.
    std::string out(kFileAlignment, '\0');
    Put16(out, 0, pe::kDosSignature);
    Put32(out, pe::kDosNewHeaderOffset, kPeOffset);
    Put32(out, kPeOffset, pe::kPeSignature);
    const size_t coff = kPeOffset + 4;
    Put16(out, coff, 0x8664);  // x86-64
    Put16(out, coff + pe::kCoffSectionCount, 1);
    Put16(out, coff + pe::kCoffOptionalHeaderSize, kOptionalSize);
    Put16(out, coff + 18, 0x2022);  // executable image, large-address aware, DLL
    const size_t opt = coff + pe::kCoffHeaderSize;
    Put16(out, opt, pe::kMagicPe32Plus);
    Put32(out, opt + 32, kSectionAlignment);
    Put32(out, opt + 36, kFileAlignment);
    Put32(out, opt + 56, static_cast<uint32_t>(kSectionRva + AlignUp(section.size(), kSectionAlignment)));
    Put32(out, opt + 60, kFileAlignment);  // size of headers
    Put16(out, opt + 68, 2);               // Windows GUI subsystem
    Put32(out, opt + pe::kRvaCountOffsetPe32Plus, 16);
    const size_t resourceDirectory = opt + pe::kRvaCountOffsetPe32Plus + 4 + pe::kResourceDirectoryIndex * 8;
    Put32(out, resourceDirectory, kSectionRva);
    Put32(out, resourceDirectory + 4, static_cast<uint32_t>(section.size()));
    const size_t header = opt + kOptionalSize;
    std::memcpy(out.data() + header, ".rsrc", 5);
    // The virtual size is the exact length and the raw size the padded one, so a reader can tell
    // content from padding. An 88-byte directory gives 88 and 0x200, and a file of 0x400 bytes.
    Put32(out, header + 8, static_cast<uint32_t>(section.size()));
    Put32(out, header + 12, kSectionRva);
    Put32(out, header + 16, rawSize);
    Put32(out, header + 20, kFileAlignment);
    Put32(out, header + 36, 0x40000040);  // initialized data, readable
    out += section;
    out.resize(kFileAlignment + rawSize, '\0');
    return out;
}
