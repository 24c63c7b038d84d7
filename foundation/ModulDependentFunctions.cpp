/*
 * Passes calls on to the object the host program has put into the hook. The forwarders go through
 * one accessor that turns an empty hook into an exception, while the text loader tests the hook
 * itself and falls back to a fixed text. Date and time texts are shortened on the way.
 */
#include "foundation/ModulDependentFunctions.h"

#include "foundation/YGlobals.h"
#include "platform/delphi_format.h"
#include "platform/exception.h"

namespace {
constexpr size_t kDateTimeTextLength = 12;
}

IModulDependentFunctions& GetModulDependentFunctions() {
    // The hook is read anew on every call, so a host that is exchanged or removed takes effect
    // with the next forwarder.
    if (!ModulDependentFunctions) throw Exception(kNoModulDependentFunctions);
    return *ModulDependentFunctions;
}

int DateStrToInt(const std::string& text) {
    // A shorter or empty text passes whole; "01.02.2025 10:30" reaches the host as "01.02.2025 1".
    return GetModulDependentFunctions().DateStrToInt(text.substr(0, kDateTimeTextLength));
}

int TimeStrToInt(const std::string& text) {
    return GetModulDependentFunctions().TimeStrToInt(text.substr(0, kDateTimeTextLength));
}

std::string StrToKey(int width, const std::string& text, bool flag) {
    return GetModulDependentFunctions().StrToKey(width, text, flag);
}

bool IsMultiUserProjectPath(const std::string& path) {
    return GetModulDependentFunctions().IsMultiUserProjectPath(path);
}

std::string cLoadStr(int id) {
    // Tested here instead of through GetModulDependentFunctions, which would raise. Error messages
    // are built from these texts, so a failure must still give something to show: "cLoadStr(46234)
    // failed".
    if (ModulDependentFunctions) {
        try {
            return ModulDependentFunctions->cLoadStr(id, 0);
        } catch (...) {
            // The fallback text below: cLoadStr never raises.
        }
    }
    return Format("cLoadStr(%d) failed", {id});
}

std::string AdjustCaptionText(const std::string& caption) {
    return GetModulDependentFunctions().AdjustCaptionText(caption);
}

double NormalizeFloat(double value, double epsilon) {
    return GetModulDependentFunctions().NormalizeFloat(value, epsilon);
}

void DebugLog(const std::string& text) { GetModulDependentFunctions().DebugLog(text); }

int ModulStrToInt(const std::string& text) { return GetModulDependentFunctions().ModulStrToInt(text); }

int ModulMessageDlgEx(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx) {
    return GetModulDependentFunctions().ModulMessageDlgEx(text, type, buttons, helpCtx);
}

int ModulMessageDlg(const std::string& text, int helpId, const std::string& kind) {
    return GetModulDependentFunctions().ModulMessageDlg(text, helpId, kind);
}

std::string GetLockUserEntry(const std::string& user) { return GetModulDependentFunctions().GetLockUserEntry(user); }
