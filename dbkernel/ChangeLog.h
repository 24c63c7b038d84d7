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
// What it relies on: every process that writes the file logs its writes in this log. The
// processes mark in the database's lock file, which every writer of the key file has open, which
// log they keep, or that they keep none, so that every reader can check who writes beside it:
// - a process whose caches keep a log holds a shared lock on the lock-file byte
//   kChangeLogMarkBase + the log's id (Locking.h); the id is made of the device and inode of the
//   key file's log object, which no other log object has while it is held. Processes that share
//   the data folder but not this log (another /dev/shm: separate IPC or mount namespaces, such as
//   containers bind-mounting one folder; or another log folder) hold another byte;
// - a process that cannot use a log of a local file (no shared memory, no right to write the log,
//   an id that does not fit), or that finds the mark of another log when it opens the lock file,
//   takes a shared lock on byte kNoChangeLogMark instead and keeps no log; so does every process
//   of a file on a network or cluster file system (OnSharedFileSystem), whose files get no log.
//   A process on another machine that reaches the folder through a network file system holds its
//   mark on the server's file, so the processes on the server, to which the file is local, see it;
// - while anyone holds kNoChangeLogMark, every process drops every node, as without the log. The
//   mark lies beside the bytes locked around every lock-file change, so looking costs nothing.
//   Marks are taken before looking for the others', so of two processes of different logs that
//   open the file at once the later one to look sees the other. Byte-range locks belong to the
//   file, not to a namespace, and are not part of the file's bytes;
// - a node is logged before its write reaches the file and again after: a writer stopped between
//   its write and its log entry (killed) has logged the node already, and a reader that brought
//   its cache in line between the two entries (outside the write lock) drops it again after.
// The marks show the processes that have the database open, not the ones that had: a process of
// another log, or without one, that opens the lock file, writes and closes it again entirely
// between two looks of a process is not seen by it. Programs that write the files but know
// nothing of the marks (builds before them) are not seen at all; they must not write a folder
// beside processes that keep a log.
//
// Shared object /dev/shm/nim-changes-<device>-<inode> of the file, made with the file's permission
// bits and, where the maker may, its group, so that whoever may write the file may write the log:
//   0   Magic(8)     "NIMCHG1\0"
//   8   Writes(8)    node writes logged so far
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
    // The lock-file byte that the processes sharing this log hold (kChangeLogMarkBase + id).
    int64_t Mark() const { return FMark; }

    struct TShared;  // the layout above

private:
    TChangeLog(int fd, TShared* shared, std::string path, int64_t mark);
    int FFd;
    TShared* FShared;
    std::string FPath;
    pid_t FOwner;  // a forked child that inherited the log leaves the object to its parent
    uint64_t FSeen = 0;  // writes before this one are accounted for
    int64_t FMark;
};

// What the kernel tells the node cache about the writers of a cache slot's file.
struct TSlotWriters {
    bool Logged = false;       // the slot's node cache has a change log (set by the node cache)
    TChangeLog* Log = nullptr;  // that log (set by the node cache)
    // The last time the cache was brought in line: whether other processes had written since the
    // time before, or it could not tell.
    bool OthersWrote = true;
    bool SoleWriter = false;   // the database is open without locking: no other process writes its key file
    bool WriteLocked = false;  // this process holds the database write lock and brought the cache in line when it took it
    bool RecheckOnRead = false;  // the write lock went: the next node read brings the cache in line first
    // Lock slot: whether the last lock-file operation found the mark of a process without a change
    // log. Key slot, for one call: the caller looked at the mark already (1 held, 0 not; -1 ask).
    int MarkSeen = -1;
    TOSHandle MarkFile = kNoFileHandle;  // the lock file, where processes mark the log they keep or that they keep none
};
TSlotWriters& SlotWriters(TCacheSlot slot);

// True when a process that writes without a change log holds its mark in the lock file, or when
// that cannot be asked.
bool NoChangeLogMarked(TOSHandle lockFile);
// True when another process holds the mark of another log than `ownMark` (the marks behind
// kChangeLogMarkBase), or when that cannot be asked.
bool OtherChangeLogMarked(TOSHandle lockFile, int64_t ownMark);
