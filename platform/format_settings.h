#pragma once
// Locale-dependent texts (separators, date and time formats, month and day names), as Delphi's
// TFormatSettings carries them. The process-wide object starts with German settings; tests pin it.

#include <array>
#include <string>

struct TFormatSettings {
    std::string CurrencyString = "\xE2\x82\xAC";  // UTF-8 euro sign
    int CurrencyFormat = 3;                        // "1 €"
    int NegCurrFormat = 8;                         // "-1 €"
    int CurrencyDecimals = 2;
    char ThousandSeparator = '.';
    char DecimalSeparator = ',';
    char DateSeparator = '.';
    char TimeSeparator = ':';
    char ListSeparator = ';';
    std::string ShortDateFormat = "dd.MM.yyyy";
    std::string LongDateFormat = "dddd, d. MMMM yyyy";
    std::string ShortTimeFormat = "hh:nn";
    std::string LongTimeFormat = "hh:nn:ss";
    std::string TimeAMString;
    std::string TimePMString;
    int TwoDigitYearCenturyWindow = 50;
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun",
                                                "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    std::array<std::string, 12> LongMonthNames{"Januar", "Februar", "M\xC3\xA4rz", "April",
                                               "Mai", "Juni", "Juli", "August",
                                               "September", "Oktober", "November", "Dezember"};
    // Sunday first, as Delphi numbers the days.
    std::array<std::string, 7> ShortDayNames{"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    std::array<std::string, 7> LongDayNames{"Sonntag", "Montag", "Dienstag", "Mittwoch",
                                            "Donnerstag", "Freitag", "Samstag"};
};

// The German settings the product is at home with.
TFormatSettings GermanFormatSettings();

// The process-wide settings (German until changed).
TFormatSettings& FormatSettings();
