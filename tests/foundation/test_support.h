#pragma once
// Helpers shared by the foundation tests: a temporary folder, a process holding
// a named mutex, a scripted host and configuration, and the messages shown.

#include "foundation/ConfigServices.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/SystemInfoServices.h"
#include "platform/host.h"
#include "platform/named_mutex.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

// A fresh folder below the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "nim-foundation-XXXXXX").string();
        Path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
    std::string operator/(const std::string& name) const { return Path + "/" + name; }
    std::string Path;
};

inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Another process that holds the named mutex `name` until the object goes.
class MutexHolderProcess {
public:
    explicit MutexHolderProcess(const std::string& name) {
        int toChild[2], toParent[2];
        if (pipe(toChild) != 0 || pipe(toParent) != 0) return;
        FPid = fork();
        if (FPid == 0) {
            TNamedMutex m;
            bool existed = true;
            char c = m.Create(name, existed) ? (existed ? 'e' : 'n') : 'f';
            (void)!write(toParent[1], &c, 1);
            (void)!read(toChild[0], &c, 1);
            _exit(0);
        }
        FRelease = toChild[1];
        char c = 0;
        if (read(toParent[0], &c, 1) == 1) CreatedNew = c == 'n';
        close(toParent[0]);
        close(toParent[1]);
        close(toChild[0]);
    }
    ~MutexHolderProcess() {
        if (FPid <= 0) return;
        (void)!write(FRelease, "x", 1);
        close(FRelease);
        waitpid(FPid, nullptr, 0);
    }
    bool CreatedNew = false;  // the child made the mutex, which did not exist before

private:
    pid_t FPid = -1;
    int FRelease = -1;
};

// Hands the text of every message box shown while it lives to `sink`, answering with the default.
class MessageSink {
public:
    explicit MessageSink(std::function<void(const std::string&)> sink)
        : FSaved(SetMessagePresenter(std::make_shared<Presenter>(std::move(sink)))) {}
    ~MessageSink() { SetMessagePresenter(FSaved); }
    MessageSink(const MessageSink&) = delete;
    MessageSink& operator=(const MessageSink&) = delete;

private:
    struct Presenter : IMessagePresenter {
        explicit Presenter(std::function<void(const std::string&)> sink) : Sink(std::move(sink)) {}
        int Show(const TMessageBox& box) override {
            Sink(box.Text);
            return DefaultAnswer(box.Flags);
        }
        std::function<void(const std::string&)> Sink;
    };
    std::shared_ptr<IMessagePresenter> FSaved;
};

// A host that answers from fixed rules and records what it was asked.
class FakeHost : public IModulDependentFunctions {
public:
    int DateStrToInt(const std::string& text) override {
        Calls.push_back("date:" + text);
        // "dd.mm.yyyy" -> yyyymmdd
        return std::stoi(text.substr(6, 4)) * 10000 + std::stoi(text.substr(3, 2)) * 100 + std::stoi(text.substr(0, 2));
    }
    int TimeStrToInt(const std::string& text) override {
        Calls.push_back("time:" + text);
        return std::stoi(text.substr(0, 2)) * 10000 + std::stoi(text.substr(3, 2)) * 100 + std::stoi(text.substr(6, 2));
    }
    std::string StrToKey(int width, const std::string& text, bool) override {
        std::string s = text;
        s.resize(width, ' ');
        return s;
    }
    bool IsMultiUserProjectPath(const std::string&) override { return true; }
    std::string cLoadStr(int id, int) override { return "text " + std::to_string(id); }
    std::string AdjustCaptionText(const std::string& caption) override { return caption; }
    double NormalizeFloat(double value, double) override { return value; }
    void DebugLog(const std::string& text) override { Calls.push_back("log:" + text); }
    int ModulStrToInt(const std::string& text) override { return std::stoi(text); }
    int ModulMessageDlgEx(const std::string&, TMsgDlgType, TMsgDlgButtons, int) override { return mrOk; }
    int ModulMessageDlg(const std::string& text, int, const std::string& kind) override {
        Calls.push_back(kind + ":" + text);
        return mrYes;
    }
    std::string GetLockUserEntry(const std::string& user) override { return "x|" + user + "|y|7"; }

    std::vector<std::string> Calls;
};

// A configuration with fields the tests set.
class FakeConfig : public IConfigServices {
public:
    std::string Objektstamm, Objekt, Basis, UserConfig;
    bool Code = false;
    int16_t BaseCurrency = 1;
    bool Oem = false;
    std::optional<int16_t> Active;
    std::optional<int16_t> ProjectOfPath;
    std::vector<std::string> Forced;

    std::string ObjektstammDirectory() override { return Objektstamm; }
    std::string ObjektDirectory() override { return Objekt; }
    std::string BasisDirectory() override { return Basis; }
    std::string GetUserConfigDirectory() override { return UserConfig; }
    bool CodeUmwandlung() override { return Code; }
    int16_t IdBasisWae() override { return BaseCurrency; }
    bool IsOemEditionActive() override { return Oem; }
    void ForceUserDirectory(std::string& path) override {
        Forced.push_back(path);
        std::filesystem::create_directories(path);
    }
    std::optional<int16_t> ActiveProjectCurrency() override { return Active; }
    std::optional<int16_t> ProjectCurrency(const std::string&) override { return ProjectOfPath; }
    void ConvertToProjectCurrency(const std::string&, t_WaeBetrag& dest, const t_WaeBetrag& source, bool) override {
        dest.Betrag = source.Betrag * 2;  // a rate of 2
        dest.IdWaehrung = *ProjectOfPath;
    }
};

// Installs a configuration for the lifetime of the object.
class ScopedConfig {
public:
    ScopedConfig() : Config(std::make_shared<FakeConfig>()) { SetConfigServices(Config); }
    ~ScopedConfig() { SetConfigServices(nullptr); }
    FakeConfig* operator->() { return Config.get(); }
    std::shared_ptr<FakeConfig> Config;
};

// A message presenter that records the boxes and answers OK.
class RecordingPresenter : public IMessagePresenter {
public:
    int Show(const TMessageBox& box) override {
        Boxes.push_back(box);
        return IDOK;
    }
    std::vector<TMessageBox> Boxes;
};

// The system information's user, tracing switch and folders, as the tests set them.
class FakeSystemInfo : public ISystemInfoServices {
public:
    std::string User = "Anna";
    bool Trace = true;
    std::map<TMachineFolder, std::string> Folders;
    std::string CurrentUserName() override { return User; }
    bool TraceApplication() override { return Trace; }
    std::string MachineFolder(TMachineFolder folder) override {
        auto it = Folders.find(folder);
        return it == Folders.end() ? std::string() : it->second;
    }
};

// Runs `body` in a child process whose files cannot grow beyond `maxFileBytes` (a write past it
// fails as on a full disk); the child's result, or false when it did not end normally.
inline bool InProcessWithFileLimit(rlim_t maxFileBytes, const std::function<bool()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{maxFileBytes, maxFileBytes};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testsupport
