// GAEB DA XML files: the target opens the input as a file through the object model (encoding,
// well-formedness, root, namespace and version) and loads every data object the brokers serve
// from it, as the dump tool does. A refused file raises EGXmlError; nothing else may escape, hang or
// touch memory it does not own.

#include "fuzz/fuzz_support.h"
#include "gaebxml/GXmlDump.h"
#include "gaebxml/GXmlObjectModel.h"
#include "host/LibraryHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!LibraryStarted()) StartLibrary();
    const std::string path = WriteFuzzFile("fuzz.X86", std::string_view(reinterpret_cast<const char*>(data), size));
    try {
        auto document = TGXmlDocument::Open(path);
        TouchAll(DumpGXmlDocument(*document));
    } catch (const EGXmlError&) {
    }
    return 0;
}
