#include "dbkernel/Locking.h"

#include "dbkernel/Caching.h"
#include "dbkernel/DbStatus.h"
#include "dbkernel/Files.h"
#include "dbkernel/KyClass.h"
#include "dbkernel/LockFileFormat.h"
#include "platform/file_lock.h"

#include <cstring>
#include <set>
#include <string_view>
#include <utility>

using namespace lockfile;

namespace {

constexpr int kLockKeyFileType = 2;

// The holder marks this process holds, by (file, id): a byte-range lock of our own handle does not
// conflict with itself, so these ids are known to be alive without asking the lock.
std::set<std::pair<TOSHandle, int>>& OwnMarks() {
    static auto* marks = new std::set<std::pair<TOSHandle, int>>();  // outlives closes at exit
    return *marks;
}
constexpr int kKeyMissing = kKeyNotFound;

// The state of one framed operation: the byte range is held and the 'L' entry is read.
struct Frame {
    int Slot;
    TOSHandle File;
    uint16_t Count = 0;
    uint8_t Bitmap[kBitmapSize] = {};

    bool InUse(int id) const { return id >= kMinId && id <= kMaxId && IdInUse(Bitmap, id); }

    // First entry at or after `prefix` (followed by #4) that begins with it; false when none.
    bool First(std::string_view prefix, Dbt_Key& key) const {
        MakeSearchKey(key.achKey, prefix);
        key.lRecPos = 0;
        if (iKC_KeyFirstMatch(kLockKeyFileType, Slot, key) != 0) return false;
        return std::memcmp(key.achKey, prefix.data(), prefix.size()) == 0;
    }
    // The entry after `key` when it still begins with `prefix`.
    bool Next(std::string_view prefix, Dbt_Key& key) const {
        if (iKC_KeyNext(kLockKeyFileType, Slot, key) != 0) return false;
        return std::memcmp(key.achKey, prefix.data(), prefix.size()) == 0;
    }
    int Insert(const char* keyText, int32_t recPos) const {
        Dbt_Key key;
        std::memcpy(key.achKey, keyText, sizeof key.achKey);
        key.lRecPos = recPos;
        return iKC_KeyInsert(kLockKeyFileType, Slot, key);
    }
    int Delete(const char* keyText, int32_t recPos) const {
        Dbt_Key key;
        std::memcpy(key.achKey, keyText, sizeof key.achKey);
        key.lRecPos = recPos;
        return iKC_KeyDelete(kLockKeyFileType, Slot, key);
    }

    int ReadUsed() {
        Dbt_Key key;
        if (!First(std::string_view(&kUsedKind, 1), key)) return DK_LOCK_FILE_BROKEN;
        std::memcpy(&Count, key.achKey + kCountOffset, sizeof Count);
        std::memcpy(Bitmap, key.achKey + kBitmapOffset, kBitmapSize);
        return 0;
    }
    // Replaces the 'L' entry by one with the current count and bitmap.
    int WriteUsed(uint16_t oldCount, const uint8_t* oldBitmap) const {
        char key[kKeyBufferLen];
        MakeUsedKey(key, oldCount, oldBitmap);
        if (int r = Delete(key, 0)) return r == kKeyMissing ? DK_LOCK_FILE_BROKEN : r;
        MakeUsedKey(key, Count, Bitmap);
        return Insert(key, 0);
    }
    int SetIdUsed(int id, bool used) {
        uint16_t oldCount = Count;
        uint8_t oldBitmap[kBitmapSize];
        std::memcpy(oldBitmap, Bitmap, kBitmapSize);
        SetIdInUse(Bitmap, id, used);
        Count = used ? Count + 1 : (Count ? Count - 1 : 0);
        return WriteUsed(oldCount, oldBitmap);
    }

    // The user id of a lock id (its 'U' entry), 0 when there is none.
    int UserOf(int id) const {
        char prefix[3] = {kUserKind};
        PutHexId(prefix + 1, id);
        Dbt_Key key;
        return First(std::string_view(prefix, 3), key) ? key.lRecPos : 0;
    }

    // Lowers a counted record-lock entry by one (deleting it at count 1).
    int Decrement(const char* keyText, int32_t count) const {
        if (int r = Delete(keyText, count)) return r;
        return count > 1 ? Insert(keyText, count - 1) : 0;
    }

