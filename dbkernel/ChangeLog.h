#pragma once
// The change log of a key or lock file: which nodes the processes of this machine wrote, kept in
// shared memory, so that a process can tell whether the nodes in its node cache are still those
// of the file.
//
// Why: the kernel must not serve a node from memory that another process changed in the file, so
// it brings a file's cached nodes in line with the file whenever another process may have written
// it: after taking the database write lock, inside every lock-file operation, and when the
// database layer finds a table changed. Mostly no other process wrote anything, and dropping every
// node only made the process read the same nodes again. Every node that a process of this system
// writes through its node cache is counted here with its id, after it reached the file; a process
// remembers how far it has read the log and, to bring its cache in line, drops only the nodes that
// others wrote since, or none.
//
// What it relies on: a log names only the writes of the processes that keep it. Processes in
// another IPC or mount namespace (another /dev/shm), processes that could not open the log, and
// processes on other machines reaching the folder through a network file system write the file
// without naming their nodes here. So a process trusts its log only while the writers' stamp
// agrees with the log: a value that every writer of the database changes with each write before it
// gives up the write lock, kept in a file all of them share (the database layer's revision
// counters in the folder's control file), which each process reads when it brings its cache in
// line. Writers that keep this log leave the stamp they made in the log before they give up the
// lock. A stamp in the file that differs from the log's means a write the log does not name: the
// process drops every node, tells the other processes of the log to do the same (an entry that
// names every node), and takes the file's stamp as the log's. Without a stamp (a database opened
// through the kernel alone, or one whose stamp cannot be read) every node is dropped, as without
// the log, and so is every node of a lock file, whose writers leave no stamp.
// A node is logged before its write reaches the file and again after: a writer stopped between
// its write and its log entry (killed) has logged the node already, and a reader that brought its
// cache in line between the two entries (outside the write lock) drops it again after.
// Programs that write the files without raising the stamp are not seen; the database layer of
// this system raises it with every write.
//
// Shared object /dev/shm/nim-changes-<device>-<inode> of the file, made with the file's permission
// bits and, where the maker may, its group, so that whoever may write the file may write the log:
//   0   Magic(8)     "NIMCHG2\0"
//   8   Writes(8)    node writes logged so far
//   16  Stamp(8)     the writers' stamp that the log's entries account for; kNoStamp: none yet
//   64  Entry(8) x kChangeLogEntries: entry w % kChangeLogEntries = (w + 1) << 24 | node of write w
//       (two entries per node write: before and after it)
// Every process that has the file open holds a shared lock on byte 0 of the object; the last one
// to close it removes it.

#include "dbkernel/Caching.h"
#include "dbkernel/OpSys.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Log entries a process can miss and still drop only the nodes they name (two per node write).
inline constexpr int kChangeLogEntries = 8192;
// Logged in a key file's log in place of a node: a change other processes read elsewhere (the
// control file's revision counters of the database) was written. No node has this id.
inline constexpr int64_t kChangeLogElsewhere = 0xFFFFFF;
// Logged in place of a node: every node may have changed (a write the log does not name was seen).
inline constexpr int64_t kChangeLogEverything = 0xFFFFFE;
// The log's stamp before any process left one.
inline constexpr uint64_t kNoStamp = ~uint64_t{0};
inline constexpr const char* kChangeLogFolder = "/dev/shm";
// Where this process keeps its logs: kChangeLogFolder; tests give a process a folder of its own,
// as if it had a /dev/shm of its own. Set before the first log is opened.
const std::string& ChangeLogFolder();
void SetChangeLogFolder(std::string folder);

class TChangeLog {
public:
    // The log of the file open as `fd`, or nullptr: the file lies on a shared file system, or the
    // log cannot be opened (for writing, when `writer`).
    static std::unique_ptr<TChangeLog> Open(TOSHandle fd, bool writer);
    ~TChangeLog();
    TChangeLog(const TChangeLog&) = delete;
    TChangeLog& operator=(const TChangeLog&) = delete;

    // A node write that reached the file.
    void Written(int64_t node);

    enum class TSince { Nothing, Nodes, Everything };
    // What the others wrote since this process last looked, up to `upTo`: nothing, the nodes
    // listed, or more than the log can tell.
    TSince Pending(std::vector<int64_t>& nodes, uint64_t& upTo) const;
    // The writes before `upTo` are accounted for (the cache dropped what they changed).
    void SeenUpTo(uint64_t upTo);
    // The number of writes logged so far.
    uint64_t Now() const;
    // Whether writes were logged since this process last looked other than its own in a row.
    bool Unseen() const { return Now() != FSeen; }
    // Every node may have changed: the others drop every node at their next look.
    void EverythingChanged() { Written(kChangeLogEverything); }
    // Whether this process may write the log (it has the file open for writing).
    bool Writable() const { return FWritable; }
    // The writers' stamp that the entries account for (kNoStamp: none yet).
    uint64_t Stamp() const;
    void SetStamp(uint64_t stamp);

    struct TShared;  // the layout above

private:
    TChangeLog(int fd, TShared* shared, std::string path, bool writable);
    int FFd;
    TShared* FShared;
    std::string FPath;
    pid_t FOwner;  // a forked child that inherited the log leaves the object to its parent
    uint64_t FSeen = 0;  // writes before this one are accounted for
    bool FWritable;
};

// The writers' stamp of a database (ChangeLog.h); false when it cannot be told. `fresh`: read from
// the file; else the writer may answer from what it read last and raised since, which is never more
// than the file holds.
using TWriterStampProc = bool (*)(void* context, bool fresh, uint64_t& stamp);

// What the kernel tells the node cache about the writers of a key file's cache slot.
struct TSlotWriters {
    TChangeLog* Log = nullptr;  // the slot's node cache's change log, or none (set by the node cache)
    // The last time the cache was brought in line: whether other processes had written since the
    // time before, or it could not tell.
    bool OthersWrote = true;
    // How often bringing the cache in line found writes of others, or could not tell.
    uint64_t OthersWroteCount = 0;
    bool SoleWriter = false;   // the database is open without locking: no other process writes its key file
    bool WriteLocked = false;  // this process holds the database write lock and brought the cache in line when it took it
    bool RecheckOnRead = false;  // the write lock went: the next node read brings the cache in line first
    bool TakingWriteLock = false;  // the cache is brought in line for the write lock this process just took
    TWriterStampProc Stamp = nullptr;  // the database's writers' stamp (set by the database layer)
    void* StampContext = nullptr;
};
TSlotWriters& SlotWriters(TCacheSlot slot);
