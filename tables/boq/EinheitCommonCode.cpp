/*
 * Turns a unit text into its common code by two linear scans over constant tables: the time-bound
 * list first, then the pairs of unit and code. The first match ends the search.
 */
#include "tables/boq/EinheitCommonCode.h"

#include "platform/text_case.h"

#include <array>
#include <utility>

namespace {
// Rates per time unit have no code of their own: they count as pieces.
constexpr std::array<std::string_view, 19> kPerTimeUnits = {
    "mh", "md", "mWo", "mMt", "ma", "m2d", "m2Wo", "m2Mt", "m3d", "m3Wo",
    "m3Mt", "Sth", "Std", "StWo", "StMt", "td", "tWo", "tMt", "psch"};
constexpr std::string_view kPieceCode = "C62";

// The answer views these literals, so it stays valid for the whole run. Case is ignored: an entry
// differing from an earlier one only in case would never be reached.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kUnitCodes = {{
    {"h", "HUR"}, {"d", "DAY"}, {"Wo", "WEE"}, {"Mt", "MON"}, {"a", "ANN"},
    {"cm", "CMT"}, {"cm2", "CMK"}, {"m", "MTR"}, {"m2", "MTK"}, {"m3", "MTQ"},
    {"l", "LTR"}, {"St", "H87"}, {"kg", "KGM"}, {"t", "TNE"}, {"lfm", "LM"},
}};
}  // namespace

std::optional<std::string_view> CommonCodeOfUnit(std::string_view einheit) {
    for (std::string_view unit : kPerTimeUnits)
        if (SameTextAscii(unit, einheit)) return kPieceCode;
    for (const auto& [unit, code] : kUnitCodes)
        if (SameTextAscii(unit, einheit)) return code;
    return std::nullopt;
}
