#pragma once
// The request functions a request can name, and the forms of request texts.

#include <cstdint>
#include <optional>
#include <string_view>

// One byte; the ordinals are what dispatch selects on.
enum TRequestFunction : uint8_t {
    rfNone = 0,
    rfDLLInformation = 1,
    rfPositionen = 2,
    rfKataloge = 3,
    rfBauteile = 4,
    rfLokalitaeten = 5,
    rfKatAktualisieren = 6,
    rfZAWKatalogdaten = 7,
    rfZAWTree = 8,
    rfSQLCorvidData = 9,
    rfSQLCorvidReport = 10,
    rfSQLCorvidCom = 11,
    rfExportLv = 12,
    rfExportProject = 13,
    rfExportStamm = 14,
    rfExportResourcen = 15,
    rfSTLKTree = 16,
    rfSTLKImport = 17,
    rfSTLKUpdate = 18,
    rfSQLExportCreate = 19,
    rfSQLExportStamm = 20,
    rfSQLExportProject = 21,
    rfSQLExportSettings = 22,
};
inline constexpr int RequestFunctionCount = 23;
// What a name that is no request function is stored as.
inline constexpr uint8_t rfUnknown = 255;

enum TStringFormat : uint8_t { sforStrings = 0, sforXML = 1 };

// The name of a request function ("rfPositionen"); empty for a value outside the enumeration.
std::string_view RequestFunctionName(uint8_t value);
// The request function of a name, letters compared ignoring ASCII case; none for a name that is
// not in the list or has 256 or more characters.
std::optional<TRequestFunction> RequestFunctionFromName(std::string_view name);
