#include "dbkernel/DbRecords.h"

#include "dbkernel/Caching.h"
#include "dbkernel/ChangeLog.h"
#include "dbkernel/DataFileFormat.h"
#include "dbkernel/DataPageCache.h"
#include "dbkernel/DbFileIo.h"
#include "dbkernel/DbKernelState.h"
#include "dbkernel/DbStatus.h"
#include "dbkernel/KyXtend.h"
#include "platform/date_time.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kKeyNotNumeric = kKeyDamaged;
constexpr int kHeaderSize = sizeof(TDbRecordHeader);
// A length field below the core header's size (0: an append whose length field no write reached)
// stands for no record: a read of it is refused.
constexpr int32_t kCoreSize = sizeof(TDbCoreHeader);
constexpr int kFirstRecord = datafile::kHeaderSize;
// Bytes of the data file a record count reads at once: at first a few pages, for the many small
// files, growing fourfold with each read up to the largest.
constexpr int kRecordCountFirstRead = 16 * 1024;
constexpr int kRecordCountReadBytes = 256 * 1024;
// Bytes a deletion reads at once: a record of up to this size comes with the length field behind it.
constexpr int kDeleteReadAhead = 4096;

int MapSearch(int r) {
    if (r == kKeyEmptyTree || r == kKeyNoMatch) return DK_KEY_NOT_FOUND;
    if (r == kCacheTooSmall) return DK_CACHE_TOO_SMALL;
    return r;
}

int MapCache(int r) { return r == kCacheTooSmall ? DK_CACHE_TOO_SMALL : r; }

// A write of the handle's data file, or of a node of its key file, failed (answered `status`): the
// files may hold the call's bytes in part, and what this process keeps of them may no longer be
// theirs. Its pages and cached records go; further record and key writes on the handle are refused
// (DK_WRITES_REFUSED) until the database is opened anew (the data file keeps the interrupted-write
// mark of the layer above, and that open repairs it). So no write answered 0 builds on what this
// process believed of the files.
int FileCallFailed(TDKDbHandle handle, int status) {
    DataFileCallFailed(handle);
    if (TDKHandleSlot* slot = DbSlot(handle)) slot->WritesRefused = true;
    return status;
}

// The status of a key engine's write: a node that could not be written (or read) stops the
// handle's writes as a failed write of the data file does.
int KeyWritten(TDKDbHandle handle, int r) { return r == kCacheIoError ? FileCallFailed(handle, r) : r; }

// DK_WRITES_REFUSED for a handle whose files a write failed on since it was opened, else 0.
int Refused(const TDKHandleSlot& slot) { return slot.WritesRefused ? DK_WRITES_REFUSED : 0; }

Dbt_Key MakeKey(const char* key, int32_t recPos) {
    Dbt_Key k;
    std::memcpy(k.achKey, key, sizeof k.achKey);
    k.lRecPos = recPos;
    return k;
}

[[noreturn]] void RaiseRead(TDKDbHandle handle, int code) {
    EDbKernelException e = CreateDbKernelException(code, doRead);
    e.SetDbHandle(handle);
    throw e;
}

// The free-space key of a block size, or (Build false) the size parsed from one.
int FreeSpaceKey(Dbt_Key& KeyRec, int32_t& Size, bool Build) {
    if (Build) {
        std::memset(KeyRec.achKey, KeyFiller, sizeof KeyRec.achKey);
        KeyRec.achKey[0] = DK_FREE_SPACE_KEY;
        // Right-aligned in 11 characters with leading blanks.
        char digits[DK_FREE_SPACE_DIGITS];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, Size);
        const size_t n = ec == std::errc() ? static_cast<size_t>(end - digits) : 0;
        std::memset(KeyRec.achKey + 1, ' ', DK_FREE_SPACE_DIGITS - n);
        std::memcpy(KeyRec.achKey + 1 + DK_FREE_SPACE_DIGITS - n, digits, n);
        return 0;
    }
    int64_t value = 0;
    bool digit = false;
    for (int i = 1; i <= DK_FREE_SPACE_DIGITS; ++i) {
        char c = KeyRec.achKey[i];
        if (c == ' ' && !digit) continue;
        if (c < '0' || c > '9') return kKeyNotNumeric;
        digit = true;
        value = value * 10 + (c - '0');
    }
    if (!digit || value > INT32_MAX) return kKeyNotNumeric;
    Size = static_cast<int32_t>(value);
    return 0;
}

