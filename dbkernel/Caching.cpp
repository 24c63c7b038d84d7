/*
 * Gives each cache procedure variable a binding from program start, so a call made before the host
 * fills them gets a result code instead of jumping through a null pointer. The two fallbacks at
 * the end work without a host cache of their own kind.
 */
#include "dbkernel/Caching.h"

#include <cstring>

namespace {

int NoCacheOpen(TCacheSlot, TOSHandle, const std::string&, int, bool) { return kCacheIoError; }
int NoCacheNode(TCacheSlot, TNodeId, uint8_t*& Buffer) {
    // Cleared so that a caller ignoring the result holds no stale address.
    Buffer = nullptr;
    return kCacheIoError;
}
int NoCacheNodeId(TCacheSlot, TNodeId) { return kCacheIoError; }
int NoCacheFlush(TCacheSlot) { return kCacheIoError; }
int NoCacheInvalidate(TCacheSlot, bool) { return kCacheIoError; }
int NoCacheKeepChanges(TCacheSlot) { return 0; }

}  // namespace

TCacheOpenProc CacheOpen = NoCacheOpen;
TCacheNodeProc CacheNewNode = NoCacheNode;
TCacheNodeProc CacheReadNode = NoCacheNode;
TCacheNodeIdProc CacheReleaseNode = NoCacheNodeId;
TCacheNodeProc CacheReadForUpdate = NoCacheNode;
TCacheNodeIdProc CacheReleaseUpdate = NoCacheNodeId;
TCacheNodeIdProc CacheWriteNode = NoCacheNodeId;
TCacheNodeIdProc CacheFreeNode = NoCacheNodeId;
TCacheFlushProc CacheFlush = NoCacheFlush;
TCacheInvalidateProc CacheInvalidate = NoCacheInvalidate;
TCacheEpochProc CacheEpoch = NoCacheEpoch;
TCacheKeepChangesProc CacheKeepChanges = NoCacheKeepChanges;
TCacheCopyNodeProc CacheCopyNode = CopyNodeThroughRead;

uint64_t NoCacheEpoch(TCacheSlot) {
    static uint64_t calls = 0;
    // One counter serves all slots, so two calls never compare equal and a walk must look its
    // place up again.
    return ++calls;
}

int KeyCacheBlockCount = 0;


int CopyNodeThroughRead(TCacheSlot slot, TNodeId node, uint8_t* into) {
    uint8_t* buffer = nullptr;
    // A failed read returns before the copy, leaving `into` untouched and nothing to give back.
    if (int r = CacheReadNode(slot, node, buffer); r != 0) return r;
    std::memcpy(into, buffer, kNodeSize);
    return CacheReleaseNode(slot, node);
}
