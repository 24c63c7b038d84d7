#pragma once
// The key-file mark of a database: one byte of its data file's header (datafile::kKeyMarkOffset)
// that the current format keeps zero. A process sets it before the first node it writes into the
// key file after a flush, and clears it once a flush has brought every node it changed to the file.
// A process stopped in between leaves it set: the key file may then hold part of a change of
// several nodes (a split, say) and lack keys of rows written long before, so it witnesses nothing
// of which records are rows. A process that finds the mark set leaves it as it is. At rest the
// header is the format's, byte for byte; files of older formats are not marked.

#include "dbkernel/DbHandleTable.h"

// Before a node of the key file of `handle` is written; false when the mark could not be set
// (the node is then not written).
bool KeyNodesWriting(TDKDbHandle handle);
// After a flush that brought every changed node of the key file of `handle` to the file.
void KeyNodesFlushed(TDKDbHandle handle);
// Whether the data file open as `dataFile` carries the mark.
bool KeyFileMarkOf(int dataFile);
