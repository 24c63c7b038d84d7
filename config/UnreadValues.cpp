/*
 * Holds file texts that a read could not convert, each beside the text the writer gives for the
 * setting as the read left it. When the two still agree at save time, nobody changed the setting
 * and the stored text goes back.
 */
#include "config/UnreadValues.h"

#include "platform/text_case.h"

void TUnreadValues::Keep(std::string_view section, std::string_view key, std::string stored, std::string leftText) {
    FValues.push_back({std::string(section), std::string(key), std::move(stored), std::move(leftText)});
}

const TUnreadValues::TValue* TUnreadValues::Find(std::string_view key) const {
    for (const TValue& value : FValues)
        if (SameTextAnsi(value.Key, key)) return &value;
    return nullptr;
}

bool TUnreadValues::Has(std::string_view key) const { return Find(key) != nullptr; }

const std::string& TUnreadValues::TextToWrite(std::string_view key, const std::string& text) const {
    const TValue* value = Find(key);
    return value && value->LeftText == text ? value->Stored : text;
}

void TUnreadValues::WriteBack(TCustomIniFile& ini) const {
    if (FValues.empty()) return;
    TStrings sections;
    ini.ReadSections(sections);
    for (const TValue& value : FValues) {
        for (const std::string& section : sections) {
            if (!value.Section.empty() && !SameTextAnsi(section, value.Section)) continue;
            // A missing key has to be ruled out first: its empty default would equal an empty
            // LeftText, and the key would appear in sections that never had it.
            if (ini.ValueExists(section, value.Key) && ini.ReadString(section, value.Key, "") == value.LeftText)
                ini.WriteString(section, value.Key, value.Stored);
        }
    }
}
