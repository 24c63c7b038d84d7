/*
 * Keeps calculation lines whose text is shown in the notation of the format settings but stored in
 * the German one. A write goes through UpDateRec, which guards the caller's text;
 * ValidateRecordBeforeUpdate then converts it and ValidateRecordAfterUpdate converts it back,
 * while a read converts to the shown form only. ConvertRecord brings rows older than version 808
 * into the present layout with the offset tables below. The current bill comes from the shared
 * gLvTransferSubject, and the delete and unlink routines work on gDbAnsatz.
 */
#include "tables/general/tb_RebAnsatz.h"

#include "dbaccess/DbGlobals.h"
#include "dbaccess/DbWriteLock.h"
#include "dbaccess/INimLvRecord.h"
#include "dbaccess/TableWalk.h"
#include "foundation/ExceptionHandler.h"
#include "foundation/KeyTexts.h"
#include "foundation/NumberTexts.h"
#include "foundation/YGlobals.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"
#include "tables/ShownText.h"
#include "tables/UnlinkWalk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {
using R = t_RebAnsatz;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
// SzBezug stands last so that the lines of one object and kind lie together in number order;
// GetGreatestSzBezug relies on this and reads the range backwards.
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IdBezug), NIM_KEY_CHAR(R, KzBezug), NIM_KEY_WORD(R, SzBezug)};
constexpr TKeyPart kKey3[] = {NIM_KEY_STR(R, BlattNr, 7)};
constexpr TKeyPart kKey4[] = {NIM_KEY_INT(R, IdRechnung)};
constexpr TKeyPart kKey5[] = {NIM_KEY_INT(R, IdBlattNrBezug), NIM_KEY_CHAR(R, KzBezug), NIM_KEY_STR(R, BlattNr, 7)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}, {'4', kKey4}, {'5', kKey5}};

constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId),
    NIM_DEFAULT(R, IdBezug, NoId),
    NIM_DEFAULT(R, KzBezug, '\x04'),
    NIM_DEFAULT(R, SzBezug, 65534),
    NIM_DEFAULT(R, KZ, ' '),
    NIM_DEFAULT(R, Vorzeichen, ' '),
    NIM_DEFAULT(R, Faktor, 1.0),
    NIM_DEFAULT(R, IdCAD.IdCadApp, NoSmallInt),
    NIM_DEFAULT(R, IdCAD.IdEntity, NoId),
    NIM_DEFAULT(R, IdAufmass, NoId),
    NIM_DEFAULT(R, SzAufmass, 65534),
    NIM_DEFAULT(R, IdRechnung, NoId),
    NIM_DEFAULT(R, IdBlattNrBezug, NoId),
    NIM_DEFAULT(R, Char257, ' '),
};

// The codes are characters, so '4' here is the digit; KzBezug's default '\x04' is a control
// character outside this list.
constexpr const char* kKindDomain =
    "L=Vergabemenge-LVPos, V=Prognosemenge-LVPos, A=Aufmassmenge,S=Aufmass,O=Vergabe-Teilmenge, "
    "P=Prognose-Teilmenge, T=Abrechnungs-Teilmenge,X=Neutral zu IdBezug DK_L_NULL-1,0=CAD-Variable, "
    "1=Lkt-Variable, 2=BT-Variable, 3=TM-Variable,4=LvTM-Variable,6=Bauteil/Beschreibung";
constexpr const char* kMarkDomain =
    "*=Kommentar,H=Hilfswert,V=vorl\xE4ufige Menge,L=L\xF6schkennzeichen,E=E,P=Positionssumme,Z=Zwischensumme,"
    "1=1,2=2,3=3,4=4,5=5";
