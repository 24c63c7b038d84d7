/*
 * Answers locale questions by scanning the country table from the top, by locale id, culture name
 * or telephone code. GetLocaleData gives its items as text, and ConvertToVorwahl parses the
 * country code back out of that text, so a locale without a row ends as kNoVorwahl. The three
 * lists are filled in the object on first read and handed out by reference.
 */
#include "foundation/c_nls.h"

#include "platform/locale_names.h"
#include "platform/text_case.h"

#include <algorithm>
#include <charconv>

namespace {

const TNlsCountry* RowOfLcid(LCID lcid) {
    for (const TNlsCountry& row : kNlsCountries)
        if (row.Lcid == lcid) return &row;
    return nullptr;
}

const TNlsCountry* RowOfCulture(std::string_view culture) {
    for (const TNlsCountry& row : kNlsCountries)
        if (SameTextAnsi(row.Culture, culture)) return &row;
    return nullptr;
}

std::string LanguageNameOf(std::string_view culture) {
    std::string name;
    // The culture name stands in both when no desktop is installed and when it answers with an
    // empty name.
    if (ILocaleNames* names = LocaleNames()) name = names->LanguageName(std::string(culture));
    return name.empty() ? std::string(culture) : name;
}

}  // namespace

std::string TVXNLS::GetLocaleData(LCID locale, uint32_t type) {
    const TNlsCountry* row = RowOfLcid(locale);
    if (!row) return "default";
    switch (type) {
        case LOCALE_ICOUNTRY: return std::to_string(row->Vorwahl);
        case LOCALE_SNAME: return std::string(row->Culture);
        case LOCALE_SLANGUAGE: return LanguageNameOf(row->Culture);
        default: return "default";
    }
}

int TVXNLS::ConvertToVorwahl(LCID localeId) {
    const std::string text = GetLocaleData(localeId, LOCALE_ICOUNTRY);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must parse as a number: 1031 gives "49" and so 49, while "default" fails and
    // gives 65535.
    return ec == std::errc() && end == text.data() + text.size() ? value : kNoVorwahl;
}

int TVXNLS::DefaultCountryCode() { return ConvertToVorwahl(UserDefaultLCID()); }

LCID TVXNLS::UserDefaultLCID() {
    const TNlsCountry* row = RowOfCulture(ProcessLocaleName());
    return row ? row->Lcid : GetThreadLocale();
}

LCID TVXNLS::SystemDefaultLCID() { return UserDefaultLCID(); }

LCID TVXNLS::VorwahlToLCID(int vorwahl) {
    const LCID system = SystemDefaultLCID();
    // With 1033 as the system default, 1 returns 1033 here, 43 goes on to the de-AT row and gives
    // 3079, and 999 matches no row and falls back to 1033.
    if (ConvertToVorwahl(system) == vorwahl) return system;
    for (const TNlsCountry& row : kNlsCountries)
        if (row.Vorwahl == vorwahl) return row.Lcid;
    return system;
}

std::string TVXNLS::VorwahlToLanguage(int vorwahl) { return GetLocaleData(VorwahlToLCID(vorwahl), LOCALE_SLANGUAGE); }

const std::vector<TNlsItem>& TVXNLS::LanguageGroups() {
    if (FLanguageGroups.empty())
        for (const TNlsLanguageGroup& g : kNlsLanguageGroups) FLanguageGroups.push_back({std::string(g.Name), g.Id});
    return FLanguageGroups;
}

const std::vector<TNlsItem>& TVXNLS::UILanguages() {
    if (FUILanguages.empty()) {
        std::vector<std::string> names;
        if (ILocaleNames* desktop = LocaleNames()) names = desktop->UILanguages();
        // The list then holds at least one line, so the next read doesn't gather it again.
        if (names.empty()) names.push_back(ProcessLocaleName());
        for (std::string& n : names) FUILanguages.push_back({std::move(n), 0});
    }
    return FUILanguages;
}

const std::vector<TNlsItem>& TVXNLS::LanguageLocales() {
    if (FLanguageLocales.empty()) {
        for (const TNlsCountry& row : kNlsCountries)
            FLanguageLocales.push_back({UpperCaseAnsi(row.Culture) + " - " + LanguageNameOf(row.Culture), row.Vorwahl});
        // Lines that differ only in letter case keep their table order.
        std::stable_sort(FLanguageLocales.begin(), FLanguageLocales.end(),
                         [](const TNlsItem& a, const TNlsItem& b) { return CompareTextAnsi(a.Text, b.Text) < 0; });
    }
    return FLanguageLocales;
}
