#pragma once
// The kernel's exceptions: failures that cannot be returned as a status code (record reads,
// the 2 GB limit of a data file) and a record changed or deleted by another user meanwhile.

#include "platform/date_time.h"
#include "platform/exception.h"

#include <string>

enum TDKDatabaseOperation : unsigned char { doNone, doInsert, doUpdate, doDelete, doRead, doKeyMatch };

// "none", "Insert", "Update", "Delete", "Read", "KeyMatch".
const char* DatabaseOperationName(TDKDatabaseOperation op);

class EDbKernelException : public Exception {
public:
    EDbKernelException(std::string message, TDKDatabaseOperation operation, int errorCode);

    int DbHandle() const { return FDbHandle; }
    void SetDbHandle(int value) { FDbHandle = value; }
    TDKDatabaseOperation DbOperation() const { return FDbOperation; }
    // The base name of the database of DbHandle; "Invalid DbHandle" outside 1..40, empty for a
    // free slot.
    std::string DbFile() const;
    int ErrorCode() const { return FErrorCode; }
    void SetErrorCode(int value) { FErrorCode = value; }
    char TableType() const { return FTableType; }
    void SetTableType(char value) { FTableType = value; }

    int HelpContext = 0;

    // Copies message, help context, handle, operation, code and table letter; nothing for null.
    virtual void Assign(const EDbKernelException* source);
    // "<code> (<text>)".
    std::string ErrorCodeAsString() const;

private:
    int FDbHandle = 0;
    TDKDatabaseOperation FDbOperation;
    char FTableType = 0;
    int FErrorCode;
};

// A record changed (or deleted) by another user since this process read it.
class EDbKernelConcurrencyException : public EDbKernelException {
public:
    EDbKernelConcurrencyException(std::string message, TDKDatabaseOperation operation, int dbHandle,
                                  TDateTime modified, std::string modifiedById, bool recordIsDeleted);

    TDateTime ModifiedDateTime() const { return FModifiedDateTime; }
    const std::string& ModifiedById() const { return FModifiedById; }
    bool RecordIsDeleted() const { return FRecordIsDeleted; }

    void Assign(const EDbKernelException* source) override;

private:
    TDateTime FModifiedDateTime;
    std::string FModifiedById;
    bool FRecordIsDeleted;
};

// An exception (not raised) whose message is the operation name, with handle 0.
EDbKernelException CreateDbKernelException(int ErrorCode, TDKDatabaseOperation Operation);
