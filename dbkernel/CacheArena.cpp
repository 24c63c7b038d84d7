#include "dbkernel/CacheArena.h"

#include <sys/mman.h>

uint8_t* MapCacheArena(size_t size) {
    // Mapped a huge page larger and trimmed so that the bytes from kArenaSmallBytes on start on a
    // huge page's boundary and fill whole huge pages; only those are advised into huge pages (a
    // hint: nothing where the system keeps them off).
    const size_t mapped = size + kHugePageBytes;
    void* map = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(map);
    const uintptr_t huge = (start + kArenaSmallBytes + kHugePageBytes - 1) & ~uintptr_t{kHugePageBytes - 1};
    const uintptr_t arena = huge - kArenaSmallBytes;
    const size_t head = arena - start, tail = mapped - head - size;
    if (head > 0) munmap(map, head);
    if (tail > 0) munmap(reinterpret_cast<void*>(arena + size), tail);
    if (size > kArenaSmallBytes) madvise(reinterpret_cast<void*>(huge), size - kArenaSmallBytes, MADV_HUGEPAGE);
    return reinterpret_cast<uint8_t*>(arena);
}

void UnmapCacheArena(uint8_t* arena, size_t size) {
    if (arena) munmap(arena, size);
}
