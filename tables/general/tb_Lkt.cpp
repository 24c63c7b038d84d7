#include "tables/general/tb_Lkt.h"

#include "dbaccess/IRcrdHeader.h"
#include "foundation/KeyTexts.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"

#include <cstring>

namespace {
using R = t_Lkt_3000;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, Id)};
constexpr TKeyPart kKey2[] = {NIM_KEY_WORD(R, SzPrj)};
constexpr TKeyPart kKey3[] = {NIM_KEY_INT(R, ZuLkt), NIM_KEY_WORD(R, SzLkt)};
constexpr TKeyPart kKey4[] = {NIM_KEY_INT(R, IdCad.IdEntity), NIM_KEY_SMALLINT(R, IdCad.IdCadApp)};
constexpr TKeyPart kKey5[] = {NIM_KEY_STR(R, Typ, 3), NIM_KEY_CHAR(R, KzLevel)};
constexpr TKeyPart kKey6[] = {NIM_KEY_STR(R, Code, 30)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3},
                                   {'4', kKey4}, {'5', kKey5}, {'6', kKey6}};

// Kosten and KostenSum start with currency -1 and take the path's currency on save (layout amounts).
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, Id, NoId),           NIM_DEFAULT(R, SzPrj, 65534),        NIM_DEFAULT(R, ZuLkt, NoId),
    NIM_DEFAULT(R, SzLkt, 65534),       NIM_DEFAULT(R, IdGruppe, NoId),      NIM_DEFAULT(R, Zeilenart, '9'),
    NIM_DEFAULT(R, KzLevel, ' '),       NIM_DEFAULT(R, IdCad.IdCadApp, 32767), NIM_DEFAULT(R, IdCad.IdEntity, NoId),
    NIM_DEFAULT(R, ReferenzLkt, NoId),  NIM_DEFAULT(R, SatzArt, ' '),
};
constexpr TSaveRule kSave[] = {NIM_SAVE_GUID(R, UniqueID)};

// A root (ZuLkt = NoId - 1) is no fault: the message says so; any other parent must exist.
void CheckParent(IDataCheck& check, uint8_t* record, int recordSize, const TCheckStep& step) {
    if (step.Offset + sizeof(int32_t) > static_cast<size_t>(recordSize)) return;
    int32_t parent;
    std::memcpy(&parent, record + step.Offset, sizeof parent);
    if (parent == NoId - 1) {
        std::string message;
        check.GetMessage(message);
        check.SetMessage(message + kLktRootHint);
        return;
    }
    parent = TSpecTable::CheckForeign(check, step.Name, parent, NoId, dfTolvy, "TTbLkt");
    std::memcpy(record + step.Offset, &parent, sizeof parent);
}

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, Id),
    NIM_CHECK_ID(R, Id, "Id"),
    NIM_CHECK_CODE(R, ZuLkt, "ZuLkt", {}, ZuLkt, CheckParent),
    NIM_CHECK_FOREIGN(R, IdGruppe, "IdGruppe", NoId, dfContro, "TTbGruppenRechte"),
    NIM_CHECK_DOMAIN(R, Zeilenart, "Zeilenart", '9',
                     "0=Leer,1=Einfach,2=Doppelt,3=PA,4=Kommentar,5=ZSumme,6=HSumme,7=GSumme,9=Normal"),
    NIM_CHECK_DOMAIN(R, KzLevel, "KzLevel", ' ', "G=Projekt"),
    NIM_CHECK_FOREIGN(R, IdCad.IdCadApp, "IdCAD.IdDrawing", 32767, dfKR, "TTbMatR"),
    NIM_CHECK_FOREIGN(R, IdCad.IdEntity, "IdCAD.IdEntity", NoId, dfKR, "TTbMatR"),
    NIM_CHECK_FOREIGN(R, ReferenzLkt, "ReferenzLkt", NoId, dfTolvy, "TTbLkt"),
    NIM_CHECK_DOMAIN(R, SatzArt, "SatzArt", ' ', "X= Deaktiviert"),
};

// Conversions, on the record with the 5-byte core header (offsets of the current layout less 43).
// Before 801 the unused place was a string[12] at 56, so the amounts stood 68 bytes lower.
constexpr uint16_t kOldText = 56;          // string[12] before 801
constexpr uint16_t kOldKosten = 69;        // Kosten's 8-byte amount before 729
constexpr uint16_t kOldKostenSum = 147;    // KostenSum's 8-byte amount before 729
constexpr uint16_t kOldIdCad = 81;         // the Integer entity id before 775
constexpr uint16_t kWidening = 68;         // the text's 13 bytes grow to the 81-byte place
constexpr TConvertAction kTo729[] = {ConvertInsert(TConvertOp::InsertCurrency, kOldKosten),
                                     ConvertInsert(TConvertOp::InsertCurrency, kOldKostenSum)};
