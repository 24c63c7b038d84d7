/*
 * Reads resources back from PE and ELF files and decodes string and version resources.
 * TResourceFile::Open finds the section that holds the directory and copies its bytes into memory;
 * a walker then turns the directory tree into a flat list of entries, which the lookups scan.
 * Entries store offsets into those bytes, and Data turns them into views. Fields are read through
 * bounds-checked helpers, and damaged input leads to a missing result or a skipped entry, not an
 * exception from the parsing code here.
 */
#include "platform/resources.h"

#include "platform/paths.h"
#include "platform/text_case.h"
#include "platform/utf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <unordered_set>

namespace rf = resource_format;

namespace {

// Little-endian reads that fail instead of reading past the end.
bool Read16(std::string_view bytes, uint64_t offset, uint16_t& value) {
    // Subtracting from the size instead of adding to the offset keeps a huge 64-bit offset from
    // wrapping round and passing the test. On failure `value` keeps what it had, so callers that
    // ignore the result start from 0.
    if (offset > bytes.size() || bytes.size() - offset < 2) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + offset);
    value = static_cast<uint16_t>(p[0] | p[1] << 8);
    return true;
}

bool Read32(std::string_view bytes, uint64_t offset, uint32_t& value) {
    if (offset > bytes.size() || bytes.size() - offset < 4) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + offset);
    value = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
            static_cast<uint32_t>(p[3]) << 24;
    return true;
}

bool Read64(std::string_view bytes, uint64_t offset, uint64_t& value) {
    uint32_t low = 0, high = 0;
    // The first read proves that offset + 4 can't overflow. `value` is set only when both halves
    // were read.
    if (!Read32(bytes, offset, low) || !Read32(bytes, offset + 4, high)) return false;
    value = static_cast<uint64_t>(high) << 32 | low;
    return true;
}

// True for an empty range at the very end: offset 10 and size 0 fit in 10 bytes.
bool Fits(std::string_view bytes, uint64_t offset, uint64_t size) {
    return offset <= bytes.size() && size <= bytes.size() - offset;
}

// `count` UTF-16LE units at `offset` (which must fit) as UTF-8.
std::string Utf16TextAt(std::string_view bytes, uint64_t offset, size_t count) {
    std::u16string units(count, u'\0');
    for (size_t i = 0; i < count; ++i) {
        uint16_t unit = 0;
        Read16(bytes, offset + 2 * i, unit);
        units[i] = static_cast<char16_t>(unit);
    }
    return Utf16ToUtf8(units);
}

bool SameId(const TResourceId& a, const TResourceId& b) {
    // Numbers and names don't match each other, so a resource named "5" isn't the one numbered 5.
    if (a.IsNumber() || b.IsNumber()) return a.IsNumber() == b.IsNumber() && a.Number() == b.Number();
    return SameTextAscii(a.Name(), b.Name());
}

// A file opened for positioned reads.
class TFileReader {
public:
    // Regular files only; O_NONBLOCK keeps a named pipe from blocking the open.
    explicit TFileReader(const std::string& fileName) {
        const std::string name = ResolvePath(fileName);
        // A signal can interrupt the open, which is then simply tried again.
        do FFd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        while (FFd < 0 && errno == EINTR);
        struct stat status {};
        // Directories, devices and pipes are refused after the open, by descriptor, so the check
        // applies to the very file that will be read. The descriptor is closed here because IsOpen
        // reports failure through -1.
        if (FFd < 0 || ::fstat(FFd, &status) != 0 || !S_ISREG(status.st_mode)) {
            if (FFd >= 0) ::close(FFd);
            FFd = -1;
            return;
        }
        // The size is taken once. Later reads are measured against it even if the file changes
        // meanwhile.
        FSize = static_cast<uint64_t>(status.st_size);
    }
    ~TFileReader() {
        if (FFd >= 0) ::close(FFd);
    }
    // The object owns its descriptor, and a copy would close it twice.
    TFileReader(const TFileReader&) = delete;
    TFileReader& operator=(const TFileReader&) = delete;

    bool IsOpen() const { return FFd >= 0; }
    uint64_t Size() const { return FSize; }

