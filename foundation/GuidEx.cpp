/*
 * Converts GUIDs to and from text. The plain forms are cut from or wrapped into the braced
 * 38-character form, so every accepted text that is not empty ends in StringToGUID. The IFC form
 * packs the same 128 bits into 22 base-64 digits and is unpacked through hexadecimal text.
 */
#include "foundation/GuidEx.h"

#include "platform/exception.h"

namespace {

[[noreturn]] void InvalidGuid(std::string_view value) {
    throw EConvertError("'" + std::string(value) + "' is not a valid GUID value");
}

// 32 hexadecimal digits grouped 8-4-4-4-12 and braced.
std::string Braced(std::string_view digits32) {
    std::string s = "{";
    s.append(digits32.substr(0, 8)).append("-");
    s.append(digits32.substr(8, 4)).append("-");
    s.append(digits32.substr(12, 4)).append("-");
    s.append(digits32.substr(16, 4)).append("-");
    s.append(digits32.substr(20, 12)).append("}");
    return s;
}

void PutIfcDigits(std::string& out, uint32_t value, int digits) {
    // Most significant digit first, six bits each: 64 in two digits gives "10".
    for (int i = digits - 1; i >= 0; --i) out += kIfcAlphabet[(value >> (6 * i)) & 0x3F];
}

int IfcDigitValue(char c) {
    size_t p = kIfcAlphabet.find(c);
    // A character outside the alphabet counts as 0, the same as '0'.
    return p == std::string_view::npos ? 0 : static_cast<int>(p);
}

}  // namespace

TGUID TGuidEx::NewGuid() { return CreateGuid(); }

// The null GUID as a value: records are checked for it at every save and every empty read.
TGUID TGuidEx::EmptyGuid() { return TGUID{}; }

bool TGuidEx::IsEmptyGuid(const TGUID& guid) { return guid == TGUID{}; }

bool TGuidEx::EqualGuids(const TGUID& a, const TGUID& b) { return GuidToBytes(a) == GuidToBytes(b); }

std::string TGuidEx::ToString(const TGUID& guid) { return GUIDToString(guid); }

std::string TGuidEx::ToString36(const TGUID& guid) { return GUIDToString(guid).substr(1, 36); }

std::string TGuidEx::ToString32(const TGUID& guid) {
    std::string s = ToString36(guid);
    std::erase(s, '-');
    return s;
}

std::string TGuidEx::ToQuotedString(const TGUID& guid) {
    std::string s(1, '\'');
    s.append(ToString(guid)).push_back('\'');
    return s;
}

std::string TGuidEx::ToIfcGuid(const TGUID& g) {
    // The bits in reading order, D1 without its top byte, which gets two digits of its own: 8 + 5
    // * 24 = 128.
    const uint32_t groups[5] = {
        g.D1 & 0xFFFFFF,
        uint32_t(g.D2) << 8 | (g.D3 >> 8),
        uint32_t(g.D3 & 0xFF) << 16 | uint32_t(g.D4[0]) << 8 | g.D4[1],
        uint32_t(g.D4[2]) << 16 | uint32_t(g.D4[3]) << 8 | g.D4[4],
        uint32_t(g.D4[5]) << 16 | uint32_t(g.D4[6]) << 8 | g.D4[7],
    };
    std::string s;
    s.reserve(22);
    PutIfcDigits(s, g.D1 >> 24, 2);
    for (uint32_t group : groups) PutIfcDigits(s, group, 4);
    return s;
}

TGUID TGuidEx::FromIfcGuid(std::string_view value) {
    if (value.size() != 22) InvalidGuid(value);
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string digits;
    digits.reserve(33);
    // Each pair of characters carries 12 bits, thus three hex digits: "10" is 64 and gives 040.
    for (size_t i = 0; i < 22; i += 2) {
        int v = IfcDigitValue(value[i]) * 64 + IfcDigitValue(value[i + 1]);
        digits += hex[(v >> 8) & 0xF];
        digits += hex[(v >> 4) & 0xF];
        digits += hex[v & 0xF];
    }
    // Eleven pairs give 33 digits, one more than a GUID has; the first is the spare, 0 in
    // everything ToIfcGuid writes.
    return StringToGUID(Braced(std::string_view(digits).substr(1)));
}

TGUID TGuidEx::FromString(std::string_view value) {
    switch (value.size()) {
        case 0: return GUID_NULL;
        case 22: return FromIfcGuid(value);
        case 32:
            // Refused before the braces are added, so that the error quotes the caller's own text.
            for (char c : value)
                if (c == '-' || c == '{' || c == '}') InvalidGuid(value);
            return StringToGUID(Braced(value));
        case 36: return StringToGUID("{" + std::string(value) + "}");
        case 38: return StringToGUID(value);
        default: InvalidGuid(value);
    }
}
