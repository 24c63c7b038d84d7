#pragma once
// Databases of the data model on real files in a temporary folder: the table classes and database
// kinds registered as the host registers them, and new database files carrying the current data
// version, as the host sets it at start-up.

#include "dbaccess/StdDbHost.h"

#include "dbaccess/DatabaseTypes.h"
#include "dbkernel/BmRecords.h"
#include "dbkernel/DbKernel.h"

#include "host/DataModelTypes.h"
#include "host/TableClasses.h"

#include <gtest/gtest.h>

#include <string>

// The Bm database has no kind of the data model: a test registers it under a letter of its own
// (and gives the letter back with SetDatabaseType(letter, {})).
inline void RegisterBmDatabaseType(char letter) {
    TDatabaseTypeEntry bm;
    bm.Registered = true;
    bm.Extension = std::string(".Y") + letter;
    bm.KeyLength = kDataModelKeyLength;
    bm.Locking = true;
    bm.RecordLength = kBmDbRecLen;
    SetDatabaseType(letter, bm);
    DK_SetLockingType(letter, true);
}

class DataModelOnFiles : public ::testing::Test {
protected:
    stddbtest::StdDbHost Host;

    void SetUp() override {
        DK_SetDbVersionNumber(kCurrentDbVersion);
        InstallTableClasses(Host.tables.Registry.get());
        RegisterDataModelTypes();
    }
    void TearDown() override { DK_SetDbVersionNumber(kCurrentDbVersion); }

    static char LetterOf(TNimDBFileTyp kind) { return CoNimDBType::Create(kind)->GetKey(); }
    // A new database object of the database `name` of `kind` in the folder.
    TStdDbPtr Open(const std::string& name, TNimDBFileTyp kind) {
        TStdDbPtr db(new TStdDb(name, CoNimPathType::Create(' '), LetterOf(kind), kDataModelIndexCount, kDataModelKeyLength));
        db->SetDbPath(Host.dir);
        return db;
    }
    std::string DataFile(const std::string& name, TNimDBFileTyp kind) const {
        return Host.dir + name + ".Y" + LetterOf(kind) + "0";
    }
};
