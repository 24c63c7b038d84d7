/*
 * Carries a kernel failure as an exception: operation, status code, database handle and table
 * letter, with the texts for the first three looked up only when asked for. The concurrency
 * exception adds who changed the record and when, and both kinds copy themselves through a virtual
 * Assign.
 */
#include "dbkernel/DbKernelException.h"

#include "dbkernel/DbHandleTable.h"
#include "dbkernel/DbStatus.h"

#include <utility>

const char* DatabaseOperationName(TDKDatabaseOperation op) {
    static constexpr const char* kNames[] = {"none", "Insert", "Update", "Delete", "Read", "KeyMatch"};
    // The enum is unsigned, so one upper bound is enough: a value of 6 or more yields "none"
    // instead of reading past the table.
    return op <= doKeyMatch ? kNames[op] : kNames[doNone];
}

EDbKernelException::EDbKernelException(std::string message, TDKDatabaseOperation operation, int errorCode)
    : Exception(std::move(message)), FDbOperation(operation), FErrorCode(errorCode) {}

std::string EDbKernelException::DbFile() const {
    // A new exception has handle 0, so this is the answer until SetDbHandle is called.
    if (FDbHandle < 1 || FDbHandle > DK_MAX_HANDLES) return "Invalid DbHandle";
    return DbHandleName(FDbHandle);
}

void EDbKernelException::Assign(const EDbKernelException* source) {
    if (!source) return;
    HelpContext = source->HelpContext;
    SetMessage(source->Message());
    FDbHandle = source->FDbHandle;
    FDbOperation = source->FDbOperation;
    FErrorCode = source->FErrorCode;
    FTableType = source->FTableType;
}

std::string EDbKernelException::ErrorCodeAsString() const {
    return std::to_string(FErrorCode) + " (" + TDBErrorTranslate().GetErrorString(FErrorCode) + ")";
}

EDbKernelConcurrencyException::EDbKernelConcurrencyException(std::string message, TDKDatabaseOperation operation,
                                                             int dbHandle, TDateTime modified,
                                                             std::string modifiedById, bool recordIsDeleted)
    : EDbKernelException(std::move(message), operation, DK_CONCURRENT_CHANGE),
      FModifiedDateTime(modified),
      FModifiedById(std::move(modifiedById)),
      FRecordIsDeleted(recordIsDeleted) {
    // The base constructor takes no handle, so it is set here.
    SetDbHandle(dbHandle);
}

void EDbKernelConcurrencyException::Assign(const EDbKernelException* source) {
    EDbKernelException::Assign(source);
    // The cast gives null for a null or plain kernel exception; the three concurrency fields then
    // keep their earlier values.
    if (auto* c = dynamic_cast<const EDbKernelConcurrencyException*>(source)) {
        FModifiedDateTime = c->FModifiedDateTime;
        FModifiedById = c->FModifiedById;
        FRecordIsDeleted = c->FRecordIsDeleted;
    }
}

// Returned by value so that the caller can add the handle before throwing, as RaiseRead does.
EDbKernelException CreateDbKernelException(int ErrorCode, TDKDatabaseOperation Operation) {
    return EDbKernelException(DatabaseOperationName(Operation), Operation, ErrorCode);
}
