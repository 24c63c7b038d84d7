// The platform answers the Qt side fills: language names, user-interface languages, the network
// reachability, and the loop that carries the library's descriptor watches.

#include "bus_fixture.h"
#include "config/c_SystemInfo.h"
#include "foundation/YGlobals.h"
#include "host/LibraryHost.h"
#include "platform/command_line.h"
#include "platform/locale_names.h"
#include "platform/mount_table.h"
#include "platform/network_status.h"
#include "server/dbus/QtPlatformServices.h"
#include "support/ChildMounts.h"

#include <gtest/gtest.h>

#include <QNetworkInformation>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// In a process of its own: what the server's start-up sets up (the library, the application, the
// Qt services), then the system information with the projects on a network volume, which goes
// from the mount table while the application's loop runs. The check ends the process; the boxes
// go to stderr.
[[noreturn]] void RemoveTheProjectVolumeUnderTheServersLoop(const std::string& root) {
    TLibraryHost library;
    TestApp();
    InstallQtPlatformServices();
    SetMessagePresenter(nullptr);
    for (const char* name : {"NIM_APPDATA_DIR", "NIM_LOCAL_APPDATA_DIR", "NIM_COMMON_APPDATA_DIR"})
        setenv(name, (root + "/" + name).c_str(), 1);
    std::filesystem::create_directories(root + "/system");
    SetCommandLine({"NimDataUiCom", "SYSKONPFAD=" + root + "/system/"});
    // The table as a file of the test, and a pipe that stands in for its own change report.
    const std::string table = root + "/mountinfo";
    const auto write = [&](const std::string& mounts) {
        std::ofstream(table, std::ios::binary) << "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n" << mounts;
    };
    write("40 22 0:35 / /mnt/data rw - nfs4 srv:/data rw\n");
    int notice[2];
    if (::pipe2(notice, O_CLOEXEC | O_NONBLOCK) != 0) std::_Exit(10);
    SetMountTableSource({table, notice[0]});
    SystemInfo()->MachineConfig()->SetObjektDirectory("/mnt/data/projects/p1/");
    write("");
    if (::write(notice[1], "x", 1) != 1) std::_Exit(11);
    WaitUntil([] { return false; }, 10'000);
    std::_Exit(12);  // the loop never ran the check
}

}  // namespace

TEST(QtPlatformServices, LanguageNamesFromQLocale) {
    InstallQtPlatformServices();
    ILocaleNames* names = LocaleNames();
    ASSERT_NE(names, nullptr);
    struct Case {
        const char* culture;
        const char* name;
    } cases[] = {
        {"de-DE", "German (Germany)"},
        {"de-AT", "German (Austria)"},
        {"pt-BR", "Portuguese (Brazil)"},
        {"xx-QQ", ""},  // a language Qt does not know
    };
    for (const Case& c : cases) EXPECT_EQ(names->LanguageName(c.culture), c.name) << c.culture;
    EXPECT_FALSE(names->UILanguages().empty());
    SetLocaleNames(nullptr);
}

TEST(QtPlatformServices, NetworkReachabilityFromTheSystemBackendOrUnknown) {
    TestApp();
    InstallQtPlatformServices();
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) {
        EXPECT_EQ(NetworkReachability(), TNetworkReachability::Unknown);
        return;
    }
    const std::pair<QNetworkInformation::Reachability, TNetworkReachability> mapping[] = {
        {QNetworkInformation::Reachability::Unknown, TNetworkReachability::Unknown},
        {QNetworkInformation::Reachability::Disconnected, TNetworkReachability::Disconnected},
        {QNetworkInformation::Reachability::Local, TNetworkReachability::Local},
        {QNetworkInformation::Reachability::Site, TNetworkReachability::Site},
        {QNetworkInformation::Reachability::Online, TNetworkReachability::Online},
    };
    TNetworkReachability expected = TNetworkReachability::Unknown;
    for (const auto& [qt, ours] : mapping)
        if (qt == info->reachability()) expected = ours;
    EXPECT_EQ(NetworkReachability(), expected);
    // A change the backend reports reaches the message manager.
    std::vector<TNetworkReachability> seen;
    const int id = TMessageManager::DefaultManager().SubscribeToMessage<TNetworkReachabilityMessage>(
        [&](const void*, const TNetworkReachabilityMessage& m) { seen.push_back(m.Value); });
    emit info->reachabilityChanged(QNetworkInformation::Reachability::Site);
    TMessageManager::DefaultManager().Unsubscribe(id);
    EXPECT_EQ(seen, (std::vector<TNetworkReachability>{TNetworkReachability::Site}));
    SetNetworkStatus(nullptr);
}

// The application's loop hears the kernel's own report of a mount table (poll's POLLPRI), of a
// child with a table of its own.
TEST(QtPlatformServices, TheLoopHearsTheKernelsMountTable) {
    TestApp();
    InstallQtPlatformServices();
    TChildMounts child;
    if (!child.Started()) GTEST_SKIP() << "no mount table of its own for a child (needs root)";
    SetMountTableSource({child.Table(), -1});
    int changes = 0;
    TMountTableWatch watch([&] { ++changes; });
    SetMountTableSource({});
    ASSERT_TRUE(watch.Active());
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);
    ASSERT_TRUE(child.Mount());
    EXPECT_TRUE(WaitUntil([&] { return changes > 0; }, 5'000));
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(changes, 1);
}

TEST(QtPlatformServices, TheServersLoopCarriesTheWatchForRemovedVolumes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: Qt runs threads here
    // The same folder in the process that dies, which runs this test again from its start.
    const char* temp = std::getenv("NIM_TEMP_DIR");
    ASSERT_NE(temp, nullptr) << "run through private-bus.sh";
    const std::string root = std::string(temp) + "/volume-watch";
    EXPECT_EXIT(RemoveTheProjectVolumeUnderTheServersLoop(root), testing::ExitedWithCode(3),
                "Netzlaufwerk /mnt/data/ .*Betroffener Ordner: /mnt/data/projects/p1/.*Das Programm wird beendet");
    std::filesystem::remove_all(root);
}
