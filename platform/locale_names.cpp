/*
 * Holds the installed language source, which the raw pointer from LocaleNames does not keep alive,
 * and derives a culture name from the environment.
 */
#include "platform/locale_names.h"

#include <cstdlib>
#include <string_view>

namespace {
std::shared_ptr<ILocaleNames> gNames;
}

std::shared_ptr<ILocaleNames> SetLocaleNames(std::shared_ptr<ILocaleNames> names) {
    std::swap(gNames, names);
    return names;
}

ILocaleNames* LocaleNames() { return gNames.get(); }

std::string ProcessLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* v = std::getenv(variable);
        if (!v || !*v) continue;
        std::string_view tag(v);
        tag = tag.substr(0, tag.find_first_of(".@"));
        // Ends the search instead of trying the next variable: LC_ALL=C with LANG=de_DE gives
        // "en-US". Unset or empty variables are skipped above.
        if (tag.empty() || tag == "C" || tag == "POSIX") break;
        std::string name(tag);
        for (char& c : name)
            if (c == '_') c = '-';
        return name;
    }
    return "en-US";
}
