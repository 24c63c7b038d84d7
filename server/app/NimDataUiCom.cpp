// The automation server NimDataUiCom: serves the class NimDataUI3300 on the session bus.
//
//   NimDataUiCom                 started by hand: the monitor window is the main window
//   NimDataUiCom --automation    started by the bus: no window; ends with the last released object
//   NimDataUiCom --regserver     writes the bus's service file and the registry keys, then ends
//   NimDataUiCom --unregserver   removes them, then ends
// (the COM spellings /regserver, -regserver, /unregserver, -unregserver are taken as well). Any
// other argument gets the usage text on stderr and exit status 2.

#include "platform/application.h"
#include "platform/exception.h"
#include "platform/host.h"
#include "platform/message_queue.h"
#include "server/c_ClientManagement.h"
#include "server/dbus/ComServer.h"
#include "server/dbus/DBusClassFactory.h"
#include "server/dbus/DBusTypes.h"
#include "server/dbus/NimDataUiComMonitor.h"
#include "server/dbus/QtHostDialogs.h"
#include "server/dbus/QtPlatformServices.h"
#include "server/dbus/QtMessagePresenter.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// A server that the bus started but that no client asks for an object ends after this time.
constexpr int AutomationIdleTimeoutMs = 60'000;

int Registration(TStartMode mode) {
    try {
        std::string report;
        if (mode == TStartMode::smRegServer) {
            const std::string exe = GetModuleFileName();
            if (exe.empty()) throw Exception("The server's own file name can't be read");
            report = RegisterServer(ServedClass, exe);
        } else {
            report = UnregisterServer(ServedClass);
        }
        std::fputs(report.c_str(), stdout);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "NimDataUiCom: %s failed: %s\n",
                     mode == TStartMode::smRegServer ? "registration" : "unregistration", e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const TStartMode mode = StartModeFromCommandLine(argc, argv);
    if (mode == TStartMode::smUsage) {
        std::fputs(ServerUsage(argc > 0 ? argv[0] : "NimDataUiCom").c_str(), stderr);
        return 2;
    }
    if (mode == TStartMode::smRegServer || mode == TStartMode::smUnregServer) return Registration(mode);

    const bool automation = mode == TStartMode::smAutomation;
    std::unique_ptr<QCoreApplication> app;
    if (automation) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        // The monitor window needs a display; without one Qt would abort the process.
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
            qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            std::fprintf(stderr, "NimDataUiCom: no display for the monitor window (start with --automation "
                                 "to serve without one)\n");
            return 1;
        }
        app = std::make_unique<QApplication>(argc, argv);
        SetMessagePresenter(std::make_shared<TQtMessagePresenter>());
        SetCheckListPresenter(std::make_shared<TQtCheckListPresenter>());
        SetClipboard(std::make_shared<TQtClipboard>());
    }
    // Long library operations keep the windows painted, some without taking user input.
    SetHostEventPump([](bool withInput) {
        QCoreApplication::processEvents(withInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    });
    InstallQtPlatformServices();

    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QString::fromStdString(ServedClass.ProgID());
    AllowLargeMessages(bus);
    TDBusClassFactory factory(bus);
    QString error;
    bool serving = bus.isConnected() && factory.Register(&error);
    if (!bus.isConnected()) error = bus.lastError().message();
    if (serving && !bus.registerService(service)) {
        serving = false;
        error = "The name " + service + " is taken: " + bus.lastError().message();
    }
    if (!serving) {
        std::fprintf(stderr, "NimDataUiCom: the class %s is not served: %s\n", qPrintable(service), qPrintable(error));
        if (automation) return 1;
    }

    int rc = 0;
    if (automation) {
        // The bus has no window to lend; the application keeps "its own", none.
        Application().CreateHandle(0);
        // Ends once no object is left. The name goes first, so that new clients get a server of their
        // own; calls that reached this one before are answered, and objects they create keep it.
        const auto endWhenUnused = [&] {
            if (factory.ObjectCount() != 0) return;
            bus.unregisterService(service);
            QMetaObject::invokeMethod(
                app.get(), [&] { if (factory.ObjectCount() == 0) QCoreApplication::quit(); }, Qt::QueuedConnection);
        };
        QObject::connect(&factory, &TDBusClassFactory::LastReleased, app.get(), endWhenUnused, Qt::QueuedConnection);
        QTimer::singleShot(AutomationIdleTimeoutMs, app.get(), endWhenUnused);
        QObject::connect(&factory, &TDBusClassFactory::BusLost, app.get(), &QCoreApplication::quit,
                         Qt::QueuedConnection);
        rc = app->exec();
    } else {
        TFormNimDataUiComMonitor form;
        form.SetCloseQuery([&] { return QueryCloseWithActiveObjects(factory.ObjectCount()); });
        Application().CreateHandle(static_cast<HWND>(form.winId()));
        form.show();
        rc = app->exec();
    }
    if (serving) bus.unregisterService(service);
    // Clients that never unregistered are unregistered from their plug-ins now.
    FreeClientCollection();
    return rc;
}
