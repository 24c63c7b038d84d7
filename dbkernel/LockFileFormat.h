#pragma once
// Lock file of a database (base name N, file N+"2"): a type-2 key file with 35-byte keys whose
// entries carry the lock state of every process that opened the database with locking. Each
// change runs under a byte-range lock of the file's first 2048 bytes (its header node).
//
// Entries (key bytes; unused key bytes are #4; "id" = lock id 1..247 as two upper-case hex
// digits; T = the caller's lock text, at most kMaxText bytes, followed by #4):
//
//   kind  key bytes                                                  RecPos
//   'L'   0 'L' | 1..2 ids in use (Word) | 3..33 bitmap of ids | 34 #4    0
//   'U'   0 'U' | 1..2 id                                          user id
//   'D'   0 'D' | 1..2 id | 3..33 T | 34 'X' or 'Y'                lock count   record lock by id
//   'I'   0 'I' | 1..31 T | 32 'X' or 'Y' | 33..34 id              lock count   same lock by text
//   'W'   0 'W' | 1..31 T | 32..33 id                              0            write lock of an area
//
// Bitmap: id i is in use when bit (i mod 8) of byte 3 + i div 8 is set. 'X' is an exclusive,
// 'Y' a shared record lock. A lock taken twice by one id is counted and must be released twice.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace lockfile {

inline constexpr int kKeyLen = 35;
inline constexpr int kKeyBufferLen = 91;     // the key part of a key-file key buffer
inline constexpr int kRangeLength = 2048;    // bytes locked around every change
inline constexpr int kCacheBlocks = 7;       // node-cache blocks of a lock file
inline constexpr int kMinId = 1;
inline constexpr int kMaxId = 247;
inline constexpr int kMaxText = 31;          // lock text bytes that fit every entry kind
inline constexpr char kFiller = 4;

inline constexpr char kUsedKind = 'L';
inline constexpr char kUserKind = 'U';
inline constexpr char kByIdKind = 'D';
inline constexpr char kByTextKind = 'I';
inline constexpr char kWriteKind = 'W';
inline constexpr char kExclusive = 'X';
inline constexpr char kShared = 'Y';

// 'L'
inline constexpr int kCountOffset = 1;
inline constexpr int kBitmapOffset = 3;
inline constexpr int kBitmapSize = 31;
// 'U', 'D'
inline constexpr int kIdOffset = 1;
// 'D'
inline constexpr int kByIdTextOffset = 3;
inline constexpr int kByIdModeOffset = 34;
// 'I'
inline constexpr int kTextOffset = 1;
inline constexpr int kByTextModeOffset = 32;
inline constexpr int kByTextIdOffset = 33;
// 'W'
inline constexpr int kWriteIdOffset = 32;

static_assert(kBitmapOffset + kBitmapSize < kKeyLen);
static_assert(kBitmapSize * 8 > kMaxId);
static_assert(kByIdTextOffset + kMaxText == kByIdModeOffset);
static_assert(kTextOffset + kMaxText == kByTextModeOffset);

// The lock text of a caller's zero-terminated key text: at most kMaxText bytes, so that a longer
// text cannot run into the mode and id bytes behind it (longer texts share the lock of their
// first kMaxText bytes).
inline std::string_view LockText(const char* keyText) {
    if (!keyText) return {};
    return std::string_view(keyText, strnlen(keyText, kMaxText));
}

inline void Clear(char* key) { std::memset(key, kFiller, kKeyBufferLen); }

inline void PutHexId(char* at, int id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    at[0] = kHex[(id >> 4) & 15];
    at[1] = kHex[id & 15];
}

// The id written at `at`, or 0 when the two bytes are not upper-case hex digits.
inline int GetHexId(const char* at) {
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
    int hi = digit(at[0]), lo = digit(at[1]);
    return hi < 0 || lo < 0 ? 0 : hi * 16 + lo;
}

inline void PutText(char* at, std::string_view text) { std::memcpy(at, text.data(), text.size()); }

// Key of the 'L' entry; `bitmap` is kBitmapSize bytes.
inline void MakeUsedKey(char* key, uint16_t count, const uint8_t* bitmap) {
    Clear(key);
    key[0] = kUsedKind;
    std::memcpy(key + kCountOffset, &count, sizeof count);
    std::memcpy(key + kBitmapOffset, bitmap, kBitmapSize);
}

inline void MakeUserKey(char* key, int id) {
    Clear(key);
    key[0] = kUserKind;
    PutHexId(key + kIdOffset, id);
}

inline void MakeByIdKey(char* key, int id, std::string_view text, char mode) {
    Clear(key);
    key[0] = kByIdKind;
    PutHexId(key + kIdOffset, id);
    PutText(key + kByIdTextOffset, text);
    key[kByIdModeOffset] = mode;
}

inline void MakeByTextKey(char* key, std::string_view text, char mode, int id) {
    Clear(key);
    key[0] = kByTextKind;
    PutText(key + kTextOffset, text);
    key[kByTextModeOffset] = mode;
    PutHexId(key + kByTextIdOffset, id);
}

inline void MakeWriteKey(char* key, std::string_view text, int id) {
    Clear(key);
    key[0] = kWriteKind;
    PutText(key + kTextOffset, text);
    PutHexId(key + kWriteIdOffset, id);
}

// A search key: `prefix` followed by #4 (any value).
inline void MakeSearchKey(char* key, std::string_view prefix) {
    Clear(key);
    PutText(key, prefix);
}

// The text of an 'I' or 'W' entry: bytes 1..31 up to the first #4.
inline std::string_view EntryText(const char* key) {
    const char* text = key + kTextOffset;
    const void* end = std::memchr(text, kFiller, kMaxText);
    return std::string_view(text, end ? static_cast<const char*>(end) - text : kMaxText);
}

inline bool IdInUse(const uint8_t* bitmap, int id) { return (bitmap[id / 8] >> (id % 8)) & 1; }
inline void SetIdInUse(uint8_t* bitmap, int id, bool inUse) {
    if (inUse)
        bitmap[id / 8] |= uint8_t(1u << (id % 8));
    else
        bitmap[id / 8] &= uint8_t(~(1u << (id % 8)));
}

}  // namespace lockfile
