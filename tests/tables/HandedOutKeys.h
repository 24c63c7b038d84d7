#pragma once
// Rows of a table whose index-'1' keys hold an unset field (#4) before set ones, rows that differ only
// behind that field, and the checks that every key a walk of index '1' hands out (record steps, key
// steps, steps by position, each way) reads, updates and deletes that row and no other.

#include "IndexWalks.h"

#include "foundation/KeyTexts.h"
#include "tables/SpecTable.h"
#include "tables/boq/tb_BmRelation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// One table: how it is made on a database, the index-'1' keys of its rows (written from the keys'
// fields), where its records hold two bytes outside every key, which an update changes, and the
// beginning of every row's key, which the walks take as their filter.
struct THandedOutKeysCase {
    const char* Name;
    std::function<TStdTB*(const std::shared_ptr<IStdDB>&)> Make;
    std::vector<std::string> Keys;
    uint16_t Payload;
    std::string Filter;
};
inline void PrintTo(const THandedOutKeysCase& c, std::ostream* os) { *os << c.Name; }

// Key parts of a field left unset (kUnset) or set.
inline constexpr int kUnset = -1;
inline std::string IntPart(int v) { return IntToKey(11, v == kUnset ? NoId : v); }
inline std::string SmallPart(int v) { return SmallIntToKey(6, static_cast<int16_t>(v == kUnset ? NoSmallInt : v)); }
inline std::string WordPart(int v) { return WordToKey(6, static_cast<uint16_t>(v == kUnset ? NoWord : v)); }
// A key of the Bm relations' index '1': kind, IdA, SzA, IdB, SzB.
inline std::string RelationKey(int kind, int idA, int szA, int idB, int szB) {
    return static_cast<char>('A' + kind) + IntPart(idA) + SmallPart(szA) + IntPart(idB) + SmallPart(szB);
}
// Eight relations of kind 1 from location 5, most with SzA unset and fields set behind it.
inline THandedOutKeysCase BmRelationCase() {
    return {"BmRelation",
            [](const std::shared_ptr<IStdDB>& db) -> TStdTB* { return TTbBmRelation::Create(db); },
            {RelationKey(1, 5, kUnset, 6, kUnset), RelationKey(1, 5, kUnset, 6, 2), RelationKey(1, 5, kUnset, 7, kUnset),
             RelationKey(1, 5, kUnset, kUnset, 3), RelationKey(1, 5, 1, 6, kUnset), RelationKey(1, 5, 2, 6, 2),
             RelationKey(1, 5, kUnset, 8, 1), RelationKey(1, 5, 3, kUnset, kUnset)},
            offsetof(t_BmRelation, CreatedDate),
            "B"};
}

class HandedOutKeys {
public:
    HandedOutKeys(const THandedOutKeysCase& c, const std::shared_ptr<IStdDB>& db)
        : FCase(c), FTable(c.Make(db)), FReader(c.Make(db)), FSpec(dynamic_cast<TSpecTable&>(*FTable)),
          FRecord(static_cast<size_t>(std::max(FSpec.Spec().RecordSize, FTable->GetTbStaticRecLen())) + 64, 0) {}
    ~HandedOutKeys() { FSpec.FreeRecord(Record()); }
    HandedOutKeys(const HandedOutKeys&) = delete;
    HandedOutKeys& operator=(const HandedOutKeys&) = delete;

