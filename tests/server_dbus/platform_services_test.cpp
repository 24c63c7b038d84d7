// The platform answers the Qt side fills: language names and user-interface languages.

#include "platform/locale_names.h"
#include "server/dbus/QtPlatformServices.h"

#include <gtest/gtest.h>

TEST(QtPlatformServices, LanguageNamesFromQLocale) {
    InstallQtPlatformServices();
    ILocaleNames* names = LocaleNames();
    ASSERT_NE(names, nullptr);
    struct Case {
        const char* culture;
        const char* name;
    } cases[] = {
        {"de-DE", "German (Germany)"},
        {"de-AT", "German (Austria)"},
        {"pt-BR", "Portuguese (Brazil)"},
        {"xx-QQ", ""},  // a language Qt does not know
    };
    for (const Case& c : cases) EXPECT_EQ(names->LanguageName(c.culture), c.name) << c.culture;
    EXPECT_FALSE(names->UILanguages().empty());
    SetLocaleNames(nullptr);
}
