#pragma once
// Key fields: record keys are single-byte strings of fixed-width fields. Numbers are zero-padded
// decimals; a field without value is filled with KeyFiller (#4) over its whole width, which the key
// compare treats as padding, so a search key ending in fillers matches every key with the same
// leading fields. Decoders never raise: an invalid field gives the type's none value.

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int32_t NoId = 2147483647;
inline constexpr uint16_t NoWord = 65535;
inline constexpr int16_t NoSmallInt = 32767;
inline constexpr char KeyFiller = '\x04';

// Width characters; a value with more digits than the width is longer, never cut. Negative values
// take the minus sign in the first place ("-0000000005" at width 11). The none value gives fillers.
std::string IntToKey(uint16_t width, int32_t value);
std::string WordToKey(uint16_t width, uint16_t value);
std::string SmallIntToKey(uint16_t width, int16_t value);
// The same fields appended to `key`, without a string of their own.
void AppendIntToKey(std::string& key, uint16_t width, int32_t value);
void AppendWordToKey(std::string& key, uint16_t width, uint16_t value);
void AppendSmallIntToKey(std::string& key, uint16_t width, int16_t value);

// Into `buffer` at 1-based `position`: the value's last `width` digits, zero-padded, or fillers for
// the none value; width 0 writes nothing. No allocation. The value must not be negative.
void IntToKeyBuf(uint16_t width, int32_t value, char* buffer, uint16_t position);
void WordToKeyBuf(uint16_t width, uint16_t value, char* buffer, uint16_t position);

// The field Copy(key, start, width) (1-based) read back.
int32_t KeyToInt(std::string_view key, uint16_t width, uint16_t start);
uint16_t KeyToWord(std::string_view key, uint16_t width, uint16_t start);
int16_t KeyToSmallInt(std::string_view key, uint16_t width, uint16_t start);
// Exactly `width` characters: fillers for an empty key or one starting with #4; else the field
// trimmed of blanks and padded with blanks on the right; an all-blank field gives fillers unless
// `keepBlank`.
std::string KeyToStr(std::string_view key, uint16_t width, uint16_t start, bool keepBlank);
// The character at 1-based `position`, #4 beyond the key.
char KeyChar(std::string_view key, uint16_t position);
// Whether a #4 stands before a character that is not #4: a part in the middle left unset or holding
// #4, which a search takes for a wildcard. Fillers at the end only pad the key.
bool HasWildcardInside(std::string_view key);
// `key` for a log line: each control character (#4, #0 ...) as '#'.
std::string ShownKey(std::string key);

// The three-valued Boolean of records (bytes 127, 0, 1) and keys (#4, " ", "X").
enum TBooleanState : uint8_t { bsUnknown, bsFALSE, bsTRUE };
uint8_t BooleanStateToByte(TBooleanState state);
TBooleanState ByteToBooleanState(uint8_t value);
char BooleanStateToKeyChar(TBooleanState state);
TBooleanState KeyCharToBooleanState(std::string_view text);
