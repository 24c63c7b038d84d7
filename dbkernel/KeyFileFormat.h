#pragma once
// Key files: a B-tree of fixed-length keys, each paired with the 32-bit position of a record in the
// data file. A key file is a sequence of 2048-byte nodes; node n lies at file bytes n * 2048 to
// n * 2048 + 2047; node 0 is the header. Integers are little-endian. Two formats exist:
//
// Type 2 (classic, 16-bit node ids 1..16320, allocation bitmap)
//   node 0:  0 FileType(1)=2 | 1 KeyLen(1) | 2 MaxEntries(2) | 4 HalfEntries(2) | 6 RootNode(2)
//            | 8 NodeBitmap(2040): bit j (value 1 << j) of byte i set while node i*8+j+1 is in use
//   node:    0 EntryCount(2) | 2 FirstChild(2) | 4 entries
//   entry:   0 Child(2) | 2 RecPos(4, signed) | 6 KeyBytes(KeyLen)            = KeyLen + 6 bytes
//
// Type 3 (extended, 32-bit node ids 1..1048574, chain of freed nodes)
//   node 0:  0 FileType(1)=3 | 1 (1)=2 | 2 LastNode(4) | 6 FreeNode(4) | 10 KeyLen(1)
//            | 11 MaxEntries(2) | 13 HalfEntries(2) | 15 RootNode(4) | 19 zero(2029)
//   node:    0 EntryCount(2) | 2 FirstChild(4) | 6 entries
//   entry:   0 Child(4) | 4 RecPos(4, signed) | 8 KeyBytes(KeyLen)            = KeyLen + 8 bytes
//   freed:   0 EntryCount(2)=0 | 2 NextFree(4): next node of the free chain, 0 at its end
//
// Entry i (from 1) of a node starts at NodeHeader + (i - 1) * EntrySize. The child left of entry i
// is FirstChild for i = 1, else the Child of entry i - 1; Child of entry i holds the keys between
// entry i and entry i + 1. Entries are ordered by KeyBytes as unsigned bytes, then by RecPos as
// signed integers; the pair (key, record position) is unique in a tree.

#include <cstddef>
#include "foundation/KeyTexts.h"

#include <cstdint>
#include <functional>

inline constexpr int kKeyFileNodeSize = 2048;
inline constexpr int kMinKeyLen = 12;
inline constexpr int kMaxKeyLen = 90;

// The caller's key buffer: a record position and 91 key bytes padded with KeyFiller. Only the first
// KeyLen bytes belong to the key.
inline constexpr int kKeyTextSize = 91;
using DbTachKey = char[kKeyTextSize];
#pragma pack(push, 1)
struct Dbt_Key {
    int32_t lRecPos;
    DbTachKey achKey;
};
#pragma pack(pop)
static_assert(sizeof(Dbt_Key) == 95);

// What a walk over the entries of a key file hands each entry to: its key bytes (KeyLen of them,
// nothing behind them) and its record position.
using TKeyVisitor = std::function<void(const char* Key, int KeyLen, int32_t RecPos)>;

namespace KeyFile2 {
inline constexpr uint8_t kFileType = 2;
// node 0
inline constexpr int kFileTypeOfs = 0;     // 1 byte
inline constexpr int kKeyLenOfs = 1;       // 1 byte
inline constexpr int kMaxEntriesOfs = 2;   // 2 bytes
inline constexpr int kHalfEntriesOfs = 4;  // 2 bytes
inline constexpr int kRootNodeOfs = 6;     // 2 bytes
inline constexpr int kBitmapOfs = 8;       // 2040 bytes
inline constexpr int kBitmapBytes = kKeyFileNodeSize - kBitmapOfs;
inline constexpr int32_t kMaxNodeId = kBitmapBytes * 8;  // 16320
// A node handed out from bitmap byte kNearlyFullByte on (ids above 16256) makes the file nearly full.
inline constexpr int kNearlyFullByte = 2032;
// tree node
inline constexpr int kEntryCountOfs = 0;  // 2 bytes
inline constexpr int kFirstChildOfs = 2;  // 2 bytes
inline constexpr int kNodeHeader = 4;
inline constexpr int kChildSize = 2;
inline constexpr int kEntryOverhead = kChildSize + 4;  // Child + RecPos
inline constexpr int kEntryArea = kKeyFileNodeSize - kNodeHeader;  // 2044
constexpr int MaxEntries(int keyLen) { return kEntryArea / (keyLen + kEntryOverhead); }
static_assert(MaxEntries(12) == 113 && MaxEntries(35) == 49 && MaxEntries(90) == 21);
}  // namespace KeyFile2

namespace KeyFile3 {
inline constexpr uint8_t kFileType = 3;
// node 0
inline constexpr int kFileTypeOfs = 0;     // 1 byte
inline constexpr int kSecondByteOfs = 1;   // 1 byte, 2 at creation, not read
inline constexpr uint8_t kSecondByte = 2;
inline constexpr int kLastNodeOfs = 2;     // 4 bytes
inline constexpr int kFreeNodeOfs = 6;     // 4 bytes
inline constexpr int kKeyLenOfs = 10;      // 1 byte
inline constexpr int kMaxEntriesOfs = 11;  // 2 bytes
inline constexpr int kHalfEntriesOfs = 13; // 2 bytes
inline constexpr int kRootNodeOfs = 15;    // 4 bytes
inline constexpr int kHeaderEnd = 19;
// Every node lies within the first 2147483647 bytes of the file.
inline constexpr int32_t kMaxNodeId = 2147483647 / kKeyFileNodeSize - 1;  // 1048574
// Handing out a node id from here on makes the file nearly full (the last 2048 ids).
inline constexpr int32_t kNearlyFullNodeId = 1046527;
// tree node
inline constexpr int kEntryCountOfs = 0;  // 2 bytes
inline constexpr int kFirstChildOfs = 2;  // 4 bytes
inline constexpr int kNextFreeOfs = 2;    // 4 bytes, in a freed node
inline constexpr int kNodeHeader = 6;
inline constexpr int kChildSize = 4;
inline constexpr int kEntryOverhead = kChildSize + 4;  // Child + RecPos
inline constexpr int kEntryArea = kKeyFileNodeSize - kNodeHeader;  // 2042
constexpr int MaxEntries(int keyLen) { return kEntryArea / (keyLen + kEntryOverhead); }
static_assert(MaxEntries(12) == 102 && MaxEntries(35) == 47 && MaxEntries(90) == 20);
}  // namespace KeyFile3

// Internal results of the engines; the public operations hand them out as positive status codes.
inline constexpr int kKeyBadKeyLen = 4224;      // KeyLen outside 12..90
inline constexpr int kKeyNearlyFull = 4225;     // inserted, but the key file is nearly full
inline constexpr int kKeyNoFreeNode = 4226;     // no free node left
inline constexpr int kKeyDuplicate = 4227;      // this key with this record position exists
inline constexpr int kKeyEmptyTree = 4228;      // RootNode 0
inline constexpr int kKeyNotFound = 4229;       // this key with this record position is missing
inline constexpr int kKeyNoMatch = 4230;        // no matching, next or previous entry
inline constexpr int kKeyDamaged = 4231;        // wrong FileType, or a node with too many entries
inline constexpr int kKeyUnknownType = 4232;    // a key-file type other than 2 and 3

// The box captions of a damaged key file.
inline constexpr const char* kKeyFile2FatalCaption = "FatalError";
inline constexpr const char* kKeyFile3FatalCaption = "Database Index Error";
