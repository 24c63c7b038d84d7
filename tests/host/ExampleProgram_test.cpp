// The example program that hosts the library, run as a user runs it: the walk-through in a data
// environment of its own, and clear messages with a non-zero status for bad input.

#include <sys/wait.h>
#include <unistd.h>

#include "dbkernel/DbStatus.h"
#include "examples/EnglishBeside.h"
#include "gaebxml/GXmlObjectModel.h"
#include "host/HostTexts.h"

#include <gtest/gtest.h>

#include <sys/select.h>

#include <algorithm>
#include <tuple>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kExample = std::string(NIM_BINARY_DIR) + "/examples/nimdata/nimdata_example";

struct TRun {
    int Status = -1;
    std::string Out, Err;
};

// Runs `args` (the first the program) with the environment changed by `env` ("" removes a variable).
TRun RunProgram(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        for (const auto& [name, value] : env) {
            if (value.empty()) unsetenv(name.c_str());
            else setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    TRun run;
    // Both pipes are drained in turns, so neither fills up while the other is read.
    char buffer[4096];
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        fd_set set;
        FD_ZERO(&set);
        if (outOpen) FD_SET(out[0], &set);
        if (errOpen) FD_SET(err[0], &set);
        if (select(std::max(out[0], err[0]) + 1, &set, nullptr, nullptr, nullptr) < 0) break;
        for (auto [fd, open, text] : {std::tuple{out[0], &outOpen, &run.Out}, std::tuple{err[0], &errOpen, &run.Err}}) {
            if (!*open || !FD_ISSET(fd, &set)) continue;
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) *open = false;
            else text->append(buffer, static_cast<size_t>(n));
        }
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    return run;
}

class ExampleProgram : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "nim-example-test-XXXXXX").string();
        Root = mkdtemp(pattern.data());
        Root += "/";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(Root, ec);
    }
    // A product INI below `common` naming `systemPath` for version 3300.0.
    void WriteNimIni(const std::string& common, const std::string& systemPath) {
        fs::create_directories(common + "/brenmark/nimbra");
        std::ofstream(common + "/brenmark/nimbra/nim.ini") << "[3300.0]\r\nSystemPath=" << systemPath << "\r\n";
    }
    // `data` with the database the smallest example program makes (DB_Texte), and a product INI
    // below `common` naming the system folder Root/system/.
    void MakeDataFolder(const std::string& data, const std::string& common) {
        fs::create_directories(data);
        fs::create_directories(Root + "system");
        WriteNimIni(common, Root + "system/");
        const std::string minimal = std::string(NIM_BINARY_DIR) + "/examples/nimdata_minimal";
        ASSERT_EQ(RunProgram({minimal, data, "SYSKONPFAD=" + Root + "system/"}, {{"HOME", Root}}).Status, 0);
    }
    std::string Root;
};

// The order of the headings and the results that show each step worked.
TEST_F(ExampleProgram, TheWalkThroughShowsEachStepAndLeavesNothingBehind) {
    const TRun run = RunProgram({kExample}, {{"TMPDIR", Root}});
    ASSERT_EQ(run.Status, 0) << run.Err;
    size_t at = 0;
    for (const char* expected : {
             "== Data environment ==",
             "== A project in the project list, with its settings file ==",
             "number 2025-017, \"Neubau Kindertagesst\xC3\xA4tte Am Park\", folder \"Neubau Kita\"",
             "ObjectData.Ini (",
             "== A bill of quantities with its structure, positions and texts written through the tables ==",
             "written group 01 \"Rohbauarbeiten\"",
             "written position 01.0030 \"Stahlbetondecke C25/30\"",
             "== The bill read back in the order of its structure ==",
             "01       Rohbauarbeiten",
             "01.0010  Baustelle einrichten         1,0 psch   4.850,00    4.850,00  Baustelleneinrichtung vorhalten und r\xC3\xA4umen (2 long-text lines)",
             "01.0020  Mauerwerk KS 24 cm         182,5 m2        98,40   17.958,00  Mauerwerk aus Kalksandstein (2 long-text lines)",
             "01.0030  Stahlbetondecke C25/30      64,0 m2       142,75    9.136,00  Stahlbetondecke, d = 20 cm (1 long-text lines)",
             "total",
             "31.944,00",
             "== Head data of a GAEB file loaded into objects ==",
             "project \"Neubau Kindertagesst\xC3\xA4tte Am Park\" (Kita Am Park), currency EUR",
             "opening 14.03.2025 at \"Bauamt, Zimmer 112\", construction 05.05.2025 to 31.07.2026, contract V-2025-017",
             "owner Stadt Musterstadt, Hochbauamt, Marktplatz 1, 12345 Musterstadt",
             "== Check and convert, rebuild, and a dump, on the project's data folder ==",
             "DB_Kat.YB: version 812, current",
             "DB_LV.YA: version 812, current",
             "DB_Kat.YB: rebuilt",
             "DB_LV.YA: rebuilt",
             "DB_Texte.YC: rebuilt",
             "DB_LV.YA, table C",
             "4 rows",
             "== The bill deleted with its cascade ==",
             "before: 1 bills, 4 structure rows, 1 groups, 3 positions, 4 descriptions, 5 short-text lines, 5 long-text lines",
             "after:  0 bills, 0 structure rows, 0 groups, 0 positions, 0 descriptions, 0 short-text lines, 0 long-text lines",
         }) {
        const size_t found = run.Out.find(expected, at);
        ASSERT_NE(found, std::string::npos) << "\"" << expected << "\" after position " << at << " in\n" << run.Out;
        at = found;
    }
    EXPECT_TRUE(fs::is_empty(Root)) << "the temporary data environment is removed";
}

