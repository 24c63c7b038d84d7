#include "dbkernel/DataPageCache.h"

#include "dbkernel/ChangeLog.h"
#include "dbkernel/DbFileIo.h"
#include "dbkernel/DbHandleTable.h"

#include <algorithm>
#include <array>
#include <cstring>

TDataPageCache::TDataPageCache(int capacityPages) : FCapacity(std::max(1, capacityPages)) {}

TDataPageCache::~TDataPageCache() {
    UnmapCacheArena(FArena, static_cast<size_t>(FCapacity) * kDataPageSize);
}

TDataPageCache::TFrame* TDataPageCache::Take(int64_t keepFirst, int64_t keepLast) {
    TFrame* frame = nullptr;
    if (!FFree.empty()) {
        frame = &FFrames[static_cast<size_t>(FFree.back())];
        FFree.pop_back();
    } else if (FFrames.size() < static_cast<size_t>(FCapacity)) {
        if (FFrames.empty()) FFrames.reserve(static_cast<size_t>(FCapacity));  // frames never move
        frame = &FFrames.emplace_back();
    } else {
        // Second chance: the first frame not read since the hand last passed it.
        for (;; FHand = (FHand + 1) % FFrames.size()) {
            TFrame& f = FFrames[FHand];
            if (f.Page == kTaken || (f.Page >= keepFirst && f.Page <= keepLast)) continue;
            if (!f.Used) break;
            f.Used = false;
        }
        frame = &FFrames[FHand];
        FHand = (FHand + 1) % FFrames.size();
        if (frame->Page >= 0) {
            FFrameOf[static_cast<size_t>(frame->Page)] = -1;
            --FHeld;
        }
    }
    frame->Page = kTaken;
    return frame;
}

void TDataPageCache::Release(TFrame& frame) {
    frame.Page = -1;
    frame.Used = false;
    // The last frame made goes again: a run's frames behind the end of the file make none.
    if (&frame == &FFrames.back())
        FFrames.pop_back();
    else
        FFree.push_back(static_cast<int>(&frame - FFrames.data()));
}

void TDataPageCache::Hold(TFrame& frame, int64_t page, int filled, bool used) {
    frame.Page = page;
    frame.Filled = filled;
    frame.Used = used;
    if (page >= static_cast<int64_t>(FFrameOf.size())) FFrameOf.resize(static_cast<size_t>(page) + 1, -1);
    FFrameOf[static_cast<size_t>(page)] = static_cast<int32_t>(&frame - FFrames.data());
    ++FHeld;
}

TDataPageCache::TFrame* TDataPageCache::Load(TOSHandle file, int64_t page, int64_t needed) {
    // The run: the missing pages from `page` on up to the last one the caller reads, and on up or
    // down the file while the miss goes on from the pages read last. Taking its frames never hands
    // out one twice (the clock passes taken frames by), and leaves half of the frames to the clock.
    // The pages held that the caller reads next stay, where the frames left to the clock allow it.
    int64_t keepLast = needed, kept = 0;
    for (int64_t p = page + 1; p <= needed; ++p) kept += FrameOf(p) >= 0;
    if (kept >= FCapacity) keepLast = page, kept = 0;
    const int64_t room = std::clamp<int64_t>(std::min<int64_t>(FCapacity / 2, FCapacity - kept), 1, kDataPageRun);
    int64_t top = std::min(needed, page + room - 1);
    if (page == FNextUp) {
        top = page + room - 1;
        if (FEnd >= 0) top = std::min(top, std::max(needed, (FEnd - 1) / kDataPageSize));
    }
    top = std::min(top, kDataPageReach / kDataPageSize - 1);
    int64_t first = page, last = page;
    while (last < top && FrameOf(last + 1) < 0) ++last;
    if (page == FNextDown)
        while (first > 0 && last - first + 1 < room && FrameOf(first - 1) < 0) --first;

    const int count = static_cast<int>(last - first + 1);
    std::array<TFrame*, kDataPageRun> frames;
    std::array<iovec, kDataPageRun> parts;
    for (int i = 0; i < count; ++i) {
        frames[i] = Take(page + 1, keepLast);
        parts[i] = {BytesOf(*frames[i]), kDataPageSize};
    }
    const int64_t at = first * kDataPageSize;
    const int n = count == 1 ? ReadAt(file, at, parts[0].iov_base, kDataPageSize) : ReadAtV(file, at, parts.data(), count);
    // Each page read whole or up to the end of the file is held; the page asked for as the file has
    // it (empty behind the end), as a read of it alone gives.
    TFrame* asked = nullptr;
    for (int i = count - 1; i >= 0; --i) {
        const int64_t p = first + i;
        const int filled = std::clamp(n - i * kDataPageSize, 0, kDataPageSize);
        if (n >= 0 && (filled > 0 || p == page)) {
            Hold(*frames[i], p, filled, p == page);  // a page read ahead has no second chance until read
            if (p == page) asked = frames[i];
        } else {
            Release(*frames[i]);
        }
    }
    if (n < 0) return nullptr;
    if (n < count * kDataPageSize)
        FEnd = at + n;
    else if (FEnd >= 0)
        FEnd = std::max(FEnd, at + n);
    FNextUp = last + 1;
    FNextDown = first - 1;
    return asked;
}

