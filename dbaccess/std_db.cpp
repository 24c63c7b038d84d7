#include "dbaccess/std_db.h"

#include "dbaccess/AccessHooks.h"
#include "dbaccess/DatabaseTypes.h"
#include "dbaccess/DbFileReplace.h"
#include "dbaccess/DbGlobals.h"
#include "dbaccess/FolderCreationLock.h"
#include "dbaccess/IDBFileCacheItem.h"
#include "dbaccess/NimDBType.h"
#include "dbaccess/RcrdHeader.h"
#include "dbaccess/StdDbData.h"
#include "dbaccess/WriteMark.h"
#include "dbaccess/c_DBFileCacheImpl.h"
#include "dbaccess/c_StdDBProvider.h"
#include "dbaccess/io_Y32.h"
#include "dbaccess/std_tb.h"
#include "dbaccess/tb_Info.h"
#include "dbkernel/Caching.h"
#include "dbkernel/DataPageCache.h"
#include "dbkernel/DbKernel.h"
#include "foundation/ExceptionHandler.h"
#include "foundation/FileLib.h"
#include "foundation/FileVersion.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/PathHelpers.h"
#include "foundation/SystemInfoServices.h"
#include "foundation/TextHelpers.h"
#include "platform/command_line.h"
#include "platform/date_time.h"
#include "platform/delphi_format.h"
#include "platform/fatal.h"
#include "platform/file_calls.h"
#include "platform/message_manager.h"
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

// Set here, not by the provider unit's start-up, which may run before this unit's.
TStdDbEnvironment StdDbEnvironment = ProviderStdDbEnvironment();

