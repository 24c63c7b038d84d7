#pragma once
// Postings of the accounting database (letter N), record t_Buchung: an invoice ('F', 'E', 'A'), a
// payment ('Z') or a discount ('S') booked onto an account. A new posting's IdRechnung is
// kNoInvoiceOfPosting, which its check takes as the default. Deleting a posting deletes its notes
// (texts keyed by its id and 'Y') first.
//   index '1' (11): Id
//   index '2' (22): IdRechnung (11) + Id (11)
//   index '3' (22): IdZahlung (11) + Id (11)

#include "tables/SpecTable.h"

inline constexpr TGUID IID_INimBuchungRecord{0x9F104504, 0x122D, 0x481B, {0xAB, 0x0D, 0x15, 0xB6, 0xC2, 0x01, 0xAC, 0x62}};

inline constexpr int32_t kNoInvoiceOfPosting = 0x7FFFFFFE;

class TTbBuchung : public TSpecTableClass<TTbBuchung> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};
