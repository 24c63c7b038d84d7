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
#include <sstream>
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
             "01.0030  Stahlbetondecke C25/30      64,0 m2       142,75    9.136,00  Stahlbetondecke, d = 20 cm (1 long-text line)",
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
             // A column for each value.
             "  Header.RecLen\tHeader.RecTyp\tHeader.Size\tHeader.Version\tHeader.LastModified\tHeader.CreationDate\t"
             "Header.ModifiedById\tIdLv\tSzLv\tZuBg\tSzBg\tZuPos\tSzPos\tIdBgBeschr\tKzBgBeschr\n",
             "4 rows",
             "== A second bill deleted with its cascade ==",
             "bill 2 \"Rohbau (Entwurf)\"",
             "before: 2 bills, 8 structure rows, 2 groups, 6 positions, 8 descriptions, 10 short-text lines, 10 long-text lines",
             "after:  1 bill, 4 structure rows, 1 group, 3 positions, 4 descriptions, 5 short-text lines, 5 long-text lines",
         }) {
        const size_t found = run.Out.find(expected, at);
        ASSERT_NE(found, std::string::npos) << "\"" << expected << "\" after position " << at << " in\n" << run.Out;
        at = found;
    }
    EXPECT_TRUE(fs::is_empty(Root)) << "the temporary data environment is removed";
}

// A data environment kept with --keep ends with the shell line that checks its project's data
// folder through the environment's own product INI and folders, and that line does so, making
// nothing in the user's home. The first bill stays in the folder: the dump of its structure the
// README names shows its rows, each with a value for each column.
TEST_F(ExampleProgram, AKeptEnvironmentGivesTheLineThatChecksItsData) {
    const TRun run = RunProgram({kExample, "--keep"}, {{"TMPDIR", Root}});
    ASSERT_EQ(run.Status, 0) << run.Err;
    ASSERT_TRUE(run.Out.ends_with("\n")) << run.Out;
    std::string line = run.Out.substr(run.Out.rfind('\n', run.Out.size() - 2) + 1);
    EXPECT_TRUE(line.starts_with("  NIM_COMMON_APPDATA_DIR=" + Root + "nimdata-example-")) << line;
    EXPECT_NE(line.find(" check '" + Root + "nimdata-example-"), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with("/NIM/PROJEKTE/Neubau Kita'\n")) << line;
    // The user's folders are those of a home of the test's own.
    const std::string home = Root + "home";
    fs::create_directories(home);
    std::map<std::string, std::string> user = {{"HOME", home}};
    for (const char* name : {"NIM_COMMON_APPDATA_DIR", "NIM_APPDATA_DIR", "NIM_LOCAL_APPDATA_DIR", "NIM_PERSONAL_DIR",
                             "NIM_WINDOWS_DIR", "NIM_TEMP_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"})
        user[name] = "";
    const TRun check = RunProgram({"sh", "-c", line}, user);
    EXPECT_EQ(check.Status, 0) << check.Err;
    EXPECT_NE(check.Out.find("  DB_LV.YA: version 812, current\n"), std::string::npos) << check.Out;
    EXPECT_TRUE(fs::is_empty(home)) << "made in the user's home: " << fs::directory_iterator(home)->path();

    line.replace(line.find(" check '"), 7, " dump ");
    line.back() = ' ';
    const TRun dump = RunProgram({"sh", "-c", line + "A C"}, user);
    EXPECT_EQ(dump.Status, 0) << dump.Err;
    EXPECT_NE(dump.Out.find("\n  4 rows\n"), std::string::npos) << dump.Out;
    std::istringstream lines(dump.Out.substr(dump.Out.find("table C\n") + 8));
    std::string columns, row;
    std::getline(lines, columns);
    for (int i = 0; i < 4 && std::getline(lines, row); ++i)
        EXPECT_EQ(std::count(row.begin(), row.end(), '\t'), std::count(columns.begin(), columns.end(), '\t'))
            << columns << "\n" << row;
}

// A walk-through again in the folder of an earlier one, whose bill's key file is gone: the open that
// rebuilds it says so, with the database's folder, in the line a check prints.
TEST_F(ExampleProgram, AWalkThroughSaysWhatTheOpenRebuilt) {
    const std::string env = Root + "env";
    ASSERT_EQ(RunProgram({kExample, "--in", env}, {{"HOME", Root}}).Status, 0);
    const std::string project = env + "/NIM/PROJEKTE/Neubau Kita/";
    ASSERT_TRUE(fs::remove(project + "DB_LV.YA1"));
    const TRun run = RunProgram({kExample, "--in", env}, {{"HOME", Root}});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("\n  " + project + "DB_LV.YA: version 812; the key file was missing and is rebuilt from the data "
                           "file\n"),
              std::string::npos)
        << run.Out;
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

