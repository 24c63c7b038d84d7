#pragma once
// Rows copied from one database into another: the write that tells whether it happened, and what
// the copy routines report. A copy writes a row's dependants only under a key that was written:
// a row whose write failed is reported and its dependants are left out, never written under the
// key the failed write handed back.

#include "dbaccess/std_tb.h"

#include <functional>
#include <string>

struct TCopyFinding {
    std::string Routine;  // the copy routine
    std::string Key;      // the source row's key
    std::string What;     // one of the kCopy... texts
    int Status = 0;       // the status of the read that failed (kCopyReadFailed), else 0
    int Copied = 0;       // with kCopyReadFailed: the rows the routine had copied when its read failed
};
inline constexpr const char* kCopyWriteFailed = "target write failed: the row and its dependants are not copied";
inline constexpr const char* kCopyAddressNotWritten = "its address was not copied: the reference is left out";
inline constexpr const char* kCopyReferenceNotWritten = "what it refers to was not copied: the reference is left empty";
inline constexpr const char* kCopyNoDatabase = "no source or target database: nothing copied";
inline constexpr const char* kCopyTargetNotLocked = "the target database could not be locked: nothing copied";
inline constexpr const char* kCopyFlushFailed =
    "the flush at the release of the target database's lock failed: the copy answers failure, the next open repairs what was written";
inline constexpr const char* kCopyRefusedKey = "refused: a key that names no owner";
inline constexpr const char* kCopySameFolder = "refused: source and target are one folder";
inline constexpr const char* kCopyReadFailed =
    "a read of the source rows failed: the copy stops there and answers failure, the rows copied before stay";

using TCopyFindingHook = std::function<void(const TCopyFinding&)>;
TCopyFindingHook SetCopyFindingHook(TCopyFindingHook hook);
// To the hook; without one to the host's debug log.
void ReportCopyFinding(const TCopyFinding& finding);

// table.UpDateRec(record, index, key): the key the row was written under, or empty when nothing was
// written (an error, a refused record, or a new row that got no key).
std::string WriteCopy(TStdTB& table, void* record, char index, const std::string& key);
