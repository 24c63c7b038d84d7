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

inline constexpr const char* kTempDbName = "DB_TEMP";
inline constexpr char kReplaceMarkerSuffix = 'R';

// folder + "DB_TEMP.Y" + letter of the database base name `base` (folder + name + ".Y" + letter).
std::string TempDbBase(const std::string& base);

enum class TReplaceResult {
    Replaced,
    InUse,   // another handle has an old file open: nothing was changed
    Failed,     // a step before the commit failed: the old files are untouched
    Committed,  // a rename after the commit failed: the new files stay beside the marker, and the
                // next RecoverDbFiles finishes the work; the temporary files must not be removed
};

// Steps 1 to 4 for the temporary database `tempBase` over `base`.
TReplaceResult ReplaceDbFiles(const std::string& tempBase, const std::string& base);

// Finishes a committed replacement of `base` that a crash interrupted; nothing without one.
// False when a rename still fails.
bool RecoverDbFiles(const std::string& base);
