#pragma once
// A node cache in memory for the key-file engine tests: every node of a slot is a 2048-byte array
// with a use count. It refuses what the real caches refuse (a write mark or give-back of a node
// that is not held, a read of a node that does not exist) and counts every write mark, so tests
// can check that each node is given back exactly once and that refused operations write nothing.

#include "dbkernel/Caching.h"
#include "platform/fatal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>

// Little-endian fields of raw nodes.
inline uint16_t U16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline int32_t I32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void SetI32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

struct MemoryKeyFile {
    struct Node {
        std::array<uint8_t, kNodeSize> bytes{};
        int held = 0;
    };
    std::map<TNodeId, std::unique_ptr<Node>> nodes;
    int writeMarks = 0;
    int freed = 0;
    int faults = 0;  // refused calls

    int HeldNodes() const {
        int n = 0;
        for (const auto& [id, node] : nodes) n += node->held;
        return n;
    }
    uint8_t* Bytes(TNodeId id) { return nodes.at(id)->bytes.data(); }
};

inline std::array<MemoryKeyFile*, kMaxCacheSlot + 1>& MemoryKeyFiles() {
    static std::array<MemoryKeyFile*, kMaxCacheSlot + 1> files{};
    return files;
}

// Keeps the node-cache procedures a test found and puts them back when it ends, so that tests of
// other units in this program see the binding they installed.
class SavedNodeCache {
public:
    SavedNodeCache()
        : open_(CacheOpen), newNode_(CacheNewNode), read_(CacheReadNode), release_(CacheReleaseNode),
          readUpdate_(CacheReadForUpdate), releaseUpdate_(CacheReleaseUpdate), write_(CacheWriteNode),
          free_(CacheFreeNode), flush_(CacheFlush), invalidate_(CacheInvalidate), epoch_(CacheEpoch),
          copy_(CacheCopyNode) {}
    ~SavedNodeCache() {
        CacheOpen = open_;
        CacheNewNode = newNode_;
        CacheReadNode = read_;
        CacheReleaseNode = release_;
        CacheReadForUpdate = readUpdate_;
        CacheReleaseUpdate = releaseUpdate_;
        CacheWriteNode = write_;
        CacheFreeNode = free_;
        CacheFlush = flush_;
        CacheInvalidate = invalidate_;
        CacheEpoch = epoch_;
        CacheCopyNode = copy_;
    }
    SavedNodeCache(const SavedNodeCache&) = delete;
    SavedNodeCache& operator=(const SavedNodeCache&) = delete;

private:
    TCacheOpenProc open_;
    TCacheNodeProc newNode_, read_;
    TCacheNodeIdProc release_;
    TCacheNodeProc readUpdate_;
    TCacheNodeIdProc releaseUpdate_, write_, free_;
    TCacheFlushProc flush_;
    TCacheInvalidateProc invalidate_;
    TCacheEpochProc epoch_;
    TCacheCopyNodeProc copy_;
};

inline void InstallMemoryNodeCache() {
    CacheOpen = [](TCacheSlot, TOSHandle, const std::string&, int, bool) { return 0; };
    CacheNewNode = [](TCacheSlot slot, TNodeId id, uint8_t*& buffer) {
        auto& node = MemoryKeyFiles()[slot]->nodes[id];
        if (!node) node = std::make_unique<MemoryKeyFile::Node>();
        node->bytes.fill(0);
        ++node->held;
        buffer = node->bytes.data();
        return 0;
    };
    CacheReadNode = [](TCacheSlot slot, TNodeId id, uint8_t*& buffer) {
        MemoryKeyFile* f = MemoryKeyFiles()[slot];
        auto it = f->nodes.find(id);
        if (it == f->nodes.end()) return kCacheIoError;
        ++it->second->held;
        buffer = it->second->bytes.data();
        return 0;
    };
    CacheReadForUpdate = CacheReadNode;
    CacheCopyNode = CopyNodeThroughRead;
    CacheReleaseNode = [](TCacheSlot slot, TNodeId id) {
        MemoryKeyFile* f = MemoryKeyFiles()[slot];
        auto it = f->nodes.find(id);
        if (it == f->nodes.end() || it->second->held == 0) return ++f->faults, kCacheIoError;
        --it->second->held;
        return 0;
    };
    CacheReleaseUpdate = CacheReleaseNode;
    CacheWriteNode = [](TCacheSlot slot, TNodeId id) {
        MemoryKeyFile* f = MemoryKeyFiles()[slot];
        auto it = f->nodes.find(id);
        if (it == f->nodes.end() || it->second->held == 0) return ++f->faults, kCacheIoError;
        ++f->writeMarks;
        return 0;
    };
    CacheFreeNode = [](TCacheSlot slot, TNodeId id) {
        MemoryKeyFile* f = MemoryKeyFiles()[slot];
        auto it = f->nodes.find(id);
        if (it == f->nodes.end()) return ++f->faults, kCacheIoError;
        it->second->held = 0;
        ++f->freed;
        return 0;
    };
    CacheFlush = [](TCacheSlot) { return 0; };
    CacheInvalidate = [](TCacheSlot, bool) { return 0; };
    CacheEpoch = NoCacheEpoch;  // tests change the nodes in place: no walk steps on from a held place
}

// A file the engines may flush after writing a header (the memory cache keeps the nodes). Its name
// goes as soon as it is open: the handle serves the process, and nothing is left behind.
inline TOSHandle FlushTarget() {
    static TOSHandle fd = [] {
        TOSHandle h = kNoFileHandle;
        int error = 0;
        const std::string name = std::string(::testing::TempDir()) + "keyfile_flush_" + std::to_string(getpid());
        if (OsCreateFile(name, h, error) == 0) ::unlink(name.c_str());
        return h;
    }();
    return fd;
}

// The fatal box of a damaged key file, thrown instead of ending the process.
struct FatalSeen {
    std::string caption, text;
};

struct ThrowingFatalHandler {
    ThrowingFatalHandler() {
        previous = SetFatalHandler([](const std::string& caption, const std::string& text) {
            throw FatalSeen{caption, text};
        });
    }
    ~ThrowingFatalHandler() { SetFatalHandler(previous); }
    FatalHandler previous;
};
