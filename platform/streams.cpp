/*
 * Implements the shared stream helpers and two concrete streams, one over a growing byte string
 * and one over a file descriptor. Size, ReadBuffer and WriteBuffer rest on the virtual Seek, Read
 * and Write alone, so they serve both. The memory stream keeps its own position, while the file
 * stream relies on the kernel's offset of its descriptor. Read and Write report a short count; the
 * Buffer forms turn it into an exception.
 */
#include "platform/streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

// Found by seeking to the end and back, so the position moves for a moment and the stream must not
// be used from another thread meanwhile.
int64_t TStream::Size() {
    const int64_t position = Position();
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
    // When this raises, the bytes that did arrive are already in the buffer and the position has
    // moved past them.
    if (count > 0 && Read(buffer, count) != count) throw EReadError(kStreamReadError);
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count > 0 && Write(buffer, count) != count) throw EWriteError(kStreamWriteError);
}

// --- TMemoryStream ---------------------------------------------------------------------------------

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    const int64_t size = static_cast<int64_t>(FData.size());
    if (count <= 0 || FPosition >= size) return 0;
    // With 10 bytes stored and the position at 7, a request for 5 moves 3.
    const int64_t n = std::min(count, size - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    const size_t end = static_cast<size_t>(FPosition + count);
    // Must come before the copy, as it makes the room. With 4 bytes stored and the position at 6,
    // writing 2 resizes to 8 and leaves bytes 4 and 5 zero.
    if (end > FData.size()) FData.resize(end);
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0
                         : origin == TSeekOrigin::soCurrent ? FPosition
                                                            : static_cast<int64_t>(FData.size());
    // A target before the start is held at 0: -5 from position 3 gives 0.
    FPosition = std::max<int64_t>(0, base + offset);
    return FPosition;
}

void TMemoryStream::SetSize(int64_t size) {
    FData.resize(static_cast<size_t>(std::max<int64_t>(0, size)));
    FPosition = std::min(FPosition, static_cast<int64_t>(FData.size()));
}

// --- TFileStream -------------------------------------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, FileAccess access, FileShare share,
                         FileDisposition disposition)
    : FFileName(fileName) {
    DWORD error = 0;
    FHandle = OpenSharedFile(fileName, access, share, disposition, error);
    if (FHandle >= 0) return;
    if (disposition == FileDisposition::OpenExisting)
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + SysErrorMessage(error), error);
    throw EFCreateError("Cannot create file \"" + fileName + "\". " + SysErrorMessage(error), error);
}

TFileStream::~TFileStream() {
    if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        ssize_t n = ::read(FHandle, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
        // A signal may interrupt the call before any byte moved; that is no failure, so the call
        // is repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        ssize_t n = ::write(FHandle, static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                            : SEEK_END;
    return ::lseek(FHandle, offset, whence);
}

void TFileStream::SetSize(int64_t size) {
    if (::ftruncate(FHandle, size) != 0) throw EWriteError(kStreamWriteError);
    // ftruncate leaves the descriptor's offset alone; without this step the next write after a cut
    // would leave a gap of zeros.
    if (Position() > size) Seek(size, TSeekOrigin::soBeginning);
}
