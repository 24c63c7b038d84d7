/*
 * Describes the payment form table to the shared table layer and fills it from a folder of form
 * files while it is still empty. InitTable looks up the machine's folder and hands it to
 * InitTableFrom, which first tries to read a row, then goes through the files in path order. Type
 * and payment kind come from the file's extension, the title from its first bytes, and UpDateRec
 * writes the row. A problem with one file goes through Report into the returned list and the debug
 * log, and the loop carries on with the next file.
 */
#include "tables/general/tb_formular.h"

#include "dbaccess/NimDBType.h"
#include "dbaccess/TableWalk.h"
#include "foundation/KeyTexts.h"
#include "foundation/ModulDependentFunctions.h"
#include "platform/ansi.h"
#include "platform/utf.h"
#include "tables/HostChoices.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {
using R = t_Formular;
namespace fs = std::filesystem;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
constexpr TKeyPart kKey2[] = {NIM_KEY_CHAR(R, TYP), NIM_KEY_CHAR(R, ART), NIM_KEY_WORD(R, Nr)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};

// A new form has no running number yet.
constexpr uint16_t kNotNumbered = 65534;
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId),
    NIM_DEFAULT(R, TYP, KeyFiller),
    NIM_DEFAULT(R, ART, KeyFiller),
    NIM_DEFAULT(R, Nr, kNotNumbered),
};

constexpr const char* kTypDomain = "Z= Zahlungen";
// The literal is split after \xFC because a hex escape takes in every hex digit that follows, and
// the "c" of "ckzahlung" is one.
constexpr const char* kArtDomain =
    "A=Abschlagszahlung,O=Vorauszahlung,S=Schlusszahlung,T=Teilschlusszahlung,G=Freigabe Gew\xE4hrleistung,"
    "E=Freigabe Sicherheitseinbehalt,R=Abzugsr\xFC" "ckzahlung,V=Vertragsblatt";
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_DOMAIN(R, TYP, "TYP", KeyFiller, kTypDomain),
    NIM_CHECK_DOMAIN(R, ART, "ART", KeyFiller, kArtDomain),
};

constexpr size_t kTitleCapacity = decltype(R::Titel)::kCapacity;
constexpr size_t kBaseNameCapacity = decltype(R::Datei)::kCapacity;
constexpr uint16_t kUnicodeMark = 2;  // the first two 16-bit words of a UTF-16 title

// Compares whole path components, so "/forms2/a" is not inside "/forms", as a plain text prefix
// test would have it. Nothing is resolved here: both paths must already be canonical.
bool IsInside(const fs::path& path, const fs::path& folder) {
    auto f = folder.begin(), p = path.begin();
    for (; f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f) return false;
    return true;
}

void Report(std::vector<TFormFileReport>& reports, const std::string& file, const char* what, int status = 0) {
    reports.push_back({file, what, status});
    DebugLog("TTbFormular.InitTable \"" + file + "\": " + (status != 0 ? WalkFailureText(what, status) : what));
}
}  // namespace

const TTableSpec& TTbFormular::Spec() {
    static const TTableSpec spec{.ClassName = "TTbFormular",
                                 .DbKind = dfRv,
                                 .TableLetter = kTableLetterFormular,
                                 .DbRecLen = kDbRecLenRv,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimFormularRecord};
    return spec;
}

bool IsFormFileName(std::string_view name) {
    // Written as i + 1 < size because size() - 1 would wrap round for an empty name.
    for (size_t i = 0; i + 1 < name.size(); ++i)
        if (name[i] == '.' && (name[i + 1] == 'Y' || name[i + 1] == 'y')) return true;
    return false;
}

