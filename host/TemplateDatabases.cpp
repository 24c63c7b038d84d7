/*
 * Creates and releases the database objects behind the global database pointers, driven by one
 * table of global, kind and path kind. CreateTemplateDatabases makes an object for each row,
 * publishes its interface in the global and keeps the object itself in Owned.
 * ReleaseTemplateDatabases undoes both, so the globals are usable only between the two calls.
 */
#include "host/TemplateDatabases.h"

#include "dbaccess/NimDBType.h"
#include "dbaccess/std_db.h"
#include "host/DataModelTypes.h"
#include "tables/HostChoices.h"
#include "tables/HostServices.h"

#include <array>
#include <vector>

namespace {

// The Bm database's template stays unassigned: its kind is not fixed yet.
const std::array<TTemplateDatabase, 20> kTemplates = {{
    {&gDbLV, dfLV, 'O'},
    {&gDbKat, dfKat, 'O'},
    {&gDbKatalog, dfKat, 'K'},
    {&gDbTexte, dfTexte, 'O'},
    {&gDbKatTexte, dfTexte, 'K'},
    {&gDbStammTexte, dfTexte, 'U'},
    {&gDbTexteExt, dfTexte, 'O'},
    {&gDbTolvy, dfTolvy, 'O'},
    {&gDbKatTolvy, dfTolvy, 'K'},
    {&gDbLvEx, dfLvEx, 'O'},
    {&gDbAnsatz, dfAnsatz, 'O'},
    {&gDbKatAnsatz, dfAnsatz, 'K'},
    {&gDbStamm, dfStamm, 'U'},
    {&gDbKR, dfKR, 'O'},
    {&gDbKRStamm, dfKR, 'U'},
    {&gDbYOffice, dfYOffice, 'U'},
    {&gDbRv, dfRv, 'O'},
    {&gDbUserFelderTemplate, dfUserFelder, 'O'},
    {&gDbYProjekt, dfYProjekt, 'Y'},
    {&gDbContro, dfContro, 'Y'},
}};

// The database objects behind the globals.
std::vector<TStdDbPtr>& Owned() {
    static std::vector<TStdDbPtr> owned;
    return owned;
}

}  // namespace

std::span<const TTemplateDatabase> TemplateDatabases() { return kTemplates; }

void CreateTemplateDatabases() {
    ReleaseTemplateDatabases();
    for (const TTemplateDatabase& t : kTemplates) {
        auto kind = CoNimDBType::Create(t.Kind);
        // The kind's name ("DB_LV") is the file's base name: DB_LV.YA0, DB_LV.YA1, DB_LV.YA2.
        TStdDbPtr db(new TStdDb(kind->GetDBName(), CoNimPathType::Create(t.PathKind), kind->GetKey(),
                                kDataModelIndexCount, kDataModelKeyLength));
        // The length is set before the interface is published, so users of the global see the
        // final value. A kind without a data model type, or with length 0, keeps the length the
        // object was constructed with.
        if (const TDataModelType* type = FindDataModelType(t.Kind); type && type->RecordLength > 0)
            db->SetDbRecLen(type->RecordLength);
        *t.Global = db->Interface();
        Owned().push_back(std::move(db));
    }
    InstallHostServices();
}

void ReleaseTemplateDatabases() {
    // The globals go first, so none of them still refers to a database while Owned gives up its
    // objects.
    for (const TTemplateDatabase& t : kTemplates) t.Global->reset();
    Owned().clear();
}
