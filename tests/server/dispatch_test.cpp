/*
 * Sends requests through the server object and checks which plug-in library answers, from which
 * folder, and what remains in the response, the message boxes and the protocol files. The example
 * plug-in describes each call in its XML answer and in an event list, and the tests compare both.
 * Loaded libraries and client registrations outlast a request, so within a test the order of
 * requests decides which load, register and unload events appear. The fixture registers one client
 * before each test and frees the client collection after it.
 */
#include "server/ComNimDataUi.h"
#include "server/c_ClientManagement.h"
#include "server/c_NIMDataUI_Utils.h"
#include "server/dm_SiblingDlls.h"
#include "server_test_support.h"

#include <pugixml.hpp>

#include <gtest/gtest.h>

namespace {

// The client collection and Application() are process-wide, not members of the fixture, so
// TearDown has to reset them or the next test would start with this one's clients and window
// handles.
class DispatchTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        Server.RegisterClient(Client, 4242);
    }
    void TearDown() override {
        // Freeing the clients also finalizes the libraries they used, so it comes before the base
        // class tears down its part.
        FreeClientCollection();
        Application().DestroyHandle();
        Application().SetHandle(0);
        Application().SetActiveWindow(0);
        ServerTest::TearDown();
    }

    // Returns 1 when a library was called and 0 when none was, which says nothing about whether
    // the library changed the response.
    int32_t Send(const std::string& request, const std::string& path, OleVariant& response, int32_t appHandle = 0) {
        return Server.ProcessRequest(Client, appHandle, request, response, path);
    }

    // The attribute of the example plug-in's answer.
    static std::string Answer(const OleVariant& response, const char* attribute) {
        // A response that is no XML, or lacks the attribute, gives an empty string, because
        // pugixml returns null nodes instead of failing. An expected "" therefore means something
        // only beside another attribute that is filled.
        pugi::xml_document doc;
        doc.load_string(VarToStr(response).c_str());
        return doc.child("NIMResponse").attribute(attribute).value();
    }

    // Comparing the whole list checks the number and order of the boxes along with their texts.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const TMessageBox& box : Boxes->Boxes) texts.push_back(box.Text);
        return texts;
    }

    // An installed product version 3300.0 whose executable lies in `folder`.
    void InstallProductVersion(const fs::path& folder, const std::string& section = "3300.0") {
        // A second call with another folder points the same version there, which
        // NimCFolderChangeLeavesTheOldLibraryLoaded uses to move the product between two requests.
        WriteFile(folder / "nim.exe", "exe");
        WriteNimIni("brenmark/nimbra/nim.ini", "[" + section + "]\r\nExeName=@DIR@/nim.exe\r\n", folder);
    }

    TNimDataUi Server;
    TGUID Client;
};

using Events = std::vector<std::string>;

}  // namespace

TEST_F(DispatchTest, TwoRequestsLoadAndRegisterOnce) {
    const fs::path folder = Root / "zaw";
    Install(folder, "NimDataZAW.DLL");
    OleVariant response;
    const std::string request = MakeRequest("rfZAWTree");
    ASSERT_EQ(Send(request, folder.string(), response), 1);
    EXPECT_EQ(Answer(response, "Function"), "rfZAWTree");
    EXPECT_EQ(Answer(response, "Folder"), folder.string());  // handed over as a variant
    EXPECT_EQ(Answer(response, "RequestLength"), std::to_string(request.size()));
    ASSERT_EQ(Send(MakeRequest("rfZAWKatalogdaten"), folder.string(), response), 1);
    EXPECT_EQ(Answer(response, "Function"), "rfZAWKatalogdaten");
    // The second request adds nothing but its own process event, as both the library and the
    // client's registration are still in place.
    EXPECT_EQ(PluginEvents(), (Events{"load", "gdiplus-init", "register", "process", "process"}));
    EXPECT_TRUE(Boxes->Boxes.empty());
    EXPECT_TRUE(TempFiles().empty());  // Debugmode 0
}

