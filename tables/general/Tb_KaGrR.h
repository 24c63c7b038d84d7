#pragma once
// Cost-group rates: material, time, other-cost and wage rates per cost group. Material database;
// the host's registry gives the table letter.
//   index '1' (13): KZKA (1) + KZTYP (1) + ID

#include "tables/SpecTable.h"

#include <functional>
#include <optional>
#include <string>

// The record view's identity (chosen by this library).
inline constexpr TGUID IID_INimKrKAGRRecord{0xE3B1570D, 0x49C2, 0x4E8A, {0x96, 0x0B, 0x2C, 0x7F, 0xD4, 0x18, 0x5A, 0x63}};

class TTbKaGrR : public TSpecTableClass<TTbKaGrR> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // The five amounts without currency (-1) get the national currency of the system settings
    // (LandesWaeEinheit, through the currency cache); a code the cache does not know leaves them
    // unset.
    bool ValidateRecordBeforeUpdate(void* record) override;
};

// The currency number of the system's national currency (its code through the currency cache);
// nullopt when it cannot be told.
std::optional<int16_t> NationalCurrencyId();
// Where the national currency's code comes from: by default the system settings' LandesWaeEinheit
// ("" without a configuration). Returns the previous source.
using TNationalCurrencyCodeSource = std::function<std::string()>;
TNationalCurrencyCodeSource SetNationalCurrencyCodeSource(TNationalCurrencyCodeSource source);
