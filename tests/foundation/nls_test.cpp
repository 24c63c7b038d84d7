// National settings: country codes of locales and back, with and without the desktop's names.

#include "foundation/c_nls.h"
#include "platform/locale_names.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Pins the process locale for one test.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* lang) {
        // LC_ALL and LC_NUMERIC take precedence over LANG, so they have to go before LANG can
        // decide.
        unsetenv("LC_ALL");
        unsetenv("LC_NUMERIC");
        setenv("LANG", lang, 1);
    }
    ~ScopedLocale() { unsetenv("LANG"); }
};

class DesktopNames : public ILocaleNames {
public:
    std::string LanguageName(const std::string& culture) override {
        // An empty text means that the desktop has no name for the culture.
        return culture == "de-DE" ? "German (Germany)" : culture == "nn-NO" ? "Norwegian Nynorsk (Norway)" : "";
    }
    std::vector<std::string> UILanguages() override { return {"de-DE", "en-US"}; }
};

}  // namespace

TEST(Nls, CountryCodeToLocaleTakesTheSystemLocaleFirst) {
    struct Case {
        const char* lang;
        int vorwahl;
        LCID expected;
    } cases[] = {
        {"de_DE.UTF-8", 49, 1031},  // the system's own code
        {"en_US.UTF-8", 49, 1031},  // from the table
        {"en_US.UTF-8", 9999, 1033},
        {"de_AT.UTF-8", 9999, 3079},
        {"de_AT.UTF-8", 43, 3079},
        {"C", 47, 2068},
        {"C", 1, 1033},
        {"sr_RS.UTF-8", 381, 10266},  // culture outside the table: the language's locale
    };
    for (const Case& c : cases) {
        ScopedLocale locale(c.lang);
        EXPECT_EQ(TVXNLS::VorwahlToLCID(c.vorwahl), c.expected) << c.lang << " " << c.vorwahl;
    }
}

TEST(Nls, LocaleToCountryCode) {
    struct Case {
        LCID lcid;
        // The last two locale ids, 1 and 0, have no country and give kNoVorwahl instead of an
        // error.
        int vorwahl;
    } cases[] = {{1031, 49}, {3079, 43}, {23562, 53}, {2115, 998}, {4096, 251}, {1, kNoVorwahl}, {0, kNoVorwahl}};
    for (const Case& c : cases) EXPECT_EQ(TVXNLS::ConvertToVorwahl(c.lcid), c.vorwahl) << c.lcid;
    EXPECT_EQ(TVXNLS::GetLocaleData(1, LOCALE_ICOUNTRY), "default");
    EXPECT_EQ(TVXNLS::GetLocaleData(1031, LOCALE_SNAME), "de-DE");
    {
        // The encoding and the modifier after the culture must not disturb the lookup.
        ScopedLocale locale("de_CH.UTF-8@euro");
        EXPECT_EQ(TVXNLS::UserDefaultLCID(), 2055u);
        EXPECT_EQ(TVXNLS::DefaultCountryCode(), 41);
    }
    {
        ScopedLocale locale("POSIX");
        // POSIX names no country; the code 1 is that of the United States.
        EXPECT_EQ(TVXNLS::DefaultCountryCode(), 1);
    }
}

TEST(Nls, LanguageNamesFromTheDesktopOrTheTable) {
    ScopedLocale locale("en_US.UTF-8");
    // Without names from the desktop, the culture tag itself is returned.
    EXPECT_EQ(TVXNLS::VorwahlToLanguage(49), "de-DE");
    auto previous = SetLocaleNames(std::make_shared<DesktopNames>());
    EXPECT_EQ(TVXNLS::VorwahlToLanguage(49), "German (Germany)");
    EXPECT_EQ(TVXNLS::VorwahlToLanguage(31), "nl-NL");  // the desktop knows no name
    TVXNLS nls;
    // The list is built while the desktop names are installed, and the reference stays valid after
    // they are replaced below, so the checks still find those names.
    const auto& locales = nls.LanguageLocales();
    EXPECT_EQ(nls.UILanguages(), (std::vector<TNlsItem>{{"de-DE", 0}, {"en-US", 0}}));
    SetLocaleNames(previous);

    // One entry for each country in the table, sorted by text. The text is the culture tag in
    // capitals, a dash and the language name, and the object holds the country code.
    ASSERT_EQ(locales.size(), kNlsCountries.size());
    for (size_t i = 1; i < locales.size(); ++i) EXPECT_LE(locales[i - 1].Text, locales[i].Text);
    const auto find = [&](const std::string& text) {
        return std::find_if(locales.begin(), locales.end(), [&](const TNlsItem& l) { return l.Text == text; });
    };
    ASSERT_NE(find("DE-DE - German (Germany)"), locales.end());
    EXPECT_EQ(find("DE-DE - German (Germany)")->Object, 49u);
    ASSERT_NE(find("NN-NO - Norwegian Nynorsk (Norway)"), locales.end());
    EXPECT_EQ(find("NN-NO - Norwegian Nynorsk (Norway)")->Object, 47u);
    // No name is known for this culture, so its tag stands in for the name, in its normal
    // spelling.
    EXPECT_NE(find("QUC-LATN - quc-Latn"), locales.end());
    EXPECT_EQ(nls.LanguageLocales().size(), locales.size());  // kept, not made again
}

TEST(Nls, ListsWithoutTheDesktop) {
    ScopedLocale locale("fr_FR.UTF-8");
    TVXNLS nls;
    // Without a desktop, the process locale is the one language listed.
    EXPECT_EQ(nls.UILanguages(), (std::vector<TNlsItem>{{"fr-FR", 0}}));
    const auto& groups = nls.LanguageGroups();
    ASSERT_EQ(groups.size(), 17u);
    EXPECT_EQ(groups.front(), (TNlsItem{"Western Europe and United States", 1}));
    EXPECT_EQ(groups.back(), (TNlsItem{"Armenian", 17}));
}
