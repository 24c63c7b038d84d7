// Every table class of the class list that gives an index above its highest a key length (its key
// layout builds that index's key, or its length covers every index character), on real files: the
// database keeps no key of such an index, so with rows stored a read by it (by the whole key of a
// stored row as the layout builds it and by that key's first part, else by a row's key of index '1';
// by no key) reads nothing and answers "no row", as a read of a key that no row has; every walk of
// it (record steps, key steps, positions, each way) hands out nothing. No key reads nothing either
// by every other index letter above the table's highest. Each step works on a new database object,
// as a new process would.

#include "ClassListRows.h"
#include "DataModelOnFiles.h"
#include "IndexWalks.h"

#include "host/TableClasses.h"
#include "tables/SpecTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The rows written: the numbers of their key fields. The first two share the texts of their keys,
// the third has texts of its own.
constexpr int32_t kRowNumbers[] = {5, 6, 7};

// The index letters above the table's highest, up to the database's last, that the table gives a key
// length.
std::vector<char> KeyedAboveHighest(TStdTB& table) {
    std::vector<char> letters;
    for (char index = static_cast<char>(table.GetMaxIndex() + 1); index <= kDataModelIndexCount; ++index)
        if (table.GetLenIndex(index) > 0) letters.push_back(index);
    return letters;
}

std::vector<const TTableClassListEntry*> TablesKeyingIndexesNotKept() {
    std::vector<const TTableClassListEntry*> tables;
    for (const TTableClassListEntry& entry : TableClassList()) {
        const TTableSpec& spec = *entry.Info.Spec;
        TStdTBPtr table = entry.Info.Make(nullptr, spec.DbRecLen, spec.RecordSize);
        if (!KeyedAboveHighest(*table).empty()) tables.push_back(&entry);
    }
    return tables;
}

const TIndexSpec* IndexOf(const TTableSpec& spec, char letter) {
    for (const TIndexSpec& i : spec.Indexes)
        if (i.Letter == letter) return &i;
    return nullptr;
}

class IndexesNotKeptOnFiles : public ClassListOnFiles {
protected:
    // `step` with the table and a caller's record on a new database object with the table's objects
    // in its slots.
    void Step(const std::function<void(TStdTB& table, void* record)>& step) {
        TStdDbPtr db = OpenOfClass("DB");
        {
            const std::vector<TStdTBPtr> slots = MakeTablesOf(db->Interface());
            TStdTBPtr table = GetParam()->Info.Make(db->Interface(), db->GetDbRecLen(), Spec().RecordSize);
            std::vector<uint8_t> record(RecordBytes, 0);
            table->InitRec(record.data());
            step(*table, record.data());
            table->FreeRecord(record.data());
        }
        db->DbClose(true);
    }

    // A row whose key fields are set: every number to `n`, every text to one character, 'A' for
    // the first two rows and 'B' for the third.
    void SetRow(uint8_t* row, int32_t n) const {
        SetKeyFields(Spec(), row);
        for (const TIndexSpec& index : Spec().Indexes)
            for (const TKeyPart& p : index.Parts) {
                uint8_t* field = row + p.Offset;
                switch (p.Code) {
                    case TKeyCode::Int:
                    case TKeyCode::WordOfInt: std::memcpy(field, &n, sizeof n); break;
                    case TKeyCode::Word: {
                        const auto v = static_cast<uint16_t>(n);
                        std::memcpy(field, &v, sizeof v);
                        break;
                    }
                    case TKeyCode::SmallInt:
                    case TKeyCode::SmallIntLast:
                    case TKeyCode::WordOfSmallInt: {
                        const auto v = static_cast<int16_t>(n);
                        std::memcpy(field, &v, sizeof v);
                        break;
                    }
                    case TKeyCode::Str:
                    case TKeyCode::StrTrim: field[1] = n == kRowNumbers[2] ? 'B' : 'A'; break;
                    default: break;
                }
            }
    }
};

TEST_P(IndexesNotKeptOnFiles, AReadOrWalkByAnIndexTheTableDoesNotKeepReadsNoRow) {
    const TIndexSpec* one = IndexOf(Spec(), '1');
    ASSERT_NE(one, nullptr);
    std::vector<std::vector<uint8_t>> rows;
    Step([&](TStdTB& table, void*) {
        for (const int32_t n : kRowNumbers) {
            std::vector<uint8_t> row(RecordBytes, 0);
            table.InitRec(row.data());
            SetRow(row.data(), n);
            table.UpDateRec(row.data(), static_cast<char>('1' | 0x80), "");
            EXPECT_EQ(table.GetLastError(), 0) << n;
            rows.push_back(row);
            table.FreeRecord(row.data());
        }
    });
    ASSERT_FALSE(HasFailure());

    // What a read answers for a key that no row has, on an index the table keeps.
    int noRow = 0;
    Step([&](TStdTB& table, void* record) {
        for (const auto& row : rows)
            ASSERT_EQ(table.GetRec(record, '1', TSpecTable::KeyOf(row.data(), one->Parts)), 0) << "the rows are stored";
        std::vector<uint8_t> absent = rows.front();
        SetRow(absent.data(), 99);
        EXPECT_NE(table.GetRec(record, '1', TSpecTable::KeyOf(absent.data(), one->Parts)), 0);
        noRow = table.GetLastError();
    });
    EXPECT_EQ(noRow, kStatusNoRecord);

    // Every index letter above the table's highest with the key length the table gives it.
    std::vector<std::pair<char, size_t>> letters;
    Step([&](TStdTB& table, void*) {
        for (char index = static_cast<char>(table.GetMaxIndex() + 1); index <= kDataModelIndexCount; ++index)
            letters.emplace_back(index, static_cast<size_t>(table.GetLenIndex(index)));
    });

    // The keys each index is read and walked by: no key, and of an index with a key length each
    // row's key as the layout builds it and its first part, or where the layout builds none the
    // row's key of index '1' cut to that length.
    const auto keysOf = [&](char index, size_t length) {
        std::vector<std::string> keys{std::string()};
        if (length == 0) return keys;
        const TIndexSpec* layout = IndexOf(Spec(), index);
        for (const auto& row : rows) {
            if (layout) {
                keys.push_back(TSpecTable::KeyOf(row.data(), layout->Parts));
                keys.push_back(keys.back().substr(0, layout->Parts.front().Width));
            } else {
                keys.push_back(TSpecTable::KeyOf(row.data(), one->Parts).substr(0, length));
            }
        }
        return keys;
    };
    for (const auto& letter : letters) {
        const char index = letter.first;
        for (const std::string& key : keysOf(index, letter.second)) {
            SCOPED_TRACE(std::string("index ") + index + ", key '" + key + "'");
            Step([&](TStdTB& table, void* record) {
                EXPECT_NE(table.GetRec(record, index, key), 0) << TSpecTable::KeyOf(record, one->Parts);
                EXPECT_EQ(table.GetLastError(), noRow);
            });
            Step([&](TStdTB& table, void* record) {
                const auto walks = IndexWalks<std::string>(table, record, index, rows.size(),
                                                           [](const std::string& handed) { return handed; }, key);
                for (const auto& [walk, handed] : walks) EXPECT_TRUE(handed.empty()) << walk << ": " << handed.size();
            });
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, IndexesNotKeptOnFiles, ::testing::ValuesIn(TablesKeyingIndexesNotKept()), ClassNameOf);

}  // namespace
