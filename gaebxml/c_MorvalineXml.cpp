/*
 * Turns GAEB date and time texts into TDateTime values and those into packed integers. The parsers
 * walk the text with one shared position that each helper moves only on success, and a text is
 * valid only when that position reaches its end. The two parsers raise on bad input; the integer
 * forms wrap them, pass the failure to the exception handler and fall back to the caller's
 * default.
 */
#include "gaebxml/c_MorvalineXml.h"

#include "foundation/ExceptionHandler.h"
#include "foundation/NumberTexts.h"
#include "platform/exception.h"
#include "platform/format_settings.h"

#include <charconv>
#include <string>

namespace {

[[noreturn]] void RaiseInvalid(std::string_view text, const char* what) {
    throw EConvertError("'" + std::string(text) + "' is not a valid " + what);
}

// Reads `minDigits` to `maxDigits` decimal digits at `pos`.
bool ReadNumber(std::string_view text, size_t& pos, size_t minDigits, size_t maxDigits, int& value) {
    size_t end = pos;
    while (end < text.size() && end - pos < maxDigits && text[end] >= '0' && text[end] <= '9') ++end;
    // Too few digits leave both `pos` and `value` untouched. Surplus digits stay unread:
    // "2024-003-05" takes 00 as the month, then fails at the 3 where '-' is due.
    if (end - pos < minDigits) return false;
    std::from_chars(text.data() + pos, text.data() + end, value);
    pos = end;
    return true;
}

bool Expect(std::string_view text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

template <class Convert>
int ToInt(std::string_view text, int defaultValue, Convert convert, char kind) {
    if (text.empty()) return defaultValue;
    // Both handlers go on to the default below. The message of a plain std::exception is wrapped
    // first, because the handler is given an Exception.
    try {
        return DateTimeToInt(convert(text), kind);
    } catch (Exception& e) {
        HandleException(e, kMorvalineXmlContext);
    } catch (const std::exception& e) {
        Exception wrapped(e.what());
        HandleException(wrapped, kMorvalineXmlContext);
    }
    return defaultValue;
}

}  // namespace

TDateTime GaebStrToDate(std::string_view text) {
    size_t pos = 0;
    int year = 0, month = 0, day = 0;
    TDateTime result = 0;
    if (!ReadNumber(text, pos, 4, 4, year) || !Expect(text, pos, '-') || !ReadNumber(text, pos, 1, 2, month) ||
        !Expect(text, pos, '-') || !ReadNumber(text, pos, 1, 2, day) || pos != text.size() ||
        !TryEncodeDate(year, month, day, result))
        RaiseInvalid(text, "date");
    return result;
}

TDateTime GaebStrToTime(std::string_view text) {
    // Without a 'Z', find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find('Z'));
    const char separator = FormatSettings().TimeSeparator;
    size_t pos = 0;
    int hour = 0, minute = 0, second = 0, msec = 0;
    bool ok = ReadNumber(text, pos, 1, 2, hour) && Expect(text, pos, separator) && ReadNumber(text, pos, 1, 2, minute);
    if (ok && pos < text.size()) ok = Expect(text, pos, separator) && ReadNumber(text, pos, 1, 2, second);
    if (ok && pos < text.size()) {
        size_t start = pos + 1;
        ok = Expect(text, pos, FormatSettings().DecimalSeparator) && ReadNumber(text, pos, 1, 3, msec);
        // Scales a short fraction to milliseconds: one digit "5" becomes 500, "25" becomes 250.
        // After a failed read `ok` ends the loop before the digit count is used.
        for (size_t digits = pos - start; ok && digits < 3; ++digits) msec *= 10;
    }
    TDateTime result = 0;
    if (!ok || pos != text.size() || !TryEncodeTime(hour, minute, second, msec, result)) RaiseInvalid(text, "time");
    return result;
}

int GaebDateToInt(std::string_view text, int defaultValue) {
    return ToInt(text, defaultValue, GaebStrToDate, 'D');
}

int GaebTimeToInt(std::string_view text, int defaultValue) {
    return ToInt(text, defaultValue, GaebStrToTime, 'T');
}
