/*
 * Shows registration data in a memo and sends test requests to the servers from a menu. Each time
 * the program shows the window, FormShow empties the memo and lists the installed versions, then
 * the registry entries of five classes. Each menu action goes through its own click handler to
 * ExecuteTestRequest, which creates the server object, registers this process, sends the XML text
 * and appends request and response to the memo. All output passes through AddLine, which evens out
 * the line ends.
 */
#include "server/dbus/NimDataUiComMonitor.h"

#include "platform/application.h"
#include "platform/delphi_format.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "server/LocateNimIni.h"

#include <QCloseEvent>
#include <QMenu>
#include <QShowEvent>

#include <unistd.h>


namespace {

constexpr const char* MemoSeparator = "--------------------";

}  // namespace

std::string TestRequestText(const std::string& version, long long mainFormHandle) {
    const std::string lines[] = {
        "<?xml version=\"1.0\"?>",
        "<NIMRequest>",
        "  <NIMProcess>",
        "    <Function>rfPositionen</Function>",
        "    <Data Debugmode=\"1\" NimbraVersion=\"" + version + "\" MainFormHandle=\"" +
            std::to_string(mainFormHandle) + "\"/>",
        "  </NIMProcess>",
        "</NIMRequest>",
    };
    std::string text;
    for (const std::string& line : lines) {
        // The separator goes in front of every line but the first, so the text ends without one.
        if (!text.empty()) text += "\n\r";
        text += line;
    }
    return text;
}

// Works from the last component up: each turn takes the name for the end of rest, puts it in front
// of result and moves on to the parent. For "/opt/app/srv" the result grows from "srv" to
// "app/srv" to "opt/app/srv"; then rest is "/", the loop ends and the slash is put in front.
std::string LongPathName(const std::string& path) {
    std::string rest = path;
    std::string result;
    while (rest.size() > 1) {
        const std::string found = FindExistingPath(rest);
        // A component that is not found keeps the spelling it was given.
        const std::string name = ExtractFileName(found.empty() ? rest : found);
        result = result.empty() ? name : name + PathDelim + result;
        const std::string parent = ExtractFileDir(rest);
        // A path that is its own parent would keep the loop running forever.
        if (parent == rest) break;
        rest = parent;
    }
    // An empty rest means that a relative path was used up, and result is the whole of it. A rest
    // of "/" already is the separator and must not get a second one.
    if (rest.empty()) return result;
    return rest == "/" ? rest + result : IncludeTrailingPathDelimiter(rest) + result;
}

TFormNimDataUiComMonitor::TFormNimDataUiComMonitor(QWidget* parent) : QMainWindow(parent) {
    setObjectName("FormNimDataUiComMonitor");
    setWindowTitle("FormNimDataUiComMonitor");
    setFont(QFont("Tahoma", 8));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);

    mmo1 = new QPlainTextEdit(this);
    mmo1->setObjectName("mmo1");
    mmo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setCentralWidget(mmo1);

    mm1 = menuBar();
    mm1->setObjectName("mm1");
    QMenu* tools = mm1->addMenu("Tools");
    tools->setObjectName("Tools1");
    using Form = TFormNimDataUiComMonitor;
    // Each row ties an action field, its object name, its caption and its handler together through
    // member pointers. A further version needs a row here as well as the field and the handler in
    // the class. The order of the rows is the order in the menu.
    const struct {
        QAction* Form::*Item;
        const char* Name;
        const char* Caption;
        void (Form::*Click)();
    } items[] = {
        {&Form::mniExecuterfPositionenNim3400, "mniExecuterfPositionenNim3400", "Execute rfPositionen (Nim3400)",
         &Form::mniExecuterfPositionenNim3400Click},
        {&Form::mniExecuterfPositionenNim3300, "mniExecuterfPositionenNim3300", "Execute rfPositionen (Nim3300)",
         &Form::mniExecuterfPositionenNim3300Click},
        {&Form::mniExecuterfPositionenNim3200, "mniExecuterfPositionenNim3200", "Execute rfPositionen (Nim3200)",
         &Form::mniExecuterfPositionenNim3200Click},
        {&Form::mniExecuterfPositionenNim3100, "mniExecuterfPositionenNim3100", "Execute rfPositionen (Nim3100)",
         &Form::mniExecuterfPositionenNim3100Click},
        {&Form::mniExecuterfPositionenNim3000, "mniExecuterfPositionenNim3000", "Execute rfPositionen (Nim3000)",
         &Form::mniExecuterfPositionenNim3000Click},
        {&Form::mniExecuterfPositionenNim2900, "mniExecuterfPositionenNim2900", "Execute rfPositionen (Nim2900)",
         &Form::mniExecuterfPositionenNim2900Click},
        {&Form::mniExecuterfPositionenNim2800, "mniExecuterfPositionenNim2800", "Execute rfPositionen (Nim2800)",
         &Form::mniExecuterfPositionenNim2800Click},
    };
    for (const auto& item : items) {
        QAction* a = tools->addAction(item.Caption);
        a->setObjectName(item.Name);
        connect(a, &QAction::triggered, this, item.Click);
        // The action fields of the class get their values here, through the member pointer of the
        // row.
        this->*item.Item = a;
    }

    // Client size 635 x 299 below the menu.
    resize(635, 299 + mm1->sizeHint().height());
}

