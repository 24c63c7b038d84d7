/*
 * Two ways of changing INI data share this code. One passes each change straight to the profile
 * functions and repeats a failed call; the other parses the text into a list of sections, answers
 * reads and changes from that list, and puts nothing on disk or into the stream until UpdateFile
 * joins it up again. The lookups in memory take the first match, so the order of sections and
 * lines decides which of several duplicates counts. Loading resets the modified flag, changes set
 * it, and a successful UpdateFile clears it. Failures of writing end in an exception or in a
 * virtual message method that the last classes connect to the host.
 */
#include "foundation/c_VxIniFiles.h"

#include "foundation/ModulDependentFunctions.h"
#include "platform/delphi_format.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/replace_file.h"
#include "platform/shared_file.h"
#include "platform/text_case.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The name part of an INI line: the text before its first "=", the whole line without one.
std::string_view NamePart(std::string_view line) { return line.substr(0, line.find('=')); }

// A line without "=" matches no name, although NamePart returns it whole, so ReadSection can list
// an entry that ReadString does not find. Blanks before the "=" count as part of the name.
bool HasName(std::string_view line, std::string_view ident) {
    const size_t eq = line.find('=');
    return eq != std::string_view::npos && SameTextAnsi(line.substr(0, eq), ident);
}

// Lines of a text broken at CR LF, LF or CR, as a string list takes them.
TStrings SplitText(std::string_view text) {
    // A break at the very end adds no empty last line, while empty lines in between are kept:
    // "a\r\n\r\nb\r\n" gives "a", "" and "b".
    TStrings lines;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(pos));
            break;
        }
        lines.emplace_back(text.substr(pos, end - pos));
        pos = end + 1;
        // The LF of a CR LF pair is stepped over here, otherwise each such break would yield an
        // extra empty line.
        if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    }
    return lines;
}

// The size test comes first because front() and back() need a non-empty line. "[]" passes and
// opens a section with an empty name; "[a] " with a trailing blank does not pass.
bool IsSectionHead(const std::string& line) { return line.size() >= 2 && line.front() == '[' && line.back() == ']'; }

}  // namespace

// Decoding comes before splitting, since the breaks are looked for as single bytes.
TStrings IniTextLines(std::string_view bytes) { return SplitText(IniTextToAnsi(bytes)); }

TStrings IniSectionLines(std::string_view bytes) {
    TStrings lines = IniTextLines(bytes);
    const auto head = std::find_if(lines.begin(), lines.end(), IsSectionHead);
    // Without any section head the search ends at lines.end(), so everything is erased and the
    // result is empty.
    lines.erase(lines.begin(), head);
    return lines;
}

// The length stays the same, as each character is replaced by itself: "a\r\nb" becomes "a", two
// blanks and "b".
std::string IniValueText(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    return line;
}

// --- TVxCustomIniFile ------------------------------------------------------------------------------

std::string TVxCustomIniFile::GetMessageText(int id) { return Format("*%d*", {id}); }

void TVxCustomIniFile::ShowMessageText(const std::string&) {}

// The first attempt is not counted as a retry: with the default count of 4 the write is called up
// to 5 times with 4 pauses, which blocks the calling thread for about 2 seconds. A count of 0 or
// less still makes one attempt.
void TVxCustomIniFile::WithRetries(const std::function<bool()>& write) {
    for (int attempt = 0;; ++attempt) {
        if (write()) return;
        if (attempt >= FRetryCount) break;
        SleepMs(kRetryDelayMs);
    }
    // Taken before the message is built, because the calls that follow could change the last
    // error.
    const DWORD error = GetLastError();
    // The text for the id serves as a format pattern for the file name, so an override may hold at
    // most one string placeholder.
    const std::string text = Format(GetMessageText(kIniWriteErrorTextId), {FileName()}) + "\r\n" + SysErrorMessage(error);
    if (FRaiseExceptions) throw Exception(text);
    ShowMessageText(text);
}

void TVxCustomIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
    if (section.empty() || ident.empty()) return;
    const std::string line = IniValueText(value);
    WithRetries([&] { return WritePrivateProfileString(section, ident, line, FileName()); });
}

