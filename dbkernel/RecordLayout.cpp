/*
 * Looks up fields by name and copies field bytes out of possibly truncated records, zeroing
 * whatever the stored length or a null record leaves uncovered.
 */
#include "dbkernel/RecordLayout.h"

const TFieldDesc* TRecordLayout::Find(std::string_view name) const {
    for (const TFieldDesc& f : Fields)
        if (f.Name == name) return &f;
    return nullptr;
}

void ReadFieldBytes(const TFieldDesc& f, const uint8_t* record, size_t length, uint8_t* out) {
    size_t available = 0;
    if (record && f.Offset < length) available = std::min<size_t>(f.Size, length - f.Offset);
    if (available) std::memcpy(out, record + f.Offset, available);
    std::memset(out + available, 0, f.Size - available);
}
