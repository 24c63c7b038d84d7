#pragma once
// What every database object on one database file shares: the kernel handle, the process's lock id
// and database lock count, the table objects used on the file, the flush state, the file's view of
// the folder's control file and its record cache. Reference counted by its users.

#include "foundation/c_VxNimClasses.h"
#include "platform/guid.h"
#include "platform/inifiles.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStdTB;
class IDBFileCacheItem;
struct TDataStates;  // the revision counters of the control file, defined with it

inline constexpr TGUID IID_IStdDBData{0x7C2611A4, 0xF0C3, 0x4DA7, {0x86, 0x69, 0xC3, 0x27, 0xC1, 0x8A, 0x39, 0x9B}};

// A table object used on the file, under its table letter; the list does not own the tables and a
// table removes its own entry when it is destroyed.
struct TStdDbTableEntry {
    char TableLetter;
    TStdTB* Table;
};
using TStdDbTableList = std::vector<TStdDbTableEntry>;

class IStdDBData : public virtual IInterface {
public:
    virtual bool GetDbExclusiveOpen() = 0;
    virtual std::string GetDBFile() = 0;       // folder + base name + ".Y" + database letter
    virtual int GetnDbHandle() = 0;            // -1 when not open
    virtual int GetnDbLockCount() = 0;
    virtual uint16_t GetuDbLockID() = 0;       // $FFFF when none
    virtual int GetnRefCount() = 0;
    virtual TStdDbTableList& GetTables() = 0;
    virtual void SetnDbHandle(int value) = 0;
    virtual void SetuDbLockID(uint16_t value) = 0;
    virtual void SetnDbLockCount(int value) = 0;
    virtual void SetbFlushed(bool value) = 0;  // False after every record write and delete
    virtual void SetDbExclusiveOpen(bool value) = 0;
    virtual std::string GetText() = 0;
    virtual bool GetbFlushed() = 0;
    virtual void SetDBFile(const std::string& value) = 0;
    virtual const TDataStates& GetDataStates() = 0;
    virtual void SetDataStates(const TDataStates& value) = 0;
    virtual std::shared_ptr<IDBFileCacheItem> GetRecordCache() = 0;
    // The table was changed in the file by another process since it last synchronised.
    virtual bool IsTableChanged(TStdTB* table) = 0;
    virtual void SyncTableChanged(TStdTB* table) = 0;
    virtual void GetLockUser(TStrings& lines) = 0;
};