TEST_F(ExampleProgram, BadInputGetsAClearMessageAndANonZeroStatus) {
    const std::string data = Root + "data/";
    fs::create_directories(data);
    const std::string common = Root + "common";
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        int Status;
        std::string Says;
    };
    std::vector<Case> cases = {
        {"no product INI", {kExample, "check", data}, 1, "no product INI " + common + "/brenmark/nimbra/nim.ini"},
        {"wrong arguments", {kExample, "dump", data}, 2, "usage: nimdata_example"},
        {"unknown option", {kExample, "--bogus"}, 2, "unknown argument \"--bogus\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = RunProgram(c.Args, {{"NIM_COMMON_APPDATA_DIR", common}});
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
    }

    // A system path that does not exist.
    WriteNimIni(common, Root + "missing/");
    TRun run = RunProgram({kExample, "rebuild", data}, {{"NIM_COMMON_APPDATA_DIR", common}});
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("the system path " + Root + "missing/ named by"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("does not exist"), std::string::npos) << run.Err;

    // A product INI that cannot be read (a folder stands in its place).
    fs::remove(common + "/brenmark/nimbra/nim.ini");
    fs::create_directories(common + "/brenmark/nimbra/nim.ini");
    run = RunProgram({kExample, "check", data}, {{"NIM_COMMON_APPDATA_DIR", common}});
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("cannot be read"), std::string::npos) << run.Err;

    // A data folder that is missing.
    fs::remove_all(common + "/brenmark/nimbra/nim.ini");
    fs::create_directories(Root + "system");
    WriteNimIni(common, Root + "system/");
    run = RunProgram({kExample, "check", Root + "nowhere"}, {{"NIM_COMMON_APPDATA_DIR", common}});
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("the data folder " + Root + "nowhere does not exist"), std::string::npos) << run.Err;
}

// On a terminal the progress line is cleared before each result line, so the result starts a line
// of its own. The smallest example program makes the database; `script` gives the terminal.
TEST_F(ExampleProgram, OnATerminalTheProgressLineGoesBeforeEachResult) {
    if (RunProgram({"script", "-qec", "true", "/dev/null"}).Status != 0) GTEST_SKIP() << "no script(1)";
    const std::string data = Root + "data", common = Root + "common";
    ASSERT_NO_FATAL_FAILURE(MakeDataFolder(data, common));
    for (const char* command : {"check", "rebuild"}) {
        SCOPED_TRACE(command);
        const TRun run = RunProgram({"script", "-qec", kExample + " " + command + " " + data, "/dev/null"},
                                    {{"NIM_COMMON_APPDATA_DIR", common}, {"HOME", Root}});
        EXPECT_EQ(run.Status, 0) << run.Out;
        EXPECT_NE(run.Out.find("[1/1] DB_Texte.YC: "), std::string::npos) << run.Out;
        EXPECT_NE(run.Out.find("\r\033[K  DB_Texte.YC: "), std::string::npos) << run.Out;
    }
}

