#pragma once
// The key-file mark of a database: one byte of its data file's header (datafile::kKeyMarkOffset)
// that the current format keeps zero. Nodes written as the key engine gives them back reach the file
// in an order that leaves a whole tree naming every key of the calls that returned, after any node
// write (a node is on the file before the nodes that lead to it). A cache that keeps its changes to
// the flush (DatabaseOwned) writes them in another order, so a writer stopped inside that flush can
// leave part of a split, and keys of rows written long before missing. Such a writer sets the mark
// before the first node it writes after a flush and clears it once a flush has brought every node to
// the file; left set, it tells the repair at the next open that the key file witnesses nothing of
// which records are rows. A process that finds the mark set leaves it as it is. At rest the header
// is the format's, byte for byte; files of older formats are not marked.

#include "dbkernel/DbHandleTable.h"

// Before a node of the key file of `handle` is written; false when the mark could not be set
// (the node is then not written).
bool KeyNodesWriting(TDKDbHandle handle);
// After a flush that brought every changed node of the key file of `handle` to the file.
void KeyNodesFlushed(TDKDbHandle handle);
// Whether the data file open as `dataFile` carries the mark.
bool KeyFileMarkOf(int dataFile);
