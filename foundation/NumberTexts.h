#pragma once
// Conversions between numbers and texts that the configuration and the tables share: date and time
// integers (their form belongs to the host), float texts with a point or a comma, locale number
// separators, the accounting method, and old DOS umlauts.

#include "platform/date_time.h"
#include "platform/delphi_format.h"

#include <cstdint>
#include <string>
#include <string_view>

// Today as "dd.mm.yyyy" (the global date separator) through the host's DateStrToInt; the time of
// day in the global long time format through TimeStrToInt. Both read the replaceable clock; today
// is the test harness's date while the harness is enabled.
int TodayToInt();
int NowTimeToInt();
// 0 for the zero date-time; kind 'D' the short date text, 'T' the long time text through the host;
// other kinds 0.
int DateTimeToInt(TDateTime value, char kind);

// The value cleared by the host's NormalizeFloat, in the shortest general form with "." as decimal
// separator and no thousands separator, whatever the locale.
std::string FloatToStrDot(double value);
// Blank text gives 0. A "," before the first "." is a thousands separator and goes; then the first
// "," becomes "."; the text is read with "." as decimal separator. A text that does not parse goes
// to HandleException with "YUtils(2607)" and gives 0.
double StrToFloatTolerant(std::string_view text);

// Decimal separators of `from` become those of `to`, thousands separators too when asked.
std::string ConvertNumberSeparators(std::string_view text, LCID from, LCID to, bool thousandsToo);
// Decimal separator `fromDecimal` becomes `toDecimal` and thousands separator `fromThousands`
// becomes `toThousands`, in one pass; a separator that is #0 (none) is left alone.
std::string ConvertSeparatorChars(std::string_view text, char fromDecimal, char fromThousands, char toDecimal,
                                  char toThousands);
// Between the user's notation (the separators of the format settings, never the process locale)
// and the German form in which formula and calculation texts are stored.
std::string LocalToGermanNumberText(std::string_view text);
std::string GermanToLocalNumberText(std::string_view text);

// Index of `text` (ignoring case) among "", "REB23003-1979", "REB23003-2009"; 2 otherwise.
uint8_t StrToRebMethod(std::string_view text);

// Old DOS code page bytes replaced by their ANSI counterparts, only while the system configuration's
// code conversion is on (without a configuration the text stays as it is). A B3 after "M" or "m"
// at the end or before a blank is the cube sign and stays.
std::string ConvertOemChars(std::string_view text);
