#pragma once
// Text headers: the owner, kind and language of a long text whose lines are text lines of header
// kind 'T'. Texts database, table 'H'.
//   index '1' (11): Id
//   index '2' (18): IdBezug (11) + KzBezug (1) + IdLang (6)

#include "tables/SpecTable.h"

#include <string>

#pragma pack(push, 1)
#define t_TextHeader_FIELDS(X, R)           \
    X(R, FIELD, 0, Header, TDbRecordHeader) \
    X(R, FIELD, 48, Id, TDbEntityId)        \
    X(R, FIELD, 52, IdBezug, TDbEntityId)   \
    X(R, FIELD, 56, IdLang, int16_t)        \
    X(R, FIELD, 58, KzBezug, char)          \
    X(R, FIELD, 59, RandUnit, char)         \
    X(R, FIELD, 60, Rand, int16_t)          \
    X(R, NOTI, 62, Reserve, int32_t)
struct t_TextHeader {
    NIM_FIELDS(t_TextHeader_FIELDS)
};
NIM_LAYOUT(t_TextHeader, 66, t_TextHeader_FIELDS)
#pragma pack(pop)

inline constexpr TGUID IID_INimTextHeaderRecord{0x922A1F94, 0x0283, 0x4BFD, {0xAC, 0x0A, 0x7C, 0x3F, 0xEE, 0xBB, 0xA8, 0xDB}};

// Text width of a new header: characters in a GAEB-90 or ONORM conform project, else hundredths of mm.
inline constexpr int16_t kRandGaeb90 = 55;
inline constexpr int16_t kRandOeNorm = 43;
inline constexpr int16_t kRandMillimetres = 10000;

class TTbTextHeader : public TSpecTableClass<TTbTextHeader> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // With an active project: the project's language and text width where unset.
    bool ValidateRecordBeforeUpdate(void* record) override;
    // The header with its lines (DeleteRec: in the project's texts), in the catalogue folder's, a
    // given folder's and the master data's texts: one cascade, run in each folder.
    bool DeleteKatRec(char index, const std::string& filterKey) { return DeleteIn(InFolder(TDataFolder::Catalogue), index, filterKey); }
    bool DeleteRecExt(char index, const std::string& filterKey, const std::string& path) {
        return DeleteIn(InFolder(TDataFolder::Other, path), index, filterKey);
    }
    bool DeleteStammRec(char index, const std::string& filterKey) {
        return DeleteIn(InFolder(TDataFolder::MasterData), index, filterKey);
    }
};

bool DeleteTextHeaderRecs(char index, const std::string& key);
bool DeleteKatTextHeaderRecs(char index, const std::string& key);
