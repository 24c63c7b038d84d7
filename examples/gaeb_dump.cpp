// Loads a GAEB DA XML 3.x file through the brokers of the GAEB binding and prints the loaded data
// objects as indented text; values the file does not carry are marked "<empty>". Dates and times
// show as the library packs them (here yyyymmdd and hhmmss).
//
//   gaeb_dump FILE

#include "foundation/ModulDependentFunctions.h"
#include "foundation/YGlobals.h"
#include "gaebxml/GXmlDump.h"
#include "gaebxml/GXmlObjectModel.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <string_view>

namespace {

int Digits(std::string_view text, size_t pos, size_t count) {
    int value = 0;
    if (pos + count <= text.size()) std::from_chars(text.data() + pos, text.data() + pos + count, value);
    return value;
}

// The host the binding asks for packed dates and times: here dates read yyyymmdd and times hhmmss.
class DumpHost : public IModulDependentFunctions {
public:
    int DateStrToInt(const std::string& t) override { return Digits(t, 6, 4) * 10000 + Digits(t, 3, 2) * 100 + Digits(t, 0, 2); }
    int TimeStrToInt(const std::string& t) override { return Digits(t, 0, 2) * 10000 + Digits(t, 3, 2) * 100 + Digits(t, 6, 2); }
    std::string StrToKey(int width, const std::string& text, bool) override { return text.substr(0, width); }
    bool IsMultiUserProjectPath(const std::string&) override { return false; }
    std::string cLoadStr(int id, int) override { return id == 10598 ? "Jahre" : id == 10599 ? "Monate" : ""; }
    std::string AdjustCaptionText(const std::string& caption) override { return caption; }
    double NormalizeFloat(double value, double) override { return value; }
    void DebugLog(const std::string&) override {}
    int ModulStrToInt(const std::string& text) override { return Digits(text, 0, text.size()); }
    int ModulMessageDlgEx(const std::string&, TMsgDlgType, TMsgDlgButtons, int) override { return mrOk; }
    int ModulMessageDlg(const std::string&, int, const std::string&) override { return mrOk; }
    std::string GetLockUserEntry(const std::string&) override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h") {
        std::fprintf(stderr, "usage: %s FILE\n  prints what the GAEB binding reads from a GAEB DA XML 3.x file\n", argv[0]);
        return 2;
    }
    ModulDependentFunctions = std::make_shared<DumpHost>();
    try {
        auto document = TGXmlDocument::Open(argv[1]);
        std::cout << DumpGXmlDocument(*document);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
