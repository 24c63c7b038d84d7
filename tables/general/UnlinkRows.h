#pragma once
// The walk that detaches rows from a deleted owner (an invoice, a contract): under the database's
// whole-file lock, the last row whose key on an index begins with the owner's key gets its
// reference field set to "no id" and is written back, until no row refers to the owner.
//
// It takes nothing when the lock is not obtained, stops at the first write that fails or leaves
// the row under the owner (the same row would come back for ever), and refuses an empty or
// wildcard key (nothing changes, True) and a key longer than the index (False). Every refusal and
// failure goes to the delete runner's finding hook.

#include "dbaccess/std_tb.h"

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr const char* kUnlinkLockFailed = "database lock not obtained: nothing changed";
inline constexpr const char* kUnlinkWriteFailed = "write failed: the walk stops";
inline constexpr const char* kUnlinkRowCameBack = "the written row still refers to the owner: the walk stops";

// The rows of `table` under `key` on `index`: the Integer at `fieldOffset` of each becomes NoId.
// True when every row so found was written (or none was found).
bool UnlinkRows(TStdTB& table, char index, const std::string& key, uint16_t fieldOffset, std::string_view routine);
