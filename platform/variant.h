#pragma once
// OleVariant: the automation variant as the server passes it: empty, a string (UTF-8), a 32-bit
// integer or a double. Other variant types do not occur on the request road.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

enum class TVarType : uint16_t {
    varEmpty = 0,
    varInteger = 3,  // 32-bit signed
    varDouble = 5,
    varString = 8,   // the automation string type
};

class OleVariant {
public:
    OleVariant() = default;
    OleVariant(const char* text) : FValue(std::string(text)) {}
    OleVariant(std::string text) : FValue(std::move(text)) {}
    OleVariant(std::string_view text) : FValue(std::string(text)) {}
    OleVariant(int32_t value) : FValue(value) {}
    OleVariant(double value) : FValue(value) {}

    TVarType VarType() const;
    bool IsEmpty() const { return std::holds_alternative<std::monostate>(FValue); }
    void Clear() { FValue = std::monostate{}; }

    // The string a variant converts to: empty gives "", numbers their decimal text (the decimal
    // separator of FormatSettings() for doubles, as the system's conversion does).
    std::string ToString() const;
    // The stored string itself, or null when the variant holds no string (no copy).
    const std::string* StringPtr() const { return std::get_if<std::string>(&FValue); }
    int32_t AsInteger() const;  // strings are parsed; EConvertError when they are no number
    double AsDouble() const;    // likewise

    friend bool operator==(const OleVariant&, const OleVariant&) = default;

private:
    std::variant<std::monostate, int32_t, double, std::string> FValue;
};

// VarToStr: the string form of a variant.
inline std::string VarToStr(const OleVariant& v) { return v.ToString(); }
