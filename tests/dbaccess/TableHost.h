/*
 * Code under test reaches its surroundings through process-wide globals, and the fixture here
 * swaps those for recording doubles. The constructor puts each double in place and keeps the
 * previous value in a matching Old member; the destructor writes these back. Between the two,
 * questions, log lines and reported exceptions end up in plain vectors that a test can read.
 * Because the globals are shared, nested hosts must be destroyed in reverse order of creation, or
 * an outer host's doubles would be put back after it is gone.
 */
#pragma once
// The host a table test runs under: scripted answers to questions, the texts shown and logged, the
// exception hook's messages, a current user, and the test table registered in the table-class
// registry. Installed for the life of the object.

#include "TestTable.h"

#include "dbaccess/AccessHooks.h"
#include "dbaccess/DefaultHost.h"
#include "foundation/ExceptionHandler.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/SystemInfoServices.h"
#include "foundation/YGlobals.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

class TScriptedHost : public IModulDependentFunctions {
public:
    std::deque<int> Answers;  // answers of the next questions; empty: mrNo
    std::vector<std::string> Questions, DebugLines;

    int DateStrToInt(const std::string&) override { return 0; }
    int TimeStrToInt(const std::string&) override { return 0; }
    // The host's form of key parts; unset: cut and filled with #4.
    std::function<std::string(int width, const std::string& text)> KeyForm;
    // Pads or cuts to exactly width characters: with width 5, "Sch" gains two KeyFiller characters
    // and "Schneider" becomes "Schne". The width must not be negative, since the cast would turn
    // it into a huge size.
    std::string StrToKey(int width, const std::string& text, bool) override {
        if (KeyForm) return KeyForm(width, text);
        std::string k = text.substr(0, static_cast<size_t>(width));
        k.resize(static_cast<size_t>(width), KeyFiller);
        return k;
    }
    bool IsMultiUserProjectPath(const std::string&) override { return false; }
    std::string cLoadStr(int id, int) override { return "Text " + std::to_string(id); }
    std::string AdjustCaptionText(const std::string& caption) override { return caption; }
    double NormalizeFloat(double value, double) override { return value; }
    void DebugLog(const std::string& text) override { DebugLines.push_back(text); }
    int ModulStrToInt(const std::string&) override { return 0; }
    int ModulMessageDlgEx(const std::string& text, TMsgDlgType, TMsgDlgButtons, int) override { return Ask(text); }
    // The kind goes in front, so a question of kind "K" with text "Delete" is recorded as
    // "K:Delete".
    int ModulMessageDlg(const std::string& text, int, const std::string& kind) override { return Ask(kind + ":" + text); }
    std::string LockUserEntry;  // every user's lock-user line
    std::string GetLockUserEntry(const std::string&) override { return LockUserEntry; }

private:
    // The text is recorded before the answer is looked up, so unscripted questions show up in
    // Questions too. With one scripted answer, the first question consumes it and the second gets
    // mrNo.
    int Ask(const std::string& text) {
        Questions.push_back(text);
        if (Answers.empty()) return mrNo;
        const int a = Answers.front();
        Answers.pop_front();
        return a;
    }
};

class TTestUser : public ISystemInfoServices {
public:
    std::string CurrentUserName() override { return "Tester"; }
    int32_t CurrentUserId() override { return 255; }
    bool TraceApplication() override { return false; }
    std::string MachineFolder(TMachineFolder) override { return {}; }
};

struct TTableTestHost {
    std::shared_ptr<TScriptedHost> Host = std::make_shared<TScriptedHost>();
    std::shared_ptr<TTableClassRegistry> Registry;
    std::vector<std::string> HookMessages;
    std::shared_ptr<IModulDependentFunctions> OldHost;
    std::shared_ptr<ISystemInfoServices> OldUser;
    std::shared_ptr<ITableClassRegistry> OldRegistry;
    TExceptionHook OldHook;

    TTableTestHost() {
        OldHost = std::exchange(ModulDependentFunctions, Host);
        OldUser = SetSystemInfoServices(std::make_shared<TTestUser>());
        OldRegistry = InstallDefaultTableClassRegistry(Registry);
        // Needs the call above, which fills Registry.
        Registry->Register({kTestDbLetter, kTestTableLetter, kTestRecordSize, typeid(TTbTest), TGUID{},
                            [](const std::shared_ptr<IStdDB>& db, int dbRecLen, int staticRecLen) {
                                return TStdTBPtr(new TTbTest(db, kTestTableLetter, dbRecLen, staticRecLen));
                            },
                            [] { return NewNimRecord<TTestRecordObject>(); }, &IsRecordOfClass<TTestRecordObject>});
        // The lambda holds this, so the host must stay at its address while installed; a copy or
        // move would leave the hook writing into the original.
        OldHook = std::exchange(ExceptionHook, [this](Exception& e) { HookMessages.push_back(e.Message()); });
    }
    // The hook goes first, while HookMessages still exists. StaffNameOf and UndoHooks have no
    // saved value: they are emptied, so whatever a test put there does not reach the next one.
    ~TTableTestHost() {
        ExceptionHook = OldHook;
        TableClassRegistry = OldRegistry;
        SetSystemInfoServices(OldUser);
        ModulDependentFunctions = OldHost;
        StaffNameOf = nullptr;
        UndoHooks = {};
    }
};
