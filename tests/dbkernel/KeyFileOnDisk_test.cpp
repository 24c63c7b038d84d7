// Both key-file engines on real files through the block cache: persistence under block
// replacement, damaged and foreign files.

#include "KeyFileTestCache.h"

#include "dbkernel/BlockNodeCache.h"
#include "dbkernel/KyClass.h"
#include "dbkernel/KyXtend.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr TCacheSlot kSlot = 12;

Dbt_Key DiskKey(int n, int32_t pos) {
    Dbt_Key k;
    k.lRecPos = pos;
    std::memset(k.achKey, KeyFiller, sizeof k.achKey);
    std::snprintf(k.achKey, sizeof k.achKey, "R%07d", n);
    k.achKey[8] = KeyFiller;  // no terminating zero inside the key
    return k;
}

std::string ReadAll(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class KeyFileOnDisk : public ::testing::TestWithParam<uint8_t> {
protected:
    void SetUp() override {
        InstallBlockNodeCache();
        dir = fs::temp_directory_path() / ("keyfile_disk_" + std::to_string(getpid()));
        fs::create_directories(dir);
        name = (dir / "test.Y11").string();
    }
    void TearDown() override {
        Close();
        fs::remove_all(dir);
    }
    void Create(uint8_t keyLen, int blocks) {
        int error = 0;
        ASSERT_EQ(OsCreateFile(name, handle, error), 0);
        ASSERT_EQ(CacheOpen(kSlot, handle, name, blocks, false), 0);
        ASSERT_EQ(iKC_KeyFileInit(GetParam(), kSlot, handle, keyLen), 0);
    }
    int Open(int blocks) {
        int error = 0;
        if (OsOpenFile(name, handle, error, kOpenSharedWrite) != 0) return error;
        return CacheOpen(kSlot, handle, name, blocks, false);
    }
    void Close() {
        if (handle == kNoFileHandle) return;
        EXPECT_EQ(CacheOpen(kSlot, kNoFileHandle, "", -1, false), 0);
        OsCloseFile(handle);
        handle = kNoFileHandle;
    }
    // A file of 3000 keys, closed.
    void BuildFile() {
        Create(20, 64);
        for (int i = 0; i < 3000; ++i) {
            Dbt_Key k = DiskKey(i, i);
            ASSERT_EQ(iKC_KeyInsert(GetParam(), kSlot, k), 0);
        }
        Close();
    }
    void Patch(size_t offset, const void* bytes, size_t n) {
        std::fstream f(name, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(offset));
        f.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(n));
    }
    int32_t RootId() {
        std::string bytes = ReadAll(name);
        int32_t root = 0;
        std::memcpy(&root, bytes.data() + (GetParam() == 2 ? 6 : 15), GetParam() == 2 ? 2 : 4);
        return root;
    }
    // Runs every kind of operation; each must end with a status or the fatal box.
    std::vector<int> TryEverything() {
        std::vector<int> results;
        ThrowingFatalHandler fatal;
        auto attempt = [&](auto&& op) {
            try {
                results.push_back(op());
            } catch (const FatalSeen& seen) {
                fatalTexts.push_back(seen.text);
                results.push_back(-1);
            }
        };
        const uint8_t t = GetParam();
        attempt([&] { Dbt_Key k = DiskKey(5, 99999); return iKC_KeyInsert(t, kSlot, k); });
        attempt([&] { Dbt_Key k = DiskKey(77, 77); return iKC_KeyDelete(t, kSlot, k); });
        attempt([&] { Dbt_Key k = DiskKey(5, 0); return iKC_KeyFirstMatch(t, kSlot, k); });
        attempt([&] { Dbt_Key k = DiskKey(5, 0); return iKC_KeyLastMatch(t, kSlot, k); });
        attempt([&] { Dbt_Key k = DiskKey(5, 5); return iKC_KeyNext(t, kSlot, k); });
        attempt([&] { int32_t c = 0; return iKC_MatchesCount(t, kSlot, "R00", 3, true, c); });
        attempt([&] { char f[92]; return iKC_KeyMatchEx(t, kSlot, "R000", 4, 9, f); });
        return results;
    }

    SavedNodeCache saved;
    fs::path dir;
    std::string name;
    TOSHandle handle = kNoFileHandle;
    std::vector<std::string> fatalTexts;
};

}  // namespace

