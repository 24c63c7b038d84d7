#pragma once
// Replacing a database file's data and key files (base + "0", base + "1") by the rebuilt or
// converted ones of the folder's temporary database DB_TEMP.Y<letter> so that a crash at any moment
// leaves the whole old database or the whole new one:
//   1. the new files are flushed to disk;
//   2. the commit marker DB_TEMP.Y<letter>R is written (flushed, renamed into place, folder
//      flushed); it holds the file name of the base it replaces;
//   3. the key file and then the data file are renamed over the old ones, the folder flushed;
//   4. the marker is removed.
// Before step 2 the old files are untouched; from step 2 on the replacement is committed, and
// RecoverDbFiles (run before a database is opened or copied) finishes the renames a crash left.
// Steps 2 to 4 run only while no other handle has an old file open, and no handle can open one
// meanwhile: on Linux a rename over an open file succeeds, and its holder would go on writing into
// a file that nobody reads again.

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

// Finishes a committed replacement of `base` that a crash interrupted; nothing without one.
// False when a rename still fails.
bool RecoverDbFiles(const std::string& base);

// Makes the temporary database of `base`'s folder and letter free for a run of `base` that writes
// it: a committed replacement that its files still hold, of whichever database of the folder the
// marker names, is finished first (as that database's next open would). Empty when the temporary
// database is free; else what the marker names, the database whose replacement cannot be finished:
// its new files are the temporary ones, which no run may then remove or write.
std::string FreeTempDb(const std::string& base);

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
