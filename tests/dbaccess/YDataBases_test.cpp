#include "FakeStdDb.h"
#include "TableHost.h"

#include "dbaccess/YDataBases.h"

#include <gtest/gtest.h>

namespace {

TEST(DatabaseLocker, TakesNoLockAndReleasesNoneItDidNotTake) {
    TTableTestHost host;
    TFakeStdDbPtr db{new TFakeStdDb(kTestDbLetter, 200)};
    ASSERT_EQ(db->LockDb(false), 0);  // a level some other caller holds
    std::shared_ptr<IDatabaseLocker> locker = CoDatabaseLocker::Create(db->Interface());
    EXPECT_EQ(locker->GetDB(), db->Interface());
    for (int step = 0; step < 3; ++step) locker->Lock();
    EXPECT_EQ(+db->LockCount, 1);
    EXPECT_EQ(+db->MaxLockCount, 1);
    locker->ReleaseLocks();
    EXPECT_EQ(+db->LockCount, 1);  // the other caller's level stays
    EXPECT_EQ(locker->GetDB(), nullptr);
    locker->ReleaseLocks();       // without a database: nothing
    db->UnLockDb();
}

}  // namespace
