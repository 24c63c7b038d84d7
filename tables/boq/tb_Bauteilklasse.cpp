/*
 * Describes the table as constant data, which Spec() gathers into one object, and offers two
 * delete functions. Both run the same routine over the same class and differ only in the folder
 * arguments they pass.
 */
#include "tables/boq/tb_Bauteilklasse.h"

#include "foundation/KeyTexts.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"

namespace {
using R = t_Bauteilklasse;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, IdBeschr)};
// The order of the parts is the sort order: of the 24 characters the first 6 hold Klasse1, the
// first 12 Klasse1 and Klasse2.
constexpr TKeyPart kKey2[] = {NIM_KEY_SMALLINT(R, Klasse1), NIM_KEY_SMALLINT(R, Klasse2),
                              NIM_KEY_SMALLINT(R, Klasse3), NIM_KEY_SMALLINT(R, Klasse4)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};

constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, IdBeschr, NoId),
    NIM_DEFAULT(R, Flag1, 1),
    NIM_DEFAULT(R, Flag2, 1),
};

// The foreign check is given the same NoId that kDefaults puts into IdBeschr, so the two must
// change together.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, IdBeschr),
    NIM_CHECK_FOREIGN(R, IdBeschr, "IdBeschr", NoId, dfKat, "TTbBeschr"),
};
}  // namespace

const TTableSpec& TTbBauteilklasse::Spec() {
    // Built on the first call and shared by all later ones; the arrays it refers to have static
    // lifetime too.
    static const TTableSpec spec{.ClassName = "TTbBauteilklasse",
                                 .DbKind = dfKat,
                                 .TableLetter = 'H',
                                 .DbRecLen = 1028,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimBauteilklasseRecord,
                                 .CallerChosenKeys = "12"};
    return spec;
}

bool DeleteBauteilklasseRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbBauteilklasse>(TDeleteRoutineId::DeleteBauteilklasseRecs, {}, index, key);
}

// Keeps the routine id of the project variant, so only InFolder tells the two runs apart.
bool DeleteKatBauteilklasseRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbBauteilklasse>(TDeleteRoutineId::DeleteBauteilklasseRecs, InFolder(TDataFolder::Catalogue), index,
                                           key);
}
