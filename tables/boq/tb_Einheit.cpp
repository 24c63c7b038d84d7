/*
 * Defines the table of units and brings its older records up to date. Conversion has two levels:
 * Convert reworks the raw bytes in the table's own record buffer, growing it as needed, while
 * ConvertRecord works on a pair of record headers and then fills fields through the typed record.
 * The remaining overrides guard the base methods: numbering of new rows, key setting that reports
 * instead of throwing, and deletion by a whole key.
 */
#include "tables/boq/tb_Einheit.h"

#include "dbaccess/TableWalk.h"
#include "foundation/ExceptionHandler.h"
#include "foundation/KeyTexts.h"
#include "platform/text_case.h"
#include "tables/HostChoices.h"
#include "tables/boq/EinheitCommonCode.h"
#include "tables/general/tb_Waehrung.h"

#include <algorithm>
#include <cstring>

namespace {
using R = t_Einheit;

constexpr TKeyPart kKey1[] = {NIM_KEY_SMALLINT(R, Gruppe), NIM_KEY_SMALLINT(R, IdEinheit)};
constexpr TKeyPart kKey2[] = {NIM_KEY_SMALLINT(R, Gruppe), NIM_KEY_SMALLINT(R, Sortierung)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};

constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, IdEinheit, NoSmallInt),
    NIM_DEFAULT(R, Sortierung, NoSmallInt - 1),
    NIM_DEFAULT(R, Preisanteile, '1'),
    NIM_DEFAULT(R, Option103, 3),
    NIM_DEFAULT(R, Option104, 1),
};

constexpr const char* kPreisanteileDomain =
    "1=keine, 2=Lohn/Sonstiges, 3=Lohn/Stoff/Ger\xE4t, A=2 Anteile, B=3 Anteile";
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, IdEinheit),
    NIM_CHECK_DOMAIN_OF_LIST(R, Preisanteile, "Preisanteile", '1', kPreisanteileDomain, "EPANTEIL"),
};

// Conversion steps on the record with the 5-byte core header.
constexpr int kStep780 = 780, kStep784 = 784;
constexpr int32_t kShortLengths[] = {56, 61};  // the stored lengths the step below 780 rebuilds
constexpr size_t kSmallIntsEnd = 11;             // core header and the three SmallInts
// The texts store a length byte first: 11 to 51 is one such byte and 40 characters, 52 to 58 one
// and 6 characters. The tail begins at 59.
constexpr size_t kBezeichnungAt = 11, kEinheitAt = 52, kTailAt = 59;
constexpr int32_t kLength780 = 63, kLength784 = 70;
constexpr size_t kFlag780 = 62, kFlag784a = 62, kFlag784b = 66;

// Copies the text at `at` (length byte first) of `from` into a text of `capacity` characters.
void CopyText(const uint8_t* from, uint8_t* to, size_t at, size_t capacity) {
    // A stored length above the capacity is cut and the cut value written, so a length byte of 200
    // with capacity 40 becomes 40 and no more than 40 characters are copied.
    const size_t len = std::min<size_t>(from[at], capacity);
    to[at] = static_cast<uint8_t>(len);
    std::memcpy(to + at + 1, from + at + 1, len);
}

constexpr int kNewHeaderUpTo = 810;
constexpr uint16_t kHeaderVersion = 811;
constexpr size_t kIndex1Length = 12;

}  // namespace

const TTableSpec& TTbEinheit::Spec() {
    static const TTableSpec spec{.ClassName = "TTbEinheit",
                                 .DbKind = dfStamm,
                                 .TableLetter = kTableLetterEinheit,
                                 .DbRecLen = kStammDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimEinheitRecord};
    return spec;
}

std::string TTbEinheit::GetNextFreeKey(void* record, char index, const std::string& key) {
    (void)index;
    // An empty key or a lone filler character asks for a new number; other keys are the caller's
    // choice.
    if (!key.empty() && key != std::string(1, KeyFiller)) return key;
    R last;
    InitRec(&last);
    // Walks index '1' backwards without a filter, so the first row met is the last one. If its
    // IdEinheit is 41, the record gets Gruppe 0 and IdEinheit 42, and the key is made from 0 and
    // 42.
    TTableWalk rows(*this, &last, '1', '1', std::string(), TWalkOrder::Backward);
    const bool found = rows.Next();
    // Over rows that could not be read no number is handed out: LastError keeps the read's status.
    if (rows.Failed()) return {};
    const int16_t lastId = found ? last.IdEinheit : 0;
    auto* r = static_cast<R*>(record);
    r->Gruppe = 0;
    r->IdEinheit = static_cast<int16_t>(lastId + 1);
    return WordToKey(6, 0) + WordToKey(6, static_cast<uint16_t>(r->IdEinheit));
}

