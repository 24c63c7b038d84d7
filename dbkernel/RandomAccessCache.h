#pragma once
// The block cache of one file: a fixed pool of equal blocks with use counts, dirty flags,
// least-recently-used replacement and optional timing statistics. The pool's memory is one mapping
// (CacheArena.h), backed as its blocks are first used (a cache of many blocks over a small file
// stays small); blocks are never given back before the cache ends.

#include "dbkernel/OpSys.h"
#include "platform/exception.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

// Texts: "No Blocks free", "No write before read", "No release before read", "Bufferindex not found".
class TRacException : public Exception {
public:
    using Exception::Exception;
};

enum TRacMonitortingFuncton {
    mReadReal, mWriteReal, mRead, mWrite, mRelease, mWriteAll, mFlashCache, mFindBlock, mNewBlock,
    mIndexListSort, mUsedCountListSort
};
inline constexpr int kRacMonitoringCount = mUsedCountListSort + 1;
extern const std::array<const char*, kRacMonitoringCount> kRacMonitoringNames;

struct TRacMonitorting {
    int64_t T0 = 0, T1 = 0;  // counter readings at start and end of the last call
    double dT = 0;           // seconds of the last call
    double ST = 0;           // total seconds
    int Si = 0;              // number of calls
};
using TRacMonitortings = std::array<TRacMonitorting, kRacMonitoringCount>;

struct TRacBufferIndex {
    int64_t Index = -1;      // the block's position in the file in blocks; -1 = unused
    int UsedCount = 0;       // current users
    bool DirtyFlag = false;  // changed since it was last written
    int BlockNo = 0;         // number of the block in the pool
    uint8_t* Data = nullptr; // the block's bytes; null until the pool is mapped
    int64_t TimeStamp = 0;   // the cache's clock at the block's last use
    bool Listed = false;     // in the cache's list of changed blocks
    bool Kept = false;       // given back changed and not written since (a cache that keeps changes)
    // Recency chain (oldest first) while the block is in use.
    TRacBufferIndex* Older = nullptr;
    TRacBufferIndex* Newer = nullptr;
};
void ClearBufferIndex(TRacBufferIndex& item);

// Real file I/O of BlockSize bytes at block Index; they raise (TRacException) on failure.
using TOnRealReadProcedure = std::function<void(TOSHandle hKeyFile, int64_t Index, void* Buffer, int Length)>;
using TOnRealWriteProcedure = std::function<void(TOSHandle hKeyFile, int64_t Index, const void* Buffer, int Length)>;

class TRandomAccessCache {
public:
    // AIsSortedIndex: WriteAllBuffer writes in ascending block order (else in pool order). AIsSortedUsedCount: replacement takes the least recently used block
    // nobody holds (else the last pool block nobody holds).
    TRandomAccessCache(std::string AFilename, TOSHandle AKeyFile, bool AIsSortedIndex, bool AIsSortedUsedCount,
                       bool ADoMonitoring, int ABlockCount, int ABlockSize, TOnRealWriteProcedure AOnWriteProcedure,
                       TOnRealReadProcedure AOnReadProcedure);
    // Writes changed blocks (errors are swallowed here; call Close to see them).
    ~TRandomAccessCache();
    TRandomAccessCache(const TRandomAccessCache&) = delete;
    TRandomAccessCache& operator=(const TRandomAccessCache&) = delete;

