#pragma once
// GUID helpers: the empty test and the text forms, among them the 22-character form of IFC
// GlobalIds (alphabet kIfcAlphabet, 2 digits for the top byte, then five 24-bit groups of 4).

#include "platform/guid.h"

#include <string>
#include <string_view>

inline constexpr std::string_view kIfcAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_$";

class TGuidEx {
public:
    TGuidEx() = default;
    explicit TGuidEx(const TGUID& guid) : FGUID(guid) {}
    const TGUID& GUID() const { return FGUID; }
    void SetGUID(const TGUID& guid) { FGUID = guid; }

    static TGUID NewGuid();
    static TGUID EmptyGuid();
    static bool IsEmptyGuid(const TGUID& guid);
    static bool EqualGuids(const TGUID& a, const TGUID& b);
    static std::string ToString(const TGUID& guid);        // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    static std::string ToString36(const TGUID& guid);      // without braces
    static std::string ToString32(const TGUID& guid);      // the 32 digits alone
    static std::string ToQuotedString(const TGUID& guid);  // 'ToString'
    static std::string ToIfcGuid(const TGUID& guid);
    // 22 characters, else EConvertError. Characters outside the alphabet are not detected.
    static TGUID FromIfcGuid(std::string_view value);
    // By length: 0 the empty GUID, 22 IFC, 32 digits, 36 unbraced, 38 braced; other lengths and
    // malformed texts raise EConvertError "'<text>' is not a valid GUID value".
    static TGUID FromString(std::string_view value);

private:
    TGUID FGUID{};
};
