#pragma once
// Lists of "name=value" lines as a string list keeps them: a name is found ignoring letter case
// (Windows-1252), the first line of that name counts.

#include "platform/inifiles.h"
#include "platform/text_case.h"

#include <string>
#include <string_view>

inline std::string_view NameOfLine(std::string_view line) { return line.substr(0, line.find('=')); }

inline std::string_view ValueOfLine(std::string_view line) {
    const size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string_view{} : line.substr(eq + 1);
}

// Index of the first line named `name`, or -1.
inline int IndexOfName(const TStrings& lines, std::string_view name) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find('=') != std::string::npos && SameTextAnsi(NameOfLine(lines[i]), name)) return int(i);
    return -1;
}

// The value of the line named `name`; empty when there is none.
inline std::string ValueOfName(const TStrings& lines, std::string_view name) {
    const int i = IndexOfName(lines, name);
    return i < 0 ? std::string() : std::string(ValueOfLine(lines[size_t(i)]));
}

// Sets the value of the line named `name`, adding the line when absent; an empty value removes it.
inline void SetValueOfName(TStrings& lines, std::string_view name, std::string_view value) {
    const int i = IndexOfName(lines, name);
    if (value.empty()) {
        if (i >= 0) lines.erase(lines.begin() + i);
        return;
    }
    std::string line = std::string(name) + "=" + std::string(value);
    if (i >= 0)
        lines[size_t(i)] = std::move(line);
    else
        lines.push_back(std::move(line));
}
