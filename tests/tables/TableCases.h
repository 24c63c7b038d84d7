#pragma once
// Cases the table tests share: the key text of an index for a record, the row read back by each
// key, and a check program run on a record (and its predecessor).

#include "TablesTestHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct TKeyCase {
    TStdTB* table;
    void* record;  // a caller's record of the table
    char index;
    std::string key;  // '#' for #4
};

// Each case's key text and the length of its index.
inline void ExpectKeyTexts(std::span<const TKeyCase> cases) {
    for (const TKeyCase& k : cases) {
        k.table->SetKeyString(k.record, char(k.index | 0x80), "");
        EXPECT_EQ(Shown(k.table->GetKeyString(k.index)), k.key) << k.table->ClassName() << " " << k.index;
        EXPECT_EQ(k.table->GetLenIndex(k.index), static_cast<int>(k.key.size())) << k.table->ClassName() << " " << k.index;
    }
}

// With the cases' records stored: each one found by its key (on the indexes the database keeps,
// those up to the table's highest), the row read being the record's (its id at byte 48).
inline void ExpectRowsReadBack(std::span<const TKeyCase> cases) {
    for (const TKeyCase& k : cases) {
        if (k.index > k.table->GetMaxIndex()) continue;
        std::vector<uint8_t> back(static_cast<size_t>(k.table->GetTbStaticRecLen()) + 64, 0);
        k.table->InitRec(back.data());
        ASSERT_EQ(k.table->GetRec(back.data(), k.index, K(k.key)), 0) << k.table->ClassName() << " " << k.index;
        EXPECT_EQ(std::memcmp(back.data() + 48, static_cast<uint8_t*>(k.record) + 48, 4), 0)
            << k.table->ClassName() << " " << k.index;
        k.table->FreeRecord(back.data());
    }
}

// `table`'s check program on a record object holding `row` (and a predecessor holding the same,
// when asked); the record object afterwards, with what the checker wrote back.
inline std::shared_ptr<INimRecord> RunCheck(IDataCheck& check, TStdTB& table, const TTableSpec& spec, const void* row,
                                            size_t size, bool withPredecessor = true) {
    auto record = NewNimRecord<TSpecRecord>(spec);
    auto before = NewNimRecord<TSpecRecord>(spec);
    std::memcpy(record->GetRecordPointer(), row, size);
    std::memcpy(before->GetRecordPointer(), row, size);
    table.DoValidateRecord(check, record, withPredecessor ? before : nullptr);
    return record;
}
