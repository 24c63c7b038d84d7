#include "Maintenance.h"

#include "../EnglishBeside.h"

#include "nimdata/dbaccess/DbFileReplace.h"
#include "nimdata/dbaccess/IStdDBProvider.h"
#include "nimdata/dbaccess/NimDBType.h"
#include "nimdata/dbaccess/TableWalk.h"
#include "nimdata/dbaccess/std_db.h"
#include "nimdata/dbkernel/DbStatus.h"
#include "nimdata/dbkernel/KeyFileFormat.h"
#include "nimdata/dbkernel/RecordDump.h"
#include "nimdata/foundation/YGlobals.h"
#include "nimdata/foundation/c_LogHandler.h"
#include "nimdata/host/DataModelTypes.h"
#include "nimdata/host/LibraryHost.h"
#include "nimdata/host/TableClasses.h"
#include "nimdata/platform/message_queue.h"
#include "nimdata/platform/text_case.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string WithDelimiter(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string StatusText(int status) {
    return status < 0 ? "in use by another process" : WithEnglish(TDBErrorTranslate().GetErrorString(status));
}

// The database object of `db` on the folder, in the shape of its kind.
TStdDbPtr Open(const std::string& folder, const TFolderDatabase& db) {
    TStdDbPtr database(new TStdDb(db.Name, CoNimPathType::Create(' '), db.Letter, kDataModelIndexCount,
                                  kDataModelKeyLength));
    database->SetDbPath(folder);
    if (const TDataModelType* type = FindDataModelType(DbFileTypOfLetter(db.Letter)); type && type->RecordLength > 0)
        database->SetDbRecLen(type->RecordLength);
    return database;
}

// The line "[i/n] name: what" on stderr while a terminal shows it; long conversions add the records
// done so far, counted by the library's pump every 500 records.
class TProgress {
public:
    TProgress() : FTerminal(isatty(STDERR_FILENO) == 1) {
        FPrevious = SetHostEventPump([this](bool) { Show(FRecords += 500); });
    }
    ~TProgress() {
        SetHostEventPump(std::move(FPrevious));
        Clear();
    }
    // The line goes before a result is printed, so that the result starts a line of its own.
    void Clear() {
        if (FTerminal) std::fputs("\r\033[K", stderr);
    }
    void Start(size_t index, size_t count, const std::string& what) {
        FLine = std::string(1, '[').append(std::to_string(index)).append("/").append(std::to_string(count)).append("] ").append(what);
        FRecords = 0;
        Show(0);
    }

private:
    void Show(long records) {
        if (!FTerminal) return;
        std::string line = FLine;
        if (records > 0) line.append(" ... ").append(std::to_string(records)).append(" records");
        std::fprintf(stderr, "\r\033[K%s", line.c_str());
        std::fflush(stderr);
    }

    bool FTerminal;
    std::string FLine;
    long FRecords = 0;
    THostEventPump FPrevious;
};

std::string FileName(const TFolderDatabase& db) { return db.Name + ".Y" + db.Letter; }

// The folder's databases that this process holds open are closed first: a check or rebuild
// replaces their files, and each opens again with its next use.
void CloseOpenDatabases(const std::string& folder) {
    if (auto provider = GetAppContext()) provider->CloseYDataBases(folder, false);
}

// The rebuild log item of a database that was rebuilt or checked, filed under the folder so that
// the next flush writes it into the folder's Rebuild.log.
void FileRebuildLogItem(const std::string& folder, TStdDb& db) {
    auto handler = std::dynamic_pointer_cast<IDBLogTrace>(gRebuildLogHandler);
    auto item = db.GetRebuildDbLogItem();
    if (!handler || !item) return;
    handler->GetRebuildLogItem(std::string())->GetDbItems(folder)->push_back(item);
}