int InsertFreeKey(TDKHandleSlot& slot, TDKDbHandle handle, int32_t size, int32_t pos) {
    slot.NoFreeSpaceKeys = false;  // also when the insertion fails part of the way
    Dbt_Key k;
    FreeSpaceKey(k, size, true);
    k.lRecPos = pos;
    // "Inserted, key file nearly full" is an insertion like any other: the warning is for the
    // caller's own keys, not for the free list.
    const int r = KeyWritten(handle, iKC_KeyInsert(slot.KeyFileType, handle, k, slot.Owned));
    return r == 0 || r == kKeyNearlyFull ? 0 : DK_DAMAGED;
}

int DeleteFreeKey(const TDKHandleSlot& slot, TDKDbHandle handle, int32_t size, int32_t pos) {
    Dbt_Key k;
    FreeSpaceKey(k, size, true);
    k.lRecPos = pos;
    const int r = KeyWritten(handle, iKC_KeyDelete(slot.KeyFileType, handle, k));
    return r == 0 ? 0 : r == kKeyNotFound || r == kKeyEmptyTree ? DK_KEY_NOT_FOUND : DK_DAMAGED;
}

// Writes `bytes` at pos of the data file; the data pages held take them (or go, when the write
// failed), so a record read after this process's own write finds it without reading the page again.
bool WriteThrough(TDKDbHandle handle, TOSHandle file, int64_t pos, const void* bytes, int count) {
    const bool ok = WriteAt(file, pos, bytes, count);
    DataFileWrote(handle, pos, bytes, count, ok);
    if (!ok) FileCallFailed(handle, DK_IO_ERROR);
    return ok;
}

// A record as WriteRecordAt writes it, the block's stored length in front of its bytes, through
// the data pages as WriteThrough.
bool WriteRecordThrough(TDKDbHandle handle, TOSHandle file, int64_t pos, const void* record, int count,
                        int32_t storedLen) {
    constexpr int kLengthField = sizeof storedLen;
    if (count < kLengthField) return false;
    const bool ok = WriteRecordAt(file, pos, record, count, storedLen);
    if (!ok) FileCallFailed(handle, DK_IO_ERROR);
    const auto* rest = static_cast<const uint8_t*>(record) + kLengthField;
    // A record up to a page long reaches the pages in one piece, as the file has it.
    constexpr int kOnePiece = kDataPageSize;
    if (count <= kOnePiece) {
        uint8_t block[kOnePiece];
        std::memcpy(block, &storedLen, kLengthField);
        std::memcpy(block + kLengthField, rest, static_cast<size_t>(count - kLengthField));
        DataFileWrote(handle, pos, block, count, ok);
        return ok;
    }
    DataFileWrote(handle, pos, &storedLen, kLengthField, ok);
    DataFileWrote(handle, pos + kLengthField, rest, count - kLengthField, ok);
    return ok;
}

// A read of the data file inside a write: through the data pages while this process holds the
// write lock (it brought the pages in line when it took it, and nobody else writes meanwhile) or
// writes the database alone, else from the file.
int ReadForWrite(TDKDbHandle handle, const TDKHandleSlot& slot, int64_t pos, void* buffer, int count) {
    const TSlotWriters& writers = SlotWriters(handle);
    TDataPageCache* pages =
        pos >= kFirstRecord && (writers.WriteLocked || writers.SoleWriter) ? DataPagesOf(handle) : nullptr;
    return pages ? pages->Read(slot.DataFile, pos, buffer, count) : ReadAt(slot.DataFile, pos, buffer, count);
}

// The key file's last free-space key (the largest free block's) into `found`: the key engine's answer.
int LastFreeSpaceKey(const TDKHandleSlot& slot, TDKDbHandle handle, Dbt_Key& found) {
    std::memset(found.achKey, KeyFiller, sizeof found.achKey);
    found.achKey[0] = DK_FREE_SPACE_KEY;
    found.lRecPos = 0;
    return iKC_KeyLastMatch(slot.KeyFileType, handle, found);
}

