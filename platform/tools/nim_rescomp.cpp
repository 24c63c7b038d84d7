// Build tool: turns a resource manifest into the resource directory bytes and an assembler file
// that puts them into the ELF section our resource reader looks for.
//
// Usage: nim_rescomp <manifest> <directory output> <assembler output>
//
// Manifest lines, fields separated by tabs (the last field may hold blanks); '#' starts a comment:
//   version        <file version> <product version> <file flags> <app|dll> <language> [<description>]
//   versionstring  <key> <value>
//   strings        <language> <file of "<id><tab><text>" lines, UTF-8>
//   resource       <type> <name> <language> <file>
// Types and names are numbers ("10", "#10") or texts; versions "a.b.c.d".

#include "platform/exception.h"
#include "platform/resource_writer.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// The code page half of the version table's key and of its translation entry; both must agree.
constexpr uint16_t kUnicodeCodePage = resource_format::kCodePageUnicode;

// Gives at least one field, even for an empty line, so Compile may read f[0] unchecked. Empty
// fields are kept: two tabs in a row yield an empty one between them, which keeps the later fields
// at their index.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        // On the last field `tab` is npos, so the count is huge and substr cuts it to the rest of
        // the line.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// Parses decimal text that must fill the whole field and fit T: "12x", " 12" and, for uint16_t,
// "70000" are all refused. `what` names the field in the error message.
template <typename T>
T Number(const std::string& text, const char* what) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw Exception(std::string("Invalid ") + what + ": \"" + text + "\"");
    return value;
}

TFourPartVersion Version(const std::string& text) {
    auto version = ParseFourPartVersion(text);
    if (!version) throw Exception("Invalid version: \"" + text + "\"");
    return *version;
}

std::string ReadFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw Exception("Cannot read " + fileName);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads the id and text pairs of one string file into a map ordered by id.
std::map<uint32_t, std::string> ReadStrings(const std::string& fileName) {
    std::map<uint32_t, std::string> strings;
    std::istringstream in(ReadFile(fileName));
    std::string line;
    while (std::getline(in, line)) {
        // The file is read in binary mode, so a CRLF line end leaves its CR here; it would
        // otherwise become part of the text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) throw Exception(fileName + ": line without tab: \"" + line + "\"");
        const uint32_t id = Number<uint32_t>(line.substr(0, tab), "string id");
        // Only the first tab separates; further ones stay in the text. emplace does not replace an
        // existing entry, and its false result reveals the repeated id.
        if (!strings.emplace(id, line.substr(tab + 1)).second)
            throw Exception(fileName + ": string id given twice: " + std::to_string(id));
    }
    return strings;
}

void WriteFile(const std::string& fileName, const std::string& content) {
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    out << content;
    // The flush pushes buffered bytes out, so a failed write shows here and not unnoticed in the
    // destructor. A failed open ends here too.
    if (!out.flush()) throw Exception("Cannot write " + fileName);
}

// Strings and resources go to the writer as their lines are met. Version data is held back until
// the manifest has been read, because versionstring lines may stand before or after the version
// line.
std::string Compile(const std::string& manifest) {
    TResourceWriter writer;
    std::optional<TVersionInfo> version;
    uint16_t versionLanguage = 0;
    std::vector<TVersionString> extraStrings;

    std::istringstream in(ReadFile(manifest));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = SplitTabs(line);
        const std::string& kind = f[0];
        // The field count is part of each match, so a known keyword with a wrong number of fields
        // falls through to the invalid line error.
        if (kind == "version" && (f.size() == 6 || f.size() == 7)) {
            if (version) throw Exception("More than one version resource");
            const TFourPartVersion fileVersion = Version(f[1]);
            const TFourPartVersion productVersion = Version(f[2]);
            const uint32_t flags = Number<uint32_t>(f[3], "file flags");
            const uint32_t fileType = f[4] == "dll" ? VFT_DLL : VFT_APP;
            // Kept outside this branch because the version resource is added under this language
            // after the loop.
            versionLanguage = Number<uint16_t>(f[5], "language");
            version.emplace();
            version->FixedInfo = MakeFixedFileInfo(fileVersion, productVersion, flags, fileType);
            TVersionStringTable& table = version->StringTables.emplace_back();
            // Room for eight hex digits and the closing zero. Both parts are 16 bits wide, so
            // neither exceeds four digits; language 1033 gives "0409" as the first four.
            char key[9];
            std::snprintf(key, sizeof key, "%04x%04x", versionLanguage, kUnicodeCodePage);
            table.Key = key;
            if (f.size() == 7 && !f[6].empty()) table.Strings.push_back({"FileDescription", f[6]});
            table.Strings.push_back({"FileVersion", FourPartVersionText(fileVersion)});
            table.Strings.push_back({"ProductVersion", FourPartVersionText(productVersion)});
            // Readers of version information take the language and code page from here to build
            // the key of the string table, so this pair must match table.Key.
            version->Translations.push_back({versionLanguage, kUnicodeCodePage});
        } else if (kind == "versionstring" && f.size() == 3) {
            extraStrings.push_back({f[1], f[2]});
        } else if (kind == "strings" && f.size() == 3) {
            writer.AddStrings(Number<uint16_t>(f[1], "language"), ReadStrings(f[2]));
        } else if (kind == "resource" && f.size() == 5) {
            writer.Add(TResourceId::FromText(f[1]), TResourceId::FromText(f[2]), Number<uint16_t>(f[3], "language"),
                       ReadFile(f[4]));
        } else {
            throw Exception(manifest + ": invalid line: \"" + line + "\"");
        }
    }
    // Without this check the extra strings would be dropped silently, as they are used only when
    // there is a version.
    if (!extraStrings.empty() && !version) throw Exception("Version strings without a version resource");
    if (version) {
        // Appended behind the generated strings, in manifest order; this has to precede
        // BuildVersionInfo, which serializes the table.
        for (TVersionString& s : extraStrings) version->StringTables[0].Strings.push_back(std::move(s));
        writer.Add(TResourceId(RT_VERSION), TResourceId(resource_format::kVersionInfoResourceId), versionLanguage,
                   BuildVersionInfo(*version));
    }
    return writer.Build();
}

}  // namespace

// Exit status 2 reports wrong usage, 1 a failed compilation or write, and 0 success, so a build
// can stop on it.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: nim_rescomp <manifest> <directory output> <assembler output>\n";
        return 2;
    }
    try {
        // This path is also written into the .incbin line as given, so a relative one must be
        // resolvable where the assembler runs.
        const std::string directoryFile = argv[2];
        // Compile finishes before WriteFile opens its target, so a faulty manifest leaves an
        // earlier output untouched.
        WriteFile(directoryFile, Compile(argv[1]));
        // Not allocated: the section stays in the file for readers and is never mapped.
        WriteFile(argv[3], "\t.section " + std::string(kResourceSectionName) + ",\"\",@progbits\n" +
                                    "\t.incbin \"" + directoryFile + "\"\n" +
                                    "\t.section .note.GNU-stack,\"\",@progbits\n");
    } catch (const std::exception& e) {
        std::cerr << "nim_rescomp: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
