// Loads a GAEB DA XML file (versions 3.0 to 3.3) through the brokers of the GAEB binding and
// prints the loaded data objects as indented text; values the file does not carry are marked
// "<empty>". Dates and times show as the library packs them (here yyyymmdd and hhmmss).
//
//   gaeb_dump FILE

#include "foundation/YGlobals.h"
#include "gaebxml/GXmlDump.h"
#include "gaebxml/GXmlDumpHost.h"
#include "gaebxml/GXmlObjectModel.h"

#include <cstdio>
#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
    if (argc != 2 || std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h") {
        std::fprintf(stderr, "usage: %s FILE\n  prints what the GAEB binding reads from a GAEB DA XML file (3.0 to 3.3)\n",
                     argv[0]);
        return 2;
    }
    ModulDependentFunctions = std::make_shared<TGXmlDumpHost>();
    try {
        auto document = TGXmlDocument::Open(argv[1]);
        DumpGXmlDocument(*document, std::cout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