constexpr TConvertAction kTo775[] = {ConvertInsert(TConvertOp::InsertSmallInt, kOldIdCad, 32767)};
constexpr TConvertAction kTo801[] = {ConvertInsertZeros(kOldText + 13, kWidening)};
constexpr TConvertAction kTo803[] = {ConvertSet(TConvertOp::NewGuid, CoreHeaderOffset(offsetof(R, UniqueID)), 0)};
constexpr TConvertStep kConversions[] = {
    {712, TConvertWhen::BelowAndBelowDbVersion, 147, TConvertBase::Keep, {}},  // zeros up to 147
    {721, TConvertWhen::BelowAndBelowDbVersion, 155, TConvertBase::Keep, {}, true, 155},  // KostenSum's amount, 0
    {729, TConvertWhen::BelowAndBelowDbVersion, 159, TConvertBase::Keep, kTo729, true, 159},
    {731, TConvertWhen::BelowAndBelowDbVersion, 190, TConvertBase::Keep, {}, true, 190},  // RaumNr, empty
    {775, TConvertWhen::BelowAndBelowDbVersion, 192, TConvertBase::Keep, kTo775, true, 192},
    {801, TConvertWhen::BelowAndBelowDbVersion, 260, TConvertBase::Keep, kTo801},
    {803, TConvertWhen::BelowAndBelowDbVersion, CoreHeaderOffset(sizeof(R)), TConvertBase::Keep, kTo803},
};
constexpr int kHeaderVersion809 = 809;

// Cascade around the description texts, which need the text id (DeleteDependants).
constexpr TKeyPart kOwnerO[] = {NIM_KEY_INT(R, Id), KeyConst('O')};
constexpr TKeyPart kOwnId[] = {NIM_KEY_INT(R, Id)};
constexpr TCascadeStep kBeforeTexts[] = {
    {TDeleteRoutineId::DeleteVariableRecs, '2', kOwnerO, kProjectFolder},
    {TDeleteRoutineId::DeleteFlriSumRecs, '1', kOwnId, kProjectFolder},
    {TDeleteRoutineId::DeletePBRecs, '2', kOwnId, kProjectFolder},
};
constexpr TCascadeStep kAfterTexts[] = {
    {TDeleteRoutineId::DeleteDokumentRecs, '2', kOwnerO, kProjectFolder},
    {TDeleteRoutineId::DeleteTexteRecs, '1', kOwnerO, kProjectFolder},
    {TDeleteRoutineId::DeleteTeilmengeRecs, '3', kOwnId, kProjectFolder},
    {TDeleteRoutineId::UnlinkLvTeilmengeRecs, '3', kOwnId, kProjectFolder},
    {TDeleteRoutineId::DeleteCtryRelRecs, '1', kOwnerO, kProjectFolder},
    {TDeleteRoutineId::DeleteLktKostenRecs, '1', kOwnId, kProjectFolder},
};
constexpr int kPropertySetKeyWidth = 22;
}  // namespace

std::optional<int32_t> LktTextId(int32_t id) {
    const int64_t textId = static_cast<int64_t>(id) + kLktTextIdOffset;
    if (textId >= NoId) return std::nullopt;  // NoId itself would address every owner's texts
    return static_cast<int32_t>(textId);
}

const TTableSpec& TTbLkt::Spec() {
    static const TTableSpec spec{.ClassName = "TTbLkt",
                                 .DbKind = dfTolvy,
                                 .TableLetter = kTableLetterLkt,
                                 .DbRecLen = kDbRecLenTolvy,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .SaveRules = kSave,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimLktRecord,
                                 .CheckAsksPredecessor = true,
                                 .Conversions = kConversions,
                                 .CurrencyPass = true};
    return spec;
}

bool TTbLkt::DeleteIn(const TDeleteArgs& args, char index, const std::string& filterKey) {
    return DeleteWith(index, filterKey,
                      [&](const void* row) { return DeleteDependants(*static_cast<const R*>(row), args); });
}

bool TTbLkt::DeleteDependants(const R& row, const TDeleteArgs& args) {
    const int32_t id = row.Id;
    const std::string key = IntToKey(11, id);
    if (id == kLktProtectedId) {
        ReportDeleteFinding({"TTbLkt", '1', key, kLktProtectedKept});
        return false;
    }
    // Checked before anything goes: a location whose texts cannot be addressed is kept whole.
    const std::optional<int32_t> textId = LktTextId(id);
    if (!textId) {
        ReportDeleteFinding({"TTbLkt", '1', key, kLktTextIdTooLarge});
        return false;
    }
    if (!RunCascade(&row, kBeforeTexts, args)) return false;
    const std::string texts = IntToKey(11, *textId);
    const std::string anyLanguage(11, KeyFiller);
    for (TDeleteRoutineId routine : {TDeleteRoutineId::DeleteTextHeaderRecs, TDeleteRoutineId::DeleteTextErgHeaderRecs})
        for (char kind : {'K', 'L'})
            if (!CallDeleteRoutine(routine, '2', texts + kind + anyLanguage, args)) return false;
    if (!RunCascade(&row, kAfterTexts, args)) return false;
    // Its answer says nothing about the links deleted, only whether they could all be read: a
    // location whose links were not read stays, so that none is left naming a location gone.
    if (!CallDeleteRoutine(TDeleteRoutineId::DeleteLktPropertySetLinks, '1',
                           key + HostStrToKey(std::string(1, KeyFiller), kPropertySetKeyWidth), args))
        return false;
    // The child locations are left as they are: their ZuLkt keeps naming this id.
    return true;
}

bool TTbLkt::ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) {
    const bool inherited = TSpecTable::ConvertRecord(version, oldRecord, newRecord);
    if (!inherited || version >= kHeaderVersion809) return inherited;
    newRecord.SetVersion(kHeaderVersion809);
    if (newRecord.GetRecLen() >= static_cast<int32_t>(offsetof(R, Unused) + sizeof(R::Unused)))
        std::memset(newRecord.GetHeader() + offsetof(R, Unused), 0, sizeof(R::Unused));
    return inherited;
}