// The largest free block, when it holds at least Size bytes: Size := its size, Pos := its place.
int FindFreeSpace(const TDKHandleSlot& slot, TDKDbHandle handle, int32_t& Size, int32_t& Pos) {
    if (slot.NoFreeSpaceKeys) return DK_KEY_NOT_FOUND;
    Dbt_Key found;
    int r = LastFreeSpaceKey(slot, handle, found);
    if (r != 0) return MapSearch(r);
    Dbt_Key wanted;
    FreeSpaceKey(wanted, Size, true);
    if (found.achKey[0] != DK_FREE_SPACE_KEY ||
        std::memcmp(found.achKey, wanted.achKey, sizeof found.achKey) < 0)
        return DK_KEY_NOT_FOUND;
    int32_t size = 0;
    if (FreeSpaceKey(found, size, false) != 0) return DK_DAMAGED;
    const int64_t length = FileLength(slot.DataFile);
    if (length < 0) return DK_IO_ERROR;
    if (found.lRecPos < kFirstRecord || found.lRecPos + int64_t{size} > length) return DK_DAMAGED;
    int32_t stored = 0;
    if (ReadAt(slot.DataFile, found.lRecPos, &stored, sizeof stored) != sizeof stored) return DK_IO_ERROR;
    if (stored != -size) return DK_DAMAGED;
    Size = size;
    Pos = found.lRecPos;
    return 0;
}

// Frees the block at Pos (its stored header `freed` already carries the negative length) and
// joins it with the free blocks behind it: their keys go, the block's length becomes their sum and
// its free-space key is inserted; a free tail of the file is cut off instead. Free blocks before
// Pos are not merged. The header is written once, with the merged length. `behind`, when given,
// is the length field that follows the block, already read. The end of the file is where a read
// of a length field gets no byte.
//
// Write order of the free list, here and in a record insert: a free-space key goes before its
// block stops being a free block of its own in the data file, and a new one is inserted only
// after the data file shows its block. A writer killed in between leaves a free block without a
// key (its space is merged again by the next deletion in front of it: a block behind without a
// key is merged all the same), never a key that leads into a record or into a larger free block,
// and the block chain of the data file walks at every point.
int FreeAndMerge(TDKHandleSlot& slot, TDKDbHandle handle, int32_t Pos, TDbRecordHeader freed,
                 const int32_t* behind) {
    int64_t sum = freed.RecLen, p = int64_t{Pos} - freed.RecLen;
    for (;;) {
        int32_t value;
        if (behind) {
            value = *behind;
            behind = nullptr;
        } else {
            const int n = ReadForWrite(handle, slot, p, &value, sizeof value);
            if (n == 0) {
                DataFileWritten(handle, Pos, -1);
                if (TruncateAt(slot.DataFile, Pos)) return 0;
                return FileCallFailed(handle, DK_IO_ERROR);  // the file may end at Pos or anywhere behind
            }
            if (n != sizeof value) return DK_IO_ERROR;
        }
        if (value >= 0) break;
        if (value == INT32_MIN) return DK_DAMAGED;
        const int gone = DeleteFreeKey(slot, handle, -value, static_cast<int32_t>(p));
        if (gone != 0 && gone != DK_KEY_NOT_FOUND) return DK_DAMAGED;
        sum += value;
        p -= value;
    }
    if (-sum > INT32_MAX) return DK_DAMAGED;
    freed.RecLen = static_cast<int32_t>(sum);
    if (!WriteThrough(handle, slot.DataFile, Pos, &freed, kHeaderSize)) return DK_IO_ERROR;
    return InsertFreeKey(slot, handle, -freed.RecLen, Pos);
}

// Raises when the stored record was changed by another user after this database was opened
// and after the caller read it.
void CheckConcurrency(const TDKHandleSlot& slot, TDKDbHandle handle, const TDbRecordHeader& stored,
                      const TDbRecordHeader& mine, TDKDatabaseOperation op) {
    if (!DbKernelState().ConcurrencyDetection) return;
    if (stored.LastModified == mine.LastModified || !(stored.LastModified > slot.OpenTime)) return;
    if (std::memcmp(stored.ModifiedById, mine.ModifiedById, sizeof stored.ModifiedById) == 0) return;
    if (std::strncmp(stored.ModifiedById, kIgnoredModifiedId.data(), sizeof stored.ModifiedById) == 0 &&
        kIgnoredModifiedId.size() < sizeof stored.ModifiedById)
        return;
    throw CreateDbKernelConcurrencyException(op, handle, stored);
}

}  // namespace

namespace {
// 0x80 in each byte of `x` that is not zero, 0 elsewhere (no carry crosses a byte).
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
inline uint64_t NonZeroBytes(uint64_t x) { return (((x & kLow7) + kLow7) | x) & ~kLow7; }
constexpr uint64_t kFillerBytes = 0x0101010101010101ULL * static_cast<uint8_t>(KeyFiller);
}  // namespace

