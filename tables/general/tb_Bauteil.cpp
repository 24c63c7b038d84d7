#include "tables/general/tb_Bauteil.h"

#include "foundation/KeyTexts.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"
#include "tables/boq/tb_Beschr.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

namespace {
using R = t_Bauteil_3000;

constexpr int kCodeKeyWidth = 30;
constexpr uint16_t kNotNumbered = 65534;  // SzPrj and SzBT of a row not placed yet
constexpr int32_t kRoot = NoId - 1;       // ZuBT of a root
constexpr uint16_t kHeaderVersion = 809;  // the header version ConvertRecord stamps on older records

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IdBeschr)};
constexpr TKeyPart kKey3[] = {NIM_KEY_CHAR(R, KzListe), NIM_KEY_INT(R, ZuBT), NIM_KEY_WORD(R, SzBT)};
constexpr TKeyPart kKey4[] = {NIM_KEY_CHAR(R, KzListe), NIM_KEY_WORD(R, SzPrj)};
constexpr TKeyPart kKey5[] = {NIM_KEY_STR(R, Code, kCodeKeyWidth)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}, {'4', kKey4}, {'5', kKey5}};

// EP, GP, BruttoGP and GPinklZu start with currency -1 and take the folder's on save (layout).
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId),         NIM_DEFAULT(R, SzPrj, kNotNumbered), NIM_DEFAULT(R, ZuBT, NoId),
    NIM_DEFAULT(R, SzBT, kNotNumbered), NIM_DEFAULT(R, IdBeschr, NoId),    NIM_DEFAULT(R, Bedarf, ' '),
    NIM_DEFAULT(R, IdTexture, NoId),  NIM_DEFAULT(R, Dezimalstellen, 3),   NIM_DEFAULT(R, SatzArt, ' '),
    NIM_DEFAULT(R, KzListe, 'B'),     NIM_DEFAULT(R, KzLevel, 'G'),        NIM_DEFAULT(R, Zeilenart, '9'),
};
constexpr TSaveRule kSave[] = {NIM_SAVE_GUID(R, UniqueID)};

constexpr const char* kRootHint = "\r\n      Hinweis: ZuBT = DK_L_NULL-1 -> Id ist Root -> kein Fehler!";

// A root's parent is no foreign key: the message says so instead.
void CheckParent(IDataCheck& check, uint8_t* record, int, const TCheckStep& step) {
    int32_t zuBT;
    std::memcpy(&zuBT, record + step.Offset, sizeof zuBT);
    if (zuBT == kRoot) {
        std::string message;
        check.GetMessage(message);
        check.SetMessage(message + kRootHint);
        return;
    }
    zuBT = TSpecTable::CheckForeign(check, step.Name, zuBT, NoId, dfTolvy, "TTbBauteil");
    std::memcpy(record + step.Offset, &zuBT, sizeof zuBT);
}

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_CODE(R, ZuBT, "ZuBT", {}, ZuBT, CheckParent),
    NIM_CHECK_FOREIGN(R, IdBeschr, "IdBeschr", NoId, dfKat, "TTbBeschr"),
    NIM_CHECK_DOMAIN_OF_LIST(R, Bedarf, "Bedarf", ' ',
                             "E=Bedarfsposition ohne Gesamtpreis,M=Bedarfsposition mit Gesamtpreis", "bedarf"),
    NIM_CHECK_FOREIGN(R, IdTexture, "IdTexture", NoId, dfTolvy, "TTbAnsatz"),
    NIM_CHECK_DOMAIN(R, SatzArt, "SatzArt", ' ',
                     "G=Gliederung, K=Kapitel, U=\xDC" "berschrift, T=(Flie\xDF)Text, B=Bauteil"),
    NIM_CHECK_DOMAIN(R, KzListe, "KzListe", ' ', "B=Bauteil, T=Teilleistung"),
    NIM_CHECK_DOMAIN(R, KzLevel, "KzLevel", ' ', "G=Gliederung, B=Bauteil, T=Teilleistung"),
    NIM_CHECK_DOMAIN(R, Zeilenart, "Zeilenart", '9',
                     "0=Leer,1=Einfach,2=Doppelt,3=PA,4=Kommentar,5=ZSumme,6=HSumme,7=GSumme,9=Normal"),
};

// ---- Conversion of records stored before 807 (5-byte core header; offsets of the old layouts) ----

