#include "dbaccess/StdDbData.h"

#include "dbaccess/DbGlobals.h"
#include "dbaccess/IDBFileCacheItem.h"
#include "dbaccess/IStdDBProvider.h"
#include "dbaccess/WriteMark.h"
#include "dbaccess/c_DBFileCacheImpl.h"
#include "dbaccess/std_db.h"
#include "dbaccess/std_tb.h"
#include "dbkernel/Caching.h"
#include "dbkernel/DataFileFormat.h"
#include "dbkernel/DataPageCache.h"
#include "dbkernel/DbHandleTable.h"
#include "dbkernel/DbKernel.h"
#include "dbkernel/DbRecords.h"
#include "foundation/ExceptionHandler.h"
#include "foundation/LockWaitServices.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/PathHelpers.h"
#include "foundation/SystemInfoServices.h"
#include "foundation/TextHelpers.h"
#include "foundation/YGlobals.h"
#include "platform/ansi.h"
#include "platform/delphi_format.h"
#include "platform/fatal.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "platform/win_error.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

bool Elapsed(Clock::time_point start, int ms) { return Clock::now() - start >= std::chrono::milliseconds(ms); }
void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A host text used as a format; a text that does not fit its arguments is shown as it is.
std::string FormatHostText(const std::string& format, std::initializer_list<FormatArg> args) {
    try {
        return Format(format, args);
    } catch (const std::exception&) {
        return format;
    }
}

std::string StatusText(int status) {
    if (status < 0) return SysErrorMessage(static_cast<DWORD>(-status));
    return TDBErrorTranslate().GetErrorString(status);
}

// The display name of a shared-data key: folder + base name, without ".Y" + letter.
std::string DisplayName(const std::string& dbFile) {
    std::string name = dbFile;
    if (name.size() >= 3 && name[name.size() - 2] == 'Y' && name[name.size() - 3] == '.') name.resize(name.size() - 3);
    return ShortenObjektstammPath(name);
}

}  // namespace

// ---- lock-wait handlers ----

TProgressBarWaitingForLockHandler::~TProgressBarWaitingForLockHandler() {
    if (FWaiting) SendWaitingDone();
}

void TProgressBarWaitingForLockHandler::SendWaitingForDb(TDKDbHandle dbHandle, int lockId) {
    if (FWaiting) return;
    std::string text;
    if (FCallBack) FCallBack(dbHandle, lockId, text, FCanCancel);
    SendWaiting(text, "Benutzersperre", FCanCancel);
}

void TProgressBarWaitingForLockHandler::SendWaiting(const std::string&, const std::string&, bool) {}
void TProgressBarWaitingForLockHandler::SendWaitingDone() {}
bool TProgressBarWaitingForLockHandler::GetWaitingCanceled() { return gLockWaitCanceled; }

std::shared_ptr<IWaitingForLock> CreateWaitingForLockHandler() {
    return std::make_shared<TProgressBarWaitingForLockHandler>(LockWaitMessage);
}

std::shared_ptr<IWaitingForLock> CreateSilentWaitingForLockHandler() {
    return std::make_shared<TBaseEmptyWaitingForLockHandler>();
}

void LockWaitMessage(int dbHandle, int lockId, std::string& text, bool longText) {
    text = cLoadStr(1455);
    TStdDbData* data = GetStdDbDatas().FindByHandle(dbHandle);
    if (!data) return;
    const std::string name = DisplayName(data->GetDBFile());
    text = FormatHostText(cLoadStr(46224), {name, std::to_string(lockId)});
    TStrings lines;
    data->GetLockUser(lines);
    for (const std::string& line : lines) {
        if (GetDelimitedField(line, 4, '|') != std::to_string(lockId)) continue;
        std::string holder = GetDelimitedField(line, 2, '|');
        const std::string session = GetDelimitedField(line, 5, '|');
        if (!session.empty()) holder += " - " + session;
        const std::string format = longText ? cLoadStr(46224) + "\r\n" + cLoadStr(46236) : cLoadStr(46224);
        text = FormatHostText(format, {name, holder});
        break;
    }
}

// ---- TStdDbData ----

namespace {
// The kernel wrote a database's data file: its record cache forgets what the write covered.
void DropWrittenRecords(TDKDbHandle handle, int64_t pos, int64_t count) {
    if (TStdDbData* data = GetStdDbDatas().FindByHandle(handle)) data->RecordCache().DropWritten(pos, count);
}
}  // namespace

