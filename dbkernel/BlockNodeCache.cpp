#include "dbkernel/BlockNodeCache.h"

#include "dbkernel/ChangeLog.h"
#include "dbkernel/DbFileIo.h"
#include "dbkernel/KeyFileFormat.h"
#include "platform/file_calls.h"
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The head of a lock file (its first kLockFilePreloadNodes nodes), mapped for reading: every
// operation on a lock file reads these nodes again, since another process may have changed them,
// and the mapping shows the file's bytes as they are now (the same pages that reads go through)
// without a read call. Bytes are read through it only up to where the file is known to reach: a
// lock file never shrinks while it is open (it is deleted, never cut), so what a read once found
// stays there. Not on a file system other machines write, where only a read call is sure to ask
// the server.
class TLockFileHead {
public:
    explicit TLockFileHead(TOSHandle file) {
        if (OnSharedFileSystem(file)) return;
        void* map = mmap(nullptr, kBytes, PROT_READ, MAP_SHARED, file, 0);
        if (map != MAP_FAILED) FBytes = static_cast<const uint8_t*>(map);
    }
    ~TLockFileHead() {
        if (FBytes) munmap(const_cast<uint8_t*>(FBytes), kBytes);
    }
    TLockFileHead(const TLockFileHead&) = delete;
    TLockFileHead& operator=(const TLockFileHead&) = delete;

    // The nodes of the head the file holds, read through the mapping when the nodes the tree uses
    // lie where the file is known to reach; else 0, and the caller reads them.
    int Mapped() const {
        if (!FBytes || FKnownNodes == 0) return 0;
        return NodesUsed() <= FKnownNodes ? FKnownNodes : 0;
    }
    const uint8_t* Bytes() const { return FBytes; }
    // A read of the head found `nodes` whole nodes.
    void Found(int nodes) { FKnownNodes = std::max(FKnownNodes, std::min(nodes, kLockFilePreloadNodes)); }

private:
    static constexpr size_t kBytes = size_t{kLockFilePreloadNodes} * kNodeSize;
    // The nodes of the head up to the last one the header's allocation bitmap marks in use (all
    // of them when the header is not a classic key file's): node i*8+j+1 is bit j of byte i.
    int NodesUsed() const {
        if (FBytes[KeyFile2::kFileTypeOfs] != KeyFile2::kFileType) return kLockFilePreloadNodes;
        int used = 1;
        for (int node = 1; node < kLockFilePreloadNodes; ++node)
            if ((FBytes[KeyFile2::kBitmapOfs + (node - 1) / 8] >> ((node - 1) % 8)) & 1) used = node + 1;
        return used;
    }
    const uint8_t* FBytes = nullptr;
    int FKnownNodes = 0;
};

// Nodes read at once from the file for the copies of a walk (CacheCopyNode) that the cache lacks:
// a walk over a whole index meets its nodes mostly in the order the file holds them.
constexpr int kCopyAheadNodes = 32;

// The nodes a walk's copy read from the file beyond the one it asked for, for the rest of the same
// operation: an operation starts with a node read while no node is held, which forgets them. Within
// it they stand for the file while the cache's epoch is the one at the read (every change of a
// node through the cache changes it).
struct TCopyAhead {
    std::unique_ptr<uint8_t[]> Bytes;
    int64_t First = 0;
    int Count = 0;
    uint64_t Epoch = 0;
};

// The block cache of a slot and the change log of its file (none on a shared file system); a lock
// file's slot maps the file's head.
struct TSlot {
    std::unique_ptr<TChangeLog> Log;
    std::unique_ptr<TRandomAccessCache> Cache;
    std::unique_ptr<TLockFileHead> Head;
    TCopyAhead Ahead;
};
std::array<TSlot, kMaxCacheSlot + 1> gSlots;

TRandomAccessCache* SlotCache(TCacheSlot slot) {
    if (slot < 1 || slot > kMaxCacheSlot) return nullptr;
    return gSlots[slot].Cache.get();
}

void InLine(TCacheSlot slot, TRandomAccessCache& c, bool force);