// The kind decides which table IdBezug points into: 'T' leads to TTbLvTeilmenge, 'S' to
// TTbAufmass. 'X' is a listed kind without an owner table.
constexpr TOwnerKind kOwners[] = {
    {"01234", dfTolvy, "TTbVariable"}, {"6", dfTolvy, "TTbBauteil"},     {"ALV", dfLV, "TTbLvBg"},
    {"OPT", dfLvEx, "TTbLvTeilmenge"}, {"S", dfLvEx, "TTbAufmass"},
};
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_DOMAIN(R, KzBezug, "KzBezug", '\x04', kKindDomain),
    NIM_CHECK_STOP_IF_DEFAULT_CHAR(R, KzBezug, "KzBezug", '\x04'),
    NIM_CHECK_OWNER(R, IdBezug, "IdBezug", KzBezug, kOwners),
    NIM_CHECK_STOP_IF_DEFAULT_VALUE(R, IdBezug, "IdBezug", NoId),
    NIM_CHECK_DOMAIN(R, KZ, "KZ", ' ', kMarkDomain),
    NIM_CHECK_DOMAIN(R, Vorzeichen, "Vorzeichen", ' ', "+=Plus,-=Minus"),
    NIM_CHECK_FOREIGN(R, IdCAD.IdCadApp, "IdCAD.IdDrawing", NoSmallInt, dfKR, "TTbMatR"),
    NIM_CHECK_FOREIGN(R, IdCAD.IdEntity, "IdCAD.IdEntity", NoId, dfKR, "TTbMatR"),
    NIM_CHECK_FOREIGN(R, IdAufmass, "IdAufmass", NoId, dfLvEx, "TTbAufmass"),
    NIM_CHECK_FOREIGN(R, IdRechnung, "IdRechnung", NoId, dfLvEx, "TTbRechnung"),
};

// Conversions of the old layout (5-byte header; offsets 43 below those of the 216-byte layout).
constexpr TConvertAction kTo761[] = {ConvertZero(121, 8)};
constexpr TConvertAction kTo769[] = {ConvertZero(129, 21), ConvertSet(TConvertOp::SetInt, 150, NoId)};
// The CAD link becomes application + entity: the application part goes in front of the entity.
constexpr TConvertAction kTo775[] = {ConvertInsert(TConvertOp::InsertSmallInt, 150, NoSmallInt)};
constexpr TConvertAction kTo782[] = {ConvertSet(TConvertOp::SetInt, 156, NoId)};
constexpr TConvertAction kTo786[] = {ConvertSet(TConvertOp::SetWord, 160, 65534)};
constexpr TConvertAction kTo787[] = {ConvertSet(TConvertOp::SetWord, 160, 65534), ConvertSet(TConvertOp::SetInt, 162, NoId)};
constexpr TConvertAction kTo799[] = {ConvertSet(TConvertOp::SetWord, 160, 65534), ConvertSet(TConvertOp::SetInt, 162, NoId),
                                     ConvertSet(TConvertOp::SetInt, 166, kNoSheetBill)};
constexpr TConvertAction kTo802[] = {ConvertSet(TConvertOp::SetByte, 170, ' '), ConvertZero(171, 2)};
constexpr auto kWhen = TConvertWhen::BelowAndBelowDbVersion;
// A step's length is where its fields end: 802 writes a byte at 170 and two zeros at 171, which
// gives 173. With the 43 bytes of header difference that makes 216, the length ConvertRecord takes
// apart.
constexpr TConvertStep kConversions[] = {
    {761, kWhen, 129, TConvertBase::Keep, kTo761}, {769, kWhen, 154, TConvertBase::Keep, kTo769},
    {775, kWhen, 156, TConvertBase::Keep, kTo775}, {782, kWhen, 160, TConvertBase::Keep, kTo782},
    {786, kWhen, 162, TConvertBase::Keep, kTo786}, {787, kWhen, 166, TConvertBase::Keep, kTo787},
    {799, kWhen, 170, TConvertBase::Keep, kTo799}, {802, kWhen, 173, TConvertBase::Keep, kTo802},
};

