/*
 * Exercises the machine configuration against a real folder tree: default folders, the machine and
 * user files as text, the binary records of older installations, the list of last projects and the
 * settings tree. Most tests write a file or a stream, let the configuration read it, and compare
 * its folders or the bytes it saves. Between steps SystemInfo()->Init() puts the folders back to
 * their defaults, so that a later check sees what was read and not what was still in memory. The
 * fixture keeps the system path in the command line, and Init alone does not undo a path that a
 * read has moved; such tests call SetSyskonPath first.
 */
#include "config_test_support.h"

#include "config/FileAccess.h"
#include "config/c_MachineConfig.h"
#include "config/c_UserConfig.h"
#include "platform/application.h"
#include "platform/paths.h"
#include "platform/streams.h"

#include <cstring>

#include <gtest/gtest.h>

using namespace configtest;

namespace {

class MachineConfig : public ConfigEnvironment {
protected:
    // The system folder lies one level deeper than the fixture's own SystemPath, because the base
    // folder and the project root are derived from the folder above it, and this way they stay
    // below Root. The command line is set before the configuration is first asked for.
    void SetUp() override {
        ConfigEnvironment::SetUp();
        Nim = Root + "/NIM/";
        Sys = Nim + "SYSTEM/";
        std::filesystem::create_directories(Sys);
        UseCommandLinePath(Sys);
        Machine = SystemInfo()->MachineConfig();
        // The folder of the running test program. It differs from build to build, so expected
        // texts and old records are put together with it instead of a fixed path.
        Program = IncludeTrailingPathDelimiter(ExtractFilePath(Application().ExeName()));
    }
    std::string UserFile() const { return Sys + "USER/Standard User/Y_User.ini"; }
    // Makes the folder and returns its path with the closing delimiter, the form in which the
    // configuration gives folders back.
    std::string Project(const std::string& name) {
        std::string dir = Nim + "PROJEKTE/" + name + "/";
        std::filesystem::create_directories(dir);
        return dir;
    }

    std::string Nim, Sys, Program;
    TMachineConfig* Machine = nullptr;
};

// The old 3368-byte machine file with these texts.
std::string OldRecord(const std::string& program, const std::string& system, const std::string& basis,
                      const std::string& root = "/old/PROJEKTE/", const std::string& project = "/old/PROJEKTE/P9/",
                      const std::string& catalogue = "/old/KAT/") {
    // The record starts as zero bytes, so a field that is not put reads as a text of length 0.
    // Each put writes one length byte and then the text, "/old/" as 5 and five characters,
    // replacing as many bytes as it inserts so that the size stays. A text must fit its field and
    // be shorter than 256 bytes, as the length has a single byte.
    std::string bytes(SyskonMachineRecord::kSize, '\0');
    auto put = [&](size_t offset, const std::string& text) {
        bytes[offset] = static_cast<char>(text.size());
        bytes.replace(offset + 1, text.size(), text);
    };
    put(SyskonMachineRecord::kProgrammdirectory, program);
    put(SyskonMachineRecord::kFormulardirectory, "/old/FOR/");
    put(SyskonMachineRecord::kDocumentdirectory, "/old/HLP/");
    put(SyskonMachineRecord::kObjektDirectory, project);
    put(SyskonMachineRecord::kSystemDirectory, system);
    put(SyskonMachineRecord::kObjektstammDirectory, root);
    // This text must not turn up anywhere after a read: the user folder is expected below the
    // record's system folder instead.
    put(SyskonMachineRecord::kUserConfigDirectory, "/old/unused/");
    put(SyskonMachineRecord::kAusdruckDirectory, "/old/AUSDRUCK/");
    put(SyskonMachineRecord::kStammDatenDirectory, "/old/STAMMDATEN/");
    put(SyskonMachineRecord::kPictureDirectory, "/old/PICTURE/");
    put(SyskonMachineRecord::kKatalogDirectory, catalogue);
    put(SyskonMachineRecord::kBasisDirectory, basis);
    put(SyskonMachineRecord::kStammprojektDirectory, "/old/unused2/");
    return bytes;
}

// The old 524-byte user file of an older installation, with settings in every part of it; the
// flags not named are off, unlike their defaults.
std::string OldUserRecord() {
    // Texts are stored as a length byte followed by the characters, such as 4 at offset 3 and
    // "VORG" from offset 4. Numbers of two bytes go in by memcpy, in the machine's byte order and
    // without regard to alignment.
    std::string r(kSyskonUserRecordSize, '\0');
    const uint16_t cad = 'Q';
    std::memcpy(r.data(), &cad, 2);
    r[2] = 3;  // WindowsKeys
    r[3] = 4;
    r.replace(4, 4, "VORG");  // Objektvorgabe
    r[13] = 1;                // SaveDesktops
    // Too large for a signed 16-bit number, where the same two bytes would read as -25536.
    const uint16_t currency = 40000;
    std::memcpy(r.data() + 20, &currency, 2);
    const int16_t nav = -5;
    std::memcpy(r.data() + 27, &nav, 2);
    r[31] = 6;
    r.replace(32, 6, "layout");  // cdrDatei
    r[291] = 3;
    r.replace(292, 3, "bid");
    r[307] = 2;
    r.replace(308, 2, "pw");
    r[325] = 2;  // LineBreak
    r[503] = 1;  // NoAufmasssperre
    r[504] = 2;  // UIonEdit
    return r;
}

// Writing leaves the position at the end, so it is set back to the start before the read. The
// reader must tell from the bytes themselves whether they are text or an old record.
void ReadBytes(TMachineConfig& machine, const std::string& bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    machine.ReadFromStream(stream);
}

}  // namespace

