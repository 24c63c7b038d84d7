/*
 * Tests how the system information is built, moved to another path and released. A start takes its
 * path from the command line or the product ini, stops at a maintenance lock and must leave no
 * singleton behind when it fails. Later tests follow the folders of the user and the machine, the
 * display and print defaults, and the removal of a network volume. For the last, either the
 * fixture's mount list or a written mount table with a pipe drives the check. Tests whose subject
 * ends the process run it in a forked child and judge its exit status.
 */
#include "config_test_support.h"

#include "foundation/ConfigServices.h"
#include "foundation/MessagePump.h"
#include "foundation/SystemInfoServices.h"
#include "platform/date_time.h"
#include "platform/mount_table.h"
#include "platform/text_case.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace configtest;

namespace {

class SystemInformation : public ConfigEnvironment {};

// A mount table the test writes, in the form of /proc/self/mountinfo, read in place of the
// process's own, and a pipe that stands in for the table's own change report: poll never reports
// one for a plain file.
class TestMountTable {
public:
    explicit TestMountTable(std::string path) : FPath(std::move(path)) {
        // Nonblocking, so that a read of the empty pipe returns at once instead of waiting.
        EXPECT_EQ(::pipe2(FNotice, O_CLOEXEC | O_NONBLOCK), 0);
        SetMountTableSource({FPath, FNotice[0]});
        SetNetworkMountSource(nullptr);  // the table, not the fixture's list
    }
    ~TestMountTable() {
        // The source is put back before the pipe is closed, so the watch is not left with a closed
        // descriptor.
        SetMountTableSource({});
        ::close(FNotice[0]);
        ::close(FNotice[1]);
    }
    // The table with a local root and these NFS mounts.
    void Write(const std::vector<std::string>& mountPoints) const {
        // A root on a local disk is listed first, as on a real system; the mounts added below are
        // marked as network ones by their nfs4 type.
        std::string text = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
        int id = 40;
        for (const std::string& m : mountPoints)
            text += std::to_string(id++) + " 22 0:35 / " + m + " rw,relatime shared:20 - nfs4 srv:" + m + " rw\n";
        WriteFile(FPath, text);
    }
    // One byte makes the read end ready, which is what poll reports. Write alone changes the table
    // without telling anyone.
    void TellChange() const { EXPECT_EQ(::write(FNotice[1], "x", 1), 1); }

private:
    std::string FPath;
    int FNotice[2] = {-1, -1};
};

}  // namespace