    // Exactly `size` bytes at `offset`, or nullopt when they are not all in the file.
    std::optional<std::string> Read(uint64_t offset, uint64_t size) const {
        // Checked before the buffer is allocated, so a size field from a damaged file can't ask
        // for more memory than the file is long.
        if (offset > FSize || size > FSize - offset) return std::nullopt;
        std::string buffer(size, '\0');
        uint64_t done = 0;
        while (done < size) {
            // pread may return fewer bytes than asked for, so the loop goes on from `done`. A
            // result of 0 means the file has become shorter since it was opened, and the read
            // fails as a whole.
            ssize_t n = ::pread(FFd, buffer.data() + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            done += static_cast<uint64_t>(n);
        }
        return buffer;
    }

private:
    int FFd = -1;
    uint64_t FSize = 0;
};

// The resource section of a PE file: the section holding the resource data directory's address.
std::optional<TResourceFile> OpenPe(const TFileReader& file) {
    namespace pe = rf::pe;
    // Reads the 64 bytes up to and including the PE offset; a shorter file isn't taken for a PE
    // file.
    auto dos = file.Read(0, pe::kDosNewHeaderOffset + 4);
    uint16_t magic = 0;
    uint32_t peOffset = 0;
    if (!dos || !Read16(*dos, 0, magic) || magic != pe::kDosSignature || !Read32(*dos, pe::kDosNewHeaderOffset, peOffset))
        return std::nullopt;

    auto headers = file.Read(peOffset, 4 + pe::kCoffHeaderSize);
    uint32_t signature = 0;
    uint16_t sectionCount = 0, optionalSize = 0;
    if (!headers || !Read32(*headers, 0, signature) || signature != pe::kPeSignature ||
        !Read16(*headers, 4 + pe::kCoffSectionCount, sectionCount) ||
        !Read16(*headers, 4 + pe::kCoffOptionalHeaderSize, optionalSize))
        return std::nullopt;

    const uint64_t optionalOffset = uint64_t{peOffset} + 4 + pe::kCoffHeaderSize;
    // The size comes from the COFF header, and the later reads are checked against these bytes, so
    // a short optional header fails instead of running into the section table.
    auto optional = file.Read(optionalOffset, optionalSize);
    uint16_t optionalMagic = 0;
    if (!optional || !Read16(*optional, 0, optionalMagic)) return std::nullopt;
    size_t countOffset = 0;
    if (optionalMagic == pe::kMagicPe32)
        countOffset = pe::kRvaCountOffsetPe32;
    else if (optionalMagic == pe::kMagicPe32Plus)
        countOffset = pe::kRvaCountOffsetPe32Plus;
    else
        return std::nullopt;
    uint32_t directoryCount = 0, resourceRva = 0, resourceSize = 0;
    // For PE32+ this is 108 + 4 + 2 * 8 = 128, for PE32 92 + 4 + 16 = 112, both counted from the
    // start of the optional header.
    const uint64_t resourceEntry = countOffset + 4 + pe::kResourceDirectoryIndex * pe::kDataDirectorySize;
    // The count must exceed the index, since the file may state fewer directories than 16. The
    // resource size only has to be nonzero; the bytes read are bounded by the section instead.
    if (!Read32(*optional, countOffset, directoryCount) || directoryCount <= pe::kResourceDirectoryIndex ||
        !Read32(*optional, resourceEntry, resourceRva) || !Read32(*optional, resourceEntry + 4, resourceSize) ||
        resourceRva == 0 || resourceSize == 0)
        return std::nullopt;

    auto sections = file.Read(optionalOffset + optionalSize, uint64_t{sectionCount} * pe::kSectionHeaderSize);
    if (!sections) return std::nullopt;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        const uint64_t at = uint64_t{i} * pe::kSectionHeaderSize;
        uint32_t virtualSize = 0, rva = 0, rawSize = 0, rawOffset = 0;
        // The results can be ignored because the whole table was read above and each of these
        // fields lies within its 40-byte header.
        Read32(*sections, at + 8, virtualSize);
        Read32(*sections, at + 12, rva);
        Read32(*sections, at + 16, rawSize);
        Read32(*sections, at + 20, rawOffset);
        // Bytes past the virtual size are file padding, not section content.
        const uint32_t span = virtualSize != 0 ? std::min(virtualSize, rawSize) : rawSize;
        // The first comparison keeps the subtraction from wrapping. A section at RVA 0x1000 with
        // 0x200 usable bytes covers 0x1000 to 0x11FF.
        if (resourceRva < rva || resourceRva - rva >= span) continue;
        auto bytes = file.Read(rawOffset, span);
        if (!bytes) return std::nullopt;
        // The directory needn't start its section, so the root offset is passed separately, while
        // the section's RVA serves to convert data addresses.
        return TResourceFile::FromDirectoryBytes(std::move(*bytes), rva, resourceRva - rva);
    }
    return std::nullopt;
}