constexpr uint16_t kEP = CoreHeaderOffset(offsetof(R, EP));                        // 70
constexpr uint16_t kGPOld = kEP + 8;                                               // GP before 729
constexpr uint16_t kZuschlagProz = CoreHeaderOffset(offsetof(R, ZuschlagProz));    // 95
constexpr uint16_t kBeziehungsquelle = CoreHeaderOffset(offsetof(R, Beziehungsquelle));
constexpr uint16_t kPreisregion = CoreHeaderOffset(offsetof(R, PreisregionID));    // first cost-group code
constexpr uint16_t kReserve2 = CoreHeaderOffset(offsetof(R, Reserve2));            // second
constexpr uint16_t kKatTyp = CoreHeaderOffset(offsetof(R, KatTyp));                // third (with Reserve3)
constexpr uint16_t kName = CoreHeaderOffset(offsetof(R, Name));
constexpr uint16_t kBruttoGP = CoreHeaderOffset(offsetof(R, BruttoGP));
constexpr uint16_t kGPinklZu = CoreHeaderOffset(offsetof(R, GPinklZu));
constexpr uint16_t kCode1 = CoreHeaderOffset(offsetof(R, CtlgAssignCode1));
constexpr uint16_t kCode2 = CoreHeaderOffset(offsetof(R, CtlgAssignCode2));
constexpr uint16_t kCode3 = CoreHeaderOffset(offsetof(R, CtlgAssignCode3));
constexpr uint16_t kGuid = CoreHeaderOffset(offsetof(R, UniqueID));
constexpr uint16_t kCostGroupPlace = 10;  // a cost-group code of the old layouts: string[9]
constexpr uint16_t kCodeCapacity = 50;
static_assert(kEP == 70 && kZuschlagProz == 95 && kBeziehungsquelle == 99 && kPreisregion == 52 && kReserve2 == 105 &&
              kName == 115 && kBruttoGP == 136 && kGPinklZu == 146 && kKatTyp == 156 && kCode1 == 166 &&
              kGuid == 676 && sizeof(R) - 43 == 693);

// Below 729 EP and GP are 8-byte amounts: each takes the folder's currency behind it.
constexpr TConvertAction kTo729[] = {ConvertInsert(TConvertOp::InsertCurrency, kEP),
                                     ConvertInsert(TConvertOp::InsertCurrency, kGPOld)};
constexpr TConvertAction kTo731[] = {ConvertSet(TConvertOp::SetByte, kBeziehungsquelle, 0)};
constexpr TConvertAction kTo735[] = {ConvertInsertZeros(kReserve2, kCostGroupPlace)};  // the second cost group
constexpr TConvertAction kTo746[] = {ConvertZero(kZuschlagProz, 4)};
constexpr TConvertAction kTo756[] = {ConvertInsertZeros(kName, sizeof(R::Name))};
constexpr TConvertAction kTo760[] = {ConvertInsertZeros(kBruttoGP, sizeof(t_WaeBetrag)),
                                     {TConvertOp::AmountOfPath, 0, kBruttoGP}};
constexpr TConvertAction kTo774[] = {ConvertInsertZeros(kGPinklZu, sizeof(t_WaeBetrag)),
                                     {TConvertOp::AmountOfPath, 0, kGPinklZu}};
constexpr TConvertAction kTo791[] = {ConvertInsertZeros(kKatTyp, kCostGroupPlace)};  // the third cost group
// The three cost-group codes move to the first three catalogue codes; their places are cleared.
constexpr TConvertAction kTo803[] = {
    ConvertCopy(0, 0, kPreisregion),
    ConvertCopy(kPreisregion + kCostGroupPlace, kPreisregion + kCostGroupPlace, kReserve2 - kPreisregion - kCostGroupPlace),
    ConvertCopy(kReserve2 + kCostGroupPlace, kReserve2 + kCostGroupPlace, kKatTyp - kReserve2 - kCostGroupPlace),
    ConvertText(kPreisregion, kCode1, kCodeCapacity, kCostGroupPlace - 1),
    ConvertText(kReserve2, kCode2, kCodeCapacity, kCostGroupPlace - 1),
    ConvertText(kKatTyp, kCode3, kCodeCapacity, kCostGroupPlace - 1),
    {TConvertOp::NewGuid, 0, kGuid},
};
constexpr TConvertStep kConversions[] = {
    {729, TConvertWhen::Below, 105, TConvertBase::Keep, kTo729},
    {730, TConvertWhen::AtOrBelow, 105, TConvertBase::Keep, kTo731},
    {735, TConvertWhen::Below, 115, TConvertBase::Keep, kTo735},
    {746, TConvertWhen::Below, 115, TConvertBase::Keep, kTo746},
    {756, TConvertWhen::Below, 136, TConvertBase::Keep, kTo756},
    {760, TConvertWhen::Below, 146, TConvertBase::Keep, kTo760},
    {774, TConvertWhen::Below, 156, TConvertBase::Keep, kTo774},
    {790, TConvertWhen::AtOrBelow, 166, TConvertBase::Keep, kTo791},
    {803, TConvertWhen::Below, 693, TConvertBase::Fresh, kTo803},
};

