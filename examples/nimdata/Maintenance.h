#pragma once
// The library's own maintenance operations on a data folder: check and convert every database of
// the folder, rebuild their key files, and dump one table. A progress line shows which database is
// at work (and, on a terminal, how far a conversion got).

#include "nimdata/dbaccess/ITableClassRegistry.h"

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

struct TRecordLayout;
class TStdDb;

struct TFolderDatabase {
    std::string Name;  // base name, without folder and extension
    char Letter;       // the database kind's letter
};

// Every database of the folder: each data file "<name>.Y<letter>0" whose letter is a kind of the
// data model, in the order of their names.
std::vector<TFolderDatabase> DatabasesIn(const std::string& folder);

// Raises with the reason when `folder` does not exist, is no folder, or cannot be written (the
// databases write their lock files and logs there, also to read).
void RequireDataFolder(const std::string& folder);

// Check and conversion of every database to the current version; each database's line says what
// the check did (records left out, the old data file kept, a header it cannot read, a key file
// written anew), and the check's other log lines follow. The first failing status, 0 when all
// passed; DK_DAMAGED for a database beside which earlier runs kept old data files.
int CheckDataFolder(const std::string& folder, std::ostream& out);
// Rebuilds every database from its data file, its line saying what the rebuild did as for the check;
// the rebuild log goes to the folder's Rebuild.log. The first failing status, 0 when all passed;
// DK_DAMAGED as for the check.
int RebuildDataFolder(const std::string& folder, std::ostream& out);
// An argument that names nothing of the data model: a wrong usage, not a failed run.
class EWrongArgument : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A table that a dump can print: its database kind, its letter, its record layout and the item of
// the table-class registry that makes its table objects.
struct TDumpTable {
    char DbLetter;
    char TableLetter;
    const TRecordLayout* Layout;
    ITableClassRegistry::Item Item;
};

// The table `table` of the database kind `database` (its letter or its name, such as "B" or
// "DB_Kat"). Raises EWrongArgument, naming the kinds (letter and name), when the data model has no
// such kind, and naming the kind's tables (letter and class) when the kind has no such table with a
// record layout.
TDumpTable DumpTableOf(const std::string& database, char table);

// The rows of `table` in the folder's database of its kind, one line each, the column names first
// (a record header and an amount a column per part); a byte of a value that is not printable shows
// as \xNN, a backslash as \\. Raises when the folder has no database of the kind. An open that
// rebuilds the database's files says so first, as a check does. Every readable row is printed; each
// record that cannot be read is reported by its position (with the read's status where it failed),
// with their count, and so is each old data file that earlier runs kept beside the database; the
// answer is then DK_DAMAGED, else 0. A walk of the keys that fails ends the list with a line that
// says the rows could not all be read, and the answer is the status of that read.
int DumpTable(const std::string& folder, const TDumpTable& table, std::ostream& out);

// The count with the noun after it, `one` for 1 and `more` for any other: "1 row", "2 rows".
std::string Counted(size_t count, const char* one, const char* more);

// While it lives, each database that an open rebuilds from its data file before it uses it (the
// library's repair of a lost key file or of a write left half done) gets the line a check prints
// for it on `out`: "  <file>: version <n>; <what the open did>", the file with its folder where
// `withFolder`.
class TOpenRepairLines {
public:
    TOpenRepairLines(std::ostream& out, bool withFolder);
    ~TOpenRepairLines();
    TOpenRepairLines(const TOpenRepairLines&) = delete;
    TOpenRepairLines& operator=(const TOpenRepairLines&) = delete;

private:
    std::function<void(TStdDb&)> FPrevious;
};
