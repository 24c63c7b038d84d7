#include "dbaccess/BlockPool.h"

#include <array>
#include <cstdlib>
#include <mutex>
#include <new>

namespace block_pool {

namespace {

constexpr size_t kGranule = alignof(std::max_align_t);  // sizes round up to it
constexpr size_t kClasses = kLargestPooled / kGranule;
constexpr size_t kChunkSize = size_t{2} << 20;

struct TFree {
    TFree* Next;
};

struct TPool {
    std::mutex Lock;
    std::array<TFree*, kClasses + 1> Free{};  // by size class
    char* Next = nullptr;  // the unused rest of the current chunk
    char* End = nullptr;
};

TPool& Pool() {
    // Never destroyed: blocks may be released by destructors of other statics at exit.
    static TPool& pool = *new TPool;
    return pool;
}

size_t ClassOf(size_t bytes) { return (bytes + kGranule - 1) / kGranule; }

}  // namespace

void* Allocate(size_t bytes) {
    if (bytes == 0) bytes = 1;
    if (bytes > kLargestPooled) return ::operator new(bytes);
    const size_t cls = ClassOf(bytes);
    TPool& pool = Pool();
    std::lock_guard<std::mutex> hold(pool.Lock);
    if (TFree* block = pool.Free[cls]) {
        pool.Free[cls] = block->Next;
        return block;
    }
    const size_t size = cls * kGranule;
    if (static_cast<size_t>(pool.End - pool.Next) < size) {
        void* chunk = std::malloc(kChunkSize);
        if (!chunk) throw std::bad_alloc();
        pool.Next = static_cast<char*>(chunk);
        pool.End = pool.Next + kChunkSize;
    }
    void* block = pool.Next;
    pool.Next += size;
    return block;
}

void Release(void* block, size_t bytes) noexcept {
    if (!block) return;
    if (bytes == 0) bytes = 1;
    if (bytes > kLargestPooled) {
        ::operator delete(block);
        return;
    }
    const size_t cls = ClassOf(bytes);
    TPool& pool = Pool();
    std::lock_guard<std::mutex> hold(pool.Lock);
    auto* free = static_cast<TFree*>(block);
    free->Next = pool.Free[cls];
    pool.Free[cls] = free;
}

}  // namespace block_pool
