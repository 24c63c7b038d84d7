// Loads a GAEB DA XML file (versions 3.0 to 3.3) through the brokers of the GAEB binding and
// prints the loaded data objects as indented text; values the file does not carry are marked
// "<empty>". Dates and times show as the library's host packs them (yyyymmdd and hhmmss); a text
// the binding cut to its field's width and a date text that is no date are marked as such.
//
//   gaeb_dump FILE
//
// Exit status: 0 done, 1 the file is refused (said on stderr), 2 wrong arguments.

#include "EnglishBeside.h"
#include "ProgramMessages.h"
#include "gaebxml/GXmlDump.h"
#include "gaebxml/GXmlObjectModel.h"
#include "host/LibraryHost.h"

#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

namespace {

std::string Usage(const std::string& program) {
    return "usage: " + program + " FILE\n  prints what the GAEB binding reads from a GAEB DA XML file (3.0 to 3.3)\n";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = ProgramName(argc, argv, "gaeb_dump");
    std::string_view file;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << Usage(program);
            return 0;
        }
        if (IsOption(arg) || !file.empty()) return UsageError(program, NotTaken(arg), Usage(program));
        file = arg;
    }
    if (file.empty()) return UsageError(program, "no FILE given", Usage(program));

    TLibraryHost library;
    ShowMessageBoxesWithEnglish();
    try {
        auto document = TGXmlDocument::Open(std::string(file));
        DumpGXmlDocument(*document, std::cout);
    } catch (const EGXmlError& e) {
        std::string what = WithEnglish(e.what());
        if (e.SystemError() != 0) what.append(": ").append(std::strerror(e.SystemError()));
        return Failed(program, what);
    } catch (const std::exception& e) {
        return Failed(program, WithEnglish(e.what()));
    }
    return 0;
}
