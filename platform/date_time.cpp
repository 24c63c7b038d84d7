/*
 * Converts between calendar dates, Unix times and TDateTime day numbers, and writes them as text.
 * DaysFromCivil and CivilFromDays do the calendar arithmetic, and DecodeDateTime builds on the
 * latter to split a value into the parts that DateTimeToUnix, DayOfWeek and the formatter use.
 * Now, Date and Time read a replaceable clock guarded by a mutex. FormatDateTime walks a pattern
 * token by token and calls itself for the patterns held in the format settings.
 */
#include "platform/date_time.h"

#include "platform/exception.h"
#include "platform/text_case.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

// Days from 1899-12-30 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so the leap day falls at the end of the year; January and
    // February belong to the year before.
    y -= m <= 2;
    // Rounds the 400-year era down for negative years too, which keeps yoe within 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The month term gives the days before the month, counted from March: 0 for March, 31 for
    // April, 61 for May.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 is the count at 1970-01-01. For that date: era 4, year
    // 369, day 306, so doe is 135080, the sum is 719468 and the result is 25569.
    return era * 146097 + static_cast<int64_t>(doe) - 719468 + UnixDateDelta;
}

// The inverse of DaysFromCivil: splits the days into era, year of era, day of year and month,
// again with years from March. Day 0 gives 1899-12-30.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468 - UnixDateDelta;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365; without the corrections the last days of a
    // leap year would land in the following year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Gives January and February back to the civil year they belong to.
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

std::mutex gClockMutex;
ClockSource gClock;

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1..12, as it indexes the table unchecked.
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
    // The order matters: the month is known to be in range before DaysInMonth is called with it.
    // On failure the result stays untouched.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    result = static_cast<double>(DaysFromCivil(year, month, day));
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
        msec > 999)
        return false;
    // 06:00 is 21600000 ms, which gives 0.25. As 24:00 and second 60 are refused above, the
    // fraction stays below 1.
    result = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
    return r;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    TDateTime r;
    if (!TryEncodeTime(hour, minute, second, msec, r)) throw EConvertError("Invalid argument to time encode");
    return r;
}

TDateParts DecodeDateTime(TDateTime value) {
    // Limits the value before the cast to an integer, which is undefined for NaN and for numbers
    // too large.
    value = std::isnan(value) ? 0 : std::clamp(value, MinDateTime, MaxDateTime);
    // Delphi splits into the truncated day and the absolute fraction, rounded to milliseconds.
    int64_t days = static_cast<int64_t>(std::trunc(value));
    // Before day 0 the fraction still counts forward from midnight: -1.25 is day -1 at 06:00, not
    // the evening of day -2.
    int64_t ms = std::llround(std::fabs(value - std::trunc(value)) * MSecsPerDay);
    // Rounding may reach a full day: 0.9999999999 comes to 86400000 ms and becomes day 1 at 00:00.
    // The carry goes away from zero, as the sign belongs to the day. The fraction of MaxDateTime
    // comes to 86399999 ms, so the upper limit doesn't carry into the year 10000.
    if (ms >= 86400000) {
        ms -= 86400000;
        days += value < 0 ? -1 : 1;
    }
    TDateParts p;
    CivilFromDays(days, p.Year, p.Month, p.Day);
    p.Hour = static_cast<int>(ms / 3600000);
    p.Minute = static_cast<int>(ms / 60000 % 60);
    p.Second = static_cast<int>(ms / 1000 % 60);
    p.MilliSecond = static_cast<int>(ms % 1000);
    // Day 1 gives 0 and so Sunday (1). Day 0 gives -1, which the next line lifts to 6, so Saturday
    // (7).
    int64_t dow = (days - 1) % 7;  // 1899-12-30 was a Saturday
    if (dow < 0) dow += 7;
    p.DayOfWeek = static_cast<int>(dow) + 1;
    return p;
}

int DayOfWeek(TDateTime value) { return DecodeDateTime(value).DayOfWeek; }

TDateTime UnixToDateTime(int64_t unixSeconds, int milliseconds) {
    time_t t = static_cast<time_t>(unixSeconds);
    tm local{};
    localtime_r(&t, &local);
    // tm counts years from 1900 and months from 0, while DaysFromCivil wants the civil numbers.
    return static_cast<double>(DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday)) +
           ((local.tm_hour * 60.0 + local.tm_min) * 60.0 + local.tm_sec + milliseconds / 1000.0) / 86400.0;
}

