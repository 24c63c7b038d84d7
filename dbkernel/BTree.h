#pragma once
// The B-tree algorithms of both key-file types, written once over a node layout L (KeyFile2Layout
// in Keys.cpp, KeyFile3Layout in KyXtend.cpp). L gives the header and node offsets, the node-id
// width, node allocation and release, the fatal-error routine and the checkpoint names.
//
// Every node is reached through the node cache and given back exactly once on every path; node 0
// is held for the whole operation (given back and taken again only to write it at once). Inside
// the tree code failures are negative codes (-4231 ...) or positive node-cache results; the
// public operations return their absolute value. Every node read is checked (EntryCount <=
// MaxEntries) and every index and child id is checked before use, so a damaged file can stop an
// operation or end the process, but never make it touch bytes outside a node.

#include "dbkernel/Caching.h"
#include "dbkernel/KeyFileFormat.h"
#include "dbkernel/OpSys.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

static_assert(std::endian::native == std::endian::little, "key files are little-endian");

// Write order. The node cache writes a changed node when its last holder gives it back, so the
// order of the give-backs is the order in which a change reaches the file, and a writer killed
// between two of them leaves some nodes new and the others old. Every change of the tree is
// ordered so that each prefix of its writes keeps every entry of the completed calls reachable:
//
// - A node that receives entries is written before the parent that routes them to it, and the
//   node that gives them up after that parent. Split: the new right node, then the parent with
//   the rising separator (its own split first, up to a new root), then the shortened left node.
//   Borrowing and merging: the receiving child, then the parent with its new separator, then the
//   giving neighbour is written or freed. Replacing an inner entry by its predecessor: the inner
//   node takes the predecessor before the leaf gives it up.
// - Node 0 is written as soon as it hands out a node (before the node is filled: a reused type-3
//   node has left the free chain first) and when the root changes; a node is freed only once no
//   written node routes to it. A kill leaks at most the nodes the call allocated or freed, and no
//   node in use is ever handed out again.
//
// Between two writes an entry may stand twice: inside the key range that the parents route to its
// node, and a stale copy outside that range (above a split node's separator, below a giving
// neighbour's new separator). The rule: an entry counts only inside the range its parents route
// to its node. Descents by exact key never reach a stale copy; walks and prefix searches skip
// them; a writer drops the stale entries of every node it changes, and before it lowers a
// separator (a predecessor replacing an inner entry) those of the nodes whose range that widens.

namespace btree {

// A path longer than this only exists in a damaged file (a cycle of child ids); real trees of
// either type are at most eight levels deep.
inline constexpr int kMaxTreeDepth = 48;
inline constexpr int kMinFillPercent = 45;
// The top two levels of a tree are at most 1 + MaxEntries + 1 nodes (about 200 KB at the shortest
// key), met by every search of the file and so found in the CPU cache; point searches prefetch
// the nodes below them only.
inline constexpr int kPrefetchDepth = 2;

inline uint16_t Get16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline int32_t Get32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Put32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

// KeyLen less the trailing KeyFiller bytes among the first KeyLen bytes. A prefix search pads
// most of the key with filler, so the filler goes eight bytes at a time first.
inline int SignificantKeyLength(const char* achKey, int keyLen) {
    constexpr uint64_t kFillerWord = 0x0101010101010101ull * static_cast<uint8_t>(KeyFiller);
    while (keyLen >= 8) {
        uint64_t word;
        std::memcpy(&word, achKey + keyLen - 8, 8);
        if (word != kFillerWord) break;
        keyLen -= 8;
    }
    while (keyLen > 0 && achKey[keyLen - 1] == KeyFiller) --keyLen;
    return keyLen;
}

// Ordinal comparison of at most len bytes that stops at the first differing byte or at a zero
// byte in both.
inline int CompareKeyText(const uint8_t* a, const uint8_t* b, int len) {
    for (int i = 0; i < len; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        if (a[i] == 0) return 0;
    }
    return 0;
}

template <class L>
class Tree {
public:
    // An entry as it travels through a descent: Child, RecPos and all 91 key bytes.
    struct Entry {
        uint8_t b[L::kEntryOverhead + kKeyTextSize];
        TNodeId Child() const { return L::GetId(b); }
        void SetChild(TNodeId id) { L::PutId(b, id); }
        int32_t RecPos() const { return Get32(b + L::kChildSize); }
        const uint8_t* Key() const { return b + L::kEntryOverhead; }
    };

    explicit Tree(TCacheSlot slot) : slot_(slot) {}

    int Init(TOSHandle fileHandle, uint8_t keyLen) {
        if (keyLen < kMinKeyLen || keyLen > kMaxKeyLen) return -kKeyBadKeyLen;
        uint8_t* h = nullptr;
        int r = CacheNewNode(slot_, 0, h);
        if (r != 0) return r;
        std::memset(h, 0, kKeyFileNodeSize);
        L::InitHeader(h, keyLen);
        if (CacheWriteNode(slot_, 0) != 0) Fatal("KeyFileInit1");
        // A new file whose header cannot be written or flushed holds nothing to lose: the failure is
        // answered, and its creator removes the file.
        if (int written = CacheReleaseNode(slot_, 0)) return written;
        return OsFlushFile(fileHandle) == 0 ? 0 : kCacheIoError;
    }

    // knownLeaves: the file is this process's own, and the insertion may go to a leaf that an
    // earlier one reached (LeafMemo).
    int Insert(Dbt_Key& key, bool knownLeaves = false) {
        L::NearlyFull() = false;
        int r = OpenHeader();
        LeafMemo* memo = knownLeaves ? &LeafMemoOf(slot_) : nullptr;
        noteLeaves_ = memo != nullptr;
        if (r == 0) {
            Entry u = SearchEntry(key);
            if (memo && (memo->Epoch != CacheEpoch(slot_) || memo->KeyLen != keyLen_)) memo->Forget(keyLen_);
            if (!memo || !InsertIntoKnownLeaf(*memo, u, r)) {
                bool grown = false;
                TNodeId root = Root();
                r = InsertSearch(root, u, grown, 0, Range{});
                if (r == 0 && grown) r = GrowRoot(root, u);
                if (r == 0) ReleaseSplitNodes();
                else DropSplitNodes();
            }
            if (r == 0 && L::NearlyFull()) r = -kKeyNearlyFull;
        }
        r = CloseHeader(r, "KeyInsert4");
        if (memo && r == 0) memo->Epoch = CacheEpoch(slot_);  // after every node write of the insertion
        else if (memo) memo->Forget(0);
        return r;
    }

    int Delete(Dbt_Key& key) {
        int r = OpenHeader();
        if (r == 0 && Root() == 0) r = -kKeyEmptyTree;
        if (r == 0) {
            min_ = OsMulDiv(static_cast<uint16_t>(maxEntries_), kMinFillPercent, 100);
            Entry u = SearchEntry(key);
            bool small = false;
            TNodeId root = Root();
            r = DeleteEntry(root, u, small, 0, Range{});
            if (r == 0) r = ShrinkRoot(root);
        }
        return CloseHeader(r, L::kDeleteFinalCheckpoint);
    }

