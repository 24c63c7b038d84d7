#pragma once
// TTbWaehrung: the currencies of the master-data database, one row per currency. Amounts name a
// currency by its IdLand (the country's calling code; 32766 the Euro), not by the row's Id.
//   index '1': Id (unique); index '2': IdLand

#include "tables/SpecTable.h"

inline constexpr TGUID IID_INimWaehrungRecord{0xBFE1658E, 0x9BB4, 0x4D9D, {0x8E, 0xB6, 0xCD, 0x87, 0xF2, 0xF8, 0x4A, 0xE7}};
inline constexpr char kWaehrungTableLetter = 'W';
// Record length of every table of the master-data database.
inline constexpr int kStammDbRecLen = 460;
// The Euro's IdLand; numbers from here on are not given to national currencies.
inline constexpr int32_t kEuroIdLand = 32766;

class TTbWaehrung : public TSpecTableClass<TTbWaehrung> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // Deletes inside the database lock (waiting with the lock message); no dependants.
    bool DeleteRec(char index, const std::string& filterKey) override;
    // Rows are taken over unchanged by every conversion, the currency pass included.
    bool Convert(int) override { return true; }
    // One more than the largest IdLand below the Euro's; NoId when there is none, and when the rows
    // could not be read (ReadFailed, LastError its status). Gaps are not reused.
    int32_t GetFirstAvailableIdLand();
};

// The delete of a master-data table: the table's own delete between LockDb (with the lock-wait
// message) and UnLockDb; False when the lock is refused, and when the release's flush failed
// (LastError then holds its status).
bool DeleteInsideDbLock(TStdTB& table, const std::function<bool()>& deleteRow);
