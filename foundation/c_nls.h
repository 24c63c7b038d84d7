#pragma once
// National settings: telephone country codes of locales and back, language names, and the lists of
// language groups, user-interface languages and known locales. Locales are Windows locale ids
// (LCID), mapped to culture names by the country table below; language names and user-interface
// languages come from the desktop (platform/locale_names.h) when the program installed it.

#include "platform/delphi_format.h"  // LCID, GetThreadLocale

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Locale information items of GetLocaleData.
inline constexpr uint32_t LOCALE_SLANGUAGE = 0x0002;
inline constexpr uint32_t LOCALE_ICOUNTRY = 0x0005;
inline constexpr uint32_t LOCALE_SNAME = 0x005C;

// A country code that is not numeric.
inline constexpr int kNoVorwahl = 65535;

struct TNlsCountry {
    uint16_t Vorwahl;     // telephone country code
    std::string_view Culture;
    LCID Lcid;
};

// In this order: a code that stands twice is found in its first row.
inline constexpr std::array<TNlsCountry, 134> kNlsCountries = {{
    {1, "en-US", 1033}, {7, "ru-RU", 1049}, {20, "ar-EG", 3073}, {27, "af-ZA", 1078}, {30, "el-GR", 1032},
    {31, "nl-NL", 1043}, {32, "nl-BE", 2067}, {33, "fr-FR", 1036}, {34, "es-ES", 3082}, {36, "hu-HU", 1038},
    {39, "it-IT", 1040}, {40, "ro-RO", 1048}, {41, "de-CH", 2055}, {43, "de-AT", 3079}, {44, "en-GB", 2057},
    {45, "da-DK", 1030}, {46, "sv-SE", 1053}, {47, "nn-NO", 2068}, {48, "pl-PL", 1045}, {49, "de-DE", 1031},
    {51, "es-PE", 10250}, {52, "es-MX", 2058}, {53, "es-CU", 23562}, {54, "es-AR", 11274}, {55, "pt-BR", 1046},
    {56, "es-CL", 13322}, {57, "es-CO", 9226}, {58, "es-VE", 8202}, {60, "ms-MY", 1086}, {61, "en-AU", 3081},
    {62, "id-ID", 1057}, {63, "fil-PH", 1124}, {64, "mi-NZ", 1153}, {65, "zh-SG", 4100}, {66, "th-TH", 1054},
    {81, "ja-JP", 1041}, {82, "ko-KR", 1042}, {84, "vi-VN", 1066}, {86, "zh-CN", 2052}, {90, "tr-TR", 1055},
    {91, "hi-IN", 1081}, {92, "ur-PK", 1056}, {93, "ps-AF", 1123}, {94, "si-LK", 1115}, {95, "my-MM", 1109},
    {98, "fa-IR", 1065}, {212, "ar-MA", 6145}, {213, "ar-DZ", 5121}, {216, "ar-TN", 7169}, {218, "ar-LY", 4097},
    {221, "wo-SN", 1160}, {223, "fr-ML", 13324}, {225, "fr-CI", 12300}, {234, "ig-NG", 1136},
    {237, "fr-CM", 11276}, {243, "fr-CD", 9228}, {250, "rw-RW", 1159}, {251, "ms-SG", 4096},
    {252, "so-SO", 1143}, {254, "sw-KE", 1089}, {262, "fr-RE", 8204}, {263, "en-ZW", 12297},
    {267, "tn-BW", 2098}, {291, "ti-ER", 2163}, {298, "fo-FO", 1080}, {299, "kl-GL", 1135},
    {351, "pt-PT", 2070}, {352, "lb-LU", 1134}, {353, "ga-IE", 2108}, {354, "is-IS", 1039},
    {355, "sq-AL", 1052}, {356, "mt-MT", 1082}, {358, "fi-FI", 1035}, {359, "bg-BG", 1026},
    {370, "lt-LT", 1063}, {371, "lv-LV", 1062}, {372, "et-EE", 1061}, {373, "ro-MD", 2072},
    {374, "hy-AM", 1067}, {375, "be-BY", 1059}, {377, "fr-MC", 6156}, {380, "uk-UA", 1058},
    {381, "sr-Cyrl", 10266}, {382, "sr-Latn-ME", 11290}, {385, "hr-HR", 1050}, {386, "sl-SI", 1060},
    {387, "bs-Cyrl", 8218}, {388, "yi-001", 1085}, {389, "mk-MK", 1071}, {420, "cs-CZ", 1029},
    {421, "sk-SK", 1051}, {423, "de-LI", 5127}, {501, "en-BZ", 10249}, {502, "quc-Latn", 1158},
    {503, "es-SV", 17418}, {504, "es-HN", 18442}, {505, "es-NI", 19466}, {506, "es-CR", 5130},
    {507, "es-PA", 6154}, {509, "fr-HT", 15372}, {591, "quz-BO", 1131}, {593, "quz-EC", 2155},
    {595, "gn-PY", 1140}, {598, "es-UY", 14346}, {673, "ms-BN", 2110}, {800, "es-419", 22538},
    {852, "zh-HK", 3076}, {853, "zh-MO", 5124}, {855, "km-KH", 1107}, {856, "lo-LA", 1108},
    {880, "bn-BD", 2117}, {886, "zh-TW", 1028}, {960, "dv-MV", 1125}, {961, "ar-LB", 12289},
    {962, "ar-JO", 11265}, {963, "syr-SY", 1114}, {964, "ku-Arab", 1170}, {965, "ar-KW", 13313},
    {966, "ar-SA", 1025}, {967, "ar-YE", 9217}, {968, "ar-OM", 8193}, {971, "ar-AE", 14337},
    {972, "he-IL", 1037}, {973, "ar-BH", 15361}, {974, "ar-QA", 16385}, {975, "dz-BT", 3153},
    {976, "mn-MN", 1104}, {977, "ne-NP", 1121}, {992, "tg-Cyrl", 1064}, {993, "tk-TM", 1090},
    {994, "az-Cyrl", 2092}, {995, "ka-GE", 1079}, {996, "ky-KG", 1088}, {998, "uz-Cyrl", 2115},
}};

