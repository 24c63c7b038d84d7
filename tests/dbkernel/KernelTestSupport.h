#pragma once
// Shared fixture pieces of the kernel tests: a temporary data folder, records of any length with
// a recognisable body, and keys "<table><index><11-digit id>".

#include "dbkernel/BlockNodeCache.h"
#include "dbkernel/DbKernel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace kt {

inline constexpr uint8_t kKeyLen = 40;

class TempFolder {
public:
    // Made below `root` (the temporary folder by default).
    explicit TempFolder(const std::string& root = std::filesystem::temp_directory_path().string()) {
        std::string pattern = (std::filesystem::path(root) / "dbkernel-XXXXXX").string();
        Path = mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(Path); }
    std::string Base(const std::string& name) const { return Path + "/" + name; }
    std::string Path;
};

// Kernel in its start state with the block cache installed; closes what a test left open.
class KernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallBlockNodeCache();
        InitDbKernel();
        iDK_ConcurrencyDetectionOff();
        iDK_SetCreateDate(-1, 0);
    }
    void TearDown() override {
        for (int h = 1; h <= DK_MAX_HANDLES; ++h)
            if (DbSlot(h)) iDK_DbClose(h);
        InitDbKernel();
    }
    TempFolder Dir;
};

// A record of `len` bytes: header (table letter, size 48, version 1, user id), an Int32 id at 48
// and the rest filled from `value`.
inline std::vector<uint8_t> MakeRecord(char table, int32_t id, const std::string& value, int32_t len,
                                       const char* user = "0000002A") {
    std::vector<uint8_t> rec(len, 0);
    TDbRecordHeader h{};
    h.RecLen = len;
    h.RecTyp = table;
    h.Size = sizeof(TDbRecordHeader);
    h.Version = 1;
    std::memcpy(h.ModifiedById, user, strnlen(user, sizeof h.ModifiedById - 1));
    std::memcpy(rec.data(), &h, sizeof h);
    if (len >= 52) std::memcpy(rec.data() + 48, &id, 4);
    for (int32_t i = 52; i < len; ++i) rec[i] = value.empty() ? 0 : value[(i - 52) % value.size()];
    return rec;
}

inline TDbRecordHeader& HeaderOf(std::vector<uint8_t>& rec) { return *reinterpret_cast<TDbRecordHeader*>(rec.data()); }

inline int32_t IdOf(const std::vector<uint8_t>& rec) {
    int32_t id;
    std::memcpy(&id, rec.data() + 48, 4);
    return id;
}

// "<table><index><id as 11 digits>" padded with #4 to 91 bytes.
inline std::string Key(char table, char index, int64_t id) {
    std::string k(kKeyTextSize, KeyFiller);
    char digits[24];
    std::snprintf(digits, sizeof digits, "%011lld", static_cast<long long>(id));
    k[0] = table;
    k[1] = index;
    std::memcpy(k.data() + 2, digits, 11);
    return k;
}

// A search key: `prefix` followed by #4.
inline std::string Prefix(const std::string& prefix) {
    std::string k(kKeyTextSize, KeyFiller);
    std::memcpy(k.data(), prefix.data(), prefix.size());
    return k;
}

// Reads the whole record at pos.
inline std::vector<uint8_t> ReadRecord(TDKDbHandle h, int32_t pos, int32_t maxLen = 65536) {
    std::vector<uint8_t> buf(maxLen);
    int32_t len = maxLen;
    DK_RecordRead(h, buf.data(), pos, len, true);
    buf.resize(len);
    return buf;
}

// An older data-file header: the signature text, then the version record at 80.
inline std::vector<uint8_t> OldHeader(std::string_view signature, int32_t version, double date) {
    std::vector<uint8_t> bytes(97, 0);
    std::memcpy(bytes.data(), signature.data(), signature.size());
    const int32_t len = 17;
    std::memcpy(bytes.data() + 80, &len, 4);
    bytes[84] = 'V';
    std::memcpy(bytes.data() + 85, &version, 4);
    std::memcpy(bytes.data() + 89, &date, 8);
    return bytes;
}

inline std::vector<uint8_t> FileBytes(const std::string& path) {
    std::vector<uint8_t> bytes(std::filesystem::file_size(path));
    FILE* f = std::fopen(path.c_str(), "rb");
    size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    bytes.resize(n);
    return bytes;
}

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace kt
