#pragma once
// The one entry to a key file for the rest of the kernel: each operation takes the key-file type
// (2 or 3) and forwards the call to the classic or the extended engine. Results: 0, a positive
// status (4224..4231 from the engines, node-cache results passed through), -4224 from
// iKC_KeyFileInit for a refused key length, 4232 for an unknown type (nothing read or written).
// The cache slot is the database handle for a key file, the handle + 40 for a lock file.

#include "dbkernel/Caching.h"
#include "dbkernel/KeyFileFormat.h"

#include <cstdint>
#include <vector>

// Record positions collected by iKC_SequenceNumbers.
using TRecPosList = std::vector<intptr_t>;

int iKC_KeyFileInit(uint8_t KeyFileType, TCacheSlot CacheSlot, TOSHandle FileHandle, uint8_t KeyLen);
// The type byte of node 0 (2 or 3) of an open slot, whichever engine later serves it; else 4231.
int iKC_KeyFileVersion(TCacheSlot CacheSlot, uint8_t& KeyFileType);
// KnownLeaves: see xKeyInsert (the type-3 engine only).
int iKC_KeyInsert(uint8_t KeyFileType, TCacheSlot CacheSlot, Dbt_Key& Key, bool KnownLeaves = false);
int iKC_KeyDelete(uint8_t KeyFileType, TCacheSlot CacheSlot, Dbt_Key& Key);
int iKC_KeyFirstMatch(uint8_t KeyFileType, TCacheSlot CacheSlot, Dbt_Key& Key);
int iKC_KeyLastMatch(uint8_t KeyFileType, TCacheSlot CacheSlot, Dbt_Key& Key);
int iKC_KeyNext(uint8_t KeyFileType, TCacheSlot CacheSlot, Dbt_Key& Key);
int iKC_KeyPrev(uint8_t KeyFileType, TCacheSlot CacheSlot, Dbt_Key& Key);
// The number of record positions (up to Max) put into Positions: the entries beyond Key after a
// step in Direction (0 next, 1 previous) that the step found beside it in its leaf; nothing is read
// and the walk does not move. 0 for an unknown type.
int iKC_KeyAhead(uint8_t KeyFileType, TCacheSlot CacheSlot, const Dbt_Key& Key, int Direction, int32_t* Positions,
                 int Max);
// KeepNodes False: the walk takes no room in the node cache (Tree::Matches).
int iKC_MatchesCount(uint8_t KeyFileType, TCacheSlot CacheSlot, const char* Key, uint16_t Len, bool CountAll,
                     int32_t& Count, bool KeepNodes = true);
// Type 3 only (4232 for type 2, List unchanged).
int iKC_SequenceNumbers(uint8_t KeyFileType, TCacheSlot CacheSlot, const char* Key, uint16_t Len, bool CountAll,
                        TRecPosList& List);
// The entries iKC_MatchesCount would count with CountAll False, to Each in key order.
int iKC_MatchingKeys(uint8_t KeyFileType, TCacheSlot CacheSlot, const char* Key, uint16_t Len, const TKeyVisitor& Each);
// FoundKey (at least KeyLen + 1 bytes): the KeyLen bytes of the entry matching Key over Len bytes
// with record position RecPos, a #0 behind them; empty when there is none.
int iKC_KeyMatchEx(uint8_t KeyFileType, TCacheSlot CacheSlot, const char* Key, uint16_t Len, int32_t RecPos,
                   char* FoundKey);
// Reads every node of the tree through and checks it as the other operations take it (Tree::Check):
// 0, 4231 at the first node that cannot be read whole, or a node-cache result. Shows no fatal box.
int iKC_KeyFileCheck(uint8_t KeyFileType, TCacheSlot CacheSlot);
