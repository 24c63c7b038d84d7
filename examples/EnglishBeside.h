/*
 * Turns German message text into the same text with English beside it, for status texts as well as
 * for message boxes. WithEnglish cuts a text at its newlines and first offers each line to
 * EnglishOf, which uses Matches to compare the line with the table and calls itself for the parts
 * that filled the placeholders. A line that fits no entry as a whole goes to
 * WithEnglishAfterFixedTexts, which searches inside it. The message box class passes a box's text
 * down the same path before printing it. The lookups share just the constant table and keep
 * nothing between calls, so order matters only for ShowMessageBoxesWithEnglish: boxes shown before
 * that call do not go through the class.
 */
#pragma once
// The library's own texts are German and stay so. Where a tool shows one of them to its user (a
// status text, a refusal, a message box), it adds what the text means in English beside it:
// "Fehlercode unbekannt (unknown error code)". The translations are one table, used by every tool.
//
// A text is taken line by line. A line that is one of the table's texts as a whole gets the English
// of the whole line after it; "%s" in an entry stands for any part (a file name, a number, another
// text of the table, which is translated in turn). In other lines, every fixed text of the table
// gets its English right after it.
//
// Header only, on the standard library and the platform's message boxes, so that a tool built
// against the installed library compiles it as well.

#if __has_include("nimdata/platform/host.h")
#include "nimdata/platform/host.h"
#else
#include "platform/host.h"
#endif

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace englishbeside {

// One table row. Row order is part of the data, because EnglishOf takes the first row that fits: a
// more specific pattern has to stand above a looser one that would also accept its lines. Each
// German text also needs some fixed text of its own. A row of just "%s" would match any line with
// the whole line as its part, and EnglishOf would then call itself with the same text without end.
struct TTranslation {
    // Compared byte for byte, so the spelling has to be exactly that of the message, run-together
    // words such as "einDatensatz" included. Umlauts match only when the compiler stores these
    // literals as UTF-8. A newline in an entry would keep it from ever matching through
    // WithEnglish, which cuts the text at newlines first.
    std::string_view German;
    // Holds as many "%s" as the German text, and in the same order, since EnglishOf fills them
    // from left to right by position. A translation that needs its parts in another order has to
    // be reworded until the order agrees.
    std::string_view English;
};

// UTF-8, as the library's texts are.
inline constexpr TTranslation kTranslations[] = {
    // Status texts of the database kernel.
    {"Fehlercode unbekannt", "unknown error code"},
    {"Lockdatei ist kaputt und muß weggeschmissen werden", "the lock file is broken and must be thrown away"},
    {"ungültiger (Lock-) Dateibezug", "invalid (lock) file reference"},
    {"Schreiboperation kann nicht durchgeführt werden, da (mind.) einDatensatz im Bearbeitungsbereich von einem "
     "anderen User gesperrt ist",
     "the write cannot be done: at least one record in its range is locked by another user"},
    {"Datensatz ist bereits von einem anderen User exklusiv gesperrt", "the record is locked exclusively by another user"},
    {"der angegebene Datensatz war nicht gesperrt", "the record given was not locked"},
    {"Lock-IDs sind aus", "no lock IDs left"},
    {"ungültige Lock-ID", "invalid lock ID"},
    {"es findet momentan eine Schreiboperation auf der Datenbank statt", "a write to the database is in progress"},
    {"Kein WriteLock vorhanden", "no write lock held"},
    {"Lockdatei ist physikalisch gelockt", "the lock file is locked"},
    {"ein Datensatz kann von einem User nur je einmal gesperrt werden", "a user can lock a record only once"},
    {"Keine Lock ID für die UserID vorhanden", "no lock ID for the user ID"},
    {"ungültiger Datenbankbezug", "invalid database reference"},
    {"unbekannte Task", "unknown task"},
    {"Datenbank wurde von der gleichen Task bereits geöffnet", "the database is open in the same task already"},
    {"keine doppelten Schlüssel zulässig", "duplicate keys are not allowed"},
    {"Für diesen Datenbanktyp ist kein Locking möglich", "this database type cannot be locked"},
    {"Falsche Datenbank-Version", "wrong database version"},
    {"Datenprüfung: übergeordneter Knoten des Datensatzes nicht vorhanden", "data check: the record's parent node is missing"},
    {"Unzulässige Datensatzlänge", "invalid record length"},
    {"Datenbankdatei stammt von Orvex 5.3 oder NIM Jex 1.0", "the database file is of Orvex 5.3 or NIM Jex 1.0"},
    {"Datendatei existiert bereits", "the data file exists already"},
    {"es sind bereits 20 (=DK_MAX_HANDLES) Datenbanken geöffnet", "20 (=DK_MAX_HANDLES) databases are open already"},
    {"die Datenbank wurde bereits von 16 (=DK_MAX_TASKS - 1) Tasks geöffnet",
     "the database is open in 16 (=DK_MAX_TASKS - 1) tasks already"},
    {"Datendatei nicht vorhanden", "the data file does not exist"},
    {"Schlüsseldatei nicht vorhanden", "the key file does not exist"},
    {"Datei ist keine Datenbankdatei", "the file is no database file"},
    {"Datendatei enthält keinen Copyrightvermerk", "the data file holds no copyright notice"},
    {"Datenbankdatei stammt von Orvex 5.0 oder 5.1", "the database file is of Orvex 5.0 or 5.1"},
    {"Datenbankdatei stammt von Orvex 5.2", "the database file is of Orvex 5.2"},
    {"kein Ersetzen des Datensatzes möglich", "the record cannot be replaced"},
    {"Schlüssel nicht vorhanden; bei iDK_KeyDelete ist dies ein fataler Fehler",
     "key not found; a fatal error for iDK_KeyDelete"},
    {"Datenbank-Cache ist zu klein, um Operation auszuführen", "the database cache is too small for the operation"},
    {"Datenbank bleibt geöffnet", "the database stays open"},
    {"Datensatz ist gesperrt", "the record is locked"},
    {"Es wurde versucht, eine Datei auf einem Medium zu öffnen, für das keine Schreiberlaubnis besteht",
     "a file was to be opened on a medium without write permission"},
    {"für Datenbanken ohne Locking: Es wurde versucht, eine Datei zu öffnen,die ein anderer Benutzer bereits exklusiv "
     "oder exklusiv zum Schreibengeöffnet hatfür Datenbanken mit Locking: ein anderer Benutzer führt gerade "
     "eineSchreiboperation durch, auf deren Ende bis zum eingestellten Timeoutgewartet wurde, ohne daß es entfernt wurde",
     "without locking: another user has the file open exclusively or for writing; with locking: another user's "
     "write did not end within the wait set"},
    {"nicht näher spezifizierter Datei-I/O-Fehler bzw.DOS-Fehler", "unspecified file I/O error"},
    {"Datendatei konnte nicht initialisiert werden", "the data file could not be initialized"},
    {"Schlüsseldatei konnte nicht initialisiert werden", "the key file could not be initialized"},
    {"Lockdatei konnte nicht initialisiert werden", "the lock file could not be initialized"},
    {"Datensatz nicht vorhanden", "record not found"},
    {"Fataler Fehler: Datenbank muß regeneriert werden, dann sollte sie OK sein",
     "fatal error: the database must be rebuilt, then it should be OK"},
    {"Fataler Fehler: Datenbank muß regeneriert werden, dann könnte sie OK sein",
     "fatal error: the database must be rebuilt, then it may be OK"},
    {"Ein Schreiben in die Datenbankdateien ist fehlgeschlagen; Änderungen erst nach erneutem Öffnen der Datenbank",
     "a write to the database files failed; changes only after the database is opened anew"},
    {"Datenbankdatei stammt von Orvex 6.0", "the database file is of Orvex 6.0"},
    {"Für diese Datenbank ist keine Lockdatei geöffnet", "no lock file is open for this database"},
    {"Schlüsseldatei ist sehr groß, Datenbank sollte komprimiert werden",
     "the key file is very large, the database should be compacted"},
    {"Satz verändert ! Wiederholung der Datenprüfung erforderlich", "record changed! the data check must be repeated"},
    {"ungültige Recordposition", "invalid record position"},
    {"Datei zu kurz um die Recordlänge zu lesen", "file too short to read the record length"},
    {"Record ist zu als gelöscht gekennzeichnet", "the record is marked as deleted"},
    {"an der Recordposition steht ein Record mit ungültiger Länge", "the record at the position has an invalid length"},
    {"Recordlänge reicht über das Dateiende hinaus", "the record length runs past the end of the file"},
    {"Datensatz nicht geschrieben. Größe der Datendatei würde 2GB überschreiten",
     "record not written: the data file would grow beyond 2 GB"},
    {"unbekannter Datenbanktyp", "unknown database type"},
    {"ungültiger Dateiname", "invalid file name"},
    {"Fehler bei der Registrierung eines DB-Typs", "a database type could not be registered"},
    {"Kein Datensatz gefunden", "no record found"},
    {"Konfigurationsdatei *.FRM oder *.MSK nicht gefunden", "configuration file *.FRM or *.MSK not found"},
    {"Datenbank existiert bereits", "the database exists already"},
    {"Datenbank nicht gefunden", "database not found"},

    // The library host's message-box texts.
    {"Die Datenbank kann weder geöffnet noch angelegt noch aus ihrer Datendatei wiederhergestellt werden:",
     "the database can be neither opened nor created nor restored from its data file:"},
    {"Die Datenbankdatei %s konnte nicht gesichert werden.", "the database file %s could not be saved."},
    {"Ursache: %s", "cause: %s"},
    {"Erneut versuchen?", "try again?"},
    {"Das Programm wird beendet.", "the program ends."},
    {"Das Netzlaufwerk %s ist nicht mehr verfügbar.", "the network drive %s is no longer available."},
    {"Betroffener Ordner: %s", "folder concerned: %s"},
    {"Stellen Sie die Verbindung wieder her und starten Sie das Programm neu.",
     "restore the connection and start the program again."},
    {"Die Datenbank %s ist gesperrt von %s.", "the database %s is locked by %s."},
    {"Der Ordner %s ist von einem anderen Vorgang gesperrt.", "the folder %s is locked by another operation."},
    {"Benutzer im Ordner: %s", "users in the folder: %s"},
    {"Weiter warten?", "wait longer?"},
    {"Warten auf die Freigabe der Datenbank ...", "waiting for the database to be released ..."},
    {"Die Datei %s kann nicht geschrieben werden.", "the file %s cannot be written."},
    {"Der Datensatz konnte nicht eingefügt werden.", "the record could not be inserted."},
    {"Die Projekteinstellungen konnten nicht gespeichert werden: %s", "the project settings could not be saved: %s"},
    {"Die Projekteinstellungen konnten nicht geschrieben werden: %s", "the project settings could not be written: %s"},
    {"Die alten Einstellungsdateien konnten nicht umbenannt werden.", "the old settings files could not be renamed."},
    {"Nimbra in Version %s nicht gefunden", "Nimbra version %s not found"},

    // Why the GAEB binding refuses a file.
    {"GAEB-Datei kann nicht gelesen werden: %s", "cannot read the GAEB file: %s"},
    {"Keine Datei: %s", "no file: %s"},
    {"GAEB-Datei zu groß für den Speicher: %s", "GAEB file too large for the memory: %s"},
    {"GAEB-Datei zu groß (%s Bytes, höchstens %s): %s", "GAEB file too large (%s bytes, at most %s): %s"},
    {"Keine XML-Datei: %s (%s bei Byte %s)", "no XML file: %s (%s at byte %s)"},
    {"Keine XML-Datei: %s (%s)", "no XML file: %s (%s)"},
    {"GAEB-Datei mit Dokumenttyp-Deklaration wird nicht gelesen: %s",
     "a GAEB file with a document type declaration is not read: %s"},
    {"Keine GAEB-DA-XML-Datei (Wurzelelement '%s'): %s", "no GAEB DA XML file (root element '%s'): %s"},
    {"Keine GAEB-DA-XML-Datei (Namensraum '%s'): %s", "no GAEB DA XML file (namespace '%s'): %s"},
    {"GAEB-DA-XML-Datei ohne Versionsangabe: %s", "GAEB DA XML file without a version: %s"},
    {"GAEB-DA-XML-Version %s wird nicht unterstützt (erwartet %s): %s",
     "GAEB DA XML version %s is not supported (expected %s): %s"},
    {"3.0 bis 3.3", "3.0 to 3.3"},
    {"Zeichen U+%s ist in XML nicht erlaubt", "character U+%s is not allowed in XML"},
    {"Zeichenkodierung %s wird nicht unterstützt", "encoding %s is not supported"},
    {"Zeichenkodierung %s widerspricht der Kodierung der Datei", "encoding %s contradicts the file's encoding"},
    {"ungültige UTF-8-Bytefolge", "invalid UTF-8 byte sequence"},
    {"ungültige UTF-16-Folge", "invalid UTF-16 sequence"},
    {"ungültiger Zeichenverweis %s", "invalid character reference %s"},
    {"Zeichenverweis %s auf ein in XML nicht erlaubtes Zeichen", "character reference %s to a character XML does not allow"},
    {"'&' ohne Verweis", "'&' without a reference"},
    {"unvollständiger Verweis %s", "incomplete reference %s"},
    {"unbekannte Entität %s", "unknown entity %s"},
    {"'<' in einem Attributwert", "'<' in an attribute value"},
    {"Attribut %s doppelt", "attribute %s twice"},
    {"nicht deklariertes Namensraumpräfix %s", "undeclared namespace prefix %s"},
    {"Text außerhalb des Wurzelelements", "text outside the root element"},
    {"zweites Wurzelelement", "second root element"},
    {"'--' in einem Kommentar", "'--' inside a comment"},
    {"']]>' im Text", "']]>' in text"},
    {"XML-Deklaration nicht am Anfang der Datei", "XML declaration not at the start of the file"},
    {"Namensraumdeklaration ohne Präfix", "namespace declaration without a prefix"},
    {"Namensraumpräfix %s an einen leeren Namensraum gebunden", "namespace prefix %s bound to an empty namespace"},
    {"zu wenig Speicher", "not enough memory"},
    {"Art der Auszeichnung nicht erkennbar", "the kind of markup cannot be told"},
    {"fehlerhafte Verarbeitungsanweisung oder XML-Deklaration", "malformed processing instruction or XML declaration"},
    {"fehlerhafter Kommentar", "malformed comment"},
    {"fehlerhafter CDATA-Abschnitt", "malformed CDATA section"},
    {"fehlerhafte Dokumenttyp-Deklaration", "malformed document type declaration"},
    {"fehlerhafter Text", "malformed text"},
    {"fehlerhaftes Start-Tag", "malformed start tag"},
    {"fehlerhaftes Attribut", "malformed attribute"},
    {"fehlerhaftes End-Tag", "malformed end tag"},
    {"End-Tag passt nicht zum Start-Tag", "the end tag does not match the start tag"},
    {"kein Wurzelelement", "no root element"},
    {"interner Fehler des XML-Parsers", "internal error of the XML parser"},
};

// Used for both columns of the table: Matches looks for it in the German text, EnglishOf in the
// English one, and WithEnglishAfterFixedTexts uses it to tell which rows to leave out.
inline constexpr std::string_view kPart = "%s";

// True when `text` is `pattern` with a text for each "%s" (the shortest that lets the rest match),
// which are added to `parts`.
inline bool Matches(std::string_view pattern, std::string_view text, std::vector<std::string_view>& parts) {
    // Works from left to right: compare the fixed text before the first placeholder, try lengths
    // for the placeholder, and let a recursive call match the rest. With "Die Datenbank %s ist
    // gesperrt von %s." and "Die Datenbank A ist gesperrt von B.", the first 14 bytes agree,
    // length 0 fails, length 1 gives "A", and the inner call finds "B" the same way.
    const size_t at = pattern.find(kPart);
    // Without a placeholder left, the remaining text has to be equal, not merely begin alike. This
    // ends the recursion, and it makes a "%s" at the very end of a pattern take everything up to
    // the end of the line.
    if (at == std::string_view::npos) return pattern == text;
    // A text shorter than the fixed part yields a shorter piece here and so compares unequal. Past
    // this line the text therefore holds at least `at` bytes, which the remove_prefix on it below
    // relies on.
    if (text.substr(0, at) != pattern.substr(0, at)) return false;
    pattern.remove_prefix(at + kPart.size());
    text.remove_prefix(at);
    // Starts at 0 and includes text.size(), so a placeholder may stand for nothing at all or for
    // the whole remainder. "Ursache: " with nothing after the blank still matches "Ursache: %s",
    // with an empty part.
    for (size_t length = 0; length <= text.size(); ++length) {
        parts.push_back(text.substr(0, length));
        if (Matches(pattern, text.substr(length), parts)) return true;
        // Takes back the part that did not work out before a longer one is tried. Every failing
        // call thus leaves `parts` as it found it, and a successful one leaves one entry per
        // placeholder, in pattern order.
        parts.pop_back();
    }
    return false;
}

// The English of a line that is one of the table's texts as a whole; none otherwise.
inline std::optional<std::string> EnglishOf(std::string_view line) {
    // The first fitting row wins. "Keine XML-Datei: a.xml (kein Wurzelelement bei Byte 12)" fits
    // both the row with "bei Byte %s" and the shorter one after it. The earlier row splits off
    // "kein Wurzelelement" and "12", giving "no XML file: a.xml (no root element at byte 12)". The
    // shorter row would keep "kein Wurzelelement bei Byte 12" as one part, which is no table text
    // and would stay German.
    for (const TTranslation& t : kTranslations) {
        std::vector<std::string_view> parts;
        if (!Matches(t.German, line, parts)) continue;
        std::string english;
        std::string_view rest = t.English;
        for (std::string_view part : parts) {
            const size_t at = rest.find(kPart);
            // A part that is itself a table text as a whole is translated, and any other part,
            // such as a file name, is copied as it is. "Ursache: Datensatz nicht vorhanden"
            // becomes "cause: " followed by "record not found". The recursion ends because the
            // fixed text of the row makes each part shorter than the line it came from.
            english.append(rest.substr(0, at)).append(EnglishOf(part).value_or(std::string(part)));
            rest.remove_prefix(at + kPart.size());
        }
        // What follows the last placeholder. For a row without placeholders the loop above does
        // not run, and this is the whole translation.
        return english.append(rest);
    }
    // Also the result for an empty line, as no row matches empty text. Both callers have their own
    // fallback: the recursive call keeps the part unchanged, and WithEnglish searches inside the
    // line.
    return std::nullopt;
}

// `line` with the English after each fixed text of the table in it (the longest one where texts
// begin at the same place).
inline std::string WithEnglishAfterFixedTexts(std::string_view line) {
    std::string out;
    // Example: in "Fehler 7: Datensatz nicht vorhanden!" the first 10 bytes are copied singly, the
    // 25-byte table text matches at 10, its English follows in parentheses, and the scan goes on
    // at 35 with "!". The result is "Fehler 7: Datensatz nicht vorhanden (record not found)!".
    for (size_t at = 0; at < line.size();) {
        const TTranslation* found = nullptr;
        // Rows with a placeholder are left out, because inside a longer line nothing tells where
        // their parts end. Two rows can match at the same position only if one begins with the
        // other, so the size comparison keeps the shorter from hiding the longer, whatever their
        // order in the table.
        for (const TTranslation& t : kTranslations)
            if (t.German.find(kPart) == std::string_view::npos && line.substr(at).starts_with(t.German) &&
                (!found || t.German.size() > found->German.size()))
                found = &t;
        if (!found) {
            // Copies one byte, not one character. Multi-byte UTF-8 characters still come out
            // whole, since their bytes follow each other unchanged.
            out.push_back(line[at++]);
            continue;
        }
        out.append(found->German).append(" (").append(found->English).append(")");
        // Skips the whole matched text, so a shorter table text lying inside it does not get a
        // second translation.
        at += found->German.size();
    }
    return out;
}

}  // namespace englishbeside

