#pragma once
// What the library asks the desktop about languages. The Qt side of the program fills it at
// start-up (QLocale); without it the library answers from its own tables and the process locale.
// Locales are named by culture names ("de-DE").

#include <memory>
#include <string>
#include <vector>

class ILocaleNames {
public:
    virtual ~ILocaleNames() = default;
    // The display name of the language of `cultureName` ("German (Germany)"); empty when unknown.
    virtual std::string LanguageName(const std::string& cultureName) = 0;
    // The user-interface languages as culture names, preferred first.
    virtual std::vector<std::string> UILanguages() = 0;
};

// Installs the desktop's answers (nullptr removes them); returns the previous ones.
std::shared_ptr<ILocaleNames> SetLocaleNames(std::shared_ptr<ILocaleNames> names);
// Null while none are installed.
ILocaleNames* LocaleNames();

// The culture name of the process locale, from LC_ALL, LC_NUMERIC or LANG ("de_DE.UTF-8@euro" ->
// "de-DE"); "en-US" when none is set or it is "C" or "POSIX".
std::string ProcessLocaleName();
