/*
 * Keeps copies of database records in memory, found by table letter and then by the record's
 * offset in the data file. A table places its items in an arena and finds them through an
 * open-addressed table of places; single items are never freed, the whole arena is dropped at
 * once. Before a table takes more memory it asks MakeRoom, which may empty this table and others
 * sharing the budget, so raw item pointers must be looked up again afterwards. Writes to the file
 * are reported through DropWritten, which forgets the records starting in the written range.
 */
#include "dbaccess/c_DBFileCacheImpl.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

// Only a heap buffer taken by CopyToBuffer is owned; a buffer in an arena goes with the arena.
TRecordCacheItem::~TRecordCacheItem() {
    if (FOwned) delete[] FBuffer;
}

TRecordCacheItem* TRecordCacheItem::MakeIn(block_pool::TArena& arena, int32_t recordOffset, const void* bytes,
                                           int32_t size) {
    // Without bytes the item starts empty, whatever the size says.
    const size_t n = bytes ? static_cast<size_t>(std::max(size, 0)) : 0;
    auto* block = static_cast<uint8_t*>(arena.Allocate(sizeof(TRecordCacheItem) + n));
    auto* item = new (block) TRecordCacheItem(recordOffset, &arena);
    if (n > 0) {
        item->FBuffer = block + sizeof(TRecordCacheItem);
        item->FCapacity = item->FBufferSize = size;
        std::memcpy(item->FBuffer, bytes, n);
    }
    return item;
}

void TRecordCacheItem::CopyToBuffer(const void* buffer, int32_t size) {
    // Only the size is reset. The block and its capacity stay, so an item that held 100 bytes and
    // then 40 takes 90 again without allocating.
    FBufferSize = 0;
    if (!buffer || size <= 0) return;
    if (size > FCapacity) {
        if (FArena) {
            // The outgrown block stays in the arena until the arena itself goes.
            FBuffer = static_cast<uint8_t*>(FArena->Allocate(static_cast<size_t>(size)));
        } else {
            if (FOwned) delete[] FBuffer;
            FBuffer = new uint8_t[static_cast<size_t>(size)];
            FOwned = true;
        }
        FCapacity = size;
    }
    std::memcpy(FBuffer, buffer, static_cast<size_t>(size));
    FBufferSize = size;
}

// With offsets 10, 20, 30 a search for 25 moves low to 2, then high to 1, and reports index 2, the
// place before 30. Among duplicates it may stop at any of the equal entries.
bool TSortedInterfaceList::Find(int32_t recordOffset, int& index) const {
    int low = 0;
    int high = Count() - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const int32_t at = FList[static_cast<size_t>(middle)].RecordOffset;
        if (at == recordOffset) {
            index = middle;
            return true;
        }
        if (at < recordOffset) low = middle + 1;
        else high = middle - 1;
    }
    index = low;
    return false;
}

// The order is not checked here: an index other than the one Find gives would break the binary
// search.
void TSortedInterfaceList::Insert(int index, int32_t recordOffset, std::shared_ptr<IInterface> item) {
    FList.insert(FList.begin() + index, TCacheData{recordOffset, std::move(item)});
}

int TSortedInterfaceList::Add(const std::shared_ptr<IInterface>& item) {
    // The cast also yields null for a null item, which therefore raises the same exception.
    auto record = std::dynamic_pointer_cast<IRecordCacheItem>(item);
    if (!record) throw Exception("Interface not supported");
    const int32_t offset = record->GetRecordOffset();
    int index = 0;
    if (Find(offset, index) && !AllowDuplicates) throw Exception(kDuplicateCacheItems);
    Insert(index, offset, item);
    return index;
}

void TSortedInterfaceList::Delete(int index) {
    if (index >= 0 && index < Count()) FList.erase(FList.begin() + index);
}

std::shared_ptr<IInterface> TSortedInterfaceList::GetItem(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return FList[static_cast<size_t>(index)].Item;
}

