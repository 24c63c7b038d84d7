#pragma once
// Supplementary-text headers: text an awarding authority or a bidder fills into the short or long
// text of a catalogue description; the lines are text lines of header kind 'E'. Texts database,
// table 'J'.
//   index '1' (11): Id
//   index '2' (40): IdBezug (11) + KzBezug (1) + IdBieter (11) + IdLang (6) + Knr (11)
//   index '3' (40): KzBezug (1) + IdBieter (11) + IdBezug (11) + IdLang (6) + Knr (11)

#include "tables/SpecTable.h"

#include <string>

#pragma pack(push, 1)
#define t_TextErgHeader_FIELDS(X, R)        \
    X(R, FIELD, 0, Header, TDbRecordHeader) \
    X(R, FIELD, 48, Id, TDbEntityId)        \
    X(R, FIELD, 52, IdBezug, TDbEntityId)   \
    X(R, FIELD, 56, Knr, int32_t)           \
    X(R, FIELD, 60, IdLang, int16_t)        \
    X(R, FIELD, 62, KzBezug, char)          \
    X(R, FIELD, 63, IdBieter, TDbEntityId)  \
    X(R, NOTI, 67, Reserve1, int32_t)       \
    X(R, FIELD, 71, KnrArt, char)           \
    X(R, NOTI, 72, Reserve2, uint8_t)       \
    X(R, NOTI, 73, Reserve3, uint8_t)       \
    X(R, NOTI, 74, Reserve4, uint16_t)      \
    X(R, FIELD, 76, Guid, TRecordGuid)      \
    X(R, NOTI, 92, Reserve5, int32_t)       \
    X(R, NOTI, 96, Reserve6, int32_t)       \
    X(R, NOTI, 100, Reserve7, int32_t)
struct t_TextErgHeader {
    NIM_FIELDS(t_TextErgHeader_FIELDS)
};
NIM_LAYOUT(t_TextErgHeader, 104, t_TextErgHeader_FIELDS)
#pragma pack(pop)

// The view's identity is not given with the record type; this one is ours.
inline constexpr TGUID IID_INimTextErgHeaderRecord{0xF094E348, 0x6A90, 0x48D2, {0x93, 0x91, 0x9B, 0xDD, 0x0B, 0xE9, 0x62, 0x12}};

class TTbTextErgHeader : public TSpecTableClass<TTbTextErgHeader> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // Only a record saved without language: the active project's language, and a new GUID when
    // its GUID is empty.
    bool ValidateRecordBeforeUpdate(void* record) override;
    // The header with its lines in the catalogue folder's and in a given folder's texts.
    bool DeleteKatRec(char index, const std::string& filterKey) { return DeleteIn(InFolder(TDataFolder::Catalogue), index, filterKey); }
    bool DeleteRecExt(char index, const std::string& filterKey, const std::string& path) {
        return DeleteIn(InFolder(TDataFolder::Other, path), index, filterKey);
    }
};

bool DeleteTextErgHeaderRecs(char index, const std::string& key);
bool DeleteKatTextErgHeaderRecs(char index, const std::string& key);
