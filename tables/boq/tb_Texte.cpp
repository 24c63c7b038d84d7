/*
 * Defines the table of short text lines, whose key is made of owner, kind, language and line
 * number. The kind decides which table the owner is looked up in, with a special case for
 * hierarchy texts that may belong to either of two tables. GetNextFreeKey finds the number for a
 * new line, and DeleteRec turns down keys too short to name one text. Both work on the fixed
 * character positions of the 24-character key, so a change to kKey1 affects them and FillLvKey
 * too.
 */
#include "tables/boq/tb_Texte.h"

#include "foundation/KeyTexts.h"
#include "foundation/TextHelpers.h"
#include "tables/ActiveProject.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"

#include <cstring>

namespace {
using R = t_Texte;

// Counted from 1, the parts lie at 1-11, 12, 13-18 and 19-24; the methods below use these
// positions as plain numbers.
constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, IdBezug), NIM_KEY_CHAR(R, KzBezug), NIM_KEY_SMALLINT(R, IdLang),
                              NIM_KEY_SMALLINT(R, Zeile)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, IdBezug, NoId),
    NIM_DEFAULT(R, KzBezug, ' '),
    NIM_DEFAULT(R, IdLang, -1),
    NIM_DEFAULT(R, Zeile, 0),
};

constexpr TSaveRule kSaveRules[] = {NIM_SAVE_LANGUAGE(R, IdLang)};

// The literals are split after \xFC where an 'f' follows: 'f' is a hex digit and would be read as
// part of the escape.
constexpr const char* kKzBezugDomain =
    "L=Lv-Bez.,K=Kurztext auch f\xFCr BGs!, O=Lokalit\xE4t, V=Variable, P=Pr\xFC" "fbemerkung, A=Abzugsbezeichnung,"
    "R=Rechnung, I=Info Lkt, F=Info KE, B=Angebotspr\xFC" "fungskommentar, D=Dokumentenbezeichnung,M=Aufmass Bemerkung, "
    "Y=Buchung, T=LvTeilmenge, J=Vertrag, X=Abzug Kommentar, Z=Kontoauszug,H=Hierarchiebezeichnung, U=Entity-Typ,"
    "1=EP-Anteilbez.1,2=EP-Anteilbez.2,3=EP-Anteilbez.3,4=EP-Anteilbez.4,5=EP-Anteilbez.5,6=EP-Anteilbez.6";

// One entry can serve several kinds: "123456B" sends the six price parts and 'B' to TTbAngebot.
constexpr TOwnerKind kOwners[] = {
    {"123456B", dfLV, "TTbAngebot"},  {"AX", dfLvEx, "TTbAbzug"},        {"D", dfLV, "TTbDokument"},
    {"H", dfTolvy, "TTbLvHierarchie"}, {"IO", dfTolvy, "TTbLkt"},         {"J", dfLvEx, "TTbVertrag"},
    {"K", dfKat, "TTbBeschr"},        {"L", dfLV, "TTbLV"},              {"MP", dfLvEx, "TTbAufmass"},
    {"R", dfLvEx, "TTbRechnung"},     {"T", dfLvEx, "TTbLvTeilmenge"},   {"V", dfTolvy, "TTbVariable"},
    {"Y", dfRv, "TTbBuchung"},        {"Z", dfRv, "TTbRechZahlung"},
};

constexpr const char* kInBothHierarchies = "- DS in beiden Hierarchietabellen enthalten -";

// The owner check; a hierarchy text ('H') is looked up in both hierarchy tables, and one found in
// both is marked.
void CheckOwner(IDataCheck& check, uint8_t* record, int, const TCheckStep& step) {
    int32_t id;
    std::memcpy(&id, record + step.Offset, sizeof id);
    const char kind = static_cast<char>(record[step.KindOffset]);
    const TOwnerKind* owner = TSpecTable::OwnerOf(step.Owners, kind);
    // A kind without an entry in the owner list gives NoId without a lookup.
    int32_t result = owner ? TSpecTable::CheckForeign(check, step.Name, id, NoId, owner->Db, owner->Target) : NoId;
    if (kind == 'H') {
        // The owner list sends 'H' to the dfTolvy table, so this second lookup covers the table of
        // the same name in dfLV. NoId is the fallback of both lookups and therefore means "not
        // found" in the tests below.
        const int32_t inLv = TSpecTable::CheckForeign(check, step.Name, id, NoId, dfLV, "TTbLvHierarchie");
        if (result != NoId && inLv != NoId) {
            std::string message;
            check.GetMessage(message);
            check.SetMessage(message + kInBothHierarchies);
            // When both tables have the id, the result of the first lookup is the one stored.
            check.SetRecordState(3);
        } else if (inLv != NoId) {
            // The first lookup failed but this one succeeded, so the record state is set back to 0
            // and the id found here is kept.
            check.SetRecordState(0);
            result = inLv;
        }
    }
    std::memcpy(record + step.Offset, &result, sizeof result);
}

