#pragma once
// Data blocks of a location: variable-length records, a 75-byte fixed part followed by a block of
// any length. Building-element database, table 'L'. A caller's record (t_PB, 83 bytes) holds the
// block's length and a pointer to its own copy of the block, which the record owns (FreeRecord);
// the stored record is the fixed part followed by DataLen bytes.
//   index '1' (11): Id
//   index '2' (17): IDBezug (11) + Nr (6)
//
// The stored length is outside input: a read cuts it to what the record holds and reports it. A
// caller's record whose length and block disagree, or a block move that fails, is reported and
// not written, so that no partial block is stored.

#include "tables/SpecTable.h"

#include <string>

class TStream;

#pragma pack(push, 1)
#define t_PB_FIELDS(X, R)                     \
    X(R, FIELD, 0, Header, TDbRecordHeader)   \
    X(R, FIELD, 48, Id, TDbEntityId)          \
    X(R, FIELD, 52, IDBezug, TDbEntityId)     \
    X(R, FIELD, 56, Nr, int16_t)              \
    X(R, FIELD, 58, Text, TShortString<12>)   \
    X(R, FIELD, 71, DataLen, int32_t)         \
    X(R, NOTI, 75, Data, char*)
struct t_PB {
    NIM_FIELDS(t_PB_FIELDS)
};
NIM_LAYOUT(t_PB, 83, t_PB_FIELDS)
#pragma pack(pop)

// The stored part before the block.
inline constexpr int kPBFixedLen = 75;
// The largest block a record takes from a caller or a stream (16 MiB).
inline constexpr int32_t kPBMaxDataLen = 16 * 1024 * 1024;
// The context of a failed block move, as the central exception handler shows it.
inline constexpr const char* kPBDataMoveContext = "interner Fehler: TTbPB.DataMove";

inline constexpr TGUID IID_INimPBRecord{0x7E2A9C54, 0x1F63, 0x4A8B, {0x95, 0x3C, 0xD2, 0x68, 0x0B, 0x4F, 0xA1, 0x36}};

class TTbPB : public TSpecTableClass<TTbPB> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // The record's block into `stream` (its whole content afterwards, position 0). False, with the
    // stream emptied and the failure reported, when it cannot be written; nothing for no stream.
    static bool GetVarDataAsStream(const t_PB& record, TStream* stream);
    // The stream's whole content as the record's block (the block it held before is freed),
    // position 0 afterwards. False, with the record unchanged and the failure reported, when the
    // stream cannot be read whole or is larger than kPBMaxDataLen; nothing for no stream.
    static bool SetStreamAsVarData(t_PB& record, TStream* stream);

    // A move that fails is reported; a read leaves the caller's record without a block, a write
    // is not done (SetKeyString answers False).
    void DataMove(void* source, void* dest, char index, bool toCaller) override;
    bool SetKeyString(void* record, char index, const std::string& key) override;
    // False (the write is not done) for a caller's record whose DataLen is negative, above
    // kPBMaxDataLen, or above 0 without a block.
    bool ValidateRecordBeforeUpdate(void* record) override;
    // A stored length past the record read is reported, then cut to what the record holds.
    bool ValidateRecordAfterRead(void* record) override;
};

// The block of a caller's record, and the record's block set from `block` (at most kPBMaxDataLen
// bytes; False otherwise, the record unchanged).
std::string DataOf(const t_PB& record);
bool SetData(t_PB& record, std::string_view block);

bool DeletePBRecs(char index, const std::string& key);
