#pragma once
// The control file DATA.YDC of a data folder, shared by every process and every database file of
// the folder: a revision counter per (database letter, table letter) that a process raises after
// it changed a table, so other processes know their cached view is stale; a byte of data states;
// and the lines of the users that have databases of the folder open. Every read-modify-write runs
// under an exclusive byte-range lock of exactly the bytes it changes; a lock not granted within
// kControlRegionLockWaitMs skips the write and reports the failure.
//
// Layout (little-endian): 26 x 26 Int32 counters, row per database letter, at
// (D - 'A') * 104 + (T - 'A') * 4; the state byte at 2704; from 2705 the lock-user lines in
// Windows-1252, each ended by CR LF. A new file is exactly 2705 bytes.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr const char* kControlFileName = "DATA.YDC";
inline constexpr int64_t kControlCounterBytes = 26 * 26 * 4;      // 2704
inline constexpr int64_t kControlStateOffset = kControlCounterBytes;
inline constexpr int64_t kControlUserListOffset = kControlStateOffset + 1;  // 2705
inline constexpr int kControlRegionLockWaitMs = 3000;
inline constexpr int kControlRegionLockPollMs = 2;
// How long a reader trusts that the file it holds is still the folder's (not deleted and made anew).
inline constexpr int kControlFileRecheckMs = 200;
// The lock-user tail is read up to this size; a longer tail is not a list this library wrote.
inline constexpr int64_t kControlUserListMaxBytes = 1 << 20;
// GetRevision's answer when the counter cannot be read.
inline constexpr int32_t kRevisionUnreadable = -1;

enum TDataState : uint8_t { dsEmpty = 0, dsActiveBackup = 1, dsActiveDataConvert = 2, dsActiveDataRebuild = 3 };
// The state byte: one bit per TDataState.
struct TDataStates {
    uint8_t Bits = 0;
    constexpr bool Has(TDataState s) const { return (Bits >> s) & 1u; }
    constexpr TDataStates With(TDataState s, bool on) const {
        return {static_cast<uint8_t>(on ? Bits | (1u << s) : Bits & ~(1u << s))};
    }
    friend constexpr bool operator==(TDataStates, TDataStates) = default;
};

using t_TableCounter = std::array<std::array<int32_t, 26>, 26>;

// The open control file of one folder inside one process.
class TControlStream {
public:
    // Opens or creates the file (with the access of the folder's databases, the data file
    // `database` among them where given: MakeFolderCompanionFile; one found in place that this user
    // made with fewer bits than they give is widened); raises Exception "Cannot open file "<name>".
    // <reason>".
    explicit TControlStream(const std::string& fileName, std::string database = {});
    // Removes the lines this stream added, closes, and deletes the file unless another process
    // holds it open.
    ~TControlStream();
    TControlStream(const TControlStream&) = delete;
    TControlStream& operator=(const TControlStream&) = delete;

    const std::string& FileName() const { return FFileName; }
    int Reference() const { return FReference; }

    // Transfers at a position; the bytes transferred, 0 on failure or for count <= 0.
    int ReadAt(int64_t position, void* buffer, int count);
    int WriteAt(int64_t position, const void* buffer, int count);
    // Exclusive byte-range lock, polled until kControlRegionLockWaitMs; false when not granted in
    // that time. A lock call that fails otherwise raises EStreamError "LockRegion <start>, <length>".
    bool LockRegion(int64_t start, int64_t length);
    void UnLockRegion(int64_t start, int64_t length);

