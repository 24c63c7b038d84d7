// The rebuild of a database file: every readable record, through the table class that owns it,
// into a fresh DB_TEMP of the same folder, which then replaces the old files (DbFileReplace.h).
// The copy writes every key anew.

#include "dbaccess/std_db.h"

#include "dbaccess/DbFileReplace.h"
#include "dbaccess/DatabaseTypes.h"
#include "dbaccess/DbGlobals.h"
#include "dbaccess/FolderCreationLock.h"
#include "dbaccess/RcrdHeader.h"
#include "dbaccess/WriteMark.h"
#include "dbaccess/ITableClassRegistry.h"
#include "dbaccess/IRegisterTableProviderItem.h"
#include "dbaccess/StdDbData.h"
#include "dbaccess/io_Y32.h"
#include "dbaccess/std_tb.h"
#include "dbkernel/DataFileFormat.h"
#include "dbkernel/DbHandleTable.h"
#include "dbkernel/DbKernel.h"
#include "foundation/ExceptionHandler.h"
#include "foundation/FileLib.h"
#include "foundation/FileVersion.h"
#include "foundation/LockWaitServices.h"
#include "foundation/MessagePump.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/SystemInfoServices.h"
#include "foundation/TextHelpers.h"
#include "foundation/YGlobals.h"
#include "foundation/c_LogHandler.h"
#include "platform/delphi_format.h"
#include "platform/paths.h"
#include "platform/shared_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <random>
#include <utility>