TEST_F(DispatchTest, EveryFunctionGoesToItsLibraryFromItsFolder) {
    // Product is the folder nim.ini gives for the version in the request, and PathArgument is the
    // path passed with the call. The plug-in sees the first with a trailing slash and the second
    // just as it was passed.
    enum TFolder { None, Product, PathArgument };
    struct Case {
        const char* Function;
        const char* File;  // nullptr: no library serves it
        TFolder From;
    };
    // A row's position is the function's number, checked against RequestFunctionName below, so a
    // new function needs its row at the matching place.
    const Case cases[] = {
        {"rfNone", nullptr, None},
        {"rfDLLInformation", nullptr, None},
        {"rfPositionen", "NimDataNimC_X.DLL", Product},
        {"rfKataloge", "NimDataNimC_X.DLL", Product},
        {"rfBauteile", nullptr, None},
        {"rfLokalitaeten", nullptr, None},
        {"rfKatAktualisieren", "NimDataNimC_X.DLL", Product},
        {"rfZAWKatalogdaten", "NimDataZAW.DLL", PathArgument},
        {"rfZAWTree", "NimDataZAW.DLL", PathArgument},
        {"rfSQLCorvidData", "SQLCorvidBridge.DLL", PathArgument},
        {"rfSQLCorvidReport", "SQLCorvidBridge.DLL", PathArgument},
        {"rfSQLCorvidCom", "SQLCorvidBridge.DLL", PathArgument},
        {"rfExportLv", "SQLNimBridge.DLL", PathArgument},
        {"rfExportProject", "SQLNimBridge.DLL", PathArgument},
        {"rfExportStamm", "SQLNimBridge.DLL", PathArgument},
        {"rfExportResourcen", "SQLNimRes.DLL", PathArgument},
        {"rfSTLKTree", "NimDataSTLK.DLL", Product},
        {"rfSTLKImport", "NimDataSTLK.DLL", Product},
        {"rfSTLKUpdate", "NimDataSTLK.DLL", Product},
        {"rfSQLExportCreate", "NimDataSQL.DLL", PathArgument},
        {"rfSQLExportStamm", "NimDataSQL.DLL", PathArgument},
        {"rfSQLExportProject", "NimDataSQL.DLL", PathArgument},
        {"rfSQLExportSettings", "NimDataSQL.DLL", PathArgument},
    };
    // Fails when a function is added without a row here.
    ASSERT_EQ(std::size(cases), size_t{RequestFunctionCount});
    // Every library in both folders: the answer names the one that served and where it lay.
    const fs::path product = Root / "nimbra3300", path = Root / "libs";
    InstallProductVersion(product);
    for (const char* file : {"NimDataNimC_X.DLL", "NimDataSTLK.DLL", "NimDataZAW.DLL", "NimDataSQL.DLL",
                             "SQLCorvidBridge.DLL", "SQLNimBridge.DLL", "SQLNimRes.DLL"}) {
        Install(product, file);
        Install(path, file);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Function);
        EXPECT_EQ(RequestFunctionName(static_cast<uint8_t>(&c - cases)), std::string_view(c.Function));
        const size_t eventsBefore = PluginEvents().size();
        // A function without a library must leave the caller's response untouched, which an
        // initially empty variant could not show.
        OleVariant response("kept");
        const int32_t result = Send(MakeRequest(c.Function), path.string(), response);
        if (!c.File) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(response, OleVariant("kept"));
            EXPECT_EQ(PluginEvents().size(), eventsBefore);
            continue;
        }
        ASSERT_EQ(result, 1);
        EXPECT_EQ(Answer(response, "Library"), c.File);
        EXPECT_EQ(Answer(response, "Function"), c.Function);
        EXPECT_EQ(Answer(response, "Folder"), c.From == Product ? product.string() + "/" : path.string());
    }
    // One load and one registration per library.
    auto events = PluginEvents();
    // Of the 23 rows, 4 have no library, which leaves 19 calls spread over 7 libraries. Both
    // folders hold all 7 files, so a load from the wrong one would raise this count.
    EXPECT_EQ(std::count(events.begin(), events.end(), "load"), 7);
    EXPECT_EQ(std::count(events.begin(), events.end(), "register"), 7);
    EXPECT_EQ(std::count(events.begin(), events.end(), "process"), 19);
    EXPECT_TRUE(Boxes->Boxes.empty());
}

