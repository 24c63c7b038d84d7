#pragma once
// What the library asks of its host program, answered once for every program that hosts it: the
// module-dependent functions (texts, dialogs through the platform's message boxes, packed dates and
// times, key texts, number reading), the product edition, and the exception hook.

#include "foundation/ModulDependentFunctions.h"
#include "foundation/YGlobals.h"

#include <string>

class THostFunctions : public IModulDependentFunctions {
public:
    // "dd.mm.yyyy" (any separators; "yyyy-mm-dd" when the first number has four digits) as
    // yyyymmdd; 0 for a text without a whole date.
    int DateStrToInt(const std::string& text) override;
    // "hh:nn:ss" (seconds may be missing) as hhmmss; 0 for a text without hours and minutes.
    int TimeStrToInt(const std::string& text) override;
    // The tables' key form (HostStrToKey), so that both forms of StrToKey give the same key.
    std::string StrToKey(int width, const std::string& text, bool flag) override;
    // A folder on a mounted network file system is shared with other machines.
    bool IsMultiUserProjectPath(const std::string& path) override;
    // The host text (HostTexts.h); raises for a number without text.
    std::string cLoadStr(int id, int reserved) override;
    // The caption without its accelerator marks ("&Datei" shows "Datei", "&&" an "&").
    std::string AdjustCaptionText(const std::string& caption) override;
    // The value with 15 significant digits, as the stored texts carry it; 0 below `epsilon`.
    double NormalizeFloat(double value, double epsilon) override;
    // To stderr while the "debug" switch is on; dropped otherwise.
    void DebugLog(const std::string& text) override;
    // A decimal integer; raises EConvertError for any other text.
    int ModulStrToInt(const std::string& text) override;
    int ModulMessageDlgEx(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx) override;
    // "E" an error, "F" a question (No is the default answer), "N" a notice.
    int ModulMessageDlg(const std::string& text, int helpId, const std::string& kind) override;
    // "<machine>|<user>|<program>|<user id>|<process id>"; the id is the current user's when `user`
    // is the current user, else 0.
    std::string GetLockUserEntry(const std::string& user) override;
};

// The product edition of the hosted library: the product INI "brenmark/nimbra/nim.ini" below the
// common application-data folder, whose version section (for example "3300.0") has no name before
// the version, so that the server's lookup of installed versions and the configuration read the
// same section.
class THostEdition : public IProductVersionInfo {
public:
    std::string OemName() override { return "Nimbra"; }
    std::string CommonIniPath() override { return "\\brenmark\\nimbra\\nim.ini"; }
    std::string IniSectionPrefixRead() override { return {}; }
    std::string IniSectionPrefixWrite() override { return {}; }
    std::string UserDataFolderName() override { return {}; }
    std::string LocalDataFolderName() override { return {}; }
};

// Fills the host hooks of the program globals: the module-dependent functions, the product
// edition, the bill-transfer subject and the exception hook (which shows the message).
void InstallHostFunctions();
