#pragma once
// A database kind: its letter (the last character of the file extension), its TNimDBFileTyp, its
// technical name and a German description. The target kind of every foreign-key check.

#include "dbkernel/YTypen.h"
#include "foundation/c_VxNimClasses.h"
#include "platform/guid.h"

#include <string>

inline constexpr TGUID IID_INimDBType{0xA08DD370, 0xA4DF, 0x4012, {0x9D, 0xF2, 0xD5, 0x7E, 0x64, 0xEC, 0xD9, 0x0F}};

class INimDBType : public virtual IInterface {
public:
    virtual char GetKey() = 0;
    virtual std::string GetDBName() = 0;
    virtual std::string GetDBExtentionBase() = 0;
    virtual TNimDBFileTyp GetDBFileTyp() = 0;
    virtual std::string GetDBDescription() = 0;  // UTF-8
};
