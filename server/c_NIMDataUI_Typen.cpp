/*
 * Translates between request function ordinals and their names through one table, in which the
 * position of a name is its ordinal.
 */
#include "server/c_NIMDataUI_Typen.h"

#include "platform/text_case.h"

#include <array>

namespace {

// Keep the order of the enumeration: rfSQLExportStamm is 20 and rfSQLExportProject 21, so their
// names stand that way round. A forgotten name would still compile and leave an empty entry at the
// end.
constexpr std::array<std::string_view, RequestFunctionCount> Names = {
    "rfNone",           "rfDLLInformation",  "rfPositionen",      "rfKataloge",
    "rfBauteile",       "rfLokalitaeten",    "rfKatAktualisieren", "rfZAWKatalogdaten",
    "rfZAWTree",        "rfSQLCorvidData",   "rfSQLCorvidReport", "rfSQLCorvidCom",
    "rfExportLv",       "rfExportProject",   "rfExportStamm",     "rfExportResourcen",
    "rfSTLKTree",       "rfSTLKImport",      "rfSTLKUpdate",      "rfSQLExportCreate",
    "rfSQLExportStamm", "rfSQLExportProject", "rfSQLExportSettings",
};

// Enumeration names are short strings: a longer name can't be one.
constexpr size_t MaxNameLength = 255;

}  // namespace

std::string_view RequestFunctionName(uint8_t value) {
    // The bound also catches rfUnknown (255), which would otherwise read past the table.
    return value < Names.size() ? Names[value] : std::string_view();
}

std::optional<TRequestFunction> RequestFunctionFromName(std::string_view name) {
    if (name.size() > MaxNameLength) return std::nullopt;
    for (size_t i = 0; i < Names.size(); ++i)
        if (SameTextAscii(name, Names[i])) return static_cast<TRequestFunction>(i);
    return std::nullopt;
}
