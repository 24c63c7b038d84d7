/*
 * Answers the library's calls to its host without resources or dialogs, so access-layer tests can
 * compare exact texts. HostScope puts a Host into the global ModulDependentFunctions pointer, and
 * the messages it collects stay readable through host. Texts show their way: number 12 loads as
 * "T12" and becomes "[T12]" once adjusted as a caption.
 */
#pragma once
// A scripted host for the access-layer tests: texts by number, integer conversion, and a record of
// the messages shown. Installed for the lifetime of the object.

#include "foundation/ModulDependentFunctions.h"
#include "foundation/YGlobals.h"

#include <charconv>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

namespace accesstest {

class Host : public IModulDependentFunctions {
public:
    int DateStrToInt(const std::string&) override { return 0; }
    int TimeStrToInt(const std::string&) override { return 0; }
    // Cuts to the width but does not pad, so a short text gives a short key.
    std::string StrToKey(int width, const std::string& text, bool) override { return text.substr(0, width); }
    bool IsMultiUserProjectPath(const std::string&) override { return false; }
    std::string cLoadStr(int id, int) override {
        std::string text = std::to_string(id);
        text.insert(text.begin(), 'T');
        return text;
    }
    std::string AdjustCaptionText(const std::string& caption) override {
        std::string text(1, '[');
        text += caption;
        text += ']';
        return text;
    }
    double NormalizeFloat(double value, double) override { return value; }
    void DebugLog(const std::string&) override {}
    int ModulStrToInt(const std::string& text) override {
        int value = 0;
        // The whole text must be a number in int range: "12" gives 12, while "", "12x" and an
        // overflowing value throw.
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size()) throw std::invalid_argument(text);
        return value;
    }
    int ModulMessageDlgEx(const std::string& text, TMsgDlgType, TMsgDlgButtons, int) override {
        Messages.push_back(text);
        return mrOk;
    }
    int ModulMessageDlg(const std::string& text, int, const std::string& kind) override {
        std::string line = kind;
        line += ':';
        line += text;
        Messages.push_back(line);
        return mrOk;
    }
    std::string GetLockUserEntry(const std::string& user) override { return user; }

    std::vector<std::string> Messages;
};

// Lends a Host to the library while it lives.
struct HostScope {
    std::shared_ptr<Host> host = std::make_shared<Host>();
    // Initialised before the constructor body runs, so it holds the host from before the swap.
    // Nested scopes must end in reverse order to restore correctly.
    std::shared_ptr<IModulDependentFunctions> previous = ModulDependentFunctions;
    HostScope() { ModulDependentFunctions = host; }
    ~HostScope() { ModulDependentFunctions = previous; }
};

}  // namespace accesstest