// The 216-byte layout of the rows below 808: where its fields stand.
constexpr uint16_t kRebuildVersion = 808;
constexpr size_t kOldLength = 216;
struct TMove {
    size_t From, To, Len;
};
// Text60 holds 56 characters instead of 12, so what follows it stands 44 bytes higher: 73 becomes
// 117 and 213 becomes 257. An entry may span several fields only while they are adjacent and in
// the same order in both layouts.
constexpr TMove kMoves[] = {
    {48, 48, 12},                        // ID, IdBezug, KzBezug, SzBezug, KZ
    {73, offsetof(R, Vorzeichen), 1},    //
    {86, offsetof(R, Double130), 8},     //
    {94, offsetof(R, CalcText), 70},     //
    {164, offsetof(R, BlattNr), 8},      //
    {193, offsetof(R, IdCAD), 6},        //
    {199, offsetof(R, IdAufmass), 14},   // IdAufmass, SzAufmass, IdRechnung, IdBlattNrBezug
    {213, offsetof(R, Char257), 1},      //
};
struct TTextMove {
    size_t From, To;
    uint8_t OldCapacity, NewCapacity;
};
constexpr TTextMove kTextMoves[] = {
    {60, offsetof(R, Text60), 12, 56},
    {82, offsetof(R, Text126), 3, 3},
    {172, offsetof(R, Text216), 20, 20},
};
constexpr size_t kOldFactorAt = 74;
constexpr double kNoFactor = 1e-12;  // a factor of at most this magnitude is none: 1.0

constexpr std::string_view kKeptMarks = " *12345HLPVZ";
constexpr std::string_view kSheetKinds = "ALOPSTV";

TDbEntityId CurrentLvId(bool& haveContext) {
    const auto lv = std::dynamic_pointer_cast<INimLvRecord>(gLvTransferSubject);
    haveContext = lv != nullptr;
    return lv ? lv->GetId() : NoId;
}

void ConvertCalcText(void* record, std::string (*convert)(std::string_view)) {
    if (!record) return;
    auto& r = *static_cast<R*>(record);
    // CalcTextOf returns a copy that lives to the end of the statement, so the field can be
    // overwritten from it. SetCalcText cuts a result above 70 bytes.
    SetCalcText(r, convert(CalcTextOf(r)));
}
}  // namespace

std::string CalcTextOf(const t_RebAnsatz& record) {
    const auto* p = reinterpret_cast<const char*>(&record) + offsetof(R, CalcText);
    const size_t n = std::find(p, p + kCalcTextSize, '\0') - p;
    return std::string(p, n);
}

void SetCalcText(t_RebAnsatz& record, std::string_view text) {
    auto* p = reinterpret_cast<char*>(&record) + offsetof(R, CalcText);
    const size_t n = std::min(text.size(), kCalcTextSize);
    std::memcpy(p, text.data(), n);
    // A text of 70 bytes fills the field without a terminator, and CalcTextOf then stops at the
    // field's end. A 3-byte text gets its zero at index 3, and the bytes behind it stay as they
    // were.
    if (n < kCalcTextSize) p[n] = '\0';
}

const TTableSpec& TTbRebAnsatz::Spec() {
    static const TTableSpec spec{.ClassName = "TTbRebAnsatz",
                                 .DbKind = dfAnsatz,
                                 .TableLetter = 'A',
                                 .DbRecLen = 4149,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimRebAnsatzRecord,
                                 .Conversions = kConversions,
                                 .CallerChosenKeys = "2345"};
    return spec;
}

bool TTbRebAnsatz::ValidateRecordBeforeUpdate(void* record) {
    auto& r = *static_cast<R*>(record);
    // Without a current bill the field keeps its value, so NoId and kNoSheetBill stay distinct.
    if (r.IdBlattNrBezug == NoId || r.IdBlattNrBezug == kNoSheetBill) {
        bool haveContext = false;
        const TDbEntityId lv = CurrentLvId(haveContext);
        if (haveContext) r.IdBlattNrBezug = lv;
    }
    if (kKeptMarks.find(r.KZ) == std::string_view::npos) r.KZ = ' ';
    // Comes before the base call so that the base validation sees the text in its stored form:
    // with a decimal point in the format settings, 1.5 has become 1,5.
    ConvertCalcText(record, &LocalToGermanNumberText);
    return TSpecTable::ValidateRecordBeforeUpdate(record);
}