int64_t DateTimeToUnix(TDateTime value) {
    TDateParts p = DecodeDateTime(value);
    tm local{};
    local.tm_year = p.Year - 1900;
    local.tm_mon = p.Month - 1;
    local.tm_mday = p.Day;
    local.tm_hour = p.Hour;
    local.tm_min = p.Minute;
    local.tm_sec = p.Second;
    // Leaves it to mktime to find out whether daylight saving time applies on that date. The
    // milliseconds of the value are dropped, as tm has no place for them.
    local.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&local));
}

TDateTime SystemNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return UnixToDateTime(ts.tv_sec, static_cast<int>(ts.tv_nsec / 1000000));
}

void SetClockSource(ClockSource source) {
    std::lock_guard lock(gClockMutex);
    gClock = std::move(source);
}

TDateTime Now() {
    {
        std::lock_guard lock(gClockMutex);
        // The source runs while the mutex is held, so it must not call Now, Date, Time or
        // SetClockSource itself. It may call SystemNow, which takes no lock.
        if (gClock) return gClock();
    }
    return SystemNow();
}

TDateTime Date() { return std::trunc(Now()); }

int ExpandTwoDigitYear(int year, const TFormatSettings& fs) {
    const int window = std::max(0, fs.TwoDigitYearCenturyWindow);
    // The first year of the window. With today in 2024 and a window of 50 it is 1974: 80 becomes
    // 1980, while 30 becomes 1930, lies before 1974 and moves to 2030. With a window of 0 both
    // stay in today's century.
    const int first = DecodeDateTime(Date()).Year - window;
    year += first / 100 * 100;
    if (window > 0 && year < first) year += 100;
    return year;
}

TDateTime Time() {
    // Reads the clock once, so that the day taken off is the day of the same instant even around
    // midnight.
    TDateTime n = Now();
    return n - std::trunc(n);
}

namespace {

// Formats one value: the constructor decodes it, and FormatInto appends to out_ as it reads the
// pattern. The settings are held by reference and must outlive the object.
class DateTimeFormatter {
public:
    DateTimeFormatter(const TFormatSettings& fs, TDateTime value) : fs_(fs), p_(DecodeDateTime(value)) {}

    std::string Run(std::string_view format) {
        FormatInto(format, 0);
        return out_;
    }

private:
    // Looks ahead for an am/pm marker, because the hour usually stands before it and must already
    // be written on the 12-hour clock. Markers inside quotes don't count.
    static bool HasAmPm(std::string_view f) {
        for (size_t i = 0; i < f.size(); ++i) {
            char c = f[i];
            if (c == '"' || c == '\'') {
                size_t end = f.find(c, i + 1);
                if (end == std::string_view::npos) return false;
                i = end;
            } else if ((c == 'a' || c == 'A') &&
                       (StartsTextAscii(f.substr(i), "am/pm") || StartsTextAscii(f.substr(i), "a/p") ||
                        StartsTextAscii(f.substr(i), "ampm"))) {
                return true;
            }
        }
        return false;
    }

    void Number(int value, int digits) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%0*d", digits, value);
        out_ += buf;
    }