bool FormTitleOf(std::string_view head, std::string& title) {
    title.clear();
    // The caller reads at most 158 bytes, so a longer file passes with its first 158, while 154
    // comes only from a file of exactly that size.
    if (head.size() != kFormHeadLength && head.size() != kFormHeadShortLength) return false;
    uint16_t w0, w1;
    std::memcpy(&w0, head.data(), sizeof w0);
    std::memcpy(&w1, head.data() + 2, sizeof w1);
    if (w0 == kUnicodeMark && w1 == kUnicodeMark) {
        std::u16string units;
        for (size_t at = 4; at + 1 < head.size(); at += 2) {
            char16_t u;
            std::memcpy(&u, head.data() + at, sizeof u);
            if (u == 0) break;
            units.push_back(u);
        }
        title = Utf8ToAnsi(Utf16ToUtf8(units));
    } else {
        title = std::string(head.substr(0, std::min(head.find('\0'), head.size())));
    }
    // Cut after the conversion, when one byte is one character; cutting UTF-8 could split a
    // character.
    if (title.size() > kTitleCapacity) title.resize(kTitleCapacity);
    return true;
}

std::vector<TFormFileReport> TTbFormular::InitTable() { return InitTableFrom(MachineFolder("FormularDirectory")); }

std::vector<TFormFileReport> TTbFormular::InitTableFrom(const std::string& folder) {
    std::vector<TFormFileReport> reports;
    R row;
    InitRec(&row);
    {
        // Only a table known to be empty is filled: one whose rows could not be read may hold them.
        TTableWalk rows(*this, &row, '1', '1', std::string(), TWalkOrder::Forward, false);
        // Next also gives false when the read failed, so Failed has to be asked before the table
        // counts as empty.
        if (rows.Next()) return reports;
        if (rows.Failed()) {
            Report(reports, folder, kFormTableUnread, rows.Status());
            return reports;
        }
    }
    if (folder.empty()) return reports;

    std::error_code ec;
    // Resolves links and ".." in the folder itself, so that IsInside can compare it with the
    // resolved link targets below.
    const fs::path root = fs::canonical(fs::path(folder), ec);
    if (ec) return reports;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    // Directory order is unspecified; sorting makes the rows come in the same order on each run.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });

    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!IsFormFileName(name)) continue;
        std::error_code e;
        if (entry.is_symlink(e)) {
            const fs::path target = fs::canonical(entry.path(), e);
            // A dangling link makes canonical fail and is reported like one that leads outside.
            if (e || !IsInside(target, root)) {
                Report(reports, name, kFormLinkOutside);
                continue;
            }
        }
        // This test follows links, so a link to a subfolder stops here too.
        if (!entry.is_regular_file(e)) {
            Report(reports, name, kFormNotAFile);
            continue;
        }
        const size_t dot = name.rfind('.');
        const std::string_view extension = std::string_view(name).substr(dot);
        // The extension includes its dot: ".Y" has no type, ".YZ" gives TYP 'Z' and leaves ART as
        // InitRec set it, ".YZA" gives TYP 'Z' and ART 'A'.
        if (extension.size() <= 2) {
            Report(reports, name, kFormShortExtension);
            continue;
        }
        InitRec(&row);
        row.TYP = extension[2];
        if (extension.size() > 3) row.ART = extension[3];
        // The base name ends at the first dot and is cut to 8 characters: "Rechnung1.YZA" gives
        // "Rechnung".
        row.Datei = std::string_view(name).substr(0, std::min(name.find('.'), kBaseNameCapacity));
        std::string title;
        std::ifstream file(entry.path(), std::ios::binary);
        if (!file) {
            Report(reports, name, kFormUnreadable);
        } else {
            std::string head(kFormHeadLength, '\0');
            file.read(head.data(), static_cast<std::streamsize>(head.size()));
            // FormTitleOf judges by length, so the buffer must shrink to the bytes that really
            // came.
            head.resize(static_cast<size_t>(std::max<std::streamsize>(0, file.gcount())));
            if (file.bad())
                Report(reports, name, kFormUnreadable);
            else if (!FormTitleOf(head, title))
                Report(reports, name, kFormNoTitle);
        }
        row.Titel = title;
        if (UpDateRec(&row, '1', "").empty() || GetLastError() != 0) Report(reports, name, kFormWriteFailed);
    }
    return reports;
}