    // Direction 0: the first entry whose key starts like Key over its significant length;
    // direction 1: the last one.
    int Match(Dbt_Key& key, bool last) {
        // Opening the header brings the cache in line with the file where it may lag (the write lock
        // went since the last read), so the last match is recalled only after it.
        int r = last ? OpenHeader() : OpenHeaderForFirstMatch();
        int len = 0;
        Entry u{};
        if (r == 0 && Root() == 0) r = -kKeyEmptyTree;
        if (r == 0) len = SignificantKeyLength(key.achKey, keyLen_);
        if (r == 0 && Recall(key, len, last))
            return last ? CloseHeader(0, "KeyLastMatch") : CloseHeaderExact(0, L::kFirstMatchCheckpoint);
        if (r == 0) {
            u = SearchEntry(key);
            bool found = false;
            TNodeId id = Root();
            for (int depth = 0; id != 0 && r == 0; ++depth) {
                uint8_t* n = nullptr;
                const char* srch = last ? "KeyLastMatch.srch" : "KeyFirstMatch.srch";
                if ((r = ReadChecked(id, n, srch, depth)) != 0) break;
                if (depth >= kPrefetchDepth) Prefetch(n);
                int idx = 0;
                if (FindPrefixInNode(n, u, len, last, idx)) {
                    // A match beyond the one found above it is a stale copy (see the write order).
                    const int c = found ? CompareWithKey(EntryAt(n, idx), key) : 0;
                    if (!found || (last ? c > 0 : c < 0)) {
                        ReturnKey(n, idx, key);
                        found = true;
                    }
                    if (!last) --idx;
                }
                TNodeId next = GetNodeId(n, idx);
                Release(id, srch);
                id = next;
            }
            if (r == 0 && !found) r = kKeyNoMatch;
        }
        const int keyLen = keyLen_;
        r = last ? CloseHeader(r, "KeyLastMatch") : CloseHeaderExact(r, L::kFirstMatchCheckpoint);
        if (r == 0) Remember(u.Key(), len, keyLen, key, last);
        return r;
    }

    // Direction 0: the entry after Key (key and record position); 1: the entry before it.
    int NextPrev(Dbt_Key& key, int direction) {
        if (StepInLeaf(key, direction)) return 0;
        Cursor& cursor = CursorOf(slot_);
        cursor.Valid = false;
        int r = OpenHeader();
        if (r == 0 && Root() == 0) r = -kKeyEmptyTree;
        if (r == 0) {
            WalkState w{SearchEntry(key), key, direction == 0 ? 1 : 2};
            w.cursor = &cursor;
            r = WalkNextPrev(Root(), w, 0, nullptr);
            if (r == 0 && !w.found) r = kKeyNoMatch;
            // Entries are unique and ordered, so the answer lies strictly beyond the given entry;
            // one that does not comes from a damaged node (two equal entries, say), and handing it
            // out would keep a walk of next or previous steps on the spot for ever.
            if (r == 0 && !Beyond(key, w.u, direction)) {
                key.lRecPos = w.u.RecPos();
                std::memcpy(key.achKey, w.u.Key(), kKeyTextSize);
                r = -kKeyDamaged;
            }
            if (r != 0) cursor.Valid = false;
            cursor.Direction = direction;
        }
        r = CloseHeader(r, "FindNextPrev");
        if (cursor.Valid) cursor.Epoch = CacheEpoch(slot_);  // after every node read of the descent
        return r;
    }

    // The record positions of up to `max` entries beyond Key in the direction of the last step,
    // as the step found them in its leaf (at most kAheadMax); 0 when the cursor does not stand on
    // Key or the cache changed since. Nothing is read and the cursor does not move. A hint for
    // reading ahead: the entries may lie beyond a caller's own range.
    int Ahead(const Dbt_Key& key, int direction, int32_t* positions, int max) const {
        const Cursor& c = CursorOf(slot_);
        if (!c.Valid || c.Direction != direction || c.Epoch != CacheEpoch(slot_) || key.lRecPos != c.AtPos ||
            std::memcmp(key.achKey, c.At, static_cast<size_t>(c.KeyLen)) != 0)
            return 0;
        const int n = std::clamp(max, 0, c.AheadCount);
        std::copy_n(c.AheadPos, n, positions);
        return n;
    }

    // Counts (or lists the record positions of) the entries whose key matches Key over Len bytes;
    // with CountAll False the free-space entries ('~') are left out. With keepNodes False the walk
    // holds no node but the header: it copies each node (CacheCopyNode), so that a walk over a
    // whole index leaves the cache as it found it and reads what the cache lacks without taking
    // room for it.
    // With `each`, every entry counted goes to it, in key order.
    int Matches(const char* key, uint16_t len, bool countAll, int32_t& count, std::vector<intptr_t>* list,
                bool keepNodes = true, const TKeyVisitor* each = nullptr) {
        count = 0;
        keepNodes_ = keepNodes;
        int r = OpenHeader();
        if (r == 0 && Root() == 0) r = -kKeyEmptyTree;
        if (r == 0) {
            CountState c{reinterpret_cast<const uint8_t*>(key), std::min<int>(len, keyLen_), countAll, 0, list, each};
            r = WalkCount(Root(), c, 0, Range{});
            if (r == 0) count = c.count;
        }
        return CloseHeader(r, "MatchesCount");
    }

    // FoundKey := the KeyLen bytes of the entry matching Key over Len bytes with record position
    // RecPos, zero-terminated; empty when there is none. A #0 inside the key is one of its bytes.
    int MatchEx(const char* key, uint16_t len, int32_t recPos, char* foundKey) {
        foundKey[0] = '\0';
        int r = OpenHeader();
        if (r == 0 && Root() == 0) r = -kKeyEmptyTree;
        if (r == 0) {
            ExactState e{reinterpret_cast<const uint8_t*>(key), std::min<int>(len, keyLen_), recPos};
            r = WalkExact(Root(), e, 0);
            if (r == 0 && e.foundNode != nullptr) {
                Dbt_Key scratch{};
                ReturnKey(e.foundNode, e.foundIndex, scratch);
                std::memcpy(foundKey, scratch.achKey, static_cast<size_t>(keyLen_));
                foundKey[keyLen_] = '\0';
                Release(e.foundId, "KeyMatchEx");
            }
        }
        return CloseHeader(r, "KeyMatchEx");
    }

    // Reads every node of the tree once (given back to the cache at once) and checks what the other
    // operations take for granted of a node they reach: at most MaxEntries entries in ascending
    // order, child ids the file can hold, all of them set (an inner node) or none (a leaf), no node
    // reached twice and no path deeper than a real tree. 0 when every node holds, -kKeyDamaged at
    // the first that does not (also a node the file does not hold) or a node-cache result; a
    // damaged file shows no fatal box and ends no process.
    int Check() {
        int r = OpenHeader();
        if (r == 0 && Root() != 0) {
            std::unordered_set<TNodeId> visited;
            r = CheckNode(Root(), visited, 0, Range{});
        }
        return CloseHeader(r, "KeyFileCheck");
    }

    // Header access for the layouts' node allocation.
    TCacheSlot Slot() const { return slot_; }
    void Fatal(const char* name) const { L::Fatal((std::string(L::kPrefix) + name).c_str()); }
    void FatalExact(const char* name) const { L::Fatal(name); }

private:
    // The key range that the parents route to a node, as the separator entries that bound it
    // (exclusive); nullptr where the range is open.
    struct Range {
        const uint8_t* lo = nullptr;
        const uint8_t* hi = nullptr;
    };

    // The most record positions beyond its entry that a step notes for Ahead.
    static constexpr int kAheadMax = 4;

    // Where NextPrev last answered from a leaf of a slot's file: the leaf, the entry's place and
    // the end of the leaf's range in the walk's direction. While the node cache holds the same
    // bytes (its epoch unchanged), the next step of the walk is the entry beside it, unless that
    // lies past the leaf's end or the range's end; then the step searches from the root again.
    struct Cursor {
        bool Valid = false;
        uint64_t Epoch = 0;
        int Direction = 0;
        TNodeId Leaf = 0;
        int Index = 0;
        bool Bounded = false;
        uint8_t Bound[L::kEntryOverhead + kKeyTextSize];
        int KeyLen = 0, MaxEntries = 0, EntrySize = 0;
        // The entry the cursor stands on, and the record positions of the entries beyond it in
        // the leaf and its range, for Ahead.
        int32_t AtPos = 0;
        uint8_t At[kKeyTextSize];
        int AheadCount = 0;
        int32_t AheadPos[kAheadMax];
    };

