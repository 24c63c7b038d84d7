/*
 * Describes the table of project currency factors and adds two behaviours to the generic table
 * code: a new row is dated today, and a deletion runs inside the database lock.
 */
#include "tables/general/tb_PrjWaeFaktor.h"

#include "foundation/NumberTexts.h"
#include "tables/general/tb_Waehrung.h"

namespace {
constexpr TKeyPart kKey1[] = {NIM_KEY_INT(t_PrjWaeFaktor, IdWaehrung),
                              NIM_KEY_STR(t_PrjWaeFaktor, Projekt, kProjektKeyWidth)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};
constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(t_PrjWaeFaktor, IdWaehrung, NoId),
                                       NIM_DEFAULT(t_PrjWaeFaktor, Stellen, 2)};
}  // namespace

const TTableSpec& TTbPrjWaeFaktor::Spec() {
    // The check program asks for the view and checks nothing.
    static const TTableSpec spec{.ClassName = "TTbPrjWaeFaktor", .DbKind = dfStamm,
                                 .TableLetter = kPrjWaeFaktorTableLetter, .DbRecLen = kStammDbRecLen,
                                 .RecordSize = sizeof(t_PrjWaeFaktor), .Layout = &LayoutOf<t_PrjWaeFaktor>(),
                                 .Indexes = kIndexes, .Defaults = kDefaults, .ViewGuid = IID_INimPrjWaeFaktorRecord,
                                 .CallerChosenKeys = "1"};
    return spec;
}

// The base call comes first: it fills in the defaults, and a Datum set before it could be lost.
void TTbPrjWaeFaktor::InitRecord(void* record) {
    TSpecTable::InitRecord(record);
    static_cast<t_PrjWaeFaktor*>(record)->Datum = TodayToInt();
}

// The lambda names TSpecTable::DeleteRec outright; an unqualified call would come back to this
// override and ask for the lock again.
bool TTbPrjWaeFaktor::DeleteRec(char index, const std::string& filterKey) {
    return DeleteInsideDbLock(*this, [&] { return TSpecTable::DeleteRec(index, filterKey); });
}

