#include "tables/boq/tb_Beschr.h"

#include "foundation/GuidEx.h"
#include "foundation/KeyTexts.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/PathHelpers.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"
#include "tables/TableRegistry.h"
#include "tables/general/tb_Kostenverteilung.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace {
using R = t_Beschr_DB_VERSION_201601;

constexpr int kKatOZWidth = 30, kNameKeyWidth = 20, kGuidKeyWidth36 = 36;
constexpr int kTolvyDbRecLen = 4153;  // record length of the building-element database

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, Id)};
constexpr TKeyPart kKey2[] = {NIM_KEY_STR(R, KatOZ, kKatOZWidth)};
constexpr TKeyPart kKey3[] = {NIM_KEY_INT(R, SzKat)};
constexpr TKeyPart kKey4[] = {NIM_KEY_STR(R, Name, kNameKeyWidth)};
constexpr TKeyPart kKey5[] = {NIM_KEY_INT(R, SzKat), NIM_KEY_INT(R, Id), NIM_KEY_CHAR(R, KzBeschr),
                              NIM_KEY_STR(R, KatOZ, kKatOZWidth)};
// Index '6' is built in code (the GUID text without braces); its entry gives the length only.
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3},
                                   {'4', kKey4}, {'5', kKey5}, {'6', {}, kGuidKeyWidth36}};

constexpr size_t kAmount = sizeof(t_WaeBetrag);
constexpr size_t kCurrencyOf = offsetof(t_WaeBetrag, IdWaehrung);
constexpr size_t kEP = offsetof(R, EPvon);  // EP and the six EPAnteil follow each other
constexpr size_t Amount(int i) { return kEP + static_cast<size_t>(i) * kAmount; }

constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, Id, NoId),
    NIM_DEFAULT(R, KzBeschr, 'P'),
    NIM_DEFAULT(R, TextSystem, ' '),
    NIM_DEFAULT(R, IdAusf, NoId),
    NIM_DEFAULT(R, KatPosID, NoId),
    NIM_DEFAULT(R, EPart, ' '),
    NIM_DEFAULT(R, Index, std::bit_cast<int32_t>(-1.0f)),
    NIM_DEFAULT(R, USt, std::bit_cast<int32_t>(-1.0f)),
    NIM_DEFAULT(R, IdEinheit, NoSmallInt),
    DefaultAt(Amount(0) + kCurrencyOf, 2, -1),
    DefaultAt(Amount(1) + kCurrencyOf, 2, -1),
    DefaultAt(Amount(2) + kCurrencyOf, 2, -1),
    DefaultAt(Amount(3) + kCurrencyOf, 2, -1),
    DefaultAt(Amount(4) + kCurrencyOf, 2, -1),
    DefaultAt(Amount(5) + kCurrencyOf, 2, -1),
    DefaultAt(Amount(6) + kCurrencyOf, 2, -1),
};

constexpr TSaveRule Currency(size_t offset) { return {TSaveRuleKind::CurrencyOfPath, static_cast<uint16_t>(offset)}; }
constexpr TSaveRule kSaveRules[] = {Currency(Amount(0)), Currency(Amount(1)), Currency(Amount(2)), Currency(Amount(3)),
                                    Currency(Amount(4)), Currency(Amount(5)), Currency(Amount(6))};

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
    NIM_CHECK_DOMAIN(R, KzBeschr, "KzBeschr", 'P', kKzBeschrDomain),
    NIM_CHECK_DOMAIN(R, TextSystem, "TextSystem", ' ', kTextSystemDomain),
    NIM_CHECK_FOREIGN(R, IdAusf, "IdAusf", NoId, dfKat, "TTbBeschr"),
    NIM_CHECK_DOMAIN(R, EPart, "EPart", ' ', ""),
    NIM_CHECK_FOREIGN(R, IdEinheit, "IdEinheit", NoSmallInt, dfStamm, "TTbEinheit"),
};

