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
// What it relies on: every process that writes the file is a process of this system on this
// machine that logs its writes. Hence:
// - a file on a network or cluster file system (OnSharedFileSystem) gets no log: its nodes are
//   dropped every time, as without the log;
// - a process that cannot use the log of a local file (no shared memory, no right to write the
//   log) takes a shared lock on byte kNoChangeLogMark of the database's lock file (Locking.h), and
//   so does every process of a file on a network file system; while anyone holds that mark, the
//   other processes drop their nodes every time as well. A process on another machine that reaches
//   the folder through a network file system holds its mark on the server's file, so the processes
//   on the server, to which the file is local, see it;
// - processes that share a data folder but not /dev/shm (separate IPC namespaces, such as
//   containers with a /dev/shm of their own) do not see each other's logs: they must reach the
//   folder as a network file system or not share it.
//
// Shared object /dev/shm/nim-changes-<device>-<inode> of the file, made with the file's permission
// bits and, where the maker may, its group, so that whoever may write the file may write the log:
//   0   Magic(8)     "NIMCHG1\0"
//   8   Writes(8)    node writes logged so far
//   64  Entry(8) x kChangeLogEntries: entry w % kChangeLogEntries = (w + 1) << 24 | node of write w
// Every process that has the file open holds a shared lock on byte 0 of the object; the last one
// to close it removes it.

#include "dbkernel/Caching.h"
#include "dbkernel/OpSys.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr int kChangeLogEntries = 4096;  // node writes a process can miss and still drop only those
// Logged in a key file's log in place of a node: a change other processes read elsewhere (the
// control file's revision counters of the database) was written. No node has this id.
inline constexpr int64_t kChangeLogElsewhere = 0xFFFFFF;
inline constexpr const char* kChangeLogFolder = "/dev/shm";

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

    struct TShared;  // the layout above

private:
    TChangeLog(int fd, TShared* shared, std::string path);
    int FFd;
    TShared* FShared;
    std::string FPath;
    pid_t FOwner;  // a forked child that inherited the log leaves the object to its parent
    uint64_t FSeen = 0;  // writes before this one are accounted for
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
    TOSHandle MarkFile = kNoFileHandle;  // the lock file, where processes without a change log mark themselves
};
TSlotWriters& SlotWriters(TCacheSlot slot);

// True when a process that writes without a change log holds its mark in the lock file, or when
// that cannot be asked.
bool NoChangeLogMarked(TOSHandle lockFile);
