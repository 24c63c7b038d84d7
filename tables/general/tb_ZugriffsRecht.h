#pragma once
// Access rights of single users on projects, bills of quantities and menu commands: table 'Z' of
// the LV database (letter A) and of the project list database (letter W), record t_ZugriffsRecht.
// The caller chooses the key of a new right.
//   index '1' (23): IdBezug (11) + KzBezug (1) + IdUser (11)

#include "tables/SpecTable.h"

#include <string>

#pragma pack(push, 1)
// Access right, record version 808 (160 bytes). Recht: 'S' write, 'L' read; KzBezug: 'P'
// project, 'L' LV, 'M' menu command.
#define t_ZugriffsRecht_FIELDS(X, R)           \
    X(R, FIELD, 0, Header, TDbRecordHeader)    \
    X(R, FIELD, 48, IdUser, int32_t)           \
    X(R, NOTI, 52, NotUsed, TRawBytes<10>)     \
    X(R, FIELD, 62, Recht, char)               \
    X(R, FIELD, 63, IdBezug, int32_t)          \
    X(R, FIELD, 67, KzBezug, char)             \
    X(R, NOTI, 68, Reserve68, TRawBytes<28>)   \
    X(R, FIELD, 96, Password, TNimPassword)
struct t_ZugriffsRecht {
    NIM_FIELDS(t_ZugriffsRecht_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_ZugriffsRecht)
};
NIM_LAYOUT(t_ZugriffsRecht, 160, t_ZugriffsRecht_FIELDS)
#pragma pack(pop)

inline constexpr TGUID IID_INimZugriffsRechtRecord{
    0x53983586, 0xE78F, 0x46BA, {0xA9, 0x2B, 0xD1, 0x39, 0x40, 0x32, 0x62, 0x23}};

inline constexpr char kTableLetterZugriffsRecht = 'Z';

class TTbZugriffsRecht : public TSpecTableClass<TTbZugriffsRecht> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
    // The table on `db` with the record length of its database (the LV or the project list one).
    static TTbZugriffsRecht* Create(const std::shared_ptr<IStdDB>& db);

    // The defaults, with the enciphered empty password (zero bytes while the cipher has no key).
    void InitRecord(void* record) override;
    using TSpecTable::Convert;
    // Rows below 808: the former scrambled password in the stored form. Raises EAesError (naming
    // the setting) without the cipher's key.
    bool ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) override;
};

// The rights under `key` on `index` in the LV database (gDbLV) and in the project list database
// (gDbYProjekt).
bool DeleteZugriffsRechtRecs(char index, const std::string& key);
bool DeleteProjektZugriffsRechtRecs(char index, const std::string& key);
