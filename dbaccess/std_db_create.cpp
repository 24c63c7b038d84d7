// The database a folder does not hold yet, made whole beside its place and put there.

#include "dbaccess/std_db.h"

#include "dbaccess/DatabaseTypes.h"
#include "dbaccess/DbFileReplace.h"
#include "dbkernel/DbKernel.h"
#include "dbkernel/DbKernelException.h"
#include "dbkernel/DbStatus.h"
#include "foundation/FileVersion.h"
#include "platform/paths.h"

#include <sys/stat.h>

#include <string>
#include <utility>

namespace {

// The temporary database of a creation: closed, and its files removed unless they are kept (put in
// place, or waiting beside their commit marker), however the creation ends.
struct TNewTempDb {
    std::string Base;
    int Handle = -1;
    bool Keep = false;
    ~TNewTempDb() {
        if (Handle != -1) iDK_DbClose(Handle);
        if (Keep) return;
        DeleteFileIfUnused(Base + "0");
        DeleteFileIfUnused(Base + "1");
    }
};

}  // namespace

int TStdDb::CreateWholeDatabase(const std::string& base) {
    if (!GetDatabaseType(FDbTyp).Registered) return DK_UNKNOWN_DB_TYPE;
    std::string full = base;
    if (const int rc = BuildDatabaseFileName(FDbTyp, full); rc != 0) return rc;
    // A name that is there (a folder's too) is the database's: a create never replaces it.
    struct stat st {};
    if (::stat(ResolvePath(full + "0").c_str(), &st) == 0) return DK_DB_EXISTS;
    const std::string failed = "the database could not be created: ";
    RemoveTempDbLeftovers(full);  // of a creation, check or rebuild that was stopped
    TNewTempDb temp{TempDbBase(full)};
    const std::string shown = ExtractFileName(temp.Base);
    if (const int created = CreateDatabaseFileNamed(FDbTyp, temp.Handle, temp.Base); created != 0) {
        temp.Handle = -1;  // closed by the create
        temp.Keep = created == DK_DB_EXISTS;  // another process's temporary database
        NoteMaintenance(failed + (created == DK_DB_EXISTS ? "the temporary database " + shown + " is in use"
                                                          : DbCreateFailure(created)));
        return created == DK_DB_EXISTS ? DK_IO_ERROR : created;
    }
    int rc = 0;
    try {
        rc = WriteInfoRow(temp.Handle);
        if (rc == 0) rc = iDK_DbFlush(temp.Handle);
    } catch (const EDbKernelException& e) {
        rc = e.ErrorCode() != 0 ? e.ErrorCode() : DK_IO_ERROR;
    }
    const int closed = iDK_DbClose(std::exchange(temp.Handle, -1));
    if (rc == 0) rc = closed;
    if (rc != 0) {
        NoteMaintenance(failed + "its info row was not written to " + shown + ": " + std::to_string(rc) + " " +
                        TDBErrorTranslate().GetErrorString(rc));
        return rc;
    }
    switch (ReplaceDbFiles(temp.Base, full)) {
    case TReplaceResult::Replaced:
        temp.Keep = true;
        return 0;
    case TReplaceResult::Committed:
        // The new files wait beside the commit marker: the next open puts them in place.
        temp.Keep = true;
        NoteMaintenance("the new database " + shown + " could not be put in place whole; the next open finishes it");
        return DK_IO_ERROR;
    case TReplaceResult::InUse:
        NoteMaintenance(failed + "another process holds a file of its name");
        return DK_IO_ERROR;
    case TReplaceResult::Failed:
        break;
    }
    NoteMaintenance(failed + "the new database " + shown + " could not be flushed or committed");
    return DK_IO_ERROR;
}
