// Runs the request server in process: a client registers, asks for the inventory of the sibling
// libraries and sends a request that the example plug-in, installed as "NimDataZAW.DLL" in a
// temporary folder, answers. Both responses are printed.
//
//   request_demo [plug-in file]
//
// Exit status: 0 both calls returned 1, 1 a call returned 0 or the plug-in could not be installed,
// 2 wrong arguments. --help prints the usage on stdout.

#include "EnglishBeside.h"
#include "ProgramMessages.h"
#include "server/ComNimDataUi.h"
#include "server/c_ClientManagement.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string Request(const char* function) {
    return std::string("<?xml version=\"1.0\"?>\r\n<NIMRequest>\r\n  <NIMProcess>\r\n    <Function>") + function +
           "</Function>\r\n    <Data Debugmode=\"0\" NimbraVersion=\"3300.0\" MainFormHandle=\"0\"/>\r\n"
           "  </NIMProcess>\r\n</NIMRequest>";
}

}  // namespace

std::string Usage(const std::string& program) {
    return "usage: " + program + " [plug-in file]\n"
           "  runs the request server in this process: a client registers, asks for the inventory of the\n"
           "  plug-ins and sends a request that the plug-in (by default the example plug-in), installed as\n"
           "  NimDataZAW.DLL in a temporary folder, answers\n";
}

int main(int argc, char** argv) {
    const std::string program = ProgramName(argc, argv, "request_demo");
    fs::path plugin = NIM_EXAMPLE_PLUGIN;
    bool pluginGiven = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << Usage(program);
            return 0;
        }
        if (IsOption(argv[i]) || pluginGiven) return UsageError(program, NotTaken(argv[i]), Usage(program));
        plugin = argv[i];
        pluginGiven = true;
    }
    std::error_code ec;
    const fs::path folder = fs::temp_directory_path() / ("nim_request_demo_" + std::to_string(getpid()));
    fs::create_directories(folder, ec);
    // A folder is no plug-in file (the copy would say only "Invalid argument").
    if (fs::is_directory(plugin, ec)) ec = std::make_error_code(std::errc::is_a_directory);
    else fs::copy_file(plugin, folder / "NimDataZAW.DLL", fs::copy_options::overwrite_existing, ec);
    if (ec) {
        const std::string reason = ec.message();
        fs::remove_all(folder, ec);
        return Failed(program, "cannot install " + plugin.string() + " into " + folder.string() + ": " + reason);
    }

    ShowMessageBoxesWithEnglish();
    int status = 0;
    {
        TNimDataUi server;
        TGUID client;
        server.RegisterClient(client, static_cast<int32_t>(getpid()));
        std::printf("Version %.2f, client %s\n\n", server.Version(), GUIDToString(client).c_str());

        OleVariant response;
        int32_t result = server.ProcessInformation(client, Request("rfDLLInformation"), response, folder.string());
        std::printf("ProcessInformation -> %d\n%s\n\n", result, VarToStr(response).c_str());
        if (result != 1) status = 1;

        response.Clear();
        result = server.ProcessRequest(client, 0, Request("rfZAWTree"), response, folder.string());
        std::printf("ProcessRequest(rfZAWTree) -> %d\n%s\n", result, VarToStr(response).c_str());
        if (result != 1) status = 1;

        server.UnRegisterClient(client);
    }
    FreeClientCollection();
    fs::remove_all(folder, ec);
    return status;
}