TTableRecordCacheItem::TTableRecordCacheItem(char tbKz, std::shared_ptr<TRecordCacheBudget> budget)
    : FBudget(budget ? std::move(budget) : std::make_shared<TRecordCacheBudget>(static_cast<size_t>(kRecordCacheBytes))),
      FTBKz(tbKz) {
    // The budget holds plain pointers, so the destructor must take this one out again.
    FBudget->Tables.push_back(this);
}

TTableRecordCacheItem::~TTableRecordCacheItem() {
    FBudget->Held -= FBytes;
    std::erase(FBudget->Tables, this);
}

void TTableRecordCacheItem::Account() {
    const size_t bytes = (FArena ? FArena->Bytes() : 0) + FPlaces.capacity() * sizeof(TPlace);
    // Replaces this table's earlier share: with 1000 held, of which 300 were its own, a new count
    // of 500 gives 1200.
    FBudget->Held = FBudget->Held - FBytes + bytes;
    FBytes = bytes;
}

void TTableRecordCacheItem::Empty() {
    // A swap gives the memory back; clear() would keep the capacity, which Account counts.
    std::vector<TPlace>().swap(FPlaces);
    FUsed = 0;
    FArena.reset();  // the items go with it, unless one is still handed out
    Account();
}

void TTableRecordCacheItem::MakeRoom(size_t bytes) {
    // Copies put into handed-out items may have enlarged the arena since the last count.
    Account();
    if (FBudget->Held + bytes <= FBudget->Limit) return;
    Empty();
    for (TTableRecordCacheItem* table : FBudget->Tables) {
        if (FBudget->Held + bytes <= FBudget->Limit) break;
        table->Empty();
    }
}

size_t TTableRecordCacheItem::Home(int32_t offset) const {
    // The mask needs a power of two and at least one place. The product wraps at 32 bits; with 64
    // places offset 1 lands in place 49 and offset 2 in place 34.
    return (static_cast<uint32_t>(offset) * 2654435761u) & (FPlaces.size() - 1);
}

void TTableRecordCacheItem::Clear() { Empty(); }

block_pool::TArena& TTableRecordCacheItem::Arena() {
    if (!FArena) FArena = std::make_shared<block_pool::TArena>();
    return *FArena;
}

// A miss returns the number of places, which is 0 for an empty table, so callers test i <
// FPlaces.size(). The probe ends because at least half of the places are free.
size_t TTableRecordCacheItem::IndexOf(int32_t recordOffset) const {
    if (FPlaces.empty()) return 0;
    for (size_t i = Home(recordOffset);; i = (i + 1) & (FPlaces.size() - 1)) {
        const TPlace& place = FPlaces[i];
        if (!place.Item) return FPlaces.size();
        if (place.Offset == recordOffset) return i;
    }
}

TRecordCacheItem* TTableRecordCacheItem::Find(int32_t recordOffset) const {
    const size_t i = IndexOf(recordOffset);
    return i < FPlaces.size() ? FPlaces[i].Item : nullptr;
}

void TTableRecordCacheItem::Grow() {
    std::vector<TPlace> old = std::move(FPlaces);
    // A home depends on the number of places, so each entry is placed anew. The items themselves
    // do not move, and pointers to them stay valid.
    FPlaces.assign(old.empty() ? 64 : old.size() * 2, TPlace{});
    for (TPlace& place : old) {
        if (!place.Item) continue;
        size_t i = Home(place.Offset);
        while (FPlaces[i].Item) i = (i + 1) & (FPlaces.size() - 1);
        FPlaces[i] = place;
    }
}

TTableRecordCacheItem::TPlace& TTableRecordCacheItem::Insert(int32_t recordOffset, TRecordCacheItem* item) {
    // With 64 places the 33rd item makes 66 > 64 and doubles the table to 128. The caller must
    // have made sure that the offset is absent, as no check for it follows.
    if ((FUsed + 1) * 2 > FPlaces.size()) Grow();
    size_t i = Home(recordOffset);
    while (FPlaces[i].Item) i = (i + 1) & (FPlaces.size() - 1);
    FPlaces[i] = {recordOffset, item};
    ++FUsed;
    return FPlaces[i];
}

