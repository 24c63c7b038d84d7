/*
 * Binds the shared B-tree code to the type-2 key file: KeyFile2Layout supplies offsets, id width
 * and node allocation, and btree::Tree does the inserts, deletes and searches with them. Each
 * public function builds a Tree2 on the caller's cache slot for that one call, so nothing carries
 * over in the tree object; nodes and header are reached through the cache. Allocation and freeing
 * both change the bitmap in node 0 while it is held for update, and the matching release must
 * follow. KeyFileNearlyFull is the only variable kept here between calls.
 */
#include "dbkernel/Keys.h"

#include "dbkernel/BTree.h"
#include "platform/fatal.h"

// One flag for the process, not one per key file, so it has to be read before another insert runs,
// into whichever type-2 file that goes.
bool KeyFileNearlyFull = false;

namespace {

using btree::Get16;
using btree::Put16;

struct KeyFile2Layout {
    static constexpr uint8_t kFileType = KeyFile2::kFileType;
    static constexpr int kChildSize = KeyFile2::kChildSize;
    static constexpr int kEntryOverhead = KeyFile2::kEntryOverhead;
    static constexpr int kNodeHeader = KeyFile2::kNodeHeader;
    static constexpr int kKeyLenOfs = KeyFile2::kKeyLenOfs;
    static constexpr int kMaxEntriesOfs = KeyFile2::kMaxEntriesOfs;
    static constexpr bool kKeyLenCheckFirst = true;
    static constexpr bool kReleaseBeforeFree = false;  // CacheFreeNode drops a held node
    static constexpr const char* kPrefix = "";
    static constexpr const char* kFirstMatchCheckpoint = "KeyFirstMatch";
    static constexpr const char* kDeleteHeaderWriteCheckpoint = "KeyDelete2";
    static constexpr const char* kDeleteFinalCheckpoint = "KeyDelete3";

    static int MaxEntries(int keyLen) { return KeyFile2::MaxEntries(keyLen); }
    static TNodeId GetId(const uint8_t* p) { return Get16(p); }
    static void PutId(uint8_t* p, TNodeId id) { Put16(p, static_cast<uint16_t>(id)); }
    static TNodeId GetRoot(const uint8_t* h) { return Get16(h + KeyFile2::kRootNodeOfs); }
    static void SetRoot(uint8_t* h, TNodeId id) { Put16(h + KeyFile2::kRootNodeOfs, static_cast<uint16_t>(id)); }
    static TNodeId MaxChildId(const uint8_t*) { return KeyFile2::kMaxNodeId; }
    // A 16-bit root field can hold up to 65535, so a damaged header may name a node beyond 16320.
    static bool HeaderIdsValid(const uint8_t* h) { return GetRoot(h) <= KeyFile2::kMaxNodeId; }
    static bool& NearlyFull() { return KeyFileNearlyFull; }

    // Writes bytes 0 to 7 only. The bitmap behind them is left as it came, so the nodes count as
    // free only if the buffer arrives zeroed. For KeyLen 12 an entry takes 18 bytes: 2044 / 18
    // gives 113 entries, and half of that is stored as 56. Root 0 is the empty tree.
    static void InitHeader(uint8_t* h, uint8_t keyLen) {
        h[KeyFile2::kFileTypeOfs] = KeyFile2::kFileType;
        h[KeyFile2::kKeyLenOfs] = keyLen;
        const int m = KeyFile2::MaxEntries(keyLen);
        Put16(h + KeyFile2::kMaxEntriesOfs, static_cast<uint16_t>(m));
        Put16(h + KeyFile2::kHalfEntriesOfs, static_cast<uint16_t>(m / 2));
        SetRoot(h, 0);
    }

    static void Fatal(const char* checkpoint) { FatalExit(kKeyFile2FatalCaption, checkpoint); }

    // Takes the lowest free node of the bitmap.
    template <class T>
    static int NodeAlloc(T& tree, TNodeId& id, uint8_t*& buffer) {
        const TCacheSlot slot = tree.Slot();
        uint8_t* h = nullptr;
        int r = CacheReadForUpdate(slot, 0, h);
        if (r != 0) {
            if (CacheReleaseUpdate(slot, 0) != 0) tree.Fatal("NodeAlloc2");
            return r;
        }
        // Checked before the bitmap is touched, since in another layout those bytes mean something
        // else; node 0 is then not written.
        if (h[KeyFile2::kFileTypeOfs] != KeyFile2::kFileType) {
            r = -kKeyDamaged;
        } else {
            uint8_t* bitmap = h + KeyFile2::kBitmapOfs;
            int i = 0;
            while (i < KeyFile2::kBitmapBytes && bitmap[i] == 0xFF) ++i;
            if (i == KeyFile2::kBitmapBytes) {
                r = -kKeyNoFreeNode;
            } else {
                // The trailing one bits give the lowest clear bit: 0x07 in byte 0 gives j = 3, the
                // byte becomes 0x0F and the node id is 0 * 8 + 3 + 1 = 4.
                int j = std::countr_one(bitmap[i]);
                bitmap[i] = static_cast<uint8_t>(bitmap[i] | (1u << j));
                r = CacheNewNode(slot, i * 8 + j + 1, buffer);
                if (r == 0) {
                    id = i * 8 + j + 1;
                    if (i >= KeyFile2::kNearlyFullByte) KeyFileNearlyFull = true;
                } else {
                    bitmap[i] = static_cast<uint8_t>(bitmap[i] & ~(1u << j));  // not handed out
                }
                if (CacheWriteNode(slot, 0) != 0) tree.Fatal("NodeAlloc1");
            }
        }
        if (CacheReleaseUpdate(slot, 0) != 0) tree.Fatal("NodeAlloc2");
        return r;
    }