TEST_P(KeyFileOnDisk, SurvivesBlockReplacementAndReopening) {
    const uint8_t t = GetParam();
    Create(24, 16);  // a small pool: nodes are replaced and written back all the time
    std::vector<int> order(8000);
    for (int i = 0; i < 8000; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(99));
    for (int i : order) {
        Dbt_Key k = DiskKey(i / 2, i);
        ASSERT_EQ(iKC_KeyInsert(t, kSlot, k), 0);
    }
    for (int i = 0; i < 8000; i += 3) {
        Dbt_Key k = DiskKey(i / 2, i);
        ASSERT_EQ(iKC_KeyDelete(t, kSlot, k), 0);
    }
    Close();
    ASSERT_EQ(Open(kDefaultKeyCacheBlocks), 0);
    uint8_t type = 0;
    ASSERT_EQ(iKC_KeyFileVersion(kSlot, type), 0);
    EXPECT_EQ(type, t);
    Dbt_Key k = DiskKey(0, 0);
    std::memset(k.achKey, KeyFiller, sizeof k.achKey);
    int expected = 0, r = iKC_KeyFirstMatch(t, kSlot, k);
    for (int i = 0; i < 8000; ++i) {
        if (i % 3 == 0) continue;
        ASSERT_EQ(r, 0);
        Dbt_Key want = DiskKey(i / 2, i);
        ASSERT_EQ(k.lRecPos, want.lRecPos);
        ASSERT_EQ(std::memcmp(k.achKey, want.achKey, 24), 0);
        ++expected;
        r = iKC_KeyNext(t, kSlot, k);
    }
    EXPECT_EQ(r, kKeyNoMatch);
    int32_t count = 0;
    EXPECT_EQ(iKC_MatchesCount(t, kSlot, "R", 1, true, count), 0);
    EXPECT_EQ(count, expected);
    EXPECT_EQ(BlockNodeCacheOf(kSlot)->BlocksInUse() > 0, true);
}

// Steps of next and previous take the entry beside the last answer while the cache holds the same
// nodes. Two walks take turns on one file, and keys inserted and deleted beside a walk's place
// between its steps are met or skipped, as a search from the root finds them.
TEST_P(KeyFileOnDisk, WalksStepOnBesideTheirPlaceAndSeeChangesMadeBetweenSteps) {
    const uint8_t t = GetParam();
    Create(20, 64);
    std::set<std::pair<int, int32_t>> model;
    for (int i = 0; i < 3000; ++i) {
        Dbt_Key k = DiskKey(i, i);
        ASSERT_EQ(iKC_KeyInsert(t, kSlot, k), 0);
        model.insert({i, i});
    }
    auto same = [](const Dbt_Key& k, const std::pair<int, int32_t>& m) {
        const Dbt_Key want = DiskKey(m.first, m.second);
        return k.lRecPos == want.lRecPos && std::memcmp(k.achKey, want.achKey, 20) == 0;
    };
    for (const bool backward : {false, true}) {
        SCOPED_TRACE(backward ? "backward" : "forward");
        // Walk a starts at the first entry, walk b in the middle; they take turns.
        Dbt_Key a = DiskKey(0, 0), b = DiskKey(1500, 1500);
        std::memset(a.achKey, KeyFiller, sizeof a.achKey);
        ASSERT_EQ(backward ? iKC_KeyLastMatch(t, kSlot, a) : iKC_KeyFirstMatch(t, kSlot, a), 0);
        auto at = backward ? std::prev(model.end()) : model.begin();
        auto bt = model.find({1500, 1500});
        auto step = [&](Dbt_Key& k, std::set<std::pair<int, int32_t>>::iterator& it) {
            const int r = backward ? iKC_KeyPrev(t, kSlot, k) : iKC_KeyNext(t, kSlot, k);
            const bool end = backward ? it == model.begin() : std::next(it) == model.end();
            if (end) return r == kKeyNoMatch;
            it = backward ? std::prev(it) : std::next(it);
            return r == 0 && same(k, *it);
        };
        for (int n = 1; n < 1400; ++n) {
            ASSERT_TRUE(step(a, at)) << "walk a, step " << n;
            ASSERT_TRUE(step(b, bt)) << "walk b, step " << n;
            if (n % 97 == 0) {
                // A key right beside walk a's place in its direction: met by the next step.
                const int32_t pos = backward ? at->second - 100000 : at->second + 100000;
                Dbt_Key k = DiskKey(at->first, pos);
                ASSERT_EQ(iKC_KeyInsert(t, kSlot, k), 0);
                model.insert({at->first, pos});
            }
            if (n % 89 == 0) {
                // The entry after walk b's place goes: skipped by its next step.
                auto gone = backward ? std::prev(bt) : std::next(bt);
                Dbt_Key k = DiskKey(gone->first, gone->second);
                ASSERT_EQ(iKC_KeyDelete(t, kSlot, k), 0);
                model.erase(gone);
            }
        }
    }
}

