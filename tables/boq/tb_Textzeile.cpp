/*
 * Describes the text-line table to the shared table framework as constant data and adds small
 * helpers around it. Spec() gathers key, defaults, checks and the variable-length tail into one
 * description, built on the first call. TextOf and SetText work from that same description, so
 * they depend on the tail's offsets being right. The delete functions share one delete routine and
 * differ only in the folder they name.
 */
#include "tables/boq/tb_Textzeile.h"

#include "tables/DeleteRunner.h"

namespace {
using R = t_Textzeile;

// Header id, header kind and line type come before Zeile, so the lines of one text lie together in
// line order. The first 11 + 1 + 1 = 13 characters of a key therefore select that text's lines.
constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, IdHeader), NIM_KEY_CHAR(R, KzHeader), NIM_KEY_CHAR(R, KzTyp),
                              NIM_KEY_SMALLINT(R, Zeile)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

// The #4 of both kind fields is also the default value named in their domain checks below; change
// the two together.
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, IdHeader, NoId), NIM_DEFAULT(R, KzHeader, '\x04'), NIM_DEFAULT(R, KzTyp, '\x04'),
    NIM_DEFAULT(R, Zeile, NoSmallInt), NIM_DEFAULT(R, Laenge, 0),
};

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, IdHeader),
    NIM_CHECK_FOREIGN(R, IdHeader, "IdHeader", NoId, dfTexte, "TTbTextHeader"),
    NIM_CHECK_DOMAIN(R, KzHeader, "KzHeader", '\x04', "T=Text, E=Erg\xE4nzungstext, L=Leistungscode"),
    NIM_CHECK_DOMAIN(R, KzTyp, "KzTyp", '\x04', "T=Text, F=Format, R=RichText"),
};

// A text of 5 characters has Laenge 5: it is stored as 60 + 5 = 65 bytes, while the caller's
// buffer needs 6 because of the closing #0.
constexpr TVarTail kTail{.Form = TVarTailForm::Pointer,
                         .FixedLength = kTextzeileFixedLen,
                         .LengthAt = offsetof(R, Laenge),
                         .PointerAt = offsetof(R, Text),
                         .Terminated = true,
                         .BufferStep = kTextzeileBufferStep};
// The pointer must begin exactly where the stored text does. A field added before Text has to
// raise kTextzeileFixedLen as well.
static_assert(offsetof(R, Text) == kTextzeileFixedLen);
}  // namespace

const TTableSpec& TTbTextzeile::Spec() {
    static const TTableSpec spec{.ClassName = "TTbTextzeile",
                                 .DbKind = dfTexte,
                                 .TableLetter = 'K',
                                 .DbRecLen = 311,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimTextzeileRecord,
                                 .CallerChosenKeys = "1",
                                 .VarTail = &kTail};
    return spec;
}

std::string TextOf(const t_Textzeile& line) { return std::string(VarBlock(TTbTextzeile::Spec(), &line)); }

void SetText(t_Textzeile& line, std::string_view text) { SetVarBlock(TTbTextzeile::Spec(), &line, text); }

bool DeleteTextzeileRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbTextzeile>(TDeleteRoutineId::DeleteTextzeileRecs, {}, index, key);
}
bool DeleteKatTextzeileRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbTextzeile>(TDeleteRoutineId::DeleteTextzeileRecs, InFolder(TDataFolder::Catalogue), index, key);
}
bool DeleteStammTextzeileRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbTextzeile>(TDeleteRoutineId::DeleteTextzeileRecs, InFolder(TDataFolder::MasterData), index,
                                       key);
}
bool DeleteTextzeileRecsExt(char index, const std::string& key, const std::string& path) {
    return RunDeleteRecs<TTbTextzeile>(TDeleteRoutineId::DeleteTextzeileRecs, InFolder(TDataFolder::Other, path), index,
                                       key);
}