// The kind is checked before the owner and a blank one stops the checks, since CheckOwner picks
// its table by the kind.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, IdBezug),
    NIM_CHECK_MESSAGE(R, KzBezug, "KzBezug='", "'"),
    NIM_CHECK_DOMAIN(R, KzBezug, "KzBezug", ' ', kKzBezugDomain),
    NIM_CHECK_STOP_IF_DEFAULT_CHAR(R, KzBezug, "KzBezug", ' '),
    NIM_CHECK_CODE(R, IdBezug, "IdBezug", kOwners, KzBezug, CheckOwner),
    NIM_CHECK_ASK_DEFAULT_VALUE(R, IdBezug, "IdBezug", NoId),
};

// Before 706 the record has the 5-byte core header (fields 43 bytes earlier) and DOS characters.
constexpr TConvertAction kTo706[] = {{TConvertOp::OemText, 0, offsetof(R, Text) - 43, 70}};
// The base is Keep because the step changes characters alone: the 70 bytes of Text are translated
// where they lie.
constexpr TConvertStep kConversions[] = {{706, TConvertWhen::Below, 85, TConvertBase::Keep, kTo706}};

// A key of fewer characters does not name one text.
constexpr size_t kOwnerKeyLength = 12;
}  // namespace

const TTableSpec& TTbTexte::Spec() {
    static const TTableSpec spec{.ClassName = "TTbTexte",
                                 .DbKind = dfTexte,
                                 .TableLetter = 'I',
                                 .DbRecLen = 311,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .SaveRules = kSaveRules,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimTexteRecord,
                                 .Conversions = kConversions};
    return spec;
}

std::string TTbTexte::FillLvKey(int32_t idLvBg) {
    // Gives the full 24 characters: 11 for the id, 'L', 6 for the language and six zeros for the
    // line.
    return IntToKey(11, idLvBg) + 'L' + SmallIntToKey(6, ActiveLanguage()) + "000000";
}

bool TTbTexte::DeleteRec(char index, const std::string& filterKey) {
    // Without its owner whole the key would select the lines of other owners: nothing is found.
    if (filterKey.size() < kOwnerKeyLength) return RefusedDelete(false, kStatusNoRecord);
    return TSpecTable::DeleteRec(index, filterKey);
}

std::string TTbTexte::GetNextFreeKey(void* record, char index, const std::string& key) {
    IStdDB* db = Db();
    if (!db) return {};
    // The last line has to come from the database: a cached answer could miss a line added since,
    // and its number would be given out again.
    db->CacheClear();
    // The index character may carry an extra bit saying that the key is to be taken from the
    // record. Key functions that need the plain letter get this one.
    const char letter = IndexLetter(index);
    std::string newKey;
    const std::string last = GetLastKey(record, letter, letter, key, false);
    // Over lines that could not be read no line is handed out, least of all line 1: LastError
    // keeps the read's status.
    if (last.empty() && ReadFailed()) return {};
    if (!last.empty()) {
        newKey = last.substr(0, 18) + SmallIntToKey(6, static_cast<int16_t>(KeyToSmallInt(last, 6, 19) + 1));
    } else {
        std::string given = key;
        if (HasRecordBit(index)) {
            // Trailing fillers only: an unset owner (#4) keeps its place before the kind.
            given = TrimRight(GetKey(record, index, false));
        }
        newKey = KeyToInt(given, 11, 1) != NoId ? given.substr(0, 11) : IntToKey(11, 1);
        const char kind = KeyChar(given, 12);
        newKey += kind == KeyFiller ? 'L' : kind;
        // The part is tested before it is cut out, because substr throws when its start lies
        // beyond the end of a short key.
        newKey += KeyToSmallInt(given, 6, 13) != NoSmallInt ? given.substr(12, 6) : SmallIntToKey(6, ActiveLanguage());
        newKey += KeyToSmallInt(given, 6, 19) != NoSmallInt ? given.substr(18, 6) : SmallIntToKey(6, 1);
    }
    // The record receives the new key too, but the number is not reserved: save the line before
    // asking for the next one.
    SetKeyString(record, letter, newKey);
    if (HasRecordBit(index)) DataMove(GetDbRecord(), record, index, true);
    return newKey;
}

bool DeleteTexteRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbTexte>(TDeleteRoutineId::DeleteTexteRecs, {}, index, key);
}

bool DeleteKatTexteRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbTexte>(TDeleteRoutineId::DeleteTexteRecs, InFolder(TDataFolder::Catalogue), index, key);
}