namespace {

// A kernel flush or a record lock that asks for a cache flush is tried again at most this often.
constexpr int kCacheRetryLimit = 20;

// What a repair at the open says it did (MaintenanceReport) beside the key-file notes a check gives.
constexpr const char* kOpenRepairedInterruptedWrite =
    "a write that a stopped writer left half done is repaired: the files are rebuilt from the data file";

// OpenFile's answer when the repair before the open, the lock id or the control file failed: the
// file is closed again and the shared data gone.
constexpr int kOpenAbandoned = -2;

bool On(const std::function<bool()>& f) { return !f || f(); }

int KeyWidth(int maxIndexSize) { return std::clamp(maxIndexSize, 2, kKeyTextSize); }

// A search key ends at the database's key length.
void CutKey(Dbt_Key& key, int width) {
    if (width < kKeyTextSize) key.achKey[width] = '\0';
}

// The key string after the table and index letters as stored, as far as the index reaches
// (`length`, or the key width when the table gives none).
std::string StoredKeyText(const char* key, int width, int length) {
    int n = width - 2;
    if (length > 0) n = std::min(n, length);
    return std::string(key + 2, static_cast<size_t>(std::max(0, n)));
}

// The filter key a step found, of the stored key `text`: its first #4 becomes #0. A #0 of the key
// stays one of its bytes: `keyLength` receives the characters before the #0 that stands for the #4
// (all of them when the key has none).
std::string FoundFilterText(std::string text, size_t& keyLength) {
    const auto filler = text.find(KeyFiller);
    if (filler != std::string::npos) text[filler] = '\0';
    keyLength = std::min(filler, text.size());
    return text;
}

// A scratch table of the same class as `table`, freed with its owner.
TStdTBPtr Scratch(TStdTB& table) {
    TStdTBPtr copy(table.NewClass());
    if (!copy) throw Exception("std_db: no table of class " + table.ClassName());
    return copy;
}

// The table a write reads the stored copy of `table`'s row into: the table's kept one, or a new
// scratch table where that is lent already (a write within a write).
class TStoredRowTable {
public:
    explicit TStoredRowTable(TStdTB& table) : FOwner(table), FLent(table.LendStoredRowTable()) {
        if (!FLent) FOwn = Scratch(table);
    }
    ~TStoredRowTable() {
        if (FLent) FOwner.GiveBackStoredRowTable();
    }
    TStoredRowTable(const TStoredRowTable&) = delete;
    TStoredRowTable& operator=(const TStoredRowTable&) = delete;
    TStdTB& operator*() const { return FLent ? *FLent : *FOwn; }
    TStdTB* operator->() const { return FLent ? FLent : FOwn.get(); }

private:
    TStdTB& FOwner;
    TStdTB* FLent;
    TStdTBPtr FOwn;
};

std::string WithDelimiter(const std::string& folder) {
    return folder.empty() ? folder : IncludeTrailingPathDelimiter(folder);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

TStdDb::TStdDb(const std::string& fileName, const std::shared_ptr<INimPathType>& pathTyp, char dbTyp,
               char dbIndexCount, int dbMaxIndexSize)
    : FDbFile(fileName),
      FDbPathTyp(pathTyp),
      FDbTyp(dbTyp),
      cDbIndexCount(dbIndexCount),
      nDBMaxIndexSize(dbMaxIndexSize) {
    FSelfObserver = std::shared_ptr<IInterface>(static_cast<IObserver*>(this), [](IInterface*) {});
    // Every database carries its info table, so check, conversion and rebuild keep the info row
    // whatever tables the host makes. Registering it raised the record length; a new database
    // starts without one.
    FInfoTable = new TTbInfo(Interface());
    FDbRecLen = -1;
}

TStdDb::~TStdDb() {
    if (FConnector) FConnector->SetDatabase(nullptr);
    FRebuildDbLogItem.reset();
    try {
        DbClose(true);
    } catch (Exception& e) {
        HandleException(e, "std_db(2019)");
    }
    if (StdDbEnvironment.RemoveDatabase) StdDbEnvironment.RemoveDatabase(*this);
    DetachObserver();
    FPVersionInfo.reset();
    if (FInfoTable) FInfoTable->Release();
}

TStdDb* TStdDb::New(const std::string& path) {
    auto* db = new TStdDb(FDbFile + "001", FDbPathTyp, FDbTyp, cDbIndexCount, nDBMaxIndexSize);
    db->Assign(*this);
    db->SetDbPath(path);
    return db;
}

void TStdDb::Assign(TStdDb& db) {
    SetDBFile(db.FDbFile);
    if (db.FsDbPath != FsDbPath) {
        DbClose(false);
        FsDbPath = db.FsDbPath;
        FExists = false;
    }
    FDbTyp = db.FDbTyp;
    FDbPathTyp = CoNimPathType::Create(db.GetDBPathTyp()->GetKey());
    cDbIndexCount = db.cDbIndexCount;
    nDBMaxIndexSize = db.nDBMaxIndexSize;
    FDbRecLen = db.FDbRecLen;
    FPVersionInfo = db.FPVersionInfo;
    FStandardUserLocking = db.FStandardUserLocking;
}

// ---------------------------------------------------------------------------------------------
// Accessors and table slots

void TStdDb::SetDbRecLen(int value) { FDbRecLen = std::max(FDbRecLen, value); }

TStdTB* TStdDb::GetTable(char tableType) {
    return tableType >= 'A' && tableType <= 'Z' ? FTables[static_cast<size_t>(tableType - 'A')] : nullptr;
}

void TStdDb::RegisterTable(TStdTB* table) {
    if (!table) return;
    const char t = table->GetTbTyp();
    if (t >= 'A' && t <= 'Z') {
        TStdTB*& slot = FTables[static_cast<size_t>(t - 'A')];
        if (!slot) slot = table;
    }
    SetDbRecLen(table->GetDbRecLen());
}

void TStdDb::UnregisterTable(TStdTB* table) {
    if (!table) return;
    const char t = table->GetTbTyp();
    if (t >= 'A' && t <= 'Z' && FTables[static_cast<size_t>(t - 'A')] == table) FTables[static_cast<size_t>(t - 'A')] = nullptr;
}

TStdTB* TStdDb::ResolveTable(void* object) {
    if (!object) return nullptr;
    // A table object is itself, known to this database or not: its bytes are no record (read as
    // one, its letter would be a byte of its class pointer, which moves from run to run).
    if (TStdTB* table = TableObjectAt(object)) return table;
    try {
        auto view = CoCreateRcrdVersion::Create(object, GetDbHeaderVersion());
        return view && view->GetHeader() ? GetTable(view->GetHeader()->GetRecTyp()) : nullptr;
    } catch (Exception&) {
        return nullptr;
    }
}

std::shared_ptr<IStdDBData> TStdDb::GetDbData() {
    if (!FDbData) return nullptr;
    // A reference that owns nothing (the database object owns its data), and so allocates nothing:
    // every table's destructor and write asks for it.
    return std::shared_ptr<IStdDBData>(std::shared_ptr<void>(), static_cast<IStdDBData*>(FDbData));
}

void TStdDb::SetDBFile(const std::string& value) {
    if (value != FDbFile) FExists = false;
    FDbFile = value;
}

std::shared_ptr<INimPathType> TStdDb::GetDBPathTyp() {
    if (!FDbPathTyp) FDbPathTyp = CoNimPathType::Create(' ');
    return FDbPathTyp;
}

TNimDBFileTyp TStdDb::GetDbFileTyp() { return CoNimDBType::Create(FDbTyp)->GetDBFileTyp(); }

int TStdDb::GetDbHeaderVersion() { return FDbData ? FDbData->DBHeaderVersion() : 0; }

std::shared_ptr<IStdDBConnector> TStdDb::GetConnector() {
    if (!FConnector) FConnector = coStdDBConnector::Create(static_cast<IStdDB*>(this));
    return FConnector;
}

std::string TStdDb::BaseName() { return GetDbPath() + FDbFile; }

bool TStdDb::Exists() {
    if (!FExists) FExists = FileExists(BaseName() + ".Y" + FDbTyp + "0");
    return FExists;
}

void TStdDb::ResetData(const TStdDbData* data) {
    if (HasDbData(data)) DisconnectDBData();
}

void TStdDb::DisconnectDBData() {
    DetachObserver();
    FDbData = nullptr;
}

bool TStdDb::Equal(TStdDb& db) {
    if (&db == this) return true;
    return FDbData && db.FDbData && GetDbHandle() == db.GetDbHandle();
}

int TStdDb::GetDbHandle() { return FDbData ? FDbData->GetnDbHandle() : -1; }
int TStdDb::GetLocked() { return FDbData ? FDbData->GetnDbLockCount() : 0; }
bool TStdDb::GetDbOffen() { return FDbData && FDbData->GetnDbHandle() != -1; }

TDateTime TStdDb::GetCreateDate() { return DbOpen(nullptr) ? FDbData->DateOfCreation() : 0; }

void TStdDb::SetCreateDate(TDateTime value) {
    if (DbOpen(nullptr)) iDK_SetCreateDate(GetDbHandle(), value);
}

void TStdDb::Flush() {
    if (DbOpen(nullptr) && gFlushEnabled) FDbData->Flush();
}

bool TStdDb::DisableConcurrencyDetection() { return iDK_ConcurrencyDetectionOff(); }
bool TStdDb::EnableConcurrencyDetection() { return iDK_ConcurrencyDetectionOn(); }

t_WaeBetrag TStdDb::AssignCurrency(const t_WaeBetrag& data) {
    t_WaeBetrag result = data;
    if (FOnlyCurrencyIDAssign)
        result.IdWaehrung = static_cast<int16_t>(FIdZielWae);
    else
        ConvertWaeBetragToProject(result, data, GetDbPath());
    return result;
}

void TStdDb::AddLogLine(const std::string& text, bool timeStamp) {
    if (!FLog) return;
    FLog->push_back(timeStamp ? Format("[%s] %s", {FormatDateTime("hh:nn:ss", Now()), text}) : text);
}

// ---------------------------------------------------------------------------------------------
// Folder and shared data

void TStdDb::RefreshDbPath() {
    if (FsDbPath.empty()) FsDbPath = WithDelimiter(GetDBPathTyp()->GetPath());
}

std::string TStdDb::GetDbPath() { return DbFolder(); }

const std::string& TStdDb::DbFolder() {
    RefreshDbPath();
    return FsDbPath;
}

void TStdDb::SetDbPath(const std::string& value) {
    // The folder is kept with its trailing delimiter; a caller's spelling without one is the same folder.
    // Compared without building the delimited text: copy routines bind the same folder at every call.
    const bool delimited = !value.empty() && value.back() == PathDelim;
    const bool same = delimited ? value == FsDbPath
                                : FsDbPath.size() == value.size() + 1 && FsDbPath.back() == PathDelim &&
                                      FsDbPath.compare(0, value.size(), value) == 0;
    if (!value.empty() && !same) {
        DbClose(false);
        FPVersionInfo.reset();
        FsDbPath = IncludeTrailingPathDelimiter(value);
        FExists = false;
        return;
    }
    AcquireDbData();
    if (FDbData->GetnDbHandle() != -1 && FDbData->GetnDbLockCount() == 0 && bDoClearCache) {
        const int rc = InvalidateCache(FDbData->GetnDbHandle());
        if (rc == kCacheFlushPending || rc == kCacheIoError) FDbData->Flush();
    }
    bDoClearCache = false;
}

void TStdDb::AttachObserver() {
    if (FDbData) FDbData->Subject()->Attach(FSelfObserver);
}

void TStdDb::DetachObserver() {
    if (FDbData && GetStdDbDatas().Contains(FDbData)) FDbData->Subject()->Detach(FSelfObserver);
}

void TStdDb::AcquireDbData() {
    if (FDbData) return;
    RefreshDbPath();
    FDbData = GetStdDbDatas().GetDBdata(DatabaseFileKey(FsDbPath, FDbFile, FDbTyp));
    AttachObserver();
}

void TStdDb::Update(IInterface* controller, uint8_t code) {
    if (!FDbData || controller != static_cast<IInterface*>(FDbData)) return;
    if (code != kNotifyControllerDestroyed && code != 1) return;
    try {
        FDbData->Subject()->Detach(FSelfObserver);
    } catch (Exception& e) {
        HandleException(e, "std_db(9662)");
    }
    FDbData = nullptr;
}

void TStdDb::AddToTableList(TStdTB* table) {
    if (!table) return;
    auto& tables = FDbData->GetTables();
    if (std::none_of(tables.begin(), tables.end(), [&](const TStdDbTableEntry& e) { return e.Table == table; }))
        tables.push_back({table->GetTbTyp(), table});
}

bool TStdDb::IsPrivateFolder() {
    const std::string folder = GetDbPath();
    if (folder.empty()) return false;
    const std::string objekt = WithDelimiter(MachineFolder(TMachineFolder::Objekt));
    const std::string clip = WithDelimiter(MachineFolder(TMachineFolder::Clip));
    const bool objektFolder = GetDBPathTyp()->GetKey() == 'O' && !IsMultiUserProjectPath(folder) && folder == objekt;
    return objektFolder || folder == clip;
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

int TStdDb::WriteInfoRow(int handle) {
    t_DbInfo info{};
    info.Header.RecLen = kInfoRecordSize;
    info.Header.RecTyp = kInfoTableLetter;
    // The version the kernel wrote into the new file's header (the host's, the current one), so
    // that the records show the version their header claims; the current one where it wrote none.
    const int version = iDK_GetDbVersion(handle);
    info.Version = version > 0 ? version : kCurrentDbVersion;
    info.CreateDate = Now();
    const std::string id = CurrentUserIdText();
    std::memcpy(info.Header.ModifiedById, id.data(), std::min(id.size(), sizeof info.Header.ModifiedById - 1));
    int32_t pos = 0;
    if (int rc = iDK_RecordInsert(handle, &info, kInfoRecordSize, pos, true, kInfoRecordSize); rc != 0) return rc;
    DbTachKey key;
    std::memset(key, KeyFiller, sizeof key);
    key[0] = kInfoTableLetter;
    key[1] = '1';
    std::memcpy(key + 2, kInfoKey, std::strlen(kInfoKey));
    return iDK_KeyInsert(handle, key, pos);
}

int TStdDb::AbandonOpen(int handle, int status) {
    iError = status;
    TStdDbData& data = *FDbData;
    if (handle != -1) CloseDatabaseFile(handle);
    data.SetnDbHandle(-1);
    data.SetuDbLockID(kNoLockId);
    data.Release();
    TStdDbData* gone = FDbData;
    DetachObserver();
    FDbData = nullptr;
    GetStdDbDatas().FreeDBdata(gone);
    return kOpenAbandoned;
}

int TStdDb::OpenFile() {
    TStdDbData& data = *FDbData;
    data.AddRef();
    const std::string base = BaseName();
    const std::string letter(1, FDbTyp);
    int handle = data.GetnDbHandle();
    int rc = 0;
    const char* repaired = nullptr;  // what a repair before the open did
    size_t repairNotes = 0;          // the report's notes from here on are the repair's own
    {
        const TFolderCreationLock creation(GetDbPath());
        const std::string file = base + ".Y" + letter;
        // A replacement of the files that a crash interrupted after its commit is finished first.
        // One that cannot be finished keeps the database closed: the files it would open are those
        // the next open that can rename replaces, and a write into them would be lost.
        if (const TRecovery recovery = RecoverDbFiles(file); !recovery) {
            ModulMessageDlg("The database " + file + " is not opened: the replacement of its files by the new ones " +
                                "of a check or rebuild (" + ExtractFileName(TempDbBase(file)) + ") " + recovery.Why() +
                                ". " + RecoveryRemedy(recovery),
                            0, "E");
            return AbandonOpen(handle, DK_IO_ERROR);
        }
        // A repair below writes the folder's temporary database, which may hold another database's
        // replacement: that one is finished first, or the repair and the open do not take place.
        const auto tempDbHeld = [&](const char* work) {
            const std::optional<TTempDbHolder> holder = FreeTempDb(file);
            if (!holder) return false;
            const std::string& other = holder->Database;
            ModulMessageDlg("The database " + file + " is not opened: its " + work + " needs the temporary database " +
                                ExtractFileName(TempDbBase(file)) + " of its folder, " +
                                (other.empty() ? "but " + holder->MarkerNamesNoDatabase() + "."
                                               : "which holds the replacement of the files of " + other +
                                                     " that a check or rebuild began, and that replacement " +
                                                     holder->Recovery.Why() + ". " +
                                                     RecoveryRemedy(holder->Recovery, other)),
                            0, "E");
            return true;
        };
        const std::string keyFile = ResolvePath(base + ".Y" + letter + "1");
        struct stat st {};
        if (::stat(keyFile.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) DeleteFileIfUnused(keyFile);
        try {
            if (!GetControlStreams().GetStream(data.ControlList().FileName()))
                DeleteFileIfUnused(ResolvePath(base + ".Y" + letter + "2"));
        } catch (Exception& e) {
            HandleException(e, "std_db(2124)");
        }
        // A write that a stopped writer left half done is repaired before the database is used.
        // While another process has it open the mark stays, for an open that has it to itself.
        // A repair that fails leaves the files and the mark for the next open and keeps the
        // database closed: it is not used damaged.
        const std::string dataFile = ResolvePath(base + ".Y" + letter + "0");
        // A data file of 0 bytes holds neither header nor record: what a create of an earlier version
        // left when it was stopped before its header. It goes, and the database is created afresh.
        if (handle == -1 && ::stat(dataFile.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
            DeleteFileIfUnused(dataFile);
        // A key file without its data file is no database either: what a create stopped between
        // putting the two in place leaves (and one beside such an empty data file). It goes unless a
        // process holds it (a create under way), as a create never replaces it.
        if (handle == -1 && !IsTempDbBase(file) && ::stat(dataFile.c_str(), &st) != 0 && errno == ENOENT &&
            ::stat(keyFile.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            DeleteFileIfUnused(keyFile);
        if (handle == -1 && DataFileMarked(dataFile) && !fileIsLocked(dataFile) &&
            !fileIsLocked(ResolvePath(base + ".Y" + letter + "2"))) {
            FMaintenance = {};
            if (tempDbHeld("repair")) return AbandonOpen(-1, DK_IO_ERROR);
            if (int repaired = RepairInterruptedWrite(base + ".Y" + letter); repaired != 0) {
                std::string text = "The interrupted write in database " + base + ".Y" + letter +
                                   " could not be repaired: " + std::to_string(repaired) + " " +
                                   TDBErrorTranslate().GetErrorString(repaired);
                for (const std::string& note : FMaintenance.Notes) text.append("\r\n").append(note);
                ModulMessageDlg(text, 0, "E");
                return AbandonOpen(-1, repaired);
            }
            repaired = kOpenRepairedInterruptedWrite;
        }
        rc = base.size() > kMaxDbBaseNameLength ? DK_INVALID_FILE_NAME : OpenDatabaseFile(FDbTyp, handle, base, true);
        data.SetnDbHandle(handle);
        if (rc == DK_NO_SIGNATURE && StdDbEnvironment.IsSuperUser && StdDbEnvironment.IsSuperUser()) rc = 0;
        // What the create or the repair meets goes to the report: a failed open says why.
        if (rc != 0) FMaintenance = {};
        if (rc != 0 && rc != DK_NO_SIGNATURE && rc != DK_INVALID_FILE_NAME) {
            // A new database is made as the folder's temporary one, which another database's
            // replacement may hold: that one is finished first, or no database is made.
            if (::stat(dataFile.c_str(), &st) != 0 && errno == ENOENT && tempDbHeld("creation"))
                return AbandonOpen(handle, DK_IO_ERROR);
            rc = CreateWholeDatabase(base);
            if (rc == 0) {
                handle = -1;
                rc = OpenDatabaseFile(FDbTyp, handle, base, true);
                data.SetnDbHandle(handle);
            } else {
                const std::string dataName = ResolvePath(base + ".Y" + letter + "0");
                const int fd = RepeatInterrupted([&] { return ::open(dataName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC); });
                if (fd < 0) {
                    const int e = errno;
                    rc = e == ENOENT || e == ENOTDIR         ? DK_DATA_FILE_MISSING
                         : e == EACCES || e == EPERM || e == EROFS ? DK_NETWORK_DENIED
                                                                  : DK_IO_ERROR;
                } else if (tempDbHeld("repair")) {
                    ::close(fd);
                    return AbandonOpen(handle, DK_IO_ERROR);
                } else {
                    const bool keyFileThere = ::access(keyFile.c_str(), F_OK) == 0;
                    NoteMaintenance(keyFileThere ? "the key file could not be read" : "the key file is missing");
                    repairNotes = FMaintenance.Notes.size();
                    TDKDbHandle h = handle;
                    rc = InternalDbRebuild(h, FDbTyp, (base + ".Y" + letter).c_str(), (base + ".Y" + letter + "0").c_str(),
                                           true, fd);
                    ::close(fd);
                    if (rc == 0) {
                        data.SetnDbHandle(handle = h);
                        repaired = keyFileThere ? kKeyFileUnreadableRebuilt : kKeyFileMissingRebuilt;
                    }
                }
            }
        }
    }
    if (rc != 0) return rc;

    data.SetDBHeaderVersion(iDK_DbFormatVersion(handle));
    data.SetReadDbVersion(iDK_GetDbVersion(handle));
    data.SetDateOfCreation(iDK_GetCreateDate(handle));
    if (repaired) {
        // What the repair said (records it left out, the old data file it kept) follows what it did.
        std::vector<std::string> said(FMaintenance.Notes.begin() + static_cast<std::ptrdiff_t>(
                                                                     std::min(repairNotes, FMaintenance.Notes.size())),
                                      FMaintenance.Notes.end());
        FMaintenance = {};
        FMaintenance.Version = data.ReadDbVersion();
        FMaintenance.KeyFileRebuilt = repaired != kOpenRepairedInterruptedWrite;
        FMaintenance.Replaced = true;
        FMaintenance.Notes.push_back(repaired);
        FMaintenance.Notes.insert(FMaintenance.Notes.end(), said.begin(), said.end());
        if (StdDbEnvironment.OpenRepaired) StdDbEnvironment.OpenRepaired(*this);
    }
    if (data.ControlList().Open()) {
        uint16_t lockId = data.GetuDbLockID();
        // Every open its own lock id: a shared one would let no record lock keep out another process.
        rc = iDK_GetLockId(handle, 0, false, lockId);
        if (rc == 0)
            data.SetuDbLockID(lockId);
        else
            data.ControlList().Close();
    } else {
        ModulMessageDlg(data.ControlList().LastError(), 0, "E");
        rc = DK_HEADER_NOT_WRITTEN;
    }
    if (rc != 0) return AbandonOpen(handle, rc);
    if (On(StdDbEnvironment.DoUserLockList))
        data.ControlList().AddLockUser(FStandardUserLocking ? "Standard User" : CurrentUserName());
    return 0;
}

std::string DbCreateFailure(int status) {
    std::string file;
    if (const int error = iDK_DbCreateFailure(file); error != 0)
        return file + ": " + std::generic_category().message(error);
    return std::to_string(status) + " " + TDBErrorTranslate().GetErrorString(status);
}

int TStdDb::TryDbOpen(TStdTB* table) {
    AcquireDbData();
    FDbData->ControlList().SetDBTyp(FDbTyp);
    int rc = 0;
    if (FDbData->GetnDbHandle() == -1 || FDbData->GetuDbLockID() == kNoLockId) {
        rc = OpenFile();
        if (rc == kOpenAbandoned) return rc;
        if (rc == 0) {
            RegisterTable(table);
            if (IsPrivateFolder()) {
                const int d = LockDb(false);
                FExclusiveDenied = d != 0;
                if (FDbData) FDbData->SetDbExclusiveOpen(d == 0);
            }
        }
    }
    if (FDbData && FDbData->GetnDbHandle() != -1) {
        if (StdDbEnvironment.AddDatabase) StdDbEnvironment.AddDatabase(*this);
        AddToTableList(table);
    }
    if (rc != 0) iError = rc;
    return rc;
}

bool TStdDb::DbOpen(TStdTB* table) {
    if (const int rc = TryDbOpen(table); rc != 0 && rc != kOpenAbandoned) {
        // Neither open, nor create, nor a rebuild of the key file: nothing can go on. What the
        // create or repair met follows the status.
        const std::string product = gProductInfo ? gProductInfo->OemName() : ProgramModulName;
        std::string text = product + " V " + ProgramVersion.ToString() + "\r\n\r\n" + cLoadStr(kStdDbOpenFailedTextId) +
                           "\r\n" + BaseName() + "\r\n" + std::to_string(rc) + " " +
                           TDBErrorTranslate().GetErrorString(rc);
        for (const std::string& note : FMaintenance.Notes) text.append("\r\n").append(note);
        ModulMessageDlg(text, 0, "E");
        FatalExit("DbOpen", text);
    }
    return FDbData && FDbData->GetnDbHandle() != -1;
}

int TStdDb::DbClose(bool force) {
    if (!FDbData) return 0;
    TStdDbDatas& datas = GetStdDbDatas();
    if (!datas.Contains(FDbData)) {
        FDbData = nullptr;
        return 0;
    }
    TStdDbData* data = FDbData;
    data->Release();
    while (force && data->GetnRefCount() > 0) data->Release();
    if (!data->GetbFlushed()) data->Flush();
    int result = 0;
    bool freed = false;
    if (force || (data->GetnRefCount() == 0 && data->GetnDbLockCount() <= 1)) {
        const int handle = data->GetnDbHandle();
        if (data->GetuDbLockID() != kNoLockId) {
            while (data->GetnDbLockCount() > 0)
                if (data->UnLockDB() != 0) break;  // reported by UnLockDB; the lock id goes all the same
            data->SetnDbLockCount(0);
            data->SetbFlushed(false);
            UnlockAllOfType(data->GetuDbLockID(), handle);
            iDK_ReleaseLockId(handle, data->GetuDbLockID());
            data->SetuDbLockID(kNoLockId);
        }
        if (handle != -1) {
            data->ControlList().Close();
            result = CloseDatabaseFile(handle);
            if (result == 0) {
                data->SetnDbHandle(-1);
                if (FForceRegistry) FTables.fill(nullptr);
            }
        }
        for (const TStdDbTableEntry& e : data->GetTables()) {
            try {
                if (e.Table) e.Table->SetRefValueChanged(false);
            } catch (Exception& ex) {
                HandleException(ex, "std_db(2463)");
            }
        }
        DetachObserver();
        FDbData = nullptr;
        datas.FreeDBdata(data);
        freed = true;
    }
    if (!freed) DisconnectDBData();
    datas.ReleaseEmpty();
    FDbData = nullptr;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Log wrappers of the check runs (the runs themselves: std_db_rebuild.cpp).

namespace {

// The caller's list is the log for the life of the object, and let go also when a run raises: the
// caller may free it once the call is over.
class TCallersLog {
public:
    TCallersLog(TStrings*& log, TStrings* list) : FLog(log) { FLog = list; }
    ~TCallersLog() { FLog = nullptr; }
    TCallersLog(const TCallersLog&) = delete;
    TCallersLog& operator=(const TCallersLog&) = delete;

private:
    TStrings*& FLog;
};

}  // namespace

int TStdDb::CheckDBEx(TStrings* list) {
    const TCallersLog log(FLog, list);
    return CheckDB();
}
int TStdDb::WaeCheckDBEx(TStrings* list) {
    const TCallersLog log(FLog, list);
    return WaeCheckDB();
}
bool VariableNameConversionMode() { return ParamStr(1) == "PROZENT"; }

bool TStdDb::fIO_VRecCheck(void* record) {
    auto view = record ? CoCreateRcrdVersion::Create(record, GetDbHeaderVersion()) : nullptr;
    const auto* info = view ? view->GetInfo() : nullptr;
    if (!info) return false;
    const int32_t version = info->Version;
    AddLogLine(Format("Version alt: %d Version neu: %d", {version, kCurrentDbVersion}), false);
    if (VariableNameConversionMode()) return false;
    return version >= kCurrentDbVersion;
}

// ---------------------------------------------------------------------------------------------
// Caches and change detection

int TStdDb::InvalidateCache(int dbHandle) {
    const int rc = CacheInvalidate(dbHandle, false);
    if (FDbData) FDbData->GetRecordCache()->Clear();
    return rc;
}

bool TStdDb::TableChanged(TStdTB* table) {
    if (!table || !FDbData) return false;
    // While this process holds the database lock nobody else writes the database, and the caches
    // were brought in line with the file when the lock was taken: the control file need not be
    // read (a change it shows now is seen after the lock).
    if (FDbData->GetnDbLockCount() > 0) return false;
    // Every table of the database shares the key file: a write to any of them may have moved the
    // nodes this one's keys are read through. The change log, which costs no file read, also names
    // writers that raised no counter (stopped before they could) and writes hidden by counters set
    // back.
    bool changed = false;
    if (On(StdDbEnvironment.DoTableStampList) &&
        (GetDBPathTyp()->GetKey() != 'O' || IsMultiUserProjectPath(GetDbPath()))) {
        const TControlStream::TLook look = FDbData->LookAt(table);
        changed = look.Database || look.Table;
        // The look took the table's change in, so IsChanged no longer reports it: the table's
        // values that refer to other rows may be stale now.
        if (look.Table) table->SetRefValueChanged(true);
    }
    return DK_KeyFileWrittenByOthers(GetDbHandle()) || changed;
}

template <class F>
int TStdDb::WithRetry(F worker) {
    int rc = worker();
    if (rc == DK_DAMAGED) {
        InvalidateCache(GetDbHandle());
        rc = worker();
    }
    return rc;
}

bool TStdDb::Navigate(TStdTB* table, bool refresh, const std::function<int()>& worker) {
    if (!table) {
        iError = -1;
        return false;
    }
    if (!DbOpen(table)) return false;
    // A step of a walk looks only at the change log, which costs no file read: what others wrote
    // meanwhile is dropped before the step reads the nodes around its place.
    if (refresh ? TableChanged(table) : FDbData && FDbData->GetnDbLockCount() == 0 &&
                                            DK_KeyFileWrittenByOthers(GetDbHandle()))
        InvalidateCache(GetDbHandle());
    iError = WithRetry(worker);
    return iError == 0;
}

// ---------------------------------------------------------------------------------------------
// Keys

t_paIndexes TStdDb::NewIndexes() {
    auto indexes = std::make_unique<t_Indexes>();
    const int count = std::max(0, cDbIndexCount - '0');
    indexes->Keys.resize(static_cast<size_t>(count));
    indexes->Entries.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Dbt_Key& key = indexes->Keys[static_cast<size_t>(i)];
        key.lRecPos = 0;
        std::memset(key.achKey, 0, sizeof key.achKey);
        indexes->Entries[static_cast<size_t>(i)] = {-1, &key};
    }
    return indexes;
}

void TStdDb::KeyFromText(TStdTB& table, const std::string& text, Dbt_Key& key) {
    std::memset(key.achKey, KeyFiller, sizeof key.achKey);
    key.lRecPos = 0;
    key.achKey[0] = table.GetTbTyp();
    key.achKey[1] = table.GetFilterIndex();
    std::memcpy(key.achKey + 2, text.data(), std::min<size_t>(text.size(), sizeof key.achKey - 2));
    CutKey(key, KeyWidth(nDBMaxIndexSize));
}

namespace {
// How BuildIndexKey builds the key a search of `search` looks for.
TIndexKeyForm FormFor(TKeySearch search) {
    return search == TKeySearch::Wildcard ? TIndexKeyForm::Search : TIndexKeyForm::Stored;
}
}  // namespace

int TStdDb::MatchIndexKey(int handle, TStdTB& table, char index, Dbt_Key& key, int32_t& pos) {
    const TKeySearch search = table.GetKeySearch();
    if (int rc = BuildIndexKey(table, table.GetTbTyp(), index, key, FormFor(search)); rc != 0) return rc;
    const int width = KeyWidth(nDBMaxIndexSize);
    CutKey(key, width);
    // The kernel's first match takes the key's bytes up to its last that is not #4 as they stand.
    return search == TKeySearch::Exact ? FindStoredKey(handle, key, width, pos) : iDK_KeyFirstMatch(handle, key.achKey, pos);
}

int TStdDb::FindFilterKey(TStdTB& table, Dbt_Key& key, bool first, int32_t& pos) {
    // An exact key is its one row's: the last match is the first.
    if (first || table.GetKeySearch() == TKeySearch::Exact) {
        const int rc = MatchIndexKey(GetDbHandle(), table, table.GetFilterIndex(), key, pos);
        return rc == DK_KEY_NOT_FOUND ? DK_NO_RECORD_FOUND : rc;
    }
    if (int rc = BuildIndexKey(table, table.GetTbTyp(), table.GetFilterIndex(), key, FormFor(table.GetKeySearch()));
        rc != 0)
        return rc;
    CutKey(key, KeyWidth(nDBMaxIndexSize));
    const int rc = iDK_KeyLastMatch(GetDbHandle(), key.achKey, pos);
    return rc == DK_KEY_NOT_FOUND ? DK_NO_RECORD_FOUND : rc;
}

int TStdDb::StepFilterKey(TStdTB& table, Dbt_Key& key, bool forward, int32_t& pos) {
    const char filterIndex = table.GetFilterIndex();
    // From the current row's key as it is stored: cut at a #4 inside it, the step would start before
    // the row and come back to it.
    if (int rc = BuildIndexKey(table, table.GetTbTyp(), filterIndex, key, TIndexKeyForm::Stored); rc != 0) return rc;
    pos = key.lRecPos;
    const int rc = forward ? iDK_KeyNext(GetDbHandle(), key.achKey, pos) : iDK_KeyPrev(GetDbHandle(), key.achKey, pos);
    if (rc != 0) return rc == DK_KEY_NOT_FOUND ? DK_NO_RECORD_FOUND : rc;
    // The range: the filter-index key of the filter record, built in the table's place.
    Dbt_Key filter;
    uint8_t* last = static_cast<uint8_t*>(table.GetDbLastRecord());
    void* current = table.GetDbRecord();
    const char savedLetter = static_cast<char>(last[4]);
    table.SetDbRecordPointer(last);
    const int built = BuildIndexKey(table, table.GetTbTyp(), filterIndex, filter);
    table.SetDbRecordPointer(current);
    last[4] = static_cast<uint8_t>(savedLetter);
    if (built != 0) return built;
    CutKey(filter, KeyWidth(nDBMaxIndexSize));
    return fDK_KeyMatches(filter.achKey, key.achKey) ? 0 : DK_NO_RECORD_FOUND;
}

int TStdDb::ReportKeys(TStdTB& table, const Dbt_Key& found, int32_t pos) {
    const int width = KeyWidth(nDBMaxIndexSize);
    const char filterIndex = table.GetFilterIndex();
    std::string stored = StoredKeyText(found.achKey, width, table.GetLenIndex(filterIndex));
    size_t keyLength = 0;
    const std::string filterKey = FoundFilterText(stored, keyLength);
    table.SetFoundFilterKey(filterKey, keyLength);
    table.SetUniqueResultKey(table.HandOutKey(filterIndex, std::move(stored)));
    table.SetLastRecPos(pos);
    const char unique = table.GetUniqueIndex();
    if (unique == filterIndex || unique < '1' || unique > table.GetMaxIndex()) return 0;
    DbTachKey pattern;
    std::memset(pattern, KeyFiller, sizeof pattern);
    pattern[0] = table.GetTbTyp();
    pattern[1] = unique;
    if (width < kKeyTextSize) pattern[width] = '\0';
    DbTachKey other;
    std::memset(other, 0, sizeof other);
    const int rc = iDK_KeyMatchEx(GetDbHandle(), pattern, 2, pos, other);
    if (rc == DK_KEY_NOT_FOUND || (rc == 0 && other[0] == '\0')) return DK_NO_RECORD_FOUND;
    if (rc != 0) return rc;
    table.SetUniqueResultKey(table.HandOutKey(unique, StoredKeyText(other, width, table.GetLenIndex(unique))));
    return 0;
}

int TStdDb::CompleteIndexKeys(TStdTB* table, t_paIndexes& indexes) {
    if (!table || !indexes) return -1;
    const char filterIndex = table->GetFilterIndex();
    const t_Index* filter = indexes->At(filterIndex);
    const int32_t pos = filter ? filter->pKey->lRecPos : 0;
    int result = 0;
    for (char index = '1'; index <= table->GetMaxIndex(); ++index) {
        t_Index* entry = indexes->At(index);
        if (!entry) break;
        if (index == filterIndex) {
            entry->iLength = static_cast<int16_t>(strnlen(entry->pKey->achKey, sizeof entry->pKey->achKey));
            continue;
        }
        if (entry->iLength != 0) continue;
        if (int rc = BuildIndexKey(*table, table->GetTbTyp(), index, *entry->pKey); rc != 0) {
            result = rc;
            continue;
        }
        std::memset(entry->pKey->achKey + 2, KeyFiller, sizeof entry->pKey->achKey - 2);
        CutKey(*entry->pKey, KeyWidth(nDBMaxIndexSize));
        entry->pKey->lRecPos = pos;
        DbTachKey found;
        std::memset(found, 0, sizeof found);
        const int rc = iDK_KeyMatchEx(GetDbHandle(), entry->pKey->achKey, 2, pos, found);
        if (rc == DK_KEY_NOT_FOUND || (rc == 0 && found[0] == '\0')) return DK_NO_RECORD_FOUND;
        if (rc != 0) return rc;
        std::memcpy(entry->pKey->achKey, found, sizeof found);
        entry->iLength = static_cast<int16_t>(strnlen(found, sizeof found));
    }
    return result;
}

int TStdDb::iIO_KeysInsert(int dbHandle, TStdTB* table, int32_t recPos) {
    if (!table) return -1;
    t_paIndexes keys = NewRecordIndexes(*this);
    if (int rc = BuildRecordKeys(*table, keys); rc != 0) return iError = rc;
    // A key that cannot be written takes the keys written before it out again.
    return iError = InsertRecordKeys(dbHandle, *keys, recPos);
}

int TStdDb::iIO_KeysDelete(int dbHandle, TStdTB* table, int32_t recPos) {
    if (!table) return -1;
    return iError = DeleteRecordKeys(dbHandle, *table, recPos);
}

namespace {
// The table of the record's letter with the record copied into its current buffer.
TStdTB* TableOfRecord(TStdDb& db, void* record) {
    TStdTB* table = record ? db.ResolveTable(record) : nullptr;
    if (table && table != record) table->SetDbRecord(record);
    return table;
}
}  // namespace

int TStdDb::iIO_KeysInsert(int dbHandle, void* record, int32_t recPos) {
    TStdTB* table = TableOfRecord(*this, record);
    return table ? iIO_KeysInsert(dbHandle, table, recPos) : -1;
}

int TStdDb::iIO_KeysDelete(int dbHandle, void* record, int32_t recPos) {
    TStdTB* table = TableOfRecord(*this, record);
    return table ? iIO_KeysDelete(dbHandle, table, recPos) : -1;
}

// ---------------------------------------------------------------------------------------------
// Record reads and navigation

namespace {
// The record at `pos` into the table from the record cache, as a read from the file leaves it.
void TakeCachedRecord(TStdTB& table, const TRecordCacheItem& item, int32_t pos) {
    const int32_t size = item.Size();
    if (table.GetIsVarRec()) table.SetTbVarRecLen(size);
    table.SetTbPhysRecLen(size);
    std::memcpy(table.GetDbRecord(), item.Bytes(), std::min<size_t>(static_cast<size_t>(size), table.CurrentBufferSize()));
    std::memcpy(table.GetDbRecord(), &pos, sizeof pos);
    table.SetLastRecPos(pos);
}
}  // namespace

TTableRecordCacheItem* TStdDb::CachedRecords(int dbHandle, char tableType) {
    // A record is held once: where the kernel keeps the data file's pages, they hold it.
    if (!UseRecordCache() || !FDbData || DataPagesKept(dbHandle)) return nullptr;
    return FDbData->RecordCache().Table(tableType);
}

int TStdDb::ReadRecord(int dbHandle, char tableType, TStdTB& table, int32_t pos) {
    TTableRecordCacheItem* records = CachedRecords(dbHandle, tableType);
    const TRecordCacheItem* item = records ? records->Find(pos) : nullptr;
    if (item && item->Size() > 0) {
        TakeCachedRecord(table, *item, pos);
    } else {
        if (int rc = iIO_RecordReadNew(dbHandle, table, pos); rc != 0) return rc;
        // The read may have changed the cache (a host's hook while an error is shown): the table is
        // looked up again.
        if (records && FDbData && (records = FDbData->RecordCache().Table(tableType)))
            records->Store(pos, table.GetDbRecord(), table.GetTbPhysRecLen());
    }
    if (!table.ValidateRecordAfterRead(table.GetDbRecord())) throw Exception("Data validation failed");
    return 0;
}

int TStdDb::ReadStoredRecord(int dbHandle, TStdTB& stored, int32_t pos) {
    // Under the database lock the record cache holds only what this process read since it took
    // the lock (taking it emptied the cache) and its writes did not cover since, and nobody else
    // writes meanwhile: a record cached there is the stored one.
    TTableRecordCacheItem* records = GetLocked() > 0 ? CachedRecords(dbHandle, stored.GetTbTyp()) : nullptr;
    const TRecordCacheItem* item = records ? records->Find(pos) : nullptr;
    if (!item || item->Size() <= 0) return iIO_RecordReadNew(dbHandle, stored, pos);
    TakeCachedRecord(stored, *item, pos);
    return 0;
}

int TStdDb::ReadFirstLastRec(TStdTB* table, bool first) {
    if (!table) return -1;
    Dbt_Key key;
    int32_t pos = 0;
    if (int rc = FindFilterKey(*table, key, first, pos); rc != 0) return rc;
    return ReadRecord(GetDbHandle(), table->GetTbTyp(), *table, pos);
}

// A walk reads records in key order, scattered over the record cache or the kernel's data pages:
// while this step's record is read, the records of the steps after the next are brought in, from
// the positions the key step noted beside this step's key.
void TStdDb::ReadAhead(TStdTB& table, const Dbt_Key& found, int32_t pos, bool forward) {
    constexpr int kStepsAhead = 3;  // a place and then its item, each a step ahead of its read
    const int handle = GetDbHandle();
    TTableRecordCacheItem* records = CachedRecords(handle, table.GetTbTyp());
    if (!records && !DataPagesKept(handle)) return;
    int32_t ahead[kStepsAhead];
    const int count = DK_KeyAhead(handle, found.achKey, pos, forward, ahead, kStepsAhead);
    if (records)
        records->Prefetch(ahead, count, table.GetTbPhysRecLen());
    else if (count > 0)
        PrefetchDataPages(handle, ahead[count - 1], table.GetTbPhysRecLen());  // the page index is at hand
}

int TStdDb::ReadNextPrevRec(TStdTB* table, bool forward) {
    if (!table) return -1;
    Dbt_Key key;
    int32_t pos = 0;
    if (int rc = StepFilterKey(*table, key, forward, pos); rc != 0) return rc;
    ReadAhead(*table, key, pos, forward);
    return ReadRecord(GetDbHandle(), table->GetTbTyp(), *table, pos);
}

int TStdDb::ReadFirstLastKey(TStdTB* table, bool first) {
    if (!table) return -1;
    table->SetUniqueResultKey({});
    Dbt_Key key;
    int32_t pos = 0;
    if (int rc = FindFilterKey(*table, key, first, pos); rc != 0) return rc;
    return ReportKeys(*table, key, pos);
}

int TStdDb::ReadNextPrevKey(TStdTB* table, bool forward) {
    if (!table) return -1;
    table->SetUniqueResultKey({});
    Dbt_Key key;
    int32_t pos = 0;
    if (int rc = StepFilterKey(*table, key, forward, pos); rc != 0) return rc;
    return ReportKeys(*table, key, pos);
}

bool TStdDb::GetFirstRec(TStdTB* table) {
    return Navigate(table, true, [&] { return ReadFirstLastRec(table, true); });
}
bool TStdDb::GetLastRec(TStdTB* table) {
    return Navigate(table, true, [&] { return ReadFirstLastRec(table, false); });
}
bool TStdDb::GetNextRec(TStdTB* table) {
    return Navigate(table, false, [&] { return ReadNextPrevRec(table, true); });
}
bool TStdDb::GetPreviousRec(TStdTB* table) {
    return Navigate(table, false, [&] { return ReadNextPrevRec(table, false); });
}
bool TStdDb::GetLastKey(TStdTB* table) {
    return Navigate(table, true, [&] { return ReadFirstLastKey(table, false); });
}
bool TStdDb::GetNextKey(TStdTB* table) {
    return Navigate(table, false, [&] { return ReadNextPrevKey(table, true); });
}
bool TStdDb::GetPreviousKey(TStdTB* table) {
    return Navigate(table, false, [&] { return ReadNextPrevKey(table, false); });
}
bool TStdDb::GetRec(TStdTB* table) {
    return Navigate(table, false, [&] { return ReadFirstLastKey(table, true); });
}

bool TStdDb::GetFirstKey(TStdTB* table) {
    if (!table) {
        iError = -1;
        return false;
    }
    if (!DbOpen(table)) return false;
    // The shared lock keeps a writer off the key while it is read, as far as it can be had at
    // once; the key is read whether the lock was granted or not, and a granted lock given back.
    std::shared_ptr<IWaitingForLock> noWait = CreateSilentWaitingForLockHandler();
    noWait->SetTimeout(0);
    const bool locked = LockRecord(table, false, noWait) == 0;
    bool found = false;
    try {
        found = Navigate(table, true, [&] { return ReadFirstLastKey(table, true); });
    } catch (...) {
        if (locked) UnLock(table);
        throw;
    }
    const int error = iError;
    if (locked) UnLock(table);
    iError = error;
    return found;
}

int TStdDb::ReReadRecord(TStdTB* table) {
    if (!table) return iError = -1;
    TStdTBPtr copy = Scratch(*table);
    if (int rc = ReadRecord(GetDbHandle(), table->GetTbTyp(), *copy, table->GetLastRecPos()); rc != 0)
        return iError = rc;
    const int length = copy->GetTbPhysRecLen();
    table->SetTbPhysRecLen(length);
    if (table->GetTbVarRecLen() < length) table->SetTbVarRecLen(length);
    std::memcpy(table->GetDbRecord(), copy->GetDbRecord(),
                std::min<size_t>(static_cast<size_t>(length), table->CurrentBufferSize()));
    table->SetLastRecPos(copy->GetLastRecPos());
    return 0;
}

bool TStdDb::GetRecAbsolute(TStdTB* table) {
    if (!table || !DbOpen(table)) return false;
    CacheInvalidate(GetDbHandle(), false);
    iError = ReReadRecord(table);
    return iError == 0;
}

bool TStdDb::KeyMatch(TStdTB* table) {
    if (!table || !DbOpen(table)) return false;
    Dbt_Key key;
    int32_t pos = 0;
    iError = MatchIndexKey(GetDbHandle(), *table, table->GetFilterIndex(), key, pos);
    if (iError != 0 && iError != DK_KEY_NOT_FOUND) throw CreateDbKernelException(iError, doKeyMatch);
    return iError == 0;
}

// ---------------------------------------------------------------------------------------------
// Record writes

struct TStdDb::WriteLock {
    bool Taken = false;
    int Handle = -1;
    uint16_t LockId = kNoLockId;
    std::string Key;
};

int TStdDb::TakeWriteLock(TStdTB& table, WriteLock& lock) {
    if (GetLocked() != 0 || table.GetTbLocked()) return 0;
    lock.Handle = GetDbHandle();
    lock.LockId = FDbData->GetuDbLockID();
    lock.Key = BuildLockKeyText(table);
    std::shared_ptr<IWaitingForLock> handler = CreateWaitingForLockHandler();
    int rc = 0;
    for (int tries = 0;; ++tries) {
        rc = iDK_DbLock(lock.Handle, lock.LockId, lock.Key.c_str(), handler);
        if ((rc != kCacheFlushPending && rc != kCacheIoError) || tries >= kCacheRetryLimit) break;
        // The node cache asked for a flush: flush and ask again, so that 0 means the lock is held.
        iDK_DbFlush(lock.Handle);
    }
    handler->SendWaitingDone();
    if (rc == DK_RECORD_LOCKED) return kStatusAreaLocked;
    if (rc != 0 && rc != kKeyDuplicate) return rc;
    lock.Taken = true;
    return 0;
}

int TStdDb::ReleaseWriteLock(WriteLock& lock, bool changed, char table) {
    // Counted before the lock goes, so that the next process to take it sees the bump.
    if (changed) FDbData->TableWritten(FDbTyp, table);
    if (!lock.Taken) return 0;
    lock.Taken = false;
    // A failed flush is told and answered, whatever a try again says; only a write that reached
    // the files whole clears the mark, an unflushed one is repaired.
    const int flushed = changed ? FDbData->Flush() : 0;
    if (flushed != 0) FDbData->KeepWriteMark();
    FDbData->EndWrites();
    const int unlocked = iDK_DbUnlock(lock.Handle, lock.LockId, lock.Key.c_str());
    return flushed != 0 ? flushed : unlocked;
}

int TStdDb::RemoveRecord(int handle, TStdTB& stored, int32_t pos) {
    FDbData->GetRecordCache()->DeleteRecordCacheItem(stored.GetTbTyp(), pos);
    return iIO_RecordRemove(handle, stored, pos);
}

int TStdDb::RemoveOtherCopies(int handle, TStdTB& table, const Dbt_Key& key, int32_t keep) {
    const int width = KeyWidth(nDBMaxIndexSize);
    // Only a copy that an unfinished write of another left goes: rows that share the key stay.
    const auto stays = [&](int32_t pos) { return pos == keep || !FDbData->CutWriteChanged(pos); };
    // Every copy found goes before the search starts again; a copy that does not go ends it.
    for (int32_t removed = -1;;) {
        Dbt_Key found = key;
        int32_t pos = 0;
        int rc = FindStoredKey(handle, found, width, pos);
        while (rc == 0 && stays(pos)) {
            rc = iDK_KeyNext(handle, found.achKey, pos);
            if (rc == 0 && std::memcmp(found.achKey, key.achKey, static_cast<size_t>(width)) != 0) rc = DK_KEY_NOT_FOUND;
        }
        if (rc == DK_KEY_NOT_FOUND) return 0;
        if (rc != 0) return rc;
        if (pos == removed) return DK_DAMAGED;
        TStdTBPtr copy = Scratch(table);
        if ((rc = ReadStoredRecord(handle, *copy, pos)) != 0) return rc;
        if ((rc = RemoveRecord(handle, *copy, pos)) != 0) return rc;
        removed = pos;
    }
}

namespace {
int Writable(int handle) {
    bool writable = false;
    if (int rc = iDK_DbWritable(handle, writable); rc != 0) return rc;
    return writable ? 0 : kStdDbReadOnly;
}
}  // namespace

int TStdDb::UpdateRecordInternal(int handle, TStdTB& table, uint16_t) {
    if (int rc = Writable(handle); rc != 0) return rc;
    WriteLock lock;
    if (int rc = TakeWriteLock(table, lock); rc != 0) return rc;
    bool changed = false;
    int rc = 0;
    try {
        Dbt_Key key;
        int32_t pos = 0;
        rc = MatchIndexKey(handle, table, '1', key, pos);
        if (rc == DK_KEY_NOT_FOUND) rc = kStdDbRecordMissing;
        std::optional<TStoredRowTable> lent;
        if (rc == 0) rc = ReadStoredRecord(handle, *lent.emplace(table), pos);
        TStdTB* stored = lent ? &**lent : nullptr;
        Dbt_Key own{};
        if (rc == 0) {
            rc = BuildIndexKey(*stored, stored->GetTbTyp(), '1', own, TIndexKeyForm::Stored);
            CutKey(own, KeyWidth(nDBMaxIndexSize));
        }
        if (rc == 0 && stored->GetTbPhysRecLen() == table.GetTbRecLen()) {
            try {
                FDbData->BeginWrite();
                changed = true;
                rc = iIO_RecordUpdate(handle, *stored, table, pos);
            } catch (EDbKernelConcurrencyException&) {
                changed = false;  // the kernel refuses a concurrent change before it writes anything
                FDbData->GetRecordCache()->DeleteRecordCacheItem(table.GetTbTyp(), pos);
                throw;
            }
            if (rc == 0) std::memcpy(table.GetDbRecord(), &pos, sizeof pos);
            if (rc == 0 && FDbData->WriteLeftUnfinished()) rc = RemoveOtherCopies(handle, table, own, pos);
        } else if (rc == 0 && (rc = IndexOneKeyHeld(handle, table, pos)) == 0) {
            // A new length moves the record: the new one is written first, so that a failure
            // leaves the stored one as it was. Its key may name no other row.
            int32_t newPos = 0;
            FDbData->BeginWrite();
            changed = true;
            // The old block is entered before the new copy is written: a stop anywhere in the move
            // leaves both copies in the journal of the writes in flight.
            DK_BlockInFlight(handle, pos);
            rc = iIO_RecordInsert(handle, table, newPos);
            if (rc == 0) {
                rc = RemoveRecord(handle, *stored, pos);
                std::memcpy(table.GetDbRecord(), &newPos, sizeof newPos);
                if (rc == 0) {
                    table.SetLastRecPos(newPos);
                    // A copy a cut write left under the row's key goes too.
                    if (FDbData->WriteLeftUnfinished()) rc = RemoveOtherCopies(handle, table, own, newPos);
                } else if (rc == kIoKeysRestored) {
                    // The old copy stands whole with its keys: the new one goes again.
                    iIO_RecordRemove(handle, table, newPos);
                }
                // Otherwise the old copy lost its keys: the new one, whole with its keys, stands
                // for the row, and the old block is left to the repair.
            }
        }
    } catch (...) {
        if (changed) FDbData->KeepWriteMark();
        ReleaseWriteLock(lock, changed, table.GetTbTyp());
        throw;
    }
    // A failed write, and what undid it, may have left the files half done: the repair decides.
    if (changed && rc != 0) FDbData->KeepWriteMark();
    const int released = ReleaseWriteLock(lock, changed, table.GetTbTyp());
    FFailedWriteChanged = changed && (rc != 0 || released != 0);
    return rc != 0 ? rc : released;
}

int TStdDb::InsertRecordInternal(int handle, TStdTB& table, uint16_t) {
    if (int rc = Writable(handle); rc != 0) return rc;
    WriteLock lock;
    if (int rc = TakeWriteLock(table, lock); rc != 0) return rc;
    // A key names one row: a record under an index-'1' key that another holds is not written.
    if (int rc = IndexOneKeyHeld(handle, table, kNoRecPos); rc != 0) {
        ReleaseWriteLock(lock, false, table.GetTbTyp());
        return rc;
    }
    int32_t pos = 0;
    int rc = 0;
    try {
        FDbData->BeginWrite();
        rc = iIO_RecordInsert(handle, table, pos);
        // Taking a failed insert out again writes as well: what it left is repaired.
        if (rc != 0) FDbData->KeepWriteMark();
    } catch (...) {
        FDbData->KeepWriteMark();
        ReleaseWriteLock(lock, true, table.GetTbTyp());
        throw;
    }
    if (rc == 0) {
        std::memcpy(table.GetDbRecord(), &pos, sizeof pos);
        table.SetLastRecPos(pos);
    }
    const int released = ReleaseWriteLock(lock, true, table.GetTbTyp());
    FFailedWriteChanged = rc != 0 || released != 0;
    return rc != 0 ? rc : released;
}

int TStdDb::InsertThroughRecordHook(int handle, TStdTB& table) {
    WriteLock lock;
    if (int rc = TakeWriteLock(table, lock); rc != 0) return rc;
    // Tested and written under one lock: no other process stores the key in between.
    int rc = 0;
    try {
        rc = IndexOneKeyHeld(handle, table, kNoRecPos);
        if (rc == 0) rc = CallRecordHook(handle, FDbData->GetuDbLockID(), table.GetTbTyp(), &table);
    } catch (...) {
        ReleaseWriteLock(lock, false, table.GetTbTyp());
        throw;
    }
    const int released = ReleaseWriteLock(lock, rc == 0, table.GetTbTyp());
    return rc != 0 ? rc : released;
}

int TStdDb::DeleteRecordInternal(int handle, TStdTB& table, uint16_t) {
    if (int rc = Writable(handle); rc != 0) return rc;
    WriteLock lock;
    if (int rc = TakeWriteLock(table, lock); rc != 0) return rc;
    bool changed = false;
    int rc = 0;
    try {
        Dbt_Key key;
        int32_t pos = 0;
        rc = MatchIndexKey(handle, table, '1', key, pos);
        if (rc == DK_KEY_NOT_FOUND) rc = kStdDbRecordMissing;
        if (rc == 0 && table.GetDataNotification()) {
            // Told before the record goes: the key without its letters, trimmed of its filler.
            std::string text(key.achKey + 2, static_cast<size_t>(KeyWidth(nDBMaxIndexSize) - 2));
            while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
            TDataChangedMessage notice;
            notice.Record = {ctDeleteRec, GetDbPath(), FDbTyp, table.GetTbTyp(), '1', text, 0};
            TMessageManager::DefaultManager().SendMessage(this, notice);
        }
        TStdTBPtr stored;
        if (rc == 0) {
            stored = Scratch(table);
            rc = ReadStoredRecord(handle, *stored, pos);
        }
        if (rc == 0) {
            if (UndoHooks.Push && UndoHooks.IsRecording && UndoHooks.IsRecording()) {
                const auto* bytes = static_cast<const uint8_t*>(stored->GetDbRecord());
                const auto n = static_cast<size_t>(std::max(0, stored->GetTbPhysRecLen()));
                UndoHooks.Push({kUndoDelete, GetDbPath() + FDbFile, FDbTyp, table.GetTbTyp(), table.GetTbStaticRecLen(),
                                {}, std::vector<uint8_t>(bytes, bytes + n)});
            }
            Dbt_Key own{};
            rc = BuildIndexKey(*stored, stored->GetTbTyp(), '1', own, TIndexKeyForm::Stored);
            CutKey(own, KeyWidth(nDBMaxIndexSize));
            if (rc == 0) {
                FDbData->BeginWrite();
                changed = true;
                rc = RemoveRecord(handle, *stored, pos);
            }
            if (rc == 0 && FDbData->WriteLeftUnfinished()) rc = RemoveOtherCopies(handle, table, own, -1);
        }
    } catch (...) {
        if (changed) FDbData->KeepWriteMark();
        ReleaseWriteLock(lock, changed, table.GetTbTyp());
        throw;
    }
    // A failed write, and what undid it, may have left the files half done: the repair decides.
    if (changed && rc != 0) FDbData->KeepWriteMark();
    const int released = ReleaseWriteLock(lock, changed, table.GetTbTyp());
    FFailedWriteChanged = changed && (rc != 0 || released != 0);
    return rc != 0 ? rc : released;
}

void TStdDb::AfterWrite(TStdTB& table, bool counted) {
    // Under this process's database lock nobody else writes: the record cache keeps what it holds,
    // and the kernel's writes made it forget what they covered (DataFileWriteHook).
    if (FDbData->GetnDbLockCount() > 0)
        CacheInvalidate(GetDbHandle(), false);
    else
        InvalidateCache(GetDbHandle());
    if (!counted) FDbData->TableWritten(FDbTyp, table.GetTbTyp());
}

bool TStdDb::UpDateRec(TStdTB* table) {
    FFailedWriteChanged = false;
    if (!table || !DbOpen(table)) return false;
    // The stored row is found by that key: a wildcard in it would take another row for it.
    if ((iError = RowKeyRefusal(*table)) != 0) return false;
    iError = UpdateRecordInternal(GetDbHandle(), *table, FDbData->GetuDbLockID());
    if (iError == 0) AfterWrite(*table, true);
    return iError == 0;
}

bool TStdDb::InsertRec(TStdTB* table) {
    FFailedWriteChanged = false;
    if (!table || !DbOpen(table)) return false;
    // A row under a key in which a field's character is the wildcard would be read by no key.
    if ((iError = RowKeyRefusal(*table)) != 0) return false;
    // A type without a record hook of its own writes the record with its keys.
    if (GetDatabaseType(FDbTyp).RecordHookKind == 0)
        iError = InsertRecordInternal(GetDbHandle(), *table, FDbData->GetuDbLockID());
    else
        iError = InsertThroughRecordHook(GetDbHandle(), *table);
    if (iError == 0) AfterWrite(*table, true);
    return iError == 0;
}

bool TStdDb::DeleteRec(TStdTB* table) {
    FFailedWriteChanged = false;
    if (!table || !DbOpen(table)) return false;
    // The row to delete is found by that key: a wildcard in it would take another row for it.
    if (RowKeyHoldsWildcard(*table)) {
        iError = kIoKeyHoldsWildcard;
        return false;
    }
    iError = DeleteRecordInternal(GetDbHandle(), *table, FDbData->GetuDbLockID());
    if (iError == 0) AfterWrite(*table, true);
    return iError == 0;
}

// ---------------------------------------------------------------------------------------------
// Locks

int TStdDb::LockDb(bool doMessage) {
    iError = 0;
    const bool guard = !bInLockDB;
    if (guard) {
        bInLockDB = true;
        const bool open = DbOpen(nullptr);
        if (!open) {
            bInLockDB = false;
            return kStdDbNotOpened;
        }
    }
    const int rc = FDbData ? FDbData->LockDB(doMessage) : kStdDbNotOpened;
    if (guard) bInLockDB = false;
    return iError = rc;
}

int TStdDb::UnLockDb() {
    iError = 0;
    const bool guard = !bInUnLockDB;
    if (guard) {
        bInUnLockDB = true;
        const bool open = DbOpen(nullptr);
        if (!open) {
            bInUnLockDB = false;
            return kStdDbNotOpened;
        }
    }
    int rc = FDbData ? FDbData->UnLockDB() : kStdDbNotOpened;
    // A release whose flush failed answers that failure: the writes may not be on the disk.
    if (rc == 0 && FDbData) rc = FDbData->UnlockFlushStatus();
    if (guard) bInUnLockDB = false;
    return iError = rc;
}

namespace {
// Sets a re-entry guard for one call and clears it on every way out.
class Guard {
public:
    explicit Guard(bool& flag) : FFlag(flag) { FFlag = true; }
    ~Guard() { FFlag = false; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    bool& FFlag;
};
}  // namespace

int TStdDb::LockRecord(TStdTB* table, bool exclusive) { return LockRecord(table, exclusive, nullptr); }

int TStdDb::LockRecord(TStdTB* table, bool exclusive, const std::shared_ptr<IWaitingForLock>& handler) {
    if (bInLockDB || !table) return -1;
    Guard guard(bInLockDB);
    if (!DbOpen(table)) return iError;
    const std::string key = BuildLockKeyText(*table);
    const int handle = GetDbHandle();
    for (int tries = 0;; ++tries) {
        iError = iDK_RecordLock(handle, FDbData->GetuDbLockID(), exclusive, key.c_str(),
                                handler ? handler : CreateWaitingForLockHandler());
        if (iError != kCacheIoError || tries >= kCacheRetryLimit) break;
        CacheInvalidate(handle + kLockFileSlotOffset, true);
    }
    return iError;
}

int TStdDb::UnLock(TStdTB* table) {
    if (bInUnLockDB || !table) return -1;
    Guard guard(bInUnLockDB);
    if (!DbOpen(table)) return -1;
    const int handle = GetDbHandle();
    CacheInvalidate(handle, false);
    const std::string key = BuildLockKeyText(*table);
    return iError = iDK_RecordUnlock(handle, FDbData->GetuDbLockID(), key.c_str());
}

bool TStdDb::OtherUserLocked() {
    if (!FDbData) AcquireDbData();
    const std::string me = CurrentUserName();
    for (const std::string& line : FDbData->ControlList().GetLockUser()) {
        const std::string name = GetDelimitedField(line, 2, '|');
        if (!name.empty() && name != "Standard User" && name != me) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Counts and the raw walk

int TStdDb::RecordCount(int dbHandle) { return iDK_RecordCount(dbHandle, '\0'); }

// 0 also when the count failed: Error tells (0 for a count that was made).
int TStdDb::GetRecordCount(TStdTB* table) {
    if (!table) return 0;
    if (!DbOpen(table)) {
        if (iError == 0) iError = DK_IO_ERROR;
        return 0;
    }
    std::string prefix(1, table->GetTbTyp());
    prefix += table->GetFilterIndex();
    prefix += table->GetCurrentFilterKey();
    if (const auto filler = prefix.find(KeyFiller); filler != std::string::npos) prefix.resize(filler);
    prefix.resize(std::min<size_t>(prefix.size(), kKeyTextSize));
    int32_t count = 0;
    iError = iDK_MatchesCount(GetDbHandle(), prefix.c_str(), static_cast<uint16_t>(prefix.size()), false, count);
    if (iError == DK_KEY_NOT_FOUND) iError = 0, count = 0;  // no key under the prefix
    return iError == 0 ? count : 0;
}

int TStdDb::CountIndexKeys(int dbHandle) {
    int total = 0;
    for (TStdTB* table : FTables) {
        if (!table) continue;
        const char prefix[2] = {table->GetTbTyp(), '1'};
        int32_t count = 0;
        // Once through the whole index: the walk leaves the database's node cache as it was.
        if (DK_MatchesCountOnce(dbHandle, prefix, 2, false, count) == 0) total += count;
    }
    return total;
}

int TStdDb::GetFirstRecord(int handle, void*& record, int& size) {
    iError = ::GetFirstRecord(FWalk, handle, record, size);
    return iError;
}
int TStdDb::GetNextRecord(int handle, void*& record, int& size) {
    iError = ::GetNextRecord(FWalk, handle, record, size);
    return iError;
}
int TStdDb::GetPureFirstRecord(intptr_t fileHandle, void*& record, int& size) {
    iError = ::GetPureFirstRecord(FWalk, static_cast<int>(fileHandle), record, size);
    return iError;
}
int TStdDb::GetPureNextRecord(intptr_t fileHandle, void*& record, int& size) {
    iError = ::GetPureNextRecord(FWalk, static_cast<int>(fileHandle), record, size);
    return iError;
}

// ---------------------------------------------------------------------------------------------
// Batches

namespace {
void* CopyOf(const void* record, size_t length) {
    void* block = std::malloc(std::max<size_t>(length, 1));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, record, length);
    return block;
}
}  // namespace

// The common start of the batch operations: the file open, pending writes flushed, for reads the
// caches refreshed. 0 to go on; else, with `stop`, the status to return: a database that could
// not be opened answers the open's status, never a batch that found nothing.
int TStdDb::BatchStart(TStdTB* table, bool read, bool& stop) {
    stop = true;
    if (!table) return iError = -1;
    if (!DbOpen(table)) return iError != 0 ? iError : iError = DK_IO_ERROR;
    if (FDbData->MustFlush()) {
        if (int rc = FDbData->Flush(); rc != 0) return iError = rc;
        FDbData->SetbFlushed(true);
    }
    if (read && TableChanged(table)) InvalidateCache(GetDbHandle());
    stop = false;
    return 0;
}

int TStdDb::FirstOfRange(TStdTB& table, Dbt_Key& key, DbTachKey& pattern, int32_t& pos) {
    if (int rc = BuildIndexKey(table, table.GetTbTyp(), table.GetFilterIndex(), key); rc != 0) return iError = rc;
    CutKey(key, KeyWidth(nDBMaxIndexSize));
    std::memcpy(pattern, key.achKey, sizeof pattern);
    iError = iDK_KeyFirstMatch(GetDbHandle(), key.achKey, pos);
    return iError == DK_KEY_NOT_FOUND ? DK_NO_RECORD_FOUND : iError;
}

bool TStdDb::NextInRange(Dbt_Key& key, const DbTachKey& pattern, int32_t& pos) {
    iError = iDK_KeyNext(GetDbHandle(), key.achKey, pos);
    if (iError == DK_KEY_NOT_FOUND) iError = 0;  // the last key of the file: the range ends
    return iError == 0 && fDK_KeyMatches(pattern, key.achKey);
}

int TStdDb::GetBatchRecords(TStdTB* table) {
    bool stop = false;
    if (int rc = BatchStart(table, true, stop); stop) return rc;
    TStdTBPtr scratch = Scratch(*table);
    Dbt_Key key;
    DbTachKey pattern;
    int32_t pos = 0;
    if (int rc = FirstOfRange(*table, key, pattern, pos); rc != 0) return rc;
    TPointerList* list = table->GetBatchList();
    do {
        // A read or a step that fails ends the walk with its status: the rows are not all there.
        if ((iError = ReadRecord(GetDbHandle(), table->GetTbTyp(), *scratch, pos)) != 0) return iError;
        if (list)
            list->push_back(CopyOf(scratch->GetDbRecord(), static_cast<size_t>(std::max(0, scratch->GetTbPhysRecLen()))));
    } while (NextInRange(key, pattern, pos));
    return iError;
}

int TStdDb::GetBatchRecordsEx(TStdTB* table) {
    bool stop = false;
    if (int rc = BatchStart(table, true, stop); stop) return rc;
    const int count = GetRecordCount(table);
    table->SetBatchBufferCount(count);
    if (count <= 0) {
        table->SetBatchBufferCount(0);
        return iError = iError != 0 ? iError : DK_NO_RECORD_FOUND;  // a count that failed, or none
    }
    const auto length = static_cast<size_t>(std::max(0, table->GetTbRecLen()));
    auto* buffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(count), std::max<size_t>(length, 1)));
    if (!buffer) throw std::bad_alloc();
    table->SetBatchBuffer(buffer);
    TStdTBPtr scratch = Scratch(*table);
    Dbt_Key key;
    DbTachKey pattern;
    int32_t pos = 0;
    int filled = 0;
    if (int rc = FirstOfRange(*table, key, pattern, pos); rc != 0) {
        table->SetBatchBufferCount(0);
        return rc;
    }
    do {
        if ((iError = ReadRecord(GetDbHandle(), table->GetTbTyp(), *scratch, pos)) != 0) break;
        const size_t n = std::min(length, static_cast<size_t>(std::max(0, scratch->GetTbPhysRecLen())));
        std::memcpy(buffer + static_cast<size_t>(filled) * length, scratch->GetDbRecord(), n);
        ++filled;
    } while (filled < count && NextInRange(key, pattern, pos));
    // A read or a step that failed ends the walk with its status: the rows are not all there.
    table->SetBatchBufferCount(iError == 0 ? filled : 0);
    return iError;
}

int TStdDb::GetBatchMultiRecords(TStdTB* table) {
    bool stop = false;
    if (int rc = BatchStart(table, true, stop); stop) return rc;
    TStdTBPtr scratch = Scratch(*table);
    TPointerList* input = table->GetInBatchList();
    TPointerList* output = table->GetBatchList();
    if (!input) return 0;
    const auto length = static_cast<size_t>(std::max(0, table->GetTbRecLen()));
    for (void* search : *input) {
        table->SetTbRecord(search);
        Dbt_Key key;
        int32_t pos = 0;
        iError = MatchIndexKey(GetDbHandle(), *table, table->GetFilterIndex(), key, pos);
        if (iError == DK_KEY_NOT_FOUND) return iError = DK_NO_RECORD_FOUND;
        if (iError != 0) return iError;
        // A record whose key was found but that cannot be read is a failed read, not a gap.
        if ((iError = ReadRecord(GetDbHandle(), table->GetTbTyp(), *scratch, pos)) != 0) return iError;
        if (output) output->push_back(CopyOf(scratch->GetDbRecord(), length));
    }
    return 0;
}

int TStdDb::FindInKey(int handle, TStdTB& table, size_t i, int32_t& pos) {
    const TKeyMeaning::TKind kind = table.InKeyKind(i);
    if (kind == TKeyMeaning::NoRow) return DK_KEY_NOT_FOUND;
    Dbt_Key key;
    KeyFromText(table, (*table.GetInKeyList())[i], key);
    return kind == TKeyMeaning::Row ? FindStoredKey(handle, key, KeyWidth(nDBMaxIndexSize), pos)
                                    : iDK_KeyFirstMatch(handle, key.achKey, pos);
}

int TStdDb::GetBatchRecordsFromKeys(TStdTB* table) {
    if (!table || !table->GetInKeyList() || table->GetInKeyList()->empty()) return 0;
    bool stop = false;
    if (int rc = BatchStart(table, true, stop); stop) return rc;
    TStdTBPtr scratch = Scratch(*table);
    TPointerList* output = table->GetBatchList();
    for (size_t i = 0; i < table->GetInKeyList()->size(); ++i) {
        int32_t pos = 0;
        iError = FindInKey(GetDbHandle(), *table, i, pos);
        if (iError == DK_KEY_NOT_FOUND) continue;
        if (iError != 0) return iError;
        // A record whose key was found but that cannot be read is a failed read, not a gap.
        if ((iError = ReadRecord(GetDbHandle(), table->GetTbTyp(), *scratch, pos)) != 0) return iError;
        if (output)
            output->push_back(
                CopyOf(scratch->GetDbRecord(), static_cast<size_t>(std::max(0, scratch->GetTbPhysRecLen()))));
    }
    return iError = 0;
}

int TStdDb::UpdateBatchRecordsFromKeys(TStdTB* table) {
    if (!table || !table->GetInKeyList() || table->GetInKeyList()->empty() || !table->GetInBatchList()) return 0;
    bool stop = false;
    if (int rc = BatchStart(table, false, stop); stop) return rc;
    // One write lock and one revision bump for the whole batch, as for single writes.
    if (int rc = LockDb(true); rc != 0) return iError = rc;
    const int handle = GetDbHandle();
    TStrings& keys = *table->GetInKeyList();
    TPointerList& records = *table->GetInBatchList();
    int rc = 0;
    bool changed = false;
    try {
        TStdTBPtr scratch = Scratch(*table);
        for (size_t i = 0; i < keys.size() && i < records.size() && rc == 0; ++i) {
            // Each record at its own length: a variable-length one is never read past its end.
            const int32_t length = table->StoredLength(records[i]);
            if (table->GetIsVarRec()) table->SetTbVarRecLen(length);
            std::memcpy(records[i], &length, sizeof length);
            std::memcpy(table->GetDbRecord(), records[i], static_cast<size_t>(length));
            if ((rc = RowKeyRefusal(*table)) != 0) break;
            int32_t pos = 0;
            rc = FindInKey(handle, *table, i, pos);
            if (rc == DK_KEY_NOT_FOUND) {
                rc = 0;
                continue;
            }
            if (rc != 0 || (rc = iIO_RecordReadNew(handle, *scratch, pos)) != 0) break;
            FDbData->BeginWrite();
            changed = true;
            if (scratch->GetTbPhysRecLen() == length) {
                FDbData->GetRecordCache()->DeleteRecordCacheItem(table->GetTbTyp(), pos);
                rc = iIO_RecordUpdate(handle, *scratch, *table, pos);
                if (rc == 0) std::memcpy(table->GetDbRecord(), &pos, sizeof pos);
            } else if ((rc = IndexOneKeyHeld(handle, *table, pos)) == 0) {
                int32_t newPos = 0;
                rc = iIO_RecordInsert(handle, *table, newPos);
                if (rc == 0) {
                    rc = RemoveRecord(handle, *scratch, pos);
                    std::memcpy(table->GetDbRecord(), &newPos, sizeof newPos);
                    if (rc != 0) iIO_RecordRemove(handle, *table, newPos);
                }
            }
        }
    } catch (...) {
        if (changed) {
            FDbData->KeepWriteMark();
            AfterWrite(*table);
        }
        UnLockDb();
        throw;
    }
    if (changed) {
        FDbData->SetbFlushed(false);
        AfterWrite(*table);
    }
    // A batch whose flush failed answers that failure: its rows may not be on the disk.
    const int unlocked = UnLockDb();
    Flush();
    return iError = rc != 0 ? rc : unlocked;
}

bool TStdDb::DeleteBatchRecords(TStdTB* table) {
    if (!table || !DbOpen(table)) return false;
    iError = iIO_RecordsDelete(GetDbHandle(), *table, FDbData->GetuDbLockID());
    if (iError == 0) AfterWrite(*table, true);
    return iError == 0;
}

int TStdDb::GetBatchKeys(TStdTB* table) {
    bool stop = false;
    if (int rc = BatchStart(table, true, stop); stop) return rc;
    const int count = GetRecordCount(table);
    table->SetBatchBufferCount(count);
    if (count <= 0) {
        table->SetBatchBufferCount(0);
        return iError = iError != 0 ? iError : DK_NO_RECORD_FOUND;  // a count that failed, or none
    }
    Dbt_Key key;
    DbTachKey pattern;
    int32_t pos = 0;
    const auto size = static_cast<size_t>(std::clamp(table->GetLenIndex(table->GetFilterIndex()), 0, kKeyTextSize - 2));
    auto* buffer = static_cast<char*>(std::calloc(static_cast<size_t>(count), std::max<size_t>(size, 1)));
    if (!buffer) throw std::bad_alloc();
    table->SetBatchBuffer(buffer);
    if (int rc = FirstOfRange(*table, key, pattern, pos); rc != 0) {
        table->SetBatchBufferCount(0);
        return rc;
    }
    int filled = 0;
    iError = 0;
    for (;;) {
        std::memcpy(buffer + static_cast<size_t>(filled) * size, key.achKey + 2, size);
        ++filled;
        if (filled >= count || !NextInRange(key, pattern, pos)) break;
    }
    // A step that failed ends the walk with its status: the keys are not all there.
    table->SetBatchBufferCount(iError == 0 ? filled : 0);
    return iError;
}

bool TStdDb::GetSequenceNumbers(TStdTB* table, std::vector<int32_t>& positions) {
    if (!table || !DbOpen(table)) return false;
    std::string prefix(1, table->GetTbTyp());
    prefix += table->GetFilterIndex();
    prefix += table->GetCurrentFilterKey();
    if (const auto filler = prefix.find(KeyFiller); filler != std::string::npos) prefix.resize(filler);
    prefix.resize(std::min<size_t>(prefix.size(), kKeyTextSize));
    CacheClear();
    positions.clear();
    TRecPosList list;
    if (iDK_SequenceNumbers(GetDbHandle(), prefix.c_str(), static_cast<uint16_t>(prefix.size()), false, list) != 0)
        return false;
    positions.reserve(list.size());
    for (intptr_t p : list) positions.push_back(static_cast<int32_t>(p));
    return true;
}
