#pragma once
// A file opened with Windows sharing modes and read and written as a stream at its position.

#include "platform/exception.h"
#include "platform/shared_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

// "Cannot open file "<name>". <system text>"
class EFOpenError : public Exception {
public:
    EFOpenError(const std::string& message, DWORD code) : Exception(message), Code(code) {}
    DWORD Code;
};
// "Stream write error" and "Stream read error"
class EWriteError : public Exception {
public:
    using Exception::Exception;
};
class EReadError : public Exception {
public:
    using Exception::Exception;
};

class TFileStream {
public:
    // Raises EFOpenError when the file cannot be opened as asked.
    TFileStream(const std::string& fileName, FileAccess access, FileShare share, FileDisposition disposition);
    virtual ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int Handle() const { return FHandle; }
    const std::string& FileName() const { return FFileName; }
    int64_t Size() const;
    int64_t Position() const;
    // origin: SEEK_SET, SEEK_CUR or SEEK_END; the new position.
    int64_t Seek(int64_t offset, int origin);
    // Writes all of it at the position or raises EWriteError.
    void WriteBuffer(const void* data, size_t count);
    // Reads up to `count` bytes; the number read.
    size_t Read(void* data, size_t count);

    // The stream takes its own locks (the control file's): byte-range locking of others leaves it
    // alone.
    virtual bool LocksItself() const { return false; }

private:
    int FHandle = -1;
    std::string FFileName;
};