bool TTbRebAnsatz::ValidateRecordAfterUpdate(void* record) {
    ConvertCalcText(record, &GermanToLocalNumberText);
    FConvertedBack = true;
    return TSpecTable::ValidateRecordAfterUpdate(record);
}

bool TTbRebAnsatz::ValidateRecordAfterRead(void* record) {
    ConvertCalcText(record, &GermanToLocalNumberText);
    return TSpecTable::ValidateRecordAfterRead(record);
}

// The conversions happen in the caller's own record, so a write that stops between them would
// leave German notation there; WriteKeepingShownText gets the text field and both members to
// prevent that. A null record has no text field and goes straight to the base.
std::string TTbRebAnsatz::UpDateRec(void* record, char index, std::string key) {
    if (!record) return TSpecTable::UpDateRec(record, index, std::move(key));
    auto* text = static_cast<uint8_t*>(record) + offsetof(R, CalcText);
    if (FShownText)  // a write asked again from inside starts from the caller's own text
        return WriteKeepingShownText<kCalcTextSize>(text, FShownText, FConvertedBack,
                                                     [&] { return TSpecTable::UpDateRec(record, index, std::move(key)); });
    const R& r = *static_cast<const R*>(record);
    if (DebugSwitch && IsDevelopmentMode) {
        if (r.KzBezug == '\0' || r.KzBezug == ' ') DebugBreakMessage("Ein RebAnsatz ohne Bezug soll angelegt werden.");
        // The literal is split after \xDF because a hex escape takes in the hex digits that follow
        // it, and the 'b' and 'e' of the next word would join it.
        if (r.KzBezug == 'T' && r.IdAufmass == NoId)
            DebugBreakMessage("Eine Aufma\xDF" "berechnungszeile ohne Referenz zum Aufma\xDF soll angelegt werden.");
    }
    return WriteKeepingShownText<kCalcTextSize>(text, FShownText, FConvertedBack,
                                                 [&] { return TSpecTable::UpDateRec(record, index, std::move(key)); });
}

bool TTbRebAnsatz::ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) {
    if (!TSpecTable::ConvertRecord(version, oldRecord, newRecord)) return false;
    if (version >= kRebuildVersion) return true;
    // The old record as far as it was stored (a shorter one reads zero where it ends).
    std::vector<uint8_t> old(kOldLength, 0);
    // A stored length of 300 is taken as 216 and a negative one as 0, so the copy stays within the
    // buffer.
    const size_t stored = static_cast<size_t>(std::clamp<int32_t>(oldRecord.GetRecLen(), 0, kOldLength));
    std::memcpy(old.data(), oldRecord.GetHeader(), stored);
    uint8_t* r = newRecord.GetHeader();
    // Bytes that no move reaches, such as Reserve and the unused ends of the strings, are zero
    // rather than left over.
    std::memset(r + kDbRecordHeaderSize, 0, sizeof(R) - kDbRecordHeaderSize);
    for (const TMove& m : kMoves) std::memcpy(r + m.To, old.data() + m.From, m.Len);
    for (const TTextMove& t : kTextMoves) {
        // A length byte of 200 in the old Text60 gives min(200, 12, 56) = 12, so the copy does not
        // run into the neighbouring fields of either layout.
        const uint8_t len = std::min({old[t.From], t.OldCapacity, t.NewCapacity});
        r[t.To] = len;
        std::memcpy(r + t.To + 1, old.data() + t.From + 1, len);
    }
    double factor;
    std::memcpy(&factor, old.data() + kOldFactorAt, sizeof factor);
    // Zero becomes 1.0, which also covers a record stored too short to hold a factor; -2.5 stays,
    // as the magnitude is compared.
    if (std::fabs(factor) <= kNoFactor) factor = 1.0;
    std::memcpy(r + offsetof(R, Faktor), &factor, sizeof factor);
    // Marks the row as being in the 808 layout, so that it is not rebuilt again from offsets that
    // no longer fit.
    newRecord.SetVersion(kRebuildVersion);
    newRecord.SetRecLen(sizeof(R));
    return true;
}

