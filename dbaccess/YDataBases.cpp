#include "dbaccess/YDataBases.h"

#include "foundation/PathHelpers.h"
#include "platform/text_case.h"

void TDatabaseLocker::ReleaseLocks() {
    if (FDB && FLocked) {
        FDB->UnLockDb();
        FLocked = false;
    }
    FDB.reset();
}

bool SameCopyPathFolder(std::string_view a, std::string_view b) {
    return SameTextAscii(AddPathDelimiter(a), AddPathDelimiter(b));
}
