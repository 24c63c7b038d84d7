#pragma once
// GAEB date and time texts and the library's packed date and time integers. Dates are
// "yyyy-mm-dd"; times "hh:mm[:ss[.zzz]]" with the time separator of the format settings, cut at a
// zone mark "Z". Parsing never touches the process-wide format settings.

#include "platform/date_time.h"

#include <string_view>

// Context tag under which failed conversions reach the exception handler.
inline constexpr const char* kMorvalineXmlContext = "c_MorvalineXml(668)";

// Raise EConvertError for a text that is no valid date or time.
TDateTime GaebStrToDate(std::string_view text);
TDateTime GaebStrToTime(std::string_view text);

// Packed date or time of a GAEB text. An empty text gives `defaultValue` at once; a text that does
// not convert goes to HandleException and gives `defaultValue`.
int GaebDateToInt(std::string_view text, int defaultValue);
int GaebTimeToInt(std::string_view text, int defaultValue);