// A list line with its object, as a string list holds them.
struct TNlsItem {
    std::string Text;
    uint32_t Object = 0;
    bool operator==(const TNlsItem&) const = default;
};

// The language groups, fixed: id and name.
struct TNlsLanguageGroup {
    uint32_t Id;
    std::string_view Name;
};
inline constexpr std::array<TNlsLanguageGroup, 17> kNlsLanguageGroups = {{
    {1, "Western Europe and United States"}, {2, "Central Europe"}, {3, "Baltic"}, {4, "Greek"},
    {5, "Cyrillic"}, {6, "Turkic"}, {7, "Japanese"}, {8, "Korean"}, {9, "Traditional Chinese"},
    {10, "Simplified Chinese"}, {11, "Thai"}, {12, "Hebrew"}, {13, "Arabic"}, {14, "Vietnamese"},
    {15, "Indic"}, {16, "Georgian"}, {17, "Armenian"},
}};

class TVXNLS {
public:
    // Item `type` of the locale: LOCALE_ICOUNTRY its country code, LOCALE_SNAME its culture name,
    // LOCALE_SLANGUAGE its language name (the desktop's, else the culture name). "default" for a
    // locale outside the table or another item.
    static std::string GetLocaleData(LCID locale, uint32_t type);
    // The locale's country code as a number; kNoVorwahl when it is not numeric.
    static int ConvertToVorwahl(LCID localeId);
    static int DefaultCountryCode();
    // The system default locale when its own country code is `vorwahl`; else the first table row
    // with that code; else the system default locale.
    static LCID VorwahlToLCID(int vorwahl);
    static std::string VorwahlToLanguage(int vorwahl);
    // The process locale (platform/locale_names.h) as an LCID: its table row, else the locale id
    // of its language. On Linux the user's and the system's default are that one locale.
    static LCID UserDefaultLCID();
    static LCID SystemDefaultLCID();

    // Made on first read, then kept.
    // The language groups, each with its id as the object.
    const std::vector<TNlsItem>& LanguageGroups();
    // The user-interface languages (the desktop's, else the process locale), one name per line.
    const std::vector<TNlsItem>& UILanguages();
    // One line per table row, "CULTURE - language name", with its country code as the object,
    // sorted ignoring letter case.
    const std::vector<TNlsItem>& LanguageLocales();

private:
    std::vector<TNlsItem> FLanguageGroups, FUILanguages, FLanguageLocales;
};