// Dependants, by the row's id; a text-header key ends in eleven #4 (every language and line).
constexpr TKeyPart kById[] = {NIM_KEY_INT(R, Id)};
constexpr TKeyPart kShortHeaders[] = {NIM_KEY_INT(R, Id), KeyConst('K'), KeyFill(11)};
constexpr TKeyPart kLongHeaders[] = {NIM_KEY_INT(R, Id), KeyConst('L'), KeyFill(11)};
constexpr TKeyPart kShortTexts[] = {NIM_KEY_INT(R, Id), KeyConst('K')};
constexpr TKeyPart kLongLines[] = {NIM_KEY_INT(R, Id), KeyConst('L')};

constexpr TCascadeStep kCascade[] = {
    {"DeleteStlbBauKopfRecs", '1', kById},
    {"DeleteBauteilklasseRecs", '1', kById},
    {"DeleteStlbBauIdRecs", '1', kById},
    {"DeleteTextHeaderRecs", '2', kShortHeaders},
    {"DeleteTextHeaderRecs", '2', kLongHeaders},
    {"DeleteTextErgHeaderRecs", '2', kShortHeaders},
    {"DeleteTextErgHeaderRecs", '2', kLongHeaders},
    {"DeleteTexteRecs", '1', kShortTexts},
    {"DeleteTextzeileRecs", '1', kLongLines},
    {kDeleteKostenverteilungOfBeschr, '1', kById},
    {"DeleteKatPreisRecs", '2', kById},
    {"DeleteTableTRecs", '1', kById},
};

constexpr TCascadeStep kKatCascade[] = {
    {"DeleteKatStlbBauKopfRecs", '1', kById},
    {"DeleteKatBauteilklasseRecs", '1', kById},
    {"DeleteKatStlbBauIdRecs", '1', kById},
    {"DeleteKatTextHeaderRecs", '2', kShortHeaders},
    {"DeleteKatTextHeaderRecs", '2', kLongHeaders},
    {"DeleteKatTextErgHeaderRecs", '2', kShortHeaders},
    {"DeleteKatTextErgHeaderRecs", '2', kLongHeaders},
    {"DeleteKatTexteRecs", '1', kShortTexts},
    {"DeleteKatTextzeileRecs", '1', kLongLines},
};
constexpr TCascadeStep kKatDeepCascade[] = {
    {"DeleteKatKatPreisRecs", '2', kById},
    {"DeleteKatTableTRecs", '1', kById},
};

// The value of index '5'.
class TTbBeschr_Index_5 : public ITbBeschr_Index_5 {
public:
    int32_t GetSzKat() override { return FSzKat; }
    void SetSzKat(int32_t value) override { FSzKat = value; }
    int32_t GetID() override { return FID; }
    void SetID(int32_t value) override { FID = value; }
    char GetKzBeschr() override { return FKzBeschr; }
    void SetKzBeschr(char value) override { FKzBeschr = value; }
    std::string GetKatOZ() override { return FKatOZ; }
    void SetKatOZ(const std::string& value) override { FKatOZ = value; }

    std::string GetRawRecord() override {
        return IntToKey(11, FSzKat) + IntToKey(11, FID) + FKzBeschr + HostStrToKey(FKatOZ, kKatOZWidth);
    }
    void SetRawRecord(const std::string& value) override {
        FSzKat = KeyToInt(value, 11, 1);
        FID = KeyToInt(value, 11, 12);
        FKzBeschr = KeyChar(value, 23);
        FKatOZ = KeyToStr(value, kKatOZWidth, 24, false);
    }
    int GetRawLength() override { return TSpecTable::KeyWidth(kKey5); }
    char GetToken() override { return '5'; }
    std::shared_ptr<ITbIndex> Clone() override { return std::make_shared<TTbBeschr_Index_5>(*this); }

private:
    int32_t FSzKat = NoId;
    int32_t FID = NoId;
    char FKzBeschr = KeyFiller;
    std::string FKatOZ = std::string(kKatOZWidth, KeyFiller);
};

// ---- Conversion of records stored before 805 (5-byte core header; offsets of the old layouts) ----

