#include "dbkernel/RandomAccessCache.h"

#include "dbkernel/CacheArena.h"

#include "platform/delphi_format.h"
#include "platform/paths.h"
#include "platform/shared_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <unistd.h>

const std::array<const char*, kRacMonitoringCount> kRacMonitoringNames = {
    "ReadReal", "WriteReal", "Read", "Write", "Release", "WriteAll", "FlashCache", "FindBlock", "NewBlock",
    "IndexListSort", "UsedCountListSort"};

namespace {

struct ProcessSums {
    std::array<double, kRacMonitoringCount> ST{};
    std::array<int, kRacMonitoringCount> Si{};
};
ProcessSums gSums;
std::string gMonitorFileName;

int64_t CounterNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string FormatNumber(double value, int decimals) { return FloatToStrF(value, ffFixed, 18, decimals); }

void AppendSummary(const std::string& fileName, int blockCount, const std::array<double, kRacMonitoringCount>& st,
                   const std::array<int, kRacMonitoringCount>& si) {
    if (gMonitorFileName.empty()) return;
    std::string line = fileName + ";" + std::to_string(blockCount) + ";";
    for (int f = 0; f < kRacMonitoringCount; ++f) line += std::to_string(si[f]) + ";" + FormatNumber(st[f], 6) + ";";
    line += "\r\n";
    DWORD error = 0;
    int fd = OpenSharedFile(gMonitorFileName, FileAccess::ReadWrite, FileShare::Read, FileDisposition::OpenExisting, error);
    if (fd < 0 && error == ERROR_FILE_NOT_FOUND)
        fd = OpenSharedFile(gMonitorFileName, FileAccess::ReadWrite, FileShare::Read, FileDisposition::CreateAlways, error);
    if (fd < 0) return;
    if (lseek(fd, 0, SEEK_END) >= 0) {
        ssize_t written = write(fd, line.data(), line.size());
        (void)written;
    }
    close(fd);
}

// Process-wide sums appended as "Summe:" when the program ends.
struct SumsAtExit {
    ~SumsAtExit() {
        if (!gMonitorFileName.empty()) AppendSummary("Summe:", 0, gSums.ST, gSums.Si);
    }
} gSumsAtExit;

// The epochs of all caches of the process: one clock, so that no two share a value.
uint64_t NextEpoch() {
    static uint64_t clock = 0;
    return ++clock;
}

}  // namespace

void TRandomAccessCache::Changed() { FEpoch = NextEpoch(); }

void SetMonitorFileName(const std::string& fileName) { gMonitorFileName = fileName; }
const std::string& MonitorFileName() { return gMonitorFileName; }

void ClearBufferIndex(TRacBufferIndex& item) {
    item.Index = -1;
    item.UsedCount = 0;
    item.DirtyFlag = false;
    item.Kept = false;
    item.TimeStamp = 0;
    item.Older = item.Newer = nullptr;
}

TRandomAccessCache::TRandomAccessCache(std::string AFilename, TOSHandle AKeyFile, bool AIsSortedIndex,
                                       bool AIsSortedUsedCount, bool ADoMonitoring, int ABlockCount, int ABlockSize,
                                       TOnRealWriteProcedure AOnWriteProcedure, TOnRealReadProcedure AOnReadProcedure)
    : FIndices(ABlockCount),
      FFilename(std::move(AFilename)),
      FKeyFile(AKeyFile),
      FIsSortedIndex(AIsSortedIndex),
      FIsSortedUsedCount(AIsSortedUsedCount),
      FDoMonitoring(ADoMonitoring),
      FBlockCount(ABlockCount),
      FBlockSize(ABlockSize),
      FOnWriteProcedure(std::move(AOnWriteProcedure)),
      FOnReadProcedure(std::move(AOnReadProcedure)) {
    Changed();
    // Sized once: no block operation allocates.
    FFreeBlocks.reserve(static_cast<size_t>(ABlockCount));
    FChanged.reserve(static_cast<size_t>(ABlockCount));
    for (int i = 0; i < ABlockCount; ++i) {
        ClearBufferIndex(FIndices[i]);
        FIndices[i].BlockNo = i;
    }
}

TRandomAccessCache::~TRandomAccessCache() {
    try {
        Close();
    } catch (const std::exception&) {
        // The changed blocks that could not be written are lost with the cache.
    }
}

