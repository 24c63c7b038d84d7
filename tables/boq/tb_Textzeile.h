#pragma once
// Text lines: one line of a long text (text, supplementary text or performance code), of any
// length. Texts database, table 'K'. The stored record is the 60-byte fixed part followed by
// Laenge bytes of text; a caller's record (t_Textzeile, 68 bytes) holds a pointer to a heap buffer
// of at least Laenge + 1 bytes (text and #0) instead, which the caller's record owns (FreeRecord).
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

// The record object of a text line: its text buffer is its own, copied on Assign.
class TTextzeileRecord : public TSpecRecord {
public:
    using TSpecRecord::TSpecRecord;
    ~TTextzeileRecord() override;
    void Assign(const std::shared_ptr<INimRecord>& value) override;
};

class TTbTextzeile : public TSpecTableClass<TTbTextzeile> {
public:
    using TSpecTableClass::TSpecTableClass;
    using RecordObject = TTextzeileRecord;
    static const TTableSpec& Spec();

    bool GetIsVarRec() override { return true; }
    // 60 + the current record's text length (60 when its length field holds -1).
    int GetTbRecLen() override;
    int GetBufferGranularity() override { return kTextzeileBufferStep; }
    void FreeRecord(void* record) override;
    void ClearTbRecord(void* record) override;
    // Table to caller: the text into the caller's buffer (grown when too small), then the fixed
    // part. Caller to table (bit 7): the fixed part and the text behind it. Never a byte beyond
    // the table's buffer.
    void DataMove(void* source, void* dest, char index, bool toCaller) override;
    bool SetKeyString(void* record, char index, const std::string& key) override;

    // A record read whose length field claims more text than the record holds gets the length
    // it holds.
    bool ValidateRecordAfterRead(void* record) override;
    // The text length of the current table record, within its buffer.
    int CurrentTextLength();

    // Copies the lines of `source` under `filterKey` on `index` to `target`, each under `newKey`
    // followed by the rest of its index-'1' key; the last write's key, or #4 when none matched.
    static std::string CopyR(TStdTB& source, TStdTB& target, char index, const std::string& filterKey,
                             const std::string& newKey);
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