TEST_F(SystemInformation, PathComesFromTheProductIni) {
    WriteNimIni("[Nimbra3300.0]\r\nSystemPath=" + SystemPath + "\r\n");
    TSystemInfo* info = SystemInfo();
    EXPECT_EQ(info->IniSyskonPfad(), SystemPath);
    EXPECT_TRUE(info->UseNimIni());
    EXPECT_EQ(info->NimIniFileName(), NimIni());
    EXPECT_EQ(info->SystemWarnings(), 0);
    EXPECT_EQ(info->SystemConfig()->SyskonPath(), SystemPath);
    // A second call returns the object already built.
    EXPECT_EQ(SystemInfo(), info);
    // The first save on a fresh system path makes the folders of the files.
    info->SystemConfig()->Save(dkSys);
    info->MachineConfig()->Save(dkALL);
    EXPECT_EQ(ReadFile(SystemPath + "SYS/Y_System.ini").rfind("[Globals]\r\nConfigTyp=Sys\r\n\r\n[Flags]\r\n", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(info->MachineConfig()->GetMachineConfigFileName()));
    EXPECT_TRUE(std::filesystem::exists(SystemPath + "USER/Standard User/Y_User.ini"));
}

TEST_F(SystemInformation, CommandLineWinsAndAMissingProductIniIsOnlyAWarning) {
    UseCommandLinePath(SystemPath);
    TSystemInfo* info = SystemInfo();
    EXPECT_FALSE(info->UseNimIni());
    EXPECT_EQ(info->IniSyskonPfad(), SystemPath);
    // The path from the command line is enough for a start; the missing product ini merely leaves
    // its mark in the warnings.
    EXPECT_EQ(info->SystemWarnings(), swNoWriteAccessToNimIni);
}

TEST_F(SystemInformation, EmptySwitchFallsBackToTheProductIni) {
    WriteNimIni("[Nimbra3300.0]\r\nSystemPath=" + SystemPath + "\r\n");
    // The first switch of that name decides. It is empty, so the path comes from the product ini,
    // and the second switch with /elsewhere is not looked at.
    SetCommandLine({"prog", "SYSKONPFAD=", "SYSKONPFAD=/elsewhere"});
    EXPECT_EQ(SystemInfo()->IniSyskonPfad(), SystemPath);
    EXPECT_TRUE(SystemInfo()->UseNimIni());
}

TEST_F(SystemInformation, NoUsableEnvironmentRaisesAndIsTriedAgainLater) {
    struct Case {
        std::string Ini;
        std::vector<std::string> Args;
    };
    // No source at all, a product ini without the expected section, and a command-line path whose
    // folder does not exist: all three end in the same error.
    const Case cases[] = {
        {"", {"prog"}},
        {"[OtherSection]\r\nSystemPath=/tmp\r\n", {"prog"}},
        {"", {"prog", "SYSKONPFAD=/no/such/folder"}},
    };
    for (const Case& c : cases) {
        if (!c.Ini.empty()) WriteNimIni(c.Ini);
        SetCommandLine(c.Args);
        try {
            SystemInfo();
            ADD_FAILURE() << "no error";
        } catch (const ENimConfigError& e) {
            EXPECT_STREQ(e.what(), kNoSystemEnvironment);
        }
        // A failed start must not leave a half-built object registered, or the next call would
        // return it instead of trying again.
        EXPECT_EQ(FindSingleton(TSystemInfo::SingletonName), nullptr);
        EXPECT_EQ(FindSingleton(TMachineConfig::SingletonName), nullptr);
    }
    UseCommandLinePath(SystemPath);
    EXPECT_NE(SystemInfo(), nullptr);
}

TEST_F(SystemInformation, MaintenanceLockStopsTheStartWithItsText) {
    struct Case {
        bool Folder;
        std::string Content;
        bool Blocks;
    };
    // It is a file with content that blocks. An empty file or a folder of the same name lets the
    // start go on, and the text of a blocking file becomes the message.
    const Case cases[] = {{false, "", false}, {true, "", false}, {false, "x", true}, {false, "Wartung\nbis 18 Uhr", true}};
    UseCommandLinePath(SystemPath);
    for (const Case& c : cases) {
        std::filesystem::remove_all(SystemPath + "SYS");
        if (c.Folder)
            std::filesystem::create_directories(SystemPath + "SYS/maintenance.lck");
        else
            WriteFile(SystemPath + "SYS/maintenance.lck", c.Content);
        try {
            SystemInfo();
            EXPECT_FALSE(c.Blocks) << c.Content;
        } catch (const ENimConfigError& e) {
            EXPECT_TRUE(c.Blocks);
            EXPECT_EQ(FindSingleton(TMachineConfig::SingletonName), nullptr);  // released with the failed start
            std::string expected;
            // Each line feed is turned into CRLF and one more CRLF is put at the end, so "x" gives
            // "x\r\n".
            for (char ch : c.Content) expected += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
            EXPECT_EQ(std::string(e.what()), expected + "\r\n");
        }
        // Without this the next row would get the object of this one, and the lock would not be
        // looked at again.
        ResetConfiguration();
        FinalizeSingletons();
    }
}

TEST_F(SystemInformation, SamePathInOtherCaseChangesNothing) {
    UseCommandLinePath(SystemPath);
    TSystemInfo* info = SystemInfo();
    // Placed after the start: if the call below checked the path again, it would raise. That it
    // does not shows the upper-case form is taken for the same path, and the first spelling is
    // kept.
    WriteFile(SystemPath + "SYS/maintenance.lck", "locked");
    const std::string upper = UpperCaseAscii(SystemPath);
    EXPECT_NO_THROW(info->SetIniSyskonPfad(upper));  // not checked again
    EXPECT_EQ(info->IniSyskonPfad(), SystemPath);
    const std::string other = Root + "/other/";
    std::filesystem::create_directories(other);
    info->SetIniSyskonPfad(other);
    EXPECT_EQ(info->MachineConfig()->SyskonPath(), other);
    // A new path makes the folders of the system and the machine.
    EXPECT_TRUE(std::filesystem::is_directory(other + "SYS"));
    EXPECT_TRUE(std::filesystem::is_directory(info->MachineConfig()->GetMachineConfigDirectory()));
    // The missing folder raises before the path is handed on, so the configurations still point to
    // the last good one.
    EXPECT_THROW(info->SetIniSyskonPfad(Root + "/missing"), ENimConfigError);
    EXPECT_EQ(info->MachineConfig()->SyskonPath(), other);  // the configurations keep their path
}

TEST_F(SystemInformation, UserFoldersFollowTheCurrentUser) {
    UseCommandLinePath(SystemPath);
    TSystemInfo* info = SystemInfo();
    // Asked while the object was built, the user's name came from the object under construction.
    EXPECT_EQ(info->MachineConfig()->UserConfigDirectory(), SystemPath + "USER/Standard User/");
    // The template from which a user without a file of his own is set up.
    WriteFile(SystemPath + "USER/Vorgabe/Y_User.ini", "[Globals]\r\nConfigTyp=User\r\n");
    // Changing the name is enough: the file name, the folder and the service interface below all
    // follow it without a new start.
    info->CurrentUser()->SetName("Bert");
    EXPECT_EQ(info->FSyskonUser()->FileName(), SystemPath + "USER/Bert/Y_User.ini");
    EXPECT_TRUE(std::filesystem::exists(SystemPath + "USER/Bert/Y_User.ini"));  // reloaded from the template
    EXPECT_EQ(CurrentUserName(), "Bert");
    EXPECT_EQ(ConfigServices()->GetUserConfigDirectory(), SystemPath + "USER/Bert/");
}

TEST_F(SystemInformation, OneSourceFeedsBothFolderInterfaces) {
    UseCommandLinePath(SystemPath);
    // Set once on the machine configuration and then read through two interfaces, which must not
    // keep values of their own.
    SystemInfo()->MachineConfig()->SysStammDirectory = SystemPath + "SYSSTAMM/";
    SystemInfo()->MachineConfig()->SetObjektDirectory(SystemPath + "OBJ/");
    EXPECT_EQ(ConfigServices()->SysStammDirectory(), SystemPath + "SYSSTAMM/");
    EXPECT_EQ(MachineFolder(TMachineFolder::SysStamm), SystemPath + "SYSSTAMM/");
    EXPECT_EQ(MachineFolder(TMachineFolder::Objekt), ConfigServices()->ObjektDirectory());
    SystemInfo()->MachineConfig()->SetExtObjektDirectory(SystemPath + "EXT/");
    EXPECT_EQ(MachineFolder(TMachineFolder::ExtObjekt), SystemInfo()->MachineConfig()->ExtObjektDirectory());
    EXPECT_NE(MachineFolder(TMachineFolder::ExtObjekt), MachineFolder(TMachineFolder::Objekt));
}

TEST_F(SystemInformation, RemovedNetworkVolumeEndsTheProgramThroughTheFatalHook) {
    UseCommandLinePath(SystemPath);
    // The mounts have to be listed before SystemInfo() is called, so that the object starts out
    // knowing both volumes.
    Mounts = {{"/mnt/data", "//srv/data"}, {"/mnt/other", "//srv/other"}};
    TSystemInfo* info = SystemInfo();
    TMachineConfig* machine = info->MachineConfig();
    machine->SystemDirectory = SystemPath;
    machine->SetObjektDirectory("/mnt/data/projects/p1/");
    machine->SetKatalogDirectory("/mnt/database/");  // a longer name, not below /mnt/data

    // One volume is gone, but no folder lies on it, so the check must stay silent.
    Mounts = {{"/mnt/data", "//srv/data"}};
    EXPECT_NO_THROW(info->CheckNetworkVolumes());  // /mnt/other held no folder
    EXPECT_FALSE(machine->IsDeviceRemoved);

    Mounts = {};
    // The fixture's fatal hook throws FatalCalled where the program would end, so the test can go
    // on and look at the text.
    try {
        info->CheckNetworkVolumes();
        ADD_FAILURE() << "the program went on";
    } catch (const FatalCalled& fatal) {
        // The text names the full folder of the projects. The catalogue folder shares the first
        // letters of the mount point but does not lie below it.
        EXPECT_NE(fatal.Text.find("text 5828 /mnt/data/projects/p1/"), std::string::npos) << fatal.Text;
    }
    EXPECT_TRUE(machine->IsDeviceRemoved);
    ASSERT_EQ(HostFunctions->Dialogs.size(), 2u);
    EXPECT_EQ(HostFunctions->Dialogs[0].rfind("5827:text 5827 /mnt/data/", 0), 0u) << HostFunctions->Dialogs[0];
    EXPECT_EQ(HostFunctions->Dialogs[1], "0:text 5724 %s");
}

// The watch lives with the system information, and the program's loop (here the platform's pump)
// runs the check when the mount table reports a change: nothing for a volume that holds no data
// folder, the two dialogs and the end through the fatal hook for the one that holds the projects.
TEST_F(SystemInformation, TheLoopChecksTheVolumesWhenTheMountTableChanges) {
    UseCommandLinePath(SystemPath);
    {
        // The inner block ends this table before the second one is made: its destructor resets the
        // common source and would otherwise take the second one away.
        TestMountTable table(Root + "/mountinfo-1");
        table.Write({"/mnt/data"});
        // The folder lies on the volume about to vanish, so a watch that outlived its object would
        // have something to report.
        SystemInfo()->MachineConfig()->SetObjektDirectory("/mnt/data/projects/p1/");
        FreeSystemInfo();
        table.Write({});
        table.TellChange();
        ProcessMessages();  // freed with its watch
        EXPECT_TRUE(HostFunctions->Dialogs.empty());
    }
    TestMountTable table(Root + "/mountinfo-2");
    table.Write({"/mnt/data", "/mnt/other"});
    TSystemInfo* info = SystemInfo();
    TMachineConfig* machine = info->MachineConfig();
    machine->SetObjektDirectory("/mnt/data/projects/p1/");

    table.Write({"/mnt/data"});
    table.TellChange();
    // The variant of the loop without input has to run the check too, so it gets a turn of its own
    // here.
    ProcessMessagesNoInput();  // /mnt/other held no folder
    EXPECT_FALSE(machine->IsDeviceRemoved);
    EXPECT_TRUE(HostFunctions->Dialogs.empty());

    table.Write({});
    // The projects' volume is already missing from the table, but without a byte in the pipe the
    // loop has no reason to look.
    ProcessMessages();  // not reported yet: nothing looks at the table
    EXPECT_FALSE(machine->IsDeviceRemoved);
    table.TellChange();
    try {
        ProcessMessages();
        ADD_FAILURE() << "the program went on";
    } catch (const FatalCalled& fatal) {
        EXPECT_NE(fatal.Text.find("text 5828 /mnt/data/projects/p1/"), std::string::npos) << fatal.Text;
    }
    EXPECT_TRUE(machine->IsDeviceRemoved);
    ASSERT_EQ(HostFunctions->Dialogs.size(), 2u);
    EXPECT_EQ(HostFunctions->Dialogs[0].rfind("5827:text 5827 /mnt/data/", 0), 0u) << HostFunctions->Dialogs[0];
    EXPECT_EQ(HostFunctions->Dialogs[1], "0:text 5724 %s");
}

TEST_F(SystemInformation, RemovedVolumeEndsTheProcessWithANonZeroStatus) {
    UseCommandLinePath(SystemPath);
    TSystemInfo* info = SystemInfo();
    info->MachineConfig()->StammprojektDirectory = "/mnt/share/stamm/";
    SetFatalHandler(nullptr);  // the real ending
    ModulDependentFunctions.reset();
    // The call under test ends the process, so it runs in a child and the parent judges the
    // status.
    pid_t child = fork();
    if (child == 0) {
        freopen("/dev/null", "w", stderr);
        info->HandleVolumeRemoved(*info->MachineConfig(), "/mnt/share");
        // Reached only if the call returned. Status 0 then makes the parent's check fail.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
}

TEST_F(SystemInformation, InitSetsTheDisplayDefaultsOfEveryConfiguration) {
    UseCommandLinePath(SystemPath);
    TSystemInfo* info = SystemInfo();
    EXPECT_EQ(info->LOWin().NextUI, uiDefault);
    EXPECT_FALSE(info->IsLoaded);
    // Moved away from its default first, so that Init has something to put back.
    info->FLargeButtons = true;
    info->Init();
    EXPECT_FALSE(info->FLargeButtons);
    EXPECT_TRUE(info->SystemConfig()->UseRecordReadCache);
}

TEST_F(SystemInformation, InitSetsThePrintDefaultsAndKeepsTheFieldsItDoesNotName) {
    UseCommandLinePath(SystemPath);
    // A fixed clock makes the print date exact, so it can be compared as a value.
    const TDateTime now = EncodeDate(2026, 3, 4) + EncodeTime(9, 30, 0, 0);
    SetClockSource([now] { return now; });
    TSystemInfo* info = SystemInfo();
    t_DruckOptionen& print = info->DruckOptionen;
    // Two kinds of fields are changed. Kommentar, cdrDatei, minRand, DruckDateiName and qBisSeite
    // are reset by Init; SaveDdName and DruckFontString are left as they are and so appear in the
    // expected record too.
    print.Kommentar = "alt";
    print.cdrDatei = "x.cdr";
    print.minRand = true;
    print.DruckDateiName = "druck.txt";
    print.SaveDdName = true;
    print.DruckFontString = "Arial,10";
    print.qBisSeite = 5;
    info->Init();
    // The clock source is global, so it goes back before the checks.
    SetClockSource(nullptr);

    t_DruckOptionen expected;
    expected.lineVert = expected.lineHorz = expected.Frame = true;
    expected.RAl = expected.RAo = expected.RAr = expected.RAu = 1.0;
    expected.Datum = now;
    expected.RtfGraphikLinien = true;
    expected.SaveDdName = true;
    expected.DruckFontString = "Arial,10";
    expected.qDruckWeg = 2;
    expected.qSeitennummer = 1;
    expected.qVonSeite = 1;
    expected.qBisSeite = 9999;
    expected.MarkiereClipping = true;
    expected.Delimiter = ';';
    // Comparing the whole record finds a field that was forgotten; the single checks after it show
    // which value is wrong.
    EXPECT_TRUE(print == expected);
    EXPECT_EQ(print.qBisSeite, 9999);
    EXPECT_EQ(print.Delimiter, ';');
    EXPECT_EQ(print.Datum, now);
    EXPECT_TRUE(print.Kommentar.empty() && print.cdrDatei.empty() && print.DruckDateiName.empty());
}

TEST_F(SystemInformation, HostValuesAndTheNetworkManagerItHandsOver) {
    UseCommandLinePath(SystemPath);
    TSystemInfo* info = SystemInfo();
    EXPECT_EQ(info->Network(), nullptr);  // the library makes none
    info->ShowSyskonEmTabs = 0x0A;
    info->Init();
    EXPECT_EQ(info->ShowSyskonEmTabs, 0x0A);  // not a value Init sets
    // The plain pointer is kept for the comparison. Ownership passes to the system information in
    // the next line, so the test must not delete it.
    auto* manager = new TVXNetworkManager();
    info->SetNetwork(std::unique_ptr<TVXNetworkManager>(manager));
    EXPECT_EQ(info->Network(), manager);
}

// The process's end releases the system information through the program globals, then the
// singleton registry frees what is left: nothing may be freed twice or used once freed (the
// sanitizer build reports it and ends the child with a failure).
TEST_F(SystemInformation, AProcessThatUsedItEndsCleanly) {
    UseCommandLinePath(SystemPath);
    pid_t child = fork();
    if (child == 0) {
        TSystemInfo* info = SystemInfo();
        info->FSyskonUser()->Load(dkUser);
        // std::exit and not _exit: the release of the globals and of the registry at the end is
        // what is tested. Status 3 would tell a missing configuration from an error in the
        // cleanup.
        std::exit(info->SystemConfig() ? 0 : 3);  // the static destructors run
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