void TRandomAccessCache::Close() {
    if (FClosed) return;
    FClosed = true;
    try {
        FlashCache();
    } catch (...) {
        ForgetAll();
        throw;
    }
    if (FDoMonitoring) {
        std::array<double, kRacMonitoringCount> st{};
        std::array<int, kRacMonitoringCount> si{};
        for (int f = 0; f < kRacMonitoringCount; ++f) {
            st[f] = FMonitorings[f].ST;
            si[f] = FMonitorings[f].Si;
            gSums.ST[f] += st[f];
            gSums.Si[f] += si[f];
        }
        AppendSummary(FFilename, FBlockCount, st, si);
    }
}

template <class F>
auto TRandomAccessCache::Timed(TRacMonitortingFuncton f, F&& body) {
    if (!FDoMonitoring) return body();
    TRacMonitorting& m = FMonitorings[f];
    m.T0 = CounterNow();
    struct Stop {
        TRacMonitorting& m;
        int64_t freq;
        ~Stop() {
            m.T1 = CounterNow();
            m.dT = static_cast<double>(m.T1 - m.T0) / static_cast<double>(freq);
            m.ST += m.dT;
            ++m.Si;
        }
    } stop{m, FMonitorFreq};
    return body();
}

TRacBufferIndex* TRandomAccessCache::LookupHashed(int64_t Index) const {
    auto it = FIndexList.find(Index);
    return it == FIndexList.end() ? nullptr : it->second;
}

void TRandomAccessCache::IndexAdd(TRacBufferIndex* item) {
    ++FInUse;
    if (item->Index >= 0 && item->Index < kDirectIndexLimit) {
        auto at = static_cast<size_t>(item->Index);
        if (at >= FDirectIndex.size())
            FDirectIndex.resize(std::min(std::max(at + 1, FDirectIndex.size() * 2), size_t{kDirectIndexLimit}), nullptr);
        FDirectIndex[at] = item;
    } else {
        FIndexList.emplace(item->Index, item);
    }
}

void TRandomAccessCache::IndexRemove(int64_t Index) {
    --FInUse;
    if (Index >= 0 && Index < kDirectIndexLimit) FDirectIndex[static_cast<size_t>(Index)] = nullptr;
    else FIndexList.erase(Index);
}

const TRacBufferIndex* TRandomAccessCache::FindBlock(int64_t Index) const { return Lookup(Index); }

TRacBufferIndex* TRandomAccessCache::FindTimed(int64_t Index) {
    return Timed(mFindBlock, [&] { return Lookup(Index); });
}

void TRandomAccessCache::Unchain(TRacBufferIndex& item) {
    (item.Older ? item.Older->Newer : FOldest) = item.Newer;
    (item.Newer ? item.Newer->Older : FNewest) = item.Older;
    item.Older = item.Newer = nullptr;
}

void TRandomAccessCache::Forget(TRacBufferIndex& item) {
    if (item.UsedCount > 0) --FHeld;
    IndexRemove(item.Index);
    Unchain(item);
    ClearBufferIndex(item);
    FFreeBlocks.push_back(item.BlockNo);
    Changed();
}

void TRandomAccessCache::MarkChanged(TRacBufferIndex& item) {
    item.DirtyFlag = true;
    if (!item.Listed) {
        item.Listed = true;
        FChanged.push_back(&item);
    }
    Changed();
}

// The next free pool block (its chunk taken), or -1 when every block is in use.
int TRandomAccessCache::TakeFreeBlock() {
    const bool given = !FFreeBlocks.empty();
    const int blockNo = given ? FFreeBlocks.back() : FFirstUnused < FBlockCount ? FFirstUnused : -1;
    if (blockNo < 0) return -1;
    if (!FArena) MapPool();  // may raise: nothing has changed yet
    if (given) FFreeBlocks.pop_back();
    else ++FFirstUnused;
    return blockNo;
}

void TRandomAccessCache::RealRead(TRacBufferIndex& item) {
    Timed(mReadReal, [&] { FOnReadProcedure(FKeyFile, item.Index, BlockAddress(item), FBlockSize); });
}

void TRandomAccessCache::RealWrite(TRacBufferIndex& item) {
    Timed(mWriteReal, [&] { FOnWriteProcedure(FKeyFile, item.Index, BlockAddress(item), FBlockSize); });
    item.Kept = false;
}

void TRandomAccessCache::KeepChanges() { FKeepChanges = true; }

void TRandomAccessCache::FailWhenChangesLost() const {
    if (FChangesLost) throw TRacException("Changes lost");
}

