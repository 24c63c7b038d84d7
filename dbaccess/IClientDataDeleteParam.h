#pragma once
// The key of one client-data deletion. Callers supply the implementation; the library reads only
// the key text of the record whose client data goes.

#include "foundation/c_VxNimClasses.h"
#include "platform/guid.h"

#include <string>

inline constexpr TGUID IID_IClientDataDeleteParam{0x4212D2BB, 0x7780, 0x4333, {0xAE, 0x83, 0x03, 0x50, 0xA5, 0xFA, 0x98, 0xA6}};

class IClientDataDeleteParam : public virtual IInterface {
public:
    virtual void SetSourceKey(const std::string& value) = 0;
    virtual std::string GetSourceKey() = 0;
};
