#pragma once
// A view of a database's version record (table letter 'V'): its data after the header is a
// t_VersionInfo.

#include "dbaccess/IRcrdHeader.h"
#include "dbkernel/YTypen.h"

#include <memory>

inline constexpr TGUID IID_IRcrdVersion{0xC862EFEC, 0x8EFE, 0x4145, {0x9C, 0xCC, 0x2C, 0x4E, 0x29, 0x61, 0x38, 0x2D}};

using pVersionInfo = t_VersionInfo*;

class IRcrdVersion : public virtual IInterface {
public:
    virtual void SetHeader(const std::shared_ptr<IRcrdHeader>& value) = 0;
    virtual void SetInfo(const t_VersionInfo* value) = 0;  // copies the 12 bytes behind the header
    virtual std::shared_ptr<IRcrdHeader> GetHeader() = 0;
    virtual pVersionInfo GetInfo() = 0;  // null without a header
};
