#include "tables/boq/tb_Beschr.h"

#include "dbaccess/TableWalk.h"
#include "foundation/KeyTexts.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"
#include "tables/TableRegistry.h"

namespace {
using R = t_Beschr_DB_VERSION_201601;

constexpr int kKatOZWidth = 30, kNameKeyWidth = 20;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, Id)};
constexpr TKeyPart kKey2[] = {NIM_KEY_STR(R, KatOZ, kKatOZWidth)};
constexpr TKeyPart kKey3[] = {NIM_KEY_INT(R, SzKat)};
constexpr TKeyPart kKey4[] = {NIM_KEY_STR(R, Name, kNameKeyWidth)};
constexpr TKeyPart kKey5[] = {NIM_KEY_INT(R, SzKat), NIM_KEY_INT(R, Id), NIM_KEY_CHAR(R, KzBeschr),
                              NIM_KEY_STR(R, KatOZ, kKatOZWidth)};
constexpr TKeyPart kKey6[] = {NIM_KEY_GUID36(R, KatPosGUID)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}, {'4', kKey4}, {'5', kKey5}, {'6', kKey6}};

// The seven amounts (EP and its six shares) start with currency -1 and take the folder's on save:
// the layout knows them.
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, Id, NoId),       NIM_DEFAULT(R, KzBeschr, 'P'), NIM_DEFAULT(R, TextSystem, ' '),
    NIM_DEFAULT(R, IdAusf, NoId),   NIM_DEFAULT(R, KatPosID, NoId), NIM_DEFAULT(R, EPart, ' '),
    NIM_DEFAULT(R, Index, -1.0),    NIM_DEFAULT(R, USt, -1.0),     NIM_DEFAULT(R, IdEinheit, NoSmallInt),
};

constexpr const char* kKzBeschrDomain =
    "B=Bereichsgruppe,H=Hinweistext,P=Normalposition,L=Leitbeschreibung,U=Unterbeschreibung,"
    "A=Ausf\xFChrungsbeschreibung,E=Element einer Ausf\xFChrungsbeschreibung,K=Bauteilbeschreibung,"
    "T=Vor-/Nachtext, O=Lokalit\xE4t";
constexpr const char* kTextSystemDomain =
    "D=STLB-Bau, B=DBDBauteile, blank,+,-,Z=\xD6Norm, F=Frei, R=Tolvy16, S=StLB-alt, K=StLK, "
    "H=HBO-Texte mit Leistungscode, W-STLB-BauZ";
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, Id),
    NIM_CHECK_ID(R, Id, "Id"),
    NIM_CHECK_DOMAIN_OF_LIST(R, KzBeschr, "KzBeschr", 'P', kKzBeschrDomain, "KzBeschr"),
    NIM_CHECK_DOMAIN(R, TextSystem, "TextSystem", ' ', kTextSystemDomain),
    NIM_CHECK_FOREIGN(R, IdAusf, "IdAusf", NoId, dfKat, "TTbBeschr"),
    NIM_CHECK_DOMAIN(R, EPart, "EPart", ' ', ""),
    NIM_CHECK_FOREIGN(R, IdEinheit, "IdEinheit", NoSmallInt, dfStamm, "TTbEinheit"),
};

// ---- Conversion of records stored before 805 (5-byte core header; offsets of the old layouts) ----

