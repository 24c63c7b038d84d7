#pragma once
// A view of the header at the start of a stored record buffer, whichever of the two header forms
// the buffer's file carries (5-byte core header below data-file format 4344, 48-byte header from
// then on). The view does not own the buffer and must not outlive it.

#include "foundation/c_VxNimClasses.h"
#include "platform/date_time.h"
#include "platform/guid.h"

#include <cstdint>
#include <string>

inline constexpr TGUID IID_IRcrdHeader{0xAA2E9A44, 0xDB5B, 0x4141, {0x9B, 0x03, 0xBC, 0x88, 0xCF, 0xD4, 0xA1, 0x8E}};

class IRcrdHeader : public virtual IInterface {
public:
    virtual void SetRecLen(int32_t value) = 0;
    virtual void SetRecTyp(char value) = 0;
    virtual void SetCreationDate(TDateTime value) = 0;
    virtual void SetLastModified(TDateTime value) = 0;
    // Stored in Windows-1252 only when shorter than the 23-byte field (with its terminating zero).
    virtual void SetModifiedById(const std::string& userId) = 0;
    virtual void SetVersion(uint16_t value) = 0;
    virtual uint8_t* GetHeader() = 0;  // the record start
    virtual int32_t GetRecLen() = 0;
    virtual char GetRecTyp() = 0;
    virtual int GetHeaderLen() = 0;
    virtual uint8_t* GetData() = 0;    // the record start plus the header length
    virtual TDateTime GetCreationDate() = 0;
    virtual TDateTime GetLastModified() = 0;
    virtual std::string GetModifiedById() = 0;
    virtual uint16_t GetVersion() = 0;
};
