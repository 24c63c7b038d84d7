#pragma once
// The record cache of a database file: per table letter, the cached records by their offset in the
// data file, each with a private copy of its bytes. The cache knows nothing of the kernel;
// the database layer decides when to fill and when to invalidate it. The tables of one database
// share one bound on the bytes they hold (kRecordCacheBytes unless given): a record stored that
// would take them past it empties the storing table first and, where that is not enough, the
// others; a walk longer than the bound reads on from the file.

#include "dbaccess/BlockPool.h"
#include "dbaccess/IDBFileCacheItem.h"
#include "dbkernel/CacheBudget.h"
#include "platform/exception.h"

#include <array>
#include <memory>
#include <vector>

inline constexpr const char* kDuplicateCacheItems = "Duplicate Items are not allowed";

class TRecordCacheItem : public IRecordCacheItem {
public:
    explicit TRecordCacheItem(int32_t recordOffset) : FRecordOffset(recordOffset) {}
    ~TRecordCacheItem() override;
    TRecordCacheItem(const TRecordCacheItem&) = delete;
    TRecordCacheItem& operator=(const TRecordCacheItem&) = delete;
    // An item in `arena` holding a copy of `size` bytes right behind itself, so that reading it
    // costs one place in memory. It lives as long as the arena and is never destroyed: a copy
    // that outgrows it takes a new block of the arena.
    static TRecordCacheItem* MakeIn(block_pool::TArena& arena, int32_t recordOffset, const void* bytes, int32_t size);

    const void* GetBuffer() override { return FBufferSize > 0 ? FBuffer : nullptr; }
    int32_t GetBufferSize() override { return FBufferSize; }
    int32_t GetRecordOffset() override { return FRecordOffset; }
    // Replaces the copy by `size` bytes of `buffer`; size 0 (or no buffer) leaves the item empty.
    void CopyToBuffer(const void* buffer, int32_t size) override;
    // The same without a virtual call.
    const uint8_t* Bytes() const { return FBuffer; }
    int32_t Size() const { return FBufferSize; }

private:
    TRecordCacheItem(int32_t recordOffset, block_pool::TArena* arena) : FArena(arena), FRecordOffset(recordOffset) {}
    uint8_t* FBuffer = nullptr;  // the copy: behind the item, a block of the arena, or of the heap (FOwned)
    block_pool::TArena* FArena = nullptr;
    bool FOwned = false;
    int32_t FBufferSize = 0;
    int32_t FCapacity = 0;
    const int32_t FRecordOffset;
};

// Items in ascending order of their record offsets; unique offsets unless AllowDuplicates.
class TSortedInterfaceList {
public:
    bool AllowDuplicates = false;

    int Count() const { return static_cast<int>(FList.size()); }
    // Binary search; on a miss `index` is the insertion position.
    bool Find(int32_t recordOffset, int& index) const;
    void Insert(int index, int32_t recordOffset, std::shared_ptr<IInterface> item);
    // `item` must be an IRecordCacheItem; a present offset raises kDuplicateCacheItems unless
    // duplicates are allowed, when the new item goes before the present one.
    int Add(const std::shared_ptr<IInterface>& item);
    void Delete(int index);
    void Clear() { FList.clear(); }
    std::shared_ptr<IInterface> GetItem(int index) const;  // null outside 0..Count-1

private:
    struct TCacheData {
        int32_t RecordOffset;
        std::shared_ptr<IInterface> Item;
    };
    std::vector<TCacheData> FList;
};

class TTableRecordCacheItem;

// The bytes the tables of one database's record cache hold, and their bound.
struct TRecordCacheBudget {
    explicit TRecordCacheBudget(size_t limit) : Limit(limit) {}
    const size_t Limit;
    size_t Held = 0;
    std::vector<TTableRecordCacheItem*> Tables;
};