    // Whether an entry of the cursor's leaf lies inside the range the parents route to it, on the
    // side the walk moves to.
    bool InsideRange(const Cursor& c, const uint8_t* e, bool forward) const {
        return !c.Bounded || (forward ? CompareEntries(e, c.Bound) < 0 : CompareEntries(e, c.Bound) > 0);
    }

    // Notes the cursor's entry in leaf n and the entries beyond it for Ahead.
    void NoteAhead(Cursor& c, const uint8_t* n, bool forward) const {
        const uint8_t* at = EntryAt(n, c.Index);
        c.AtPos = Get32(at + L::kChildSize);
        std::memcpy(c.At, at + L::kEntryOverhead, static_cast<size_t>(keyLen_));
        c.AheadCount = 0;
        const int count = Count(n), step = forward ? 1 : -1;
        for (int i = c.Index + step; c.AheadCount < kAheadMax && i >= 1 && i <= count; i += step) {
            const uint8_t* e = EntryAt(n, i);
            if (!InsideRange(c, e, forward)) break;
            c.AheadPos[c.AheadCount++] = Get32(e + L::kChildSize);
        }
    }
    // What the operations keep per cache slot across calls (slot 0 stands in for a bad one).
    template <class T>
    static T& OfSlot(TCacheSlot slot) {
        static T kept[kMaxCacheSlot + 1];
        return kept[slot >= 0 && slot <= kMaxCacheSlot ? slot : 0];
    }
    static Cursor& CursorOf(TCacheSlot slot) { return OfSlot<Cursor>(slot); }

    // The last match found in a slot's file. The database layer asks for the same key several
    // times in one write (whether it exists, the stored record, the update itself); while the node
    // cache holds the same bytes (its epoch unchanged) the descent would find the same entry again.
    struct Recollection {
        bool Valid = false;
        bool Last = false;
        uint64_t Epoch = 0;
        int Len = 0, KeyLen = 0;
        uint8_t Asked[kKeyTextSize];
        int32_t FoundPos = 0;
        uint8_t Found[kKeyTextSize];
    };
    static Recollection& RecollectionOf(TCacheSlot slot) { return OfSlot<Recollection>(slot); }
    // len: the significant length of Key over the file's key length.
    bool Recall(Dbt_Key& key, int len, bool last) const {
        const Recollection& m = RecollectionOf(slot_);
        if (!m.Valid || m.Last != last || m.Epoch != CacheEpoch(slot_) || m.KeyLen != keyLen_ || len != m.Len ||
            std::memcmp(key.achKey, m.Asked, static_cast<size_t>(m.Len)) != 0)
            return false;
        key.lRecPos = m.FoundPos;
        std::memcpy(key.achKey, m.Found, static_cast<size_t>(m.KeyLen));
        return true;
    }
    void Remember(const uint8_t* asked, int len, int keyLen, const Dbt_Key& found, bool last) const {
        Recollection& m = RecollectionOf(slot_);
        m.Valid = true;
        m.Last = last;
        m.Epoch = CacheEpoch(slot_);  // after every node read of the descent
        m.Len = len;
        m.KeyLen = keyLen;
        std::memcpy(m.Asked, asked, static_cast<size_t>(len));
        m.FoundPos = found.lRecPos;
        std::memcpy(m.Found, found.achKey, static_cast<size_t>(keyLen));
    }

    // The leaves that the last insertions into a file this process alone writes reached, each with
    // the key range its parents route to it, while the node cache holds the bytes it held after the
    // last of them (its epoch unchanged): an entry inside such a range belongs in that leaf, as a
    // descent from the root would find, and goes there unless the leaf is full. Ascending keys of an
    // index land in the same leaf until it splits, beside the insertions into the file's other
    // indexes. A split moves separators up but ends no leaf's range except the range of the leaf
    // that splits, which is forgotten; every other change of the tree (a deletion, an insertion that
    // notes nothing, a failed one) changes the epoch between two insertions that note leaves.
    struct LeafMemo {
        static constexpr int kLeaves = 4;
        struct Leaf {
            TNodeId Id = 0;
            bool HasLo = false, HasHi = false;
            uint64_t Used = 0;
            uint8_t Lo[L::kEntryOverhead + kKeyTextSize];
            uint8_t Hi[L::kEntryOverhead + kKeyTextSize];
        };
        uint64_t Epoch = 0;
        int KeyLen = 0;
        int Count = 0;
        uint64_t Clock = 0;
        Leaf Leaves[kLeaves];
        void Forget(int keyLen) {
            Count = 0;
            KeyLen = keyLen;
        }
    };
    static LeafMemo& LeafMemoOf(TCacheSlot slot) { return OfSlot<LeafMemo>(slot); }

    // Notes leaf id with its range after an insertion into it that did not split it; a leaf that
    // split is forgotten.
    void NoteLeaf(TNodeId id, Range range, bool split) const {
        LeafMemo& m = LeafMemoOf(slot_);
        int at = 0;
        while (at < m.Count && m.Leaves[at].Id != id) ++at;
        if (split) {
            if (at < m.Count) m.Leaves[at] = m.Leaves[--m.Count];
            return;
        }
        if (at == m.Count) {
            if (m.Count < LeafMemo::kLeaves) {
                ++m.Count;
            } else {
                at = 0;
                for (int i = 1; i < m.Count; ++i)
                    if (m.Leaves[i].Used < m.Leaves[at].Used) at = i;
            }
        }
        typename LeafMemo::Leaf& leaf = m.Leaves[at];
        leaf.Id = id;
        leaf.Used = ++m.Clock;
        leaf.HasLo = range.lo != nullptr;
        leaf.HasHi = range.hi != nullptr;
        if (range.lo) std::memcpy(leaf.Lo, range.lo, static_cast<size_t>(entrySize_));
        if (range.hi) std::memcpy(leaf.Hi, range.hi, static_cast<size_t>(entrySize_));
    }

    // Inserts u into a noted leaf whose range holds it; false (nothing done) when there is none or
    // the leaf is full, or its place for u has a child: then the descent from the root decides.
    bool InsertIntoKnownLeaf(LeafMemo& m, Entry& u, int& r) {
        for (int i = 0; i < m.Count; ++i) {
            typename LeafMemo::Leaf& leaf = m.Leaves[i];
            if ((leaf.HasLo && CompareEntries(u.b, leaf.Lo) <= 0) || (leaf.HasHi && CompareEntries(u.b, leaf.Hi) >= 0))
                continue;
            const Range range{leaf.HasLo ? leaf.Lo : nullptr, leaf.HasHi ? leaf.Hi : nullptr};
            uint8_t* n = nullptr;
            if ((r = ReadChecked(leaf.Id, n, "InsertSearch", 0)) != 0) return true;
            if (Trim(n, range)) Written(leaf.Id, "InsertSearch");
            int idx = 0;
            bool done = true;
            if (FindEntry(n, u, idx)) {
                r = -kKeyDuplicate;
            } else if (Count(n) >= maxEntries_ || GetNodeId(n, idx) != 0) {
                done = false;
            } else {
                bool grown = true;
                r = InsertEntry(leaf.Id, n, idx, u, grown);
                leaf.Used = ++m.Clock;
            }
            Release(leaf.Id, "InsertSearch");
            return done;
        }
        return false;
    }

    struct WalkState {
        Entry u;
        Dbt_Key& key;
        int direction;  // 1 forward, 2 backward
        int state = 0;  // 0 looking for u, 1 leftmost path, 2 rightmost path, 3 done
        bool found = false;
        Cursor* cursor = nullptr;  // filled when the answer comes from a leaf
    };
    // The walks below may visit many subtrees of a node. In a tree every node has one parent, so
    // each is visited once; a node met again is a damaged file (child ids that point to one node
    // would make the walk exponential).
    struct CountState {
        const uint8_t* key;
        int len;
        bool countAll;
        int32_t count;
        std::vector<intptr_t>* list;
        const TKeyVisitor* each = nullptr;
        std::unordered_set<TNodeId> visited{};
    };
    struct ExactState {
        const uint8_t* key;
        int len;
        int32_t recPos;
        uint8_t* foundNode = nullptr;
        TNodeId foundId = 0;
        int foundIndex = 0;
        std::unordered_set<TNodeId> visited{};
    };

