#pragma once
// Enumerators over index objects and record objects: filled once, walked once from the first item
// to the last, null after it.

#include "dbaccess/IEnumByIndex.h"
#include "dbaccess/IEnumByRecord.h"
#include "dbaccess/IRegisterRecordProvider.h"
#include "dbaccess/ITbIndex.h"

#include <memory>
#include <string>
#include <vector>

template <class I, class Base>
class TEnumList : public Base {
protected:
    void Append(const std::shared_ptr<I>& item) { FList.push_back(item); }
    std::shared_ptr<I> Next() {
        if (FCurrIndex + 1 >= static_cast<int>(FList.size())) return nullptr;
        return FList[static_cast<size_t>(++FCurrIndex)];
    }
    int32_t Size() const { return static_cast<int32_t>(FList.size()); }

private:
    int FCurrIndex = -1;  // the item handed out last
    std::vector<std::shared_ptr<I>> FList;
};

class TEnumByIndex : public TEnumList<ITbIndex, IEnumByIndex> {
public:
    void AddIndex(const std::shared_ptr<ITbIndex>& index) override { Append(index); }
    std::shared_ptr<ITbIndex> GetNextIndex() override { return Next(); }
    int32_t GetCount() override { return Size(); }
};

class TEnumByRecord : public TEnumList<INimRecord, IEnumByRecord> {
public:
    void AddRecord(const std::shared_ptr<INimRecord>& record) override { Append(record); }
    std::shared_ptr<INimRecord> GetNextRecord() override { return Next(); }
    int32_t GetCount() override { return Size(); }
};

// The enumerator of a key batch: `count` keys of the filter's RawLength bytes each, one after the
// other in `keys`, each handed out as a clone of the filter holding that key. No filter, no keys
// or a non-positive key width give an empty enumerator.
std::shared_ptr<IEnumByIndex> EnumFromKeyBatch(const std::shared_ptr<ITbIndex>& filter, const void* keys, int count);
// The enumerator of `keys`, each a key as a walk hands it out (of any length), each handed out as
// a clone of the filter holding that key. No filter gives an empty enumerator.
std::shared_ptr<IEnumByIndex> EnumFromKeys(const std::shared_ptr<ITbIndex>& filter, const std::vector<std::string>& keys);

// The enumerator of a record batch: `count` rows of `rowLength` bytes each, one after the other in
// `rows`. Each row is handed out as a record object of its own that owns a copy of the row (the
// batch buffer is freed after the call): a new object of `recordClass` (the table's record view)
// when given and it has a buffer, else a plain record object of the row's length. A row shorter than the view's record
// fills its start; the rest stays as the view was made.
std::shared_ptr<IEnumByRecord> EnumFromRecordBatch(const void* rows, int count, int32_t rowLength,
                                                   TRecordClass recordClass);
