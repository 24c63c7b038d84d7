#pragma once
// A table kind: a table letter within a database kind, named by the table class the host registered
// for the pair. It carries the interface identity of INimDBType.

#include "foundation/c_VxNimClasses.h"
#include "platform/guid.h"

#include <string>

inline constexpr TGUID IID_INimTBType{0xA08DD370, 0xA4DF, 0x4012, {0x9D, 0xF2, 0xD5, 0x7E, 0x64, 0xEC, 0xD9, 0x0F}};

class INimTBType : public virtual IInterface {
public:
    virtual char GetKey() = 0;                // the table letter
    virtual std::string GetTBName() = 0;      // class name of the registered table class; "" when none
    virtual std::string GetDescription() = 0;  // always ""
};
