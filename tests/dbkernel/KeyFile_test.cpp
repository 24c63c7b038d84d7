// Both key-file engines, through the dispatch, over a node cache in memory that checks the node
// access discipline.

#include "KeyFileTestCache.h"

#include "dbkernel/BTree.h"
#include "dbkernel/Keys.h"
#include "dbkernel/KyClass.h"
#include "dbkernel/KyXtend.h"
#include "dbkernel/OpSys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {


struct Type2 {
    static constexpr uint8_t kType = 2;
    static constexpr int kNodeHeader = 4, kChild = 2, kOverhead = 6;
    static constexpr const char* kCaption = "FatalError";
    static constexpr const char* kPrefix = "";
    static int MaxEntries(int keyLen) { return 2044 / (keyLen + 6); }
    static TNodeId Root(const uint8_t* h) { return U16(h + 6); }
    static TNodeId Child(const uint8_t* p) { return U16(p); }
    static void SetChild(uint8_t* p, TNodeId id) { uint16_t v = static_cast<uint16_t>(id); std::memcpy(p, &v, 2); }
};
struct Type3 {
    static constexpr uint8_t kType = 3;
    static constexpr int kNodeHeader = 6, kChild = 4, kOverhead = 8;
    static constexpr const char* kCaption = "Database Index Error";
    static constexpr const char* kPrefix = "x";
    static int MaxEntries(int keyLen) { return 2042 / (keyLen + 8); }
    static TNodeId Root(const uint8_t* h) { return I32(h + 15); }
    static TNodeId Child(const uint8_t* p) { return I32(p); }
    static void SetChild(uint8_t* p, TNodeId id) { SetI32(p, id); }
};

using Entry = std::pair<std::string, int32_t>;  // key bytes, record position

// "K1000" from ("K", 1000).
std::string Num(const char* prefix, int n) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%d", prefix, n);
    return buf;
}

Dbt_Key MakeKey(const std::string& text, int32_t recPos) {
    Dbt_Key k;
    k.lRecPos = recPos;
    std::memset(k.achKey, KeyFiller, sizeof k.achKey);
    std::memcpy(k.achKey, text.data(), std::min(text.size(), sizeof k.achKey));
    return k;
}

template <class T>
class KeyFileTest : public ::testing::Test {
protected:
    static constexpr TCacheSlot kSlot = 7;
    static constexpr int kKeyLen = 20;

    void SetUp() override {
        InstallMemoryNodeCache();
        MemoryKeyFiles()[kSlot] = &file;
        ASSERT_EQ(iKC_KeyFileInit(T::kType, kSlot, FlushTarget(), kKeyLen), 0);
    }
    void TearDown() override {
        MemoryKeyFiles()[kSlot] = nullptr;
    }

    std::string Text(const Entry& e) const { return e.first.substr(0, kKeyLen); }
    int Insert(const std::string& text, int32_t pos) {
        Dbt_Key k = MakeKey(text, pos);
        return iKC_KeyInsert(T::kType, kSlot, k);
    }
    int Delete(const std::string& text, int32_t pos) {
        Dbt_Key k = MakeKey(text, pos);
        return iKC_KeyDelete(T::kType, kSlot, k);
    }
    uint8_t* Header() { return file.Bytes(0); }
    TNodeId Root() { return T::Root(Header()); }

    // Every entry in order through first match and next; the walk back through last match and
    // previous must give the same entries.
    std::vector<Entry> WalkAll() {
        std::vector<Entry> forward, backward;
        Dbt_Key k = MakeKey("", 0);
        int r = iKC_KeyFirstMatch(T::kType, kSlot, k);
        while (r == 0) {
            forward.emplace_back(std::string(k.achKey, kKeyLen), k.lRecPos);
            r = iKC_KeyNext(T::kType, kSlot, k);
        }
        EXPECT_TRUE(r == kKeyNoMatch || r == kKeyEmptyTree) << r;
        k = MakeKey("", 0);
        r = iKC_KeyLastMatch(T::kType, kSlot, k);
        while (r == 0) {
            backward.emplace_back(std::string(k.achKey, kKeyLen), k.lRecPos);
            r = iKC_KeyPrev(T::kType, kSlot, k);
        }
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(forward, backward);
        EXPECT_EQ(file.HeldNodes(), 0);
        return forward;
    }