// One step's rebuild: the new record starts as zeros; bytes read beyond the old record read as zero.
class TRebuild {
public:
    TRebuild(const uint8_t* record, size_t length, size_t newLength)
        : FOld(record, record + length), FNew(newLength, 0) {}
    void Copy(size_t from, size_t to, size_t len) {
        for (size_t k = 0; k < len && to + k < FNew.size(); ++k) FNew[to + k] = from + k < FOld.size() ? FOld[from + k] : 0;
    }
    // A text (length byte first) into a text of `capacity` characters, its stored length clamped.
    void Text(size_t from, size_t to, size_t capacity) {
        if (to + 1 + capacity > FNew.size()) return;
        const size_t len = std::min<size_t>({from < FOld.size() ? FOld[from] : 0u, capacity,
                                             from + 1 < FOld.size() ? FOld.size() - from - 1 : 0u});
        FNew[to] = static_cast<uint8_t>(len);
        Copy(from + 1, to + 1, len);
        std::fill(FNew.begin() + static_cast<std::ptrdiff_t>(to + 1 + len),
                  FNew.begin() + static_cast<std::ptrdiff_t>(to + 1 + capacity), 0);
    }
    template <class V>
    void Set(size_t to, V v) {
        if (to + sizeof v <= FNew.size()) std::memcpy(FNew.data() + to, &v, sizeof v);
    }
    template <class V>
    V Old(size_t at) const {
        V v{};
        if (at + sizeof v <= FOld.size()) std::memcpy(&v, FOld.data() + at, sizeof v);
        return v;
    }
    template <class V>
    V New(size_t at) const {
        V v{};
        std::memcpy(&v, FNew.data() + at, sizeof v);
        return v;
    }
    const std::vector<uint8_t>& Bytes() const { return FNew; }

private:
    std::vector<uint8_t> FOld, FNew;
};

constexpr size_t kAmountsBytes = 7 * kAmount;  // EP and the six shares
constexpr size_t kOldKatPosID = 119, kOldZeit = 348, kOldName = 174, kNewName = 209, kOldKatPosGUID = 332;
constexpr size_t kOldTerminPlVorg = 133, kOldDescriptionID = 866;
constexpr size_t kOldCodes[] = {356, 407, 458, 509, 560};        // CtlgAssignCode1..5
constexpr size_t kCodeSources[] = {123, 164, 199, 250, kOldName};  // the texts they take
constexpr size_t kCodeWidth = 50;
static_assert(offsetof(R, KatPosID) - 43 == kOldKatPosID && offsetof(R, Zeit) - 43 == kOldZeit &&
              offsetof(R, Name) - 43 == kNewName && offsetof(R, KatPosGUID) - 43 == kOldKatPosGUID &&
              offsetof(R, TerminPlVorg) - 43 == kOldTerminPlVorg &&
              offsetof(R, DescriptionID) - 43 == kOldDescriptionID && offsetof(R, CtlgAssignCode1) - 43 == 356 &&
              offsetof(R, EPvon) - 43 == 911 && sizeof(R) - 43 == 981);

struct TBeschrStep {
    int Version;
    bool AtOrBelow;   // runs at or below Version (else below)
    size_t Length;    // of the rebuilt record
    bool SetsLength;  // the step writes the length field and the variable record length
    void (*Rebuild)(TRebuild& r, int16_t currency);
};

