/*
 * Builds version records from numbers or text and writes them as text. Parsing starts from an
 * all-zero record and fills its parts from the left, so missing parts stay 0.
 */
#include "foundation/NimVersion.h"

#include "platform/delphi_format.h"

TNimVersion TNimVersion::Create() { return New(3300, 3, 2025, 723); }

TNimVersion TNimVersion::New(int32_t major, int32_t minor, int32_t release, int32_t build) {
    TNimVersion v;
    v.FMajor = major;
    v.FMinor = minor;
    v.FRelease = release;
    v.FBuild = build;
    return v;
}

std::string TNimVersion::ToString() const { return Format("%d.%.2d.%d.%d", {FMajor, FMinor, FRelease, FBuild}); }

TNimVersion TNimVersion::FromString(std::string_view text) {
    TNimVersion v;
    int32_t* parts[4] = {&v.FMajor, &v.FMinor, &v.FRelease, &v.FBuild};
    int part = 0;
    std::string digits;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digits += c;
        } else if (c == '.') {
            // An empty part keeps its 0 but still counts: "1..3" gives 1.0.3.0.
            if (!digits.empty()) *parts[part] = StrToIntDef(digits, 0);
            digits.clear();
            // Returning at the fourth dot keeps `part` within the four pointers.
            if (++part == 4) return v;
        }
    }
    if (!digits.empty()) *parts[part] = StrToIntDef(digits, 0);
    return v;
}
