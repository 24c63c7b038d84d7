#pragma once
// The database write lock held for a scope: taken when the object is made (LockDb with the
// lock-wait message) and given back by Release, which answers what UnLockDb answered: the last
// release flushes, and a flush that failed is a failed routine (the write mark stays for the repair
// at the next open). A scope left without Release (an exception) gives the lock back unasked.

#include "dbaccess/IStdDB.h"

#include <utility>

class TDbWriteLock {
public:
    explicit TDbWriteLock(IStdDB& db) : FDb(&db), FLockStatus(db.LockDb(true)) {}
    ~TDbWriteLock() { Release(); }
    TDbWriteLock(const TDbWriteLock&) = delete;
    TDbWriteLock& operator=(const TDbWriteLock&) = delete;

    // LockDb answered 0 and the lock is not given back yet.
    bool Held() const { return FDb && FLockStatus == 0; }
    // What LockDb answered.
    int LockStatus() const { return FLockStatus; }
    // Gives the lock back once: UnLockDb's answer, 0 when the lock was not had or is back already.
    int Release() {
        if (!Held()) return 0;
        return std::exchange(FDb, nullptr)->UnLockDb();
    }

private:
    IStdDB* FDb;
    int FLockStatus;
};
