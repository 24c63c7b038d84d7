#pragma once
// GAEB exchange settings of a bill of quantities: one row per bill, stored under the bill's id.
// LV database, table 'F', record t_Gaeb (944 bytes).
//   index '1' (11): IdLv (every index character gives this key)

#include "tables/SpecTable.h"

#include <string>

#pragma pack(push, 1)
// The table interprets IdLv, DefaultText (the host's text when empty) and Flag; the other fields
// are settings the host reads and writes, named by this library.
#define t_Gaeb_FIELDS(X, R)                        \
    X(R, FIELD, 0, Header, TDbRecordHeader)        \
    X(R, FIELD, 48, IdLv, TDbEntityId)             \
    X(R, NOTI, 52, Reserve1, TRawBytes<30>)        \
    X(R, FIELD, 82, Name, TShortString<60>)        \
    X(R, NOTI, 143, Reserve2, TRawBytes<122>)      \
    X(R, FIELD, 265, DefaultText, TShortString<14>) \
    X(R, NOTI, 280, Reserve3, TRawBytes<252>)      \
    X(R, NOTI, 532, Value1, TRawBytes<8>)          \
    X(R, NOTI, 540, Value2, TRawBytes<8>)          \
    X(R, FIELD, 548, Text1, TShortString<60>)      \
    X(R, FIELD, 609, Text2, TShortString<60>)      \
    X(R, FIELD, 670, Text3, TShortString<60>)      \
    X(R, FIELD, 731, Flag, uint8_t)                \
    X(R, NOTI, 732, Value3, TRawBytes<8>)          \
    X(R, NOTI, 740, Reserve4, TRawBytes<93>)       \
    X(R, FIELD, 833, LongName, TShortString<100>)  \
    X(R, NOTI, 934, Reserve5, TRawBytes<10>)
struct t_Gaeb {
    NIM_FIELDS(t_Gaeb_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Gaeb)
};
NIM_LAYOUT(t_Gaeb, 944, t_Gaeb_FIELDS)
#pragma pack(pop)

inline constexpr TGUID IID_INimGaebRecord{0xEB333B4B, 0x7C5B, 0x4A16, {0xAB, 0x1A, 0xD5, 0xDC, 0x57, 0x95, 0xCE, 0x28}};

// The host's text that an empty DefaultText takes (cut to the field's 14 characters).
inline constexpr int kGaebDefaultTextId = 50430;

class TTbGaeb : public TSpecTableClass<TTbGaeb> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    void InitRecord(void* record) override;
    // An empty DefaultText is handed out and stored as the host's text.
    bool ValidateRecordAfterRead(void* record) override;
    bool ValidateRecordBeforeUpdate(void* record) override;
    // The bill's id, whatever index is asked for.
    std::string GetKeyString(char) override { return TSpecTable::GetKeyString('1'); }
    void KeyStringInto(char, std::string& key) override { TSpecTable::KeyStringInto('1', key); }
    bool KeyFieldsSame(char, const void* a, const void* b) override { return TSpecTable::KeyFieldsSame('1', a, b); }
    // A row is stored under its bill's key: the given key, never another.
    std::string GetNextFreeKey(void*, char, const std::string& key) override { return key; }
};

// The GAEB rows of gDbLV under (index, key).
bool DeleteGaebRecs(char index, const std::string& key);