// A leaf splits, then its parent finds no free node: the insertion fails and the file keeps every
// key, since the shortened leaf is written only after the parent that routes to its new neighbour.
TEST_P(KeyFileOnDisk, AnInsertionWithoutANodeForTheParentsSplitLosesNoKey) {
    const uint8_t t = GetParam();
    constexpr int kKeyLen = 20;
    const int m = t == 2 ? KeyFile2::MaxEntries(kKeyLen) : KeyFile3::MaxEntries(kKeyLen), h = m / 2;
    // Ascending keys: every leaf split leaves h entries behind and adds one to the root. After
    // these the root and the last leaf are full.
    const int keys = m + 1 + (m - 1) * (h + 1) + h;
    Create(kKeyLen, 64);
    for (int i = 0; i < keys; ++i) {
        Dbt_Key k = DiskKey(i, i);
        ASSERT_EQ(iKC_KeyInsert(t, kSlot, k), 0);
    }
    Close();
    // One node left for the leaf's new neighbour, none for the root's.
    if (t == 2) {
        std::string bitmap(KeyFile2::kBitmapBytes, '\xFF');
        const int next = keys / h + 2;  // beyond every node in use
        bitmap[(next - 1) / 8] = static_cast<char>(~(1u << ((next - 1) % 8)));
        Patch(KeyFile2::kBitmapOfs, bitmap.data(), bitmap.size());
    } else {
        const int32_t last = KeyFile3::kMaxNodeId - 1, none = 0;
        Patch(KeyFile3::kLastNodeOfs, &last, 4);
        Patch(KeyFile3::kFreeNodeOfs, &none, 4);
    }
    ASSERT_EQ(Open(64), 0);
    Dbt_Key extra = DiskKey(keys, keys);
    EXPECT_EQ(iKC_KeyInsert(t, kSlot, extra), kKeyNoFreeNode);
    Close();

    ASSERT_EQ(Open(64), 0);
    Dbt_Key k = DiskKey(0, 0);
    std::memset(k.achKey, KeyFiller, sizeof k.achKey);
    int r = iKC_KeyFirstMatch(t, kSlot, k);
    for (int i = 0; i < keys; ++i) {
        ASSERT_EQ(r, 0) << i;
        ASSERT_EQ(k.lRecPos, i);
        r = iKC_KeyNext(t, kSlot, k);
    }
    EXPECT_EQ(r, kKeyNoMatch);
    int32_t count = 0;
    EXPECT_EQ(iKC_MatchesCount(t, kSlot, "R", 1, true, count), 0);
    EXPECT_EQ(count, keys);
}

// The file a fixed sequence of insertions and deletions leaves behind is a stored format: node
// splits, borrowing, merging and node reuse must give the same bytes in every build. The order is
// drawn from a generator of its own, so the sequence never depends on the standard library.
TEST_P(KeyFileOnDisk, AFixedSequenceOfChangesLeavesTheSameBytes) {
    const uint8_t t = GetParam();
    uint32_t state = 12345;
    auto draw = [&state](uint32_t bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % bound;
    };
    constexpr int kKeys = 4000;
    std::vector<int> order(kKeys);
    for (int i = 0; i < kKeys; ++i) order[i] = i;
    auto shuffle = [&] {
        for (int i = kKeys - 1; i > 0; --i) std::swap(order[i], order[draw(static_cast<uint32_t>(i + 1))]);
    };
    // Keys of a few shared prefixes, two record positions per key text.
    auto key = [](int i) { return DiskKey((i / 2) % 97 * 10000 + i / 194, i % 2 == 0 ? i : -i); };
    Create(20, 16);
    shuffle();
    for (int i : order) {
        Dbt_Key k = key(i);
        ASSERT_EQ(iKC_KeyInsert(t, kSlot, k), 0) << i;
    }
    shuffle();
    for (int j = 0; j < kKeys * 2 / 3; ++j) {
        Dbt_Key k = key(order[j]);
        ASSERT_EQ(iKC_KeyDelete(t, kSlot, k), 0) << order[j];
    }
    for (int j = 0; j < kKeys / 3; j += 2) {
        Dbt_Key k = key(order[j]);
        ASSERT_EQ(iKC_KeyInsert(t, kSlot, k), 0) << order[j];
    }
    Close();
    const std::string bytes = ReadAll(name);
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    const uint64_t expected = t == 2 ? 12549727293259176503ull : 5127587055631974497ull;
    EXPECT_EQ(hash, expected) << bytes.size() << " bytes";
}

TEST_P(KeyFileOnDisk, LockFileSizedCacheIsEnough) {
    const uint8_t t = GetParam();
    Create(35, kLockFileCacheBlocks);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 1500; ++i) {
            Dbt_Key k = DiskKey(i, round);
            ASSERT_EQ(iKC_KeyInsert(t, kSlot, k), 0) << i;
        }
        for (int i = 0; i < 1500; ++i) {
            Dbt_Key k = DiskKey(i, round);
            ASSERT_EQ(iKC_KeyDelete(t, kSlot, k), 0) << i;
        }
    }
    EXPECT_EQ(RootId(), 0);
}

