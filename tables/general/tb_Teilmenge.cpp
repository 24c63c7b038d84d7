#include "tables/general/tb_Teilmenge.h"

#include "dbaccess/TableWalk.h"
#include "foundation/KeyTexts.h"
#include "tables/CopyWrites.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"
#include "tables/TableRegistry.h"
#include "tables/general/tb_Waehrung.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
using R = t_Teilmenge_201501;


constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IdBT), NIM_KEY_WORD(R, SzBT)};
constexpr TKeyPart kKey3[] = {NIM_KEY_INT(R, IdLkt), NIM_KEY_WORD(R, SzLkt)};
constexpr TKeyPart kKey4[] = {NIM_KEY_INT(R, IdLVBeschr), NIM_KEY_WORD(R, SzLVBeschr)};
// The CAD application number is keyed like a Word: its unset value 32767 is the digits 032767.
constexpr TKeyPart kKey5[] = {NIM_KEY_INT(R, IdCAD.IdEntity), NIM_KEY_WORD_OF_SMALLINT(R, IdCAD.IdCadApp),
                              NIM_KEY_WORD(R, SzCad)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}, {'4', kKey4}, {'5', kKey5}};

constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId),
    NIM_DEFAULT(R, IdBT, NoId),
    NIM_DEFAULT(R, SzBT, kTeilmengeSzUnset),
    NIM_DEFAULT(R, IdLkt, NoId),
    NIM_DEFAULT(R, SzLkt, kTeilmengeSzUnset),
    NIM_DEFAULT(R, IdLVBeschr, NoId),
    NIM_DEFAULT(R, SzLVBeschr, kTeilmengeSzUnset),
    NIM_DEFAULT(R, IdCAD.IdCadApp, NoSmallInt),
    NIM_DEFAULT(R, IdCAD.IdEntity, NoId),
    NIM_DEFAULT(R, SzCad, kTeilmengeSzUnset),
    NIM_DEFAULT(R, Bedarf, ' '),
};

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_FOREIGN(R, IdBT, "IdBT", NoId, dfTolvy, "TTbBauteil"),
    NIM_CHECK_FOREIGN(R, IdLkt, "IdLkt", NoId, dfTolvy, "TTbLkt"),
    NIM_CHECK_FOREIGN(R, IdLVBeschr, "IdLVBeschr", NoId, dfLV, "TTbLvBeschr"),
    NIM_CHECK_FOREIGN(R, IdCAD.IdCadApp, "IdCAD.IdDrawing", NoSmallInt, dfKR, "TTbMatR"),
    NIM_CHECK_FOREIGN(R, IdCAD.IdEntity, "IdCAD.IdEntity", NoId, dfKR, "TTbMatR"),
};

// Conversions of the old layout (5-byte core header). Before 775 the CAD link was one Integer at
// 27, so everything behind it stood 2 bytes lower: the amount at 98 became today's GP.
constexpr uint16_t kOldCad = CoreHeaderOffset(offsetof(R, IdCAD));  // 27
constexpr uint16_t kOldAmountBefore775 = 98;
constexpr TConvertAction kTo714[] = {ConvertZero(kOldAmountBefore775, 8)};
constexpr TConvertAction kTo729[] = {ConvertInsert(TConvertOp::InsertCurrency, kOldAmountBefore775)};
constexpr TConvertAction kTo775[] = {ConvertInsert(TConvertOp::InsertSmallInt, kOldCad, NoSmallInt)};
// Six short strings kept in the reserved areas become the first six catalogue assignment codes;
// each is read no further than the next one (old capacities 9 and 20).
constexpr uint16_t Code(int n) {
    return CoreHeaderOffset(offsetof(R, CtlgAssignCode1) + static_cast<size_t>(n - 1) * sizeof(TShortString<50>));
}
constexpr TConvertAction kTo803[] = {
    ConvertText(35, Code(1), 50, 9),   ConvertText(87, Code(2), 50, 9),   ConvertText(131, Code(3), 50, 9),
    ConvertText(45, Code(4), 50, 20),  ConvertText(66, Code(5), 50, 20),  ConvertText(110, Code(6), 50, 20),
    ConvertZero(CoreHeaderOffset(offsetof(R, Reserve1)), sizeof(R::Reserve1)),
    ConvertZero(CoreHeaderOffset(offsetof(R, Reserve2)), sizeof(R::Reserve2)),
    ConvertZero(Code(7), 4 * sizeof(TShortString<50>)),
    ConvertZero(CoreHeaderOffset(offsetof(R, SizePadding)), sizeof(R::SizePadding)),
};
constexpr TConvertStep kConversions[] = {
    {714, TConvertWhen::Below, 106, TConvertBase::Keep, kTo714},
    {729, TConvertWhen::Below, 108, TConvertBase::Keep, kTo729},
    {735, TConvertWhen::Below, 129, TConvertBase::Keep, {}},
    {775, TConvertWhen::Below, 131, TConvertBase::Keep, kTo775},
    {790, TConvertWhen::AtOrBelow, 141, TConvertBase::Keep, {}},
    {803, TConvertWhen::BelowAndBelowDbVersion, CoreHeaderOffset(sizeof(R)), TConvertBase::Keep, kTo803},
};

