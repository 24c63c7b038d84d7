#pragma once
// The table classes of the library, one list: each class with the delete routines it builds. A
// new table class is one line of TableClassList() (in TableClasses.cpp); the routines it builds
// turn Built in the list of delete routines (tables/DeleteRoutines.h).

#include "dbaccess/DefaultHost.h"
#include "tables/DeleteRunner.h"
#include "tables/TableRegistry.h"

#include <vector>

struct TTableClassListEntry {
    TTableClassInfo Info;
    std::vector<TTableRoutine> Routines;
};

// Every table class of the tables' folders, in the order of their units.
const std::vector<TTableClassListEntry>& TableClassList();

// The list's classes and routines into the tables' registry (once), and, given a host registry,
// every table class of the library into it: the list's classes under the letter of their database
// kind, the info table 'V' under every kind of the data model, and the user-field table.
void InstallTableClasses(TTableClassRegistry* registry = nullptr);

// One table object of every class that the table-class registry holds for the kind of `db`, made
// on it, for every table slot the database does not fill yet (its own info table stays the one of
// slot 'V'). They fill its table slots,
// where the check, the conversion and the rebuild find the table of each record: a record whose
// table has no object there is left out. The objects go with the result.
std::vector<TStdTBPtr> MakeTablesOf(const std::shared_ptr<IStdDB>& db);