// The section named kResourceSectionName of a little-endian ELF file.
std::optional<TResourceFile> OpenElf(const TFileReader& file) {
    constexpr uint8_t kClass32 = 1, kClass64 = 2, kLittleEndian = 1;
    constexpr uint32_t kSectionNoBits = 8;
    constexpr uint16_t kIndexInSectionZero = 0xFFFF;
    auto header = file.Read(0, 64);
    // A 32-bit header has only 52 bytes, and such a file may be shorter than 64. A 64-bit file cut
    // that short leaves the entry size at 0 below and is refused there.
    if (!header) header = file.Read(0, 52);
    // The literal is split because E is a hexadecimal digit and would otherwise become part of the
    // escape.
    if (!header || header->compare(0, 4, "\x7f" "ELF") != 0) return std::nullopt;
    const auto elfClass = static_cast<uint8_t>((*header)[4]);
    if ((elfClass != kClass32 && elfClass != kClass64) || static_cast<uint8_t>((*header)[5]) != kLittleEndian)
        return std::nullopt;
    const bool is64 = elfClass == kClass64;

    uint64_t sectionTable = 0;
    uint16_t entrySize = 0, count16 = 0, nameIndex16 = 0;
    if (is64) {
        if (!Read64(*header, 0x28, sectionTable)) return std::nullopt;
        Read16(*header, 0x3A, entrySize);
        Read16(*header, 0x3C, count16);
        Read16(*header, 0x3E, nameIndex16);
    } else {
        uint32_t table32 = 0;
        if (!Read32(*header, 0x20, table32)) return std::nullopt;
        sectionTable = table32;
        Read16(*header, 0x2E, entrySize);
        Read16(*header, 0x30, count16);
        Read16(*header, 0x32, nameIndex16);
    }
    const uint32_t minEntrySize = is64 ? 64 : 40;
    // Entries may be larger than the known layout but not smaller. This makes the unchecked reads
    // in parseSection valid and rules out a division by zero further down.
    if (sectionTable == 0 || entrySize < minEntrySize) return std::nullopt;

    struct TSection {
        uint32_t Name = 0, Type = 0, Link = 0;
        uint64_t Offset = 0, Size = 0;
    };
    auto parseSection = [&](std::string_view raw) {
        TSection s;
        Read32(raw, 0, s.Name);
        Read32(raw, 4, s.Type);
        if (is64) {
            Read64(raw, 0x18, s.Offset);
            Read64(raw, 0x20, s.Size);
            Read32(raw, 0x28, s.Link);
        } else {
            uint32_t offset = 0, size = 0;
            Read32(raw, 0x10, offset);
            Read32(raw, 0x14, size);
            Read32(raw, 0x18, s.Link);
            s.Offset = offset;
            s.Size = size;
        }
        return s;
    };

    // Counts that don't fit in the header are kept in section 0.
    uint64_t count = count16;
    uint64_t nameIndex = nameIndex16;
    // Count 0 and name index 0xFFFF are the markers for this case. The real count is then in
    // section 0's size field and the real index in its link field.
    if (count == 0 || nameIndex == kIndexInSectionZero) {
        auto zero = file.Read(sectionTable, entrySize);
        if (!zero) return std::nullopt;
        TSection s = parseSection(*zero);
        if (count == 0) count = s.Size;
        if (nameIndex == kIndexInSectionZero) nameIndex = s.Link;
    }
    // Dividing the file size avoids the overflow that count * entrySize could have with a 64-bit
    // count from section 0.
    if (count == 0 || nameIndex >= count || count > file.Size() / entrySize) return std::nullopt;
    auto table = file.Read(sectionTable, count * entrySize);
    if (!table) return std::nullopt;
    auto section = [&](uint64_t index) {
        return parseSection(std::string_view(*table).substr(index * entrySize, entrySize));
    };

    const TSection names = section(nameIndex);
    auto nameTable = file.Read(names.Offset, names.Size);
    if (!nameTable) return std::nullopt;
    // Index 0 is the reserved null section, so the search starts at 1.
    for (uint64_t i = 1; i < count; ++i) {
        const TSection s = section(i);
        // A section of type 8 occupies no bytes in the file, so its offset and size say nothing
        // about readable content.
        if (s.Name >= nameTable->size() || s.Type == kSectionNoBits) continue;
        const char* name = nameTable->data() + s.Name;
        // The name may lack a terminator at the end of the table, so the search for it is bounded.
        const size_t length = strnlen(name, nameTable->size() - s.Name);
        if (std::string_view(name, length) != kResourceSectionName) continue;
        auto bytes = file.Read(s.Offset, s.Size);
        if (!bytes) return std::nullopt;
        // No address or root offset is passed: in this section the directory starts at the first
        // byte and its data addresses are plain offsets.
        return TResourceFile::FromDirectoryBytes(std::move(*bytes));
    }
    return std::nullopt;
}

