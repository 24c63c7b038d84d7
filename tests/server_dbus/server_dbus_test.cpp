/*
 * Runs the D-Bus server and its clients on a real session bus and judges them by exit codes,
 * output, files, process lifetimes and bus errors. Many tests have the bus start the server as a
 * process of its own and call it through the client factory classes or with raw messages. Two
 * tests host the class factory in this process instead, so that a nested event loop can run in the
 * middle of a client's call while the server's objects are watched. The test program also restarts
 * itself as a client to be killed, and exports a function that a test plug-in calls back.
 */
#include "bus_fixture.h"

#include "platform/registry.h"
#include "platform/test_locale.h"
#include "server/dbus/DBusClassFactory.h"
#include "server/dbus/DBusTypes.h"
#include "server/c_ClientManagement.h"
#include "server/dm_SiblingDlls.h"
#include "server/pf_Exports.h"

#include <signal.h>
#include <unistd.h>

#include <QDBusMessage>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusObjectPath>
#include <QVariantList>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Started by the tests with NIM_DBUS_TEST_HOLDER set: a client that creates an object, says
// "ready" and waits to be killed.
struct THolderClient {
    // Runs while the program's static objects are built, before main, so a restarted copy acts as
    // the client and does not get to the tests. Without the variable it returns at once and the
    // test program goes on as usual.
    THolderClient() {
        if (!std::getenv("NIM_DBUS_TEST_HOLDER")) return;
        // QCoreApplication keeps references to argc and argv, so both are locals that outlive app.
        int argc = 1;
        char name[] = "holder";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        try {
            std::shared_ptr<INimDataUi> object = CoNimDataUI3300::Create();
            TGUID uid;
            object->RegisterClient(uid, static_cast<int32_t>(::getpid()));
            std::printf("ready\n");
            // Standard output is a pipe here and therefore buffered; without the flush the word
            // would stay in the buffer during pause() and the parent would wait in vain.
            std::fflush(stdout);
            // pause() returns after a handled signal, hence the loop; the process is meant to end
            // by being killed, with its object still unreleased.
            for (;;) ::pause();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "holder: %s\n", e.what());
        }
        // Reached after an exception. _Exit leaves without running main, so a holder that failed
        // does not go on to run the test suite a second time.
        std::_Exit(1);
    }
} HolderClient;

