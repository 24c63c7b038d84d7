/*
 * These tests pin down how a table's two identifying letters are redirected and which module tags
 * are found for them. Property tables are built directly for program kinds 7 and 10 and queried by
 * tag, by letters and by position. The last test goes through the process-wide functions instead,
 * which take no table and are compared with one built from ProgramKind.
 */
#include "dbaccess/c_IndependentImpl.h"
#include "dbaccess/c_ModulProperties.h"
#include "foundation/YGlobals.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Only the exact pairs A/I and D/J change, to U/J and B/D. A/J and D/I share one letter with them
// and stay, and the two results map to themselves, so redirecting twice is harmless.
TEST(TableIdent, BothLettersTogetherAreRedirected) {
    struct Case {
        char db, tb, wantDb, wantTb;
    } cases[] = {{'A', 'I', 'U', 'J'}, {'D', 'J', 'B', 'D'}, {'A', 'J', 'A', 'J'}, {'U', 'J', 'U', 'J'},
                 {'B', 'D', 'B', 'D'}, {'D', 'I', 'D', 'I'}};
    for (const auto& c : cases) {
        auto ident = CoTableIdent::Create(c.db, c.tb);
        // The unary plus turns the char into an int; the streamed letters then name the failing
        // pair.
        EXPECT_EQ(ident->GetDbKz(), +c.wantDb) << c.db << c.tb;
        EXPECT_EQ(ident->GetTbKz(), +c.wantTb) << c.db << c.tb;
        ident->SetProperties(c.db, c.tb);
        EXPECT_EQ(ident->GetDbKz(), +c.wantDb) << c.db << c.tb;
    }
}

// A/I set letter by letter stays A/I, whereas Create('A', 'I') yields U/J.
TEST(TableIdent, SingleLettersAreKeptAsGiven) {
    auto ident = CoTableIdent::Create();
    EXPECT_EQ(ident->GetDbKz(), ' ');
    EXPECT_EQ(ident->GetTbKz(), ' ');
    ident->SetDbKz('A');
    ident->SetTbKz('I');
    EXPECT_EQ(ident->GetDbKz(), 'A');
    EXPECT_EQ(ident->GetTbKz(), 'I');
}

// Returns the filled list by value so it can be compared in one expression; the comparison
// includes the order of the tags.
std::vector<intptr_t> Tags(const TModulPropertyCollection& table, char db, char tb) {
    std::vector<intptr_t> tags;
    table.GetTagsForTableIdent(db, tb, tags);
    return tags;
}

TEST(ModulProperties, FullAndBasicTables) {
    auto full = BuildModulPropertyTable(7);
    auto basic = BuildModulPropertyTable(10);
    EXPECT_EQ(full.Count(), 83);
    EXPECT_EQ(basic.Count(), 27);
    // The expected order is not numeric: 40682 comes after 40687.
    EXPECT_EQ(Tags(full, 'U', 'J'), (std::vector<intptr_t>{40666, 40667, 40668, 40669, 40678, 40686, 40687, 40682, 40688}));
    EXPECT_EQ(Tags(basic, 'U', 'J'), (std::vector<intptr_t>{40600, 40666, 40667, 40668, 40669}));
    EXPECT_EQ(Tags(full, 'A', 'I'), std::vector<intptr_t>{40600});
    EXPECT_EQ(Tags(full, 'D', 'G'), std::vector<intptr_t>{43500});
    EXPECT_TRUE(Tags(basic, 'D', 'G').empty());
    EXPECT_TRUE(Tags(full, 'X', 'A').empty());
    EXPECT_EQ(Tags(full, 'H', 'A').size(), 13u);
    EXPECT_EQ(Tags(full, 'D', 'D'), (std::vector<intptr_t>{14000, 43300}));

    for (auto* table : {&full, &basic}) {
        auto* zero = table->GetItemsByTag(0);
        ASSERT_NE(zero, nullptr);
        // Compares addresses, so the lookup must return the table's own row and not an equal one.
        EXPECT_EQ(zero, &table->Items(1)) << "the second row";
        EXPECT_FALSE(table->GetItemsByTag(65200)->Bookable());
        EXPECT_TRUE(table->GetItemsByTag(2100)->Bookable());
        EXPECT_EQ(table->GetItemsByTableIdent('W', 'A'), table->GetItemsByTag(2100));
        EXPECT_EQ(table->GetItemsByTag(12345), nullptr);
        for (int i = 0; i < table->Count(); ++i) EXPECT_TRUE(table->Items(i).Dockable);
    }
    // Positions count from zero, so 82 and 26 are the last rows of 83 and 27.
    EXPECT_EQ(full.Items(82).Tag, 43500);
    EXPECT_EQ(basic.Items(26).Tag, 40669);
}

TEST(ModulProperties, LookupsIgnoreTheIdentityRedirection) {
    auto full = BuildModulPropertyTable(7);
    auto redirected = CoTableIdent::Create('A', 'I');
    EXPECT_EQ(full.GetItemsByTableIdent(redirected->GetDbKz(), redirected->GetTbKz())->Tag, 40666)
        << "finds the U/J row, never the A/I row 40600";
}

TEST(ModulProperties, ProcessTableFollowsTheProgramKindAtFirstUse) {
    const auto expected = BuildModulPropertyTable(ProgramKind);
    std::vector<intptr_t> tags;
    GetModulTagsForTableIdent('U', 'J', tags);
    EXPECT_EQ(tags, Tags(expected, 'U', 'J'));
    EXPECT_EQ(HasModulTag(CoTableIdent::Create('W', 'A')), true);
    EXPECT_EQ(HasModulTag(CoTableIdent::Create('X', 'A')), false);
    // A null ident must be answered with false, not dereferenced.
    EXPECT_EQ(HasModulTag(nullptr), false);
}

}  // namespace
