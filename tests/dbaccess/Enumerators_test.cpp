/*
 * Feeds raw batch buffers to the two enumerator factories and checks what comes out. A key batch
 * must become clones of a filter index, a record batch one record object per row. The Index stub
 * reports clones through a counter owned by the test, so a test can tell how many objects a
 * factory made. The tests then drain the enumerator until it returns null, which is its only end
 * signal.
 */
#include "dbaccess/c_EnumByIndex.h"
#include "dbaccess/c_NimLvRecordImpl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// An index of a fixed width whose clones count how often they were made.
class Index : public ITbIndex {
public:
    Index(int width, char token, int* clones) : FWidth(width), FToken(token), FClones(clones) {}
    std::string GetRawRecord() override { return FKey; }
    void SetRawRecord(const std::string& value) override { FKey = value; }
    int GetRawLength() override { return FWidth; }
    char GetToken() override { return FToken; }
    // The copy shares the counter pointer, so clones of clones count too; the test's int must
    // outlive every Index.
    std::shared_ptr<ITbIndex> Clone() override {
        ++*FClones;
        auto copy = std::make_shared<Index>(FWidth, FToken, FClones);
        copy->FKey = FKey;
        return copy;
    }

private:
    int FWidth;
    char FToken;
    int* FClones;
    std::string FKey;
};

TEST(Enumerators, KeyBatchGivesOneCloneOfTheFilterPerKey) {
    int clones = 0;
    auto filter = std::make_shared<Index>(4, '2', &clones);
    filter->SetRawRecord("00");
    // Keys lie back to back without separators. The filter's raw length of 4 is the stride, so the
    // three keys start at bytes 0, 4 and 8.
    const std::string keys = "0001" "0002" "0003";
    auto e = EnumFromKeyBatch(filter, keys.data(), 3);
    EXPECT_EQ(e->GetCount(), 3);
    // Checked before the first GetNextIndex, so the clones must exist by then and not be made
    // while iterating.
    EXPECT_EQ(clones, 3);
    std::vector<std::string> seen;
    while (auto index = e->GetNextIndex()) {
        EXPECT_NE(index, filter);
        EXPECT_EQ(index->GetToken(), '2');
        seen.push_back(index->GetRawRecord());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"0001", "0002", "0003"}));
    EXPECT_EQ(e->GetNextIndex(), nullptr) << "no reset: still nothing";
    EXPECT_EQ(filter->GetRawRecord(), "00");
}

TEST(Enumerators, NothingFoundGivesAnEmptyEnumerator) {
    int clones = 0;
    auto filter = std::make_shared<Index>(4, '1', &clones);
    auto zeroWidth = std::make_shared<Index>(0, '1', &clones);
    // Eight bytes hold two keys of width 4, so each case below has just one reason to be empty:
    // count, buffer, filter or width.
    const char keys[8] = {};
    for (const auto& e : {EnumFromKeyBatch(filter, keys, 0), EnumFromKeyBatch(filter, nullptr, 2),
                          EnumFromKeyBatch(nullptr, keys, 2), EnumFromKeyBatch(zeroWidth, keys, 2)}) {
        EXPECT_EQ(e->GetCount(), 0);
        EXPECT_EQ(e->GetNextIndex(), nullptr);
    }
    EXPECT_EQ(clones, 0);
}

TEST(Enumerators, RecordBatchGivesOneRecordObjectPerRowWithItsOwnCopy) {
    std::vector<uint8_t> rows(3 * 1912, 0);
    for (int i = 0; i < 3; ++i) {
        int32_t id = 100 + i;
        // The id sits at byte 48 of its row, so the three are written at bytes 48, 1960 and 3872.
        std::memcpy(rows.data() + i * 1912 + 48, &id, 4);
    }
    auto e = EnumFromRecordBatch(rows.data(), 3, 1912, &TNimLvRecord::kClass);
    // A record still pointing into the batch would now read its id as -1.
    std::fill(rows.begin(), rows.end(), 0xFF);  // the batch buffer goes after the call
    ASSERT_EQ(e->GetCount(), 3);
    std::vector<int32_t> ids;
    std::vector<void*> buffers;
    while (auto record = e->GetNextRecord()) {
        auto lv = std::dynamic_pointer_cast<INimLvRecord>(record);
        ASSERT_NE(lv, nullptr);
        ids.push_back(lv->GetId());
        buffers.push_back(record->GetRecordPointer());
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{100, 101, 102}));
    EXPECT_NE(buffers[0], buffers[1]);
    EXPECT_EQ(e->GetNextRecord(), nullptr);
}

TEST(Enumerators, RecordBatchWithoutViewOrWithShortRows) {
    const std::string rows = "abcdefgh";
    auto plain = EnumFromRecordBatch(rows.data(), 2, 4, nullptr);
    ASSERT_EQ(plain->GetCount(), 2);
    auto first = plain->GetNextRecord();
    EXPECT_EQ(first->GetRecordSize(), 4);
    EXPECT_EQ(std::string(static_cast<const char*>(first->GetRecordPointer()), 4), "abcd");
    // The temporary record lives until the end of the full expression, long enough for the string
    // to copy its bytes.
    EXPECT_EQ(std::string(static_cast<const char*>(plain->GetNextRecord()->GetRecordPointer()), 4), "efgh");

    auto bufferless = EnumFromRecordBatch(rows.data(), 1, 8, &TNimRecord::kClass);
    EXPECT_EQ(std::string(static_cast<const char*>(bufferless->GetNextRecord()->GetRecordPointer()), 8), rows);

    auto shortRows = EnumFromRecordBatch(rows.data(), 1, 8, &TNimWaeBetragRecord::kClass);
    auto amount = std::dynamic_pointer_cast<INimWaeBetragRecord>(shortRows->GetNextRecord());
    ASSERT_NE(amount, nullptr);
    // The row has 8 bytes but 10 are compared, so the record's next two bytes must be zero.
    EXPECT_EQ(std::memcmp(amount->GetRecordByRef(), "abcdefgh\0\0", 10), 0) << "the row fills the start";
    EXPECT_EQ(EnumFromRecordBatch(rows.data(), 0, 8, nullptr)->GetCount(), 0);
}

}  // namespace
