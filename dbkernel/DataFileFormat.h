#pragma once
// Data file of a database (base name N, file N+"0").
//
//   +----------------+---------+---------+-----
//   | header (80)    | block 1 | block 2 | ...
//   +----------------+---------+---------+-----
//   0                80
//
// Every block starts with its Int32 length (the whole block, record header included); a
// negative length marks a free block of |length| bytes. Files of format 4344 and later begin
// every record with the 48-byte record header, older ones with its first 5 bytes (length,
// table letter).
//
// Header of the current format (little-endian):
//   offset size
//        0   40  signature text, zero-padded; begins "3ZI " 0xA9
//       40    4  DB version number (Int32)
//       44    8  creation date (TDateTime)
//       52   27  zeros; while the mark (79) is set, the access layer's journal of the writes in
//                flight: 52 six Int32 blocks (0: none; a position: a block a write takes for a
//                new record or frees; minus a position: a record a write rewrites in place),
//                76 UInt16 the number of such blocks no entry could take (65535: any number),
//                78 zero
//       79    1  zero; the access layer's interrupted-write mark: 1 while a write of the database
//                object changes the file, back to 0 once the write is whole. A file found with 1
//                holds a write that a stopped writer left half done.
//
// Header of the older formats (97 bytes):
//        0   80  signature text (first byte '3', ended by 0x1A), zero-padded
//       80   17  version record in the 5-byte core layout:
//                  80 Int32 17 (its length), 84 'V', 85 Int32 DB version, 89 TDateTime creation date
//
// The format is told by the signature (format codes are status codes); a database of type 'G'
// is a foreign file judged by its own 60-byte signature.

#include "platform/date_time.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace datafile {

inline constexpr int kHeaderSize = 80;                  // records start here
inline constexpr int kOldHeaderSize = 80 + 4 + 1 + 4 + 8;  // 97: signature + version record
inline constexpr int kSignatureSize = 40;               // signature field of the current header
inline constexpr int kVersionOffset = 40;
inline constexpr int kCreateDateOffset = 44;
inline constexpr int kWriteMarkOffset = 79;             // current format only
inline constexpr uint8_t kWriteMarkSet = 1;
inline constexpr int kWriteJournalOffset = 52;          // current format only
inline constexpr int kWriteJournalBlocks = 6;
inline constexpr int kWriteJournalCountOffset = kWriteJournalOffset + 4 * kWriteJournalBlocks;  // 76
inline constexpr uint16_t kWriteJournalCountAny = 0xFFFF;
static_assert(kWriteJournalCountOffset + 2 < kWriteMarkOffset);

inline constexpr int kOldVersionRecLenOffset = 80;      // Int32, must be kOldVersionRecLen
inline constexpr int kOldVersionRecTypOffset = 84;      // 'V'
inline constexpr int kOldVersionOffset = 85;
inline constexpr int kOldCreateDateOffset = 89;
inline constexpr int32_t kOldVersionRecLen = 4 + 1 + 4 + 8;  // 17
inline constexpr char kOldVersionRecTyp = 'V';

// Bytes of the current signature that every writer of the format shares; only they are compared.
inline constexpr std::string_view kCurrentPrefix{"3ZI \xA9", 5};

// Format codes.
inline constexpr int kFormatCurrent = 4345;   // also the 2018 signature
inline constexpr int kFormatFullHeader = 4344;  // first format whose records carry the 48-byte header
inline constexpr int kFormatUnknown = 4310;

// Type 'G': a foreign file recognised by the start of its 60-byte signature.
inline constexpr char kForeignType = 'G';
inline constexpr int kForeignSignatureSize = 60;
inline constexpr std::string_view kForeignPrefix{"3Daten un", 9};

// The signature text this kernel writes into new data files (ends with 0x1A, fits in 40 bytes).
std::string_view CurrentSignature();

// The signature text of a format code, empty for a code without one.
std::string_view SignatureOf(int formatCode);

// Format code of a data-file header: the first matching signature, else kFormatUnknown.
// `len` below kHeaderSize gives kFormatUnknown.
int DetectFormat(const uint8_t* header, size_t len);

// The 'G' rule: 0 when the first `len` bytes are a foreign database file, else 4309.
int CheckForeignSignature(const uint8_t* bytes, size_t len);

// Whether records of a file of this format start with the 48-byte header.
inline bool HasFullRecordHeader(int formatCode) { return formatCode >= kFormatFullHeader; }

// A new current-format header.
std::array<uint8_t, kHeaderSize> BuildHeader(int32_t dbVersion, TDateTime createDate);

// The 80 bytes that restore an older format's signature (text zero-padded), or nothing when
// the code is not a restorable older format.
std::optional<std::array<uint8_t, kHeaderSize>> OldSignatureBlock(int formatCode);

struct HeaderInfo {
    int32_t Version = 0;
    TDateTime CreateDate = 0;
};

// Whether the bytes read from offset 0 (`len` of them) hold an older format's version record at
// offset 80, as the first block behind the header; true also when the signature before it is damaged.
bool HasOldVersionRecord(const uint8_t* bytes, size_t len);

// Version and creation date of a header read from offset 0: `len` is the number of bytes read
// (97 for either layout, or exactly 80 of a current header). Nothing for any other read.
std::optional<HeaderInfo> ParseHeader(const uint8_t* bytes, size_t len);

}  // namespace datafile
