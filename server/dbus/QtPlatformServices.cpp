#include "server/dbus/QtPlatformServices.h"

#include "platform/application.h"
#include "platform/descriptor_watch.h"
#include "platform/locale_names.h"
#include "platform/network_status.h"

#include <QCoreApplication>
#include <QLocale>
#include <QNetworkInformation>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>

#include <exception>
#include <map>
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

// The application's event loop carries the descriptor watches: a notifier per watch. The handler
// of a watch may run a nested loop (a dialog): the notifier is looked up by id each time, never held
// across the dispatch.
class TQtDescriptorLoop : public IDescriptorLoop {
public:
    void Watch(int id, int fd, TWatchCondition condition) override {
        const auto type = condition == TWatchCondition::Readable ? QSocketNotifier::Read : QSocketNotifier::Exception;
        auto* notifier = new QSocketNotifier(static_cast<qintptr>(fd), type, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [id] {
            try {
                DispatchDescriptorWatch(id);
            } catch (const std::exception& e) {
                Application().HandleException(e);  // never into Qt's loop
            }
        });
        FNotifiers[id] = notifier;
    }
    void Unwatch(int id) override {
        const auto it = FNotifiers.find(id);
        if (it == FNotifiers.end()) return;
        QPointer<QSocketNotifier> notifier = it->second;
        FNotifiers.erase(it);
        if (!notifier) return;  // went with the application
        // Disabled at once, so that the descriptor may be closed; deleted later, as the watch may be
        // stopped from its own handler.
        notifier->setEnabled(false);
        notifier->deleteLater();
    }

private:
    std::map<int, QPointer<QSocketNotifier>> FNotifiers;
};

}  // namespace

void InstallQtPlatformServices() {
    SetLocaleNames(std::make_shared<TQtLocaleNames>());
    InstallNetworkStatus();
    SetDescriptorLoop(std::make_shared<TQtDescriptorLoop>());
}