int TDataPageCache::Read(TOSHandle file, int64_t pos, void* buffer, int count) {
    if (pos < 0 || count < 0) return -1;
    if (!Covers(pos, count)) return ReadAt(file, pos, buffer, count);
    return ReadCovered(file, pos, buffer, count, count);
}

bool TDataPageCache::MapFrames() {
    if (!FArena && !FArenaFailed) {
        FArena = MapCacheArena(static_cast<size_t>(FCapacity) * kDataPageSize);
        FArenaFailed = !FArena;
    }
    return FArena != nullptr;
}

int TDataPageCache::ReadCovered(TOSHandle file, int64_t pos, void* buffer, int count, int reach) {
    auto* out = static_cast<uint8_t*>(buffer);
    const int64_t needed = (pos + std::max(count, reach) - 1) / kDataPageSize;
    int done = 0;
    while (done < count) {
        const int64_t at = pos + done, page = at / kDataPageSize;
        const int offset = static_cast<int>(at % kDataPageSize);
        const int held = FrameOf(page);
        TFrame* frame = held >= 0 ? &FFrames[static_cast<size_t>(held)] : Load(file, page, needed);
        if (!frame) return done ? done : -1;
        frame->Used = true;
        const int n = std::min(frame->Filled - offset, count - done);
        if (n <= 0) break;  // the end of the file
        if (out) std::memcpy(out + done, BytesOf(*frame) + offset, static_cast<size_t>(n));
        done += n;
        if (frame->Filled < kDataPageSize) break;
    }
    return done;
}

void TDataPageCache::Drop(int at) {
    TFrame& frame = FFrames[static_cast<size_t>(at)];
    FFrameOf[static_cast<size_t>(frame.Page)] = -1;
    --FHeld;
    frame.Page = -1;
    frame.Used = false;
    FFree.push_back(at);
}

void TDataPageCache::Written(int64_t pos, int64_t count) {
    if (pos < 0) return;
    Grown(count < 0 ? pos : pos + count, count < 0);
    if (FHeld == 0) return;
    const int64_t first = pos / kDataPageSize;
    if (count < 0) {
        // Cut: the page holding pos keeps its bytes before pos, which the cut leaves as they are,
        // unless the cut starts it or lies behind the bytes it holds; every page behind it goes.
        const int offset = static_cast<int>(pos % kDataPageSize);
        for (size_t i = 0; i < FFrames.size(); ++i) {
            TFrame& frame = FFrames[i];
            if (frame.Page == first && offset > 0 && offset <= frame.Filled)
                frame.Filled = offset;
            else if (frame.Page >= first)
                Drop(static_cast<int>(i));
        }
        return;
    }
    const int64_t last = (pos + std::max<int64_t>(count, 1) - 1) / kDataPageSize;
    for (int64_t page = first; page <= last; ++page)
        if (const int held = FrameOf(page); held >= 0) Drop(held);
}

