#pragma once
// The host a GAEB dump runs under where no program hosts the library (the dump tool, its benchmark
// and fuzz target): dates pack as yyyymmdd and times as hhmmss; the warranty units are named
// "Jahre" and "Monate"; no dialog is shown and nothing is logged.

#include "foundation/ModulDependentFunctions.h"

class TGXmlDumpHost : public IModulDependentFunctions {
public:
    int DateStrToInt(const std::string& text) override;
    int TimeStrToInt(const std::string& text) override;
    std::string StrToKey(int width, const std::string& text, bool) override { return text.substr(0, width); }
    bool IsMultiUserProjectPath(const std::string&) override { return false; }
    std::string cLoadStr(int id, int) override;
    std::string AdjustCaptionText(const std::string& caption) override { return caption; }
    double NormalizeFloat(double value, double) override { return value; }
    void DebugLog(const std::string&) override {}
    int ModulStrToInt(const std::string& text) override;
    int ModulMessageDlgEx(const std::string&, TMsgDlgType, TMsgDlgButtons, int) override { return mrOk; }
    int ModulMessageDlg(const std::string&, int, const std::string&) override { return mrOk; }
    std::string GetLockUserEntry(const std::string&) override { return {}; }
};
