#pragma once
// The walk that detaches the rows of a deleted parent (a building element, a location, an
// invoice ...): the rows that refer to it are written back without the reference, or deleted when
// nothing else holds them, instead of being deleted with their parent.
//
// Each step takes the last row whose key on the walk's index begins with the parent's key and
// hands it to the caller's detach, which takes it out of that key. The walk relies on that: a
// detach that fails, or a row that comes back after its detach, ends the walk as failed instead of
// taking the same row again for ever; so does a read of the rows that fails, which is never the
// end of them.

#include "dbaccess/std_tb.h"

#include <cstdint>

#include <functional>
#include <string>
#include <string_view>

struct TUnlinkResult {
    int Handled = 0;       // rows written back or deleted
    bool Failed = false;   // a failed read, write or delete, a row that came back, a key too long: stopped
    bool Refused = false;  // a wildcard key: nothing looked at
};

inline constexpr const char* kUnlinkLockRefused = "refused: the database lock was not had, nothing done";

// Detaches one row read in full into `row`; `uniqueKey` is its index-'1' key. True when the row was
// written back or deleted; on failure the walk's table holds the status (its LastError).
using TUnlinkRow = std::function<bool(void* row, const std::string& uniqueKey)>;

// The walk over `table` under (`index`, `key`); `routine` names it in the findings (DeleteRunner.h).
// A wildcard or malformed key (KeyRefusal) detaches nothing (Refused); a key longer than the index detaches nothing and fails.
TUnlinkResult UnlinkRowsOf(TStdTB& table, char index, const std::string& key, std::string_view routine,
                           const TUnlinkRow& detach);

// The walk under the database's whole-file lock that sets the Integer at `fieldOffset` of each row
// to NoId and writes it back (an invoice's or contract's measurement rows). Nothing is taken when
// the lock is not had (False). An empty, wildcard or malformed key, or no database, changes nothing (True); a
// key longer than the index changes nothing (False). True when every row found was written and
// the release of the lock flushed them (a failed flush: False, LastError its status).
bool UnlinkRows(TStdTB& table, char index, const std::string& key, uint16_t fieldOffset, std::string_view routine);

// The answer of an unlink walk that ran inside a database lock whose release answered `unlocked`:
// a failed release is reported under `routine` and makes the walk fail, with its status as the
// table's LastError.
bool UnlinkAnswer(TStdTB& table, const TUnlinkResult& result, int unlocked, std::string_view routine, char index,
                  const std::string& key);
