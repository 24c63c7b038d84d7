#pragma once
// A table named without opening it: a database letter and a table letter. Two blanks name no
// table.

#include "foundation/c_VxNimClasses.h"
#include "platform/guid.h"

inline constexpr TGUID IID_ITableIdent{0x91910701, 0x09E5, 0x42A5, {0xA9, 0x9A, 0x0E, 0xAF, 0x65, 0xED, 0x7D, 0xB7}};

class ITableIdent : public virtual IInterface {
public:
    virtual void SetDbKz(char value) = 0;
    virtual char GetDbKz() = 0;
    virtual void SetTbKz(char value) = 0;
    virtual char GetTbKz() = 0;
    // Both letters together, with the two redirections of moved tables applied.
    virtual void SetProperties(char dbKz, char tbKz) = 0;
};