TRacBufferIndex* TRandomAccessCache::NewBlock(int64_t Index) {
    return Timed(mNewBlock, [&]() -> TRacBufferIndex* {
        TRacBufferIndex* item = nullptr;
        if (const int blockNo = TakeFreeBlock(); blockNo >= 0) {
            item = &FIndices[blockNo];
        } else {
            item = Timed(mUsedCountListSort, [&]() -> TRacBufferIndex* {
                if (FIsSortedUsedCount) {
                    for (TRacBufferIndex* p = FOldest; p; p = p->Newer)
                        if (p->UsedCount == 0) return p;
                } else {
                    for (int i = FBlockCount - 1; i >= 0; --i)
                        if (FIndices[i].UsedCount == 0) return &FIndices[i];
                }
                return nullptr;
            });
            if (!item) return nullptr;
            if (item->DirtyFlag) {
                RealWrite(*item);
                item->DirtyFlag = false;
            }
            Timed(mIndexListSort, [&] { IndexRemove(item->Index); });
            Unchain(*item);
        }
        item->Index = Index;
        item->UsedCount = 0;
        item->DirtyFlag = false;
        IndexAdd(item);
        return item;
    });
}

void TRandomAccessCache::ArenaUnmap::operator()(uint8_t* p) const { UnmapCacheArena(p, Size); }

void TRandomAccessCache::MapPool() {
    const size_t size = static_cast<size_t>(FBlockCount) * static_cast<size_t>(FBlockSize);
    FArena = std::unique_ptr<uint8_t, ArenaUnmap>(MapCacheArena(size), ArenaUnmap{size});
    if (!FArena) throw std::bad_alloc();
    for (int i = 0; i < FBlockCount; ++i) FIndices[i].Data = FArena.get() + int64_t{i} * FBlockSize;
}

bool TRandomAccessCache::CopyCachedBlock(int64_t Index, void* Into) const {
    FailWhenChangesLost();
    const TRacBufferIndex* item = Lookup(Index);
    if (!item) return false;
    std::memcpy(Into, BlockAddress(*item), static_cast<size_t>(FBlockSize));
    return true;
}

uint8_t* TRandomAccessCache::ReadBufferMiss(int64_t Index, bool DoRead) {
    return Timed(mRead, [&]() -> uint8_t* {
        FailWhenChangesLost();
        if (TRacBufferIndex* item = Find(Index)) {
            Hold(*item);
            return BlockAddress(*item);
        }
        TRacBufferIndex* item = NewBlock(Index);
        if (!item) {
            int pos = 0;
            for (TRacBufferIndex* p = FNewest; p; p = p->Older, ++pos) {
                char line[96];
                std::snprintf(line, sizeof line, "%3d,%4lld,%2d,%1d,%3d", pos, static_cast<long long>(p->Index),
                              p->UsedCount, p->DirtyFlag ? 1 : 0, p->BlockNo);
                Report(line);
            }
            throw TRacException("No Blocks free");
        }
        Hold(*item);
        Changed();
        uint8_t* buffer = BlockAddress(*item);
        if (!DoRead) {
            std::memset(buffer, 0, static_cast<size_t>(FBlockSize));
            return buffer;
        }
        try {
            RealRead(*item);
        } catch (...) {
            Forget(*item);
            throw;
        }
        return buffer;
    });
}

void TRandomAccessCache::Preload(int64_t first, const uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        if (Find(first + i)) continue;
        TRacBufferIndex* item = NewBlock(first + i);
        if (!item) return;
        Touch(*item);
        Changed();
        std::memcpy(BlockAddress(*item), bytes + int64_t{i} * FBlockSize, static_cast<size_t>(FBlockSize));
    }
}

void TRandomAccessCache::WriteBuffer(int64_t Index) {
    Timed(mWrite, [&] {
        TRacBufferIndex* item = Find(Index);
        if (!item) throw TRacException("No write before read");
        MarkChanged(*item);
        Touch(*item);
    });
}

void TRandomAccessCache::ReleaseChanged(int64_t Index) {
    Timed(mRelease, [&] {
        TRacBufferIndex* item = Find(Index);
        if (!item) throw TRacException("No release before read");
        if (--item->UsedCount == 0) --FHeld;
        Touch(*item);
        // A changed block reaches the file when its last user gives it back, in the order the key
        // engine gives its nodes back: that order makes every state of the key file between two node
        // writes a whole tree (a node is on the file before the nodes that lead to it), so a writer
        // stopped after any node write leaves a database that works on. Writing a node changed twice
        // within one write only once, at its end, would put states on the file that the engine never
        // ordered: the node's second change ahead of the nodes given back between its two changes.
        if (item->UsedCount > 0 || !item->DirtyFlag) return;
        // A cache that keeps changes serves a file that no other process reads while it is written
        // (a private temporary database, thrown away when the writer stops before the flush): the
        // order of its node writes protects no reader there, and the block is written once, at
        // the flush or when its pool block is taken.
        if (FKeepChanges) {
            item->Kept = true;
            return;
        }
        RealWrite(*item);
        item->DirtyFlag = false;
    });
}

