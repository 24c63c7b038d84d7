/*
 * Runs AES-128 over whole blocks in place, with the key looked up anew for each run. The stream
 * function checks the envelope's lengths before deciphering and its checksum after it, while the
 * two buffer functions work on bare blocks without a header. All three share one cipher routine,
 * which refuses a length that is not a multiple of 16.
 */
#include "foundation/AesEnvelope.h"

#include "foundation/CRCLib.h"
#include "platform/profile.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

uint32_t ReadLe32(const uint8_t* p) {
    // Widening each byte before the shift keeps a high top byte out of the sign bit of an int. The
    // bytes 10 01 00 00 (hex) give 0x110, 272.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// ECB over whole blocks, in place; `length` is a multiple of the block size.
void Crypt(uint8_t* data, size_t length, bool encrypt) {
    if (length % kAesBlockSize != 0) throw EAesError(kAesInvalidBufferSize);
    TAesKey key = AesKey();
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // With padding left on, deciphering would hold back the last block and outLength would fall
    // short of length.
    int outLength = 0;
    const bool ok = ctx &&
                    EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
                    EVP_CipherUpdate(ctx.get(), data, &outLength, data, static_cast<int>(length)) == 1 &&
                    static_cast<size_t>(outLength) == length;
    // Stands before the throw so that a failed run passes it too.
    key.fill(0);
    if (!ok) throw EAesError("AES cipher failed");
}

}  // namespace

TAesKey AesKey() {
    const std::string text = GetPrivateProfileString(kAesKeySection, kAesKeyName, "", kAesKeyFile);
    TAesKey key{};
    // The length test comes first because the loop reads up to text[31].
    bool valid = text.size() == 2 * key.size();
    for (size_t i = 0; valid && i < key.size(); ++i) {
        const int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
        valid = hi >= 0 && lo >= 0;
        key[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    if (!valid)
        throw EAesError(std::string("AES key missing or not 32 hexadecimal digits: [") + kAesKeySection + "] " +
                        kAesKeyName + " in " + kAesKeyFile);
    return key;
}

bool AesDecryptStream(TStream* source, TStream* dest, int32_t count) {
    if (!source || !dest || source->Size() <= static_cast<int64_t>(kAesHeaderSize)) return false;
    uint8_t header[kAesHeaderSize];
    source->ReadBuffer(header, kAesHeaderSize);
    if (std::memcmp(header, kAesMagic, sizeof kAesMagic) != 0) return false;
    const uint32_t crc = ReadLe32(header + 4);
    // A plain length of 20 fits 32 bytes of ciphertext, as 20 + 16 > 32; 16 does not, since it
    // would need only one block.
    const uint32_t plainLength = ReadLe32(header + 8);

    const int64_t left = source->Size() - source->Position();
    const int64_t cipherLength = count == 0 ? left : count;
    if (cipherLength < 0 || cipherLength % static_cast<int64_t>(kAesBlockSize) != 0)
        throw EAesError(kAesInvalidBufferSize);
    if (cipherLength > left) throw EReadError(kStreamReadError);
    // The plain text fills the ciphertext up to the padding of the last block.
    if (plainLength > cipherLength || plainLength + kAesBlockSize <= static_cast<uint64_t>(cipherLength))
        return false;

    std::string text(static_cast<size_t>(cipherLength), '\0');
    source->ReadBuffer(text.data(), cipherLength);
    Crypt(reinterpret_cast<uint8_t*>(text.data()), text.size(), false);
    // The zero padding goes before the CRC, which covers the plain text alone.
    text.resize(plainLength);
    if (crc != 0 && CalcCrc32(text.data(), text.size()) != crc) return false;

    // Nothing reaches dest until every check has passed. SetSize then drops older content behind
    // the new text.
    const int64_t position = dest->Position();
    dest->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    dest->SetSize(position + plainLength);
    dest->SetPosition(position);
    return true;
}

void AesEncryptBuffer(void* buffer, int32_t count) {
    // A negative count must not reach the cast, which would make it a huge length.
    if (count > 0) Crypt(static_cast<uint8_t*>(buffer), static_cast<size_t>(count), true);
}

void AesDecryptBuffer(void* buffer, int32_t count) {
    if (count > 0) Crypt(static_cast<uint8_t*>(buffer), static_cast<size_t>(count), false);
}
