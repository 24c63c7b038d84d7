/*
 * Looks up the German text that belongs to a status code. The texts sit in one constant table that
 * lives as long as the process; an object of the class holds only a view of it, so creating or
 * copying one is cheap and all objects share the same rows. A lookup walks the table from the top,
 * compares codes exactly and returns its own string copy, falling back to a fixed text when no row
 * fits. Nothing changes after construction, so there is no order of calls to keep.
 */
#include "dbkernel/DbStatus.h"

namespace {

// Texts as the system shows them, spelling included.
constexpr TDBErrorTranslate::Item kTexts[] = {
    {4096, "Lockdatei ist kaputt und muß weggeschmissen werden"},
    {4097, "ungültiger (Lock-) Dateibezug"},
    {4098, "Schreiboperation kann nicht durchgeführt werden, da (mind.) einDatensatz im "
           "Bearbeitungsbereich von einem anderen User gesperrt ist"},
    {4099, "Datensatz ist bereits von einem anderen User exklusiv gesperrt"},
    {4100, "der angegebene Datensatz war nicht gesperrt"},
    {4101, "Lock-IDs sind aus"},
    {4102, "ungültige Lock-ID"},
    {4103, "es findet momentan eine Schreiboperation auf der Datenbank statt"},
    {4104, "Kein WriteLock vorhanden"},
    {4105, "Lockdatei ist physikalisch gelockt"},
    {4106, "ein Datensatz kann von einem User nur je einmal gesperrt werden"},
    {4107, "Keine Lock ID für die UserID vorhanden"},
    {4288, "ungültiger Datenbankbezug"},
    {4289, "unbekannte Task"},
    {4290, "Datenbank wurde von der gleichen Task bereits geöffnet"},
    {4291, "keine doppelten Schlüssel zulässig"},
    {4292, "Für diesen Datenbanktyp ist kein Locking möglich"},
    {4300, "Falsche Datenbank-Version"},
    {4301, "Datenprüfung: übergeordneter Knoten des Datensatzes nicht vorhanden"},
    {4302, "Unzulässige Datensatzlänge"},
    {4303, "Datenbankdatei stammt von Orvex 5.3 oder NIM Jex 1.0"},
    {4304, "Datendatei existiert bereits"},
    {4305, "es sind bereits 20 (=DK_MAX_HANDLES) Datenbanken geöffnet"},
    {4306, "die Datenbank wurde bereits von 16 (=DK_MAX_TASKS - 1) Tasks geöffnet"},
    {4307, "Datendatei nicht vorhanden"},
    {4308, "Schlüsseldatei nicht vorhanden"},
    {4309, "Datei ist keine Datenbankdatei"},
    {4310, "Datendatei enthält keinen Copyrightvermerk"},
    {4311, "Datenbankdatei stammt von Orvex 5.0 oder 5.1"},
    {4312, "Datenbankdatei stammt von Orvex 5.2"},
    {4313, "kein Ersetzen des Datensatzes möglich"},
    {4314, "Schlüssel nicht vorhanden; bei iDK_KeyDelete ist dies ein fataler Fehler"},
    {4315, "Datenbank-Cache ist zu klein, um Operation auszuführen"},
    {4316, "Datenbank bleibt geöffnet"},
    {4317, "Datensatz ist gesperrt"},
    {4318, "Es wurde versucht, eine Datei auf einem Medium zu öffnen, für das keine Schreiberlaubnis "
           "besteht"},
    {4319, "für Datenbanken ohne Locking: Es wurde versucht, eine Datei zu öffnen,die ein anderer "
           "Benutzer bereits exklusiv oder exklusiv zum Schreibengeöffnet hatfür Datenbanken mit "
           "Locking: ein anderer Benutzer führt gerade eineSchreiboperation durch, auf deren Ende bis "
           "zum eingestellten Timeoutgewartet wurde, ohne daß es entfernt wurde"},
    {4320, "nicht näher spezifizierter Datei-I/O-Fehler bzw.DOS-Fehler"},
    {4321, "Datendatei konnte nicht initialisiert werden"},
    {4322, "Schlüsseldatei konnte nicht initialisiert werden"},
    {4323, "Lockdatei konnte nicht initialisiert werden"},
    {4324, "Datensatz nicht vorhanden"},
    {4325, "Fataler Fehler: Datenbank muß regeneriert werden, dann sollte sie OK sein"},
    {4326, "Fataler Fehler: Datenbank muß regeneriert werden, dann könnte sie OK sein"},
    {4327, "Ein Schreiben in die Datenbankdateien ist fehlgeschlagen; Änderungen erst nach erneutem Öffnen der "
           "Datenbank"},
    {4331, "Datenbankdatei stammt von Orvex 6.0"},
    {4332, "Für diese Datenbank ist keine Lockdatei geöffnet"},
    {4336, "Schlüsseldatei ist sehr groß, Datenbank sollte komprimiert werden"},
    {4337, "Satz verändert ! Wiederholung der Datenprüfung erforderlich"},
    {4352, "ungültige Recordposition"},
    {4353, "Datei zu kurz um die Recordlänge zu lesen"},
    {4354, "Record ist zu als gelöscht gekennzeichnet"},
    {4355, "an der Recordposition steht ein Record mit ungültiger Länge"},
    {4356, "Recordlänge reicht über das Dateiende hinaus"},
    {4357, "Datensatz nicht geschrieben. Größe der Datendatei würde 2GB überschreiten"},
    {5888, "unbekannter Datenbanktyp"},
    {5889, "ungültiger Dateiname"},
    {5890, "Fehler bei der Registrierung eines DB-Typs"},
    {5904, "Kein Datensatz gefunden"},
    {5905, "Konfigurationsdatei *.FRM oder *.MSK nicht gefunden"},
    {5906, "Datenbank existiert bereits"},
    {5907, "Datenbank nicht gefunden"},
};

}  // namespace

// The span stores a pointer and a length, not the rows. That holds only because kTexts has static
// storage; a span over a local or temporary array would dangle as soon as the constructor
// returned.
TDBErrorTranslate::TDBErrorTranslate() : FDBErrorStrings(kTexts) {}

// Codes go in as the positive values of the header. The key engines' negative internal results,
// such as -4227, match no row, and neither does 0, so success has to be told apart before asking
// for a text.
std::string TDBErrorTranslate::GetErrorString(int AErrorCode) const {
    // The codes have gaps, for example 4107 is followed by 4288, so a row cannot be reached by
    // subtracting a base. The scan needs no sorted table, but a code entered twice would show only
    // its upper text.
    for (const Item& item : FDBErrorStrings)
        if (item.Code == AErrorCode) return item.Text;
    // DK_CONCURRENT_CHANGE (4358) ends here too, as the table goes from 4357 straight to 5888.
    return DK_UNKNOWN_CODE_TEXT;
}
