// Key fields as the tables build and read them for every record, the CRC of the cipher envelope,
// INI files loaded and saved (beside QSettings in INI format on the same content), the stream text
// search (beside std::boyer_moore_horspool_searcher on the same bytes) and the case-insensitive path
// lookup over a long path. The "ratio" counters are our time over the peer's, measured in the same
// run.

#include "foundation/CRCLib.h"
#include "foundation/c_TextSearch.h"
#include "foundation/c_VxIniFiles.h"
#include "foundation/KeyTexts.h"
#include "platform/delphi_format.h"
#include "platform/paths.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <QSettings>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>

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

// --- INI files: 10,000 keys in 100 sections, loaded, one value changed, saved ----------------------

namespace {

class BenchFolder {
public:
    BenchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "nim-bench-ini-XXXXXX").string();
        Path = mkdtemp(pattern.data());
    }
    ~BenchFolder() { std::filesystem::remove_all(Path); }
    std::string Path;
};

constexpr int kIniSections = 100;
constexpr int kIniKeysPerSection = 100;

// Plain keys and values that both writers keep as they are (no escapes, no quotes).
void WriteIniContent(const std::string& file) {
    std::ofstream out(file, std::ios::binary);
    for (int s = 0; s < kIniSections; ++s) {
        out << "[Section" << s << "]\r\n";
        for (int k = 0; k < kIniKeysPerSection; ++k)
            out << "Key" << k << "=Value " << s * kIniKeysPerSection + k << " of the settings\r\n";
        out << "\r\n";
    }
}

void VxLoadSave(const std::string& file) {
    TVxCustomMemIniFile ini(file);
    ini.WriteString("Section50", "Key50", "changed");
    ini.UpdateFile();
}

void QSettingsLoadSave(const QString& file) {
    QSettings ini(file, QSettings::IniFormat);
    ini.setValue("Section50/Key50", "changed");
    ini.sync();
}

// Our time over the peer's, both measured per iteration in turn.
void RunSideBySide(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& peer) {
    using Clock = std::chrono::steady_clock;
    Clock::duration oursTotal{}, peerTotal{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ours();
        const auto t1 = Clock::now();
        peer();
        oursTotal += t1 - t0;
        peerTotal += Clock::now() - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = std::chrono::duration<double, std::milli>(oursTotal).count() / n;
    state.counters["peer_ms"] = std::chrono::duration<double, std::milli>(peerTotal).count() / n;
    state.counters["ratio"] = static_cast<double>(oursTotal.count()) / static_cast<double>(peerTotal.count());
}

}  // namespace

static void BM_IniLoadSave10000Keys_VxMemIniFile_vs_QSettings(benchmark::State& state) {
    BenchFolder dir;
    const std::string ours = dir.Path + "/ours.ini", peer = dir.Path + "/peer.ini";
    WriteIniContent(ours);
    WriteIniContent(peer);
    const QString peerName = QString::fromStdString(peer);
    RunSideBySide(state, [&] { VxLoadSave(ours); }, [&] { QSettingsLoadSave(peerName); });
}
BENCHMARK(BM_IniLoadSave10000Keys_VxMemIniFile_vs_QSettings)->Unit(benchmark::kMillisecond);

// --- Text search over 100 MB ---------------------------------------------------------------------------

namespace {

// Settings-like text of letters, digits and line ends, with the pattern planted every 10 MB.
const std::string& SearchText() {
    static const std::string text = [] {
        std::string t(100u << 20, ' ');
        std::mt19937 random(7);
        const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789=[] \r\n";
        for (char& c : t) c = alphabet[random() % (sizeof alphabet - 1)];
        for (size_t at = 10u << 20; at < t.size(); at += 10u << 20) t.replace(at, 14, "[FormatPattern]");
        return t;
    }();
    return text;
}

size_t CountWithStd(const std::string& text, const std::string& pattern) {
    const std::boyer_moore_horspool_searcher searcher(pattern.begin(), pattern.end());
    size_t count = 0;
    for (auto it = std::search(text.begin(), text.end(), searcher); it != text.end();
         it = std::search(it + static_cast<ptrdiff_t>(pattern.size()), text.end(), searcher))
        ++count;
    return count;
}

size_t CountWithTextSearch(TStream& stream, const std::string& pattern) {
    size_t count = 0;
    TTextSearch search;
    search.SetText(pattern);
    search.SetStream(&stream);
    search.SetOnFound([&](TTextSearch*, int64_t, bool&) { ++count; });
    search.Execute();
    return count;
}

}  // namespace

static void BM_TextSearch100MB_vs_StdHorspool(benchmark::State& state) {
    const std::string& text = SearchText();
    const std::string pattern = "[FormatPattern]";
    TMemoryStream stream;
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    size_t ours = 0, peer = 0;
    RunSideBySide(state, [&] { ours = CountWithTextSearch(stream, pattern); }, [&] { peer = CountWithStd(text, pattern); });
    if (ours != peer) state.SkipWithError("the searches disagree");
    state.counters["matches"] = static_cast<double>(ours);
}
BENCHMARK(BM_TextSearch100MB_vs_StdHorspool)->Unit(benchmark::kMillisecond);

// The same search over a file read in 4096-byte blocks.
static void BM_TextSearch100MBFile_vs_StdHorspool(benchmark::State& state) {
    const std::string& text = SearchText();
    const std::string pattern = "[FormatPattern]";
    BenchFolder dir;
    const std::string file = dir.Path + "/text.bin";
    std::ofstream(file, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    TFileStream stream(file, FileAccess::Read, FileShare::Read);
    size_t ours = 0, peer = 0;
    RunSideBySide(state, [&] { ours = CountWithTextSearch(stream, pattern); }, [&] { peer = CountWithStd(text, pattern); });
    if (ours != peer) state.SkipWithError("the searches disagree");
}
BENCHMARK(BM_TextSearch100MBFile_vs_StdHorspool)->Unit(benchmark::kMillisecond);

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