TStdDbData::TStdDbData(std::string fileName)
    : FControlList(TControlList::ForDatabaseFile(fileName)),
      FDbFile(std::move(fileName)),
      FSubject(std::make_shared<TNimSubject>(this)),
      FRecordCache(std::make_shared<TDBFileCacheItem>(static_cast<size_t>(std::max<int64_t>(RecordCacheBytes, 0)))) {
    DataFileWriteHook = DropWrittenRecords;
}

std::shared_ptr<IDBFileCacheItem> TStdDbData::GetRecordCache() { return FRecordCache; }

TStdDbData::~TStdDbData() {
    if (FDbHandle >= 0) DK_ClearWriterStamp(FDbHandle, this);
    if (FDbHandle >= 0) DK_SetBlockHook(FDbHandle, nullptr, this);
    FControlList->Close();
    FSubject->Notify(kNotifyControllerDestroyed);
}

void TStdDbData::SetuDbLockID(uint16_t value) {
    if (value == FDbLockID) return;
    FDbLockID = value;
    GetStdDbDatas().Update();
}

void TStdDbData::SetnDbLockCount(int value) {
    FDbLockCount = value;
    GetStdDbDatas().Update();
}

std::string TStdDbData::GetText() {
    return FDbFile + "\tHandle:" + std::to_string(FDbHandle) + "\tLockID: " + std::to_string(FDbLockID) +
           "\tLockCount: " + std::to_string(FDbLockCount) + "\tRefCount: " + std::to_string(FRefCount);
}

const TDataStates& TStdDbData::GetDataStates() {
    FDataStates = FControlList->GetDataStates();
    return FDataStates;
}

void TStdDbData::SetDataStates(const TDataStates& value) { FControlList->SetDataStates(value); }

bool TStdDbData::IsTableChanged(TStdTB* table) {
    // While the provider keeps its table stamp list off, no change is asked for (nor taken in).
    if (const auto& stampList = StdDbEnvironment.DoTableStampList; stampList && !stampList()) return false;
    auto it = std::find_if(FTables.begin(), FTables.end(), [&](const TStdDbTableEntry& e) { return e.Table == table; });
    if (it == FTables.end() || !FControlList->IsTableChanged(FControlList->DBTyp(), it->TableLetter)) return false;
    // The table's values that refer to other rows may be stale now.
    table->SetRefValueChanged(true);
    return true;
}

TControlStream::TLook TStdDbData::LookAt(TStdTB* table) {
    auto it = std::find_if(FTables.begin(), FTables.end(), [&](const TStdDbTableEntry& e) { return e.Table == table; });
    return FControlList->LookAt(it != FTables.end() ? it->TableLetter : table->GetTbTyp());
}

void TStdDbData::GetLockUser(TStrings& lines) { lines = FControlList->GetLockUser(); }

void TStdDbData::AddRef() {
    ++FRefCount;
    GetStdDbDatas().Update();
}

void TStdDbData::Release() {
    if (FRefCount > 0) --FRefCount;
    GetStdDbDatas().Update();
}

int TStdDbData::Flush() {
    if (FDbHandle == -1) return 0;
    // A failed flush of a file marks its lost pages clean and reports them once: the next flush
    // succeeds without them. A try again only writes what is still held (a node the cache could
    // not write), and the answer stays the failure.
    int failed = 0;
    for (;;) {
        const int status = iDK_DbFlush(FDbHandle);
        if (status == 0) {
            FbFlushed = true;
            return failed;
        }
        if (failed == 0) failed = status;
        if (FDbLockCount > 0 && FSpanFlushFailure == 0) FSpanFlushFailure = status;
        std::string file;
        const int error = iDK_DbFlushFailure(file);
        std::string text = FormatHostText(cLoadStr(46225) + "\r\n" + cLoadStr(46226),
                                          {file.empty() ? FDbFile + "0" : file,
                                           error != 0 ? std::generic_category().message(error) : StatusText(status)});
        if (std::abs(status) == kNetworkErrorStatus) {
            text += "\r\n" + cLoadStr(5724);
            ModulMessageDlgEx(text, mtError, mbOK, 0);
            FatalExit("Flush", text);  // never returns, never with status 0
        }
        text += "\r\n" + cLoadStr(46227);
        if (ModulMessageDlg(text, 0, "F") != mrYes) return failed;
    }
}

void TStdDbData::RefreshDbLocks() {
    if (FDbLockCount <= 0) return;
    const auto start = Clock::now();
    int unlocked = 0;
    while (FDbLockCount > 0) {
        if (UnLockDB() == 0)
            ++unlocked;
        else if (Elapsed(start, kRefreshDbLocksMs))
            break;
        else
            Pause(kUnlockDbRetryPauseMs);
    }
    FbFlushed = false;
    for (int i = 0; i < unlocked; ++i) LockDB(true);
}

