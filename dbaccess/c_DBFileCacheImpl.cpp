#include "dbaccess/c_DBFileCacheImpl.h"

#include <cstring>

void TRecordCacheItem::CopyToBuffer(const void* buffer, int32_t size) {
    FBuffer.reset();
    FBufferSize = 0;
    if (!buffer || size <= 0) return;
    FBuffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size));
    std::memcpy(FBuffer.get(), buffer, static_cast<size_t>(size));
    FBufferSize = size;
}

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

void TSortedInterfaceList::Insert(int index, int32_t recordOffset, std::shared_ptr<IInterface> item) {
    FList.insert(FList.begin() + index, TCacheData{recordOffset, std::move(item)});
}

int TSortedInterfaceList::Add(const std::shared_ptr<IInterface>& item) {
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

std::shared_ptr<IRecordCacheItem> TTableRecordCacheItem::FindAndCreateRecordCacheItem(int32_t recordOffset) {
    auto& item = FRecords[recordOffset];
    if (!item) item = std::make_shared<TRecordCacheItem>(recordOffset);
    return item;
}

std::shared_ptr<IRecordCacheItem> TTableRecordCacheItem::FindRecordCacheItem(int32_t recordOffset) {
    auto found = FRecords.find(recordOffset);
    return found != FRecords.end() ? found->second : nullptr;
}

void TTableRecordCacheItem::DeleteRecordCacheItem(int32_t recordOffset) { FRecords.erase(recordOffset); }

namespace {
bool HasSlot(char tbKz) { return tbKz >= 'A' && tbKz <= 'Z'; }
size_t Slot(char tbKz) { return static_cast<size_t>(tbKz - 'A'); }
}  // namespace

std::shared_ptr<ITableRecordCacheItem> TDBFileCacheItem::GetTableRecordCacheItem(char tbKz) {
    if (!HasSlot(tbKz)) return nullptr;
    auto& slot = FTableRecordCache[Slot(tbKz)];
    if (!slot) slot = std::make_shared<TTableRecordCacheItem>(tbKz);
    return slot;
}

void TDBFileCacheItem::Clear() {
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
