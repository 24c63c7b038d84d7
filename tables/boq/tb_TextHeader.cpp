/*
 * Defines the table of long text headers and fills in language and text width before a header is
 * saved. The kind in KzBezug decides which table the owner id in IdBezug belongs to, and the
 * checks follow that order. Deleting a header also deletes its lines, which live in a table shared
 * with other header kinds.
 */
#include "tables/boq/tb_TextHeader.h"

#include "foundation/KeyTexts.h"
#include "tables/ActiveProject.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"
#include "tables/boq/tb_Textzeile.h"

namespace {
using R = t_TextHeader;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, Id)};
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IdBezug), NIM_KEY_CHAR(R, KzBezug), NIM_KEY_SMALLINT(R, IdLang)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};

// The unset values matter elsewhere: '\x04' is no kind of the domain and stops the checks, while
// language -1 and the 0/0 width are what ValidateRecordBeforeUpdate looks for.
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, Id, NoId),        NIM_DEFAULT(R, IdBezug, NoId), NIM_DEFAULT(R, IdLang, -1),
    NIM_DEFAULT(R, KzBezug, '\x04'), NIM_DEFAULT(R, RandUnit, 0),   NIM_DEFAULT(R, Rand, 0),
};

constexpr const char* kKzBezugDomain =
    "K=Kurztext zu Beschr, L=Langtext zu Beschr, V=Vertrag, D=Notiz an der Adresse,H=Hinweis1 zu KE, "
    "I=Hinweis2 zu KE, J=Bemerkung am Vertrag, Z=Zusatztext Lkt,N=Nachtragsbegr\xFCndung, "
    "B=zus\xE4tzl. Text zum Bieter, U=Unterpositionslangtext ,O=Langtext an der Lokalit\xE4t,"
    "G=GEAB Projekt Beschreibung am importierten LV,C=Kommentar am LV";

// Every character of the first string is a kind of its own: "JV" sends both 'J' and 'V' to
// TTbVertrag.
constexpr TOwnerKind kOwners[] = {
    {"B", dfLV, "TTbBieter"},      {"C", dfLV, "TTbLV"},    {"D", dfYOffice, "TTbYAnschrift"},
    {"JV", dfLvEx, "TTbVertrag"},  {"KL", dfKat, "TTbBeschr"}, {"OZ", dfTolvy, "TTbLkt"},
};

// The kind is settled before the owner, because without it there is no telling which table IdBezug
// refers to.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, Id),
    NIM_CHECK_DOMAIN(R, KzBezug, "KzBezug", '\x04', kKzBezugDomain),
    NIM_CHECK_STOP_IF_DEFAULT_CHAR(R, KzBezug, "KzBezug", '\x04'),
    NIM_CHECK_OWNER(R, IdBezug, "IdBezug", KzBezug, kOwners),
    NIM_CHECK_STOP_IF_DEFAULT_VALUE(R, IdBezug, "IdBezug", NoId),
    NIM_CHECK_DOMAIN(R, RandUnit, "RandUnit", '\0', "M=mm*100, Z=Zeichen"),
};

// The lines of a header: its id and the header kind 'T'.
constexpr TKeyPart kLinesKey[] = {NIM_KEY_INT(R, Id), KeyConst('T')};
// The constant 'T' keeps the delete off lines of kind 'E' that carry the same id number. No folder
// is named, so the lines go in the folder where the header is deleted.
constexpr TCascadeStep kCascade[] = {{TDeleteRoutineId::DeleteTextzeileRecs, '1', kLinesKey}};
}  // namespace

const TTableSpec& TTbTextHeader::Spec() {
    static const TTableSpec spec{.ClassName = "TTbTextHeader",
                                 .DbKind = dfTexte,
                                 .TableLetter = 'H',
                                 .DbRecLen = 311,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimTextHeaderRecord,
                                 .Cascade = kCascade,
                                 .CallerChosenKeys = "2",
                                 .CallerChosenWithoutBit7Only = true};
    return spec;
}

bool TTbTextHeader::ValidateRecordBeforeUpdate(void* record) {
    auto& r = *static_cast<R*>(record);
    // Without an active project the unset values stay as they are.
    if (const TProjectData* project = ActiveProject()) {
        if (r.IdLang == -1) r.IdLang = static_cast<int16_t>(project->Sprache);
        // Unit and width are filled together and just when both are unset, so a width given
        // without a unit is not overwritten.
        if (r.RandUnit == 0 && r.Rand == 0) {
            if (project->GAEB90konform() || project->OeNormKonform) {
                r.RandUnit = 'Z';
                // GAEB 90 wins when a project conforms to both: the width is then 55 characters,
                // not 43. The other branch gives 10000 hundredths, which is 100 mm.
                r.Rand = project->GAEB90konform() ? kRandGaeb90 : kRandOeNorm;
            } else {
                r.RandUnit = 'M';
                r.Rand = kRandMillimetres;
            }
        }
    }
    // Comes last so that the base class sees the filled record; IdLang is part of the key of index
    // '2'.
    return TSpecTable::ValidateRecordBeforeUpdate(record);
}

bool DeleteTextHeaderRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbTextHeader>(TDeleteRoutineId::DeleteTextHeaderRecs, {}, index, key);
}

bool DeleteKatTextHeaderRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbTextHeader>(TDeleteRoutineId::DeleteTextHeaderRecs, InFolder(TDataFolder::Catalogue), index,
                                        key);
}
