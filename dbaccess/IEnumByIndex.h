#pragma once
// The index objects of all keys under a filter, walked once from the first to the last.

#include "foundation/c_VxNimClasses.h"
#include "platform/guid.h"

#include <cstdint>
#include <memory>

class ITbIndex;

// Shared by both enumerators; the library never asks for either by identity.
inline constexpr TGUID IID_IEnumByIndex{0x6422EA1C, 0x0586, 0x4816, {0x93, 0xBB, 0xC1, 0x5A, 0x91, 0xAC, 0xC4, 0xFB}};

class IEnumByIndex : public virtual IInterface {
public:
    virtual void AddIndex(const std::shared_ptr<ITbIndex>& index) = 0;
    virtual std::shared_ptr<ITbIndex> GetNextIndex() = 0;  // null after the last
    virtual int32_t GetCount() = 0;
};
