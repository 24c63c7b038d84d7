// One request through the bus: the client factory's proxy, the bus, the server process (argument
// checks, parse, dispatch, example plug-in) and back, side by side with a bare D-Bus method call of
// the same signature and payload on the same bus to a process that only echoes. Both go through
// the same generated proxy; the ratio of the two is what the server adds to the bus.
//
// Runs on the session bus; without one it starts itself under dbus-run-session.

#include "bench/bench_requests.h"
#include "bench/dbus_bench_echo.h"
#include "bench/session_bus.h"
#include "server/dbus/DBusTypes.h"
#include "server/dbus/NimDataUi_TLB.h"
#include "server/dbus/nimdataui_proxy.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr char EchoService[] = "NimDataUi.BenchEcho";
constexpr char EchoPath[] = "/Echo";

int RunEcho(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    AllowLargeMessages(bus);
    TEcho echo;
    if (!bus.registerObject(EchoPath, &echo, QDBusConnection::ExportAllSlots) || !bus.registerService(EchoService))
        return 1;
    return app.exec();
}

bool WaitForName(const char* name) {
    for (int i = 0; i < 500; ++i) {
        if (QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value()) return true;
        QThread::msleep(10);
    }
    return false;
}

struct TPeers {
    fs::path Folder;
    QProcess Server;
    QProcess Echo;
    std::shared_ptr<INimDataUi> Object;
    TGUID Client;
    std::string Response;  // what the server answers to the request, for the echo to send back
};

TPeers* Peers = nullptr;
std::map<int64_t, double> ServerNs, BareNs;  // time per call by request size

void StartPeers(const char* self) {
    Peers = new TPeers;
    Peers->Folder = fs::temp_directory_path() / ("nim_dbus_bench_" + std::to_string(getpid()));
    fs::create_directories(Peers->Folder);
    fs::copy_file(NIM_EXAMPLE_PLUGIN, Peers->Folder / "NimDataZAW.DLL", fs::copy_options::overwrite_existing);
    Peers->Server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Peers->Server.start(NIM_SERVER_EXE, {"--automation"});
    Peers->Echo.start(self, {"--echo"});
    if (!WaitForName("NimDataUi.NimDataUI3300") || !WaitForName(EchoService)) {
        std::fprintf(stderr, "the server or the echo peer did not come up on the bus\n");
        std::exit(1);
    }
    Peers->Object = CoNimDataUI3300::Create();
    Peers->Object->RegisterClient(Peers->Client, static_cast<int32_t>(getpid()));
}

void StopPeers() {
    Peers->Object.reset();
    Peers->Server.waitForFinished(5'000);
    Peers->Echo.terminate();
    Peers->Echo.waitForFinished(5'000);
    fs::remove_all(Peers->Folder);
    delete Peers;
}

void BM_RequestThroughServer(benchmark::State& state) {
    const OleVariant request(MakeRequest(static_cast<size_t>(state.range(0))));
    const OleVariant path(Peers->Folder.string());
    OleVariant response;
    if (Peers->Object->ProcessRequest(Peers->Client, 0, request, response, path) != 1) {
        state.SkipWithError("request not served");
        return;
    }
    Peers->Response = response.ToString();
    for (auto _ : state) {
        response.Clear();
        benchmark::DoNotOptimize(Peers->Object->ProcessRequest(Peers->Client, 0, request, response, path));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The same call through the same generated proxy and conversions, to a peer that only echoes: the
// request message carries the server's answer as well, so the bare reply is as long as the server's.
void BM_BareDBusCall(benchmark::State& state) {
    const OleVariant request(MakeRequest(static_cast<size_t>(state.range(0))));
    const OleVariant path(Peers->Folder.string());
    const OleVariant answer(Peers->Response);
    TNimDataUiDBusProxy echo(EchoService, EchoPath, QDBusConnection::sessionBus());
    const TGUID client = Peers->Client;
    for (auto _ : state) {
        QDBusPendingReply<int, QDBusVariant> r = echo.ProcessRequest(
            GuidToDBus(client), 0, VariantToDBus(request), VariantToDBus(answer), VariantToDBus(path));
        r.waitForFinished();
        if (r.isError()) {
            state.SkipWithError(r.error().message().toStdString().c_str());
            break;
        }
        OleVariant response = *VariantFromDBus(r.argumentAt<1>());
        benchmark::DoNotOptimize(response);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_RequestThroughServer)->Arg(1024)->Arg(64 * 1024)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareDBusCall)->Arg(1024)->Arg(64 * 1024)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Keeps the time per call of each run for the closing ratio lines. Colours only on a terminal.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    TRatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            const std::string name = run.benchmark_name();
            const int64_t size = std::stoll(name.substr(name.find('/') + 1));
            const double ns = run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations);
            (name.starts_with("BM_RequestThroughServer") ? ServerNs : BareNs)[size] = ns;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--echo") return RunEcho(argc, argv);
    RunOnSessionBus(argc, argv);
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return 1;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    StartPeers(argv[0]);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [size, server] : ServerNs) {
        if (auto bare = BareNs.find(size); bare != BareNs.end())
            std::printf("server / bare call, %lld-byte request: %.2f (%.1f us / %.1f us)\n",
                        static_cast<long long>(size), server / bare->second, server / 1000, bare->second / 1000);
    }
    StopPeers();
    benchmark::Shutdown();
    return 0;
}
