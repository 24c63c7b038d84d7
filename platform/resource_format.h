#pragma once
// The Windows resource format: the resource directory of a PE file's resource section and the
// version block inside an RT_VERSION resource. All fields are little-endian.
//
// Resource directory (offsets relative to the start of the directory bytes):
//
//   directory   16 bytes   characteristics 4, time stamp 4, major 2, minor 2,
//                          named entry count 2, id entry count 2; then the entries, named first
//   entry        8 bytes   name or id 4:   high bit set -> offset of a name string, else the id
//                          target 4:       high bit set -> offset of a subdirectory,
//                                          else offset of a data entry
//   name string            length 2 (UTF-16 units), then the UTF-16 units, no terminator
//   data entry  16 bytes   data RVA 4, size 4, code page 4, reserved 4
//
// The tree has three levels: type, name, language. The data RVA is an address in the loaded
// image; in a PE file it maps to a file offset through the section table. In the ELF section our
// build adds, the directory bytes are laid out as if loaded at address 0, so an RVA there is an
// offset into the section.
//
// Version block (VS_VERSIONINFO and each of its children):
//
//   length 2 (whole block with children), value length 2, type 2 (1 = text, 0 = binary),
//   key: UTF-16 zero-terminated, padded to 4 bytes; value, padded to 4 bytes; children.
//   The root's key is "VS_VERSION_INFO" and its value the 52-byte fixed file information.
//   "StringFileInfo" holds string tables keyed by 8 hex digits (language, code page), each holding
//   strings whose value length counts UTF-16 units including the terminator. "VarFileInfo" holds
//   "Translation": pairs of 16-bit language and code page.

#include <cstddef>
#include <cstdint>

namespace resource_format {

inline constexpr size_t kDirectorySize = 4 + 4 + 2 + 2 + 2 + 2;
inline constexpr size_t kDirectoryEntrySize = 4 + 4;
inline constexpr size_t kDataEntrySize = 4 + 4 + 4 + 4;
inline constexpr uint32_t kHighBit = 0x80000000u;
inline constexpr size_t kLevels = 3;  // type, name, language

inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;
inline constexpr uint32_t kFixedFileInfoStrucVersion = 0x00010000u;
inline constexpr size_t kFixedFileInfoSize = 13 * 4;
inline constexpr size_t kVersionBlockHeaderSize = 2 + 2 + 2;
inline constexpr uint16_t kVersionInfoResourceId = 1;  // VS_VERSION_INFO

// An RT_STRING resource with id N holds the strings 16*(N-1) .. 16*(N-1)+15, each as a 16-bit
// length and that many UTF-16 units.
inline constexpr uint32_t kStringsPerBlock = 16;

inline constexpr uint16_t kCodePageUnicode = 1200;  // code page in string-table keys ("...04b0")

// PE file: DOS header, "PE\0\0", COFF header, optional header with its data directories, sections.
namespace pe {
inline constexpr uint16_t kDosSignature = 0x5A4D;        // "MZ"
inline constexpr size_t kDosNewHeaderOffset = 0x3C;      // offset of the PE signature, 4 bytes
inline constexpr uint32_t kPeSignature = 0x00004550;     // "PE\0\0"
inline constexpr size_t kCoffHeaderSize = 2 + 2 + 4 + 4 + 4 + 2 + 2;
inline constexpr size_t kCoffSectionCount = 2;           // offsets inside the COFF header
inline constexpr size_t kCoffOptionalHeaderSize = 16;
inline constexpr uint16_t kMagicPe32 = 0x10B;
inline constexpr uint16_t kMagicPe32Plus = 0x20B;
inline constexpr size_t kRvaCountOffsetPe32 = 92;        // NumberOfRvaAndSizes in the optional header
inline constexpr size_t kRvaCountOffsetPe32Plus = 108;
inline constexpr size_t kDataDirectorySize = 4 + 4;      // RVA, size
inline constexpr uint32_t kResourceDirectoryIndex = 2;
inline constexpr size_t kSectionHeaderSize = 40;         // name 8, virtual size 4, RVA 4,
                                                         // raw size 4, raw offset 4, ...
}  // namespace pe

}  // namespace resource_format

// Predefined resource types.
enum : uint16_t {
    RT_CURSOR = 1,
    RT_BITMAP = 2,
    RT_ICON = 3,
    RT_MENU = 4,
    RT_DIALOG = 5,
    RT_STRING = 6,
    RT_FONTDIR = 7,
    RT_FONT = 8,
    RT_ACCELERATOR = 9,
    RT_RCDATA = 10,
    RT_MESSAGETABLE = 11,
    RT_GROUP_CURSOR = 12,
    RT_GROUP_ICON = 14,
    RT_VERSION = 16,
};

// File flags of the fixed file information.
enum : uint32_t {
    VS_FF_DEBUG = 0x01,
    VS_FF_PRERELEASE = 0x02,
    VS_FF_PATCHED = 0x04,
    VS_FF_PRIVATEBUILD = 0x08,
    VS_FF_INFOINFERRED = 0x10,
    VS_FF_SPECIALBUILD = 0x20,
};

inline constexpr uint16_t LANG_NEUTRAL_ID = 0;  // language of a resource that has none
