// Changes of a project settings file under the whole-file lock: one process alone, and one process
// while other processes change the same file as fast as they can. Each change opens and locks the
// file, reads it, and replaces it whole (written beside, flushed, renamed). "longest_wait_ms" is the
// longest single change of the measured process, its wait for the lock included.

#include "config/c_ObjectData.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A settings file of a usual size: a few hundred keys.
void WriteSettings(const std::string& folder) {
    std::ofstream out(folder + kObjectDataFileName, std::ios::binary);
    out << "[Globals]\r\nFileTyp=ObjectData\r\n\r\n[Counter]\r\nL=0\r\nH=0\r\n\r\n[Option]\r\n";
    for (int i = 0; i < 300; ++i) out << "Key" << i << "=" << i * 7 << "\r\n";
    out << "\r\n";
}

void Increment(TVxCustomMemIniFile& ini, const char* key) {
    ini.WriteInteger("Counter", key, ini.ReadInteger("Counter", key, 0) + 1);
}

void BM_ChangeSettingsUnderLock(benchmark::State& state) {
    const int others = static_cast<int>(state.range(0));
    std::string pattern = (std::filesystem::temp_directory_path() / "nim-projbench-XXXXXX").string();
    const std::string folder = std::string(mkdtemp(pattern.data())) + "/";
    WriteSettings(folder);

    std::vector<pid_t> helpers;
    for (int i = 0; i < others; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            TProjectTextData data(true);
            data.SetPathText(folder);
            std::string error;
            for (;;) data.ChangeIniFile([](TVxCustomMemIniFile& ini) { Increment(ini, "H"); }, error);
        }
        helpers.push_back(child);
    }

    TProjectTextData data(true);
    data.SetPathText(folder);
    double longestMs = 0;
    int64_t failures = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        data.ChangeIniFile([](TVxCustomMemIniFile& ini) { Increment(ini, "L"); }, error);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        longestMs = std::max(longestMs, ms);
        if (!error.empty()) ++failures;
    }
    for (pid_t child : helpers) ::kill(child, SIGKILL);
    for (pid_t child : helpers) ::waitpid(child, nullptr, 0);

    state.SetItemsProcessed(state.iterations());
    state.counters["longest_wait_ms"] = longestMs;
    state.counters["failures"] = static_cast<double>(failures);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_ChangeSettingsUnderLock)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