void TDataPageCache::Wrote(int64_t pos, const void* bytes, int count) {
    if (pos < 0 || count <= 0) return;
    Grown(pos + count, false);
    if (FHeld == 0) return;
    const auto* in = static_cast<const uint8_t*>(bytes);
    for (int64_t at = pos, end = pos + count; at < end;) {
        const int64_t page = at / kDataPageSize;
        const int offset = static_cast<int>(at % kDataPageSize);
        const int n = static_cast<int>(std::min<int64_t>(kDataPageSize - offset, end - at));
        if (const int held = FrameOf(page); held >= 0) {
            TFrame& frame = FFrames[static_cast<size_t>(held)];
            if (offset > frame.Filled) {
                Drop(held);
            } else {
                std::memcpy(BytesOf(frame) + offset, in + (at - pos), static_cast<size_t>(n));
                frame.Filled = std::max(frame.Filled, offset + n);
            }
        }
        at += n;
    }
}

void TDataPageCache::Appended(int64_t length, int64_t pos, const void* bytes, int count) {
    if (pos >= 0 && count > 0) Grown(pos + count, false);
    if (pos < 0 || count <= 0 || pos + count > kDataPageReach || !(FArena || MapFrames())) return;
    const auto* in = static_cast<const uint8_t*>(bytes);
    for (int64_t at = pos, end = pos + count; at < end;) {
        const int64_t page = at / kDataPageSize;
        const int n = static_cast<int>(std::min<int64_t>(kDataPageSize - at % kDataPageSize, end - at));
        // A page of the file's new end that the write starts: the file has no byte of it but these.
        if (at % kDataPageSize == 0 && page * kDataPageSize >= length && FrameOf(page) < 0) {
            TFrame& frame = *Take();
            std::memcpy(BytesOf(frame), in + (at - pos), static_cast<size_t>(n));
            Hold(frame, page, n);
        } else {
            Wrote(at, in + (at - pos), n);
        }
        at += n;
    }
}

void TDataPageCache::Prefetch(int64_t pos, int count) const {
    constexpr int kMaxBytes = 512;  // the first lines of a long record are enough to start
    constexpr int kCacheLine = 64;
    if (pos < 0 || !FArena) return;
    const int held = FrameOf(pos / kDataPageSize);
    if (held < 0) return;
    const int offset = static_cast<int>(pos % kDataPageSize);
    const int end = std::min({kDataPageSize, offset + std::min(std::max(count, 1), kMaxBytes)});
    const uint8_t* bytes = FArena + static_cast<int64_t>(held) * kDataPageSize;
    for (int at = offset; at < end; at += kCacheLine) __builtin_prefetch(bytes + at);
}

void TDataPageCache::Clear() {
    for (const TFrame& frame : FFrames)
        if (frame.Page >= 0) FFrameOf[static_cast<size_t>(frame.Page)] = -1;
    FHeld = 0;
    FFrames.clear();
    FFree.clear();
    FHand = 0;
    FEnd = -1;
}

void TDataPageCache::Grown(int64_t end, bool cut) {
    if (cut)
        FEnd = end;
    else if (FEnd >= 0)
        FEnd = std::max(FEnd, end);
}

namespace {

struct TSlotPages {
    std::unique_ptr<TDataPageCache> Pages;
    uint64_t Changes = 0;  // the node cache's count of changes by others when the pages were read
    int64_t Length = -1;   // the data file's length, as far as this process knows; -1 unknown
    uint64_t LengthChanges = 0;  // that count when the length was known
    bool Owned = false;  // no other process opens the database while the handle is open
};

// Whether the node cache's change log of the handle is trusted: it tells when others wrote.
bool Trusted(const TSlotWriters& writers) { return writers.Log && writers.Stamp; }

// Whether the data file's length this process keeps is the file's: while this process holds the
// write lock and no other process wrote since it last asked, or the database is its own.
bool LengthKnown(const TSlotPages& slot, const TSlotWriters& writers) {
    return slot.Length >= 0 && (slot.Owned || (Trusted(writers) && writers.WriteLocked &&
                                               slot.LengthChanges == writers.OthersWroteCount));
}

std::array<TSlotPages, DK_MAX_HANDLES + 1>& AllPages() {
    static std::array<TSlotPages, DK_MAX_HANDLES + 1> pages;
    return pages;
}

}  // namespace


int64_t RecordCacheBytes = kRecordCacheBytes;
bool DataPagesAllowed = true;
TDataFileWriteHook DataFileWriteHook = nullptr;