// Writes the pending rebuild log items into the folder's Rebuild.log, and names it when the run
// added to it (the log is appended to; one of earlier runs is not named).
void FlushRebuildLog(const std::string& folder, std::ostream& out) {
    if (!gRebuildLogHandler) return;
    const std::string log = folder + "Rebuild.log";
    const auto size = [&log] {
        std::error_code ec;
        const uintmax_t bytes = fs::file_size(log, ec);
        return ec ? 0 : bytes;
    };
    const uintmax_t before = size();
    gRebuildLogHandler->FlushItems();
    if (!gRebuildLogHandler->GetFlushed()) {
        // The handler keeps why to itself: the open that failed, made again with nothing to add, says it.
        try {
            AppendUtf16LEExclusive(log, std::string());
            out << "  log: " << log << " could not be written\n";
        } catch (const std::exception& e) {
            out << "  log not written: " << e.what() << "\n";
        }
    } else if (size() != before) {
        out << "  log: " << log << "\n";
    }
}

// `text` with each byte that is not printable written as \xNN (a control character of the
// Windows-1252 bytes 80..9F, which the record's text shows as U+0080..U+009F, as its stored byte) and
// a backslash as \\, so that a row is one line of text whatever its fields hold. A tab stays where
// `keepTabs`.
void AppendPrintable(std::string& out, std::string_view text, bool keepTabs) {
    constexpr char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<uint8_t>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
        if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            byte = next;
            ++i;
        } else if (byte == '\\') {
            out.append("\\\\");
            continue;
        } else if ((byte >= 0x20 && byte != 0x7F) || (byte == '\t' && keepTabs)) {
            out.push_back(text[i]);
            continue;
        }
        out.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 15]);
    }
}

// A record header and an amount: a column for each of their parts.
bool HasParts(const TFieldDesc& field) {
    return (field.Kind == TFieldKind::RecordHeader || field.Kind == TFieldKind::WaeBetrag) && field.Layout;
}

// The row's values as LayoutFieldValues gives them, tab-separated, each made printable; the record
// header and an amount keep the tabs between their parts, without the parentheses around them.
std::string PrintableFieldValues(const TRecordLayout& layout, const uint8_t* record) {
    std::string line, value;
    bool first = true;
    for (const TFieldDesc& field : layout.Fields) {
        value.clear();
        if (!AppendFieldValue(value, field, record, layout.Size)) continue;
        if (!first) line.push_back('\t');
        first = false;
        std::string_view shown(value);
        if (HasParts(field) && shown.starts_with("( ") && shown.ends_with(" )"))
            shown = shown.substr(2, shown.size() - 4);
        AppendPrintable(line, shown, HasParts(field));
    }
    return line;
}

// The names of the columns PrintableFieldValues gives, tab-separated: of a field that has parts,
// the field's name, a point and the part's name for each part.
std::string ColumnNames(const TRecordLayout& layout) {
    std::string line, unused;
    const auto add = [&line](std::string_view name, std::string_view part) {
        line.append(line.empty() ? "" : "\t").append(name);
        if (!part.empty()) line.append(".").append(part);
    };
    for (const TFieldDesc& field : layout.Fields) {
        if (!AppendFieldValue(unused, field, nullptr, 0)) continue;  // a field that shows no value
        if (!HasParts(field)) {
            add(field.Name, "");
            continue;
        }
        for (const TFieldDesc& part : field.Layout->Fields)
            if (AppendFieldValue(unused, part, nullptr, 0)) add(field.Name, part.Name);
    }
    return line;
}

// Whether a log line (with or without its "[hh:nn:ss] " stamp) is one the result line says already.
bool SaidInResult(const std::string& line, const TMaintenanceReport& report) {
    const size_t stamp = line.rfind("] ", 11);
    const std::string text = !line.empty() && line[0] == '[' && stamp != std::string::npos ? line.substr(stamp + 2) : line;
    if (std::find(report.Notes.begin(), report.Notes.end(), text) != report.Notes.end()) return true;
    return std::any_of(report.EarlierKept.begin(), report.EarlierKept.end(),
                       [&](const std::string& name) { return text == EarlierKeptNote(name); });
}

void PrintLog(const TStrings& log, const TMaintenanceReport& report, std::ostream& out) {
    for (const std::string& line : log)
        if (line.find_first_not_of("\r\n ") != std::string::npos && !SaidInResult(line, report))
            out << "    " << WithEnglish(line) << "\n";
}

// The result line of a database after what the run says of it (`outcome`, may be empty): the run's
// notes and the old data files of earlier runs follow, each after "; ".
std::string ResultLine(std::string outcome, const TMaintenanceReport& report) {
    for (const std::string& note : report.Notes) outcome.append(outcome.empty() ? "" : "; ").append(WithEnglish(note));
    for (const std::string& name : report.EarlierKept) outcome.append("; ").append(EarlierKeptNote(name));
    return outcome;
}