TEST_P(KeyFileOnDisk, DamagedFilesEndWithAStatusOrTheFatalBoxAndWriteNothing) {
    const uint8_t t = GetParam();
    BuildFile();
    const std::string good = ReadAll(name);
    const int32_t root = RootId();
    const size_t rootOfs = static_cast<size_t>(root) * kNodeSize;
    const int childOfs = t == 2 ? 2 : 2;  // FirstChild
    struct Damage {
        const char* what;
        std::function<void()> apply;
        int expectedStatus;  // every non-fatal result, 0 = any
        const char* fatalText;
    };
    const uint16_t hugeCount = 0xFFFF;
    const uint8_t otherType = t == 2 ? 3 : 2;
    const int32_t farChild = t == 2 ? 0xFFFF : 0x7FFFFFF0;
    const uint16_t wrongMax = 500;
    std::vector<Damage> damages = {
        {"truncated after the header", [&] { fs::resize_file(name, kNodeSize); }, kCacheIoError, nullptr},
        {"truncated inside the root", [&] { fs::resize_file(name, rootOfs + 100); }, kCacheIoError, nullptr},
        {"wrong type byte", [&] { Patch(0, &otherType, 1); }, kKeyDamaged, nullptr},
        {"entry count beyond the node", [&] { Patch(rootOfs, &hugeCount, 2); }, kKeyDamaged, nullptr},
        {"MaxEntries beyond the node", [&] { Patch(t == 2 ? 2 : 11, &wrongMax, 2); }, kKeyDamaged, nullptr},
        {"child id out of range", [&] { Patch(rootOfs + childOfs, &farChild, t == 2 ? 2 : 4); }, 0,
         t == 2 ? "GetNodeId" : "xGetNodeId"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        { std::ofstream(name, std::ios::binary | std::ios::trunc) << good; }
        d.apply();
        const std::string damaged = ReadAll(name);
        fatalTexts.clear();
        ASSERT_EQ(Open(kDefaultKeyCacheBlocks), 0);
        std::vector<int> results = TryEverything();
        Close();  // writes whatever the operations changed
        {
            std::string after = ReadAll(name);
            size_t at = 0;
            while (at < std::min(after.size(), damaged.size()) && after[at] == damaged[at]) ++at;
            EXPECT_TRUE(after == damaged) << "something was written at " << at << " of " << after.size();
        }
        for (int r : results) {
            if (r == -1) continue;
            if (d.expectedStatus != 0) EXPECT_EQ(r, d.expectedStatus);
            else EXPECT_TRUE(r == 0 || r == kKeyNoMatch || r == kKeyDamaged) << r;
        }
        if (d.fatalText) {
            EXPECT_FALSE(fatalTexts.empty());
            for (const std::string& text : fatalTexts) EXPECT_EQ(text, d.fatalText);
        } else {
            EXPECT_TRUE(fatalTexts.empty());
        }
    }
}

TEST_P(KeyFileOnDisk, ForeignFilesNeverCrash) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 20; ++round) {
        std::string bytes(kNodeSize * 6, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        if (round % 2 == 0) {
            // A plausible header over random nodes gets further into the tree code.
            bytes[0] = static_cast<char>(GetParam());
            const int keyLen = 20;
            if (GetParam() == 2) {
                bytes[1] = keyLen;
                uint16_t m = 2044 / 26, rootId = static_cast<uint16_t>(1 + rng() % 5);
                std::memcpy(&bytes[2], &m, 2);
                std::memcpy(&bytes[6], &rootId, 2);
            } else {
                bytes[10] = keyLen;
                uint16_t m = 2042 / 28;
                int32_t last = 5, rootId = static_cast<int32_t>(1 + rng() % 5), freeNode = 0;
                std::memcpy(&bytes[2], &last, 4);
                std::memcpy(&bytes[6], &freeNode, 4);
                std::memcpy(&bytes[11], &m, 2);
                std::memcpy(&bytes[15], &rootId, 4);
            }
        }
        { std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes; }
        ASSERT_EQ(Open(kDefaultKeyCacheBlocks), 0);
        std::vector<int> results = TryEverything();
        Close();
        for (int r : results) EXPECT_TRUE(r == -1 || r == 0 || (r >= 4163 && r <= 4231)) << r;
    }
}

INSTANTIATE_TEST_SUITE_P(BothTypes, KeyFileOnDisk, ::testing::Values(uint8_t{2}, uint8_t{3}),
                         [](const auto& info) { return "Type" + std::to_string(info.param); });
