// The forms of a key: every stored key is handed out in a form of its own, and that form given back
// means that stored key; a caller's search key stays a search.

#include "foundation/KeyForms.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// A key of four places: a one-character field with a default (place 0, #4 while unset), a
// one-character field whose #0 is its own value (place 1) and a two-digit number (places 2, 3).
constexpr size_t kWidth = 4;
bool Own(size_t at) { return at == 1; }

const std::string N("\0", 1);
const std::string F("\x04", 1);

TEST(KeyForms, EveryStoredKeyIsHandedOutInAFormOfItsOwnThatNamesItAgain) {
    // Ordinary keys, and keys of older files whose field with a default holds #0, among them the
    // sibling pairs that differ only in #0 against #4 there.
    const std::vector<std::string> stored{
        "AB12",     F + "B12",     N + "B12",      // set; unset; older: the pair the mark confuses
        "A" + N + "12", F + N + "12", N + N + "12",  // the own #0 of place 1
        "AB" + F + F, F + "B" + F + F, N + "B" + F + F,  // the number unset too
        F + N + F + F, N + N + F + F,
        F + "B" + N + "1", F + "B" + F + "1",          // older with a #4 before its #0: marked
    };
    std::set<std::string> handed;
    for (const std::string& key : stored) {
        SCOPED_TRACE(::testing::PrintToString(key));
        const std::string out = HandedOutKey(key, Own);
        EXPECT_TRUE(handed.insert(out).second) << "handed out twice: " << ::testing::PrintToString(out);
        EXPECT_EQ(out.size(), HandedOutLonger(key, Own) ? kWidth + 1 : kWidth);
        EXPECT_NE(out.front(), '\x04');
        const TKeyMeaning meaning = KeyMeaningOf(out, kWidth, Own);
        // A key without #0 in any form is a caller's own: searched as it stands.
        if (out.find('\0') == std::string::npos) {
            EXPECT_EQ(meaning.Kind, TKeyMeaning::Search);
            continue;
        }
        EXPECT_EQ(meaning.Kind, TKeyMeaning::Row);
        EXPECT_EQ(meaning.Stored, key);
        EXPECT_EQ(StoredKeyOf(out, kWidth, Own), key);
    }
}

TEST(KeyForms, CallersKeysStaySearches) {
    struct Case {
        std::string key;
        TKeyMeaning::TKind kind;
    };
    const std::vector<Case> cases{
        {N + "B1", TKeyMeaning::Search},              // shorter than the index
        {F + "B12", TKeyMeaning::Search},             // a caller's wildcard
        {F + "B" + N + "1", TKeyMeaning::Search},     // a #4 before a field's #0
        {"AB12" + N, TKeyMeaning::Search},            // one longer, but no field's #0 in it
        {"AB12" + F, TKeyMeaning::Search},            // one longer, without #0
        {N + "B12" + N, TKeyMeaning::Row},            // an older key handed out
    };
    for (const Case& c : cases) EXPECT_EQ(KeyMeaningOf(c.key, kWidth, Own).Kind, c.kind) << ::testing::PrintToString(c.key);
}

TEST(KeyForms, AWildcardIsSoughtUpToItsFirstFillerAndARowsKeyAsStored) {
    for (const TKeySearch search : {TKeySearch::Wildcard, TKeySearch::Prefix, TKeySearch::Exact}) {
        std::string key = "A" + F + "1" + N + "2";
        SoughtKey(key.data(), key.size(), search);
        EXPECT_EQ(key, search == TKeySearch::Wildcard ? "A" + F + F + F + F : "A" + F + "1" + N + "2");
    }
}

}  // namespace
