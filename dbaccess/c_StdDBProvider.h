#pragma once
// The database provider of the process: the list of open databases, the factory of tables through
// the table-class registry, the switches of the database layer, and the closing of all databases
// (or those of one folder) with its timing log DbClose.Log, written only while DebugLogSwitch is on.
//
// A database matches a request when its folder and the requested one name the same real folder
// (found ignoring letter case, symbolic links resolved, then compared exactly) and its letter is
// the requested one.

#include "dbaccess/IStdDB.h"
#include "dbaccess/IStdDBProvider.h"

#include <functional>
#include <memory>
#include <string>

inline constexpr const char* kDbCloseLogName = "DbClose.Log";

// What the provider needs of a database object beyond IStdDB. The default serves TStdDb; other
// database objects (the tests' in-memory one) bring their own.
struct TStdDbFactory {
    // A copy of the template for the folder (its New); null when none can be made.
    std::function<IStdDB*(IStdDB& templateDb, const std::string& path)> NewFromTemplate;
    // The database drops `data`, its shared file data, which is about to be freed.
    std::function<void(IStdDB& db, IInterface* data)> ResetData;
};
TStdDbFactory DefaultStdDbFactory();
// Installs `factory`; the previous one is returned.
TStdDbFactory SetStdDbFactory(TStdDbFactory factory);

// Closes the project of a data folder; the unit's start-up fills it with the project manager's
// CloseProject. Empty: nothing to close.
using TProjectCloseHook = std::function<void(const std::string& path)>;
extern TProjectCloseHook ProjectCloseHook;

class TStdDBProvider : public IStdDBProvider {
public:
    TStdDBProvider() = default;
    TStdDBProvider(const TStdDBProvider&) = delete;
    TStdDBProvider& operator=(const TStdDBProvider&) = delete;
    // Closes every listed database with force. (The unit's end has unhooked the process's provider.)
    ~TStdDBProvider() override;

    void BeginUpdate() override;
    void EndUpdate() override;
    bool GetChangeAdrId() override { return FChangeAdrId; }
    void SetChangeAdrId(bool value) override { FChangeAdrId = value; }
    bool GetDoCompWhileRebuild() override { return FDoCompWhileRebuild; }
    bool GetDataConverted() override { return FDataConverted; }
    bool GetDoTableStampList() override { return FDoTableStampList; }
    bool GetDoUserLockList() override { return FDoUserLockList; }
    bool GetRunTextKonv() override { return FRunTextKonv; }
    bool GetVarLengthConverted() override { return FVarLengthConverted; }
    void SetDoCompWhileRebuild(bool value) override { FDoCompWhileRebuild = value; }
    void SetDataConverted(bool value) override { FDataConverted = value; }
    void SetRunTextKonv(bool value) override { FRunTextKonv = value; }
    void SetVarLengthConverted(bool value) override { FVarLengthConverted = value; }
    bool GetProjektLockedStringWithRetry() override { return FProjektLockedStringWithRetry; }
    void SetProjektLockedStringWithRetry(bool value) override { FProjektLockedStringWithRetry = value; }
    TOnGetDbLockedStringEvent GetOnGetDbLockedString() override { return FOnGetDbLockedString; }
    void SetOnGetDbLockedString(TOnGetDbLockedStringEvent value) override { FOnGetDbLockedString = value; }
    TStdDbList& YDataBases() override { return FDatabaseList; }
    bool DatabaseAlive(IInterface* db) override;
    IStdDB* CreateDataBase(const std::string& path, IInterface* templateDb) override;
    IStdDB* FindDataBase(const std::string& path, char dbLetter, IInterface* templateDb) override;
    TStdTB* FindTable(IInterface* db, char tableLetter, bool& isNew) override;
    TStdTB* FindTableByRecord(IInterface* db, const std::shared_ptr<IInterface>& record, bool& isNew) override;
    std::shared_ptr<IStdDB> FindCreateDataBase(const std::string& path, char dbLetter, IInterface* templateDb) override;
    std::shared_ptr<IStdTB> FindCreateTable(const std::shared_ptr<IStdDB>& db, char tableLetter, bool& isNew) override;
    std::shared_ptr<IStdTB> FindCreateTable(IInterface* db, char tableLetter, bool& isNew) override;
    // True when the record's table (within the table's database kind) is this table.
    bool CheckRecordForTable(const std::shared_ptr<IInterface>& record, const std::shared_ptr<IStdTB>& table) override;
    std::shared_ptr<INimRecord> GetNimRecordByTable(const std::shared_ptr<IStdTB>& table, void* record,
                                                    int recordSize) override;
    std::optional<std::type_index> FindTableClassByNimRecordType(const std::shared_ptr<INimRecord>& record) override;
    void NotifyDatabase(IInterface* data) override;
    void CloseYDataBases(const std::string& path, bool resetPath) override;

private:
    // A table of the registered class for (db's letter, tableLetter); null without one.
    TStdTB* MakeTable(IStdDB& db, char tableLetter);

    int FUpdateCount = 0;
    bool FChangeAdrId = false;
    bool FRunTextKonv = false;
    bool FVarLengthConverted = false;
    bool FDataConverted = false;
    bool FDoCompWhileRebuild = true;
    const bool FDoUserLockList = true;
    bool FDoTableStampList = false;
    TStdDbList FDatabaseList;
    bool FProjektLockedStringWithRetry = false;
    TOnGetDbLockedStringEvent FOnGetDbLockedString = nullptr;
};

struct TStdDbEnvironment;
// The database objects' view of the process's provider: its DoTableStampList and DoUserLockList, and
// its list, which an opened database enters once and a freed one leaves. Without a provider (after
// the unit's end) the switches read as on and the list is left alone.
TStdDbEnvironment ProviderStdDbEnvironment();

// The provider of the process, made on the first call.
std::shared_ptr<IStdDBProvider> GetStdDBProvider();
// The unit's start-up (the host runs it): installs GetStdDBProvider as the provider getter of the
// program globals and fills ProjectCloseHook.
void InitStdDBProvider();
// The unit's end (the host runs it at its shutdown): drops the unit's reference; the provider closes its databases once
// the last reference is gone.
void FinalizeStdDBProvider();
