/*
 * Describes the relation table as constant data: keys, defaults, checks and owner kinds are
 * gathered into one spec, and the delete routine hands the table type to the shared runner. Source
 * and target go through the same owner table and the same kind list, so a new kind letter needs an
 * entry in both kOwners and kKinds.
 */
#include "tables/general/tb_Beziehung.h"

#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"

namespace {
using R = t_Beziehung;

// These four parts are everything the record holds after its header, so changing a field of a
// relation also changes its key under this index.
constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, IdQuelle), NIM_KEY_CHAR(R, KzQuelle), NIM_KEY_INT(R, IdZiel),
                              NIM_KEY_CHAR(R, KzZiel)};
// Index '1' begins with the source, so finding the relations that point at a known target needs
// this second order.
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IdZiel), NIM_KEY_CHAR(R, KzZiel)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};

constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, IdQuelle, NoId), NIM_DEFAULT(R, KzQuelle, ' '),
                                       NIM_DEFAULT(R, IdZiel, NoId), NIM_DEFAULT(R, KzZiel, ' ')};

// The kind letter picks the database and table in which the id beside it is looked up: with KzZiel
// 'O', IdZiel is checked against TTbLkt in dfTolvy.
constexpr TOwnerKind kOwners[] = {
    {"A", dfYOffice, "TTbYAdrBez"}, {"B", dfTolvy, "TTbBauteil"}, {"O", dfTolvy, "TTbLkt"},
    {"T", dfTolvy, "TTbTeilmenge"}, {"D", dfLV, "TTbDokument"},   {"L", dfLV, "TTbLV"},
};
constexpr const char* kKinds = "B=Bauteil, T=Teilmenge,L=LV, O=Lkt, A=Adresse, D=Dokument";

// Each side: its kind checked, its id checked against the kind's table; an unset side ends the check.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_DOMAIN(R, KzQuelle, "KzQuelle", ' ', kKinds),
    NIM_CHECK_STOP_IF_DEFAULT_CHAR(R, KzQuelle, "KzQuelle", ' '),
    NIM_CHECK_OWNER(R, IdQuelle, "IdQuelle", KzQuelle, kOwners),
    NIM_CHECK_STOP_IF_DEFAULT_VALUE(R, IdQuelle, "IdQuelle", NoId),
    NIM_CHECK_DOMAIN(R, KzZiel, "KzZiel", ' ', kKinds),
    NIM_CHECK_STOP_IF_DEFAULT_CHAR(R, KzZiel, "KzZiel", ' '),
    NIM_CHECK_OWNER(R, IdZiel, "IdZiel", KzZiel, kOwners),
    NIM_CHECK_ASK_DEFAULT_VALUE(R, IdZiel, "IdZiel", NoId),
};
}  // namespace

const TTableSpec& TTbBeziehung::Spec() {
    static const TTableSpec spec{.ClassName = "TTbBeziehung",
                                 .DbKind = dfTolvy,
                                 .TableLetter = 'H',
                                 .DbRecLen = kDbRecLenTolvy,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimBeziehungRecord,
                                 .CallerChosenKeys = "12"};
    return spec;
}

// With index '2' the key is IdZiel plus KzZiel, which addresses the relations pointing at one
// target; index '1' starts from the source instead.
bool DeleteBeziehungRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbBeziehung>(TDeleteRoutineId::DeleteBeziehungRecs, {}, index, key);
}
