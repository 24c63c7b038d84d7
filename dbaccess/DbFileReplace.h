#pragma once
// Replacing a database file's data and key files (base + "0", base + "1") by the rebuilt or
// converted ones of the folder's temporary database DB_TEMP.Y<letter> so that a crash at any moment
// leaves the whole old database or the whole new one:
//   1. the new files take the group and permission bits of the old ones (so that every user of the
//      database keeps his access) and are flushed to disk;
//   2. the commit marker DB_TEMP.Y<letter>R is written (flushed, renamed into place, folder
//      flushed); it names the base it replaces and the new files (ReplaceMarkerText);
//   3. the key file and then the data file are renamed over the old ones, the folder flushed;
//   4. the marker is removed.
// Before step 2 the old files are untouched; from step 2 on the replacement is committed, and
// RecoverDbFiles (run before a database is opened or copied) finishes the renames a crash left. It
// finishes them only with both new files there or moved, or the key file gone with none under the
// database's name (the open then makes it anew from the data file): a new file that is gone (a
// cleaning tool, a hand) would otherwise leave a data file and a key file of two generations side by
// side.
// Steps 2 to 4 run only while no other handle has an old file open, and no handle can open one
// meanwhile: on Linux a rename over an open file succeeds, and its holder would go on writing into
// a file that nobody reads again.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kTempDbName = "DB_TEMP";
inline constexpr char kReplaceMarkerSuffix = 'R';

// folder + "DB_TEMP.Y" + letter of the database base name `base` (folder + name + ".Y" + letter).
std::string TempDbBase(const std::string& base);

// Whether `base` names the temporary database of its folder and letter (the name's letter case
// ignored): no database of the folder, only what a run leaves until it ends.
bool IsTempDbBase(const std::string& base);

// The empty key file beside which maintenance reads the data file of `base` while its own key file
// is missing or cannot be read: DB_TEMP.Y<letter>K. The database's own key file stays as it is
// until the rebuilt one replaces it whole (ReplaceDbFiles).
inline constexpr char kEmptyKeyFileSuffix = 'K';
std::string EmptyKeyFileOf(const std::string& base);

// Removes what a run stopped before its end left of the temporary database of `base`'s folder and
// letter: its data, key and lock file and the empty key file, each unless another process has it
// open. Nothing while a commit marker of that letter stands: its files are a committed replacement
// that RecoverDbFiles of the database it names finishes.
void RemoveTempDbLeftovers(const std::string& base);

// The commit marker's text for the replacement of `base` by the files of `tempBase` as they stand:
// the file name of `base`, a line feed, and the inode numbers of the new data file and key file
// ("DB_Texte.YC\n1234 1235"). A rename keeps a file's inode number, so a later run tells a new file
// that step 3 moved (the file under the database's name is that very file) from one that is gone.
// Empty when a new file cannot be read.
std::string ReplaceMarkerText(const std::string& tempBase, const std::string& base);

enum class TReplaceResult {
    Replaced,
    InUse,   // another handle has an old file open: nothing was changed
    Failed,     // a step before the commit failed: the old files are untouched
    Committed,  // a rename or a flush of the folder after the commit failed: the new files stay
                // beside the marker, and the next RecoverDbFiles finishes the work; the temporary
                // files must not be removed
};

// Steps 1 to 4 for the temporary database `tempBase` over `base`.
TReplaceResult ReplaceDbFiles(const std::string& tempBase, const std::string& base);

// What became of a committed replacement of a database's files at RecoverDbFiles.
struct TRecovery {
    enum class TState {
        Done,        // none was pending (or the marker names another database), or it is finished now
        Unfinished,  // a rename, a removal or a flush of the folder failed (Error): the next run tries again
        Incomplete,  // a new file is gone and was not moved (beside a key file under the database's
                     // name, for the key file): nothing was changed, as finishing the renames would
                     // pair a data file and a key file of two generations
    };
    TState State = TState::Done;
    int Error = 0;  // Unfinished: the system's error
    // Incomplete: what is gone ("the new key file DB_TEMP.YC1 is gone"), and the data file that
    // stands (name without folder: the new one where it is there, else the database's own; empty
    // when neither is), from which a check or rebuild makes the key file anew.
    std::string Missing;
    std::string DataFile;
    explicit operator bool() const { return State == TState::Done; }
    // Why the replacement was not finished, as a clause: "could not be finished: <error>", or
    // "cannot be finished: <Missing>".
    std::string Why() const;
};