    int32_t GetRevision(char db, char tb);
    // The file's counter differs from the one this process last saw; then remembers it. A counter
    // at its maximum, or read from a file made anew since, counts as changed.
    bool HasRevisionChanged(char db, char tb);
    // One look at a database letter's counters for a reader of table `tb`, which the caches of the
    // database follow: whether any counter of the letter differs from what this stream saw at its
    // last look or wrote since (the key file is shared by every table of the database), and whether
    // the table's own does (remembered as HasRevisionChanged does). Where the counters cannot tell
    // (unreadable, below zero or at their maximum, the file deleted or made anew), both are true.
    struct TLook {
        bool Database = true;
        bool Table = true;
    };
    TLook LookAt(char db, char tb);
    // Raises the counter by one under its lock; false when the lock, read or write failed or the
    // counter is at its maximum.
    bool IncRevision(char db, char tb);
    bool GetModified(char db, char tb) const;
    // True: a change of the table, deferred while the database letter is locked, else written
    // at once (false when that write failed). False: drops the deferred changes.
    bool SetModified(char db, char tb, bool value);
    // One increment per table of the letter with deferred changes; false when one failed (that
    // table stays pending).
    bool SyncRevisions(char db);
    // The sum of the database letter's counters as they stand in the file: raised by every write of
    // the letter's tables, so two equal sums mean that nobody wrote in between. False when it
    // cannot tell (unreadable, or a counter at its maximum, which a bump leaves where it is).
    // Not `fresh`: the sum read last plus this stream's bumps since, when known; never more than
    // the file's, since only bumps that reached the file are added. `forWrite`: read as the
    // database's write lock is taken, when the sum decides what the writer's caches trust: the file
    // is asked whether it was deleted, and that answer serves the letter's next bump (IncRevision),
    // which the writes under that lock make; else it is asked as readers ask (at most every
    // kControlFileRecheckMs).
    bool WritersStamp(char db, uint64_t& stamp, bool fresh = true, bool forWrite = true);
    // Re-reads the counters of one database letter (unless `reread` is false: nobody else can have
    // changed them since this process last read or wrote them) and drops its deferred changes.
    void ResetRevisionMap(char db, bool reread = true);
    // Deferral per database letter, counted: the last Unlock of a letter writes its changes.
    void Lock(char db);
    bool Unlock(char db);
    bool IsLocked(char db) const;

    // The index of the line, or -1 (empty text, or the list region could not be locked).
    int AddUser(const std::string& userInfo);
    // The former index of the line, or -1; only lines this stream added are removed.
    int DeleteUser(const std::string& userInfo);
    std::vector<std::string> GetUserList();
    const std::vector<std::string>& AddedUsers() const { return FAddedUsers; }

    TDataStates GetDataStates();
    bool SetDataStates(TDataStates value);
    // Any counter byte not zero.
    bool DataModified();

private:
    friend class TControlStreams;
    friend class TControlList;
    void OpenFile();
    // Whether the file holds the counters and the state byte with every byte stored. A length set
    // without the bytes (a set-up whose write failed) leaves a hole, for which a file system in
    // memory makes the page at the first access through a mapping, and raises SIGBUS there when it
    // is full.
    bool SetUpStored() const;
    // Writes the counters and the state byte, under their region's lock; 0, or the errno of the
    // failed call.
    int SetUp();
    // False when the file this stream held was deleted: the stream holds the file that stands under
    // the name now (when one does), and what it remembered of the counters is forgotten. Not `now`:
    // true without asking the file when it was asked less than kControlFileRecheckMs ago.
    bool StillTheFile(bool now);
    int64_t FileSize() const;
    // Maps the counters of the open file when it lies on a file system of this machine alone and
    // holds them (OpenFile made sure it does); drops the mapping.
    void MapCounters();
    void UnmapCounters();
    // Reads `count` counters from the counter at byte `position`: through the mapping when there is
    // one, else from the file; false when the file holds fewer.
    bool ReadCounters(int64_t position, int32_t* counters, int count);
    bool ReadRow(char db, std::array<int32_t, 26>& row);
    void ReadUserList();
    bool WriteUserList();
    int FindUserLine(const std::string& userInfo) const;

