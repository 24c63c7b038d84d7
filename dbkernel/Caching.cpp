#include "dbkernel/Caching.h"

namespace {

int NoCacheOpen(TCacheSlot, TOSHandle, const std::string&, int, bool) { return kCacheIoError; }
int NoCacheNode(TCacheSlot, TNodeId, uint8_t*& Buffer) {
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

uint64_t NoCacheEpoch(TCacheSlot) {
    static uint64_t calls = 0;
    return ++calls;
}

int KeyCacheBlockCount = 0;