void TFormNimDataUiComMonitor::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimized window is
    // restored. Filling the memo again then would wipe the test output.
    if (!event->spontaneous()) FormShow();
}

void TFormNimDataUiComMonitor::closeEvent(QCloseEvent* event) {
    // Without a callback the window just closes.
    if (FCloseQuery && !FCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
}

void TFormNimDataUiComMonitor::AddLine(const std::string& text) {
    // A memo line ends at LF; the CR after it begins no line of its own.
    QString t = QString::fromStdString(text);
    // Every CR goes, wherever it stands, so "a\n\rb" and "a\r\nb" both show as two lines.
    t.remove('\r');
    mmo1->appendPlainText(t);
}

void TFormNimDataUiComMonitor::FormShow() {
    // Makes a repeated show replace the list instead of adding to it; output of earlier test
    // requests goes too.
    mmo1->clear();
    std::shared_ptr<INimbraVersions> versions = GetNimbraVersions();
    for (int i = 0; i < versions->GetCount(); ++i) {
        std::shared_ptr<INimbraInformation> info = versions->GetNimbraInformation(i);
        AddLine(Format("[%s]: Name=%s VersionName=%s", {info->GetSection(), info->GetName(), info->GetVersionName()}));
    }
    AddRegistryLines(CLASS_NimDataUi2800, "Nimbra 2800");
    AddRegistryLines(CLASS_NimDataUi2900, "Nimbra 2900");
    AddRegistryLines(CLASS_NimDataUi3000, "Nimbra 3000");
    AddRegistryLines(CLASS_NimDataUi3100, "Nimbra 3100");
    AddRegistryLines(CLASS_NimDataUi3200, "Nimbra 3200");
}

void TFormNimDataUiComMonitor::AddRegistryLines(const TCoClassInfo& cls, const std::string& label) {
    AddLine(MemoSeparator);
    AddLine(label);
    const TRegistry reg(TRegistryRoot::HKEY_CLASSES_ROOT);
    // The class is looked up under CLSID first and then under the same key below Wow6432NodeKey.
    // key keeps the place that had a server, so ProgID and Version are read from there too. A
    // class with a server in neither place gets only the separator and its label.
    std::string key = "CLSID\\" + std::string(cls.ClassId) + "\\";
    std::string server = reg.ReadString(key + "LocalServer32");
    if (server.empty()) {
        key = std::string(Wow6432NodeKey) + key;
        server = reg.ReadString(key + "LocalServer32");
        if (server.empty()) return;
    }
    AddLine(key + "LocalServer32 = " + LongPathName(server));
    AddLine(key + "ProgID = " + reg.ReadString(key + "ProgID"));
    AddLine(key + "Version = " + reg.ReadString(key + "Version"));
}

void TFormNimDataUiComMonitor::ExecuteTestRequest(const TCoClassInfo& cls) {
    try {
        std::shared_ptr<INimDataUi> server = CreateComObject(cls);
        TGUID uid;
        // uid is passed by reference: the value it holds after this call is the one that names the
        // client in ProcessRequest.
        server->RegisterClient(uid, static_cast<int32_t>(::getpid()));
        // A ProductVersion of 3300 becomes "3300.0".
        const std::string request =
            TestRequestText(std::to_string(cls.ProductVersion) + ".0", static_cast<long long>(winId()));
        AddLine(request);
        // The LF in front leaves an empty line between the request and this heading.
        AddLine("\n\rResponse:");
        OleVariant response;
        // The request is in the memo before this call, so it can still be read there when the call
        // throws.
        server->ProcessRequest(uid, static_cast<int32_t>(Application().Handle()), OleVariant(request), response,
                               OleVariant(std::string()));
        AddLine(VarToStr(response));
    } catch (const std::exception& e) {
        // This runs inside a Qt event handler, and Qt does not support exceptions passing through
        // its event loop, so they have to end here.
        Application().HandleException(e);
    }
}

// The constants for 3400 and 3300 are spelled CLASS_NimDataUI with a capital I, the older ones
// CLASS_NimDataUi.
void TFormNimDataUiComMonitor::mniExecuterfPositionenNim3400Click() { ExecuteTestRequest(CLASS_NimDataUI3400); }
void TFormNimDataUiComMonitor::mniExecuterfPositionenNim3300Click() { ExecuteTestRequest(CLASS_NimDataUI3300); }
void TFormNimDataUiComMonitor::mniExecuterfPositionenNim3200Click() { ExecuteTestRequest(CLASS_NimDataUi3200); }
void TFormNimDataUiComMonitor::mniExecuterfPositionenNim3100Click() { ExecuteTestRequest(CLASS_NimDataUi3100); }
void TFormNimDataUiComMonitor::mniExecuterfPositionenNim3000Click() { ExecuteTestRequest(CLASS_NimDataUi3000); }
void TFormNimDataUiComMonitor::mniExecuterfPositionenNim2900Click() { ExecuteTestRequest(CLASS_NimDataUi2900); }
void TFormNimDataUiComMonitor::mniExecuterfPositionenNim2800Click() { ExecuteTestRequest(CLASS_NimDataUi2800); }
