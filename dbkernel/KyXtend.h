#pragma once
// The extended key-file engine (type 3): 32-bit node ids 1..1048574, freed nodes kept in a chain.
// Its fatal-error routine shows the box and ends the process only while the fatal-halt switch is
// on (the default); the kernel switches it off around one quiet first-match search.

#include "dbkernel/Caching.h"
#include "dbkernel/KeyFileFormat.h"

#include <cstdint>
#include <vector>

// Set by node allocation when a node id of 1046527 or more was handed out; cleared by every
// xKeyInsert.
extern bool xKeyFileNearlyFull;

// Sets the fatal-halt switch and returns its previous value.
bool xSetFatalHalt(bool Value);

// 0, a node-cache result (kCacheIoError also when node 0 cannot be flushed), or -4224 for a key
// length outside 12..90.
int xKeyFileInit(TCacheSlot CacheSlot, TOSHandle FileHandle, uint8_t KeyLen);
// 0 with the type byte of node 0 when it is 2 or 3, else 4231. Serves both types.
int xKeyFileVersion(TCacheSlot CacheSlot, uint8_t& KeyFileType);
// KnownLeaves: for a file only this process writes, the insertion may go straight to a leaf that an
// earlier one reached (BTree.h); the file ends the same.
int xKeyInsert(TCacheSlot CacheSlot, Dbt_Key& Key, bool KnownLeaves = false);
int xKeyDelete(TCacheSlot CacheSlot, Dbt_Key& Key);
int iKX_KeyFirstMatch(TCacheSlot CacheSlot, Dbt_Key& Key);
int xKeyLastMatch(TCacheSlot CacheSlot, Dbt_Key& Key);
int xKeyNext(TCacheSlot CacheSlot, Dbt_Key& Key);
int xKeyPrev(TCacheSlot CacheSlot, Dbt_Key& Key);
int xKeyAhead(TCacheSlot CacheSlot, const Dbt_Key& Key, int Direction, int32_t* Positions, int Max);
int xMatchesCount(TCacheSlot CacheSlot, const char* Key, uint16_t Len, bool CountAll, int32_t& Count,
                  bool KeepNodes = true);
// Appends the record positions of the matching entries to List.
int xSequenceNumbers(TCacheSlot CacheSlot, const char* Key, uint16_t Len, bool CountAll, std::vector<intptr_t>& List);
// As MatchingKeys of the classic engine.
int xMatchingKeys(TCacheSlot CacheSlot, const char* Key, uint16_t Len, const TKeyVisitor& Each);
int xKeyMatchEx(TCacheSlot CacheSlot, const char* Key, uint16_t Len, int32_t RecPos, char* FoundKey);
// 0 when every node of the tree can be read whole, 4231 at the first that cannot, or a node-cache
// result; never the fatal box, whatever the fatal-halt switch.
int xKeyFileCheck(TCacheSlot CacheSlot);
