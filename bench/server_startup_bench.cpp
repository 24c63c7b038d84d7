// The server's start: from starting the process with --automation until its class's name is taken
// on the bus, and its resident memory once it idles. With NIM_BASELINE_SERVER naming another build
// of the server (say, one without the data-access library), each iteration starts both in turn, so
// the two are measured under the same load; the counters give both and their ratios.
//
// Runs on the session bus; without one it starts itself under dbus-run-session. Every folder the
// servers find through the environment points into a temporary folder.

#include "bench/session_bus.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char kService[] = "NimDataUi.NimDataUI3300";
// How long a started server idles before its memory is read.
constexpr int kIdleMs = 1000;

std::string gRoot;

struct TStart {
    double Seconds = 0;  // until the name was taken
    double RssKb = 0;    // VmRSS after the idle time
};

double ResidentKb(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) {
            // "VmRSS:   12345 kB": a whole number of KiB, read without the locale.
            const size_t digits = line.find_first_of("0123456789");
            long kb = 0;
            if (digits != std::string::npos) std::from_chars(line.data() + digits, line.data() + line.size(), kb);
            return static_cast<double>(kb);
        }
    return 0;
}

TStart StartServer(const std::string& exe) {
    QDBusServiceWatcher watcher(kService, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForRegistration);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
    QTimer::singleShot(30'000, &loop, &QEventLoop::quit);
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* var : {"NIM_COMMON_APPDATA_DIR", "NIM_APPDATA_DIR", "NIM_LOCAL_APPDATA_DIR", "NIM_TEMP_DIR",
                            "NIM_WINDOWS_DIR", "NIM_PERSONAL_DIR"})
        env.insert(var, QString::fromStdString(gRoot + var));
    server.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    server.start(QString::fromStdString(exe), {"--automation"});
    loop.exec();
    TStart start;
    start.Seconds = clock.nsecsElapsed() / 1e9;
    QEventLoop idle;
    QTimer::singleShot(kIdleMs, &idle, &QEventLoop::quit);
    idle.exec();
    start.RssKb = ResidentKb(server.processId());
    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    if (!server.waitForFinished(10'000)) server.kill();
    if (start.RssKb == 0) std::fprintf(stderr, "%s did not start\n", exe.c_str());
    return start;
}

void StartUp(benchmark::State& state) {
    const char* baseline = std::getenv("NIM_BASELINE_SERVER");
    double seconds = 0, rss = 0, baseSeconds = 0, baseRss = 0;
    for (auto _ : state) {
        const TStart current = StartServer(NIM_SERVER_EXE);
        state.SetIterationTime(current.Seconds);
        seconds += current.Seconds;
        rss += current.RssKb;
        if (baseline) {
            const TStart base = StartServer(baseline);
            baseSeconds += base.Seconds;
            baseRss += base.RssKb;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["start_ms"] = seconds / n * 1000;
    state.counters["idle_rss_kb"] = rss / n;
    if (baseline && n > 0) {
        state.counters["baseline_start_ms"] = baseSeconds / n * 1000;
        state.counters["baseline_idle_rss_kb"] = baseRss / n;
        state.counters["x_time"] = seconds / baseSeconds;
        state.counters["x_rss"] = rss / baseRss;
    }
}
BENCHMARK(StartUp)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    RunOnSessionBus(argc, argv);
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return 1;
    std::string pattern = (fs::temp_directory_path() / "nim-startup-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    gRoot = pattern + "/";
    for (const char* var : {"NIM_COMMON_APPDATA_DIR", "NIM_APPDATA_DIR", "NIM_LOCAL_APPDATA_DIR", "NIM_TEMP_DIR",
                            "NIM_WINDOWS_DIR", "NIM_PERSONAL_DIR"})
        fs::create_directories(gRoot + var);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(gRoot, ec);
    return 0;
}
