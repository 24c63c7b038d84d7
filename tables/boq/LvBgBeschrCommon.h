#pragma once
// The part that group rows (TTbLvBg) and position rows (TTbLvBeschr) of a bill of quantities
// share: t_LvBgBeschr_3000 behind the record header, bytes 48-823 of both records. Its defaults,
// save rules, check program, conversion actions and header conversion are declared here once;
// each table joins them with its own.

#include "dbaccess/IRcrdHeader.h"
#include "tables/SpecTable.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#pragma pack(push, 1)
// The head of a group or position row.
#define t_LvBgBeschrRow_FIELDS(X, R)        \
    X(R, FIELD, 0, Header, TDbRecordHeader) \
    X(R, FIELD, 48, LvBgBeschr, t_LvBgBeschr_3000)
struct t_LvBgBeschrRow {
    NIM_FIELDS(t_LvBgBeschrRow_FIELDS)
};
NIM_LAYOUT(t_LvBgBeschrRow, 824, t_LvBgBeschrRow_FIELDS)
#pragma pack(pop)

// The sub-view of the common part, asked of group and position record objects alike.
inline constexpr TGUID IID_INimLvBgBeschr1Record{0xBBE5275B, 0xF7E4, 0x4751, {0xA1, 0xDB, 0x32, 0x59, 0x6E, 0xFC, 0x8A, 0x26}};

namespace lvbgbeschr {
using R = t_LvBgBeschrRow;

// The elements of `a` followed by those of `b`.
template <class T, size_t N, size_t M>
constexpr std::array<T, N + M> Join(const T (&a)[N], const T (&b)[M]) {
    std::array<T, N + M> out{};
    std::copy(a, a + N, out.begin());
    std::copy(b, b + M, out.begin() + N);
    return out;
}

// Amounts whose currency stays -1 on save and in the currency pass: the estimate's cover and the
// filler amount.
inline constexpr uint16_t kAmountsKept[] = {offsetof(R, LvBgBeschr.SchaetzGPDeckung), offsetof(R, LvBgBeschr.Dummy)};

// The filler amount's value: the bits of a negative zero.
inline constexpr int64_t kNegativeZeroBits = INT64_MIN;

inline constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, LvBgBeschr.ID, NoId),
    NIM_DEFAULT(R, LvBgBeschr.IDBeschr, NoId),
    NIM_DEFAULT(R, LvBgBeschr.Beauftragt, ' '),
    NIM_DEFAULT(R, LvBgBeschr.NachtrStatus, ' '),
    NIM_DEFAULT(R, LvBgBeschr.Bedarf, ' '),
    NIM_DEFAULT(R, LvBgBeschr.Titelart, ' '),
    NIM_DEFAULT(R, LvBgBeschr.IdLkt, NoId),
    NIM_DEFAULT(R, LvBgBeschr.Status, 'N'),
    NIM_DEFAULT(R, LvBgBeschr.IdVertrag, NoId),
    NIM_DEFAULT(R, LvBgBeschr.IdAngebot, NoId),
    DefaultAt(offsetof(R, LvBgBeschr.Dummy.Betrag), 8, kNegativeZeroBits),
};

inline constexpr TSaveRule kSaveRules[] = {NIM_SAVE_GUID(R, LvBgBeschr.GUID)};

inline constexpr const char* kBeauftragtDomain =
    "B=beauftragt bei GAEB nur f\xFCr Alternativpos., Z=zur\xFC" "ckgestellt bei Grundpos.";
inline constexpr const char* kNachtrStatusDomain = "1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8,Z=Zusatzposition";
inline constexpr const char* kBedarfDomain =
    "E=Bedarfsposition ohne Gesamtpreis,M=Bedarfsposition mit Gesamtpreis";
inline constexpr const char* kStatusDomain =
    "N=neu, S=gesch\xE4tzt,A=ausgeschrieben,B=angeboten,V=vergeben,F=abgerechnet";