TEST_F(DispatchTest, LibraryFileNameIgnoresLetterCase) {
    const fs::path folder = Root / "Libs";
    Install(folder, "nimdatazaw.dll");
    OleVariant response;
    // The folder is matched without regard to case too: "LIBS" finds "Libs". The library is then
    // reported under its name on disk.
    ASSERT_EQ(Send(MakeRequest("rfZAWTree"), (Root / "LIBS").string(), response), 1);
    EXPECT_EQ(Answer(response, "Library"), "nimdatazaw.dll");
}

TEST_F(DispatchTest, EmptyPathMeansTheServersOwnFolder) {
    const fs::path own = fs::path(GetOwnModuleFileName()).parent_path();
    // This copy goes beside the running module instead of under Root, so the test has to delete it
    // itself.
    const fs::path installed = Install(own, "SQLNimBridge.DLL");
    OleVariant response;
    int32_t result = Send(MakeRequest("rfExportLv"), "", response);
    // The library is released before its file is removed, and both happen before the first ASSERT.
    // A failing ASSERT leaves the test at once and would leave the copy behind for later runs.
    FreeClientCollection();
    fs::remove(installed);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(Answer(response, "Library"), "SQLNimBridge.DLL");
    EXPECT_EQ(Answer(response, "Folder"), "");  // an empty folder goes as a null string
}

TEST_F(DispatchTest, ProductVersionFolderServesNimCAndSTLK) {
    const fs::path v3300 = Root / "nimbra3300";
    InstallProductVersion(v3300);
    Install(v3300, "NimDataNimC_X.DLL");
    Install(v3300, "NimDataSTLK.DLL");
    OleVariant response;
    // The Path argument plays no part for these two.
    ASSERT_EQ(Send(MakeRequest("rfKataloge"), "/nowhere", response), 1);
    EXPECT_EQ(Answer(response, "Library"), "NimDataNimC_X.DLL");
    EXPECT_EQ(Answer(response, "Folder"), v3300.string() + "/");
    ASSERT_EQ(Send(MakeRequest("rfSTLKImport"), "/nowhere", response), 1);
    EXPECT_EQ(Answer(response, "Library"), "NimDataSTLK.DLL");
    EXPECT_EQ(Answer(response, "Folder"), v3300.string() + "/");
    EXPECT_TRUE(Boxes->Boxes.empty());
}

TEST_F(DispatchTest, UnknownProductVersionShowsItsBoxAndWritesNoProtocol) {
    const fs::path v3300 = Root / "nimbra3300";
    InstallProductVersion(v3300);
    Install(v3300, "NimDataNimC_X.DLL");
    OleVariant response("before");
    // The "1" turns the protocol on, as the protocol tests further down show. The empty
    // TempFiles() below thus proves that an unknown version ends the request before anything is
    // written.
    EXPECT_EQ(Send(MakeRequest("rfPositionen", "1", "9999.9"), "", response), 0);
    EXPECT_EQ(Send(MakeRequest("rfSTLKTree", "1", ""), "", response), 0);
    ASSERT_EQ(Boxes->Boxes.size(), 2u);
    EXPECT_EQ(Boxes->Boxes[0].Caption, "NimDataUI");
    EXPECT_EQ(Boxes->Boxes[0].Text, "Nimbra in Version 9999.9 nicht gefunden");
    EXPECT_EQ(Boxes->Boxes[0].Owner, 0);
    EXPECT_EQ(Boxes->Boxes[0].Flags, MB_OK);
    // The empty version is put into the text as it is, which leaves two spaces in a row.
    EXPECT_EQ(Boxes->Boxes[1].Text, "Nimbra in Version  nicht gefunden");
    EXPECT_EQ(response, OleVariant("before"));
    EXPECT_TRUE(TempFiles().empty());
    EXPECT_TRUE(PluginEvents().empty());
}