// Dependants. Documents, variables, relations, formulas and flag rows name the element by its id
// and the kind letter 'B'; sub-quantities and bill sub-quantities by its id; partial works are the
// rows of list 'T' below it.
constexpr TKeyPart kById[] = {NIM_KEY_INT(R, ID)};
constexpr TKeyPart kByIdB[] = {NIM_KEY_INT(R, ID), KeyConst('B')};
constexpr TKeyPart kByBeschr[] = {NIM_KEY_INT(R, IdBeschr)};
constexpr TKeyPart kPartialWorks[] = {KeyConst('T'), NIM_KEY_INT(R, ID)};
constexpr TFolderSet kCatalogue = InFolders({TDataFolder::Catalogue});
constexpr TFolderSet kBothFolders = InFolders({TDataFolder::Project, TDataFolder::Catalogue});
// The project folder's steps and the catalogue folder's element steps (the description there
// with its prices and table-'T' rows: the catalogue delete runs deep). The description, part of
// the element itself, comes last, once every dependant was read (the project folder's in DeleteIn).
constexpr TCascadeStep kCascade[] = {
    {TDeleteRoutineId::DeleteDokumentRecs, '2', kByIdB, kProjectFolder},
    {TDeleteRoutineId::DeleteVariableRecs, '2', kByIdB, kBothFolders},
    {TDeleteRoutineId::DeleteBeziehungRecs, '1', kByIdB, kProjectFolder},
    {TDeleteRoutineId::DeleteBeziehungRecs, '2', kByIdB, kProjectFolder},
    {TDeleteRoutineId::DeleteTeilmengeRecs, '2', kById, kProjectFolder},
    {TDeleteRoutineId::UnlinkLvTeilmengeRecs, '2', kById, kProjectFolder},
    {TDeleteRoutineId::DeleteAnsatzRecs, '1', kByIdB, kProjectFolder},
    {TDeleteRoutineId::DeleteCtryRelRecs, '1', kByIdB, kProjectFolder},
    {TDeleteRoutineId::DeleteBauteilRecs, '3', kPartialWorks, kBothFolders},
    {TDeleteRoutineId::DeleteBeschrRecs, '1', kByBeschr, kCatalogue},
};
// A partial work of the catalogue folder takes only its formulas.
constexpr TCascadeStep kCatalogueRowCascade[] = {
    {TDeleteRoutineId::DeleteAnsatzRecs, '1', kByIdB, kCatalogue},
};

// The rows whose project delete runs on this thread, by database and id: the walk down the
// partial works enters each once.
struct TEntered {
    std::set<std::pair<const IStdDB*, int32_t>> Rows;
};
thread_local TEntered* tEntered = nullptr;

int32_t IdOf(const void* row) {
    int32_t id;
    std::memcpy(&id, static_cast<const uint8_t*>(row) + offsetof(R, ID), sizeof id);
    return id;
}
// Whether `key` reads back as itself through the fields of its index. A letter where digits stand,
// or a number cut short, reads as an unset field, and the search would take it for a wildcard over
// the rows of every owner; a key that does not read back selects nothing of its own.
bool KeyReadsBack(char index, const std::string& key) {
    const TIndexSpec* found = nullptr;
    for (const TIndexSpec& i : kIndexes)
        if (i.Letter == IndexLetter(index)) found = &i;
    if (!found) return true;  // the walk refuses an index the table does not have
    R record{};
    TSpecTable::FieldsFromKey(&record, found->Parts, key);
    const std::string back = TSpecTable::KeyOf(&record, found->Parts);
    // #4 at the end only shortens the key to a prefix (a #4 inside is refused as a wildcard).
    const size_t n = std::min({key.size(), key.find(KeyFiller), back.size()});
    return back.compare(0, n, key, 0, n) == 0;
}

int32_t BeschrOf(const void* row) {
    int32_t id;
    std::memcpy(&id, static_cast<const uint8_t*>(row) + offsetof(R, IdBeschr), sizeof id);
    return id;
}
}  // namespace

