#pragma once
// TDateTime: days since 1899-12-30 in local time, the fraction being the time of day, as the
// stored files expect. The clock is one replaceable source so that tests are deterministic.

#include "platform/format_settings.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

using TDateTime = double;

inline constexpr double MSecsPerDay = 86400000.0;
inline constexpr int UnixDateDelta = 25569;  // days from 1899-12-30 to 1970-01-01
// 0001-01-01 00:00 and 9999-12-31 23:59:59.999, the range a date converts within.
inline constexpr double MinDateTime = -693593.0;
inline constexpr double MaxDateTime = 2958465.99999999;

struct TDateParts {
    int Year = 1899, Month = 12, Day = 30;
    int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
    int DayOfWeek = 7;  // 1 = Sunday ... 7 = Saturday
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
// Raise EConvertError for an invalid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
// The full year of a year written with one or two digits: the one of the hundred years from
// today's year less fs.TwoDigitYearCenturyWindow on that ends in those digits; with a window of 0,
// the year of today's century.
int ExpandTwoDigitYear(int year, const TFormatSettings& fs = FormatSettings());
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
// Values beyond MinDateTime and MaxDateTime (stamps read from damaged files) decode as those
// limits, and NaN as 0.
TDateParts DecodeDateTime(TDateTime value);
int DayOfWeek(TDateTime value);  // 1 = Sunday

// Local wall-clock time of a Unix time and back.
TDateTime UnixToDateTime(int64_t unixSeconds, int milliseconds = 0);
int64_t DateTimeToUnix(TDateTime value);

// The clock: Now() reads the current source; SetClockSource(nullptr) restores the system clock.
using ClockSource = std::function<TDateTime()>;
void SetClockSource(ClockSource source);
TDateTime Now();
TDateTime Date();
TDateTime Time();
TDateTime SystemNow();

// Delphi's FormatDateTime: c d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy h hh n nn s ss
// z zz zzz t tt am/pm a/p ampm / : and quoted literals; letters are case-insensitive. The
// milliseconds take at least as many digits as there are "z", at most three.
std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& fs);
std::string FormatDateTime(std::string_view format, TDateTime value);
