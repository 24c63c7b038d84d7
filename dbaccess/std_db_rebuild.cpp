// The rebuild of a database file: every readable record, through the table class that owns it,
// into a fresh DB_TEMP of the same folder, which then replaces the old files (DbFileReplace.h).
// The copy writes every key anew.

#include "dbaccess/std_db.h"
#include "dbaccess/TableWalk.h"

#include "dbaccess/DbFileReplace.h"
#include "dbaccess/DatabaseTypes.h"
#include "dbaccess/DbGlobals.h"
#include "dbaccess/FolderCreationLock.h"
#include "dbaccess/RcrdHeader.h"
#include "dbaccess/WriteMark.h"
#include "dbaccess/ITableClassRegistry.h"
#include "dbaccess/IRegisterTableProviderItem.h"
#include "dbaccess/IStdDBProvider.h"
#include "dbaccess/StdDbData.h"
#include "dbaccess/io_Y32.h"
#include "dbaccess/std_tb.h"
#include "dbaccess/tb_Info.h"
#include "dbkernel/DataFileFormat.h"
#include "dbkernel/DataPageCache.h"
#include "dbkernel/DbHandleTable.h"
#include "dbkernel/DbFileIo.h"
#include "dbkernel/DbKernel.h"
#include "dbkernel/DbStatus.h"
#include "dbkernel/KeyFileFormat.h"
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
#include "platform/file_calls.h"
#include "platform/paths.h"
#include "platform/shared_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// The record at `pos` of the data file, when a whole record of a table letter stands there.
bool ReadBlockAt(int dataFile, int32_t pos, std::vector<uint8_t>& bytes) {
    const int64_t fileSize = FileLength(dataFile);
    TDbCoreHeader core{};
    if (fileSize < 0 || pos < datafile::kHeaderSize ||
        ReadAt(dataFile, pos, &core, sizeof core) != static_cast<int>(sizeof core))
        return false;
    if (core.RecLen < static_cast<int32_t>(sizeof core) || pos + int64_t{core.RecLen} > fileSize ||
        core.RecTyp < 'A' || core.RecTyp > 'Z')
        return false;
    bytes.resize(static_cast<size_t>(core.RecLen));
    return ReadAt(dataFile, pos, bytes.data(), core.RecLen) == core.RecLen;
}

void MarkDataConverted() {
    if (auto provider = GetAppContext()) provider->SetDataConverted(true);
}

// Old databases take a random negative user id below -1 so that their locks are told apart.
constexpr int kRandomUserIdRange = 100000;
constexpr const char* kWholeDatabaseKey = "";

// Notes of a run on flushes that failed: before the commit point of the replacement, past it,
// after the database was opened again on the new files, and while an earlier run's replacement was
// finished.
constexpr const char* kNewFilesNotFlushed = "the new files could not be flushed to the device";
constexpr const char* kReplacementUnfinished =
    "the new files replace the old ones, but the device did not take the replacement whole: the next "
    "open of the database finishes it";
constexpr const char* kReplacedNotFlushed =
    "the new files replace the old ones, but they could not be flushed to the device afterwards";
constexpr const char* kEarlierReplacementUnfinished =
    "the replacement of the files that an earlier run began could not be finished on the device";
// The note on a temporary database that the kernel could not create, before DbCreateFailure.
constexpr const char* kTempDbNotCreated = "the temporary database could not be created: ";

// The note on a temporary database whose lock id or whole-database lock the kernel refused.
std::string TempDbNotLocked(int status) {
    return "the temporary database could not be locked: " + std::to_string(status) + " " +
           TDBErrorTranslate().GetErrorString(status);
}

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

// Walks the entries of index `index` of the table `letter` in key order: `each(key, pos, shares)`
// for each, its key cut or filled to `width` bytes, `shares` telling that this text is that of the
// entry before it. 0, else the status the walk met.
template <class Each>
int WalkIndex(int handle, char letter, char index, int width, const Each& each) {
    const char prefix[] = {letter, index};
    DbTachKey texts[2];
    char* text = texts[0];
    char* previous = texts[1];
    bool first = true;
    return DK_MatchingKeys(handle, prefix, sizeof prefix, [&](const char* key, int length, int32_t pos) {
        const auto n = static_cast<size_t>(std::clamp(length, 0, width));
        std::memcpy(text, key, n);
        std::memset(text + n, KeyFiller, static_cast<size_t>(width) - n);
        each(static_cast<const char*>(text), pos, !first && std::memcmp(text, previous, static_cast<size_t>(width)) == 0);
        std::swap(text, previous);
        first = false;
    });
}

// The last index of `table` that the database's keys hold.
char LastIndexOf(TStdTB& table, char indexCount) { return std::min(table.GetMaxIndex(), indexCount); }

// Of two copies of a row, whether `met` stands for it rather than `kept`: the key file names the
// copy a completed write left; writers' stamps decide only between copies it names alike.
template <class Copy>
bool Replaces(const Copy& met, const Copy& kept) {
    // Of a copy a cut write changed and one it did not, the other stands whatever the stamps say.
    if (met.Cut != kept.Cut) return kept.Cut;
    if (met.Named != kept.Named) return met.Named;
    return met.Stamp > kept.Stamp;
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

// A walk over an old data file that no process writes while the copy runs: the copy holds the
// folder's creation lock (and a rebuild or conversion the database's whole-database lock), and a
// copy of a file another process has open never replaces it. It reads ahead for the scope.
class TUnchangingWalk {
public:
    explicit TUnchangingWalk(TRawRecordWalk& walk) : FWalk(walk) {
        FWalk.ForgetReadAhead();
        FWalk.Unchanging = true;
    }
    ~TUnchangingWalk() {
        FWalk.Unchanging = false;
        FWalk.ForgetReadAhead();
    }
    TUnchangingWalk(const TUnchangingWalk&) = delete;
    TUnchangingWalk& operator=(const TUnchangingWalk&) = delete;

private:
    TRawRecordWalk& FWalk;
};

// A line of the rebuild log beside a database's table counts.
class TRebuildNoteLogItem : public ILogItem {
public:
    explicit TRebuildNoteLogItem(std::string text) : FText(std::move(text)) {}
    std::string GetAsString() override { return "  " + FText + "\r\n"; }

private:
    std::string FText;
};

// The temporary database is this process's own: no other process opens it (its maker holds the
// folder's creation lock for the whole copy and removes leftover temporary files first), and it
// takes the old files' place only once flushed whole (DbFileReplace.h); a copy stopped before
// leaves the old files as they were and its own files to be removed. So its data file's length is
// the one this process's writes left, its appended records may reach the file in blocks, and its
// key nodes need not reach the file in the order that keeps the tree whole for other readers
// between two writes: each is written once, at the flush or when the node cache needs its room.
void OwnTempDb(int handle) { DatabaseOwned(handle); }

// Within its life the kernel writes `version` into the headers of the databases it creates; its
// own number again afterwards.
class TNewHeaderVersion {
public:
    explicit TNewHeaderVersion(int32_t version) : FSaved(DK_DbVersionNumber()) { DK_SetDbVersionNumber(version); }
    ~TNewHeaderVersion() { DK_SetDbVersionNumber(FSaved); }
    TNewHeaderVersion(const TNewHeaderVersion&) = delete;
    TNewHeaderVersion& operator=(const TNewHeaderVersion&) = delete;

private:
    int32_t FSaved;
};

// The conversion's stamp and buffers (TStdTB::BeginConversion) for the life of the object.
class TConversionRun {
public:
    TConversionRun() { TStdTB::BeginConversion(); }
    ~TConversionRun() { TStdTB::EndConversion(); }
    TConversionRun(const TConversionRun&) = delete;
    TConversionRun& operator=(const TConversionRun&) = delete;
};

// The sentence on a header whose version the records do not show (`records` -1: no info row).
std::string VersionMismatchNote(int header, int records) {
    return "the header holds version " + std::to_string(header) +
           (records >= 0 ? ", but the records are of version " + std::to_string(records)
                         : ", but no info row among the records shows their version") +
           ", so they are not converted";
}

// The first bytes of a data file as maintenance reads them: the format its signature names and,
// where the header can be read, its version and creation date. A current header is whole in its 80
// bytes, also when the file ends inside its first record.
struct TDataFileHeader {
    uint8_t Bytes[datafile::kOldHeaderSize] = {};
    size_t Size = 0;  // bytes read
    int Format = datafile::kFormatUnknown;
    std::optional<datafile::HeaderInfo> Info;  // only beside a format that was read
};

// False when the file cannot be read.
bool ReadDataFileHeader(int fd, TDataFileHeader& header) {
    const int read = ReadAt(fd, 0, header.Bytes, sizeof header.Bytes);
    if (read < 0) return false;
    header.Size = static_cast<size_t>(read);
    if (header.Size < static_cast<size_t>(datafile::kHeaderSize)) return true;
    header.Format = datafile::DetectFormat(header.Bytes, datafile::kHeaderSize);
    if (header.Format == datafile::kFormatUnknown) return true;
    header.Info = datafile::ParseHeader(header.Bytes, header.Format == datafile::kFormatCurrent
                                                          ? static_cast<size_t>(datafile::kHeaderSize)
                                                          : header.Size);
    return true;
}

// The version number the header of the open data file `fd` holds; -1 where it cannot be read.
int HeaderVersionOf(int fd) {
    TDataFileHeader header;
    return ReadDataFileHeader(fd, header) && header.Info ? header.Info->Version : -1;
}

// Results of opening a key file that is there but cannot be read.
bool KeyFileUnreadable(int status) {
    return status == kKeyBadKeyLen || status == kKeyDamaged || status == kKeyUnknownType ||
           status == DK_KEY_FILE_NOT_INIT;
}

// "position 140", "positions 140, 268 and 396"; past kListedPositions the rest is counted. `shown`
// gives the text of each listed item.
constexpr size_t kListedPositions = 5;
template <class Item, class Shown>
std::string ListedPositions(const std::vector<Item>& items, const Shown& shown) {
    std::string text = items.size() == 1 ? "position " : "positions ";
    const size_t listed = std::min(items.size(), kListedPositions);
    for (size_t i = 0; i < listed; ++i) {
        if (i > 0) text += i + 1 == listed && listed == items.size() ? " and " : ", ";
        text += shown(items[i]);
    }
    if (listed < items.size()) text += " and " + std::to_string(items.size() - listed) + " more";
    return text;
}

std::string PositionsText(const std::vector<int32_t>& positions) {
    return ListedPositions(positions, [](int32_t pos) { return std::to_string(pos); });
}

// An entry of an index as the key file holds it: the position it leads to, a 64-bit hash of its
// text that stands for the text, and (index '1') the number of the text that entries share, -1
// where no other entry holds it. Ordered by position.
struct TIndexEntry {
    int32_t Pos;
    int32_t Group;
    uint64_t Hash;
    bool operator<(const TIndexEntry& other) const { return Pos < other.Pos; }
};

// Orders `entries` by position: a counting sort on each half of the position in turn (positions as
// signed numbers), linear where a comparing sort of an index of a million entries is not.
void SortByPosition(std::vector<TIndexEntry>& entries) {
    constexpr int kDigitBits = 16;
    constexpr uint32_t kDigits = 1u << kDigitBits;
    const auto digit = [](const TIndexEntry& entry, int shift) {
        return ((static_cast<uint32_t>(entry.Pos) ^ 0x80000000u) >> shift) & (kDigits - 1);
    };
    std::vector<TIndexEntry> sorted(entries.size());
    std::vector<uint32_t> starts(kDigits);
    for (int shift : {0, kDigitBits}) {
        std::fill(starts.begin(), starts.end(), 0);
        for (const TIndexEntry& entry : entries) ++starts[digit(entry, shift)];
        uint32_t start = 0;
        for (uint32_t& count : starts) start += std::exchange(count, start);
        for (const TIndexEntry& entry : entries) sorted[starts[digit(entry, shift)]++] = entry;
        entries.swap(sorted);
    }
}

uint64_t KeyHash(const char* key, int width) {
    return std::hash<std::string_view>{}(std::string_view(key, static_cast<size_t>(width)));
}

// "index 2", "indexes 1 and 2", "indexes 1, 2 and 4".
std::string IndexesText(const std::string& indexes) {
    std::string text = indexes.size() == 1 ? "index " : "indexes ";
    for (size_t i = 0; i < indexes.size(); ++i)
        text.append(i == 0 ? "" : i + 1 == indexes.size() ? " and " : ", ").push_back(indexes[i]);
    return text;
}

// The sentence of a check on a key file whose `indexes` do not fit the records: the positions of
// records that some of their keys do not lead to, and the number of keys that lead to no record of
// their own.
std::string KeysDoNotFitNote(const std::vector<int32_t>& unkeyed, int64_t stray, const std::string& indexes) {
    std::string text = "the key file does not fit the data file in " + IndexesText(indexes) + ": ";
    if (!unkeyed.empty())
        text += std::to_string(unkeyed.size()) + (unkeyed.size() == 1 ? " record at " : " records at ") +
                PositionsText(unkeyed) +
                (unkeyed.size() == 1 ? " is not where its key leads" : " are not where their keys lead");
    if (!unkeyed.empty() && stray > 0) text += ", and ";
    if (stray > 0)
        text += std::to_string(stray) + (stray == 1 ? " key leads to no record of its own" : " keys lead to no record of their own");
    return text + ": a rebuild writes the key file anew from the data file";
}

// The sentence on records that share keys of index '1' (`groups`: the records of each such key, by
// their positions): what a check found, or (`kept`) what a rebuild kept, at the new positions.
std::string SharedKeysNote(const std::vector<std::vector<int32_t>>& groups, bool kept) {
    std::vector<int32_t> positions;
    for (const std::vector<int32_t>& group : groups) positions.insert(positions.end(), group.begin(), group.end());
    const bool oneKey = groups.size() == 1, two = positions.size() == 2;
    return std::to_string(positions.size()) + " records" + (kept ? ", now at " : " at ") + PositionsText(positions) +
           (kept ? "," : "") + " share " + (oneKey ? "one key" : std::to_string(groups.size()) + " keys") +
           " of index 1, so that a read by " +
           (oneKey ? "it finds only one of them" : "such a key finds only one of its records") +
           (kept ? (two ? ": both are kept" : ": all are kept") : (two ? ": a rebuild keeps both" : ": a rebuild keeps them all"));
}

// The records that share a key of index '1' in the database `handle`, which a copy wrote from the
// records of `tables`: the positions of each such key's records, in key order. 0, or the status a
// walk of the keys met.
int SharedFirstKeys(int handle, const std::array<TStdTB*, 26>& tables, char indexCount, int width,
                    std::vector<std::vector<int32_t>>& groups) {
    groups.clear();
    for (TStdTB* table : tables) {
        if (!table || LastIndexOf(*table, indexCount) < '1') continue;
        int32_t previous = 0;
        bool open = false;  // the entry before is in the last group
        const int rc = WalkIndex(handle, table->GetTbTyp(), '1', width, [&](const char*, int32_t pos, bool shares) {
            if (shares && !open) groups.push_back({previous});
            if (shares) groups.back().push_back(pos);
            open = shares;
            previous = pos;
        });
        if (rc != 0) return rc;
    }
    return 0;
}

}  // namespace