bool fDK_KeyMatches(const char* SearchKey, const char* FoundKey) {
    // Eight characters a step: a byte that differs from the found one and is not #4 fails.
    const size_t n = strnlen(SearchKey, kKeyTextSize);
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= n; i += sizeof(uint64_t)) {
        uint64_t search, found;
        std::memcpy(&search, SearchKey + i, sizeof search);
        std::memcpy(&found, FoundKey + i, sizeof found);
        if (NonZeroBytes(search ^ found) & NonZeroBytes(search ^ kFillerBytes)) return false;
    }
    for (; i < n; ++i)
        if (SearchKey[i] != KeyFiller && SearchKey[i] != FoundKey[i]) return false;
    return true;
}

namespace {

template <class Search>
int MatchSearch(TDKDbHandle DbHandle, char* Key, int32_t& RecPos, Search search) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    Dbt_Key k = MakeKey(Key, 0);
    int r = search(slot->KeyFileType, DbHandle, k);
    if (r != 0) return MapSearch(r);
    if (!fDK_KeyMatches(Key, k.achKey)) return DK_KEY_NOT_FOUND;
    std::memcpy(Key, k.achKey, kKeyTextSize);
    RecPos = k.lRecPos;
    return 0;
}

template <class Step>
int StepSearch(TDKDbHandle DbHandle, char* Key, int32_t& RecPos, Step step) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    Dbt_Key k = MakeKey(Key, RecPos);
    int r = step(slot->KeyFileType, DbHandle, k);
    if (r != 0) return MapSearch(r);
    std::memcpy(Key, k.achKey, kKeyTextSize);
    RecPos = k.lRecPos;
    return 0;
}

}  // namespace

int iDK_KeyFirstMatch(TDKDbHandle DbHandle, char* Key, int32_t& RecPos) {
    return MatchSearch(DbHandle, Key, RecPos, iKC_KeyFirstMatch);
}

int iDK_KeyLastMatch(TDKDbHandle DbHandle, char* Key, int32_t& RecPos) {
    return MatchSearch(DbHandle, Key, RecPos, iKC_KeyLastMatch);
}

int iDK_KeyFirstMatchQuiet(TDKDbHandle DbHandle, bool HaltOnFatal, char* Key, int32_t& RecPos) {
    struct Restore {
        bool Previous;
        ~Restore() { xSetFatalHalt(Previous); }
    } restore{xSetFatalHalt(HaltOnFatal)};
    return iDK_KeyFirstMatch(DbHandle, Key, RecPos);
}

int iDK_KeyNext(TDKDbHandle DbHandle, char* Key, int32_t& RecPos) {
    return StepSearch(DbHandle, Key, RecPos, iKC_KeyNext);
}

int iDK_KeyPrev(TDKDbHandle DbHandle, char* Key, int32_t& RecPos) {
    return StepSearch(DbHandle, Key, RecPos, iKC_KeyPrev);
}

int DK_KeyAhead(TDKDbHandle DbHandle, const char* Key, int32_t RecPos, bool Forward, int32_t* Positions, int Max) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot || Max <= 0) return 0;
    return iKC_KeyAhead(slot->KeyFileType, DbHandle, MakeKey(Key, RecPos), Forward ? 0 : 1, Positions, Max);
}

int iDK_KeyInsert(TDKDbHandle DbHandle, const char* Key, int32_t RecPos) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    if (!(slot->OpenMode & kOpenReadWriteBit)) return DK_IO_ERROR;
    if (int r = Refused(*slot); r != 0) return r;
    if (Key[0] == DK_FREE_SPACE_KEY) slot->NoFreeSpaceKeys = false;
    Dbt_Key k = MakeKey(Key, RecPos);
    switch (int r = KeyWritten(DbHandle, iKC_KeyInsert(slot->KeyFileType, DbHandle, k, slot->Owned))) {
        case kKeyNearlyFull: return DK_KEY_FILE_LARGE;
        case kKeyNoFreeNode: return DK_KEY_FILE_FULL;
        case kKeyDuplicate: return DK_DUPLICATE_KEY;
        default: return MapCache(r);
    }
}

void DK_NoteFreeSpaceKeys(TDKDbHandle DbHandle) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return;
    Dbt_Key found;
    const int r = LastFreeSpaceKey(*slot, DbHandle, found);
    slot->NoFreeSpaceKeys = r == kKeyEmptyTree || r == kKeyNoMatch;
}

