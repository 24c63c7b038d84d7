#pragma once
// The scoped database locker of the unit-level routines of the table units: created on a
// database, Lock before each change step, ReleaseLocks at the end. Its Lock takes no lock (each
// record write takes its own write lock); ReleaseLocks unlocks only a level the locker holds and
// then drops the database, and answers what that unlock answered (a flush that failed, too).

#include "dbaccess/IStdDB.h"
#include "dbkernel/OpSys.h"
#include "foundation/c_VxNimClasses.h"
#include "platform/guid.h"

#include <concepts>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

inline constexpr TGUID IID_IDatabaseLocker{0x3FEC6056, 0x8FFE, 0x4581, {0xAF, 0x59, 0x83, 0xF6, 0x60, 0xC3, 0x6D, 0x65}};

class IDatabaseLocker : public virtual IInterface {
public:
    virtual void SetDB(const std::shared_ptr<IStdDB>& value) = 0;
    virtual std::shared_ptr<IStdDB> GetDB() = 0;
    virtual void Lock() = 0;
    // UnLockDb's answer when the locker held a level of the lock; 0 otherwise.
    virtual int ReleaseLocks() = 0;
};

class TDatabaseLocker : public IDatabaseLocker {
public:
    explicit TDatabaseLocker(std::shared_ptr<IStdDB> db) : FDB(std::move(db)) {}
    void SetDB(const std::shared_ptr<IStdDB>& value) override { FDB = value; }
    std::shared_ptr<IStdDB> GetDB() override { return FDB; }
    void Lock() override {}
    int ReleaseLocks() override;
    bool Locked() const { return FLocked; }

private:
    bool FLocked = false;
    std::shared_ptr<IStdDB> FDB;
};

struct CoDatabaseLocker {
    using TMaker = std::function<std::shared_ptr<IDatabaseLocker>(const std::shared_ptr<IStdDB>& db)>;
    static std::shared_ptr<IDatabaseLocker> Create(const std::shared_ptr<IStdDB>& db) {
        if (const TMaker& maker = Maker()) return maker(db);
        return std::make_shared<TDatabaseLocker>(db);
    }
    // Puts another maker of the lockers in place (null: the plain locker), for a caller that
    // watches the locks a routine takes; returns the one before.
    static TMaker SetMaker(TMaker maker) { return std::exchange(Maker(), std::move(maker)); }

private:
    static TMaker& Maker() {
        static TMaker maker;
        return maker;
    }
};

// A locker on `db` whose locks are given back at the end of a scope, or before by Release, which
// answers what ReleaseLocks answered; a routine whose release failed answers failure.
class TLockerRelease {
public:
    explicit TLockerRelease(const std::shared_ptr<IStdDB>& db) : FLocker(CoDatabaseLocker::Create(db)) {}
    ~TLockerRelease() { Release(); }
    TLockerRelease(const TLockerRelease&) = delete;
    TLockerRelease& operator=(const TLockerRelease&) = delete;
    // The locker until Release.
    IDatabaseLocker& operator*() const { return *FLocker; }
    IDatabaseLocker* operator->() const { return FLocker.get(); }
    // Releases once; 0 when released already.
    int Release() { return FLocker ? std::exchange(FLocker, nullptr)->ReleaseLocks() : 0; }

private:
    std::shared_ptr<IDatabaseLocker> FLocker;
};

// --- Copy-path databases ---
// Routines that copy or delete rows between two data folders keep, per purpose, a pair of databases
// made from the purpose's template and bound to a source and a target folder. The pair is reused
// across calls, exchanged when the caller swaps the folders, and rebuilt when a folder changes.

// A copy bound again to its folder clears its caches when its last binding is older than this.
inline constexpr uint32_t kCopyPathCacheKeepMs = 4000;

// What SetCopyPathDatabases needs of a database. MakeCopyPathDatabase(template) makes a new,
// unbound copy of the template's shape (file name, path kind, letter, index count, key length,
// record length), owned by the caller.
template <class TDb>
concept CopyPathDatabase = requires(TDb& db, TDb* other, const std::string& path, uint32_t tick) {
    { db.DbFolder() } -> std::same_as<const std::string&>;  // the bound folder, not copied
    db.SetDbPath(path);
    { db.Equal(*other) } -> std::convertible_to<bool>;
    db.DisconnectDBData();
    db.Release();
    db.CacheClear();
    db.bInSetCopyPath = true;
    db.bDoClearCache = true;
    db.dwLastTick = tick;
    { MakeCopyPathDatabase(db) } -> std::same_as<TDb*>;
};

