#pragma once
// The walk over a data file record by record in file order, past the key file, so that records
// survive whose keys are lost: an 80-byte file header, then blocks, each starting with a signed
// 32-bit length (core header included; negative for a deleted block) and the table letter.
// Lengths come from the file and are checked against it: a record shorter than its 5-byte core
// header, a deleted block shorter than its 4-byte length field (the kernel leaves free blocks of
// exactly 4 bytes), or a block that reaches past the file or past 2 GB is damage and ends the walk
// with its status, never a loop or a huge allocation. Only a walk that stands exactly at the end of
// the file is at the end.

#include <cstdint>
#include <vector>

// Bytes a walk over a file that does not change reads at once when it goes on where its last record
// ended.
inline constexpr int kWalkReadAheadBytes = 256 * 1024;

// Position and last status of a walk; a caller may set FilePos to a record's position (from a
// key) and read that record with the next call.
struct TRawRecordWalk {
    int32_t FilePos = 80;
    int Error = 0;
    // Set by a caller for as long as no process writes the file (it holds the file locked against
    // writers, or owns it): the walk then asks the file's length at its first record only, and a
    // walk that goes on where its last record ended reads kWalkReadAheadBytes at once and takes
    // the next records from them. A caller that clears it calls ForgetReadAhead.
    bool Unchanging = false;
    // While Unchanging: the bytes [AheadPos, AheadPos + Ahead.size()) of AheadFile, and that file's
    // length (-1: not asked yet).
    std::vector<uint8_t> Ahead;
    int64_t AheadPos = 0;
    int AheadFile = -1;
    int64_t AheadFileSize = -1;
    int64_t LastEnd = -1;  // where the record the walk returned last ended
    void ForgetReadAhead() {
        Ahead.clear();
        AheadFile = -1;
        AheadFileSize = -1;
        LastEnd = -1;
    }
};

// Statuses: 4320 the end of the data or a failed read, 4325 a damaged block (a length that does
// not fit, or a letter outside 'A'..'Z': the data file must be regenerated; the position stays at
// the block), 4288 no such kernel handle.
// `record` receives a buffer of exactly `size` bytes (FreeWalkRecord), freed by the next call
// first; it is null after a failed read.
int GetPureFirstRecord(TRawRecordWalk& walk, int fileHandle, void*& record, int& size);
int GetPureNextRecord(TRawRecordWalk& walk, int fileHandle, void*& record, int& size);
// The same over the data file of an open kernel handle 1..40.
int GetFirstRecord(TRawRecordWalk& walk, int dbHandle, void*& record, int& size);
int GetNextRecord(TRawRecordWalk& walk, int dbHandle, void*& record, int& size);
void FreeWalkRecord(void*& record);
