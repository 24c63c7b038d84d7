/*
 * Reads a variant by the index of its std::variant alternative: 1 integer, 2 double, 3 string,
 * anything else empty. The numbers follow the order of the types in FValue's declaration, so a
 * change there must be carried into each switch here.
 */
#include "platform/variant.h"

#include "platform/delphi_format.h"
#include "platform/exception.h"

#include <charconv>
#include <cmath>

TVarType OleVariant::VarType() const {
    switch (FValue.index()) {
        case 1: return TVarType::varInteger;
        case 2: return TVarType::varDouble;
        case 3: return TVarType::varString;
        default: return TVarType::varEmpty;
    }
}

std::string OleVariant::ToString() const {
    switch (FValue.index()) {
        case 1: return std::to_string(std::get<int32_t>(FValue));
        case 2: return FloatToStr(std::get<double>(FValue));
        case 3: return std::get<std::string>(FValue);
        default: return {};
    }
}

int32_t OleVariant::AsInteger() const {
    switch (FValue.index()) {
        case 1: return std::get<int32_t>(FValue);
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
        case 2: return static_cast<int32_t>(std::llround(std::get<double>(FValue)));
        case 3: {
            const std::string& s = std::get<std::string>(FValue);
            int32_t v = 0;
            auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
            // The whole string must be one number in 32-bit range; "", "12 " and "3000000000"
            // raise.
            if (s.empty() || ec != std::errc() || end != s.data() + s.size())
                throw EConvertError("'" + s + "' is not a valid integer value");
            return v;
        }
        default: return 0;
    }
}

double OleVariant::AsDouble() const {
    switch (FValue.index()) {
        case 1: return std::get<int32_t>(FValue);
        case 2: return std::get<double>(FValue);
        case 3: return StrToFloat(std::get<std::string>(FValue));
        default: return 0;
    }
}