int TStdDb::ReadSharedKeys(int tempHandle, std::vector<std::vector<int32_t>>& shared) {
    const int width = std::clamp(nDBMaxIndexSize, 2, kKeyTextSize - 1);
    const int rc = SharedFirstKeys(tempHandle, FTables, cDbIndexCount, width, shared);
    if (rc != 0)
        NoteMaintenance("the keys of the new key file could not be read: " + std::to_string(rc) + " " +
                        TDBErrorTranslate().GetErrorString(rc));
    return rc;
}

int TStdDb::CopyUserId(bool temporary) {
    const std::string field = FStandardUserLocking ? std::string() : LockUserField();
    if (temporary) return FieldAsInt(field, -1);
    static std::mt19937 random{std::random_device{}()};
    const int fallback = -1 - std::uniform_int_distribution<int>(0, kRandomUserIdRange - 1)(random);
    return FieldAsInt(field, fallback);
}

bool TStdDb::ReleaseAndCloseDb(int handle, uint16_t lockId, bool releaseAlways) {
    iDK_RecordUnlock(handle, lockId, kWholeDatabaseKey);
    // A failed flush fails the close: a later flush of the same file, the close's or the
    // replacement's, answers 0 though the pages the failed one lost never reached the device.
    int flushed = 0;
    if (releaseAlways) {
        iDK_ReleaseLockId(handle, lockId);
        flushed = iDK_DbFlush(handle);
        if (flushed != 0) NoteMaintenance(kNewFilesNotFlushed);
    } else if (!FDbData || FDbData->GetuDbLockID() == kNoLockId) {
        iDK_ReleaseLockId(handle, lockId);
    }
    return iDK_DbClose(handle) == 0 && flushed == 0;
}

int TStdDb::CreateCopyDb(const std::string& tempBase, int& handle, bool cacheFlag, int oldVersion) {
    const bool keeps = oldVersion >= 0 && oldVersion <= FCurrentDbVersion;
    const TNewHeaderVersion version(keeps ? oldVersion : DK_DbVersionNumber());
    return iDK_DbCreate(FDbTyp, tempBase, static_cast<uint8_t>(nDBMaxIndexSize), handle, cacheFlag);
}

bool TStdDb::RecreateTempDb(const std::string& tempBase, int& handle, uint16_t& lockId, int oldVersion) {
    DeleteFileIfUnused(tempBase + "0");
    DeleteFileIfUnused(tempBase + "1");
    DeleteFileIfUnused(tempBase + "2");  // a lock file that a stopped copy left would refuse its lock id
    handle = -1;
    if (const int created = CreateCopyDb(tempBase, handle, false, oldVersion); created != 0) {
        NoteMaintenance(kTempDbNotCreated + DbCreateFailure(created));
        return false;
    }
    OwnTempDb(handle);
    const int userId = CopyUserId(true);
    lockId = kNoLockId;
    if (userId == -1) return true;
    int locked = iDK_GetLockId(handle, userId, false, lockId);
    if (locked == 0) locked = iDK_RecordLock(handle, lockId, true, kWholeDatabaseKey, CreateWaitingForLockHandler());
    if (locked != 0) NoteMaintenance(TempDbNotLocked(locked));
    return locked == 0;
}

void TStdDb::AbandonCopy(int oldHandle, uint16_t oldLock, int tempHandle, uint16_t tempLock,
                         const std::string& tempBase) {
    // Each step on its own: a step that raises again must not keep the others from running.
    const auto attempt = [](const auto& step) {
        try {
            step();
        } catch (...) {
        }
    };
    if (tempHandle != -1) attempt([&] { ReleaseAndCloseDb(tempHandle, tempLock, true); });
    if (oldHandle != -1) attempt([&] { ReleaseAndCloseDb(oldHandle, oldLock, false); });
    attempt([&] {
        DeleteFileIfUnused(tempBase + "0");
        DeleteFileIfUnused(tempBase + "1");
    });
}

int TStdDb::ReplaceByTemp(const std::string& tempBase, const std::string& base, bool copied, bool& pending,
                          bool keepOld, bool converted) {
    pending = false;
    std::string kept;
    if (copied && (keepOld || converted)) {
        kept = KeepOldDataFile(base, keepOld ? kKeptOldSuffix : kUnconvertedSuffix);
        if (kept.empty()) {
            NoteMaintenance("the old data file could not be kept beside a new one, so it is not replaced");
            copied = false;
        }
    }
    const TReplaceResult replaced = copied ? ReplaceDbFiles(tempBase, base) : TReplaceResult::Failed;
    // Past the commit point the new files stand, and what failed after it (a rename, a flush of the
    // folder) is finished by the next open: the temporary files are the new database then. The run
    // answers failure, as the device did not take the replacement whole.
    if (replaced == TReplaceResult::Committed) NoteMaintenance(kReplacementUnfinished);
    if (replaced == TReplaceResult::Replaced || replaced == TReplaceResult::Committed) {
        FMaintenance.Replaced = true;
        if (keepOld) NoteLeftOut(ExtractFileName(kept));
        else if (converted) NoteMaintenance("the data file before the conversion is kept as " + ExtractFileName(kept));
    }
    if (replaced == TReplaceResult::Replaced) return 0;
    if (replaced == TReplaceResult::Committed) {
        pending = true;
        return DK_IO_ERROR;
    }
    // The old files stand: the name kept for them goes again.
    ForgetKeptDataFile(kept);
    DeleteFileIfUnused(tempBase + "0");
    DeleteFileIfUnused(tempBase + "1");
    return replaced == TReplaceResult::InUse ? kStdDbInUse : DK_IO_ERROR;
}

int TStdDb::MaintenanceFailed(const std::exception& e, const char* where) {
    try {
        AddLogLine(Format("%s: %s", {std::string(where), std::string(e.what())}), true);
    } catch (...) {
    }
    return DK_IO_ERROR;
}

std::shared_ptr<IRebuildDbLogItem> TStdDb::RebuildLogItem(const std::string& dbName) {
    auto item = std::dynamic_pointer_cast<IRebuildDbLogItem>(FRebuildDbLogItem);
    if (!item) {
        auto handler = std::dynamic_pointer_cast<IDBLogTrace>(gRebuildLogHandler);
        item = handler ? handler->CreateRebuildDbLogItem() : std::make_shared<TRebuildDbLogItem>();
        FRebuildDbLogItem = item;
    }
    item->SetName(ExtractFileName(dbName));
    FTbLogItems = {};
    FTbLogOwner.reset();
    return item;
}

std::shared_ptr<IRebuildTbLogItem> TStdDb::RebuildTbLogItem(TStdTB& table) {
    const char letter = table.GetTbTyp();
    if (FTbLogOwner.lock() != FRebuildDbLogItem) {
        FTbLogItems = {};
        FTbLogOwner = FRebuildDbLogItem;
    }
    TTbLogEntry* entry = letter >= 'A' && letter <= 'Z' ? &FTbLogItems[static_cast<size_t>(letter - 'A')] : nullptr;
    if (entry && entry->Item && entry->Class == &typeid(table)) return entry->Item;
    auto item = std::dynamic_pointer_cast<IRebuildDbLogItem>(FRebuildDbLogItem);
    if (!item) throw Exception("No rebuild log item");
    auto tableItem = item->GetRebuildTbLogItem(std::string(1, letter) + "(" + table.ClassName() + ")");
    if (!tableItem) throw Exception("No rebuild log item");
    if (entry) *entry = {&typeid(table), tableItem};
    return tableItem;
}

void TStdDb::CollectNamedCopies(int handle) {
    FNamedCopies.clear();
    FKeptCopies.clear();
    FNamedPrefixes.clear();
    FMetLetters.clear();
    FNamedTwice = -1;
    FNamedKnown = false;
    const int width = std::clamp(nDBMaxIndexSize, 2, kKeyTextSize - 1);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        DbTachKey key;
        StartOfFirstIndex(key, letter, width);
        int32_t pos = 0;
        int rc = iDK_KeyFirstMatch(handle, key, pos);
        for (; rc == 0 && key[0] == letter && key[1] == '1'; rc = iDK_KeyNext(handle, key, pos)) {
            // A #0 in a key is one of its bytes.
            const bool first = FNamedCopies.try_emplace(pos, key, static_cast<size_t>(width)).second;
            if (!first && FNamedTwice < 0) FNamedTwice = pos;
        }
        // Anything but the end of the keys: the key file cannot witness which copy was written.
        if (rc != 0 && rc != DK_KEY_NOT_FOUND) {
            FNamedCopies.clear();
            return;
        }
    }
    FNamedKnown = true;
}

