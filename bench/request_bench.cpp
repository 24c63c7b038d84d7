// One request through the server (parse, dispatch, plug-in call, response copy) against the bare
// call of the example plug-in with the same request, for 1 KB and 1 MB requests: the difference
// is what the server adds.

#include "bench/bench_requests.h"
#include "platform/shared_library.h"
#include "server/ComNimDataUi.h"
#include "server/c_ClientManagement.h"
#include "sibling/nim_sibling.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// The example plug-in installed as "NimDataZAW.DLL" in a private folder for the run.
const fs::path& PluginFolder() {
    // Made on first use and shared by both benchmarks and the cleanup in main. The process id
    // keeps parallel runs apart, and overwrite_existing copes with a folder left by an earlier
    // process of the same id.
    static const fs::path folder = [] {
        fs::path f = fs::temp_directory_path() / ("nim_request_bench_" + std::to_string(getpid()));
        fs::create_directories(f);
        fs::copy_file(NIM_EXAMPLE_PLUGIN, f / "NimDataZAW.DLL", fs::copy_options::overwrite_existing);
        return f;
    }();
    return folder;
}

void BM_ServerRequest(benchmark::State& state) {
    const OleVariant request(MakeRequest(static_cast<size_t>(state.range(0))));
    const OleVariant path(PluginFolder().string());
    TNimDataUi server;
    TGUID client;
    server.RegisterClient(client, static_cast<int32_t>(getpid()));
    OleVariant response;
    // One request before the loop shows that the path works, with 1 as the result for success, and
    // keeps the cost of a first request out of the timing.
    if (server.ProcessRequest(client, 0, request, response, path) != 1) state.SkipWithError("request not served");
    for (auto _ : state) {
        int32_t result = server.ProcessRequest(client, 0, request, response, path);
        benchmark::DoNotOptimize(result);
    }
    // Counts the request's nominal size only, not the response. The direct call counts the same
    // way, so the two rates can be compared.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    server.UnRegisterClient(client);
    FreeClientCollection();
}

void BM_PluginDirect(benchmark::State& state) {
    const std::string text = MakeRequest(static_cast<size_t>(state.range(0)));
    HMODULE dll = LoadLibrary((PluginFolder() / "NimDataZAW.DLL").string());
    auto reg = GetProc<NimRegisterClientProc>(dll, NIM_EXPORT_REGISTER_CLIENT);
    auto process = GetProc<NimProcessRequestVariantPathProc>(dll, NIM_EXPORT_PROCESS_REQUEST);
    if (!reg || !process) {
        state.SkipWithError("example plug-in not loaded");
        // Leaves before the loop, which would otherwise call through a null pointer.
        return;
    }
    NimGuid id{};
    // Fills in the id that every call in the loop passes on, so it has to come first.
    reg(&id);
    NimVariant request{}, response{}, folder{};
    nim_variant_set_string(&request, text.data(), static_cast<uint32_t>(text.size()));
    const std::string path = PluginFolder().string();
    nim_variant_set_string(&folder, path.data(), static_cast<uint32_t>(path.size()));
    for (auto _ : state) {
        int32_t result = process(&id, 0, &request, &response, &folder);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    // The variants are cleared while the plug-in that filled the response is still loaded.
    nim_variant_clear(&request);
    nim_variant_clear(&response);
    nim_variant_clear(&folder);
    FreeLibrary(dll);
}

}  // namespace

// The arguments are 1024 and 1048576 bytes, the same pair for both benchmarks so that their rows
// can be subtracted.
BENCHMARK(BM_ServerRequest)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_PluginDirect)->Arg(1 << 10)->Arg(1 << 20);

// Written out in place of BENCHMARK_MAIN because the plug-in folder has to be removed after the
// last benchmark.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // If a filter left out both benchmarks, this call first creates the folder and then removes
    // it. With the error_code a failed removal is ignored.
    fs::remove_all(PluginFolder(), ec);
    return 0;
}
