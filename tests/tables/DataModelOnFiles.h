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

#include <algorithm>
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

// A test run for each class of the class list (its parameter) on real files: the databases of the
// class's kind, or for a class of no kind of the data model the Bm database under kBmLetter.
class ClassListOnFiles : public DataModelOnFiles, public ::testing::WithParamInterface<const TTableClassListEntry*> {
protected:
    static constexpr char kBmLetter = 'Q';
    const TTableSpec& Spec() const { return *GetParam()->Info.Spec; }
    // Room for a caller's record of the class, its variable part inline included.
    const size_t RecordBytes = static_cast<size_t>(std::max(GetParam()->Info.Spec->RecordSize, 8192));

    void SetUp() override {
        DataModelOnFiles::SetUp();
        RegisterBmDatabaseType(kBmLetter);
    }
    void TearDown() override {
        SetDatabaseType(kBmLetter, {});
        DataModelOnFiles::TearDown();
    }
    // A new database object of the database `name` that holds the class's table.
    TStdDbPtr OpenOfClass(const std::string& name) {
        if (Spec().DbKind != dfNONE) return Open(name, Spec().DbKind);
        TStdDbPtr db(new TStdDb(name, CoNimPathType::Create(' '), kBmLetter, kDataModelIndexCount, kDataModelKeyLength));
        db->SetDbPath(Host.dir);
        return db;
    }
    std::string DataFileOfClass(const std::string& name) const {
        return Spec().DbKind == dfNONE ? Host.dir + name + ".Y" + kBmLetter + "0" : DataFile(name, Spec().DbKind);
    }
};

// The name of a class-list test case: the class's.
inline std::string ClassNameOf(const ::testing::TestParamInfo<const TTableClassListEntry*>& info) {
    return info.param->Info.Spec->ClassName;
}
