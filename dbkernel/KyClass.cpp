/*
 * Picks the engine for key-file operations from the type that the caller passes along with the
 * cache slot. Nothing is remembered here between calls, so the caller must hand in the matching
 * type each time; for a file of unknown type, iKC_KeyFileVersion supplies it first. Most functions
 * wrap the two engine calls in lambdas and let Dispatch run the one that fits. Parameters and
 * results pass through unchanged, except where an engine lacks a feature or the result is a count.
 */
#include "dbkernel/KyClass.h"

#include "dbkernel/Keys.h"
#include "dbkernel/KyXtend.h"

int iKC_KeyFileInit(uint8_t KeyFileType, TCacheSlot CacheSlot, TOSHandle FileHandle, uint8_t KeyLen) {
    switch (KeyFileType) {
        case KeyFile2::kFileType: return KeyFileInit(CacheSlot, FileHandle, KeyLen);
        case KeyFile3::kFileType: return xKeyFileInit(CacheSlot, FileHandle, KeyLen);
        default: return kKeyUnknownType;
    }
}

int iKC_KeyFileVersion(TCacheSlot CacheSlot, uint8_t& KeyFileType) { return xKeyFileVersion(CacheSlot, KeyFileType); }

namespace {

// Runs at most one of the two callables, and runs it before returning, so the callers' lambdas may
// capture their arguments by reference. With a type such as 5 neither runs: output parameters keep
// their old values and visitors are not called.
template <class F2, class F3>
int Dispatch(uint8_t KeyFileType, F2&& classic, F3&& extended) {
    switch (KeyFileType) {
        case KeyFile2::kFileType: return classic();
        case KeyFile3::kFileType: return extended();
        default: return kKeyUnknownType;
    }
}

}  // namespace

int iKC_KeyInsert(uint8_t KeyFileType, TCacheSlot CacheSlot, Dbt_Key& Key, bool KnownLeaves) {
    // The classic engine has no such parameter, so KnownLeaves is dropped for type 2 without any
    // status.
    return Dispatch(KeyFileType, [&] { return KeyInsert(CacheSlot, Key); },
                    [&] { return xKeyInsert(CacheSlot, Key, KnownLeaves); });
}

int iKC_KeyDelete(uint8_t KeyFileType, TCacheSlot CacheSlot, Dbt_Key& Key) {
    return Dispatch(KeyFileType, [&] { return KeyDelete(CacheSlot, Key); }, [&] { return xKeyDelete(CacheSlot, Key); });
}

// Key is both the search argument and the result. Locking.cpp fills in a prefix and position 0,
// then compares the returned bytes with the prefix, because success alone does not prove that the
// entry begins with it. The same Key then goes to iKC_KeyNext to continue the walk.
int iKC_KeyFirstMatch(uint8_t KeyFileType, TCacheSlot CacheSlot, Dbt_Key& Key) {
    return Dispatch(KeyFileType, [&] { return KeyFirstMatch(CacheSlot, Key); },
                    [&] { return iKX_KeyFirstMatch(CacheSlot, Key); });
}

int iKC_KeyLastMatch(uint8_t KeyFileType, TCacheSlot CacheSlot, Dbt_Key& Key) {
    return Dispatch(KeyFileType, [&] { return KeyLastMatch(CacheSlot, Key); },
                    [&] { return xKeyLastMatch(CacheSlot, Key); });
}

int iKC_KeyNext(uint8_t KeyFileType, TCacheSlot CacheSlot, Dbt_Key& Key) {
    return Dispatch(KeyFileType, [&] { return KeyNext(CacheSlot, Key); }, [&] { return xKeyNext(CacheSlot, Key); });
}

int iKC_KeyPrev(uint8_t KeyFileType, TCacheSlot CacheSlot, Dbt_Key& Key) {
    return Dispatch(KeyFileType, [&] { return KeyPrev(CacheSlot, Key); }, [&] { return xKeyPrev(CacheSlot, Key); });
}

int iKC_KeyAhead(uint8_t KeyFileType, TCacheSlot CacheSlot, const Dbt_Key& Key, int Direction, int32_t* Positions,
                 int Max) {
    const int n = Dispatch(KeyFileType, [&] { return KeyAhead(CacheSlot, Key, Direction, Positions, Max); },
                           [&] { return xKeyAhead(CacheSlot, Key, Direction, Positions, Max); });
    // The result is a number of positions, so status 4232 would be taken for 4232 filled elements
    // of Positions.
    return n == kKeyUnknownType ? 0 : n;
}

int iKC_MatchesCount(uint8_t KeyFileType, TCacheSlot CacheSlot, const char* Key, uint16_t Len, bool CountAll,
                     int32_t& Count, bool KeepNodes) {
    return Dispatch(KeyFileType, [&] { return MatchesCount(CacheSlot, Key, Len, CountAll, Count, KeepNodes); },
                    [&] { return xMatchesCount(CacheSlot, Key, Len, CountAll, Count, KeepNodes); });
}

int iKC_SequenceNumbers(uint8_t KeyFileType, TCacheSlot CacheSlot, const char* Key, uint16_t Len, bool CountAll,
                        TRecPosList& List) {
    // Tested here instead of through Dispatch because only the extended engine has this operation.
    // Type 2 and an unknown type therefore give the same status.
    if (KeyFileType != KeyFile3::kFileType) return kKeyUnknownType;
    return xSequenceNumbers(CacheSlot, Key, Len, CountAll, List);
}

int iKC_MatchingKeys(uint8_t KeyFileType, TCacheSlot CacheSlot, const char* Key, uint16_t Len, const TKeyVisitor& Each) {
    return Dispatch(KeyFileType, [&] { return MatchingKeys(CacheSlot, Key, Len, Each); },
                    [&] { return xMatchingKeys(CacheSlot, Key, Len, Each); });
}

int iKC_KeyMatchEx(uint8_t KeyFileType, TCacheSlot CacheSlot, const char* Key, uint16_t Len, int32_t RecPos,
                   char* FoundKey) {
    // For an unknown type FoundKey is not even emptied, so test the status before reading it.
    return Dispatch(KeyFileType, [&] { return KeyMatchEx(CacheSlot, Key, Len, RecPos, FoundKey); },
                    [&] { return xKeyMatchEx(CacheSlot, Key, Len, RecPos, FoundKey); });
}

int iKC_KeyFileCheck(uint8_t KeyFileType, TCacheSlot CacheSlot) {
    return Dispatch(KeyFileType, [&] { return KeyFileCheck(CacheSlot); }, [&] { return xKeyFileCheck(CacheSlot); });
}
