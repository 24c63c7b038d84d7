#pragma once
// Catalogue documents: one document each (its file, its type, texts) that document rows of the
// bills of quantities point to. Catalogue database, table 'I', record t_KatDokument (526 bytes).
//   index '1' (11): ID
//   index '2' (6): Nr; a negative number as its unsigned 16-bit value, so that it sorts last

#include "tables/SpecTable.h"

#include <string>

#pragma pack(push, 1)
// The table interprets ID, Nr (its index '2'), DateiName (a name without a path delimiter lies in
// the catalogue database's folder) and Typ; the other fields' names are this library's.
#define t_KatDokument_FIELDS(X, R)             \
    X(R, FIELD, 0, Header, TDbRecordHeader)    \
    X(R, FIELD, 48, ID, TDbEntityId)           \
    X(R, FIELD, 52, Kennung, TShortString<20>) \
    X(R, FIELD, 73, Nr, int16_t)               \
    X(R, FIELD, 75, Bezeichnung, TShortString<70>) \
    X(R, FIELD, 146, DateiName, TShortString<255>) \
    X(R, FIELD, 402, Typ, char)                \
    X(R, FIELD, 403, Wert1, int32_t)           \
    X(R, FIELD, 407, Bezug1, TDbEntityId)      \
    X(R, FIELD, 411, Text1, TShortString<10>)  \
    X(R, FIELD, 422, Wert2, int32_t)           \
    X(R, FIELD, 426, Bezug2, TDbEntityId)      \
    X(R, FIELD, 430, Text2, TShortString<10>)  \
    X(R, FIELD, 441, Wert3, int32_t)           \
    X(R, NOTI, 445, Reserve, TRawBytes<81>)
struct t_KatDokument {
    NIM_FIELDS(t_KatDokument_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_KatDokument)
};
NIM_LAYOUT(t_KatDokument, 526, t_KatDokument_FIELDS)
#pragma pack(pop)

inline constexpr TGUID IID_INimKatDokumentRecord{0x33404DFD, 0xD9A2, 0x4352, {0x92, 0xF0, 0x14, 0xB7, 0xC4, 0xDE, 0xC4, 0x7D}};

class TTbKatDokument : public TSpecTableClass<TTbKatDokument> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};

// The catalogue documents of gDbKat under (index, key). The documents' files stay.
bool DeleteKatDokumentRecs(char index, const std::string& key);
