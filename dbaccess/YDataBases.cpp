/*
 * Keeps the copy-path database pairs of three purposes, and releases a locker's database. Each
 * setter asks for its template at the time of the call and passes it with its own two globals to
 * SetCopyPathDatabases, which may exchange, free or replace them. A pointer read from a global
 * earlier may therefore be stale after its setter has run.
 */
#include "dbaccess/YDataBases.h"

#include "dbaccess/std_db.h"

#include "platform/paths.h"
#include "platform/text_case.h"

int TDatabaseLocker::ReleaseLocks() {
    int status = 0;
    if (FDB && FLocked) {
        status = FDB->UnLockDb();
        FLocked = false;
    }
    // Dropped after the unlock, which needs it, and whatever that answered; a second call finds no
    // database and returns 0.
    FDB.reset();
    return status;
}

bool SameCopyPathFolder(std::string_view a, std::string_view b) {
    // AddPathDelimiter's texts compared without building them (each copy routine asks several
    // times): an empty folder stays empty, any other ends in exactly one added or kept delimiter.
    if (a.empty() || b.empty()) return a.empty() && b.empty();
    // Needs a non-empty path, and takes off one delimiter at most: a folder ending in two does not
    // equal the same folder ending in none.
    auto withoutLast = [](std::string_view path) {
        if (path.back() == PathDelim) path.remove_suffix(1);
        return path;
    };
    const std::string_view x = withoutLast(a), y = withoutLast(b);
    return x == y || SameTextAscii(x, y);  // the folders are mostly written alike
}

TCopyPathTemplates CopyPathTemplates;
TStdDb* gDbUserFelder = nullptr;
TStdDb* gDbUserFelderDst = nullptr;
TStdDb* gDbYOfficeSrc = nullptr;
TStdDb* gDbYOfficeDst = nullptr;
TStdDb* gDbBmSrc = nullptr;
TStdDb* gDbBmDst = nullptr;

namespace {
// Calling an empty std::function would throw, so it counts as no template.
TStdDb* Template(const std::function<TStdDb*()>& source) { return source ? source() : nullptr; }
}  // namespace

TStdDb* MakeCopyPathDatabase(TStdDb& templateDb) {
    auto* db = new TStdDb(templateDb.GetDBFile(), templateDb.GetDBPathTyp(), templateDb.GetDbTyp(),
                          templateDb.GetIndexCount(), templateDb.GetMaxIndexSize());
    // The constructor call above carries no record length, so it is set separately.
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
