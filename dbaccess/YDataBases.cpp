#include "dbaccess/YDataBases.h"

void TDatabaseLocker::ReleaseLocks() {
    if (FDB && FLocked) {
        FDB->UnLockDb();
        FLocked = false;
    }
    FDB.reset();
}
