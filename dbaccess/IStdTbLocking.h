#pragma once
// The record-locking face of a table for a host that holds records as record objects.

#include "foundation/c_VxNimClasses.h"
#include "platform/guid.h"

#include <string>

inline constexpr TGUID IID_IStdTbLocking{0xED4F283A, 0xCFD0, 0x4B05, {0x91, 0xB6, 0x18, 0xFD, 0x83, 0xE6, 0x33, 0x14}};

class IStdTbLocking : public virtual IInterface {
public:
    virtual int LockRec(const std::string& key) = 0;
    virtual int UnLockRec(const std::string& key) = 0;
};