bool OpenForWriting(TOSHandle file) {
    const int flags = fcntl(file, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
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
    TSlot& s = gSlots[slot];
    if (s.Cache) {
        try {
            s.Cache->Close();  // its last writes are logged
        } catch (const std::exception&) {
            result = kCacheIoError;
        }
        s.Cache.reset();
    }
    s.Log.reset();
    s.Head.reset();
    s.Ahead = {};
    SlotWriters(slot).Log = nullptr;
    if (file == kNoFileHandle) return result;
    int blocks = blockCount > 0 ? blockCount : kDefaultKeyCacheBlocks;
    try {
        // Lock files get no log: their writers leave no stamp (ChangeLog.h).
        if (slot <= kLockFileSlotOffset) s.Log = TChangeLog::Open(file, OpenForWriting(file));
        else s.Head = std::make_unique<TLockFileHead>(file);
        TChangeLog* log = s.Log.get();
        TOnRealWriteProcedure write = WriteKeyFileNode;
        if (log)
            // Logged before the write, for a writer stopped right after it, and after it, for a
            // reader that looked in between (ChangeLog.h).
            write = [log](TOSHandle f, int64_t node, const void* buffer, int length) {
                log->Written(node);
                WriteKeyFileNode(f, node, buffer, length);
                log->Written(node);
            };
        s.Cache = std::make_unique<TRandomAccessCache>(name, file, true, true, flag, blocks, kNodeSize,
                                                       std::move(write), ReadKeyFileNode);
    } catch (const std::bad_alloc&) {
        s.Log.reset();
        s.Head.reset();
        return kCacheTooSmall;
    }
    SlotWriters(slot).Log = s.Log.get();
    return 0;
}

int BlockCacheNewNode(TCacheSlot slot, TNodeId node, uint8_t*& buffer) {
    return OnSlot(slot, [&](TRandomAccessCache& c) { buffer = c.ReadBuffer(node, false); });
}

int BlockCacheReadNode(TCacheSlot slot, TNodeId node, uint8_t*& buffer) {
    return OnSlot(slot, [&](TRandomAccessCache& c) {
        // Reads start with node 0 while no node is held: the cache may drop nodes here.
        if (c.BlocksHeld() == 0) {
            gSlots[slot].Ahead.Count = 0;
            if (SlotWriters(slot).RecheckOnRead) InLine(slot, c, false);
        }
        buffer = c.ReadBuffer(node, true);
    });
}

int BlockCacheCopyNode(TCacheSlot slot, TNodeId node, uint8_t* into) {
    return OnSlot(slot, [&](TRandomAccessCache& c) {
        TCopyAhead& ahead = gSlots[slot].Ahead;
        if (c.BlocksHeld() == 0) {
            ahead.Count = 0;
            if (SlotWriters(slot).RecheckOnRead) InLine(slot, c, false);
        }
        if (c.CopyCachedBlock(node, into)) return;
        if (ahead.Count == 0 || ahead.Epoch != c.Epoch() || node < ahead.First || node >= ahead.First + ahead.Count) {
            if (!ahead.Bytes) ahead.Bytes = std::make_unique<uint8_t[]>(size_t{kCopyAheadNodes} * kNodeSize);
            ahead.Count = 0;
            // Whole nodes only; the file may end before the last of them.
            const int64_t want = int64_t{kCopyAheadNodes} * kNodeSize;
            const int64_t n =
                node < 0 ? -1 : ReadLeastAt(c.KeyFile(), ahead.Bytes.get(), kNodeSize, want, int64_t{node} * kNodeSize);
            if (n < kNodeSize) throw TRacException("Node " + std::to_string(node) + " not readable");
            ahead.First = node;
            ahead.Count = static_cast<int>(n / kNodeSize);
            ahead.Epoch = c.Epoch();
        }
        std::memcpy(into, ahead.Bytes.get() + (node - ahead.First) * int64_t{kNodeSize}, kNodeSize);
    });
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

int BlockCacheKeepChanges(TCacheSlot slot) {
    return OnSlot(slot, [&](TRandomAccessCache& c) { c.KeepChanges(); });
}

int BlockCacheFlush(TCacheSlot slot) {
    return OnSlot(slot, [&](TRandomAccessCache& c) { c.WriteAllBuffer(); });
}

// Brings the slot's cached nodes in line with the file. With a change log whose stamp agrees
// with the writers' stamp only the nodes that other processes wrote since are dropped (ChangeLog.h
// says why that is enough); else, and with Force, every node. A key file this process alone
// writes (opened without locking), or whose write lock this process holds since it brought the
// cache in line, changed only through this cache.
int BlockCacheInvalidate(TCacheSlot slot, bool force) {
    return OnSlot(slot, [&](TRandomAccessCache& c) { InLine(slot, c, force); });
}

// What the log can vouch for: the nodes others wrote since this process looked, or everything.
TChangeLog::TSince Vouched(TChangeLog& log, const TSlotWriters& writers, std::vector<int64_t>& nodes, uint64_t& upTo) {
    uint64_t stamp = 0;
    if (writers.Stamp && writers.Stamp(writers.StampContext, true, stamp)) {
        if (stamp == log.Stamp()) return log.Pending(nodes, upTo);
        // A write the log does not name: this process and every other one of the log drop every
        // node, and from here on the log answers for the file's stamp. A process that only reads
        // the file leaves that to the others, which find the same when they look.
        if (log.Writable()) {
            log.EverythingChanged();
            log.SetStamp(stamp);
        }
    }
    upTo = log.Now();
    return TChangeLog::TSince::Everything;
}

// A lock file is small and every operation on it starts at its header and root: its first nodes
// come from the mapping of its head, or else in one read, not one read each.
void PreloadHead(TRandomAccessCache& c, TLockFileHead* mapped) {
    if (mapped)
        if (const int nodes = mapped->Mapped()) {
            c.Preload(0, mapped->Bytes(), nodes);
            return;
        }
    alignas(8) static uint8_t head[kLockFilePreloadNodes * kNodeSize];
    // One call where the file gives at least node 0: a read that ends early (the file ends, or the
    // call stops early) preloads the whole nodes it got.
    const int64_t n = ReadLeastAt(c.KeyFile(), head, kNodeSize, sizeof head, 0);
    if (n < kNodeSize) return;
    c.Preload(0, head, static_cast<int>(n / kNodeSize));
    if (mapped) mapped->Found(static_cast<int>(n / kNodeSize));
}

void InLine(TCacheSlot slot, TRandomAccessCache& c, bool force) {
    TChangeLog* log = gSlots[slot].Log.get();
    TSlotWriters& writers = SlotWriters(slot);
    const bool logged = log && !force;
    if (logged && writers.SoleWriter) writers.OthersWrote = false;
    if (logged && (writers.SoleWriter || writers.WriteLocked)) return;
    // The log counts as read only once the cache dropped what it names: a write-back that fails
    // keeps the nodes, and the next call drops them again.
    static std::vector<int64_t> nodes;
    uint64_t upTo = 0;
    TChangeLog::TSince since = TChangeLog::TSince::Everything;
    if (logged) since = Vouched(*log, writers, nodes, upTo);
    else if (log) upTo = log->Now();
    switch (since) {
        case TChangeLog::TSince::Nothing: break;
        case TChangeLog::TSince::Nodes: c.ForgetBlocks(nodes); break;
        case TChangeLog::TSince::Everything:
            c.FlashCache();
            if (slot > kLockFileSlotOffset) PreloadHead(c, gSlots[slot].Head.get());
            break;
    }
    if (log) log->SeenUpTo(upTo);
    writers.RecheckOnRead = false;
    writers.OthersWrote = since != TChangeLog::TSince::Nothing;
    if (writers.OthersWrote) ++writers.OthersWroteCount;
}

uint64_t BlockCacheEpoch(TCacheSlot slot) {
    TRandomAccessCache* cache = SlotCache(slot);
    return cache ? cache->Epoch() : NoCacheEpoch(slot);
}

}  // namespace

void ReadKeyFileNode(TOSHandle file, int64_t node, void* buffer, int length) {
    if (ReadWholeAt(file, buffer, length, node * kNodeSize) != length)
        throw TRacException("Node " + std::to_string(node) + " not readable");
}

void WriteKeyFileNode(TOSHandle file, int64_t node, const void* buffer, int length) {
    if (WriteWholeAt(file, buffer, length, node * kNodeSize) != length)
        throw TRacException("Node " + std::to_string(node) + " not writable");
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
    CacheEpoch = BlockCacheEpoch;
    CacheKeepChanges = BlockCacheKeepChanges;
    CacheCopyNode = BlockCacheCopyNode;
}

TRandomAccessCache* BlockNodeCacheOf(TCacheSlot slot) { return SlotCache(slot); }
