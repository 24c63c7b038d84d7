#pragma once
// Value types shared by the data layer: the header at the start of every stored record and the
// program and database version record.

#include "platform/date_time.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#pragma pack(push, 1)

// Id of the user who wrote a record last: 8 upper-case hex digits, zero-terminated, in 23 bytes.
using TDBModifiedId = char[23];
// The id of a write that concurrency detection ignores.
inline constexpr std::string_view kIgnoredModifiedId = "FFFFFFFF";

// The whole record header of data files below format 4344.
struct TDbCoreHeader {
    int32_t RecLen;  // length of the stored block; negative in a deleted block
    char RecTyp;     // table letter
};
static_assert(sizeof(TDbCoreHeader) == 5);

// The header of every stored record in data files of format 4344 and later.
//   0 RecLen(4) | 4 RecTyp(1) | 5 Size(2) | 7 Version(2) | 9 LastModified(8) | 17 CreationDate(8)
//   | 25 ModifiedById(23)                                                              = 48 bytes
// Bytes 0..4 are the core header of older files.
struct TDbRecordHeader {
    int32_t RecLen;              // length of the stored block; negative in a deleted block
    char RecTyp;                 // table letter of the owning table
    uint16_t Size;               // size of this header (48)
    uint16_t Version;            // version of the record layout (1 for new records)
    TDateTime LastModified;      // set by the kernel on every insert and update
    TDateTime CreationDate;      // set by the kernel on insert
    TDBModifiedId ModifiedById;  // user who wrote the record last

    TDbCoreHeader& CoreHeader() { return *reinterpret_cast<TDbCoreHeader*>(this); }
    const TDbCoreHeader& CoreHeader() const { return *reinterpret_cast<const TDbCoreHeader*>(this); }
};
static_assert(sizeof(TDbRecordHeader) == 48);
static_assert(offsetof(TDbRecordHeader, Size) == 5 && offsetof(TDbRecordHeader, Version) == 7);
static_assert(offsetof(TDbRecordHeader, LastModified) == 9 && offsetof(TDbRecordHeader, CreationDate) == 17);
static_assert(offsetof(TDbRecordHeader, ModifiedById) == 25);
inline constexpr uint16_t kDbRecordHeaderSize = sizeof(TDbRecordHeader);
inline constexpr uint16_t kDbRecordLayoutVersion = 1;

// Body of the version record that older data files keep at offset 80 behind a core header 'V'.
struct t_VersionInfo {
    int32_t Version;
    TDateTime CreateDate;
};
static_assert(sizeof(t_VersionInfo) == 12);

#pragma pack(pop)

// Program and database version: major, minor, release, build; compared in that order.
struct TNimVersion {
    int32_t FMajor = 0;
    int32_t FMinor = 0;
    int32_t FRelease = 0;
    int32_t FBuild = 0;

    // The program's own version, 3300.3.2025.723.
    static TNimVersion Create();
    static TNimVersion New(int AMajor, int AMinor) { return {AMajor, AMinor, 0, 0}; }
    static TNimVersion New(int AMajor, int AMinor, int ARelease, int ABuild) {
        return {AMajor, AMinor, ARelease, ABuild};
    }
    bool Check(int AMajor) const { return FMajor >= AMajor; }
    bool Check(int AMajor, int AMinor) const { return FMajor > AMajor || (FMajor == AMajor && FMinor >= AMinor); }
    // "%d.%.2d.%d.%d": 3300.03.2025.723.
    std::string ToString() const;
    // Digits are collected from the left, '.' ends a part, other characters are skipped; at most
    // four parts; missing parts are 0.
    static TNimVersion FromString(std::string_view S);

    friend auto operator<=>(const TNimVersion&, const TNimVersion&) = default;
    friend bool operator==(const TNimVersion&, const TNimVersion&) = default;
};
static_assert(sizeof(TNimVersion) == 16);
