#pragma once
// The frame of the table tests: the access-layer test host (scripted questions, a current user, the
// host's table-class registry) with every table class of the library installed, in-memory
// databases as the template databases, an active project the test sets, the delete runner's
// findings collected, and a checker that records what the check programs ask.

#include "dbaccess/FakeStdDb.h"
#include "dbaccess/TableHost.h"

#include "config/c_SystemInfo.h"
#include "dbaccess/INimDBType.h"
#include "foundation/ConfigServices.h"
#include "foundation/SystemInfoServices.h"
#include "foundation/YGlobals.h"
#include "platform/command_line.h"
#include "tables/ActiveProject.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"
#include "tables/TableRegistry.h"
#include "host/HostFunctions.h"
#include "host/TableClasses.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

// A key text with #4 shown as '#' and #0 as '_', for readable comparisons.
inline std::string Shown(std::string key) {
    for (char& c : key) {
        if (c == '\x04') c = '#';
        else if (c == '\0') c = '_';
    }
    return key;
}
// The inverse: '#' stands for #4.
inline std::string K(std::string shown) {
    for (char& c : shown)
        if (c == '#') c = '\x04';
    return shown;
}

// Records what a check program asks. Foreign keys exist when listed in Existing (by target class
// name and id); a missing one is answered with the default, as a correcting checker would.
class TRecordingCheck : public IDataCheck {
public:
    std::vector<std::string> Calls;
    std::set<std::pair<std::string, int32_t>> Existing;
    std::map<std::type_index, std::string> ClassNames;  // to show the target class by name
    std::string Message;
    int State = -1;

    void Reserved1() override {}
    bool Aborted() override { return false; }
    void NotValidated(int flag, const RecordRef&, const RecordRef&) override {
        Calls.push_back("notvalidated" + std::to_string(flag));
    }
    void Reserved2() override {}
    void SetRecordId(int32_t id) override { Calls.push_back("id " + std::to_string(id)); }
    void GetMessage(std::string& text) override { text = Message; }
    void SetMessage(const std::string& text) override {
        Message = text;
        Calls.push_back("msg " + text);
    }
    void Reserved3() override {}
    void SetRecordState(int state) override {
        State = state;
        Calls.push_back("state " + std::to_string(state));
    }
    int GetRecordCount() override { return 0; }
    void SetRecordCount(int) override {}
    void BeginRecord(const RecordRef&, const RecordRef&) override {}
    void EndRecord(const RecordRef&, TStdTB*) override {}
    void EndTable() override {}
    void Reserved4() override {}
    int32_t CheckForeignKey(const std::string& field, int32_t value, int32_t def, const std::shared_ptr<INimDBType>& db,
                            std::type_index tableClass) override {
        const std::string target = ClassNames.count(tableClass) ? ClassNames[tableClass] : "?";
        Calls.push_back("fk " + field + " " + std::to_string(value) + " def " + std::to_string(def) + " " +
                        std::string(1, db->GetKey()) + " " + target);
        return Existing.count({target, value}) ? value : def;
    }
    char CheckDomain(const std::string& field, char value, char def, const std::string& domain,
                     const std::string& codeList) override {
        Calls.push_back("domain " + field + " '" + std::string(1, value) + "' def '" + std::string(1, def) + "'" +
                        (codeList.empty() ? "" : " list " + codeList));
        // A code is valid when the domain lists it as "X=" at the start or after a comma.
        for (size_t i = 0; i + 1 < domain.size(); ++i) {
            if (domain[i] != value || domain[i + 1] != '=') continue;
            size_t j = i;
            while (j > 0 && domain[j - 1] == ' ') --j;
            if (j == 0 || domain[j - 1] == ',') return value;
        }
        return def;
    }
    int32_t CheckId(const std::string& field, int32_t id, int32_t pred) override {
        Calls.push_back("checkid " + field + " " + std::to_string(id) + " after " + std::to_string(pred));
        return id;
    }
    bool IsDefaultValue(const std::string& field, int32_t value, int32_t def) override {
        Calls.push_back("isdefault " + field);
        return value == def;
    }
    bool IsDefaultChar(const std::string& field, char value, char def) override {
        Calls.push_back("isdefault " + field);
        return value == def;
    }
};

// A table class standing in for one that is not built yet, under that class's name; each
// tag gives another class. A class of that name registered before comes back afterwards.
template <class Tag>
struct TStandInTable {
    std::string Name;
    TTableSpec Spec;
    std::type_index Class = typeid(Tag*);
    std::optional<TTableClassInfo> Previous;
    explicit TStandInTable(std::string name) : Name(std::move(name)), Spec{Name.c_str(), dfLV, 'Z', 1916, 64} {
        if (const TTableClassInfo* previous = TableClassByName(Name)) Previous = *previous;
        RegisterTableClass({&Spec, Class, nullptr, nullptr, nullptr}, {});
    }
    ~TStandInTable() {
        if (Previous)
            RegisterTableClass(*Previous, {});
        else
            UnregisterTableClass(Name);
    }
};

