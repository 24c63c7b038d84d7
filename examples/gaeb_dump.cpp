// Loads a GAEB DA XML file (versions 3.0 to 3.3) through the brokers of the GAEB binding and
// prints the loaded data objects as indented text; values the file does not carry are marked
// "<empty>". Dates and times show as the library's host packs them (yyyymmdd and hhmmss); a text
// the binding cut to its field's width and a date text that is no date are marked as such.
//
//   gaeb_dump FILE

#include "EnglishBeside.h"
#include "gaebxml/GXmlDump.h"
#include "gaebxml/GXmlObjectModel.h"
#include "host/LibraryHost.h"

#include <cstdio>
#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
    const bool help = argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h");
    // An argument starting with '-' is an option, and this program has none but --help; a file of
    // such a name is given as ./-name.
    const bool unknownOption = argc == 2 && !help && argv[1][0] == '-' && argv[1][1] != '\0';
    if (unknownOption) std::fprintf(stderr, "%s: unknown option \"%s\"\n", argv[0], argv[1]);
    if (argc != 2 || help || unknownOption) {
        std::fprintf(help ? stdout : stderr,
                     "usage: %s FILE\n  prints what the GAEB binding reads from a GAEB DA XML file (3.0 to 3.3)\n",
                     argv[0]);
        return help ? 0 : 2;
    }
    TLibraryHost library;
    ShowMessageBoxesWithEnglish();
    try {
        auto document = TGXmlDocument::Open(argv[1]);
        DumpGXmlDocument(*document, std::cout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], WithEnglish(e.what()).c_str());
        return 1;
    }
    return 0;
}