    // Releases one count of the 'D' entry `byId` and of its 'I' twin.
    int DecrementRecordLock(const Dbt_Key& byId) const {
        char byText[kKeyBufferLen];
        int id = GetHexId(byId.achKey + kIdOffset);
        const char* text = byId.achKey + kByIdTextOffset;
        const void* end = std::memchr(text, kFiller, kMaxText);
        std::string_view t(text, end ? static_cast<const char*>(end) - text : kMaxText);
        MakeByTextKey(byText, t, byId.achKey[kByIdModeOffset], id);
        if (int r = Decrement(byId.achKey, byId.lRecPos)) return r;
        int r = Decrement(byText, byId.lRecPos);
        return r == kKeyMissing ? DK_LOCK_FILE_BROKEN : r;
    }

    // Removes every record lock of an id.
    int ReleaseAllOf(int id) const {
        char prefix[3] = {kByIdKind};
        PutHexId(prefix + 1, id);
        Dbt_Key key;
        while (First(std::string_view(prefix, 3), key)) {
            char byText[kKeyBufferLen];
            const char* text = key.achKey + kByIdTextOffset;
            const void* end = std::memchr(text, kFiller, kMaxText);
            MakeByTextKey(byText, std::string_view(text, end ? static_cast<const char*>(end) - text : kMaxText),
                          key.achKey[kByIdModeOffset], id);
            if (int r = Delete(key.achKey, key.lRecPos)) return r;
            if (int r = Delete(byText, key.lRecPos)) return r == kKeyMissing ? DK_LOCK_FILE_BROKEN : r;
        }
        return 0;
    }

    // Removes the write locks of an id; 4104 when it has none.
    int ReleaseWriteOf(int id) const {
        Dbt_Key key;
        bool found = false;
        bool more = First(std::string_view(&kWriteKind, 1), key);
        while (more) {
            if (GetHexId(key.achKey + kWriteIdOffset) == id) {
                if (int r = Delete(key.achKey, key.lRecPos)) return r;
                found = true;
                more = First(std::string_view(&kWriteKind, 1), key);
            } else {
                more = Next(std::string_view(&kWriteKind, 1), key);
            }
        }
        return found ? 0 : DK_LOCK_NO_WRITE_LOCK;
    }

    // True when another id's owner is gone (its holder mark is free); the id is then purged.
    bool PurgeWhenOrphaned(int id) {
        if (OwnMarks().count({File, id})) return false;
        if (LockFileRange(File, kHolderMarkBase + id, 1) != 0) return false;  // an owner is alive
        UnlockFileRange(File, kHolderMarkBase + id, 1);
        ReleaseAllOf(id);
        ReleaseWriteOf(id);
        SetIdUsed(id, false);
        return true;
    }
};

// Runs `work` inside the frame described in Locking.h.
template <class Work>
int Framed(int slot, TOSHandle file, bool checkId, int lockId, Work&& work) {
    if (file == 0 || file == -1) return DK_LOCK_BAD_FILE;
    if (int r = CacheInvalidate(slot, false)) return r;
    if (FilesLock(file, kRangeLength) != 0) return DK_LOCK_FILE_BUSY;
    Frame frame{slot, file};
    int result = frame.ReadUsed();
    if (result == 0 && checkId && !frame.InUse(lockId)) result = DK_LOCK_BAD_ID;
    if (result == 0) result = work(frame);
    int flushed = CacheFlush(slot);
    FilesUnlock(file, kRangeLength);
    return result != 0 ? result : flushed;
}

bool TextIs(std::string_view entryText, std::string_view text) { return entryText == text; }

}  // namespace

bool IsLockBusy(int Code) { return Code == DK_LOCK_WRITE_ACTIVE || Code == DK_LOCK_FILE_BUSY; }

int LockHolderMarkSet(TOSHandle FileHandle, uint16_t LockId) {
    int r = static_cast<int>(LockFileRangeShared(FileHandle, kHolderMarkBase + LockId, 1));
    if (r == 0) OwnMarks().insert({FileHandle, LockId});
    return r;
}

int LockHolderMarkRelease(TOSHandle FileHandle, uint16_t LockId) {
    OwnMarks().erase({FileHandle, LockId});
    return static_cast<int>(UnlockFileRange(FileHandle, kHolderMarkBase + LockId, 1));
}

void LockHolderMarksClosed(TOSHandle FileHandle) {
    auto& marks = OwnMarks();
    marks.erase(marks.lower_bound({FileHandle, 0}), marks.upper_bound({FileHandle, kMaxId + 1}));
}

