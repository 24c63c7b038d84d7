#pragma once
// Factories that make record objects from a class descriptor.

#include "dbaccess/IRegisterRecordProvider.h"

class IStdTbAdapter;
class IStdTbProxy;

struct TCoFactory {
    // A new object of the class over the caller's buffer, initialised; null for a null class.
    static std::shared_ptr<INimRecord> CoCreateNimRecord(TRecordClass recordClass, void* recordPointer,
                                                         int32_t recordSize);
    // An adapter over the table of database object `db` that serves `record`, owning the table when
    // the database provider made it for this call; null without a record, provider or table.
    static std::shared_ptr<IStdTbAdapter> CoCreateStdTbAdapter(const std::shared_ptr<INimRecord>& record,
                                                               IInterface* db);
    static std::shared_ptr<IStdTbProxy> CoCreateStdTbProxy();
};
