#include "server/dbus/QtPlatformServices.h"

#include "platform/locale_names.h"

#include <QLocale>
#include <QString>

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

}  // namespace

void InstallQtPlatformServices() { SetLocaleNames(std::make_shared<TQtLocaleNames>()); }
