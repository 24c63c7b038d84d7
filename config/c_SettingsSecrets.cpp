/*
 * Converts passwords between plain text and the form kept in the settings. SealPassword encrypts
 * with AES-256-GCM under the key from SettingsKey and writes a prefix plus Base64;
 * OpenStoredPassword uses that prefix to choose between decrypting and undoing the escape and XOR
 * form. The key comes from the environment or from a file whose owner and permissions are checked
 * first. Errors in keys or sealed data are thrown as ESettingsSecretError.
 */
#include "config/c_SettingsSecrets.h"

#include "platform/paths.h"
#include "platform/special_folders.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr size_t kNonceSize = 12;
// A key file holds 64 digits and a line end; anything much longer is no key file.
constexpr ssize_t kMaxKeyFileSize = 256;
constexpr size_t kTagSize = 16;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Ignores blanks and line ends after the digits, then needs exactly two digits per key byte: "1f"
// gives 1 * 16 + 15 = 31. On failure key may be partly filled.
bool ParseKey(std::string_view text, TSettingsKey& key) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    if (text.size() != key.size() * 2) return false;
    for (size_t i = 0; i < key.size(); ++i) {
        int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        key[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

std::string KeyFileName() {
    const char* file = std::getenv("NIM_SETTINGS_KEY_FILE");
    if (file && *file) return file;
    return IncludeTrailingPathDelimiter(CommonAppDataDirectory()) + kSettingsKeyFileName;
}

using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string Base64(const std::vector<uint8_t>& bytes) {
    // Four characters for every three bytes begun: 33 bytes give 44 characters.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    // EVP_EncodeBlock also writes a closing zero byte, which falls on the string's own terminator.
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

bool FromBase64(std::string_view text, std::vector<uint8_t>& bytes) {
    if (text.empty() || text.size() % 4 != 0) return false;
    bytes.resize(text.size() / 4 * 3);
    const int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return false;
    // EVP_DecodeBlock counts padding as decoded zero bytes. 32 bytes are stored as 44 characters
    // with one =, decode to 33, and are cut back to 32 here.
    size_t padding = 0;
    if (text.back() == '=') ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
    bytes.resize(static_cast<size_t>(n) - padding);
    return true;
}

}  // namespace

uint8_t ScrambleKey() {
    const char* text = std::getenv("NIM_SCRAMBLE_KEY");
    if (!text || !*text) return kDefaultScrambleKey;
    std::string_view v(text);
    int base = 10;
    // from_chars does not accept a 0x prefix, so it is removed here: "0x1F" gives 31. A bare "0x"
    // stays decimal and fails below on the x.
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        v.remove_prefix(2);
        base = 16;
    }
    unsigned value = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value, base);
    // Digits followed by other text are refused too, since end must reach the end of the text.
    if (ec != std::errc() || end != v.data() + v.size() || value > 255)
        throw ESettingsSecretError("NIM_SCRAMBLE_KEY is not a byte");
    return static_cast<uint8_t>(value);
}

// XOR with the same key undoes itself, so this one function both scrambles and restores.
std::string ScrambleString(std::string_view s, uint8_t key) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(static_cast<uint8_t>(c) ^ key);
    return out;
}

std::string ScrambleString(std::string_view s) { return ScrambleString(s, ScrambleKey()); }

std::string EscapeSettingText(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        const auto c = static_cast<uint8_t>(ch);
        switch (c) {
            case 7: out += "\\a"; break;
            case 8: out += "\\b"; break;
            case 9: out += "\\t"; break;
            case 10: out += "\\n"; break;
            case 11: out += "\\v"; break;
            case 12: out += "\\f"; break;
            case 13: out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 32) {
                    // Always two digits, because UnescapeSettingText reads up to two: byte 1
                    // followed by the character 2 becomes \x012 and reads back as the same pair.
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    return out;
}

std::string UnescapeSettingText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char next = s[++i];
        switch (next) {
            case '"': case '\'': case '?': case '\\': out += next; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'v': out += '\v'; break;
            case 'x': {
                // \x without a hexadecimal digit behind it is kept as text.
                if (i + 1 >= s.size() || HexDigit(s[i + 1]) < 0) {
                    out += "\\x";
                    break;
                }
                int code = HexDigit(s[++i]);
                if (i + 1 < s.size() && HexDigit(s[i + 1]) >= 0) code = code * 16 + HexDigit(s[++i]);
                out += static_cast<char>(code);
                break;
            }
            default:
                if (next >= '0' && next <= '7') {
                    int code = next - '0';
                    // Up to three octal digits in all, so \101 gives 65, the letter A.
                    for (int k = 0; k < 2 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7'; ++k)
                        code = code * 8 + (s[++i] - '0');
                    out += static_cast<char>(code);
                } else {
                    // Unknown escapes keep their backslash, so a text such as \q passes unchanged.
                    out += '\\';
                    out += next;
                }
        }
    }
    return out;
}

