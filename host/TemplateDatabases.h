#pragma once
// The template databases of the data model: one database object per kind and folder, bound to the
// folder of its path kind (the project folder 'O', the catalogue folder 'K', the master data 'U',
// the system's master data 'Y'), which it reads from the machine configuration when it first
// opens. The unit routines of the tables work on them (the gDb... globals of HostChoices.h). A new
// template is a row of TemplateDatabases().

#include "dbaccess/IStdDB.h"
#include "dbkernel/YTypen.h"

#include <memory>
#include <span>

struct TTemplateDatabase {
    std::shared_ptr<IStdDB>* Global;
    TNimDBFileTyp Kind;
    char PathKind;
};

std::span<const TTemplateDatabase> TemplateDatabases();

// Makes every template (nothing is opened: a database opens with its first operation), assigns it
// to its global, and fills the tables' hooks (InstallHostServices), which also ends the database
// provider's start-up bracket. The templates of a previous call are released first.
void CreateTemplateDatabases();
// Clears the globals and releases the templates; each closes its files.
void ReleaseTemplateDatabases();
