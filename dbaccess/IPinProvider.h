#pragma once
// An optional provider a table stores and hands out; the table never calls it.

#include "foundation/c_VxNimClasses.h"
#include "platform/guid.h"

inline constexpr TGUID IID_IPinProvider{0x8D4CB83B, 0xBF98, 0x41B8, {0xB2, 0xC3, 0x1D, 0x2F, 0xB4, 0x3F, 0x23, 0xCC}};

class IPinProvider : public virtual IInterface {};