// Below 729 the seven 8-byte amounts at 143 take the folder's currency behind each.
constexpr TConvertAction kTo729[] = {
    ConvertInsert(TConvertOp::InsertCurrency, 143), ConvertInsert(TConvertOp::InsertCurrency, 151),
    ConvertInsert(TConvertOp::InsertCurrency, 159), ConvertInsert(TConvertOp::InsertCurrency, 167),
    ConvertInsert(TConvertOp::InsertCurrency, 175), ConvertInsert(TConvertOp::InsertCurrency, 183),
    ConvertInsert(TConvertOp::InsertCurrency, 191),
};
constexpr TConvertAction kTo735[] = {ConvertInsertZeros(143, 10)};  // an empty 9-character text
constexpr TConvertAction kTo749[] = {ConvertInsertZeros(153, 21)};  // an empty 20-character text
// The step takes the record as 240 bytes: the last 4 bytes (the tail of the filler amount) drop,
// and the step below 755 adds 4 zero bytes again.
constexpr TConvertAction kTo752[] = {ConvertCopy(0, 0, 56), ConvertText(56, 56, 20, 9), ConvertCopy(66, 77, 174)};
constexpr TConvertAction kTo755[] = {ConvertCopy(0, 0, 25), ConvertText(25, 25, 22, 20), ConvertCopy(46, 48, 205)};
constexpr TConvertAction kTo767[] = {ConvertInsertZeros(187, 2)};
constexpr TConvertAction kTo770[] = {ConvertInsert(TConvertOp::InsertSmallInt, 189, NoSmallInt)};
constexpr TConvertAction kTo776[] = {ConvertCopy(0, 0, 25), ConvertText(25, 25, 30, 22), ConvertCopy(48, 56, 214)};
constexpr TConvertAction kTo790[] = {ConvertInsertZeros(199, 10)};  // the later Reserve4
// KatPosID (119) gives its value to Zeit (348) and becomes "no id"; Name moves from 174 to 209.
constexpr TConvertAction kTo802[] = {
    ConvertCopy(0, 0, 209),       {TConvertOp::IntToDouble, 119, 348}, ConvertSet(TConvertOp::SetInt, 119, NoId),
    ConvertText(174, 209, 40, 20), ConvertSet(TConvertOp::SetByte, 174, 0), ConvertCopy(209, 359, 70),
};
// CtlgAssignCode1..5 (356, 407, 458, 509, 560) take the older texts; KatPosGUID (332) gets one.
constexpr TConvertAction kTo803[] = {
    ConvertCopy(0, 0, 359),        ConvertText(123, 356, 50), ConvertText(164, 407, 50),
    ConvertText(199, 458, 50),     ConvertText(250, 509, 50), ConvertText(174, 560, 50),
    {TConvertOp::NewGuidIfEmpty, 0, 332}, ConvertCopy(359, 871, 70),
};
// DescriptionID (866) is the text of KatPosGUID (of a new GUID when it is empty); TerminPlVorg
// (133) fills an empty CtlgAssignCode5 (560).
constexpr TConvertAction kTo805[] = {
    ConvertCopy(0, 0, 871),
    {TConvertOp::GuidText, 332, 866, 40},
    {TConvertOp::TextIfEmpty, 133, 560, 50, 10},
    ConvertCopy(871, 911, 70),
};
// Steps before 767 leave the length field and the variable record length as they were.
constexpr TConvertStep kConversions[] = {
    {729, TConvertWhen::Below, 213, TConvertBase::Keep, kTo729, false},
    {735, TConvertWhen::Below, 223, TConvertBase::Keep, kTo735, false},
    {749, TConvertWhen::Below, 244, TConvertBase::Keep, kTo749, false},
    {752, TConvertWhen::Below, 251, TConvertBase::Fresh, kTo752, false},
    {755, TConvertWhen::Below, 257, TConvertBase::Fresh, kTo755, false},
    {767, TConvertWhen::Below, 259, TConvertBase::Keep, kTo767},
    {770, TConvertWhen::Below, 262, TConvertBase::Keep, kTo770},
    {776, TConvertWhen::Below, 270, TConvertBase::Fresh, kTo776},
    {790, TConvertWhen::AtOrBelow, 279, TConvertBase::Keep, kTo790},
    {802, TConvertWhen::Below, 429, TConvertBase::Fresh, kTo802},
    {803, TConvertWhen::Below, 941, TConvertBase::Fresh, kTo803},
    {805, TConvertWhen::Below, 981, TConvertBase::Fresh, kTo805},
};
static_assert(offsetof(R, KatPosID) - 43 == 119 && offsetof(R, Zeit) - 43 == 348 && offsetof(R, Name) - 43 == 209 &&
              offsetof(R, KatPosGUID) - 43 == 332 && offsetof(R, TerminPlVorg) - 43 == 133 &&
              offsetof(R, DescriptionID) - 43 == 866 && offsetof(R, CtlgAssignCode1) - 43 == 356 &&
              offsetof(R, CtlgAssignCode5) - 43 == 560 && offsetof(R, EPvon) - 43 == 911 && sizeof(R) - 43 == 981);

// Dependants, by the row's id; a text-header key ends in eleven #4 (every language and line).
constexpr TKeyPart kById[] = {NIM_KEY_INT(R, Id)};
constexpr TKeyPart kShortHeaders[] = {NIM_KEY_INT(R, Id), KeyConst('K'), KeyFill(11)};
constexpr TKeyPart kLongHeaders[] = {NIM_KEY_INT(R, Id), KeyConst('L'), KeyFill(11)};
constexpr TKeyPart kShortTexts[] = {NIM_KEY_INT(R, Id), KeyConst('K')};
constexpr TKeyPart kLongLines[] = {NIM_KEY_INT(R, Id), KeyConst('L')};

