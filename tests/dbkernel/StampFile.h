#pragma once
// The writers' stamp of a database as the database layer keeps it, for kernel tests.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

// The writers' stamp as the database layer keeps it, in a file both processes share: a counter that
// every writer raises under the write lock.
struct StampFile {
    int Fd = -1;
    explicit StampFile(const std::string& path) : Fd(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644)) { Raise(); }
    ~StampFile() { close(Fd); }
    static bool Read(void* context, bool /*fresh*/, uint64_t& stamp) {
        return pread(static_cast<StampFile*>(context)->Fd, &stamp, sizeof stamp, 0) == sizeof stamp;
    }
    bool Raise() {
        uint64_t stamp = 0;
        if (!Read(this, true, stamp)) stamp = 0;  // a new file
        ++stamp;
        return pwrite(Fd, &stamp, sizeof stamp, 0) == sizeof stamp;
    }
};