    // Checks the tree's shape from the raw nodes: order, fill between the minimum and MaxEntries
    // outside the root, all leaves at one depth. Returns the node ids of the tree.
    std::set<TNodeId> CheckShape(int minFill) {
        std::set<TNodeId> seen;
        int leafDepth = -1;
        std::vector<Entry> entries;
        if (Root() != 0) Visit(Root(), 0, true, minFill, leafDepth, seen, entries);
        EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            int c = std::memcmp(a.first.data(), b.first.data(), kKeyLen);
            return c < 0 || (c == 0 && a.second < b.second);
        }));
        return seen;
    }
    void Visit(TNodeId id, int depth, bool isRoot, int minFill, int& leafDepth, std::set<TNodeId>& seen,
               std::vector<Entry>& entries) {
        ASSERT_TRUE(seen.insert(id).second) << "node " << id << " twice";
        const uint8_t* n = file.Bytes(id);
        const int count = U16(n), entrySize = kKeyLen + T::kOverhead;
        ASSERT_LE(count, T::MaxEntries(kKeyLen));
        if (!isRoot) {
            EXPECT_GE(count, minFill) << "node " << id;
        }
        TNodeId first = T::Child(n + 2);
        if (first == 0) {
            if (leafDepth < 0) leafDepth = depth;
            EXPECT_EQ(depth, leafDepth);
        } else {
            Visit(first, depth + 1, false, minFill, leafDepth, seen, entries);
        }
        for (int i = 0; i < count; ++i) {
            const uint8_t* e = n + T::kNodeHeader + i * entrySize;
            entries.emplace_back(std::string(reinterpret_cast<const char*>(e + T::kOverhead), kKeyLen),
                                 I32(e + T::kChild));
            TNodeId child = T::Child(e);
            EXPECT_EQ(child == 0, first == 0);
            if (child != 0) Visit(child, depth + 1, false, minFill, leafDepth, seen, entries);
        }
    }

    // Node ids the file counts as in use: bitmap bits (type 2) or 1..LastNode less the free
    // chain (type 3).
    std::set<TNodeId> AllocatedNodes() {
        std::set<TNodeId> ids;
        const uint8_t* h = Header();
        if (T::kType == 2) {
            for (int i = 0; i < 2040; ++i)
                for (int j = 0; j < 8; ++j)
                    if (h[8 + i] & (1 << j)) ids.insert(i * 8 + j + 1);
        } else {
            for (TNodeId id = 1; id <= I32(h + 2); ++id) ids.insert(id);
            for (TNodeId id = I32(h + 6); id > 0; id = I32(file.Bytes(id) + 2)) {
                EXPECT_EQ(U16(file.Bytes(id)), 0);
                EXPECT_EQ(ids.erase(id), 1u) << "free node " << id << " twice";
            }
        }
        return ids;
    }
    TNodeId HighestAllocated() {
        auto ids = AllocatedNodes();
        return ids.empty() ? 0 : *ids.rbegin();
    }

    SavedNodeCache saved;
    MemoryKeyFile file;
};

using Engines = ::testing::Types<Type2, Type3>;
TYPED_TEST_SUITE(KeyFileTest, Engines);

TYPED_TEST(KeyFileTest, HeaderAndFirstNodeLayout) {
    using T = TypeParam;
    const uint8_t* h = this->Header();
    const int m = T::MaxEntries(20);
    if (T::kType == 2) {
        const uint8_t expected[] = {2, 20, uint8_t(m), 0, uint8_t(m / 2), 0, 0, 0};
        EXPECT_EQ(std::memcmp(h, expected, sizeof expected), 0);
        EXPECT_EQ(m, 78);
    } else {
        const uint8_t expected[] = {3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 20, uint8_t(m), 0, uint8_t(m / 2), 0, 0, 0, 0, 0};
        EXPECT_EQ(std::memcmp(h, expected, sizeof expected), 0);
        EXPECT_EQ(m, 72);
    }
    EXPECT_TRUE(std::all_of(h + (T::kType == 2 ? 8 : 19), h + 2048, [](uint8_t b) { return b == 0; }));

    ASSERT_EQ(this->Insert("ALPHA", 0x01020304), 0);
    EXPECT_EQ(this->Root(), 1);  // the first insertion creates the root through the grown path
    const uint8_t* n = this->file.Bytes(1);
    EXPECT_EQ(U16(n), 1);
    EXPECT_EQ(T::Child(n + 2), 0);
    const uint8_t* e = n + T::kNodeHeader;
    EXPECT_EQ(T::Child(e), 0);
    const uint8_t recPos[] = {0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::memcmp(e + T::kChild, recPos, 4), 0);
    EXPECT_EQ(std::memcmp(e + T::kOverhead, "ALPHA\4\4\4\4\4\4\4\4\4\4\4\4\4\4\4", 20), 0);
    if (T::kType == 2) EXPECT_EQ(h[8], 0x01);  // bit 0 of byte 0: node 1
    else EXPECT_EQ(I32(h + 2), 1);               // LastNode
    EXPECT_EQ(this->file.HeldNodes(), 0);
}

TYPED_TEST(KeyFileTest, SplitKeepsHalfLeftAndRaisesTheMiddle) {
    using T = TypeParam;
    const int m = T::MaxEntries(20), h = m / 2;
    for (int i = 0; i <= m; ++i) ASSERT_EQ(this->Insert(Num("K", 1000 + i), i), 0);
    // Leaf 1 split into 1 (left) and 2 (right); node 3 is the new root.
    EXPECT_EQ(this->Root(), 3);
    const uint8_t* root = this->file.Bytes(3);
    EXPECT_EQ(U16(root), 1);
    EXPECT_EQ(T::Child(root + 2), 1);
    EXPECT_EQ(T::Child(root + T::kNodeHeader), 2);
    EXPECT_EQ(U16(this->file.Bytes(1)), h);
    EXPECT_EQ(U16(this->file.Bytes(2)), m - h);
    // The middle entry is entry h + 1 of the m + 1 keys.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(root + T::kNodeHeader + T::kOverhead), 5),
              Num("K", 1000 + h));
    if (T::kType == 2) EXPECT_EQ(this->Header()[8], 0x07);
    else EXPECT_EQ(I32(this->Header() + 2), 3);
}