bool DataPagesKept(TDKDbHandle handle) {
    return DataPagesAllowed && handle >= 1 && handle <= DK_MAX_HANDLES && Trusted(SlotWriters(handle));
}

TDataPageCache* DataPagesOf(TDKDbHandle handle) {
    if (handle < 1 || handle > DK_MAX_HANDLES) return nullptr;
    TSlotPages& slot = AllPages()[static_cast<size_t>(handle)];
    const TSlotWriters& writers = SlotWriters(handle);
    // Only as long as the node cache's log is trusted: the count of others' changes tells when to
    // let the pages go.
    if (!DataPagesAllowed || !Trusted(writers)) {
        slot.Pages.reset();
        return nullptr;
    }
    if (!slot.Pages) slot.Pages = std::make_unique<TDataPageCache>(
            static_cast<int>(std::max<int64_t>(RecordCacheBytes / kDataPageSize, 1)));
    if (slot.Changes != writers.OthersWroteCount) {
        slot.Pages->Clear();
        slot.Changes = writers.OthersWroteCount;
    }
    return slot.Pages.get();
}

int64_t DataFileLength(TDKDbHandle handle, TOSHandle file) {
    if (handle < 1 || handle > DK_MAX_HANDLES) return FileLength(file);
    TSlotPages& slot = AllPages()[static_cast<size_t>(handle)];
    const TSlotWriters& writers = SlotWriters(handle);
    if (LengthKnown(slot, writers)) return slot.Length;
    slot.Length = FileLength(file);
    slot.LengthChanges = writers.OthersWroteCount;
    return slot.Length;
}

void DataFileOwned(TDKDbHandle handle) {
    if (handle >= 1 && handle <= DK_MAX_HANDLES) AllPages()[static_cast<size_t>(handle)].Owned = true;
}

void DataFileWritten(TDKDbHandle handle, int64_t pos, int64_t count) {
    if (handle < 1 || handle > DK_MAX_HANDLES) return;
    if (DataFileWriteHook) DataFileWriteHook(handle, pos, count);
    TSlotPages& slot = AllPages()[static_cast<size_t>(handle)];
    if (slot.Length >= 0) slot.Length = count < 0 ? std::min(slot.Length, pos) : std::max(slot.Length, pos + count);
    if (slot.Pages) slot.Pages->Written(pos, count);
}

void DataFileWrote(TDKDbHandle handle, int64_t pos, const void* bytes, int count, bool written) {
    if (count <= 0) return;
    if (!written) return DataFileCallFailed(handle);
    if (handle < 1 || handle > DK_MAX_HANDLES) return;
    if (DataFileWriteHook) DataFileWriteHook(handle, pos, count);
    TSlotPages& slot = AllPages()[static_cast<size_t>(handle)];
    const bool appended = LengthKnown(slot, SlotWriters(handle)) && pos >= slot.Length;
    // Appended pages are kept from the first write on, except in a database opened to be written
    // alone (a rebuild's new files), which nobody reads while it is written.
    if (appended && !slot.Pages && !slot.Owned) DataPagesOf(handle);
    if (slot.Pages) {
        if (appended)
            slot.Pages->Appended(slot.Length, pos, bytes, count);
        else
            slot.Pages->Wrote(pos, bytes, count);
    }
    if (slot.Length >= 0) slot.Length = std::max(slot.Length, pos + count);
}

void DataFileCallFailed(TDKDbHandle handle) {
    if (handle < 1 || handle > DK_MAX_HANDLES) return;
    if (DataFileWriteHook) DataFileWriteHook(handle, 0, -1);
    TSlotPages& slot = AllPages()[static_cast<size_t>(handle)];
    slot.Length = -1;
    if (slot.Pages) slot.Pages->Clear();
}

void PrefetchDataPages(TDKDbHandle handle, int32_t pos, int32_t size) {
    if (handle < 1 || handle > DK_MAX_HANDLES) return;
    if (const TDataPageCache* pages = AllPages()[static_cast<size_t>(handle)].Pages.get()) pages->Prefetch(pos, size);
}

void ForgetDataPages(TDKDbHandle handle) {
    if (handle < 1 || handle > DK_MAX_HANDLES) return;
    if (DataFileWriteHook) DataFileWriteHook(handle, 0, -1);
    AllPages()[static_cast<size_t>(handle)] = TSlotPages{};
}
