// Every table whose record carries a length and a block behind it goes through the one
// variable-tail description of the table framework: blocks of 0, 1 and the largest length written
// and read back, the stored length, a stored length past the record cut to what the record holds,
// and record objects that own their copy of the block. The records a call makes for itself are
// whole caller's records whatever row was read last, and a key walk leaves the caller's block its
// own.

#include "FormulaTestHost.h"
#include "VarTailCases.h"

#include "dbaccess/IEnumByIndex.h"
#include "dbaccess/IEnumByRecord.h"
#include "tables/TableRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

class VarTail : public FormulaTest {
protected:
    static std::string KeyFor(const TTableSpec& spec, int n) { return VarRowKey(spec, n); }
    // The largest block a caller's record of `spec` takes through the table.
    static size_t Largest(const TTableSpec& spec) {
        return spec.VarTail->Form == TVarTailForm::InlineText ? static_cast<size_t>(spec.RecordSize - spec.VarTail->FixedLength)
                                                              : 70000;
    }
    // Writes row `n` of the table with `block` by its record.
    static void Put(TStdTB& table, const TTableSpec& spec, int n, std::string_view block) {
        std::vector<uint8_t> record(static_cast<size_t>(spec.RecordSize), 0);
        table.InitRec(record.data());
        TSpecTable::FieldsFromKey(record.data(), spec.Indexes.front().Parts, KeyFor(spec, n));
        SetVarBlock(spec, record.data(), block);
        table.UpDateRec(record.data(), char('1' | 0x80), "");
        EXPECT_EQ(table.GetLastError(), 0) << spec.ClassName << " " << n;
        table.FreeRecord(record.data());
    }
};

TEST_F(VarTail, EveryTableWithALengthAndABlockUsesTheFrameworksDescription) {
    std::set<std::string> names;
    for (const TTableClassInfo* info : VariableLengthClasses()) names.insert(info->Spec->ClassName);
    for (const char* name : {"TTbAnsatz", "TTbBmText", "TTbCadKey", "TTbTextzeile"}) EXPECT_TRUE(names.count(name)) << name;
}

TEST_F(VarTail, BlocksOfEveryLengthAreWrittenAndReadBackWhole) {
    for (const TTableClassInfo* info : VariableLengthClasses()) {
        const TTableSpec& spec = *info->Spec;
        const TVarTail& tail = *spec.VarTail;
        const bool inline_ = tail.Form == TVarTailForm::InlineText;
        TFakeStdDbPtr db{new TFakeStdDb('Q', spec.DbRecLen)};
        TStdTBPtr table = info->Make(db->Interface(), spec.DbRecLen, spec.RecordSize);
        const std::vector<std::string> blocks = {"", "x", std::string(Largest(spec), 'L')};
        std::vector<uint8_t> record(static_cast<size_t>(spec.RecordSize), 0);
        for (size_t i = 0; i < blocks.size(); ++i) {
            table->InitRec(record.data());
            TSpecTable::FieldsFromKey(record.data(), spec.Indexes.front().Parts, KeyFor(spec, static_cast<int>(i + 1)));
            SetVarBlock(spec, record.data(), blocks[i]);
            table->UpDateRec(record.data(), char('1' | 0x80), "");
            ASSERT_EQ(table->GetLastError(), 0) << spec.ClassName << " " << i;
            const size_t stored = db->Stored(table->GetLastRecPos()).size();
            const size_t expected = std::min<size_t>(tail.FixedLength + blocks[i].size() + (inline_ ? 1 : 0),
                                                     inline_ ? static_cast<size_t>(spec.RecordSize) : SIZE_MAX);
            EXPECT_EQ(stored, expected) << spec.ClassName << " " << i;
            table->FreeRecord(record.data());
        }
        // Read back by key, the row read last being another one each time.
        for (size_t i : {2u, 0u, 1u, 2u}) {
            table->InitRec(record.data());
            ASSERT_EQ(table->GetRec(record.data(), '1', KeyFor(spec, static_cast<int>(i + 1))), 0) << spec.ClassName;
            EXPECT_TRUE(VarBlock(spec, record.data()) == blocks[i]) << spec.ClassName << " " << i;
            table->FreeRecord(record.data());  // InitRec does not free what the record holds
        }
        // And as record objects, each with its own copy.
        auto rows = static_cast<TSpecTable&>(*table).CreateRecordEnum(static_cast<TSpecTable&>(*table).CreateIndex('1'));
        ASSERT_EQ(rows->GetCount(), 3) << spec.ClassName;
        for (size_t i = 0; i < blocks.size(); ++i) {
            auto r = rows->GetNextRecord();
            EXPECT_TRUE(VarBlock(spec, r->GetRecordPointer()) == blocks[i]) << spec.ClassName << " " << i;
        }
    }
}

TEST_F(VarTail, AStoredLengthPastTheRecordIsCutToWhatTheRecordHolds) {
    for (const TTableClassInfo* info : VariableLengthClasses()) {
        const TTableSpec& spec = *info->Spec;
        const TVarTail& tail = *spec.VarTail;
        TFakeStdDbPtr db{new TFakeStdDb('Q', spec.DbRecLen)};
        TStdTBPtr table = info->Make(db->Interface(), spec.DbRecLen, spec.RecordSize);
        std::vector<uint8_t> record(static_cast<size_t>(spec.RecordSize), 0);
        table->InitRec(record.data());
        TSpecTable::FieldsFromKey(record.data(), spec.Indexes.front().Parts, KeyFor(spec, 1));
        // The stored record: the fixed part, a length claiming far more, and five bytes without #0.
        std::vector<uint8_t> stored(static_cast<size_t>(tail.FixedLength) + 5, 'z');
        std::memcpy(stored.data(), record.data(), tail.FixedLength);
        const int32_t claimed = 1 << 30;
        std::memcpy(stored.data(), &claimed, 4);
        if (tail.Form == TVarTailForm::Pointer) std::memcpy(stored.data() + tail.LengthAt, &claimed, 4);
        db->Put(*table, stored.data(), static_cast<int>(stored.size()));
        ASSERT_EQ(table->GetRec(record.data(), '1', KeyFor(spec, 1)), 0) << spec.ClassName;
        EXPECT_EQ(VarBlock(spec, record.data()), "zzzzz") << spec.ClassName;
        table->FreeRecord(record.data());
    }
}