int TStdDbData::LockDB(bool doMessage) {
    if (FDbLockCount++ > 0) {
        GetStdDbDatas().Update();
        return 0;
    }
    std::shared_ptr<IWaitingForLock> handler =
        doMessage ? CreateWaitingForLockHandler() : CreateSilentWaitingForLockHandler();
    int status = 0;
    for (int retakes = 0;; ++retakes) {
        status = iDK_DbLock(FDbHandle, FDbLockID, kDbLockKey, handler);
        if (status == 0) break;
        if (status == kKeyDuplicate) {
            status = 0;
            handler->SendBusy();
            break;
        }
        if (status == kCacheFlushPending || status == kCacheIoError) {
            // The node cache asks for a flush: flush, drop the cached nodes, give the lock back
            // and take it again, so a 0 always means the lock is held.
            Flush();
            status = CacheInvalidate(FDbHandle, true);
            iDK_DbUnlock(FDbHandle, FDbLockID, kDbLockKey);
            handler->SendBusy();
            if (status == DK_SHARING_VIOLATION || retakes >= kLockDbRetakeLimit) {
                status = DK_SHARING_VIOLATION;
                break;
            }
            continue;
        }
        if (status == DK_IO_ERROR) {
            // A lock call that keeps failing: the lock is not held, and waiting would not help.
            ModulMessageDlg("LockDB " + FDbFile + ":\r\n" + std::to_string(status) + " " + StatusText(status), 0, "E");
            break;
        }
        status = DK_SHARING_VIOLATION;
        handler->SendBusy();
        break;
    }
    handler->SendWaitingDone();
    if (status != 0) {
        --FDbLockCount;
        return status;
    }
    // The counters the control file holds for this database changed only with its writes: when no
    // other process wrote since this one looked, the ones it knows are the file's.
    FControlList->Lock(DK_OthersWroteBeforeLock(FDbHandle));
    FRecordCache->Clear();
    GetStdDbDatas().Update();
    return 0;
}

int TStdDbData::UnLockDB() {
    FUnlockFlushStatus = 0;
    if (FDbLockCount <= 0) return 0;
    if (--FDbLockCount > 0) {
        GetStdDbDatas().Update();
        return 0;
    }
    int status = 0;
    if (FWriteMarked) FbFlushed = false;
    // The revision bumps reach the control file before the lock goes: a process that takes the
    // lock next finds them (the node caches' change logs rely on it, ChangeLog.h).
    FControlList->SyncRevisions();
    DK_NoteWriterStamp(FDbHandle);
    for (int tries = 0;; ++tries) {
        if (!FbFlushed) {
            FUnlockFlushStatus = Flush();
            FbFlushed = true;
        }
        // A flush of the span that failed is its answer, whatever a later one said; the writes
        // that may not have reached the files whole leave the mark for the repair.
        if (FUnlockFlushStatus == 0) FUnlockFlushStatus = FSpanFlushFailure;
        FSpanFlushFailure = 0;
        if (FUnlockFlushStatus != 0) KeepWriteMark();
        EndWrites();
        status = iDK_DbUnlock(FDbHandle, FDbLockID, kDbLockKey);
        if (status == DK_LOCK_BAD_ID || status == DK_LOCK_NO_WRITE_LOCK) status = 0;
        if (status == 0 || status == DK_SHARING_VIOLATION) break;
        if (status == kCacheFlushPending || status == kCacheIoError) CacheInvalidate(FDbHandle + kLockFileSlotOffset, true);
        if (tries >= kUnlockDbRetryLimit) {
            Exception e("UnLockDB " + FDbFile + ": " + std::to_string(status) + " " + StatusText(status));
            HandleException(e, "std_db");
            break;
        }
        Pause(kUnlockDbRetryPauseMs);
    }
    if (status != 0) {
        ++FDbLockCount;
        return status;
    }
    FControlList->Unlock();
    GetStdDbDatas().Update();
    return 0;
}

