#pragma once
// Shared helpers of the bus tests: they run on the private session bus of private-bus.sh, start
// the real server executable and reach it through the client factory classes.

#include "platform/host.h"
#include "server/dbus/ComServer.h"
#include "server/dbus/NimDataUi_TLB.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>

#include <functional>
#include <string>
#include <vector>

inline const std::string ServerExe = std::string(NIM_BINARY_DIR) + "/server/app/NimDataUiCom";

// The one application object of the test process (offscreen platform).
QApplication& TestApp();

// Processes events until `done` holds or `timeoutMs` passed; the result of `done`.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10'000);

// Runs the server with `args` to its end; its exit code, -1 when it did not end in time.
int RunServer(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
              QString* stderrText = nullptr, QString* stdoutText = nullptr);

// The process id of the server that owns the class's name on the bus; 0 when none does.
uint ServerPid();
bool ProcessAlive(uint pid);

// Message boxes answered with their default button and recorded.
class TRecordingPresenter : public IMessagePresenter {
public:
    int Show(const TMessageBox& box) override;
    std::vector<TMessageBox> Boxes;
    int Answer = 0;  // 0: the box's default button
};

class BusTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Registers the server for activation.
    void RegisterServer();

    std::shared_ptr<TRecordingPresenter> Presenter;
};
