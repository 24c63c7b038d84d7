#include "dbkernel/ChangeLog.h"

#include "platform/file_system.h"
#include "platform/group_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>

namespace {

constexpr char kMagic[8] = {'N', 'I', 'M', 'C', 'H', 'G', '2', '\0'};
constexpr int kNodeBits = 24;
constexpr uint64_t kNodeMask = (uint64_t{1} << kNodeBits) - 1;
constexpr uint64_t kSequenceMask = (uint64_t{1} << (64 - kNodeBits)) - 1;
// An object that is being removed by its last user, or made by another process, is opened again
// up to this often, a millisecond apart.
constexpr int kOpenAttempts = 100;

std::string& Folder() {
    static std::string folder = kChangeLogFolder;
    return folder;
}

bool SetLock(int fd, short type, off_t start) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Removes the logs nobody holds: their last user ended without removing them (a killed process).
// An object that a process has opened but not locked yet may go as well; that process finds it
// gone and opens the name again.
void RemoveOrphans() {
    DIR* folder = opendir(Folder().c_str());
    if (!folder) return;
    constexpr std::string_view kPrefix = "nim-changes-";
    while (const dirent* entry = readdir(folder)) {
        if (std::string_view(entry->d_name).substr(0, kPrefix.size()) != kPrefix) continue;
        const int fd = openat(dirfd(folder), entry->d_name, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (SetLock(fd, F_WRLCK, 0)) unlinkat(dirfd(folder), entry->d_name, 0);
        close(fd);
    }
    closedir(folder);
}

bool SameObject(int fd, const std::string& path) {
    struct stat mine {}, named {};
    return fstat(fd, &mine) == 0 && mine.st_nlink > 0 && stat(path.c_str(), &named) == 0 &&
           mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

}  // namespace

struct TChangeLog::TShared {
    char Magic[8];
    std::atomic<uint64_t> Writes;
    std::atomic<uint64_t> Stamp;
    uint8_t Reserved[40];
    std::atomic<uint64_t> Entries[kChangeLogEntries];
};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the log is shared between processes");
static_assert(offsetof(TChangeLog::TShared, Writes) == 8 && offsetof(TChangeLog::TShared, Stamp) == 16 &&
              offsetof(TChangeLog::TShared, Entries) == 64);

TChangeLog::TChangeLog(int fd, TShared* shared, std::string path, bool writable)
    : FFd(fd),
      FShared(shared),
      FPath(std::move(path)),
      FOwner(getpid()),
      FSeen(shared->Writes.load(std::memory_order_acquire)),
      FWritable(writable) {}

const std::string& ChangeLogFolder() { return Folder(); }
void SetChangeLogFolder(std::string folder) { Folder() = std::move(folder); }

std::unique_ptr<TChangeLog> TChangeLog::Open(TOSHandle fd, bool writer) {
    if (OnSharedFileSystem(fd)) return nullptr;
    struct stat file {};
    if (fstat(fd, &file) != 0) return nullptr;
    char name[96];
    std::snprintf(name, sizeof name, "/nim-changes-%llx-%llx", static_cast<unsigned long long>(file.st_dev),
                  static_cast<unsigned long long>(file.st_ino));
    const std::string path = Folder() + name;
    constexpr size_t size = sizeof(TShared);
    static const bool swept = (RemoveOrphans(), true);  // once per process
    (void)swept;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bool writable = true;
        int shm = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (shm >= 0) {
            // Whoever may write the file may write its log: its group (where the maker may give it;
            // those who cannot write the log go without it) and its read and write bits.
            if (ftruncate(shm, static_cast<off_t>(size)) != 0 || TakeAccessOf(shm, file, 0666) != 0) {
                close(shm);
                unlink(path.c_str());
                return nullptr;
            }
        } else if (errno == EEXIST) {
            shm = open(path.c_str(), (writer ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
            if (shm < 0 && errno == ENOENT) continue;  // removed by its last user meanwhile
            if (shm < 0) return nullptr;
            writable = writer;
        } else {
            return nullptr;
        }
        // A shared lock while in use; an object whose last user holds it exclusively is going.
        if (!SetLock(shm, F_RDLCK, 0) || !SameObject(shm, path)) {
            close(shm);
            continue;
        }
        struct stat st {};
        if (fstat(shm, &st) != 0 || static_cast<size_t>(st.st_size) < size) {
            close(shm);  // still being made
            continue;
        }
        void* map = mmap(nullptr, size, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, shm, 0);
        if (map == MAP_FAILED) {
            close(shm);
            return nullptr;
        }
        auto* shared = static_cast<TShared*>(map);
        static constexpr char kNone[8] = {};
        if (std::memcmp(shared->Magic, kNone, sizeof kNone) == 0 && writable) {
            // Made just now. Two makers at once may both set it; a stamp set in between and lost
            // only makes the next look drop every node.
            shared->Stamp.store(kNoStamp, std::memory_order_relaxed);
            std::memcpy(shared->Magic, kMagic, sizeof kMagic);
        }
        if (std::memcmp(shared->Magic, kMagic, sizeof kMagic) != 0 && std::memcmp(shared->Magic, kNone, sizeof kNone) != 0) {
            munmap(map, size);  // an object of that name that is no log of ours
            close(shm);
            return nullptr;
        }
        return std::unique_ptr<TChangeLog>(new TChangeLog(shm, shared, path, writable));
    }
    return nullptr;
}

TChangeLog::~TChangeLog() {
    munmap(FShared, sizeof(TShared));
    // The last user removes the object: nobody else holds it, so nobody removed it before. The
    // lock belongs to the open description, which a forked child shares with its parent.
    if (getpid() == FOwner && SetLock(FFd, F_WRLCK, 0)) unlink(FPath.c_str());
    close(FFd);
}

void TChangeLog::Written(int64_t node) {
    const uint64_t w = FShared->Writes.fetch_add(1, std::memory_order_acq_rel);
    FShared->Entries[w % kChangeLogEntries].store(((w + 1) & kSequenceMask) << kNodeBits |
                                                      (static_cast<uint64_t>(node) & kNodeMask),
                                                  std::memory_order_release);
    if (w == FSeen) FSeen = w + 1;  // only our own writes since the last look
}

TChangeLog::TSince TChangeLog::Pending(std::vector<int64_t>& nodes, uint64_t& upTo) const {
    nodes.clear();
    const uint64_t from = FSeen;
    upTo = Now();
    if (upTo == from) return TSince::Nothing;
    if (upTo < from || upTo - from > static_cast<uint64_t>(kChangeLogEntries)) return TSince::Everything;
    for (uint64_t w = from; w < upTo; ++w) {
        const uint64_t e = FShared->Entries[w % kChangeLogEntries].load(std::memory_order_acquire);
        // An entry not stored yet, or overwritten by a later write: the log cannot tell.
        if ((e >> kNodeBits) != ((w + 1) & kSequenceMask)) return TSince::Everything;
        const auto node = static_cast<int64_t>(e & kNodeMask);
        if (node == kChangeLogEverything) return TSince::Everything;
        nodes.push_back(node);
    }
    return TSince::Nodes;
}

void TChangeLog::SeenUpTo(uint64_t upTo) {
    if (upTo > FSeen) FSeen = upTo;
}

uint64_t TChangeLog::Now() const { return FShared->Writes.load(std::memory_order_acquire); }

uint64_t TChangeLog::Stamp() const { return FShared->Stamp.load(std::memory_order_acquire); }

void TChangeLog::SetStamp(uint64_t stamp) { FShared->Stamp.store(stamp, std::memory_order_release); }

TSlotWriters& SlotWriters(TCacheSlot slot) {
    static std::array<TSlotWriters, kMaxCacheSlot + 1> slots;
    static TSlotWriters none;
    if (slot < 1 || slot > kMaxCacheSlot) {
        none = TSlotWriters{};
        return none;
    }
    return slots[static_cast<size_t>(slot)];
}
