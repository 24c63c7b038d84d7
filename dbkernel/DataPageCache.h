#pragma once
// Pages of a database's data file that this process read, kept for the record reads that follow.
// A walk in the order of a key reads records scattered over the file; with the pages kept, each
// page is read from the file once instead of each record.
//
// The pages are as fresh as the key file's cached nodes, which the change log keeps in line with
// the file (ChangeLog.h): they go whenever bringing the node cache in line finds that another
// process wrote the database since this one looked, and a page this process writes goes with the
// write. So only a database whose node cache keeps a change log trusted by the writers' stamp keeps
// pages; the others (opened through the kernel alone, on a network file system) read every record
// from the file.

#include "dbkernel/CacheBudget.h"
#include "dbkernel/CacheArena.h"
#include "dbkernel/DbHandleTable.h"
#include "dbkernel/OpSys.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

inline constexpr int kDataPageSize = 4096;
// Pages kept per database, taken as they are read: the records' share of the database's caches
// (RecordCacheBytes), 8192 pages unless a host sets another share.
inline constexpr int kDataPageCachePages = static_cast<int>(kRecordCacheBytes / kDataPageSize);
// Whether the kernel keeps pages where the change log allows it; a host (or a test) that turns them
// off leaves the records to its own record cache.
extern bool DataPagesAllowed;
// Told of every write of this process to a data file (count < 0: the file cut at pos), before and
// after it, and with -1 at pos 0 when a handle's pages go (closed, opened anew): a host's cache of
// records drops what the write covers.
using TDataFileWriteHook = void (*)(TDKDbHandle handle, int64_t pos, int64_t count);
extern TDataFileWriteHook DataFileWriteHook;
// A read longer than this goes to the file past the pages.
inline constexpr int kDataPageLongestRead = 4 * kDataPageSize;
// Most pages read from the file in one call (64 KiB): a missing page that goes on from the pages
// read last, up or down the file, comes in with the missing pages beyond it in that direction, so
// a walk through the file reads it in runs; a page missed anywhere else is read alone, so random
// look-ups read no more than they use. At most half of the pages kept are taken for a run.
inline constexpr int kDataPageRun = 16;
// Bytes of a data file the pages cover: a data file's record positions stay below 2 GiB. A read
// beyond goes to the file.
inline constexpr int64_t kDataPageReach = int64_t{1} << 31;

class TDataPageCache {
public:
    explicit TDataPageCache(int capacityPages = kDataPageCachePages);
    ~TDataPageCache();
    TDataPageCache(const TDataPageCache&) = delete;
    TDataPageCache& operator=(const TDataPageCache&) = delete;

    // Bytes [pos, pos + count) of `file` into `buffer` through the pages, reading the missing
    // ones: as ReadAt, the bytes read (short at the end of the file), -1 on failure.
    int Read(TOSHandle file, int64_t pos, void* buffer, int count);
    // Whether a read of [pos, pos + count) goes through the pages (else Read reads it from the
    // file): within the longest read and the pages' reach, and the frames' mapping (made at the
    // first call) is there.
    bool Covers(int64_t pos, int count) {
        if (pos < 0 || count < 0 || count > kDataPageLongestRead || pos + count > kDataPageReach) return false;
        return FArena || MapFrames();
    }
    // As Read, for a read the pages cover (Covers(pos, max(count, reach))) that the caller may go
    // on with up to `reach` bytes from pos: the missing pages are read as for a read of that much.
    // With a null buffer nothing is copied: the answer tells how many of the bytes the file has.
    int ReadCovered(TOSHandle file, int64_t pos, void* buffer, int count, int reach);
    // The bytes from pos (0 <= pos < kDataPageReach) on where a held page has them, as many as
    // `count` tells (to the end of what the page holds), the page counting as read; null where
    // no page holding pos is held. Reads nothing from the file.
    const uint8_t* Held(int64_t pos, int& count) {
        const int held = FrameOf(pos / kDataPageSize);
        if (held < 0) return nullptr;
        TFrame& frame = FFrames[static_cast<size_t>(held)];
        frame.Used = true;
        const int offset = static_cast<int>(pos % kDataPageSize);
        count = frame.Filled - offset;
        return BytesOf(frame) + offset;
    }
    // This process writes [pos, pos + count) of the file (count < 0: cuts the file at pos; the page
    // holding pos keeps its bytes before pos). Told before the write; after a failed one the pages go.
    void Written(int64_t pos, int64_t count);
    // This process wrote `bytes` at pos: the pages held take them, as the file has them now. A page
    // the write starts behind the end of (a gap the file fills with zeros) goes instead.
    void Wrote(int64_t pos, const void* bytes, int count);
    // As Wrote, for a write at or behind the file's end (`length`, before the write): a page the
    // write starts at the beginning of holds the bytes written and nothing more, so it is kept
    // without reading it back, whether or not this process read the file before (rows written are
    // often read back soon after).
    void Appended(int64_t length, int64_t pos, const void* bytes, int count);
    void Clear();
    // Brings the first bytes of [pos, pos + count) towards the processor where a held page has
    // them: a hint for a read soon after, which reads nothing from the file.
    void Prefetch(int64_t pos, int count) const;
    size_t PagesHeld() const { return FHeld; }
    // Frames taken from the mapping so far.
    size_t FramesMade() const { return FFrames.size(); }
    // The frames' mapping, null before the first read through the pages.
    const void* Arena() const { return FArena; }

private:
    // Makes the frames' mapping at the first read through the pages: whether it is there.
    bool MapFrames();
    // TFrame::Page of a frame taken for a read under way: the clock passes it by.
    static constexpr int64_t kTaken = -2;
    struct TFrame {
        int64_t Page = -1;  // the page held, -1 none, kTaken
        int Filled = 0;  // bytes of the page in the file; less than a page at its end
        bool Used = false;  // read since the clock hand passed (second chance)
    };
    // Reads `page` (missing) with the missing pages next to it that the read of up to `needed`
    // (the last page the caller reads) and a walk's run take; the page's frame, or null.
    TFrame* Load(TOSHandle file, int64_t page, int64_t needed);
    // A frame for a page (a free one, a new one or the second chance's victim, never one taken for
    // a read under way nor one holding a page of [keepFirst, keepLast]), not yet indexed.
    TFrame* Take(int64_t keepFirst = 0, int64_t keepLast = -1);
    // The frame holds `page` with `filled` bytes of it; `used` gives it the second chance.
    void Hold(TFrame& frame, int64_t page, int filled, bool used = true);
    // Gives a taken frame back unused; the frames of one read in the reverse order of taking.
    void Release(TFrame& frame);
    // This process wrote the file up to `end`, or cut it there.
    void Grown(int64_t end, bool cut);
    // The frame holding a page, or -1.
    int FrameOf(int64_t page) const {
        return page < static_cast<int64_t>(FFrameOf.size()) ? FFrameOf[static_cast<size_t>(page)] : -1;
    }
    // Frees a frame that holds a page.
    void Drop(int frame);
    uint8_t* BytesOf(const TFrame& frame) { return FArena + (&frame - FFrames.data()) * kDataPageSize; }

