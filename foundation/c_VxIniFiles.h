#pragma once
// INI classes that survive a briefly locked file. TVxCustomIniFile writes every change through the
// profile functions and retries; TVxCustomMemIniFile holds the whole file in memory with its
// sections in file order and writes it back in one piece. Both report failures by raising or
// through the overridable ShowMessageText. TVxIniFile and TVxMemIniFile, the classes the
// configuration uses, take their texts from the host and show the failures.
//
// Files are ANSI (Windows-1252) with CR LF. A file is read with or without a byte-order mark and
// written without one, always whole through ReplaceFileContent: a crash or a full disk leaves the
// old file complete.

#include "platform/inifiles.h"
#include "platform/streams.h"

#include <functional>
#include <string>
#include <vector>

// Host text ids of the failure reports.
inline constexpr int kIniWriteErrorTextId = 62918;  // "... %s ..." with the file name
inline constexpr int kIniUpdateErrorTextId = 1105;

// The lines of a text file's bytes as a string list takes them: decoded from a byte-order mark to
// ANSI (else the bytes themselves), broken at CR LF, LF or CR.
TStrings IniTextLines(std::string_view bytes);
// The lines of the bytes from the first section head on: the lines ahead of every section belong to
// none, and a memory INI file drops them, so a reader that saves through one must not take values
// from them.
TStrings IniSectionLines(std::string_view bytes);
// A text as an INI line may hold it: each CR and LF a blank, so that a value can neither end its
// line nor add keys or sections of its own. Every value written to an INI file goes through it.
std::string IniValueText(std::string_view text);

class TVxCustomIniFile : public TIniFile {
public:
    static constexpr int kDefaultRetryCount = 4;
    static constexpr int kRetryDelayMs = 500;

    explicit TVxCustomIniFile(const std::string& fileName) : TIniFile(fileName) {}

    // Nothing for an empty section or ident. A failed write is tried again RetryCount more times,
    // kRetryDelayMs apart, then reported.
    void WriteString(const std::string& section, const std::string& ident, const std::string& value) override;
    void EraseSection(const std::string& section) override;
    void DeleteKey(const std::string& section, const std::string& ident) override;

    int RetryCount() const { return FRetryCount; }
    void SetRetryCount(int count) { FRetryCount = count; }
    bool RaiseExceptions() const { return FRaiseExceptions; }
    void SetRaiseExceptions(bool raise) { FRaiseExceptions = raise; }

    // "*<id>*" here; the host's text in TVxIniFile.
    virtual std::string GetMessageText(int id);
    virtual void ShowMessageText(const std::string& text);

private:
    void WithRetries(const std::function<bool()>& write);

    int FRetryCount = kDefaultRetryCount;
    bool FRaiseExceptions = false;
};

class TVxCustomMemIniFile : public TCustomIniFile {
public:
    static constexpr int kOpenTries = 5;
    static constexpr int kOpenRetryDelayMs = 100;
    // The open modes the failure report names: read/write denying writers, and create.
    static constexpr int kOpenModeExisting = 34;
    static constexpr int kOpenModeCreate = 65280;

    // Loads the file when the name is not empty and it exists; a file that cannot be read gives an
    // empty object.
    explicit TVxCustomMemIniFile(const std::string& fileName);
    // Reads and writes `stream` (not owned) at its position; loads the bytes after the position and
    // puts the position back.
    TVxCustomMemIniFile(TStream* stream, bool sectionsSorted);
    // Changes are kept only by UpdateFile.
    ~TVxCustomMemIniFile() override = default;

    std::string ReadString(const std::string& section, const std::string& ident,
                           const std::string& defaultValue) override;
    void WriteString(const std::string& section, const std::string& ident, const std::string& value) override;
    // The name part (before the first "=") of each line of the section.
    void ReadSection(const std::string& section, TStrings& strings) override;
    void ReadSections(TStrings& strings) override;
    void ReadSectionValues(const std::string& section, TStrings& strings) override;
    void EraseSection(const std::string& section) override;
    // Removes every line of that name from the section, so that the key reads as missing.
    void DeleteKey(const std::string& section, const std::string& ident) override;
    // Removes every line of that name from every section but `keptSection` (the first of its name,
    // where a write puts the key).
    void DeleteKeyInEverySection(const std::string& ident, const std::string& keptSection = "");
    // Writes GetStrings to the stream or the file (ANSI, CR LF, no byte-order mark). The file is
    // opened denying other writers, kOpenTries times kOpenRetryDelayMs apart, then replaced whole.
    // Failure: raised with RaiseExceptions, else given to ShowMessageText.
    void UpdateFile() override;

    // Empty lines and lines beginning with ";" are skipped, "[name]" opens a section (a repeated
    // name opens another one; lookups find the first), other lines belong to the current section
    // unchanged; lines before the first section are dropped.
    void SetStrings(const TStrings& list);
    // Per section "[name]", its lines and an empty line.
    void GetStrings(TStrings& list) const;
    // The lines of GetStrings, each ended by CR LF: what UpdateFile writes.
    std::string Text() const;
    void WriteSectionValues(const std::string& section, const TStrings& strings);
    // Moves the section to place `newIndex` (from 0) of the written order; an unknown section is ignored.
    void MoveSection(const std::string& section, int newIndex);
    void Clear();
    void Rename(const std::string& fileName, bool reload);
    void LoadFromStream(TStream* stream);

    bool RaiseExceptions() const { return FRaiseExceptions; }
    void SetRaiseExceptions(bool raise) { FRaiseExceptions = raise; }
    bool SectionsSorted() const { return FSectionsSorted; }
    // Changed in memory since it was loaded or last written.
    bool Modified() const { return FModified; }

    virtual std::string GetMessageText(int id);
    virtual void ShowMessageText(const std::string& text);

private:
    struct TSection {
        std::string Name;
        std::vector<std::string> Lines;  // "name=value", kept as read
    };
    TSection* FindSection(const std::string& name);
    TSection& AddSection(const std::string& name);
    void LoadFile();
    void LoadText(std::string_view bytes);
    void Report(const std::string& text);

    std::vector<TSection> FSections;
    TStream* FStream = nullptr;
    bool FRaiseExceptions = false;
    bool FSectionsSorted = false;
    bool FModified = false;
};

class TVxIniFile : public TVxCustomIniFile {
public:
    using TVxCustomIniFile::TVxCustomIniFile;
    // cLoadStr(id).
    std::string GetMessageText(int id) override;
    // ModulMessageDlg(text, 0, "E").
    void ShowMessageText(const std::string& text) override;
};

class TVxMemIniFile : public TVxCustomMemIniFile {
public:
    using TVxCustomMemIniFile::TVxCustomMemIniFile;
    std::string GetMessageText(int id) override;
    // A system-modal error box captioned "Error: UpdateFile".
    void ShowMessageText(const std::string& text) override;
};