// The project folder (DeleteRec) and the catalogue folder (DeleteKatRec): the same steps, the
// cost allocations only in the project, prices and table-'T' rows in the catalogue folder only
// for a deep delete.
constexpr TFolderSet kBothFolders = InFolders({TDataFolder::Project, TDataFolder::Catalogue});
constexpr TFolderSet kDeepInCatalogue = InFolders({TDataFolder::Catalogue});
constexpr TCascadeStep kCascade[] = {
    {TDeleteRoutineId::DeleteStlbBauKopfRecs, '1', kById, kBothFolders},
    {TDeleteRoutineId::DeleteBauteilklasseRecs, '1', kById, kBothFolders},
    {TDeleteRoutineId::DeleteStlbBauIdRecs, '1', kById, kBothFolders},
    {TDeleteRoutineId::DeleteTextHeaderRecs, '2', kShortHeaders, kBothFolders},
    {TDeleteRoutineId::DeleteTextHeaderRecs, '2', kLongHeaders, kBothFolders},
    {TDeleteRoutineId::DeleteTextErgHeaderRecs, '2', kShortHeaders, kBothFolders},
    {TDeleteRoutineId::DeleteTextErgHeaderRecs, '2', kLongHeaders, kBothFolders},
    {TDeleteRoutineId::DeleteTexteRecs, '1', kShortTexts, kBothFolders},
    {TDeleteRoutineId::DeleteTextzeileRecs, '1', kLongLines, kBothFolders},
    {TDeleteRoutineId::DeleteKostenverteilungOfBeschr, '1', kById, InFolders({TDataFolder::Project})},
    {TDeleteRoutineId::DeleteKatPreisRecs, '2', kById, kBothFolders, kDeepInCatalogue},
    {TDeleteRoutineId::DeleteTableTRecs, '1', kById, kBothFolders, kDeepInCatalogue},
};

// The value of index '5'.
class TTbBeschr_Index_5 final : public TSpecIndexOf<TTbBeschr_Index_5, ITbBeschr_Index_5> {
public:
    using TSpecIndexOf::TSpecIndexOf;
    int32_t GetSzKat() override { return Rec<R>().SzKat; }
    void SetSzKat(int32_t value) override { Rec<R>().SzKat = value; }
    int32_t GetID() override { return Rec<R>().Id; }
    void SetID(int32_t value) override { Rec<R>().Id = value; }
    char GetKzBeschr() override { return Rec<R>().KzBeschr; }
    void SetKzBeschr(char value) override { Rec<R>().KzBeschr = value; }
    std::string GetKatOZ() override { return Rec<R>().KatOZ.Str(); }
    void SetKatOZ(const std::string& value) override { Rec<R>().KatOZ = value; }
};
}  // namespace

const TTableSpec& TTbBeschr::Spec() {
    static const TTableSpec spec{.ClassName = "TTbBeschr",
                                 .DbKind = dfKat,
                                 .TableLetter = 'E',
                                 .DbRecLen = 8,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimBeschrRecord,
                                 .CheckAsksPredecessor = true,
                                 .Conversions = kConversions,
                                 .CurrencyPass = true,
                                 .Cascade = kCascade,
                                 .EmptyKeyAnswer = true};
    return spec;
}

std::shared_ptr<ITbBeschr_Index_5> TTbBeschr::Create_Index_5() { return MakeIndexValue<TTbBeschr_Index_5>(Spec(), '5'); }

bool TTbBeschr::ValidateRecordAfterRead(void* record) {
    auto* r = static_cast<R*>(record);
    if (r->TerminPlVorg.Len > 0 && r->CtlgAssignCode5.Len == 0) r->CtlgAssignCode5 = r->TerminPlVorg.View();
    return TSpecTable::ValidateRecordAfterRead(record);
}

bool TTbBeschr::DeleteKatRec(char index, const std::string& filterKey, bool deleteDeep) {
    TDeleteArgs args = InFolder(TDataFolder::Catalogue);
    args.Deep = deleteDeep;
    return DeleteIn(args, index, filterKey);
}

bool DeleteBeschrRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbBeschr>(TDeleteRoutineId::DeleteBeschrRecs, {}, index, key);
}

bool DeleteKatBeschrRecs(char index, const std::string& key, bool deleteDeep) {
    TDeleteArgs args = InFolder(TDataFolder::Catalogue);
    args.Deep = deleteDeep;
    return RunDeleteRecs<TTbBeschr>(TDeleteRoutineId::DeleteBeschrRecs, args, index, key);
}

bool DeleteUnusedBauteilBeschr(int32_t idBeschr, int32_t idBauteil, bool* failed) {
    if (idBeschr == NoId) return false;
    const std::string key = IntToKey(11, idBeschr);
    const TTableClassInfo* elements = TableClassByName("TTbBauteil");
    if (!elements || !gDbTolvy) {
        // Whether another element uses the description cannot be told: it stays.
        ReportDeleteFinding({"DeleteUnusedBauteilBeschr", '1', key, kDeleteNotBuilt});
        return false;
    }
    TStdTBPtr table = elements->Make(gDbTolvy, kDbRecLenTolvy, sizeof(t_Bauteil_3000));
    if (!table) return false;
    t_Bauteil_3000 element;
    table->InitRec(&element);
    TTableWalk users(*table, &element, '1', '2', key);
    while (users.Next())
        if (element.ID != idBauteil) return false;
    // Whether another element uses the description is not known: it stays.
    if (users.Failed()) {
        ReportDeleteFinding({"DeleteUnusedBauteilBeschr", '2', key, kDeleteReadFailed, users.Status()});
        if (failed) *failed = true;
        return false;
    }
    table.reset();
    const bool deleted = DeleteBeschrRecs('1', key);
    if (!deleted && failed) *failed = true;
    return deleted;
}