    void FormatInto(std::string_view f, int depth) {
        // Stops endless recursion when a pattern in the settings refers to itself, such as a
        // ShortDateFormat that contains "c". The caller's pattern has depth 0, and two nested
        // levels are allowed.
        if (depth > 2) return;
        // Judged for each pattern by itself: a marker in LongTimeFormat doesn't turn an "h" of the
        // outer pattern into a 12-hour one.
        const bool ampm = HasAmPm(f);
        // Whether the last letter token was an hour, which makes a following "m" or "mm" mean
        // minutes: "hh:mm" is hour and minute, "dd.mm" day and month.
        bool lastWasHour = false;
        size_t i = 0;
        while (i < f.size()) {
            const char c = f[i];
            const char lc = LowerAscii(c);
            size_t run = 1;
            while (i + run < f.size() && LowerAscii(f[i + run]) == lc) ++run;
            bool hourToken = false;
            switch (lc) {
                case '"':
                case '\'': {
                    size_t end = f.find(c, i + 1);
                    // An unclosed quote takes the rest of the pattern as literal text.
                    if (end == std::string_view::npos) end = f.size();
                    out_.append(f.substr(i + 1, end - i - 1));
                    i = end + 1;
                    continue;
                }
                case 'c':
                    FormatInto(fs_.ShortDateFormat, depth + 1);
                    // Exactly at midnight "c" writes the date alone.
                    if (p_.Hour || p_.Minute || p_.Second || p_.MilliSecond) {
                        out_ += ' ';
                        FormatInto(fs_.LongTimeFormat, depth + 1);
                    }
                    run = 1;
                    break;
                case 'y':
                    if (run <= 2) Number(p_.Year % 100, 2);
                    else Number(p_.Year, 4);
                    break;
                case 'm':
                    if (lastWasHour && run <= 2) {
                        Number(p_.Minute, run == 1 ? 1 : 2);
                    } else if (run == 1 || run == 2) {
                        Number(p_.Month, static_cast<int>(run));
                    } else if (run == 3) {
                        out_ += fs_.ShortMonthNames[p_.Month - 1];
                    } else {
                        // Takes four letters of a longer run; the fifth "m" starts a new token.
                        // The cuts for "d", "h", "n", "s" and "t" work alike.
                        run = 4;
                        out_ += fs_.LongMonthNames[p_.Month - 1];
                    }
                    break;
                case 'd':
                    if (run <= 2) Number(p_.Day, static_cast<int>(run));
                    else if (run == 3) out_ += fs_.ShortDayNames[p_.DayOfWeek - 1];
                    else if (run == 4) out_ += fs_.LongDayNames[p_.DayOfWeek - 1];
                    else if (run == 5) FormatInto(fs_.ShortDateFormat, depth + 1);
                    else {
                        run = 6;
                        FormatInto(fs_.LongDateFormat, depth + 1);
                    }
                    break;
                case 'h': {
                    if (run > 2) run = 2;
                    int h = p_.Hour;
                    if (ampm) {
                        // The 12-hour clock has no 0: hours 0 and 12 are both written as 12, and
                        // 13 as 1.
                        h %= 12;
                        if (h == 0) h = 12;
                    }
                    Number(h, static_cast<int>(run));
                    hourToken = true;
                    break;
                }
                case 'n':
                    if (run > 2) run = 2;
                    Number(p_.Minute, static_cast<int>(run));
                    break;
                case 's':
                    if (run > 2) run = 2;
                    Number(p_.Second, static_cast<int>(run));
                    break;
                case 'z':
                    // A run of three or more is the three-digit form and is taken whole.
                    Number(p_.MilliSecond, static_cast<int>(std::min<size_t>(run, 3)));
                    break;
                case 't':
                    if (run >= 2) {
                        run = 2;
                        FormatInto(fs_.LongTimeFormat, depth + 1);
                    } else {
                        FormatInto(fs_.ShortTimeFormat, depth + 1);
                    }
                    break;
                case 'a':
                    // The case of the marker's first letter picks the case of the output; "ampm"
                    // takes the texts from the settings instead. An "a" that starts no marker is
                    // written as it is.
                    if (StartsTextAscii(f.substr(i), "am/pm")) {
                        out_ += p_.Hour < 12 ? (std::isupper(static_cast<unsigned char>(c)) ? "AM" : "am")
                                             : (std::isupper(static_cast<unsigned char>(c)) ? "PM" : "pm");
                        run = 5;
                    } else if (StartsTextAscii(f.substr(i), "a/p")) {
                        out_ += p_.Hour < 12 ? (std::isupper(static_cast<unsigned char>(c)) ? "A" : "a")
                                             : (std::isupper(static_cast<unsigned char>(c)) ? "P" : "p");
                        run = 3;
                    } else if (StartsTextAscii(f.substr(i), "ampm")) {
                        out_ += p_.Hour < 12 ? fs_.TimeAMString : fs_.TimePMString;
                        run = 4;
                    } else {
                        out_ += c;
                        run = 1;
                    }
                    break;
                case '/':
                    out_ += fs_.DateSeparator;
                    run = 1;
                    break;
                case ':':
                    out_ += fs_.TimeSeparator;
                    run = 1;
                    break;
                default:
                    out_ += c;
                    run = 1;
                    break;
            }
            // Separators leave the flag alone, so the ":" in "hh:mm" doesn't hide the hour, while
            // any other letter token clears it: in "hh:nn mm" the "mm" is the month. Quoted text
            // has already continued the loop and doesn't change it either.
            if (LowerAscii(c) != UpperAscii(c)) lastWasHour = hourToken;  // an ASCII letter
            i += run;
        }
    }

    const TFormatSettings& fs_;
    TDateParts p_;
    std::string out_;
};

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& fs) {
    if (format.empty()) format = "c";
    return DateTimeFormatter(fs, value).Run(format);
}

std::string FormatDateTime(std::string_view format, TDateTime value) {
    return FormatDateTime(format, value, FormatSettings());
}
