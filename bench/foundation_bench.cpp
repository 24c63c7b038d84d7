// Key fields as the tables build and read them for every record, the CRC of the cipher envelope,
// and the case-insensitive path lookup over a long path.

#include "foundation/CRCLib.h"
#include "foundation/KeyTexts.h"
#include "platform/delphi_format.h"
#include "platform/paths.h"

#include <benchmark/benchmark.h>

#include <string>

static void BM_IntToKey(benchmark::State& state) {
    int32_t v = 0;
    for (auto _ : state) {
        std::string key = IntToKey(11, v++);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_IntToKey);

// The same text through the general format parser, for comparison.
static void BM_FormatWidthPrecision(benchmark::State& state) {
    int32_t v = 0;
    for (auto _ : state) {
        std::string key = Format("%*.*d", {11, 11, v++});
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_FormatWidthPrecision);

static void BM_IntToKeyBuf(benchmark::State& state) {
    char buf[95];
    int32_t v = 0;
    for (auto _ : state) {
        IntToKeyBuf(11, v++, buf, 3);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_IntToKeyBuf);

static void BM_KeyToInt(benchmark::State& state) {
    const std::string key = "A1" + IntToKey(11, 1234567) + IntToKey(11, NoId);
    for (auto _ : state) benchmark::DoNotOptimize(KeyToInt(key, 11, 3));
}
BENCHMARK(BM_KeyToInt);

static void BM_CalcCrc32(benchmark::State& state) {
    std::string data(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) benchmark::DoNotOptimize(CalcCrc32(data.data(), data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CalcCrc32)->Arg(64)->Arg(65536);

// A path of `range` ".." components, as a client may send: the lookup takes time in proportion
// to the path's length, not to its square.
static void BM_FindExistingPathClimbing(benchmark::State& state) {
    std::string path = "/";
    for (int64_t i = 0; i < state.range(0); ++i) path += "../";
    path += "tmp/nim-bench-missing";
    for (auto _ : state) benchmark::DoNotOptimize(FindExistingPath(path));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * path.size()));
}
BENCHMARK(BM_FindExistingPathClimbing)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
