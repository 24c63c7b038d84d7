#pragma once
// The database types of the data model, one row per database kind: the record length of its
// databases. The letter, name and file extension of a kind come from the kinds' table of the access
// layer (CoNimDBType). Every kind is registered with record locks on and one key length, wide
// enough for the widest key the key files take. A new kind or a changed length is a row here.

#include "dbkernel/KeyFileFormat.h"
#include "dbkernel/YTypen.h"

#include <span>

struct TDataModelType {
    TNimDBFileTyp Kind;
    // The DbRecLen of the kind's databases; 0 where no table class of this library lives, so
    // that its databases take the length of the tables made on them.
    int RecordLength;
};

// Every kind of the data model, in the order of their letters.
std::span<const TDataModelType> DataModelTypes();
// The row of a kind; null for a kind outside the data model.
const TDataModelType* FindDataModelType(TNimDBFileTyp kind);

// Key length of every key file of the data model: the table letter, the index letter and the
// widest key text the key-file engines take.
inline constexpr int kDataModelKeyLength = kMaxKeyLen;
// Highest index letter a database of the data model may hold.
inline constexpr char kDataModelIndexCount = '9';

// Enters every kind into the database-type registry (its letter, extension ".Y" + letter, key
// length, record length, record locks on) and tells the kernel that its lock files take record
// locks. Run again, it writes the same entries.
void RegisterDataModelTypes();
