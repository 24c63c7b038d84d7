/*
 * Describes the document table to the table kernel through constant arrays (keys, defaults,
 * checks, conversions, dependants) that Spec() bundles, and adds the two things the arrays cannot
 * express. One is CheckRelation, which keeps a row's relation code and its id consistent with each
 * other. The other is deletion: both table methods and both free functions end in DeleteDocument,
 * which handles a row's text headers first and then runs the cascade. The text kinds travel along
 * in TDeleteArgs, because the document row does not hold them.
 */
#include "tables/boq/tb_Dokument.h"

#include "platform/delphi_format.h"
#include "tables/DeleteRunner.h"

#include <cstring>

namespace {
using R = t_Dokument;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IdBezug), NIM_KEY_CHAR(R, KzBezug), NIM_KEY_SMALLINT(R, SzBezug)};
constexpr TKeyPart kKey3[] = {NIM_KEY_INT(R, IdBezug), NIM_KEY_CHAR(R, KzBezug), NIM_KEY_SMALLINT(R, SzBezug),
                              NIM_KEY_INT(R, ID), NIM_KEY_BOOLSTATE(R, markiert)};
constexpr TKeyPart kKey4[] = {NIM_KEY_INT(R, ID), NIM_KEY_BOOLSTATE(R, markiert)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}, {'4', kKey4}};

// Below NoSmallInt, so an unset sequence differs from NoSmallInt, which a new index '3' value
// carries in SzBezug. SortNr takes the same mark although it is a 32-bit field.
constexpr int16_t kSequenceUnset = NoSmallInt - 1;
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId),
    NIM_DEFAULT(R, IdBezug, NoId),
    NIM_DEFAULT(R, KzBezug, ' '),
    NIM_DEFAULT(R, SzBezug, kSequenceUnset),
    NIM_DEFAULT(R, IdKatProjekt, NoId),
    NIM_DEFAULT(R, IdKatDokument, NoId),
    NIM_DEFAULT(R, Typ, kDokTypFrei),
    NIM_DEFAULT(R, SortNr, kSequenceUnset),
};

// The table of the row a relation code names; the other codes carry no id.
constexpr TOwnerKind kOwners[] = {
    {"L", dfLV, "TTbLV"},          {"H", dfKat, "TTbBeschr"},          {"I", dfLV, "TTbAngebot"},
    {"B", dfTolvy, "TTbBauteil"},  {"O", dfTolvy, "TTbLkt"},           {"J", dfLvEx, "TTbAufmass"},
    {"K", dfLvEx, "TTbLvTeilmenge"}, {"M", dfAnsatz, "TTbRebAnsatz"},  {"N", dfLvEx, "TTbVertrag"},
    {"Q", dfLvEx, "TTbRechnung"},  {"R", dfLvEx, "TTbAufmassHeader"}, {"P", dfYProjekt, "TTbYProjekt"},
};

// The literal is split after \xE4 because a hex escape takes in every hex digit that follows: the
// f of the next part would otherwise become part of the character code.
constexpr const char* kKzBezugDomain =
    "L=LV, O=Lkt, B=Bauteil, P=Projekt, *=Gemeinsam, A=Adresse, G=Adresse Gesch\xE4" "ftstelle, C=Adresse Person, "
    "H=LV Pos, I=Angebots Pos, J=Aufmass Pos, K=LV Teilmenge M=REB Ansatz, N=Vertrag, Q=Zahlungsfreigabe, R=Aufmass";
constexpr const char* kTypDomain = "V=Vortext, N=Nachtext, F=Freies Dokument, D=Deckblatt, Z=AddText";

