/*
 * Carries out the steps group and position rows share: raising an old header to 809, converting
 * amounts in place, choosing which amounts that pass covers, and testing a key for content. The
 * amounts are byte offsets into the raw record, so ConvertedAmounts supplies what
 * ConvertCurrencies takes.
 */
#include "tables/boq/LvBgBeschrCommon.h"

#include "foundation/GuidEx.h"

#include <cmath>
#include <cstring>

namespace lvbgbeschr {

void ConvertHeader(int version, IRcrdHeader& newRecord, int recordSize, bool clearReserves) {
    if (version >= 809) return;
    auto& row = *reinterpret_cast<R*>(newRecord.GetHeader());
    t_LvBgBeschr_3000& common = row.LvBgBeschr;
    // The steps build on each other: a 807 record gets the GUID and then the 809 values, while an
    // 808 record keeps its GUID.
    if (version < 808) {
        newRecord.SetVersion(808);
        newRecord.SetRecLen(recordSize);
        common.GUID = TGuidEx::NewGuid();
    }
    newRecord.SetVersion(809);
    newRecord.SetRecLen(recordSize);
    common.Deckungsbeitrag = 0.0;
    common.SchaetzGPDeckung = t_WaeBetrag{0.0, -1};
    // Only the sign bit is set; the value compares equal to 0.0, so it is copied as bits.
    const int64_t negativeZero = kNegativeZeroBits;
    std::memcpy(&common.Dummy.Betrag, &negativeZero, sizeof negativeZero);
    common.Dummy.IdWaehrung = -1;
    common.IdAngebot = NoId;
    if (clearReserves) {
        common.Reserve1 = {};
        common.Reserve2 = {};
        common.Reserve3 = {};
        common.Reserve4 = {};
    }
}

bool ConvertCurrencies(IStdDB* db, uint8_t* record, std::span<const uint16_t> amounts) {
    if (!db || !record) return false;
    // All amounts are saved before the first is written. If the third of five fails, the first two
    // are already converted and the catch block puts them back.
    std::vector<t_WaeBetrag> before(amounts.size());
    for (size_t i = 0; i < amounts.size(); ++i) std::memcpy(&before[i], record + amounts[i], sizeof(t_WaeBetrag));
    try {
        for (size_t i = 0; i < amounts.size(); ++i) {
            const t_WaeBetrag converted = db->AssignCurrency(before[i]);
            if (!std::isfinite(converted.Betrag)) throw Exception("currency conversion gave no number");
            std::memcpy(record + amounts[i], &converted, sizeof converted);
        }
    } catch (...) {
        for (size_t i = 0; i < amounts.size(); ++i) std::memcpy(record + amounts[i], &before[i], sizeof(t_WaeBetrag));
        return false;
    }
    return true;
}

std::vector<uint16_t> ConvertedAmounts(const TTableSpec& spec) {
    std::vector<uint16_t> amounts = TSpecTable::AmountsOfLayout(spec);
    std::erase_if(amounts, [](uint16_t at) { return std::find(std::begin(kAmountsKept), std::end(kAmountsKept), at) != std::end(kAmountsKept); });
    return amounts;
}

bool NamesARow(const std::string& key) {
    // Without the cast, a byte such as 0xFC would be negative where char is signed and count as
    // blank. An empty key gives false.
    return std::any_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) > ' '; });
}

}  // namespace lvbgbeschr
