#pragma once
// The user-field values table: database 'X' (the user-field database), table 'A'. One row per
// (module tag, owning record's key text, field number, language); the rows belong to a record
// through its key text alone, so copying or deleting a record takes its rows along with the two
// routines below.
//
// Row (148 bytes):
//   offset size
//        0   48  record header
//       48    4  IdModul     module tag, NoId without one
//       52   61  Schluessel  string[60]: the owning record's key text
//      113    2  FeldNr      user-field number
//      115    2  Sprache     language of the value
//      117   31  Wert        string[30]: the value
// Index '1' = IdModul(11) FeldNr(6) Sprache(6) Schluessel(60); index '2' = IdModul(11)
// Schluessel(60) FeldNr(6) Sprache(6): all rows of one record of one module lie together.

#include "dbaccess/IClientDataModifier.h"
#include "dbaccess/std_tb.h"
#include "dbkernel/RecordLayout.h"
#include "dbkernel/YTypen.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#pragma pack(push, 1)
#define t_UserFelder_FIELDS(X, R)                 \
    X(R, FIELD, 0, Header, TDbRecordHeader)        \
    X(R, FIELD, 48, IdModul, int32_t)              \
    X(R, FIELD, 52, Schluessel, TShortString<60>)  \
    X(R, FIELD, 113, FeldNr, uint16_t)             \
    X(R, FIELD, 115, Sprache, uint16_t)            \
    X(R, FIELD, 117, Wert, TShortString<30>)
struct t_UserFelder {
    NIM_FIELDS(t_UserFelder_FIELDS)
};
NIM_LAYOUT(t_UserFelder, 148, t_UserFelder_FIELDS)

// Rows of data versions below kUserFelderWideKeyVersion (85 bytes, 5-byte core header).
#define t_UserFelder_Pre790_FIELDS(X, R)          \
    X(R, FIELD, 0, Header, TDbCoreHeader)          \
    X(R, FIELD, 5, IdModul, int32_t)               \
    X(R, FIELD, 9, Schluessel, TShortString<40>)   \
    X(R, FIELD, 50, FeldNr, uint16_t)              \
    X(R, FIELD, 52, Sprache, uint16_t)             \
    X(R, FIELD, 54, Wert, TShortString<30>)
struct t_UserFelder_Pre790 {
    NIM_FIELDS(t_UserFelder_Pre790_FIELDS)
};
NIM_LAYOUT(t_UserFelder_Pre790, 85, t_UserFelder_Pre790_FIELDS)

// The same from that version on, still with the core header (105 bytes).
#define t_UserFelder_790_FIELDS(X, R)             \
    X(R, FIELD, 0, Header, TDbCoreHeader)          \
    X(R, FIELD, 5, IdModul, int32_t)               \
    X(R, FIELD, 9, Schluessel, TShortString<60>)   \
    X(R, FIELD, 70, FeldNr, uint16_t)              \
    X(R, FIELD, 72, Sprache, uint16_t)             \
    X(R, FIELD, 74, Wert, TShortString<30>)
struct t_UserFelder_790 {
    NIM_FIELDS(t_UserFelder_790_FIELDS)
};
NIM_LAYOUT(t_UserFelder_790, 105, t_UserFelder_790_FIELDS)
#pragma pack(pop)

inline constexpr char kUserFelderDbLetter = 'X';
inline constexpr char kUserFelderTableLetter = 'A';
inline constexpr int kUserFelderDbRecLen = 152;
inline constexpr int kUserFelderKeyLength = 83;
inline constexpr int kUserFelderKeyWidth = 60;  // Schluessel in the keys
inline constexpr int kUserFelderWideKeyVersion = 790;

class TTbUserFelder : public TStdTBClass<TTbUserFelder> {
public:
    explicit TTbUserFelder(const std::shared_ptr<IStdDB>& db)
        : TStdTBClass(db, kUserFelderTableLetter, kUserFelderDbRecLen, sizeof(t_UserFelder)) {}
    using TStdTBClass::TStdTBClass;

    void InitRecord(void* record) override;
    void NotUsedInitRec(void* record) { InitRecord(record); }
    void DataMove(void* source, void* dest, char index, bool toCaller) override {
        MoveFixedRecord(source, dest, index, toCaller);
    }
    bool SetKeyString(void* record, char index, const std::string& key) override;
    int GetLenIndex(char index) override;
    char GetMaxIndex() override { return '2'; }
    std::string GetKeyString(char index) override;
    // Rows are inserted under their own key.
    std::string GetNextFreeKey(void*, char, const std::string& key) override { return key; }
    // A row without language takes the active project's.
    bool ValidateRecordBeforeUpdate(void* record) override;
    void DoValidateRecord(IDataCheck&, const std::shared_ptr<INimRecord>&, const std::shared_ptr<INimRecord>&) override {}
    bool Convert(int version) override;
    using TStdTB::Convert;

private:
    t_UserFelder& Current() { return *static_cast<t_UserFelder*>(GetDbRecord()); }
};

// The user-field databases of a source and a target folder.
struct TUserFelderDatabases {
    std::shared_ptr<IStdDB> Source;
    std::shared_ptr<IStdDB> Target;
};
// Points the user-field source and target databases at two folders and hands them out: by default
// the user-field copy-path pair (SetUserFelderCopyPaths). While empty the routines below reach no
// database.
using TUserFelderCopyPathsHook =
    std::function<TUserFelderDatabases(const std::string& sourcePath, const std::string& targetPath)>;
extern TUserFelderCopyPathsHook UserFelderCopyPaths;

// Deletes the rows of module `idModul` whose Schluessel is the parameter's source key, in the
// modifier's source folder. False when a row could not be deleted, when the same row comes back
// after its deletion, when the rows could not be read (written to the host's debug log with the
// status), or when there is no user-field database; rows already deleted stay deleted.
bool DeleteUserFieldRows(char filterIndex, int32_t idModul, const std::shared_ptr<IClientDataModifier>& modifier,
                         const std::shared_ptr<IClientDataDeleteParam>& param);
// Copies the rows of module `idModul` filed under the source key into the modifier's target folder,
// the source key in their Schluessel replaced by the target key. The key of the last row written,
// or the key filler alone when nothing was written, and also when the source rows could not all be
// read (written to the host's debug log with the status and the rows copied, which stay).
std::string CopyUserFieldRows(char filterIndex, int32_t idModul, const std::shared_ptr<IClientDataModifier>& modifier,
                              const std::shared_ptr<IClientDataCopyParam>& param);
