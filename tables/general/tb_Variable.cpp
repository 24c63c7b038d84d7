/*
 * Describes the variables table and adds the behaviour that constant data cannot hold. A variable
 * belongs to an owner named by IdBezug and KzBezug together; the keys, the owner check and the
 * deletes of other tables rely on that pair. Old records pass through the conversion steps first,
 * then ConvertRecord fills one more field. Deletes from the free functions and from DeleteKatRec
 * end in DeleteIn, which holds the database lock around the dependants and the row.
 */
#include "tables/general/tb_Variable.h"

#include "dbaccess/std_db.h"
#include "foundation/KeyTexts.h"
#include "platform/delphi_format.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"
#include "tables/general/tb_Ansatz.h"
#include "tables/general/tb_Waehrung.h"

#include <algorithm>
#include <cstring>

namespace {
using R = t_Variable;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
// Indexes '2' to '4' begin with the owner pair, so a prefix of id and kind finds all variables of
// one owner. Deleting sub-quantity 7 uses this: it passes 7 as an 11-character key followed by 'T'
// on index '2'.
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IdBezug), NIM_KEY_CHAR(R, KzBezug), NIM_KEY_CHAR(R, Typ)};
constexpr TKeyPart kKey3[] = {NIM_KEY_INT(R, IdBezug), NIM_KEY_CHAR(R, KzBezug), NIM_KEY_STR(R, Name, 20),
                              NIM_KEY_INT(R, IdCAD.IdEntity), NIM_KEY_SMALLINT(R, IdCAD.IdCadApp)};
constexpr TKeyPart kKey4[] = {NIM_KEY_INT(R, IdBezug), NIM_KEY_CHAR(R, KzBezug), NIM_KEY_SMALLINT(R, Nr)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}, {'4', kKey4}};

constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId),
    NIM_DEFAULT(R, IdBezug, NoId),
    NIM_DEFAULT(R, KzBezug, KeyFiller),
    NIM_DEFAULT(R, Typ, ' '),
    NIM_DEFAULT(R, IdCAD.IdCadApp, NoSmallInt),
    NIM_DEFAULT(R, IdCAD.IdEntity, NoId),
    NIM_DEFAULT(R, Nr, kVariableNrUnset),
    NIM_DEFAULT(R, SmallInt104, NoSmallInt),
    NIM_DEFAULT(R, Int106, NoId),
};

// The kind decides both the database and the table in which IdBezug is looked up, so the same
// number under 'B' and 'T' means different owners.
constexpr TOwnerKind kOwners[] = {{"B", dfTolvy, "TTbBauteil"},
                                  {"O", dfTolvy, "TTbLkt"},
                                  {"T", dfTolvy, "TTbTeilmenge"},
                                  {"M", dfLvEx, "TTbLvTeilmenge"},
                                  {"L", dfLV, "TTbLvBg"}};

// The owner reference by the (corrected) kind: a kind with an owner table whose row is missing
// loses its kind; a kind without owner table loses the reference.
void CheckOwner(IDataCheck& check, uint8_t* record, int size, const TCheckStep& step) {
    // The cast below treats the bytes as a whole R, so a shorter buffer is left unchecked.
    if (size < static_cast<int>(sizeof(R))) return;
    auto& r = *reinterpret_cast<R*>(record);
    const int32_t id = r.IdBezug;
    if (const TOwnerKind* owner = TSpecTable::OwnerOf(step.Owners, r.KzBezug)) {
        // The returned id replaces the stored one, and NoId means no owner is left. With kind 'T'
        // and id 12 missing from TTbTeilmenge, the row ends with IdBezug NoId and KzBezug
        // KeyFiller.
        const int32_t checked = TSpecTable::CheckForeign(check, step.Name, id, NoId, owner->Db, owner->Target);
        r.IdBezug = checked;
        if (checked == NoId) {
            check.SetMessage(Format("ForeignKey: %s=%d ist DefaultValue. Hat aber einen Bezug(%s).",
                                    {step.Name, checked, std::string(owner->Target)}));
            // The kind goes with the id; otherwise the row would still name an owner table without
            // a row in it.
            r.KzBezug = KeyFiller;
            check.SetRecordState(1);
        }
    } else if (id != NoId) {
        // The message is written from the copy taken at the start, so it shows the reference that
        // is about to be cleared.
        check.SetMessage(Format("ForeignKey: %s=%d ist nicht DefaultValue. Hat aber keinen Bezug.", {step.Name, id}));
        r.IdBezug = NoId;
        check.SetRecordState(1);
    }
}