TEST_F(DispatchTest, NimCFolderChangeLeavesTheOldLibraryLoaded) {
    const fs::path a = Root / "a", b = Root / "b";
    Install(a, "NimDataNimC_X.DLL");
    Install(b, "NimDataNimC_X.DLL");
    OleVariant response;
    InstallProductVersion(a);
    ASSERT_EQ(Send(MakeRequest("rfPositionen"), "", response), 1);
    // The folder is looked up again for the second request, so a changed nim.ini takes effect
    // without a new client or server.
    InstallProductVersion(b);
    ASSERT_EQ(Send(MakeRequest("rfPositionen"), "", response), 1);
    EXPECT_EQ(Answer(response, "Folder"), b.string() + "/");
    // The client leaves the first library, which is finalized but not unloaded, then registers
    // with the second.
    EXPECT_EQ(PluginEvents(), (Events{"load", "gdiplus-init", "register", "process", "unregister", "gdiplus-final",
                                      "load", "gdiplus-init", "register", "process"}));
    FreeClientCollection();
    // No "unload" follows even when the clients are freed: this library is finalized but stays in
    // the process.
    EXPECT_EQ(PluginEvents().back(), "gdiplus-final");
}

TEST_F(DispatchTest, TwoClientsOnDifferentFoldersReloadAtEveryChange) {
    const fs::path a = Root / "a", b = Root / "b";
    Install(a, "NimDataZAW.DLL");
    Install(b, "NimDataZAW.DLL");
    TGUID other;
    Server.RegisterClient(other, 4343);
    OleVariant response;
    // Both clients share one current ZAW library, so going from a to b and back to a costs three
    // loads. Unlike the NimC library, the old one is unloaded, and without an "unregister" event
    // first.
    ASSERT_EQ(Server.ProcessRequest(Client, 0, MakeRequest("rfZAWTree"), response, a.string()), 1);
    ASSERT_EQ(Server.ProcessRequest(other, 0, MakeRequest("rfZAWTree"), response, b.string()), 1);
    EXPECT_EQ(Answer(response, "Folder"), b.string());
    ASSERT_EQ(Server.ProcessRequest(Client, 0, MakeRequest("rfZAWTree"), response, a.string()), 1);
    EXPECT_EQ(Answer(response, "Folder"), a.string());
    // Every reload is a new library instance: the client registers with it before its request.
    EXPECT_EQ(PluginEvents(), (Events{"load", "gdiplus-init", "register", "process",         //
                                      "gdiplus-final", "unload", "load", "gdiplus-init", "register", "process",  //
                                      "gdiplus-final", "unload", "load", "gdiplus-init", "register", "process"}));
}

TEST_F(DispatchTest, BridgeDestroyedForAnotherClientIsNotUsedAgain) {
    const fs::path a = Root / "a";
    Install(a, "NimDataZAW.DLL");
    TGUID other;
    Server.RegisterClient(other, 4343);
    OleVariant response;
    ASSERT_EQ(Server.ProcessRequest(Client, 0, MakeRequest("rfZAWTree"), response, a.string()), 1);
    // The other client points the shared bridge at a folder without the library: it is destroyed.
    EXPECT_EQ(Server.ProcessRequest(other, 0, MakeRequest("rfZAWTree"), response, (Root / "empty").string()), 0);
    // Both the shared pointer and the first client's own one must be cleared. If the client kept
    // its pointer, its next request would go through a destroyed bridge.
    EXPECT_EQ(CurrentSiblingDll(TSiblingDll::ZAW), nullptr);
    ASSERT_EQ(ClientCollection().GetItemForUID(Client)->Bridge(TSiblingDll::ZAW), nullptr);
    // The first client gets a new bridge and registers with the newly loaded library.
    ASSERT_EQ(Server.ProcessRequest(Client, 0, MakeRequest("rfZAWTree"), response, a.string()), 1);
    EXPECT_EQ(Answer(response, "Folder"), a.string());
    // The other client's failed request shows up only as "gdiplus-final" and "unload". The old
    // library is given up even though no new one could take its place.
    EXPECT_EQ(PluginEvents(), (Events{"load", "gdiplus-init", "register", "process", "gdiplus-final", "unload", "load",
                                      "gdiplus-init", "register", "process"}));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"file " + (Root / "empty/NimDataZAW.DLL").string() + " not exists"}));
}