void TVxCustomIniFile::EraseSection(const std::string& section) {
    WithRetries([&] { return ErasePrivateProfileSection(section, FileName()); });
}

void TVxCustomIniFile::DeleteKey(const std::string& section, const std::string& ident) {
    WithRetries([&] { return DeletePrivateProfileKey(section, ident, FileName()); });
}

// --- TVxCustomMemIniFile ---------------------------------------------------------------------------

TVxCustomMemIniFile::TVxCustomMemIniFile(const std::string& fileName) : TCustomIniFile(fileName) { LoadFile(); }

// The stream is kept for UpdateFile, and the sort flag is set before loading because SetStrings
// reads it.
TVxCustomMemIniFile::TVxCustomMemIniFile(TStream* stream, bool sectionsSorted)
    : TCustomIniFile(""), FStream(stream), FSectionsSorted(sectionsSorted) {
    if (!stream) return;
    const int64_t position = stream->Position();
    if (stream->Size() > position) {
        LoadFromStream(stream);
        // Loading moved the position to the end of the data; putting it back lets a following
        // UpdateFile write where the text was read.
        stream->SetPosition(position);
    }
}

std::string TVxCustomMemIniFile::GetMessageText(int id) { return Format("*%d*", {id}); }

void TVxCustomMemIniFile::ShowMessageText(const std::string&) {}

// Problems while loading are not reported. The constructor calls this, and at that time the
// message overrides of derived classes are not yet in effect.
void TVxCustomMemIniFile::LoadFile() {
    Clear();
    // Clear has just set the flag, but an object that was only loaded has nothing to save.
    FModified = false;
    if (FileName().empty()) return;
    DWORD error = 0;
    const int fd = OpenSharedFile(FileName(), FileAccess::Read, FileShare::ReadWrite, FileDisposition::OpenExisting, error);
    if (fd < 0) return;  // missing or held: an empty object
    std::string bytes;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
    ::close(fd);
    // The loop ends with 0 at the end of the file and with a negative value on an error, so a
    // partly read file is not taken for the whole one.
    if (n == 0) LoadText(bytes);  // a read error leaves the object empty
}

void TVxCustomMemIniFile::LoadText(std::string_view bytes) {
    SetStrings(IniTextLines(bytes));
    FModified = false;
}

// With nothing left to read, the present sections stay as they are; otherwise they are replaced.
void TVxCustomMemIniFile::LoadFromStream(TStream* stream) {
    if (!stream) return;
    const int64_t left = stream->Size() - stream->Position();
    if (left <= 0) return;
    std::string bytes(static_cast<size_t>(left), '\0');
    // Cuts the buffer to the bytes really delivered, so that a short read leaves no zero bytes in
    // the text.
    bytes.resize(static_cast<size_t>(stream->Read(bytes.data(), left)));
    LoadText(bytes);
}

void TVxCustomMemIniFile::SetStrings(const TStrings& list) {
    FSections.clear();
    FModified = true;
    TSection* current = nullptr;
    for (const std::string& line : list) {
        if (line.empty() || line.front() == ';') continue;
        if (IsSectionHead(line)) {
            FSections.push_back({line.substr(1, line.size() - 2), {}});
            // Adding a section may move the whole vector, so the pointer is taken anew after each
            // push_back. Sorting waits until the loop is over for the same reason.
            current = &FSections.back();
        } else if (current) {
            current->Lines.push_back(line);
        }
    }
    // The sort is stable, so sections of equal name keep their file order and FindSection still
    // finds the one that came first.
    if (FSectionsSorted)
        std::stable_sort(FSections.begin(), FSections.end(),
                         [](const TSection& a, const TSection& b) { return CompareTextAnsi(a.Name, b.Name) < 0; });
}

void TVxCustomMemIniFile::GetStrings(TStrings& list) const {
    for (const TSection& s : FSections) {
        list.push_back("[" + s.Name + "]");
        list.insert(list.end(), s.Lines.begin(), s.Lines.end());
        list.emplace_back();
    }
}

