#pragma once
// Exclusive use of a data folder through the marker file "DATA.EXC": the first instance can create
// it without sharing; every instance then keeps it open with full sharing, so nobody can create it
// again until all have closed it. The first keeps the very handle that created it (widened), so
// its test and its hold are one step. Whether another instance holds it is answered by the platform's
// sharing marks, never by whether a delete fails (on Linux a delete succeeds while others hold the
// file). The same object answers the users and data states of the folders of four fixed kinds.

#include "dbaccess/ControlFile.h"
#include "platform/inifiles.h"

#include <functional>
#include <memory>
#include <string>

class IStdDB;

inline constexpr const char* kExclusiveFileName = "DATA.EXC";

// The database of a folder kind: 'K' catalogue, 'O' project, 'P' external project, 'U' master data
// (the database provider's FindDataBase with the kind's folder and template); null for other kinds.
// Filled at start-up by the tables' host services; null answers "no database" for every kind.
using TFolderDatabaseFinder = std::function<std::shared_ptr<IStdDB>(char pathKz)>;
extern TFolderDatabaseFinder FolderDatabaseFinder;

class TExclusive {
public:
    explicit TExclusive(void* owner = nullptr) : FOwner(owner) {}
    ~TExclusive() { Close(); }
    TExclusive(const TExclusive&) = delete;
    TExclusive& operator=(const TExclusive&) = delete;

    // Folder of the marker with trailing delimiter; empty = the active project folder.
    const std::string& FilePath() const { return FFilePath; }
    void SetFilePath(const std::string& value) { FFilePath = value; }

    // Drops the open marker (keeping the file), goes back to the active project folder and tests.
    bool IsExclusive();
    // The test for `path`, ended at once: the marker of `path` is closed (and removed when unused)
    // and the previous folder restored; a marker open before the call stays closed.
    bool PathExclusiv(const std::string& path);
    // Closes the marker; deletes the file when no other handle holds it.
    void Close();
    bool IsOpen() const { return FStream >= 0; }

    // The lock-user lines of the kind's database; `lines` unchanged for a kind without database.
    void GetLockUser(char pathKz, TStrings* lines);
    // Lines other than the last one of the current user; False on any failure.
    bool ExistsOtherUser(char pathKz);
    TDataStates GetDataStates(char pathKz);
    void SetDataStates(char pathKz, TDataStates value);

private:
    std::string MarkerName();
    bool Test();
    void DropMarker();

    int FStream = -1;
    bool FExclusive = true;
    void* FOwner;
    std::string FFilePath;
};