const TTableSpec& TTbBauteil::Spec() {
    static const TTableSpec spec{.ClassName = "TTbBauteil",
                                 .DbKind = dfTolvy,
                                 .TableLetter = 'D',
                                 .DbRecLen = kDbRecLenTolvy,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .SaveRules = kSave,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimBauteilRecord,
                                 .CheckAsksPredecessor = true,
                                 .Conversions = kConversions,
                                 .CurrencyPass = true,
                                 .Cascade = kCascade,
                                 .DumpTexts = &RecordTextsOf<R>};
    return spec;
}

bool TTbBauteil::DeleteIn(const TDeleteArgs& args, char index, const std::string& filterKey) {
    if (args.Folder == TDataFolder::Catalogue && !args.Deep) return DeleteKatBTRec(index, filterKey);
    if (args.Folder != TDataFolder::Project) return TSpecTable::DeleteIn(args, index, filterKey);
    // The outermost project delete of this thread keeps the rows entered below it.
    TEntered own;
    TEntered* const outer = tEntered;
    if (!outer) tEntered = &own;
    struct Restore {
        TEntered* outer;
        ~Restore() { tEntered = outer; }
    } restore{outer};
    return DeleteWith(index, filterKey, [&](const void* row) {
        const int32_t id = IdOf(row);
        if (!tEntered->Rows.emplace(Db(), id).second) {
            // Its delete runs further up and has deleted its dependants: only the row goes here.
            ReportDeleteFinding({Spec().ClassName, '1', IntToKey(11, id), kPartialWorkCycle});
            return true;
        }
        // The description belongs to the element itself: it goes only once every dependant was read
        // and deleted, so that an element a dependant keeps (one that could not be read) keeps its
        // description too. It goes with its last element; kept for another element, it is no
        // failure. Kept by a failure (its users unread, its delete failed), the element stays, so
        // that a delete run again finishes both.
        if (!RunCascade(row, kCascade, args)) return false;
        bool failed = false;
        DeleteUnusedBauteilBeschr(BeschrOf(row), id, &failed);
        return !failed;
    });
}

bool TTbBauteil::DeleteKatBTRec(char index, const std::string& filterKey) {
    TDeleteArgs args = InFolder(TDataFolder::Catalogue);
    args.Deep = true;
    return TSpecTable::DeleteIn(args, index, filterKey);
}

bool TTbBauteil::DeleteKatTLRec(char index, const std::string& filterKey) {
    return DeleteWith(index, filterKey,
                      [this](const void* row) { return RunCascade(row, kCatalogueRowCascade, InFolder(TDataFolder::Catalogue)); });
}

bool TTbBauteil::ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) {
    const bool inherited = TSpecTable::ConvertRecord(version, oldRecord, newRecord);
    if (!inherited || version >= kHeaderVersion) return inherited;
    newRecord.SetVersion(kHeaderVersion);
    newRecord.SetRecLen(sizeof(R));
    std::memset(newRecord.GetHeader() + offsetof(R, PreisregionID), 0, sizeof(R::PreisregionID));
    return true;
}

bool DeleteBauteilRecsIn(char index, const std::string& key, const TDeleteArgs& args) {
    // A partial-work key whose parent id is unset would select the partial works of every element.
    if (IndexLetter(index) == '3' && (key.size() < 2 || key[1] == KeyFiller)) return true;
    if (!KeyReadsBack(index, key)) {
        ReportDeleteFinding({std::string(DeleteRoutineName(TDeleteRoutineId::DeleteBauteilRecs, args.Folder)),
                             IndexLetter(index), key, kDeleteRefusedKey});
        return true;
    }
    if (args.Folder != TDataFolder::Catalogue) return RunDeleteRecs<TTbBauteil>(TDeleteRoutineId::DeleteBauteilRecs, args, index, key);
    return RunDeleteRecs<TTbBauteil>(TDeleteRoutineId::DeleteBauteilRecs, args, index, key,
                                     [](TStdTB& table, const std::string& k) {
                                         return static_cast<TTbBauteil&>(table).DeleteKatTLRec('1', k);
                                     });
}

bool DeleteBauteilRecs(char index, const std::string& key) { return DeleteBauteilRecsIn(index, key, {}); }

bool DeleteKatBauteilRecs(char index, const std::string& key) {
    return DeleteBauteilRecsIn(index, key, InFolder(TDataFolder::Catalogue));
}