int InitLockFile(int Slot, TOSHandle FileHandle, const std::string&) {
    if (FileHandle == 0 || FileHandle == -1) return DK_LOCK_BAD_FILE;
    if (int r = CacheInvalidate(Slot, true)) return r;
    if (int r = iKC_KeyFileInit(kLockKeyFileType, Slot, FileHandle, kKeyLen)) return r;
    char key[kKeyBufferLen];
    const uint8_t empty[kBitmapSize] = {};
    MakeUsedKey(key, 0, empty);
    Dbt_Key k;
    std::memcpy(k.achKey, key, sizeof k.achKey);
    k.lRecPos = 0;
    if (int r = iKC_KeyInsert(kLockKeyFileType, Slot, k)) return r;
    return CacheFlush(Slot);
}

int LockGetId(int Slot, TOSHandle FileHandle, int UserId, bool ReuseUserLockId, uint16_t& LockId) {
    int reused = 0;
    int r = Framed(Slot, FileHandle, false, 0, [&](Frame& f) {
        if (ReuseUserLockId)
            for (int id = kMinId; id <= kMaxId; ++id)
                if (f.InUse(id) && f.UserOf(id) == UserId) {
                    reused = id;
                    LockHolderMarkSet(FileHandle, static_cast<uint16_t>(id));
                    return 0;
                }
        int id = kMinId;
        while (id <= kMaxId && f.InUse(id)) ++id;
        // All taken: ids whose owners ended without giving them back are free again.
        for (int orphan = kMinId; id > kMaxId && orphan <= kMaxId; ++orphan)
            if (f.PurgeWhenOrphaned(orphan)) id = orphan;
        if (id > kMaxId) return DK_LOCK_NO_FREE_ID;
        if (int e = f.SetIdUsed(id, true)) return e;
        char prefix[3] = {kUserKind};
        PutHexId(prefix + 1, id);
        Dbt_Key old;
        if (f.First(std::string_view(prefix, 3), old))
            if (int e = f.Delete(old.achKey, old.lRecPos)) return e;
        char key[kKeyBufferLen];
        MakeUserKey(key, id);
        if (int e = f.Insert(key, UserId)) return e;
        // Taken inside the frame, so that no other process ever sees the id without its mark.
        LockHolderMarkSet(FileHandle, static_cast<uint16_t>(id));
        LockId = static_cast<uint16_t>(id);
        return 0;
    });
    if (r != 0 || reused == 0) return r;
    // The user's own id: any write lock it left behind goes.
    int w = LockWriteRelease(Slot, FileHandle, static_cast<uint16_t>(reused), "");
    if (w != 0 && w != DK_LOCK_NO_WRITE_LOCK) return w;
    LockId = static_cast<uint16_t>(reused);
    return 0;
}

int LockReleaseId(int Slot, TOSHandle FileHandle, uint16_t LockId, uint16_t& Remaining) {
    int r = Framed(Slot, FileHandle, true, LockId, [&](Frame& f) {
        if (int e = f.ReleaseAllOf(LockId)) return e;
        if (int e = f.SetIdUsed(LockId, false)) return e;
        LockHolderMarkRelease(FileHandle, LockId);
        Remaining = f.Count;
        return 0;
    });
    if (r != 0) return r;
    return CacheInvalidate(Slot, false);
}

int LockRecordSet(int Slot, TOSHandle FileHandle, uint16_t LockId, bool Exclusive, const char* KeyText,
                  int& OtherUserId) {
    const std::string_view text = LockText(KeyText);
    return Framed(Slot, FileHandle, true, LockId, [&](Frame& f) {
        std::string writePrefix(1, kWriteKind);
        writePrefix += text;
        std::string textPrefix(1, kByTextKind);
        textPrefix += text;
        for (;;) {
            Dbt_Key key;
            int conflict = 0, conflictCode = 0;
            // A write lock of another id over this text.
            for (bool more = f.First(writePrefix, key); more && !conflict; more = f.Next(writePrefix, key)) {
                int id = GetHexId(key.achKey + kWriteIdOffset);
                if (id != LockId) conflict = id, conflictCode = DK_LOCK_WRITE_ACTIVE;
            }
            int32_t held = 0;
            for (bool more = !conflict && f.First(textPrefix, key); more; more = f.Next(textPrefix, key)) {
                int id = GetHexId(key.achKey + kByTextIdOffset);
                if (id == LockId && TextIs(EntryText(key.achKey), text)) {
                    held = key.lRecPos;
                    break;
                }
                if (id != LockId && key.achKey[kByTextModeOffset] == kExclusive) {
                    conflict = id, conflictCode = DK_LOCK_EXCLUSIVE;
                    break;
                }
            }
            if (conflict) {
                if (f.PurgeWhenOrphaned(conflict)) continue;
                OtherUserId = f.UserOf(conflict);
                return conflictCode;
            }
            char byId[kKeyBufferLen], byText[kKeyBufferLen];
            if (held > 0) {
                // Remove this id's entries of the text, whatever their mode.
                for (char mode : {kExclusive, kShared}) {
                    MakeByIdKey(byId, LockId, text, mode);
                    MakeByTextKey(byText, text, mode, LockId);
                    if (f.Delete(byId, held) == 0) f.Delete(byText, held);
                }
            }
            const char mode = Exclusive ? kExclusive : kShared;
            MakeByIdKey(byId, LockId, text, mode);
            MakeByTextKey(byText, text, mode, LockId);
            if (int e = f.Insert(byId, held + 1)) return e;
            if (int e = f.Insert(byText, held + 1)) {
                f.Delete(byId, held + 1);
                return e;
            }
            return 0;
        }
    });
}

