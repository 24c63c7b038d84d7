/*
 * Decides from the command line how the server starts, and registers or unregisters it for
 * automation clients. StartModeFromCommandLine reads all arguments before it chooses a mode.
 * RegisterServer and UnregisterServer work on the same two places, a D-Bus service file and a
 * registry key, whose names come from ServiceFileName and ClassKey so that removal looks where
 * registration wrote. Both return a report for the user and raise an exception on failure.
 * QueryCloseWithActiveObjects guards the closing of a server still in use.
 */
#include "server/dbus/ComServer.h"

#include "platform/application.h"
#include "platform/exception.h"
#include "platform/host.h"
#include "platform/registry.h"
#include "platform/special_folders.h"
#include "platform/text_case.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string_view s) { return LowerCaseAscii(s); }

std::string ClassKey(const TCoClassInfo& cls) { return "CLSID\\" + std::string(cls.ClassId); }

// The bus splits Exec like a shell: quote a path that holds more than plain characters.
std::string ShellQuote(const std::string& s) {
    // An empty string falls through to the quoting and becomes '', since unquoted it would vanish
    // from the command.
    if (!s.empty() && s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") ==
                          std::string::npos)
        return s;
    std::string r = "'";
    // Nothing can be escaped inside single quotes, so a quote in the path closes them, adds an
    // escaped quote and opens them again: it's becomes 'it'\''s'.
    for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

}  // namespace

// The loop only collects flags, so the order of the arguments doesn't matter; the checks after it
// set the precedence: unknown argument, help, conflicting switches, registration, automation,
// standalone.
TStartMode StartModeFromCommandLine(int argc, const char* const* argv, std::string* problem) {
    bool automation = false, regserver = false, unregserver = false, help = false;
    std::string unknown;
    for (int i = 1; i < argc; ++i) {
        std::string a = Lower(argv[i]);
        // The double hyphen must be tested first, or "--help" would lose one hyphen and no longer
        // match "help".
        if (a.starts_with("--")) {
            a.erase(0, 2);
        } else if (a.starts_with("-") || a.starts_with("/")) {
            a.erase(0, 1);
        } else {
            // A word without a prefix is no switch: a bare "regserver" is cleared here and ends up
            // as unknown.
            a.clear();
        }
        if (a == "regserver") {
            regserver = true;
        } else if (a == "unregserver") {
            unregserver = true;
        } else if (a == "automation" || a == "embedding") {
            automation = true;
        } else if (a == "help" || a == "h" || a == "?") {
            help = true;
        } else if (unknown.empty()) {
            // Keeps the first offender in its original spelling for the message.
            unknown = argv[i];
        }
    }
    const auto usage = [problem](std::string reason) {
        if (problem) *problem = std::move(reason);
        return TStartMode::smUsage;
    };
    // Checked before help, so "--help --foo" gives smUsage and not smHelp.
    if (!unknown.empty()) {
        // "-x" is called an option; "file" or a lone "-" is an unexpected argument.
        const bool option = unknown.size() > 1 && (unknown[0] == '-' || unknown[0] == '/');
        return usage((option ? "unknown option \"" : "unexpected argument \"") + unknown + "\"");
    }
    if (help) return TStartMode::smHelp;
    if (regserver && unregserver) return usage("--regserver and --unregserver exclude each other");
    if (regserver) return TStartMode::smRegServer;
    if (unregserver) return TStartMode::smUnregServer;
    return automation ? TStartMode::smAutomation : TStartMode::smStandalone;
}

std::string ServerUsage(const std::string& program) {
    return "usage: " + program + " [--regserver | --unregserver | --automation | --help]\n"
           "  (none)          the monitor window (needs a display)\n"
           "  --regserver     write the bus's service file and the registry keys of " + ServedClass.ProgID() + "\n"
           "  --unregserver   remove the service file and the registry key of the class with its subkeys,\n"
           "                  and the parent keys left empty; the installed files stay\n"
           "  --automation    serve the bus without a window (how the bus starts it)\n"
           "  --help          this text\n"
           "The switches may also be written /regserver, -regserver and so on.\n";
}

// An empty XDG_DATA_HOME counts as unset. The variable is read on each call, so unregistering
// finds the file only under the same setting as registering.
std::string ServiceFileName(const TCoClassInfo& cls) {
    std::string dataHome;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
        dataHome = x;
    } else {
        dataHome = HomeDirectory() + "/.local/share";
    }
    return dataHome + "/dbus-1/services/" + cls.ProgID() + ".service";
}

// The service file comes first, so a failure there leaves the registry untouched.
std::string RegisterServer(const TCoClassInfo& cls, const std::string& exeName) {
    const fs::path file = ServiceFileName(cls);
    std::error_code ec;
    // An existing folder is no error here.
    fs::create_directories(file.parent_path(), ec);
    if (ec) throw Exception("The service folder " + file.parent_path().string() + " can't be created: " + ec.message());
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        // Exec gets the quoted path because it is split into words, while LocalServer32 below gets
        // the path as it is.
        out << "[D-BUS Service]\nName=" << cls.ProgID() << "\nExec=" << ShellQuote(exeName) << " --automation\n";
        // Closing before the test flushes the buffer, so that a write error at the very end, such
        // as a full disk, is noticed too.
        out.close();
        if (!out) throw Exception("The service file " + file.string() + " can't be written");
    }
    TRegistry reg(TRegistryRoot::HKEY_CLASSES_ROOT);
    const std::string key = ClassKey(cls);
    reg.WriteString(key + "\\LocalServer32", "", exeName);
    reg.WriteString(key + "\\ProgID", "", cls.ProgID());
    reg.WriteString(key + "\\Version", "",
                    std::to_string(NimDataUiMajorVersion) + "." + std::to_string(NimDataUiMinorVersion));
    return "wrote the service file " + file.string() + " (Exec=" + ShellQuote(exeName) +
           " --automation)\nwrote the registry keys HKEY_CLASSES_ROOT\\" + key +
           "\\LocalServer32, ProgID and Version to " + reg.FileName() + "\n";
}

std::string UnregisterServer(const TCoClassInfo& cls) {
    const fs::path file = ServiceFileName(cls);
    std::error_code ec;
    const bool fileRemoved = fs::remove(file, ec);
    // A false result alone may just mean that there was no file; only another error stops the
    // removal, and then the registry key is still in place.
    if (!fileRemoved && ec && ec != std::errc::no_such_file_or_directory)
        throw Exception("The service file " + file.string() + " can't be removed: " + ec.message());
    TRegistry reg(TRegistryRoot::HKEY_CLASSES_ROOT);
    const bool keysRemoved = reg.DeleteKey(ClassKey(cls), true);
    return (fileRemoved ? "removed the service file " : "found no service file ") + file.string() + "\n" +
           (keysRemoved ? "removed the registry key HKEY_CLASSES_ROOT\\" : "found no registry key HKEY_CLASSES_ROOT\\") +
           ClassKey(cls) + (keysRemoved ? " from " : " in ") + reg.FileName() + "\n";
}

// With no objects left the window closes without a question.
bool QueryCloseWithActiveObjects(int objectCount) {
    if (objectCount <= 0) return true;
    const std::string text = "Clients still use " + std::to_string(objectCount) +
                             " automation object(s) of this server. Closing it makes their calls fail.\n\n"
                             "Close the server anyway?";
    // Only an explicit Yes closes the server; any other result of the message box keeps it
    // running.
    return MessageBox(0, text, Application().Title(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}