TStdDb::TRowCopy TStdDb::RowCopyOf(const void* record, int size, int32_t sourcePos, const std::string& key) const {
    TRowCopy copy;
    TDbRecordHeader header{};
    if (size >= static_cast<int>(sizeof header)) {
        std::memcpy(static_cast<void*>(&header), record, sizeof header);
        copy.Stamp = header.LastModified;
    }
    copy.Position = sourcePos;
    copy.Cut = sourcePos >= 0 && FJournal.Holds(sourcePos);
    if (FNamedKnown && sourcePos >= 0) {
        const auto named = FNamedCopies.find(sourcePos);
        copy.Named = named != FNamedCopies.end() && named->second.compare(0, key.size(), key) == 0;
    }
    return copy;
}

bool TStdDb::RebuildRecord(int tempHandle, const void* record, int size, TStdTB* table, int32_t sourcePos) {
    if (size < 5) return false;
    if (!table) {
        const char letter = static_cast<const char*>(record)[4];
        table = letter >= 'A' && letter <= 'Z' ? FTables[static_cast<size_t>(letter - 'A')] : nullptr;
    }
    // Left out: no table could make a row of it.
    if (!table) {
        ++FCopiedRecords;
        return NoteNoTable(record, size, sourcePos);
    }
    // Left out: taken care of, as the walk counts it.
    if (NoteIfTooShort(*table, size, sourcePos, FCopyFormat) || NoteIfTooLong(*table, size, sourcePos)) {
        ++FCopiedRecords;
        return true;
    }
    try {
        table->LoadStoredRecord(record, size);
        table->CheckRecord();
        if (LeftOutForWildcardKey(*table, sourcePos)) return true;
        const auto tableItem = RebuildTbLogItem(*table);
        int32_t pos = 0;
        Dbt_Key key{};
        std::string text;
        if (FKeepLaterCopies || (FRebuildUnique && table->GetRebuildUnique())) {
            // As stored: a #4 inside the key is matched as the byte it is, never as any other row's.
            iError = BuildIndexKey(*table, table->GetTbTyp(), '1', key, TIndexKeyForm::Stored);
            if (iError != 0) return false;
            if (nDBMaxIndexSize < kKeyTextSize) key.achKey[nDBMaxIndexSize] = '\0';
            const int width = std::clamp(std::min(table->GetLenIndex('1') + 2, nDBMaxIndexSize), 0, kKeyTextSize);
            text.assign(key.achKey, static_cast<size_t>(width));
        }
        const TRowCopy met = FKeepLaterCopies ? RowCopyOf(record, size, sourcePos, text) : TRowCopy{};
        if (FKeepLaterCopies && FNamedKnown && sourcePos >= 0 && !FTakingUnnamed) {
            if (!met.Named) {
                const auto* bytes = static_cast<const uint8_t*>(record);
                FUnnamedCopies.push_back({sourcePos, table, text, std::vector<uint8_t>(bytes, bytes + size)});
                ++FCopiedRecords;
                return true;
            }
            FNamedRows.insert(text);
        }
        // Two rows that an older file holds under one key both stay in a repair: only of a row and a
        // copy a cut write left does one stand.
        const auto bothRows = [&] {
            if (!FKeepLaterCopies || FRebuildUnique) return false;
            const auto kept = FKeptCopies.find(text);
            return kept != FKeptCopies.end() && !met.Cut && !kept->second.Cut;
        };
        if ((FRebuildUnique || FKeepLaterCopies) && table->GetRebuildUnique() && !bothRows()) {
            if (iDK_KeyFirstMatch(tempHandle, key.achKey, pos) == 0) {
                tableItem->SetUpdateCount(tableItem->GetUpdateCount() + 1);
                auto& updates = tableItem->GetUpdates();
                auto entry = std::find_if(updates.begin(), updates.end(), [&](const auto& u) { return u.first == text; });
                if (entry == updates.end()) updates.emplace_back(text, 1);
                else ++entry->second;
                // Of two copies of a row that an interrupted write left, the completed one stands.
                if (FKeepLaterCopies) {
                    const auto kept = FKeptCopies.find(text);
                    // The copy that does not stand stays in the old data file, and the report names it.
                    if (kept != FKeptCopies.end() && !Replaces(met, kept->second)) {
                        FCutCopies.push_back(sourcePos);
                        ++FCopiedRecords;
                        return true;
                    }
                    if (kept != FKeptCopies.end()) FCutCopies.push_back(kept->second.Position);
                }
                // The copy that stands for the row replaces the kept one whole, with its own stamps.
                TStdTBPtr stored(table->NewClass());
                ReadRecordAt(tempHandle, *stored, pos);
                iError = iIO_RecordRemove(tempHandle, *stored, pos);
                if (iError == 0) iError = InsertCopy(tempHandle, *table, record, size, pos);
                if (iError == 0) {
                    ++FCopiedRecords;
                    if (FKeepLaterCopies) FKeptCopies[text] = met;
                }
                return iError == 0;
            }
            if (FKeepLaterCopies) FKeptCopies[text] = met;
        }
        tableItem->SetInsertCount(tableItem->GetInsertCount() + 1);
        iError = InsertCopy(tempHandle, *table, record, size, pos);
    } catch (const std::exception&) {
        if (iError == 0) iError = DK_IO_ERROR;
    }
    if (iError == 0) ++FCopiedRecords;
    return iError == 0;
}

bool TStdDb::KeyNamedAnywhere(const std::string& key) const {
    // The named keys cut to the length asked for, made once per length: one look-up each.
    auto [prefixes, made] = FNamedPrefixes.try_emplace(key.size());
    if (made)
        for (const auto& named : FNamedCopies) prefixes->second.insert(named.second.substr(0, key.size()));
    return prefixes->second.count(key) > 0;
}

void TStdDb::NoteMet(const void* record, int size, int32_t pos) {
    if (FKeepLaterCopies && FNamedKnown && size > 4) FMetLetters[pos] = static_cast<const char*>(record)[4];
}

std::string TStdDb::KeyFileUnfit(const std::vector<const TUnnamedCopy*>& leftOut) const {
    if (FNamedTwice >= 0) return "it names position " + std::to_string(FNamedTwice) + " by two keys";
    // The first such position in the file, whatever order the keys were collected in.
    const std::pair<const int32_t, std::string>* stray = nullptr;
    for (const auto& entry : FNamedCopies) {
        const auto met = FMetLetters.find(entry.first);
        if ((met == FMetLetters.end() || met->second != entry.second[0]) && !FJournal.Holds(entry.first) &&
            (!stray || entry.first < stray->first))
            stray = &entry;
    }
    if (stray)
        return "it names position " + std::to_string(stray->first) + " for a row of table " +
               std::string(1, stray->second[0]) + ", where the data file holds no record of that table";
    // Of the records it names nowhere, a cut write can explain those at the blocks its journal holds,
    // and as many others as the journal counts.
    std::vector<int32_t> unexplained;
    for (const TUnnamedCopy* copy : leftOut)
        if (!FJournal.Holds(copy->Position)) unexplained.push_back(copy->Position);
    if (FJournal.Uncounted == datafile::kWriteJournalCountAny || unexplained.size() <= FJournal.Uncounted) return {};
    const bool one = unexplained.size() == 1;
    return std::string("it names ") + (one ? "the record at " : "the records at ") + PositionsText(unexplained) +
           " nowhere, which no interrupted write was changing";
}

bool TStdDb::TakeUnnamedCopies(int tempHandle) {
    std::vector<TUnnamedCopy> waiting = std::exchange(FUnnamedCopies, {});
    const TFlagScope taking(FTakingUnnamed, true);
    // A row the key file names where it stands, or names nowhere: the record is a leftover, unless
    // a cut write rewrote it in place (it stays the row). Whether the key file witnesses that much
    // is told by its fit with the data file; one that does not fit witnesses nothing, and every
    // whole record is a row.
    const auto leftOver = [&](const TUnnamedCopy& copy) {
        return (FNamedRows.count(copy.Key) || !KeyNamedAnywhere(copy.Key)) && !FJournal.RewritesInPlace(copy.Position);
    };
    std::vector<const TUnnamedCopy*> leftOut;
    for (const TUnnamedCopy& copy : waiting)
        if (leftOver(copy)) leftOut.push_back(&copy);
    const std::string unfit = FNamedKnown ? KeyFileUnfit(leftOut) : std::string();
    if (!unfit.empty())
        NoteMaintenance("the old key file does not fit the data file (" + unfit +
                        "): it tells nothing of an interrupted write, and every whole record is taken over");
    for (const TUnnamedCopy& copy : waiting) {
        if (unfit.empty() && leftOver(copy)) {
            FUnnamed.push_back(copy.Position);
            continue;
        }
        --FCopiedRecords;  // counted when it was met
        if (!RebuildRecord(tempHandle, copy.Bytes.data(), static_cast<int>(copy.Bytes.size()), copy.Table,
                           copy.Position))
            return false;
    }
    if (!FUnnamed.empty()) {
        std::sort(FUnnamed.begin(), FUnnamed.end());
        for (int32_t pos : FUnnamed)
            AddLogLine(Format("Record at position %d is named by no key of the old key file: what an interrupted "
                              "write left",
                              {pos}),
                       true);
    }
    return true;
}

bool TStdDb::LeftOutForWildcardKey(TStdTB& table, int32_t pos) {
    if (!FLeaveOutWildcardKeys || !RowKeyHoldsWildcard(table)) return false;
    FWildcardKeys.push_back(pos);
    ++FCopiedRecords;
    return true;
}

namespace {
// The note of a check on records of older files whose key holds a field's #0.
std::string NulKeysNote(const std::vector<int32_t>& positions) {
    const bool one = positions.size() == 1;
    return std::to_string(positions.size()) + (one ? " record at " : " records at ") + PositionsText(positions) +
           (one ? " has a key in which a field's character is #0, which no write stores: the key handed out for "
                  "it reads it, and a rebuild keeps it"
                : " have keys in which a field's character is #0, which no write stores: the key handed out for "
                  "each reads it, and a rebuild keeps them");
}
}  // namespace

std::string TStdDb::WildcardKeysText(bool leftOut) const {
    const bool one = FWildcardKeys.size() == 1;
    return std::to_string(FWildcardKeys.size()) + (one ? " record at " : " records at ") +
           PositionsText(FWildcardKeys) +
           (one ? " has a key in which a field's character is the search wildcard #4, so that no read by key "
                  "finds its row"
                : " have keys in which a field's character is the search wildcard #4, so that no read by key "
                  "finds their rows") +
           (leftOut ? (one ? ", and is left out" : ", and are left out")
                    : (one ? ": a rebuild leaves it out and keeps it in the old data file beside the new one"
                           : ": a rebuild leaves them out and keeps them in the old data file beside the new one"));
}

int TStdDb::InsertCopy(int tempHandle, TStdTB& table, const void* stored, int size, int32_t& pos) {
    auto* record = static_cast<uint8_t*>(table.GetDbRecord());
    // A record of an older format has no stamps to keep.
    if (size < kFullHeaderLen) return iIO_RecordInsert(tempHandle, table, pos);
    // The rest of its block that a record kept (DK_MAX_SLACK) is no part of the row.
    const int length = table.GetTbRecLen();
    if (size < length || std::memcmp(record + kFullHeaderLen, static_cast<const uint8_t*>(stored) + kFullHeaderLen,
                                     static_cast<size_t>(length - kFullHeaderLen)) != 0) {
        const TDateTime now = Now();
        std::memcpy(record + offsetof(TDbRecordHeader, LastModified), &now, sizeof now);
    }
    return iIO_RecordInsertAsStored(tempHandle, table, pos);
}