// Walks the three directory levels once. Each directory is read at most once, and no more entries
// are read in total than the bytes could hold, so loops and shared or overlapping directories end.
// Offsets inside the directory count from the root; data addresses from the first byte's address.
class TDirectoryWalker {
public:
    TDirectoryWalker(std::string_view bytes, uint32_t baseRva, uint32_t rootOffset, std::vector<TResourceEntry>& out)
        : FBytes(bytes), FRoot(rootOffset), FBaseRva(baseRva), FOut(out),
          FBudget(bytes.size() / rf::kDirectoryEntrySize) {}

    void Walk() {
        // One entry is reused as the current path. Each level overwrites its own field before
        // descending, and Leaf stores a copy, so the type and name set higher up carry over to the
        // leaves below.
        TResourceEntry path;
        Directory(0, 0, path);
    }

private:
    void Directory(uint32_t offset, size_t level, TResourceEntry& path) {
        // The offset is recorded before the entries are read, so a directory that points back to
        // itself or to a parent is refused on the way down. One shared by two parents is listed
        // under the first only.
        if (!FVisited.insert(offset).second) return;
        const uint64_t at = FRoot + uint64_t{offset};
        uint16_t named = 0, numbered = 0;
        if (!Read16(FBytes, at + 12, named) || !Read16(FBytes, at + 14, numbered)) return;
        const uint64_t count = uint64_t{named} + numbered;
        const uint64_t first = at + rf::kDirectorySize;
        // With the whole entry table known to fit, the reads in the loop can't fail and their
        // results are ignored.
        if (!Fits(FBytes, first, count * rf::kDirectoryEntrySize)) return;
        // The budget starts at one entry per 8 bytes, so 88 bytes allow 11. Setting it to 0 also
        // stops the remaining directories that have entries, but entries found so far are kept.
        if (count > FBudget) {
            FBudget = 0;
            return;
        }
        FBudget -= count;
        for (uint64_t i = 0; i < count; ++i) {
            uint32_t nameField = 0, target = 0;
            Read32(FBytes, first + i * rf::kDirectoryEntrySize, nameField);
            Read32(FBytes, first + i * rf::kDirectoryEntrySize + 4, target);
            std::optional<TResourceId> id = Id(nameField);
            if (!id) continue;
            const bool isDirectory = (target & rf::kHighBit) != 0;
            const uint32_t targetOffset = target & ~rf::kHighBit;
            if (level + 1 < rf::kLevels) {
                // The first two levels must lead to directories and the third to data entries.
                // Entries of the wrong kind are skipped, and their siblings are still read.
                if (!isDirectory) continue;
                (level == 0 ? path.Type : path.Name) = std::move(*id);
                // The recursion is at most three levels deep, because the last level doesn't call
                // Directory.
                Directory(targetOffset, level + 1, path);
            } else if (!isDirectory && id->IsNumber()) {
                path.Language = id->Number();
                Leaf(targetOffset, path);
            }
        }
    }

    std::optional<TResourceId> Id(uint32_t field) const {
        if ((field & rf::kHighBit) == 0) {
            // Ids are 16 bits wide, so a larger number is rejected rather than cut down to some
            // other id.
            if (field > 0xFFFF) return std::nullopt;
            return TResourceId(static_cast<uint16_t>(field));
        }
        const uint64_t at = FRoot + uint64_t{field & ~rf::kHighBit};
        uint16_t length = 0;
        // The length counts UTF-16 units, hence the doubling, done in 64 bits.
        if (!Read16(FBytes, at, length) || !Fits(FBytes, at + 2, uint64_t{length} * 2)) return std::nullopt;
        return TResourceId::Named(Utf16TextAt(FBytes, at + 2, length));
    }