int iDK_KeyDelete(TDKDbHandle DbHandle, const char* Key, int32_t RecPos) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    if (!(slot->OpenMode & kOpenReadWriteBit)) return DK_IO_ERROR;
    if (int r = Refused(*slot); r != 0) return r;
    Dbt_Key k = MakeKey(Key, RecPos);
    int r = KeyWritten(DbHandle, iKC_KeyDelete(slot->KeyFileType, DbHandle, k));
    if (r == kKeyEmptyTree || r == kKeyNotFound) return DK_KEY_NOT_FOUND;
    return MapCache(r);
}

namespace {
int CountMatches(TDKDbHandle DbHandle, const char* Key, uint16_t Len, bool CountAll, int32_t& Count, bool KeepNodes) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    int r = iKC_MatchesCount(slot->KeyFileType, DbHandle, Key, Len, CountAll, Count, KeepNodes);
    if (r == kKeyEmptyTree) {
        Count = 0;
        return 0;
    }
    return MapCache(r);
}
}  // namespace

int iDK_MatchesCount(TDKDbHandle DbHandle, const char* Key, uint16_t Len, bool CountAll, int32_t& Count) {
    return CountMatches(DbHandle, Key, Len, CountAll, Count, true);
}

int DK_MatchesCountOnce(TDKDbHandle DbHandle, const char* Key, uint16_t Len, bool CountAll, int32_t& Count) {
    return CountMatches(DbHandle, Key, Len, CountAll, Count, false);
}

int DK_MatchingKeys(TDKDbHandle DbHandle, const char* Key, uint16_t Len, const TKeyVisitor& Each) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    const int r = iKC_MatchingKeys(slot->KeyFileType, DbHandle, Key, Len, Each);
    return r == kKeyEmptyTree ? 0 : MapCache(r);
}

int iDK_SequenceNumbers(TDKDbHandle DbHandle, const char* Key, uint16_t Len, bool CountAll, TRecPosList& List) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    return MapCache(iKC_SequenceNumbers(slot->KeyFileType, DbHandle, Key, Len, CountAll, List));
}

int iDK_KeyMatchEx(TDKDbHandle DbHandle, const char* Key, uint16_t Len, int32_t RecPos, char* FoundKey) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    int r = iKC_KeyMatchEx(slot->KeyFileType, DbHandle, Key, Len, RecPos, FoundKey);
    if (r == kKeyEmptyTree) {
        FoundKey[0] = 0;
        return 0;
    }
    return MapCache(r);
}

int iDK_KeyFileCheck(TDKDbHandle DbHandle) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    return MapCache(iKC_KeyFileCheck(slot->KeyFileType, DbHandle));
}

void DK_SetBlockHook(TDKDbHandle DbHandle, void (*Hook)(void* Context, int32_t Block), void* Context) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot || (!Hook && slot->BlockHookContext != Context)) return;
    slot->BlockHook = Hook;
    slot->BlockHookContext = Hook ? Context : nullptr;
}

void DK_BlockInFlight(TDKDbHandle DbHandle, int32_t Block) {
    // A handle whose writes are refused changes no block.
    if (const TDKHandleSlot* slot = DbSlot(DbHandle); slot && slot->BlockHook && !slot->WritesRefused)
        slot->BlockHook(slot->BlockHookContext, Block);
}