uint16_t TTbRebAnsatz::GetGreatestSzBezug(TDbEntityId idBezug, char kzBezug) {
    if (idBezug == NoId || kzBezug == KeyFiller) return 0;
    std::vector<uint8_t> row(static_cast<size_t>(GetTbStaticRecLen()), 0);
    InitRec(row.data());
    // The key is only the first 12 of the 18 characters of index '2' and leaves SzBezug open.
    // Walking backwards, the first row found carries the greatest number, so one Next is enough.
    TTableWalk lines(*this, row.data(), '2', '2', IntToKey(kIntKeyWidth, idBezug) + kzBezug, TWalkOrder::Backward);
    uint16_t greatest = 0;
    if (lines.Next())
        greatest = reinterpret_cast<const R*>(row.data())->SzBezug;
    else if (lines.Failed())
        greatest = NoWord;  // not known: no number follows from it
    FreeRecord(row.data());
    return greatest;
}

TDbEntityId TTbRebAnsatz::GetIdBlattNrBezug(char kz) {
    if (kz == '\0' || kSheetKinds.find(kz) == std::string_view::npos) return kNoSheetBill;
    bool haveContext = false;
    return CurrentLvId(haveContext);
}

void TTbRebAnsatz::IterateAufmassRebAnsaetzeOfLv(TDbEntityId lvId, const TRebAnsatzFunc& func) {
    if (lvId == NoId || !func) return;
    std::vector<uint8_t> row(static_cast<size_t>(GetTbStaticRecLen()), 0);
    InitRec(row.data());
    const auto& r = *reinterpret_cast<const R*>(row.data());
    // Index '5' begins with the bill, but the promised order is that of index '2', so the walk
    // runs there and filters row by row.
    TTableWalk lines(*this, row.data(), '2', '2', std::string());
    // func is called only for a matching row and gets a reference to the one row buffer, which the
    // next step overwrites; a caller that wants to keep a line must copy it.
    while (lines.Next())
        if (r.KzBezug == 'T' && r.IdBlattNrBezug == lvId && !func(r)) break;
    FreeRecord(row.data());
}

bool TTbRebAnsatz::DeleteRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbRebAnsatz>(TDeleteRoutineId::TTbRebAnsatz_DeleteRecs, {}, index, key);
}

bool UnlinkRebAnsatzRecs(const std::string& key) {
    const std::string routine(DeleteRoutineName(TDeleteRoutineId::UnlinkRebAnsatzRecs));
    // A wildcard could detach the lines of other invoices, so it is reported and refused. The
    // answer is still True, as it is without a database; before the walk, only a lock not had
    // gives False.
    if (IsWildcardKey(key)) {
        ReportDeleteFinding({routine, '4', key, kDeleteRefusedKey});
        return true;
    }
    const std::shared_ptr<IStdDB> db = gDbAnsatz;
    if (!db) {
        ReportDeleteFinding({routine, '4', key, kDeleteNoDatabase});
        return true;
    }
    TDbWriteLock lock(*db);
    if (!lock.Held()) {
        ReportDeleteFinding({routine, '4', key, kUnlinkLockRefused, lock.LockStatus()});
        return false;
    }
    TStdTBPtr table(TTbRebAnsatz::Create(db));
    // Clearing IdRechnung takes the row out of the index '4' range being walked, so the write
    // addresses it by its unique key on index '1', which the change leaves alone. The save rules
    // of TTbRebAnsatz apply to this write too. The return value of UpDateRec is ignored;
    // GetLastError decides whether the walk goes on.
    const TUnlinkResult result = UnlinkRowsOf(*table, '4', key, routine, [&](void* row, const std::string& uniqueKey) {
        static_cast<R*>(row)->IdRechnung = NoId;
        table->UpDateRec(row, '1', uniqueKey);
        return table->GetLastError() == 0;
    });
    // Release runs before UnlinkAnswer is entered, so its outcome can go into the answer.
    return UnlinkAnswer(*table, result, lock.Release(), routine, '4', key);
}
