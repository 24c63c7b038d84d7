#pragma once
// Payments on invoices, accounting database (letter N), record t_RechZahlung. Art: 'H' credit,
// 'S' debit. A payment without currency takes the folder's on save; deleting one holds the
// database lock for the delete.
//   index '1' (11): Id

#include "tables/SpecTable.h"

#include <string>

inline constexpr TGUID IID_INimRechZahlungRecord{
    0xFCCD6711, 0x8721, 0x4ACF, {0x9B, 0x85, 0xB7, 0xCC, 0x64, 0xAF, 0xE7, 0xA6}};

class TTbRechZahlung : public TSpecTableClass<TTbRechZahlung> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
    bool DeleteRec(char index, const std::string& filterKey) override;
};
