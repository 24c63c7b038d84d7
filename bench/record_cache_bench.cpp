// The record cache of a database file against a plain std::map from record offset to record bytes:
// one million lookups of cached records (hits and misses mixed as the database layer meets them)
// and one million refills of a cached copy, each beside the same steps on the map.

#include "dbaccess/c_DBFileCacheImpl.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

constexpr int kSteps = 1'000'000;
constexpr int kRecords = 10'000;      // cached records of one table
constexpr int32_t kRecordLen = 1912;  // an LV record
constexpr int32_t kStride = 2048;     // record offsets in the data file

std::vector<int32_t> LookupOffsets() {
    std::mt19937 engine(42);
    std::uniform_int_distribution<int> pick(0, kRecords + kRecords / 10);  // about one in eleven misses
    std::vector<int32_t> offsets(kSteps);
    for (auto& o : offsets) o = pick(engine) * kStride;
    return offsets;
}

std::shared_ptr<IDBFileCacheItem> FilledCache(const std::vector<uint8_t>& record) {
    auto cache = CoDBFileCacheItem::Create();
    for (int i = 0; i < kRecords; ++i) cache->FindAndCreateRecordCacheItem('L', i * kStride)->CopyToBuffer(record.data(), kRecordLen);
    return cache;
}

std::map<int32_t, std::vector<uint8_t>> FilledMap(const std::vector<uint8_t>& record) {
    std::map<int32_t, std::vector<uint8_t>> map;
    for (int i = 0; i < kRecords; ++i) map.emplace(i * kStride, record);
    return map;
}

void BM_CacheLookup(benchmark::State& state) {
    const std::vector<uint8_t> record(kRecordLen, 7);
    auto cache = FilledCache(record);
    const auto offsets = LookupOffsets();
    for (auto _ : state) {
        int64_t hits = 0;
        for (int32_t offset : offsets) {
            auto table = cache->FindTableRecordCacheItem('L');
            auto item = table ? table->FindRecordCacheItem(offset) : nullptr;
            if (item && item->GetBufferSize() != 0) hits += static_cast<const uint8_t*>(item->GetBuffer())[0];
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_CacheLookup)->Unit(benchmark::kMillisecond);

void BM_MapLookup(benchmark::State& state) {
    const std::vector<uint8_t> record(kRecordLen, 7);
    auto map = FilledMap(record);
    const auto offsets = LookupOffsets();
    for (auto _ : state) {
        int64_t hits = 0;
        for (int32_t offset : offsets) {
            auto it = map.find(offset);
            if (it != map.end() && !it->second.empty()) hits += it->second[0];
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_MapLookup)->Unit(benchmark::kMillisecond);

void BM_CacheRefill(benchmark::State& state) {
    const std::vector<uint8_t> record(kRecordLen, 7);
    auto cache = FilledCache(record);
    const auto offsets = LookupOffsets();
    for (auto _ : state) {
        for (int32_t offset : offsets) cache->FindAndCreateRecordCacheItem('L', offset)->CopyToBuffer(record.data(), kRecordLen);
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_CacheRefill)->Unit(benchmark::kMillisecond);

void BM_MapRefill(benchmark::State& state) {
    const std::vector<uint8_t> record(kRecordLen, 7);
    auto map = FilledMap(record);
    const auto offsets = LookupOffsets();
    for (auto _ : state) {
        for (int32_t offset : offsets) {
            auto& copy = map[offset];
            copy.assign(record.begin(), record.end());
        }
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_MapRefill)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
