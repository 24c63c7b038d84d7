#pragma once
// The program and database version record (16 bytes, stored in data files and project settings)
// and the amount-with-currency value of records and settings. Both live here, at the bottom of the
// library, because the program globals and the path helpers use them; the record types build on them.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#pragma pack(push, 1)
struct TNimVersion {
    int32_t FMajor = 0;
    int32_t FMinor = 0;
    int32_t FRelease = 0;
    int32_t FBuild = 0;

    // The program's own version, 3300.3.2025.723.
    static TNimVersion Create();
    static TNimVersion New(int32_t major, int32_t minor, int32_t release = 0, int32_t build = 0);

    bool Check(int32_t major) const { return FMajor >= major; }
    bool Check(int32_t major, int32_t minor) const {
        return FMajor > major || (FMajor == major && FMinor >= minor);
    }

    // "%d.%.2d.%d.%d": the own version reads 3300.03.2025.723.
    std::string ToString() const;
    // Digits are collected from the left, "." ends a part, other characters are skipped; at most
    // four parts ("V 3.1" -> 3.1.0.0, "1.2.3.4.5" -> 1.2.3.4).
    static TNimVersion FromString(std::string_view text);

    friend bool operator==(const TNimVersion&, const TNimVersion&) = default;
    friend std::strong_ordering operator<=>(const TNimVersion& a, const TNimVersion& b) {
        if (auto c = a.FMajor <=> b.FMajor; c != 0) return c;
        if (auto c = a.FMinor <=> b.FMinor; c != 0) return c;
        if (auto c = a.FRelease <=> b.FRelease; c != 0) return c;
        return a.FBuild <=> b.FBuild;
    }
};
static_assert(sizeof(TNimVersion) == 16);

// An amount with its currency id (10 bytes).
struct t_WaeBetrag {
    double Betrag = 0;
    int16_t IdWaehrung = 0;
};
static_assert(sizeof(t_WaeBetrag) == 10);
#pragma pack(pop)
