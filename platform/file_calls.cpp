/*
 * Repeats positioned reads and writes until enough bytes have moved, and turns unlink and rename
 * into errno results. The descriptor's own file offset is neither used nor moved.
 */
#include "platform/file_calls.h"

#include <unistd.h>

#include <algorithm>

int64_t ReadWholeAt(int fd, void* buffer, int64_t count, int64_t pos) {
    return ReadLeastAt(fd, buffer, count, count, pos);
}

// With least 100 and count 4096, a first read of 60 bytes leads to a second asking for 4036 at pos
// + 60; if that brings 50, the loop ends with 110.
int64_t ReadLeastAt(int fd, void* buffer, int64_t least, int64_t count, int64_t pos) {
    char* out = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < std::min(least, count)) {
        const ssize_t n =
            RepeatInterrupted([&] { return ::pread(fd, out + done, static_cast<size_t>(count - done), pos + done); });
        if (n < 0) return done ? done : -1;
        if (n == 0) break;  // the end of the file
        done += n;
    }
    return done;
}

int64_t WriteWholeAt(int fd, const void* buffer, int64_t count, int64_t pos) {
    const char* in = static_cast<const char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n =
            RepeatInterrupted([&] { return ::pwrite(fd, in + done, static_cast<size_t>(count - done), pos + done); });
        // A write that moves nothing must end the loop, or it would spin forever.
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int RemoveName(const std::string& path) {
    return RepeatInterrupted([&] { return ::unlink(path.c_str()); }) == 0 ? 0 : errno;
}

int RenameName(const std::string& from, const std::string& to) {
    return RepeatInterrupted([&] { return ::rename(from.c_str(), to.c_str()); }) == 0 ? 0 : errno;
}
