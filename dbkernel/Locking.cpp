#include "dbkernel/Locking.h"

#include "dbkernel/Caching.h"
#include "dbkernel/DbFileIo.h"
#include "dbkernel/DbStatus.h"
#include "dbkernel/Files.h"
#include "dbkernel/KeyFileFormat.h"
#include "dbkernel/KyClass.h"
#include "dbkernel/LockFileFormat.h"
#include "platform/file_lock.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <climits>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

using namespace lockfile;

namespace {

constexpr int kLockKeyFileType = 2;
constexpr int kKeyMissing = kKeyNotFound;
// More entries than a lock file can hold: a loop that meets as many walks a damaged file.
constexpr int kMaxLockEntries = KeyFile2::kMaxNodeId * KeyFile2::MaxEntries(kKeyLen);
// A byte-range lock call that fails other than by meeting another handle's lock (ENOLCK, EIO) is
// made this often in a row before its failure ends the operation.
constexpr int kLockCallAttempts = 3;

int64_t HolderMark(int id) { return kHolderMarkBase + id; }
int64_t WriteMark(int id) { return kWriteMarkBase + id; }

// The marks this process holds, by (file, mark byte): a byte-range lock of our own handle does
// not conflict with itself, so these are known to be alive without asking the lock.
std::set<std::pair<TOSHandle, int64_t>>& OwnMarks() {
    static auto* marks = new std::set<std::pair<TOSHandle, int64_t>>();  // outlives closes at exit
    return *marks;
}
bool Own(TOSHandle file, int64_t mark) { return OwnMarks().count({file, mark}) != 0; }

// True when another handle holds the mark byte. Never asked for a byte this handle holds: the
// probe would convert its own lock.
bool HeldElsewhere(TOSHandle file, int64_t mark) {
    if (LockFileRange(file, mark, 1) != 0) return true;
    UnlockFileRange(file, mark, 1);
    return false;
}
bool Alive(TOSHandle file, int64_t mark) { return Own(file, mark) || HeldElsewhere(file, mark); }

// False when the mark could not be taken: without it the id's write entries count as left over.
// Taken with every write lock and dropped with it: processes may share a lock id, and its holder
// mark stays while any of them lives, so only this mark tells which one owns the 'W' entries and
// lets the others remove the entries of one that ended inside its write.
bool TakeWriteMark(TOSHandle file, int id) {
    if (Own(file, WriteMark(id))) return true;
    for (int attempt = 0; attempt < kLockCallAttempts; ++attempt)
        if (LockFileRange(file, WriteMark(id), 1) == 0) {
            OwnMarks().insert({file, WriteMark(id)});
            return true;
        }
    return false;
}
void DropWriteMark(TOSHandle file, int id) {
    if (OwnMarks().erase({file, WriteMark(id)})) UnlockFileRange(file, WriteMark(id), 1);
}

// Per bitmap byte, the bits that stand for ids kMinId..kMaxId.
constexpr std::array<uint8_t, kBitmapSize> kIdBits = [] {
    std::array<uint8_t, kBitmapSize> bits{};
    for (int id = kMinId; id <= kMaxId; ++id) bits[id / 8] = static_cast<uint8_t>(bits[id / 8] | 1u << (id % 8));
    return bits;
}();

// Read at every lock and unlock: counted a byte at a time.
uint16_t IdsInUse(const uint8_t* bitmap) {
    int n = 0;
    for (int i = 0; i < kBitmapSize; ++i) n += std::popcount(static_cast<uint8_t>(bitmap[i] & kIdBits[i]));
    return static_cast<uint16_t>(n);
}

// The state of one framed operation: the byte range is held and the 'L' entry is read.
struct Frame {
    Frame(int slot, TOSHandle file) : Slot(slot), File(file) {}
    int Slot;
    TOSHandle File;
    uint16_t Count = 0;        // ids in use: the bits set, whatever the entry stores
    uint16_t StoredCount = 0;  // the count as stored, which names the entry
    uint8_t Bitmap[kBitmapSize] = {};
    int WalkError = 0;         // a search that failed other than by finding nothing
    std::bitset<kMaxId + 1> Purged;

