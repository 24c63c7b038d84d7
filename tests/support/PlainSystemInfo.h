#pragma once
// A system information without a system environment, for tests that read only its plain values
// (the language): SystemInfo() hands out this object while it lives.

#include "config/c_SystemInfo.h"
#include "foundation/YGlobals.h"

#include <cstdint>

namespace testsupport {

class PlainSystemInfo {
public:
    explicit PlainSystemInfo(int32_t language) {
        FreeSystemInfo();
        SetSystemInfoFactory({[] { return new TSystemInfo; }, {}, [](TSystemInfo* info) { delete info; }});
        SystemInfo()->Sprache = language;
    }
    ~PlainSystemInfo() {
        FreeSystemInfo();
        SetSystemInfoFactory({});
    }
    PlainSystemInfo(const PlainSystemInfo&) = delete;
    PlainSystemInfo& operator=(const PlainSystemInfo&) = delete;
};

}  // namespace testsupport
