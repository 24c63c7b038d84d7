#pragma once
// Small text and bit helpers of the utility unit.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Field `index` (from 1) of `text` split at `delim`; "" when missing; index <= 1 gives the first.
// Works on the single-byte form of the text: characters outside Windows-1252 become "?".
std::string GetDelimitedField(std::string_view text, int index, char delim);
// Split at the first `delim`; without one, left = text and right = "".
void SplitAtChar(std::string_view text, std::string& left, std::string& right, char delim);
std::string TextBeforeChar(std::string_view text, char delim);
// Every "&" removed, then cut before the first tab: a caption without access keys and shortcut.
std::string StripCaptionMarks(std::string_view text);
// `text` is "left|right" (without "|" both are the whole text). "C", "L": left; "I", "M": right;
// those give "" when the part begins with "-". "l", "m": left or right without a leading "-".
// For "I" the first "#9" becomes a tab.
std::string GetTextPart(std::string_view text, char kind);

// Bits counted from 1; the shift counts modulo 32, so bits above 8 give an empty byte mask:
// IsBitSet is then True and SetBit/ClearBit change nothing.
uint32_t BitMask(uint32_t bit);
bool IsBitSet(uint8_t value, uint32_t bit);
uint8_t SetBit(uint8_t value, uint32_t bit);
uint8_t ClearBit(uint8_t value, uint32_t bit);

// Without the leading and trailing characters up to blank (control characters and blanks).
std::string Trim(std::string_view text);
// Without the trailing ones only.
std::string TrimRight(std::string_view text);

// The items of a comma text as a string list reads it (the reverse of CommaText): items end at a
// comma or at a character up to blank; an item in double quotes keeps commas and blanks, a doubled
// quote inside stands for one; blanks around the commas are skipped; a comma at the very end adds
// an empty item. "" gives no item, "\"\"" one empty item.
std::vector<std::string> SplitCommaText(std::string_view text);
