// Exact node contents after splits, borrowing and merging, the bitmap's bit order and the
// nearly-full boundaries of both key-file engines, read from the raw nodes.

#include "KeyFileTestCache.h"

#include "dbkernel/KyClass.h"
#include "dbkernel/OpSys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {


struct Layout {
    uint8_t type;
    int nodeHeader, overhead, rootOfs;
    int MaxEntries(int keyLen) const { return ((type == 2 ? 2044 : 2042) / (keyLen + overhead)); }
    int32_t Root(const uint8_t* h) const { return type == 2 ? U16(h + rootOfs) : I32(h + rootOfs); }
};
constexpr Layout kType2{2, 4, 6, 6};
constexpr Layout kType3{3, 6, 8, 15};

class Fixture {
public:
    static constexpr TCacheSlot kSlot = 11;
    Fixture(const Layout& layout, int keyLen) : l(layout), keyLen(keyLen) {
        InstallMemoryNodeCache();
        MemoryKeyFiles()[kSlot] = &file;
        EXPECT_EQ(iKC_KeyFileInit(l.type, kSlot, FlushTarget(), static_cast<uint8_t>(keyLen)), 0);
    }
    ~Fixture() { MemoryKeyFiles()[kSlot] = nullptr; }

    static Dbt_Key Key(int n) {
        Dbt_Key k;
        k.lRecPos = n;
        std::memset(k.achKey, KeyFiller, sizeof k.achKey);
        char text[16];
        std::snprintf(text, sizeof text, "K%06d", n);
        std::memcpy(k.achKey, text, 7);
        return k;
    }
    int Insert(int n) {
        Dbt_Key k = Key(n);
        return iKC_KeyInsert(l.type, kSlot, k);
    }
    int Delete(int n) {
        Dbt_Key k = Key(n);
        return iKC_KeyDelete(l.type, kSlot, k);
    }
    uint8_t* Node(int32_t id) { return file.Bytes(id); }
    int Count(int32_t id) { return U16(Node(id)); }
    int32_t Root() { return l.Root(Node(0)); }
    // The record positions of a node's entries (each key carries its number as position).
    std::vector<int> Numbers(int32_t id) {
        std::vector<int> out;
        const uint8_t* e = Node(id) + l.nodeHeader;
        for (int i = 0; i < Count(id); ++i, e += keyLen + l.overhead) out.push_back(I32(e + l.overhead - 4));
        return out;
    }

    SavedNodeCache saved;
    MemoryKeyFile file;
    Layout l;
    int keyLen;
};

std::vector<int> Range(int from, int to, int step = 1) {
    std::vector<int> v;
    for (int i = from; i <= to; i += step) v.push_back(i);
    return v;
}

class KeyFileConformance : public ::testing::TestWithParam<Layout> {};

}  // namespace

// A full leaf of M entries and one more key inserted after entry r: the left node keeps the first
// h = M div 2 of the M + 1 keys, entry h + 1 rises into the new root, the right node gets the rest.
TEST_P(KeyFileConformance, SplitPointsForEveryInsertPosition) {
    const Layout l = GetParam();
    const int m = l.MaxEntries(12), h = m / 2;
    EXPECT_EQ(m, l.type == 2 ? 113 : 102);
    for (int r : {0, 1, h - 1, h, h + 1, m - 1, m}) {
        SCOPED_TRACE(r);
        Fixture f(l, 12);
        for (int i = 1; i <= m; ++i) ASSERT_EQ(f.Insert(2 * i), 0);
        ASSERT_EQ(f.Insert(2 * r + 1), 0);  // between entry r and entry r + 1
        std::vector<int> all = Range(2, 2 * m, 2);
        all.insert(all.begin() + r, 2 * r + 1);
        const int32_t root = f.Root();
        ASSERT_EQ(root, 3);
        EXPECT_EQ(f.Numbers(1), std::vector<int>(all.begin(), all.begin() + h));
        EXPECT_EQ(f.Numbers(root), std::vector<int>{all[h]});
        EXPECT_EQ(f.Numbers(2), std::vector<int>(all.begin() + h + 1, all.end()));
        EXPECT_EQ(f.Count(2), m - h);
        EXPECT_EQ(f.file.HeldNodes(), 0);
    }
}

