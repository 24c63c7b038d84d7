#pragma once
// Small blocks of memory for the record cache's items, one per cached record: carved from large
// chunks and kept for reuse when released, instead of one heap allocation each. A cache filled by a
// walk holds hundreds of thousands of them; from chunks, filling it costs no search of the heap and
// no header per block. Released blocks stay with the pool for the next items of their size; the
// chunks are never given back. Safe to use from several threads.
// The chunks are not advised into huge pages: on a virtual machine a huge page the host has not yet
// backed costs many times the faults of its small pages, and reading a large table by key took half
// as long again with them.

#include <cstddef>

namespace block_pool {

// Blocks up to this size come from the pool; larger ones from the heap.
inline constexpr size_t kLargestPooled = 4096;

// A block of at least `bytes` bytes, aligned as the heap aligns; throws std::bad_alloc.
void* Allocate(size_t bytes);
// Gives back a block of Allocate(bytes).
void Release(void* block, size_t bytes) noexcept;

}  // namespace block_pool
