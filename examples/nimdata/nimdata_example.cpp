// A program of its own that hosts the data-access library: it starts the library through its host,
// works on data folders through the tables, and ends the library.
//
//   nimdata_example [--in FOLDER] [--keep]
//       the walk-through in a data environment of its own: in a new temporary folder (removed at
//       the end unless --keep) or in FOLDER
//   nimdata_example check FOLDER                    check and convert every database of FOLDER
//   nimdata_example rebuild FOLDER                  rebuild the key files of every database of FOLDER
//   nimdata_example dump FOLDER DATABASE TABLE      the rows of a table: DATABASE a kind's letter or
//                                                   name ("B", "DB_Kat"), TABLE its table letter
//   nimdata_example --help
//
// The maintenance operations work in the installed data environment: the product INI
// (brenmark/nimbra/nim.ini below the common application-data folder, NIM_COMMON_APPDATA_DIR) names
// the system path of version 3300.0. Exit status: 0 done, 1 an error (said on stderr), 2 wrong
// arguments.

#include "DataEnvironment.h"
#include "Maintenance.h"
#include "WalkThrough.h"

#include "../EnglishBeside.h"

#include "nimdata/config/c_SystemInfo.h"
#include "nimdata/foundation/YGlobals.h"
#include "nimdata/host/LibraryHost.h"
#include "nimdata/host/TemplateDatabases.h"
#include "nimdata/platform/application.h"
#include "nimdata/platform/command_line.h"
#include "nimdata/platform/profile.h"
#include "nimdata/platform/special_folders.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: %1 [--in FOLDER] [--keep]\n"
    "       %1 check FOLDER\n"
    "       %1 rebuild FOLDER\n"
    "       %1 dump FOLDER DATABASE TABLE\n"
    "       %1 --help\n"
    "The first form walks through the data-access library in a data environment of its own, in a\n"
    "new temporary folder (removed at the end unless --keep) or in FOLDER: a project in the project\n"
    "list with its settings file, positions with texts and prices written through the tables and\n"
    "read back, the head data of a GAEB file, a delete with its cascade, and the maintenance below.\n"
    "check, rebuild and dump work on a data folder of the installed data environment: check converts\n"
    "every database of the folder to the current version, rebuild rebuilds their key files (log in\n"
    "the folder's Rebuild.log), dump prints the rows of one table (DATABASE a kind's letter or name,\n"
    "such as B or DB_Kat; TABLE the table's letter).\n";

int Usage(const std::string& program, std::ostream& out, int status) {
    std::string text = kUsage;
    for (size_t p = text.find("%1"); p != std::string::npos; p = text.find("%1", p)) text.replace(p, 2, program);
    out << text;
    return status;
}

// The installed data environment, or the reason why there is none.
void RequireSystemEnvironment() {
    const std::string nimIni = CommonAppDataDirectory() + "/brenmark/nimbra/nim.ini";
    std::error_code ec;
    if (!fs::exists(nimIni, ec))
        throw std::runtime_error("no product INI " + nimIni + " (NIM_COMMON_APPDATA_DIR names the folder above brenmark/)");
    std::ifstream probe(nimIni, std::ios::binary);
    char byte;
    if (!probe || (!probe.get(byte) && !probe.eof()) || fs::is_directory(nimIni, ec))
        throw std::runtime_error("the product INI " + nimIni + " cannot be read");
    const TProfileFile ini(nimIni);
    const std::string* systemPath = ini.Value("3300.0", "SystemPath");
    if (!systemPath || systemPath->empty())
        throw std::runtime_error("the product INI " + nimIni + " names no SystemPath in section [3300.0]");
    if (!fs::is_directory(*systemPath, ec))
        throw std::runtime_error("the system path " + *systemPath + " named by " + nimIni + " does not exist");
    SystemInfo();  // the configuration's own checks (the maintenance lock among them)
}

int WalkThrough(const std::string& folder, bool keep) {
    const bool temporary = folder.empty();
    const std::string root = temporary ? NewTemporaryFolder() : fs::absolute(folder).string() + "/";
    if (!temporary) {
        fs::create_directories(root);
        RequireDataFolder(root);
    }
    int status = 0;
    {
        const TDataEnvironment env = MakeDataEnvironment(root);
        TLibraryHost library;
        try {
            RunWalkThrough(env, std::cout);
        } catch (const std::exception& e) {
            std::cerr << "nimdata_example: " << WithEnglish(e.what()) << "\n";
            status = 1;
        }
    }
    if (temporary && !keep) {
        std::error_code ec;
        fs::remove_all(root, ec);
    } else {
        std::cout << "\nThe data environment stays in " << root << "\n";
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 0 ? fs::path(argv[0]).filename().string() : "nimdata_example";
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") return Usage(program, std::cout, 0);
    SetCommandLine({program});
    Application().SetTitle(program);
    ShowMessageBoxesWithEnglish();

    try {
        if (!args.empty() && (args[0] == "check" || args[0] == "rebuild" || args[0] == "dump")) {
            const bool dump = args[0] == "dump";
            if (args.size() != (dump ? 4u : 2u) || (dump && args[3].size() != 1)) return Usage(program, std::cerr, 2);
            TLibraryHost library;
            RequireSystemEnvironment();
            RequireDataFolder(args[1]);
            CreateTemplateDatabases();
            std::cout << "== " << args[0] << " " << args[1] << " ==\n";
            if (args[0] == "check") return CheckDataFolder(args[1], std::cout) == 0 ? 0 : 1;
            if (args[0] == "rebuild") return RebuildDataFolder(args[1], std::cout) == 0 ? 0 : 1;
            return DumpTable(args[1], args[2], args[3][0], std::cout) == 0 ? 0 : 1;
        }
        std::string folder;
        bool keep = false;
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--keep") {
                keep = true;
            } else if (args[i] == "--in" && i + 1 < args.size()) {
                folder = args[++i];
            } else {
                std::cerr << program << ": unknown argument \"" << args[i] << "\"\n";
                return Usage(program, std::cerr, 2);
            }
        }
        return WalkThrough(folder, keep);
    } catch (const std::exception& e) {
        std::cerr << program << ": " << WithEnglish(e.what()) << "\n";
        return 1;
    }
}
