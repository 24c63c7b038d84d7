/*
 * Defines the project special-data table for the generic table code and completes its rows on
 * save. Spec() supplies the key, defaults and checks; InitRecord adds two fixed codes to a new
 * row, and ValidateRecordBeforeUpdate replaces what is still open with the values held in the
 * table object. Those values therefore have to be set before a row is saved.
 */
#include "tables/general/tb_YProjektSpezial.h"

#include "tables/HostChoices.h"
#include "tables/DeleteRunner.h"
#include "tables/TableRegistry.h"

#include <cstring>

namespace {
using R = t_YProjektSpezial;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, IdPrj)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, IdPrj, NoId),
    NIM_DEFAULT(R, Mandant, -1),
};

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, IdPrj),
    NIM_CHECK_FOREIGN(R, IdPrj, "IdPrj", NoId, dfYProjekt, "TTbYProjekt"),
    NIM_CHECK_ASK_DEFAULT_VALUE(R, IdPrj, "IdPrj", NoId),
};
}  // namespace

const TTableSpec& TTbYProjektSpezial::Spec() {
    static const TTableSpec spec{.ClassName = "TTbYProjektSpezial",
                                 .DbKind = dfYProjekt,
                                 .TableLetter = 'F',
                                 .DbRecLen = 1028,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimYProjektSpezialRecord,
                                 .CallerChosenKeys = "1"};
    return spec;
}

// The base lays down the defaults first, and the two codes go on top of them.
void TTbYProjektSpezial::InitRecord(void* record) {
    TSpecTable::InitRecord(record);
    auto* r = static_cast<R*>(record);
    r->Code52 = "EX";
    r->Code55 = "0000";
}

// An empty text or a client of -1, the default above, counts as open; a client of 0 is a value and
// stays. With FMandant at 100, -1 is saved as 100 and 0 as 0. Longer host texts are cut to two and
// three characters, and an unset one leaves its field empty.
bool TTbYProjektSpezial::ValidateRecordBeforeUpdate(void* record) {
    auto* r = static_cast<R*>(record);
    if (r->KzLand.View().empty()) r->KzLand = std::string_view(FKzLand).substr(0, 2);
    if (r->SAPSystem.View().empty()) r->SAPSystem = std::string_view(FSAPSystem).substr(0, 3);
    if (r->Mandant == -1) r->Mandant = FMandant;
    return true;
}

bool DeleteYProjektSpezialRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbYProjektSpezial>(TDeleteRoutineId::DeleteYProjektSpezialRecs, {}, index, key);
}

