// Runs the request server in process: a client registers, asks for the inventory of the sibling
// libraries and sends a request that the example plug-in, installed as "NimDataZAW.DLL" in a
// temporary folder, answers. Both responses are printed.
//
//   request_demo [plug-in file]

#include "server/ComNimDataUi.h"
#include "server/c_ClientManagement.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string Request(const char* function) {
    return std::string("<?xml version=\"1.0\"?>\r\n<NIMRequest>\r\n  <NIMProcess>\r\n    <Function>") + function +
           "</Function>\r\n    <Data Debugmode=\"0\" NimbraVersion=\"3300.0\" MainFormHandle=\"0\"/>\r\n"
           "  </NIMProcess>\r\n</NIMRequest>";
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path plugin = argc > 1 ? argv[1] : NIM_EXAMPLE_PLUGIN;
    std::error_code ec;
    const fs::path folder = fs::temp_directory_path() / ("nim_request_demo_" + std::to_string(getpid()));
    fs::create_directories(folder, ec);
    fs::copy_file(plugin, folder / "NimDataZAW.DLL", fs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::fprintf(stderr, "cannot install %s into %s: %s\n", plugin.c_str(), folder.c_str(), ec.message().c_str());
        return 1;
    }

    int status = 0;
    {
        TNimDataUi server;
        TGUID client;
        server.RegisterClient(client, static_cast<int32_t>(getpid()));
        std::printf("Version %.2f, client %s\n\n", server.Version(), GUIDToString(client).c_str());

        OleVariant response;
        int32_t result = server.ProcessInformation(client, Request("rfDLLInformation"), response, folder.string());
        std::printf("ProcessInformation -> %d\n%s\n\n", result, VarToStr(response).c_str());
        if (result != 1) status = 2;

        response.Clear();
        result = server.ProcessRequest(client, 0, Request("rfZAWTree"), response, folder.string());
        std::printf("ProcessRequest(rfZAWTree) -> %d\n%s\n", result, VarToStr(response).c_str());
        if (result != 1) status = 2;

        server.UnRegisterClient(client);
    }
    FreeClientCollection();
    fs::remove_all(folder, ec);
    return status;
}
