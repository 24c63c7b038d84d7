#pragma once
// Passwords in settings files. The old stored form is the escaped text of the password scrambled
// with one key byte (no protection: the byte is the same for every installation); it is still
// read. Passwords are written in an authenticated form instead:
//
//   kSealedPrefix + base64( nonce (12 bytes) | AES-256-GCM ciphertext | tag (16 bytes) )
//
// under a 32-byte key kept outside the shared settings files: the environment variable
// NIM_SETTINGS_KEY (64 hexadecimal digits), else the key file NIM_SETTINGS_KEY_FILE (default
// <common application data>/nim-settings.key) holding 64 hexadecimal digits, which only the user
// may have written. The key is never logged, traced or shown; errors name the setting only.

#include "platform/exception.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

inline constexpr const char* kSealedPrefix = "{AES256GCM}";
inline constexpr const char* kSettingsKeyFileName = "nim-settings.key";
// The scramble key byte of the old form; NIM_SCRAMBLE_KEY (decimal or 0x-hexadecimal) overrides it.
inline constexpr uint8_t kDefaultScrambleKey = 0xA5;
// The built-in administrator password; NIM_DEFAULT_ADMIN_PASSWORD overrides it.
inline constexpr const char* kDefaultAdminPassword = "Nim#01";

class ESettingsSecretError : public Exception {
public:
    using Exception::Exception;
};

uint8_t ScrambleKey();
// Each character combined with the key byte by exclusive or; applying it twice gives `s` back.
std::string ScrambleString(std::string_view s, uint8_t key);
std::string ScrambleString(std::string_view s);
// The C-style escapes of the settings files (\a \b \t \n \v \f \r \" \\ and \xNN below 32).
std::string EscapeSettingText(std::string_view s);
std::string UnescapeSettingText(std::string_view s);

using TSettingsKey = std::array<uint8_t, 32>;
// The key; ESettingsSecretError when none is set, it is malformed, or its file is not to be trusted
// (see ReadSettingsKeyFile).
TSettingsKey SettingsKey();
// The key in `file` for a process of user `uid`. The file (a link is followed) must be a regular
// file of that user that no other user may read or write and its group may not write, in a folder
// that only its owner, that user or root, may write. ESettingsSecretError otherwise, or when it does
// not hold 64 hexadecimal digits.
TSettingsKey ReadSettingsKeyFile(const std::string& file, uid_t uid);
// The stored form of a password: "" for "", else the sealed form under SettingsKey().
std::string SealPassword(std::string_view password);
// A stored value back to the password: the sealed form (ESettingsSecretError when it does not
// open under the key), else the old scrambled form.
std::string OpenStoredPassword(std::string_view stored);
bool IsSealedPassword(std::string_view stored);

std::string DefaultAdminPassword();
