// A client of the automation server over the bus: creates an object of the class NimDataUI3300
// (the bus starts the registered server when none runs), registers its process, sends a request
// file and prints the response.
//
//   nimdataui_client [--information] <request file> [folder]
//
// --information sends the request to ProcessInformation (the server's inventory of the plug-ins)
// instead of ProcessRequest. The folder is handed over as the Path argument. Exit status: 0 when
// the server returned 1, 2 when it returned 0, 1 when the call failed.

#include "server/dbus/DBusTypes.h"
#include "server/dbus/NimDataUi_TLB.h"

#include <unistd.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int arg = 1;
    const bool information = argc > 1 && std::strcmp(argv[1], "--information") == 0;
    if (information) ++arg;
    if (arg >= argc) {
        std::fprintf(stderr, "usage: %s [--information] <request file> [folder]\n", argv[0]);
        return 1;
    }
    std::ifstream in(argv[arg], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[arg]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    const OleVariant path(std::string(arg + 1 < argc ? argv[arg + 1] : ""));

    try {
        std::shared_ptr<INimDataUi> server = CoNimDataUI3300::Create();
        TGUID client;
        if (server->RegisterClient(client, static_cast<int32_t>(::getpid())) != 1) {
            std::fprintf(stderr, "the server refused the registration\n");
            return 1;
        }
        std::fprintf(stderr, "Version %.2f, client %s\n", server->Version(), GUIDToString(client).c_str());
        OleVariant response;
        const int32_t result = information
                                   ? server->ProcessInformation(client, OleVariant(text.str()), response, path)
                                   : server->ProcessRequest(client, 0, OleVariant(text.str()), response, path);
        std::fprintf(stderr, "%s -> %d\n", information ? "ProcessInformation" : "ProcessRequest", result);
        std::printf("%s\n", VarToStr(response).c_str());
        server->UnRegisterClient(client);
        return result == 1 ? 0 : 2;
    } catch (const EOleSysError& e) {
        std::fprintf(stderr, "%s (%s)\n", e.what(), e.ErrorName.c_str());
        return 1;
    }
}
