#include "dbkernel/YTypen.h"

#include <cstdio>

TNimVersion TNimVersion::Create() { return {3300, 3, 2025, 723}; }

std::string TNimVersion::ToString() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d.%.2d.%d.%d", FMajor, FMinor, FRelease, FBuild);
    return buf;
}

TNimVersion TNimVersion::FromString(std::string_view S) {
    TNimVersion v;
    int32_t* parts[] = {&v.FMajor, &v.FMinor, &v.FRelease, &v.FBuild};
    int part = 0;
    std::string digits;
    auto store = [&] {
        if (digits.empty()) return;
        // StrToIntDef: a number beyond Integer gives the default 0.
        long long n = digits.size() > 10 ? -1 : std::stoll(digits);
        *parts[part] = n >= 0 && n <= 2147483647 ? static_cast<int32_t>(n) : 0;
    };
    for (char c : S) {
        if (c >= '0' && c <= '9') {
            digits += c;
        } else if (c == '.') {
            store();
            digits.clear();
            if (++part == 4) return v;
        }
    }
    store();
    return v;
}