    void Leaf(uint32_t offset, TResourceEntry& path) {
        const uint64_t at = FRoot + uint64_t{offset};
        uint32_t rva = 0, size = 0, codePage = 0;
        if (!Fits(FBytes, at, rf::kDataEntrySize) || !Read32(FBytes, at, rva) || !Read32(FBytes, at + 4, size) ||
            !Read32(FBytes, at + 8, codePage))
            return;
        // Turns the address into an offset into FBytes: 0x1058 with base 0x1000 gives 88. Entries
        // whose data lies outside the bytes are dropped here, so they don't appear in the list at
        // all.
        if (rva < FBaseRva || !Fits(FBytes, rva - FBaseRva, size)) return;
        path.CodePage = codePage;
        path.Offset = rva - FBaseRva;
        path.Size = size;
        FOut.push_back(path);
    }

    std::string_view FBytes;
    // Held in 64 bits so that adding a 32-bit offset from the file can't wrap round.
    uint64_t FRoot;
    uint32_t FBaseRva;
    std::vector<TResourceEntry>& FOut;
    // Number of directory entries that may still be read in the whole walk.
    uint64_t FBudget;
    std::unordered_set<uint32_t> FVisited;
};

// One block of a version resource.
struct TVersionBlock {
    std::string Key;
    // The length as the block states it, in units or bytes depending on Type; Value can be shorter
    // when the block is cut off.
    uint16_t ValueLength = 0;
    uint16_t Type = 0;
    std::string_view Value;     // clipped to the block
    std::string_view Children;  // the rest of the block after the value
    uint64_t Length = 0;        // bytes to the next sibling, padding included
};

uint64_t Align4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

std::optional<TVersionBlock> ParseBlock(std::string_view data) {
    uint16_t length = 0;
    TVersionBlock block;
    // A length below the 6-byte header would describe an impossible block. Refusing it also means
    // that a parsed block moves ForEachChild forward by at least 8 bytes.
    if (!Read16(data, 0, length) || length < rf::kVersionBlockHeaderSize || length > data.size() ||
        !Read16(data, 2, block.ValueLength) || !Read16(data, 4, block.Type))
        return std::nullopt;
    const std::string_view whole = data.substr(0, length);
    uint64_t end = rf::kVersionBlockHeaderSize;
    // Starting with a nonzero unit forces the first read. When the loop ends, `end` is just behind
    // the terminator; a key without one inside the block makes the block invalid.
    for (uint16_t unit = 1; unit != 0; end += 2)
        if (!Read16(whole, end, unit)) return std::nullopt;
    // The terminator is counted in `end`, hence the minus 1: "VS_VERSION_INFO" ends at 38, and (38
    // - 6) / 2 - 1 = 15 units.
    block.Key = Utf16TextAt(whole, rf::kVersionBlockHeaderSize, (end - rf::kVersionBlockHeaderSize) / 2 - 1);
    // A block may end right after its key without padding, so the start is capped at its size,
    // which gives an empty value.
    const uint64_t valueStart = std::min<uint64_t>(Align4(end), whole.size());
    // Text values count UTF-16 units, binary values bytes.
    const uint64_t valueBytes = block.Type == 1 ? uint64_t{block.ValueLength} * 2 : block.ValueLength;
    // substr shortens a value length that reaches past the block, so an overstated length doesn't
    // invalidate the block.
    block.Value = whole.substr(valueStart, valueBytes);
    block.Children = whole.substr(std::min<uint64_t>(Align4(valueStart + valueBytes), whole.size()));
    // The padding may reach beyond the available bytes for a last child, so users must compare it
    // with what is left before skipping.
    block.Length = Align4(length);
    return block;
}

// Calls `f` for each well-formed child block; stops at the first damaged one.
template <typename F>
void ForEachChild(std::string_view children, F&& f) {
    while (!children.empty()) {
        auto child = ParseBlock(children);
        if (!child) return;
        f(*child);
        // Covers the last child, whose padding may be absent; remove_prefix requires a count no
        // larger than the view.
        if (child->Length >= children.size()) return;
        children.remove_prefix(child->Length);
    }
}