bool TStdDb::RunCopyWalks(int oldHandle, const std::string& tempBase, int& tempHandle, uint16_t& tempLock,
                          const std::function<bool(bool byKeys)>& walk, bool recordWalkTakesAll) {
    // A count below 0: the kernel met a damaged block; the walk by records then shows how far the
    // data can be read.
    const int counted = iDK_RecordCount(oldHandle, '\0');
    const bool keysFirst = counted >= 0 && counted < CountIndexKeys(oldHandle);
    // A walk counts only when it took over at least every record the data file holds readable:
    // a walk by keys behind a key file that lost keys, or one that meets a record without its
    // table, would otherwise leave rows out without a word. The data file is read through for
    // that count only when a walk needs it (one more pass over every record).
    FReadableRecords = -1;
    FDamagedAt = -1;
    const auto counts = [&](bool byKeys) {
        FCopiedRecords = 0;
        ClearLeftOutRecords();
        if (!walk(byKeys)) return false;
        if (!byKeys && recordWalkTakesAll) return true;
        if (FReadableRecords < 0) FReadableRecords = CountReadableRecords(oldHandle);
        if (FCopiedRecords >= FReadableRecords) return true;
        iError = DK_DAMAGED;
        return false;
    };
    if (counts(keysFirst)) return true;
    // The fresh DB_TEMP's header holds the version of the one it replaces.
    const int version = iDK_GetDbVersion(tempHandle);
    if (!ReleaseAndCloseDb(tempHandle, tempLock, true) || !RecreateTempDb(tempBase, tempHandle, tempLock, version))
        return false;
    return counts(!keysFirst);
}

int TStdDb::CountReadableRecords(int handle) {
    void* record = nullptr;
    int size = 0;
    int count = 0;
    int rc = GetFirstRecord(handle, record, size);
    for (; rc == 0; rc = GetNextRecord(handle, record, size)) ++count;
    FreeWalkRecord(record);
    NoteWalkEnd(rc);
    return count;
}

TStdDb::TRecordsVersion TStdDb::RecordsVersionOf(int handle, int format) {
    TRecordsVersion shown;
    void* record = nullptr;
    int size = 0;
    for (int rc = GetFirstRecord(handle, record, size); rc == 0; rc = GetNextRecord(handle, record, size)) {
        shown.Records = true;
        if (size <= 4 || static_cast<const char*>(record)[4] != kInfoTableLetter) continue;
        const auto view = CoCreateRcrdVersion::Create(record, format);
        if (view && size >= view->GetHeader()->GetHeaderLen() + static_cast<int>(sizeof(t_VersionInfo)))
            shown.Version = view->GetInfo()->Version;
        break;
    }
    FreeWalkRecord(record);
    return shown;
}

void TStdDb::NoteWalkEnd(int rc) {
    if (rc == DK_DAMAGED && FDamagedAt < 0) FDamagedAt = CurrentFilePos();
}

int TStdDb::CheckDataFile(int handle, const std::string& dataFile) {
    // Each record's key of each index of its table is built as a write builds it. The key file must
    // hold it with the record's position, and no more keys of an index than the records give it: a
    // key file of another generation of the data file, or keys left behind, lead reads by key to
    // other rows. A row under a key of index '1' in which a field's character is the search wildcard
    // is read by no key, and records that share one key of index '1' are read as one: neither
    // database is current.
    // The key file's entries are read first, each index in key order, then ordered by position, so
    // that the walk over the records in file order meets each record's entries in step.
    const std::vector<TStdTBPtr> ownTables = TablesForEveryLetter();
    const int format = iDK_DbFormatVersion(handle);
    const int width = std::clamp(nDBMaxIndexSize, 2, kKeyTextSize - 1);
    const auto indexes = static_cast<size_t>(std::max(0, cDbIndexCount - '0'));
    std::vector<std::vector<TIndexEntry>> entries(indexes);  // per index letter, of every table
    int32_t groups = 0;                                       // texts of index '1' that entries share
    // No process writes the files meanwhile: the check holds the folder's creation lock, and the
    // database's write lock while another process has it open.
    for (TStdTB* table : FTables) {
        if (!table) continue;
        const char letter = table->GetTbTyp();
        for (char index = '1'; index <= LastIndexOf(*table, cDbIndexCount); ++index) {
            std::vector<TIndexEntry>& of = entries[static_cast<size_t>(index - '1')];
            const int rc = WalkIndex(handle, letter, index, width, [&](const char* key, int32_t pos, bool shares) {
                int32_t group = -1;
                if (shares && index == '1') {
                    if (of.back().Group < 0) of.back().Group = groups++;
                    group = of.back().Group;
                }
                of.push_back({pos, group, KeyHash(key, width)});
            });
            if (rc != 0) {
                NoteMaintenance("the keys of index " + std::string(1, index) + " of table " + std::string(1, letter) +
                                " could not be read: " + std::to_string(rc) + " " +
                                TDBErrorTranslate().GetErrorString(rc));
                return rc;
            }
        }
    }
    for (std::vector<TIndexEntry>& of : entries)
        if (!std::is_sorted(of.begin(), of.end())) SortByPosition(of);

    std::vector<size_t> next(indexes, 0);      // per index: its first entry not before the last record
    std::vector<size_t> matched(indexes, 0);   // per index: entries that lead to their own record
    std::vector<bool> unfit(indexes, false);   // per index: a record or an entry without its match
    std::vector<int32_t> unkeyed;              // records that some of their keys do not lead to
    std::vector<int32_t> nulKeys;              // records of older files whose key holds a field's #0
    std::vector<std::vector<int32_t>> members(static_cast<size_t>(groups));  // per shared text: its records
    Dbt_Key key;
    const TUnchangingWalk unchanging(FWalk);
    void* record = nullptr;
    int size = 0;
    int rc = GetFirstRecord(handle, record, size);
    for (; rc == 0; rc = GetNextRecord(handle, record, size)) {
        const char letter = size > 4 ? static_cast<const char*>(record)[4] : '\0';
        const int32_t pos = CurrentFilePos() - size;
        TStdTB* table = letter >= 'A' && letter <= 'Z' ? FTables[static_cast<size_t>(letter - 'A')] : nullptr;
        if (!table) {
            NoteNoTable(record, size, pos);
            continue;
        }
        if (NoteIfTooShort(*table, size, pos, format) || NoteIfTooLong(*table, size, pos)) continue;
        table->LoadStoredRecord(record, size);
        bool keyed = true;
        int refusal = 0;  // RowKeyRefusal, of the keys built here
        for (char index = '1'; index <= LastIndexOf(*table, cDbIndexCount); ++index) {
            if (BuildIndexKey(*table, letter, index, key, TIndexKeyForm::Stored) != 0) continue;
            if (refusal == 0) refusal = IndexKeyRefusal(*table, key);
            const auto i = static_cast<size_t>(index - '1');
            const std::vector<TIndexEntry>& of = entries[i];
            size_t at = next[i];
            while (at < of.size() && of[at].Pos < pos) ++at;
            next[i] = at;
            const uint64_t hash = KeyHash(key.achKey, width);
            while (at < of.size() && of[at].Pos == pos && of[at].Hash != hash) ++at;
            if (at < of.size() && of[at].Pos == pos) {
                ++matched[i];
                if (of[at].Group >= 0) members[static_cast<size_t>(of[at].Group)].push_back(pos);
            } else {
                keyed = false;
                unfit[i] = true;
            }
        }
        if (refusal == kIoKeyHoldsWildcard) FWildcardKeys.push_back(pos);
        else if (refusal == kIoKeyHoldsNul) nulKeys.push_back(pos);
        if (!keyed) unkeyed.push_back(pos);
    }
    FreeWalkRecord(record);
    int64_t stray = 0;  // entries that lead to no record of their own
    std::string unfitIndexes;
    for (size_t i = 0; i < indexes; ++i) {
        stray += static_cast<int64_t>(entries[i].size() - matched[i]);
        if (unfit[i] || entries[i].size() > matched[i]) unfitIndexes.push_back(static_cast<char>('1' + i));
    }
    std::vector<std::vector<int32_t>> shared;
    for (std::vector<int32_t>& group : members)
        if (group.size() > 1) shared.push_back(std::move(group));
    const bool damaged = !FTooShort.empty() || !FWildcardKeys.empty() || !FNoTable.empty() || !FTooLong.empty() ||
                         !unfitIndexes.empty();
    if (rc != DK_DAMAGED && !damaged && shared.empty() && nulKeys.empty()) return 0;
    RebuildLogItem(dataFile);
    if (!nulKeys.empty()) NoteMaintenance(NulKeysNote(nulKeys));
    if (!FTooShort.empty())
        NoteMaintenance(TooShortNote(": a rebuild leaves it out and keeps the old data file",
                                     ": a rebuild leaves them out and keeps the old data file"));
    if (!FNoTable.empty())
        NoteMaintenance(NoTableNote(": a rebuild leaves it out and keeps the old data file",
                                    ": a rebuild leaves them out and keeps the old data file"));
    if (!FTooLong.empty())
        NoteMaintenance(TooLongNote(": a rebuild leaves it out and keeps the old data file",
                                    ": a rebuild leaves them out and keeps the old data file"));
    if (!FWildcardKeys.empty()) NoteMaintenance(WildcardKeysText(false));
    if (!shared.empty()) NoteMaintenance(SharedKeysNote(shared, false));
    if (!unfitIndexes.empty()) NoteMaintenance(KeysDoNotFitNote(unkeyed, stray, unfitIndexes));
    // Keys shared alone are no damage that a rebuild mends; a key holding #0 none at all.
    if (rc != DK_DAMAGED) return damaged ? DK_DAMAGED : shared.empty() ? 0 : DK_DUPLICATE_KEY;
    FUnreadable.assign(1, CurrentFilePos());
    return ReportUnreadable();
}

int TStdDb::CheckDataFileWithoutWriters(int handle, const std::string& dataFile, bool inUse) {
    if (!inUse) return CheckDataFile(handle, dataFile);
    // Another process has the database open: its writes wait for the pass, which compares keys with
    // records, so that it meets no write between a record and its keys.
    uint16_t lockId = kNoLockId;
    if (int rc = iDK_GetLockId(handle, CopyUserId(false), false, lockId); rc != 0) return rc;
    struct TLockId {
        int Handle;
        uint16_t Id;
        bool Locked = false;
        ~TLockId() {
            if (Locked) iDK_DbUnlock(Handle, Id, kDbLockKey);
            iDK_ReleaseLockId(Handle, Id);
        }
    } held{handle, lockId};
    const int locked = iDK_DbLock(handle, lockId, kDbLockKey, CreateWaitingForLockHandler());
    held.Locked = locked == 0 || locked == kKeyDuplicate;
    if (!held.Locked) {
        NoteMaintenance("the database could not be locked against writes for the check: " + std::to_string(locked) +
                        " " + TDBErrorTranslate().GetErrorString(locked));
        return locked;
    }
    return CheckDataFile(handle, dataFile);
}

int TStdDb::ReportUnreadable() {
    if (FUnreadable.empty()) return 0;
    for (int32_t pos : FUnreadable) AddLogNote(Format("Cannot read record at position %d", {pos}));
    AddLogNote(Format("%d records could not be read", {static_cast<int>(FUnreadable.size())}));
    return DK_DAMAGED;
}

void TStdDb::AddLogNote(const std::string& text) {
    AddLogLine(text, true);
    auto item = std::dynamic_pointer_cast<IRebuildDbLogItem>(FRebuildDbLogItem);
    if (!item && !FMaintenanceFile.empty()) item = RebuildLogItem(FMaintenanceFile);
    if (item) item->GetTables().push_back(std::make_shared<TRebuildNoteLogItem>(text));
}

void TStdDb::NoteMaintenance(const std::string& text) {
    FMaintenance.Notes.push_back(text);
    AddLogNote(text);
}

