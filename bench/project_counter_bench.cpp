// Counters drawn from one project folder: one process alone, then four at once, then four while a
// fifth saves the settings again and again (each save holds the settings file's lock across its
// whole rewrite). "numbers/s" counts the numbers handed out per second over all processes;
// "longest_wait_ms" is the slowest single draw any process saw.

#include "config/c_ProjectInfo.h"
#include "config/c_SystemInfo.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/YGlobals.h"
#include "platform/command_line.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class BenchHost : public IModulDependentFunctions {
public:
    int DateStrToInt(const std::string&) override { return 0; }
    int TimeStrToInt(const std::string&) override { return 0; }
    std::string StrToKey(int, const std::string& text, bool) override { return text; }
    bool IsMultiUserProjectPath(const std::string&) override { return false; }
    std::string cLoadStr(int, int) override { return {}; }
    std::string AdjustCaptionText(const std::string& caption) override { return caption; }
    double NormalizeFloat(double value, double) override { return value; }
    void DebugLog(const std::string&) override {}
    int ModulStrToInt(const std::string& text) override { return std::atoi(text.c_str()); }
    int ModulMessageDlgEx(const std::string&, TMsgDlgType, TMsgDlgButtons, int) override { return mrOk; }
    int ModulMessageDlg(const std::string&, int, const std::string&) override { return mrOk; }
    std::string GetLockUserEntry(const std::string&) override { return {}; }
};

constexpr int kDrawsPerProcess = 200;

// Temporary project folder together with the process-wide state that points to it: environment,
// hooks, command line and configuration. Because that state is global, only one Folder should
// exist at a time.
struct Folder {
    std::string Root, Project;
    Folder() {
        // mkdtemp overwrites the six X in place, so it needs this writable string and not a
        // literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "nim-counter-bench-XXXXXX").string();
        Root = mkdtemp(pattern.data());
        for (const char* var : {"NIM_COMMON_APPDATA_DIR", "NIM_APPDATA_DIR", "NIM_LOCAL_APPDATA_DIR", "NIM_TEMP_DIR"})
            setenv(var, (Root + "/" + var).c_str(), 1);
        std::filesystem::create_directories(Root + "/SYSTEM");
        Project = Root + "/projekt/";
        std::filesystem::create_directories(Project);
        ModulDependentFunctions = std::make_shared<BenchHost>();
        SetCommandLine({"bench", "SYSKONPFAD=" + Root + "/SYSTEM/"});
        InstallConfiguration();
    }
    // Runs only in the parent. The forked processes leave through _exit or SIGKILL, so none of
    // them deletes the folder under the others. The error_code overload keeps a failed removal
    // from throwing out of the destructor.
    ~Folder() {
        ResetConfiguration();
        std::error_code ec;
        std::filesystem::remove_all(Root, ec);
    }
    std::unique_ptr<TProjectInfo> Open() const {
        auto info = std::make_unique<TProjectInfo>();
        info->SetDirectory(Project);
        info->Load();
        return info;
    }
};

// Draws kDrawsPerProcess numbers; writes the longest single draw (microseconds) to `out`.
[[noreturn]] void Drawer(const Folder& folder, int out) {
    // Opened after the fork, so each process draws through its own object and they meet only in
    // the project folder. The opening is not part of the longest draw, but it does fall into the
    // parent's overall time.
    auto info = folder.Open();
    int64_t longest = 0;
    for (int i = 0; i < kDrawsPerProcess; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // A zero from NextCounter counts as a failed draw. Nothing is written to the pipe then, so
        // the parent reads end of file and sees exit code 2.
        if (info->NextCounter('L') == 0) _exit(2);
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        longest = std::max<int64_t>(longest, us);
    }
    // The eight bytes fit into the pipe's buffer, so the write does not wait for the parent to
    // read.
    _exit(write(out, &longest, sizeof longest) == sizeof longest ? 0 : 3);
}

// Never returns; the parent ends it with SIGKILL.
[[noreturn]] void Saver(const Folder& folder) {
    auto info = folder.Open();
    for (int i = 0;; ++i) {
        // Loads anew in each round, so the save starts from what the file holds now and not from
        // the round before.
        info->Load();
        info->ProjectData().Description = "Runde " + std::to_string(i);
        info->Save(false);
    }
}

void BM_NextCounter(benchmark::State& state) {
    const int processes = static_cast<int>(state.range(0));
    const bool withSaver = state.range(1) != 0;
    Folder folder;
    folder.Open();  // the settings file with its defaults
    int64_t longestUs = 0;
    int64_t numbers = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Here -1 means no saver: it matches neither the child test (0) below nor the kill test (>
        // 0) at the end.
        pid_t saver = withSaver ? fork() : -1;
        if (saver == 0) Saver(folder);
        std::vector<pid_t> children;
        std::vector<int> pipes;
        for (int p = 0; p < processes; ++p) {
            int fds[2];
            if (pipe(fds) != 0) state.SkipWithError("pipe");
            const pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                Drawer(folder, fds[1]);
            }
            // Closed before the next fork, so no later child inherits this write end. A drawer
            // that dies without writing therefore gives end of file below instead of a read that
            // blocks forever.
            close(fds[1]);
            children.push_back(pid);
            pipes.push_back(fds[0]);
        }
        for (size_t i = 0; i < children.size(); ++i) {
            int64_t us = 0;
            if (read(pipes[i], &us, sizeof us) == sizeof us) longestUs = std::max(longestUs, us);
            close(pipes[i]);
            int status = 0;
            waitpid(children[i], &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("a drawer failed");
        }
        // Taken after the last drawer is reaped and before the saver is stopped. It covers the
        // forks, each drawer's opening of the project and all draws.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (saver > 0) {
            kill(saver, SIGKILL);
            // Reaping the saver makes sure it is gone before the next iteration starts or the
            // folder is removed.
            waitpid(saver, nullptr, 0);
        }
        state.SetIterationTime(seconds);
        numbers += int64_t{processes} * kDrawsPerProcess;
    }
    // kIsRate divides by the measured time, here the manual one: 3 iterations of 4 processes give
    // 2400 numbers, which over 1.5 s in total are 1600 per second.
    state.counters["numbers/s"] = benchmark::Counter(static_cast<double>(numbers), benchmark::Counter::kIsRate);
    state.counters["longest_wait_ms"] = static_cast<double>(longestUs) / 1000.0;
}
BENCHMARK(BM_NextCounter)
    ->ArgNames({"processes", "saver"})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({4, 1})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