// IdBezug against the table its relation code names: a code with a table but no id loses its
// code, an id without a code's table is dropped; either is reported and marks the row corrected.
void CheckRelation(IDataCheck& check, uint8_t* record, int, const TCheckStep& step) {
    int32_t id;
    std::memcpy(&id, record + step.Offset, sizeof id);
    char& kind = reinterpret_cast<char&>(record[step.KindOffset]);
    if (const TOwnerKind* owner = TSpecTable::OwnerOf(step.Owners, kind)) {
        // The id is replaced by the result before it is tested, so a code that came without an id
        // and one whose id the check turned into NoId end alike. With code 'L' and id NoId the row
        // leaves with code ' ' and record state 1.
        id = TSpecTable::CheckForeign(check, step.Name, id, NoId, owner->Db, owner->Target);
        if (id == NoId) {
            check.SetMessage(Format("ForeignKey: %s=%d ist DefaultValue. Hat aber einen Bezug(%s).",
                                    {step.Name, id, std::string(owner->Target)}));
            kind = ' ';
            check.SetRecordState(1);
        }
    } else if (id != NoId) {
        // Reached by codes absent from kOwners, such as 'A' or '*'. Code 'A' with id 7 keeps its
        // code and loses the 7; the message is built first so that it still shows the dropped id.
        check.SetMessage(Format("ForeignKey: %s=%d ist nicht DefaultValue. Hat aber keinen Bezug.", {step.Name, id}));
        id = NoId;
        check.SetRecordState(1);
    }
    // Written back on every path, since CheckForeign may have changed the id. The copy through
    // memcpy makes no assumption about the alignment of the packed record.
    std::memcpy(record + step.Offset, &id, sizeof id);
}

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_DOMAIN(R, KzBezug, "KzBezug", ' ', kKzBezugDomain),
    NIM_CHECK_CODE(R, IdBezug, "IdBezug", kOwners, KzBezug, CheckRelation),
    NIM_CHECK_FOREIGN(R, IdKatProjekt, "IdKatProjekt", NoId, dfYProjekt, "TTbYProjekt"),
    NIM_CHECK_FOREIGN(R, IdKatDokument, "IdKatDokument", NoId, dfKat, "TTbKatDokument"),
    NIM_CHECK_DOMAIN(R, Typ, "Typ", kDokTypFrei, kTypDomain),
};

// Before 805 a record shorter than the 80 bytes of the layout takes its id as sort number.
constexpr TConvertAction kTo805[] = {ConvertCopy(CoreHeaderOffset(offsetof(R, ID)), CoreHeaderOffset(offsetof(R, SortNr)), 4),
                                     ConvertZero(CoreHeaderOffset(offsetof(R, Reserve2)), 5)};
// Offsets here count from the 5-byte core header and lie 43 below those of t_Dokument: ID is read
// at 5 (48 - 43), SortNr written at 28 (71 - 43), and Reserve2 cleared from 32 to 36, the end of
// the 37-byte target length (80 - 43). A change to the record layout moves these values along, as
// they are derived from offsetof.
constexpr TConvertStep kConversions[] = {
    {805, TConvertWhen::BelowAndBelowDbVersion, CoreHeaderOffset(sizeof(R)), TConvertBase::Keep, kTo805, true, sizeof(R)},
};

// Dependants by the row: its catalogue document (in the project's catalogue database), then its
// address references (kind 'D', the project's identifier).
constexpr uint8_t kIdentifierKeyWidth = 20;
constexpr TKeyPart kCatalogueDocument[] = {NIM_KEY_INT(R, IdKatDokument)};
constexpr TKeyPart kAddressRefs[] = {KeyConst('D'), KeyProjectText(ProjectIdentifier, kIdentifierKeyWidth), NIM_KEY_INT(R, ID)};
// The catalogue document has to stay the first step: DeleteDocument leaves it out by position, not
// by name.
constexpr TCascadeStep kCascade[] = {
    {TDeleteRoutineId::DeleteKatDokumentRecs, '1', kCatalogueDocument, kProjectFolder},
    {TDeleteRoutineId::DeleteYAdrBezRecs, '1', kAddressRefs, kProjectFolder},
};

// The key fields live in a t_Dokument record, so the accessors use the same fields as kKey3.
// Create_Index_3 pairs the class with index '3'; the character and the class must be changed
// together.
class TTbDokument_Index_3 final : public TSpecIndexOf<TTbDokument_Index_3, ITbDokument_Index_3> {
public:
    using TSpecIndexOf::TSpecIndexOf;
    int32_t GetIdBezug() override { return Rec<R>().IdBezug; }
    void SetIdBezug(int32_t value) override { Rec<R>().IdBezug = value; }
    char GetKzBezug() override { return Rec<R>().KzBezug; }
    void SetKzBezug(char value) override { Rec<R>().KzBezug = value; }
    int16_t GetSzBezug() override { return Rec<R>().SzBezug; }
    void SetSzBezug(int16_t value) override { Rec<R>().SzBezug = value; }
    int32_t GetID() override { return Rec<R>().ID; }
    void SetID(int32_t value) override { Rec<R>().ID = value; }
    // The byte has a third state, 127 for unknown, which a plain bool would lose; hence the
    // conversion in both directions.
    TBooleanState Getmarkiert() override { return ByteToBooleanState(Rec<R>().markiert.Value); }
    void Setmarkiert(TBooleanState value) override { Rec<R>().markiert.Value = BooleanStateToByte(value); }
};