// Every shipped program answers alike: --help is the usage on stdout with status 0; a wrong usage
// is one line "<program>: <what is wrong>" on stderr, then the usage, status 2; a failed run is one
// line "<program>: <what failed>" with the reason of a failed file call, status 1, without the
// usage. None of them leaves anything behind, starts a server or registers one.
TEST_F(ExampleProgram, EveryProgramSaysWhatIsWrongInOneLine) {
    const std::string bin = NIM_BINARY_DIR;
    const std::string example = kExample, gaebDump = bin + "/examples/gaeb_dump",
                      client = bin + "/examples/nimdataui_client", requestDemo = bin + "/examples/request_demo",
                      minimal = bin + "/examples/nimdata_minimal", server = bin + "/server/app/NimDataUiCom";
    const std::string data = Root + "data", file = Root + "a.file", empty = Root + "empty.X86",
                      missing = Root + "missing.file";
    fs::create_directories(data);
    std::ofstream(file) << "x";
    std::ofstream{empty};
    const struct {
        std::vector<std::string> Args;
        int Status;
        std::string Says;  // the first line of stderr after "<program>: " begins so; "" for help
        std::string Ends = "";  // and ends so
    } cases[] = {
        {{example, "--help"}, 0, ""},
        {{example, "--in"}, 2, "--in needs a FOLDER"},
        {{example, "--in", "--keep"}, 2, "--in needs a FOLDER"},
        {{example, "--bogus"}, 2, "unknown option \"--bogus\""},
        {{example, "extra"}, 2, "unexpected argument \"extra\""},
        {{example, "check"}, 2, "check needs a FOLDER"},
        {{example, "rebuild", data, "more"}, 2, "unexpected argument \"more\""},
        {{example, "dump", data}, 2, "dump needs FOLDER DATABASE TABLE"},
        {{example, "dump", data, "A", "ZZ"}, 2, "TABLE is one letter, not \"ZZ\""},
        // Checked before the data environment, which the test has none of.
        {{example, "dump", data, "Z", "C"}, 2, "no database kind \"Z\"; the kinds: A DB_LV, B DB_Kat, C DB_Texte"},
        {{example, "dump", data, "DB_Texte", "Z"}, 2, "DB_Texte has no table \"Z\" to dump; its tables: H TTbTextHeader, I TTbTexte, J TTbTextErgHeader, K TTbTextzeile"},
        {{example, "--in", file}, 1, file + " is no folder"},
        {{gaebDump, "--help"}, 0, ""},
        {{gaebDump}, 2, "no FILE given"},
        {{gaebDump, "--bogus"}, 2, "unknown option \"--bogus\""},
        {{gaebDump, "-x"}, 2, "unknown option \"-x\""},
        {{gaebDump, "a.X86", "b.X86"}, 2, "unexpected argument \"b.X86\""},
        {{gaebDump, missing}, 1,
         "GAEB-Datei kann nicht gelesen werden: " + missing + " (cannot read the GAEB file: " + missing +
             "): No such file or directory"},
        {{gaebDump, empty}, 1,
         "Keine XML-Datei: " + empty + " (kein Wurzelelement bei Byte 0) (no XML file: " + empty +
             " (no root element at byte 0))"},
        {{client, "--help"}, 0, ""},
        {{client}, 2, "no request file given"},
        {{client, "--bogus", "x.xml"}, 2, "unknown option \"--bogus\""},
        {{client, "--information", "-v", "request.xml"}, 2, "unknown option \"-v\""},
        {{client, "a.xml", "folder", "extra"}, 2, "unexpected argument \"extra\""},
        {{client, "a.xml", "--information"}, 2, "--information comes once, before the request file"},
        {{client, missing}, 1, "cannot read the request file " + missing + ": No such file or directory"},
        {{requestDemo, "--help"}, 0, ""},
        {{requestDemo, "-h"}, 0, ""},
        {{requestDemo, "--bogus"}, 2, "unknown option \"--bogus\""},
        {{requestDemo, "a.so", "b.so"}, 2, "unexpected argument \"b.so\""},
        {{requestDemo, missing}, 1, "cannot install " + missing + " into ", ": No such file or directory"},
        {{requestDemo, data}, 1, "cannot install " + data + " into ", ": Is a directory"},
        {{minimal, "--help"}, 0, ""},
        {{minimal, data, "SYSKONPFAD=" + data, "-h"}, 0, ""},
        {{minimal}, 2, "DATAFOLDER and SYSKONPFAD=SYSTEMFOLDER are needed"},
        {{minimal, data}, 2, "DATAFOLDER and SYSKONPFAD=SYSTEMFOLDER are needed"},
        {{minimal, "--bogus"}, 2, "unknown option \"--bogus\""},
        {{minimal, data, "SYSKONPFAD=" + data, "extra"}, 2, "unexpected argument \"extra\""},
        {{minimal, data, "extra"}, 2, "unexpected argument \"extra\""},
        {{minimal, data, "SYSKONPFAD=" + missing}, 1, "the system folder " + missing + " does not exist"},
        {{minimal, data, "SYSKONPFAD=" + file}, 1, "the system folder " + file + " is no folder"},
        {{server, "--help"}, 0, ""},
        {{server, "request.xml"}, 2, "unexpected argument \"request.xml\""},
        {{server, "--automation", "-x"}, 2, "unknown option \"-x\""},
        {{server, "--regserver", "--bogus"}, 2, "unknown option \"--bogus\""},
        {{server, "--regserver", "/bogus"}, 2, "unknown option \"/bogus\""},
        {{server, "--regserver", "--unregserver"}, 2, "--regserver and --unregserver exclude each other"},
        // The bus named by the environment below does not exist.
        {{server, "--automation"}, 1, "the class NimDataUi.NimDataUI3300 is not served: no D-Bus session bus ("},
    };
    // Nothing reaches a bus, a display, the user's registry or product INI, or the system's temp.
    const std::map<std::string, std::string> env = {
        {"TMPDIR", Root + "tmp"},
        {"NIM_COMMON_APPDATA_DIR", Root + "common"},
        {"HOME", Root + "home"},
        {"XDG_DATA_HOME", Root + "xdg"},
        {"NIM_REGISTRY_FILE", Root + "registry.reg"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + Root + "no-bus"},
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""},
        {"QT_QPA_PLATFORM", ""},
    };
    fs::create_directories(Root + "tmp");
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& a : c.Args) trace += (trace.empty() ? fs::path(a).filename().string() : a) + " ";
        SCOPED_TRACE(trace);
        const std::string name = fs::path(c.Args.front()).filename();
        const TRun run = RunProgram(c.Args, env);
        EXPECT_EQ(run.Status, c.Status) << run.Err;
        if (c.Status == 0) {
            EXPECT_EQ(run.Out.rfind("usage: " + name + " ", 0), 0u) << run.Out;
            EXPECT_TRUE(run.Err.empty()) << run.Err;
            continue;
        }
        EXPECT_TRUE(run.Out.empty()) << run.Out;
        const size_t end = run.Err.find('\n');
        EXPECT_EQ(run.Err.substr(0, end).rfind(name + ": " + c.Says, 0), 0u) << run.Err;
        EXPECT_TRUE(run.Err.substr(0, end).ends_with(c.Ends)) << run.Err;
        const std::string rest = end == std::string::npos ? "" : run.Err.substr(end + 1);
        if (c.Status == 2)
            EXPECT_EQ(rest.rfind("usage: " + name + " ", 0), 0u) << run.Err;
        else
            EXPECT_TRUE(rest.empty()) << run.Err;
    }
    EXPECT_TRUE(fs::is_empty(Root + "tmp")) << "left behind: " << fs::directory_iterator(Root + "tmp")->path();
    for (const char* made : {"common", "xdg", "registry.reg"})
        EXPECT_FALSE(fs::exists(Root + made)) << made;
}

// A row of dump is one line of text whatever its fields hold: a byte that is not printable shows as
// \xNN, a backslash as \\, so that a NUL does not make the output binary. The text of the first row
// the smallest program writes is overwritten in its data file.
TEST_F(ExampleProgram, DumpShowsBytesThatAreNotPrintableEscaped) {
    const std::string data = Root + "data", common = Root + "common";
    ASSERT_NO_FATAL_FAILURE(MakeDataFolder(data, common));
    const std::string file = data + "/DB_Texte.YC0";
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t at = bytes.find("Mauerwerk");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 9, std::string("M\0\t\\x\x81\r\xFC" "r", 9));
    std::ofstream(file, std::ios::binary) << bytes;

    const TRun run = RunProgram({kExample, "dump", data, "C", "I"}, {{"NIM_COMMON_APPDATA_DIR", common}, {"HOME", Root}});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("\tM\\x00\\x09\\\\x\\x81\\x0D\xC3\xBCr\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("\taus Kalksandstein\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("  2 rows\n"), std::string::npos) << run.Out;
    const bool raw = std::any_of(run.Out.begin(), run.Out.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7F;
    });
    EXPECT_FALSE(raw) << "a control byte in\n" << run.Out;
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
