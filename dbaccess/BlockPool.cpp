#include "dbaccess/BlockPool.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>

namespace block_pool {

namespace {

constexpr size_t kGranule = alignof(std::max_align_t);  // sizes round up to it

struct TPool {
    std::mutex Lock;
    std::vector<void*> Free;
};

TPool& Pool() {
    // Never destroyed: arenas may go in destructors of other statics at exit.
    static TPool& pool = *new TPool;
    return pool;
}

void* TakeChunk() {
    TPool& pool = Pool();
    {
        std::lock_guard<std::mutex> hold(pool.Lock);
        if (!pool.Free.empty()) {
            void* chunk = pool.Free.back();
            pool.Free.pop_back();
            return chunk;
        }
    }
    void* chunk = std::malloc(kChunkSize);
    if (!chunk) throw std::bad_alloc();
    return chunk;
}

// Room for one more entry, made before the block it lists is taken so that listing it cannot fail;
// the list grows by doubling.
void RoomForOne(std::vector<void*>& list) {
    if (list.size() == list.capacity()) list.reserve(std::max<size_t>(8, 2 * list.capacity()));
}

}  // namespace

TArena::~TArena() {
    for (void* block : FLarge) std::free(block);
    if (FChunks.empty()) return;
    TPool& pool = Pool();
    std::lock_guard<std::mutex> hold(pool.Lock);
    try {
        pool.Free.insert(pool.Free.end(), FChunks.begin(), FChunks.end());
    } catch (const std::bad_alloc&) {
        // No room to list them (the pool is unchanged): they go back to the system instead.
        for (void* chunk : FChunks) std::free(chunk);
    }
}

void* TArena::Allocate(size_t bytes) {
    const size_t size = bytes == 0 ? kGranule : (bytes + kGranule - 1) / kGranule * kGranule;
    if (size > kLargestInChunk) {
        RoomForOne(FLarge);
        void* block = std::malloc(size);
        if (!block) throw std::bad_alloc();
        FLarge.push_back(block);
        FLargeBytes += size;
        return block;
    }
    if (static_cast<size_t>(FEnd - FNext) < size) {
        RoomForOne(FChunks);
        FNext = static_cast<char*>(TakeChunk());
        FEnd = FNext + kChunkSize;
        FChunks.push_back(FNext);
    }
    void* block = FNext;
    FNext += size;
    return block;
}

size_t PooledChunks() {
    TPool& pool = Pool();
    std::lock_guard<std::mutex> hold(pool.Lock);
    return pool.Free.size();
}

}  // namespace block_pool