namespace {
// What an item of `size` bytes may take more: a chunk of the arena, or a block of its own, and the
// table of places doubled.
size_t RoomFor(int32_t size, size_t places, size_t placeSize) {
    const size_t item = sizeof(TRecordCacheItem) + static_cast<size_t>(std::max(size, 0)) + alignof(std::max_align_t);
    // Follows Grow: no places yet count as the first 64, and 64 as 128. The doubling is included
    // even if this insert will not need it.
    return std::max(item, block_pool::kChunkSize) + std::max<size_t>(places * 2, 64) * placeSize;
}
}  // namespace

void TTableRecordCacheItem::Store(int32_t recordOffset, const void* bytes, int32_t size) {
    TRecordCacheItem* found = Find(recordOffset);
    if (found && found->Size() >= size) {  // the copy fits in its place: no more memory
        found->CopyToBuffer(bytes, size);
        return;
    }
    MakeRoom(RoomFor(size, FPlaces.size(), sizeof(TPlace)));
    // MakeRoom may have emptied this very table, which leaves the earlier pointer dangling, so the
    // offset is looked up again.
    if ((found = Find(recordOffset)))
        found->CopyToBuffer(bytes, size);
    else
        Insert(recordOffset, TRecordCacheItem::MakeIn(Arena(), recordOffset, bytes, size));
    Account();
}

void TTableRecordCacheItem::Prefetch(const int32_t* ahead, int count, int32_t size) const {
    if (FPlaces.empty() || count <= 0) return;
    // For the next offsets a, b, c this fetches the place of c, and the code below fetches the
    // item of b.
    __builtin_prefetch(&FPlaces[Home(ahead[count - 1])]);
    if (count < 2) return;
    if (const TRecordCacheItem* item = Find(ahead[count - 2])) {
        constexpr int32_t kMaxBytes = 512;  // the first lines of a long record are enough to start
        constexpr int32_t kCacheLine = 64;
        const auto* at = reinterpret_cast<const char*>(item);
        // One run of lines covers item and copy because MakeIn puts the bytes right behind the
        // item; a copy that moved to a new block is not reached.
        const int32_t end = static_cast<int32_t>(sizeof(TRecordCacheItem)) + std::min(std::max(size, 0), kMaxBytes);
        for (int32_t line = 0; line < end; line += kCacheLine) __builtin_prefetch(at + line);
    }
}

std::shared_ptr<IRecordCacheItem> TTableRecordCacheItem::FindAndCreateRecordCacheItem(int32_t recordOffset) {
    const size_t i = IndexOf(recordOffset);
    if (i < FPlaces.size()) return Handed(FPlaces[i].Item);
    // The copy the caller puts in later is counted at the next store or creation.
    MakeRoom(RoomFor(0, FPlaces.size(), sizeof(TPlace)));
    // The item is still empty; the caller fills it through CopyToBuffer, which takes its block
    // from the same arena.
    auto item = Handed(Insert(recordOffset, TRecordCacheItem::MakeIn(Arena(), recordOffset, nullptr, 0)).Item);
    Account();
    return item;
}

std::shared_ptr<IRecordCacheItem> TTableRecordCacheItem::FindRecordCacheItem(int32_t recordOffset) {
    const size_t i = IndexOf(recordOffset);
    return i < FPlaces.size() ? Handed(FPlaces[i].Item) : nullptr;
}

void TTableRecordCacheItem::DeleteRecordCacheItem(int32_t recordOffset) {
    size_t i = IndexOf(recordOffset);
    if (i >= FPlaces.size()) return;
    const size_t mask = FPlaces.size() - 1;
    // Only the place is freed. The item's bytes stay in the arena, so an item already handed out
    // remains readable and the bytes held do not shrink.
    FPlaces[i] = TPlace{};
    --FUsed;
    // The places behind it move up where their probe passes the freed one.
    for (size_t j = (i + 1) & mask; FPlaces[j].Item; j = (j + 1) & mask) {
        const size_t home = Home(FPlaces[j].Offset);
        // IndexOf stops at the first free place, so a gap must not cut an entry off from its home.
        // With i = 10 and j = 12, an entry with home 10 moves up and one with home 11 stays. The
        // second case is for a probe that wrapped: with i = 63 and j = 0, home 63 moves and home 0
        // stays.
        const bool reachable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
        if (!reachable) continue;
        FPlaces[i] = FPlaces[j];
        FPlaces[j] = TPlace{};
        i = j;
    }
}

