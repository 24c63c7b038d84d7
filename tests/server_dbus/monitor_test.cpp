/*
 * Compares the monitor form's memo, line by line, with a product INI and registry keys that the
 * test itself wrote. The memo is filled when the form is shown, so both have to be in place before
 * show(). Menu items are then triggered against a server started by the bus and against a class
 * factory in the test's own process, and the last test covers closing the form while objects are
 * alive.
 */
#include "bus_fixture.h"

#include "platform/registry.h"
#include "server/dbus/DBusClassFactory.h"
#include "server/dbus/NimDataUiComMonitor.h"

#include <QAction>
#include <QDir>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The folders from the environment are shared by the tests, so leftovers are cleared before each
// test; the INI and the registry file are cleared after it as well.
class MonitorTest : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        // Both environment variables must be set, since a path can't be built from a null pointer.
        Root = fs::path(std::getenv("NIM_TEMP_DIR")) / "monitor";
        fs::remove_all(Root);
        fs::remove_all(fs::path(std::getenv("NIM_COMMON_APPDATA_DIR")) / "brenmark");
        // The registry file goes before the test body runs, so keys that a test or RegisterServer
        // writes later are kept.
        fs::remove(TRegistry::DefaultFileName());
        fs::create_directories(Root);
    }
    void TearDown() override {
        fs::remove_all(fs::path(std::getenv("NIM_COMMON_APPDATA_DIR")) / "brenmark");
        fs::remove(TRegistry::DefaultFileName());
        BusTest::TearDown();
    }
    void WriteProductIni(const std::string& text) {
        const fs::path ini = fs::path(std::getenv("NIM_COMMON_APPDATA_DIR")) / "brenmark" / "nimbra" / "nim.ini";
        fs::create_directories(ini.parent_path());
        std::ofstream(ini) << text;
    }
    // Gives the path back as text, ready to be put into an INI; the file only has to exist.
    std::string Touch(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
        return file.string();
    }
    // Empty lines are kept, and an empty memo gives one empty string, so front() and back() always
    // have an element.
    static std::vector<std::string> MemoLines(const TFormNimDataUiComMonitor& form) {
        std::vector<std::string> lines;
        for (const QString& l : form.mmo1->toPlainText().split('\n')) lines.push_back(l.toStdString());
        return lines;
    }
    fs::path Root;
};

TEST_F(MonitorTest, MemoListsInstalledVersionsAndTheRegistrationOfOlderClasses) {
    const std::string exe3300 = Touch(Root / "Nimbra3300" / "Nimbra.exe");
    const std::string exe3200 = Touch(Root / "Nimbra3200" / "Nimbra.exe");
    // gone.exe is never created, so [3100.0] gives no version line. The heading "Nimbra 3100"
    // further down comes from the registry part and appears all the same.
    WriteProductIni("[LastUsed]\r\nVersion=3300.0\r\n"
                    "[3300.0]\r\nExeName=" + exe3300 + "\r\nVersionName=Nimbra 3300 Pro\r\n"
                    "[Nimbra 3200.0]\r\nExeName=" + exe3200 + "\r\n"
                    "[3100.0]\r\nExeName=" + (Root / "gone.exe").string() + "\r\n");

    // 2800: native view, a path written in other letter case than the files have.
    Touch(Root / "Old" / "Servers" / "NimDataUi2800.exe");
    TRegistry reg(TRegistryRoot::HKEY_CLASSES_ROOT);
    const std::string k2800 = "CLSID\\{24578A8E-B6FE-4BDF-B0CE-CD5CA4608D0E}\\";
    // The memo must show the spelling found on disk: "old/SERVERS/nimdataui2800.EXE" comes out as
    // "Old/Servers/NimDataUi2800.exe".
    reg.WriteString(k2800 + "LocalServer32", "", (Root / "old" / "SERVERS" / "nimdataui2800.EXE").string());
    reg.WriteString(k2800 + "ProgID", "", "NimDataUi.NimDataUi2800");
    reg.WriteString(k2800 + "Version", "", "1.0");
    // 2900: only the 32-bit view, a server file that doesn't exist, no Version key.
    const std::string k2900 = "CLSID\\{6D560A19-81CD-495E-BC7A-ED32618962CC}\\";
    // A path with no file behind it is listed as written, and the missing Version key gives a line
    // with an empty value.
    reg.WriteString(std::string(Wow6432NodeKey) + k2900 + "LocalServer32", "", "/opt/Old/NimDataUi2900.exe");
    reg.WriteString(std::string(Wow6432NodeKey) + k2900 + "ProgID", "", "NimDataUi.NimDataUi2900");
    // 3000: a ProgID but no local server in either view.
    reg.WriteString("CLSID\\{92EEBBE2-EC55-4256-8CD0-78DF140123D8}\\ProgID", "", "NimDataUi.NimDataUi3000");
    // 3300 is registered but not listed.
    RegisterServer();

    TFormNimDataUiComMonitor form;
    form.show();
    // Two version lines, then five blocks that each start with dashes, 18 lines in all. Without a
    // VersionName the version itself is shown, and the two blanks after "Name=Nimbra" come from
    // the name's own trailing blank. Only classes with a LocalServer32 get detail lines, so 3000
    // is a mere heading in spite of its ProgID.
    const std::vector<std::string> expected = {
        "[3300.0]: Name=Nimbra VersionName=Nimbra 3300 Pro",
        "[Nimbra 3200.0]: Name=Nimbra  VersionName=3200.0",
        "--------------------",
        "Nimbra 2800",
        k2800 + "LocalServer32 = " + (Root / "Old" / "Servers" / "NimDataUi2800.exe").string(),
        k2800 + "ProgID = NimDataUi.NimDataUi2800",
        k2800 + "Version = 1.0",
        "--------------------",
        "Nimbra 2900",
        "WOW6432Node\\" + k2900 + "LocalServer32 = /opt/Old/NimDataUi2900.exe",
        "WOW6432Node\\" + k2900 + "ProgID = NimDataUi.NimDataUi2900",
        "WOW6432Node\\" + k2900 + "Version = ",
        "--------------------",
        "Nimbra 3000",
        "--------------------",
        "Nimbra 3100",
        "--------------------",
        "Nimbra 3200",
    };
    EXPECT_EQ(MemoLines(form), expected);
    EXPECT_EQ(form.windowTitle().toStdString(), "FormNimDataUiComMonitor");

    // Shown again, the memo starts over; without a product INI it starts with the registry lines.
    fs::remove_all(fs::path(std::getenv("NIM_COMMON_APPDATA_DIR")) / "brenmark");
    // Showing a visible form again would do nothing, so it has to be hidden first.
    form.hide();
    form.show();
    EXPECT_EQ(MemoLines(form).front(), "--------------------");
    // Just the two version lines are gone: 16 of 18 remain.
    EXPECT_EQ(MemoLines(form).size(), expected.size() - 2);
}