// A data folder on a read-only file system: the folder is mounted read-only in a mount namespace of
// the program's own, so nothing outside the test's folder changes.
TEST_F(ExampleProgram, ADataFolderOnAReadOnlyFileSystemIsRefused) {
    if (RunProgram({"unshare", "--mount", "--map-root-user", "true"}).Status != 0) GTEST_SKIP() << "no mount namespace";
    const std::string data = Root + "data", common = Root + "common";
    fs::create_directories(data);
    fs::create_directories(Root + "system");
    WriteNimIni(common, Root + "system/");
    const std::string script = "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && exec \"$2\" rebuild \"$1\"";
    const TRun run = RunProgram({"unshare", "--mount", "--map-root-user", "sh", "-c", script, "sh", data, kExample},
                         {{"NIM_COMMON_APPDATA_DIR", common}});
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_NE(run.Err.find("the data folder " + data + " cannot be written (Read-only file system)"),
              std::string::npos)
        << run.Err;
}

TEST_F(ExampleProgram, HelpIsTheUsageOnStandardOutput) {
    const TRun run = RunProgram({kExample, "--help"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out.rfind("usage: nimdata_example", 0), 0u) << run.Out;
    EXPECT_TRUE(run.Err.empty());
}

// The other example programs: --help is the usage on stdout with status 0; an option they do not
// know is named on stderr with the usage and status 2, not taken for a file.
TEST_F(ExampleProgram, ToolsAnswerHelpAndUnknownOptionsAlike) {
    const std::string gaebDump = std::string(NIM_BINARY_DIR) + "/examples/gaeb_dump";
    const std::string requestDemo = std::string(NIM_BINARY_DIR) + "/examples/request_demo";
    const struct {
        std::vector<std::string> Args;
        int Status;
        const char* Says;  // on stderr with the usage; "" for help
    } cases[] = {
        {{gaebDump, "--help"}, 0, ""},
        {{gaebDump, "--bogus"}, 2, "unknown option \"--bogus\""},
        {{gaebDump, "-x"}, 2, "unknown option \"-x\""},
        {{gaebDump}, 2, "usage: "},
        {{requestDemo, "--help"}, 0, ""},
        {{requestDemo, "-h"}, 0, ""},
        {{requestDemo, "--bogus"}, 2, "unknown option \"--bogus\""},
        {{requestDemo, "a.so", "b.so"}, 2, "usage: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.back());
        const TRun run = RunProgram(c.Args);
        EXPECT_EQ(run.Status, c.Status) << run.Err;
        const std::string& usage = c.Status == 0 ? run.Out : run.Err;
        EXPECT_NE(usage.find("usage: "), std::string::npos) << usage;
        if (c.Status == 0) {
            EXPECT_EQ(run.Out.rfind("usage: ", 0), 0u) << run.Out;
            EXPECT_TRUE(run.Err.empty()) << run.Err;
        } else {
            EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
            EXPECT_TRUE(run.Out.empty()) << run.Out;
        }
    }
}

// A file a tool cannot use is no wrong usage: it is named on stderr with status 1, without the
// usage text, and the tool leaves nothing behind in the temporary folder.
TEST_F(ExampleProgram, ToolsNameAFileTheyCannotUseWithoutTheUsage) {
    const std::string temp = Root + "tmp";
    fs::create_directories(temp);
    const std::string missing = Root + "missing.file";
    const struct {
        std::vector<std::string> Args;
        std::string Says;
    } cases[] = {
        {{std::string(NIM_BINARY_DIR) + "/examples/gaeb_dump", missing}, missing},
        {{std::string(NIM_BINARY_DIR) + "/examples/request_demo", missing}, "cannot install " + missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.front());
        const TRun run = RunProgram(c.Args, {{"TMPDIR", temp}});
        EXPECT_EQ(run.Status, 1) << run.Err;
        EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
        EXPECT_EQ(run.Err.find("usage: "), std::string::npos) << run.Err;
        EXPECT_TRUE(fs::is_empty(temp)) << "left behind: " << fs::directory_iterator(temp)->path();
    }
}

// The library's German texts that reach the tools' users carry their English beside them.
TEST_F(ExampleProgram, ToolsShowTheLibrarysGermanTextsWithTheirEnglish) {
    // On stderr of gaeb_dump: why the binding refuses a file.
    const std::string gaebDump = std::string(NIM_BINARY_DIR) + "/examples/gaeb_dump";
    std::ofstream(Root + "entity.X86") << "<a>&x;</a>";
    std::ofstream(Root + "version.X86") << "<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA86/9.9\"/>";
    std::ofstream(Root + "comment.X86") << "<a><!-- x -- y --></a>";
    const struct {
        std::string File, German, English;
    } refusals[] = {
        {Root + "missing.X86", "GAEB-Datei kann nicht gelesen werden: " + Root + "missing.X86",
         "(cannot read the GAEB file: " + Root + "missing.X86)"},
        {Root, "Keine Datei: " + Root, "(no file: " + Root + ")"},
        {Root + "entity.X86", "Keine XML-Datei: " + Root + "entity.X86 (unbekannte Entit\xC3\xA4t '&x;' bei Byte 3)",
         "(no XML file: " + Root + "entity.X86 (unknown entity '&x;' at byte 3))"},
        {Root + "version.X86", "GAEB-DA-XML-Version 9.9 wird nicht unterst\xC3\xBCtzt (erwartet 3.0 bis 3.3): " + Root + "version.X86",
         "(GAEB DA XML version 9.9 is not supported (expected 3.0 to 3.3): " + Root + "version.X86)"},
        {Root + "comment.X86", "Keine XML-Datei: " + Root + "comment.X86 ('--' in einem Kommentar bei Byte 10)",
         "(no XML file: " + Root + "comment.X86 ('--' inside a comment at byte 10))"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.File);
        const TRun run = RunProgram({gaebDump, c.File});
        EXPECT_EQ(run.Status, 1);
        EXPECT_NE(run.Err.find(c.German + " " + c.English), std::string::npos) << run.Err;
    }

    // On stdout of nimdata_example check: the status text of a database that failed.
    const std::string data = Root + "data", common = Root + "common";
    ASSERT_NO_FATAL_FAILURE(MakeDataFolder(data, common));
    fs::resize_file(data + "/DB_Texte.YC0", 10);
    const TRun check = RunProgram({kExample, "check", data}, {{"NIM_COMMON_APPDATA_DIR", common}, {"HOME", Root}});
    EXPECT_EQ(check.Status, 1);
    EXPECT_NE(check.Out.find("DB_Texte.YC: failed: Datendatei enth\xC3\xA4lt keinen Copyrightvermerk (the data file holds "
                             "no copyright notice); the header of the data file cannot be read: the file ends at "
                             "position 10, inside its header of 80 bytes"),
              std::string::npos)
        << check.Out;
}

// Every status text of the kernel has its English; a message box line by line: a whole line of
// the table with the English of its parts, a status text inside a line with its English after it.
TEST_F(ExampleProgram, StatusTextsAndMessageBoxesGetTheirEnglish) {
    const TDBErrorTranslate statuses;
    for (int code = 0; code < 0x10000; ++code) {
        const std::string german = statuses.GetErrorString(code);
        const std::string shown = WithEnglish(german);
        EXPECT_TRUE(shown.starts_with(german + " (") && shown.ends_with(")") && shown.size() > german.size() + 3)
            << code << ": " << shown;
    }
    const std::string box = *HostText(43944) + "\r\nDB_LV\r\n4325 " + statuses.GetErrorString(4325) + "\r\n" +
                            *HostText(5724) + "\r\nUrsache: " + statuses.GetErrorString(4307);
    EXPECT_EQ(WithEnglish(box),
              *HostText(43944) + " (the database can be neither opened nor created nor restored from its data file:)\r\n"
              "DB_LV\r\n4325 " + statuses.GetErrorString(4325) + " (fatal error: the database must be rebuilt, then it "
              "should be OK)\r\n" + *HostText(5724) + " (the program ends.)\r\nUrsache: Datendatei nicht vorhanden "
              "(cause: the data file does not exist)");
    EXPECT_EQ(WithEnglish("no German here: /a/b (c)"), "no German here: /a/b (c)");
    try {
        TGXmlDocument::Open(Root + "missing.X86");
        ADD_FAILURE() << "a missing file opens";
    } catch (const std::exception& e) {
        EXPECT_EQ(WithEnglish(e.what()), std::string(e.what()) + " (cannot read the GAEB file: " + Root + "missing.X86)");
    }
}

}  // namespace
