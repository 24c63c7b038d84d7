#include "dbkernel/BlockNodeCache.h"

#include "dbkernel/DbFileIo.h"

#include <array>
#include <cerrno>
#include <memory>
#include <unistd.h>

namespace {

std::array<std::unique_ptr<TRandomAccessCache>, kMaxCacheSlot + 1> gSlots;

TRandomAccessCache* SlotCache(TCacheSlot slot) {
    if (slot < 1 || slot > kMaxCacheSlot) return nullptr;
    return gSlots[slot].get();
}

// Runs `body` on the slot's cache and turns its exceptions into result codes.
template <class F>
int OnSlot(TCacheSlot slot, F&& body) {
    TRandomAccessCache* cache = SlotCache(slot);
    if (!cache) return kCacheIoError;
    try {
        body(*cache);
        return 0;
    } catch (const TRacException& e) {
        return std::string_view(e.what()) == "No Blocks free" ? kCacheTooSmall : kCacheIoError;
    } catch (const std::bad_alloc&) {  // no memory for the block's chunk
        return kCacheTooSmall;
    } catch (const std::exception&) {
        return kCacheIoError;
    }
}

int BlockCacheOpen(TCacheSlot slot, TOSHandle file, const std::string& name, int blockCount, bool flag) {
    if (slot < 1 || slot > kMaxCacheSlot) return kCacheIoError;
    int result = 0;
    if (gSlots[slot]) {
        try {
            gSlots[slot]->Close();
        } catch (const std::exception&) {
            result = kCacheIoError;
        }
        gSlots[slot].reset();
    }
    if (file == kNoFileHandle) return result;
    int blocks = blockCount > 0 ? blockCount : kDefaultKeyCacheBlocks;
    try {
        gSlots[slot] = std::make_unique<TRandomAccessCache>(name, file, true, true, flag, blocks, kNodeSize,
                                                            WriteKeyFileNode, ReadKeyFileNode);
    } catch (const std::bad_alloc&) {
        return kCacheTooSmall;
    }
    return 0;
}

int BlockCacheNewNode(TCacheSlot slot, TNodeId node, uint8_t*& buffer) {
    return OnSlot(slot, [&](TRandomAccessCache& c) { buffer = c.ReadBuffer(node, false); });
}

int BlockCacheReadNode(TCacheSlot slot, TNodeId node, uint8_t*& buffer) {
    return OnSlot(slot, [&](TRandomAccessCache& c) { buffer = c.ReadBuffer(node, true); });
}

int BlockCacheRelease(TCacheSlot slot, TNodeId node) {
    return OnSlot(slot, [&](TRandomAccessCache& c) { c.ReleaseBuffer(node); });
}

int BlockCacheWrite(TCacheSlot slot, TNodeId node) {
    return OnSlot(slot, [&](TRandomAccessCache& c) { c.WriteBuffer(node); });
}

int BlockCacheFree(TCacheSlot slot, TNodeId node) {
    return OnSlot(slot, [&](TRandomAccessCache& c) { c.DropBuffer(node); });
}

int BlockCacheFlush(TCacheSlot slot) {
    return OnSlot(slot, [&](TRandomAccessCache& c) { c.WriteAllBuffer(); });
}

int BlockCacheInvalidate(TCacheSlot slot, bool) {
    return OnSlot(slot, [&](TRandomAccessCache& c) { c.FlashCache(); });
}

}  // namespace

void ReadKeyFileNode(TOSHandle file, int64_t node, void* buffer, int length) {
    ssize_t n = pread(file, buffer, static_cast<size_t>(length), node * kNodeSize);
    if (n != length) throw TRacException("Node " + std::to_string(node) + " not readable");
}

void WriteKeyFileNode(TOSHandle file, int64_t node, const void* buffer, int length) {
    ssize_t n = pwrite(file, buffer, static_cast<size_t>(length), node * kNodeSize);
    if (n != length) throw TRacException("Node " + std::to_string(node) + " not writable");
    if (FileWrittenHook) FileWrittenHook(file);
}

void InstallBlockNodeCache() {
    CacheOpen = BlockCacheOpen;
    CacheNewNode = BlockCacheNewNode;
    CacheReadNode = BlockCacheReadNode;
    CacheReleaseNode = BlockCacheRelease;
    CacheReadForUpdate = BlockCacheReadNode;
    CacheReleaseUpdate = BlockCacheRelease;
    CacheWriteNode = BlockCacheWrite;
    CacheFreeNode = BlockCacheFree;
    CacheFlush = BlockCacheFlush;
    CacheInvalidate = BlockCacheInvalidate;
}

TRandomAccessCache* BlockNodeCacheOf(TCacheSlot slot) { return SlotCache(slot); }