class TTbDokument_Index_4 final : public TSpecIndexOf<TTbDokument_Index_4, ITbDokument_Index_4> {
public:
    using TSpecIndexOf::TSpecIndexOf;
    int32_t GetID() override { return Rec<R>().ID; }
    void SetID(int32_t value) override { Rec<R>().ID = value; }
    TBooleanState Getmarkiert() override { return ByteToBooleanState(Rec<R>().markiert.Value); }
    void Setmarkiert(TBooleanState value) override { Rec<R>().markiert.Value = BooleanStateToByte(value); }
};
}  // namespace

const TTableSpec& TTbDokument::Spec() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The arrays it refers to are constants of static storage and live as long.
    static const TTableSpec spec{.ClassName = "TTbDokument",
                                 .DbKind = dfLV,
                                 .TableLetter = 'I',
                                 .DbRecLen = 1916,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimDokumentRecord,
                                 .CheckAsksPredecessor = true,
                                 .Conversions = kConversions,
                                 .Cascade = kCascade};
    return spec;
}

std::shared_ptr<ITbDokument_Index_3> TTbDokument::Create_Index_3() {
    return MakeIndexValue<TTbDokument_Index_3>(Spec(), '3');
}

std::shared_ptr<ITbDokument_Index_4> TTbDokument::Create_Index_4() {
    return MakeIndexValue<TTbDokument_Index_4>(Spec(), '4');
}

// Text headers are left alone on this path, even for an additional text; callers that want them
// removed go through DeleteDokumentRecs or DeleteDokumentRecsIn.
bool TTbDokument::DeleteIn(const TDeleteArgs& args, char index, const std::string& filterKey) {
    return DeleteDocument(args, index, filterKey, false);
}

// The key must be an index '1' key, the 11 characters of the ID, since the index is fixed here.
bool TTbDokument::DeleteWithTextHeaders(const TDeleteArgs& args, const std::string& key) {
    return DeleteDocument(args, '1', key, true);
}

bool TTbDokument::DeleteDocument(const TDeleteArgs& args, char index, const std::string& filterKey,
                                 bool withTextHeaders) {
    // The lambda gets the row's data because the dependants' keys are made from its fields. Its
    // result is false as soon as a text header deletion fails, and in that case the cascade for
    // this row is not started.
    return DeleteWith(index, filterKey, [&](const void* row) {
        const R& r = *static_cast<const R*>(row);
        // A row without an ID is passed over, as its key would otherwise ask for the headers filed
        // under NoId.
        if (withTextHeaders && r.Typ == kDokTypZusatztext && r.ID != NoId) {
            const std::string id = IntToKey(11, r.ID);
            // The header key is the 11-character document id followed by one kind character, 12 in
            // all. Document 42 with kinds 'X' and 'Y' gives two calls, both starting with the key
            // of 42 and ending in X and then Y.
            for (char kind : {args.Kind1, args.Kind2})
                if (!CallDeleteRoutine(TDeleteRoutineId::DeleteTextHeaderRecs, '2', id + kind)) return false;
        }
        // With KeepKatDokument set, the span starts at the second step, so the address references
        // still go while the catalogue document stays.
        const std::span<const TCascadeStep> steps(kCascade);
        return RunCascade(row, r.KeepKatDokument ? steps.subspan(1) : steps, args);
    });
}

bool DeleteDokumentRecs(char index, const std::string& key, char kind1, char kind2) {
    TDeleteArgs args;
    args.Kind1 = kind1;
    args.Kind2 = kind2;
    return DeleteDokumentRecsIn(index, key, args);
}

bool DeleteDokumentRecsIn(char index, const std::string& key, const TDeleteArgs& args) {
    // The callback replaces plain deletion by the variant with text headers. Its cast holds
    // because the runner is instantiated for TTbDokument; whoever changes the template argument
    // must change the cast too.
    return RunDeleteRecs<TTbDokument>(TDeleteRoutineId::DeleteDokumentRecs, args, index, key,
                                      [&args](TStdTB& table, const std::string& rowKey) {
                                          return static_cast<TTbDokument&>(table).DeleteWithTextHeaders(args, rowKey);
                                      });
}