// A file that cannot be opened reads as an empty string, so a comparison with expected text
// reports it.
std::string ReadFile(const std::string& name) {
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Ends with a separator so that subkey names can be appended directly; where a message names the
// key itself, the tests cut the last character off.
const std::string ClassKey = "CLSID\\{59822965-BDD2-4E12-9BC5-411B7B8BBB30}\\";

// A client registers for its own process.
const int32_t OwnPid = static_cast<int32_t>(::getpid());

TEST_F(BusTest, RegistrationSwitchesWriteAndRemoveServiceFileAndRegistryKeys) {
    // One full round of registering and unregistering is run for each pair. A round must leave
    // nothing behind, or the next one would not start from an unregistered state. The last pair
    // mixes prefixes and letter case on purpose.
    const std::pair<const char*, const char*> spellings[] = {
        {"--regserver", "--unregserver"}, {"/regserver", "/unregserver"}, {"-regserver", "-unregserver"},
        {"/RegServer", "-UnregServer"}};
    const std::string serviceFile = ServiceFileName(ServedClass);
    EXPECT_EQ(serviceFile, std::string(std::getenv("XDG_DATA_HOME")) + "/dbus-1/services/NimDataUi.NimDataUI3300.service");
    for (const auto& [reg, unreg] : spellings) {
        SCOPED_TRACE(reg);
        QString said;
        ASSERT_EQ(RunServer({reg}, QProcessEnvironment::systemEnvironment(), nullptr, &said), 0);
        EXPECT_EQ(said.toStdString(), "wrote the service file " + serviceFile + " (Exec=" + ServerExe +
                                          " --automation)\nwrote the registry keys HKEY_CLASSES_ROOT\\" + ClassKey +
                                          "LocalServer32, ProgID and Version to " + TRegistry().FileName() + "\n");
        EXPECT_EQ(ReadFile(serviceFile),
                  "[D-BUS Service]\nName=NimDataUi.NimDataUI3300\nExec=" + ServerExe + " --automation\n");
        TRegistry classes(TRegistryRoot::HKEY_CLASSES_ROOT);
        EXPECT_EQ(classes.ReadString(ClassKey + "LocalServer32"), ServerExe);
        EXPECT_EQ(classes.ReadString(ClassKey + "ProgID"), "NimDataUi.NimDataUI3300");
        EXPECT_EQ(classes.ReadString(ClassKey + "Version"), "1.0");
        // The switches do their work and exit without taking the class's bus name.
        EXPECT_EQ(ServerPid(), 0u) << "registration does not leave a server running";

        ASSERT_EQ(RunServer({unreg}, QProcessEnvironment::systemEnvironment(), nullptr, &said), 0);
        EXPECT_EQ(said.toStdString(), "removed the service file " + serviceFile +
                                          "\nremoved the registry key HKEY_CLASSES_ROOT\\" +
                                          ClassKey.substr(0, ClassKey.size() - 1) + " from " +
                                          TRegistry().FileName() + "\n");
        EXPECT_FALSE(fs::exists(serviceFile));
        EXPECT_FALSE(classes.KeyExists(ClassKey));
        EXPECT_FALSE(classes.KeyExists("CLSID")) << "the keys it emptied go too";
        // The store file outlives its last key and keeps its header line, whereas the lock file
        // beside it must be gone.
        EXPECT_TRUE(ReadFile(classes.FileName()).starts_with("Windows Registry Editor Version 5.00\n\n"));
        EXPECT_FALSE(fs::exists(classes.FileName() + ".lock"));
    }
    QString said;
    // The loop's last round has already unregistered, so this call meets neither the service file
    // nor the key. Both lines of output change from "removed" to "found no", and the status stays
    // 0.
    EXPECT_EQ(RunServer({"--unregserver"}, QProcessEnvironment::systemEnvironment(), nullptr, &said), 0)
        << "unregistering what isn't registered is no failure";
    EXPECT_EQ(said.toStdString(), "found no service file " + serviceFile +
                                      "\nfound no registry key HKEY_CLASSES_ROOT\\" +
                                      ClassKey.substr(0, ClassKey.size() - 1) + " in " + TRegistry().FileName() + "\n");
}

// A request file the client cannot read is no wrong usage: it is named with the reason, without the
// usage text, and nothing reaches the server.
TEST_F(BusTest, ClientNamesARequestFileItCannotReadWithoutTheUsage) {
    const fs::path temp = std::getenv("NIM_TEMP_DIR");
    // Two different failures: the first file does not exist, the second path is a folder. On Linux
    // a folder can be opened for reading and fails at the first read, so checking the opening
    // alone would not catch it.
    for (const fs::path& file : {temp / "missing.xml", temp}) {
        SCOPED_TRACE(file.string());
        QProcess p;
        p.start(QString(NIM_BINARY_DIR) + "/examples/nimdataui_client", {QString::fromStdString(file.string())});
        ASSERT_TRUE(p.waitForFinished(10'000));
        const std::string err = p.readAllStandardError().toStdString();
        EXPECT_EQ(p.exitCode(), 1) << err;
        EXPECT_NE(err.find("cannot read the request file " + file.string() + ": "), std::string::npos) << err;
        EXPECT_EQ(err.find("usage: "), std::string::npos) << err;
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    }
    EXPECT_EQ(ServerPid(), 0u) << "no server was started";
}

// On a machine without a desktop there is no session bus: the client says so in one line that
// names it and the way to get one, with status 1, and starts no server.
TEST_F(BusTest, ClientWithoutASessionBusSaysHowToGetOne) {
    // The server is registered although it can't be reached, so a missing registration is ruled
    // out as the reason for the message.
    RegisterServer();
    const fs::path temp = std::getenv("NIM_TEMP_DIR");
    std::ofstream(temp / "request.xml") << "<NIMRequest/>";
    fs::create_directories(temp / "no-bus");  // a runtime folder without a bus socket
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Closes the ways by which a client finds a session bus: the address variable is empty, the
    // runtime folder has no bus socket, and without DISPLAY no bus can be launched for an X
    // session.
    env.insert("DBUS_SESSION_BUS_ADDRESS", "");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((temp / "no-bus").string()));
    env.remove("DISPLAY");
    QProcess p;
    p.setProcessEnvironment(env);
    const QString client = QString(NIM_BINARY_DIR) + "/examples/nimdataui_client";
    p.start(client, {QString::fromStdString((temp / "request.xml").string())});
    ASSERT_TRUE(p.waitForFinished(10'000));
    const std::string err = p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitCode(), 1) << err;
    EXPECT_TRUE(err.starts_with("nimdataui_client: no D-Bus session bus (")) << err;
    EXPECT_NE(err.find("dbus-run-session"), std::string::npos) << err;
    EXPECT_NE(err.find("NimDataUiCom --regserver"), std::string::npos) << err;
    // Counting the line breaks holds the message to one line, whatever its middle part says.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    EXPECT_EQ(ServerPid(), 0u) << "no server was started";
}

// On a bus where no server is registered the client says, in one line, how to register one.
TEST_F(BusTest, ClientOnABusWithoutARegisteredServerSaysHowToRegisterOne) {
    const fs::path request = fs::path(std::getenv("NIM_TEMP_DIR")) / "request.xml";
    std::ofstream(request) << "<NIMRequest/>";
    QProcess p;
    // RegisterServer is not called in this test, so the bus itself answers ServiceUnknown; the
    // client has to complete that error with the advice.
    p.start(QString(NIM_BINARY_DIR) + "/examples/nimdataui_client", {QString::fromStdString(request.string())});
    ASSERT_TRUE(p.waitForFinished(10'000));
    const std::string err = p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitCode(), 1) << err;
    EXPECT_TRUE(err.starts_with("nimdataui_client: ")) << err;
    EXPECT_NE(err.find("(org.freedesktop.DBus.Error.ServiceUnknown): no server is registered for this bus; register one "
                       "with NimDataUiCom --regserver"),
              std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(ServerPid(), 0u);
}

// The client's Qt application takes the C library's locale from the environment; the version it
// shows keeps its point under a German one.
TEST_F(BusTest, ClientShowsTheVersionWithItsPointUnderAGermanLocale) {
    testlocale::LocaleFolder& locales = testlocale::LocaleFolder::Instance();
    // Compile has to provide the locale in the test's own folder; where it can't, there is no
    // German number format to test and the test is skipped.
    if (!locales.Compile("de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale and no localedef";
    RegisterServer();
    const fs::path request = fs::path(std::getenv("NIM_TEMP_DIR")) / "request.xml";
    std::ofstream(request) << "<NIMRequest><NIMProcess><Function>rfBauteile</Function>"
                              "<Data NimbraVersion=\"3300.0\"/></NIMProcess></NIMRequest>";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LOCPATH makes the C library look for locales in that folder, and LC_ALL overrides LANG and
    // the single LC_ variables. Under this locale the decimal sign is a comma, so a version
    // printed with the locale's rules would read 2800,07.
    env.insert("LOCPATH", QString::fromStdString(locales.Path));
    env.insert("LC_ALL", "de_DE.UTF-8");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QString(NIM_BINARY_DIR) + "/examples/nimdataui_client", {QString::fromStdString(request.string())});
    ASSERT_TRUE(p.waitForFinished(20'000));
    const std::string err = p.readAllStandardError().toStdString();
    // The version line is what counts here; what becomes of the request is not looked at.
    EXPECT_NE(err.find("Version 2800.07, client {"), std::string::npos) << err;
}

TEST_F(BusTest, HelpIsTheUsageOnStandardOutputWithStatusZero) {
    const QString client = QString(NIM_BINARY_DIR) + "/examples/nimdataui_client";
    // Both programs and several spellings are tried. In the third row help stands next to a
    // registration switch and has to win, which the check after the loop confirms by the missing
    // service file.
    for (const auto& [program, args] : std::vector<std::pair<QString, QStringList>>{
             {QString::fromStdString(ServerExe), {"--help"}},
             {QString::fromStdString(ServerExe), {"/?"}},
             {QString::fromStdString(ServerExe), {"--regserver", "-h"}},
             {client, {"--help"}}}) {
        SCOPED_TRACE((program + " " + args.join(' ')).toStdString());
        QProcess p;
        p.start(program, args);
        ASSERT_TRUE(p.waitForFinished(10'000));
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(p.readAllStandardOutput().startsWith("usage: "));
        EXPECT_TRUE(p.readAllStandardError().isEmpty());
    }
    EXPECT_FALSE(fs::exists(ServiceFileName(ServedClass))) << "help registers nothing";
}

TEST_F(BusTest, ClientThatGetsZeroSaysWhereTheServerWroteItsReasonOrThatItGaveNone) {
    RegisterServer();
    // For the first function the server has a reason to report, the unknown version 9999.0, and
    // the client points to the server's standard error. For the other two it answers 0 without a
    // word, so the client has to name the cause itself: no plug-in for the function, or no known
    // function.
    const struct {
        const char* Function;
        const char* Says;
    } cases[] = {
        {"rfPositionen", "writes it to its standard error"},
        {"rfBauteile", "The server gave no reason: no plug-in serves the function rfBauteile."},
        {"rfGibtEsNicht", "The server gave no reason: the request names no function it knows."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Function);
        const fs::path request = fs::path(std::getenv("NIM_TEMP_DIR")) / "request.xml";
        // Opening the stream truncates the file, so each round replaces the request of the one
        // before.
        std::ofstream(request) << "<NIMRequest><NIMProcess><Function>" << c.Function
                               << "</Function><Data NimbraVersion=\"9999.0\"/></NIMProcess></NIMRequest>";
        QProcess p;
        p.start(QString(NIM_BINARY_DIR) + "/examples/nimdataui_client", {QString::fromStdString(request.string())});
        ASSERT_TRUE(p.waitForFinished(20'000));
        const std::string err = p.readAllStandardError().toStdString();
        EXPECT_EQ(p.exitCode(), 1) << err;
        EXPECT_NE(err.find("ProcessRequest -> 0"), std::string::npos) << err;
        EXPECT_NE(err.find(c.Says), std::string::npos) << err;
    }
}

TEST(StartMode, EveryArgumentIsCheckedAndRegistrationWinsOverAutomation) {
    // The table fixes the order of precedence. An unknown argument leads to the usage wherever it
    // stands, and so do both registration switches together, while the same switch given twice is
    // accepted. Registering or unregistering beats automation. A switch may begin with --, - or /
    // in any letter case, but "regserver" without a prefix is an unknown argument.
    const struct {
        std::vector<const char*> args;
        TStartMode mode;
    } cases[] = {
        {{}, TStartMode::smStandalone},
        {{"file.xml", "--verbose"}, TStartMode::smUsage},
        {{"--help"}, TStartMode::smHelp},
        {{"/?"}, TStartMode::smHelp},
        {{"--automation", "file.xml"}, TStartMode::smUsage},
        {{"--regserver", "--help"}, TStartMode::smHelp},
        {{"--regserver", "--bogus"}, TStartMode::smUsage},
        {{"--bogus", "--regserver"}, TStartMode::smUsage},
        {{"--regserver", "--unregserver"}, TStartMode::smUsage},
        {{"--regserver", "/regserver"}, TStartMode::smRegServer},
        {{"--automation"}, TStartMode::smAutomation},
        {{"-Embedding"}, TStartMode::smAutomation},
        {{"/AUTOMATION"}, TStartMode::smAutomation},
        {{"-regserver"}, TStartMode::smRegServer},
        {{"/UnRegServer"}, TStartMode::smUnregServer},
        {{"--automation", "--regserver"}, TStartMode::smRegServer},
        {{"-embedding", "/unregserver"}, TStartMode::smUnregServer},
        {{"regserver"}, TStartMode::smUsage},
    };
    for (const auto& c : cases) {
        // The first element is the program name, as in main. With an empty argument list the count
        // is therefore 1, and the expected mode is the standalone one.
        std::vector<const char*> argv{"NimDataUiCom"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
        EXPECT_EQ(StartModeFromCommandLine(static_cast<int>(argv.size()), argv.data()), c.mode);
    }
}

TEST_F(BusTest, RegistrationThatCannotWriteFailsWithMessage) {
    // A regular file placed where a folder is needed makes writing fail for any user, even one
    // whom permissions don't stop.
    const std::string blocker = std::string(std::getenv("NIM_TEMP_DIR")) + "/not-a-folder";
    std::ofstream(blocker) << "x";
    for (const char* var : {"XDG_DATA_HOME", "NIM_REGISTRY_FILE"}) {
        SCOPED_TRACE(var);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // XDG_DATA_HOME gets the file itself as its folder, so the service file can't be written.
        // NIM_REGISTRY_FILE names a store below the file, so the registry can't. The loop covers
        // one failing half of the registration at a time.
        env.insert(var, QString::fromStdString(blocker + (std::string(var) == "NIM_REGISTRY_FILE" ? "/r.reg" : "")));
        QString err;
        EXPECT_EQ(RunServer({"--regserver"}, env, &err), 1);
        EXPECT_TRUE(err.contains("registration failed")) << err.toStdString();
        EXPECT_TRUE(err.contains("not-a-folder")) << err.toStdString();
    }
    fs::remove(blocker);
}

TEST_F(BusTest, StartedByHandWithoutADisplayEndsWithAMessage) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: a test environment may set it to a platform such as offscreen, and
    // then Qt would start without a display.
    for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(var);
    QString err;
    EXPECT_EQ(RunServer({}, env, &err), 1);
    EXPECT_TRUE(err.contains("no display")) << err.toStdString();
}

TEST_F(BusTest, ASecondServerSaysWhichProcessHoldsTheName) {
    RegisterServer();
    // Creating the object makes the bus start the registered server, which then owns the name.
    // Holding the object keeps that server alive while the second one is tried.
    std::shared_ptr<INimDataUi> object = CoNimDataUI3300::Create();
    const uint pid = ServerPid();
    ASSERT_NE(pid, 0u);
    QString err;
    EXPECT_EQ(RunServer({"--automation"}, QProcessEnvironment::systemEnvironment(), &err), 1);
    // The message gives the executable's path with links resolved, so the expected path goes
    // through canonical() first.
    EXPECT_TRUE(err.contains("is taken by process " + QString::number(pid) + " (" +
                             QString::fromStdString(fs::canonical(ServerExe).string()) + ")"))
        << err.toStdString();
    EXPECT_EQ(ServerPid(), pid) << "the first server keeps the name";
}

TEST_F(BusTest, FirstCallStartsTheRegisteredServerWhichAnswersAndEndsWithTheLastRelease) {
    RegisterServer();
    ASSERT_EQ(ServerPid(), 0u);
    std::shared_ptr<INimDataUi> object = CoNimDataUI3300::Create();
    const uint pid = ServerPid();
    ASSERT_NE(pid, 0u);
    // The object is served by another process, not by a server inside the test.
    EXPECT_NE(pid, static_cast<uint>(::getpid()));

    // A D-Bus double carries all 64 bits, so an exact comparison is right here.
    EXPECT_EQ(object->Version(), 2800.07);

    TGUID first, again;
    EXPECT_EQ(object->RegisterClient(first, OwnPid), 1);
    EXPECT_EQ(object->RegisterClient(again, OwnPid), 1);
    EXPECT_FALSE(IsNullGuid(first));
    EXPECT_EQ(first, again) << "the same process id gets the same client id";
    // Registrations of the same process are not counted: the id was handed out twice, yet one call
    // ends it, and the next call finds no such client and answers 0. The null id gets the same
    // answer.
    EXPECT_EQ(object->UnRegisterClient(first), 1);
    EXPECT_EQ(object->UnRegisterClient(first), 0);
    EXPECT_EQ(object->UnRegisterClient(GUID_NULL), 0);
    OleVariant response("untouched");
    // The id was unregistered above, so the server refuses with 0 and hands the response back as
    // it came.
    EXPECT_EQ(object->ProcessRequest(first, 0, OleVariant("<NIMRequest/>"), response, OleVariant()), 0);
    EXPECT_EQ(response, OleVariant("untouched")) << "an unknown client id leaves the response";

    object.reset();
    EXPECT_TRUE(WaitUntil([&] { return !ProcessAlive(pid); })) << "the server ends with its last object";
    EXPECT_EQ(ServerPid(), 0u);
}

TEST_F(BusTest, TwoClientsShareOneServerAndItsClientRegistry) {
    RegisterServer();
    // A second connection to the same bus, reached as a remote machine: a client of its own.
    TRegistry(TRegistryRoot::HKEY_LOCAL_MACHINE)
        .WriteString(RemoteBusKey, "second-client", std::getenv("DBUS_SESSION_BUS_ADDRESS"));
    std::shared_ptr<INimDataUi> a = CoNimDataUI3300::Create();
    const uint pid = ServerPid();
    // CreateRemote looks the machine name up below RemoteBusKey and connects to the bus address
    // stored there. The address is this very bus, so both objects reach one server over two
    // connections.
    std::shared_ptr<INimDataUi> b = CoNimDataUI3300::CreateRemote("second-client");
    EXPECT_EQ(ServerPid(), pid) << "one server process serves both";

    TGUID viaA, viaB;
    ASSERT_EQ(a->RegisterClient(viaA, OwnPid), 1);
    ASSERT_EQ(b->RegisterClient(viaB, OwnPid), 1);
    // The id depends on the process id that registers and not on the connection, so both
    // connections are given the same one.
    EXPECT_EQ(viaA, viaB) << "all objects share the one client registry";
    // An id obtained through one object can be ended through another, provided the process behind
    // the connection is the same.
    EXPECT_EQ(b->UnRegisterClient(viaA), 1);

    a.reset();
    // The condition never holds, so this is a plain pause of 200 ms, time enough for a server that
    // wrongly ended with the first release to disappear.
    WaitUntil([] { return false; }, 200);
    EXPECT_TRUE(ProcessAlive(pid)) << "the other client's object keeps the server";
    EXPECT_EQ(b->Version(), 2800.07);
    b.reset();
    EXPECT_TRUE(WaitUntil([&] { return !ProcessAlive(pid); }));

    try {
        CoNimDataUI3300::CreateRemote("nowhere");
        FAIL() << "an unknown machine raises";
    } catch (const EOleSysError& e) {
        EXPECT_NE(std::string(e.what()).find("\"nowhere\" is unknown"), std::string::npos) << e.what();
    }
}

TEST_F(BusTest, RemoteMachineWhoseBusWasUnreachableIsReachedOnceItIsUp) {
    RegisterServer();
    const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(address.starts_with("unix:path=")) << address;
    // "unix:path=" has 10 characters. For "unix:path=/tmp/bus,guid=1f" the comma is at position
    // 18, so 8 characters from position 10 give "/tmp/bus". Without a comma, npos less 10 is still
    // a huge count and substr runs to the end of the address.
    const std::string socket = address.substr(10, address.find(',') - 10);
    const fs::path link = fs::path(std::getenv("NIM_TEMP_DIR")) / "remote-bus";
    fs::remove(link);
    // The link does not exist yet, so the stored address points nowhere and the first attempt must
    // fail.
    TRegistry(TRegistryRoot::HKEY_LOCAL_MACHINE).WriteString(RemoteBusKey, "later", "unix:path=" + link.string());

    try {
        CoNimDataUI3300::CreateRemote("later");
        FAIL() << "a bus that can't be reached raises";
    } catch (const EOleSysError& e) {
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    // Now the same address leads to the real bus. The second attempt uses the same machine name,
    // so it succeeds only if the failed connection was not kept for that name.
    fs::create_symlink(socket, link);
    std::shared_ptr<INimDataUi> object = CoNimDataUI3300::CreateRemote("later");
    EXPECT_EQ(object->Version(), 2800.07);
}

TEST_F(BusTest, ServerEndsWhenItsOnlyClientIsKilled) {
    RegisterServer();
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NIM_DBUS_TEST_HOLDER", "1");
    holder.setProcessEnvironment(env);
    // The test program starts itself; the variable in its environment makes THolderClient take
    // over before main.
    holder.start(QString::fromStdString(fs::read_symlink("/proc/self/exe").string()), {});
    // The word arrives after the object was created and the client registered, so from here on the
    // server has exactly the state the test needs. If the holder failed, its reason is shown.
    ASSERT_TRUE(holder.waitForReadyRead(10'000)) << holder.readAllStandardError().toStdString();
    ASSERT_EQ(holder.readAllStandardOutput().trimmed().toStdString(), "ready");
    const uint pid = ServerPid();
    ASSERT_NE(pid, 0u);

    ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
    // SIGKILL gives the holder no chance to release its object. All the server gets is the bus's
    // news that the connection is gone, and it must treat that as a release.
    holder.waitForFinished();
    EXPECT_TRUE(WaitUntil([&] { return !ProcessAlive(pid); })) << "the killed client's object counts as released";
}

TEST_F(BusTest, AutomationServerEndsWhenItsBusGoesAway) {
    // Its socket in the test's folder: the daemon is killed and cannot remove it.
    const fs::path socket = fs::path(std::getenv("NIM_TEMP_DIR")) / "doomed-bus";
    QProcess daemon;
    // A bus of the test's own, so it can be killed without harming the one the fixture uses. The
    // daemon stays in the foreground as a child process and prints its address to standard output;
    // reading that line gives both the address and the sign that it listens.
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1",
                                 QString::fromStdString("--address=unix:path=" + socket.string())});
    ASSERT_TRUE(daemon.waitForReadyRead(10'000)) << daemon.readAllStandardError().toStdString();
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    // The client classes reach this second bus by way of a machine name, as if it were remote.
    TRegistry(TRegistryRoot::HKEY_LOCAL_MACHINE).WriteString(RemoteBusKey, "doomed", address.toStdString());
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    server.setProcessEnvironment(env);
    server.start(QString::fromStdString(ServerExe), {"--automation"});
    std::shared_ptr<INimDataUi> object;
    // The server needs an unknown time to connect and take its name, and until then CreateRemote
    // raises. The attempt is repeated until one succeeds or WaitUntil gives up.
    ASSERT_TRUE(WaitUntil([&] {
        try {
            object = CoNimDataUI3300::CreateRemote("doomed");
            return true;
        } catch (const EOleSysError&) {
            return false;
        }
    }));
    EXPECT_EQ(object->Version(), 2800.07);

    // The object is still held at this point, so the server can't end because of a release; losing
    // the bus has to be reason enough.
    daemon.kill();
    daemon.waitForFinished();
    EXPECT_TRUE(server.waitForFinished(5'000)) << "a server without its bus has no clients left";
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    object.reset();
    // Cleanup for the case that the expectation above failed and the server is still running.
    if (server.state() != QProcess::NotRunning) {
        server.kill();
        server.waitForFinished();
    }
}

// The padding goes into an XML comment, so a request can be made as large as wanted without
// changing what it asks for. It must not contain "--", which a comment may not hold.
std::string ZawRequest(const std::string& padding = {}) {
    return "<?xml version=\"1.0\"?>\n<NIMRequest>\n  <NIMProcess>\n    <Function>rfZAWTree</Function>\n"
           "    <Data Debugmode=\"0\" NimbraVersion=\"3300.0\" MainFormHandle=\"0\"/>\n  </NIMProcess>\n<!--" +
           padding + "-->\n</NIMRequest>";
}

// The client hands a relative folder over as the absolute folder it names from the client's working
// folder; the example plug-in answers with the folder the server handed it.
TEST_F(BusTest, ClientHandsARelativeFolderOverAsTheAbsoluteOne) {
    const fs::path work = fs::path(std::getenv("NIM_TEMP_DIR")) / "client-work";
    fs::create_directories(work / "plugins");
    // The server picks the plug-in by this file name, so the example library is copied under it.
    fs::copy_file(NIM_EXAMPLE_PLUGIN, work / "plugins" / "NimDataZAW.DLL", fs::copy_options::overwrite_existing);
    std::ofstream(work / "request.xml") << ZawRequest();
    RegisterServer();
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(work.string()));
    // "elsewhere" does not exist, so the path can't be followed through the file system; the
    // client has to shorten it as text. From the working folder, "./elsewhere/../plugins" becomes
    // the plugins folder in it, which is what the plug-in reports back. A server started by the
    // bus has a working folder of its own and could not make sense of a relative path.
    p.start(QString(NIM_BINARY_DIR) + "/examples/nimdataui_client", {"request.xml", "./elsewhere/../plugins"});
    ASSERT_TRUE(p.waitForFinished(20'000));
    const std::string out = p.readAllStandardOutput().toStdString();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_NE(out.find("Function=\"rfZAWTree\" Folder=\"" + (work / "plugins").string() + "\""), std::string::npos) << out;
    // The overload with an error code keeps a failed cleanup from throwing out of the test.
    std::error_code ec;
    fs::remove_all(work, ec);
}

TEST_F(BusTest, RequestsOfAnySizeReachThePluginAndTheInventoryComesBack) {
    const fs::path folder = fs::path(std::getenv("NIM_TEMP_DIR")) / "plugins";
    fs::create_directories(folder);
    fs::copy_file(NIM_EXAMPLE_PLUGIN, folder / "NimDataZAW.DLL", fs::copy_options::overwrite_existing);
    // Servers the bus starts from now on log the plug-in's calls.
    const std::string log = (fs::path(std::getenv("NIM_TEMP_DIR")) / "plugin.log").string();
    // QtDBus can send this map type only after it has been registered.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage env = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "UpdateActivationEnvironment");
    env.setArguments({QVariant::fromValue(QMap<QString, QString>{{"NIM_EXAMPLE_PLUGIN_LOG", QString::fromStdString(log)}})});
    // The variable reaches only processes the bus starts later, so this call must succeed before
    // the object is created and the server starts.
    ASSERT_EQ(QDBusConnection::sessionBus().call(env).type(), QDBusMessage::ReplyMessage);
    RegisterServer();
    std::shared_ptr<INimDataUi> object = CoNimDataUI3300::Create();
    const uint pid = ServerPid();
    TGUID uid;
    ASSERT_EQ(object->RegisterClient(uid, OwnPid), 1);

    // 100 MB does not stall the connection: the small request after it still gets its answer.
    for (size_t padding : {size_t{0}, size_t{100'000'000}, size_t{10}}) {
        SCOPED_TRACE(padding);
        const std::string request = ZawRequest(std::string(padding, 'p'));
        OleVariant response;
        ASSERT_EQ(object->ProcessRequest(uid, 0, OleVariant(request), response, OleVariant(folder.string())), 1);
        // The plug-in reports the length of the request it received. Equality with request.size()
        // shows that nothing was cut off or added on the way, even at 100 MB.
        EXPECT_EQ(response.ToString(),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NIMResponse Library=\"NimDataZAW.DLL\" "
                  "Function=\"rfZAWTree\" Folder=\"" + folder.string() + "\" RequestLength=\"" +
                      std::to_string(request.size()) + "\"/>");
    }

    OleVariant inventory;
    EXPECT_EQ(object->ProcessInformation(uid, OleVariant(ZawRequest()), inventory, OleVariant(folder.string())), 1);
    EXPECT_NE(inventory.ToString().find("<Filename>" + (folder / "NimDataZAW.DLL").string() + "</Filename>"),
              std::string::npos)
        << inventory.ToString();

    // Released without unregistering: the server ends and unregisters the client from the plug-in
    // on its way out; the window handle that reached the plug-in is the server's own (none).
    object.reset();
    ASSERT_TRUE(WaitUntil([&] { return !ProcessAlive(pid); }));
    std::vector<std::string> events;
    std::istringstream lines(ReadFile(log));
    // "NimDataZAW.DLL " takes 15 characters, so the search for a blank from position 15 finds the
    // end of the event's name. A line such as "NimDataZAW.DLL process rfZAWTree handle=0" is cut
    // to "NimDataZAW.DLL process"; a line that ends with the event is kept whole.
    for (std::string line; std::getline(lines, line);) events.push_back(line.substr(0, line.find(' ', 15)));
    // One load and one registration serve three requests, so the library stays loaded between
    // them, and the inventory call adds no event. The client is unregistered before the library is
    // shut down and unloaded.
    const std::vector<std::string> expected = {
        "NimDataZAW.DLL load",         "NimDataZAW.DLL gdiplus-init", "NimDataZAW.DLL register",
        "NimDataZAW.DLL process",      "NimDataZAW.DLL process",      "NimDataZAW.DLL process",
        "NimDataZAW.DLL unregister",   "NimDataZAW.DLL gdiplus-final", "NimDataZAW.DLL unload"};
    EXPECT_EQ(events, expected) << ReadFile(log);
    EXPECT_NE(ReadFile(log).find("rfZAWTree handle=0 "), std::string::npos);
}

TEST_F(BusTest, InventoryAnswerCrossesTheBusBeginningWithItsDeclaration) {
    RegisterServer();
    // The bus's own monitor shows the bytes as they travel: a Qt receiver, such as the client
    // factory classes, would drop a leading byte-order mark before the caller saw it.
    QProcess monitor;
    monitor.start("dbus-monitor", {"--session", "type='method_return'"});
    // The monitor's first output shows that it is running; a call made earlier could pass unseen.
    ASSERT_TRUE(monitor.waitForReadyRead(10'000));
    std::shared_ptr<INimDataUi> object = CoNimDataUI3300::Create();
    TGUID uid;
    ASSERT_EQ(object->RegisterClient(uid, OwnPid), 1);
    OleVariant inventory;
    ASSERT_EQ(object->ProcessInformation(uid, OleVariant(ZawRequest()), inventory, OleVariant("")), 1);
    EXPECT_TRUE(inventory.ToString().starts_with("<?xml version=\"1.0\"?>\r\n<NIMDataUI>")) << inventory.ToString();
    QByteArray seen;
    // The monitor prints a string argument between quotes after the word "string". Finding the
    // quote directly before the declaration proves that no byte-order mark stands between them.
    const QByteArray declaration = "string \"<?xml version=\"1.0\"?>";
    EXPECT_TRUE(WaitUntil([&] {
        // Output arrives in pieces that can split the text, so they are gathered and the search
        // covers all that has come so far.
        seen += monitor.readAllStandardOutput();
        return seen.contains(declaration);
    })) << seen.right(2000).toStdString();
    monitor.kill();
    monitor.waitForFinished();
    EXPECT_EQ(object->UnRegisterClient(uid), 1);
}

TEST(DBusTypes, ALeadingByteOrderMarkOfAStringIsSentAsText) {
    const std::string marked = "\xEF\xBB\xBF<a/>";
    // The bytes EF BB BF must become the character U+FEFF in the string that is sent. A conversion
    // that takes them for a mere encoding mark would drop them, and 4 bytes would come back
    // instead of 7.
    const QByteArray sent = VariantToDBus(OleVariant(marked)).variant().toString().toUtf8();
    EXPECT_EQ(std::string(sent.constData(), static_cast<size_t>(sent.size())), marked);
}

TEST_F(BusTest, MessagesTooLargeForTheBusAreErrorsAndBothEndsStayOnIt) {
    const fs::path folder = fs::path(std::getenv("NIM_TEMP_DIR")) / "large";
    fs::create_directories(folder);
    // This plug-in's answer is larger than a bus message may be.
    fs::copy_file(NIM_LARGE_RESPONSE_PLUGIN, folder / "NimDataZAW.DLL", fs::copy_options::overwrite_existing);
    RegisterServer();
    std::shared_ptr<INimDataUi> object = CoNimDataUI3300::Create();
    const uint pid = ServerPid();
    TGUID uid;
    ASSERT_EQ(object->RegisterClient(uid, OwnPid), 1);

    OleVariant response("before");
    try {
        object->ProcessRequest(uid, 0, OleVariant(ZawRequest()), response, OleVariant(folder.string()));
        FAIL() << "an answer the bus can't carry is an error";
    } catch (const EOleSysError& e) {
        // The server has to turn its oversized answer into an error reply. Had it sent the answer,
        // the bus would have closed its connection, and the checks at the end would find another
        // server or none.
        EXPECT_EQ(e.ErrorName, "org.freedesktop.DBus.Error.LimitsExceeded") << e.what();
    }
    EXPECT_EQ(response, OleVariant("before"));
    // Nor is a request the bus can't carry sent: this client stays on the bus.
    const OleVariant huge(ZawRequest(std::string(size_t{1} << 27, 'p')));
    // Both methods that carry a request are tried, as each has to check the size before sending.
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        try {
            if (call == 0) {
                object->ProcessRequest(uid, 0, huge, response, OleVariant(folder.string()));
            } else {
                object->ProcessInformation(uid, huge, response, OleVariant(folder.string()));
            }
            FAIL() << "a request the bus can't carry is an error";
        } catch (const EOleSysError& e) {
            EXPECT_EQ(e.ErrorName, "org.freedesktop.DBus.Error.LimitsExceeded") << e.what();
        }
    }
    EXPECT_EQ(response, OleVariant("before"));
    EXPECT_EQ(ServerPid(), pid);
    EXPECT_EQ(object->Version(), 2800.07) << "the server is still on the bus";
    // The id is still known, so the client's connection has survived the refused calls.
    EXPECT_EQ(object->UnRegisterClient(uid), 1);
}

TEST_F(BusTest, InstalledServerRegistersItsInstalledPathAndServesTheInstalledPlugins) {
    const fs::path prefix = fs::path(std::getenv("NIM_TEMP_DIR")) / "prefix";
    QProcess install;
    // Installs the build tree into a private folder, so that the paths under test are those of an
    // installation.
    install.start(NIM_CMAKE_COMMAND, {"--install", NIM_BINARY_DIR, "--prefix", QString::fromStdString(prefix.string())});
    ASSERT_TRUE(install.waitForFinished(60'000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    const std::string server = (prefix / "lib/nimdataui/NimDataUiCom").string();
    QProcess reg;
    // The program is started by its path in bin, but the service file has to name the one in
    // lib/nimdataui, the folder that also holds the plug-ins.
    reg.start(QString::fromStdString((prefix / "bin/NimDataUiCom").string()), {"--regserver"});
    ASSERT_TRUE(reg.waitForFinished(10'000));
    ASSERT_EQ(reg.exitCode(), 0) << reg.readAllStandardError().toStdString();
    EXPECT_EQ(ReadFile(ServiceFileName(ServedClass)),
              "[D-BUS Service]\nName=NimDataUi.NimDataUI3300\nExec=" + server + " --automation\n");

    std::shared_ptr<INimDataUi> object = CoNimDataUI3300::Create();
    TGUID uid;
    ASSERT_EQ(object->RegisterClient(uid, OwnPid), 1);
    // An empty Path: the installed server's own folder, where the plug-ins lie.
    OleVariant response;
    ASSERT_EQ(object->ProcessRequest(uid, 0, OleVariant(ZawRequest()), response, OleVariant("")), 1);
    // The plug-in is found although it is told an empty folder: the path is passed on as the
    // client gave it, and the server's own folder is used just for the search.
    EXPECT_NE(response.ToString().find("Library=\"NimDataZAW.DLL\" Function=\"rfZAWTree\" Folder=\"\""),
              std::string::npos)
        << response.ToString();
    OleVariant inventory;
    ASSERT_EQ(object->ProcessInformation(uid, OleVariant(ZawRequest()), inventory, OleVariant("")), 1);
    // The inventory lists the server itself and the libraries beside it, with their installed
    // paths.
    EXPECT_NE(inventory.ToString().find("<Filename>" + server + "</Filename>"), std::string::npos) << inventory.ToString();
    EXPECT_NE(inventory.ToString().find("<Filename>" + (prefix / "lib/nimdataui/SQLNimRes.DLL").string() + "</Filename>"),
              std::string::npos);
    EXPECT_EQ(object->UnRegisterClient(uid), 1);
}

TEST_F(BusTest, StartedByHandTheServerServesAndOutlivesItsObjects) {
    QProcess server;
    server.start(QString::fromStdString(ServerExe), {});
    // Nothing is registered in this test, so the bus can't start a server of its own. Comparing
    // the process ids makes sure that the name belongs to the process started here.
    ASSERT_TRUE(WaitUntil([&] { return ServerPid() == static_cast<uint>(server.processId()); }));
    {
        std::shared_ptr<INimDataUi> object = CoNimDataUI3300::Create();
        EXPECT_EQ(object->Version(), 2800.07);
    }
    // A pause for the server to react to the release of its last object. With --automation that
    // would end it; started by hand it has to stay.
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(server.state(), QProcess::Running) << "started by hand, it ends only with its window";
    EXPECT_EQ(ServerPid(), static_cast<uint>(server.processId()));
    // terminate() sends SIGTERM, which the server has to answer by ending on its own.
    server.terminate();
    EXPECT_TRUE(server.waitForFinished(5'000));
}

// Every file below the private folders of the test's bus, with its size.
std::map<std::string, uintmax_t> FilesBelow(const fs::path& root) {
    std::map<std::string, uintmax_t> files;
    // Folders are left out, so creating an empty one makes no difference. Sizes are kept so that a
    // file that grows or shrinks is noticed as well as a new or a missing one.
    for (const auto& e : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied))
        if (e.is_regular_file()) files[e.path().string()] = e.file_size();
    return files;
}

TEST_F(BusTest, TheLibraryStartsWithoutAFileAndASigtermEndsTheServerInOrder) {
    // The parent folder takes in the temporary folder and its neighbours, so a file written beside
    // it is seen too.
    const fs::path root = fs::path(std::getenv("NIM_TEMP_DIR")).parent_path();
    const fs::path library = fs::path(std::getenv("NIM_TEMP_DIR")) / "library";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The library gets existing, writable folders for its data, so a file that fails to appear was
    // not merely prevented by a missing folder.
    for (const char* var : {"NIM_APPDATA_DIR", "NIM_LOCAL_APPDATA_DIR", "NIM_WINDOWS_DIR", "NIM_PERSONAL_DIR"}) {
        fs::create_directories(library / var);
        env.insert(var, QString::fromStdString((library / var).string()));
    }
    // A data environment the library would find: the product INI names a system path.
    fs::create_directories(library / "system/SYS");
    const fs::path nimIni = fs::path(std::getenv("NIM_COMMON_APPDATA_DIR")) / "brenmark/nimbra/nim.ini";
    fs::create_directories(nimIni.parent_path());
    std::ofstream(nimIni) << "[3300.0]\r\nSystemPath=" << (library / "system/").string() << "\r\n";
    // Taken after the last preparation, so that nim.ini and the folders' contents belong to the
    // starting state.
    const auto before = FilesBelow(root);

    QProcess server;
    server.setProcessEnvironment(env);
    server.start(QString::fromStdString(ServerExe), {"--automation"});
    ASSERT_TRUE(WaitUntil([&] { return ServerPid() == static_cast<uint>(server.processId()); }));
    EXPECT_EQ(FilesBelow(root), before) << "no database, settings or log file at start-up";

    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    // The signal was sent once the name was taken, when the server is up. A status of 0 below
    // shows that it left through its normal end.
    ASSERT_TRUE(server.waitForFinished(10'000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit) << "the signal ends the event loop, not the process";
    EXPECT_EQ(server.exitCode(), 0) << server.readAllStandardError().toStdString();
    EXPECT_EQ(ServerPid(), 0u);
    // Shutting down must not write anything either.
    EXPECT_EQ(FilesBelow(root), before);
}

TEST_F(BusTest, UnregisteredClassCannotBeActivated) {
    RegisterServer();
    // Registering first and then unregistering shows that the bus forgets a service it has known.
    // The second class in the loop is not registered in this test, and both must fail in the same
    // way.
    ASSERT_EQ(RunServer({"--unregserver"}), 0);
    for (auto create : {&CoNimDataUI3300::Create, &CoNimDataUI3400::Create}) {
        try {
            create();
            FAIL() << "creating an object of an unregistered class raises";
        } catch (const EOleSysError& e) {
            EXPECT_EQ(e.ErrorName, "org.freedesktop.DBus.Error.ServiceUnknown");
            EXPECT_FALSE(std::string(e.what()).empty());
        }
    }
    EXPECT_EQ(ServerPid(), 0u);
}

// Raw calls, as a client that doesn't use the factory classes could send them.
class RawCalls {
public:
    explicit RawCalls(QDBusConnection bus) : FBus(std::move(bus)) {}
    // waitForFinished blocks without running this process's event loop, so the class suits a
    // server in another process. An error comes back as an ordinary message, and the caller tells
    // the two apart by its type. The two minutes leave room for requests of 100 MB.
    QDBusMessage Call(const QString& path, const char* interface, const char* method, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(QString::fromStdString(ServedClass.ProgID()), path,
                                                        interface, method);
        m.setArguments(args);
        QDBusPendingCall call = FBus.asyncCall(m, 120'000);
        call.waitForFinished();
        return call.reply();
    }
    // Returns the new object's path, or an empty string if the factory answered with an error.
    QString Create() {
        QDBusMessage r = Call(ClassFactoryPath, ClassFactoryInterfaceName, "CreateInstance", {});
        return r.type() == QDBusMessage::ReplyMessage ? r.arguments().value(0).value<QDBusObjectPath>().path() : QString();
    }
    QDBusConnection FBus;
};

// Wraps a value as a D-Bus variant, the type the interface expects for request, response and path.
QVariant V(const QVariant& inner) { return QVariant::fromValue(QDBusVariant(inner)); }
// An empty array of variants is how an empty OleVariant is sent; an array with elements is
// refused, as the bad-input test shows.
QVariant Empty() { return V(QVariant::fromValue(QVariantList())); }

TEST_F(BusTest, AnObjectCreatedAsTheLastOneIsReleasedIsServed) {
    RegisterServer();
    RawCalls raw(QDBusConnection::sessionBus());
    const QString first = raw.Create();
    ASSERT_FALSE(first.isEmpty());
    const uint pid = ServerPid();

    // The release of the only object and the next creation on their way at once: the new object
    // lives on, in this server or in a new one.
    QDBusMessage release = QDBusMessage::createMethodCall(QString::fromStdString(ServedClass.ProgID()),
                                                          ClassFactoryPath, ClassFactoryInterfaceName,
                                                          "ReleaseInstance");
    release.setArguments({QVariant::fromValue(QDBusObjectPath(first))});
    QDBusMessage create = QDBusMessage::createMethodCall(QString::fromStdString(ServedClass.ProgID()),
                                                         ClassFactoryPath, ClassFactoryInterfaceName,
                                                         "CreateInstance");
    // Both messages leave before the first answer is awaited. The creation can thus reach a server
    // that has just lost its last object and is about to end, which is the moment under test.
    QDBusPendingCall released = raw.FBus.asyncCall(release, 10'000);
    QDBusPendingCall created = raw.FBus.asyncCall(create, 10'000);
    released.waitForFinished();
    created.waitForFinished();
    ASSERT_FALSE(released.isError()) << released.error().message().toStdString();
    ASSERT_FALSE(created.isError()) << created.error().message().toStdString();
    // The reply names the connection that sent it. The later calls go to that connection and not
    // to the class's name, since after a change of servers the name could belong to another
    // process that doesn't know the object.
    const QString owner = created.reply().service();
    const QString second = created.reply().arguments().value(0).value<QDBusObjectPath>().path();

    // A server that had wrongly decided to end would be gone after this pause, and the call below
    // would fail.
    WaitUntil([] { return false; }, 300);
    QDBusMessage version = QDBusMessage::createMethodCall(owner, second, NimDataUiInterfaceName, "Version");
    QDBusMessage answer = raw.FBus.call(version, QDBus::Block, 10'000);
    ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
    EXPECT_EQ(answer.arguments().value(0).toDouble(), 2800.07);

    QDBusMessage last = QDBusMessage::createMethodCall(owner, ClassFactoryPath, ClassFactoryInterfaceName,
                                                       "ReleaseInstance");
    last.setArguments({QVariant::fromValue(QDBusObjectPath(second))});
    EXPECT_EQ(raw.FBus.call(last, QDBus::Block, 10'000).type(), QDBusMessage::ReplyMessage);
    // The object may have been made by the first server or by a successor, so both are checked:
    // the first process is gone and nobody holds the name.
    EXPECT_TRUE(WaitUntil([&] { return !ProcessAlive(pid) && ServerPid() == 0; })) << "servers end with their objects";
}

// A modal loop, as a message box or a plug-in's window runs one, until `done` holds.
void RunModalLoop(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    // The condition is polled from a timer inside the loop, so bus messages are handled between
    // two polls and the condition itself may make calls and wait for them.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(5);
    loop.exec();
}

// A message box whose modal loop runs until `whileOpen` is done with it, as a user would let it.
class TModalPresenter : public IMessagePresenter {
public:
    // Runs on the server's stack, in the middle of the client's call, and comes back with OK once
    // WhileOpen has returned true. The text is recorded first.
    int Show(const TMessageBox& box) override {
        Texts.push_back(box.Text);
        RunModalLoop(WhileOpen);
        return IDOK;
    }
    std::function<bool()> WhileOpen;
    std::vector<std::string> Texts;
};

// The loop the nested-loop plug-in lets its host run on one of its events ("process",
// "unregister"); calls nested in it return at once.
struct TPluginLoop {
    std::string On;
    std::function<bool()> WhileOpen;
    // Number of loops now open. Above 0, a plug-in call made from inside the loop returns without
    // opening another one.
    int Depth = 0;
} PluginLoop;

TEST_F(BusTest, ObjectReleasedDuringItsOwnCallLivesUntilTheCallReturns) {
    // The server in this process, its client on a connection of its own that leaves the bus while
    // the server shows a message box in the middle of the client's call.
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The factory is addressed through this connection's unique name, so the class's own name need
    // not be taken.
    TDBusClassFactory factory(bus);
    ASSERT_TRUE(factory.Register());
    // An optional, so that the test can give up its reference to the connection in the middle of
    // the call; an open reference would keep the connection on the bus.
    std::optional<QDBusConnection> client =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "leaving-client");
    // Calls have to be asynchronous: the server answers on this same thread, so a blocking call
    // would wait for a reply that can't be produced. WaitUntil runs the events in the meantime.
    const auto call = [&](const QString& path, const char* interface, const char* method, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(bus.baseService(), path, interface, method);
        m.setArguments(args);
        return client->asyncCall(m, 10'000);
    };
    QDBusPendingCall created = call(ClassFactoryPath, ClassFactoryInterfaceName, "CreateInstance", {});
    ASSERT_TRUE(WaitUntil([&] { return created.isFinished(); }));
    const QString path = created.reply().arguments().value(0).value<QDBusObjectPath>().path();
    // A QPointer turns null when its object is deleted, which lets the test see the end of the
    // object without keeping it alive.
    QPointer<QObject> object = bus.objectRegisteredAt(path);
    ASSERT_FALSE(object.isNull());
    QDBusPendingCall registered = call(path, NimDataUiInterfaceName, "RegisterClient", {QByteArray(16, '\0'), OwnPid});
    ASSERT_TRUE(WaitUntil([&] { return registered.isFinished(); }));
    // The first value of the answer is the method's result, the second the GUID, which is sent
    // empty and comes back filled in.
    const QByteArray uid = registered.reply().arguments().value(1).toByteArray();

    auto presenter = std::make_shared<TModalPresenter>();
    bool aliveAfterRelease = false;
    QElapsedTimer open;
    presenter->WhileOpen = [&] {
        // On the first poll the client leaves the bus while its request is still running; later
        // polls find the optional empty and skip this.
        if (client) {
            client.reset();
            QDBusConnection::disconnectFromBus("leaving-client");
            open.start();
        }
        // Keeps the box open until the factory no longer counts the object, which takes the bus's
        // news of the lost connection to arrive in this nested loop. After 5 seconds it gives up,
        // so a failing server can't hang the test.
        if (factory.ObjectCount() != 0 && open.elapsed() < 5'000) return false;
        // Released; the loop goes on a little, as a box stays open until it is answered.
        WaitUntil([] { return false; }, 50);
        // The factory has let go of the object, but its method is still on the stack below this
        // loop. Deleting it now would have the call return into freed memory.
        aliveAfterRelease = !object.isNull();
        return true;
    };
    SetMessagePresenter(presenter);
    const QString request = QString::fromStdString(
        "<?xml version=\"1.0\"?><NIMRequest><NIMProcess><Function>rfPositionen</Function>"
        "<Data Debugmode=\"0\" NimbraVersion=\"9999.0\" MainFormHandle=\"0\"/></NIMProcess></NIMRequest>");
    // The answer is dropped, as the client that would receive it has left by then. No program of
    // version 9999.0 is found, and the server reports that in the message box.
    call(path, NimDataUiInterfaceName, "ProcessRequest", {uid, 0, V(request), Empty(), Empty()});
    // The call runs on this thread inside WaitUntil, so the condition is looked at again after the
    // box has closed, when aliveAfterRelease has its value.
    ASSERT_TRUE(WaitUntil([&] { return !presenter->Texts.empty(); }));
    EXPECT_EQ(presenter->Texts, std::vector<std::string>{"Nimbra in Version 9999.0 nicht gefunden"});
    EXPECT_TRUE(aliveAfterRelease) << "an object in a call is not deleted under it";
    EXPECT_TRUE(WaitUntil([&] { return object.isNull(); })) << "and goes once the call has returned";
    // The registration belongs to the process-wide client collection and outlives the object.
    // Removed here, it can't show up in a later test.
    ExportUnRegisterClient(*GuidFromDBus(uid));
}

// The server in this process under the class's name, and its client on a connection of its own.
class THostileRig {
public:
    THostileRig()
        : Bus(QDBusConnection::sessionBus()),
          Factory(Bus),
          Client(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "hostile-client")) {
        // Googletest's fatal assertions can't be used in a constructor, so the outcome is kept in
        // Serving and checked by the test.
        Serving = Factory.Register() && Bus.registerService(QString::fromStdString(ServedClass.ProgID()));
        // The object is created over Client, which makes that connection its owner; calls from
        // another one would be refused.
        Path = Wait(Call(ClassFactoryPath, ClassFactoryInterfaceName, "CreateInstance", {}))
                   .arguments()
                   .value(0)
                   .value<QDBusObjectPath>()
                   .path();
        Folder = fs::path(std::getenv("NIM_TEMP_DIR")) / "hostile";
    }
    // The next case builds a new rig in the same process, so nothing may remain: the class's name
    // is given back, the named connection is closed so that the same name opens a new one, and
    // clients left by the case are dropped. The folder goes last, after the clients that use
    // libraries in it.
    ~THostileRig() {
        Bus.unregisterService(QString::fromStdString(ServedClass.ProgID()));
        QDBusConnection::disconnectFromBus("hostile-client");
        FreeClientCollection();
        fs::remove_all(Folder);
    }

    QDBusPendingCall Call(const QString& path, const char* interface, const char* method, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(Bus.baseService(), path, interface, method);
        m.setArguments(args);
        return Client.asyncCall(m, 20'000);
    }
    QDBusPendingCall Object(const char* method, const QVariantList& args) {
        return Call(Path, NimDataUiInterfaceName, method, args);
    }
    // Keeps events running while it waits, because the server that has to answer lives on this
    // thread. It therefore also works inside a nested loop. If time runs out, what it returns is
    // no reply, and ResultOf makes -1 of it.
    static QDBusMessage Wait(QDBusPendingCall call) {
        WaitUntil([&] { return call.isFinished(); }, 20'000);
        return call.reply();
    }
    // By default it registers this process, the one the server accepts from this connection. After
    // an error the result is an empty array.
    QByteArray Register(int32_t pid = OwnPid) {
        return Wait(Object("RegisterClient", {QByteArray(16, '\0'), pid})).arguments().value(1).toByteArray();
    }
    // The name is taken below the rig's folder; one that was not installed, such as "missing",
    // makes loading the library fail.
    QDBusPendingCall Request(const QByteArray& uid, const std::string& folder) {
        return Object("ProcessRequest", {uid, 0, V(QString::fromStdString(ZawRequest())), Empty(),
                                         V(QString::fromStdString((Folder / folder).string()))});
    }
    // `plugin` as "NimDataZAW.DLL" in the subfolder `folder`.
    void Install(const std::string& folder, const char* plugin) {
        fs::create_directories(Folder / folder);
        fs::copy_file(plugin, Folder / folder / "NimDataZAW.DLL", fs::copy_options::overwrite_existing);
    }
    // The response is the second value of the answer and is packed in a variant of its own.
    std::string Answer(const QDBusMessage& reply) const {
        return reply.arguments().value(1).value<QDBusVariant>().variant().toString().toStdString();
    }

    QDBusConnection Bus;
    TDBusClassFactory Factory;
    QDBusConnection Client;
    bool Serving = false;
    QString Path;
    fs::path Folder;
    QByteArray Other;  // a second client id of a case
};

// An error or a missing reply gives -1, which keeps it apart from 0, the server's regular answer
// for a request it doesn't serve.
int ResultOf(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toInt() : -1;
}

// Clients that call while one of their calls waits in a nested event loop (a message box, a
// plug-in's window), and clients that act for another process.
TEST_F(BusTest, CallsDuringAnotherCallAndForOtherProcessesLeaveTheServerSound) {
    struct Case {
        const char* What;
        const char* LoopOn;  // "box", a plug-in event, or nullptr: no call is waiting
        // An ASSERT in here leaves just this function, so the loop below asks for fatal failures
        // after calling it.
        std::function<void(THostileRig&, QByteArray& uid)> Prepare;
        // Sends the call that will wait in the nested loop. It returns at once, and the loop opens
        // while the test waits for the answer.
        std::function<QDBusPendingCall(THostileRig&, const QByteArray& uid)> Start;
        // Runs once inside the loop (or alone); true when the loop may end.
        std::function<void(THostileRig&, const QByteArray& uid)> WhileOpen;
        std::function<void(THostileRig&, const QByteArray& uid, const QDBusMessage& started)> Check;
    };
    const Case cases[] = {
        {"the client unregisters while its request shows a load error", "box",
         [](THostileRig& rig, QByteArray& uid) {
             rig.Install("a", NIM_EXAMPLE_PLUGIN);
             uid = rig.Register();
             // A first successful request loads the library for this client. The one that follows
             // names a folder without a library, and the resulting error box is the nested loop of
             // this case.
             ASSERT_EQ(ResultOf(THostileRig::Wait(rig.Request(uid, "a"))), 1);
         },
         [](THostileRig& rig, const QByteArray& uid) { return rig.Request(uid, "missing"); },
         [](THostileRig& rig, const QByteArray& uid) {
             // The client's entry is removed while its own request is still on the stack beneath
             // the box.
             EXPECT_EQ(ResultOf(THostileRig::Wait(rig.Object("UnRegisterClient", {uid}))), 1);
             // The freed memory is likely taken by the next client, who uses the library.
             rig.Other = rig.Register();
             EXPECT_EQ(ResultOf(THostileRig::Wait(rig.Request(rig.Other, "a"))), 1);
         },
         [](THostileRig& rig, const QByteArray& uid, const QDBusMessage& started) {
             // Once the box closes, the interrupted request goes on without its client. It must
             // end with 0 and must not bring the entry back or disturb the one that took its
             // place.
             EXPECT_EQ(ResultOf(started), 0);
             EXPECT_EQ(ClientCollection().GetItemForUID(*GuidFromDBus(uid)), nullptr);
             const TClientCollectionItem* other = ClientCollection().GetItemForUID(*GuidFromDBus(rig.Other));
             ASSERT_NE(other, nullptr);
             EXPECT_NE(other->Bridge(TSiblingDll::ZAW), nullptr) << "the next client keeps its library";
         }},
        {"another request points the library at another folder while a call into it runs", "process",
         [](THostileRig& rig, QByteArray& uid) {
             // Two different libraries under the same file name: the one in "a" runs the nested
             // loop, the one in "b" answers at once.
             rig.Install("a", NIM_NESTED_LOOP_PLUGIN);
             rig.Install("b", NIM_EXAMPLE_PLUGIN);
             uid = rig.Register();
         },
         [](THostileRig& rig, const QByteArray& uid) { return rig.Request(uid, "a"); },
         [](THostileRig& rig, const QByteArray& uid) {
             // The same client asks for folder "b" while code from "a" is on the stack, so the
             // server has to switch libraries during a running call.
             const QDBusMessage other = THostileRig::Wait(rig.Request(uid, "b"));
             EXPECT_EQ(ResultOf(other), 1);
             EXPECT_NE(rig.Answer(other).find("Folder=\"" + (rig.Folder / "b").string() + "\""), std::string::npos)
                 << rig.Answer(other);
         },
         [](THostileRig& rig, const QByteArray&, const QDBusMessage& started) {
             EXPECT_EQ(ResultOf(started), 1);
             // The first call finishes in the library it began in, which must not be unloaded
             // before that: its answer names "a". The current library afterwards is the one from
             // "b", so the end of the older call doesn't undo the switch.
             EXPECT_EQ(rig.Answer(started), "answered from " + (rig.Folder / "a").string());
             ASSERT_NE(CurrentSiblingDll(TSiblingDll::ZAW), nullptr);
             EXPECT_EQ(CurrentSiblingDll(TSiblingDll::ZAW)->Path(), (rig.Folder / "b").string());
         }},
        {"a client registers while another one's unregistration waits in a library", "unregister",
         [](THostileRig& rig, QByteArray& uid) {
             rig.Install("a", NIM_NESTED_LOOP_PLUGIN);
             uid = rig.Register();
             // Without this request no library would be loaded, and unregistering would have
             // nothing to call into and wait for.
             ASSERT_EQ(ResultOf(THostileRig::Wait(rig.Request(uid, "a"))), 1);
         },
         [](THostileRig& rig, const QByteArray& uid) { return rig.Object("UnRegisterClient", {uid}); },
         [](THostileRig& rig, const QByteArray& uid) {
             // The same process would normally get its existing id back. That client is on its way
             // out, however, so handing its id out again would leave the newcomer with an id about
             // to vanish.
             const QByteArray again = rig.Register();
             EXPECT_EQ(again.size(), 16);
             EXPECT_NE(again, uid) << "the leaving client's id is not handed out again";
             EXPECT_NE(again, QByteArray(16, '\0'));
             EXPECT_EQ(ResultOf(THostileRig::Wait(rig.Request(uid, "a"))), 0) << "the leaving client is not served";
         },
         [](THostileRig&, const QByteArray& uid, const QDBusMessage& started) {
             EXPECT_EQ(ResultOf(started), 1);
             EXPECT_EQ(ClientCollection().GetItemForUID(*GuidFromDBus(uid)), nullptr);
             // The one left is the client that registered during the wait.
             EXPECT_EQ(ClientCollection().Count(), 1);
         }},
        {"a connection registers and unregisters for another process", nullptr,
         [](THostileRig&, QByteArray& uid) {
             // A client of another process, registered for its own process.
             TGUID other;
             // The parent stands in for a foreign process. The export is called directly, which
             // goes past the bus connection and its check of the caller's process id.
             ASSERT_EQ(ExportRegisterClient(other, static_cast<uint32_t>(::getppid())), 1);
             uid = GuidToDBus(other);
         },
         nullptr,
         [](THostileRig& rig, const QByteArray& uid) {
             const QDBusMessage reg = THostileRig::Wait(rig.Object("RegisterClient", {QByteArray(16, '\0'),
                                                                                     static_cast<int32_t>(::getppid())}));
             EXPECT_EQ(reg.errorName().toStdString(), "org.freedesktop.DBus.Error.AccessDenied");
             const QDBusMessage unreg = THostileRig::Wait(rig.Object("UnRegisterClient", {uid}));
             EXPECT_EQ(unreg.errorName().toStdString(), "org.freedesktop.DBus.Error.AccessDenied");
             // Sixteen bytes make a well-formed id, but no client has it. The answer is therefore
             // the plain 0 and not the refusal given for another process's id.
             EXPECT_EQ(ResultOf(THostileRig::Wait(rig.Object("UnRegisterClient", {QByteArray(16, 'u')}))), 0)
                 << "an id no client has is no one's";
         },
         [](THostileRig& rig, const QByteArray& uid, const QDBusMessage&) {
             EXPECT_NE(ClientCollection().GetItemForUID(*GuidFromDBus(uid)), nullptr);
             // The foreign client is untouched by the refused calls, and registering for the own
             // process still works and gives a different id.
             EXPECT_NE(rig.Register(), uid) << "its own process gets a client id of its own";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // A fresh rig for each case, with its own factory, connection and folder.
        THostileRig rig;
        ASSERT_TRUE(rig.Serving);
        QByteArray uid;
        c.Prepare(rig, uid);
        // HasFatalFailure looks at the whole test so far. The remaining steps need the prepared
        // state, so the run stops here.
        if (::testing::Test::HasFatalFailure()) break;
        bool ran = false;
        // The flag lets the step run a single time, even if a further box or plug-in loop calls
        // this again, and afterwards shows that the nested loop was reached at all.
        const std::function<bool()> whileOpen = [&] {
            if (!ran) {
                ran = true;
                c.WhileOpen(rig, uid);
            }
            return true;
        };
        QDBusMessage started;
        if (!c.LoopOn) {
            whileOpen();
        } else if (std::string_view(c.LoopOn) == "box") {
            auto presenter = std::make_shared<TModalPresenter>();
            presenter->WhileOpen = whileOpen;
            SetMessagePresenter(presenter);
            started = THostileRig::Wait(c.Start(rig, uid));
            // Puts the fixture's presenter back, since this one refers to locals of the round.
            SetMessagePresenter(Presenter);
        } else {
            // The plug-in reaches the test through a plain C function, so what it should do is
            // passed in a global.
            PluginLoop.On = c.LoopOn;
            PluginLoop.WhileOpen = whileOpen;
            started = THostileRig::Wait(c.Start(rig, uid));
            // whileOpen refers to locals of this round. The rig's destructor still frees clients,
            // which can call into the plug-in after some of those locals are gone; an empty
            // PluginLoop makes that callback return at once.
            PluginLoop = TPluginLoop{};
        }
        EXPECT_TRUE(ran) << "the nested loop ran";
        c.Check(rig, uid, started);
    }
}

TEST_F(BusTest, BadInputGetsAnErrorOrZeroAndTheServerKeepsServing) {
    RegisterServer();
    // A second, well-behaved client. Its object keeps the server alive when the raw one is
    // released, so an unchanged process id at the end means that the server has survived.
    std::shared_ptr<INimDataUi> keeper = CoNimDataUI3300::Create();
    const uint pid = ServerPid();

    RawCalls raw(QDBusConnection::sessionBus());
    const QString path = raw.Create();
    ASSERT_FALSE(path.isEmpty());
    const QByteArray zeroUid(16, '\0');
    QDBusMessage reg = raw.Call(path, NimDataUiInterfaceName, "RegisterClient", {QByteArray(16, '\0'), OwnPid});
    ASSERT_EQ(reg.type(), QDBusMessage::ReplyMessage) << reg.errorMessage().toStdString();
    const QByteArray uid = reg.arguments().value(1).toByteArray();
    ASSERT_EQ(uid.size(), 16);

    struct Case {
        const char* what;
        const char* method;
        QVariantList args;
        const char* error;
    };
    // A GUID must have exactly 16 bytes, and a variant must hold a type the server accepts. The
    // first row also passes a foreign process id, 1, and still gets InvalidArgs, so the size is
    // checked before the owner. A call with missing arguments matches no method's signature and is
    // therefore reported as an unknown method.
    const Case cases[] = {
        {"GUID of 15 bytes", "RegisterClient", {QByteArray(15, 'x'), 1}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"GUID of 17 bytes", "UnRegisterClient", {QByteArray(17, 'x')}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"empty GUID", "ProcessRequest", {QByteArray(), 0, V("r"), Empty(), Empty()},
         "org.freedesktop.DBus.Error.InvalidArgs"},
        {"boolean request", "ProcessRequest", {uid, 0, V(true), Empty(), Empty()},
         "org.freedesktop.DBus.Error.InvalidArgs"},
        {"string list as path", "ProcessInformation", {uid, V("r"), Empty(), V(QStringList{"a"})},
         "org.freedesktop.DBus.Error.InvalidArgs"},
        {"non-empty variant array", "ProcessRequest", {uid, 0, V(QVariantList{1}), Empty(), Empty()},
         "org.freedesktop.DBus.Error.InvalidArgs"},
        {"missing arguments", "ProcessRequest", {uid}, "org.freedesktop.DBus.Error.UnknownMethod"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDBusMessage r = raw.Call(path, NimDataUiInterfaceName, c.method, c.args);
        EXPECT_EQ(r.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(r.errorName().toStdString(), c.error) << r.errorMessage().toStdString();
    }

    // Another connection may neither call nor release this client's object.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "bad-input-other");
    // A second connection from the same process: what counts for using an object is the connection
    // that created it, not the process behind it.
    RawCalls stranger(other);
    EXPECT_EQ(stranger.Call(path, NimDataUiInterfaceName, "Version", {}).errorName().toStdString(),
              "org.freedesktop.DBus.Error.AccessDenied");
    EXPECT_EQ(stranger.Call(ClassFactoryPath, ClassFactoryInterfaceName, "ReleaseInstance",
                            {QVariant::fromValue(QDBusObjectPath(path))})
                  .errorName()
                  .toStdString(),
              "org.freedesktop.DBus.Error.AccessDenied");

    // 100 MB that is no request: the answer is 0 and the response stays as it was.
    QDBusMessage big = raw.Call(path, NimDataUiInterfaceName, "ProcessRequest",
                                {uid, 0, V(QString(100'000'000, QChar('x'))), V("before"), Empty()});
    // 100,000,000 one-byte characters stay below the bus's limit of 134,217,728 bytes, so the
    // message does reach the server and is turned down there.
    ASSERT_EQ(big.type(), QDBusMessage::ReplyMessage) << big.errorMessage().toStdString();
    EXPECT_EQ(big.arguments().value(0).toInt(), 0);
    EXPECT_EQ(big.arguments().value(1).value<QDBusVariant>().variant().toString(), "before");

    // A released object answers no more.
    QDBusMessage rel = raw.Call(ClassFactoryPath, ClassFactoryInterfaceName, "ReleaseInstance",
                                {QVariant::fromValue(QDBusObjectPath(path))});
    EXPECT_EQ(rel.type(), QDBusMessage::ReplyMessage) << rel.errorMessage().toStdString();
    EXPECT_EQ(raw.Call(path, NimDataUiInterfaceName, "Version", {}).type(), QDBusMessage::ErrorMessage);
    // Releasing twice is an error of its own kind: the factory no longer knows the path, so it
    // reports an unknown object and not a denied access.
    EXPECT_EQ(raw.Call(ClassFactoryPath, ClassFactoryInterfaceName, "ReleaseInstance",
                       {QVariant::fromValue(QDBusObjectPath(path))})
                  .errorName()
                  .toStdString(),
              "org.freedesktop.DBus.Error.UnknownObject");

    // The server still serves its other client.
    EXPECT_EQ(ServerPid(), pid);
    EXPECT_EQ(keeper->Version(), 2800.07);
    TGUID id;
    EXPECT_EQ(keeper->RegisterClient(id, OwnPid), 1);
    // The id the raw client got is still in force although its object was released, so registering
    // the same process again returns it. Registrations outlive the object they were made through.
    EXPECT_EQ(GuidToDBus(id), uid);
    EXPECT_EQ(keeper->UnRegisterClient(id), 1);
}

}  // namespace

// Called by the nested-loop plug-in inside its calls.
extern "C" __attribute__((visibility("default"))) void NimTestNestedLoop(const char* event, const char*) {
    // Outside a nested-loop case WhileOpen is empty and the plug-in runs straight through. Inside
    // one, the loop opens for the chosen event alone, and Depth holds back calls that reach the
    // plug-in while the loop is open.
    if (!PluginLoop.WhileOpen || PluginLoop.Depth > 0 || PluginLoop.On != event) return;
    ++PluginLoop.Depth;
    RunModalLoop(PluginLoop.WhileOpen);
    --PluginLoop.Depth;
}
