/*
 * Describes the relation table as data: constant tables of keys, defaults and checks that Spec
 * ties together for the shared table framework, while the free delete function passes its index
 * and key on to the common delete runner.
 */
#include "tables/general/tb_ATBeziehung.h"

#include "foundation/KeyTexts.h"
#include "tables/DeleteRunner.h"
#include "tables/general/Tb_Vertrag.h"

namespace {
using R = t_ATBeziehung;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
// ID closes this key and the next, so two relations between the same pair still get different
// keys. A key cut after its first 11 characters selects the relations of one measurement row here,
// and of one sub-quantity under index '3'.
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IDAufmass), NIM_KEY_INT(R, IDLvTeilmenge), NIM_KEY_INT(R, ID)};
constexpr TKeyPart kKey3[] = {NIM_KEY_INT(R, IDLvTeilmenge), NIM_KEY_INT(R, IDAufmass), NIM_KEY_INT(R, ID)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}};

constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId),
    NIM_DEFAULT(R, IDAufmass, NoId),
    NIM_DEFAULT(R, IDLvTeilmenge, NoId),
};

// A relation without measurement row gets no check of its sub-quantity.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_FOREIGN(R, IDAufmass, "IDAufmass", NoId, dfLvEx, "TTbAufmass"),
    NIM_CHECK_STOP_IF_DEFAULT_VALUE(R, IDAufmass, "IDAufmass", NoId),
    NIM_CHECK_FOREIGN(R, IDLvTeilmenge, "IDLvTeilmenge", NoId, dfLvEx, "TTbLvTeilmenge"),
    NIM_CHECK_ASK_DEFAULT_VALUE(R, IDLvTeilmenge, "IDLvTeilmenge", NoId),
};
}  // namespace

const TTableSpec& TTbATBeziehung::Spec() {
    // Built on the first call and kept until the program ends; it refers to the constant tables
    // above, which live as long.
    static const TTableSpec spec{.ClassName = "TTbATBeziehung",
                                 .DbKind = dfLvEx,
                                 .TableLetter = 'C',
                                 .DbRecLen = kLvExDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimATBeziehungRecord};
    return spec;
}

bool DeleteATBeziehungRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbATBeziehung>(TDeleteRoutineId::DeleteATBeziehungRecs, {}, index, key);
}
