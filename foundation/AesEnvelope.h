#pragma once
// AES-128 in ECB mode (no chaining, no padding of its own) over streams and buffers: reading an
// "AES" envelope, and enciphering or deciphering a buffer in place (stored passwords).
//
// Envelope: a 16-byte header, little-endian, then the ciphertext.
//   offset 0   4 bytes  "AES" and a zero byte
//   offset 4   4 bytes  CRC-32 (CRCLib.h) of the plain text; 0: not checked
//   offset 8   4 bytes  plain text length
//   offset 12  4 bytes  unused
// The ciphertext is the plain text in 16-byte blocks, the last block zero-padded before it was
// enciphered, so its length is a multiple of 16 and at most 15 bytes longer than the plain text.
//
// The key is a setting of the installation, never part of the code: 32 hexadecimal digits in the
// key kAesKeyName of section kAesKeySection of the file kAesKeyFile in the Windows folder
// (NIM_WINDOWS_DIR). Data written with one key reads only with the same key. The key is never
// logged or shown; errors name the setting, not its value.

#include "platform/exception.h"
#include "platform/streams.h"

#include <array>
#include <cstdint>

inline constexpr size_t kAesBlockSize = 16;
inline constexpr size_t kAesHeaderSize = 4 + 4 + 4 + 4;
inline constexpr char kAesMagic[4] = {'A', 'E', 'S', '\0'};

inline constexpr const char* kAesKeyFile = "NIM_CIPHER.INI";
inline constexpr const char* kAesKeySection = "Cipher";
inline constexpr const char* kAesKeyName = "AesKey";

// The cipher's own errors: kAesInvalidBufferSize for a length that is not a multiple of 16, and
// a missing or malformed key setting.
class EAesError : public Exception {
public:
    using Exception::Exception;
};
inline constexpr const char* kAesInvalidBufferSize = "Invalid buffer size";

using TAesKey = std::array<uint8_t, 16>;
// The installation's key, read from the setting each time; raises EAesError when it is missing or
// not 32 hexadecimal digits.
TAesKey AesKey();

// Deciphers the envelope at `source`'s position into `dest` at its position; `count` is the
// ciphertext length, 0 for the rest of `source`. False (dest untouched) when a stream is missing,
// `source` holds 16 bytes or less, the header is not an "AES" header, the plain length does not fit
// the ciphertext length, or the CRC does not match. Raises EAesError kAesInvalidBufferSize for a
// ciphertext length that is not a multiple of 16, EReadError when `source` holds less than `count`
// bytes, EWriteError when `dest` takes less. On success `dest` ends behind the plain text and its
// position is where it was.
bool AesDecryptStream(TStream* source, TStream* dest, int32_t count);

// Nothing for count <= 0; else the `count` bytes at `buffer` enciphered or deciphered in place.
// Raises EAesError kAesInvalidBufferSize when count is not a multiple of 16.
void AesEncryptBuffer(void* buffer, int32_t count);
void AesDecryptBuffer(void* buffer, int32_t count);