// Whether a note other than "the files stay as they are" tells why a run failed.
bool NotesTellWhy(const TMaintenanceReport& report) {
    return std::any_of(report.Notes.begin(), report.Notes.end(),
                       [](const std::string& note) { return note != kMaintenanceFilesStay; });
}

// A run that answered 0 on a database beside which earlier runs kept old data files does not call
// it healthy: its status is DK_DAMAGED then.
int FolderStatus(int rc, const TMaintenanceReport& report) {
    return rc == 0 && !report.EarlierKept.empty() ? DK_DAMAGED : rc;
}

}  // namespace

std::vector<TFolderDatabase> DatabasesIn(const std::string& folder) {
    std::vector<TFolderDatabase> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        // "<name>.Y<letter>0", the letter in either case.
        if (name.size() < 5 || name.back() != '0') continue;
        const size_t dot = name.size() - 4;
        if (name[dot] != '.' || UpperCaseAscii(std::string(1, name[dot + 1])) != "Y") continue;
        const char letter = UpperCaseAscii(std::string(1, name[dot + 2]))[0];
        if (DbFileTypOfLetter(letter) == dfNONE) continue;
        // What a stopped check or rebuild left is no database (the next one of the letter removes it).
        if (IsTempDbBase(name.substr(0, dot + 3))) continue;
        found.push_back({name.substr(0, dot), letter});
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
    return found;
}

void RequireDataFolder(const std::string& folder) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) throw std::runtime_error("the data folder " + folder + " does not exist");
    if (!fs::is_directory(folder, ec)) throw std::runtime_error(folder + " is no folder");
    if (::access(folder.c_str(), W_OK) != 0)
        throw std::runtime_error("the data folder " + folder + " cannot be written (" + std::strerror(errno) +
                                 "): its databases keep their lock files and logs there");
}

int CheckDataFolder(const std::string& folder, std::ostream& out) {
    const std::string dir = WithDelimiter(folder);
    RequireDataFolder(dir);
    const auto databases = DatabasesIn(dir);
    if (databases.empty()) out << "  no database in " << dir << "\n";
    CloseOpenDatabases(dir);
    // A check that rebuilds a key file logs it in the folder's Rebuild.log.
    if (gRebuildLogHandler) gRebuildLogHandler->SetPath(dir);
    int first = 0;
    {
    TProgress progress;
    for (size_t i = 0; i < databases.size(); ++i) {
        progress.Start(i + 1, databases.size(), FileName(databases[i]) + ": check and convert");
        TStdDbPtr db = Open(dir, databases[i]);
        const auto tables = MakeTablesOf(db->Interface());
        TStrings log;
        const int rc = db->CheckDBEx(&log);
        const TMaintenanceReport& report = db->MaintenanceReport();
        progress.Clear();
        // The version the check read from the header; a key file written anew says so in its note.
        std::string outcome = report.Version >= 0 ? "version " + std::to_string(report.Version) : "";
        const std::string what = rc != 0 && !report.Replaced ? "failed: " + StatusText(rc)
                                 : report.Converted          ? "converted"
                                 : report.KeyFileRebuilt     ? ""
                                                             : "current";
        if (!what.empty()) outcome.append(outcome.empty() ? "" : ", ").append(what);
        out << "  " << FileName(databases[i]) << ": " << ResultLine(outcome, report) << "\n";
        PrintLog(log, report, out);
        FileRebuildLogItem(dir, *db);
        if (const int status = FolderStatus(rc, report); status != 0 && first == 0) first = status;
    }
    }
    FlushRebuildLog(dir, out);
    return first;
}

