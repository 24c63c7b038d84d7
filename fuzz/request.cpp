// Request texts as clients send them: the parser that finds the function and its parameters.

#include "fuzz/fuzz_support.h"
#include "server/dm_XMLProcessBridge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TdmXMLProcessBridge bridge;
    bridge.SetRequest(sforXML, std::string_view(reinterpret_cast<const char*>(data), size));
    if (const TRequestData* request = bridge.RequestData()) {
        TouchAll(request->Debugmode());
        if (const auto* exportRequest = dynamic_cast<const TNIMExportRequestData*>(request))
            TouchAll(exportRequest->NimbraVersion());
    }
    return 0;
}