// Dependants keyed by the row's id followed by 'T'; the links and formulas per partial work follow
// in code (DeleteTLDatenOf).
constexpr TKeyPart kOwnedByT[] = {NIM_KEY_INT(R, ID), KeyConst('T')};
constexpr TCascadeStep kCascade[] = {
    {TDeleteRoutineId::DeleteVariableRecs, '2', kOwnedByT, kProjectFolder},
    {TDeleteRoutineId::DeleteBeziehungRecs, '1', kOwnedByT, kProjectFolder},
    {TDeleteRoutineId::DeleteBeziehungRecs, '2', kOwnedByT, kProjectFolder},
    {TDeleteRoutineId::DeleteCtryRelRecs, '1', kOwnedByT, kProjectFolder},
};

std::string Id11(int32_t id) { return IntToKey(11, id); }

// The element rows of list 'T' of an element on index '3': its partial works.
std::string PartialWorksKey(int32_t elementId) { return 'T' + Id11(elementId); }

// How the partial works of an element were read.
enum class TWorksRead : uint8_t { Read, NoElementTable, Failed };

// The ids of the partial works of element `elementId` (its rows of list 'T', index '3'), through
// the building-element class of the host's registry on gDbTolvy. NoElementTable (reported) without
// one; Failed, with `works` empty and the status in `failed`, when the rows could not all be read.
TWorksRead PartialWorksOf(int32_t elementId, std::vector<int32_t>& works, int& failed) {
    works.clear();
    const std::string filter = PartialWorksKey(elementId);
    const TTableClassInfo* info = TableClassByName("TTbBauteil");
    const std::shared_ptr<IStdDB> db = gDbTolvy;
    if (!info || !info->Make || !db) {
        ReportDeleteFinding({"TTbBauteil", '3', filter, kTeilmengeNoElementTable});
        return TWorksRead::NoElementTable;
    }
    TStdTBPtr elements = info->Make(db, info->Spec->DbRecLen, info->Spec->RecordSize);
    std::vector<uint8_t> record(static_cast<size_t>(std::max(info->Spec->RecordSize, elements->GetTbStaticRecLen())), 0);
    elements->InitRec(record.data());
    TTableWalk rows(*elements, record.data(), '1', '3', filter);
    while (rows.Next()) works.push_back(KeyToInt(rows.Key(), 11, 1));
    elements->FreeRecord(record.data());
    if (!rows.Failed()) return TWorksRead::Read;
    works.clear();
    failed = rows.Status();
    return TWorksRead::Failed;
}

template <class F>
F Field(const std::vector<uint8_t>& record, size_t offset) {
    F v;
    std::memcpy(&v, record.data() + offset, sizeof v);
    return v;
}
template <class F>
void SetField(std::vector<uint8_t>& record, size_t offset, F v) {
    std::memcpy(record.data() + offset, &v, sizeof v);
}
// Where the link and formula tables keep the sub-quantity.
constexpr size_t kLinkIdTM = 48;  // t_TLanTM.IdTM
constexpr size_t kLinkRecordSize = 632;
}  // namespace

const TTableSpec& TTbTeilmenge::Spec() {
    static const TTableSpec spec{.ClassName = "TTbTeilmenge",
                                 .DbKind = dfTolvy,
                                 .TableLetter = 'G',
                                 .DbRecLen = kDbRecLenTolvy,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimTeilmengeRecord,
                                 .CheckAsksPredecessor = true,
                                 .Conversions = kConversions,
                                 .CurrencyPass = true,
                                 .Cascade = kCascade,
                                 .DumpTexts = &RecordTextsOf<R>};
    return spec;
}

bool TTbTeilmenge::DeleteIn(const TDeleteArgs& args, char index, const std::string& filterKey) {
    return DeleteInsideDbLock(*this, [&] {
        return DeleteWith(index, filterKey, [&](const void* row) {
            const R& r = *static_cast<const R*>(row);
            // A sub-quantity without element has no links or formulas.
            return RunCascade(row, kCascade, args) && (r.IdBT == NoId || DeleteTLDatenOf(r));
        });
    });
}

bool TTbTeilmenge::DeleteTLDaten(char index, const std::string& key) {
    R row;
    InitRec(&row);
    if (GetRec(&row, index, key) != 0 || row.IdBT == NoId || row.ID == NoId) return false;
    return DeleteTLDatenOf(row);
}