    // Every row written by its record, the payload of the i-th row "1i" (two digits).
    void PutAll() {
        for (size_t i = 0; i < FCase.Keys.size(); ++i) Put(FCase.Keys[i], Payload(10 + i));
    }
    // Every row's index-'1' key (as its fields give it) with its payload, read by a record walk.
    std::map<std::string, std::string> Rows() {
        std::map<std::string, std::string> rows;
        std::string filter = FCase.Filter;
        FSpec.InitRec(Record());
        for (std::string k = FTable->GetFirstKey(Record(), '1', '1', filter, true); !k.empty() && rows.size() <= 100;
             k = FTable->GetNextKey(Record(), '1', '1', filter, true))
            rows[Ident(Record())] = PayloadOf(Record());
        return rows;
    }
    // The keys each walk of index '1' hands out.
    std::vector<std::pair<std::string, std::vector<std::string>>> Walks() {
        const std::function<std::string(const std::string&)> same = [](const std::string& k) { return k; };
        return IndexWalks<std::string>(*FTable, Record(), '1', 100, same, FCase.Filter);
    }
    // The row a key reads ("not read" when none).
    std::string Read(const std::string& key) {
        FSpec.InitRec(Record());
        return FReader->GetRec(Record(), '1', key) == 0 ? Ident(Record()) : std::string("not read");
    }
    // The rows in the order of their keys: what each walk reaches.
    std::vector<std::string> InKeyOrder() const {
        std::vector<std::string> keys;
        for (const std::string& k : FCase.Keys) keys.push_back(Plain(k));
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    // Every key of every walk reads its own row; an update by it changes that row alone, and a
    // delete by it deletes that row alone (the row is written again after each delete).
    void CheckEveryWalk() {
        const std::vector<std::string> order = InKeyOrder();
        int payload = 50;
        for (const auto& [walk, keys] : Walks()) {
            SCOPED_TRACE(walk);
            std::vector<std::string> read;
            for (const std::string& k : keys) read.push_back(Read(k));
            EXPECT_EQ(read, order);
            if (read != order) continue;
            for (size_t i = 0; i < keys.size(); ++i) {
                SCOPED_TRACE("key of " + Visible(order[i]));
                std::map<std::string, std::string> expected = Rows();
                FSpec.InitRec(Record());
                ASSERT_EQ(FReader->GetRec(Record(), '1', keys[i]), 0);
                const std::string changed = Payload(payload++);
                SetPayload(Record(), changed);
                FReader->UpDateRec(Record(), '1', keys[i]);
                EXPECT_EQ(FReader->GetLastError(), 0);
                expected[order[i]] = changed;
                EXPECT_EQ(Rows(), expected) << "update";

                EXPECT_TRUE(FReader->DeleteRec('1', keys[i])) << FReader->GetLastError();
                const std::string kept = expected[order[i]];
                expected.erase(order[i]);
                EXPECT_EQ(Rows(), expected) << "delete";
                Put(order[i], kept);
                if (::testing::Test::HasFailure()) return;  // one row that goes astray tells it
            }
        }
    }

private:
    const THandedOutKeysCase FCase;
    TStdTBPtr FTable, FReader;
    TSpecTable& FSpec;
    std::vector<uint8_t> FRecord;

    void* Record() { return FRecord.data(); }
    // #4 as '#', #0 as '_'.
    static std::string Visible(std::string key) {
        std::replace(key.begin(), key.end(), '\x04', '#');
        std::replace(key.begin(), key.end(), '\0', '_');
        return key;
    }
    const TIndexSpec& Index() const { return *FSpec.IndexOf('1'); }
    // A key as the row's fields give it back.
    std::string Plain(const std::string& key) const {
        std::vector<uint8_t> r(FRecord.size(), 0);
        TSpecTable::FieldsFromKey(r.data(), Index().Parts, key);
        return TSpecTable::KeyOf(r.data(), Index().Parts);
    }
    std::string Ident(const void* record) const { return TSpecTable::KeyOf(record, Index().Parts); }
    static std::string Payload(size_t n) { return {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)}; }
    std::string PayloadOf(const void* record) const {
        return {static_cast<const char*>(record) + FCase.Payload, 2};
    }
    void SetPayload(void* record, const std::string& payload) const {
        std::copy(payload.begin(), payload.end(), static_cast<char*>(record) + FCase.Payload);
    }
    void Put(const std::string& key, const std::string& payload) {
        FSpec.InitRec(Record());
        TSpecTable::FieldsFromKey(Record(), Index().Parts, key);
        SetPayload(Record(), payload);
        FTable->UpDateRec(Record(), static_cast<char>('1' | 0x80), "");
        EXPECT_EQ(FTable->GetLastError(), 0) << Visible(key);
    }
};
