#include "dbaccess/io_Y32.h"

#include "dbaccess/AccessHooks.h"
#include "dbaccess/IStdDB.h"
#include "dbaccess/std_tb.h"
#include "dbaccess/IStdDBData.h"
#include "dbaccess/StdDbData.h"
#include "dbkernel/Caching.h"
#include "dbkernel/DbKernel.h"
#include "foundation/ExceptionHandler.h"
#include "foundation/KeyForms.h"
#include "foundation/KeyTexts.h"
#include "platform/delphi_format.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

TDbRecordHeader& Header(TStdTB& table) { return *static_cast<TDbRecordHeader*>(table.GetDbRecord()); }

void StampUser(TStdTB& table) {
    TDbRecordHeader& h = Header(table);
    const std::string id = CurrentUserIdText();
    std::memset(&h.ModifiedById, 0, sizeof h.ModifiedById);
    std::memcpy(&h.ModifiedById, id.data(), std::min(id.size(), sizeof h.ModifiedById - 1));
}

// Switches the kernel's concurrency check off for a forced overwrite, and back on afterwards.
class ForcedWrite {
public:
    explicit ForcedWrite(bool force) : FForce(force) {
        if (FForce) FWasOn = iDK_ConcurrencyDetectionOff();
    }
    ~ForcedWrite() {
        if (FForce && FWasOn) iDK_ConcurrencyDetectionOn();
    }
    ForcedWrite(const ForcedWrite&) = delete;
    ForcedWrite& operator=(const ForcedWrite&) = delete;

private:
    bool FForce;
    bool FWasOn = false;
};

bool Built(const t_Index& entry) { return entry.iLength > 0 && entry.pKey; }

// Deletes an old key of a record. A key that is not there counts as deleted: a writer stopped
// between a record and its keys leaves one out, and the row must still take its next write. False
// for another failure; `deleted` tells whether an entry went (and may be put back).
bool DeleteOldKey(int dbHandle, const char* key, int32_t pos, bool& deleted, int& rc) {
    rc = iDK_KeyDelete(dbHandle, key, pos);
    deleted = rc == 0;
    if (rc == DK_KEY_NOT_FOUND) rc = 0;
    return rc == 0;
}

}  // namespace

namespace {
// Gives `keys` an entry per index of `db`, each marked `mark` and pointing at its own key buffer.
// Key buffers it already had keep their bytes: every key build writes its buffer whole.
void SetRecordIndexes(IStdDB& db, t_Indexes& keys, int16_t mark) {
    const auto count = static_cast<size_t>(std::max(0, db.GetIndexCount() - '0'));
    keys.Keys.resize(count);
    keys.Entries.resize(count);
    for (size_t i = 0; i < count; ++i) keys.Entries[i] = t_Index{mark, &keys.Keys[i]};
}
}  // namespace

t_paIndexes NewRecordIndexes(IStdDB& db, int16_t mark) {
    auto keys = std::make_unique<t_Indexes>();
    SetRecordIndexes(db, *keys, mark);
    return keys;
}

namespace {

// The width of the database's keys, at most a key buffer.
int KeyWidth(IStdDB& db) { return std::clamp(db.GetMaxIndexSize(), 2, static_cast<int>(sizeof(DbTachKey))); }

// Fills `key` (padded with the filler) with table letter, index letter and the table's key string
// of `index`, cut to `width`; the length of the text. `text` holds the key string: one string
// serves every key of a record.
int BuildKeyText(TStdTB& table, char index, int width, char* key, std::string& text) {
    table.KeyStringInto(index, text);
    const size_t n = std::min(text.size(), static_cast<size_t>(std::max(0, width - 2)));
    key[0] = table.GetTbTyp();
    key[1] = index;
    std::memcpy(key + 2, text.data(), n);
    std::memset(key + 2 + n, KeyFiller, sizeof(DbTachKey) - 2 - n);
    return static_cast<int>(n) + 2;
}

// The key text of the thread's key builds: it keeps its capacity, so a build allocates nothing.
// Each build fills it whole before it reads it, and nothing runs between the two.
std::string& KeyTextBuffer() {
    thread_local std::string text;
    return text;
}

}  // namespace