TEST_F(MachineConfig, DefaultsFollowTheSystemPath) {
    EXPECT_EQ(Machine->SystemDirectory, Sys);
    // The base folder is the one above SYSTEM; the folders for projects, STLB and the like are
    // then expected below it.
    EXPECT_EQ(Machine->BasisDirectory, Nim);
    EXPECT_EQ(Machine->MachineDirectory, Sys + "MACHINE/" + Machine->MachineName() + "/");
    EXPECT_EQ(Machine->UserDirectory, Sys + "USER/Standard User/");
    EXPECT_EQ(Machine->ClipDirectory, Sys + "USER/Standard User/TEMP/");
    EXPECT_EQ(Machine->ObjektstammDirectory, Nim + "PROJEKTE/");
    EXPECT_EQ(Machine->ObjektDirectory(), Nim + "PROJEKTE/PROJEKT1/");
    EXPECT_EQ(Machine->ExtObjektDirectory(), Nim + "PROJEKTE/PROJEKT1/");
    EXPECT_EQ(Machine->StlkDirectory, Nim + "STLB/");
    EXPECT_EQ(Machine->StlbDirectory, Nim + "STLB/");
    EXPECT_EQ(Machine->SysMorvayDirectory, Sys + "SYS/MORVAY/");
    EXPECT_EQ(Machine->OnlineHelpDirectory, Root + "/appdata/Brenmark/HLP/");
    EXPECT_EQ(Machine->Programmdirectory, Program);
    EXPECT_EQ(Machine->BlobsDirectory(), Nim + "PROJEKTE/PROJEKT1/BLOBS/");
    EXPECT_EQ(Machine->TemplateDir(), Sys + "USER/Vorgabe/");
    // Catalogue and master project only when their folders exist.
    EXPECT_EQ(Machine->KatalogDirectory(), "");
    EXPECT_EQ(Machine->StammprojektDirectory, "");
    Project("BSP-KAT");
    Project("stammprojekt");
    // The defaults are worked out in Init, so the new folders count only after this call. The
    // second one exists as "stammprojekt" and is still found, while the path keeps the spelling of
    // the default, STAMMPROJEKT.
    SystemInfo()->Init();
    EXPECT_EQ(Machine->KatalogDirectory(), Nim + "PROJEKTE/BSP-KAT/");
    EXPECT_EQ(Machine->StammprojektDirectory, Nim + "PROJEKTE/STAMMPROJEKT/");
}

TEST_F(MachineConfig, WithoutSystemPathTheSystemFolderLiesBesideTheProgram) {
    // An empty path switches off the one from the command line; Init then derives the folders
    // anew, starting from the program's folder.
    Machine->SetSyskonPath("");
    SystemInfo()->Init();
    EXPECT_EQ(Machine->SystemDirectory, Program + "SYSTEM/");
    EXPECT_EQ(Machine->BasisDirectory, Program);
}

