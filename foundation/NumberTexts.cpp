/*
 * Converts between numbers, dates and texts, and between separator and character notations. Dates
 * and times are first formatted as text, which the host module then turns into integers; floats
 * are normalized by the host too, so these paths need an installed host. The separator and
 * character conversions replace single characters and keep the length of the text.
 */
#include "foundation/NumberTexts.h"

#include "foundation/ConfigServices.h"
#include "foundation/ExceptionHandler.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/YGlobals.h"
#include "foundation/c_Tests.h"
#include "platform/text_case.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

int TodayToInt() {
    // The harness's date stands in for today's while it is enabled (Today falls back to the clock).
    const TDateTime today = TVXAppTests::IsEnabled() ? AppTests()->Today() : Date();
    // The ten characters of this format fit within the twelve that DateStrToInt passes on.
    return DateStrToInt(FormatDateTime("dd/mm/yyyy", today));
}

int NowTimeToInt() { return TimeStrToInt(FormatDateTime(FormatSettings().LongTimeFormat, Now())); }

int DateTimeToInt(TDateTime value, char kind) {
    // The value 0 counts as no date and gives 0 for every kind, as does a kind other than the
    // capital letters 'D' and 'T'.
    if (value == 0) return 0;
    if (kind == 'D') return DateStrToInt(FormatDateTime(FormatSettings().ShortDateFormat, value));
    if (kind == 'T') return TimeStrToInt(FormatDateTime(FormatSettings().LongTimeFormat, value));
    return 0;
}

std::string FloatToStrDot(double value) {
    value = NormalizeFloat(value, kNormalizeEpsilon);
    TFormatSettings fs = FormatSettings();
    fs.DecimalSeparator = '.';
    fs.ThousandSeparator = ',';
    std::string s = FloatToStr(value, fs);
    // Commas can only be thousand separators here, because the decimal separator was set to a dot
    // in the local copy of the settings.
    std::erase(s, ',');
    return s;
}

double StrToFloatTolerant(std::string_view text) {
    // Trim's blanks: every character up to the space, control characters included.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; })) return 0;
    std::string s(text);
    size_t comma = s.find(',');
    size_t point = s.find('.');
    // A comma before the point marks thousands: "1,234.5" becomes "1234.5". Without a point the
    // comma is the decimal sign, so "3,5" becomes "3.5" in the next step.
    if (comma != std::string::npos && point != std::string::npos && comma < point) std::erase(s, ',');
    if (size_t c = s.find(','); c != std::string::npos) s[c] = '.';
    TFormatSettings fs = FormatSettings();
    fs.DecimalSeparator = '.';
    fs.ThousandSeparator = 0;
    try {
        return StrToFloat(s, fs);
    } catch (Exception& e) {
        // Text that cannot be read as a number is reported through the exception handler and then
        // counts as 0.
        HandleException(e, "YUtils(2607)");
        return 0;
    }
}

std::string ConvertNumberSeparators(std::string_view text, LCID from, LCID to, bool thousandsToo) {
    std::string s(text);
    if (from == to) return s;
    const char fromDecimal = LocaleDecimalSeparator(from), toDecimal = LocaleDecimalSeparator(to);
    const char fromThousands = LocaleThousandSeparator(from), toThousands = LocaleThousandSeparator(to);
    // One pass with a single replacement per character lets the two separators swap roles:
    // "1.234,5" becomes "1,234.5". Two replacements in a row would merge them.
    for (char& c : s) {
        if (c == fromDecimal)
            c = toDecimal;
        else if (thousandsToo && c == fromThousands)
            c = toThousands;
    }
    return s;
}

std::string ConvertSeparatorChars(std::string_view text, char fromDecimal, char fromThousands, char toDecimal,
                                  char toThousands) {
    std::string s(text);
    for (char& c : s) {
        // '\0' as a separator means there is none, so a zero character in the text must not match
        // it. A separator without a counterpart in the target notation is left as it stands.
        if (c == '\0') continue;
        if (c == fromDecimal && toDecimal != '\0')
            c = toDecimal;
        else if (c == fromThousands && toThousands != '\0')
            c = toThousands;
    }
    return s;
}

namespace {
// The separators of the stored German notation.
constexpr char kGermanDecimal = ',';
constexpr char kGermanThousands = '.';
}  // namespace

std::string LocalToGermanNumberText(std::string_view text) {
    const TFormatSettings& user = FormatSettings();
    return ConvertSeparatorChars(text, user.DecimalSeparator, user.ThousandSeparator, kGermanDecimal, kGermanThousands);
}

std::string GermanToLocalNumberText(std::string_view text) {
    const TFormatSettings& user = FormatSettings();
    return ConvertSeparatorChars(text, kGermanDecimal, kGermanThousands, user.DecimalSeparator,
                                 user.ThousandSeparator);
}

uint8_t StrToRebMethod(std::string_view text) {
    for (size_t i = 0; i < kAccountingMethods.size(); ++i) {
        std::string_view m = kAccountingMethods[i];
        // The position in kAccountingMethods is the stored value, so the order of that table
        // matters. Case is ignored, and an unknown text gives 2.
        if (SameTextAscii(m, text)) return static_cast<uint8_t>(i);
    }
    return 2;
}

namespace {

constexpr std::array<uint8_t, 256> MakeOemTable() {
    std::array<uint8_t, 256> t{};
    // Starting from the identity leaves every byte without a pair unchanged.
    for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
    const uint8_t pairs[][2] = {{0x81, 0xFC}, {0x84, 0xE4}, {0x8E, 0xC4}, {0x94, 0xF6}, {0x99, 0xD6},
                                {0x9A, 0xDC}, {0xA9, 0xAE}, {0xAE, 0xB3}, {0xB3, 0xFC}, {0xB8, 0xA9},
                                {0xE1, 0xDF}, {0xE6, 0xB5}, {0xED, 0xF8}, {0xFD, 0xB2}};
    for (const auto& p : pairs) t[p[0]] = p[1];
    return t;
}
constexpr std::array<uint8_t, 256> kOemToAnsi = MakeOemTable();

}  // namespace

std::string ConvertOemChars(std::string_view text) {
    std::string s(text);
    IConfigServices* config = ConfigServices();
    // Without configuration services, or with the conversion switched off, the text comes back
    // unchanged.
    if (!config || !config->CodeUmwandlung()) return s;
    for (size_t i = 0; i < s.size(); ++i) {
        // Neighbours are read from the untouched `text`, not from `s`. The conversion must run
        // only once over a text: 0xA9 becomes 0xAE, which a second run would turn into 0xB3.
        auto b = static_cast<uint8_t>(text[i]);
        // 0xB3 stays only after "m" or "M" and before a blank or the end, as in "5 m" followed by
        // it; between "f" and "r" it becomes 0xFC.
        if (b == 0xB3 && i > 0 && (text[i - 1] == 'M' || text[i - 1] == 'm') && (i + 1 == text.size() || text[i + 1] == ' '))
            continue;  // the cube sign after the unit m
        s[i] = static_cast<char>(kOemToAnsi[b]);
    }
    return s;
}
