#pragma once
// A record object: one raw record buffer (a stored record of a table, or a part of one such as an
// amount) handed out as an interface. Typed views per record type derive from it; a caller asks a
// record object for its view by a dynamic cast to the view's interface.

#include "foundation/c_VxNimClasses.h"
#include "platform/guid.h"

#include <cstdint>
#include <memory>

inline constexpr TGUID IID_INimRecord{0x1BE434AD, 0x5B53, 0x4656, {0xBB, 0x40, 0xEA, 0xF5, 0x10, 0xBC, 0x45, 0xBE}};

class INimRecord : public virtual IInterface {
public:
    virtual void* GetRecordPointer() = 0;  // null without a buffer
    virtual int32_t GetRecordSize() = 0;   // the size given at construction
    virtual bool IsEqual(const void* p1) = 0;
    virtual bool IsEqual(const std::shared_ptr<INimRecord>& data) = 0;
    virtual bool Initialize() = 0;
    virtual void Assign(const std::shared_ptr<INimRecord>& value) = 0;
};
