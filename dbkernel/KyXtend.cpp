/*
 * Supplies the generic B-tree with what is particular to type-3 key files: 32-bit ids, header
 * access, node allocation and error reporting. Most exported functions build a temporary Tree3 for
 * the slot and call one method on it, and the tree uses KeyFile3Layout for the file's details.
 * Node 0 is the header, holding the root, the highest id handed out and the head of the free
 * chain. NodeAlloc and NodeDeAlloc keep it under an update hold from reading it until their last
 * step. The fatal-halt switch and the nearly-full flag are process-wide, not per slot.
 */
#include "dbkernel/KyXtend.h"

#include "dbkernel/BTree.h"
#include "platform/fatal.h"

bool xKeyFileNearlyFull = false;

namespace {

using btree::Get16;
using btree::Get32;
using btree::Put16;
using btree::Put32;

// Read by Fatal at the moment of an error, so it applies to every type-3 slot, not just the one a
// caller had in mind. Whoever changes it should put back the value that xSetFatalHalt returned.
bool gFatalHalt = true;

// Compile-time policy for btree::Tree: static members only, no state of its own. What changes
// during a run lies in the header buffer h, in the cache or in the two globals.
struct KeyFile3Layout {
    static constexpr uint8_t kFileType = KeyFile3::kFileType;
    static constexpr int kChildSize = KeyFile3::kChildSize;
    static constexpr int kEntryOverhead = KeyFile3::kEntryOverhead;
    static constexpr int kNodeHeader = KeyFile3::kNodeHeader;
    static constexpr int kKeyLenOfs = KeyFile3::kKeyLenOfs;
    static constexpr int kMaxEntriesOfs = KeyFile3::kMaxEntriesOfs;
    static constexpr bool kKeyLenCheckFirst = false;
    static constexpr bool kReleaseBeforeFree = true;  // freeing reads the node itself
    static constexpr const char* kPrefix = "x";
    static constexpr const char* kFirstMatchCheckpoint = "iKX_KeyFirstMatch";
    static constexpr const char* kDeleteHeaderWriteCheckpoint = "KeyDelete3";
    static constexpr const char* kDeleteFinalCheckpoint = "KeyDelete4";

    static int MaxEntries(int keyLen) { return KeyFile3::MaxEntries(keyLen); }
    static TNodeId GetId(const uint8_t* p) { return Get32(p); }
    static void PutId(uint8_t* p, TNodeId id) { Put32(p, id); }
    static TNodeId GetRoot(const uint8_t* h) { return Get32(h + KeyFile3::kRootNodeOfs); }
    static void SetRoot(uint8_t* h, TNodeId id) { Put32(h + KeyFile3::kRootNodeOfs, id); }
    static TNodeId LastNode(const uint8_t* h) { return Get32(h + KeyFile3::kLastNodeOfs); }
    static TNodeId FreeNode(const uint8_t* h) { return Get32(h + KeyFile3::kFreeNodeOfs); }
    // No node beyond the highest one handed out exists in the file.
    static TNodeId MaxChildId(const uint8_t* h) { return LastNode(h); }
    // Root and last node must lie in range, with 0 allowed for both in a file without nodes. The
    // free head has only an upper bound, because NodeAlloc takes any value below 1 as an empty
    // chain. With last node 9, a root of 10 is refused and a free head of 0 is accepted.
    static bool HeaderIdsValid(const uint8_t* h) {
        const TNodeId last = LastNode(h);
        return last >= 0 && last <= KeyFile3::kMaxNodeId && GetRoot(h) >= 0 && GetRoot(h) <= last &&
               FreeNode(h) <= last;
    }
    static bool& NearlyFull() { return xKeyFileNearlyFull; }

    static void InitHeader(uint8_t* h, uint8_t keyLen) {
        h[KeyFile3::kFileTypeOfs] = KeyFile3::kFileType;
        h[KeyFile3::kSecondByteOfs] = KeyFile3::kSecondByte;
        // With last node, free head and root all 0 the tree has no nodes, and the first allocation
        // hands out id 0 + 1 = 1.
        Put32(h + KeyFile3::kLastNodeOfs, 0);
        Put32(h + KeyFile3::kFreeNodeOfs, 0);
        h[KeyFile3::kKeyLenOfs] = keyLen;
        const int m = KeyFile3::MaxEntries(keyLen);
        Put16(h + KeyFile3::kMaxEntriesOfs, static_cast<uint16_t>(m));
        // Integer division rounds down: an odd maximum of 31 would store 15.
        Put16(h + KeyFile3::kHalfEntriesOfs, static_cast<uint16_t>(m / 2));
        SetRoot(h, 0);
    }

