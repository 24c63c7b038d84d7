#pragma once
// The INI-file classes of the VCL: an abstract INI file with the typed readers and writers built
// on its text operations, and an INI file that reads and writes through the profile functions
// (platform/profile.h) at every call. Texts are the file's raw ANSI bytes; lists are string vectors.

#include "platform/exception.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using TStrings = std::vector<std::string>;

// A write of the profile functions failed: "Unable to write to <file>".
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

class TCustomIniFile {
public:
    explicit TCustomIniFile(std::string fileName) : FFileName(std::move(fileName)) {}
    virtual ~TCustomIniFile() = default;

    const std::string& FileName() const { return FFileName; }

    virtual std::string ReadString(const std::string& section, const std::string& ident,
                                   const std::string& defaultValue) = 0;
    virtual void WriteString(const std::string& section, const std::string& ident, const std::string& value) = 0;
    // The key names of the section; its whole "name=value" lines.
    virtual void ReadSection(const std::string& section, TStrings& strings) = 0;
    virtual void ReadSections(TStrings& strings) = 0;
    virtual void ReadSectionValues(const std::string& section, TStrings& strings) = 0;
    virtual void EraseSection(const std::string& section) = 0;
    virtual void DeleteKey(const std::string& section, const std::string& ident) = 0;
    virtual void UpdateFile() = 0;

    // The section has at least one key.
    virtual bool SectionExists(const std::string& section);
    virtual bool ValueExists(const std::string& section, const std::string& ident);

    // Decimal or "$"/"0x" hexadecimal; anything else gives the default.
    int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t defaultValue);
    void WriteInteger(const std::string& section, const std::string& ident, int32_t value);
    // An integer other than 0 is True; "1" and "0" are written.
    bool ReadBool(const std::string& section, const std::string& ident, bool defaultValue);
    void WriteBool(const std::string& section, const std::string& ident, bool value);
    // With the process's format settings (FloatToStr / TryStrToFloat).
    double ReadFloat(const std::string& section, const std::string& ident, double defaultValue);
    void WriteFloat(const std::string& section, const std::string& ident, double value);

protected:
    void SetFileName(std::string fileName) { FFileName = std::move(fileName); }

private:
    std::string FFileName;
};

// Each call reads or writes the file itself; nothing is kept in memory.
class TIniFile : public TCustomIniFile {
public:
    using TCustomIniFile::TCustomIniFile;

    std::string ReadString(const std::string& section, const std::string& ident,
                           const std::string& defaultValue) override;
    // Raise EIniFileException when the profile function fails.
    void WriteString(const std::string& section, const std::string& ident, const std::string& value) override;
    void EraseSection(const std::string& section) override;
    // A key that cannot be deleted stays without an error.
    void DeleteKey(const std::string& section, const std::string& ident) override;
    void ReadSection(const std::string& section, TStrings& strings) override;
    void ReadSections(TStrings& strings) override;
    void ReadSectionValues(const std::string& section, TStrings& strings) override;
    // Writes reach the file at once: nothing is left to flush.
    void UpdateFile() override {}
};