std::string TextValue(std::string_view value) {
    // Text ends at the first zero unit or, without one, at the end of the value. An odd last byte
    // is ignored.
    size_t units = value.size() / 2;
    for (size_t i = 0; i < units; ++i) {
        uint16_t unit = 0;
        Read16(value, 2 * i, unit);
        if (unit == 0) {
            units = i;
            break;
        }
    }
    return Utf16TextAt(value, 0, units);
}

}  // namespace

TResourceId TResourceId::Named(std::string name) {
    TResourceId id;
    id.FIsName = true;
    id.FName = std::move(name);
    return id;
}

// "101" and "#101" both give the number 101. Text that isn't purely digits or exceeds 65535
// becomes a name with its "#" kept, so "#70000" is the name "#70000".
TResourceId TResourceId::FromText(std::string_view text) {
    std::string_view digits = text.starts_with('#') ? text.substr(1) : text;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size() && value <= 0xFFFF &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return TResourceId(static_cast<uint16_t>(value));
    return Named(std::string(text));
}

std::string TResourceId::ToString() const { return FIsName ? FName : std::to_string(FNumber); }

std::optional<TResourceFile> TResourceFile::Open(const std::string& fileName) {
    TFileReader file(fileName);
    if (!file.IsOpen()) return std::nullopt;
    // PE is tried first, then ELF; each checks its own signature. The section's bytes are copied,
    // so the result doesn't need the file once the reader closes it.
    auto result = OpenPe(file);
    if (!result) result = OpenElf(file);
    return result;
}

TResourceFile TResourceFile::FromDirectoryBytes(std::string bytes, uint32_t baseRva, uint32_t rootOffset) {
    TResourceFile file;
    file.FBytes = std::move(bytes);
    // The walker views file.FBytes, so the bytes must be in place before it runs. It is gone
    // before the file is returned, and the entries hold offsets, which stay right when the object
    // moves.
    TDirectoryWalker(file.FBytes, baseRva, rootOffset, file.FEntries).Walk();
    return file;
}

// The view points into FBytes and is valid only as long as this object's bytes. An entry that
// doesn't fit, for example one from another file, yields an empty view.
std::string_view TResourceFile::Data(const TResourceEntry& entry) const {
    if (!Fits(FBytes, entry.Offset, entry.Size)) return {};
    return std::string_view(FBytes).substr(entry.Offset, entry.Size);
}

// Unlike Find, accepts no other language as a substitute.
const TResourceEntry* TResourceFile::FindExact(const TResourceId& type, const TResourceId& name,
                                               uint16_t language) const {
    for (const TResourceEntry& e : FEntries)
        if (e.Language == language && SameId(e.Type, type) && SameId(e.Name, name)) return &e;
    return nullptr;
}

const TResourceEntry* TResourceFile::Find(const TResourceId& type, const TResourceId& name, uint16_t language) const {
    const TResourceEntry* neutral = nullptr;
    const TResourceEntry* first = nullptr;
    for (const TResourceEntry& e : FEntries) {
        if (!SameId(e.Type, type) || !SameId(e.Name, name)) continue;
        // An exact language wins at once. Otherwise the language-neutral entry is used, and
        // failing that the first match in directory order, so null means that no language has this
        // type and name.
        if (e.Language == language) return &e;
        if (e.Language == LANG_NEUTRAL_ID && !neutral) neutral = &e;
        if (!first) first = &e;
    }
    return neutral ? neutral : first;
}

std::optional<std::string> TResourceFile::LoadString(uint32_t id, uint16_t language) const {
    const uint32_t block = id / rf::kStringsPerBlock + 1;
    if (block > 0xFFFF) return std::nullopt;
    // The language fallback works on whole blocks: if the wanted language has the block but not
    // this string, other languages aren't tried.
    const TResourceEntry* entry = Find(TResourceId(RT_STRING), TResourceId(static_cast<uint16_t>(block)), language);
    if (!entry) return std::nullopt;
    const std::string_view data = Data(*entry);
    uint64_t at = 0;
    // Strings have no index, so the ones before it are stepped over by their lengths. Id 35 is in
    // block 3 behind three others; an empty slot takes just its 2 length bytes.
    for (uint32_t i = 0; i < id % rf::kStringsPerBlock; ++i) {
        uint16_t length = 0;
        if (!Read16(data, at, length)) return std::nullopt;
        at += 2 + uint64_t{length} * 2;
    }
    uint16_t length = 0;
    // Length 0 is how a block marks an id without a string, so an empty string is reported as
    // missing.
    if (!Read16(data, at, length) || length == 0 || !Fits(data, at + 2, uint64_t{length} * 2)) return std::nullopt;
    return Utf16TextAt(data, at + 2, length);
}

