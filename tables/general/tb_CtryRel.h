#pragma once
// Flag rows: 31 one-character flags per location, building element or sub-quantity, keyed by the
// referenced id and its kind letter. Building-element database, table 'T'. A row read comes back
// with its flags normalised to '0', 'N', 'X', 'n' and 'x'.
//   index '1' (12): IdBezug (11) + KzBezug (1)

#include "tables/SpecTable.h"

#include <string>

#pragma pack(push, 1)
#define t_CtryRel_FIELDS(X, R)              \
    X(R, FIELD, 0, Header, TDbRecordHeader) \
    X(R, FIELD, 48, IdBezug, TDbEntityId)   \
    X(R, FIELD, 52, KzBezug, char)          \
    X(R, FIELD, 53, Flags, TRawBytes<31>)
struct t_CtryRel {
    NIM_FIELDS(t_CtryRel_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_CtryRel)
};
NIM_LAYOUT(t_CtryRel, 84, t_CtryRel_FIELDS)
#pragma pack(pop)

inline constexpr TGUID IID_INimCtryRelRecord{0x9A3F6C21, 0x5B17, 0x4E8D, {0x8C, 0x02, 0x6D, 0x31, 0xF4, 0x9B, 0x20, 0x5E}};

class TTbCtryRel : public TSpecTableClass<TTbCtryRel> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
    // The read, then each flag normalised (NormaliseCtryRelFlags); the read's status either way.
    int GetRec(void* record, char index, const std::string& key) override;
};

// Flags above ' ' stay when they are '0', 'N', 'X', 'n' or 'x', others become 'N'; #1 becomes 'X';
// #0 becomes '0' for a sub-quantity's row (KzBezug 'T'), else 'N'; the other control bytes 'N'.
void NormaliseCtryRelFlags(t_CtryRel& row);

bool DeleteCtryRelRecs(char index, const std::string& key);