    int FHandle = -1;
    // The counters (bytes 0 to kControlCounterBytes) as a shared read-only mapping of the file's
    // start, which shows every process's writes of this machine without a system call; null on
    // file systems that other machines write (their writes reach no mapped page), where the file
    // could not be mapped, or once the file was found shorter than the counters.
    int32_t* FCounters = nullptr;
    std::string FFileName;
    std::string FDatabase;  // the data file whose access a file made anew takes; may be empty
    int FReference = 0;
    std::vector<std::string> FUserList;
    std::vector<std::string> FAddedUsers;
    std::array<int, 26> FLockCount{};
    TDataStates FDataStates;
    t_TableCounter FTableChanges{};
    t_TableCounter FRemoteRevisionMap{};
    std::array<int64_t, 26> FStampKnown = MakeUnknownStamps();  // per letter; -1 unknown
    t_TableCounter FLookedRows{};       // per letter: the counters at the last LookAt, with own bumps since
    std::array<bool, 26> FLooked{};     // per letter: FLookedRows tells
    // Per letter: a writers' stamp read for a write lock asked the file since the letter's last bump.
    std::array<bool, 26> FAskedForWrite{};
    std::chrono::steady_clock::time_point FRecheckAt{};  // readers ask StillTheFile's file again from then on

    static std::array<int64_t, 26> MakeUnknownStamps() {
        std::array<int64_t, 26> unknown{};
        unknown.fill(-1);
        return unknown;
    }
};

// The process's open control streams, one per file name.
class TControlStreams {
public:
    // -1 for null; the index of a listed stream; else appends it with one more reference.
    int Add(std::unique_ptr<TControlStream> stream);
    TControlStream* GetStream(const std::string& fileName) const;
    // 0 when not listed; else one reference less, freed at 0; the references left.
    int RemoveStream(TControlStream* stream);
    size_t Count() const { return FStreams.size(); }

private:
    std::vector<std::unique_ptr<TControlStream>> FStreams;
};

TControlStreams& GetControlStreams();

// The lock-user lines of the folder's control file: through the stream open in this process, else
// through a stream opened for the call when the file exists; empty without either.
std::vector<std::string> GetControlFileUserList(const std::string& folder);

// One database file's view on the control file of its folder; the databases of a folder share
// the stream.
class TControlList {
public:
    // `database`: the data file of the database the list serves, whose access a control file made
    // anew takes besides that of the folder's other databases; empty where it serves none.
    explicit TControlList(std::string controlFileName, std::string database = {});
    // The list of a database file key (folder + base name + ".Y" + letter).
    static std::unique_ptr<TControlList> ForDatabaseFile(const std::string& dbFile);
    ~TControlList();  // owners close the list first; a list still open is closed

    bool Open();
    void Close();
    bool IsOpen() const { return FStream != nullptr; }
    const std::string& FileName() const { return FFileName; }
    const std::string& LastError() const { return FLastError; }
    char DBTyp() const { return FDBTyp; }
    void SetDBTyp(char db) { FDBTyp = db; }
    TControlStream* Stream() const { return FStream; }

    // A foreign change of the table since this process last looked (reported once).
    bool IsTableChanged(char db, char tb);
    // TControlStream::LookAt of this list's database letter; all changed without a stream.
    TControlStream::TLook LookAt(char tb);
    // Counts a change of the table (written now, or at the last Unlock while locked).
    bool TableModify(char db, char tb);
    // Nesting deferral of the revision bumps of this list's database letter. `othersWrote` false:
    // no other process changed the database since this one last looked, and the counters need not
    // be read again.
    void Lock(bool othersWrote = true);
    bool Unlock();
    // Writes the deferred changes now, leaving the deferral as it is; false when one failed.
    bool SyncRevisions();
    // TControlStream::WritersStamp of this list's database letter.
    bool WritersStamp(uint64_t& stamp, bool fresh = true, bool forWrite = true);

    bool AddLockUser(const std::string& user);
    bool DeleteLockUser(const std::string& user);
    // The lock-user lines of the folder, or one line of the current user when there are none.
    std::vector<std::string> GetLockUser();

    TDataStates GetDataStates();
    bool SetDataStates(TDataStates value);
    bool SetActivBackup(bool value) { return SetStateBit(dsActiveBackup, value); }
    bool SetActivDataConvert(bool value) { return SetStateBit(dsActiveDataConvert, value); }
    bool SetActivDataRebuild(bool value) { return SetStateBit(dsActiveDataRebuild, value); }
    bool DataModified();

private:
    bool SetStateBit(TDataState state, bool value);

    TControlStream* FStream = nullptr;
    std::string FFileName;
    std::string FDatabase;
    bool FModified = false;
    char FDBTyp = 0;
    std::string FLastUser;
    std::string FLastError;
};
