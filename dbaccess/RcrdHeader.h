#pragma once
// Header views over raw record buffers and the view of a database's version record.
//
//   offset size field          core header (< 4344)   full header (>= 4344)
//   0      4    RecLen         yes                    yes
//   4      1    RecTyp         yes                    yes
//   5      2    Size (48)      -                      yes
//   7      2    Version        -                      yes
//   9      8    LastModified   -                      yes
//   17     8    CreationDate   -                      yes
//   25     23   ModifiedById   -                      yes, zero-terminated
// The record's data starts at 5 or 48.

#include "dbaccess/IRcrdHeader.h"
#include "dbaccess/IRcrdVersion.h"

#include <memory>

// The first data-file format whose records carry the 48-byte header.
inline constexpr int kFirstFullHeaderVersion = 4344;
inline constexpr int kCoreHeaderLen = 5;
inline constexpr int kFullHeaderLen = 48;

// The view of core headers: the fields beyond RecLen and RecTyp read as empty and ignore writes.
class TRcrdHeader : public IRcrdHeader {
public:
    explicit TRcrdHeader(void* buffer) { SetBuffer(buffer); }

    virtual int HeaderLen() { return kCoreHeaderLen; }
    virtual void SetBuffer(void* buffer) { FBuffer = static_cast<uint8_t*>(buffer); }

    void SetRecLen(int32_t value) override;
    void SetRecTyp(char value) override;
    void SetCreationDate(TDateTime) override {}
    void SetLastModified(TDateTime) override {}
    void SetModifiedById(const std::string&) override {}
    void SetVersion(uint16_t) override {}
    uint8_t* GetHeader() override { return FBuffer; }
    int32_t GetRecLen() override;
    char GetRecTyp() override;
    int GetHeaderLen() override { return HeaderLen(); }
    uint8_t* GetData() override { return FBuffer + HeaderLen(); }
    TDateTime GetCreationDate() override { return 0; }
    TDateTime GetLastModified() override { return 0; }
    std::string GetModifiedById() override { return {}; }
    uint16_t GetVersion() override { return 0; }

protected:
    TRcrdHeader() = default;
    uint8_t* FBuffer = nullptr;  // not owned
};

using TRcrdHeader2010 = TRcrdHeader;

// The view of the 48-byte header; making it writes 48 into the header's size field.
class TDbEntityHeader2600 : public TRcrdHeader {
public:
    explicit TDbEntityHeader2600(void* buffer) { SetBuffer(buffer); }

    int HeaderLen() override { return kFullHeaderLen; }
    void SetBuffer(void* buffer) override;

    void SetCreationDate(TDateTime value) override;
    void SetLastModified(TDateTime value) override;
    void SetModifiedById(const std::string& userId) override;
    void SetVersion(uint16_t value) override;
    TDateTime GetCreationDate() override;
    TDateTime GetLastModified() override;
    std::string GetModifiedById() override;
    uint16_t GetVersion() override;
};

struct CoCreateRcrdHeader {
    // The core-header view below format 4344, else the full-header view. Callers pass the file's
    // header version, or 4345 for a buffer known to carry the 48-byte header.
    static std::shared_ptr<IRcrdHeader> Create(void* buffer, int dbHeaderVersion);
};

class TRcrdVersion : public IRcrdVersion {
public:
    void SetHeader(const std::shared_ptr<IRcrdHeader>& value) override { FHeader = value; }
    void SetInfo(const t_VersionInfo* value) override;
    std::shared_ptr<IRcrdHeader> GetHeader() override { return FHeader; }
    pVersionInfo GetInfo() override;

private:
    std::shared_ptr<IRcrdHeader> FHeader;
};

struct CoCreateRcrdVersion {
    static std::shared_ptr<IRcrdVersion> Create(void* buffer, int dbHeaderVersion);
};
