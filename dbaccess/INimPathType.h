#pragma once
// A path kind: one letter naming a configured folder of the installation, from which a database
// without an explicit folder takes its folder.

#include "foundation/c_VxNimClasses.h"
#include "platform/guid.h"

#include <memory>
#include <string>

inline constexpr TGUID IID_INimPathType{0xF4ADC225, 0xB650, 0x456D, {0x9F, 0x3B, 0xE1, 0x32, 0xA3, 0xA0, 0x49, 0x04}};

class INimPathType : public virtual IInterface {
public:
    virtual char GetKey() = 0;
    virtual std::string GetPath() = 0;        // read anew on every call
    virtual std::string GetPathSource() = 0;
    virtual void Assign(const std::shared_ptr<INimPathType>& source) = 0;
};
