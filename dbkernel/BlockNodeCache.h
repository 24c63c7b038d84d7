#pragma once
// The node cache of the kernel built from block caches: one TRandomAccessCache per cache slot,
// node n of a file at byte n * 2048. InstallBlockNodeCache fills the ten procedure variables of
// Caching.h. Results: 4163 when every block of the slot is held, 4165 when the file cannot be read
// or written (a node beyond the end of the file included) or the slot is not open.
//
// The Flag of CacheOpen switches the slot's timing statistics on. CacheInvalidate brings the
// slot's nodes in line with the file: it writes the changed nodes and forgets those other processes
// wrote since it last looked, as the file's change log tells (ChangeLog.h), or all of them where
// the log cannot tell or Flag forces it. CacheEpoch is the slot's block cache's epoch.

#include "dbkernel/CacheBudget.h"
#include "dbkernel/Caching.h"
#include "dbkernel/RandomAccessCache.h"

// Blocks of a key-file cache opened with a block count of 0 or less (the kernel passes 0 unless the
// host sets KeyCacheBlockCount): the key file's share of the database's caches, 4096 nodes.
inline constexpr int kDefaultKeyCacheBlocks = static_cast<int>(kKeyNodeCacheBytes / kNodeSize);
// Nodes at the head of a lock file read at once when its cache is brought in line.
inline constexpr int kLockFilePreloadNodes = 4;

void InstallBlockNodeCache();
// The block cache of an open slot, or nullptr (statistics, tests).
TRandomAccessCache* BlockNodeCacheOf(TCacheSlot slot);
// Node n of a file, read and written at byte n * 2048; they raise TRacException on failure.
void ReadKeyFileNode(TOSHandle file, int64_t node, void* buffer, int length);
void WriteKeyFileNode(TOSHandle file, int64_t node, const void* buffer, int length);
