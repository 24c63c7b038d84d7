#include "tables/general/Tb_MatR.h"

#include "dbaccess/IStdDBProvider.h"
#include "dbaccess/TableWalk.h"
#include "foundation/KeyTexts.h"
#include "foundation/TextHelpers.h"
#include "foundation/YGlobals.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"
#include "tables/general/tb_MatIdent.h"
#include "tables/general/tb_Waehrung.h"

#include <cstring>

namespace {
using R = t_KrMAT_736;

constexpr size_t kCoreShift = 43;  // fields of a record before 807 lie this much earlier
constexpr size_t Old(size_t offset) { return offset - kCoreShift; }

constexpr int kCodeWidth = 40;
constexpr TKeyPart kKey1[] = {NIM_KEY_CHAR(R, KZMD), NIM_KEY_INT(R, IDLIEF), NIM_KEY_INT(R, ID)};
constexpr TKeyPart kKey2[] = {NIM_KEY_CHAR(R, KZMD), NIM_KEY_STR(R, CODE, kCodeWidth), NIM_KEY_INT(R, IDLIEF)};
constexpr TKeyPart kKey3[] = {NIM_KEY_INT(R, SORT)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}};

constexpr double kNoFaktor = 2147483647.0;
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId),
    NIM_DEFAULT(R, IDLIEF, NoId),
    NIM_DEFAULT(R, IDKAGR, NoId),
    NIM_DEFAULT(R, KZWMAN, 'N'),
    NIM_DEFAULT(R, SORT, NoId - 1),
};
// WMAN starts with currency -1 and takes the folder's on save: the layout knows it.

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_FOREIGN(R, IDLIEF, "IDLIEF", NoId, dfKat, "TTbBeschr"),
    NIM_CHECK_FOREIGN(R, IDKAGR, "IDKAGR", NoId, dfKR, "TTbKaGrR"),
};

// Below 729: WMAN gains its currency (-1) behind the 8-byte amount; 396 -> 398.
constexpr size_t kWmanCurrency = 384;
constexpr TConvertAction kTo729[] = {
    {TConvertOp::Copy, 0, 0, kWmanCurrency},
    {TConvertOp::SetWord, 0, kWmanCurrency, 0, 0xFFFF},
    {TConvertOp::Copy, kWmanCurrency, kWmanCurrency + 2, 12},
};
// Below 736: IDARTIKEL and IDEAN widen from 15 to 50 characters; 398 -> 468.
constexpr size_t kArtikel = Old(offsetof(R, IDARTIKEL)), kOldEan = kArtikel + 16, kOldBez = kOldEan + 16;
constexpr TConvertAction kTo736[] = {
    {TConvertOp::Copy, 0, 0, kArtikel},
    {TConvertOp::Copy, kArtikel, kArtikel, 16},
    {TConvertOp::Copy, kOldEan, Old(offsetof(R, IDEAN)), 16},
    {TConvertOp::Copy, kOldBez, Old(offsetof(R, BEZ)), 398 - kOldBez},
};
constexpr TConvertStep kConversions[] = {
    {729, TConvertWhen::BelowAndBelowDbVersion, 398, TConvertBase::Fresh, kTo729},
    {736, TConvertWhen::BelowAndBelowDbVersion, 468, TConvertBase::Fresh, kTo736},
};
static_assert(Old(offsetof(R, BEZ)) + 398 - kOldBez == 468 && Old(sizeof(R)) == 468);

// Rows stored before this version carry the old address ids.
constexpr int kAdrIdChangeVersion = 734;

constexpr std::string_view kKeptKinds = "DMV";
constexpr char kDefaultKind = 'M';
const std::string kFirstNumber = IntToKey(11, 1);

// Eleven characters of `key` from 1-based `pos` when they are a number, else `fallback`.
std::string NumberAt(const std::string& key, uint16_t pos, const std::string& fallback) {
    return KeyToInt(key, 11, pos) != NoId && key.size() >= static_cast<size_t>(pos - 1 + 11) ? key.substr(pos - 1, 11)
                                                                                             : fallback;
}
}  // namespace

const TTableSpec& TTbMatR::Spec() {
    static const TTableSpec spec{.ClassName = "TTbMatR",
                                 .DbKind = dfKR,
                                 .TableLetter = kTableLetterMatR,
                                 .DbRecLen = kKRDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimKrMATRecord,
                                 .CheckAsksPredecessor = true,
                                 .Conversions = kConversions,
                                 .CurrencyPass = true};
    return spec;
}

