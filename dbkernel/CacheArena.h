#pragma once
// The memory of a cache of equal frames or blocks: one anonymous mapping, backed as its bytes are
// first used, taken from its start on. The first kArenaSmallBytes stay in small pages: a cache that
// holds a few blocks faults in a few small pages. The bytes beyond come in huge pages where the
// system offers them: once a cache holds more, one fault (costing about ten small pages' faults on
// a virtual machine once its host backs the huge page; many more the first time) takes 2 MiB, and
// reading the blocks back takes far fewer page walks than over small pages.

#include <cstddef>
#include <cstdint>

inline constexpr size_t kHugePageBytes = size_t{2} << 20;
inline constexpr size_t kArenaSmallBytes = size_t{256} << 10;

// A mapping of `size` bytes, or null when it cannot be made. The bytes from kArenaSmallBytes on
// start on a huge page's boundary.
uint8_t* MapCacheArena(size_t size);
void UnmapCacheArena(uint8_t* arena, size_t size);