TEST_F(DispatchTest, RefusedRegistrationIsNotAskedAgain) {
    const fs::path folder = Root / "corvid";
    Install(folder, "SQLCorvidBridge.DLL");
    OleVariant response("before");
    // Set for the first request only. The plug-in would accept a registration during the second,
    // so the missing "register" event shows that it was not asked again.
    setenv("NIM_EXAMPLE_PLUGIN_REFUSE", "1", 1);
    EXPECT_EQ(Send(MakeRequest("rfSQLCorvidReport", "1"), folder.string(), response), 0);
    unsetenv("NIM_EXAMPLE_PLUGIN_REFUSE");
    EXPECT_EQ(response, OleVariant("before"));
    // The request had the protocol turned on, but a refused registration ends it before the files
    // are written.
    EXPECT_TRUE(TempFiles().empty());
    // The client keeps the bridge: its next request goes to the library without registering,
    // and the library, which knows no such client, leaves the response alone.
    EXPECT_EQ(Send(MakeRequest("rfSQLCorvidReport"), folder.string(), response), 1);
    EXPECT_EQ(response, OleVariant("before"));
    EXPECT_EQ(PluginEvents(), (Events{"load", "register-refused", "process-unknown"}));
}

TEST_F(DispatchTest, LibrariesThatCannotServeAreReported) {
    const fs::path folder = Root / "bad";
    // Four ways to fail: a plug-in that can register but not process, one with no exports, a file
    // that is no shared library, and, in the table's third row, a folder that does not exist.
    Install(folder, "NimDataZAW.DLL", NIM_EXAMPLE_PLUGIN_REGISTER_ONLY);
    Install(folder, "SQLNimRes.DLL", NIM_EXAMPLE_PLUGIN_NO_EXPORTS);
    WriteFile(folder / "SQLNimBridge.DLL", "MZ this is no shared library");
    struct Case {
        const char* Function;
        std::string Path;
        std::string Message;  // empty: the system's text, which names the file
    };
    const Case cases[] = {
        {"rfZAWTree", folder.string(), "function ProcessRequest not exists in " + folder.string() + "/NimDataZAW.DLL"},
        {"rfExportResourcen", folder.string(), "function ProcessRequest not exists in " + folder.string() + "/SQLNimRes.DLL"},
        {"rfSQLExportCreate", (Root / "missing").string(), "file " + (Root / "missing/NimDataSQL.DLL").string() + " not exists"},
        {"rfExportLv", folder.string(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Function);
        // Cleared for each row, so that exactly one box per failure can be required.
        Boxes->Boxes.clear();
        OleVariant response("before");
        EXPECT_EQ(Send(MakeRequest(c.Function, "1"), c.Path, response), 0);
        EXPECT_EQ(response, OleVariant("before"));
        ASSERT_EQ(Boxes->Boxes.size(), 1u);
        // The system's loader words this message, so only the file name in it can be relied on.
        if (c.Message.empty())
            EXPECT_NE(Boxes->Boxes[0].Text.find("SQLNimBridge.DLL"), std::string::npos) << Boxes->Boxes[0].Text;
        else
            EXPECT_EQ(Boxes->Boxes[0].Text, c.Message);
        EXPECT_EQ(Boxes->Boxes[0].Caption, Application().Title());
    }
    // The two plug-ins lacking exports were loaded and unloaded again, never called.
    EXPECT_EQ(PluginEvents(), (Events{"load", "unload", "load", "unload"}));
    EXPECT_TRUE(TempFiles().empty());
    // The next request tries again.
    Install(folder, "NimDataZAW.DLL");
    OleVariant response;
    EXPECT_EQ(Send(MakeRequest("rfZAWTree"), folder.string(), response), 1);
}

TEST_F(DispatchTest, NimCLoadErrorNamesTheLibraryFile) {
    const fs::path v3300 = Root / "nimbra3300";
    // Writes nim.ini and nim.exe but no library, so the version is found and the request fails
    // only at the load.
    InstallProductVersion(v3300);
    OleVariant response;
    EXPECT_EQ(Send(MakeRequest("rfKatAktualisieren"), "", response), 0);
    const std::string file = v3300.string() + "/NimDataNimC_X.DLL";
    // For the NimC library the path is added once more after a semicolon. The boxes for the other
    // libraries end with the first part.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"file " + file + " not exists; " + file}));
}

TEST_F(DispatchTest, FunctionsWithoutLibraryStillWriteTheirProtocol) {
    OleVariant response("kept");
    const std::string request = Fixture("requests/bauteile.xml");
    EXPECT_EQ(Send(request, "", response), 0);
    auto files = TempFiles();
    ASSERT_EQ(files.size(), 2u);
    // The checks by index rely on TempFiles() listing the request file before the response file.
    EXPECT_NE(files[0].filename().string().find("]_Request.XML"), std::string::npos);
    EXPECT_NE(files[1].filename().string().find("]_Response.XML"), std::string::npos);
    // Each character takes two bytes in UTF-16, and there is no byte order mark to add. Comparing
    // with twice the byte count works as long as the fixture is plain ASCII.
    EXPECT_EQ(ReadFile(files[0]).size(), request.size() * 2);
    EXPECT_EQ(ReadFile(files[1]).size(), 8u);  // "kept" in UTF-16
}

TEST_F(DispatchTest, ProtocolOfARoutedRequestHoldsTheResponse) {
    const fs::path folder = Root / "zaw";
    Install(folder, "NimDataZAW.DLL");
    OleVariant response;
    ASSERT_EQ(Send(MakeRequest("rfZAWTree", "1"), folder.string(), response), 1);
    auto files = TempFiles();
    ASSERT_EQ(files.size(), 2u);
    // The response was empty before the call, so this size can only be right if the file is
    // written after the library has answered.
    EXPECT_EQ(ReadFile(files[1]).size(), VarToStr(response).size() * 2);
}

TEST_F(DispatchTest, RequestsWithoutKnownFunctionEndQuietly) {
    const fs::path folder = Root / "zaw";
    // With the library in place, a result of 0 comes from the request itself and not from a
    // missing file.
    Install(folder, "NimDataZAW.DLL");
    for (const char* file : {"none.xml", "unknown_function.xml", "comment_first.xml", "not_xml.txt", "wrong_root.xml"}) {
        SCOPED_TRACE(file);
        OleVariant response("kept");
        EXPECT_EQ(Send(Fixture(std::string("requests/") + file), folder.string(), response), 0);
        EXPECT_EQ(response, OleVariant("kept"));
    }
    EXPECT_TRUE(TempFiles().empty());
    EXPECT_TRUE(Boxes->Boxes.empty());
    EXPECT_TRUE(PluginEvents().empty());
}

TEST_F(DispatchTest, BadInputNeverEscapes) {
    const fs::path folder = Root / "zaw";
    Install(folder, "NimDataZAW.DLL");
    std::string huge = MakeRequest("rfZAWTree");
    // The 10 MiB element goes in before the closing tag, so the request stays well-formed and is
    // unusual only in its size.
    huge.insert(huge.rfind("</NIMProcess>"), "<Blob>" + std::string(10 * 1024 * 1024, 'y') + "</Blob>");
    // The empty variant and the two numbers hold no request, and "rf" with 298 letters makes a
    // 300-character name that matches no function. The huge request is expected to succeed, since
    // size alone is no reason to refuse it.
    const std::pair<OleVariant, int32_t> cases[] = {
        {OleVariant(), 0},
        {OleVariant(12345), 0},
        {OleVariant(2.5), 0},
        {OleVariant(MakeRequest("rf" + std::string(298, 'Z'))), 0},
        {OleVariant(huge), 1},
    };
    for (const auto& [request, expected] : cases) {
        OleVariant response;
        EXPECT_EQ(Server.ProcessRequest(Client, 0, request, response, folder.string()), expected);
        if (expected) {
            // The plug-in reports the full length, so the request reached it uncut.
            EXPECT_EQ(Answer(response, "RequestLength"), std::to_string(huge.size()));
        }
    }
    // A Path variant that is no string is converted to its text, a relative folder here.
    OleVariant response;
    EXPECT_EQ(Server.ProcessRequest(Client, 0, MakeRequest("rfZAWTree"), response, OleVariant(7)), 0);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                              "Path \"7\" refused: it must be empty or an absolute folder shorter than 4096 bytes"}));
}