void DK_RecordRead(TDKDbHandle DbHandle, void* Buffer, int32_t Pos, int32_t& Len, bool ReadData) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) RaiseRead(DbHandle, DK_BAD_HANDLE);
    if (Pos < 0) RaiseRead(DbHandle, DK_READ_BAD_POSITION);
    if (ReadData && Len < 0) RaiseRead(DbHandle, DK_READ_BAD_LENGTH);
    TDataPageCache* pages = Pos >= kFirstRecord ? DataPagesOf(DbHandle) : nullptr;
    if (ReadData && Len >= kHeaderSize && Len <= kOneReadLimit) {
        // Only as much of the record as the header says counts reaches the caller's buffer, whose
        // bytes behind it stay as they were; on a failure the buffer keeps all its bytes.
        if (pages && pages->Covers(Pos, Len)) {
            // A record a held page has whole: straight from the page.
            int held = 0;
            if (const uint8_t* bytes = pages->Held(Pos, held); bytes && held >= kHeaderSize) {
                int32_t recLen;
                std::memcpy(&recLen, bytes, sizeof recLen);
                if (recLen < 0) RaiseRead(DbHandle, DK_READ_DELETED);
                if (recLen < kCoreSize) RaiseRead(DbHandle, DK_READ_SHORT_HEADER);
                if (std::min(Len, recLen) <= held) {
                    if (Len >= recLen) Len = recLen;
                    std::memcpy(Buffer, bytes, static_cast<size_t>(Len));
                    return;
                }
            }
            // Else through the pages, reading the missing ones as one read of Len would: the
            // header, then whether the file holds as much as counts, then that into the buffer.
            TDbRecordHeader header;
            if (pages->ReadCovered(slot->DataFile, Pos, &header, kHeaderSize, Len) < kHeaderSize)
                RaiseRead(DbHandle, DK_READ_SHORT_HEADER);
            if (header.RecLen < 0) RaiseRead(DbHandle, DK_READ_DELETED);
            if (header.RecLen < kCoreSize) RaiseRead(DbHandle, DK_READ_SHORT_HEADER);
            if (Len >= header.RecLen) Len = header.RecLen;
            if (pages->ReadCovered(slot->DataFile, Pos, nullptr, Len, Len) < Len ||
                pages->ReadCovered(slot->DataFile, Pos, Buffer, Len, Len) < Len)
                RaiseRead(DbHandle, DK_READ_PAST_END);
            return;
        }
        // From the file: header and record in one read into a scratch buffer. Longer reads take
        // the header first (below): a damaged length never sizes the scratch.
        static auto& scratch = *new std::vector<uint8_t>();  // reads may come from destructors at exit
        if (scratch.size() < static_cast<size_t>(Len)) scratch.resize(Len);
        const int n = ReadAt(slot->DataFile, Pos, scratch.data(), Len);
        if (n < kHeaderSize) RaiseRead(DbHandle, DK_READ_SHORT_HEADER);
        int32_t recLen;
        std::memcpy(&recLen, scratch.data(), sizeof recLen);
        if (recLen < 0) RaiseRead(DbHandle, DK_READ_DELETED);
        if (recLen < kCoreSize) RaiseRead(DbHandle, DK_READ_SHORT_HEADER);
        if (Len >= recLen) Len = recLen;
        if (n < Len) RaiseRead(DbHandle, DK_READ_PAST_END);
        std::memcpy(Buffer, scratch.data(), Len);
        return;
    }
    auto read = [&](void* to, int count) {
        return pages ? pages->Read(slot->DataFile, Pos, to, count) : ReadAt(slot->DataFile, Pos, to, count);
    };
    TDbRecordHeader header;
    if (read(&header, kHeaderSize) != kHeaderSize) RaiseRead(DbHandle, DK_READ_SHORT_HEADER);
    if (!ReadData) {
        Len = header.RecLen;
        return;
    }
    if (header.RecLen < 0) RaiseRead(DbHandle, DK_READ_DELETED);
    if (header.RecLen < kCoreSize) RaiseRead(DbHandle, DK_READ_SHORT_HEADER);
    if (Len >= header.RecLen) Len = header.RecLen;
    if (read(Buffer, Len) != Len) RaiseRead(DbHandle, DK_READ_PAST_END);
}