int BuildRecordKeys(TStdTB& table, t_paIndexes& keys) {
    IStdDB* db = table.Db();
    if (!db) return kIoIndexOutOfRange;
    const int width = KeyWidth(*db);
    int32_t position = 0;
    std::memcpy(&position, table.GetDbRecord(), sizeof position);
    const char maxIndex = table.GetMaxIndex();
    std::string& text = KeyTextBuffer();
    for (char index = '1'; keys->At(index); ++index) {
        t_Index& entry = *keys->At(index);
        entry.pKey->lRecPos = position;
        if (index > maxIndex || entry.iLength < 0) {
            std::memset(entry.pKey->achKey, KeyFiller, sizeof entry.pKey->achKey);
            entry.iLength = 0;
            continue;
        }
        entry.iLength = static_cast<int16_t>(BuildKeyText(table, index, width, entry.pKey->achKey, text) - 2 + 4);
    }
    return 0;
}

int BuildIndexKey(TStdTB& table, char recTyp, char index, Dbt_Key& key, TIndexKeyForm form) {
    Header(table).RecTyp = recTyp;
    IStdDB* db = table.Db();
    if (!db || index < '1' || index - '1' >= db->GetIndexCount() - '0') return kIoIndexOutOfRange;
    const int width = std::clamp(db->GetMaxIndexSize(), 0, static_cast<int>(sizeof(DbTachKey)));
    std::memcpy(&key.lRecPos, table.GetDbRecord(), sizeof key.lRecPos);
    if (index > table.GetMaxIndex()) {
        // The table keeps no key of an index above its highest, whatever key its layout builds:
        // the table and index letters alone, the range of that index, which holds no key. A search
        // then finds what it finds in an empty index; all #4 would match every key of the file.
        std::memset(key.achKey, KeyFiller, sizeof key.achKey);
        key.achKey[0] = table.GetTbTyp();
        key.achKey[1] = index;
        return 0;
    }
    BuildKeyText(table, index, KeyWidth(*db), key.achKey, KeyTextBuffer());
    // The key a wildcard search looks for (SoughtKey): within the key width, filler from the first on.
    if (form == TIndexKeyForm::Search) SoughtKey(key.achKey, static_cast<size_t>(width), TKeySearch::Wildcard);
    return 0;
}

bool RowKeyHoldsWildcard(TStdTB& table) {
    IStdDB* db = table.Db();
    if (!db || table.GetMaxIndex() < '1' || db->GetIndexCount() <= '0') return false;
    std::string& text = KeyTextBuffer();
    table.KeyStringInto('1', text);
    const auto n = static_cast<size_t>(std::max(0, KeyWidth(*db) - 2));
    return table.StrayWildcardInKey('1', std::string_view(text).substr(0, n)) != std::string_view::npos;
}

namespace {
// The refusal of a key text `key` of `index` (RowKeyRefusal).
int KeyTextRefusal(TStdTB& table, char index, std::string_view key) {
    if (index == '1' && table.StrayWildcardInKey('1', key) != std::string_view::npos) return kIoKeyHoldsWildcard;
    return table.NulInKey(index, key) != std::string_view::npos ? kIoKeyHoldsNul : 0;
}
}  // namespace

int RowKeyRefusal(TStdTB& table) {
    IStdDB* db = table.Db();
    if (!db) return 0;
    const auto n = static_cast<size_t>(std::max(0, KeyWidth(*db) - 2));
    const char last = std::min(table.GetMaxIndex(), db->GetIndexCount());
    std::string& text = KeyTextBuffer();
    for (char index = '1'; index <= last; ++index) {
        table.KeyStringInto(index, text);
        if (const int refusal = KeyTextRefusal(table, index, std::string_view(text).substr(0, n))) return refusal;
    }
    return 0;
}

int IndexKeyRefusal(TStdTB& table, const Dbt_Key& key) {
    IStdDB* db = table.Db();
    if (!db) return 0;
    // The text behind table and index letter; the fillers that pad it change nothing.
    const auto n = static_cast<size_t>(std::max(0, KeyWidth(*db) - 2));
    return KeyTextRefusal(table, key.achKey[1], std::string_view(key.achKey + 2, n));
}