TEST_F(MonitorTest, LongVersionTextsAreListedWhole) {
    const std::string exe = Touch(Root / "Nimbra3300" / "Nimbra.exe");
    // With the 34 characters in front of it, this makes a memo line of 3034 characters.
    const std::string versionName(3000, 'v');
    WriteProductIni("[3300.0]\r\nExeName=" + exe + "\r\nVersionName=" + versionName + "\r\n");
    TFormNimDataUiComMonitor form;
    form.show();
    EXPECT_EQ(MemoLines(form).front(), "[3300.0]: Name=Nimbra VersionName=" + versionName);
}

TEST_F(MonitorTest, MenuItemSendsTheTestRequestThroughTheBusAndShowsTheResponse) {
    const fs::path install = Root / "Nimbra3300";
    const std::string exe = Touch(install / "Nimbra.exe");
    // The plug-in lies beside the executable named in the INI; the response later reports this
    // folder.
    fs::copy_file(NIM_EXAMPLE_PLUGIN, install / "NimDataNimC_X.DLL");
    WriteProductIni("[3300.0]\r\nExeName=" + exe + "\r\n");
    RegisterServer();

    TFormNimDataUiComMonitor form;
    form.show();
    const QList<QAction*> items = form.mm1->actions().front()->menu()->actions();
    ASSERT_EQ(items.size(), 7);
    const char* captions[] = {"3400", "3300", "3200", "3100", "3000", "2900", "2800"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(items[i]->text().toStdString(), std::string("Execute rfPositionen (Nim") + captions[i] + ")");
    // The memo already holds the version and registry lines, so the request is looked for behind
    // them.
    const size_t before = MemoLines(form).size();

    form.mniExecuterfPositionenNim3300->trigger();
    const std::string handle = std::to_string(form.winId());
    std::vector<std::string> lines = MemoLines(form);
    // Seven request lines, a blank one, "Response:" and the response itself make ten.
    ASSERT_EQ(lines.size(), before + 10) << form.mmo1->toPlainText().toStdString();
    const std::vector<std::string> request(lines.begin() + before, lines.begin() + before + 9);
    const std::vector<std::string> expectedRequest = {
        "<?xml version=\"1.0\"?>",
        "<NIMRequest>",
        "  <NIMProcess>",
        "    <Function>rfPositionen</Function>",
        "    <Data Debugmode=\"1\" NimbraVersion=\"3300.0\" MainFormHandle=\"" + handle + "\"/>",
        "  </NIMProcess>",
        "</NIMRequest>",
        "",
        "Response:",
    };
    EXPECT_EQ(request, expectedRequest);
    // The bytes sent: seven lines, each but the last followed by LF and CR.
    const std::string requestText = "<?xml version=\"1.0\"?>\n\r<NIMRequest>\n\r  <NIMProcess>\n\r    "
                                    "<Function>rfPositionen</Function>\n\r    <Data Debugmode=\"1\" "
                                    "NimbraVersion=\"3300.0\" MainFormHandle=\"" + handle + "\"/>\n\r  "
                                    "</NIMProcess>\n\r</NIMRequest>";
    // The six separators are two bytes each, and RequestLength in the response below counts both,
    // although the memo shows them as plain line ends.
    EXPECT_EQ(TestRequestText("3300.0", static_cast<long long>(form.winId())), requestText);
    EXPECT_EQ(lines.back(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NIMResponse Library=\"NimDataNimC_X.DLL\" "
                            "Function=\"rfPositionen\" Folder=\"" + install.string() + "/\" RequestLength=\"" +
                                std::to_string(requestText.size()) + "\"/>");
    EXPECT_TRUE(Presenter->Boxes.empty());
    // Debugmode "1": the server wrote the protocol files of request and response.
    int protocols = 0;
    // Each match adds 1. The temporary folder is searched on its top level only and must hold no
    // protocol files from before.
    for (const auto& e : fs::directory_iterator(std::getenv("NIM_TEMP_DIR")))
        protocols += e.path().string().ends_with("_Request.XML") || e.path().string().ends_with("_Response.XML");
    EXPECT_EQ(protocols, 2);

    const QString shot = QString(NIM_BINARY_DIR) + "/tests/server_dbus_monitor.png";
    // The picture is not compared with anything; the test only requires that it can be saved.
    EXPECT_TRUE(form.grab().save(shot)) << shot.toStdString();

    // The object is released with the handler: the server that the bus started ends.
    EXPECT_TRUE(WaitUntil([] { return ServerPid() == 0; }));

    // A class that isn't registered: the bus's error in a box, the memo as it was.
    form.mniExecuterfPositionenNim3400->trigger();
    // `lines` still ends with the first response, so a failed call must not even add its request
    // to the memo.
    EXPECT_EQ(MemoLines(form), lines);
    ASSERT_EQ(Presenter->Boxes.size(), 1u);
    EXPECT_NE(Presenter->Boxes[0].Text.find("NimDataUi.NimDataUI3400"), std::string::npos) << Presenter->Boxes[0].Text;
}

TEST_F(MonitorTest, MenuItemReachesTheServerOfItsOwnProcess) {
    // As in a server started by hand: the monitor and the served class in one process.
    const fs::path install = Root / "Nimbra3300";
    const std::string exe = Touch(install / "Nimbra.exe");
    fs::copy_file(NIM_EXAMPLE_PLUGIN, install / "NimDataNimC_X.DLL");
    WriteProductIni("[3300.0]\r\nExeName=" + exe + "\r\n");
    QDBusConnection bus = QDBusConnection::sessionBus();
    TDBusClassFactory factory(bus);
    // The factory comes before the name: once the name is owned, calls for it can arrive.
    ASSERT_TRUE(factory.Register());
    ASSERT_TRUE(bus.registerService(QString::fromStdString(ServedClass.ProgID())));

    TFormNimDataUiComMonitor form;
    form.show();
    form.mniExecuterfPositionenNim3300->trigger();
    EXPECT_TRUE(Presenter->Boxes.empty()) << (Presenter->Boxes.empty() ? "" : Presenter->Boxes[0].Text);
    EXPECT_NE(form.mmo1->toPlainText().toStdString().find("Library=\"NimDataNimC_X.DLL\" Function=\"rfPositionen\""),
              std::string::npos)
        << form.mmo1->toPlainText().toStdString();
    // The name belongs to this very process, so the bus did not start a second server.
    EXPECT_EQ(ServerPid(), static_cast<uint>(::getpid()));
    EXPECT_EQ(factory.ObjectCount(), 0) << "the handler released its object";
    // The session connection outlives the test. If the name were kept, the next set-up would wait
    // in vain for it to become free.
    bus.unregisterService(QString::fromStdString(ServedClass.ProgID()));
}

TEST_F(MonitorTest, ClosingWhileObjectsAreAliveAsksWithNoAsDefault) {
    struct Case {
        int objects;
        int answer;  // 0: the default button
        bool closes;
        size_t boxes;
    };
    // No objects: closes without asking. Two objects and the default answer: stays open after one
    // box. One object and Yes: closes after one box.
    for (const Case& c : {Case{0, 0, true, 0}, Case{2, 0, false, 1}, Case{1, IDYES, true, 1}}) {
        SCOPED_TRACE(c.objects * 10 + c.answer);
        Presenter->Boxes.clear();
        Presenter->Answer = c.answer;
        TFormNimDataUiComMonitor form;
        // The query refers to the loop's `c`, which lives longer than the form of the same pass.
        form.SetCloseQuery([&] { return QueryCloseWithActiveObjects(c.objects); });
        form.show();
        EXPECT_EQ(form.close(), c.closes);
        EXPECT_EQ(form.isVisible(), !c.closes);
        ASSERT_EQ(Presenter->Boxes.size(), c.boxes);
        if (c.boxes) {
            // The masks leave only the button set and the default button, so other flags such as
            // an icon don't matter.
            EXPECT_EQ(Presenter->Boxes[0].Flags & (MB_TYPEMASK | MB_DEFMASK), unsigned(MB_YESNO | MB_DEFBUTTON2));
        }
    }
}

}  // namespace