namespace {

// iDK_RecordInsert; `stamp`: the record header's dates become the time of the insert.
int InsertRecord(TDKDbHandle DbHandle, void* Buffer, int32_t RecLen, int32_t& Pos, bool ReuseFreeSpace,
                 int32_t WriteLen, bool stamp) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    // A record is at least its length field, and never more is written than its block holds.
    if (WriteLen < static_cast<int32_t>(sizeof(int32_t)) || WriteLen > RecLen) return DK_BAD_RECORD_LENGTH;
    if (int r = Refused(*slot); r != 0) return r;
    int32_t stored = RecLen, blockSize = 0;
    bool reused = false;
    if (ReuseFreeSpace) {
        int32_t size = RecLen, at = 0;
        int r = FindFreeSpace(*slot, DbHandle, size, at);
        if (r == 0) {
            reused = true;
            blockSize = size;
            Pos = at;
            const int32_t rest = size - RecLen;
            if (rest > 0 && rest <= DK_MAX_SLACK) stored = size;
        } else if (r == DK_KEY_NOT_FOUND) {
            const int64_t end = DataFileLength(DbHandle, slot->DataFile);
            if (end < 0) return DK_IO_ERROR;
            Pos = static_cast<int32_t>(std::min<int64_t>(end, DK_MAX_DATA_FILE));
        } else {
            return r;
        }
    }
    if (Pos < kFirstRecord) return DK_IO_ERROR;  // never over the file header
    if (!reused && int64_t{Pos} + WriteLen >= DK_MAX_DATA_FILE) {
        EDbKernelException e = CreateDbKernelException(DK_FILE_TOO_LARGE, doInsert);
        e.SetDbHandle(DbHandle);
        throw e;
    }
    if (stamp && WriteLen >= kHeaderSize) {
        auto* header = static_cast<TDbRecordHeader*>(Buffer);
        header->CreationDate = Now();
        header->LastModified = header->CreationDate;
    }
    DK_BlockInFlight(DbHandle, Pos);
    const int32_t lengthField = ReuseFreeSpace ? stored : static_cast<TDbRecordHeader*>(Buffer)->RecLen;
    // A reused block: its key goes first and the remainder's length is written inside the still
    // free block, before the record shortens it (the order of FreeAndMerge).
    const int32_t remainder = reused ? blockSize - stored : 0;
    if (reused && DeleteFreeKey(*slot, DbHandle, blockSize, Pos) != 0) return DK_DAMAGED;
    if (remainder > 0) {
        const int32_t freeMark = -remainder;
        if (!WriteThrough(DbHandle, slot->DataFile, int64_t{Pos} + stored, &freeMark, sizeof freeMark))
            return DK_IO_ERROR;
    }
    if (!WriteRecordThrough(DbHandle, slot->DataFile, Pos, Buffer, WriteLen, lengthField)) return DK_IO_ERROR;
    if (remainder > 0 && InsertFreeKey(*slot, DbHandle, remainder, Pos + stored) != 0) return DK_DAMAGED;
    return 0;
}

}  // namespace

int iDK_RecordInsert(TDKDbHandle DbHandle, void* Buffer, int32_t RecLen, int32_t& Pos, bool ReuseFreeSpace,
                     int32_t WriteLen) {
    return InsertRecord(DbHandle, Buffer, RecLen, Pos, ReuseFreeSpace, WriteLen, true);
}

int DK_RecordInsertAsStored(TDKDbHandle DbHandle, void* Buffer, int32_t RecLen, int32_t& Pos, bool ReuseFreeSpace,
                            int32_t WriteLen) {
    return InsertRecord(DbHandle, Buffer, RecLen, Pos, ReuseFreeSpace, WriteLen, false);
}

int iDK_RecordUpdate(TDKDbHandle DbHandle, void* Buffer, int32_t NewLen, int32_t Pos, int32_t WriteLen) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    if (Pos < kFirstRecord) return DK_IO_ERROR;
    if (int r = Refused(*slot); r != 0) return r;
    TDbRecordHeader stored;
    if (ReadForWrite(DbHandle, *slot, Pos, &stored, kHeaderSize) != kHeaderSize) return DK_IO_ERROR;
    auto* mine = static_cast<TDbRecordHeader*>(Buffer);
    CheckConcurrency(*slot, DbHandle, stored, *mine, doUpdate);
    if (stored.RecLen < 0) return DK_DAMAGED;
    if (NewLen > stored.RecLen || NewLen < stored.RecLen - DK_MAX_SLACK) return DK_CANNOT_REPLACE;
    // Never more than the block holds, so the next record stays untouched.
    if (WriteLen < static_cast<int32_t>(sizeof(int32_t)) || WriteLen > stored.RecLen) return DK_CANNOT_REPLACE;
    if (WriteLen >= kHeaderSize) mine->LastModified = Now();
    DK_BlockInFlight(DbHandle, -Pos);
    // The block keeps its stored length.
    return WriteRecordThrough(DbHandle, slot->DataFile, Pos, Buffer, WriteLen, stored.RecLen) ? 0 : DK_IO_ERROR;
}