namespace {

// Old databases take a random negative user id below -1 so that their locks are told apart.
constexpr int kRandomUserIdRange = 100000;
constexpr const char* kWholeDatabaseKey = "";

std::string LockUserField() {
    return GetDelimitedField(GetLockUserEntry(CurrentUserName()), 4, '|');
}

int FieldAsInt(const std::string& text, int fallback) {
    int value = fallback;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : fallback;
}

// The tables of the slots, the info table first: walks by keys rebuild it before the others.
std::vector<TStdTB*> InfoTableFirst(const std::array<TStdTB*, 26>& slots) {
    std::vector<TStdTB*> tables;
    if (TStdTB* info = slots[kInfoTableLetter - 'A']) tables.push_back(info);
    for (TStdTB* table : slots)
        if (table && table->GetTbTyp() != kInfoTableLetter) tables.push_back(table);
    return tables;
}

// The search key of the first entry of a table's index '1', cut to `width`.
void StartOfFirstIndex(DbTachKey& key, char letter, int width) {
    std::memset(key, KeyFiller, sizeof key);
    key[0] = letter;
    key[1] = '1';
    key[width] = '\0';
}

// Whether the record `a` was written after the record `b` (their headers' LastModified).
bool WrittenLater(const void* a, const void* b) {
    TDbRecordHeader first, second;
    std::memcpy(static_cast<void*>(&first), a, sizeof first);
    std::memcpy(static_cast<void*>(&second), b, sizeof second);
    return first.LastModified > second.LastModified;
}

// Sets a flag for the life of the object.
class TFlagScope {
public:
    TFlagScope(bool& flag, bool value) : FFlag(flag), FSaved(std::exchange(flag, value)) {}
    ~TFlagScope() { FFlag = FSaved; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& FFlag;
    bool FSaved;
};

// Copies a read record into the table's buffer at its stored length. The rest, up to the table's
// length, is cleared: a record of an older, shorter layout is written at that length and must not
// take the tail of the record the buffer held before.
void LoadRecord(TStdTB& table, const void* record, int size) {
    table.SetTbPhysRecLen(size);
    auto* buffer = static_cast<uint8_t*>(table.GetDbRecord());
    std::memcpy(buffer, record, static_cast<size_t>(size));
    const int64_t written = std::min<int64_t>(table.CurrentBufferSize(), table.GetTbRecLen());
    if (written > size) std::memset(buffer + size, 0, static_cast<size_t>(written - size));
}

}  // namespace

int TStdDb::CopyUserId(bool temporary) {
    const std::string field = FStandardUserLocking ? std::string() : LockUserField();
    if (temporary) return FieldAsInt(field, -1);
    static std::mt19937 random{std::random_device{}()};
    const int fallback = -1 - std::uniform_int_distribution<int>(0, kRandomUserIdRange - 1)(random);
    return FieldAsInt(field, fallback);
}

bool TStdDb::ReleaseAndCloseDb(int handle, uint16_t lockId, bool releaseAlways) {
    iDK_RecordUnlock(handle, lockId, kWholeDatabaseKey);
    if (releaseAlways) {
        iDK_ReleaseLockId(handle, lockId);
        iDK_DbFlush(handle);
    } else if (!FDbData || FDbData->GetuDbLockID() == kNoLockId) {
        iDK_ReleaseLockId(handle, lockId);
    }
    return iDK_DbClose(handle) == 0;
}

bool TStdDb::RecreateTempDb(const std::string& tempBase, int& handle, uint16_t& lockId) {
    DeleteFileIfUnused(tempBase + "0");
    DeleteFileIfUnused(tempBase + "1");
    handle = -1;
    if (iDK_DbCreate(FDbTyp, tempBase, static_cast<uint8_t>(nDBMaxIndexSize), handle, false) != 0) return false;
    const int userId = CopyUserId(true);
    lockId = kNoLockId;
    if (userId == -1) return true;
    if (iDK_GetLockId(handle, userId, false, lockId) != 0) return false;
    return iDK_RecordLock(handle, lockId, true, kWholeDatabaseKey, CreateWaitingForLockHandler()) == 0;
}

std::shared_ptr<IRebuildDbLogItem> TStdDb::RebuildLogItem(const std::string& dbName) {
    auto item = std::dynamic_pointer_cast<IRebuildDbLogItem>(FRebuildDbLogItem);
    if (!item) {
        auto handler = std::dynamic_pointer_cast<IDBLogTrace>(gRebuildLogHandler);
        item = handler ? handler->CreateRebuildDbLogItem() : std::make_shared<TRebuildDbLogItem>();
        FRebuildDbLogItem = item;
    }
    item->SetName(ExtractFileName(dbName));
    return item;
}

bool TStdDb::RebuildRecord(int tempHandle, const void* record, int size, TStdTB* table) {
    if (size < 5) return false;
    if (!table) {
        const char letter = static_cast<const char*>(record)[4];
        table = letter >= 'A' && letter <= 'Z' ? FTables[static_cast<size_t>(letter - 'A')] : nullptr;
    }
    if (!table) return false;
    try {
        LoadRecord(*table, record, size);
        table->CheckRecord();
        auto item = std::dynamic_pointer_cast<IRebuildDbLogItem>(FRebuildDbLogItem);
        auto tableItem = item->GetRebuildTbLogItem(std::string(1, table->GetTbTyp()) + "(" + table->ClassName() + ")");
        int32_t pos = 0;
        if ((FRebuildUnique || FKeepLaterCopies) && table->GetRebuildUnique()) {
            Dbt_Key key{};
            iError = BuildIndexKey(*table, table->GetTbTyp(), '1', key);
            if (iError != 0) return false;
            if (nDBMaxIndexSize < kKeyTextSize) key.achKey[nDBMaxIndexSize] = '\0';
            if (iDK_KeyFirstMatch(tempHandle, key.achKey, pos) == 0) {
                tableItem->SetUpdateCount(tableItem->GetUpdateCount() + 1);
                const int width = std::min<int>(table->GetLenIndex('1') + 2, kKeyTextSize);
                const std::string text(key.achKey, strnlen(key.achKey, static_cast<size_t>(width)));
                auto& updates = tableItem->GetUpdates();
                auto entry = std::find_if(updates.begin(), updates.end(), [&](const auto& u) { return u.first == text; });
                if (entry == updates.end()) updates.emplace_back(text, 1);
                else ++entry->second;
                TStdTBPtr stored(table->NewClass());
                ReadRecordAt(tempHandle, *stored, pos);
                // Of two copies of a row that an interrupted write left, the one written later stands.
                if (FKeepLaterCopies && !WrittenLater(table->GetDbRecord(), stored->GetDbRecord())) {
                    ++FCopiedRecords;
                    return true;
                }
                if (stored->GetTbPhysRecLen() == table->GetTbRecLen()) {
                    iError = iIO_RecordUpdate(tempHandle, *stored, *table, pos);
                } else {
                    iError = iIO_RecordRemove(tempHandle, *stored, pos);
                    if (iError == 0) iError = iIO_RecordInsert(tempHandle, *table, pos);
                }
                if (iError == 0) ++FCopiedRecords;
                return iError == 0;
            }
        }
        tableItem->SetInsertCount(tableItem->GetInsertCount() + 1);
        iError = iIO_RecordInsert(tempHandle, *table, pos);
    } catch (const std::exception&) {
        if (iError == 0) iError = DK_IO_ERROR;
    }
    if (iError == 0) ++FCopiedRecords;
    return iError == 0;
}

bool TStdDb::RunCopyWalks(int oldHandle, const std::string& tempBase, int& tempHandle, uint16_t& tempLock,
                          const std::function<bool(bool byKeys)>& walk) {
    // A count below 0: the kernel met a damaged block; the walk by records then shows how far the
    // data can be read.
    const int counted = iDK_RecordCount(oldHandle, '\0');
    const bool keysFirst = counted >= 0 && counted < CountIndexKeys(oldHandle);
    FCopiedRecords = 0;
    if (walk(keysFirst)) return true;
    const bool damaged = !keysFirst && iError == DK_DAMAGED;
    const int reached = FCopiedRecords;
    if (!ReleaseAndCloseDb(tempHandle, tempLock, true) || !RecreateTempDb(tempBase, tempHandle, tempLock)) return false;
    FCopiedRecords = 0;
    if (!walk(!keysFirst)) return false;
    // Behind a damaged block the keys are all that is left to find records by; a key file that
    // brings fewer than lay before the block lost keys as well, and the old files stay.
    if (damaged && FCopiedRecords < reached) {
        iError = DK_DAMAGED;
        return false;
    }
    return true;
}

int TStdDb::ReadRecordOfKey(int handle, int32_t pos, void*& record, int& size) {
    SetCurrentFilePos(pos);
    const int rc = GetNextRecord(handle, record, size);
    if (rc != 0) return rc;
    // The walk passes deleted blocks over: a key of a deleted block would bring the next record.
    if (CurrentFilePos() - size == pos) return 0;
    FreeWalkRecord(record);
    return iError = DK_READ_DELETED;
}

bool TStdDb::RebuildWalkRecords(int oldHandle, int tempHandle) {
    void* record = nullptr;
    int size = 0;
    bool ok = true;
    int rc = GetFirstRecord(oldHandle, record, size);
    for (; rc == 0; rc = GetNextRecord(oldHandle, record, size)) {
        if (!RebuildRecord(tempHandle, record, size, nullptr)) {
            ok = false;
            break;
        }
    }
    FreeWalkRecord(record);
    // A damaged block ends the walk before the end of the data: the records behind it would be
    // lost, so the walk fails and the keys may still reach them.
    if (ok && rc == DK_DAMAGED) {
        iError = DK_DAMAGED;
        return false;
    }
    iError = ok ? 0 : iError;
    return ok;
}

bool TStdDb::RebuildWalkKeys(int oldHandle, int tempHandle) {
    const std::vector<TStdTB*> tables = InfoTableFirst(FTables);
    const int width = std::clamp(nDBMaxIndexSize, 2, kKeyTextSize - 1);
    bool ok = true;
    for (TStdTB* table : tables) {
        const char letter = table->GetTbTyp();
        DbTachKey key;
        StartOfFirstIndex(key, letter, width);
        std::string previous;
        int32_t pos = 0;
        for (int rc = iDK_KeyFirstMatch(oldHandle, key, pos); rc == 0 && key[0] == letter && key[1] == '1';
             rc = iDK_KeyNext(oldHandle, key, pos)) {
            std::string text(key, strnlen(key, sizeof key));
            if (text == previous && !FKeepLaterCopies) continue;  // else the later of both copies is kept
            previous = std::move(text);
            void* record = nullptr;
            int size = 0;
            if (ReadRecordOfKey(oldHandle, pos, record, size) != 0) continue;  // a key without its record
            if (static_cast<const char*>(record)[4] != letter) {  // not a record of this table
                FreeWalkRecord(record);
                continue;
            }
            const bool copied = RebuildRecord(tempHandle, record, size, table);
            FreeWalkRecord(record);
            if (!copied) {
                ok = false;
                break;
            }
        }
    }
    if (ok) iError = 0;
    return ok;
}

int TStdDb::DbRebuild(const std::shared_ptr<IStdDBData>& data, char dbType, const char*, const char* dbName, bool,
                      uint16_t) {
    const std::string dataFile = dbName ? dbName : "";
    const std::string base = dataFile.empty() ? std::string() : dataFile.substr(0, dataFile.size() - 1);
    const int oldHandle = data->GetnDbHandle();
    uint16_t oldLock = data->GetuDbLockID();
    if (oldLock == kNoLockId) {
        if (int rc = iDK_GetLockId(oldHandle, CopyUserId(false), false, oldLock); rc != 0) return rc;
    }
    if (int rc = iDK_RecordLock(oldHandle, oldLock, true, kWholeDatabaseKey, CreateWaitingForLockHandler()); rc != 0) {
        iDK_ReleaseLockId(oldHandle, oldLock);
        return rc;
    }
    // A file with a write left half done: of a row met twice, the copy written later stands.
    const TDKHandleSlot* slot = DbSlot(oldHandle);
    const TFlagScope keepLater(FKeepLaterCopies, slot && iDK_DbFormatVersion(oldHandle) == datafile::kFormatCurrent &&
                                                     WriteMarkOf(slot->DataFile));
    const std::string tempBase = TempDbBase(base);
    int tempHandle = -1;
    uint16_t tempLock = kNoLockId;
    if (!RecreateTempDb(tempBase, tempHandle, tempLock)) {
        if (tempHandle != -1) iDK_DbClose(tempHandle);
        iDK_RecordUnlock(oldHandle, oldLock, kWholeDatabaseKey);
        iDK_ReleaseLockId(oldHandle, oldLock);
        DeleteFileIfUnused(tempBase + "0");
        DeleteFileIfUnused(tempBase + "1");
        return 1;
    }

    RebuildLogItem(dataFile);
    const bool ok = RunCopyWalks(oldHandle, tempBase, tempHandle, tempLock, [&](bool byKeys) {
        return byKeys ? RebuildWalkKeys(oldHandle, tempHandle) : RebuildWalkRecords(oldHandle, tempHandle);
    });
    if (!ok && iError == 0) iError = DK_IO_ERROR;

    data->SetbFlushed(false);
    ReleaseAndCloseDb(oldHandle, oldLock, false);
    data->SetnDbHandle(-1);
    if (oldLock == data->GetuDbLockID()) data->SetuDbLockID(kNoLockId);
    const bool closed = ReleaseAndCloseDb(tempHandle, tempLock, true);
    // The new files replace the old ones only complete; otherwise the old ones stay as they were.
    const TReplaceResult replaced = ok && closed ? ReplaceDbFiles(tempBase, base) : TReplaceResult::Failed;
    if (replaced != TReplaceResult::Replaced) {
        DeleteFileIfUnused(tempBase + "0");
        DeleteFileIfUnused(tempBase + "1");
        if (ok) iError = replaced == TReplaceResult::InUse ? kStdDbInUse : DK_IO_ERROR;
    }
    int handle = -1;
    const int reopened = iDK_DbOpen(dbType, base, handle, true);
    if (reopened == 0) data->SetnDbHandle(handle);
    return iError != 0 ? iError : reopened;
}

int TStdDb::CreateEmptyKeyFile(const std::string& base) {
    // Only beside a data file of a known format.
    if (datafile::SignatureOf(iDK_DbFileFormatVersion(FDbTyp, base)).empty()) return DK_KEY_FILE_MISSING;
    const std::string tempBase = TempDbBase(base);
    int handle = -1;
    DeleteFileIfUnused(tempBase + "0");
    DeleteFileIfUnused(tempBase + "1");
    int rc = iDK_DbCreate(FDbTyp, tempBase, static_cast<uint8_t>(nDBMaxIndexSize), handle, false);
    if (rc == 0) {
        iDK_DbClose(handle);
        rc = fileCopy(tempBase + "1", base + "1", false) == 0 ? 0 : DK_KEY_FILE_MISSING;
    }
    DeleteFileIfUnused(tempBase + "0");
    DeleteFileIfUnused(tempBase + "1");
    return rc;
}

int TStdDb::RebuildDB() {
    iError = 0;
    FRebuildDbLogItem.reset();
    const std::string path = GetDbPath();
    DbClose(false);
    if (GetDbPath() != path) SetDbPath(path);
    const std::string base = BaseName() + ".Y" + FDbTyp;
    // The folder's creation lock for the whole run: no process opens the database while its files
    // are copied and replaced.
    const TFolderCreationLock creation(GetDbPath());
    RecoverDbFiles(base);
    // Another process uses the database while it holds the data or lock file open.
    if (fileIsLocked(base + "0") || fileIsLocked(base + "2")) return kStdDbInUse;
    DeleteFileIfUnused(base + "2");

    auto data = std::make_shared<TStdDbData>(base);
    int handle = -1;
    int rc = iDK_DbOpen(FDbTyp, base, handle, false);
    if (rc == DK_DATA_FILE_MISSING) return 0;
    if (rc == DK_KEY_FILE_MISSING) {
        // An empty key file of the database's kind stands in for the lost one; the walk by records
        // then finds every record again.
        rc = CreateEmptyKeyFile(base);
        if (rc == 0) rc = iDK_DbOpen(FDbTyp, base, handle, false);
    }
    if (rc != 0) return iError = rc;
    data->SetnDbHandle(handle);
    iError = DbRebuild(data, FDbTyp, base.c_str(), (base + "0").c_str(), true, 0);
    if (data->GetnDbHandle() != -1) {
        iDK_DbFlush(data->GetnDbHandle());
        iDK_DbClose(data->GetnDbHandle());
    }
    return iError;
}

// ---------------------------------------------------------------------------------------------
// Check and conversion

bool TStdDb::ConvertRecordStep(int tempHandle, TStdDbData& data, TStdTB& table, int size) {
    const char letter = table.GetTbTyp();
    bool& seen = FConvertSeen[static_cast<size_t>(letter - 'A')];
    if (!seen) {
        seen = true;
        if (table.GetIsVarRec())
            AddLogLine(Format("ConvertTB: %s RecLen alt: %d  Var: %d", {std::string(1, letter), size, 1}), false);
        else
            AddLogLine(Format("ConvertTB: %s RecLen alt: %d  neu: %d Var: %d",
                              {std::string(1, letter), size, table.GetTbRecLen(), 0}),
                       false);
    }
    ++FCopiedRecords;  // taken over, or left out by its table's choice
    if (!table.Convert(data.ReadDbVersion(), data.DBHeaderVersion())) return true;
    int32_t pos = 0;
    iError = iIO_RecordInsert(tempHandle, table, pos);
    return iError == 0;
}

namespace {

constexpr int kConvertPumpInterval = 500;

}  // namespace

bool TStdDb::ConvertWalkRecords(int oldHandle, int tempHandle, TStdDbData& data) {
    AddLogLine("Convert by records ...", true);
    std::array<int, 26> counts{};
    void* record = nullptr;
    int size = 0;
    bool ok = true;
    int rc = GetFirstRecord(oldHandle, record, size);
    for (; rc == 0; rc = GetNextRecord(oldHandle, record, size)) {
        const char letter = size > 4 ? static_cast<const char*>(record)[4] : '\0';
        TStdTB* table = letter >= 'A' && letter <= 'Z' ? FTables[static_cast<size_t>(letter - 'A')] : nullptr;
        if (!table) continue;
        LoadRecord(*table, record, size);
        int& count = counts[static_cast<size_t>(letter - 'A')];
        ++count;
        if (!ConvertRecordStep(tempHandle, data, *table, size)) {
            ok = false;
            break;
        }
        if (count % kConvertPumpInterval == 0) ProcessMessagesNoInput();
    }
    FreeWalkRecord(record);
    // A damaged block is not the end of the data: the records behind it would be lost.
    if (ok && rc == DK_DAMAGED) {
        iError = DK_DAMAGED;
        ok = false;
    }
    for (size_t i = 0; i < counts.size(); ++i)
        if (counts[i] > 0)
            AddLogLine(Format("%d items converted for table %s", {counts[i], std::string(1, static_cast<char>('A' + i))}),
                       true);
    return ok;
}

bool TStdDb::ConvertWalkKeys(int oldHandle, int tempHandle, TStdDbData& data) {
    const std::vector<TStdTB*> tables = InfoTableFirst(FTables);
    if (tables.empty()) return true;
    AddLogLine("Convert by keys ...", true);
    const int width = std::clamp(nDBMaxIndexSize, 2, kKeyTextSize - 1);
    bool ok = true;
    for (TStdTB* table : tables) {
        const char letter = table->GetTbTyp();
        DbTachKey key;
        StartOfFirstIndex(key, letter, width);
        int count = 0;
        std::string previous;
        int32_t pos = 0;
        for (int rc = iDK_KeyFirstMatch(oldHandle, key, pos); rc == 0 && key[0] == letter && key[1] == '1';
             rc = iDK_KeyNext(oldHandle, key, pos)) {
            std::string text(key, strnlen(key, sizeof key));
            if (text == previous) break;
            previous = std::move(text);
            ++count;
            void* record = nullptr;
            int size = 0;
            if (ReadRecordOfKey(oldHandle, pos, record, size) != 0) {
                AddLogLine(Format("Cannot read record at position %d", {CurrentFilePos()}), true);
                continue;
            }
            const char recordLetter = static_cast<const char*>(record)[4];
            bool stepOk = true;
            if (recordLetter == letter) {
                LoadRecord(*table, record, size);
                stepOk = ConvertRecordStep(tempHandle, data, *table, size);
            } else {
                AddLogLine(Format("Invalid record type \"%s\" (expected \"%s\") at position %d.",
                                  {std::string(1, recordLetter), std::string(1, letter), pos}),
                           true);
            }
            FreeWalkRecord(record);
            if (!stepOk) {
                ok = false;
                break;
            }
        }
        AddLogLine(Format("%d items converted for table %s", {count, std::string(1, letter)}), true);
    }
    return ok;
}

int TStdDb::ConvertTB(TStdDbData& data, char dbType, const std::string& dataFile) {
    if (FPVersionInfo) return 0;
    FPVersionInfo.emplace();
    FPVersionInfo->fill(0);
    FConvertSeen.fill(false);
    if (data.ReadDbVersion() >= FCurrentDbVersion) return 0;

    const std::string base = dataFile.substr(0, dataFile.size() - 1);
    const int oldHandle = data.GetnDbHandle();
    uint16_t oldLock = kNoLockId;
    if (int rc = iDK_GetLockId(oldHandle, CopyUserId(false), false, oldLock); rc != 0) return rc;
    if (int rc = iDK_RecordLock(oldHandle, oldLock, true, kWholeDatabaseKey, CreateWaitingForLockHandler()); rc != 0) {
        iDK_ReleaseLockId(oldHandle, oldLock);
        return rc;
    }
    const std::string tempBase = TempDbBase(base);
    DeleteFileIfUnused(tempBase + "0");
    DeleteFileIfUnused(tempBase + "1");
    int tempHandle = -1;
    uint16_t tempLock = kNoLockId;
    // The converted database keeps the creation date of the old one.
    iDK_SetCreateDate(-1, data.DateOfCreation());
    int created = DK_IO_ERROR;
    try {
        created = iDK_DbCreate(FDbTyp, tempBase, static_cast<uint8_t>(nDBMaxIndexSize), tempHandle, true);
    } catch (...) {
        iDK_SetCreateDate(-1, 0);
        throw;
    }
    iDK_SetCreateDate(-1, 0);
    const int tempUser = created == 0 ? CopyUserId(true) : -1;
    if (created != 0 || (tempUser != -1 && iDK_GetLockId(tempHandle, tempUser, false, tempLock) != 0)) {
        if (created == 0) iDK_DbClose(tempHandle);
        iDK_RecordUnlock(oldHandle, oldLock, kWholeDatabaseKey);
        iDK_ReleaseLockId(oldHandle, oldLock);
        DeleteFileIfUnused(tempBase + "0");
        DeleteFileIfUnused(tempBase + "1");
        return 1;
    }
    if (tempLock != kNoLockId)
        iError = iDK_RecordLock(tempHandle, tempLock, true, kWholeDatabaseKey, CreateWaitingForLockHandler());

    iError = 0;
    const bool ok = RunCopyWalks(oldHandle, tempBase, tempHandle, tempLock, [&](bool byKeys) {
        return byKeys ? ConvertWalkKeys(oldHandle, tempHandle, data) : ConvertWalkRecords(oldHandle, tempHandle, data);
    });
    int failed = ok ? 0 : iError != 0 ? iError : DK_IO_ERROR;

    data.SetbFlushed(false);
    ReleaseAndCloseDb(oldHandle, oldLock, false);
    data.SetnDbHandle(-1);
    const bool closed = ReleaseAndCloseDb(tempHandle, tempLock, true);
    const TReplaceResult replaced = ok && closed ? ReplaceDbFiles(tempBase, base) : TReplaceResult::Failed;
    if (replaced != TReplaceResult::Replaced) {
        DeleteFileIfUnused(tempBase + "0");
        DeleteFileIfUnused(tempBase + "1");
        if (failed == 0) failed = replaced == TReplaceResult::InUse ? kStdDbInUse : DK_IO_ERROR;
    }
    int handle = -1;
    const int reopened = iDK_DbOpen(dbType, base, handle, true);
    if (reopened == 0) data.SetnDbHandle(handle);
    // A conversion that did not take place is not reported as done.
    return failed != 0 ? failed : reopened;
}

int TStdDb::CheckDB() {
    iError = 0;
    const std::string path = GetDbPath();
    DbClose(false);
    if (GetDbPath() != path) SetDbPath(path);
    const std::string base = BaseName() + ".Y" + FDbTyp;
    AddLogLine("\r\n", false);
    AddLogLine(Format("CheckDB: %s", {BaseName()}), true);
    // As in RebuildDB: nobody opens the database meanwhile, and files another process uses stay.
    const TFolderCreationLock creation(GetDbPath());
    RecoverDbFiles(base);
    const bool inUse = fileIsLocked(base + "0") || fileIsLocked(base + "2");
    DeleteFileIfUnused(base + "2");

    TStdDbData data(base);
    int handle = -1;
    int rc = iDK_DbOpen(FDbTyp, base, handle, false);
    bool keyFileReplaced = false;
    if (rc == DK_KEY_FILE_MISSING) {
        rc = CreateEmptyKeyFile(base);
        if (rc == 0) rc = iDK_DbOpen(FDbTyp, base, handle, false);
        keyFileReplaced = rc == 0;
    }
    if (rc != 0) return iError = rc == DK_DATA_FILE_MISSING ? 0 : rc;
    data.SetnDbHandle(handle);
    data.SetDBHeaderVersion(iDK_DbFormatVersion(handle));
    data.SetReadDbVersion(iDK_GetDbVersion(handle));
    data.SetDateOfCreation(iDK_GetCreateDate(handle));

    // A current database behind an empty key file needs its keys, not a conversion.
    const bool rebuildKeys = keyFileReplaced && data.ReadDbVersion() >= FCurrentDbVersion;
    const bool converts = !rebuildKeys && !FPVersionInfo && data.ReadDbVersion() < FCurrentDbVersion;
    if (inUse && (rebuildKeys || converts)) {
        iError = kStdDbInUse;
    } else if (rebuildKeys) {
        auto shared = std::shared_ptr<TStdDbData>(&data, [](TStdDbData*) {});
        iError = DbRebuild(shared, FDbTyp, base.c_str(), (base + "0").c_str(), true, 0);
    } else {
        iError = ConvertTB(data, FDbTyp, base + "0");
    }
    if (data.GetnDbHandle() != -1) {
        if (iError == 0) iDK_DbFlush(data.GetnDbHandle());
        iDK_DbClose(data.GetnDbHandle());
        data.SetnDbHandle(-1);
    }
    return iError;
}

// ---------------------------------------------------------------------------------------------
// Currency conversion

int TStdDb::WaeConvertTables(bool all) {
    int first = 0;
    for (TStdTB* table : FTables) {
        if (!table || (!all && table->GetTbTyp() == kInfoTableLetter)) continue;
        // Caller's records: the table's static layout, which for a variable-length table is longer
        // than the stored fixed part (it ends with the pointer to the record's own block).
        const size_t length = static_cast<size_t>(std::max({table->GetTbStaticRecLen(), table->GetTbRecLen(), 0}));
        std::vector<uint8_t> keyRecord(length), record(length);
        TStdTB* clone = table->CloneClass();  // the table's own
        if (!clone) continue;
        table->InitRec(keyRecord.data());
        clone->InitRec(record.data());
        std::string filter;
        for (std::string key = table->GetFirstKey(keyRecord.data(), '1', '1', filter, true); !key.empty();
             key = table->GetNextKey(keyRecord.data(), '1', '1', filter, true)) {
            if (!all && key[0] == KeyFiller) continue;
            // The stored row as read (a variable-length one with its block) into the clone's buffer.
            const int stored = std::max(table->GetTbRecLen(), 0);
            clone->SetTbVarRecLen(std::max(stored, clone->GetTbVarRecLen()));
            std::memcpy(clone->GetDbRecord(), table->GetDbRecord(), static_cast<size_t>(stored));
            if (!clone->Convert(kCurrencyConversionMarker)) continue;
            clone->DataMove(clone->GetDbRecord(), record.data(), '1', true);
            clone->UpDateRec(record.data(), '1', key);
            if (first == 0) first = clone->GetLastError();
        }
        table->FreeRecord(keyRecord.data());
        clone->FreeRecord(record.data());
    }
    return first;
}

int TStdDb::WaeCheckDB() {
    iError = 0;
    if (int rc = LockDb(true); rc != 0) return iError = rc;
    int result = 0;
    try {
        result = WaeConvertTables(false);
    } catch (...) {
        UnLockDb();
        throw;
    }
    const int unlocked = UnLockDb();
    return iError = result != 0 ? result : unlocked;
}

int TStdDb::iIO_DbWaeConvert(int&, char, const char*, const char*, bool, uint16_t) {
    WaeConvertTables(true);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Emergency rebuild inside DbOpen

int TStdDb::InternalDbRebuild(TDKDbHandle& dbHandle, char dbType, const char*, const char* dbName, bool,
                              intptr_t sourceFile) {
    const std::string dataFile = dbName ? dbName : "";
    const std::string base = dataFile.substr(0, dataFile.empty() ? 0 : dataFile.size() - 1);
    // Only a data file of a known format is rebuilt; a foreign file under the name stays as it is.
    if (datafile::SignatureOf(iDK_DbFileFormatVersion(FDbTyp, base)).empty()) return DK_KEY_FILE_MISSING;
    if (int rc = CopyDataFile(base, sourceFile); rc != 0) return rc;
    return iDK_DbOpen(dbType, base, dbHandle, true);
}

int TStdDb::CopyDataFile(const std::string& base, intptr_t sourceFile) {
    const std::string tempBase = TempDbBase(base);
    DeleteFileIfUnused(tempBase + "0");
    DeleteFileIfUnused(tempBase + "1");
    int tempHandle = -1;
    if (iDK_DbCreate(FDbTyp, tempBase, static_cast<uint8_t>(nDBMaxIndexSize), tempHandle, true) != 0) return DK_IO_ERROR;

    int result = 0;
    void* record = nullptr;
    int size = 0;
    try {
        int rc = GetPureFirstRecord(sourceFile, record, size);
        for (; rc == 0; rc = GetPureNextRecord(sourceFile, record, size)) {
            const char letter = size > 4 ? static_cast<const char*>(record)[4] : '\0';
            auto item = TableClassRegistry ? TableClassRegistry->FindByTableLetter(FDbTyp, letter) : nullptr;
            if (!item)
                throw Exception(Format("Unknown table class Db:%s, Tb:%s", {std::string(1, FDbTyp), std::string(1, letter)}));
            TStdTBPtr table = item->CreateTable(Interface(), size, size);
            if (!table) continue;
            bool copied = false;
            if (FKeepLaterCopies) {
                copied = RebuildRecord(tempHandle, record, size, table.get());
            } else {
                LoadRecord(*table, record, size);
                table->CheckRecord();
                int32_t pos = 0;
                copied = iIO_RecordInsert(tempHandle, *table, pos) == 0;
            }
            if (!copied) {
                result = DK_IO_ERROR;
                break;
            }
        }
        // The records behind a damaged block would be lost: the old file stays instead.
        if (rc == DK_DAMAGED) result = DK_IO_ERROR;
    } catch (...) {
        FreeWalkRecord(record);
        iDK_DbFlush(tempHandle);
        iDK_DbClose(tempHandle);
        DeleteFileIfUnused(tempBase + "0");
        DeleteFileIfUnused(tempBase + "1");
        throw;
    }
    FreeWalkRecord(record);
    iDK_DbFlush(tempHandle);
    const bool closed = iDK_DbClose(tempHandle) == 0;
    // The caller owns the source handle and closes it.
    if (result != 0 || !closed || ReplaceDbFiles(tempBase, base) != TReplaceResult::Replaced) {
        DeleteFileIfUnused(tempBase + "0");
        DeleteFileIfUnused(tempBase + "1");
        return result != 0 ? result : DK_IO_ERROR;
    }
    return 0;
}

int TStdDb::RepairInterruptedWrite(const std::string& base) {
    const int fd = ::open(ResolvePath(base + "0").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return DK_IO_ERROR;
    const TFlagScope keepLater(FKeepLaterCopies, true);
    int rc = DK_IO_ERROR;
    try {
        RebuildLogItem(base + "0");
        rc = CopyDataFile(base, fd);
    } catch (...) {
        HandleCurrentException("std_db(RepairInterruptedWrite)");
    }
    ::close(fd);
    return rc;
}

// ---------------------------------------------------------------------------------------------
// Version test before opening

void TStdDb::IsToConvert(bool& allowed, bool& needed, int& dbVersion) {
    allowed = needed = false;
    dbVersion = -1;
    RefreshDbPath();
    const int shared = FDbData ? FDbData->GetnDbHandle() : -1;
    int handle = -1;
    if (int rc = OpenDatabaseFile(FDbTyp, handle, BaseName(), true); rc != 0) {
        iError = rc;
        return;
    }
    const int headerVersion = iDK_DbFormatVersion(handle);
    if (FDbData) {
        FDbData->SetDBHeaderVersion(headerVersion);
        FDbData->SetReadDbVersion(iDK_GetDbVersion(handle));
        FDbData->SetDateOfCreation(iDK_GetCreateDate(handle));
    }
    TRawRecordWalk walk;
    void* record = nullptr;
    int size = 0;
    dbVersion = -2;
    allowed = needed = true;
    if (::GetFirstRecord(walk, handle, record, size) == 0) {
        auto view = CoCreateRcrdVersion::Create(record, headerVersion);
        const auto* info = view ? view->GetInfo() : nullptr;
        if (info && view->GetHeader()->GetRecTyp() == kInfoTableLetter) {
            dbVersion = info->Version;
            allowed = dbVersion <= FCurrentDbVersion;
            needed = dbVersion < FCurrentDbVersion;
        }
    }
    FreeWalkRecord(record);
    // The file of this object's shared data stays open for it.
    if (handle != shared) CloseDatabaseFile(handle);
}
