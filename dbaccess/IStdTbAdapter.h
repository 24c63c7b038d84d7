#pragma once
// One table wrapped for a host: the adapter hands out the table's modifying and locking faces
// (StdTbModifying, StdTbLocking of the implementation). An owning adapter frees its table.

#include "dbaccess/IStdTB.h"

#include <memory>

inline constexpr TGUID IID_IStdTbAdapter{0xCA4D9C43, 0xC66E, 0x4F65, {0x91, 0x07, 0x89, 0x80, 0x04, 0x59, 0xB0, 0x39}};

class IStdTbAdapter : public virtual IInterface {
public:
    virtual std::shared_ptr<IStdTB> GetTB() = 0;
    virtual void SetTB(const std::shared_ptr<IStdTB>& value) = 0;
    virtual bool GetIsOwner() = 0;
    virtual void SetIsOwner(bool value) = 0;
};