int RebuildDataFolder(const std::string& folder, std::ostream& out) {
    const std::string dir = WithDelimiter(folder);
    RequireDataFolder(dir);
    const auto databases = DatabasesIn(dir);
    if (databases.empty()) out << "  no database in " << dir << "\n";
    CloseOpenDatabases(dir);
    // The rebuild's log lands in the folder it rebuilds.
    if (gRebuildLogHandler) gRebuildLogHandler->SetPath(dir);
    int first = 0;
    {
        TProgress progress;
        for (size_t i = 0; i < databases.size(); ++i) {
            progress.Start(i + 1, databases.size(), FileName(databases[i]) + ": rebuild");
            TStdDbPtr db = Open(dir, databases[i]);
            const auto tables = MakeTablesOf(db->Interface());
            TStrings log;
            db->SetLog(&log);
            const int rc = db->RebuildDB();
            db->SetLog(nullptr);
            const TMaintenanceReport& report = db->MaintenanceReport();
            progress.Clear();
            // A rebuild that wrote new files says so, with what it left out; one that did not says
            // why, and the status text only when no note tells.
            const std::string outcome = rc == 0 || report.Replaced ? "rebuilt"
                                        : rc == kStdDbInUse       ? "failed: " + StatusText(rc)
                                        : NotesTellWhy(report)    ? "not rebuilt"
                                                                  : "not rebuilt: " + StatusText(rc);
            out << "  " << FileName(databases[i]) << ": " << ResultLine(outcome, report) << "\n";
            PrintLog(log, report, out);
            FileRebuildLogItem(dir, *db);
            if (const int status = FolderStatus(rc, report); status != 0 && first == 0) first = status;
        }
    }
    FlushRebuildLog(dir, out);
    return first;
}

TDumpTable DumpTableOf(const std::string& database, char table) {
    char letter = database.size() == 1 ? UpperCaseAscii(database)[0] : '\0';
    for (char l = 'A'; !letter && l <= 'Z'; ++l)
        if (DbFileTypOfLetter(l) != dfNONE && SameTextAscii(CoNimDBType::Create(l)->GetDBName(), database)) letter = l;
    if (!letter || DbFileTypOfLetter(letter) == dfNONE) {
        std::string kinds;
        for (char l = 'A'; l <= 'Z'; ++l)
            if (DbFileTypOfLetter(l) != dfNONE)
                kinds.append(kinds.empty() ? "" : ", ").append(1, l).append(" ").append(CoNimDBType::Create(l)->GetDBName());
        throw EWrongArgument("no database kind \"" + database + "\"; the kinds: " + kinds);
    }
    // Every table of the kind whose class has a record layout to dump, by its letter.
    std::string tables;
    TDumpTable found{letter, table, nullptr, nullptr};
    for (int t = '!'; t <= '~'; ++t) {
        auto item = HostTableClassRegistry() ? HostTableClassRegistry()->FindByTableLetter(letter, char(t)) : nullptr;
        if (!item) continue;
        for (const TTableClassListEntry& entry : TableClassList()) {
            if (entry.Info.Class != item->TableClass() || !entry.Info.Spec->Layout) continue;
            tables.append(tables.empty() ? "" : ", ").append(1, char(t)).append(" ").append(entry.Info.Spec->ClassName);
            if (t == table) {
                found.Layout = entry.Info.Spec->Layout;
                found.Item = item;
            }
            break;
        }
    }
    if (!found.Layout)
        throw EWrongArgument(CoNimDBType::Create(letter)->GetDBName() + " has no table \"" + table +
                             "\" to dump; its tables: " + tables);
    return found;
}