TYPED_TEST(KeyFileTest, DuplicatesMissingEntriesAndEmptyTree) {
    using T = TypeParam;
    Dbt_Key k = MakeKey("X", 1);
    EXPECT_EQ(iKC_KeyDelete(T::kType, this->kSlot, k), kKeyEmptyTree);
    EXPECT_EQ(iKC_KeyFirstMatch(T::kType, this->kSlot, k), kKeyEmptyTree);
    EXPECT_EQ(iKC_KeyNext(T::kType, this->kSlot, k), kKeyEmptyTree);
    int32_t count = -1;
    EXPECT_EQ(iKC_MatchesCount(T::kType, this->kSlot, "X", 1, true, count), kKeyEmptyTree);
    EXPECT_EQ(count, 0);

    ASSERT_EQ(this->Insert("SAME", 20), 0);
    ASSERT_EQ(this->Insert("SAME", -5), 0);  // record positions compare signed
    ASSERT_EQ(this->Insert("SAME", 7), 0);
    const int marks = this->file.writeMarks;
    EXPECT_EQ(this->Insert("SAME", 7), kKeyDuplicate);
    EXPECT_EQ(this->Delete("SAME", 8), kKeyNotFound);
    EXPECT_EQ(this->Delete("SAMF", 7), kKeyNotFound);
    EXPECT_EQ(this->file.writeMarks, marks);  // refusals change nothing
    auto all = this->WalkAll();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].second, -5);
    EXPECT_EQ(all[1].second, 7);
    EXPECT_EQ(all[2].second, 20);

    for (int32_t pos : {7, -5, 20}) EXPECT_EQ(this->Delete("SAME", pos), 0);
    EXPECT_EQ(this->Root(), 0);  // the last root is freed
    EXPECT_TRUE(this->AllocatedNodes().empty());
    EXPECT_EQ(this->Delete("SAME", 7), kKeyEmptyTree);
    EXPECT_EQ(this->file.HeldNodes(), 0);
    EXPECT_EQ(this->file.faults, 0);
}

TYPED_TEST(KeyFileTest, RandomInsertAndDeleteKeepOrderFillAndReuseNodes) {
    using T = TypeParam;
    const int minFill = OsMulDiv(static_cast<uint16_t>(T::MaxEntries(20)), 45, 100);
    std::mt19937 rng(4711);
    // 12000 keys, three record positions each; keys share prefixes so that wildcard groups span
    // many nodes.
    std::vector<Entry> all;
    for (int i = 0; i < 12000; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "G%d-%d", i % 40, 100000 + i * 7);
        std::string text = buf;
        text.resize(20, '\4');
        for (int32_t pos : {3 * i + 1, -i - 1, 1 << 20}) all.emplace_back(text, pos);
    }
    std::shuffle(all.begin(), all.end(), rng);
    for (const Entry& e : all) ASSERT_EQ(this->Insert(e.first, e.second), 0);
    std::vector<Entry> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(this->WalkAll(), sorted);
    std::set<TNodeId> tree = this->CheckShape(minFill);
    EXPECT_EQ(tree, this->AllocatedNodes());
    const TNodeId peak = this->HighestAllocated();

    // Delete two thirds in another random order.
    std::shuffle(all.begin(), all.end(), rng);
    const size_t keep = all.size() / 3;
    for (size_t i = keep; i < all.size(); ++i) ASSERT_EQ(this->Delete(all[i].first, all[i].second), 0) << i;
    std::vector<Entry> rest(all.begin(), all.begin() + keep);
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(this->WalkAll(), rest);
    tree = this->CheckShape(minFill);
    EXPECT_EQ(tree, this->AllocatedNodes());  // freed nodes are free again, none lost
    EXPECT_LT(tree.size(), static_cast<size_t>(peak) / 2);

    // Insert them again: freed nodes are taken before the file grows.
    for (size_t i = keep; i < all.size(); ++i) ASSERT_EQ(this->Insert(all[i].first, all[i].second), 0);
    EXPECT_EQ(this->WalkAll(), sorted);
    EXPECT_EQ(this->CheckShape(minFill), this->AllocatedNodes());
    EXPECT_LE(this->HighestAllocated(), peak + peak / 5);

    for (const Entry& e : all) ASSERT_EQ(this->Delete(e.first, e.second), 0);
    EXPECT_EQ(this->Root(), 0);
    EXPECT_TRUE(this->AllocatedNodes().empty());
    EXPECT_EQ(this->file.HeldNodes(), 0);
    EXPECT_EQ(this->file.faults, 0);
}

// Prefix searches order key bytes as unsigned: keys that begin with a byte above 0x7F lie behind
// the free-space entries ('~'), whatever the prefix length.
TYPED_TEST(KeyFileTest, PrefixSearchesOrderKeyBytesAboveTheAsciiRange) {
    using T = TypeParam;
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(this->Insert(Num("\xE4", 500 + i), i), 0);
        ASSERT_EQ(this->Insert(Num("B", 500 + i), i), 0);
    }
    ASSERT_EQ(this->Insert("~          12", 80), 0);
    ASSERT_EQ(this->Insert("~          40", 160), 0);
    struct Case {
        std::string prefix;
        bool last;
        std::string found;
    };
    const Case cases[] = {
        {"~", true, "~          40"}, {"~", false, "~          12"}, {"\xE4", false, "\xE4" "500"},
        {"\xE4", true, "\xE4" "699"},  {"\xE4" "6", false, "\xE4" "600"}, {"B", true, "B699"},
        {"", true, "\xE4" "699"},       {"", false, "B500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix + (c.last ? " last" : " first"));
        Dbt_Key k = MakeKey(c.prefix, 0);
        ASSERT_EQ(c.last ? iKC_KeyLastMatch(T::kType, this->kSlot, k) : iKC_KeyFirstMatch(T::kType, this->kSlot, k), 0);
        EXPECT_EQ(std::string(k.achKey, c.found.size()), c.found);
    }
    Dbt_Key k = MakeKey("\xE5", 0);
    EXPECT_EQ(iKC_KeyLastMatch(T::kType, this->kSlot, k), kKeyNoMatch);
}

