#pragma once
// Memory for the record cache's items. A cache filled by a walk holds hundreds of thousands of
// them, and every write through the database empties it. An arena carves the items of one table's
// cache from chunks and gives the chunks back all at once when it goes: emptying a cache costs in
// proportion to its chunks, not to its items (freeing items one by one, scattered over the memory,
// is dominated by TLB misses), and filling it costs no search of the heap and no header per block.
// Chunks go to a pool of the process for the next arenas, still mapped; they are never given back
// to the system.
// The chunks are not advised into huge pages: on a virtual machine a huge page the host has not yet
// backed costs many times the faults of its small pages, and reading a large table by key took half
// as long again with them.

#include <cstddef>
#include <vector>

namespace block_pool {

// The bytes of a chunk.
inline constexpr size_t kChunkSize = size_t{64} << 10;
// A block larger than this is a heap block of its own, freed with its arena.
inline constexpr size_t kLargestInChunk = kChunkSize / 4;

// Blocks that live as long as the arena. Not safe to share between threads; arenas of several
// threads share the pool safely.
class TArena {
public:
    TArena() = default;
    ~TArena();
    TArena(const TArena&) = delete;
    TArena& operator=(const TArena&) = delete;

    // A block of at least `bytes` bytes, aligned as the heap aligns; throws std::bad_alloc.
    void* Allocate(size_t bytes);
    // Chunks this arena took from the pool.
    size_t Chunks() const { return FChunks.size(); }
    // The bytes it took: its chunks and its large blocks.
    size_t Bytes() const { return FChunks.size() * kChunkSize + FLargeBytes; }

private:
    std::vector<void*> FChunks;
    std::vector<void*> FLarge;
    size_t FLargeBytes = 0;
    char* FNext = nullptr;  // the unused rest of the last chunk
    char* FEnd = nullptr;
};

// Chunks the pool holds for the next arenas.
size_t PooledChunks();

}  // namespace block_pool
