/*
 * Makes record objects through the creation function in their class descriptor, and gives null
 * when the descriptor has none.
 */
#include "dbaccess/c_CoVxNimIntfImpl.h"

std::shared_ptr<INimRecord> TCoFactory::CoCreateNimRecord(TRecordClass recordClass, void* recordPointer,
                                                          int32_t recordSize) {
    if (!recordClass || !recordClass->CreateOver) return nullptr;
    return recordClass->CreateOver(recordPointer, recordSize);
}
