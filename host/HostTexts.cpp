/*
 * Holds the host's German texts in a table fixed at compile time and finds them by number with a
 * binary search. The search depends on ascending numbers, which a compile-time check enforces.
 * Texts with %s are returned as they stand, for the caller to fill in.
 */
#include "host/HostTexts.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// Letters outside ASCII are written as hex escapes of their UTF-8 bytes. Such an escape takes in
// every hex digit that follows, so a literal must be split when the next letter is one of a to f,
// as in "\xB6" "ffnet".
struct TText {
    int Id;
    std::string_view Text;  // UTF-8
};

// Sorted by number. The captions of the usage log stay ASCII: the log is written in the ANSI code
// page.
constexpr std::array<TText, 39> kTexts = {{
    {1020, "Eintr\xC3\xA4ge verschieben"},
    {1100, "Keine W\xC3\xA4hrung lesbar aus"},
    {1101, "Die Projekteinstellungen konnten nicht gespeichert werden: "},
    {1105, "Die Datei konnte nicht aktualisiert werden:"},
    {1195, "Ohne W\xC3\xA4hrungen kann das Programm nicht arbeiten und wird beendet."},
    {1389, "Der Datensatz konnte nicht eingef\xC3\xBCgt werden."},
    {1455, "Warten auf die Freigabe der Datenbank ..."},
    {1674, "Eintr\xC3\xA4ge einf\xC3\xBCgen"},
    {1675, "Eintr\xC3\xA4ge l\xC3\xB6schen"},
    {1688, "Eintr\xC3\xA4ge \xC3\xA4ndern"},
    {5724, "Das Programm wird beendet."},
    {5827, "Das Netzlaufwerk %s ist nicht mehr verf\xC3\xBCgbar."},
    {5828, "Betroffener Ordner: %s"},
    {5829, "Stellen Sie die Verbindung wieder her und starten Sie das Programm neu."},
    {10598, "Jahre"},
    {10599, "Monate"},
    {43944, "Die Datenbank kann weder ge\xC3\xB6" "ffnet noch angelegt noch aus ihrer Datendatei wiederhergestellt werden:"},
    {46217, "Unbekannt"},
    {46218, "%s: %s"},
    {46224, "Die Datenbank %s ist gesperrt von %s."},
    {46225, "Die Datenbankdatei %s konnte nicht gesichert werden."},
    {46226, "Ursache: %s"},
    {46227, "Erneut versuchen?"},
    {46234, "Der Ordner %s ist von einem anderen Vorgang gesperrt."},
    {46235, "Benutzer im Ordner: %s"},
    {46236, "Weiter warten?"},
    {50430, "Standard"},  // the GAEB settings' default text (at most 14 characters)
    {61601, "Benutzer"},
    {61602, "Beginn"},
    {61603, "Ende"},
    {61604, "Dauer"},
    {61605, "Datum"},
    {61606, "Rechner"},
    {61608, "Produkt"},
    {61609, "Version"},
    {62044, "Die Projekteinstellungen konnten nicht geschrieben werden: "},
    {62600, "Die alten Einstellungsdateien konnten nicht umbenannt werden."},
    {62601, "%s -> %s"},
    {62918, "Die Datei %s kann nicht geschrieben werden."},
}};

// Also catches an array size larger than the number of rows: the unused rows at the end would have
// number 0 and break the order. Equal numbers pass the check, and the search then finds the first
// of them.
static_assert(std::is_sorted(kTexts.begin(), kTexts.end(), [](const TText& a, const TText& b) { return a.Id < b.Id; }));

}  // namespace

std::optional<std::string> HostText(int id) {
    auto it = std::lower_bound(kTexts.begin(), kTexts.end(), id, [](const TText& t, int n) { return t.Id < n; });
    // lower_bound stops at the first number not below `id`: 61607 lands on 61608 and gives no
    // text, and a number above the last row gives end(), which must be tested before it is read.
    if (it == kTexts.end() || it->Id != id) return std::nullopt;
    return std::string(it->Text);
}
