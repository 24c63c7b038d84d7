#pragma once
// File calls that only fail when they really failed. On network and user-space file systems a
// signal can interrupt a call (EINTR) or let a read or write move fewer bytes than asked: the
// call is made again, and a short transfer goes on behind the bytes it moved, at the right offset.

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <string>

// Makes `call` again while it answers -1 with errno EINTR; its last answer (errno kept).
template <class Call>
auto RepeatInterrupted(Call&& call) {
    for (;;) {
        auto r = call();
        if (r != -1 || errno != EINTR) return r;
    }
}

// Reads up to count bytes at pos: the bytes read, fewer only at the end of the file or when a call
// failed after some came; -1 when a call failed before any came (errno set).
int64_t ReadWholeAt(int fd, void* buffer, int64_t count, int64_t pos);
// As ReadWholeAt, but done once at least `least` bytes came: a read that takes what the file holds
// beyond the bytes needed makes no further call for the rest, nor at the end of the file.
int64_t ReadLeastAt(int fd, void* buffer, int64_t least, int64_t count, int64_t pos);
// Writes count bytes at pos: the bytes written, fewer only when a call failed or wrote nothing
// (errno set where the call set it).
int64_t WriteWholeAt(int fd, const void* buffer, int64_t count, int64_t pos);

// Removes the name `path` (unlink): 0 or the errno of the failure.
int RemoveName(const std::string& path);
// Renames `from` to `to` (rename, over a file of that name): 0 or the errno of the failure.
int RenameName(const std::string& from, const std::string& to);