void TTableRecordCacheItem::DropRange(int64_t from, int64_t to) {
    if (FUsed == 0 || to <= from) return;
    // Takes the cheaper way: with 64 places a range of 20 bytes is probed offset by offset, while
    // one of 5000 scans the places once.
    if (static_cast<uint64_t>(to - from) <= FPlaces.size()) {
        for (int64_t offset = from; offset < to; ++offset) DeleteRecordCacheItem(static_cast<int32_t>(offset));
        return;
    }
    std::vector<int32_t> inside;  // a long range: the places are fewer than its offsets
    // The offsets are collected first because deleting moves entries between places, which would
    // upset a scan in progress.
    for (const TPlace& place : FPlaces)
        if (place.Item && place.Offset >= from && place.Offset < to) inside.push_back(place.Offset);
    for (int32_t offset : inside) DeleteRecordCacheItem(offset);
}

namespace {
bool HasSlot(char tbKz) { return tbKz >= 'A' && tbKz <= 'Z'; }
// Gives 0 for 'A' and 25 for 'Z'; HasSlot must have accepted the letter, or the index leaves the
// array.
size_t Slot(char tbKz) { return static_cast<size_t>(tbKz - 'A'); }
}  // namespace

std::shared_ptr<ITableRecordCacheItem> TDBFileCacheItem::GetTableRecordCacheItem(char tbKz) {
    if (!HasSlot(tbKz)) return nullptr;
    auto& slot = FTableRecordCache[Slot(tbKz)];
    if (!slot) slot = std::make_shared<TTableRecordCacheItem>(tbKz, FBudget);
    return slot;
}

// The cache keeps ownership: the pointer lasts until Clear, unless a reference to the table is
// held elsewhere.
TTableRecordCacheItem* TDBFileCacheItem::Table(char tbKz) {
    if (!HasSlot(tbKz)) return nullptr;
    auto& slot = FTableRecordCache[Slot(tbKz)];
    if (!slot) slot = std::make_shared<TTableRecordCacheItem>(tbKz, FBudget);
    return slot.get();
}

void TDBFileCacheItem::DropWritten(int64_t pos, int64_t count) {
    if (FBudget->Held == 0) return;
    // A cut reaches one past the largest int32_t offset, so a record starting at 2147483647 goes
    // too. A write of 50 bytes at 1000 drops the starts 1000 to 1049 in each table present, since
    // the write does not name a table.
    const int64_t end = count < 0 ? int64_t{INT32_MAX} + 1 : pos + count;
    for (auto& slot : FTableRecordCache)
        if (slot) slot->DropRange(pos, end);
}

void TDBFileCacheItem::Clear() {
    // The destructor of a table returns its bytes to the budget. A table still held outside lives
    // on and stays counted, while the next request for its letter makes a new one.
    for (auto& slot : FTableRecordCache) slot.reset();
}

std::shared_ptr<ITableRecordCacheItem> TDBFileCacheItem::FindTableRecordCacheItem(char tbKz) {
    return HasSlot(tbKz) ? FTableRecordCache[Slot(tbKz)] : nullptr;
}

std::shared_ptr<IRecordCacheItem> TDBFileCacheItem::FindAndCreateRecordCacheItem(char tbKz, int32_t recordOffset) {
    auto table = GetTableRecordCacheItem(tbKz);
    return table ? table->FindAndCreateRecordCacheItem(recordOffset) : nullptr;
}

void TDBFileCacheItem::DeleteRecordCacheItem(char tbKz, int32_t recordOffset) {
    if (auto table = FindTableRecordCacheItem(tbKz)) table->DeleteRecordCacheItem(recordOffset);
}