int LockRecordRelease(int Slot, TOSHandle FileHandle, uint16_t LockId, const char* KeyText) {
    const std::string_view text = LockText(KeyText);
    // An empty bitmap means nothing is locked at all: nothing to do.
    return Framed(Slot, FileHandle, false, LockId, [&](Frame& f) {
        if (f.Count == 0) return 0;
        if (!f.InUse(LockId)) return DK_LOCK_BAD_ID;
        std::string textPrefix(1, kByTextKind);
        textPrefix += text;
        Dbt_Key key;
        for (bool more = f.First(textPrefix, key); more; more = f.Next(textPrefix, key)) {
            if (GetHexId(key.achKey + kByTextIdOffset) != LockId || !TextIs(EntryText(key.achKey), text)) continue;
            const char mode = key.achKey[kByTextModeOffset];
            const int32_t count = key.lRecPos;
            if (int e = f.Decrement(key.achKey, count)) return e;
            char byId[kKeyBufferLen];
            MakeByIdKey(byId, LockId, text, mode);
            int e = f.Decrement(byId, count);
            return e == kKeyMissing ? DK_LOCK_FILE_BROKEN : e;
        }
        return DK_LOCK_NOT_LOCKED;
    });
}

int LockReleaseAll(int Slot, TOSHandle FileHandle, uint16_t LockId) {
    return Framed(Slot, FileHandle, true, LockId, [&](Frame& f) {
        char prefix[3] = {kByIdKind};
        PutHexId(prefix + 1, LockId);
        Dbt_Key key;
        while (f.First(std::string_view(prefix, 3), key))
            if (int e = f.DecrementRecordLock(key)) return e;
        return 0;
    });
}

int LockWriteSet(int Slot, TOSHandle FileHandle, uint16_t LockId, const char* KeyText, int& OtherUserId) {
    const std::string_view text = LockText(KeyText);
    return Framed(Slot, FileHandle, true, LockId, [&](Frame& f) {
        for (;;) {
            int conflict = 0, conflictCode = 0;
            if (f.Count > 1) {
                Dbt_Key key;
                const std::string_view w(&kWriteKind, 1);
                for (bool more = f.First(w, key); more && !conflict; more = f.Next(w, key)) {
                    int id = GetHexId(key.achKey + kWriteIdOffset);
                    if (id != LockId) conflict = id, conflictCode = DK_LOCK_WRITE_ACTIVE;
                }
                std::string textPrefix(1, kByTextKind);
                textPrefix += text;
                for (bool more = !conflict && f.First(textPrefix, key); more && !conflict;
                     more = f.Next(textPrefix, key)) {
                    int id = GetHexId(key.achKey + kByTextIdOffset);
                    if (id != LockId) conflict = id, conflictCode = DK_LOCK_AREA_LOCKED;
                }
            }
            if (conflict) {
                if (f.PurgeWhenOrphaned(conflict)) continue;
                OtherUserId = f.UserOf(conflict);
                return conflictCode;
            }
            char key[kKeyBufferLen];
            MakeWriteKey(key, text, LockId);
            return f.Insert(key, 0);
        }
    });
}

int LockWriteRelease(int Slot, TOSHandle FileHandle, uint16_t LockId, const char*) {
    return Framed(Slot, FileHandle, true, LockId, [&](Frame& f) { return f.ReleaseWriteOf(LockId); });
}