int iDK_RecordDelete(TDKDbHandle DbHandle, TDbRecordHeader& Header, int32_t Pos) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    // The free list of the key file changes before the data file is written.
    if (!(slot->OpenMode & kOpenReadWriteBit)) return DK_IO_ERROR;
    if (Pos < kFirstRecord) return DK_IO_ERROR;
    if (int r = Refused(*slot); r != 0) return r;
    // The caller's header tells how long the record probably is: one read then brings the stored
    // header, the block and the length field behind it, and tells that the block lies inside the
    // file. Otherwise (a longer record, the last block of the file) the file length is taken, as
    // this process knows it while it writes (DataFileLength) or else from the file.
    alignas(TDbRecordHeader) uint8_t block[kDeleteReadAhead];
    const int64_t likely = int64_t{Header.RecLen} + DK_MAX_SLACK + static_cast<int64_t>(sizeof(int32_t));
    const int want = Header.RecLen >= kHeaderSize && likely <= kDeleteReadAhead ? static_cast<int>(likely) : kHeaderSize;
    const int got = ReadForWrite(DbHandle, *slot, Pos, block, want);
    if (got < kHeaderSize) return DK_IO_ERROR;
    TDbRecordHeader stored;
    std::memcpy(&stored, block, kHeaderSize);
    CheckConcurrency(*slot, DbHandle, stored, Header, doDelete);
    if (stored.RecLen < 0) return DK_DAMAGED;
    // A length that is no record (too short to hold its header, or past the end of the file).
    if (stored.RecLen < kHeaderSize) return DK_DAMAGED;
    int32_t behind = 0;
    const bool known = int64_t{stored.RecLen} + static_cast<int64_t>(sizeof behind) <= got;
    if (known) {
        std::memcpy(&behind, block + stored.RecLen, sizeof behind);
    } else {
        const int64_t length = DataFileLength(DbHandle, slot->DataFile);
        if (length < 0) return DK_IO_ERROR;
        if (int64_t{Pos} + stored.RecLen > length) return DK_DAMAGED;
    }
    stored.RecLen = -stored.RecLen;
    stored.LastModified = Now();
    Header = stored;
    return FreeAndMerge(*slot, DbHandle, Pos, stored, known ? &behind : nullptr);
}

int iDK_RecordCount(TDKDbHandle DbHandle, char TableType) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return -2;
    int count = 0;
    int64_t pos = kFirstRecord;
    // The headers follow each other through the file: read in blocks, not one read per header.
    std::vector<uint8_t> block;
    int64_t blockPos = 0;
    int blockLength = 0;
    for (;;) {
        TDbCoreHeader core;
        if (pos < blockPos || pos + int64_t{sizeof core} > blockPos + blockLength) {
            const size_t next = block.empty() ? kRecordCountFirstRead : block.size() * 4;
            block.resize(std::min<size_t>(next, kRecordCountReadBytes));
            blockLength = ReadAt(slot->DataFile, pos, block.data(), static_cast<int>(block.size()));
            if (blockLength < static_cast<int>(sizeof core)) break;
            blockPos = pos;
        }
        std::memcpy(static_cast<void*>(&core), block.data() + (pos - blockPos), sizeof core);
        if (core.RecLen > 0) {
            if (TableType == 0 && (core.RecTyp < 'A' || core.RecTyp > 'Z')) return -3;
            if (TableType == 0 || core.RecTyp == TableType) ++count;
            pos += core.RecLen;
        } else if (core.RecLen < 0 && core.RecLen != INT32_MIN) {
            pos -= core.RecLen;
        } else {
            break;
        }
    }
    return count;
}

bool iDK_ConcurrencyDetectionOn() {
    bool previous = DbKernelState().ConcurrencyDetection;
    DbKernelState().ConcurrencyDetection = true;
    return previous;
}

bool iDK_ConcurrencyDetectionOff() {
    bool previous = DbKernelState().ConcurrencyDetection;
    DbKernelState().ConcurrencyDetection = false;
    return previous;
}

EDbKernelConcurrencyException CreateDbKernelConcurrencyException(TDKDatabaseOperation Operation, TDKDbHandle DbHandle,
                                                                  const TDbRecordHeader& StoredHeader) {
    const std::string id(StoredHeader.ModifiedById, strnlen(StoredHeader.ModifiedById, sizeof StoredHeader.ModifiedById));
    const std::string when = FormatDateTime("c", StoredHeader.LastModified);
    char message[256];
    std::snprintf(message, sizeof message, "%s: Dataset (Type: %c) has already been changed by user id: \"%s\" at: %s",
                  DatabaseOperationName(Operation), StoredHeader.RecTyp, id.c_str(), when.c_str());
    EDbKernelConcurrencyException e(message, Operation, DbHandle, StoredHeader.LastModified, id,
                                    StoredHeader.RecLen < 0);
    e.SetTableType(StoredHeader.RecTyp);
    return e;
}
