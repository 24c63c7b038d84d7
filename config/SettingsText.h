#pragma once
// Helpers of the settings-file readers and writers: keys looked up over the whole text, the
// ten-value lists, and the value texts.

#include "config/c_Configurations.h"
#include "dbkernel/YTypen.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/NumberTexts.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace settings_text {

inline bool ParseInt(const std::string& text, int32_t& value) {
    int32_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
    value = v;
    return true;
}

inline std::vector<std::string> SplitText(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        parts.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// A leading ",", each ",," and a trailing "," get a "0".
inline std::string FillEmptyListFields(std::string text) {
    if (text.empty()) return text;
    if (text.front() == ',') text.insert(text.begin(), '0');
    for (size_t at; (at = text.find(",,")) != std::string::npos;) text.insert(at + 1, 1, '0');
    if (text.back() == ',') text += "0";
    return text;
}

template <class T, size_t N, class F>
std::string JoinList(const std::array<T, N>& list, F text) {
    std::string out;
    for (size_t i = 0; i < N; ++i) {
        if (i) out.push_back(',');
        out.append(text(list[i]));
    }
    return out;
}

inline bool IntBool(const std::string& text) { return (ModulStrToInt(text) & 0xFF) != 0; }
inline int16_t Int16Of(const std::string& text) { return static_cast<int16_t>(ModulStrToInt(text)); }
inline std::string B(bool v) { return v ? "1" : "0"; }
inline std::string I(int64_t v) { return std::to_string(v); }
inline std::string Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

inline bool ParseColor(std::string_view text, TColor& color) {
    int base = 10;
    if (!text.empty() && text.front() == '$') {
        text.remove_prefix(1);
        base = 16;
    }
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
    color = static_cast<TColor>(value);
    return true;
}

// Values of a settings text looked up by key over the whole text; a missing or empty value keeps
// the field.
class TKeyReader {
public:
    explicit TKeyReader(const std::vector<std::string>& lines) : FLines(lines) {}
    bool Has(std::string_view key, std::string& value) const {
        value = ValueOfKey(FLines, key);
        return !value.empty();
    }
    void Bool(std::string_view key, bool& field) const {
        std::string v;
        if (Has(key, v)) field = (ModulStrToInt(v) & 0xFF) != 0;
    }
    void Int(std::string_view key, int32_t& field) const {
        std::string v;
        if (Has(key, v)) field = ModulStrToInt(v);
    }
    void Int(std::string_view key, int16_t& field) const {
        std::string v;
        if (Has(key, v)) field = static_cast<int16_t>(ModulStrToInt(v));
    }
    void Int(std::string_view key, uint8_t& field) const {
        std::string v;
        if (Has(key, v)) field = static_cast<uint8_t>(ModulStrToInt(v));
    }
    template <class E>
    void Enum(std::string_view key, E& field) const {
        std::string v;
        if (Has(key, v)) field = static_cast<E>(ModulStrToInt(v) & 0xFF);
    }
    void Float(std::string_view key, double& field) const {
        std::string v;
        if (Has(key, v)) field = StrToFloatTolerant(v);
    }
    void Text(std::string_view key, std::string& field) const {
        std::string v;
        if (Has(key, v)) field = v;
    }
    void Color(std::string_view key, TColor& field) const {
        std::string v;
        if (Has(key, v)) ParseColor(v, field);  // no colour: the field stays
    }
    template <class T, class F>
    void List(std::string_view key, std::array<T, 10>& list, bool fillEmpty, F convert) const {
        std::string v;
        if (!Has(key, v)) return;
        const std::vector<std::string> fields = SplitText(fillEmpty ? FillEmptyListFields(v) : v, ',');
        for (size_t i = 0; i < list.size() && i < fields.size(); ++i) list[i] = convert(fields[i]);
    }

private:
    const std::vector<std::string>& FLines;
};

}  // namespace settings_text