    // ---- node 0 ----

    // Reads node 0 and checks it: the type byte, a key length of 12..90, the MaxEntries that the
    // key length gives and node ids within the file's range.
    int OpenHeader() {
        int r = CacheReadNode(slot_, 0, hdr_);
        if (r != 0) {
            hdr_ = nullptr;
            return r;
        }
        if (hdr_[0] != L::kFileType) return -kKeyDamaged;
        return CheckHeaderFields();
    }

    // First match checks the key length first in the type-2 engine and the type first in type 3.
    int OpenHeaderForFirstMatch() {
        int r = CacheReadNode(slot_, 0, hdr_);
        if (r != 0) {
            hdr_ = nullptr;
            return r;
        }
        if (L::kKeyLenCheckFirst && hdr_[L::kKeyLenOfs] < kMinKeyLen) return -kKeyBadKeyLen;
        if (hdr_[0] != L::kFileType) return -kKeyDamaged;
        if (hdr_[L::kKeyLenOfs] < kMinKeyLen) return -kKeyBadKeyLen;
        return CheckHeaderFields();
    }

    int CheckHeaderFields() {
        keyLen_ = hdr_[L::kKeyLenOfs];
        if (keyLen_ < kMinKeyLen || keyLen_ > kMaxKeyLen) return -kKeyDamaged;
        maxEntries_ = L::MaxEntries(keyLen_);
        entrySize_ = keyLen_ + L::kEntryOverhead;
        if (Get16(hdr_ + L::kMaxEntriesOfs) != maxEntries_) return -kKeyDamaged;
        if (!L::HeaderIdsValid(hdr_)) return -kKeyDamaged;
        return 0;
    }

    // Gives node 0 back (when it was read) and makes the result public.
    int CloseHeader(int r, const char* checkpoint) {
        if (hdr_ != nullptr && CacheReleaseNode(slot_, 0) != 0) Fatal(checkpoint);
        hdr_ = nullptr;
        return std::abs(r);
    }
    int CloseHeaderExact(int r, const char* checkpoint) {
        if (hdr_ != nullptr && CacheReleaseNode(slot_, 0) != 0) FatalExact(checkpoint);
        hdr_ = nullptr;
        return std::abs(r);
    }

    TNodeId Root() const { return L::GetRoot(hdr_); }

    // ---- node helpers ----

    static int Count(const uint8_t* n) { return Get16(n); }
    static void SetCount(uint8_t* n, int c) { Put16(n, static_cast<uint16_t>(c)); }
    static TNodeId FirstChild(const uint8_t* n) { return L::GetId(n + 2); }
    static void SetFirstChild(uint8_t* n, TNodeId id) { L::PutId(n + 2, id); }

    // Byte offset of entry index in a node; -1 (after the fatal box) outside 1..MaxEntries.
    int EntryPos(int index) const {
        if (index < 1 || index > maxEntries_) {
            Fatal("GetEntryPos");
            return -1;
        }
        return L::kNodeHeader + (index - 1) * entrySize_;
    }

    void GetEntry(Entry& dest, const uint8_t* n, int index) const {
        int pos = index >= 1 && index <= Count(n) ? EntryPos(index) : -1;
        if (pos < 0) {
            if (index < 1 || index > Count(n)) Fatal("GetEntry");
            std::memset(dest.b, 0, sizeof dest.b);
            return;
        }
        std::memcpy(dest.b, n + pos, static_cast<size_t>(entrySize_));
    }

    void PutEntry(const Entry& src, uint8_t* n, int index) const {
        int pos = EntryPos(index);
        if (pos >= 0) std::memcpy(n + pos, src.b, static_cast<size_t>(entrySize_));
    }

    // FirstChild for index 0, else the Child of entry index; 0 (after the fatal box) for an index
    // above EntryCount or a child id the file cannot hold.
    TNodeId GetNodeId(const uint8_t* n, int index) const {
        if (index < 0 || index > Count(n)) {
            Fatal("GetNodeId");
            return 0;
        }
        TNodeId id = index == 0 ? FirstChild(n) : L::GetId(n + L::kNodeHeader + (index - 1) * entrySize_);
        if (id < 0 || id > L::MaxChildId(hdr_)) {
            Fatal("GetNodeId");
            return 0;
        }
        return id;
    }

    void CopyEntries(const uint8_t* src, int first, int last, uint8_t* dest, int destFirst) const {
        if (last < first) return;
        int from = EntryPos(first), to = EntryPos(destFirst);
        if (from < 0 || to < 0 || EntryPos(last) < 0 || EntryPos(destFirst + last - first) < 0) return;
        std::memcpy(dest + to, src + from, static_cast<size_t>((last - first + 1) * entrySize_));
    }

    [[gnu::always_inline]] void MoveEntries(uint8_t* n, int first, int last, int newFirst) const {
        if (first == newFirst || last < first) return;
        int from = EntryPos(first), to = EntryPos(newFirst);
        if (from < 0 || to < 0 || EntryPos(last) < 0 || EntryPos(newFirst + last - first) < 0) return;
        std::memmove(n + to, n + from, static_cast<size_t>((last - first + 1) * entrySize_));
    }

    int CompareEntry(const uint8_t* e, const Entry& u) const {
        const uint8_t first = u.Key()[0], other = e[L::kEntryOverhead];
        if (first != other) return first < other ? -1 : 1;
        int c = std::memcmp(u.Key() + 1, e + L::kEntryOverhead + 1, static_cast<size_t>(keyLen_ - 1));
        if (c != 0) return c;
        int32_t mine = u.RecPos(), theirs = Get32(e + L::kChildSize);
        return mine < theirs ? -1 : mine > theirs ? 1 : 0;
    }

    const uint8_t* EntryAt(const uint8_t* n, int index) const {
        return n + L::kNodeHeader + (index - 1) * entrySize_;
    }

    // Order of two entries of nodes: key bytes, then record position. Most pairs differ in the
    // first byte already.
    int CompareEntries(const uint8_t* x, const uint8_t* y) const {
        const uint8_t first = x[L::kEntryOverhead], other = y[L::kEntryOverhead];
        if (first != other) return first < other ? -1 : 1;
        int c = std::memcmp(x + L::kEntryOverhead + 1, y + L::kEntryOverhead + 1, static_cast<size_t>(keyLen_ - 1));
        if (c != 0) return c;
        int32_t a = Get32(x + L::kChildSize), b = Get32(y + L::kChildSize);
        return a < b ? -1 : a > b ? 1 : 0;
    }

    // Order of an entry and a caller's key buffer.
    int CompareWithKey(const uint8_t* e, const Dbt_Key& key) const {
        int c = std::memcmp(e + L::kEntryOverhead, key.achKey, static_cast<size_t>(keyLen_));
        if (c != 0) return c;
        int32_t a = Get32(e + L::kChildSize);
        return a < key.lRecPos ? -1 : a > key.lRecPos ? 1 : 0;
    }

    // The entries first..last of a node that lie inside its range; the others are stale copies.
    void ValidSpan(const uint8_t* n, Range range, int& first, int& last) const {
        first = 1;
        last = Count(n);
        if (range.lo) while (first <= last && CompareEntries(EntryAt(n, first), range.lo) <= 0) ++first;
        if (range.hi) while (last >= first && CompareEntries(EntryAt(n, last), range.hi) >= 0) --last;
    }

    // The range of child index (0..Count) of a node whose entries all lie inside its range.
    Range ChildRange(const uint8_t* n, int index, Range range) const {
        return {index >= 1 ? EntryAt(n, index) : range.lo, index < Count(n) ? EntryAt(n, index + 1) : range.hi};
    }