std::string TVxCustomMemIniFile::Text() const {
    size_t size = 0;
    for (const TSection& s : FSections) {
        // The 8 covers the brackets, the line end and the empty line, 6 characters in all, with 2
        // to spare. Section "A" holding "x=1" reserves 14 and uses 12.
        size += s.Name.size() + 8;
        for (const std::string& line : s.Lines) size += line.size() + 2;
    }
    std::string text;
    text.reserve(size);
    for (const TSection& s : FSections) {
        text += '[';
        text += s.Name;
        text += "]\r\n";
        for (const std::string& line : s.Lines) {
            text += line;
            text += "\r\n";
        }
        text += "\r\n";
    }
    return text;
}

TVxCustomMemIniFile::TSection* TVxCustomMemIniFile::FindSection(const std::string& name) {
    for (TSection& s : FSections)
        if (SameTextAnsi(s.Name, name)) return &s;
    return nullptr;
}

// Adds without looking for an existing section, so callers try FindSection first. In sorted mode
// upper_bound places the new one behind equal names. The reference holds only until sections are
// next added, removed or moved.
TVxCustomMemIniFile::TSection& TVxCustomMemIniFile::AddSection(const std::string& name) {
    auto at = FSections.end();
    if (FSectionsSorted)
        at = std::upper_bound(FSections.begin(), FSections.end(), name, [](const std::string& n, const TSection& s) {
            return CompareTextAnsi(n, s.Name) < 0;
        });
    return *FSections.insert(at, TSection{name, {}});
}

std::string TVxCustomMemIniFile::ReadString(const std::string& section, const std::string& ident,
                                            const std::string& defaultValue) {
    const TSection* s = FindSection(section);
    if (!s) return defaultValue;
    // The value is all that follows the first "=", untrimmed: for "Path=a=b" and the ident "Path",
    // substr(5) gives "a=b".
    for (const std::string& line : s->Lines)
        if (HasName(line, ident)) return line.substr(ident.size() + 1);
    return defaultValue;
}

// Replaces the first line of that name in its place, the same line ReadString would return, and
// appends only when there is none. The modified flag is set even when the value is unchanged.
void TVxCustomMemIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
    TSection* s = FindSection(section);
    if (!s) s = &AddSection(section);
    FModified = true;
    std::string written = ident + "=" + IniValueText(value);
    for (std::string& line : s->Lines)
        if (HasName(line, ident)) {
            line = std::move(written);
            return;
        }
    s->Lines.push_back(std::move(written));
}

void TVxCustomMemIniFile::ReadSection(const std::string& section, TStrings& strings) {
    strings.clear();
    if (const TSection* s = FindSection(section))
        for (const std::string& line : s->Lines) strings.emplace_back(NamePart(line));
}

void TVxCustomMemIniFile::ReadSections(TStrings& strings) {
    strings.clear();
    for (const TSection& s : FSections) strings.push_back(s.Name);
}

void TVxCustomMemIniFile::ReadSectionValues(const std::string& section, TStrings& strings) {
    strings.clear();
    if (const TSection* s = FindSection(section)) strings = s->Lines;
}

// Replaces the whole content of the section instead of merging; an empty list leaves an existing
// or newly made section without lines.
void TVxCustomMemIniFile::WriteSectionValues(const std::string& section, const TStrings& strings) {
    TSection* s = FindSection(section);
    if (!s) s = &AddSection(section);
    s->Lines.clear();
    for (const std::string& line : strings) s->Lines.push_back(IniValueText(line));
    FModified = true;
}

// Takes out the first section of that name only; a repeated one further down stays and is what
// lookups find next.
void TVxCustomMemIniFile::EraseSection(const std::string& section) {
    auto it = std::find_if(FSections.begin(), FSections.end(),
                           [&](const TSection& s) { return SameTextAnsi(s.Name, section); });
    if (it == FSections.end()) return;
    FSections.erase(it);
    FModified = true;
}

void TVxCustomMemIniFile::DeleteKey(const std::string& section, const std::string& ident) {
    TSection* s = FindSection(section);
    if (!s) return;
    // Every line of the name: a second one would otherwise be read as the key's value.
    if (std::erase_if(s->Lines, [&](const std::string& l) { return HasName(l, ident); }) > 0) FModified = true;
}