int FindStoredKey(int dbHandle, Dbt_Key& key, int width, int32_t& pos) {
    const auto n = static_cast<size_t>(std::clamp(width, 0, static_cast<int>(sizeof(DbTachKey))));
    DbTachKey sought;
    std::memcpy(sought, key.achKey, sizeof sought);
    // The first key that begins with the key's bytes up to its last that is not #4: where the key
    // goes on with #4, it sorts before every other such key but one holding a byte below #4 there.
    int rc = iDK_KeyFirstMatch(dbHandle, key.achKey, pos);
    int order = rc == 0 ? std::memcmp(key.achKey, sought, n) : 0;
    while (rc == 0 && order < 0) {
        rc = iDK_KeyNext(dbHandle, key.achKey, pos);
        if (rc == 0) order = std::memcmp(key.achKey, sought, n);
    }
    if (rc == 0 && order != 0) rc = DK_KEY_NOT_FOUND;
    return rc;
}

std::string BuildLockKeyText(TStdTB& table) {
    std::string text(1, table.GetTbTyp());
    text += table.GetKeyString('1');
    if (text.size() > 255) text.resize(255);
    return text;
}

void ReadRecordAt(int dbHandle, TStdTB& table, int32_t pos) {
    Header(table).RecTyp = table.GetTbTyp();
    const int32_t unread = -1;
    std::memcpy(table.GetDbRecord(), &unread, sizeof unread);
    int32_t asked = table.GetTbRecLen();
    int32_t length = asked;
    try {
        if (table.GetIsVarRec()) {
            int32_t stored = 0;
            DK_RecordRead(dbHandle, table.GetDbRecord(), pos, stored, false);
            // The stored length is outside input: one beyond the table's longest record is damage
            // and sizes no buffer (a deleted block's read fails as such).
            const int32_t longest = std::max(table.GetTbMaxRecLen(), 0);
            if (stored > longest) throw CreateDbKernelException(DK_READ_BAD_LENGTH, doRead);
            table.SetTbVarRecLen(static_cast<int32_t>(std::min<int64_t>(std::abs(int64_t{stored}), longest)));  // the buffers grow
            asked = length = table.GetTbVarRecLen();
        }
        DK_RecordRead(dbHandle, table.GetDbRecord(), pos, length, true);
    } catch (EDbKernelException& e) {
        std::shared_ptr<IStdDB> db = table.GetDb();
        int32_t read = 0;
        std::memcpy(&read, table.GetDbRecord(), sizeof read);
        e.SetMessage(Format("Error: %s (function: %s) in DB: %s - TB: %s",
                            {std::to_string(e.ErrorCode()) + " " + TDBErrorTranslate().GetErrorString(e.ErrorCode()),
                             e.Message(), db ? db->GetDbPath() + db->GetDBFile() : std::string(),
                             std::string(1, table.GetTbTyp())}) +
                     "\r\n" + Format("Expected record size: %d, read record size: %d", {asked, read}));
        throw;
    }
    if (Header(table).RecTyp != table.GetTbTyp()) throw CreateDbKernelException(kIoForeignRecord, doRead);
    table.SetTbPhysRecLen(length);
    table.SetLastRecPos(pos);
    std::memcpy(table.GetDbRecord(), &pos, sizeof pos);
}

int iIO_RecordReadNew(int dbHandle, TStdTB& table, int32_t pos) {
    try {
        ReadRecordAt(dbHandle, table, pos);
        return 0;
    } catch (EDbKernelException& e) {
        const int code = e.ErrorCode();
        if (code == DK_READ_DELETED) {
            // Deleted under a writer of another process: the caller reads again after it. A
            // probe that gets the lock gives it back at once; a lock of this process is no
            // other writer.
            std::shared_ptr<IStdDB> db = table.GetDb();
            std::shared_ptr<IStdDBData> data = db ? db->GetDbData() : nullptr;
            if (data && db->GetLocked() == 0) {
                const uint16_t lockId = data->GetuDbLockID();
                const int probe = iDK_TryWriteLock(dbHandle, lockId, kDbLockKey);
                if (probe == 0)
                    iDK_DbUnlock(dbHandle, lockId, kDbLockKey);
                else
                    return code;
            }
        }
        HandleException(e, "iIO_RecordReadNew(553)");
        return code;
    }
}

int iIO_RecordRead(int dbHandle, TStdTB& table, int32_t pos) { return iIO_RecordReadNew(dbHandle, table, pos); }