bool TTbTeilmenge::DeleteTLDatenOf(const R& row) {
    std::vector<int32_t> works;
    int failed = 0;
    switch (PartialWorksOf(row.IdBT, works, failed)) {
        case TWorksRead::Read: break;
        case TWorksRead::NoElementTable: return true;  // recorded: nothing reachable to delete
        case TWorksRead::Failed:
            // Links and formulas of works that could not be read would be left to a row gone.
            ReportDeleteFinding({"TTbTeilmenge.DeleteTLDaten", '3', PartialWorksKey(row.IdBT), kDeleteReadFailed, failed});
            return false;
    }
    const std::string tm = Id11(row.ID);
    for (int32_t pw : works) {
        if (!CallDeleteRoutine(TDeleteRoutineId::DeleteTLanTMRecs, '1', tm + Id11(pw))) return false;
        if (!CallDeleteRoutine(TDeleteRoutineId::DeleteAnsatzRecs, '1', Id11(pw) + 'B' + tm)) return false;
    }
    return true;
}

bool TTbTeilmenge::CopyTLDaten(char index, const std::string& sourceKey, const std::string& targetKey) {
    IStdTB* links = gTbTLanTM;
    IStdTB* formulas = gTbAnsatz;
    if (!links || !formulas) {
        ReportDeleteFinding({Spec().ClassName, IndexLetter(index), sourceKey, kTeilmengeNoHostTables});
        return false;
    }
    static constexpr const char* kRoutine = "TTbTeilmenge.CopyTLDaten";
    // A read that fails stops the copy: what was written stays, and the finding counts it.
    int copied = 0;
    const auto unread = [&](const std::string& key, int status) {
        ReportCopyFinding({kRoutine, key, kCopyReadFailed, status, copied});
        return false;
    };
    R source, target;
    InitRec(&source);
    InitRec(&target);
    const TReadAnswer sourceRead = ReadByKey(*this, &source, index, sourceKey);
    if (sourceRead == TReadAnswer::Failed) return unread(sourceKey, GetLastError());
    if (sourceRead == TReadAnswer::None || source.IdBT == NoId || source.ID == NoId) return false;
    const TReadAnswer targetRead = ReadByKey(*this, &target, index, targetKey);
    if (targetRead == TReadAnswer::Failed) return unread(targetKey, GetLastError());
    if (targetRead == TReadAnswer::None || target.ID == NoId) {
        ReportDeleteFinding({Spec().ClassName, IndexLetter(index), targetKey, kTeilmengeNoTarget});
        return false;
    }
    std::vector<int32_t> works;
    int failed = 0;
    switch (PartialWorksOf(source.IdBT, works, failed)) {
        case TWorksRead::Read: break;
        case TWorksRead::NoElementTable: return true;
        case TWorksRead::Failed: return unread(PartialWorksKey(source.IdBT), failed);
    }
    // One record buffer per table for the whole walk.
    std::vector<uint8_t> link(static_cast<size_t>(std::max<int>(kLinkRecordSize, links->GetTbStaticRecLen())), 0);
    std::vector<uint8_t> formula(static_cast<size_t>(std::max<int>(sizeof(t_Ansatz), formulas->GetTbStaticRecLen())), 0);
    const std::string from = Id11(source.ID), to = Id11(target.ID);
    for (int32_t pw : works) {
        const std::string work = Id11(pw);
        links->InitRec(link.data());
        const std::string linkKey = from + work;
        switch (ReadByKey(*links, link.data(), '1', linkKey)) {
            case TReadAnswer::Failed: return unread(linkKey, links->GetLastError());
            case TReadAnswer::None: break;
            case TReadAnswer::Found:
                if (Field<int32_t>(link, kLinkIdTM) == NoId) break;
                SetField<int32_t>(link, kLinkIdTM, target.ID);
                links->UpDateRec(link.data(), '1', to + work);
                copied += links->GetLastError() == 0;
                break;
        }
        formulas->InitRec(formula.data());
        const std::string formulaKey = work + 'B' + from;
        switch (ReadByKey(*formulas, formula.data(), '1', formulaKey)) {
            case TReadAnswer::Failed: return unread(formulaKey, formulas->GetLastError());
            case TReadAnswer::None: break;
            case TReadAnswer::Found:
                if (Field<int32_t>(formula, offsetof(t_Ansatz, IdTeilmenge)) == NoId) break;
                SetField<int32_t>(formula, offsetof(t_Ansatz, IdTeilmenge), target.ID);
                formulas->UpDateRec(formula.data(), '1', work + 'B' + to);
                copied += formulas->GetLastError() == 0;
                break;
        }
    }
    return true;
}

bool DeleteTeilmengeRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbTeilmenge>(TDeleteRoutineId::DeleteTeilmengeRecs, {}, index, key);
}
