#pragma once
// The walk over a data file record by record in file order, past the key file, so that records
// survive whose keys are lost: an 80-byte file header, then blocks, each starting with a signed
// 32-bit length (core header included; negative for a deleted block) and the table letter.
// Lengths come from the file and are checked against it: a block shorter than its header or one
// that reaches past the file or past 2 GB is damage and ends the walk with its status, never a loop
// or a huge allocation. Only a walk that stands exactly at the end of the file is at the end.

#include <cstdint>

// Position and last status of a walk; a caller may set FilePos to a record's position (from a
// key) and read that record with the next call.
struct TRawRecordWalk {
    int32_t FilePos = 80;
    int Error = 0;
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