int InsertRecordKeys(int dbHandle, const t_Indexes& keys, int32_t pos) {
    for (size_t i = 0; i < keys.Entries.size(); ++i) {
        if (!Built(keys.Entries[i])) continue;
        const int rc = iDK_KeyInsert(dbHandle, keys.Entries[i].pKey->achKey, pos);
        if (rc == 0) continue;
        for (size_t j = i; j-- > 0;)
            if (Built(keys.Entries[j])) iDK_KeyDelete(dbHandle, keys.Entries[j].pKey->achKey, pos);
        return rc;
    }
    return 0;
}

namespace {
// The key set of the thread's inserts: kept, so that an insert allocates nothing for it. Each
// insert sets every entry afresh; one begun while another holds the set (none is known) makes its
// own.
struct TInsertKeys {
    t_paIndexes Keys;
    bool Taken = false;
};

// DK_DUPLICATE_KEY when a record other than the one at `own` holds `key`, an index-'1' key as it is
// stored; 0 when none does; the kernel's status when the search failed.
int KeyHeldElsewhere(int dbHandle, IStdDB& db, const Dbt_Key& key, int32_t own) {
    const int width = KeyWidth(db);
    Dbt_Key sought = key;
    if (width < static_cast<int>(sizeof sought.achKey)) sought.achKey[width] = '\0';
    int32_t pos = 0;
    const int rc = FindStoredKey(dbHandle, sought, width, pos);
    if (rc == DK_KEY_NOT_FOUND) return 0;
    if (rc != 0) return rc;
    return pos == own ? 0 : DK_DUPLICATE_KEY;
}

}  // namespace

int IndexOneKeyHeld(int dbHandle, TStdTB& table, int32_t own) {
    IStdDB* db = table.Db();
    if (!db || table.GetMaxIndex() < '1') return 0;
    Dbt_Key key;
    if (int rc = BuildIndexKey(table, table.GetTbTyp(), '1', key, TIndexKeyForm::Stored); rc != 0) return rc;
    return KeyHeldElsewhere(dbHandle, *db, key, own);
}

namespace {

// iIO_RecordInsert; `AsStored`: the record header keeps the stamps it holds.
template <bool AsStored>
int InsertRecord(int dbHandle, TStdTB& table, int32_t& pos) {
    if constexpr (!AsStored) StampUser(table);
    TDbRecordHeader& header = Header(table);
    if (header.RecLen != table.GetTbRecLen()) header.RecLen = table.GetTbRecLen();
    const int32_t length = header.RecLen;
    {
        ForcedWrite forced(table.GetForceUpdate());
        const int rc = AsStored ? DK_RecordInsertAsStored(dbHandle, table.GetDbRecord(), length, pos, true, length)
                                : iDK_RecordInsert(dbHandle, table.GetDbRecord(), length, pos, true, length);
        if (rc != 0) return rc;
    }
    std::memcpy(table.GetDbRecord(), &pos, sizeof pos);  // the buffer holds its position
    thread_local TInsertKeys kept;
    t_paIndexes own;
    t_paIndexes* keys = &own;
    struct Give {
        bool* Taken = nullptr;
        ~Give() {
            if (Taken) *Taken = false;
        }
    } give;
    if (!kept.Taken) {
        if (!kept.Keys) kept.Keys = std::make_unique<t_Indexes>();
        SetRecordIndexes(*table.Db(), *kept.Keys, 0);
        kept.Taken = true;
        give.Taken = &kept.Taken;
        keys = &kept.Keys;
    } else {
        own = NewRecordIndexes(*table.Db());
    }
    BuildRecordKeys(table, *keys);
    const int rc = InsertRecordKeys(dbHandle, **keys, pos);
    std::memcpy(table.GetDbRecord(), &length, sizeof length);
    if (rc != 0) {
        // A record without its keys would be found by no index: remove it again.
        TDbRecordHeader stored = header;
        ForcedWrite forced(true);
        iDK_RecordDelete(dbHandle, stored, pos);
    }
    return rc;
}

}  // namespace

int iIO_RecordInsert(int dbHandle, TStdTB& table, int32_t& pos) { return InsertRecord<false>(dbHandle, table, pos); }

int iIO_RecordInsertAsStored(int dbHandle, TStdTB& table, int32_t& pos) {
    return InsertRecord<true>(dbHandle, table, pos);
}