const std::string* TVersionInfo::Value(std::string_view key, std::string_view tableKey) const {
    for (const TVersionStringTable& table : StringTables) {
        // An empty tableKey searches the tables in file order and returns the first hit. Table
        // keys ignore ASCII case because they hold hex digits; string keys must match exactly.
        if (!tableKey.empty() && !SameTextAscii(table.Key, tableKey)) continue;
        for (const TVersionString& s : table.Strings)
            if (s.Key == key) return &s.Value;
    }
    return nullptr;
}

std::optional<TVersionInfo> ParseVersionInfo(std::string_view data) {
    auto root = ParseBlock(data);
    if (!root || root->Key != "VS_VERSION_INFO") return std::nullopt;
    TVersionInfo info;
    uint32_t signature = 0;
    // Fixed information that is missing, short or has another signature just leaves FixedInfo
    // unset; the strings and translations are still read.
    if (root->ValueLength >= rf::kFixedFileInfoSize && root->Value.size() >= rf::kFixedFileInfoSize &&
        Read32(root->Value, 0, signature) && signature == rf::kFixedFileInfoSignature) {
        uint32_t fields[rf::kFixedFileInfoSize / 4];
        // Decoding field by field makes the result independent of the host's byte order. The copy
        // below needs TFixedFileInfo to declare its fields in file order, and the assertion checks
        // the size alone.
        for (size_t i = 0; i < std::size(fields); ++i) Read32(root->Value, 4 * i, fields[i]);
        TFixedFileInfo fixed;
        static_assert(sizeof fields == sizeof fixed);
        std::memcpy(&fixed, fields, sizeof fixed);
        info.FixedInfo = fixed;
    }
    ForEachChild(root->Children, [&](const TVersionBlock& child) {
        if (child.Key == "StringFileInfo") {
            ForEachChild(child.Children, [&](const TVersionBlock& tableBlock) {
                // The reference stays valid because the nested loop adds to this table's strings
                // and not to StringTables.
                TVersionStringTable& table = info.StringTables.emplace_back();
                table.Key = tableBlock.Key;
                ForEachChild(tableBlock.Children, [&](const TVersionBlock& s) {
                    table.Strings.push_back({s.Key, TextValue(s.Value)});
                });
            });
        } else if (child.Key == "VarFileInfo") {
            ForEachChild(child.Children, [&](const TVersionBlock& var) {
                if (var.Key != "Translation") return;
                // One value can hold several pairs of 4 bytes; leftover bytes at the end are
                // ignored.
                for (uint64_t at = 0; at + 4 <= var.Value.size(); at += 4) {
                    TVersionTranslation& t = info.Translations.emplace_back();
                    Read16(var.Value, at, t.Language);
                    Read16(var.Value, at + 2, t.CodePage);
                }
            });
        }
    });
    return info;
}

std::optional<TVersionInfo> ReadVersionInfo(const TResourceFile& file) {
    // Asks for the neutral language, but through Find's fallback a version resource in some other
    // language is used when there is no neutral one.
    const TResourceEntry* entry =
        file.Find(TResourceId(RT_VERSION), TResourceId(rf::kVersionInfoResourceId), LANG_NEUTRAL_ID);
    if (!entry) return std::nullopt;
    return ParseVersionInfo(file.Data(*entry));
}

std::optional<TVersionInfo> ReadVersionInfo(const std::string& fileName) {
    auto file = TResourceFile::Open(fileName);
    if (!file) return std::nullopt;
    // The file object ends here. That is fine for the result, since ParseVersionInfo converts text
    // into strings of its own and keeps no views.
    return ReadVersionInfo(*file);
}

std::optional<TFixedFileInfo> ReadFixedFileInfo(const std::string& fileName) {
    auto info = ReadVersionInfo(fileName);
    if (!info) return std::nullopt;
    // Empty as well when the version resource was read but has no valid fixed part, so callers
    // can't tell that from a file without version information.
    return info->FixedInfo;
}
