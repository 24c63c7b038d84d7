#pragma once
// The scoped database locker of the unit-level routines of the table units: created on a
// database, Lock before each change step, ReleaseLocks at the end. Its Lock takes no lock (each
// record write takes its own write lock); ReleaseLocks unlocks only a level the locker holds and
// then drops the database.

#include "dbaccess/IStdDB.h"
#include "foundation/c_VxNimClasses.h"
#include "platform/guid.h"

#include <memory>

inline constexpr TGUID IID_IDatabaseLocker{0x3FEC6056, 0x8FFE, 0x4581, {0xAF, 0x59, 0x83, 0xF6, 0x60, 0xC3, 0x6D, 0x65}};

class IDatabaseLocker : public virtual IInterface {
public:
    virtual void SetDB(const std::shared_ptr<IStdDB>& value) = 0;
    virtual std::shared_ptr<IStdDB> GetDB() = 0;
    virtual void Lock() = 0;
    virtual void ReleaseLocks() = 0;
};

class TDatabaseLocker : public IDatabaseLocker {
public:
    explicit TDatabaseLocker(std::shared_ptr<IStdDB> db) : FDB(std::move(db)) {}
    void SetDB(const std::shared_ptr<IStdDB>& value) override { FDB = value; }
    std::shared_ptr<IStdDB> GetDB() override { return FDB; }
    void Lock() override {}
    void ReleaseLocks() override;
    bool Locked() const { return FLocked; }

private:
    bool FLocked = false;
    std::shared_ptr<IStdDB> FDB;
};

struct CoDatabaseLocker {
    static std::shared_ptr<IDatabaseLocker> Create(const std::shared_ptr<IStdDB>& db) {
        return std::make_shared<TDatabaseLocker>(db);
    }
};
