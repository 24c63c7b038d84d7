#include "platform/guid.h"

#include "platform/exception.h"
#include "platform/win_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/random.h>

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

TGUID CreateGuid() {
    // Fresh bytes from the kernel for every GUID: no generator state that a fork would copy.
    GuidBytes b;
    size_t filled = 0;
    while (filled < b.size()) {
        const ssize_t n = getrandom(b.data() + filled, b.size() - filled, 0);
        if (n < 0 && errno != EINTR) {
            const DWORD code = WinErrorFromErrno(errno);
            throw EOSError(code, SysErrorMessage(code));
        }
        if (n > 0) filled += static_cast<size_t>(n);
    }
    TGUID g = GuidFromBytes(b.data());
    g.D3 = static_cast<uint16_t>((g.D3 & 0x0FFF) | 0x4000);  // version 4
    g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);  // RFC 4122 variant
    return g;
}

bool IsEqualGUID(const TGUID& a, const TGUID& b) { return a == b; }

bool IsNullGuid(const TGUID& g) { return g == GUID_NULL; }

std::string GUIDToString(const TGUID& g) {
    char buf[39];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2, g.D3,
                  g.D4[0], g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
    return buf;
}

std::optional<TGUID> TryStringToGUID(std::string_view text) {
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
    if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-') return std::nullopt;
    uint8_t digits[16];
    size_t n = 0;
    for (size_t i = 1; i < 37; ++i) {
        if (i == 9 || i == 14 || i == 19 || i == 24) continue;
        int hi = HexValue(text[i]);
        int lo = HexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        digits[n++] = static_cast<uint8_t>(hi << 4 | lo);
        ++i;
    }
    TGUID g;
    g.D1 = uint32_t(digits[0]) << 24 | uint32_t(digits[1]) << 16 | uint32_t(digits[2]) << 8 | digits[3];
    g.D2 = static_cast<uint16_t>(digits[4] << 8 | digits[5]);
    g.D3 = static_cast<uint16_t>(digits[6] << 8 | digits[7]);
    std::memcpy(g.D4, digits + 8, 8);
    return g;
}

TGUID StringToGUID(std::string_view text) {
    if (auto g = TryStringToGUID(text)) return *g;
    throw EConvertError("'" + std::string(text) + "' is not a valid GUID value");
}

GuidBytes GuidToBytes(const TGUID& g) {
    GuidBytes b;
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(g.D1 >> (8 * i));
    b[4] = static_cast<uint8_t>(g.D2);
    b[5] = static_cast<uint8_t>(g.D2 >> 8);
    b[6] = static_cast<uint8_t>(g.D3);
    b[7] = static_cast<uint8_t>(g.D3 >> 8);
    std::memcpy(&b[8], g.D4, 8);
    return b;
}

TGUID GuidFromBytes(const uint8_t* b) {
    TGUID g;
    g.D1 = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    g.D2 = static_cast<uint16_t>(b[4] | b[5] << 8);
    g.D3 = static_cast<uint16_t>(b[6] | b[7] << 8);
    std::memcpy(g.D4, b + 8, 8);
    return g;
}

size_t TGUIDHash::operator()(const TGUID& g) const noexcept {
    uint64_t a, b;
    std::memcpy(&a, &g, 8);
    std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
    return std::hash<uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ull));
}