    int FCapacity;
    // The frames' bytes, frame i at i pages: one mapping made at the first read, backed as the
    // frames are first used; null when it could not be made, and the reads go to the file. The
    // frames beyond the first kArenaSmallBytes are asked for in huge pages (CacheArena.h).
    uint8_t* FArena = nullptr;
    bool FArenaFailed = false;
    std::vector<TFrame> FFrames;
    // Frames whose page was dropped, taken again before the frames grow: the memory in use stays
    // as large as the pages held instead of spreading over the whole mapping.
    std::vector<int> FFree;
    // Page -> frame (-1: not held), as long as the highest page read: one look-up per page read,
    // 4 bytes per page of the file.
    std::vector<int32_t> FFrameOf;
    size_t FHeld = 0;
    size_t FHand = 0;
    // The pages next to the last ones read from the file, above and below: a miss there goes on
    // with a walk and reads a run.
    int64_t FNextUp = -1;
    int64_t FNextDown = -1;
    // The file's length as the last short read and this process's writes since left it, -1 while
    // unknown: a run up the file stops there.
    int64_t FEnd = -1;
};

// The data pages of a database handle, or nullptr while the database keeps none: the reads go to
// the file. Brings the pages in line first: they go when another process wrote since they were read.
TDataPageCache* DataPagesOf(TDKDbHandle handle);
// Whether the kernel keeps pages for the handle (its node cache keeps a change log the writers'
// stamp vouches for): then the records read are held in them.
bool DataPagesKept(TDKDbHandle handle);
// The length of the handle's data file: while this process holds the write lock and no other
// process wrote since it last asked, or the database is this process's own, the length its own
// writes left; else asked of the file.
int64_t DataFileLength(TDKDbHandle handle, TOSHandle file);
// The database of the handle is this process's own until the handle closes (a temporary database
// no other process opens): the length of its data file is the one this process's writes left.
void DataFileOwned(TDKDbHandle handle);
// This process is about to write [pos, pos + count) of the handle's data file (count < 0: cut it at
// pos): the pages go, but for the bytes before pos of the page a cut ends. After a write or cut that
// failed, DataFileCallFailed.
void DataFileWritten(TDKDbHandle handle, int64_t pos, int64_t count);
// This process wrote `bytes` at pos of the handle's data file (`written`), or failed to
// (DataFileCallFailed): the pages held take the bytes. Called after the write.
void DataFileWrote(TDKDbHandle handle, int64_t pos, const void* bytes, int count, bool written);
// A write or cut of the handle's data file failed: the file may hold the call's bytes in part or
// not at all. What this process keeps of it (its length, its pages, a host's cached records) goes
// and is read from the file again before the next write builds on it.
void DataFileCallFailed(TDKDbHandle handle);
// The record at pos (about `size` bytes) is read soon: its bytes in a held page are brought towards
// the processor. A hint only: it reads nothing and changes no page.
void PrefetchDataPages(TDKDbHandle handle, int32_t pos, int32_t size);
// The handle's pages go with it (closed, opened anew).
void ForgetDataPages(TDKDbHandle handle);
