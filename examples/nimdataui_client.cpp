// A client of the automation server over the bus: creates an object of the class NimDataUI3300
// (the bus starts the registered server when none runs), registers its process, sends a request
// file and prints the response.
//
//   nimdataui_client [--information] <request file> [folder]
//
// --information sends the request to ProcessInformation (the server's inventory of the plug-ins)
// instead of ProcessRequest. The folder is handed over as the Path argument, a relative one made
// absolute against the working folder (the server takes absolute folders only). Exit status: 0 when
// the server returned 1, 1 when it returned 0 or the file or the call failed (a file that cannot be
// read is named with its reason, without the usage text), 2 wrong arguments.
// --help prints the usage on stdout.

#include "EnglishBeside.h"
#include "ProgramMessages.h"
#include "server/dbus/DBusTypes.h"
#include "server/dbus/NimDataUi_TLB.h"
#include "server/dm_SiblingDlls.h"
#include "server/dm_XMLProcessBridge.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Usage(const std::string& program) {
    return "usage: " + program + " [--information] <request file> [folder]\n"
           "  sends the request file to the server's ProcessRequest (ProcessInformation with\n"
           "  --information), with the folder as its Path, and prints the response\n";
}

// Why the server may have answered 0. It tells its reason when it could not call the plug-in that
// serves the request's function; for a request whose function no plug-in serves it tells none.
std::string NoPluginCalled(const std::string& request, bool information) {
    TdmXMLProcessBridge parser;
    parser.SetRequest(sforXML, request);
    const uint8_t function = parser.RequestFunction();
    if (function == rfUnknown || function == rfNone)
        return "The server gave no reason: the request names no function it knows.\n";
    if (information) return "The server gave no reason.\n";
    if (!SiblingDllForFunction(function))
        return "The server gave no reason: no plug-in serves the function " +
               std::string(RequestFunctionName(function)) + ".\n";
    return "The server called no plug-in. It gives its reason in a message box when started by hand; "
           "started by the bus, it writes it to its standard error, which the bus daemon passes on "
           "(to the session's log, such as journalctl --user, or to the terminal of dbus-run-session).\n";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = ProgramName(argc, argv, "nimdataui_client");
    bool information = false;
    std::vector<const char*> operands;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << Usage(program);
            return 0;
        }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--information") == 0) {
            if (information || !operands.empty())
                return UsageError(program, "--information comes once, before the request file", Usage(program));
            information = true;
        } else if (IsOption(argv[i]) || operands.size() == 2) {
            return UsageError(program, NotTaken(argv[i]), Usage(program));
        } else {
            operands.push_back(argv[i]);
        }
    }
    if (operands.empty()) return UsageError(program, "no request file given", Usage(program));
    // A file that cannot be read is no wrong usage: its reason, without the usage text.
    std::ifstream in(operands[0], std::ios::binary);
    const int readError = !in ? errno : std::filesystem::is_directory(operands[0]) ? EISDIR : 0;
    if (readError != 0)
        return Failed(program, std::string("cannot read the request file ") + operands[0] + ": " + std::strerror(readError));
    QCoreApplication app(argc, argv);
    std::stringstream text;
    text << in.rdbuf();
    std::string folder = operands.size() > 1 ? operands[1] : "";
    if (!folder.empty()) folder = std::filesystem::absolute(folder).lexically_normal().string();
    const OleVariant path(folder);

    // Without a session bus (a machine without a desktop) the bus's own text names neither this
    // program nor the way out.
    if (const QDBusConnection bus = QDBusConnection::sessionBus(); !bus.isConnected()) {
        std::fprintf(stderr,
                     "%s: no D-Bus session bus (%s): the client and the server need one; without a desktop, "
                     "run the client inside dbus-run-session with the server registered (NimDataUiCom --regserver)\n",
                     program.c_str(), qPrintable(bus.lastError().message()));
        return kStatusFailed;
    }
    try {
        std::shared_ptr<INimDataUi> server = CoNimDataUI3300::Create();
        TGUID client;
        if (server->RegisterClient(client, static_cast<int32_t>(::getpid())) != 1) {
            return Failed(program, "the server refused the registration");
        }
        // The number with its two decimals and a point, whatever the locale Qt took from the environment.
        char version[32];
        const auto written = std::to_chars(version, version + sizeof version - 1, server->Version(),
                                           std::chars_format::fixed, 2);
        *written.ptr = '\0';
        std::fprintf(stderr, "Version %s, client %s\n", version, GUIDToString(client).c_str());
        OleVariant response;
        const int32_t result = information
                                   ? server->ProcessInformation(client, OleVariant(text.str()), response, path)
                                   : server->ProcessRequest(client, 0, OleVariant(text.str()), response, path);
        std::fprintf(stderr, "%s -> %d\n", information ? "ProcessInformation" : "ProcessRequest", result);
        std::printf("%s\n", VarToStr(response).c_str());
        if (result != 1) std::fputs(NoPluginCalled(text.str(), information).c_str(), stderr);
        server->UnRegisterClient(client);
        return result == 1 ? 0 : 1;
    } catch (const EOleSysError& e) {
        // No service file for the class where this bus looks: the server is not registered for it.
        const std::string hint = e.ErrorName == "org.freedesktop.DBus.Error.ServiceUnknown"
                                     ? ": no server is registered for this bus; register one with NimDataUiCom "
                                       "--regserver, in the XDG_DATA_HOME of the bus"
                                     : "";
        return Failed(program, WithEnglish(e.what()) + " (" + e.ErrorName + ")" + hint);
    }
}
