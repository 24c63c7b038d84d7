// The platform answers the Qt side fills: language names, user-interface languages and the
// network reachability.

#include "bus_fixture.h"
#include "platform/locale_names.h"
#include "platform/network_status.h"
#include "server/dbus/QtPlatformServices.h"

#include <gtest/gtest.h>

#include <QNetworkInformation>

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

TEST(QtPlatformServices, NetworkReachabilityFromTheSystemBackendOrUnknown) {
    TestApp();
    InstallQtPlatformServices();
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) {
        EXPECT_EQ(NetworkReachability(), TNetworkReachability::Unknown);
        return;
    }
    const std::pair<QNetworkInformation::Reachability, TNetworkReachability> mapping[] = {
        {QNetworkInformation::Reachability::Unknown, TNetworkReachability::Unknown},
        {QNetworkInformation::Reachability::Disconnected, TNetworkReachability::Disconnected},
        {QNetworkInformation::Reachability::Local, TNetworkReachability::Local},
        {QNetworkInformation::Reachability::Site, TNetworkReachability::Site},
        {QNetworkInformation::Reachability::Online, TNetworkReachability::Online},
    };
    TNetworkReachability expected = TNetworkReachability::Unknown;
    for (const auto& [qt, ours] : mapping)
        if (qt == info->reachability()) expected = ours;
    EXPECT_EQ(NetworkReachability(), expected);
    // A change the backend reports reaches the message manager.
    std::vector<TNetworkReachability> seen;
    const int id = TMessageManager::DefaultManager().SubscribeToMessage<TNetworkReachabilityMessage>(
        [&](const void*, const TNetworkReachabilityMessage& m) { seen.push_back(m.Value); });
    emit info->reachabilityChanged(QNetworkInformation::Reachability::Site);
    TMessageManager::DefaultManager().Unsubscribe(id);
    EXPECT_EQ(seen, (std::vector<TNetworkReachability>{TNetworkReachability::Site}));
    SetNetworkStatus(nullptr);
}