void TStdDbData::SetnDbHandle(int value) {
    if (FDbHandle >= 0) DK_ClearWriterStamp(FDbHandle, this);
    if (FDbHandle >= 0) DK_SetBlockHook(FDbHandle, nullptr, this);
    FDbHandle = value;
    if (FDbHandle >= 0) DK_SetBlockHook(FDbHandle, EnterBlock, this);
    // The kernel's node caches trust their change log while the database's revision counters show
    // no write the log does not name.
    if (FDbHandle >= 0)
        DK_SetWriterStamp(
            FDbHandle,
            [](void* data, bool fresh, uint64_t& stamp) {
                auto* self = static_cast<TStdDbData*>(data);
                return self->FControlList->WritersStamp(stamp, fresh, DK_TakingWriteLock(self->FDbHandle));
            },
            this);
    FWriteMarkView.Detach();  // bound again to the file of the handle at the next write
    GetStdDbDatas().Update();
}

void TStdDbData::TableWritten(char db, char tb) {
    FControlList->TableModify(db, tb);
    if (FDbLockCount == 0) DK_NoteWriterStamp(FDbHandle);
}

void TStdDbData::BeginWrite() {
    if (FWriting || FDBHeaderVersion != datafile::kFormatCurrent) return;
    const TDKHandleSlot* slot = DbSlot(FDbHandle);
    if (!slot) return;
    if (FWriteMarkView.File() != slot->DataFile) FWriteMarkView.Attach(slot->DataFile);
    // A mark that stands (another's, or this process's own kept one) keeps its journal.
    if (FWriteMarkView.IsSet()) {
        FWriting = true;
        return;
    }
    FWriteMarkView.ClearJournal();
    FWriteMarked = FWriteMarkView.Set(true);
    FWriting = FWriteMarked;
}

void TStdDbData::EnterBlock(void* data, int32_t block) {
    auto* self = static_cast<TStdDbData*>(data);
    if (!self->FWriting) return;
    self->FOwnBlocks.emplace_back(self->FWriteMarkView.AddBlock(block), block);
}

bool TStdDbData::CutWriteChanged(int32_t pos) const {
    if (FWriteMarkView.File() < 0) return false;
    const TWriteJournal journal = FWriteMarkView.Journal();
    // Entries of this process's own writes since their flush do not count.
    const auto own = [&](int32_t block) {
        return std::count_if(FOwnBlocks.begin(), FOwnBlocks.end(), [&](const auto& b) { return b.first >= 0 && b.second == block; });
    };
    for (const int32_t block : {pos, -pos})
        if (std::count(journal.Blocks.begin(), journal.Blocks.end(), block) > own(block)) return true;
    return false;
}

void TStdDbData::EndWrites() {
    // The entries go before the mark: a stop between the two leaves a mark whose writes are whole.
    for (const auto& [index, block] : FOwnBlocks) FWriteMarkView.RemoveBlock(index, block);
    FOwnBlocks.clear();
    FWriting = false;
    if (!FWriteMarked) return;
    FWriteMarked = false;
    FWriteMarkView.Set(false);
}

// ---- TStdDbDatas ----

TStdDbData* TStdDbDatas::GetDBdata(const std::string& fileName) {
    ReleaseEmpty();
    for (const auto& item : FItems)
        if (item->GetDBFile() == fileName) return item.get();
    FItems.push_back(std::make_unique<TStdDbData>(fileName));
    Update();
    return FItems.back().get();
}

TStdDbData* TStdDbDatas::QueryDBdata(const std::string& fileName) {
    TStdDbData* data = GetDBdata(fileName);
    data->AddRef();
    return data;
}

void TStdDbDatas::ReleaseDBdata(TStdDbData*& data) {
    if (!Contains(data)) return;
    data->Release();
    if (data->GetnRefCount() > 0) return;
    FreeDBdata(data);
}

void TStdDbDatas::FreeDBdata(TStdDbData*& data) {
    if (!data) return;
    auto it = std::find_if(FItems.begin(), FItems.end(), [&](const auto& item) { return item.get() == data; });
    if (it == FItems.end() || data->GetnRefCount() > 0) return;
    // `data` may be the reference of a database the provider detaches now: the entry is kept
    // aside, and looked up again since the provider's databases may have freed entries meanwhile.
    TStdDbData* const entry = data;
    NotifyProvider(*entry);
    it = std::find_if(FItems.begin(), FItems.end(), [&](const auto& item) { return item.get() == entry; });
    if (it != FItems.end()) FItems.erase(it);
    data = nullptr;
    Update();
}

void TStdDbDatas::ReleaseEmpty() {
    bool removed = false;
    for (size_t i = FItems.size(); i-- > 0;) {
        if (i >= FItems.size()) continue;
        TStdDbData& item = *FItems[i];
        if (item.GetnRefCount() != 0 || item.GetnDbHandle() != -1 || item.GetuDbLockID() != kNoLockId) continue;
        NotifyProvider(item);
        auto it = std::find_if(FItems.begin(), FItems.end(), [&](const auto& entry) { return entry.get() == &item; });
        if (it != FItems.end()) FItems.erase(it);
        removed = true;
    }
    if (removed) Update();
}

