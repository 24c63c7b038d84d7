#pragma once
// A walk over the rows of a table under a filter that carries its answer: each step gives a row,
// the end of the rows, or a read that failed, whose status the walk keeps. A walk that ended on a
// failed read never looks like one that ran out of rows: whatever decides "none", "all" or "the
// next free one" from a walk asks Failed() once the walk has ended.
//
//   TTableWalk walk(table, &row, '1', '2', filter);
//   while (walk.Next()) Use(row, walk.Key());
//   if (walk.Failed()) return Refuse(walk.Status());

#include "dbaccess/IStdTB.h"

#include <cstdint>
#include <string>
#include <string_view>

enum class TWalkOrder : uint8_t {
    Forward,    // the first row under the filter, then the next ones
    Backward,   // the last row, then the previous ones
    ForwardEx,  // as Forward by the key steps that read no record (GetFirstKeyEx, GetNextKeyEx)
    LastAgain,  // the last row under the filter at every step: for a caller that deletes or
                // detaches each row it gets, so that the next step finds the one before it
};

class TTableWalk {
public:
    // The walk over the rows of `table` whose key of `filterIndex` begins with `filterKey`, each
    // handed out by its key of `uniqueIndex`; with `toCaller` each row is copied into `record`.
    TTableWalk(IStdTB& table, void* record, char uniqueIndex, char filterIndex, std::string filterKey,
               TWalkOrder order = TWalkOrder::Forward, bool toCaller = true);

    // The next row (the first one at the first call): True with its key in Key(); False at the end
    // of the rows or at a read that failed (Failed), and at every call after that.
    bool Next();
    const std::string& Key() const { return FKey; }
    // The walk ended on a read that failed, not at the end of the rows; Status() says why.
    bool Failed() const { return FStatus != 0; }
    int Status() const { return FStatus; }
    // The filter as the first step took it (a filter index with the record bit takes the caller's
    // record's key).
    const std::string& FilterKey() const { return FFilterKey; }

private:
    IStdTB& FTable;
    void* FRecord;
    std::string FFilterKey;
    std::string FKey;
    int FStatus = 0;
    char FUniqueIndex, FFilterIndex;
    TWalkOrder FOrder;
    bool FToCaller;
    bool FStarted = false, FEnded = false;
};

// What a walk over the rows of `what` that ended on the failed read `status` says, for a list or a
// message: "<what>: the rows could not all be read: <status> <its text>".
std::string WalkFailureText(std::string_view what, int status);

// The answer of a read by key (IStdTB::GetRec), told apart: Found, None when no row is stored under
// the key, Failed when the read failed (the table's LastError says why).
enum class TReadAnswer : uint8_t { Found, None, Failed };
TReadAnswer ReadByKey(IStdTB& table, void* record, char index, const std::string& key);
