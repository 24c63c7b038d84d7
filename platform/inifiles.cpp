/*
 * Typed reads and writes are converted to and from text in the base class and go through the
 * virtual ReadString and WriteString, while the existence checks go through ReadSection, so a
 * subclass supplies only the text operations. TIniFile passes each of these to the profile
 * functions with the current file name. Failed writes and section erasures surface as exceptions;
 * a failed key deletion does not.
 */
#include "platform/inifiles.h"

#include "platform/delphi_format.h"
#include "platform/profile.h"
#include "platform/text_case.h"

#include <algorithm>

// Judged by keys alone: a section heading with no keys under it counts as absent.
bool TCustomIniFile::SectionExists(const std::string& section) {
    TStrings keys;
    ReadSection(section, keys);
    return !keys.empty();
}

// Only names are compared, ignoring letter case, so a key with an empty value still exists.
bool TCustomIniFile::ValueExists(const std::string& section, const std::string& ident) {
    TStrings keys;
    ReadSection(section, keys);
    return std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return SameTextAnsi(k, ident); });
}

int32_t TCustomIniFile::ReadInteger(const std::string& section, const std::string& ident, int32_t defaultValue) {
    int32_t value = 0;
    // The parsed number is used only on success; otherwise the caller's default is returned
    // unchanged.
    return TryStrToInt(ReadString(section, ident, ""), value) ? value : defaultValue;
}

void TCustomIniFile::WriteInteger(const std::string& section, const std::string& ident, int32_t value) {
    WriteString(section, ident, IntToStr(value));
}

bool TCustomIniFile::ReadBool(const std::string& section, const std::string& ident, bool defaultValue) {
    // The default travels through ReadInteger as 1 or 0, so a text that is no integer, such as
    // "true", yields the default, while "2" yields true.
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

double TCustomIniFile::ReadFloat(const std::string& section, const std::string& ident, double defaultValue) {
    double value = 0;
    return TryStrToFloat(ReadString(section, ident, ""), value) ? value : defaultValue;
}

void TCustomIniFile::WriteFloat(const std::string& section, const std::string& ident, double value) {
    WriteString(section, ident, FloatToStr(value));
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& defaultValue) {
    return GetPrivateProfileString(section, ident, defaultValue, FileName());
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
    if (!WritePrivateProfileString(section, ident, value, FileName()))
        throw EIniFileException("Unable to write to " + FileName());
}

void TIniFile::EraseSection(const std::string& section) {
    if (!ErasePrivateProfileSection(section, FileName())) throw EIniFileException("Unable to write to " + FileName());
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
    DeletePrivateProfileKey(section, ident, FileName());
}

void TIniFile::ReadSection(const std::string& section, TStrings& strings) {
    strings = TProfileFile(FileName()).KeyNames(section);
}

void TIniFile::ReadSections(TStrings& strings) { strings = TProfileFile(FileName()).SectionNames(); }

void TIniFile::ReadSectionValues(const std::string& section, TStrings& strings) {
    // Names and values are taken from one TProfileFile object, because the dereference below
    // relies on Value finding every key that KeyNames listed.
    const TProfileFile file(FileName());
    strings.clear();
    for (const std::string& key : file.KeyNames(section)) strings.push_back(key + "=" + *file.Value(section, key));
}