    // The block's buffer; a cached block is not read again. DoRead False zeroes a new block.
    uint8_t* ReadBuffer(int64_t Index, bool DoRead) {
        // A cached block of a cache without statistics, the most frequent call, stays inline.
        if (!FDoMonitoring && !FChangesLost)
            if (TRacBufferIndex* item = Lookup(Index)) {
                Hold(*item);
                return BlockAddress(*item);
            }
        return ReadBufferMiss(Index, DoRead);
    }
    // When the block is cached: its bytes into `Into` (BlockSize bytes) and true, leaving the cache
    // as it is; false when it is not. For a walk that reads each block once and reads the blocks
    // the cache lacks itself. Fails as ReadBuffer does.
    bool CopyCachedBlock(int64_t Index, void* Into) const;
    void WriteBuffer(int64_t Index);
    // A changed block is written as soon as its last user gives it back, unless the cache keeps
    // changes (KeepChanges).
    void ReleaseBuffer(int64_t Index) {
        // A block still held by others, unchanged, or changed in a cache that keeps changes is only
        // handed back (the last one kept, as ReleaseChanged does): inline.
        if (!FDoMonitoring)
            if (TRacBufferIndex* item = Lookup(Index);
                item && (item->UsedCount > 1 || !item->DirtyFlag || (FKeepChanges && item->UsedCount == 1))) {
                if (--item->UsedCount == 0) {
                    --FHeld;
                    if (item->DirtyFlag) item->Kept = true;
                }
                Touch(*item);
                return;
            }
        ReleaseChanged(Index);
    }
    // From now on a changed block given back stays in memory, changed, until a flush, or until its
    // pool block is taken for another block (then it is written first): only for a file no other
    // process reads while it is written, since the file's states between two writes are then no
    // longer those the writer ordered. The file's bytes after the flush are the same.
    void KeepChanges();
    void WriteAllBuffer();
    // WriteAllBuffer, then every block is forgotten, held ones included. When a write fails the
    // blocks are kept and the exception passes on.
    void FlashCache();
    // Forgets one block whatever its use count, without writing it. While the cache keeps changes,
    // a block whose earlier changes have not reached the file cannot be forgotten so: the cache
    // then fails every later read and flush (the file can no longer be made whole).
    void DropBuffer(int64_t Index);
    // Writes the listed blocks when changed and forgets them, held ones included: another process
    // changed them in the file. Cost in proportion to the list.
    void ForgetBlocks(const std::vector<int64_t>& Indices);
    // Caches the blocks first, first + 1, ... from `bytes` (`count` whole blocks read from the file
    // at once), unheld, leaving blocks cached already as they are; stops when no block is free.
    void Preload(int64_t first, const uint8_t* bytes, int count);
    // A value that changes whenever the content of a cached block may have changed: a block
    // marked changed, read from the file, zeroed, dropped or forgotten. Equal values mean every
    // block cached at the first is cached at the second with the same bytes. Values are unique in
    // the process: no two caches, and no cache at two moments between which it changed, share one.
    uint64_t Epoch() const { return FEpoch; }
    // FlashCache (every block is forgotten even when it raises) and the statistics line of a
    // monitoring cache; the destructor then does nothing.
    void Close();

    std::string MonitoringStr() const;
    void SaveMonitoring(const std::string& Path) const;
    static void SaveAllMonitorings(const std::string& FileName, int BlockCount);