constexpr TBeschrStep kBeschrSteps[] = {
    {729, false, 213, false,
     [](TRebuild& r, int16_t currency) {
         r.Copy(0, 0, 143);
         for (size_t i = 0; i < 7; ++i) {  // seven 8-byte amounts gain their currency
             r.Copy(143 + 8 * i, 143 + kAmount * i, 8);
             r.Set<int16_t>(143 + kAmount * i + 8, currency);
         }
     }},
    {735, false, 223, false, [](TRebuild& r, int16_t) { r.Copy(0, 0, 143), r.Copy(143, 153, kAmountsBytes); }},
    {749, false, 244, false, [](TRebuild& r, int16_t) { r.Copy(0, 0, 153), r.Copy(153, 174, kAmountsBytes); }},
    // The step takes the record as 240 bytes: the last 4 bytes (the tail of the filler amount) drop,
    // and the step below 755 adds 4 zero bytes again.
    {752, false, 251, false, [](TRebuild& r, int16_t) { r.Copy(0, 0, 56), r.Text(56, 56, 9), r.Copy(66, 77, 174); }},
    {755, false, 257, false, [](TRebuild& r, int16_t) { r.Copy(0, 0, 25), r.Text(25, 25, 20), r.Copy(46, 48, 205); }},
    {767, false, 259, true, [](TRebuild& r, int16_t) { r.Copy(0, 0, 187), r.Copy(187, 189, kAmountsBytes); }},
    {770, false, 262, true,
     [](TRebuild& r, int16_t) { r.Copy(0, 0, 189), r.Set<int16_t>(189, NoSmallInt), r.Copy(189, 191, kAmountsBytes); }},
    {776, false, 270, true, [](TRebuild& r, int16_t) { r.Copy(0, 0, 25), r.Text(25, 25, 22), r.Copy(48, 56, 214); }},
    {790, true, 279, true, [](TRebuild& r, int16_t) { r.Copy(0, 0, 199), r.Copy(199, 209, kAmountsBytes); }},
    {802, false, 429, true,
     [](TRebuild& r, int16_t) {
         r.Copy(0, 0, 209);
         r.Set<double>(kOldZeit, static_cast<double>(r.Old<int32_t>(kOldKatPosID)));
         r.Set<int32_t>(kOldKatPosID, NoId);
         r.Text(kOldName, kNewName, 40);
         r.Set<uint8_t>(kOldName, 0);
         r.Copy(209, 359, kAmountsBytes);
     }},
    {803, false, 941, true,
     [](TRebuild& r, int16_t) {
         r.Copy(0, 0, 359);
         for (size_t i = 0; i < 5; ++i) r.Text(kCodeSources[i], kOldCodes[i], kCodeWidth);
         if (TGuidEx::IsEmptyGuid(r.New<TGUID>(kOldKatPosGUID))) r.Set(kOldKatPosGUID, TGuidEx::NewGuid());
         r.Copy(359, 871, kAmountsBytes);
     }},
    {805, false, 981, true,
     [](TRebuild& r, int16_t) {
         r.Copy(0, 0, 871);
         const TGUID guid = r.New<TGUID>(kOldKatPosGUID);
         const std::string id = TGuidEx::ToString(TGuidEx::IsEmptyGuid(guid) ? TGuidEx::NewGuid() : guid);
         r.Set<uint8_t>(kOldDescriptionID, static_cast<uint8_t>(id.size()));
         for (size_t k = 0; k < id.size(); ++k) r.Set<char>(kOldDescriptionID + 1 + k, id[k]);
         if (r.New<uint8_t>(kOldCodes[4]) == 0 && r.New<uint8_t>(kOldTerminPlVorg) != 0)
             r.Text(kOldTerminPlVorg, kOldCodes[4], kCodeWidth);
         r.Copy(871, 911, kAmountsBytes);
     }},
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
                                 .SaveRules = kSaveRules,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimBeschrRecord,
                                 .CheckAsksPredecessor = true,
                                 .CurrencyPass = true,
                                 .Cascade = kCascade};
    return spec;
}

std::shared_ptr<ITbBeschr_Index_5> TTbBeschr::Create_Index_5() { return std::make_shared<TTbBeschr_Index_5>(); }

std::string TTbBeschr::GetKeyString(char index) {
    if (IndexLetter(index) != '6') return TSpecTable::GetKeyString(index);
    const auto* r = static_cast<const R*>(GetDbRecord());
    return r ? HostStrToKey(TGuidEx::ToString36(r->KatPosGUID), kGuidKeyWidth36) : std::string();
}

bool TTbBeschr::SetKeyString(void* record, char index, const std::string& key) {
    if (index != '6') return TSpecTable::SetKeyString(record, index, key);
    if (!TSpecTable::SetKeyString(record, index, key)) return false;
    auto* r = static_cast<R*>(GetDbRecord());
    TGUID guid{};
    try {
        guid = TGuidEx::FromString(KeyToStr(key, kGuidKeyWidth36, 1, false));
    } catch (...) {
        guid = TGUID{};  // not a GUID text: the null GUID
    }
    r->KatPosGUID = guid;
    return true;
}

