/*
 * Checks a reference whose target table depends on a kind character in the same record, and writes
 * the resulting id back into the raw bytes.
 */
#include "tables/general/RelationChecks.h"

#include "tables/SpecTable.h"

#include <cstring>

void CheckOwnerUnlessUnsetKind(IDataCheck& check, uint8_t* record, int recordSize, const TCheckStep& step) {
    if (step.KindOffset >= recordSize || step.Offset + sizeof(int32_t) > static_cast<size_t>(recordSize)) return;
    const char kind = static_cast<char>(record[step.KindOffset]);
    if (kind == KeyFiller) return;
    int32_t value;
    // Copied bytewise because a packed record may leave the id unaligned.
    std::memcpy(&value, record + step.Offset, sizeof value);
    const TOwnerKind* owner = TSpecTable::OwnerOf(step.Owners, kind);
    value = owner ? TSpecTable::CheckForeign(check, step.Name, value, NoId, owner->Db, owner->Target) : NoId;
    std::memcpy(record + step.Offset, &value, sizeof value);
}