void TRandomAccessCache::WriteAllBuffer() {
    Timed(mWriteAll, [&] {
        FailWhenChangesLost();
        // Only the listed blocks can be changed; the others left the list when they were written.
        auto dirty = std::remove_if(FChanged.begin(), FChanged.end(), [](TRacBufferIndex* item) {
            const bool keep = item->Index >= 0 && item->DirtyFlag;
            if (!keep) item->Listed = false;
            return !keep;
        });
        FChanged.erase(dirty, FChanged.end());
        if (FIsSortedIndex)
            std::sort(FChanged.begin(), FChanged.end(), [](auto* a, auto* b) { return a->Index < b->Index; });
        else
            std::sort(FChanged.begin(), FChanged.end(), [](auto* a, auto* b) { return a->BlockNo < b->BlockNo; });
        size_t written = 0;
        try {
            for (; written < FChanged.size(); ++written) {
                TRacBufferIndex& item = *FChanged[written];
                RealWrite(item);
                item.DirtyFlag = false;
                item.Listed = false;
                Touch(item);
            }
        } catch (...) {
            // The blocks not written stay changed and listed.
            FChanged.erase(FChanged.begin(), FChanged.begin() + static_cast<std::ptrdiff_t>(written));
            throw;
        }
        FChanged.clear();
    });
}

void TRandomAccessCache::FlashCache() {
    Timed(mFlashCache, [&] {
        WriteAllBuffer();  // a failed write keeps every block, changed ones stay changed
        ForgetAll();
    });
}

void TRandomAccessCache::ForgetAll() {
    // Every block in use is on the recency chain: the cost is in proportion to them.
    for (TRacBufferIndex* p = FOldest; p;) {
        TRacBufferIndex* next = p->Newer;
        Forget(*p);
        p = next;
    }
    if (FInUse != 0)
        for (TRacBufferIndex& item : FIndices)
            if (item.Index >= 0) Forget(item);
    for (TRacBufferIndex* item : FChanged) item->Listed = false;
    FChanged.clear();
    // The emptied pool hands out its blocks from block 0 on again, as a new one does.
    FFreeBlocks.clear();
    FFirstUnused = 0;
    Changed();
}

void TRandomAccessCache::DropBuffer(int64_t Index) {
    TRacBufferIndex* item = Lookup(Index);
    if (!item) return;
    if (item->Kept) FChangesLost = true;
    Forget(*item);
}

void TRandomAccessCache::ForgetBlocks(const std::vector<int64_t>& Indices) {
    for (int64_t index : Indices) {
        TRacBufferIndex* item = Lookup(index);
        if (!item) continue;
        if (item->DirtyFlag) {
            RealWrite(*item);  // raises with the block kept, as a failed flush does
            item->DirtyFlag = false;
        }
        Forget(*item);
    }
}

void TRandomAccessCache::Report(const char* line) const { std::fprintf(stderr, "%s\n", line); }

std::string TRandomAccessCache::MonitoringStr() const {
    std::string text = "Function;Count;T[s];dT[ms]\r\n";
    for (int f = 0; f < kRacMonitoringCount; ++f) {
        const TRacMonitorting& m = FMonitorings[f];
        text.append(kRacMonitoringNames[f]).append(";").append(std::to_string(m.Si)).append(";");
        text.append(FormatNumber(m.ST, 3));
        if (m.Si > 0) text.append(";").append(FormatNumber(m.ST / m.Si * 1000.0, 6));
        text.append("\r\n");
    }
    return text;
}

void TRandomAccessCache::SaveMonitoring(const std::string& Path) const {
    std::string name = IncludeTrailingPathDelimiter(Path) + ExtractFileName(FFilename) + ".csv";
    DWORD error = 0;
    int fd = OpenSharedFile(name, FileAccess::ReadWrite, FileShare::Read, FileDisposition::CreateAlways, error);
    if (fd < 0) return;
    std::string text = MonitoringStr();
    ssize_t written = write(fd, text.data(), text.size());
    (void)written;
    close(fd);
}

void TRandomAccessCache::SaveAllMonitorings(const std::string& FileName, int BlockCount) {
    AppendSummary(FileName, BlockCount, gSums.ST, gSums.Si);
}
