#include "server/dbus/QtPlatformServices.h"

#include "platform/locale_names.h"
#include "platform/network_status.h"

#include <QLocale>
#include <QNetworkInformation>
#include <QString>

#include <utility>

namespace {

class TQtLocaleNames : public ILocaleNames {
public:
    // English names with the territory, as an English desktop shows them: "German (Germany)".
    std::string LanguageName(const std::string& cultureName) override {
        const QLocale locale(QString::fromStdString(cultureName).replace('-', '_'));
        if (locale.language() == QLocale::C) return {};
        QString name = QLocale::languageToString(locale.language());
        if (locale.territory() != QLocale::AnyTerritory)
            name += " (" + QLocale::territoryToString(locale.territory()) + ")";
        return name.toStdString();
    }
    std::vector<std::string> UILanguages() override {
        std::vector<std::string> names;
        for (const QString& name : QLocale::system().uiLanguages()) names.push_back(name.toStdString());
        return names;
    }
};

TNetworkReachability FromQt(QNetworkInformation::Reachability r) {
    switch (r) {
        case QNetworkInformation::Reachability::Disconnected: return TNetworkReachability::Disconnected;
        case QNetworkInformation::Reachability::Local: return TNetworkReachability::Local;
        case QNetworkInformation::Reachability::Site: return TNetworkReachability::Site;
        case QNetworkInformation::Reachability::Online: return TNetworkReachability::Online;
        case QNetworkInformation::Reachability::Unknown: break;
    }
    return TNetworkReachability::Unknown;
}

class TQtNetworkStatus : public INetworkStatus {
public:
    TNetworkReachability Reachability() override {
        QNetworkInformation* info = QNetworkInformation::instance();
        return info ? FromQt(info->reachability()) : TNetworkReachability::Unknown;
    }
};

// The system's network information backend, when it has one that tells reachability.
// Connected once, however often the services are installed.
void InstallNetworkStatus() {
    static bool connected = false;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) return;
    QNetworkInformation* info = QNetworkInformation::instance();
    SetNetworkStatus(std::make_shared<TQtNetworkStatus>());
    if (std::exchange(connected, true)) return;
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, info, [](QNetworkInformation::Reachability r) {
        TMessageManager::DefaultManager().SendMessage(nullptr, TNetworkReachabilityMessage(FromQt(r)));
    });
}

}  // namespace

void InstallQtPlatformServices() {
    SetLocaleNames(std::make_shared<TQtLocaleNames>());
    InstallNetworkStatus();
}