    // Returns to the caller when the switch is off, so code after a Fatal call must still leave
    // the cache holds and the result in order.
    static void Fatal(const char* checkpoint) {
        if (gFatalHalt) FatalExit(kKeyFile3FatalCaption, checkpoint);
        KernelMessageBox(checkpoint, kKeyFile3FatalCaption, kMbOk);
    }

    // Takes the head of the free chain, else the node after LastNode.
    template <class T>
    static int NodeAlloc(T& tree, TNodeId& id, uint8_t*& buffer) {
        const TCacheSlot slot = tree.Slot();
        uint8_t* h = nullptr;
        int r = CacheReadForUpdate(slot, 0, h);
        if (r != 0) {
            // The update hold on node 0 is given back even after a failed read.
            if (CacheReleaseUpdate(slot, 0) != 0) tree.Fatal("NodeAlloc2");
            return r;
        }
        if (h[KeyFile3::kFileTypeOfs] != KeyFile3::kFileType) {
            r = -kKeyDamaged;
        } else if (const TNodeId head = FreeNode(h); head >= 1) {
            r = CacheReadNode(slot, head, buffer);
            if (r == 0) {
                const TNodeId next = Get32(buffer + KeyFile3::kNextFreeOfs);
                // A broken chain (a node in use, a next id the file cannot hold): hand nothing out.
                if (Get16(buffer + KeyFile3::kEntryCountOfs) != 0 || next < 0 || next > LastNode(h)) {
                    if (CacheReleaseNode(slot, head) != 0) tree.Fatal("NodeAlloc2");
                    r = -kKeyDamaged;
                } else {
                    // The link is taken out of the node before the caller gets the buffer and
                    // overwrites it.
                    Put32(h + KeyFile3::kFreeNodeOfs, next);
                    id = head;
                }
            }
        } else if (LastNode(h) >= KeyFile3::kMaxNodeId) {
            r = -kKeyNoFreeNode;
        } else {
            const TNodeId fresh = LastNode(h) + 1;
            r = CacheNewNode(slot, fresh, buffer);
            if (r == 0) {
                // The last node moves only after the cache has supplied the new node, so a failure
                // uses up no id.
                Put32(h + KeyFile3::kLastNodeOfs, fresh);
                id = fresh;
                if (fresh >= KeyFile3::kNearlyFullNodeId) xKeyFileNearlyFull = true;
            }
        }
        // Written only when a node was handed out; on the failing paths the header has not been
        // changed.
        if (r == 0 && CacheWriteNode(slot, 0) != 0) tree.Fatal("NodeAlloc1");
        if (CacheReleaseUpdate(slot, 0) != 0) tree.Fatal("NodeAlloc2");
        return r;
    }

    // Puts a node (already given back by the caller) at the head of the free chain.
    template <class T>
    static int NodeDeAlloc(T& tree, TNodeId id) {
        const TCacheSlot slot = tree.Slot();
        // Node 0 is the header and must never enter the chain, where 0 marks the end.
        if (id == 0) {
            tree.Fatal("NodeDeAlloc1");
            return -kKeyDamaged;
        }
        if (id < 0 || id > KeyFile3::kMaxNodeId) {
            tree.Fatal("NodeDeAlloc2");
            return -kKeyDamaged;
        }
        uint8_t* h = nullptr;
        int r = CacheReadForUpdate(slot, 0, h);
        if (r == 0 && h[KeyFile3::kFileTypeOfs] != KeyFile3::kFileType) r = -kKeyDamaged;
        uint8_t* n = nullptr;
        if (r == 0) r = CacheReadNode(slot, id, n);
        if (r == 0) {
            // A count of 0 is how NodeAlloc recognises a free node; with any other count it would
            // report the chain as damaged.
            Put16(n + KeyFile3::kEntryCountOfs, 0);
            // The old head must go into the node before the header takes the new id. In the other
            // order the node would point to itself and the rest of the chain would be lost.
            // Freeing node 7 while the head is 3 gives the chain 7, 3 and onward.
            Put32(n + KeyFile3::kNextFreeOfs, FreeNode(h));
            Put32(h + KeyFile3::kFreeNodeOfs, id);
            if (CacheWriteNode(slot, id) != 0) {
                CacheReleaseNode(slot, id);
                tree.Fatal("NodeDeAlloc3");
            } else if (CacheReleaseNode(slot, id) != 0) {
                tree.Fatal("NodeDeAlloc4");
            }
            if (CacheWriteNode(slot, 0) != 0) tree.Fatal("NodeDeAlloc5");
        }
        if (CacheReleaseUpdate(slot, 0) != 0) tree.Fatal("NodeDeAlloc6");
        return r;
    }
};

using Tree3 = btree::Tree<KeyFile3Layout>;

}  // namespace

