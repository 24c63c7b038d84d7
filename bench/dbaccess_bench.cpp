// The table base's own cost: navigation steps and key builds of a table over the in-memory
// database, beside the same steps on a plain std::map of key texts to records. Each benchmark
// walks 1,000 records; 1,000 iterations make a million steps. The table figures carry the ratio to
// the map's in the counter "x_map".

#include "tests/dbaccess/FakeStdDb.h"
#include "tests/dbaccess/TableHost.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

namespace {

constexpr int kRecords = 1000;

struct Fixture {
    TTableTestHost host;
    TFakeStdDbPtr db{new TFakeStdDb(kTestDbLetter, 200)};
    TStdTBPtr tablePtr{new TTbTest(db->Interface(), kTestTableLetter, 200, kTestRecordSize)};
    TTbTest& table = static_cast<TTbTest&>(*tablePtr);
    std::map<std::string, t_TestRecord> map;

    Fixture() {
        for (int i = 1; i <= kRecords; ++i) {
            t_TestRecord r;
            table.InitRec(&r);
            r.Gruppe = i % 10;
            r.Name.Assign("Name" + std::to_string(i));
            table.UpDateRec(&r, '1', IntToKey(11, i));
            map.emplace(IntToKey(11, i), r);
        }
    }
    ~Fixture() { tablePtr.reset(); }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

double gMapWalkNs = 0, gMapKeyNs = 0;

double NsPerItem(benchmark::State& state, std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::nano>(d).count() / static_cast<double>(state.iterations() * kRecords);
}

void MapWalk(benchmark::State& state) {
    auto& f = Shared();
    t_TestRecord r{};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Step by key the way a table walk does: find the successor of the last key, copy the record.
        std::string key;
        for (auto it = f.map.upper_bound(key); it != f.map.end(); it = f.map.upper_bound(key)) {
            key = it->first;
            r = it->second;
            benchmark::DoNotOptimize(r);
        }
    }
    gMapWalkNs = NsPerItem(state, std::chrono::steady_clock::now() - start);
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void TableWalk(benchmark::State& state) {
    auto& f = Shared();
    t_TestRecord r;
    f.table.InitRec(&r);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::string filter;
        for (auto k = f.table.GetFirstKey(&r, '1', '1', filter, true); !k.empty();
             k = f.table.GetNextKey(&r, '1', '1', filter, true))
            benchmark::DoNotOptimize(r);
    }
    const double ns = NsPerItem(state, std::chrono::steady_clock::now() - start);
    state.SetItemsProcessed(state.iterations() * kRecords);
    if (gMapWalkNs > 0) state.counters["x_map"] = ns / gMapWalkNs;
}

void MapKeyBuild(benchmark::State& state) {
    auto& f = Shared();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (auto& [key, rec] : f.map) {
            std::string k = IntToKey(11, rec.Gruppe);
            k.append(rec.Name.View());
            benchmark::DoNotOptimize(k);
        }
    gMapKeyNs = NsPerItem(state, std::chrono::steady_clock::now() - start);
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void TableKeyBuild(benchmark::State& state) {
    auto& f = Shared();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (auto& [key, rec] : f.map) {
            t_TestRecord r = rec;
            std::string k = f.table.GetKey(&r, static_cast<char>('2' | 0x80), false);
            benchmark::DoNotOptimize(k);
        }
    const double ns = NsPerItem(state, std::chrono::steady_clock::now() - start);
    state.SetItemsProcessed(state.iterations() * kRecords);
    if (gMapKeyNs > 0) state.counters["x_map"] = ns / gMapKeyNs;
}

}  // namespace

BENCHMARK(MapWalk)->Iterations(1000);
BENCHMARK(TableWalk)->Iterations(1000);
BENCHMARK(MapKeyBuild)->Iterations(1000);
BENCHMARK(TableKeyBuild)->Iterations(1000);
BENCHMARK_MAIN();
