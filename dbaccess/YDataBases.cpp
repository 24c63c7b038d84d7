#include "dbaccess/YDataBases.h"

#include "dbaccess/std_db.h"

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

TCopyPathTemplates CopyPathTemplates;
TStdDb* gDbUserFelder = nullptr;
TStdDb* gDbUserFelderDst = nullptr;
TStdDb* gDbYOfficeSrc = nullptr;
TStdDb* gDbYOfficeDst = nullptr;
TStdDb* gDbBmSrc = nullptr;
TStdDb* gDbBmDst = nullptr;

namespace {
TStdDb* Template(const std::function<TStdDb*()>& source) { return source ? source() : nullptr; }
}  // namespace

TStdDb* MakeCopyPathDatabase(TStdDb& templateDb) {
    auto* db = new TStdDb(templateDb.GetDBFile(), templateDb.GetDBPathTyp(), templateDb.GetDbTyp(),
                          templateDb.GetIndexCount(), templateDb.GetMaxIndexSize());
    db->SetDbRecLen(templateDb.GetDbRecLen());
    return db;
}

void SetUserFelderCopyPaths(const std::string& sourcePath, const std::string& targetPath) {
    SetCopyPathDatabases(Template(CopyPathTemplates.UserFelder), gDbUserFelder, gDbUserFelderDst, sourcePath, targetPath);
}

void SetYOfficeCopyPaths(const std::string& sourcePath, const std::string& targetPath) {
    SetCopyPathDatabases(Template(CopyPathTemplates.YOffice), gDbYOfficeSrc, gDbYOfficeDst, sourcePath, targetPath);
}

void SetBmCopyPaths(const std::string& sourcePath, const std::string& targetPath) {
    SetCopyPathDatabases(Template(CopyPathTemplates.Bm), gDbBmSrc, gDbBmDst, sourcePath, targetPath);
}