bool xSetFatalHalt(bool Value) {
    bool previous = gFatalHalt;
    gFatalHalt = Value;
    return previous;
}

int xKeyFileInit(TCacheSlot CacheSlot, TOSHandle FileHandle, uint8_t KeyLen) {
    return Tree3(CacheSlot).Init(FileHandle, KeyLen);
}

// Reads node 0 directly instead of through Tree3, since the type is not yet known. The byte is
// copied before the node is released. KeyFileType receives it even when the result is 4231, and
// stays unchanged only when the read fails.
int xKeyFileVersion(TCacheSlot CacheSlot, uint8_t& KeyFileType) {
    uint8_t* h = nullptr;
    int r = CacheReadNode(CacheSlot, 0, h);
    if (r != 0) return r;
    KeyFileType = h[0];
    if (KeyFileType != KeyFile2::kFileType && KeyFileType != KeyFile3::kFileType) r = kKeyDamaged;
    if (CacheReleaseNode(CacheSlot, 0) != 0) KeyFile3Layout::Fatal("xKeyFileVersion");
    return r;
}

int xKeyInsert(TCacheSlot CacheSlot, Dbt_Key& Key, bool KnownLeaves) { return Tree3(CacheSlot).Insert(Key, KnownLeaves); }
int xKeyDelete(TCacheSlot CacheSlot, Dbt_Key& Key) { return Tree3(CacheSlot).Delete(Key); }
int iKX_KeyFirstMatch(TCacheSlot CacheSlot, Dbt_Key& Key) { return Tree3(CacheSlot).Match(Key, false); }
int xKeyLastMatch(TCacheSlot CacheSlot, Dbt_Key& Key) { return Tree3(CacheSlot).Match(Key, true); }
// The second argument is the direction, 0 for next and 1 for previous, as in xKeyAhead.
int xKeyNext(TCacheSlot CacheSlot, Dbt_Key& Key) { return Tree3(CacheSlot).NextPrev(Key, 0); }
int xKeyPrev(TCacheSlot CacheSlot, Dbt_Key& Key) { return Tree3(CacheSlot).NextPrev(Key, 1); }
int xKeyAhead(TCacheSlot CacheSlot, const Dbt_Key& Key, int Direction, int32_t* Positions, int Max) {
    return Tree3(CacheSlot).Ahead(Key, Direction, Positions, Max);
}
int xMatchesCount(TCacheSlot CacheSlot, const char* Key, uint16_t Len, bool CountAll, int32_t& Count, bool KeepNodes) {
    return Tree3(CacheSlot).Matches(Key, Len, CountAll, Count, nullptr, KeepNodes);
}
int xSequenceNumbers(TCacheSlot CacheSlot, const char* Key, uint16_t Len, bool CountAll, std::vector<intptr_t>& List) {
    // Matches needs somewhere to put its count; here only the list matters, so the count is
    // dropped.
    int32_t count = 0;
    return Tree3(CacheSlot).Matches(Key, Len, CountAll, count, &List);
}
int xMatchingKeys(TCacheSlot CacheSlot, const char* Key, uint16_t Len, const TKeyVisitor& Each) {
    int32_t count = 0;
    // CountAll is fixed to false, and KeepNodes is spelled out only because the visitor comes
    // after it in the parameter list.
    return Tree3(CacheSlot).Matches(Key, Len, false, count, nullptr, true, &Each);
}
int xKeyMatchEx(TCacheSlot CacheSlot, const char* Key, uint16_t Len, int32_t RecPos, char* FoundKey) {
    return Tree3(CacheSlot).MatchEx(Key, Len, RecPos, FoundKey);
}
int xKeyFileCheck(TCacheSlot CacheSlot) { return Tree3(CacheSlot).Check(); }
