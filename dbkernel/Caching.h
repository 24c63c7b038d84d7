#pragma once
// The node cache: the only road from the key-file engines, the lock file and the handle table to
// the 2048-byte nodes of a key or lock file. Ten procedure variables that the host fills before it
// opens a database (InstallBlockNodeCache in BlockNodeCache.h binds them to block caches).
//
// Files are told apart by a cache slot: the database handle (1..40) for its key file, the handle +
// 40 (41..80) for its lock file. A node is (slot, node id). A handed-out buffer holds the node's
// 2048 bytes and keeps its address until the node is given back; while a node is held, every
// further request for it returns the same buffer. Every request raises the node's use count by one,
// every give-back lowers it. All results: 0 = success.

#include "dbkernel/OpSys.h"

#include <cstdint>
#include <string>

using TCacheSlot = int;
using TNodeId = int32_t;

inline constexpr int kNodeSize = 2048;
inline constexpr TCacheSlot kLockFileSlotOffset = 40;  // lock-file slot = handle + 40
inline constexpr TCacheSlot kMaxCacheSlot = 80;
inline constexpr int kLockFileCacheBlocks = 7;

// Results the kernel interprets, and the one this cache adds.
inline constexpr int kCacheTooSmall = 4163;      // no room for another node
inline constexpr int kCacheFlushPending = 4164;  // flush not finished, call again
inline constexpr int kCacheIoError = 4165;       // the file could not be read or written, or no cache serves the slot

// (slot, file, name, block count, flag); with FileHandle -1 it closes the slot.
using TCacheOpenProc = int (*)(TCacheSlot, TOSHandle, const std::string&, int, bool);
using TCacheNodeProc = int (*)(TCacheSlot, TNodeId, uint8_t*& Buffer);
using TCacheNodeIdProc = int (*)(TCacheSlot, TNodeId);
using TCacheFlushProc = int (*)(TCacheSlot);
using TCacheInvalidateProc = int (*)(TCacheSlot, bool);

extern TCacheOpenProc CacheOpen;
extern TCacheNodeProc CacheNewNode;        // buffer for a node about to be filled completely
extern TCacheNodeProc CacheReadNode;       // the node's current bytes
extern TCacheNodeIdProc CacheReleaseNode;  // gives back a node of CacheNewNode/CacheReadNode
extern TCacheNodeProc CacheReadForUpdate;  // node 0 during node allocation; same buffer as CacheReadNode
extern TCacheNodeIdProc CacheReleaseUpdate;
extern TCacheNodeIdProc CacheWriteNode;    // a held node changed; reaches the file by the next flush
extern TCacheNodeIdProc CacheFreeNode;     // drop the node's buffer whatever its use count (type 2)
extern TCacheFlushProc CacheFlush;         // write every changed node of the slot
extern TCacheInvalidateProc CacheInvalidate;  // serve no node of the slot from memory any more

// An eleventh procedure of this library, which a host may fill: a value that changes whenever a
// cached node of the slot may have changed (written, read anew, dropped). Two equal values mean
// that every node cached at the first moment is cached at the second with the same bytes, so that a
// walk may step on in a node it holds the place of. Unfilled, it answers a new value every call.
using TCacheEpochProc = uint64_t (*)(TCacheSlot);
extern TCacheEpochProc CacheEpoch;
uint64_t NoCacheEpoch(TCacheSlot);

// A twelfth, which a host may fill: the slot's file is this process's own while it writes it (no
// other process reads it before the flush that completes it), so changed nodes may stay in memory
// past their give-back until the flush or until the cache needs their room. Unfilled, it does
// nothing and changed nodes reach the file at their give-back.
using TCacheKeepChangesProc = int (*)(TCacheSlot);
extern TCacheKeepChangesProc CacheKeepChanges;
// A thirteenth, which a host may fill: copies the node's current bytes into `Into` (kNodeSize
// bytes) and leaves the cache as it is: from memory when the cache holds the node, else from the
// file. For a walk that reads each node once and holds none of them. Unfilled, the node is read
// and given back through CacheReadNode and CacheReleaseNode.
using TCacheCopyNodeProc = int (*)(TCacheSlot, TNodeId, uint8_t* Into);
extern TCacheCopyNodeProc CacheCopyNode;
int CopyNodeThroughRead(TCacheSlot, TNodeId, uint8_t* Into);  // the unfilled binding

// Until the host fills them, every other procedure answers kCacheIoError.

// Nodes per key-file cache, as the kernel passes it to CacheOpen; only the host sets it. 0 lets
// the cache choose its own size.
extern int KeyCacheBlockCount;
