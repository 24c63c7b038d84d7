#pragma once
// The walks over the test table's six people that the table base must give on any database: the
// fake one and the real one share these rows and expectations.

#include "TestTable.h"

#include "foundation/KeyTexts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

struct Person {
    int32_t id, gruppe;
    const char* name;
};

inline const std::vector<Person>& People() {
    static const std::vector<Person> people{{1, 1, "Adler"},  {2, 1, "Bauer"},  {3, 2, "Schmidt"},
                                            {4, 2, "Schulz"}, {5, 2, "Weber"}, {6, 3, "Schneider"}};
    return people;
}

// Row helpers of a fixture over the test table, on whichever database it stands: the fixture has a
// member `table` (a TTbTest&) and names this base a friend.
template <class Fixture>
class TestTableRows {
protected:
    t_TestRecord Fresh() {
        t_TestRecord r;
        Table().InitRec(&r);
        return r;
    }
    // Inserts a record under the given id.
    void Add(int32_t id, int32_t gruppe, const std::string& name, char code = 'N') {
        t_TestRecord r = Fresh();
        r.Gruppe = gruppe;
        r.Name.Assign(name);
        r.Code = code;
        Table().UpDateRec(&r, '1', IntToKey(11, id));
        ASSERT_EQ(Table().GetLastError(), 0);
    }
    void AddPeople() {
        for (const Person& p : People()) Add(p.id, p.gruppe, p.name);
    }
    t_TestRecord Stored(int32_t id) {
        t_TestRecord r = Fresh();
        EXPECT_EQ(Table().GetRec(&r, '1', IntToKey(11, id)), 0);
        return r;
    }
    // A walk by index '1' that writes each row back with `code` under `index` with the row's full
    // key (under '2' it holds #4 behind the name): the ids it visits. Each write leaves the walk's
    // state in the table as it found it (the row's place aside, when the write moved the row).
    std::vector<int32_t> WalkWritingEachRowBack(char index, char code) {
        TTbTest& t = Table();
        t_TestRecord r = Fresh();
        std::string filterKey;
        std::vector<int32_t> seen;
        for (std::string key = t.GetFirstKey(&r, '1', '1', filterKey, true); !key.empty() && seen.size() < 10;
             key = t.GetNextKey(&r, '1', '1', filterKey, true)) {
            seen.push_back(r.Id);
            std::string rowKey = IntToKey(11, r.Id);
            if (index == '2') {
                std::string name(r.Name.View());
                name.resize(kNameWidth, KeyFiller);
                rowKey = IntToKey(11, r.Gruppe) + name;
            }
            const auto walkState = [&t] {
                return std::vector<std::string>{t.GetLastFilterKey(), t.GetCurrentFilterKey(), t.GetUniqueResultKey(),
                                                t.GetFilterResultKey(), {t.GetFilterIndex(), t.GetUniqueIndex()}};
            };
            const std::vector<std::string> walk = walkState();
            r.Code = code;
            t.UpDateRec(&r, index, rowKey);
            EXPECT_EQ(t.GetLastError(), 0) << r.Id;
            EXPECT_EQ(+r.Code, code) << "the caller holds the written row";
            EXPECT_EQ(walkState(), walk) << r.Id;
            int32_t at = 0;
            std::memcpy(&at, &r, sizeof at);
            EXPECT_EQ(t.GetLastRecPos(), at) << "the walk stands on the written row";
        }
        for (const Person& p : People()) EXPECT_EQ(+Stored(p.id).Code, code) << p.id;
        return seen;
    }

private:
    TTbTest& Table() { return static_cast<Fixture&>(*this).table; }
};

struct WalkCase {
    const char* name;
    char filterIndex;
    std::string filterKey;
    bool forward;
    std::vector<int32_t> ids;
    // Where the kernel's answer differs: its search key turns everything after its first #4 into
    // #4, so fields behind a wild one match anything.
    std::optional<std::vector<int32_t>> kernelIds = std::nullopt;
};

inline std::vector<WalkCase> WalkCases() {
    auto id = [](int32_t v) { return IntToKey(11, v); };
    const std::string wild(11, KeyFiller);
    return {WalkCase{"AllById", '1', "", true, {1, 2, 3, 4, 5, 6}},
            WalkCase{"AllByIdBackwards", '1', "", false, {6, 5, 4, 3, 2, 1}},
            WalkCase{"OneGroup", '2', id(2), true, {3, 4, 5}},
            WalkCase{"OneGroupBackwards", '2', id(2), false, {5, 4, 3}},
            WalkCase{"GroupAndNamePrefix", '2', id(2) + "Sch", true, {3, 4}},
            // A wild group: the walk ends at the first neighbour outside the filter.
            WalkCase{"WildGroupNamePrefix", '2', wild + "Sch", true, {3, 4}, {{1, 2, 3, 4, 5, 6}}},
            WalkCase{"WildGroupNamePrefixBackwards", '2', wild + "Sch", false, {6}, {{6, 5, 4, 3, 2, 1}}},
            WalkCase{"NoSuchGroup", '2', id(9), true, {}},
            WalkCase{"OneId", '1', id(4), true, {4}}};
}
