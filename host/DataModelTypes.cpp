#include "host/DataModelTypes.h"

#include "dbaccess/DatabaseTypes.h"
#include "dbaccess/NimDBType.h"
#include "dbaccess/tb_UserFelder.h"
#include "dbkernel/DbKernel.h"
#include "tables/HostChoices.h"
#include "tables/general/tb_MatIdent.h"
#include "tables/general/tb_Waehrung.h"
#include "tables/general/tb_YProjekt.h"

#include <array>

namespace {

// Lengths the tables themselves fix are taken from them.
constexpr std::array<TDataModelType, 19> kTypes = {{
    {dfLV, 1916},                       // A bills of quantities
    {dfKat, 1028},                      // B catalogue
    {dfTexte, 311},                     // C texts
    {dfTolvy, 4153},                    // D building elements
    {dfStamm, kStammDbRecLen},          // E master data with the currencies
    {dfStruct, 0},                      // F structure management
    {dfAnsatz, 4149},                   // H formulas
    {dfContro, 2579},                   // I staff and rights
    {dfKP, 0},                          // K calculation project
    {dfGlobData, 0},                    // L data across databases
    {dfLvEx, 1264},                     // M measurements, contracts, invoices
    {dfRv, kDbRecLenRv},                // N accounting
    {dfKR, kKRDbRecLen},                // R materials
    {dfUP, 0},                          // S calculation sub-positions
    {dfYPR, kDbRecLenYPR},              // T price management
    {dfYOffice, 1676},                  // U addresses
    {dfYProjekt, kYProjektDbRecLen},    // W project list
    {dfUserFelder, kUserFelderDbRecLen},  // X user-field values
    {dfUserFelderDef, 0},               // Y user-field definitions
}};

}  // namespace

std::span<const TDataModelType> DataModelTypes() { return kTypes; }

const TDataModelType* FindDataModelType(TNimDBFileTyp kind) {
    for (const TDataModelType& type : kTypes)
        if (type.Kind == kind) return &type;
    return nullptr;
}

void RegisterDataModelTypes() {
    for (const TDataModelType& type : kTypes) {
        const char letter = CoNimDBType::Create(type.Kind)->GetKey();
        TDatabaseTypeEntry entry;
        entry.Registered = true;
        entry.Extension = std::string(".Y") + letter;
        entry.KeyLength = kDataModelKeyLength;
        entry.Locking = true;
        entry.RecordLength = type.RecordLength;
        SetDatabaseType(letter, entry);
        DK_SetLockingType(letter, true);
    }
}
