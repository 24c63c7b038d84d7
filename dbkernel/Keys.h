#pragma once
// The classic key-file engine (type 2): 16-bit node ids 1..16320 handed out from a bitmap in node
// 0. The lock file of a database is a type-2 key file. Reached through the dispatch (KyClass.h).

#include "dbkernel/Caching.h"
#include "dbkernel/KeyFileFormat.h"

// Set by node allocation when a node above 16256 was handed out; cleared by every KeyInsert.
extern bool KeyFileNearlyFull;

// 0, a node-cache result (kCacheIoError also when node 0 cannot be flushed), or -4224 for a key
// length outside 12..90 (node 0 then stays unwritten).
int KeyFileInit(TCacheSlot CacheSlot, TOSHandle FileHandle, uint8_t KeyLen);
// 0, 4225 (inserted, file nearly full), 4226, 4227, 4231 or a node-cache result.
int KeyInsert(TCacheSlot CacheSlot, Dbt_Key& Key);
// 0, 4228, 4229, 4231 or a node-cache result.
int KeyDelete(TCacheSlot CacheSlot, Dbt_Key& Key);
int KeyFirstMatch(TCacheSlot CacheSlot, Dbt_Key& Key);
int KeyLastMatch(TCacheSlot CacheSlot, Dbt_Key& Key);
int KeyNext(TCacheSlot CacheSlot, Dbt_Key& Key);
int KeyPrev(TCacheSlot CacheSlot, Dbt_Key& Key);
// Up to Max record positions beyond Key after a step (direction 0 next, 1 previous), without moving.
int KeyAhead(TCacheSlot CacheSlot, const Dbt_Key& Key, int Direction, int32_t* Positions, int Max);
int MatchesCount(TCacheSlot CacheSlot, const char* Key, uint16_t Len, bool CountAll, int32_t& Count,
                 bool KeepNodes = true);
// The entries MatchesCount would count (without the free-space entries), to Each in key order.
int MatchingKeys(TCacheSlot CacheSlot, const char* Key, uint16_t Len, const TKeyVisitor& Each);
int KeyMatchEx(TCacheSlot CacheSlot, const char* Key, uint16_t Len, int32_t RecPos, char* FoundKey);
// 0 when every node of the tree can be read whole, 4231 at the first that cannot, or a node-cache
// result; never the fatal box.
int KeyFileCheck(TCacheSlot CacheSlot);