void TStdDb::NoteLeftOut(const std::string& keptAs) {
    const size_t count = FUnreadable.size();
    if (count > 0)
        NoteMaintenance(std::to_string(count) + (count == 1 ? " record at " : " records at ") +
                        PositionsText(FUnreadable) + " could not be read and " +
                        (count == 1 ? "is left out" : "are left out"));
    if (const size_t unconverted = FUnconverted.size(); unconverted > 0)
        NoteMaintenance(std::to_string(unconverted) + (unconverted == 1 ? " record at " : " records at ") +
                        PositionsText(FUnconverted) + " could not be converted and " +
                        (unconverted == 1 ? "is left out" : "are left out") + " (the table's conversion raised: " +
                        FUnconvertedWhy + ")");
    if (!FTooShort.empty()) NoteMaintenance(TooShortNote(" and is left out", " and are left out"));
    if (!FNoTable.empty()) NoteMaintenance(NoTableNote(" and is left out", " and are left out"));
    if (!FTooLong.empty()) NoteMaintenance(TooLongNote(" and is left out", " and are left out"));
    if (!FWildcardKeys.empty()) NoteMaintenance(WildcardKeysText(true));
    if (const size_t unnamed = FUnnamed.size(); unnamed > 0)
        NoteMaintenance(std::to_string(unnamed) + (unnamed == 1 ? " record at " : " records at ") +
                        PositionsText(FUnnamed) + (unnamed == 1 ? " is" : " are") +
                        " named by no key of the old key file, what an interrupted write left, and " +
                        (unnamed == 1 ? "is left out" : "are left out"));
    if (const size_t cut = FCutCopies.size(); cut > 0)
        NoteMaintenance(std::to_string(cut) + (cut == 1 ? " record at " : " records at ") + PositionsText(FCutCopies) +
                        (cut == 1 ? " is a copy" : " are copies") +
                        " that an interrupted write left of a row that stands at another position, and " +
                        (cut == 1 ? "is left out" : "are left out"));
    for (const auto& [pos, length] : FCovered)
        NoteMaintenance(length > 0 ? "the block at position " + std::to_string(pos) +
                                         " runs over a record that a key names: it is taken to end after " +
                                         std::to_string(length) + " bytes"
                                   : "the record at position " + std::to_string(pos) +
                                         " lies inside a block that runs over it, and is taken over where its key "
                                         "names it");
    if (FDamagedAt >= 0 && std::find(FUnreadable.begin(), FUnreadable.end(), FDamagedAt) == FUnreadable.end())
        NoteMaintenance("the data file cannot be read from position " + std::to_string(FDamagedAt) +
                        " on: of what lies there, only the records that keys name are taken over");
    NoteMaintenance("the old data file is kept as " + keptAs);
}

bool TStdDb::NoteIfTooShort(TStdTB& table, int size, int32_t pos, int format) {
    const int shortest = table.ShortestStoredRecord(format);
    if (size >= shortest) return false;
    FTooShort.push_back({pos, size});
    AddLogLine(Format("Record at position %d is %d bytes long, a record of table %s at least %d",
                      {pos, size, std::string(1, table.GetTbTyp()), shortest}),
               true);
    return true;
}

std::string TStdDb::TooShortNote(const char* one, const char* more) const {
    const size_t count = FTooShort.size();
    return std::to_string(count) + (count == 1 ? " record at " : " records at ") +
           ListedPositions(FTooShort,
                           [](const TShortRecord& r) {
                               return std::to_string(r.Position) + " (" + std::to_string(r.Length) + " bytes)";
                           }) +
           (count == 1 ? " is shorter than its table's records can be" : " are shorter than their tables' records can be") +
           (count == 1 ? one : more);
}

bool TStdDb::NoteIfTooLong(TStdTB& table, int size, int32_t pos) {
    if (table.GetIsVarRec()) return false;
    // The kernel keeps a free block's rest of up to DK_MAX_SLACK bytes inside the record it stores
    // there: such a record is whole, and its copy leaves the rest behind.
    const int length = table.GetTbRecLen();
    if (length <= 0 || size <= length + DK_MAX_SLACK) return false;
    FTooLong.push_back({pos, size, table.GetTbTyp(), length});
    AddLogLine(Format("Record at position %d is %d bytes long, a record of table %s at most %d",
                      {pos, size, std::string(1, table.GetTbTyp()), length}),
               true);
    return true;
}

std::string TStdDb::TooLongNote(const char* one, const char* more) const {
    if (FTooLong.size() == 1) {
        const TLongRecord& r = FTooLong.front();
        return "1 record at position " + std::to_string(r.Position) + " (" + std::to_string(r.Length) +
               " bytes) is longer than a record of its table " + r.Letter + " (" + std::to_string(r.TableLength) +
               " bytes)" + one;
    }
    return std::to_string(FTooLong.size()) + " records at " +
           ListedPositions(FTooLong,
                           [](const TLongRecord& r) {
                               return std::to_string(r.Position) + " (" + std::to_string(r.Length) + " bytes, table " +
                                      r.Letter + ": " + std::to_string(r.TableLength) + " bytes)";
                           }) +
           " are longer than the records of their tables" + more;
}

bool TStdDb::NoteNoTable(const void* record, int size, int32_t pos) {
    if (size <= 4) return false;
    const char letter = static_cast<const char*>(record)[4];
    FNoTable.push_back({pos, letter});
    AddLogLine(Format("Record at position %d bears the table letter %s, which no table of the database has",
                      {pos, std::string(1, letter)}),
               true);
    return true;
}

void TStdDb::ClearLeftOutRecords() {
    FUnnamed.clear();
    FCutCopies.clear();
    FCovered.clear();
    FUnnamedCopies.clear();
    FNamedRows.clear();
    FUnreadable.clear();
    FUnconverted.clear();
    FTooShort.clear();
    FWildcardKeys.clear();
    FNoTable.clear();
    FTooLong.clear();
}

std::string TStdDb::NoTableNote(const char* one, const char* more) const {
    const size_t count = FNoTable.size();
    std::string letters;
    for (const TNoTableRecord& r : FNoTable)
        if (letters.find(r.Letter) == std::string::npos) letters.push_back(r.Letter);
    std::string shown = letters.size() == 1 ? "the table letter " : "the table letters ";
    for (size_t i = 0; i < letters.size(); ++i)
        shown.append(i == 0 ? "" : i + 1 == letters.size() ? " and " : ", ").push_back(letters[i]);
    return std::to_string(count) + (count == 1 ? " record at " : " records at ") +
           ListedPositions(FNoTable, [](const TNoTableRecord& r) { return std::to_string(r.Position); }) +
           (count == 1 ? " bears " : " bear ") + shown + ", which no table of the database has" +
           (count == 1 ? one : more);
}

std::string EarlierKeptNote(const std::string& keptName) {
    return "records that an earlier run left out are in the old data file " + keptName;
}

void TStdDb::StartMaintenanceReport(const std::string& base) {
    FMaintenance = {};
    FMaintenanceFile = base + "0";
    ClearLeftOutRecords();
    FDamagedAt = -1;
    // What a conversion stopped before its commit left: a second name of the data file, removed.
    KeptOldDataFiles(base, kUnconvertedSuffix);
    for (const std::string& name : KeptOldDataFiles(base)) {
        FMaintenance.EarlierKept.push_back(name);
        AddLogNote(EarlierKeptNote(name));
    }
}

bool TStdDb::THeaderCheck::OlderFormat() const {
    return Status == 0 && Format != 0 && !datafile::HasFullRecordHeader(Format);
}