TEST_F(VarTail, CallsThatMakeTheirOwnRecordMakeAWholeCallersRecordAfterTheShortestRow) {
    // The shortest row read last leaves the table at the length of the stored fixed part; a call that
    // makes a caller's record for itself still gives it the layout's length, which the class's move
    // and key building reach (the block's pointer or the inline text).
    for (const TTableClassInfo* info : VariableLengthClasses()) {
        const TTableSpec& spec = *info->Spec;
        SCOPED_TRACE(spec.ClassName);
        TFakeStdDbPtr db{new TFakeStdDb('Q', spec.DbRecLen)};
        TStdTBPtr table = info->Make(db->Interface(), spec.DbRecLen, spec.RecordSize);
        Put(*table, spec, 1, "");
        Put(*table, spec, 2, std::string(Largest(spec), 'L'));
        Put(*table, spec, 3, "x");
        const std::vector<std::string> keys = {KeyFor(spec, 1), KeyFor(spec, 2), KeyFor(spec, 3)};
        std::vector<uint8_t> record(static_cast<size_t>(spec.RecordSize), 0);
        table->InitRec(record.data());
        const auto readShortest = [&] {
            ASSERT_EQ(table->GetRec(record.data(), '1', keys[0]), 0);
            ASSERT_LT(table->GetTbVarRecLen(), spec.RecordSize);
        };
        for (const bool forward : {true, false}) {
            readShortest();
            int32_t pos = 0;
            std::string resultKey;
            std::vector<std::string> walked;
            for (std::string k; walked.size() < 5; walked.push_back(k)) {
                k = forward ? table->MoveToNextKey('1', '1', "", pos, resultKey)
                            : table->MoveToPriorKey('1', '1', "", pos, resultKey);
                if (k.empty()) break;
            }
            EXPECT_EQ(walked, forward ? keys : std::vector<std::string>(keys.rbegin(), keys.rend())) << forward;
        }
        readShortest();
        auto enumerated = table->CreateEnum(static_cast<TSpecTable&>(*table).CreateIndex('1'));
        std::vector<std::string> listed;
        while (auto index = enumerated->GetNextIndex()) listed.push_back(index->GetRawRecord());
        EXPECT_EQ(listed, keys);
        // A read that finds nothing hands out the init record, made at the layout's length too.
        readShortest();
        table->SetInternInit(true);
        EXPECT_NE(table->GetRec(record.data(), '1', KeyFor(spec, 9)), 0);
        EXPECT_TRUE(VarBlock(spec, record.data()).empty());
        table->FreeRecord(record.data());
    }
}

TEST_F(VarTail, AKeyWalkLeavesTheCallersBlockItsOwnAndTheRecordWritesIt) {
    // The walk by keys hands the caller's record the key fields of each step; a block the record
    // holds by its pointer stays the record's own, also after a longer row was read. The update by
    // the record then writes that block.
    for (const TTableClassInfo* info : VariableLengthClasses()) {
        const TTableSpec& spec = *info->Spec;
        if (spec.VarTail->Form != TVarTailForm::Pointer) continue;
        SCOPED_TRACE(spec.ClassName);
        TFakeStdDbPtr db{new TFakeStdDb('Q', spec.DbRecLen)};
        TStdTBPtr table = info->Make(db->Interface(), spec.DbRecLen, spec.RecordSize);
        for (int n = 1; n <= 3; ++n) Put(*table, spec, n, n == 2 ? std::string(Largest(spec), 'L') : "x");
        std::vector<uint8_t> longer(static_cast<size_t>(spec.RecordSize), 0), record(longer.size(), 0);
        table->InitRec(longer.data());
        ASSERT_EQ(table->GetRec(longer.data(), '1', KeyFor(spec, 2)), 0);
        table->InitRec(record.data());
        SetVarBlock(spec, record.data(), "z");
        const void* own = VarBlock(spec, record.data()).data();
        for (const bool forward : {true, false}) {
            std::string filter;
            std::string k = forward ? table->GetFirstKeyEx(record.data(), '1', '1', filter)
                                    : table->GetLastKeyEx(record.data(), '1', '1', filter);
            int steps = 0;
            for (; !k.empty() && steps < 5; ++steps) {
                ASSERT_EQ(static_cast<const void*>(VarBlock(spec, record.data()).data()), own) << forward << " " << steps;
                ASSERT_EQ(VarBlock(spec, record.data()), "z");
                k = forward ? table->GetNextKeyEx(record.data(), '1', '1', filter)
                            : table->GetPreviousKeyEx(record.data(), '1', '1', filter);
            }
            EXPECT_EQ(steps, 3) << forward;
        }
        TSpecTable::FieldsFromKey(record.data(), spec.Indexes.front().Parts, KeyFor(spec, 2));
        table->UpDateRec(record.data(), char('1' | 0x80), "");
        EXPECT_EQ(table->GetLastError(), 0);
        ASSERT_EQ(table->GetRec(longer.data(), '1', KeyFor(spec, 2)), 0);
        EXPECT_EQ(VarBlock(spec, longer.data()), "z");
        table->FreeRecord(record.data());
        table->FreeRecord(longer.data());
    }
}

}  // namespace
