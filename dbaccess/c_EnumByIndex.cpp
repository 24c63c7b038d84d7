/*
 * Turns raw key or row buffers, or a list of key strings, into filled enumerators. Each element
 * becomes an object of its own, appended in input order. Unusable arguments give an empty
 * enumerator, not null.
 */
#include "dbaccess/c_EnumByIndex.h"

#include "dbaccess/c_NimRecordImpl.h"

#include <algorithm>
#include <cstring>
#include <string>

std::shared_ptr<IEnumByIndex> EnumFromKeyBatch(const std::shared_ptr<ITbIndex>& filter, const void* keys, int count) {
    auto result = std::make_shared<TEnumByIndex>();
    if (!filter || !keys || count <= 0) return result;
    const int width = filter->GetRawLength();
    if (width <= 0) return result;
    const char* key = static_cast<const char*>(keys);
    // With width 4 and count 3 the keys are read at bytes 0, 4 and 8, so the buffer must hold
    // count * width bytes.
    for (int i = 0; i < count; ++i, key += width) {
        auto index = filter->Clone();
        // Each key needs its own clone; one shared object would end up holding just the last key.
        index->SetRawRecord(std::string(key, static_cast<size_t>(width)));
        result->AddIndex(index);
    }
    return result;
}

std::shared_ptr<IEnumByIndex> EnumFromKeys(const std::shared_ptr<ITbIndex>& filter, const std::vector<std::string>& keys) {
    auto result = std::make_shared<TEnumByIndex>();
    if (!filter) return result;
    for (const std::string& key : keys) {
        auto index = filter->Clone();
        index->SetRawRecord(key);
        result->AddIndex(index);
    }
    return result;
}

std::shared_ptr<IEnumByRecord> EnumFromRecordBatch(const void* rows, int count, int32_t rowLength,
                                                   TRecordClass recordClass) {
    auto result = std::make_shared<TEnumByRecord>();
    if (!rows || count <= 0 || rowLength <= 0) return result;
    const auto* row = static_cast<const uint8_t*>(rows);
    for (int i = 0; i < count; ++i, row += rowLength) {
        std::shared_ptr<INimRecord> record = recordClass && recordClass->Create ? recordClass->Create() : nullptr;
        if (!record || !record->GetRecordPointer()) record = NewNimRecord<TNimRecord>(rowLength);
        // The smaller length limits the copy: a 100-byte row going into a 60-byte record gives its
        // first 60 bytes.
        std::memcpy(record->GetRecordPointer(), row, static_cast<size_t>(std::min(rowLength, record->GetRecordSize())));
        result->AddRecord(record);
    }
    return result;
}