TStdDb::THeaderCheck TStdDb::CheckHeaderForMaintenance(const std::string& base) {
    THeaderCheck check;
    // A foreign file is judged by its own signature; a file that is missing or cannot be opened is
    // the open's to answer.
    if (FDbTyp == datafile::kForeignType) return check;
    const std::string dataName = ResolvePath(base + "0");
    const int fd = RepeatInterrupted([&] { return ::open(dataName.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0) return check;
    TDataFileHeader header;
    const bool read = ReadDataFileHeader(fd, header);
    ::close(fd);
    if (!read) return check;
    const uint8_t* bytes = header.Bytes;
    const size_t size = header.Size;
    const int format = header.Format;
    check.Format = format;
    if (header.Info) {
        FMaintenance.Version = header.Info->Version;
        return check;
    }
    std::string what = "the header of the data file cannot be read: ";
    if (size < static_cast<size_t>(datafile::kHeaderSize)) {
        what += "the file ends at position " + std::to_string(size) + ", inside its header of " +
                std::to_string(datafile::kHeaderSize) + " bytes";
    } else if (format == datafile::kFormatUnknown) {
        const std::string shown = ShownBytes(bytes, datafile::kSignatureSize);
        what += "at position 0 it holds " +
                (shown.empty() ? std::to_string(datafile::kSignatureSize) + " zero bytes" : "\"" + shown + "\"") +
                ", no signature of a data file";
    } else {
        what += "its signature names format " + std::to_string(format) + ", but its version record at position " +
                std::to_string(datafile::kOldVersionRecLenOffset) + " cannot be read";
    }
    NoteMaintenance(what);
    check.Status = DK_NO_SIGNATURE;
    // Records behind the header, and no older format's version record as the first of them: a
    // rebuild takes them over as records of the current layout.
    check.OldLayout = format != datafile::kFormatUnknown || datafile::HasOldVersionRecord(bytes, size);
    check.Rebuildable = !check.OldLayout && size > static_cast<size_t>(datafile::kHeaderSize);
    return check;
}

std::vector<TStdTBPtr> TStdDb::TablesForEveryLetter() {
    std::vector<TStdTBPtr> made;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (FTables[static_cast<size_t>(letter - 'A')]) continue;
        auto item = TableClassRegistry ? TableClassRegistry->FindByTableLetter(FDbTyp, letter) : nullptr;
        if (item) {
            const int staticLength = item->StaticRecordLength();
            if (TStdTBPtr table = item->CreateTable(Interface(), std::max(GetDbRecLen(), staticLength), staticLength))
                made.push_back(std::move(table));
        } else if (letter == kInfoTableLetter) {
            made.push_back(TStdTBPtr(new TTbInfo(Interface())));
        }
    }
    return made;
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
        NoteMet(record, size, CurrentFilePos() - size);
        if (!RebuildRecord(tempHandle, record, size, nullptr, CurrentFilePos() - size)) {
            ok = false;
            break;
        }
    }
    FreeWalkRecord(record);
    if (ok) NoteWalkEnd(rc);
    // A damaged block ends the walk before the end of the data: the records behind it would be
    // lost, so the walk fails and the keys may still reach them.
    if (ok && rc == DK_DAMAGED) {
        iError = DK_DAMAGED;
        return false;
    }
    if (ok) ok = TakeUnnamedCopies(tempHandle);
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
        int32_t pos = 0;
        // Every entry, also one whose text the entry before holds: records that share a key are
        // all taken over, as the walk by records takes them (with FKeepLaterCopies, the copy whose
        // write completed stands). A record is taken once, however many entries lead to it.
        std::unordered_set<int32_t> taken;
        for (int rc = iDK_KeyFirstMatch(oldHandle, key, pos); rc == 0 && key[0] == letter && key[1] == '1';
             rc = iDK_KeyNext(oldHandle, key, pos)) {
            if (!taken.insert(pos).second) continue;
            void* record = nullptr;
            int size = 0;
            // A key of a deleted block is stale; any other record that cannot be read is reported.
            if (int rc = ReadRecordOfKey(oldHandle, pos, record, size); rc != 0) {
                if (rc != DK_READ_DELETED) FUnreadable.push_back(pos);
                continue;
            }
            if (static_cast<const char*>(record)[4] != letter) {  // not a record of this table
                FreeWalkRecord(record);
                continue;
            }
            const bool copied = RebuildRecord(tempHandle, record, size, table, pos);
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
    if (!TempDbFree(base)) return iError;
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
    FJournal = FKeepLaterCopies ? WriteJournalOf(slot->DataFile) : TWriteJournal{};
    if (FKeepLaterCopies) CollectNamedCopies(oldHandle);
    FCopyFormat = iDK_DbFormatVersion(oldHandle);
    // What the rebuild leaves out stays in the old data file it keeps.
    const TFlagScope leaveOut(FLeaveOutWildcardKeys, true);
    const std::string tempBase = TempDbBase(base);
    int tempHandle = -1;
    uint16_t tempLock = kNoLockId;
    // The records go over unconverted: the new header keeps an older version for the check. Where
    // the records show a later one than the header claims (up to the current one), the check would
    // not convert them: the header takes their version.
    const int headerVersion = slot ? HeaderVersionOf(slot->DataFile) : -1;
    int copyVersion = headerVersion;
    if (headerVersion >= 0 && headerVersion < FCurrentDbVersion &&
        datafile::HasFullRecordHeader(iDK_DbFormatVersion(oldHandle))) {
        const int shown = RecordsVersionOf(oldHandle, iDK_DbFormatVersion(oldHandle)).Version;
        if (shown > headerVersion && shown <= FCurrentDbVersion) copyVersion = shown;
    }
    if (!RecreateTempDb(tempBase, tempHandle, tempLock, copyVersion)) {
        if (tempHandle != -1) iDK_DbClose(tempHandle);
        iDK_RecordUnlock(oldHandle, oldLock, kWholeDatabaseKey);
        iDK_ReleaseLockId(oldHandle, oldLock);
        DeleteFileIfUnused(tempBase + "0");
        DeleteFileIfUnused(tempBase + "1");
        return DK_IO_ERROR;  // why: in the report
    }

    bool ok = false, closed = false;
    // Records that share a key of index '1': all are taken over, and the report names them.
    std::vector<std::vector<int32_t>> shared;
    try {
        RebuildLogItem(dataFile);
        const std::vector<TStdTBPtr> ownTables = TablesForEveryLetter();
        const TUnchangingWalk unchanging(FWalk);
        ok = RunCopyWalks(oldHandle, tempBase, tempHandle, tempLock, [&](bool byKeys) {
            return byKeys ? RebuildWalkKeys(oldHandle, tempHandle) : RebuildWalkRecords(oldHandle, tempHandle);
        }, true);
        if (ok) {
            if (const int rc = ReadSharedKeys(tempHandle, shared); rc != 0) {
                ok = false;
                iError = rc;
            }
        }
        if (!ok && iError == 0) iError = DK_IO_ERROR;
        FNamedCopies.clear();
        FKeptCopies.clear();
        data->SetbFlushed(false);
        ReleaseAndCloseDb(oldHandle, oldLock, false);
        data->SetnDbHandle(-1);
        if (oldLock == data->GetuDbLockID()) data->SetuDbLockID(kNoLockId);
        closed = ReleaseAndCloseDb(std::exchange(tempHandle, -1), tempLock, true);
    } catch (...) {
        FNamedCopies.clear();
        FKeptCopies.clear();
        AbandonCopy(data->GetnDbHandle(), oldLock, tempHandle, tempLock, tempBase);
        data->SetnDbHandle(-1);
        if (oldLock == data->GetuDbLockID()) data->SetuDbLockID(kNoLockId);
        throw;
    }
    // The new files replace the old ones only complete; otherwise the old ones stay as they were.
    // A copy that left anything out keeps the old data file beside them and answers DK_DAMAGED.
    bool pending = false;
    const bool leftOut = ok && CopyLeftSomethingOut();
    if (ok) ReportUnreadable();
    else NoteCopyFailed();
    const int replaced = ReplaceByTemp(tempBase, base, ok && closed, pending, leftOut);
    // A key that names more than one row is no damage that the copy can mend.
    if (FMaintenance.Replaced && !shared.empty()) NoteMaintenance(SharedKeysNote(shared, true));
    if (ok) iError = replaced != 0 ? replaced : leftOut ? DK_DAMAGED : !shared.empty() ? DK_DUPLICATE_KEY : 0;
    if (FMaintenance.Replaced && copyVersion != headerVersion)
        NoteMaintenance("the header held version " + std::to_string(headerVersion) + ", the records version " +
                        std::to_string(copyVersion) + ": the new header holds version " + std::to_string(copyVersion));
    if (pending) return iError;
    int handle = -1;
    const int reopened = iDK_DbOpen(dbType, base, handle, true);
    if (reopened == 0) data->SetnDbHandle(handle);
    return iError != 0 ? iError : reopened;
}

void TStdDb::NoteCopyFailed() {
    if (FDamagedAt >= 0)
        NoteMaintenance("the data file cannot be read from position " + std::to_string(FDamagedAt) +
                        " on, and its keys do not lead to every record that can be read");
}

int TStdDb::CreateEmptyKeyFile(const std::string& base) {
    // Only beside a data file of a known format.
    if (datafile::SignatureOf(iDK_DbFileFormatVersion(FDbTyp, base)).empty()) return DK_KEY_FILE_MISSING;
    // The key file of a new DB_TEMP (flushed by its create) under the name of the empty key file.
    const std::string tempBase = TempDbBase(base);
    const std::string keys = EmptyKeyFileOf(base);
    int handle = -1;
    DeleteFileIfUnused(tempBase + "0");
    DeleteFileIfUnused(tempBase + "1");
    DeleteFileIfUnused(keys);
    int rc = iDK_DbCreate(FDbTyp, tempBase, static_cast<uint8_t>(nDBMaxIndexSize), handle, false);
    if (rc != 0) NoteMaintenance(kTempDbNotCreated + DbCreateFailure(rc));
    if (handle != -1 && iDK_DbClose(handle) != 0 && rc == 0) {
        NoteMaintenance("the temporary database could not be closed");
        rc = DK_IO_ERROR;
    }
    if (rc == 0 && RenameName(ResolvePath(tempBase + "1"), ResolvePath(keys)) != 0) {
        const int error = errno;
        NoteMaintenance("the empty key file " + keys + " could not be put in place: " +
                        std::generic_category().message(error));
        rc = DK_IO_ERROR;
    }
    DeleteFileIfUnused(tempBase + "0");
    DeleteFileIfUnused(tempBase + "1");
    // DK_DATA_FILE_EXISTS would name the database's own data file: why is in the report.
    return rc != 0 ? DK_IO_ERROR : 0;
}

bool TStdDb::TempDbFree(const std::string& base) {
    const std::optional<TTempDbHolder> holder = FreeTempDb(base);
    if (!holder) return true;
    const std::string temp = ExtractFileName(TempDbBase(base));
    const std::string& other = holder->Database;
    if (other.empty())
        NoteMaintenance("this run needs the temporary database " + temp + ", but " + holder->MarkerNamesNoDatabase());
    else if (holder->Recovery.State == TRecovery::TState::Incomplete)
        NoteMaintenance("the temporary database " + temp + " holds the replacement of the files of " + other +
                        " that an earlier run began, which " + holder->Recovery.Why() + ": this run needs it, and " +
                        "leaves it to a check or rebuild of " + other);
    else
        NoteMaintenance("the temporary database " + temp + " holds the replacement of the files of " + other +
                        " that an earlier run began, which could not be finished on the device: this run needs it, "
                        "and leaves it for the next open of " + other);
    iError = DK_IO_ERROR;
    return false;
}

int TStdDb::OpenForMaintenance(const std::string& base, int& handle, bool& keyFileReplaced, bool inUse) {
    handle = -1;
    keyFileReplaced = false;
    FKeyFileUnreadable = false;
    int rc = iDK_DbOpen(FDbTyp, base, handle, false);
    // A copy or check walks the key file: one with a node that cannot be read counts as unreadable
    // before a walk meets it (the key files' fatal error would end the process).
    if (rc == 0 && iDK_KeyFileCheck(handle) == kKeyDamaged) {
        iDK_DbClose(handle);
        handle = -1;
        rc = kKeyDamaged;
    }
    if (rc != DK_KEY_FILE_MISSING && !KeyFileUnreadable(rc)) return rc;
    // Another process's files are not replaced.
    if (inUse) return kStdDbInUse;
    // The walk by records finds every record again beside the empty key file. The database's own
    // key file stays as it is: only the rebuilt one, whole and flushed, takes its place.
    FKeyFileUnreadable = rc != DK_KEY_FILE_MISSING;
    rc = TempDbFree(base) ? CreateEmptyKeyFile(base) : DK_IO_ERROR;
    if (rc == 0) rc = iDK_DbOpenBesideKeyFile(FDbTyp, base, EmptyKeyFileOf(base), handle);
    keyFileReplaced = rc == 0;
    if (!keyFileReplaced) SettleKeyFile(base, true);
    return rc;
}

void TStdDb::SettleKeyFile(const std::string& base, bool keyFileReplaced) {
    if (!keyFileReplaced) return;
    DeleteFileIfUnused(EmptyKeyFileOf(base));
    if (FMaintenance.Replaced) {
        FMaintenance.KeyFileRebuilt = true;
        NoteMaintenance(FKeyFileUnreadable ? kKeyFileUnreadableRebuilt : kKeyFileMissingRebuilt);
    }
}

int TStdDb::CheckKeyFile() {
    iError = 0;
    FMaintenance = {};
    if (const THeaderCheck header = CheckHeaderForMaintenance(BaseName() + ".Y" + FDbTyp); header.Status != 0)
        return iError = header.Status;
    const int rc = TryDbOpen(nullptr);
    if (!GetDbOffen()) return rc > 0 ? rc : iError != 0 ? iError : DK_IO_ERROR;
    return iDK_KeyFileCheck(GetDbHandle());
}

int TStdDb::RefuseTempDb(const std::string& base) {
    FMaintenance = {};
    FMaintenanceFile = base + "0";
    NoteMaintenance(ExtractFileName(base) + " is the temporary database of a check or rebuild, not a database of "
                    "the folder: the next check or rebuild of the folder's database of its letter removes it");
    return iError = DK_INVALID_FILE_NAME;
}

void TStdDb::FlushAtRunEnd(int handle) {
    if (iDK_DbFlush(handle) == 0 || iError != 0) return;
    // DK_IO_ERROR, as the replacement answers a failed flush: the kernel passes on the system's
    // code (EIO as 30), which has no text of its own.
    iError = DK_IO_ERROR;
    if (FMaintenance.Replaced) NoteMaintenance(kReplacedNotFlushed);
}

void TStdDb::FinishMaintenanceReport() {
    if (iError != 0 && iError != kStdDbInUse && !FMaintenance.Replaced) NoteMaintenance(kMaintenanceFilesStay);
}

bool TStdDb::StartAfterEarlierReplacement(const std::string& base) {
    const TRecovery found = RecoverDbFiles(base);
    const TRecovery recovery =
        found.State == TRecovery::TState::Incomplete ? SettleIncompleteReplacement(base) : found;
    RemoveTempDbLeftovers(base);  // of a run that was stopped
    StartMaintenanceReport(base);
    if (found.State == TRecovery::TState::Incomplete && recovery)
        NoteMaintenance("the replacement of the files that an earlier run began " + found.Why() + ": " +
                        (found.DataFile == ExtractFileName(base + "0")
                             ? "the data file " + found.DataFile + " stays"
                             : "the new data file " + found.DataFile + " takes the place of the old one") +
                        ", and the key file is made anew from it");
    if (recovery) return true;
    // The run neither works on files half renamed nor removes the temporary files, which are the new
    // database.
    NoteMaintenance(recovery.State == TRecovery::TState::Unfinished
                        ? std::string(kEarlierReplacementUnfinished)
                        : "the replacement of the files that an earlier run began " + recovery.Why() +
                              ", and no data file of the database stands");
    iError = DK_IO_ERROR;
    FinishMaintenanceReport();
    return false;
}

int TStdDb::RebuildDB() {
    iError = 0;
    FRebuildDbLogItem.reset();
    const std::string path = GetDbPath();
    DbClose(false);
    if (GetDbPath() != path) SetDbPath(path);
    const std::string base = BaseName() + ".Y" + FDbTyp;
    if (IsTempDbBase(base)) return RefuseTempDb(base);
    // The folder's creation lock for the whole run: no process opens the database while its files
    // are copied and replaced.
    const TFolderCreationLock creation(GetDbPath());
    if (!StartAfterEarlierReplacement(base)) return iError;
    // Another process uses the database while it holds the data or lock file open.
    if (fileIsLocked(base + "0") || fileIsLocked(base + "2")) return kStdDbInUse;
    DeleteFileIfUnused(base + "2");

    // The copy takes records over as they stand: those of an older format's layout would come out
    // garbled, so they are left to a check's conversion. A header that cannot be read is written
    // anew over records of the current layout.
    const THeaderCheck header = CheckHeaderForMaintenance(base);
    int refused = 0;
    if (header.Status != 0 && !header.Rebuildable) {
        NoteMaintenance(header.OldLayout ? "the records behind it are of an older format, which a rebuild does not convert"
                                         : "no record lies behind it to rebuild from");
        refused = header.Status;
    } else if (header.OlderFormat()) {
        NoteMaintenance("the data file is of the older format " + std::to_string(header.Format) +
                        ", whose records a rebuild does not convert: a check converts them");
        refused = DK_WRONG_DB_VERSION;
    }
    if (refused != 0) {
        iError = refused;
        FinishMaintenanceReport();
        return iError;
    }

    auto data = std::make_shared<TStdDbData>(base);
    int handle = -1;
    bool keyFileReplaced = false;
    const int rc = OpenForMaintenance(base, handle, keyFileReplaced);
    if (rc == DK_DATA_FILE_MISSING) return 0;
    if (rc != 0) {
        iError = rc;
        FinishMaintenanceReport();
        return iError;
    }
    data->SetnDbHandle(handle);
    try {
        iError = DbRebuild(data, FDbTyp, base.c_str(), (base + "0").c_str(), true, 0);
    } catch (const std::exception& e) {
        iError = MaintenanceFailed(e, "RebuildDB");
    }
    if (data->GetnDbHandle() != -1) {
        FlushAtRunEnd(data->GetnDbHandle());
        iDK_DbClose(data->GetnDbHandle());
    }
    SettleKeyFile(base, keyFileReplaced);
    if (header.Status != 0 && FMaintenance.Replaced) NoteMaintenance("the header is written anew");
    FinishMaintenanceReport();
    return iError;
}

// ---------------------------------------------------------------------------------------------
// Check and conversion

bool TStdDb::ConvertRecordStep(int tempHandle, TStdDbData& data, TStdTB& table, int size, int32_t pos) {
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
    ++FCopiedRecords;  // taken over, or left out: by its table's choice, or reported
    if (NoteIfTooShort(table, size, pos, data.DBHeaderVersion())) return true;
    if (!table.Convert(data.ReadDbVersion(), data.DBHeaderVersion())) {
        // A refusal is the table's choice; a conversion that raised could not read the record.
        if (const std::string& why = table.ConversionFailure(); !why.empty()) {
            if (FUnconverted.empty()) FUnconvertedWhy = why;
            FUnconverted.push_back(pos);
            AddLogLine(Format("Cannot convert record at position %d: %s", {pos, why}), true);
        }
        return true;
    }
    // What the conversion made of the record, as the insert would cut it to the table's length.
    int32_t converted = 0;
    std::memcpy(&converted, table.GetDbRecord(), sizeof converted);
    if (NoteIfTooLong(table, converted, pos)) return true;
    if (RowKeyHoldsWildcard(table)) {
        FWildcardKeys.push_back(pos);
        return true;
    }
    // The conversion stamped what it changed, and the rest keeps its stamps; a record of a format
    // without them gets those of its insert.
    int32_t at = 0;
    iError = datafile::HasFullRecordHeader(data.DBHeaderVersion()) ? iIO_RecordInsertAsStored(tempHandle, table, at)
                                                                   : iIO_RecordInsert(tempHandle, table, at);
    return iError == 0;
}

namespace {

constexpr int kConvertPumpInterval = 500;

}  // namespace

bool TStdDb::ConvertWalkRecords(int oldHandle, int tempHandle, TStdDbData& data) {
    AddLogLine("Convert by records ...", true);
    std::array<int, 26> counts{};
    void* record = nullptr;
    // A conversion step may raise: the walk's buffer goes in every case.
    struct FreeOnExit {
        void*& record;
        ~FreeOnExit() { FreeWalkRecord(record); }
    } freeRecord{record};
    int size = 0;
    bool ok = true;
    int rc = GetFirstRecord(oldHandle, record, size);
    for (; rc == 0; rc = GetNextRecord(oldHandle, record, size)) {
        const char letter = size > 4 ? static_cast<const char*>(record)[4] : '\0';
        TStdTB* table = letter >= 'A' && letter <= 'Z' ? FTables[static_cast<size_t>(letter - 'A')] : nullptr;
        // Left out: no table could convert it.
        if (!table) {
            if (NoteNoTable(record, size, CurrentFilePos() - size)) ++FCopiedRecords;
            continue;
        }
        table->LoadStoredRecord(record, size);
        int& count = counts[static_cast<size_t>(letter - 'A')];
        ++count;
        if (!ConvertRecordStep(tempHandle, data, *table, size, CurrentFilePos() - size)) {
            ok = false;
            break;
        }
        if (count % kConvertPumpInterval == 0) ProcessMessagesNoInput();
    }
    if (ok) NoteWalkEnd(rc);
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
        int32_t pos = 0;
        // As the rebuild's walk by keys: every entry, each record once.
        std::unordered_set<int32_t> taken;
        for (int rc = iDK_KeyFirstMatch(oldHandle, key, pos); rc == 0 && key[0] == letter && key[1] == '1';
             rc = iDK_KeyNext(oldHandle, key, pos)) {
            if (!taken.insert(pos).second) continue;
            ++count;
            void* record = nullptr;
            int size = 0;
            if (int rc = ReadRecordOfKey(oldHandle, pos, record, size); rc != 0) {
                if (rc != DK_READ_DELETED) FUnreadable.push_back(pos);
                continue;
            }
            const char recordLetter = static_cast<const char*>(record)[4];
            bool stepOk = true;
            if (recordLetter == letter) {
                table->LoadStoredRecord(record, size);
                stepOk = ConvertRecordStep(tempHandle, data, *table, size, pos);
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
    const int oldHandle = data.GetnDbHandle();
    // The header's version is a claim: records whose info row shows another version are not of the
    // layout it names, and a conversion would garble every one of them.
    if (datafile::HasFullRecordHeader(data.DBHeaderVersion())) {
        const TRecordsVersion shown = RecordsVersionOf(oldHandle, data.DBHeaderVersion());
        if (shown.Records && shown.Version != data.ReadDbVersion()) {
            // What DbRebuild writes into the header instead.
            const bool rebuildWrites = shown.Version > data.ReadDbVersion() && shown.Version <= FCurrentDbVersion;
            NoteMaintenance(VersionMismatchNote(data.ReadDbVersion(), shown.Version) +
                            (rebuildWrites ? ": a rebuild writes the header's version anew from the records" : ""));
            return DK_WRONG_DB_VERSION;
        }
    }

    const std::string base = dataFile.substr(0, dataFile.size() - 1);
    if (!TempDbFree(base)) return iError;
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
        const TNewHeaderVersion current(FCurrentDbVersion);
        created = iDK_DbCreate(FDbTyp, tempBase, static_cast<uint8_t>(nDBMaxIndexSize), tempHandle, true);
    } catch (...) {
        iDK_SetCreateDate(-1, 0);
        throw;
    }
    iDK_SetCreateDate(-1, 0);
    if (created == 0) OwnTempDb(tempHandle);
    else NoteMaintenance(kTempDbNotCreated + DbCreateFailure(created));
    const int tempUser = created == 0 ? CopyUserId(true) : -1;
    const int locked = created == 0 && tempUser != -1 ? iDK_GetLockId(tempHandle, tempUser, false, tempLock) : 0;
    if (locked != 0) NoteMaintenance(TempDbNotLocked(locked));
    if (created != 0 || locked != 0) {
        if (tempHandle != -1) iDK_DbClose(tempHandle);
        iDK_RecordUnlock(oldHandle, oldLock, kWholeDatabaseKey);
        iDK_ReleaseLockId(oldHandle, oldLock);
        DeleteFileIfUnused(tempBase + "0");
        DeleteFileIfUnused(tempBase + "1");
        return DK_IO_ERROR;  // why: in the report
    }
    if (tempLock != kNoLockId)
        iError = iDK_RecordLock(tempHandle, tempLock, true, kWholeDatabaseKey, CreateWaitingForLockHandler());

    iError = 0;
    bool ok = false, closed = false;
    int failed = 0;
    // Records that the conversion left under one key of index '1': all are kept, as a rebuild keeps them.
    std::vector<std::vector<int32_t>> shared;
    try {
        const std::vector<TStdTBPtr> ownTables = TablesForEveryLetter();
        const TUnchangingWalk unchanging(FWalk);
        const TConversionRun run;
        ok = RunCopyWalks(oldHandle, tempBase, tempHandle, tempLock, [&](bool byKeys) {
            return byKeys ? ConvertWalkKeys(oldHandle, tempHandle, data) : ConvertWalkRecords(oldHandle, tempHandle, data);
        });
        if (ok) {
            if (const int rc = ReadSharedKeys(tempHandle, shared); rc != 0) {
                ok = false;
                iError = rc;
            }
        }
        failed = ok ? 0 : iError != 0 ? iError : DK_IO_ERROR;
        MarkDataConverted();
        data.SetbFlushed(false);
        ReleaseAndCloseDb(oldHandle, oldLock, false);
        data.SetnDbHandle(-1);
        closed = ReleaseAndCloseDb(std::exchange(tempHandle, -1), tempLock, true);
    } catch (...) {
        AbandonCopy(data.GetnDbHandle(), oldLock, tempHandle, tempLock, tempBase);
        data.SetnDbHandle(-1);
        throw;
    }
    bool pending = false;
    const bool leftOut = ok && CopyLeftSomethingOut();
    if (ok) ReportUnreadable();
    else NoteCopyFailed();
    const int replaced = ReplaceByTemp(tempBase, base, ok && closed, pending, leftOut, true);
    if (failed == 0) failed = replaced;
    if (ok && replaced == 0 && leftOut) failed = DK_DAMAGED;
    if (FMaintenance.Replaced && !shared.empty()) {
        NoteMaintenance(SharedKeysNote(shared, true));
        if (failed == 0) failed = DK_DUPLICATE_KEY;
    }
    FMaintenance.Converted = FMaintenance.Replaced;
    if (pending) return failed;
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
    if (IsTempDbBase(base)) return RefuseTempDb(base);
    // As in RebuildDB: nobody opens the database meanwhile, and files another process uses stay.
    const TFolderCreationLock creation(GetDbPath());
    if (!StartAfterEarlierReplacement(base)) return iError;
    const bool inUse = fileIsLocked(base + "0") || fileIsLocked(base + "2");
    DeleteFileIfUnused(base + "2");

    // A conversion goes by the format and version the header holds: a header that cannot be read
    // is reported, and the files stay as they are.
    const THeaderCheck header = CheckHeaderForMaintenance(base);
    if (header.Status != 0) {
        if (header.Rebuildable) NoteMaintenance("the records behind it are of the current layout: a rebuild writes the header anew");
        iError = header.Status;
        FinishMaintenanceReport();
        return iError;
    }
    TStdDbData data(base);
    int handle = -1;
    bool keyFileReplaced = false;
    const int rc = OpenForMaintenance(base, handle, keyFileReplaced, inUse);
    if (rc != 0) {
        iError = rc == DK_DATA_FILE_MISSING ? 0 : rc;
        FinishMaintenanceReport();
        return iError;
    }
    data.SetnDbHandle(handle);
    data.SetDBHeaderVersion(iDK_DbFormatVersion(handle));
    // The version the header check read (the kernel reads none from a data file that ends inside
    // its first record); a foreign file's from the kernel.
    if (FMaintenance.Version < 0) FMaintenance.Version = iDK_GetDbVersion(handle);
    data.SetReadDbVersion(FMaintenance.Version);
    data.SetDateOfCreation(iDK_GetCreateDate(handle));

    // A current database behind an empty key file needs its keys, not a conversion.
    const bool rebuildKeys = keyFileReplaced && data.ReadDbVersion() >= FCurrentDbVersion;
    const bool converts = !rebuildKeys && !FPVersionInfo && data.ReadDbVersion() < FCurrentDbVersion;
    try {
        if (inUse && (rebuildKeys || converts)) {
            iError = kStdDbInUse;
        } else if (rebuildKeys && header.OlderFormat()) {
            // The rebuild takes records over as they stand, and no conversion runs at this version.
            NoteMaintenance("the data file is of the older format " + std::to_string(header.Format) +
                            " but holds version " + std::to_string(data.ReadDbVersion()) +
                            ": no conversion applies to its records, and a rebuild of its key file would garble them");
            iError = DK_WRONG_DB_VERSION;
        } else if (rebuildKeys) {
            auto shared = std::shared_ptr<TStdDbData>(&data, [](TStdDbData*) {});
            iError = DbRebuild(shared, FDbTyp, base.c_str(), (base + "0").c_str(), true, 0);
        } else if (converts) {
            iError = ConvertTB(data, FDbTyp, base + "0");
        } else {
            iError = CheckDataFileWithoutWriters(handle, base + "0", inUse);
        }
    } catch (const std::exception& e) {
        iError = MaintenanceFailed(e, "CheckDB");
    }
    if (data.GetnDbHandle() != -1) {
        if (iError == 0) FlushAtRunEnd(data.GetnDbHandle());
        iDK_DbClose(data.GetnDbHandle());
        data.SetnDbHandle(-1);
    }
    SettleKeyFile(base, keyFileReplaced);
    FinishMaintenanceReport();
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
        TTableWalk rows(*table, keyRecord.data(), '1', '1', std::string());
        while (rows.Next()) {
            const std::string& key = rows.Key();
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
        // Rows that could not all be read are not all converted: never an answer of 0.
        if (rows.Failed() && first == 0) first = rows.Status();
        table->FreeRecord(keyRecord.data());
        clone->FreeRecord(record.data());
    }
    return first;
}

namespace {

// Tells the database provider that data was converted: once a walk over the records has run, also
// when it raised part of the way, since records before that point are converted.
struct TDataConvertedOnExit {
    ~TDataConvertedOnExit() { MarkDataConverted(); }
};

}  // namespace

int TStdDb::WaeCheckDB() {
    iError = 0;
    if (int rc = LockDb(true); rc != 0) return iError = rc;
    const TDataConvertedOnExit converted;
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
    const TDataConvertedOnExit converted;
    WaeConvertTables(true);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Emergency rebuild inside DbOpen

int TStdDb::InternalDbRebuild(TDKDbHandle& dbHandle, char dbType, const char*, const char* dbName, bool,
                              intptr_t sourceFile) {
    const std::string dataFile = dbName ? dbName : "";
    const std::string base = dataFile.substr(0, dataFile.empty() ? 0 : dataFile.size() - 1);
    // Only a data file of a known format is rebuilt; a foreign file under the name stays as it is,
    // and so does one of an older format (CopyDataFile), for the check that converts it.
    if (datafile::SignatureOf(iDK_DbFileFormatVersion(FDbTyp, base)).empty()) return DK_KEY_FILE_MISSING;
    if (int rc = CopyDataFile(base, sourceFile); rc != 0) return rc;
    return iDK_DbOpen(dbType, base, dbHandle, true);
}

int TStdDb::CopyDataFile(const std::string& base, intptr_t sourceFile) {
    // The copy takes records over as they stand: those of an older format's layout would come out
    // garbled in the current one, so they are left to a check's conversion and the files stay.
    TDataFileHeader header;
    if (!ReadDataFileHeader(static_cast<int>(sourceFile), header)) return DK_IO_ERROR;
    if (!datafile::HasFullRecordHeader(header.Format)) return DK_WRONG_DB_VERSION;
    if (!TempDbFree(base)) return iError;
    const std::string tempBase = TempDbBase(base);
    DeleteFileIfUnused(tempBase + "0");
    DeleteFileIfUnused(tempBase + "1");
    int tempHandle = -1;
    if (const int created = CreateCopyDb(tempBase, tempHandle, true, header.Info ? header.Info->Version : -1);
        created != 0) {
        NoteMaintenance(kTempDbNotCreated + DbCreateFailure(created));
        DeleteFileIfUnused(tempBase + "0");
        DeleteFileIfUnused(tempBase + "1");
        return DK_IO_ERROR;
    }
    OwnTempDb(tempHandle);

    int result = 0;
    void* record = nullptr;
    int size = 0;
    // What is left out is this run's alone.
    ClearLeftOutRecords();
    FDamagedAt = -1;
    FCopyFormat = header.Format;
    // One table per letter, made with its class's lengths: a row stored shorter than its class is
    // read as short rows are, into a buffer of the class's length whose tail is cleared.
    std::array<TStdTBPtr, 26> tables;
    // Copies one record met at `pos`; false when its copy failed.
    const auto copy = [&](const void* bytes, int length, int32_t pos) {
        NoteMet(bytes, length, pos);
        const char letter = length > 4 ? static_cast<const char*>(bytes)[4] : '\0';
        const bool letterOk = letter >= 'A' && letter <= 'Z';
        TStdTB* table = letterOk ? tables[static_cast<size_t>(letter - 'A')].get() : nullptr;
        if (!table) {
            auto item = TableClassRegistry ? TableClassRegistry->FindByTableLetter(FDbTyp, letter) : nullptr;
            if (!item || !letterOk)
                throw Exception(
                    Format("Unknown table class Db:%s, Tb:%s", {std::string(1, FDbTyp), std::string(1, letter)}));
            const int staticLength = item->StaticRecordLength();
            auto& made = tables[static_cast<size_t>(letter - 'A')];
            made = item->CreateTable(Interface(), std::max(GetDbRecLen(), staticLength), staticLength);
            table = made.get();
        }
        if (!table) return true;
        if (NoteIfTooShort(*table, length, pos, header.Format) || NoteIfTooLong(*table, length, pos)) return true;
        if (FKeepLaterCopies) return RebuildRecord(tempHandle, bytes, length, table, pos);
        table->LoadStoredRecord(bytes, length);
        table->CheckRecord();
        int32_t at = 0;
        return InsertCopy(tempHandle, *table, bytes, length, at) == 0;
    };
    // The repair of an interrupted write whose old key file witnesses takes over every whole record
    // that the key file names, wherever the walk stops or steps: a block whose length covers such a
    // record ends where the record begins, and a record the walk stepped over (inside a free block
    // whose length covers it, or behind the end of what it can read) is taken where a key names it.
    // The bytes it steps over stay in the old data file that is kept.
    const bool witness = FKeepLaterCopies && FNamedKnown;
    std::vector<int32_t> named;
    if (witness) {
        named.reserve(FNamedCopies.size());
        for (const auto& entry : FNamedCopies) named.push_back(entry.first);
        std::sort(named.begin(), named.end());
    }
    const int source = static_cast<int>(sourceFile);
    // The first position after `pos` and before `end` where a key names a whole record of its table.
    const auto namedRecordInside = [&](int32_t pos, int64_t end) -> int32_t {
        for (auto it = std::upper_bound(named.begin(), named.end(), pos); it != named.end() && *it < end; ++it) {
            std::vector<uint8_t> bytes;
            if (ReadBlockAt(source, *it, bytes) && static_cast<char>(bytes[4]) == FNamedCopies.at(*it)[0]) return *it;
        }
        return -1;
    };
    try {
        const TUnchangingWalk unchanging(FWalk);
        int rc = GetPureFirstRecord(sourceFile, record, size);
        for (; rc == 0; rc = GetPureNextRecord(sourceFile, record, size)) {
            const int32_t pos = CurrentFilePos() - size;
            if (const int32_t inside = witness ? namedRecordInside(pos, int64_t{pos} + size) : -1; inside >= 0) {
                FCovered.emplace_back(pos, inside - pos);
                size = inside - pos;
                SetCurrentFilePos(inside);
            }
            if (!copy(record, size, pos)) {
                result = DK_IO_ERROR;
                break;
            }
        }
        // The records behind a damaged block would be lost: the old file stays instead. Only the
        // repair of an interrupted write passes it: the records that the old key file names there
        // are taken over, and the bytes from there on stay in the old data file that is kept.
        if (rc == DK_DAMAGED) FDamagedAt = CurrentFilePos();
        if (rc == DK_DAMAGED && result == 0 && !witness) {
            result = DK_IO_ERROR;
            NoteMaintenance("the data file cannot be read from position " + std::to_string(FDamagedAt) +
                            " on, and no key file tells which records lie behind it");
        }
        for (size_t i = 0; result == 0 && i < named.size(); ++i) {
            const int32_t pos = named[i];
            if (FMetLetters.count(pos)) continue;
            std::vector<uint8_t> bytes;
            if (!ReadBlockAt(source, pos, bytes)) {
                if (FDamagedAt >= 0 && pos > FDamagedAt) FUnreadable.push_back(pos);
                continue;
            }
            // Stepped over inside a free block that covers it: the old data file is kept too.
            if (FDamagedAt < 0 || pos < FDamagedAt) FCovered.emplace_back(pos, 0);
            if (!copy(bytes.data(), static_cast<int>(bytes.size()), pos)) result = DK_IO_ERROR;
        }
        if (result == 0 && !TakeUnnamedCopies(tempHandle)) result = DK_IO_ERROR;
    } catch (...) {
        FreeWalkRecord(record);
        iDK_DbFlush(tempHandle);
        iDK_DbClose(tempHandle);
        DeleteFileIfUnused(tempBase + "0");
        DeleteFileIfUnused(tempBase + "1");
        throw;
    }
    FreeWalkRecord(record);
    // As in ReleaseAndCloseDb: a failed flush fails the close.
    const bool flushed = iDK_DbFlush(tempHandle) == 0;
    const bool closed = iDK_DbClose(tempHandle) == 0 && flushed;
    // The caller owns the source handle and closes it.
    bool pending = false;
    // A record left out keeps the old data file beside the new one.
    const int replaced = ReplaceByTemp(tempBase, base, result == 0 && closed, pending,
                                       CopyLeftSomethingOut());
    return result != 0 ? result : replaced;
}

int TStdDb::RepairInterruptedWrite(const std::string& base) {
    const std::string dataName = ResolvePath(base + "0");
    const int fd = RepeatInterrupted([&] { return ::open(dataName.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0) return DK_IO_ERROR;
    const TFlagScope keepLater(FKeepLaterCopies, true);
    int rc = DK_IO_ERROR;
    try {
        // The old key file witnesses which copies completed writes left, where it fits the data
        // file and the journal of the writes in flight; read before it is replaced.
        FJournal = WriteJournalOf(fd);
        int keys = -1;
        const int opened = iDK_DbOpenEx(FDbTyp, base, keys, false, true);
        // One with a node that cannot be read witnesses nothing (and its walk would end the process).
        // Any other does: the key engine's nodes reach the file in an order that leaves, after any
        // node write, a whole tree naming every key of the calls that returned.
        if (opened == 0 && iDK_KeyFileCheck(keys) == 0) {
            CollectNamedCopies(keys);
            iDK_DbClose(keys);
        } else {
            if (opened == 0) iDK_DbClose(keys);
            FNamedCopies.clear();
            FKeptCopies.clear();
            FNamedKnown = false;
        }
        RebuildLogItem(base + "0");
        rc = CopyDataFile(base, fd);
        FNamedCopies.clear();
        FKeptCopies.clear();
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
    // A replacement of the files that a run committed is finished first, as by an open: the old
    // files are not the database's any more. One that cannot be finished is a failed open.
    std::optional<TFolderCreationLock> creation;
    if (shared == -1) {
        creation.emplace(GetDbPath());
        if (!RecoverDbFiles(BaseName() + ".Y" + FDbTyp)) {
            iError = DK_IO_ERROR;
            return;
        }
    }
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