TEST_F(MachineConfig, MachineFileIsWrittenByteForByteAndReadBack) {
    Machine->Save(dkMachine);
    const std::string m = Machine->MachineName();
    // The whole text is compared, so the order of the keys, the \r\n, the empty line that closes a
    // section and the keys without a value all count. A new folder key must be added here at its
    // place in the file.
    const std::string expected =
        "[Globals]\r\nConfigTyp=Machine\r\n\r\n[Directories]\r\n"
        "ProgrammDirectory=" + Program + "\r\n"
        "SystemDirectory=" + Sys + "\r\n"
        "SysStammDirectory=" + Sys + "SYS/\r\n"
        "SysDictionaryDirectory=" + Sys + "SYS/DICTIONARY/\r\n"
        "SysMorvayDirectory=" + Sys + "SYS/MORVAY/\r\n"
        "MachineStammDirectory=" + Sys + "MACHINE/\r\n"
        "MachineDirectory=" + Sys + "MACHINE/" + m + "/\r\n"
        "UserStammDirectory=" + Sys + "USER/\r\n"
        "UserDirectory=" + Sys + "USER/Standard User/\r\n"
        "ObjektstammDirectory=" + Nim + "PROJEKTE/\r\n"
        "ObjektDirectory=" + Nim + "PROJEKTE/PROJEKT1/\r\n"
        "ExtObjektDirectory=" + Nim + "PROJEKTE/PROJEKT1/\r\n"
        "KatalogDirectory=\r\n"
        "StammDatenDirectory=" + Nim + "STAMMDATEN/\r\n"
        "StammprojektDirectory=\r\n"
        "BasisDirectory=" + Nim + "\r\n"
        "ClipDirectory=" + Sys + "USER/Standard User/TEMP/\r\n"
        "AusdruckDirectory=" + Nim + "AUSDRUCK/\r\n"
        "LayoutDirectory=" + Nim + "LAYOUT/\r\n"
        "ClipBlockDirectory=" + Nim + "BLOCKDATEN/\r\n"
        "PictureDirectory=" + Nim + "PICTURE/\r\n"
        "BackupStammDirectory=" + Nim + "AUTOSAVE/\r\n"
        "FormularDirectory=" + Nim + "FOR/\r\n"
        "HelpDirectory=" + Nim + "HLP/\r\n"
        "OnlineHelpDirectory=" + Root + "/appdata/Brenmark/HLP/\r\n"
        "StlkDirectory=" + Nim + "STLB/\r\n"
        "StlbDirectory=" + Nim + "STLB/\r\n\r\n";
    const std::string file = Sys + "MACHINE/" + m + "/Y_Machine.ini";
    EXPECT_EQ(ReadFile(file), expected);

    // Changed folders come back from the file.
    std::string text = expected;
    const std::string from = "PictureDirectory=" + Nim + "PICTURE/";
    // The folder is written without a closing delimiter on purpose; the read adds it, giving
    // "/pictures/elsewhere/".
    text.replace(text.find(from), from.size(), "PictureDirectory=/pictures/elsewhere");
    WriteFile(file, text);
    Machine->Load(dkMachine);
    EXPECT_EQ(Machine->PictureDirectory, "/pictures/elsewhere/");
    EXPECT_EQ(Machine->StlbDirectory, Nim + "STLB/");
    // Here the default is taken although no such folder exists, whereas the plain defaults leave
    // the catalogue empty in that case.
    EXPECT_EQ(Machine->KatalogDirectory(), Nim + "PROJEKTE/BSP-KAT/");  // an empty key takes its default
}

// A project root that is itself relative leaves the folders below it as written, so that each
// save and read gives the same folders instead of adding the root again.
TEST_F(MachineConfig, FoldersBelowARelativeProjectRootReadBackAsSaved) {
    const std::string file = Sys + "MACHINE/" + Machine->MachineName() + "/Y_Machine.ini";
    WriteFile(file, "[Globals]\r\nConfigTyp=Machine\r\n[Directories]\r\nObjektstammDirectory=projects/\r\n"
                    "KatalogDirectory=KAT\r\n");
    Machine->Load(dkMachine);
    EXPECT_EQ(Machine->KatalogDirectory(), "KAT/");
    // An added root would show in the first round as "projects/KAT/"; the second round would catch
    // one that appears only when a saved value is read again.
    for (int round = 0; round < 2; ++round) {
        Machine->Save(dkMachine);
        Machine->Load(dkMachine);
        EXPECT_EQ(Machine->ObjektstammDirectory, "projects/");
        EXPECT_EQ(Machine->KatalogDirectory(), "KAT/");
    }
}