class TTableRecordCacheItem : public ITableRecordCacheItem {
public:
    // Without a budget the table has one of its own, of kRecordCacheBytes.
    explicit TTableRecordCacheItem(char tbKz, std::shared_ptr<TRecordCacheBudget> budget = nullptr);
    ~TTableRecordCacheItem() override;
    TTableRecordCacheItem(const TTableRecordCacheItem&) = delete;
    TTableRecordCacheItem& operator=(const TTableRecordCacheItem&) = delete;
    std::shared_ptr<IRecordCacheItem> FindAndCreateRecordCacheItem(int32_t recordOffset) override;
    char GetTBKz() override { return FTBKz; }
    void Clear() override;
    std::shared_ptr<IRecordCacheItem> FindRecordCacheItem(int32_t recordOffset) override;
    void DeleteRecordCacheItem(int32_t recordOffset) override;
    // The item of an offset without a reference to it (valid until the table's records change), or null.
    TRecordCacheItem* Find(int32_t recordOffset) const;
    // Caches a copy of the record at an offset, within the bound: a copy that would pass it empties
    // the cache first.
    void Store(int32_t recordOffset, const void* bytes, int32_t size);
    // Forgets the records starting in [from, to): a write of the data file covered them.
    void DropRange(int64_t from, int64_t to);
    // The bytes this table holds: its items, their copies and its places.
    size_t BytesHeld() const { return FBytes; }
    // Starts bringing into the processor's cache what a walk reads a few steps on, from the offsets
    // of its next steps: the place of the last offset, and the item (about `size` bytes of it) of
    // the one before, whose place an earlier call brought in. Each step's call thus brings in a
    // place and, a step later, its item. An offset the cache does not hold costs a look at its place.
    void Prefetch(const int32_t* ahead, int count, int32_t size) const;

private:
    // By record offset, in an open-addressed table (linear probing, a power of two of places, at
    // most half of them used): a walk in key order reads the records in any order of their
    // offsets, and a lookup costs one place and the item.
    struct TPlace {
        int32_t Offset = 0;
        TRecordCacheItem* Item = nullptr;  // null: free
    };
    block_pool::TArena& Arena();
    // An item handed out through the interface keeps the arena, and so itself, alive.
    std::shared_ptr<IRecordCacheItem> Handed(TRecordCacheItem* item) const { return {FArena, item}; }
    size_t Home(int32_t offset) const;
    // The place holding the offset, or FPlaces.size() when none does.
    size_t IndexOf(int32_t recordOffset) const;
    void Grow();
    // Brings the budget in line with the bytes held now.
    void Account();
    // Empties this table and, where that is not enough, the others of the budget, until `bytes`
    // more stay within it.
    void MakeRoom(size_t bytes);
    void Empty();
    // Puts the item of an offset that no place holds, growing the table first where it would be
    // more than half full.
    TPlace& Insert(int32_t recordOffset, TRecordCacheItem* item);
    std::vector<TPlace> FPlaces;
    std::shared_ptr<block_pool::TArena> FArena;  // the items; emptied all at once
    size_t FUsed = 0;
    std::shared_ptr<TRecordCacheBudget> FBudget;
    size_t FBytes = 0;  // counted in the budget
    const char FTBKz;
};

// Letters outside 'A'..'Z' have no slot: lookups find nothing, creating yields null, deleting does nothing.
class TDBFileCacheItem : public IDBFileCacheItem {
public:
    explicit TDBFileCacheItem(size_t limit = static_cast<size_t>(kRecordCacheBytes))
        : FBudget(std::make_shared<TRecordCacheBudget>(limit)) {}
    std::shared_ptr<ITableRecordCacheItem> GetTableRecordCacheItem(char tbKz) override;
    void Clear() override;
    std::shared_ptr<ITableRecordCacheItem> FindTableRecordCacheItem(char tbKz) override;
    std::shared_ptr<IRecordCacheItem> FindAndCreateRecordCacheItem(char tbKz, int32_t recordOffset) override;
    void DeleteRecordCacheItem(char tbKz, int32_t recordOffset) override;
    // The database's own reads: the table's records without interface references (null for a
    // letter outside 'A'..'Z').
    TTableRecordCacheItem* Table(char tbKz);
    // The data file was written at [pos, pos + count) (count < 0: cut at pos): the records starting
    // there go. A record overwritten from an earlier start was freed before, which wrote its start.
    void DropWritten(int64_t pos, int64_t count);
    // The bytes all tables hold, and their bound.
    size_t BytesHeld() const { return FBudget->Held; }
    size_t Limit() const { return FBudget->Limit; }

private:
    std::shared_ptr<TRecordCacheBudget> FBudget;
    std::array<std::shared_ptr<TTableRecordCacheItem>, 26> FTableRecordCache;
};

struct CoDBFileCacheItem {
    static std::shared_ptr<IDBFileCacheItem> Create() { return std::make_shared<TDBFileCacheItem>(); }
};