int DumpTable(const std::string& folder, const TDumpTable& table, std::ostream& out) {
    const std::string dir = WithDelimiter(folder);
    RequireDataFolder(dir);
    const auto databases = DatabasesIn(dir);
    auto it = std::find_if(databases.begin(), databases.end(), [&](const auto& d) { return d.Letter == table.DbLetter; });
    if (it == databases.end())
        throw std::runtime_error("no database of kind " + CoNimDBType::Create(table.DbLetter)->GetDBName() + " in " + dir);
    const auto& item = table.Item;
    const TRecordLayout& layout = *table.Layout;

    TStdDbPtr db = Open(dir, *it);
    TStdTBPtr rows = item->CreateTable(db->Interface(), db->GetDbRecLen(), item->StaticRecordLength());
    out << "  " << FileName(*it) << ", table " << table.TableLetter << "\n";
    // The walk below opens the database: what a repair at its open did comes before the rows.
    const TOpenRepairLines repairs(out, false);
    // A walk that met a node of the key file it cannot read would end the process.
    if (const int keys = db->CheckKeyFile(); keys != 0) {
        if (keys == kKeyDamaged)
            out << "  " << FileName(*it) << ": its key file cannot be read; `rebuild " << dir
                << "` writes it anew from the data file\n";
        else
            out << "  " << FileName(*it) << ": cannot be opened: "
                << ResultLine(StatusText(keys), db->MaintenanceReport()) << "\n";
        return keys;
    }
    std::vector<uint8_t> record(static_cast<size_t>(std::max(rows->GetTbRecLen(), rows->GetTbStaticRecLen())) + 64);
    rows->InitRec(record.data());
    // The keys of index '1' are walked first without reading a record, so that a record that cannot
    // be read ends no walk: each is then read by its key, and one that fails is reported.
    struct TKeyAt {
        std::string Key;
        int32_t Position;
    };
    std::vector<TKeyAt> keys;
    TTableWalk walk(*rows, record.data(), '1', '1', std::string(), TWalkOrder::ForwardEx);
    while (walk.Next()) keys.push_back({walk.Key(), rows->GetLastRecPos()});
    out << "  " << ColumnNames(layout) << "\n";
    size_t count = 0, unreadable = 0;
    for (const TKeyAt& at : keys) {
        const TReadAnswer read = ReadByKey(*rows, record.data(), '1', at.Key);
        if (read == TReadAnswer::Found && rows->GetLastRecPos() == at.Position) {
            out << "  " << PrintableFieldValues(layout, record.data()) << "\n";
            ++count;
            // A row of older files whose key holds a field's #0, which no write stores, is named.
            if (const size_t nul = rows->NulInKey('1', rows->GetKeyString('1')); nul != std::string::npos)
                out << "  Record at position " << at.Position << ": its key holds #0 at character " << nul + 1
                    << ", which no write stores; the key handed out for it reads it\n";
            continue;
        }
        // A key that names no row, or another: the row is read at its place and named.
        std::string place;
        if (read != TReadAnswer::Failed && !rows->SetSequenceNo('1', '1', at.Position, place).empty()) {
            rows->GetKey(record.data(), '1', true);
            out << "  " << PrintableFieldValues(layout, record.data()) << "\n";
            ++count;
            out << "  Record at position " << at.Position << ": no key names it; it is listed from its position\n";
            continue;
        }
        ++unreadable;
        out << "  Cannot read record at position " << at.Position;
        if (read == TReadAnswer::Failed) out << ": " << rows->GetLastError() << " " << StatusText(rows->GetLastError());
        out << "\n";
    }
    rows->FreeRecord(record.data());
    out << "  " << Counted(count, "row", "rows") << "\n";
    if (unreadable > 0) out << "  " << Counted(unreadable, "record", "records") << " could not be read\n";
    // Keys that could not all be read leave rows out that no line names: the dump is not whole.
    if (walk.Failed())
        out << "  " << WithEnglish(WalkFailureText(FileName(*it) + ", table " + table.TableLetter, walk.Status()))
            << "\n";
    // Old data files of the database that earlier runs kept: they hold rows the dump does not show.
    const auto kept = KeptOldDataFiles(dir + FileName(*it));
    for (const std::string& name : kept) out << "  " << FileName(*it) << ": " << EarlierKeptNote(name) << "\n";
    if (walk.Failed()) return walk.Status();
    return unreadable > 0 || !kept.empty() ? DK_DAMAGED : 0;
}

std::string Counted(size_t count, const char* one, const char* more) {
    return std::to_string(count) + " " + (count == 1 ? one : more);
}

TOpenRepairLines::TOpenRepairLines(std::ostream& out, bool withFolder) : FPrevious(StdDbEnvironment.OpenRepaired) {
    StdDbEnvironment.OpenRepaired = [&out, withFolder](TStdDb& db) {
        const TMaintenanceReport& report = db.MaintenanceReport();
        const std::string file = (withFolder ? db.GetDbPath() : "") + db.GetDBFile() + ".Y" + db.GetDbTyp();
        const std::string version = report.Version >= 0 ? "version " + std::to_string(report.Version) : "";
        out << "  " << file << ": " << ResultLine(version, report) << "\n";
    };
}

TOpenRepairLines::~TOpenRepairLines() { StdDbEnvironment.OpenRepaired = std::move(FPrevious); }