bool TTbEinheit::SetKeyString(void* record, char index, const std::string& key) {
    try {
        return TSpecTable::SetKeyString(record, index, key);
    } catch (Exception& e) {
        // Exception and types derived from it end here; other thrown types pass on to the caller.
        HandleException(e, "tb_Einheit(112)");
        return false;
    }
}

bool TTbEinheit::DeleteRec(char index, const std::string& filterKey) {
    // A key holding just the 6 characters of a Gruppe is refused before the table is touched, so
    // it cannot serve as a filter for the whole group.
    if (filterKey.size() < kIndex1Length) return false;
    return TSpecTable::DeleteRec(index, filterKey);
}

bool TTbEinheit::Convert(int version) {
    auto* r = static_cast<uint8_t*>(GetDbRecord());
    if (version == kCurrencyPassVersion || !r) return true;
    int32_t length;
    std::memcpy(&length, r, sizeof length);
    // The length comes from the record's first four bytes and steers the copies below, so it must
    // be positive and fit the buffer. The sign is tested first, as the cast would turn a negative
    // value into a large one.
    if (length <= 0 || static_cast<uint32_t>(length) > CurrentBufferSize()) return false;
    IStdDB* db = Db();
    const int dbVersion = db ? db->GetDBVersion() : kCurrentDbVersion;
    // The buffer pointer is fetched again after the length is set, since the old one may no longer
    // hold. Added bytes are zeroed, and both the record's length field and the local length
    // follow, so the next step starts from the new size.
    auto resize = [&](int32_t newLength) {
        SetTbVarRecLen(newLength);
        r = static_cast<uint8_t*>(GetDbRecord());
        if (newLength > length) std::memset(r + length, 0, static_cast<size_t>(newLength - length));
        std::memcpy(r, &newLength, sizeof newLength);
        length = newLength;
    };
    if (version < kStep780 && version < dbVersion &&
        (length == kShortLengths[0] || length == kShortLengths[1])) {
        // The old bytes are saved because the clearing below wipes everything from offset 11 on.
        // The zero fill stands in for what a 56-byte record lacks, including its tail at 59 to 61.
        uint8_t old[kLength780] = {};
        std::memcpy(old, r, static_cast<size_t>(length));
        resize(kLength780);
        std::memset(r + kSmallIntsEnd, 0, static_cast<size_t>(kLength780) - kSmallIntsEnd);
        CopyText(old, r, kBezeichnungAt, sizeof(R::Bezeichnung) - 1);
        CopyText(old, r, kEinheitAt, sizeof(R::Einheit) - 1);
        std::memcpy(r + kTailAt, old + kTailAt, kFlag780 - kTailAt);
        r[kFlag780] = 1;
    }
    if (version < kStep784) {
        // Grows shorter records to 70 and leaves the length of longer ones as it is. A 56-byte
        // record that took the step above arrives here with 63.
        resize(std::max(length, kLength784));
        r[kFlag784a] = 0;
        r[kFlag784b] = 0;
    }
    return true;
}

bool TTbEinheit::ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) {
    const bool inherited = TSpecTable::ConvertRecord(version, oldRecord, newRecord);
    if (!inherited || version > kNewHeaderUpTo) return inherited;
    newRecord.SetVersion(kHeaderVersion);
    newRecord.SetRecLen(sizeof(R));
    auto* r = reinterpret_cast<R*>(newRecord.GetHeader());
    // Has to come before the common code is looked up, which reads the unit text: a "Jr" record is
    // looked up as "a". A unit without a known code keeps the CommonCode it had.
    if (SameTextAscii(r->Einheit.View(), "Jr")) r->Einheit = "a";
    if (auto code = CommonCodeOfUnit(r->Einheit.View())) r->CommonCode = *code;
    return true;
}