namespace {
// The keys of one index that an update changes: the stored record's and the new one's.
struct KeyChange {
    Dbt_Key Old, New;
    bool OldDeleted = false, NewInserted = false;
};

// Up to this many changed indexes are held on the stack; more (never a host's database) take the heap.
constexpr size_t kKeyChangesOnStack = 16;
}  // namespace

int iIO_RecordUpdate(int dbHandle, TStdTB& oldTable, TStdTB& newTable, int32_t& pos) {
    IStdDB* db = newTable.Db();
    std::memcpy(oldTable.GetDbRecord(), &pos, sizeof pos);
    TDbRecordHeader& header = Header(newTable);
    std::memcpy(newTable.GetDbRecord(), &pos, sizeof pos);
    // The indexes whose keys differ, found before the header is stamped: an index whose fields
    // agree keeps its key, and is not built at all.
    const int count = std::max(0, db->GetIndexCount() - '0');
    const char last = std::min(newTable.GetMaxIndex(), static_cast<char>('0' + count));
    std::array<KeyChange, kKeyChangesOnStack> onStack;
    std::vector<KeyChange> onHeap(count > static_cast<int>(onStack.size()) ? static_cast<size_t>(count) : 0);
    KeyChange* const changes = onHeap.empty() ? onStack.data() : onHeap.data();
    size_t changed = 0;
    {
        const int width = KeyWidth(*db);
        std::string& text = KeyTextBuffer();
        for (char index = '1'; index <= last; ++index) {
            if (newTable.KeyFieldsSame(index, oldTable.GetDbRecord(), newTable.GetDbRecord())) continue;
            KeyChange& change = changes[changed];
            change.Old.lRecPos = change.New.lRecPos = pos;
            BuildKeyText(oldTable, index, width, change.Old.achKey, text);
            BuildKeyText(newTable, index, width, change.New.achKey, text);
            if (std::memcmp(change.Old.achKey, change.New.achKey, sizeof change.Old.achKey) != 0) ++changed;
        }
    }
    // A key names one row: a new index-'1' key that another record holds is not written.
    for (size_t i = 0; i < changed; ++i)
        if (changes[i].New.achKey[1] == '1')
            if (int rc = KeyHeldElsewhere(dbHandle, *db, changes[i].New, pos); rc != 0) return rc;
    header.RecLen = newTable.GetTbRecLen();
    StampUser(newTable);
    const int32_t oldLength = oldTable.GetTbRecLen();
    std::memcpy(oldTable.GetDbRecord(), &oldLength, sizeof oldLength);
    {
        ForcedWrite forced(newTable.GetForceUpdate());
        if (int rc = iDK_RecordUpdate(dbHandle, newTable.GetDbRecord(), header.RecLen, pos, header.RecLen); rc != 0)
            return rc;
    }
    newTable.SetLastRecPos(pos);

    // Changed keys: old one out, new one in; a failure puts every changed key and the old
    // content back.
    auto restore = [&](size_t done) {
        for (size_t i = done + 1; i-- > 0;) {
            if (changes[i].NewInserted) iDK_KeyDelete(dbHandle, changes[i].New.achKey, pos);
            if (changes[i].OldDeleted) iDK_KeyInsert(dbHandle, changes[i].Old.achKey, pos);
        }
        ForcedWrite forced(true);
        iDK_RecordUpdate(dbHandle, oldTable.GetDbRecord(), oldLength, pos, oldLength);
    };
    for (size_t i = 0; i < changed; ++i) {
        KeyChange& change = changes[i];
        int rc = 0;
        if (!DeleteOldKey(dbHandle, change.Old.achKey, pos, change.OldDeleted, rc)) {
            restore(i);
            return rc;
        }
        if ((rc = iDK_KeyInsert(dbHandle, change.New.achKey, pos)) != 0) {
            restore(i);
            return rc;
        }
        change.NewInserted = true;
    }
    return 0;
}

