#pragma once
// The host module interface: the host program lends the library one object through which it gets
// numbered texts, message dialogs, the integer forms of dates and times, string key parts and other
// services that depend on the program. The forwarders below reach it through the host hook
// `ModulDependentFunctions`; without a host they raise, except cLoadStr, which gives a text.

#include <cstdint>
#include <memory>
#include <string>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// A set of dialog buttons, one bit each.
enum TMsgDlgBtn : uint16_t {
    mbYes = 1 << 0, mbNo = 1 << 1, mbOK = 1 << 2, mbCancel = 1 << 3, mbAbort = 1 << 4, mbRetry = 1 << 5,
    mbIgnore = 1 << 6, mbAll = 1 << 7, mbNoToAll = 1 << 8, mbYesToAll = 1 << 9, mbHelp = 1 << 10, mbClose = 1 << 11,
};
using TMsgDlgButtons = uint16_t;

// Modal results.
enum : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

class IModulDependentFunctions {
public:
    virtual ~IModulDependentFunctions() = default;
    virtual int DateStrToInt(const std::string& text) = 0;
    virtual int TimeStrToInt(const std::string& text) = 0;
    // A key part of exactly `width` characters.
    virtual std::string StrToKey(int width, const std::string& text, bool flag) = 0;
    virtual bool IsMultiUserProjectPath(const std::string& path) = 0;
    virtual std::string cLoadStr(int id, int reserved) = 0;
    virtual std::string AdjustCaptionText(const std::string& caption) = 0;
    virtual double NormalizeFloat(double value, double epsilon) = 0;
    virtual void DebugLog(const std::string& text) = 0;
    virtual int ModulStrToInt(const std::string& text) = 0;
    virtual int ModulMessageDlgEx(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx) = 0;
    // Kinds "E" error, "F" question (6 = yes), "N" notice before the program quits.
    virtual int ModulMessageDlg(const std::string& text, int helpId, const std::string& kind) = 0;
    // A "|"-separated line: field 2 the user name, field 4 the user's numeric id.
    virtual std::string GetLockUserEntry(const std::string& user) = 0;
};

inline constexpr const char* kNoModulDependentFunctions =
    "ModulDependentFunctions: Noch nicht oder nicht mehr initialisert";

// The host's object; raises Exception kNoModulDependentFunctions while the hook is empty.
IModulDependentFunctions& GetModulDependentFunctions();

// Forwarders, one per operation. Date and time texts are cut to their first 12 characters.
int DateStrToInt(const std::string& text);
int TimeStrToInt(const std::string& text);
std::string StrToKey(int width, const std::string& text, bool flag = false);
bool IsMultiUserProjectPath(const std::string& path);
// The host's text `id`; "cLoadStr(<id>) failed" without a host or when the host fails.
std::string cLoadStr(int id);
std::string AdjustCaptionText(const std::string& caption);
inline constexpr double kNormalizeEpsilon = 1E-13;
double NormalizeFloat(double value, double epsilon = kNormalizeEpsilon);
void DebugLog(const std::string& text);
int ModulStrToInt(const std::string& text);
int ModulMessageDlgEx(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx);
int ModulMessageDlg(const std::string& text, int helpId, const std::string& kind);
std::string GetLockUserEntry(const std::string& user);