inline constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, LvBgBeschr.ID),
    NIM_CHECK_ID(R, LvBgBeschr.ID, "Id"),
    NIM_CHECK_FOREIGN(R, LvBgBeschr.IDBeschr, "IDBeschr", NoId, dfKat, "TTbBeschr"),
    NIM_CHECK_DOMAIN(R, LvBgBeschr.Beauftragt, "Beauftragt", ' ', kBeauftragtDomain),
    NIM_CHECK_DOMAIN(R, LvBgBeschr.NachtrStatus, "NachtrStatus", ' ', kNachtrStatusDomain),
    NIM_CHECK_DOMAIN_OF_LIST(R, LvBgBeschr.Bedarf, "Bedarf", ' ', kBedarfDomain, "bedarf"),
    NIM_CHECK_DOMAIN(R, LvBgBeschr.Titelart, "Titelart", ' ', "A=A,E=E,N=N,M=M"),
    NIM_CHECK_FOREIGN(R, LvBgBeschr.IdLkt, "IdLkt", NoId, dfTolvy, "TTbLkt"),
    NIM_CHECK_DOMAIN_OF_LIST(R, LvBgBeschr.Status, "Status", 'N', kStatusDomain, "STATUS"),
    NIM_CHECK_FOREIGN(R, LvBgBeschr.IdVertrag, "IdVertrag", NoId, dfLvEx, "TTbVertrag"),
};

// ---- Conversion of records stored before 807 (5-byte core header: offsets 43 below the
// record's). Both tables take the same steps from 776 on; the own part behind the common one
// differs in length and moves as a whole.

// The position number grows from string[20] to string[30] at 13.
inline constexpr TConvertAction kTo776[] = {ConvertInsertZeros(34, 10)};
inline constexpr TConvertAction kTo785[] = {ConvertInsertZeros(214, 1)};
inline constexpr TConvertAction kTo791[] = {ConvertInsertZeros(215, 10)};
// A byte, the cover amount (0, -1) and a byte at 225.
inline constexpr TConvertAction kTo802Common[] = {ConvertInsertZeros(225, 12), ConvertSet(TConvertOp::Amount, 226, -1)};

// Where the own part stands before (237) and after (781) the step to 803.
inline constexpr uint16_t kOwnPartBefore803 = 237;
inline constexpr uint16_t kOwnPartFrom803 = offsetof(R, LvBgBeschr) + sizeof(t_LvBgBeschr_3000) - 43;
static_assert(kOwnPartFrom803 == 781);
// Bytes 0-235 stay; the assignment codes 1 to 5 take five older texts (the ones at 55 to 85 stay
// where they are too), the others start empty; the location code takes the text at 86; the older
// places are cleared.
inline constexpr TConvertAction kTo803Common[] = {
    ConvertCopy(0, 0, 236),
    ConvertZero(196, 10),
    ConvertZero(215, 10),
    ConvertZero(111, 21),
    ConvertZero(86, 21),
    ConvertText(55, CoreHeaderOffset(offsetof(R, LvBgBeschr.CtlgAssignCode1)), 50, 9),
    ConvertText(196, CoreHeaderOffset(offsetof(R, LvBgBeschr.CtlgAssignCode2)), 50, 9),
    ConvertText(215, CoreHeaderOffset(offsetof(R, LvBgBeschr.CtlgAssignCode3)), 50, 9),
    ConvertText(65, CoreHeaderOffset(offsetof(R, LvBgBeschr.CtlgAssignCode4)), 50, 20),
    ConvertText(111, CoreHeaderOffset(offsetof(R, LvBgBeschr.CtlgAssignCode5)), 50, 20),
    ConvertText(86, CoreHeaderOffset(offsetof(R, LvBgBeschr.LktCode)), 30, 20),
};
static_assert(CoreHeaderOffset(offsetof(R, LvBgBeschr.CtlgAssignCode1)) == 236 && CoreHeaderOffset(offsetof(R, LvBgBeschr.LktCode)) == 746);

// The header steps of a row stored before 809: 808 gives it a GUID, 809 the cover, filler and
// offer defaults (and, where `clearReserves`, empty reserve areas). The new record has room for
// `recordSize` bytes (the table base gives it its record size).
void ConvertHeader(int version, IRcrdHeader& newRecord, int recordSize, bool clearReserves);

// The currency pass: every amount at `amounts` of `record` to the database's target currency.
// The record stays as it was and the answer is False when one cannot be converted.
bool ConvertCurrencies(IStdDB* db, uint8_t* record, std::span<const uint16_t> amounts);
// The amounts of `spec`'s layout the currency pass converts: all but kAmountsKept.
std::vector<uint16_t> ConvertedAmounts(const TTableSpec& spec);

// The given key when it names a row (anything but blanks and control characters, #4 included).
bool NamesARow(const std::string& key);
}  // namespace lvbgbeschr