class TStdDb;

// The templates of the three purposes, read from the host's template databases at each call
// (empty, or null: no copies are made).
struct TCopyPathTemplates {
    std::function<TStdDb*()> UserFelder;
    std::function<TStdDb*()> YOffice;
    std::function<TStdDb*()> Bm;
};
extern TCopyPathTemplates CopyPathTemplates;

// The copies, owned here: null until the first call of their setter.
extern TStdDb* gDbUserFelder;
extern TStdDb* gDbUserFelderDst;
extern TStdDb* gDbYOfficeSrc;
extern TStdDb* gDbYOfficeDst;
extern TStdDb* gDbBmSrc;
extern TStdDb* gDbBmDst;

void SetUserFelderCopyPaths(const std::string& sourcePath, const std::string& targetPath);
void SetYOfficeCopyPaths(const std::string& sourcePath, const std::string& targetPath);
void SetBmCopyPaths(const std::string& sourcePath, const std::string& targetPath);

// An unbound database of the template's shape, its record length raised to the template's.
TStdDb* MakeCopyPathDatabase(TStdDb& templateDb);

// Both folders with a trailing delimiter, compared ignoring case.
bool SameCopyPathFolder(std::string_view a, std::string_view b);

namespace copy_path_detail {
// Frees a copy; one sharing the template's file data lets go of it first.
template <CopyPathDatabase TDb>
void Drop(TDb* templateDb, TDb*& db) {
    if (templateDb && db->Equal(*templateDb)) db->DisconnectDBData();
    db->Release();
    db = nullptr;
}

template <CopyPathDatabase TDb>
void Bind(TDb* templateDb, TDb*& db, const std::string& path) {
    if (!db) {
        if (!templateDb) return;
        db = MakeCopyPathDatabase(*templateDb);
    }
    struct Guard {
        TDb* db;
        ~Guard() { db->bInSetCopyPath = false; }
    } guard{db};
    db->bInSetCopyPath = true;
    const uint32_t now = OsGetTickCount();
    db->bDoClearCache = now - db->dwLastTick > kCopyPathCacheKeepMs;
    db->dwLastTick = now;
    db->SetDbPath(path);
}
}  // namespace copy_path_detail

// Afterwards `source` is bound to `sourcePath` and `target` to `targetPath`, both copies of
// `templateDb` (left null without a template). The template itself is never freed or rebound; an
// empty path keeps the copy as it is bound. A copy held by both variables is freed once and two new
// copies are made.
template <CopyPathDatabase TDb>
void SetCopyPathDatabases(TDb* templateDb, TDb*& source, TDb*& target, const std::string& sourcePath,
                          const std::string& targetPath) {
    using copy_path_detail::Drop;
    const bool same = source == target;
    // Each copy's folder is asked for once, where it is first needed, and read in place: copy
    // routines bind at every call. Nothing below sets a folder before its last comparison.
    const std::string* sourceFolder = nullptr;
    const std::string* targetFolder = nullptr;
    auto folderOf = [](TDb* db, const std::string*& folder) -> const std::string& {
        if (!folder) folder = &db->DbFolder();
        return *folder;
    };
    const bool exchange = source && source != templateDb &&
                          SameCopyPathFolder(folderOf(source, sourceFolder), targetPath) && target &&
                          target != source && target != templateDb &&
                          SameCopyPathFolder(folderOf(target, targetFolder), sourcePath);
    if (exchange) {
        if (sourcePath != targetPath) {
            std::swap(source, target);
            source->CacheClear();
        }
    } else {
        TDb* shared = nullptr;  // the copy both variables held, let go of by both
        if (source && source != templateDb) {
            const bool sameFolder = SameCopyPathFolder(folderOf(source, sourceFolder), sourcePath);
            if (!sameFolder && !sourcePath.empty())
                Drop(templateDb, source);
            else if (sameFolder && same)
                shared = std::exchange(source, nullptr);
        } else if (source && same) {
            source = nullptr;
        }
        if (target && !same && target != templateDb) {
            if (!SameCopyPathFolder(folderOf(target, targetFolder), targetPath) && !targetPath.empty())
                Drop(templateDb, target);
        } else if (same && target) {
            target = nullptr;
        }
        if (shared) Drop(templateDb, shared);
    }
    copy_path_detail::Bind(templateDb, source, sourcePath);
    copy_path_detail::Bind(templateDb, target, targetPath);
}
