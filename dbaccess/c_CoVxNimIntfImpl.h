#pragma once
// Factories that make record objects from a class descriptor.

#include "dbaccess/IRegisterRecordProvider.h"

struct TCoFactory {
    // A new object of the class over the caller's buffer, initialised; null for a null class.
    static std::shared_ptr<INimRecord> CoCreateNimRecord(TRecordClass recordClass, void* recordPointer,
                                                         int32_t recordSize);
};
