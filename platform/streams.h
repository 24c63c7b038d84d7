#pragma once
// Byte streams as the VCL has them: an abstract stream with a position, a stream in memory and a
// stream over an open file. Positions and sizes are 64-bit; Read and Write move the position by the
// bytes they moved; ReadBuffer and WriteBuffer move all or raise.

#include "platform/exception.h"
#include "platform/shared_file.h"

#include <cstdint>
#include <string>
#include <string_view>

class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
// Opening or creating a file failed; `Code` is the Windows error code.
class EFOpenError : public EStreamError {
public:
    EFOpenError(const std::string& message, DWORD code) : EStreamError(message), Code(code) {}
    DWORD Code;
};
class EFCreateError : public EFOpenError {
public:
    using EFOpenError::EFOpenError;
};

inline constexpr const char* kStreamReadError = "Stream read error";
inline constexpr const char* kStreamWriteError = "Stream write error";

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;
    // Up to `count` bytes from the position; the number moved (0 at the end or for count <= 0).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // The new position. A position past the end is allowed; a write there fills the gap with zeros.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    // Cuts or extends the stream; the position stays unless it lay beyond the new end.
    virtual void SetSize(int64_t size) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
    int64_t Size();
    // EReadError kStreamReadError / EWriteError kStreamWriteError unless all `count` bytes moved.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
};

class TMemoryStream : public TStream {
public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;

    const char* Memory() const { return FData.data(); }
    std::string_view View() const { return FData; }

private:
    std::string FData;
    int64_t FPosition = 0;
};

// A stream over a file opened with sharing modes (platform/shared_file.h); closed with the object.
class TFileStream : public TStream {
public:
    // Opens `fileName`; CreateAlways and CreateNew create it. Raises EFOpenError
    // "Cannot open file "<name>". <system text>" or, for the create forms, EFCreateError
    // "Cannot create file "<name>". <system text>".
    TFileStream(const std::string& fileName, FileAccess access, FileShare share,
                FileDisposition disposition = FileDisposition::OpenExisting);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;

    int Handle() const { return FHandle; }
    const std::string& FileName() const { return FFileName; }

    // The stream takes its own locks (the control file's): byte-range locking of others leaves it
    // alone.
    virtual bool LocksItself() const { return false; }

private:
    std::string FFileName;
    int FHandle = -1;
};
