#pragma once
// The record cache of one database file: copies of stored records addressed by table letter and
// by record offset in the data file, in three levels of containers.

#include "foundation/c_VxNimClasses.h"
#include "platform/guid.h"

#include <cstdint>
#include <memory>

inline constexpr TGUID IID_IDBFileCacheItem{0x9A762CEB, 0x9231, 0x4324, {0x96, 0xA5, 0x3B, 0x0D, 0xA3, 0xA5, 0xD6, 0x4A}};
inline constexpr TGUID IID_ITableRecordCacheItem{0x440296DA, 0xA007, 0x4AF6, {0x94, 0x7A, 0xFA, 0xAD, 0x31, 0x79, 0x4C, 0x92}};
inline constexpr TGUID IID_IRecordCacheItem{0x400C69EA, 0xCC72, 0x45D7, {0x8F, 0x1C, 0xA3, 0xC9, 0xBF, 0x52, 0x2E, 0x2D}};

// One cached record: its offset and a private copy of its bytes. Size 0 reads as a miss.
class IRecordCacheItem : public virtual IInterface {
public:
    virtual const void* GetBuffer() = 0;
    virtual int32_t GetBufferSize() = 0;
    virtual int32_t GetRecordOffset() = 0;
    virtual void CopyToBuffer(const void* buffer, int32_t size) = 0;
};

// The records of one table, ordered by offset.
class ITableRecordCacheItem : public virtual IInterface {
public:
    virtual std::shared_ptr<IRecordCacheItem> FindAndCreateRecordCacheItem(int32_t recordOffset) = 0;
    virtual char GetTBKz() = 0;
    virtual void Clear() = 0;
    virtual std::shared_ptr<IRecordCacheItem> FindRecordCacheItem(int32_t recordOffset) = 0;
    virtual void DeleteRecordCacheItem(int32_t recordOffset) = 0;
};

// One slot per table letter 'A'..'Z', filled on first use.
class IDBFileCacheItem : public virtual IInterface {
public:
    virtual std::shared_ptr<ITableRecordCacheItem> GetTableRecordCacheItem(char tbKz) = 0;
    virtual void Clear() = 0;
    virtual std::shared_ptr<ITableRecordCacheItem> FindTableRecordCacheItem(char tbKz) = 0;
    virtual std::shared_ptr<IRecordCacheItem> FindAndCreateRecordCacheItem(char tbKz, int32_t recordOffset) = 0;
    virtual void DeleteRecordCacheItem(char tbKz, int32_t recordOffset) = 0;
};
