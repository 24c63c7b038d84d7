#pragma once
// The keys of one client-data copy: the record's key text in the source folder and its new key
// text in the target folder.

#include "foundation/c_VxNimClasses.h"
#include "platform/guid.h"

#include <string>

inline constexpr TGUID IID_IClientDataCopyParam{0x1EF6BF41, 0x3BE0, 0x4DFE, {0xAA, 0xF2, 0xAA, 0x24, 0xA6, 0x45, 0xA2, 0x1A}};

class IClientDataCopyParam : public virtual IInterface {
public:
    virtual void SetSourceKey(const std::string& value) = 0;
    virtual void SetTargetKey(const std::string& value) = 0;
    virtual std::string GetSourceKey() = 0;
    virtual std::string GetTargetKey() = 0;
};