void TStdDbDatas::NotifyProvider(TStdDbData& data) {
    if (auto provider = GetAppContext()) provider->NotifyDatabase(static_cast<IStdDBData*>(&data));
}

void TStdDbDatas::Update() {
    if (!gDbDiagnostics) return;
    try {
        const std::string folder = MachineFolder(TMachineFolder::Objekt);
        // Without an object folder there is no place for the dump.
        if (!folder.empty()) SaveToFile(IncludeTrailingPathDelimiter(folder) + kDbDatasDumpFile);
    } catch (Exception& e) {
        HandleException(e, "std_db(7110)");
    }
}

void TStdDbDatas::SaveToFile(const std::string& file) {
    try {
        std::string text;
        for (const std::string& line : Lines()) text += Utf8ToAnsi(line) + "\r\n";
        if (const DWORD rc = ReplaceFileContent(file, text); rc != 0)
            throw Exception("Cannot write \"" + file + "\". " + SysErrorMessage(rc));
    } catch (Exception& e) {
        HandleException(e, "std_db(7082)");
    }
}

bool TStdDbDatas::Contains(const TStdDbData* data) const {
    return data && std::any_of(FItems.begin(), FItems.end(), [&](const auto& item) { return item.get() == data; });
}

TStdDbData* TStdDbDatas::FindByHandle(int dbHandle) const {
    if (dbHandle == -1) return nullptr;
    for (const auto& item : FItems)
        if (item->GetnDbHandle() == dbHandle) return item.get();
    return nullptr;
}

std::vector<std::string> TStdDbDatas::Lines() const {
    std::vector<std::string> lines;
    for (const auto& item : FItems) lines.push_back(item->GetText());
    std::sort(lines.begin(), lines.end());
    return lines;
}

TStdDbDatas& GetStdDbDatas() {
    static TStdDbDatas datas;
    return datas;
}

std::string DatabaseFolderKey(const std::string& folder) {
    std::string real = folder.empty() ? std::string() : ResolvePath(ExcludeTrailingPathDelimiter(folder));
    if (!real.empty()) {
        std::error_code ec;
        std::filesystem::path canonical = std::filesystem::weakly_canonical(real, ec);
        if (!ec) real = canonical.string();
        real = IncludeTrailingPathDelimiter(real);
    }
    return real;
}

std::string DatabaseFileKey(const std::string& folder, const std::string& dbFile, char dbType) {
    return DatabaseFolderKey(folder) + dbFile + ".Y" + std::string(1, dbType);
}

namespace {

// The foundation's byte-range locking asks through these: the wait handler of this layer and the
// lock users of a folder's control file.
class TLockWaitHandlerAdapter : public ILockWaitHandler {
public:
    explicit TLockWaitHandlerAdapter(std::shared_ptr<IWaitingForLock> handler) : FHandler(std::move(handler)) {}
    void SendWaiting(const std::string& text, const std::string& caption, bool mayCancel) override {
        FHandler->SendWaiting(text, caption, mayCancel);
    }
    bool GetWaitingCanceled() override { return FHandler->GetWaitingCanceled(); }
    void SendBusy() override { FHandler->SendBusy(); }
    void SendWaitingDone() override { FHandler->SendWaitingDone(); }

private:
    std::shared_ptr<IWaitingForLock> FHandler;
};

class TAccessLockWaitServices : public ILockWaitServices {
public:
    std::shared_ptr<ILockWaitHandler> CreateWaitingForLockHandler() override {
        auto handler = ::CreateWaitingForLockHandler();
        return handler ? std::make_shared<TLockWaitHandlerAdapter>(std::move(handler)) : nullptr;
    }
    // Only an existing control file is read: asking must not create one.
    std::vector<std::string> ControlFileUsers(const std::string& folder) override {
        const std::string name = FindExistingPath(AddPathDelimiter(folder) + kControlFileName);
        if (name.empty()) return {};
        TControlList list(name);
        if (!list.Open()) return {};
        std::vector<std::string> users = list.GetLockUser();
        list.Close();
        return users;
    }
};

const bool kLockWaitServicesInstalled = [] {
    SetLockWaitServices(std::make_shared<TAccessLockWaitServices>());
    return true;
}();

}  // namespace