void TVxCustomMemIniFile::DeleteKeyInEverySection(const std::string& ident, const std::string& keptSection) {
    // The kept section is recognised by its address, so a second section of the same name is still
    // stripped. If the name is unknown, the pointer is null and no section is spared.
    const TSection* kept = keptSection.empty() ? nullptr : FindSection(keptSection);
    for (TSection& s : FSections)
        if (&s != kept && std::erase_if(s.Lines, [&](const std::string& l) { return HasName(l, ident); }) > 0)
            FModified = true;
}

void TVxCustomMemIniFile::MoveSection(const std::string& section, int newIndex) {
    auto it = std::find_if(FSections.begin(), FSections.end(),
                           [&](const TSection& s) { return SameTextAnsi(s.Name, section); });
    if (it == FSections.end()) return;
    TSection moved = std::move(*it);
    FSections.erase(it);
    // The index counts places after the removal: moving A to 1 in A, B, C leaves B, C and gives B,
    // A, C. Negative values mean the front, too large ones the end.
    const size_t at = std::clamp<size_t>(newIndex < 0 ? 0 : static_cast<size_t>(newIndex), 0, FSections.size());
    FSections.insert(FSections.begin() + static_cast<ptrdiff_t>(at), std::move(moved));
    FModified = true;
}

void TVxCustomMemIniFile::Clear() {
    FSections.clear();
    FModified = true;
}

// Without a reload the sections stay in memory and the next UpdateFile writes them under the new
// name; with one, unsaved changes are lost.
void TVxCustomMemIniFile::Rename(const std::string& fileName, bool reload) {
    SetFileName(fileName);
    if (reload) LoadFile();
}

// When exceptions are off this returns normally, so a caller of UpdateFile can tell a failure only
// by Modified still being set.
void TVxCustomMemIniFile::Report(const std::string& text) {
    if (FRaiseExceptions) throw Exception(text);
    ShowMessageText(text);
}

void TVxCustomMemIniFile::UpdateFile() {
    const std::string text = Text();
    if (FStream) {
        FStream->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
        FModified = false;
        return;
    }
    std::string lastError;
    for (int attempt = 0; attempt < kOpenTries; ++attempt) {
        if (attempt > 0) SleepMs(kOpenRetryDelayMs);
        // Path and existence are looked up again on each try, since the file may appear or vanish
        // during the pause.
        const std::string name = ResolvePath(FileName());
        const bool exists = FileExists(name);
        const int mode = exists ? kOpenModeExisting : kOpenModeCreate;
        DWORD error = 0;
        int fd = -1;
        // The old file stays open, denying other writers, until the new one replaced it.
        if (exists)
            fd = OpenSharedFile(name, FileAccess::ReadWrite, FileShare::Read, FileDisposition::OpenExisting, error);
        // If an existing file could not be opened, the replacement is skipped and the open error
        // is reported. A failed replacement leads to another try as well.
        if (!exists || fd >= 0) {
            error = ReplaceFileContent(name, text);
            if (fd >= 0) ::close(fd);
            if (error == 0) {
                FModified = false;
                return;
            }
        }
        const std::string what = exists ? "Cannot open file \"" : "Cannot create file \"";
        // Only the last try's text survives. The code at its end is the open mode, 34 or 65280,
        // not the system error.
        lastError = Format("%s\r\n%s - Code: %d",
                           {what + FileName() + "\". " + SysErrorMessage(error), SysErrorMessage(error), mode});
    }
    Report(lastError.empty() ? GetMessageText(kIniUpdateErrorTextId) + "\r\n" + FileName() : lastError);
}

// --- The classes the configuration uses --------------------------------------------------------------

std::string TVxIniFile::GetMessageText(int id) { return cLoadStr(id); }

void TVxIniFile::ShowMessageText(const std::string& text) { ModulMessageDlg(text, 0, "E"); }

std::string TVxMemIniFile::GetMessageText(int id) { return cLoadStr(id); }

void TVxMemIniFile::ShowMessageText(const std::string& text) {
    MessageBox(0, text, "Error: UpdateFile", MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
}
