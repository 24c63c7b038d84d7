#pragma once
// TXT.INI, the text settings shared by all projects, in the system's master-data folder
// (SysStammDirectory of the configuration): opened once on demand and kept in memory, merged with
// a delivered update file "TXTini.update.txt", and written back at the end of the program when it
// was changed. The project settings take their number format patterns from it, and look projects
// up by name in the project table.

#include "foundation/c_VxIniFiles.h"

#include <string>

inline constexpr const char* kTxtIniName = "TXT.INI";
inline constexpr const char* kTxtIniUpdateName = "TXTini.update.txt";
inline constexpr const char* kFormatPatternSection = "Formatpattern";

// The TXT.INI object, made on the first call (a missing file gives an empty object). Its writes
// raise on failure. Raises Exception kNoConfigServices while no configuration tells the folder.
TVxCustomMemIniFile& GetTxtIni();
// Writes TXT.INI when it was changed (making its folder when missing) and frees it; the next
// GetTxtIni reads the file again. Runs by itself at the end of the program, then swallowing write
// errors.
void FinalizeTxtIni();

// Merges the update file into TXT.INI: every "key=value" line (trimmed of blanks and control
// characters at both ends, split at the first "="; a line without "=" is a key with an empty
// value) under a "[section]" line is written to TXT.INI. Lines before the first section line and
// empty keys are skipped; a line beginning with ";" is a key. Then TXT.INI is written, whatever was
// merged. True when a value was written. A failure to read the update file or to write TXT.INI
// raises.
bool MergeTxtIniUpdate(const std::string& updateFileName);

// Merges the update file of the master-data folder when there is one (and deletes it when a value
// was merged), then fills `formatPattern` with a "name=value" line for each key of the section
// Formatpattern of TXT.INI with a value, in the order of the section. Without configuration the
// list is only cleared.
void LoadFormatPatterns(TStrings& formatPattern);

// Reads the project named `name` (trimmed, at most 255 characters, as a 20-character key) from the
// project table into `record` (kProjectRecordSize bytes): True when found and its ID is not NoId.
// False while the project table is not available.
bool FindProjectRecordByName(void* record, const std::string& name);