TSettingsKey SettingsKey() {
    TSettingsKey key{};
    if (const char* env = std::getenv("NIM_SETTINGS_KEY"); env && *env) {
        // A malformed variable stops here and does not fall back to the key file, so a typing
        // error cannot silently select another key.
        if (!ParseKey(env, key)) throw ESettingsSecretError("NIM_SETTINGS_KEY is not 64 hexadecimal digits");
        return key;
    }
    return ReadSettingsKeyFile(KeyFileName(), geteuid());
}

TSettingsKey ReadSettingsKeyFile(const std::string& file, uid_t uid) {
    const auto refuse = [&file](const std::string& why) {
        return ESettingsSecretError("The settings key file " + file + " " + why);
    };
    // The file a link leads to, in the folder that holds it.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(file.c_str(), nullptr), &std::free);
    if (!resolved) throw ESettingsSecretError("No settings key: " + file + " is missing");
    // O_NONBLOCK keeps the open from waiting when the path is a pipe without a writer; the
    // regular-file test below then refuses it.
    const int fd = open(resolved.get(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw refuse("cannot be opened");
    struct Close {
        int Fd;
        ~Close() { close(Fd); }
    } closer{fd};
    struct stat st {};
    // The checks use the open descriptor, so they apply to the very file that is read afterwards.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw refuse("is no regular file");
    if (st.st_uid != uid) throw refuse("does not belong to the user");
    // Mode 0600 or 0640 passes; 0644 and 0660 are refused.
    if (st.st_mode & (S_IROTH | S_IWOTH | S_IWGRP)) throw refuse("is open to other users");
    // Whoever may write the folder could replace the file, so the folder must belong to the user
    // or root and be closed to writing by group and others.
    struct stat folder {};
    const std::string dir = ExtractFileDir(resolved.get());
    if (stat(dir.empty() ? "/" : dir.c_str(), &folder) != 0 || (folder.st_uid != uid && folder.st_uid != 0) ||
        (folder.st_mode & (S_IWGRP | S_IWOTH)))
        throw refuse("lies in a folder others may write");
    // One byte more than the limit, so an oversized file shows up as size 257 without being read
    // whole.
    char text[kMaxKeyFileSize + 1];
    ssize_t size = 0;
    for (ssize_t n; size < static_cast<ssize_t>(sizeof text) && (n = read(fd, text + size, sizeof text - size)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw refuse("cannot be read");
        size += n;
    }
    TSettingsKey key{};
    if (size > kMaxKeyFileSize || !ParseKey(std::string_view(text, static_cast<size_t>(size)), key))
        throw refuse("is malformed");
    return key;
}

bool IsSealedPassword(std::string_view stored) { return stored.starts_with(kSealedPrefix); }

std::string SealPassword(std::string_view password) {
    // An empty password stays empty and needs no key; OpenStoredPassword gives it back as empty.
    if (password.empty()) return {};
    const TSettingsKey key = SettingsKey();
    // Layout: nonce, ciphertext, tag. GCM keeps the text's length, so 5 characters take 12 + 5 +
    // 16 = 33 bytes.
    std::vector<uint8_t> out(kNonceSize + password.size() + kTagSize);
    // GCM needs a new nonce for every encryption under one key, so sealing the same password twice
    // gives different texts.
    if (RAND_bytes(out.data(), kNonceSize) != 1) throw ESettingsSecretError("No random nonce");
    TCipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    // The tag exists only after EVP_EncryptFinal_ex, hence the order of the calls.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), out.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out.data() + kNonceSize, &len,
                          reinterpret_cast<const unsigned char*>(password.data()), static_cast<int>(password.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceSize + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out.data() + kNonceSize + password.size()) != 1)
        throw ESettingsSecretError("Sealing a password failed");
    return kSealedPrefix + Base64(out);
}

std::string OpenStoredPassword(std::string_view stored) {
    if (!IsSealedPassword(stored)) return ScrambleString(UnescapeSettingText(stored));
    std::vector<uint8_t> bytes;
    stored.remove_prefix(std::char_traits<char>::length(kSealedPrefix));
    // 28 bytes, nonce and tag alone, are the least that can be valid; the subtraction for textSize
    // relies on this check.
    if (!FromBase64(stored, bytes) || bytes.size() < kNonceSize + kTagSize)
        throw ESettingsSecretError("A sealed password is damaged");
    const TSettingsKey key = SettingsKey();
    const size_t textSize = bytes.size() - kNonceSize - kTagSize;
    std::string plain(textSize, '\0');
    TCipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    // The tag must be set before EVP_DecryptFinal_ex, which compares it. EVP_DecryptUpdate has
    // already filled plain by then, so the text may be returned only if the whole chain succeeds.
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes.data()) == 1 &&
              EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                                bytes.data() + kNonceSize, static_cast<int>(textSize)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, bytes.data() + kNonceSize + textSize) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &len) == 1;
    if (!ok) throw ESettingsSecretError("A sealed password does not open with the settings key");
    return plain;
}

std::string DefaultAdminPassword() {
    const char* text = std::getenv("NIM_DEFAULT_ADMIN_PASSWORD");
    // An empty variable counts as unset.
    return text && *text ? std::string(text) : std::string(kDefaultAdminPassword);
}
