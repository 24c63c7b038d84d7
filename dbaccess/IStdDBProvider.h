#pragma once
// The process-wide registry of open database objects and the factory of table objects, reached
// through GetAppContext. Databases and tables cross it as objects (IInterface*: a database object,
// a table object) or as their interfaces. The list does not own the databases: a database enters it
// when it is opened and leaves it when it is destroyed.

#include "foundation/c_VxNimClasses.h"
#include "platform/guid.h"

#include <memory>
#include <string>
#include <typeindex>
#include <optional>
#include <vector>

class IStdDB;
class IStdTB;
class INimRecord;
class TStdTB;

inline constexpr TGUID IID_IStdDBProvider{0x32F46C8D, 0xD7A2, 0x470E, {0xA9, 0x62, 0x52, 0xB3, 0x9E, 0xE6, 0x14, 0x16}};

// The text shown when a database is locked; stored for the host only.
using TOnGetDbLockedStringEvent = void (*)(int nDbHandle, int lUserID, std::string& text, bool& retryCancel);

// The open databases in the order they were added; entries may be null.
using TStdDbList = std::vector<IStdDB*>;

class IStdDBProvider : public virtual IInterface {
public:
    // Revision-counter checks (DoTableStampList) are off inside the outermost bracket.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual bool GetChangeAdrId() = 0;
    virtual void SetChangeAdrId(bool value) = 0;
    virtual bool GetDoCompWhileRebuild() = 0;
    virtual bool GetDataConverted() = 0;
    virtual bool GetDoTableStampList() = 0;
    virtual bool GetDoUserLockList() = 0;
    virtual bool GetRunTextKonv() = 0;
    virtual bool GetVarLengthConverted() = 0;
    virtual void SetDoCompWhileRebuild(bool value) = 0;
    virtual void SetDataConverted(bool value) = 0;
    virtual void SetRunTextKonv(bool value) = 0;
    virtual void SetVarLengthConverted(bool value) = 0;
    virtual bool GetProjektLockedStringWithRetry() = 0;
    virtual void SetProjektLockedStringWithRetry(bool value) = 0;
    virtual TOnGetDbLockedStringEvent GetOnGetDbLockedString() = 0;
    virtual void SetOnGetDbLockedString(TOnGetDbLockedStringEvent value) = 0;
    // The list itself, not a copy.
    virtual TStdDbList& YDataBases() = 0;
    // The list holds this very object.
    virtual bool DatabaseAlive(IInterface* db) = 0;
    // A copy of the template for the folder with ReferenceCount 1; null without a template.
    virtual IStdDB* CreateDataBase(const std::string& path, IInterface* templateDb) = 0;
    // The listed database of that folder and letter with its ReferenceCount raised, else a copy of
    // the template (not listed until it is opened), else null. The caller releases it.
    virtual IStdDB* FindDataBase(const std::string& path, char dbLetter, IInterface* templateDb) = 0;
    // The table in the database's slot (isNew False), else a table made through the table-class
    // registry (isNew True: the caller owns it and releases it), else null.
    virtual TStdTB* FindTable(IInterface* db, char tableLetter, bool& isNew) = 0;
    // FindTable for the table whose record view `record` is; null (isNew untouched) when no
    // registered class serves the record.
    virtual TStdTB* FindTableByRecord(IInterface* db, const std::shared_ptr<IInterface>& record, bool& isNew) = 0;
    virtual std::shared_ptr<IStdDB> FindCreateDataBase(const std::string& path, char dbLetter,
                                                       IInterface* templateDb) = 0;
    virtual std::shared_ptr<IStdTB> FindCreateTable(const std::shared_ptr<IStdDB>& db, char tableLetter,
                                                    bool& isNew) = 0;
    virtual std::shared_ptr<IStdTB> FindCreateTable(IInterface* db, char tableLetter, bool& isNew) = 0;
    virtual bool CheckRecordForTable(const std::shared_ptr<IInterface>& record,
                                     const std::shared_ptr<IStdTB>& table) = 0;
    // A record object of the table's record view over the caller's buffer; null when the
    // registries know no class for it.
    virtual std::shared_ptr<INimRecord> GetNimRecordByTable(const std::shared_ptr<IStdTB>& table, void* record,
                                                            int recordSize) = 0;
    virtual std::optional<std::type_index> FindTableClassByNimRecordType(const std::shared_ptr<INimRecord>& record) = 0;
    // `data` (shared file data) is about to be freed: every listed database using it drops it.
    virtual void NotifyDatabase(IInterface* data) = 0;
    // Closes with force the databases of the folder (they stay listed), or with an empty path every
    // database, emptying their paths when `resetPath` and the list.
    virtual void CloseYDataBases(const std::string& path, bool resetPath) = 0;
};