// The user file holds the user's part alone, also when it names the machine type: it never moves
// the system path, the project root or another machine folder, and the user form saved from what
// it gave reads back as the same folders.
TEST_F(MachineConfig, AUserFileOfTheMachineTypeGivesOnlyTheUserPartAndReadsBackAsSaved) {
    // Relative folders, had they been taken, would lie below the test's folder.
    struct CurrentFolder {
        // The initializer notes the old folder before the constructor's body changes it. The
        // destructor runs at the end of the test body, so the process has left Root before
        // TearDown removes it.
        std::filesystem::path Previous = std::filesystem::current_path();
        explicit CurrentFolder(const std::string& folder) { std::filesystem::current_path(folder); }
        ~CurrentFolder() { std::filesystem::current_path(Previous); }
    } inRoot(Root);
    const std::string other = Root + "/OTHER/SYSTEM/";
    const std::string head = "[Globals]\r\nConfigTyp=Machine\r\n[Directories]\r\n";
    struct Case {
        std::string Text;
        std::string Objekt;  // ObjektDirectory as read and read back
    };
    // A relative system folder, a relative project root, and an absolute system folder with two
    // more keys. From these, ObjektDirectory alone may have an effect: "P2" lies below the
    // unchanged project root and becomes PROJEKTE/P2/.
    const Case cases[] = {
        {head + "SystemDirectory=rel/SYSTEM\r\n", Nim + "PROJEKTE/PROJEKT1/"},
        {head + "ObjektstammDirectory=rel/PROJEKTE/\r\n", Nim + "PROJEKTE/PROJEKT1/"},
        {head + "SystemDirectory=" + other + "\r\nPictureDirectory=/p\r\nObjektDirectory=P2\r\n", Nim + "PROJEKTE/P2/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        // Each case starts from the same system path, so that a path wrongly moved by one case
        // cannot spoil the next.
        Machine->SetSyskonPath(Sys);
        SystemInfo()->Init();
        WriteFile(UserFile(), c.Text);
        std::string saved;
        // The first round reads the text of the case, the second what Save(dkUser) made of it.
        // Both saves must give the same bytes; in the first round there is nothing to compare with
        // yet.
        for (const char* round : {"read", "read back"}) {
            SCOPED_TRACE(round);
            Machine->Load(dkALL);
            EXPECT_EQ(Machine->SyskonPath(), Sys);
            EXPECT_EQ(Machine->SystemDirectory, Sys);
            EXPECT_EQ(Machine->ObjektstammDirectory, Nim + "PROJEKTE/");
            EXPECT_EQ(Machine->PictureDirectory, Nim + "PICTURE/");
            EXPECT_EQ(Machine->ObjektDirectory(), c.Objekt);
            Machine->Save(dkUser);
            const std::string text = ReadFile(UserFile());
            EXPECT_NE(text.find("\r\nObjektDirectory=" + c.Objekt + "\r\n"), std::string::npos) << text;
            if (!saved.empty()) {
                EXPECT_EQ(text, saved);
            }
            saved = text;
            // Forgets the folders in memory, so the next round depends on the file.
            SystemInfo()->Init();
        }
    }
    // Relative folders would have been made below the current folder, which is Root during this
    // test.
    EXPECT_FALSE(std::filesystem::exists(Root + "/rel"));
}

// Adding A, B, C and A again gives the list A, C, B: a known project moves up and is not entered
// twice. The stale third entry of the file goes, while the foreign key Own stays.
TEST_F(MachineConfig, UserPartKeepsLastProjectsAndDropsEmptyOnes) {
    const std::string a = Project("A"), b = Project("B"), c = Project("C");
    WriteFile(UserFile(), "[Directories]\r\nLastProjekt3=/stale/\r\nOwn=1\r\n");
    Machine->AddLastProjekt(a);
    Machine->AddLastProjekt(b);
    Machine->AddLastProjekt(c);
    Machine->AddLastProjekt(a);  // moves to the top, once
    // Updated in place: keys deleted while empty come back at the end of their section.
    EXPECT_EQ(ReadFile(UserFile()),
              "[Directories]\r\nOwn=1\r\nObjektDirectory=" + Nim + "PROJEKTE/PROJEKT1/\r\n"
              "LastProjekt1=" + a + "\r\n"
              "ExtObjektDirectory=" + Nim + "PROJEKTE/PROJEKT1/\r\nKatalogDirectory=\r\n"
              "StammprojektDirectory=\r\nLocalUserDirectory=\r\n"
              "LastProjekt2=" + c + "\r\nLastProjekt3=" + b + "\r\n\r\n"
              "[Globals]\r\nConfigTyp=User\r\n\r\n");
    SystemInfo()->Init();
    // After Init the list is empty, which proves that the entries checked below come from Load.
    EXPECT_EQ(Machine->GetLastProjekt(0), "");
    Machine->Load(dkUser);
    EXPECT_EQ(Machine->GetLastProjekt(0), a);
    EXPECT_EQ(Machine->GetLastProjekt(1), c);
    EXPECT_EQ(Machine->GetLastProjekt(2), b);
    EXPECT_EQ(Machine->GetLastProjekt(3), "");
    // An index behind the last entry gives an empty text, so callers can ask without knowing the
    // length of the list.
    EXPECT_EQ(Machine->GetLastProjekt(5), "");
}

TEST_F(MachineConfig, RemovingProjectsClosesEveryGap) {
    std::vector<std::string> p;
    for (const char* name : {"P1", "P2", "P3", "P4", "P5"}) p.push_back(Project(name));
    // The newest project stands first, so adding from P5 down to P1 leaves the list in the order
    // P1 to P5.
    for (auto it = p.rbegin(); it != p.rend(); ++it) Machine->AddLastProjekt(*it);
    std::filesystem::remove_all(p[1]);  // a folder that is gone
    // P4 is removed by name and P2 goes because its folder no longer exists. The rest moves up to
    // P1, P3, P5, and the two places behind them are empty.
    Machine->DelLastProjekt(p[3], false);
    EXPECT_EQ(Machine->GetLastProjekt(0), p[0]);
    EXPECT_EQ(Machine->GetLastProjekt(1), p[2]);
    EXPECT_EQ(Machine->GetLastProjekt(2), p[4]);
    EXPECT_EQ(Machine->GetLastProjekt(3), "");
    EXPECT_EQ(Machine->GetLastProjekt(4), "");
}

TEST_F(MachineConfig, ReadingFollowsTheFileKind) {
    const std::string other = Root + "/OTHER/SYSTEM/";
    std::filesystem::create_directories(other);
    struct Case {
        std::string Text;
        std::string System;
        std::string Picture;
        TBooleanThreeState Chromium;
    };
    // The type line decides whether a text is read: a type of Sys or none at all leaves everything
    // as it was. In a machine text the keys count in any section, here [D]. The program folder is
    // never taken from it, ChromiumUse knows 0 and 1 and stays undecided on "yes", and a new
    // system folder takes the derived folders with it, so pictures move to OTHER/PICTURE/.
    const Case cases[] = {
        {"[Globals]\r\nConfigTyp=Sys\r\n[Directories]\r\nPictureDirectory=/x\r\n", Sys, Nim + "PICTURE/", tsNone},
        {"[Directories]\r\nPictureDirectory=/x\r\n", Sys, Nim + "PICTURE/", tsNone},
        {"[Globals]\r\nConfigTyp=Machine\r\n[D]\r\nprogrammdirectory=/elsewhere\r\nChromiumUse=0\r\n", Sys,
         Nim + "PICTURE/", tsFalse},
        {"[Globals]\r\nConfigTyp=Machine\r\n[D]\r\nChromiumUse=1\r\nPictureDirectory=/p\r\n", Sys, "/p/", tsTrue},
        {"[Globals]\r\nConfigTyp=Machine\r\n[D]\r\nChromiumUse=yes\r\nSystemDirectory=" + other + "\r\n", other,
         Root + "/OTHER/PICTURE/", tsNone},
    };
    for (const Case& c : cases) {
        // The last case moves the system path, and Init alone would go on using it; therefore the
        // path is set back first.
        Machine->SetSyskonPath(Sys);
        SystemInfo()->Init();
        ReadBytes(*Machine, c.Text);
        EXPECT_EQ(Machine->Programmdirectory, Program);
        EXPECT_EQ(Machine->SystemDirectory, c.System) << c.Text;
        EXPECT_EQ(Machine->SyskonPath(), c.System) << c.Text;
        EXPECT_EQ(Machine->PictureDirectory, c.Picture) << c.Text;
        EXPECT_EQ(Machine->ChromiumUse, c.Chromium) << c.Text;
    }
}

TEST_F(MachineConfig, OldRecordIsTakenOnlyForThisProgramFolder) {
    // The first record names another program folder and is dropped as a whole. The second differs
    // in that name alone and is taken.
    ReadBytes(*Machine, OldRecord("/another/program/", "/old/SYSTEM/", "/old/"));
    EXPECT_EQ(Machine->SystemDirectory, Sys);

    ReadBytes(*Machine, OldRecord(Program, "/old/SYSTEM/", "/old/"));
    EXPECT_EQ(Machine->SystemDirectory, "/old/SYSTEM/");
    EXPECT_EQ(Machine->SysDictionaryDirectory, "/old/SYSTEM/SYS/DICTIONARY/");
    // User folder and user file follow from the record's system folder, not from the user folder
    // stored in the record.
    EXPECT_EQ(Machine->UserDirectory, "/old/SYSTEM/USER/" + Machine->SystemUserName() + "/");
    EXPECT_EQ(Machine->UserConfigFile, Machine->UserDirectory + "cfg_01.ini");
    EXPECT_EQ(Machine->ObjektDirectory(), "/old/PROJEKTE/P9/");
    EXPECT_EQ(Machine->KatalogDirectory(), "/old/KAT/");
    EXPECT_EQ(Machine->BasisDirectory, "/old/");
    // The record is given no layout folder; it comes from the base folder.
    EXPECT_EQ(Machine->LayoutDirectory, "/old/LAYOUT/");
    EXPECT_EQ(Machine->HelpDirectory, "/old/HLP/");
    EXPECT_EQ(Machine->FormularDirectory, "/old/FOR/");

    SystemInfo()->Init();
    // With OnlyRead set, a record is accepted whatever program folder it names.
    Machine->OnlyRead = true;
    ReadBytes(*Machine, OldRecord("/another/program/", "/old2/SYSTEM/", "/old2/"));
    EXPECT_EQ(Machine->SystemDirectory, "/old2/SYSTEM/");
}

// The project and catalogue folders of an old machine file stay where they were read through every
// save: below an empty root (not set) they lie below the current root from the first read on.
TEST_F(MachineConfig, FoldersOfAnOldRecordKeepTheirPlaceThroughASave) {
    struct Case {
        const char* Name;
        std::string Root, Project, Catalogue;
        std::string ReadRoot, ReadProject, ReadCatalogue;
    };
    const std::string projects = Nim + "PROJEKTE/";
    // An empty root stands for the current project root, so "P9" reads as PROJEKTE/P9/ below Nim.
    // Below an absolute root it is appended there, an absolute folder stays as it is, and below
    // the relative root "projects" it is left as "P9/". Backslashes become slashes before any of
    // this shows in the result.
    const Case cases[] = {
        {"empty root, relative folders", "", "P9", "kat", projects, projects + "P9/", projects + "kat/"},
        {"empty root, relative folders with delimiters", "", "P9/", "kat/", projects, projects + "P9/", projects + "kat/"},
        {"empty root, absolute folders", "", "/abs/P9/", "/abs/KAT", projects, "/abs/P9/", "/abs/KAT/"},
        {"absolute root, relative folders", "/old/PROJEKTE/", "P9", "kat", "/old/PROJEKTE/", "/old/PROJEKTE/P9/",
         "/old/PROJEKTE/kat/"},
        {"relative root, relative folders", "projects", "P9", "kat", "projects", "P9/", "kat/"},
        {"root with Windows separators", "\\old\\PROJEKTE\\", "P9", "kat", "/old/PROJEKTE/", "/old/PROJEKTE/P9/",
         "/old/PROJEKTE/kat/"},
    };
    const std::string file = Sys + "MACHINE/" + Machine->MachineName() + "/Y_Machine.ini";
    for (const Case& c : cases) {
        WriteFile(file, OldRecord(Program, Sys, Nim, c.Root, c.Project, c.Catalogue));
        // Removes what the case before left in memory, above all its project root, on which an
        // empty root would otherwise be resolved.
        SystemInfo()->Init();
        Machine->Load(dkMachine);
        const std::string root = Machine->ObjektstammDirectory, project = Machine->ObjektDirectory(),
                          catalogue = Machine->KatalogDirectory();
        EXPECT_EQ(root, c.ReadRoot) << c.Name;
        EXPECT_EQ(project, c.ReadProject) << c.Name;
        EXPECT_EQ(catalogue, c.ReadCatalogue) << c.Name;
        // The first save turns the record into text, the second starts from that text. A folder
        // that was resolved once too often would move in one of the two.
        for (int save = 1; save <= 2; ++save) {
            Machine->Save(dkMachine);
            SystemInfo()->Init();
            Machine->Load(dkMachine);
            // Compared with the delimiter added on both sides, since the relative root is read
            // from the record as "projects" and may come back from the text with a closing slash.
            EXPECT_EQ(IncludeTrailingPathDelimiter(Machine->ObjektstammDirectory), IncludeTrailingPathDelimiter(root))
                << c.Name << ", save " << save;
            EXPECT_EQ(Machine->ObjektDirectory(), project) << c.Name << ", save " << save;
            EXPECT_EQ(Machine->KatalogDirectory(), catalogue) << c.Name << ", save " << save;
        }
    }
}

// The user file is still the record of an older installation: saving the last projects into it
// converts the record first, so that the user configuration, of this program and of every other
// one, reads every setting it read from the record.
TEST_F(MachineConfig, SavingTheLastProjectsKeepsTheSettingsOfAnOldUserRecord) {
    TUserConfig* user = SystemInfo()->FSyskonUser();
    WriteFile(UserFile(), OldUserRecord());
    user->Load(dkUser);
    // Stops here if the record was not read; otherwise two equal sets of defaults would let the
    // comparison at the end pass.
    ASSERT_EQ(user->Objektvorgabe, "VORG");
    TMemoryStream fromRecord;
    // The complete settings as text, taken before anything touches the file. Comparing this with
    // the same text after the conversion covers fields that the test does not name.
    user->WriteToStream(fromRecord, kUserConfigTyp);

    const std::string project = Project("P1");
    Machine->Load(dkALL);
    // Adding a project saves the user part, and this is the moment when the record in the file is
    // replaced by text.
    Machine->AddLastProjekt(project);

    SystemInfo()->Init();
    user->Load(dkUser);
    EXPECT_EQ(user->Objektvorgabe, "VORG");
    TMemoryStream fromFile;
    user->WriteToStream(fromFile, kUserConfigTyp);
    EXPECT_EQ(std::string(fromFile.View()), std::string(fromRecord.View()));
    Machine->Load(dkALL);
    // The converted file must hold both parts at once, the user's settings and the list of last
    // projects.
    EXPECT_EQ(Machine->GetLastProjekt(0), project);
}

// The user configuration's save into the machine file writes its type line alone: over an old
// machine record, which only the machine configuration reads, it leaves the file as it is.
TEST_F(MachineConfig, TheUserConfigurationLeavesAnOldMachineRecordAsItIs) {
    const std::string file = Sys + "MACHINE/" + Machine->MachineName() + "/Y_Machine.ini";
    const std::string record = OldRecord(Program, Sys, Nim);
    WriteFile(file, record);
    SystemInfo()->FSyskonUser()->Save(dkMachine);
    EXPECT_EQ(ReadFile(file), record);
    // Equal bytes are one half of the check; the folder, which differs from the default, shows
    // that the record is still accepted after the foreign save.
    Machine->Load(dkMachine);
    EXPECT_EQ(Machine->FormularDirectory, "/old/FOR/");
}

// Unlike the files, where an empty folder still has its key, the stream leaves empty values out.
// For the type "Sys" there is nothing to write, not even a section line.
TEST_F(MachineConfig, StreamFormHoldsOnlyTheFilledKeys) {
    TMemoryStream stream;
    Machine->WriteToStream(stream, "User");
    EXPECT_EQ(std::string(stream.View()), "[Directories]\r\nObjektDirectory=" + Nim + "PROJEKTE/PROJEKT1/\r\n"
                                          "ExtObjektDirectory=" + Nim + "PROJEKTE/PROJEKT1/\r\n");
    TMemoryStream none;
    Machine->WriteToStream(none, "Sys");
    EXPECT_EQ(none.Size(), 0);
}

TEST_F(MachineConfig, ExchangePathReplacesTheLeadingFolder) {
    struct Case {
        std::string Path, Old, New, Expected;
    };
    // The leading folder is compared without regard to case, so "/OLD/X" matches "/old". A path
    // below another folder is returned unchanged, an empty path becomes the new folder, and a path
    // that equals the old folder gives the new one without a second delimiter.
    const Case cases[] = {
        {"/OLD/X", "/old", "/NEW", "/NEW/X"},
        {"/a/b", "/zzz", "/NEW", "/a/b"},
        {"", "/zzz", "/NEW", "/NEW"},
        {"/old", "/OLD", "/NEW/", "/NEW/"},
    };
    for (const Case& c : cases) EXPECT_EQ(TMachineConfig::ExchangePath(c.Path, c.Old, c.New), c.Expected) << c.Path;
}

TEST_F(MachineConfig, AccessListTestsOnlyTheTwoMasks) {
    // The list starts with an entry to show that the call adds to it and does not clear it.
    std::vector<std::string> items{"kept"};
    for (uint32_t mask : {FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS, 0u})
        Machine->EnumNoValidAccess(items, mask);
    EXPECT_EQ(items, std::vector<std::string>{"kept"});
    Machine->EnumNoValidAccess(items, FILE_GENERIC_READ);  // the program folder is readable
    EXPECT_EQ(items, std::vector<std::string>{"kept"});
}

TEST_F(MachineConfig, SettingsTreeLinksTheFoldersAndAsksTheProductIniForSystemNodes) {
    TPropertyTreeNode* root = Machine->Tree();
    ASSERT_EQ(root->Count(), 2);
    EXPECT_EQ(root->Items(0)->Items(0)->ID(), 2025);
    TPropertyTreeNode* basis = root->Items(1)->Items(0);
    EXPECT_EQ(basis->Value(), Nim);
    std::vector<int> ids;
    // The children are later picked by position, so their order is checked here in one go; a node
    // inserted in between shifts the indices used below.
    for (int i = 0; i < basis->Count(); ++i) ids.push_back(basis->Items(i)->ID());
    EXPECT_EQ(ids, (std::vector<int>{2030, 2029, 2031, 2027, 2028, 61509, 2032, 2033, 47951, 3398, 3390, 61519,
                                     61521, 61522}));
    TPropertyTreeNode* system = basis->Items(2);
    EXPECT_EQ(system->Value(), Sys);
    // The state is worked out at each question and not when the tree is built: once the product
    // INI exists, the same node becomes writable.
    EXPECT_TRUE(system->IsReadOnly());  // no product INI to write
    WriteNimIni("[x]\r\n");
    EXPECT_FALSE(system->IsReadOnly());
    EXPECT_TRUE(basis->Items(0)->Items(0)->IsReadOnly());  // ObjektDirectory is fixed read-only
    // Position 6 is the node 2032. Setting its value writes straight into the linked field of the
    // configuration, without a separate apply step.
    basis->Items(6)->SetValue("/pictures/");
    EXPECT_EQ(Machine->PictureDirectory, "/pictures/");
}

TEST_F(MachineConfig, LocalUserFolderIsMadeOnFirstUse) {
    // The edition names no local subfolder, so the path is the local root itself. SetUp only
    // points the variable there and makes no folder; one found below was made by the
    // configuration.
    EXPECT_EQ(Machine->LocalUserConfigDirectory(), Root + "/local/");
    // The vendor name has no part in this path, so changing it must not matter.
    EditionInfo->Vendor = "unused";
    SystemInfo()->Init();
    EXPECT_TRUE(std::filesystem::is_directory(Machine->LocalUserConfigDirectory()));
}
