#pragma once
// Helpers of the settings-file readers and writers: keys looked up over the whole text, the
// ten-value lists, and the value texts.

#include "config/UnreadValues.h"
#include "config/c_Configurations.h"
#include "config/c_SettingsSecrets.h"
#include "dbkernel/YTypen.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/NumberTexts.h"
#include "platform/text_case.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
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

// The colour names a settings value may hold, with their values (system colours carry 0xFF in the
// high byte over the system's colour index).
struct TColorName {
    std::string_view Name;
    uint32_t Value;
};
inline constexpr uint32_t kSystemColor = 0xFF000000;
inline constexpr TColorName kColorNames[] = {
    {"clBlack", 0x000000},        {"clMaroon", 0x000080},       {"clGreen", 0x008000},
    {"clOlive", 0x008080},        {"clNavy", 0x800000},         {"clPurple", 0x800080},
    {"clTeal", 0x808000},         {"clGray", 0x808080},         {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},          {"clLime", 0x00FF00},         {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},         {"clFuchsia", 0xFF00FF},      {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},        {"clMoneyGreen", 0xC0DCC0},   {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},        {"clMedGray", 0xA4A0A0},      {"clNone", 0x1FFFFFFF},
    {"clDefault", 0x20000000},
    {"clScrollBar", kSystemColor | 0},           {"clBackground", kSystemColor | 1},
    {"clActiveCaption", kSystemColor | 2},       {"clInactiveCaption", kSystemColor | 3},
    {"clMenu", kSystemColor | 4},                {"clWindow", kSystemColor | 5},
    {"clWindowFrame", kSystemColor | 6},         {"clMenuText", kSystemColor | 7},
    {"clWindowText", kSystemColor | 8},          {"clCaptionText", kSystemColor | 9},
    {"clActiveBorder", kSystemColor | 10},       {"clInactiveBorder", kSystemColor | 11},
    {"clAppWorkSpace", kSystemColor | 12},       {"clHighlight", kSystemColor | 13},
    {"clHighlightText", kSystemColor | 14},      {"clBtnFace", kSystemColor | 15},
    {"clBtnShadow", kSystemColor | 16},          {"clGrayText", kSystemColor | 17},
    {"clBtnText", kSystemColor | 18},            {"clInactiveCaptionText", kSystemColor | 19},
    {"clBtnHighlight", kSystemColor | 20},       {"cl3DDkShadow", kSystemColor | 21},
    {"cl3DLight", kSystemColor | 22},            {"clInfoText", kSystemColor | 23},
    {"clInfoBk", kSystemColor | 24},             {"clHotLight", kSystemColor | 26},
    {"clGradientActiveCaption", kSystemColor | 27}, {"clGradientInactiveCaption", kSystemColor | 28},
    {"clMenuHighlight", kSystemColor | 29},      {"clMenuBar", kSystemColor | 30},
};

// A colour name (any letter case), "$" and hex digits, or a decimal number; False for anything
// else (the colour is left alone then).
inline bool ParseColor(std::string_view text, TColor& color) {
    for (const TColorName& c : kColorNames)
        if (SameTextAscii(text, c.Name)) {
            color = static_cast<TColor>(c.Value);
            return true;
        }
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
// the field. With a list of unread values, a value the host refuses (or a sealed password that does
// not open) keeps the field and goes into that list with its text, and the reading goes on; without
// one, the refusal propagates.
class TKeyReader {
public:
    explicit TKeyReader(const std::vector<std::string>& lines, TUnreadValues* unread = nullptr)
        : FLines(lines), FUnread(unread) {}
    bool Has(std::string_view key, std::string& value) const {
        value = ValueOfKey(FLines, key);
        return !value.empty();
    }
    void Bool(std::string_view key, bool& field) const {
        Read(key, field, [](const std::string& v) { return IntBool(v); }, B);
    }
    template <class T>
        requires std::is_same_v<T, int32_t> || std::is_same_v<T, int16_t> || std::is_same_v<T, uint8_t>
    void Int(std::string_view key, T& field) const {
        Read(key, field, [](const std::string& v) { return static_cast<T>(ModulStrToInt(v)); }, IntText<T>);
    }
    template <class E>
    void Enum(std::string_view key, E& field) const {
        Read(key, field, [](const std::string& v) { return static_cast<E>(ModulStrToInt(v) & 0xFF); }, IntText<E>);
    }
    void Float(std::string_view key, double& field) const {
        Read(key, field, [](const std::string& v) { return StrToFloatTolerant(v); },
             [](double d) { return FloatToStrDot(d); });
    }
    void Text(std::string_view key, std::string& field) const {
        std::string v;
        if (Has(key, v)) field = v;
    }
    void Color(std::string_view key, TColor& field) const {
        std::string v;
        if (Has(key, v)) ParseColor(v, field);  // no colour: the field stays
    }
    // A password in its stored form; one that cannot be opened leaves the field empty.
    void Secret(std::string_view key, std::string& field) const {
        std::string v;
        if (!Has(key, v)) return;
        try {
            field = OpenStoredPassword(v);
        } catch (const Exception&) {
            if (!FUnread) throw;
            field.clear();
            FUnread->Keep("", key, v, "");
        }
    }
    template <class T, class F>
    void List(std::string_view key, std::array<T, 10>& list, bool fillEmpty, F convert) const {
        const auto text = [](const std::array<T, 10>& items) {
            return JoinList(items, [](const T& item) {
                if constexpr (std::is_same_v<T, bool>) return B(item);
                else if constexpr (std::is_integral_v<T>) return I(item);
                else return item;
            });
        };
        Read(key, list,
             [&](const std::string& v) {
                 std::array<T, 10> read = list;
                 const std::vector<std::string> fields = SplitText(fillEmpty ? FillEmptyListFields(v) : v, ',');
                 for (size_t i = 0; i < read.size() && i < fields.size(); ++i) read[i] = convert(fields[i]);
                 return read;
             },
             text);
    }

private:
    template <class T>
    static std::string IntText(const T& value) {
        return I(static_cast<int64_t>(value));
    }
    // The field from the key's value through `convert`; `text` gives what the writer writes for it.
    template <class T, class Convert, class Text>
    void Read(std::string_view key, T& field, Convert convert, Text text) const {
        std::string v;
        if (!Has(key, v)) return;
        try {
            field = convert(v);
        } catch (const Exception&) {
            if (!FUnread) throw;
            FUnread->Keep("", key, v, text(field));
        }
    }

    const std::vector<std::string>& FLines;
    TUnreadValues* FUnread;
};

}  // namespace settings_text
