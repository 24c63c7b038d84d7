#pragma once
// The value of one index of a table: the key text of its index letter, read and written as a
// whole, with typed fields that the implementing index class adds.

#include "foundation/c_VxNimClasses.h"
#include "platform/guid.h"

#include <memory>
#include <string>

inline constexpr TGUID IID_ITbIndex{0xA69B2536, 0x1EE5, 0x45AF, {0xB4, 0x40, 0xE0, 0x1F, 0x41, 0x8A, 0xB5, 0xAE}};

class ITbIndex : public virtual IInterface {
public:
    virtual std::string GetRawRecord() = 0;  // the key text
    virtual void SetRawRecord(const std::string& value) = 0;
    virtual int GetRawLength() = 0;          // the key width
    virtual char GetToken() = 0;             // the index letter
    virtual std::shared_ptr<ITbIndex> Clone() = 0;
};
