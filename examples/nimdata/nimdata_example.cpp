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
#include "../ProgramMessages.h"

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
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Usage(const std::string& program) {
    std::string text =
        "usage: %1 [--in FOLDER] [--keep]\n"
        "       %1 check FOLDER\n"
        "       %1 rebuild FOLDER\n"
        "       %1 dump FOLDER DATABASE TABLE\n"
        "       %1 --help\n"
        "The first form walks through the data-access library in a data environment of its own, in a\n"
        "new temporary folder (removed at the end unless --keep) or in FOLDER: a project in the project\n"
        "list with its settings file, positions with texts and prices written through the tables and\n"
        "read back, the head data of a GAEB file, a delete with its cascade, and the maintenance below.\n"
        "check, rebuild and dump work on a data folder of the installed data environment (the product\n"
        "INI below NIM_COMMON_APPDATA_DIR; a walk-through kept with --keep prints the line for its own):\n"
        "check converts every database of the folder to the current version, rebuild rebuilds their key\n"
        "files (log in the folder's Rebuild.log, UTF-16LE), dump prints the rows of one table (DATABASE\n"
        "a kind's letter or name, such as B or DB_Kat; TABLE the table's letter).\n";
    for (size_t p = text.find("%1"); p != std::string::npos; p = text.find("%1", p)) text.replace(p, 2, program);
    return text;
}

// `text` as one word of a POSIX shell: as it stands when the shell reads nothing in it (nor an
// assignment), else in single quotes.
std::string ShellWord(const std::string& text) {
    if (!text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+:,@") ==
                             std::string::npos)
        return text;
    std::string word = "'";
    for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// The installed data environment, or the reason why there is none.
void RequireSystemEnvironment() {
    const std::string nimIni = CommonAppDataDirectory() + "/brenmark/nimbra/nim.ini";
    std::error_code ec;
    if (!fs::exists(nimIni, ec))
        throw std::runtime_error("no product INI " + nimIni +
                                 " (NIM_COMMON_APPDATA_DIR names the folder above brenmark/; a walk-through kept with "
                                 "--keep prints the line for its own)");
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

// The data environment's root: a new temporary folder when `folder` is empty, else `folder`, made
// when missing.
std::string EnvironmentRoot(const std::string& folder) {
    if (folder.empty()) return NewTemporaryFolder();
    fs::path path = fs::absolute(folder).lexically_normal();
    if (!path.has_filename()) path = path.parent_path();
    std::error_code ec;
    if (!fs::create_directories(path, ec) && ec && !fs::exists(path, ec))
        throw std::runtime_error("the folder " + path.string() + " cannot be made (" + ec.message() + ")");
    RequireDataFolder(path.string());  // a file of that name, or a folder that cannot be written
    return path.string() + "/";
}

// The walk-through; `invoked` is the program as it was called, for the maintenance line printed
// when the data environment stays.
int WalkThrough(const std::string& program, const std::string& invoked, const std::string& folder, bool keep) {
    const std::string root = EnvironmentRoot(folder);
    int status = 0;
    std::string projectFolder;
    const TDataEnvironment env = MakeDataEnvironment(root);
    {
        TLibraryHost library;
        const TOpenRepairLines repairs(std::cout, true);
        try {
            projectFolder = RunWalkThrough(env, std::cout);
        } catch (const std::exception& e) {
            status = Failed(program, WithEnglish(e.what()));
        }
    }
    if (folder.empty() && !keep) {
        std::error_code ec;
        fs::remove_all(root, ec);
        return status;
    }
    std::cout << "\nThe data environment stays in " << root << "\n";
    if (!projectFolder.empty()) {
        if (projectFolder.ends_with('/')) projectFolder.pop_back();
        // The environment's folders in the line, so that the check reads its product INI and makes its
        // folders there, not in the user's home.
        std::string line;
        for (const auto& [name, value] : env.Variables)
            line.append(name).append("=").append(ShellWord(value)).append(" ");
        std::cout << "Its project's data folder, checked with the environment's product INI and folders (rebuild and "
                     "dump alike):\n"
                  << "  " << line << ShellWord(invoked) << " check " << ShellWord(projectFolder) << "\n";
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = ProgramName(argc, argv, "nimdata_example");
    const std::string invoked = argc > 0 && argv[0] && *argv[0] ? argv[0] : program;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            std::cout << Usage(program);
            return 0;
        }
    const auto usageError = [&program](const std::string& fault) { return UsageError(program, fault, Usage(program)); };
    SetCommandLine({program});
    Application().SetTitle(program);
    ShowMessageBoxesWithEnglish();

    try {
        if (!args.empty() && (args[0] == "check" || args[0] == "rebuild" || args[0] == "dump")) {
            const std::string& command = args[0];
            const bool dump = command == "dump";
            const size_t operands = dump ? 3 : 1;
            for (size_t i = 1; i < args.size(); ++i)
                if (IsOption(args[i]) || i > operands) return usageError(NotTaken(args[i]));
            if (args.size() <= operands)
                return usageError(command + (dump ? " needs FOLDER DATABASE TABLE" : " needs a FOLDER"));
            if (dump && args[3].size() != 1) return usageError("TABLE is one letter, not \"" + args[3] + "\"");
            TLibraryHost library;
            const std::optional<TDumpTable> table = dump ? std::optional(DumpTableOf(args[2], args[3][0])) : std::nullopt;
            RequireSystemEnvironment();
            RequireDataFolder(args[1]);
            CreateTemplateDatabases();
            std::cout << "== " << command << " " << args[1] << " ==\n";
            if (command == "check") return CheckDataFolder(args[1], std::cout) == 0 ? 0 : kStatusFailed;
            if (command == "rebuild") return RebuildDataFolder(args[1], std::cout) == 0 ? 0 : kStatusFailed;
            return DumpTable(args[1], *table, std::cout) == 0 ? 0 : kStatusFailed;
        }
        std::string folder;
        bool keep = false;
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--keep") {
                keep = true;
            } else if (args[i] == "--in") {
                if (i + 1 == args.size() || IsOption(args[i + 1])) return usageError("--in needs a FOLDER");
                folder = args[++i];
            } else {
                return usageError(NotTaken(args[i]));
            }
        }
        return WalkThrough(program, invoked, folder, keep);
    } catch (const EWrongArgument& e) {
        return usageError(e.what());
    } catch (const std::exception& e) {
        return Failed(program, WithEnglish(e.what()));
    }
}
