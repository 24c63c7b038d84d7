#pragma once
// File helpers of the utility unit: deleting a file nobody holds, a file's size, its version.

#include "foundation/NimVersion.h"

#include <cstdint>
#include <string>

// True without deleting when the name is empty or another handle holds the file; else whether the
// delete succeeded.
bool DeleteFileIfUnused(const std::string& fileName);
// The size from the directory entry; 0 for a missing file.
int64_t GetFileSizeByName(const std::string& fileName);
// `version` zeroed, then filled from the fixed part of the file's version resource (major and minor
// from the high and low word of the most significant half, release and build from the least
// significant half). True when the version resource could be read.
bool ReadFileVersion(TNimVersion& version, const std::string& fileName);
