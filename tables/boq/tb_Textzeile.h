#pragma once
// Text lines: one line of a long text (text, supplementary text or performance code), of any
// length. Texts database, table 'K'. The stored record is the 60-byte fixed part followed by
// Laenge bytes of text; a caller's record (t_Textzeile, 68 bytes) holds a pointer to a heap buffer
// of at least Laenge + 1 bytes (text and #0) instead, which the caller's record owns (FreeRecord).
// The variable-length record and CopyR (copies of the lines of one owner under another) are the
// framework's (TVarTail, TSpecTable::CopyR).
//   index '1' (19): IdHeader (11) + KzHeader (1) + KzTyp (1) + Zeile (6)

#include "tables/SpecTable.h"

#include <string>

#pragma pack(push, 1)
#define t_Textzeile_FIELDS(X, R)            \
    X(R, FIELD, 0, Header, TDbRecordHeader) \
    X(R, FIELD, 48, IdHeader, TDbEntityId)  \
    X(R, FIELD, 52, KzHeader, char)         \
    X(R, FIELD, 53, KzTyp, char)            \
    X(R, FIELD, 54, Zeile, int16_t)         \
    X(R, FIELD, 56, Laenge, int32_t)        \
    X(R, NOTI, 60, Text, char*)
struct t_Textzeile {
    NIM_FIELDS(t_Textzeile_FIELDS)
};
NIM_LAYOUT(t_Textzeile, 68, t_Textzeile_FIELDS)
#pragma pack(pop)

// The stored part before the text.
inline constexpr int kTextzeileFixedLen = 60;
// Record buffers of this table grow in steps of this many bytes.
inline constexpr int kTextzeileBufferStep = 16384;

inline constexpr TGUID IID_INimTextzeileRecord{0x25E819E6, 0x937E, 0x468E, {0xAA, 0x74, 0x09, 0xD1, 0x3B, 0x00, 0x2C, 0x0A}};

class TTbTextzeile : public TSpecTableClass<TTbTextzeile> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};

// The text of a caller's record.
std::string TextOf(const t_Textzeile& line);
// Sets the text of a caller's record (its buffer grown as needed).
void SetText(t_Textzeile& line, std::string_view text);

bool DeleteTextzeileRecs(char index, const std::string& key);
bool DeleteKatTextzeileRecs(char index, const std::string& key);
bool DeleteStammTextzeileRecs(char index, const std::string& key);
// In the texts database of the folder `path` (found through FindTexteDatabase).
bool DeleteTextzeileRecsExt(char index, const std::string& key, const std::string& path);