// `text` (the library's, UTF-8) with the English of what the table knows beside it, line by line.
inline std::string WithEnglish(std::string_view text) {
    std::string out;
    while (true) {
        // For the last line `end` is npos, and substr then takes all that is left. A text ending
        // in a newline gets one more pass with an empty line, which adds nothing, so the line
        // breaks come out just as they went in.
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The '\r' of a CRLF line end would keep the line from equalling a table text. It is set
        // aside for the lookup and put back after the English, so that it still stands directly
        // before the '\n'.
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr) line.remove_suffix(1);
        // The whole line is tried first so that it gets one translation at its end: "Ursache:
        // Datensatz nicht vorhanden (cause: record not found)". The search for fixed texts alone
        // would translate just the second half and leave "Ursache" without English.
        if (auto english = englishbeside::EnglishOf(line))
            out.append(line).append(" (").append(*english).append(")");
        else
            out.append(englishbeside::WithEnglishAfterFixedTexts(line));
        if (cr) out.push_back('\r');
        if (end == std::string_view::npos) return out;
        out.push_back('\n');
        text.remove_prefix(end + 1);
    }
}

// Message boxes written to stderr as the platform's default does ("[caption] text", the default
// answer taken), with the English beside the library's texts.
class TEnglishBesideMessageBoxes : public IMessagePresenter {
public:
    int Show(const TMessageBox& box) override {
        // The caption is printed untranslated. Both strings go in as arguments rather than as the
        // format, so a percent sign in a message is printed as it is. The temporary string from
        // WithEnglish lives until the end of the statement, which keeps its c_str() valid for the
        // call.
        std::fprintf(stderr, "[%s] %s\n", box.Caption.c_str(), WithEnglish(box.Text).c_str());
        return DefaultAnswer(box.Flags);
    }
};

// Installs those message boxes for the rest of the program.
inline void ShowMessageBoxesWithEnglish() { SetMessagePresenter(std::make_shared<TEnglishBesideMessageBoxes>()); }
