// The automation server NimDataUiCom: serves the class NimDataUI3300 on the session bus.
//
//   NimDataUiCom                 started by hand: the monitor window is the main window
//   NimDataUiCom --automation    started by the bus: no window; ends with the last released object
//   NimDataUiCom --regserver     writes the bus's service file and the registry keys, then ends
//   NimDataUiCom --unregserver   removes them, then ends
//   NimDataUiCom --help          the usage text on stdout
// (the COM spellings /regserver, -regserver, /unregserver, -unregserver are taken as well). Every
// argument is checked before the server acts: any other argument, or both registration switches,
// get the usage text on stderr and exit status 2.
//
// Serving, the server starts the data-access library it carries first and registers its class on
// the bus last; it ends the same way whether its last object went, its idle time ran out, its
// window closed or it got SIGTERM or SIGINT: the bus name goes, the clients leave their plug-ins,
// then the library ends.

#include "host/LibraryHost.h"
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
#include <QDBusReply>
#include <QEventLoop>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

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

// SIGTERM and SIGINT end the event loop, so that the server ends as it does when its last object
// goes: the handler only writes a byte into a pipe that the loop watches.
int gSignalPipe[2] = {-1, -1};

void OnEndSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
}

void QuitOnEndSignals(QCoreApplication& app) {
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        while (::read(gSignalPipe[0], &byte, 1) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    std::string problem;
    const TStartMode mode = StartModeFromCommandLine(argc, argv, &problem);
    // The usage names the program by its file name, as the messages do.
    const std::string_view invoked = argc > 0 && argv[0] ? argv[0] : "";
    std::string program(invoked.substr(invoked.rfind('/') + 1));
    if (program.empty()) program = "NimDataUiCom";
    if (mode == TStartMode::smHelp) {
        std::fputs(ServerUsage(program).c_str(), stdout);
        return 0;
    }
    if (mode == TStartMode::smUsage) {
        std::fprintf(stderr, "NimDataUiCom: %s\n", problem.c_str());
        std::fputs(ServerUsage(program).c_str(), stderr);
        return 2;
    }
    if (mode == TStartMode::smRegServer || mode == TStartMode::smUnregServer) return Registration(mode);

    // Ended by ShutDownLibrary below, or when main returns before the application is made.
    TLibraryHost library;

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
    QuitOnEndSignals(*app);

    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QString::fromStdString(ServedClass.ProgID());
    AllowLargeMessages(bus);
    TDBusClassFactory factory(bus);
    QString error;
    bool serving = bus.isConnected() && factory.Register(&error);
    // Without a session bus Qt's reason speaks of its fallbacks (such as X11 autolaunch), not of the bus.
    if (!bus.isConnected())
        error = "no D-Bus session bus (" + bus.lastError().message() +
                "); without a desktop, register the server (--regserver) and run its client inside "
                "dbus-run-session, whose bus starts it";
    if (serving && !bus.registerService(service)) {
        serving = false;
        const QString reason = bus.lastError().message();
        // Who holds the name, as the bus knows it (no process id over TCP).
        QString holder;
        if (const QDBusReply<uint> pid = bus.interface()->servicePid(service); pid.isValid() && pid.value() != 0) {
            holder = " by process " + QString::number(pid.value());
            const QString exe = QFileInfo("/proc/" + QString::number(pid.value()) + "/exe").symLinkTarget();
            if (!exe.isEmpty()) holder += " (" + exe + ")";
        }
        error = "The name " + service + " is taken" + holder + ": " + reason;
    }
    // The end, whatever ended the event loop: the name goes, clients that never unregistered leave
    // their plug-ins (their bridges go with them), then the library ends while the dialogs still work.
    const auto end = [&](int rc) {
        if (serving) bus.unregisterService(service);
        FreeClientCollection();
        ShutDownLibrary();
        return rc;
    };
    if (!serving) {
        std::fprintf(stderr, "NimDataUiCom: the class %s is not served: %s\n", qPrintable(service), qPrintable(error));
        if (automation) return end(1);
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
    return end(rc);
}
