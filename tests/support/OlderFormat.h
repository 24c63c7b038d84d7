#pragma once
// A database in the format of older writers, made from one of the current format: tests of what
// the access layer and the maintenance do with data files whose records carry the 5-byte core
// header (signature code 4343).

#include "dbaccess/RcrdHeader.h"
#include "dbkernel/DataFileFormat.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

inline constexpr int kOlderFormat = 4343;

// The current-format data file `dataFile` rewritten in the older format: its signature, and every
// live record in the 5-byte core layout, the info row (the file's first record) as the version
// record holding `version`; free blocks are left out, so the key file no longer fits it.
inline void RewriteInOlderFormat(const std::string& dataFile, int32_t version) {
    std::vector<uint8_t> current;
    {
        std::ifstream in(dataFile, std::ios::binary);
        current.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto signature = datafile::OldSignatureBlock(kOlderFormat);
    std::vector<uint8_t> older(signature->begin(), signature->end());
    for (size_t pos = datafile::kHeaderSize; pos + 4 <= current.size();) {
        int32_t length = 0;
        std::memcpy(&length, &current[pos], 4);
        if (length == 0) break;
        const size_t size = static_cast<size_t>(length < 0 ? -int64_t{length} : length);
        if (length >= kFullHeaderLen && pos + size <= current.size()) {
            const auto record = current.begin() + static_cast<std::ptrdiff_t>(pos);
            const int32_t core = length - (kFullHeaderLen - kCoreHeaderLen);
            const size_t at = older.size();
            older.insert(older.end(), record, record + kCoreHeaderLen);
            older.insert(older.end(), record + kFullHeaderLen, record + length);
            std::memcpy(&older[at], &core, 4);
            if (at == static_cast<size_t>(datafile::kOldVersionRecLenOffset))
                std::memcpy(&older[datafile::kOldVersionOffset], &version, 4);
        }
        pos += size;
    }
    std::ofstream(dataFile, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(older.data()), static_cast<std::streamsize>(older.size()));
}

}  // namespace testsupport
