#include "platform/variant.h"

#include "platform/exception.h"
#include "platform/format_settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>

TVarType OleVariant::VarType() const {
    switch (FValue.index()) {
        case 1: return TVarType::varInteger;
        case 2: return TVarType::varDouble;
        case 3: return TVarType::varString;
        default: return TVarType::varEmpty;
    }
}

namespace {

// Up to 15 significant digits, the way a double prints as text, with the given decimal separator.
std::string DoubleToText(double value, char decimalSeparator) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    char buf[40];
    int n = std::snprintf(buf, sizeof buf, "%.15G", value);
    std::string s(buf, n > 0 ? static_cast<size_t>(n) : 0);
    for (char& c : s)
        if (c == '.') c = decimalSeparator;
    return s;
}

double TextToDouble(const std::string& text) {
    std::string s = text;
    const char sep = FormatSettings().DecimalSeparator;
    for (char& c : s)
        if (c == sep) c = '.';
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        throw EConvertError("'" + text + "' is not a valid floating point value");
    return v;
}

}  // namespace

std::string OleVariant::ToString() const {
    switch (FValue.index()) {
        case 1: return std::to_string(std::get<int32_t>(FValue));
        case 2: return DoubleToText(std::get<double>(FValue), FormatSettings().DecimalSeparator);
        case 3: return std::get<std::string>(FValue);
        default: return {};
    }
}

int32_t OleVariant::AsInteger() const {
    switch (FValue.index()) {
        case 1: return std::get<int32_t>(FValue);
        case 2: return static_cast<int32_t>(std::llround(std::get<double>(FValue)));
        case 3: {
            const std::string& s = std::get<std::string>(FValue);
            int32_t v = 0;
            auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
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
        case 3: return TextToDouble(std::get<std::string>(FValue));
        default: return 0;
    }
}