    const std::string& Filename() const { return FFilename; }
    TOSHandle KeyFile() const { return FKeyFile; }
    void SetKeyFile(TOSHandle handle) { FKeyFile = handle; }
    bool DoMonitoring() const { return FDoMonitoring; }
    bool IsSortedIndex() const { return FIsSortedIndex; }
    bool IsSortedUsedCount() const { return FIsSortedUsedCount; }
    int BlockCount() const { return FBlockCount; }
    int BlockSize() const { return FBlockSize; }
    const TRacMonitortings& Monitorings() const { return FMonitorings; }
    // The record of a cached block, or nullptr.
    const TRacBufferIndex* FindBlock(int64_t Index) const;
    int BlocksInUse() const { return FInUse; }
    // Blocks that somebody holds (read and not given back).
    int BlocksHeld() const { return FHeld; }

private:
    template <class F>
    auto Timed(TRacMonitortingFuncton f, F&& body);
    uint8_t* ReadBufferMiss(int64_t Index, bool DoRead);
    void ReleaseChanged(int64_t Index);
    TRacBufferIndex* Find(int64_t Index) { return FDoMonitoring ? FindTimed(Index) : Lookup(Index); }
    TRacBufferIndex* FindTimed(int64_t Index);
    // The direct index never reaches kDirectIndexLimit, so one unsigned comparison tells a block
    // it holds from one of the hash (or one not cached).
    TRacBufferIndex* Lookup(int64_t Index) const {
        if (static_cast<uint64_t>(Index) < FDirectIndex.size()) return FDirectIndex[static_cast<size_t>(Index)];
        return Index >= 0 && Index < kDirectIndexLimit ? nullptr : LookupHashed(Index);
    }
    TRacBufferIndex* LookupHashed(int64_t Index) const;
    TRacBufferIndex* NewBlock(int64_t Index);
    void Hold(TRacBufferIndex& item) {
        if (item.UsedCount++ == 0) ++FHeld;
        Touch(item);
    }
    // The block becomes the newest of the recency chain. Only the newest block of the chain has
    // no newer one, so a block with a newer one is on the chain and one without is not.
    void Touch(TRacBufferIndex& item) {
        item.TimeStamp = ++TimeStamp;
        if (FNewest == &item) return;
        if (item.Newer) {
            (item.Older ? item.Older->Newer : FOldest) = item.Newer;
            item.Newer->Older = item.Older;
        }
        item.Older = FNewest;
        item.Newer = nullptr;
        (FNewest ? FNewest->Newer : FOldest) = &item;
        FNewest = &item;
    }
    void Unchain(TRacBufferIndex& item);
    void RealRead(TRacBufferIndex& item);
    void RealWrite(TRacBufferIndex& item);
    struct ArenaUnmap {
        size_t Size;
        void operator()(uint8_t* p) const;
    };
    // Maps the pool at the first block taken and gives every block its place in it.
    void MapPool();
    static uint8_t* BlockAddress(const TRacBufferIndex& item) { return item.Data; }
    void Forget(TRacBufferIndex& item);
    void ForgetAll();
    void MarkChanged(TRacBufferIndex& item);
    int TakeFreeBlock();
    void Report(const char* line) const;

    TRacMonitortings FMonitorings{};
    int64_t FMonitorFreq = 1000000000;  // counter ticks per second
    std::unique_ptr<uint8_t, ArenaUnmap> FArena;  // the pool's mapping, null until a block is first used
    std::vector<TRacBufferIndex> FIndices;
    // Blocks in use by block index: directly indexed below kDirectIndexLimit (the node ids of key
    // files), hashed above it.
    static constexpr int64_t kDirectIndexLimit = int64_t{1} << 21;
    std::vector<TRacBufferIndex*> FDirectIndex;
    std::unordered_map<int64_t, TRacBufferIndex*> FIndexList;
    int FInUse = 0;
    int FHeld = 0;
    void IndexAdd(TRacBufferIndex* item);
    void IndexRemove(int64_t Index);
    // Free pool blocks: those given back (next last), then the blocks from FFirstUnused on, which
    // were not used since the pool was last emptied.
    std::vector<int> FFreeBlocks;
    int FFirstUnused = 0;
    // The blocks marked changed since they were last written, so that a flush costs in proportion
    // to them; an entry may have been written or forgotten since (DirtyFlag tells).
    std::vector<TRacBufferIndex*> FChanged;
    uint64_t FEpoch = 0;
    void Changed();
    TRacBufferIndex* FOldest = nullptr;
    TRacBufferIndex* FNewest = nullptr;
    int64_t TimeStamp = 0;
    std::string FFilename;
    TOSHandle FKeyFile;
    bool FIsSortedIndex, FIsSortedUsedCount, FDoMonitoring;
    int FBlockCount, FBlockSize;
    TOnRealWriteProcedure FOnWriteProcedure;
    TOnRealReadProcedure FOnReadProcedure;
    bool FClosed = false;
    bool FKeepChanges = false;
    // Changes given back were forgotten unwritten (DropBuffer while keeping changes).
    bool FChangesLost = false;
    void FailWhenChangesLost() const;
};

// File to which monitoring caches append their summary lines; empty = none (the default).
void SetMonitorFileName(const std::string& fileName);
const std::string& MonitorFileName();