void TTbMatR::InitRecord(void* record) {
    TSpecTable::InitRecord(record);
    static_cast<R*>(record)->FAKTOR = kNoFaktor;
}

std::string TTbMatR::GetNextFreeKey(void* record, char index, const std::string& key) {
    if (IStdDB* db = Db()) db->CacheClear();
    const char letter = IndexLetter(index);
    // With the record bit the caller's record gives the key (GetKey copies it in first), without its
    // trailing blanks and fillers; a leading kind of #0 (a material of no kind) keeps its place, so
    // that the numbers behind it stay where they stand.
    const std::string given = HasRecordBit(index) ? TrimRight(GetKey(record, index, false)) : key;
    std::string newKey;
    if (letter == '1') {
        const std::string last = GetLastKey(record, '1', '1', given, false);
        if (!last.empty()) {
            newKey = last.substr(0, 12) + IntToKey(11, KeyToInt(last, 11, 13) + 1);
        } else {
            if (ReadFailed()) return {};  // no key is handed out over rows that could not be read
            const char kind = KeyChar(given, 1);
            newKey = std::string(1, kind == KeyFiller ? kDefaultKind : kind) + NumberAt(given, 2, kFirstNumber) +
                     NumberAt(given, 13, kFirstNumber);
        }
    } else if (letter == '2') {
        newKey = GetKey(record, '2', false);
    } else if (letter == '3') {
        const std::string last = GetLastKey(record, '3', '3', given, false);
        if (last.empty() && ReadFailed()) return {};
        newKey = !last.empty() ? IntToKey(11, KeyToInt(last, 11, 1) + 1) : NumberAt(given, 1, IntToKey(11, 0));
    } else {
        return key;
    }
    // The caller's record with the new key's fields (the reads above left another row in the
    // table's own).
    SetKeyString(record, letter, newKey);
    if (HasRecordBit(index)) DataMove(GetDbRecord(), record, index, true);
    return newKey;
}

// A search key that begins with #0 (a material of kind #0) ends where it begins: the database
// would take it for the first row of all. The key of a row (handed out, MeaningOf) names its row.
bool TTbMatR::IsUnaddressable(char index, const std::string& key) {
    return !key.empty() && key.front() == '\0' && MeaningOf(index, key).Kind != TKeyMeaning::Row;
}

bool TTbMatR::Convert(int version) {
    if (version != kCurrencyPassVersion) {
        if (auto provider = GetAppContext()) provider->SetChangeAdrId(version < kAdrIdChangeVersion);
    }
    return TSpecTable::Convert(version);
}

bool TTbMatR::DeleteRec(char index, const std::string& filterKey) {
    if (IsUnaddressable(index, filterKey)) {
        ReportDeleteFinding({"TTbMatR", IndexLetter(index), filterKey, kDeleteRefusedKey});
        return false;
    }
    // A delete by another index goes through the same checks of the key and the row, alone.
    const bool byId = IndexLetter(index) == '1';
    return DeleteInsideDbLock(*this, [&] {
        return DeleteWith(index, filterKey, [byId](const void* row) {
            return !byId || DeleteMatIdentRecs('1', IntToKey(11, static_cast<const R*>(row)->ID));
        });
    });
}

bool TTbMatR::ControlTable() {
    R row;
    InitRec(&row);
    std::string deletedKey;
    // Backwards from the last row; after each delete the walk starts again at the last one.
    for (;;) {
        TTableWalk rows(*this, &row, '1', '3', std::string(), TWalkOrder::Backward);
        bool deleted = false;
        while (!deleted && rows.Next()) {
            const std::string key = rows.Key();
            if (row.KZMD != '\0' && kKeptKinds.find(row.KZMD) != std::string_view::npos) continue;
            if (IsUnaddressable('1', key)) {
                ReportDeleteFinding({"TTbMatR.ControlTable", '1', key, kDeleteRefusedKey});
                continue;
            }
            if (key == deletedKey || !DeleteRec('1', key)) {
                ReportDeleteFinding({"TTbMatR.ControlTable", '1', key, key == deletedKey ? kDeleteKeyCameBack : kDeleteFailed});
                return false;
            }
            deletedKey = key;
            deleted = true;
        }
        if (rows.Failed()) {
            ReportDeleteFinding({"TTbMatR.ControlTable", '3', std::string(), kDeleteReadFailed, rows.Status()});
            return false;
        }
        if (!deleted) return true;
    }
}