// The KzBezug domain step must stay before the IdBezug step: CheckOwner picks the owner table by
// the kind, and an uncorrected kind would make it drop or test the reference wrongly.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_DOMAIN(R, KzBezug, "KzBezug", KeyFiller,
                     "O=Lkt., B=Bauteil, T=Teilmenge, L=Teilleistung,LV-Position, M=LV-Teilmenge"),
    NIM_CHECK_CODE(R, IdBezug, "IdBezug", kOwners, KzBezug, CheckOwner),
    NIM_CHECK_DOMAIN(R, Typ, "Typ", ' ',
                     "B=Bauteilmenge, A=\xC4u\xDF" "ere Variable, P=Ausgabeparameter, E=Eingabevariable, D=DIN277, "
                     "C=CadVariable, T=Teilleistungsmenge"),
    NIM_CHECK_FOREIGN(R, IdCAD.IdCadApp, "IdCAD.IdDrawing", NoSmallInt, dfKR, "TTbMatR"),
    NIM_CHECK_FOREIGN(R, IdCAD.IdEntity, "IdCAD.IdEntity", NoId, dfKR, "TTbMatR"),
};

// Conversions of the old layout (5-byte core header): offsets 43 below today's.
constexpr uint16_t kOldName = CoreHeaderOffset(offsetof(R, Name));  // 15
// The name grows from string[10] to string[20] in place. It used to fill 15 to 25 and now fills 15
// to 35, so the 17 bytes behind it move from 26 to 36 and end at 53, the length of this step.
constexpr TConvertAction kTo706[] = {ConvertCopy(0, 0, 15), ConvertText(15, kOldName, 20, 10), ConvertCopy(26, 36, 17)};
constexpr TConvertAction kTo709[] = {ConvertSet(TConvertOp::SetInt, 53, NoId)};
constexpr TConvertAction kTo731[] = {ConvertSet(TConvertOp::SetWord, 57, 65534)};
constexpr TConvertAction kTo770[] = {ConvertSet(TConvertOp::SetWord, 59, NoSmallInt)};
// Inserting two bytes at 53 shifts what the earlier steps wrote: the Integer from 53 to 55 and the
// words from 57 and 59 to 59 and 61. Those steps therefore use offsets from before the shift.
constexpr TConvertAction kTo775[] = {ConvertInsert(TConvertOp::InsertSmallInt, 53, NoSmallInt)};

// The name of the old record in the variable-name conversion mode.
void ConvertOldName(TConvertContext& context) {
    if (!VariableNameConversionMode() || context.New.size() <= kOldName) return;
    uint8_t* name = context.New.data() + kOldName;
    // Characters available behind the length byte. The size test above keeps this from wrapping
    // below zero: 16 bytes give 0, and 63 bytes give 47, where the limit of 20 applies. A length
    // byte that is too large thus cannot lead past the buffer.
    const size_t held = context.New.size() - kOldName - 1;
    ConvertVariableNames(reinterpret_cast<char*>(name + 1), std::min<size_t>({name[0], 20, held}));
}
constexpr TConvertAction kNames[] = {ConvertCode(ConvertOldName)};

