/*
 * Runs the real server as a child process and tracks it through the owner of its bus name. Set-up
 * waits until nobody owns that name, so a test can't reach the server of the one before; tear-down
 * runs the server's unregister switch whether or not the test registered it.
 */
#include "bus_fixture.h"

#include <signal.h>

#include <fstream>
#include <string>

#include <QElapsedTimer>
#include <QThread>

QApplication& TestApp() {
    // QApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "test_server_dbus";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

int RunServer(const QStringList& args, const QProcessEnvironment& env, QString* stderrText, QString* stdoutText) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(ServerExe), args);
    if (!p.waitForFinished(10'000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (stderrText) *stderrText = QString::fromLocal8Bit(p.readAllStandardError());
    if (stdoutText) *stdoutText = QString::fromLocal8Bit(p.readAllStandardOutput());
    // A crash gives -1, just like a timeout.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

uint ServerPid() {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const QString name = QString::fromStdString(ServedClass.ProgID());
    if (!bus->isServiceRegistered(name).value()) return 0;
    QDBusReply<uint> pid = bus->servicePid(name);
    return pid.isValid() ? pid.value() : 0;
}

bool ProcessAlive(uint pid) {
    // Signal 0 only asks whether the process exists. Pid 0 is ruled out first, since kill would
    // take it as the caller's own process group.
    if (pid == 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    // An ended process that its parent has not reaped yet is no longer alive: state "Z".
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The program name stands in parentheses and may itself contain ")", so the last one counts:
    // in "42 (a) b) Z 1" the state is two characters after it.
    const size_t end = line.rfind(')');
    return end == std::string::npos || end + 2 >= line.size() || line[end + 2] != 'Z';
}

int TRecordingPresenter::Show(const TMessageBox& box) {
    Boxes.push_back(box);
    return Answer ? Answer : DefaultAnswer(box.Flags);
}

void BusTest::SetUp() {
    TestApp();
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the tests run on a private session bus";
    Presenter = std::make_shared<TRecordingPresenter>();
    SetMessagePresenter(Presenter);
    // Every test starts without a running server: the one of an earlier test ends with its objects.
    ASSERT_TRUE(WaitUntil([] { return ServerPid() == 0; })) << "a server of an earlier test is still running";
}

void BusTest::TearDown() {
    SetMessagePresenter(nullptr);
    RunServer({"--unregserver"});
}

void BusTest::RegisterServer() { ASSERT_EQ(RunServer({"--regserver"}), 0); }
