/*
 * Wraps one file descriptor as a stream: the constructor opens it or raises, the destructor closes
 * it, and the reads, writes and seeks in between share the descriptor's single position. Transfers
 * loop, since the system may move fewer bytes than asked.
 */
#include "foundation/FileStream.h"

#include "platform/delphi_format.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

TFileStream::TFileStream(const std::string& fileName, FileAccess access, FileShare share, FileDisposition disposition)
    : FFileName(fileName) {
    DWORD error = 0;
    FHandle = OpenSharedFile(fileName, access, share, disposition, error);
    if (FHandle < 0)
        throw EFOpenError(Format("Cannot open file \"%s\". %s", {fileName, SysErrorMessage(error)}), error);
}

TFileStream::~TFileStream() {
    if (FHandle >= 0) close(FHandle);
}

int64_t TFileStream::Size() const {
    struct stat st {};
    return fstat(FHandle, &st) == 0 ? st.st_size : 0;
}

int64_t TFileStream::Position() const { return lseek(FHandle, 0, SEEK_CUR); }

int64_t TFileStream::Seek(int64_t offset, int origin) { return lseek(FHandle, offset, origin); }

void TFileStream::WriteBuffer(const void* data, size_t count) {
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = write(FHandle, p, count);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, otherwise the loop could spin without progress; bytes
        // already written stay in the file.
        if (n <= 0) throw EWriteError("Stream write error");
        p += n;
        count -= static_cast<size_t>(n);
    }
}

size_t TFileStream::Read(void* data, size_t count) {
    char* p = static_cast<char*>(data);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = read(FHandle, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EReadError("Stream read error");
        // End of file: the caller gets a short count, 0 when nothing was left.
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}
