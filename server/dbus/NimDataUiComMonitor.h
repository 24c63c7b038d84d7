#pragma once
// The server's main window, a test console: it lists the installed product versions and the
// registration of the classes of the older product versions, and its Tools menu sends the test
// request of each product version to the server of that version's class.

#include "server/dbus/NimDataUi_TLB.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>

#include <functional>
#include <string>

class TFormNimDataUiComMonitor : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormNimDataUiComMonitor(QWidget* parent = nullptr);

    // Asked when the window is about to close; false keeps it open.
    void SetCloseQuery(std::function<bool()> closeQuery) { FCloseQuery = std::move(closeQuery); }

    QPlainTextEdit* mmo1;
    QMenuBar* mm1;
    QAction* mniExecuterfPositionenNim3400;
    QAction* mniExecuterfPositionenNim3300;
    QAction* mniExecuterfPositionenNim3200;
    QAction* mniExecuterfPositionenNim3100;
    QAction* mniExecuterfPositionenNim3000;
    QAction* mniExecuterfPositionenNim2900;
    QAction* mniExecuterfPositionenNim2800;

    // Lists the installed versions and the registry lines of the classes 2800 to 3200.
    void FormShow();

    void mniExecuterfPositionenNim3400Click();
    void mniExecuterfPositionenNim3300Click();
    void mniExecuterfPositionenNim3200Click();
    void mniExecuterfPositionenNim3100Click();
    void mniExecuterfPositionenNim3000Click();
    void mniExecuterfPositionenNim2900Click();
    void mniExecuterfPositionenNim2800Click();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void AddLine(const std::string& text);
    void AddRegistryLines(const TCoClassInfo& cls, const std::string& label);
    void ExecuteTestRequest(const TCoClassInfo& cls);

    std::function<bool()> FCloseQuery;
};

// The test request of a product version ("3300.0") with the sender's window handle: seven lines,
// each but the last followed by LF and CR.
std::string TestRequestText(const std::string& version, long long mainFormHandle);

// The long form of a path: every component that exists with its name as the file system has it
// (letter case included), the others as written.
std::string LongPathName(const std::string& path);