bool TTbBeschr::ValidateRecordAfterRead(void* record) {
    auto* r = static_cast<R*>(record);
    if (r->TerminPlVorg.Len > 0 && r->CtlgAssignCode5.Len == 0) r->CtlgAssignCode5 = r->TerminPlVorg.View();
    return TSpecTable::ValidateRecordAfterRead(record);
}

bool TTbBeschr::DeleteKatRec(char index, const std::string& filterKey, bool deleteDeep) {
    return DeleteWith(index, filterKey, [&](const void* row) {
        return RunCascade(row, kKatCascade) && (!deleteDeep || RunCascade(row, kKatDeepCascade));
    });
}

bool DeleteBeschrRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbBeschr>(gDbKat, index, key, "DeleteBeschrRecs");
}

bool DeleteKatBeschrRecs(char index, const std::string& key, bool deleteDeep) {
    // Each row goes by its own index-'1' key, whatever index selected it.
    return RunDeleteRecs<TTbBeschr>(gDbKatalog, index, key, "DeleteKatBeschrRecs",
                                    [deleteDeep](TStdTB& table, const std::string& rowKey) {
                                        return static_cast<TTbBeschr&>(table).DeleteKatRec('1', rowKey, deleteDeep);
                                    });
}

bool DeleteUnusedBauteilBeschr(int32_t idBeschr, int32_t idBauteil) {
    if (idBeschr == NoId) return false;
    const std::string key = IntToKey(11, idBeschr);
    const TTableClassInfo* elements = TableClassByName("TTbBauteil");
    if (!elements || !gDbTolvy) {
        // Whether another element uses the description cannot be told: it stays.
        ReportDeleteFinding({"DeleteUnusedBauteilBeschr", '1', key, kDeleteNotBuilt});
        return false;
    }
    TStdTBPtr table = elements->Make(gDbTolvy, kTolvyDbRecLen, sizeof(t_Bauteil_3000));
    if (!table) return false;
    t_Bauteil_3000 element;
    table->InitRec(&element);
    std::string filter = key;
    for (std::string k = table->GetFirstKey(&element, '1', '2', filter, true); !k.empty();
         k = table->GetNextKey(&element, '1', '2', filter, true)) {
        if (element.ID != idBauteil) return false;
    }
    table.reset();
    return DeleteBeschrRecs('1', key);
}

bool TTbBeschr::Convert(int version) {
    if (version == kCurrencyPassVersion) return TSpecTable::Convert(version);
    auto* record = static_cast<uint8_t*>(GetDbRecord());
    if (!record) return false;
    int32_t stored;
    std::memcpy(&stored, record, sizeof stored);
    if (stored <= 0 || static_cast<uint32_t>(stored) > CurrentBufferSize()) return false;
    size_t length = static_cast<size_t>(stored);
    int16_t currency = -1;  // unknown without a configuration: filled on the next save
    bool currencyAsked = false;
    for (const TBeschrStep& step : kBeschrSteps) {
        if (step.AtOrBelow ? version > step.Version : version >= step.Version) continue;
        if (!currencyAsked) {
            currencyAsked = true;
            try {
                if (IStdDB* db = Db()) currency = static_cast<int16_t>(GetIdWaehrungForPath(db->GetDbPath()));
            } catch (Exception&) {
            }
        }
        TRebuild rebuild(static_cast<const uint8_t*>(GetDbRecord()), length, step.Length);
        step.Rebuild(rebuild, currency);
        GrowRecordBuffers(static_cast<int>(step.Length));
        auto* out = static_cast<uint8_t*>(GetDbRecord());
        const std::vector<uint8_t>& bytes = rebuild.Bytes();
        // The length field stays as it was until a step sets it.
        int32_t lengthField;
        std::memcpy(&lengthField, out, sizeof lengthField);
        std::memcpy(out, bytes.data(), bytes.size());
        if (step.SetsLength) {
            lengthField = static_cast<int32_t>(step.Length);
            SetTbVarRecLen(lengthField);
        }
        std::memcpy(out, &lengthField, sizeof lengthField);
        length = step.Length;
    }
    return true;
}