// Two leaves under one root (h and M - h entries after M + 1 ascending keys), then deletions at
// the ends of the leaves until one of them falls below min = M * 45 / 100 (rounded): it borrows
// k = (mb - ma) div 2 entries from its neighbour or, when k is 0, the two are merged and the
// emptied root gives way to the merged leaf.
TEST_P(KeyFileConformance, BorrowingAndMergingAfterUnderflow) {
    const Layout l = GetParam();
    const int m = l.MaxEntries(35), h = m / 2, min = OsMulDiv(static_cast<uint16_t>(m), 45, 100);
    EXPECT_EQ(min, l.type == 2 ? 22 : 21);  // 49 * 0.45 = 22.05, 47 * 0.45 = 21.15
    struct Case {
        const char* what;
        int firstLeft, firstRight;     // deletions that leave both leaves at min or above
        int thenLeft, thenRight;       // the deletion run that makes one leaf undersized
        int left, right;               // resulting entry counts; right 0 = merged into one leaf
    };
    // Type 2: 24 | 25 entries, type 3: 23 | 24.
    const std::vector<Case> cases =
        l.type == 2 ? std::vector<Case>{{"borrow from the right", 0, 0, 3, 0, 23, 23},
                                        {"borrow from the left", 0, 0, 0, 4, 23, 22},
                                        {"merge with the right", 0, 3, 3, 0, 44, 0},
                                        {"merge into the left", 2, 0, 0, 4, 44, 0}}
                    : std::vector<Case>{{"borrow from the right", 0, 0, 3, 0, 22, 22},
                                        {"borrow from the left", 0, 0, 0, 4, 22, 21},
                                        {"merge with the right", 0, 3, 3, 0, 42, 0},
                                        {"merge into the left", 2, 0, 0, 4, 42, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(l, 35);
        for (int i = 1; i <= m + 1; ++i) ASSERT_EQ(f.Insert(i), 0);
        ASSERT_EQ(f.Count(1), h);
        ASSERT_EQ(f.Count(2), m - h);
        int lo = 1, hi = m + 1;
        auto dropLeft = [&](int n) {
            for (int i = 0; i < n; ++i) ASSERT_EQ(f.Delete(lo++), 0);
        };
        auto dropRight = [&](int n) {
            for (int i = 0; i < n; ++i) ASSERT_EQ(f.Delete(hi--), 0);
        };
        dropLeft(c.firstLeft);
        dropRight(c.firstRight);
        ASSERT_EQ(f.Root(), 3);
        ASSERT_GE(f.Count(1), min);
        ASSERT_GE(f.Count(2), min);
        dropLeft(c.thenLeft);
        dropRight(c.thenRight);
        const std::vector<int> remaining = Range(lo, hi);
        if (c.right == 0) {
            EXPECT_EQ(f.Root(), 1);  // the merged leaf is the left one
            EXPECT_EQ(f.Numbers(1), remaining);
            EXPECT_EQ(f.Count(1), c.left);
            if (l.type == 2) {
                EXPECT_EQ(f.Node(0)[8], 0x01);  // nodes 2 and 3 freed
            } else {
                EXPECT_EQ(I32(f.Node(0) + 6), 3);  // the root was freed last, after the leaf
                EXPECT_EQ(I32(f.Node(3) + 2), 2);
                EXPECT_EQ(I32(f.Node(2) + 2), 0);
            }
        } else {
            ASSERT_EQ(f.Root(), 3);
            EXPECT_EQ(f.Count(1), c.left);
            EXPECT_EQ(f.Count(2), c.right);
            std::vector<int> inOrder = f.Numbers(1);
            inOrder.push_back(f.Numbers(3).at(0));
            for (int n : f.Numbers(2)) inOrder.push_back(n);
            EXPECT_EQ(inOrder, remaining);
        }
        EXPECT_EQ(f.file.HeldNodes(), 0);
        EXPECT_EQ(f.file.faults, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(BothTypes, KeyFileConformance, ::testing::Values(kType2, kType3),
                         [](const auto& info) { return "Type" + std::to_string(info.param.type); });

// Bit j (value 1 << j) of bitmap byte i stands for node i * 8 + j + 1; allocation takes the lowest
// clear bit of the first byte that is not 255.
TEST(KeyFile2Conformance, BitmapBitOrder) {
    struct Case {
        std::vector<uint8_t> bitmap;  // bytes from offset 8 of node 0
        int32_t node;                 // the node the first insertion takes
        int byte;
        uint8_t after;
    } cases[] = {
        {{0x00}, 1, 0, 0x01},
        {{0xF7}, 4, 0, 0xFF},
        {{0xFF, 0x00}, 9, 1, 0x01},
        {{0xFF, 0xFF, 0x0F}, 21, 2, 0x1F},
        {{0xFE, 0x00}, 1, 0, 0xFF},
    };
    for (const Case& c : cases) {
        Fixture f(kType2, 12);
        std::memcpy(f.Node(0) + 8, c.bitmap.data(), c.bitmap.size());
        ASSERT_EQ(f.Insert(1), 0);
        EXPECT_EQ(f.Root(), c.node);
        EXPECT_EQ(f.Node(0)[8 + c.byte], c.after);
    }
}

TEST(KeyFileConformance, NearlyFullStartsAboveNode16256AndAtNode1046527) {
    {
        Fixture f(kType2, 12);
        std::memset(f.Node(0) + 8, 0xFF, 2031);
        f.Node(0)[8 + 2031] = 0x7F;  // node 16256 is the only free one below 16257
        EXPECT_EQ(f.Insert(1), 0);
        EXPECT_EQ(f.Root(), 16256);
        EXPECT_EQ(f.Delete(1), 0);
        f.Node(0)[8 + 2031] = 0xFF;
        EXPECT_EQ(f.Insert(1), kKeyNearlyFull);
        EXPECT_EQ(f.Root(), 16257);
    }
    {
        Fixture f(kType3, 12);
        const int32_t last = 1046525;
        std::memcpy(f.Node(0) + 2, &last, 4);
        EXPECT_EQ(f.Insert(1), 0);
        EXPECT_EQ(f.Root(), 1046526);
        EXPECT_EQ(f.Delete(1), 0);  // freed: the next insertion takes it again
        EXPECT_EQ(f.Insert(1), 0);
        EXPECT_EQ(f.Root(), 1046526);
        EXPECT_EQ(f.Insert(2), 0);
        for (int i = 3; f.Root() == 1046526; ++i) ASSERT_EQ(f.Insert(i), i <= 102 ? 0 : kKeyNearlyFull) << i;
    }
}

// A free chain whose head is a node in use (its entry count is not 0) is a damaged file: the node
// is not handed out again, and the insertion that needed it changes nothing.
TEST(KeyFile3Conformance, FreeChainHeadInUseIsRefused) {
    Fixture f(kType3, 90);  // 20 entries a node
    for (int i = 1; i <= 21; ++i) ASSERT_EQ(f.Insert(i), 0);
    ASSERT_EQ(f.Root(), 3);
    const std::vector<int> left = f.Numbers(1);
    const int32_t head = 1;  // the left leaf, in use; its FirstChild 0 reads as the chain's end
    std::memcpy(f.Node(0) + 6, &head, 4);
    const int marks = f.file.writeMarks;
    int r = 0;
    for (int i = 22; r == 0 && i < 60; ++i) r = f.Insert(i);  // until the right leaf must split
    EXPECT_EQ(r, kKeyDamaged);
    EXPECT_EQ(f.Numbers(1), left);
    EXPECT_EQ(f.Count(2), 20);
    EXPECT_EQ(f.file.writeMarks, marks + 10);  // the ten insertions that fitted
    EXPECT_EQ(f.file.HeldNodes(), 0);
}
