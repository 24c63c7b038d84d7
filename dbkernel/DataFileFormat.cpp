/*
 * Recognises, builds and reads the header bytes of a data file, working only on buffers the caller
 * has read or will write. One signature table serves both directions, from header bytes to format
 * code and from code to text. Version and creation date are read without that table: the number of
 * bytes read and a few marker bytes choose the layout.
 */
#include "dbkernel/DataFileFormat.h"

#include <cstring>

namespace datafile {
namespace {

// The signature texts, in the order they are tested. `Compared` bytes are compared, stopping
// early at a zero byte in either text. Row 1 matches every signature of the current format,
// whatever year its writer put into it.
struct Signature {
    int Code;
    std::string_view Text;
    size_t Compared;
};

// The length is counted by hand and must follow the text: 5 prefix bytes, 5 for the year with its
// space, 18 for the name, 1 for the closing 0x1A, 29 in all.
constexpr std::string_view kCurrentText{"3ZI \xA9 2018 NIM Jex Datenbank\x1A", 29};

constexpr Signature kSignatures[] = {
    {4345, kCurrentText, kCurrentPrefix.size()},
    {4344, "3 NIM Jex Datenbank 3.4\x1A", 24},
    {4343, "3 NIM Jex Datenbank 3.3\x1A", 24},
    {4342, "3 NIM Jex Datenbank 3.2\x1A", 24},
    {4341, "3 NIM Jex Datenbank 3.1\x1A", 24},
    {4340, "3 NIM Jex Datenbank 3.0\x1A", 24},
    {4338, "3 NIM Jex Datenbank 2.0\x1A", 24},
    {4331, "3 Orvex 6.0 Datenbank\x1A", 22},
    {4312, "3 Orvex 5.2 Datenbank\x1A", 22},
    {4311, "3 Orvex 5.0 Datenbank\x1A", 22},
    {4303, "3 Orvex 5.3 Datenbank\x1A", 22},
};
static_assert(kCurrentText.size() <= kSignatureSize);
static_assert(kCurrentText.substr(0, 5) == kCurrentPrefix);

// Older formats whose signature the open layer may write back after a failed conversion.
constexpr int kRestorable[] = {4303, 4311, 4312, 4331, 4338, 4340, 4341, 4342, 4343};

bool Matches(const uint8_t* header, const Signature& s) {
    return std::strncmp(reinterpret_cast<const char*>(header), s.Text.data(), s.Compared) == 0;
}

// Copied rather than cast because the older layout puts its fields at odd offsets such as 85; the
// bytes are taken in the host's order.
int32_t GetInt32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

TDateTime GetDate(const uint8_t* p) {
    TDateTime v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool HasCurrentPrefix(const uint8_t* bytes) {
    return std::memcmp(bytes, kCurrentPrefix.data(), kCurrentPrefix.size()) == 0;
}

}  // namespace

std::string_view CurrentSignature() { return kCurrentText; }

std::string_view SignatureOf(int formatCode) {
    for (const Signature& s : kSignatures)
        if (s.Code == formatCode) return s.Text;
    return {};
}

int DetectFormat(const uint8_t* header, size_t len) {
    if (len < static_cast<size_t>(kHeaderSize)) return kFormatUnknown;
    // strncmp stops at a zero byte in the header, and the 80 bytes hold one past any text.
    for (const Signature& s : kSignatures)
        if (Matches(header, s)) return s.Code;
    return kFormatUnknown;
}

int CheckForeignSignature(const uint8_t* bytes, size_t len) {
    if (len < static_cast<size_t>(kForeignSignatureSize)) return 4309;
    return std::memcmp(bytes, kForeignPrefix.data(), kForeignPrefix.size()) == 0 ? 0 : 4309;
}

std::array<uint8_t, kHeaderSize> BuildHeader(int32_t dbVersion, TDateTime createDate) {
    // Zero-filling also leaves bytes 52 to 79 clear, so a new file starts with an empty journal
    // and no write mark.
    std::array<uint8_t, kHeaderSize> h{};
    std::memcpy(h.data(), kCurrentText.data(), kCurrentText.size());
    std::memcpy(h.data() + kVersionOffset, &dbVersion, sizeof dbVersion);
    std::memcpy(h.data() + kCreateDateOffset, &createDate, sizeof createDate);
    return h;
}

std::optional<std::array<uint8_t, kHeaderSize>> OldSignatureBlock(int formatCode) {
    for (int code : kRestorable) {
        // The list decides, not the table: 4344 has a signature text but still yields nothing.
        if (code != formatCode) continue;
        std::array<uint8_t, kHeaderSize> block{};
        std::string_view text = SignatureOf(code);
        std::memcpy(block.data(), text.data(), text.size());
        return block;
    }
    return std::nullopt;
}

bool HasOldVersionRecord(const uint8_t* bytes, size_t len) {
    // The length test must come first, since the other two read bytes 80 to 84.
    return len >= static_cast<size_t>(kOldHeaderSize) && bytes[kOldVersionRecTypOffset] == kOldVersionRecTyp &&
           GetInt32(bytes + kOldVersionRecLenOffset) == kOldVersionRecLen;
}

std::optional<HeaderInfo> ParseHeader(const uint8_t* bytes, size_t len) {
    if (len == static_cast<size_t>(kOldHeaderSize)) {
        // Tested before the older layout, whose signature also begins with '3'; in a current file
        // the bytes from 80 on already belong to the first block.
        if (HasCurrentPrefix(bytes))
            return HeaderInfo{GetInt32(bytes + kVersionOffset), GetDate(bytes + kCreateDateOffset)};
        if (bytes[0] == '3' && HasOldVersionRecord(bytes, len))
            return HeaderInfo{GetInt32(bytes + kOldVersionOffset), GetDate(bytes + kOldCreateDateOffset)};
        return std::nullopt;
    }
    // An 80-byte read can only be a current header, as the older version record starts at offset
    // 80. Lengths between, such as 90, yield nothing.
    if (len == static_cast<size_t>(kHeaderSize) && HasCurrentPrefix(bytes))
        return HeaderInfo{GetInt32(bytes + kVersionOffset), GetDate(bytes + kCreateDateOffset)};
    return std::nullopt;
}

}  // namespace datafile