    bool InUse(int id) const { return id >= kMinId && id <= kMaxId && IdInUse(Bitmap, id); }

    bool Found(int r) {
        if (r != 0 && r != kKeyNoMatch && r != kKeyEmptyTree && WalkError == 0) WalkError = r;
        return r == 0;
    }
    // The failure of a walk so far (a damaged file is a broken lock file), else 0: a walk cut
    // short may have missed a conflict, so nothing is changed on its word.
    int WalkFailure() const { return WalkError == kKeyDamaged ? DK_LOCK_FILE_BROKEN : WalkError; }
    // First entry at or after `prefix` (followed by #4) that begins with it; false when none.
    bool First(std::string_view prefix, Dbt_Key& key) {
        MakeSearchKey(key.achKey, prefix);
        key.lRecPos = 0;
        if (!Found(iKC_KeyFirstMatch(kLockKeyFileType, Slot, key))) return false;
        return std::memcmp(key.achKey, prefix.data(), prefix.size()) == 0;
    }
    // The entry after `key` when it still begins with `prefix`. The key file moves strictly
    // forward (a damaged one answers 4231), so walks of Next end.
    bool Next(std::string_view prefix, Dbt_Key& key) {
        if (!Found(iKC_KeyNext(kLockKeyFileType, Slot, key))) return false;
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

    // Reads the 'L' entry. A process stopped inside SetIdUsed may have left two: the new entry is
    // written before the old one goes. Ids that every entry shows alike stand; an id that only
    // some show in use was being taken or given back when the writer stopped, and stays in use
    // only while a process holds its holder mark (a dead one's id is taken back at once). The
    // entries are then replaced by the one that results, new before old, so that a stop at any of
    // these writes leaves an entry to read.
    int ReadUsed() {
        const std::string_view used(&kUsedKind, 1);
        // Kept between frames, so that reading the entry of every lock and unlock allocates nothing.
        thread_local std::vector<std::array<char, kKeyBufferLen>> entries;
        entries.clear();
        Dbt_Key key;
        for (bool more = First(used, key); more; more = Next(used, key)) {
            if (entries.size() > static_cast<size_t>(kMaxLockEntries)) return DK_LOCK_FILE_BROKEN;
            entries.emplace_back();
            std::memcpy(entries.back().data(), key.achKey, kKeyBufferLen);
        }
        if (int e = WalkFailure()) return e;
        if (entries.empty()) return DK_LOCK_FILE_BROKEN;
        const auto bitmapOf = [](const std::array<char, kKeyBufferLen>& entry) {
            return reinterpret_cast<const uint8_t*>(entry.data() + kBitmapOffset);
        };
        std::memcpy(&StoredCount, entries.front().data() + kCountOffset, sizeof StoredCount);
        std::memcpy(Bitmap, bitmapOf(entries.front()), kBitmapSize);
        Count = IdsInUse(Bitmap);
        if (entries.size() == 1) return 0;
        for (int id = kMinId; id <= kMaxId; ++id) {
            bool anyInUse = false, allInUse = true;
            for (const auto& entry : entries) {
                const bool inUse = IdInUse(bitmapOf(entry), id);
                anyInUse |= inUse;
                allInUse &= inUse;
            }
            if (anyInUse == allInUse) continue;
            const bool keep = Alive(File, HolderMark(id));
            if (!keep) {
                if (int e = ReleaseAllOf(id)) return e;
                if (int e = RemoveWriteEntries(id); e != 0 && e != DK_LOCK_NO_WRITE_LOCK) return e;
            }
            SetIdInUse(Bitmap, id, keep);
        }
        Count = StoredCount = IdsInUse(Bitmap);
        std::array<char, kKeyBufferLen> settled;
        MakeUsedKey(settled.data(), Count, Bitmap);
        const auto same = [&](const std::array<char, kKeyBufferLen>& entry) {
            return std::memcmp(entry.data(), settled.data(), kKeyLen) == 0;
        };
        if (std::none_of(entries.begin(), entries.end(), same))
            if (int e = Insert(settled.data(), 0)) return e;
        for (const auto& entry : entries)
            if (!same(entry))
                if (int e = Delete(entry.data(), 0); e != 0 && e != kKeyMissing) return e;
        return 0;
    }
    // Sets or clears an id's bit and replaces the 'L' entry, the new entry before the old one goes
    // (ReadUsed settles the two a stop between them leaves); a bit already so changes nothing.
    int SetIdUsed(int id, bool used) {
        if (IdInUse(Bitmap, id) == used) return 0;
        char old[kKeyBufferLen], key[kKeyBufferLen];
        MakeUsedKey(old, StoredCount, Bitmap);
        uint8_t bitmap[kBitmapSize];
        std::memcpy(bitmap, Bitmap, kBitmapSize);
        SetIdInUse(bitmap, id, used);
        const uint16_t count = IdsInUse(bitmap);
        MakeUsedKey(key, count, bitmap);
        if (int r = Insert(key, 0)) return r;
        std::memcpy(Bitmap, bitmap, kBitmapSize);
        Count = StoredCount = count;
        const int r = Delete(old, 0);
        return r == kKeyMissing ? DK_LOCK_FILE_BROKEN : r;
    }

    // The user id of a lock id (its 'U' entry), 0 when there is none.
    int UserOf(int id) {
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
        // The 'I' entry first: a stop between the two leaves a 'D' entry, which ReleaseAllOf clears.
        if (int r = Decrement(byText, byId.lRecPos)) return r == kKeyMissing ? DK_LOCK_FILE_BROKEN : r;
        return Decrement(byId.achKey, byId.lRecPos);
    }

    // Removes every record lock of an id: each 'D' entry and its 'I' twin, whatever count the twin
    // holds. An 'I' entry is written after its 'D' entry and removed before it, so that a process
    // stopped between the two leaves a 'D' entry whose twin is missing or holds another count.
    int ReleaseAllOf(int id) {
        char prefix[3] = {kByIdKind};
        PutHexId(prefix + 1, id);
        Dbt_Key key;
        for (int n = 0; First(std::string_view(prefix, 3), key); ++n) {
            if (n > kMaxLockEntries) return DK_LOCK_FILE_BROKEN;
            char byText[kKeyBufferLen];
            const char* text = key.achKey + kByIdTextOffset;
            const void* end = std::memchr(text, kFiller, kMaxText);
            MakeByTextKey(byText, std::string_view(text, end ? static_cast<const char*>(end) - text : kMaxText),
                          key.achKey[kByIdModeOffset], id);
            const Dbt_Key byId = key;
            Dbt_Key twin;
            if (First(std::string_view(byText, kKeyLen), twin))
                if (int r = Delete(twin.achKey, twin.lRecPos)) return r;
            if (int r = Delete(byId.achKey, byId.lRecPos)) return r;
        }
        return 0;
    }

    // Removes the 'W' entries of an id; 4104 when it has none.
    int RemoveWriteEntries(int id) {
        Dbt_Key key;
        bool found = false;
        const std::string_view w(&kWriteKind, 1);
        bool more = First(w, key);
        for (int n = 0; more; ++n) {
            if (n > kMaxLockEntries) return DK_LOCK_FILE_BROKEN;
            if (GetHexId(key.achKey + kWriteIdOffset) == id) {
                if (int r = Delete(key.achKey, key.lRecPos)) return r;
                found = true;
                more = First(w, key);
            } else {
                more = Next(w, key);
            }
        }
        if (int e = WalkFailure()) return e;
        return found ? 0 : DK_LOCK_NO_WRITE_LOCK;
    }
    // Removes the 'W' entries of an id that no live process holds (nobody holds the write mark).
    int RemoveLeftoverWrites(int id) {
        if (Alive(File, WriteMark(id))) return 0;
        int r = RemoveWriteEntries(id);
        return r == DK_LOCK_NO_WRITE_LOCK ? 0 : r;
    }

    // A conflict with another id: 0 when its locks were left over and are gone now (look
    // again), else the conflict's code or a failure. An id whose owners all ended (nobody holds
    // its holder mark) is purged with all its locks; write entries whose write mark nobody holds
    // go alone. The same id twice means the purge did not clear the conflict: the file is broken.
    int Resolve(int id, int conflictCode, bool writeEntry) {
        const bool orphaned = !Alive(File, HolderMark(id));
        if (!orphaned && !(writeEntry && !Alive(File, WriteMark(id)))) return conflictCode;
        if (id < kMinId || id > kMaxId || Purged.test(static_cast<size_t>(id))) return DK_LOCK_FILE_BROKEN;
        Purged.set(static_cast<size_t>(id));
        if (!orphaned) return RemoveLeftoverWrites(id);
        if (int e = ReleaseAllOf(id)) return e;
        if (int e = RemoveWriteEntries(id); e != 0 && e != DK_LOCK_NO_WRITE_LOCK) return e;
        return SetIdUsed(id, false);
    }
};

// Runs `work` inside the frame described in Locking.h. The cached nodes are brought in line with
// the file once the byte range is held, so that what the cache reads then is what the operation
// works on.
// The frame's byte range: 0, 4105 while another handle holds it, 4320 when the lock call keeps
// failing (never taken for held).
int TakeFrameRange(TOSHandle file) {
    for (int attempt = 1;; ++attempt) {
        const int r = FilesLock(file, kRangeLength);
        if (r == 0) return 0;
        if (r == static_cast<int>(ERROR_LOCK_VIOLATION)) return DK_LOCK_FILE_BUSY;
        if (attempt >= kLockCallAttempts) return DK_IO_ERROR;
    }
}
// A range left locked would keep every other process waiting: the release is tried again.
void ReleaseFrameRange(TOSHandle file) {
    for (int attempt = 0; attempt < kLockCallAttempts; ++attempt)
        if (FilesUnlock(file, kRangeLength) == 0) return;
}

template <class Work>
int Framed(int slot, TOSHandle file, bool checkId, int lockId, Work&& work) {
    if (file == 0 || file == -1) return DK_LOCK_BAD_FILE;
    if (int r = TakeFrameRange(file)) return r;
    if (int r = CacheInvalidate(slot, false)) {
        ReleaseFrameRange(file);
        return r;
    }
    Frame frame(slot, file);
    int result = frame.ReadUsed();
    if (result == 0 && checkId && !frame.InUse(lockId)) result = DK_LOCK_BAD_ID;
    if (result == 0) result = work(frame);
    if (result == 0) result = frame.WalkFailure();
    int flushed = CacheFlush(slot);
    ReleaseFrameRange(file);
    return result != 0 ? result : flushed;
}

// Writes a new lock file over what the file holds: a header without nodes in use, and an 'L'
// entry without ids. The file is never cut: others may have its head mapped.
int InitLockFile(int Slot, TOSHandle FileHandle) {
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

bool TextIs(std::string_view entryText, std::string_view text) { return entryText == text; }

}  // namespace

bool IsLockBusy(int Code) { return Code == DK_LOCK_WRITE_ACTIVE || Code == DK_LOCK_FILE_BUSY; }

int LockHolderMarkSet(TOSHandle FileHandle, uint16_t LockId) {
    int r = static_cast<int>(LockFileRangeShared(FileHandle, HolderMark(LockId), 1));
    if (r == 0) OwnMarks().insert({FileHandle, HolderMark(LockId)});
    return r;
}

int LockHolderMarkRelease(TOSHandle FileHandle, uint16_t LockId) {
    OwnMarks().erase({FileHandle, HolderMark(LockId)});
    return static_cast<int>(UnlockFileRange(FileHandle, HolderMark(LockId), 1));
}

void LockHolderMarksClosed(TOSHandle FileHandle) {
    auto& marks = OwnMarks();
    marks.erase(marks.lower_bound({FileHandle, INT64_MIN}), marks.lower_bound({FileHandle + 1, INT64_MIN}));
}

int CompleteLockFile(int Slot, TOSHandle FileHandle) {
    if (FileHandle == 0 || FileHandle == -1) return DK_LOCK_BAD_FILE;
    const int64_t length = FileLength(FileHandle);
    if (length < 0) return DK_IO_ERROR;
    if (length > 0) {
        if (int r = CacheInvalidate(Slot, true)) return r;
        Frame frame(Slot, FileHandle);
        Dbt_Key key;
        if (length >= kNodeSize && frame.First(std::string_view(&kUsedKind, 1), key)) return 0;
        // A read that failed tells nothing of what the file holds.
        if (frame.WalkError == kCacheIoError || frame.WalkError == kCacheTooSmall) return frame.WalkError;
        // An id a live process holds lies in a file that was complete: damage, which is not
        // written over.
        for (int id = kMinId; id <= kMaxId; ++id)
            if (Alive(FileHandle, HolderMark(id))) return DK_LOCK_FILE_BROKEN;
    }
    return InitLockFile(Slot, FileHandle);
}

int LockGetId(int Slot, TOSHandle FileHandle, int UserId, bool ReuseUserLockId, uint16_t& LockId) {
    return Framed(Slot, FileHandle, false, 0, [&](Frame& f) {
        if (ReuseUserLockId)
            for (int id = kMinId; id <= kMaxId; ++id)
                if (f.InUse(id) && f.UserOf(id) == UserId) {
                    LockHolderMarkSet(FileHandle, static_cast<uint16_t>(id));
                    // A write lock the id left behind goes; one that another live process of
                    // the user holds stays its own.
                    if (int e = f.RemoveLeftoverWrites(id)) return e;
                    LockId = static_cast<uint16_t>(id);
                    return 0;
                }
        int id = kMinId;
        while (id <= kMaxId && f.InUse(id)) ++id;
        // All taken: ids whose owners ended without giving them back are free again.
        for (int orphan = kMinId; id > kMaxId && orphan <= kMaxId; ++orphan) {
            if (Alive(FileHandle, HolderMark(orphan))) continue;
            if (int e = f.Resolve(orphan, 0, false)) return e;
            id = orphan;
        }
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
        // Locks a former owner of the id left behind are not the new owner's.
        if (int e = f.ReleaseAllOf(id)) return e;
        if (int e = f.RemoveLeftoverWrites(id)) return e;
        // Taken inside the frame, so that no other process ever sees the id without its mark.
        LockHolderMarkSet(FileHandle, static_cast<uint16_t>(id));
        LockId = static_cast<uint16_t>(id);
        return 0;
    });
}

int LockReleaseId(int Slot, TOSHandle FileHandle, uint16_t LockId, uint16_t& Remaining) {
    int r = Framed(Slot, FileHandle, true, LockId, [&](Frame& f) {
        // This handle's write lock goes in any case.
        if (Own(FileHandle, WriteMark(LockId))) {
            int e = f.RemoveWriteEntries(LockId);
            if (e != 0 && e != DK_LOCK_NO_WRITE_LOCK) return e;
            DropWriteMark(FileHandle, LockId);
        }
        LockHolderMarkRelease(FileHandle, LockId);
        Remaining = f.Count;
        // Another process of the user still works with the id: it keeps the id and its locks.
        if (HeldElsewhere(FileHandle, HolderMark(LockId))) return 0;
        if (int e = f.ReleaseAllOf(LockId)) return e;
        if (int e = f.RemoveLeftoverWrites(LockId)) return e;
        if (int e = f.SetIdUsed(LockId, false)) return e;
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
            bool writeEntry = false;
            // A write lock over this text: of another id, or of this id held by another process.
            for (bool more = f.First(writePrefix, key); more && !conflict; more = f.Next(writePrefix, key)) {
                int id = GetHexId(key.achKey + kWriteIdOffset);
                if (id != LockId || (!Own(FileHandle, WriteMark(id)) && HeldElsewhere(FileHandle, WriteMark(id))))
                    conflict = id, conflictCode = DK_LOCK_WRITE_ACTIVE, writeEntry = true;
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
            if (int e = f.WalkFailure()) return e;
            if (conflict) {
                if (conflict == LockId) {
                    OtherUserId = f.UserOf(conflict);
                    return conflictCode;
                }
                const int r = f.Resolve(conflict, conflictCode, writeEntry);
                if (r == 0) continue;
                if (r == conflictCode) OtherUserId = f.UserOf(conflict);
                return r;
            }
            char byId[kKeyBufferLen], byText[kKeyBufferLen];
            if (held > 0) {
                // Remove this id's entries of the text, whatever their mode.
                for (char mode : {kExclusive, kShared}) {
                    MakeByIdKey(byId, LockId, text, mode);
                    MakeByTextKey(byText, text, mode, LockId);
                    if (f.Delete(byText, held) == 0) f.Delete(byId, held);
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
        if (int e = f.WalkFailure()) return e;
        return DK_LOCK_NOT_LOCKED;
    });
}

int LockReleaseAll(int Slot, TOSHandle FileHandle, uint16_t LockId) {
    return Framed(Slot, FileHandle, true, LockId, [&](Frame& f) {
        char prefix[3] = {kByIdKind};
        PutHexId(prefix + 1, LockId);
        Dbt_Key key;
        for (int n = 0; f.First(std::string_view(prefix, 3), key); ++n) {
            if (n > kMaxLockEntries) return DK_LOCK_FILE_BROKEN;
            if (int e = f.DecrementRecordLock(key)) return e;
        }
        return 0;
    });
}

int LockWriteSet(int Slot, TOSHandle FileHandle, uint16_t LockId, const char* KeyText, int& OtherUserId) {
    const std::string_view text = LockText(KeyText);
    return Framed(Slot, FileHandle, true, LockId, [&](Frame& f) {
        const bool mine = Own(FileHandle, WriteMark(LockId));
        for (;;) {
            int conflict = 0, conflictCode = 0;
            bool writeEntry = false, ownIdEntries = false;
            Dbt_Key key;
            const std::string_view w(&kWriteKind, 1);
            if (f.Count > 1 || !mine) {
                for (bool more = f.First(w, key); more && !conflict; more = f.Next(w, key)) {
                    int id = GetHexId(key.achKey + kWriteIdOffset);
                    if (id == LockId) ownIdEntries = true;
                    else if (f.Count > 1) conflict = id, conflictCode = DK_LOCK_WRITE_ACTIVE, writeEntry = true;
                }
            }
            if (int e = f.WalkFailure()) return e;
            // This id's write lock, held by another process that shares the id, is not ours.
            if (ownIdEntries && !mine) {
                if (HeldElsewhere(FileHandle, WriteMark(LockId))) {
                    OtherUserId = f.UserOf(LockId);
                    return DK_LOCK_WRITE_ACTIVE;
                }
                if (int e = f.RemoveLeftoverWrites(LockId)) return e;
            }
            if (f.Count > 1 && !conflict) {
                std::string textPrefix(1, kByTextKind);
                textPrefix += text;
                for (bool more = f.First(textPrefix, key); more && !conflict; more = f.Next(textPrefix, key)) {
                    int id = GetHexId(key.achKey + kByTextIdOffset);
                    if (id != LockId) conflict = id, conflictCode = DK_LOCK_AREA_LOCKED;
                }
            }
            if (int e = f.WalkFailure()) return e;
            if (conflict) {
                const int r = f.Resolve(conflict, conflictCode, writeEntry);
                if (r == 0) continue;
                if (r == conflictCode) OtherUserId = f.UserOf(conflict);
                return r;
            }
            char entry[kKeyBufferLen];
            MakeWriteKey(entry, text, LockId);
            const int r = f.Insert(entry, 0);
            if (r != 0 && r != kKeyDuplicate) return r;
            if (!TakeWriteMark(FileHandle, LockId)) {
                // The lock is not held: the entry goes again (others would take it for left over).
                f.Delete(entry, 0);
                return DK_IO_ERROR;
            }
            return r;
        }
    });
}

int LockWriteRelease(int Slot, TOSHandle FileHandle, uint16_t LockId, const char*) {
    return Framed(Slot, FileHandle, true, LockId, [&](Frame& f) {
        // Another process that shares the id holds its write lock: this one has none.
        if (!Own(FileHandle, WriteMark(LockId)) && HeldElsewhere(FileHandle, WriteMark(LockId)))
            return DK_LOCK_NO_WRITE_LOCK;
        const int r = f.RemoveWriteEntries(LockId);
        DropWriteMark(FileHandle, LockId);
        return r;
    });
}