int DeleteRecordKeys(int dbHandle, TStdTB& table, int32_t pos) {
    t_paIndexes keys = NewRecordIndexes(*table.Db());
    BuildRecordKeys(table, keys);
    std::vector<bool> deleted(keys->Entries.size(), false);
    for (size_t i = 0; i < keys->Entries.size(); ++i) {
        if (!Built(keys->Entries[i])) continue;
        bool gone = false;
        int rc = 0;
        if (DeleteOldKey(dbHandle, keys->Entries[i].pKey->achKey, pos, gone, rc)) {
            deleted[i] = gone;
            continue;
        }
        for (size_t j = i; j-- > 0;)
            if (deleted[j])
                if (int back = iDK_KeyInsert(dbHandle, keys->Entries[j].pKey->achKey, pos); back != 0) return back;
        return kIoKeysRestored;
    }
    return 0;
}

int iIO_RecordRemove(int dbHandle, TStdTB& table, int32_t pos) {
    // Entered before its keys go: a stop between the two leaves a record no key names.
    DK_BlockInFlight(dbHandle, pos);
    if (int rc = DeleteRecordKeys(dbHandle, table, pos); rc != 0) return rc;
    StampUser(table);
    TDbRecordHeader& header = Header(table);
    header.RecLen = table.GetTbRecLen();
    return iDK_RecordDelete(dbHandle, header, pos);
}

int iIO_RecordDelete(int dbHandle, TStdTB& table, const void* record) {
    if (record != table.GetDbRecord())
        std::memcpy(table.GetDbRecord(), record, static_cast<size_t>(table.GetTbRecLen()));
    int32_t pos = 0;
    std::memcpy(&pos, record, sizeof pos);
    return iIO_RecordRemove(dbHandle, table, pos);
}

int iIO_RecordsDelete(int dbHandle, TStdTB& table, uint16_t lockId) {
    bool writable = false;
    if (int rc = iDK_DbWritable(dbHandle, writable); rc != 0) return rc;
    if (!writable) return kIoReadOnly;
    std::shared_ptr<IStdDB> db = table.GetDb();
    bool locked = false;
    std::string key;
    if ((!db || db->GetLocked() == 0) && !table.GetTbLocked()) {
        key = BuildLockKeyText(table);
        std::shared_ptr<IWaitingForLock> handler = CreateWaitingForLockHandler();
        int rc = iDK_DbLock(dbHandle, lockId, key.c_str(), handler);
        handler->SendWaitingDone();
        if (rc == kCacheFlushPending || rc == kCacheIoError) {
            iDK_DbFlush(dbHandle);
            rc = 0;
        }
        if (rc == DK_RECORD_LOCKED) return kIoAreaLocked;
        if (rc != 0 && rc != kKeyDuplicate) return rc;
        locked = true;
    }
    // The batch is one write of the database: marked while it changes the file (WriteMark.h).
    auto* shared = db ? dynamic_cast<TStdDbData*>(db->GetDbData().get()) : nullptr;
    if (shared) shared->BeginWrite();
    const auto length = static_cast<size_t>(std::max(0, table.GetTbRecLen()));
    const auto* buffer = static_cast<const uint8_t*>(table.GetBatchBuffer());
    int rc = 0;
    for (int i = 0; buffer && i < table.GetBatchBufferCount() && rc == 0; ++i) {
        const uint8_t* record = buffer + static_cast<size_t>(i) * length;
        if (UndoHooks.Push && UndoHooks.IsRecording && UndoHooks.IsRecording()) {
            const auto n = std::min(length, static_cast<size_t>(std::max(0, table.GetTbPhysRecLen())));
            UndoHooks.Push({kUndoDelete, db ? db->GetDbPath() + db->GetDBFile() : std::string(),
                            db ? db->GetDbTyp() : '\0', table.GetTbTyp(), table.GetTbStaticRecLen(), {},
                            std::vector<uint8_t>(record, record + (n ? n : length))});
        }
        rc = iIO_RecordDelete(dbHandle, table, record);
    }
    // Counted before the lock goes, so that the next process to take it sees the bump.
    if (shared && db) shared->TableWritten(db->GetDbTyp(), table.GetTbTyp());
    if (!locked) return rc;
    const int flushed = iDK_DbFlush(dbHandle);
    // A batch that failed, or whose flush failed, leaves the mark for the repair.
    if (shared && (rc != 0 || flushed != 0)) shared->KeepWriteMark();
    if (shared) shared->EndWrites();
    const int unlocked = iDK_DbUnlock(dbHandle, lockId, key.c_str());
    if (rc != 0) return flushed != 0 ? flushed : rc;
    return flushed != 0 ? flushed : unlocked;
}