    // Clears the node's bit; the node may still be held by the caller, its buffer is dropped.
    template <class T>
    static int NodeDeAlloc(T& tree, TNodeId id) {
        const TCacheSlot slot = tree.Slot();
        // Ids start at 1, so 0 has no bit to clear.
        if (id == 0) {
            tree.Fatal("NodeDeAlloc1");
            return -kKeyDamaged;
        }
        uint8_t* h = nullptr;
        int r = CacheReadForUpdate(slot, 0, h);
        if (r == 0 && h[KeyFile2::kFileTypeOfs] != KeyFile2::kFileType) r = -kKeyDamaged;
        if (r == 0) {
            // Inverse of the id formula in NodeAlloc: id 4 gives byte 0, bit 3; id 16320 gives
            // byte 2039, bit 7, and 16321 would fall on byte 2040, past the bitmap.
            const int byte = (id - 1) / 8;
            if (byte >= KeyFile2::kBitmapBytes) {
                tree.Fatal("NodeDeAlloc2");
                r = -kKeyDamaged;
            } else {
                h[KeyFile2::kBitmapOfs + byte] =
                    static_cast<uint8_t>(h[KeyFile2::kBitmapOfs + byte] & ~(1u << ((id - 1) % 8)));
                if (CacheFreeNode(slot, id) != 0) tree.Fatal("NodeDeAlloc3");
                if (CacheWriteNode(slot, 0) != 0) tree.Fatal("NodeDeAlloc4");
            }
        }
        if (CacheReleaseUpdate(slot, 0) != 0) tree.Fatal("NodeDeAlloc5");
        return r;
    }
};

using Tree2 = btree::Tree<KeyFile2Layout>;

}  // namespace

int KeyFileInit(TCacheSlot CacheSlot, TOSHandle FileHandle, uint8_t KeyLen) {
    return Tree2(CacheSlot).Init(FileHandle, KeyLen);
}
int KeyInsert(TCacheSlot CacheSlot, Dbt_Key& Key) { return Tree2(CacheSlot).Insert(Key); }
int KeyDelete(TCacheSlot CacheSlot, Dbt_Key& Key) { return Tree2(CacheSlot).Delete(Key); }
int KeyFirstMatch(TCacheSlot CacheSlot, Dbt_Key& Key) { return Tree2(CacheSlot).Match(Key, false); }
int KeyLastMatch(TCacheSlot CacheSlot, Dbt_Key& Key) { return Tree2(CacheSlot).Match(Key, true); }
int KeyNext(TCacheSlot CacheSlot, Dbt_Key& Key) { return Tree2(CacheSlot).NextPrev(Key, 0); }
int KeyPrev(TCacheSlot CacheSlot, Dbt_Key& Key) { return Tree2(CacheSlot).NextPrev(Key, 1); }
int KeyAhead(TCacheSlot CacheSlot, const Dbt_Key& Key, int Direction, int32_t* Positions, int Max) {
    return Tree2(CacheSlot).Ahead(Key, Direction, Positions, Max);
}
int MatchesCount(TCacheSlot CacheSlot, const char* Key, uint16_t Len, bool CountAll, int32_t& Count, bool KeepNodes) {
    return Tree2(CacheSlot).Matches(Key, Len, CountAll, Count, nullptr, KeepNodes);
}
int MatchingKeys(TCacheSlot CacheSlot, const char* Key, uint16_t Len, const TKeyVisitor& Each) {
    int32_t count = 0;
    // Matches needs a variable for the count, which is dropped here. The visitor is passed by
    // address and has to live only until the call returns.
    return Tree2(CacheSlot).Matches(Key, Len, false, count, nullptr, true, &Each);
}
int KeyMatchEx(TCacheSlot CacheSlot, const char* Key, uint16_t Len, int32_t RecPos, char* FoundKey) {
    return Tree2(CacheSlot).MatchEx(Key, Len, RecPos, FoundKey);
}
int KeyFileCheck(TCacheSlot CacheSlot) { return Tree2(CacheSlot).Check(); }