// What a message says after TRecovery::Why() of the replacement of the files of `database` (file
// name; empty: the database the message is about), as a sentence: what finishes or repairs it.
std::string RecoveryRemedy(const TRecovery& recovery, const std::string& database = {});

// Finishes a committed replacement of `base` that a crash interrupted; nothing without one. A
// marker that does not name the new files (one of an earlier version of the program) takes no new
// file that is gone for moved.
TRecovery RecoverDbFiles(const std::string& base);

// The repair of a replacement of `base` that RecoverDbFiles found Incomplete: the data file that
// stands becomes the database's (the new one is renamed into place where it is there), every key file
// of both generations goes, then the marker, each step flushed to the device. The database then has
// no key file, and a check or rebuild makes it anew from that data file; a run stopped in between
// leaves a replacement that is still Incomplete, which the next repair settles. Done, or Unfinished
// when a step failed; where no data file stands, Incomplete and nothing changes.
TRecovery SettleIncompleteReplacement(const std::string& base);

// What holds the temporary database of a folder and letter for a run that needs to write it.
struct TTempDbHolder {
    // The database (file name) whose committed replacement its files are and which could not be
    // finished now, and why; empty when the marker names no database of the folder and letter.
    std::string Database;
    TRecovery Recovery;
    std::string Marker;      // the commit marker, with its folder
    std::string MarkerText;  // what the marker holds, quoted as a report shows bytes
    // Of a marker that names no database: what it is and holds, and that the user removes it once
    // nothing of it is wanted, as a clause ("its commit marker <Marker> holds <MarkerText>, which is
    // not the name of a database ...").
    std::string MarkerNamesNoDatabase() const;
};

// Makes the temporary database of `base`'s folder and letter free for a run of `base` that writes
// it: a committed replacement that its files still hold, of whichever database of the folder the
// marker names, is finished first (as that database's next open would). None when the temporary
// database is free; else what holds it: a replacement that cannot be finished now, or a marker that
// names no database of the folder and letter, which no run finishes or removes. Its files are then
// left as they are, and no run may remove or write them.
std::optional<TTempDbHolder> FreeTempDb(const std::string& base);

// Bytes of a file as a report shows them: printable ASCII as it stands, every other byte (and '"'
// and '\\') as \xNN; the zeros that end them are left out.
std::string ShownBytes(const uint8_t* bytes, size_t size);

// A data file that a rebuild or conversion replaces while it leaves any of its records or bytes out
// stays in the folder beside the new one as "<name>.Y<letter>0.old-<n>", n the first number that no
// file of the folder has (1 to kMaxKeptOldFiles), so no later run overwrites it. The suffix keeps it
// out of the folder's databases, whose data files end in ".Y<letter>0".
inline constexpr const char* kKeptOldSuffix = ".old-";
inline constexpr int kMaxKeptOldFiles = 9999;
// A conversion that took every record over keeps the data file it converted the same way, as
// "<name>.Y<letter>0.unconverted-<n>": a copy of the rows as they were before, which no later run
// counts as records left out.
inline constexpr const char* kUnconvertedSuffix = ".unconverted-";

// Keeps base + "0" under the next free kept name (`suffix` and a number), before the commit point
// of the replacement: a second name of the same file where the file system allows one (no bytes
// are copied, and the name holds the old bytes once the new file is renamed over the old name),
// else a copy flushed to disk. The kept file's full name; empty when it could not be kept (nothing
// is left behind then).
std::string KeepOldDataFile(const std::string& base, const char* suffix = kKeptOldSuffix);

// Takes a kept name back after a replacement that did not take place: the old file stands.
void ForgetKeptDataFile(const std::string& kept);

// The names (without folder) of the old data files of `base` that earlier runs kept under
// `suffix`, by number. A kept name that is still a second name of the data file itself is what a
// run stopped before its commit left: it is removed, not listed.
std::vector<std::string> KeptOldDataFiles(const std::string& base, const char* suffix = kKeptOldSuffix);
