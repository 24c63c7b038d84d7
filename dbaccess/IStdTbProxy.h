#pragma once
// One adapter per table for a host that deals with many tables; hands out their faces by table.

#include "dbaccess/IStdTbLocking.h"
#include "dbaccess/IStdTbModifying.h"

#include <memory>

inline constexpr TGUID IID_IStdTbProxy{0xEDED4B90, 0xADA0, 0x4A46, {0x8E, 0x2D, 0x62, 0xD2, 0xBA, 0x32, 0x93, 0x98}};

class IStdTbProxy : public virtual IInterface {
public:
    virtual std::shared_ptr<IStdTbModifying> ModifyingForTable(const std::shared_ptr<IStdTB>& table) = 0;
    virtual std::shared_ptr<IStdTbLocking> LockingForTable(const std::shared_ptr<IStdTB>& table) = 0;
};