// A system configuration on a folder of its own while it lives (the settings record of a project
// takes its defaults from it); the configuration, system information and folders in place before
// come back when it goes.
class TScopedSystemConfiguration {
public:
    TScopedSystemConfiguration() {
        std::string pattern = (std::filesystem::temp_directory_path() / "nim-tables-config-XXXXXX").string();
        FRoot = mkdtemp(pattern.data());
        for (const char* name : kFolders) {
            const char* v = std::getenv(name);
            FSaved.emplace_back(v ? std::optional<std::string>(v) : std::nullopt);
            setenv(name, (FRoot + "/" + name).c_str(), 1);
        }
        std::filesystem::create_directories(FRoot + "/system");
        SetCommandLine({"prog", "SYSKONPFAD=" + FRoot + "/system/"});
        FConfig = SetConfigServices(nullptr);
        FSystemInfo = SetSystemInfoServices(nullptr);
        InstallConfiguration();
    }
    ~TScopedSystemConfiguration() {
        ResetConfiguration();
        SetSystemInfoFactory({});
        SetConfigServices(FConfig);
        SetSystemInfoServices(FSystemInfo);
        ResetCommandLine();
        for (size_t i = 0; i < std::size(kFolders); ++i) {
            if (FSaved[i])
                setenv(kFolders[i], FSaved[i]->c_str(), 1);
            else
                unsetenv(kFolders[i]);
        }
        std::error_code ec;
        std::filesystem::remove_all(FRoot, ec);
    }
    TScopedSystemConfiguration(const TScopedSystemConfiguration&) = delete;
    TScopedSystemConfiguration& operator=(const TScopedSystemConfiguration&) = delete;

private:
    static constexpr const char* kFolders[] = {"NIM_COMMON_APPDATA_DIR", "NIM_APPDATA_DIR", "NIM_TEMP_DIR",
                                               "NIM_LOCAL_APPDATA_DIR"};
    std::string FRoot;
    std::vector<std::optional<std::string>> FSaved;
    std::shared_ptr<IConfigServices> FConfig;
    std::shared_ptr<ISystemInfoServices> FSystemInfo;
};

class TablesTest : public ::testing::Test {
protected:
    TTableTestHost Host;
    TFakeStdDbPtr TexteDb{new TFakeStdDb('C', 311)};
    TFakeStdDbPtr KatTexteDb{new TFakeStdDb('C', 311)};
    TFakeStdDbPtr StammTexteDb{new TFakeStdDb('C', 311)};
    std::vector<TDeleteFinding> Findings;
    std::unique_ptr<TProjectData> Project;  // the active project, when a test makes one
    TActiveProjectHook OldProjectHook;
    TDeleteFindingHook OldFindingHook;

    // The table classes and their routines are registered once per process, here before the members
    // of a derived fixture exist: stand-ins and recorders that those members register stay in place
    // for the test, whichever test of the process comes first.
    TablesTest() { InstallTableClasses(); }

    void SetUp() override {
        InstallTableClasses(Host.Registry.get());
        // The host's form of key parts, as the host program has it.
        Host.Host->KeyForm = [](int width, const std::string& text) { return THostFunctions().StrToKey(width, text, false); };
        gDbTexte = TexteDb->Interface();
        gDbKatTexte = KatTexteDb->Interface();
        gDbStammTexte = StammTexteDb->Interface();
        OldProjectHook = SetActiveProjectHook([this]() -> const TProjectData* { return Project.get(); });
        OldFindingHook = SetDeleteFindingHook([this](const TDeleteFinding& f) { Findings.push_back(f); });
    }
    void TearDown() override {
        gDbTexte.reset();
        gDbKatTexte.reset();
        gDbStammTexte.reset();
        SetActiveProjectHook(std::move(OldProjectHook));
        SetDeleteFindingHook(std::move(OldFindingHook));
    }

    // An active project with a new settings record's values, for the test to change.
    TProjectData& ActivateProject() {
        TScopedSystemConfiguration defaults;
        Project = std::make_unique<TProjectData>(false);
        return *Project;
    }

    // The findings as "routine: what" lines.
    std::vector<std::string> FindingLines() const {
        std::vector<std::string> lines;
        for (const auto& f : Findings) lines.push_back(f.Routine + " " + Shown(f.Key) + ": " + f.What);
        return lines;
    }
};
