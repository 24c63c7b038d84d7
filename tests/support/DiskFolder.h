#pragma once
// A folder on a disk for tests whose injected fault needs a flush to reach a device: on a file
// system in memory (tmpfs, ramfs) the kernel makes no fsync, so a failing fsync never comes.

#include "platform/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace test_support {

// Whether `folder` exists and lies on a file system in memory.
inline bool FolderInMemory(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool inMemory = InMemoryFileSystem(fd);
    ::close(fd);
    return inMemory;
}

// The folder below which such a test makes its own temporary folder: the temporary folder when it
// lies on a disk, else /var/tmp when that does; empty when neither does (the test then says so and
// skips).
inline std::string DiskTestRoot() {
    std::error_code ec;
    for (const std::string& candidate : {std::filesystem::temp_directory_path(ec).string(), std::string("/var/tmp")})
        if (!candidate.empty() && std::filesystem::is_directory(candidate, ec) && !FolderInMemory(candidate))
            return candidate;
    return {};
}

}  // namespace test_support
