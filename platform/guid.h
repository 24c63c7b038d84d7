#pragma once
// TGUID in the Windows in-memory layout: D1, D2, D3 little-endian, then 8 bytes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct TGUID {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    uint8_t D4[8] = {};

    friend bool operator==(const TGUID&, const TGUID&) = default;
};
static_assert(sizeof(TGUID) == 16);

using GuidBytes = std::array<uint8_t, 16>;

inline constexpr TGUID GUID_NULL{};

// A new random (version 4) GUID.
TGUID CreateGuid();
bool IsEqualGUID(const TGUID& a, const TGUID& b);
bool IsNullGuid(const TGUID& g);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
std::string GUIDToString(const TGUID& g);
// Accepts exactly the braced 38-character form, hex digits of either case.
std::optional<TGUID> TryStringToGUID(std::string_view text);
// As TryStringToGUID; raises EConvertError "'<text>' is not a valid GUID value" otherwise.
TGUID StringToGUID(std::string_view text);

GuidBytes GuidToBytes(const TGUID& g);
TGUID GuidFromBytes(const uint8_t* bytes16);

struct TGUIDHash {
    size_t operator()(const TGUID& g) const noexcept;
};