// The lengths follow the actions: 53, then 4 bytes for the Integer and 2 for each later word, up
// to 63. The name step comes last, when even the oldest name has its 20-character form at 15.
constexpr TConvertStep kConversions[] = {
    {706, TConvertWhen::Below, 53, TConvertBase::Fresh, kTo706},
    {709, TConvertWhen::Below, 57, TConvertBase::Keep, kTo709},
    {731, TConvertWhen::Below, 59, TConvertBase::Keep, kTo731},
    {770, TConvertWhen::Below, 61, TConvertBase::Keep, kTo770},
    {775, TConvertWhen::Below, 63, TConvertBase::Keep, kTo775},
    {kOldConversionVersion, TConvertWhen::Always, 0, TConvertBase::Keep, kNames, false},
};

// Dependants, keyed by the variable's id. Its detail row and REB lines live in the project only.
constexpr TKeyPart kTexts[] = {NIM_KEY_INT(R, ID), KeyConst('V')};
constexpr TKeyPart kDetail[] = {NIM_KEY_INT(R, ID)};
// Formulas of partial works are keyed by id and 'B' in the same table, so the 'V' keeps a partial
// work with the same number out of this delete.
constexpr TKeyPart kFormulas[] = {NIM_KEY_INT(R, ID), KeyConst('V')};
constexpr TKeyPart kRebLines[] = {NIM_KEY_INT(R, ID), KeyConst('0')};
constexpr TFolderSet kProjectAndCatalogue = InFolders({TDataFolder::Project, TDataFolder::Catalogue});
// Each key is built from the variable's row, so these deletes need the row's ID while it is still
// known.
constexpr TCascadeStep kCascade[] = {
    {TDeleteRoutineId::DeleteTexteRecs, '1', kTexts, kProjectAndCatalogue},
    {TDeleteRoutineId::DeleteFlriRecs, '1', kDetail, kProjectFolder},
    {TDeleteRoutineId::DeleteAnsatzRecs, '1', kFormulas, kProjectAndCatalogue},
    {TDeleteRoutineId::TTbRebAnsatz_DeleteRecs, '2', kRebLines, kProjectFolder},
};
}  // namespace

const TTableSpec& TTbVariable::Spec() {
    static const TTableSpec spec{.ClassName = "TTbVariable",
                                 .DbKind = dfTolvy,
                                 .TableLetter = 'E',
                                 .DbRecLen = kDbRecLenTolvy,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimVariableRecord,
                                 .CheckAsksPredecessor = true,
                                 .Conversions = kConversions,
                                 .Cascade = kCascade,
                                 .CallerChosenKeys = "234"};
    return spec;
}

bool TTbVariable::DeleteIn(const TDeleteArgs& args, char index, const std::string& filterKey) {
    // One lock spans the whole base delete, so the dependants and the row go under the same lock.
    return DeleteInsideDbLock(*this, [&] { return TSpecTable::DeleteIn(args, index, filterKey); });
}

bool TTbVariable::DeleteKatRec(char index, const std::string& filterKey) {
    // Goes through DeleteIn, so the catalogue delete takes the lock as well.
    return DeleteIn(InFolder(TDataFolder::Catalogue), index, filterKey);
}

bool TTbVariable::ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) {
    // The base conversion must come first, since it produces the new record; when it fails,
    // nothing is written here.
    if (!TSpecTable::ConvertRecord(version, oldRecord, newRecord)) return false;
    // The new record is of the table's record size; its stored length and version stay.
    if (version < kOldConversionVersion) {
        const int32_t none = NoId;
        // The offset is the struct's own, counted from the full header, unlike the stored offsets
        // in the conversion steps. NoId is also what kDefaults gives a new row.
        std::memcpy(newRecord.GetHeader() + offsetof(R, Int106), &none, sizeof none);
    }
    return true;
}

bool DeleteVariableRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbVariable>(TDeleteRoutineId::DeleteVariableRecs, {}, index, key);
}

bool DeleteKatVariableRecs(char index, const std::string& key) {
    // Runs under the same routine id as DeleteVariableRecs; the folder argument is the difference.
    return RunDeleteRecs<TTbVariable>(TDeleteRoutineId::DeleteVariableRecs, InFolder(TDataFolder::Catalogue), index,
                                      key);
}