TEST_F(DispatchTest, PathThatIsRelativeOrTooLongIsRefusedBeforeAnyLookup) {
    // The library lies where the relative folder would find it from the working folder.
    Install(Root / "zaw", "NimDataZAW.DLL");
    const fs::path cwd = fs::current_path();
    // From here "zaw" names a real folder holding the library, so only the check on the path can
    // stop the relative cases.
    fs::current_path(Root);
    std::string climb;
    for (int i = 0; i < 300'000; ++i) climb += "../";
    // Going up from the file system root stays there, so the 900,000 characters of "../" would
    // still lead to the real folder. The path is refused for its length and not because nothing
    // lies there.
    const std::string tooLong = Root.string() + "/" + climb + Root.relative_path().string() + "/zaw";
    struct Case {
        const char* What;
        std::string Path;
        // The path as the box shows it: complete when short, otherwise its first 200 bytes and
        // three dots.
        std::string Shown;
    };
    const Case cases[] = {
        {"relative", "zaw", "zaw"},
        {"relative with dots", "./zaw/../zaw", "./zaw/../zaw"},
        {"longer than the path limit", tooLong, tooLong.substr(0, 200) + "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // ProcessInformation and ProcessRequest must refuse the path in the same way and with the
        // same text.
        for (bool information : {false, true}) {
            Boxes->Boxes.clear();
            OleVariant response("kept");
            const std::string request = MakeRequest("rfZAWTree", "1");
            EXPECT_EQ(information ? Server.ProcessInformation(Client, request, response, c.Path)
                                  : Server.ProcessRequest(Client, 0, request, response, c.Path),
                      0);
            EXPECT_EQ(response, OleVariant("kept"));
            EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Path \"" + c.Shown +
                                                            "\" refused: it must be empty or an absolute folder "
                                                            "shorter than 4096 bytes"}));
        }
    }
    // The working folder belongs to the whole process, so it is put back before later tests run.
    // The loop uses only EXPECT, so a failed check does not skip this.
    fs::current_path(cwd);
    EXPECT_TRUE(PluginEvents().empty());
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(DispatchTest, LibraryGetsTheCallersWindowUnlessTheServerHasItsOwn) {
    const fs::path folder = Root / "zaw";
    Install(folder, "NimDataZAW.DLL");
    OleVariant response;
    // A handle set this way does not count as the server's own window, so the caller's 0x1234
    // takes its place during the call.
    Application().SetHandle(11);
    ASSERT_EQ(Send(MakeRequest("rfZAWTree"), folder.string(), response, 0x1234), 1);
    EXPECT_EQ(Application().Handle(), 11);  // restored after the call
    // With no window from the caller, the active window is handed over instead.
    Application().SetActiveWindow(77);
    ASSERT_EQ(Send(MakeRequest("rfZAWTree"), folder.string(), response, 0), 1);
    // CreateHandle gives the server a window of its own, which then wins over whatever the caller
    // passes, here -5.
    Application().CreateHandle(99);
    ASSERT_EQ(Send(MakeRequest("rfZAWTree"), folder.string(), response, -5), 1);
    EXPECT_EQ(Application().Handle(), 99);
    auto log = PluginLog();
    // Entries 0 to 2 come from loading, initializing and registering, so the three requests are at
    // 3 to 5.
    ASSERT_EQ(log.size(), 6u);
    // 4660 is 0x1234 in decimal. The spaces around the text keep a longer number from matching.
    EXPECT_NE(log[3].find(" handle=4660 "), std::string::npos) << log[3];
    EXPECT_NE(log[4].find(" handle=77 "), std::string::npos) << log[4];
    EXPECT_NE(log[5].find(" handle=99 "), std::string::npos) << log[5];
}