TYPED_TEST(KeyFileTest, WildcardSearchesAcrossNodeBoundaries) {
    using T = TypeParam;
    // Groups AA.., AB.., AC.. of 300 keys each: every group spans several nodes.
    for (char g : {'A', 'B', 'C'})
        for (int i = 0; i < 300; ++i)
            for (int32_t pos : {2 * i + 1, 2 * i}) {
                const char prefix[] = {'A', g, 0};
                ASSERT_EQ(this->Insert(Num(prefix, 500 + i), pos), 0);
            }
    ASSERT_EQ(this->Insert("~          12", 80), 0);  // free-space entries
    ASSERT_EQ(this->Insert("~          40", 160), 0);
    const TCacheSlot slot = this->kSlot;

    Dbt_Key k = MakeKey("AB", 0);  // trailing #4: any value
    ASSERT_EQ(iKC_KeyFirstMatch(T::kType, slot, k), 0);
    EXPECT_EQ(std::string(k.achKey, 5), "AB500");
    EXPECT_EQ(k.lRecPos, 0);  // the smallest record position of the key
    EXPECT_EQ(k.achKey[20], '\4');  // bytes after KeyLen keep their content
    k = MakeKey("AB", 0);
    ASSERT_EQ(iKC_KeyLastMatch(T::kType, slot, k), 0);
    EXPECT_EQ(std::string(k.achKey, 5), "AB799");
    EXPECT_EQ(k.lRecPos, 599);
    ASSERT_EQ(iKC_KeyNext(T::kType, slot, k), 0);  // over into the next group
    EXPECT_EQ(std::string(k.achKey, 5), "AC500");
    ASSERT_EQ(iKC_KeyPrev(T::kType, slot, k), 0);
    EXPECT_EQ(std::string(k.achKey, 5), "AB799");

    k = MakeKey("AD", 0);
    Dbt_Key before = k;
    EXPECT_EQ(iKC_KeyFirstMatch(T::kType, slot, k), kKeyNoMatch);
    EXPECT_EQ(std::memcmp(&k, &before, sizeof k), 0);
    k = MakeKey("", 0);
    ASSERT_EQ(iKC_KeyFirstMatch(T::kType, slot, k), 0);  // all #4: the smallest entry
    EXPECT_EQ(std::string(k.achKey, 5), "AA500");
    before = k;
    EXPECT_EQ(iKC_KeyPrev(T::kType, slot, k), kKeyNoMatch);
    EXPECT_EQ(std::memcmp(&k, &before, sizeof k), 0);
    k = MakeKey("", 0);
    ASSERT_EQ(iKC_KeyLastMatch(T::kType, slot, k), 0);
    EXPECT_EQ(std::string(k.achKey, 13), "~          40");
    EXPECT_EQ(iKC_KeyNext(T::kType, slot, k), kKeyNoMatch);
    k = MakeKey("AB600", 3);  // in the tree with another record position
    EXPECT_EQ(iKC_KeyNext(T::kType, slot, k), kKeyNoMatch);

    int32_t count = 0;
    EXPECT_EQ(iKC_MatchesCount(T::kType, slot, "AB", 2, true, count), 0);
    EXPECT_EQ(count, 600);
    EXPECT_EQ(iKC_MatchesCount(T::kType, slot, "AB6", 3, true, count), 0);
    EXPECT_EQ(count, 200);
    EXPECT_EQ(iKC_MatchesCount(T::kType, slot, "~", 1, false, count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(iKC_MatchesCount(T::kType, slot, "~", 1, true, count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(iKC_MatchesCount(T::kType, slot, "", 0, false, count), 0);
    EXPECT_EQ(count, 1800);
    // The entries a count counts, each handed out with its record position, in key order: both
    // entries of each key, no free-space entry.
    const auto handed = [&](const char* key, uint16_t len) {
        std::vector<Entry> entries;
        EXPECT_EQ(iKC_MatchingKeys(T::kType, slot, key, len,
                                   [&](const char* text, int length, int32_t pos) {
                                       entries.emplace_back(std::string(text, static_cast<size_t>(length)), pos);
                                   }),
                  0);
        return entries;
    };
    std::vector<Entry> expected;
    for (int i = 290; i < 300; ++i)
        for (int32_t pos : {2 * i, 2 * i + 1})
            expected.emplace_back(Num("AC", 500 + i) + std::string(this->kKeyLen - 5, KeyFiller), pos);
    EXPECT_EQ(handed("AC79", 4), expected);
    const std::vector<Entry> all = handed("", 0);
    EXPECT_EQ(all.size(), 1800u);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    EXPECT_EQ(handed("~", 1), std::vector<Entry>{});

    TRecPosList list{-1};
    if (T::kType == 3) {
        EXPECT_EQ(iKC_SequenceNumbers(T::kType, slot, "AC79", 4, true, list), 0);
        std::vector<intptr_t> expected{-1};
        for (int i = 290; i < 300; ++i) expected.insert(expected.end(), {intptr_t(2 * i), intptr_t(2 * i + 1)});
        EXPECT_EQ(list, expected);
    } else {
        EXPECT_EQ(iKC_SequenceNumbers(T::kType, slot, "AC79", 4, true, list), kKeyUnknownType);
        EXPECT_EQ(list, TRecPosList{-1});
    }

    char found[92];
    EXPECT_EQ(iKC_KeyMatchEx(T::kType, slot, "AC7", 3, 401, found), 0);
    EXPECT_EQ(std::string(found), "AC700" + std::string(15, '\4'));
    EXPECT_EQ(iKC_KeyMatchEx(T::kType, slot, "AC7", 3, 12345, found), 0);
    EXPECT_STREQ(found, "");
    EXPECT_EQ(this->file.HeldNodes(), 0);
    EXPECT_EQ(this->file.faults, 0);
}

// A #0 is a byte of a key like any other: walks step over keys that hold one in either direction,
// a prefix search takes it as part of the prefix, and the exact match hands out the key whole.
TYPED_TEST(KeyFileTest, KeysHoldingNulAreWalkedSearchedAndHandedOutWhole) {
    using T = TypeParam;
    // Three lines of 100 owners over several nodes; every third owner's kind is #0.
    const auto key = [](int owner, int line) {
        std::string k = Num("T1", 10000 + owner);
        k += owner % 3 == 0 ? '\0' : 'K';
        return k + Num("", 10 + line);
    };
    std::vector<Entry> stored;
    for (int owner = 0; owner < 100; ++owner)
        for (int line = 0; line < 3; ++line) {
            const int32_t pos = 100 * owner + line;
            ASSERT_EQ(this->Insert(key(owner, line), pos), 0);
            stored.emplace_back(std::string(MakeKey(key(owner, line), pos).achKey, this->kKeyLen), pos);
        }
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(this->WalkAll(), stored);

    const TCacheSlot slot = this->kSlot;
    for (const Entry& e : stored) {
        char found[92];
        std::memset(found, 'x', sizeof found);
        ASSERT_EQ(iKC_KeyMatchEx(T::kType, slot, "T1", 2, e.second, found), 0);
        EXPECT_EQ(std::string(found, this->kKeyLen), e.first) << e.second;
        EXPECT_EQ(found[this->kKeyLen], '\0');
    }
    Dbt_Key k = MakeKey(key(42, 0).substr(0, 8), 0);  // owner 42, kind #0, any line
    ASSERT_EQ(iKC_KeyFirstMatch(T::kType, slot, k), 0);
    EXPECT_EQ(k.lRecPos, 4200);
    k = MakeKey(key(42, 0).substr(0, 8), 0);
    ASSERT_EQ(iKC_KeyLastMatch(T::kType, slot, k), 0);
    EXPECT_EQ(k.lRecPos, 4202);
    ASSERT_EQ(iKC_KeyNext(T::kType, slot, k), 0);
    EXPECT_EQ(k.lRecPos, 4300);
    EXPECT_EQ(this->file.HeldNodes(), 0);
}

TYPED_TEST(KeyFileTest, NodeExhaustionAndNearlyFull) {
    using T = TypeParam;
    uint8_t* h = this->Header();
    if (T::kType == 2) {
        std::memset(h + 8, 0xFF, 2032);  // nodes up to 16256 taken
    } else {
        SetI32(h + 2, 1046526);  // LastNode
    }
    EXPECT_EQ(this->Insert("FIRST", 1), kKeyNearlyFull);  // inserted all the same
    EXPECT_EQ(this->WalkAll().size(), 1u);
    EXPECT_EQ(this->Insert("SECOND", 1), 0);  // no new node needed
    if (T::kType == 2) std::memset(h + 8, 0xFF, 2040);
    else SetI32(h + 2, 1048574);
    // A split needs a node and none is left: 4226, and the root stays what it was.
    const TNodeId root = this->Root();
    int r = 0;
    for (int i = 0; r == 0 && i < 200; ++i) r = this->Insert(Num("K", 1000 + i), i);
    EXPECT_EQ(r, kKeyNoFreeNode);
    EXPECT_EQ(this->Root(), root);
    EXPECT_EQ(this->file.HeldNodes(), 0);
}

TYPED_TEST(KeyFileTest, KeyLengthBoundsAndUnknownTypes) {
    using T = TypeParam;
    MemoryKeyFile other;
    MemoryKeyFiles()[9] = &other;
    EXPECT_EQ(iKC_KeyFileInit(T::kType, 9, -1, 11), -kKeyBadKeyLen);
    EXPECT_EQ(iKC_KeyFileInit(T::kType, 9, -1, 91), -kKeyBadKeyLen);
    EXPECT_TRUE(other.nodes.empty());  // node 0 not even requested
    MemoryKeyFiles()[9] = nullptr;
    Dbt_Key k = MakeKey("A", 1);
    for (uint8_t type : {0, 1, 4}) {
        EXPECT_EQ(iKC_KeyInsert(type, this->kSlot, k), kKeyUnknownType);
        EXPECT_EQ(iKC_KeyFirstMatch(type, this->kSlot, k), kKeyUnknownType);
        EXPECT_EQ(iKC_KeyFileInit(type, this->kSlot, -1, 20), kKeyUnknownType);
    }
    EXPECT_EQ(this->file.writeMarks, 1);  // only the header of SetUp
    uint8_t type = 0;
    EXPECT_EQ(iKC_KeyFileVersion(this->kSlot, type), 0);
    EXPECT_EQ(type, T::kType);
    for (uint8_t bad : {1, 4}) {
        this->Header()[0] = bad;
        EXPECT_EQ(iKC_KeyFileVersion(this->kSlot, type), kKeyDamaged);
        EXPECT_EQ(iKC_KeyInsert(T::kType, this->kSlot, k), kKeyDamaged);
    }
    EXPECT_EQ(this->file.HeldNodes(), 0);
}

TYPED_TEST(KeyFileTest, DamagedNodesStopOrEndWithoutWriting) {
    using T = TypeParam;
    for (int i = 0; i < 400; ++i) ASSERT_EQ(this->Insert(Num("K", 1000 + i), i), 0);
    const TNodeId root = this->Root();
    uint8_t* rootNode = this->file.Bytes(root);
    const int marks = this->file.writeMarks;

    // An entry count larger than fits: 4231, nothing written, every node given back.
    const uint16_t savedCount = U16(rootNode);
    uint16_t tooMany = static_cast<uint16_t>(T::MaxEntries(20) + 1);
    std::memcpy(rootNode, &tooMany, 2);
    Dbt_Key k = MakeKey("K1200", 200);
    EXPECT_EQ(iKC_KeyInsert(T::kType, this->kSlot, k), kKeyDamaged);
    EXPECT_EQ(iKC_KeyDelete(T::kType, this->kSlot, k), kKeyDamaged);
    EXPECT_EQ(iKC_KeyFirstMatch(T::kType, this->kSlot, k), kKeyDamaged);
    EXPECT_EQ(this->file.writeMarks, marks);
    EXPECT_EQ(this->file.HeldNodes(), 0);
    std::memcpy(rootNode, &savedCount, 2);

    // A child id the file cannot hold: the fatal box with the engine's caption and checkpoint.
    ThrowingFatalHandler fatal;
    T::SetChild(rootNode + 2, T::kType == 2 ? 16321 : 5000);
    k = MakeKey("K0000", 0);  // below every key: descends through FirstChild
    try {
        iKC_KeyInsert(T::kType, this->kSlot, k);
        FAIL() << "no fatal error";
    } catch (const FatalSeen& seen) {
        EXPECT_EQ(seen.caption, T::kCaption);
        EXPECT_EQ(seen.text, std::string(T::kPrefix) + "GetNodeId");
    }
    EXPECT_EQ(this->file.writeMarks, marks);

    // A cycle of child ids ends the same way instead of descending forever.
    T::SetChild(rootNode + 2, root);
    k = MakeKey("K0000", 0);
    EXPECT_THROW(iKC_KeyFirstMatch(T::kType, this->kSlot, k), FatalSeen);
    EXPECT_EQ(this->file.writeMarks, marks);
}

// The read-through of a key file that maintenance asks for before it walks one: 0 for a whole tree
// (an empty one too), 4231 for each damage that a walk would meet as an error, as the fatal box or
// as entries it cannot reach. It shows no box, writes nothing and gives every node back.
TYPED_TEST(KeyFileTest, ReadThroughFindsWhatAWalkWouldMeetWithoutTheFatalBox) {
    using T = TypeParam;
    const int entrySize = this->kKeyLen + T::kOverhead;
    EXPECT_EQ(iKC_KeyFileCheck(T::kType, this->kSlot), 0);  // no root yet
    for (int i = 0; i < 400; ++i) ASSERT_EQ(this->Insert(Num("K", 1000 + i), i), 0);
    for (int i = 0; i < 400; i += 3) ASSERT_EQ(this->Delete(Num("K", 1000 + i), i), 0);
    EXPECT_EQ(iKC_KeyFileCheck(T::kType, this->kSlot), 0);
    const TNodeId root = this->Root();
    TNodeId leaf = root;
    while (T::Child(this->file.Bytes(leaf) + 2) != 0) leaf = T::Child(this->file.Bytes(leaf) + 2);
    ASSERT_NE(leaf, root);
    ASSERT_GE(U16(this->file.Bytes(leaf)), 2);
    const auto entry = [&](TNodeId id, int i) { return this->file.Bytes(id) + T::kNodeHeader + (i - 1) * entrySize; };
    // A node id that no node of the file has: for type 3 one more than the file hands out.
    const TNodeId missing = T::kType == 2 ? 16000 : I32(this->Header() + 2) + 1;
    struct Case {
        const char* what;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"an entry count beyond MaxEntries",
         [&] {
             const uint16_t tooMany = static_cast<uint16_t>(T::MaxEntries(this->kKeyLen) + 1);
             std::memcpy(this->file.Bytes(leaf), &tooMany, 2);
         }},
        {"a child id the file cannot hold", [&] { T::SetChild(this->file.Bytes(root) + 2, T::kType == 2 ? 16321 : 5000); }},
        {"a child the file does not hold",
         [&] {
             if (T::kType == 3) SetI32(this->Header() + 2, missing);  // LastNode
             T::SetChild(this->file.Bytes(root) + 2, missing);
         }},
        {"a cycle of child ids", [&] { T::SetChild(this->file.Bytes(root) + 2, root); }},
        {"a node reached twice", [&] { T::SetChild(entry(root, 1), T::Child(this->file.Bytes(root) + 2)); }},
        {"a child id in a leaf", [&] { T::SetChild(entry(leaf, 1), root); }},
        {"two entries out of order",
         [&] {
             std::vector<uint8_t> first(entry(leaf, 1), entry(leaf, 1) + entrySize);
             std::memcpy(entry(leaf, 1), entry(leaf, 2), static_cast<size_t>(entrySize));
             std::memcpy(entry(leaf, 2), first.data(), first.size());
         }},
        {"an entry twice", [&] { std::memcpy(entry(leaf, 2), entry(leaf, 1), static_cast<size_t>(entrySize)); }},
    };
    std::map<TNodeId, std::array<uint8_t, kNodeSize>> whole;
    for (const auto& [id, node] : this->file.nodes) whole[id] = node->bytes;
    const int marks = this->file.writeMarks;
    ThrowingFatalHandler fatal;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        EXPECT_EQ(iKC_KeyFileCheck(T::kType, this->kSlot), kKeyDamaged);
        EXPECT_EQ(this->file.writeMarks, marks);
        EXPECT_EQ(this->file.HeldNodes(), 0);
        for (const auto& [id, bytes] : whole) this->file.nodes.at(id)->bytes = bytes;
        EXPECT_EQ(iKC_KeyFileCheck(T::kType, this->kSlot), 0);
    }
}

// Node reads through the memory cache, cut off (as a failed read) past a bound, so that a walk
// running away over a damaged file ends the test instead of hanging it.
struct CountedReads {
    static constexpr int kBound = 100000;
    static inline int reads = 0;
    static inline TCacheNodeProc read = nullptr;
    CountedReads() {
        reads = 0;
        read = CacheReadNode;
        CacheReadNode = [](TCacheSlot slot, TNodeId id, uint8_t*& buffer) {
            return ++reads > kBound ? kCacheIoError : read(slot, id, buffer);
        };
    }
    ~CountedReads() { CacheReadNode = read; }
};

// A damaged node must not keep a walk on the spot: a step of next or previous moves strictly on
// or fails (4231 where it meets the damage).
TYPED_TEST(KeyFileTest, StepsOverDamagedLeavesMoveOnOrStop) {
    using T = TypeParam;
    const int entrySize = this->kKeyLen + T::kOverhead;
    struct Case {
        const char* name;
        bool backward;
        void (*damage)(uint8_t* leaf, int entrySize);
    };
    auto allEqual = [](uint8_t* leaf, int size) {
        for (int i = 1; i < U16(leaf); ++i) std::memcpy(leaf + T::kNodeHeader + i * size, leaf + T::kNodeHeader, size);
    };
    const Case cases[] = {
        {"a leaf of equal entries", false, allEqual},
        {"a leaf of equal entries, walked back", true, allEqual},
        {"entries zeroed under their count", false,
         [](uint8_t* leaf, int size) { std::memset(leaf + T::kNodeHeader, 0, size_t(U16(leaf)) * size); }},
        {"entries zeroed under their count, walked back", true,
         [](uint8_t* leaf, int size) { std::memset(leaf + T::kNodeHeader, 0, size_t(U16(leaf)) * size); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        this->file.nodes.clear();
        ASSERT_EQ(iKC_KeyFileInit(T::kType, this->kSlot, FlushTarget(), this->kKeyLen), 0);
        const int n = 300;
        for (int i = 0; i < n; ++i) ASSERT_EQ(this->Insert(Num("K", 1000 + i), i), 0);
        // The leftmost leaf (the rightmost one when walked back) is damaged.
        TNodeId id = this->Root();
        for (;;) {
            const uint8_t* node = this->file.Bytes(id);
            const TNodeId next = c.backward ? T::Child(node + T::kNodeHeader + (U16(node) - 1) * entrySize)
                                            : T::Child(node + 2);
            if (next == 0) break;
            id = next;
        }
        c.damage(this->file.Bytes(id), entrySize);

        Dbt_Key k = MakeKey("", 0);
        int r = c.backward ? iKC_KeyLastMatch(T::kType, this->kSlot, k) : iKC_KeyFirstMatch(T::kType, this->kSlot, k);
        int steps = 0;
        for (; r == 0 && steps <= 2 * n; ++steps) {
            const Dbt_Key before = k;
            r = c.backward ? iKC_KeyPrev(T::kType, this->kSlot, k) : iKC_KeyNext(T::kType, this->kSlot, k);
            if (r == 0) ASSERT_NE(std::memcmp(&before, &k, sizeof k), 0) << "the same entry came back";
            else EXPECT_EQ(std::memcmp(&before, &k, sizeof k), 0) << "a refused step changed the key";
        }
        // Stopped: at the damage, or (walking back from an entry out of place) as not found.
        EXPECT_TRUE(r == kKeyDamaged || r == kKeyNoMatch) << r;
        EXPECT_LE(steps, n);
        EXPECT_EQ(this->file.HeldNodes(), 0);
    }
}

// Child ids that all point to the next node make a chain that looks like a tree of MaxEntries + 1
// subtrees on every level. Counting and exact matching read each node once and find the damage.
TYPED_TEST(KeyFileTest, CountsOverChildIdsThatMeetReadEachNodeOnce) {
    using T = TypeParam;
    const int entrySize = this->kKeyLen + T::kOverhead, m = T::MaxEntries(this->kKeyLen), levels = 5;
    uint8_t* h = this->Header();
    if (T::kType == 3) SetI32(h + 2, levels);  // LastNode
    for (TNodeId id = 1; id <= levels; ++id) {
        uint8_t* node = nullptr;
        ASSERT_EQ(CacheNewNode(this->kSlot, id, node), 0);
        const uint16_t count = static_cast<uint16_t>(m);
        std::memcpy(node, &count, 2);
        const TNodeId child = id < levels ? id + 1 : 0;
        T::SetChild(node + 2, child);
        for (int i = 0; i < m; ++i) {
            uint8_t* e = node + T::kNodeHeader + i * entrySize;
            T::SetChild(e, child);
            SetI32(e + T::kChild, 1);
            std::memset(e + T::kOverhead, 'A', this->kKeyLen);
        }
        ASSERT_EQ(CacheReleaseNode(this->kSlot, id), 0);
    }
    if (T::kType == 2) h[6] = 1, h[7] = 0;
    else SetI32(h + 15, 1);

    CountedReads counted;
    int32_t count = -1;
    EXPECT_EQ(iKC_MatchesCount(T::kType, this->kSlot, "A", 1, true, count), kKeyDamaged);
    EXPECT_LE(counted.reads, levels + 2);
    counted.reads = 0;
    char found[96] = "unchanged";
    EXPECT_EQ(iKC_KeyMatchEx(T::kType, this->kSlot, "A", 1, 2, found), kKeyDamaged);  // position 2: none
    EXPECT_LE(counted.reads, levels + 2);
    EXPECT_EQ(this->file.HeldNodes(), 0);
}

TEST(KeyFile3, FreedNodesAreReusedLastFreedFirst) {
    SavedNodeCache saved;
    InstallMemoryNodeCache();
    MemoryKeyFile file;
    MemoryKeyFiles()[5] = &file;
    ASSERT_EQ(xKeyFileInit(5, FlushTarget(), 90), 0);  // 20 entries a node: merges come early
    auto insert = [](int i) {
        Dbt_Key k = MakeKey(Num("N", 10000 + i), i);
        return xKeyInsert(5, k);
    };
    auto erase = [](int i) {
        Dbt_Key k = MakeKey(Num("N", 10000 + i), i);
        return xKeyDelete(5, k);
    };
    for (int i = 0; i < 200; ++i) ASSERT_EQ(insert(i), 0);
    const int32_t last = I32(file.Bytes(0) + 2);
    EXPECT_EQ(I32(file.Bytes(0) + 6), 0);  // empty free chain
    int i = 0;
    while (I32(file.Bytes(0) + 6) == 0) ASSERT_EQ(erase(i++), 0);
    const int32_t head = I32(file.Bytes(0) + 6);
    EXPECT_EQ(U16(file.Bytes(head)), 0);                      // freed: no entries
    EXPECT_EQ(I32(file.Bytes(head) + 2), 0);                  // end of the chain
    while (I32(file.Bytes(head) + 2) == 0 && I32(file.Bytes(0) + 6) == head) ASSERT_EQ(erase(i++), 0);
    const int32_t second = I32(file.Bytes(0) + 6);
    ASSERT_NE(second, head);
    EXPECT_EQ(I32(file.Bytes(second) + 2), head);             // the newest freed node heads the chain
    // Reinsert until two nodes were needed: second comes back first, then head.
    int j = i;
    while (I32(file.Bytes(0) + 6) == second) ASSERT_EQ(insert(--j), 0);
    EXPECT_EQ(I32(file.Bytes(0) + 6), head);
    EXPECT_EQ(I32(file.Bytes(0) + 2), last);                  // the file did not grow
    EXPECT_EQ(file.HeldNodes(), 0);
    MemoryKeyFiles()[5] = nullptr;
}

TEST(KeyFile3, FatalHaltOffShowsTheBoxAndGoesOn) {
    SavedNodeCache saved;
    InstallMemoryNodeCache();
    MemoryKeyFile file;
    MemoryKeyFiles()[5] = &file;
    ASSERT_EQ(xKeyFileInit(5, FlushTarget(), 12), 0);
    for (int i = 0; i < 300; ++i) {
        Dbt_Key k = MakeKey(Num("Q", 1000 + i), i);
        ASSERT_EQ(xKeyInsert(5, k), 0);
    }
    const int32_t root = I32(file.Bytes(0) + 15);
    SetI32(file.Bytes(root) + 2, 999999);  // FirstChild out of range
    std::vector<std::string> boxes;
    auto previousBox = SetKernelMessageBoxHandler([&](const std::string& text, const std::string& caption, unsigned) {
        boxes.push_back(caption + ":" + text);
        return kIdOk;
    });
    ThrowingFatalHandler fatal;
    EXPECT_TRUE(xSetFatalHalt(false));
    Dbt_Key k = MakeKey("", 0);
    // The box, then the search goes on as if the damaged child were empty: the smallest entry of
    // the root is the answer.
    EXPECT_EQ(iKX_KeyFirstMatch(5, k), 0);
    EXPECT_EQ(boxes, std::vector<std::string>{"Database Index Error:xGetNodeId"});
    EXPECT_FALSE(xSetFatalHalt(true));
    EXPECT_THROW(iKX_KeyFirstMatch(5, k), FatalSeen);
    SetKernelMessageBoxHandler(previousBox);
    MemoryKeyFiles()[5] = nullptr;
}

// The significant length of a search key: trailing filler goes, filler inside the key and any
// byte beyond KeyLen stay out of it, whether the filler ends on an eight-byte boundary or not.
TEST(KeyFileSearch, SignificantLengthDropsOnlyTrailingFillerWithinKeyLen) {
    struct Case {
        const char* what;
        int textLen, keyLen, expected;
        int fillerAt = -1;  // a filler byte inside the text
    };
    const Case cases[] = {
        {"all filler", 0, 90, 0},
        {"one byte", 1, 90, 1},
        {"seven bytes", 7, 90, 7},
        {"eight bytes", 8, 90, 8},
        {"nine bytes", 9, 90, 9},
        {"text to the end", 20, 20, 20},
        {"text beyond KeyLen", 30, 20, 20},
        {"filler inside the text stays", 17, 40, 17, 8},
        {"filler right before the text end", 16, 24, 16, 14},
        {"keyLen below eight", 3, 5, 3},
        {"short key, all filler", 0, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char key[kKeyTextSize + 1];
        std::memset(key, KeyFiller, sizeof key);
        for (int i = 0; i < c.textLen; ++i) key[i] = static_cast<char>('A' + i % 26);
        if (c.fillerAt >= 0) key[c.fillerAt] = KeyFiller;
        EXPECT_EQ(btree::SignificantKeyLength(key, c.keyLen), c.expected);
    }
}

}  // namespace