    // Drops the stale entries of a node that a writer is about to change; true when there were.
    bool Trim(uint8_t* n, Range range) const {
        int first = 1, last = 1;
        ValidSpan(n, range, first, last);
        if (first == 1 && last == Count(n)) return false;
        if (first > 1) {
            SetFirstChild(n, L::GetId(EntryAt(n, first - 1)));
            MoveEntries(n, first, last, 1);
        }
        SetCount(n, last - first + 1);
        return true;
    }

    // Exact (key, record position) search in one node: true with index of the entry, else false
    // with the index of the last entry below u (0 when none).
    bool FindEntry(const uint8_t* n, const Entry& u, int& index) const {
        int lo = 1, hi = Count(n);
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            int c = CompareEntry(n + L::kNodeHeader + (mid - 1) * entrySize_, u);
            if (c < 0) {
                hi = mid - 1;
            } else if (c > 0) {
                lo = mid + 1;
            } else {
                index = mid;
                return true;
            }
        }
        index = hi;
        return false;
    }

    // The leftmost (last: rightmost) entry whose first len key bytes equal u's; without one the
    // index of the last entry below u.
    bool FindPrefixInNode(const uint8_t* n, const Entry& u, int len, bool last, int& index) const {
        const uint8_t* k = u.Key();
        // A one-byte prefix (the free-space search's) is compared in place, without a call.
        if (len == 1) return FindInNode(n, last, index, [k](const uint8_t* e) { return int{k[0]} - int{e[0]}; });
        return FindInNode(n, last, index, [k, len](const uint8_t* e) {
            return std::memcmp(k, e, static_cast<size_t>(len));
        });
    }
    // The binary search of FindPrefixInNode; `compare` orders the prefix against an entry's key.
    template <class Compare>
    bool FindInNode(const uint8_t* n, bool last, int& index, Compare compare) const {
        int lo = 1, hi = Count(n), match = 0;
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            const int c = compare(n + L::kNodeHeader + (mid - 1) * entrySize_ + L::kEntryOverhead);
            if (c < 0) {
                hi = mid - 1;
            } else if (c > 0) {
                lo = mid + 1;
            } else {
                match = mid;
                if (last) lo = mid + 1;
                else hi = mid - 1;
            }
        }
        index = match != 0 ? match : hi;
        return match != 0;
    }

    // Record position and KeyLen key bytes of entry index into dest; the rest of dest stays.
    void ReturnKey(const uint8_t* n, int index, Dbt_Key& dest) const {
        if (index < 1 || index > Count(n)) {
            Fatal("ReturnKey");
            return;
        }
        const uint8_t* e = n + L::kNodeHeader + (index - 1) * entrySize_;
        dest.lRecPos = Get32(e + L::kChildSize);
        std::memcpy(dest.achKey, e + L::kEntryOverhead, static_cast<size_t>(keyLen_));
    }

    // True when (key, record position) lies after u (direction 0) or before it (direction 1).
    bool Beyond(const Dbt_Key& key, const Entry& u, int direction) const {
        int c = std::memcmp(key.achKey, u.Key(), static_cast<size_t>(keyLen_));
        if (c == 0) c = key.lRecPos < u.RecPos() ? -1 : key.lRecPos > u.RecPos() ? 1 : 0;
        return direction == 0 ? c > 0 : c < 0;
    }

    Entry SearchEntry(const Dbt_Key& key) const {
        Entry u{};
        L::PutId(u.b, 0);
        Put32(u.b + L::kChildSize, key.lRecPos);
        std::memcpy(u.b + L::kEntryOverhead, key.achKey, kKeyTextSize);
        return u;
    }

    // ---- node access ----

    // Reads a node of a descent and checks its entry count; a damaged node is given back (fatal
    // `checkpoint` when that fails) and ends the descent with -4231. With allChildren every child
    // id is checked as well (the fatal "GetNodeId"): a deletion reaches the neighbours of its path
    // only after its first change, so it checks them while it has changed nothing yet. The other
    // operations read all nodes they use before they change one and check each child id when
    // they take it (GetNodeId).
    int ReadChecked(TNodeId id, uint8_t*& n, const char* checkpoint, int depth, bool allChildren = false) {
        if (depth > kMaxTreeDepth) {
            Fatal("GetNodeId");
            return -kKeyDamaged;
        }
        int r = CacheReadNode(slot_, id, n);
        if (r != 0) return r;
        if (Count(n) > maxEntries_) {
            Release(id, checkpoint);
            return -kKeyDamaged;
        }
        if (allChildren && !ChildIdsValid(n)) {  // met here, before the deletion changes anything
            Fatal("GetNodeId");
            Release(id, checkpoint);
            return -kKeyDamaged;
        }
        return 0;
    }
    // A binary search jumps across a node that is rarely in the CPU cache when a point search
    // reaches it; asking for all its lines at once lets their memory reads overlap instead of
    // waiting for each probe in turn. Walks reach hot nodes and go without, and so do the top
    // levels (kPrefetchDepth); a deletion reads each node of its path front to back when it
    // checks the child ids, which needs no help.
    void Prefetch(const uint8_t* n) const {
        const uint8_t* end = n + L::kNodeHeader + Count(n) * entrySize_;
        for (const uint8_t* p = n; p < end; p += 64) __builtin_prefetch(p);
    }
    bool ChildIdsValid(const uint8_t* n) const {
        // One unsigned comparison per id: a negative id wraps above the limit, which the header
        // check keeps at 0 or above.
        const auto limit = static_cast<uint32_t>(L::MaxChildId(hdr_));
        if (static_cast<uint32_t>(FirstChild(n)) > limit) return false;
        const uint8_t* e = n + L::kNodeHeader;
        for (int i = Count(n); i > 0; --i, e += entrySize_)
            if (static_cast<uint32_t>(L::GetId(e)) > limit) return false;
        return true;
    }
    void Release(TNodeId id, const char* checkpoint) const {
        if (CacheReleaseNode(slot_, id) != 0) Fatal(checkpoint);
    }
    void Written(TNodeId id, const char* checkpoint) const {
        if (CacheWriteNode(slot_, id) != 0) Fatal(checkpoint);
    }
    // Writes a held node now: the cache writes a changed node when it is given back, and hands out
    // the same buffer when the node is taken again at once.
    void WriteNow(TNodeId id, const uint8_t* n, const char* checkpoint) const {
        Written(id, checkpoint);
        uint8_t* again = nullptr;
        if (CacheReleaseNode(slot_, id) != 0 || CacheReadNode(slot_, id, again) != 0 || again != n) Fatal(checkpoint);
    }

    // ---- insertion ----

    int GrowRoot(TNodeId oldRoot, const Entry& u) {
        TNodeId id = 0;
        uint8_t* n = nullptr;
        int r = L::NodeAlloc(*this, id, n);
        if (r != 0) return r;
        WriteNow(0, hdr_, "KeyInsert3");
        SetFirstChild(n, oldRoot);
        PutEntry(u, n, 1);
        SetCount(n, 1);
        Written(id, "KeyInsert1");
        Release(id, "KeyInsert2");
        L::SetRoot(hdr_, id);  // only once the new root exists
        WriteNow(0, hdr_, "KeyInsert3");
        return 0;
    }

    // A node that split is given back only after the parent that routes to its new neighbour,
    // and in the order of the levels, top down (see the write order).
    int InsertSearch(TNodeId id, Entry& u, bool& grown, int depth, Range range) {
        if (id == 0) {
            grown = true;
            return 0;
        }
        uint8_t* n = nullptr;
        int r = ReadChecked(id, n, "InsertSearch", depth);
        if (r != 0) return r;
        if (depth >= kPrefetchDepth) Prefetch(n);
        if (Trim(n, range)) Written(id, "InsertSearch");
        int idx = 0;
        if (FindEntry(n, u, idx)) {
            r = -kKeyDuplicate;
        } else {
            const TNodeId child = GetNodeId(n, idx);
            r = InsertSearch(child, u, grown, depth + 1, ChildRange(n, idx, range));
            if (r == 0 && grown) r = InsertEntry(id, n, idx, u, grown);
            if (noteLeaves_ && r == 0 && child == 0) NoteLeaf(id, range, grown);
        }
        if (r == 0 && grown && splitCount_ < kMaxTreeDepth + 1) {
            split_[splitCount_++] = id;
            return 0;
        }
        Release(id, "InsertSearch");
        if (r == 0) ReleaseSplitNodes();
        else DropSplitNodes();
        return r;
    }

    void ReleaseSplitNodes() {
        while (splitCount_ > 0) Release(split_[--splitCount_], "InsertSearch");
    }

    // After a failed insertion the split nodes are forgotten unwritten: the file keeps them as
    // they were, and the next request reads them from there.
    void DropSplitNodes() {
        while (splitCount_ > 0)
            if (CacheFreeNode(slot_, split_[--splitCount_]) != 0) Fatal("InsertSearch");
    }

    // Inline with its shift of entries in both callers (the descent and the known leaf): most
    // insertions end here.
    [[gnu::always_inline]] int InsertEntry(TNodeId id, uint8_t* n, int r, Entry& u, bool& grown) {
        int c = Count(n);
        if (c < maxEntries_) {
            MoveEntries(n, r + 1, c, r + 2);
            PutEntry(u, n, r + 1);
            SetCount(n, c + 1);
            grown = false;
        } else {
            int e = NodeSplit(n, r, u);
            if (e != 0) return e;
        }
        Written(id, "InsertEntry");
        return 0;
    }

    // Splits the full node a around the new entry u: a keeps h = M div 2 entries, the new right
    // node M - h; u becomes the middle entry that rises, its Child the new node.
    int NodeSplit(uint8_t* a, int r, Entry& u) {
        const int m = maxEntries_, h = m / 2;
        TNodeId bId = 0;
        uint8_t* b = nullptr;
        int e = L::NodeAlloc(*this, bId, b);
        if (e != 0) return e;
        WriteNow(0, hdr_, "KeyInsert3");
        Entry v;
        if (r > h) {
            GetEntry(v, a, h + 1);
            CopyEntries(a, h + 2, r, b, 1);
            PutEntry(u, b, r - h);
            CopyEntries(a, r + 1, m, b, r - h + 1);
        } else {
            CopyEntries(a, h + 1, m, b, 1);
            if (r == h) {
                v = u;
            } else {
                GetEntry(v, a, h);
                MoveEntries(a, r + 1, h, r + 2);
                PutEntry(u, a, r + 1);
            }
        }
        SetCount(a, h);
        SetCount(b, m - h);
        SetFirstChild(b, v.Child());
        v.SetChild(bId);
        u = v;
        Written(bId, "NodeSplit1");
        Release(bId, "NodeSplit2");
        return 0;
    }

    // ---- deletion ----

    // After a deletion: a root left without entries gives its place to its only child. The
    // header routes past the old root before the root is freed.
    int ShrinkRoot(TNodeId root) {
        uint8_t* n = nullptr;
        int r = CacheReadNode(slot_, root, n);
        if (r != 0) return r;
        if (Count(n) > maxEntries_) {
            Release(root, "KeyDelete1");
            return -kKeyDamaged;
        }
        if (Count(n) != 0) {
            Release(root, "KeyDelete1");
            return 0;
        }
        L::SetRoot(hdr_, GetNodeId(n, 0));
        WriteNow(0, hdr_, L::kDeleteHeaderWriteCheckpoint);
        if (L::kReleaseBeforeFree) Release(root, "KeyDelete2");
        r = L::NodeDeAlloc(*this, root);
        Written(0, L::kDeleteHeaderWriteCheckpoint);
        return r;
    }

    int DeleteEntry(TNodeId id, const Entry& u, bool& small, int depth, Range range) {
        uint8_t* a = nullptr;
        int r = ReadChecked(id, a, "DeleteEntry3", depth, true);
        if (r != 0) return r;
        if (Trim(a, range)) Written(id, "DeleteEntry3");
        int k = 0;
        if (FindEntry(a, u, k)) {
            TNodeId q = GetNodeId(a, k - 1);
            if (q == 0) {
                int c = Count(a);
                MoveEntries(a, k + 1, c, k);
                SetCount(a, c - 1);
                Written(id, "DeleteEntry1");
                small = c - 1 < min_;
            } else {
                // PullUpEntry writes a with the predecessor in place of entry k.
                r = TrimLeftPath(GetNodeId(a, k), EntryAt(a, k), depth + 1);
                if (r == 0) r = PullUpEntry(q, id, a, k, small, depth + 1, ChildRange(a, k - 1, range));
                if (r == 0 && small) r = UnterLauf(id, a, k - 1, q, small, depth + 1, range);
            }
        } else {
            TNodeId q = GetNodeId(a, k);
            if (q == 0) {
                r = -kKeyNotFound;
            } else {
                r = DeleteEntry(q, u, small, depth + 1, ChildRange(a, k, range));
                if (r == 0 && small) r = UnterLauf(id, a, k, q, small, depth + 1, range);
            }
        }
        Release(id, "DeleteEntry3");
        return r;
    }

    // The predecessor that replaces an inner entry widens the range of the leftmost path right of
    // it downwards, where stale copies up to the entry would count again: they go first.
    int TrimLeftPath(TNodeId id, const uint8_t* lo, int depth) {
        while (id != 0) {
            uint8_t* n = nullptr;
            int r = ReadChecked(id, n, "DeleteEntry3", depth++);
            if (r != 0) return r;
            if (Trim(n, Range{lo, nullptr})) Written(id, "DeleteEntry3");
            const TNodeId next = GetNodeId(n, 0);
            Release(id, "DeleteEntry3");
            id = next;
        }
        return 0;
    }

    // Replaces entry k of the ancestor t (held by the caller) by its in-order predecessor, the
    // last entry of the rightmost leaf below p. The ancestor is written with the predecessor
    // before the leaf gives it up.
    int PullUpEntry(TNodeId p, TNodeId tId, uint8_t* t, int k, bool& small, int depth, Range range) {
        uint8_t* n = nullptr;
        int r = ReadChecked(p, n, "PullUpEntry1", depth, true);
        if (r != 0) return r;
        if (Trim(n, range)) Written(p, "PullUpEntry1");
        int c = Count(n);
        TNodeId child = GetNodeId(n, c);
        if (child == 0) {
            int pos = EntryPos(c), target = EntryPos(k);
            if (pos < 0 || target < 0) {
                r = -kKeyDamaged;
            } else {
                TNodeId keep = L::GetId(t + target);
                std::memcpy(t + target, n + pos, static_cast<size_t>(entrySize_));
                L::PutId(t + target, keep);
                WriteNow(tId, t, "DeleteEntry2");
                SetCount(n, c - 1);
                Written(p, "PullUpEntry1");
                small = c - 1 < min_;
            }
        } else {
            r = PullUpEntry(child, tId, t, k, small, depth + 1, ChildRange(n, c, range));
            if (r == 0 && small) r = UnterLauf(p, n, c, child, small, depth + 1, range);
        }
        Release(p, "PullUpEntry1");
        return r;
    }

    // The child aId of node c (held by the caller, whose range is cRange), reached through
    // separator s, is undersized: borrow from a neighbour or merge with it. The receiving node is
    // written first, then c, then the giving node is written or freed.
    int UnterLauf(TNodeId cId, uint8_t* c, int s, TNodeId aId, bool& small, int depth, Range cRange) {
        uint8_t* a = nullptr;
        int r = ReadChecked(aId, a, "UnterLauf", depth);
        if (r != 0) return r;
        if (Trim(a, ChildRange(c, s, cRange))) Written(aId, "UnterLauf");
        const int ma = Count(a);
        int mc = Count(c);
        Entry e;
        if (s < mc) {
            s = s + 1;
            TNodeId bId = GetNodeId(c, s);
            uint8_t* b = nullptr;
            if (bId == 0 || (r = ReadChecked(bId, b, "UnterLauf", depth)) != 0) {
                Release(aId, "UnterLauf");
                return r != 0 ? r : -kKeyDamaged;
            }
            if (Trim(b, ChildRange(c, s, cRange))) Written(bId, "UnterLauf");
            const int mb = Count(b);
            GetEntry(e, c, s);
            e.SetChild(FirstChild(b));
            PutEntry(e, a, ma + 1);
            const int k = (mb - ma) / 2;
            if (k > 0) {  // RechtsAusgleichen: borrow k entries from the right
                CopyEntries(b, 1, k - 1, a, ma + 2);
                GetEntry(e, b, k);
                SetFirstChild(b, e.Child());
                e.SetChild(bId);
                PutEntry(e, c, s);
                MoveEntries(b, k + 1, mb, 1);
                SetCount(b, mb - k);
                SetCount(a, ma + k);
                Written(aId, "RechtsAusgleichen3");
                Release(aId, "RechtsAusgleichen4");
                WriteNow(cId, c, "UnterLauf");
                Written(bId, "RechtsAusgleichen1");
                Release(bId, "RechtsAusgleichen2");
                small = false;
            } else {  // RechtsZusammenLegen: merge the right neighbour into a
                CopyEntries(b, 1, mb, a, ma + 2);
                MoveEntries(c, s + 1, mc, s);
                --mc;
                small = mc < min_;
                SetCount(c, mc);
                SetCount(a, ma + mb + 1);
                Written(aId, "RechtsZusammenLegen1");
                Release(aId, "RechtsZusammenLegen2");
                WriteNow(cId, c, "UnterLauf");
                if (L::kReleaseBeforeFree) Release(bId, "RechtsZusammenLegen3");
                r = L::NodeDeAlloc(*this, bId);
            }
        } else {
            TNodeId bId = GetNodeId(c, mc - 1);
            uint8_t* b = nullptr;
            if (bId == 0 || (r = ReadChecked(bId, b, "UnterLauf", depth)) != 0) {
                Release(aId, "UnterLauf");
                return r != 0 ? r : -kKeyDamaged;
            }
            if (Trim(b, ChildRange(c, mc - 1, cRange))) Written(bId, "UnterLauf");
            const int mb = Count(b);
            const int k = (mb - ma) / 2;
            if (k > 0) {  // LinksAusgleichen: borrow k entries from the left
                MoveEntries(a, 1, ma, k + 1);
                GetEntry(e, c, s);
                e.SetChild(FirstChild(a));
                PutEntry(e, a, k);
                CopyEntries(b, mb - k + 2, mb, a, 1);
                GetEntry(e, b, mb - k + 1);
                SetFirstChild(a, e.Child());
                e.SetChild(aId);
                PutEntry(e, c, s);
                SetCount(b, mb - k);
                SetCount(a, ma + k);
                Written(aId, "LinksAusgleichen3");
                Release(aId, "LinksAusgleichen4");
                WriteNow(cId, c, "UnterLauf");
                Written(bId, "LinksAusgleichen1");
                Release(bId, "LinksAusgleichen2");
                small = false;
            } else {  // LinksZusammenLegen: merge a into the left neighbour
                GetEntry(e, c, s);
                e.SetChild(FirstChild(a));
                PutEntry(e, b, mb + 1);
                CopyEntries(a, 1, ma, b, mb + 2);
                SetCount(b, mb + ma + 1);
                Written(bId, "LinksZusammenLegen1");
                Release(bId, "LinksZusammenLegen2");
                --mc;
                small = mc < min_;
                SetCount(c, mc);
                WriteNow(cId, c, "UnterLauf");
                if (L::kReleaseBeforeFree) Release(aId, "LinksZusammenLegen3");
                r = L::NodeDeAlloc(*this, aId);
            }
        }
        return r;
    }

    // ---- walks of the searches ----

    // The next step of a walk from the slot's cursor, when the key is the cursor's entry, the
    // cache holds the same bytes and the entry beside it lies in the leaf and in its range.
    bool StepInLeaf(Dbt_Key& key, int direction) {
        Cursor& c = CursorOf(slot_);
        if (!c.Valid || c.Direction != direction || c.Epoch != CacheEpoch(slot_)) return false;
        keyLen_ = c.KeyLen;
        maxEntries_ = c.MaxEntries;
        entrySize_ = c.EntrySize;
        uint8_t* n = nullptr;
        if (CacheReadNode(slot_, c.Leaf, n) != 0) {
            c.Valid = false;
            return false;
        }
        const int count = Count(n), next = c.Index + (direction == 0 ? 1 : -1);
        bool stepped = false;
        if (count <= maxEntries_ && FirstChild(n) == 0 && c.Index >= 1 && c.Index <= count && next >= 1 &&
            next <= count && CompareWithKey(EntryAt(n, c.Index), key) == 0) {
            const uint8_t* e = EntryAt(n, next);
            const int order = CompareEntries(e, EntryAt(n, c.Index));
            const bool beyond = direction == 0 ? order > 0 : order < 0;
            const bool inside = InsideRange(c, e, direction == 0);
            if (beyond && inside) {
                ReturnKey(n, next, key);
                c.Index = next;
                NoteAhead(c, n, direction == 0);
                stepped = true;
            }
        }
        Release(c.Leaf, "FindNextPrev.srch2");
        c.Valid = stepped;
        if (stepped) c.Epoch = CacheEpoch(slot_);
        return stepped;
    }

    // bound: the end of the node's range on the side the walk moves to (the upper end going
    // forward, the lower end going back), nullptr when open; entries beyond it are stale.
    int WalkNextPrev(TNodeId id, WalkState& w, int depth, const uint8_t* bound) {
        if (id == 0) {
            if (w.state == 0) {
                w.state = 3;
                return -kKeyNoMatch;
            }
            return 0;
        }
        uint8_t* n = nullptr;
        int r = ReadChecked(id, n, "FindNextPrev.srch2", depth);
        if (r != 0) return r;
        const int count = Count(n);
        const bool forward = w.direction == 1;
        int idx = 0;
        switch (w.state) {
            case 0: {
                int k = 0;
                if (FindEntry(n, w.u, k)) {
                    w.state = w.direction;
                    idx = w.state == 1 ? k : k - 1;
                } else {
                    idx = k;
                }
                break;
            }
            // The leftmost (rightmost) path below the entry found starts past the stale entries
            // up to (from) that entry.
            case 1:
                while (idx < count && CompareEntry(EntryAt(n, idx + 1), w.u) >= 0) ++idx;
                break;
            case 2:
                idx = count;
                while (idx > 0 && CompareEntry(EntryAt(n, idx), w.u) <= 0) --idx;
                break;
            default: Release(id, "FindNextPrev.srch2"); return 0;
        }
        const TNodeId child = GetNodeId(n, idx);
        const uint8_t* childBound = bound;
        if (child != 0) {
            const uint8_t* next = forward ? (idx < count ? EntryAt(n, idx + 1) : nullptr) : (idx > 0 ? EntryAt(n, idx) : nullptr);
            if (next && (!bound || (forward ? CompareEntries(next, bound) < 0 : CompareEntries(next, bound) > 0)))
                childBound = next;
        }
        r = WalkNextPrev(child, w, depth + 1, childBound);
        if (r == 0) {
            bool answer = false;
            if (w.state == 0) {
                Fatal("FindNextPrev.srch1");
            } else if (w.state == 1 && idx < count) {
                ++idx;
                answer = !bound || CompareEntries(EntryAt(n, idx), bound) < 0;
            } else if (w.state == 2 && idx > 0) {
                answer = !bound || CompareEntries(EntryAt(n, idx), bound) > 0;
            }
            if (answer) {
                ReturnKey(n, idx, w.key);
                w.found = true;
                w.state = 3;
                if (w.cursor && FirstChild(n) == 0) {
                    Cursor& c = *w.cursor;
                    c.Valid = true;
                    c.Leaf = id;
                    c.Index = idx;
                    c.Bounded = bound != nullptr;
                    if (bound) std::memcpy(c.Bound, bound, static_cast<size_t>(entrySize_));
                    c.KeyLen = keyLen_;
                    c.MaxEntries = maxEntries_;
                    c.EntrySize = entrySize_;
                    NoteAhead(c, n, forward);
                }
            }
        }
        Release(id, "FindNextPrev.srch2");
        return r;
    }

    int CompareForCount(const uint8_t* n, int i, const uint8_t* key, int len) const {
        return CompareKeyText(n + L::kNodeHeader + (i - 1) * entrySize_ + L::kEntryOverhead, key, len);
    }

    // The range of child index (first - 1..last) of a node whose valid entries are first..last.
    Range SpanChildRange(const uint8_t* n, int index, int first, int last, Range range) const {
        return {index >= first ? EntryAt(n, index) : range.lo, index < last ? EntryAt(n, index + 1) : range.hi};
    }

    // A node of a count walk: held from the cache, or (keepNodes_ False) copied into the walk's
    // buffer of its depth. The checks are those of ReadChecked.
    int ReadForCount(TNodeId id, uint8_t*& n, int depth) {
        if (keepNodes_) return ReadChecked(id, n, "MatchesCount", depth);
        if (depth > kMaxTreeDepth) {
            Fatal("GetNodeId");
            return -kKeyDamaged;
        }
        while (copies_.size() <= static_cast<size_t>(depth)) copies_.push_back(std::make_unique<uint8_t[]>(kKeyFileNodeSize));
        n = copies_[static_cast<size_t>(depth)].get();
        if (int r = CacheCopyNode(slot_, id, n); r != 0) return r;
        return Count(n) > maxEntries_ ? -kKeyDamaged : 0;
    }

    // A node of Check, copied into the buffer of its depth. Its children are those of the entries
    // inside its range, as the walks take them; the stale copies beside them route nowhere.
    int CheckNode(TNodeId id, std::unordered_set<TNodeId>& visited, int depth, Range range) {
        if (depth > kMaxTreeDepth || !visited.insert(id).second) return -kKeyDamaged;
        while (copies_.size() <= static_cast<size_t>(depth)) copies_.push_back(std::make_unique<uint8_t[]>(kKeyFileNodeSize));
        uint8_t* n = copies_[static_cast<size_t>(depth)].get();
        // Read once each, through the cache: a copy read ahead of the node would read the file many
        // times over where the tree's order is not the file's.
        uint8_t* cached = nullptr;
        if (int r = CacheReadNode(slot_, id, cached); r != 0) return r == kCacheIoError ? -kKeyDamaged : r;
        std::memcpy(n, cached, kKeyFileNodeSize);
        if (int r = CacheReleaseNode(slot_, id); r != 0) return r;
        const int count = Count(n);
        if (count > maxEntries_ || !ChildIdsValid(n)) return -kKeyDamaged;
        const bool leaf = FirstChild(n) == 0;
        for (int i = 1; i <= count; ++i) {
            if ((L::GetId(EntryAt(n, i)) == 0) != leaf) return -kKeyDamaged;
            if (i > 1 && CompareEntries(EntryAt(n, i - 1), EntryAt(n, i)) >= 0) return -kKeyDamaged;
        }
        if (leaf) return 0;
        int first = 1, last = 0;
        ValidSpan(n, range, first, last);
        // The buffer of this depth stays as it is while the children use deeper ones.
        for (int i = first - 1; i <= last; ++i) {
            const TNodeId child = i == 0 ? FirstChild(n) : L::GetId(EntryAt(n, i));
            if (int r = CheckNode(child, visited, depth + 1, SpanChildRange(n, i, first, last, range)); r != 0) return r;
        }
        return 0;
    }

    int WalkCount(TNodeId id, CountState& c, int depth, Range range) {
        if (id == 0) return 0;
        if (!c.visited.insert(id).second) return -kKeyDamaged;
        uint8_t* n = nullptr;
        int r = ReadForCount(id, n, depth);
        if (r != 0) return r;
        int first = 1, last = 0;
        ValidSpan(n, range, first, last);
        TNodeId d = 0;
        int cmp = -1;
        for (int i = first; i <= last && r == 0; ++i) {
            cmp = CompareForCount(n, i, c.key, c.len);
            if (cmp < 0) {
                d = GetNodeId(n, i);
                continue;
            }
            r = WalkCount(i == first ? GetNodeId(n, first - 1) : d, c, depth + 1,
                          SpanChildRange(n, i - 1, first, last, range));
            if (r != 0 || cmp > 0) break;
            const uint8_t* e = n + L::kNodeHeader + (i - 1) * entrySize_;
            if (c.countAll || e[L::kEntryOverhead] != '~') {
                ++c.count;
                if (c.list) c.list->push_back(Get32(e + L::kChildSize));
                if (c.each) (*c.each)(reinterpret_cast<const char*>(e + L::kEntryOverhead), keyLen_, Get32(e + L::kChildSize));
            }
            d = 0;
            r = WalkCount(GetNodeId(n, i), c, depth + 1, SpanChildRange(n, i, first, last, range));
        }
        if (r == 0 && cmp < 0) r = WalkCount(GetNodeId(n, last), c, depth + 1, SpanChildRange(n, last, first, last, range));
        int released = keepNodes_ ? CacheReleaseNode(slot_, id) : 0;
        return r != 0 ? r : released;
    }

    // Sets e.foundNode (left held) when the entry is found in this subtree. A stale copy serves
    // as well as the entry itself.
    int WalkExact(TNodeId id, ExactState& e, int depth) {
        if (id == 0) return 0;
        if (!e.visited.insert(id).second) return -kKeyDamaged;
        uint8_t* n = nullptr;
        int r = ReadChecked(id, n, "KeyMatchEx", depth);
        if (r != 0) return r;
        const int count = Count(n);
        TNodeId d = 0;
        int cmp = -1;
        for (int i = 1; i <= count; ++i) {
            cmp = CompareForCount(n, i, e.key, e.len);
            const uint8_t* entry = n + L::kNodeHeader + (i - 1) * entrySize_;
            if (cmp < 0) {
                d = GetNodeId(n, i);
            } else if (cmp == 0 && Get32(entry + L::kChildSize) == e.recPos) {
                e.foundNode = n;
                e.foundId = id;
                e.foundIndex = i;
                return 0;
            } else {
                r = WalkExact(i == 1 ? GetNodeId(n, 0) : d, e, depth + 1);
                if (r != 0 || e.foundNode) break;
                d = 0;
                r = WalkExact(GetNodeId(n, i), e, depth + 1);
                if (r != 0 || e.foundNode) break;
            }
        }
        if (r == 0 && !e.foundNode && cmp < 0) r = WalkExact(GetNodeId(n, count), e, depth + 1);
        Release(id, "KeyMatchEx");
        return r;
    }

    TCacheSlot slot_;
    uint8_t* hdr_ = nullptr;
    // Nodes of the insertion path that split, bottom up, held until their parents are written.
    TNodeId split_[kMaxTreeDepth + 1];
    int splitCount_ = 0;
    int keyLen_ = 0, maxEntries_ = 0, entrySize_ = 0, min_ = 0;
    // Whether a count walk holds its nodes from the cache, else its copies by depth.
    bool keepNodes_ = true;
    bool noteLeaves_ = false;  // the insertion notes the leaf it reaches (LeafMemo)
    std::vector<std::unique_ptr<uint8_t[]>> copies_;
};

}  // namespace btree
