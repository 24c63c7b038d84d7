/*
 * Finds, creates and closes the program's databases and their tables. A database lookup goes by
 * type letter and folder and either adds a reference to a listed database or copies a template; a
 * table lookup takes the database's existing table or has the table-class registry make one.
 * FDatabaseList holds raw pointers that the callbacks of ProviderStdDbEnvironment add and remove,
 * so loops that close databases must expect the list to shrink under them. InitStdDBProvider
 * installs the global hooks, and FinalizeStdDBProvider takes back the provider getter before it
 * drops the provider.
 */
#include "dbaccess/c_StdDBProvider.h"

#include "config/c_ProjectManager.h"
#include "config/c_SystemInfo.h"
#include "dbaccess/INimRecord.h"
#include "dbaccess/IRegisterRecordProvider.h"
#include "dbaccess/IRegisterTableProviderItem.h"
#include "dbaccess/ITableClassRegistry.h"
#include "dbaccess/IStdDBData.h"
#include "dbaccess/StdDbData.h"
#include "dbaccess/c_CoVxNimIntfImpl.h"
#include "dbaccess/std_db.h"
#include "dbaccess/std_tb.h"
#include "foundation/ExceptionHandler.h"
#include "foundation/PathHelpers.h"
#include "foundation/YGlobals.h"
#include "platform/ansi.h"
#include "platform/date_time.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "platform/win_error.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

TProjectCloseHook ProjectCloseHook;

namespace {

TStdDbFactory& Factory() {
    // Built on first use, so the factory is ready even for callers that run during static
    // initialisation.
    static TStdDbFactory factory = DefaultStdDbFactory();
    return factory;
}

std::shared_ptr<IStdTB> TableInterface(TStdTB* table) { return table ? table->AsInterface<IStdTB>() : nullptr; }

IStdDB* AsDatabase(IInterface* object) { return object ? dynamic_cast<IStdDB*>(object) : nullptr; }

using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start) {
    // The clock is steady, so changing the system time during a close does not distort the logged
    // durations.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The timing log of one CloseYDataBases: the lines of the existing file, a line per database and
// the frame lines, saved whole at the end. Its failures go to the exception handler.
class TCloseLog {
public:
    // Failures are reported and swallowed here, so a log that cannot be opened does not stop the
    // databases from closing. Without a machine configuration the file name stays empty; lines are
    // still collected, but Finish writes nothing.
    TCloseLog() {
        try {
            const TMachineConfig* machine = SystemInfo()->MachineConfig();
            if (!machine) throw Exception("No machine configuration");
            FFileName = AddPathDelimiter(machine->ObjektDirectory()) + kDbCloseLogName;
            Load();
        } catch (...) {
            HandleCurrentException("c_StdDBProvider(343)");
        }
        Add({"Start CloseYDataBases"});
    }

    void AddEntry(const std::string& description, Clock::time_point start) {
        Add({description, " - [", std::to_string(MillisecondsSince(start)), " ms]"});
    }

    void Finish() {
        Add({"Ende CloseYDataBases [", std::to_string(MillisecondsSince(FStart)), " ms]"});
        try {
            if (FFileName.empty()) return;
            // A nonzero result is the system error code; it is raised only to reach the handler
            // below, so the caller of Finish never sees it.
            if (DWORD error = ReplaceFileContent(FFileName, FText)) throw EOSError(error, SysErrorMessage(error));
        } catch (...) {
            HandleCurrentException("c_StdDBProvider(383)");
        }
    }

private:
    // "[date time] - " and the parts; the file holds ANSI lines ended by CR LF.
    void Add(std::initializer_list<std::string_view> parts) {
        std::string line = "[";
        line += FormatDateTime("c", Now());
        line += "] - ";
        for (std::string_view part : parts) line += part;
        // Only the new line is converted. The text taken over by Load is ANSI already and would be
        // damaged by a second conversion.
        FText += Utf8ToAnsi(line);
        FText += "\r\n";
    }

    void Load() {
        const std::string name = FindExistingPath(FFileName);
        // With no file yet, FFileName keeps the configured name and Finish creates the log under
        // it.
        if (name.empty()) return;
        FFileName = name;
        if (!std::filesystem::is_regular_file(name)) throw Exception("Not a file: " + name);
        std::ifstream in(name, std::ios::binary);
        std::ostringstream read;
        read << in.rdbuf();
        if (!in || in.bad()) throw Exception("Read error: " + name);
        const std::string content = read.str();
        // Lines end with CR LF, LF or CR; the saved file ends each one with CR LF.
        for (size_t pos = 0; pos < content.size();) {
            const size_t end = content.find_first_of("\r\n", pos);
            // Endings are made uniform: "a\nb" is taken over as "a\r\nb\r\n". The last line gets
            // an ending too, so the first new entry starts on its own line.
            FText.append(content, pos, end == std::string::npos ? std::string::npos : end - pos);
            FText += "\r\n";
            if (end == std::string::npos) break;
            pos = end + (content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n' ? 2 : 1);
        }
    }

    std::string FFileName;
    std::string FText;
    // Set before the constructor body runs, so the total in the last line includes the time for
    // reading the old log.
    const Clock::time_point FStart = Clock::now();
};

std::string Description(IStdDB& db) {
    auto data = db.GetDbData();
    return data ? data->GetText() : std::string();
}

std::shared_ptr<IStdDBProvider>& UnitProvider() {
    // Never destroyed with the statics: databases freed at exit may still ask for the provider.
    static auto* provider = new std::shared_ptr<IStdDBProvider>();
    return *provider;
}

}  // namespace

TStdDbFactory DefaultStdDbFactory() {
    // Only TStdDb objects can be copied or reset by these defaults: another implementation of
    // IStdDB yields null here and is left alone by the reset below.
    return {[](IStdDB& templateDb, const std::string& path) -> IStdDB* {
                auto* source = dynamic_cast<TStdDb*>(&templateDb);
                return source ? source->New(path) : nullptr;
            },
            [](IStdDB& db, IInterface* data) {
                if (auto* own = dynamic_cast<TStdDb*>(&db)) own->ResetData(dynamic_cast<TStdDbData*>(data));
            }};
}

// Returns the factory that was in use, so the caller can put it back later.
TStdDbFactory SetStdDbFactory(TStdDbFactory factory) { return std::exchange(Factory(), std::move(factory)); }

TStdDBProvider::~TStdDBProvider() {
    // Runs backwards and checks the index again, because DbClose may take entries out of the list
    // while the loop runs.
    for (size_t i = FDatabaseList.size(); i-- > 0;) {
        if (i >= FDatabaseList.size()) continue;
        if (IStdDB* db = FDatabaseList[i]) db->DbClose(true);
    }
    FDatabaseList.clear();
}

// Calls may be nested and only the outermost pair switches the flag: after two BeginUpdate calls
// the count is 2, the first EndUpdate makes it 1 with the flag still false, and the second makes
// it 0 and sets the flag.
void TStdDBProvider::BeginUpdate() {
    if (FUpdateCount++ == 0) FDoTableStampList = false;
}

void TStdDBProvider::EndUpdate() {
    // A surplus EndUpdate is ignored; a negative count would keep the next BeginUpdate from
    // clearing the flag.
    if (FUpdateCount <= 0) return;
    if (FUpdateCount-- == 1) FDoTableStampList = true;
}

bool TStdDBProvider::DatabaseAlive(IInterface* db) {
    IStdDB* database = AsDatabase(db);
    return database && std::find(FDatabaseList.begin(), FDatabaseList.end(), database) != FDatabaseList.end();
}

IStdDB* TStdDBProvider::CreateDataBase(const std::string& path, IInterface* templateDb) {
    IStdDB* source = AsDatabase(templateDb);
    auto& make = Factory().NewFromTemplate;
    if (!source || !make) return nullptr;
    IStdDB* copy = make(*source, path);
    // The copy starts with one reference, the caller's, matching the one that FindDataBase adds
    // for a database it finds. It is not entered in FDatabaseList here.
    if (copy) copy->SetReferenceCount(1);
    return copy;
}

IStdDB* TStdDBProvider::FindDataBase(const std::string& path, char dbLetter, IInterface* templateDb) {
    std::optional<std::string> wanted;  // resolved once, when a database of the letter is listed
    // Searches from the end, so the entry listed last wins if several match.
    for (size_t i = FDatabaseList.size(); i-- > 0;) {
        IStdDB* db = FDatabaseList[i];
        if (!db || db->GetDbTyp() != dbLetter) continue;
        if (!wanted) wanted = DatabaseFolderKey(path);
        // Both paths are turned into folder keys before comparing, so the raw path texts need not
        // be identical.
        if (DatabaseFolderKey(db->GetDbPath()) == *wanted) {
            db->SetReferenceCount(db->GetReferenceCount() + 1);
            return db;
        }
    }
    // Without a template a failed search gives null rather than a new database.
    return templateDb ? CreateDataBase(path, templateDb) : nullptr;
}

TStdTB* TStdDBProvider::MakeTable(IStdDB& db, char tableLetter) {
    if (!TableClassRegistry) return nullptr;
    auto item = TableClassRegistry->FindByTableLetter(db.GetDbTyp(), tableLetter);
    if (!item) return nullptr;
    // The smart pointer gives up the table here, so the caller receives a raw pointer that nothing
    // in this method will free.
    return item->CreateTable(StdDBInterface(&db), db.GetDbRecLen(), item->StaticRecordLength()).release();
}

// Sets isNew to true only for a table made by this call; a table the database already had, or a
// failure, gives false.
TStdTB* TStdDBProvider::FindTable(IInterface* db, char tableLetter, bool& isNew) {
    isNew = false;
    IStdDB* database = AsDatabase(db);
    if (!database) return nullptr;
    if (TStdTB* table = database->GetTable(tableLetter)) return table;
    TStdTB* made = MakeTable(*database, tableLetter);
    isNew = made != nullptr;
    return made;
}

TStdTB* TStdDBProvider::FindTableByRecord(IInterface* db, const std::shared_ptr<IInterface>& record, bool& isNew) {
    IStdDB* database = AsDatabase(db);
    if (!database || !TableClassRegistry) return nullptr;
    // The record's data and the database's type letter determine the table class, whose letter
    // then drives the ordinary lookup in FindTable.
    auto item = TableClassRegistry->FindByRecordData(database->GetDbTyp(), record);
    return item ? FindTable(db, item->TableLetter(), isNew) : nullptr;
}

std::shared_ptr<IStdDB> TStdDBProvider::FindCreateDataBase(const std::string& path, char dbLetter,
                                                           IInterface* templateDb) {
    return StdDBInterface(FindDataBase(path, dbLetter, templateDb));
}

std::shared_ptr<IStdTB> TStdDBProvider::FindCreateTable(const std::shared_ptr<IStdDB>& db, char tableLetter,
                                                        bool& isNew) {
    isNew = false;
    if (!db) return nullptr;
    TStdTB* slot = nullptr;
    try {
        slot = db->GetTable(tableLetter);
    } catch (...) {
        slot = nullptr;  // an unreadable slot counts as no table
    }
    if (slot) return TableInterface(slot);
    auto made = TableInterface(MakeTable(*db, tableLetter));
    // Taken from the interface pointer, so isNew is true only when the caller really receives a
    // table.
    isNew = made != nullptr;
    return made;
}

// Unlike the overload that takes a shared pointer, this one lets an exception from the database's
// GetTable reach the caller.
std::shared_ptr<IStdTB> TStdDBProvider::FindCreateTable(IInterface* db, char tableLetter, bool& isNew) {
    return TableInterface(FindTable(db, tableLetter, isNew));
}

bool TStdDBProvider::CheckRecordForTable(const std::shared_ptr<IInterface>& record,
                                         const std::shared_ptr<IStdTB>& table) {
    if (!record || !table || !TableClassRegistry) return false;
    auto db = table->GetDb();
    if (!db) return false;
    // The record fits when the table class registered for its data, within this database's type,
    // has the same letter as the table; a record that no class serves does not fit.
    auto item = TableClassRegistry->FindByRecordData(db->GetDbTyp(), record);
    return item && item->TableLetter() == table->GetTbTyp();
}

// Follows a chain: the letters of database and table give the table class, its view GUID gives the
// registered record class, and that class is created over the caller's row. A break anywhere in
// the chain gives null.
std::shared_ptr<INimRecord> TStdDBProvider::GetNimRecordByTable(const std::shared_ptr<IStdTB>& table, void* record,
                                                                int recordSize) {
    if (!table || !TableClassRegistry || !RecordProviderRegistry) return nullptr;
    auto db = table->GetDb();
    if (!db) return nullptr;
    auto item = TableClassRegistry->FindByTableLetter(db->GetDbTyp(), table->GetTbTyp());
    if (!item) return nullptr;
    auto recordItem = RecordProviderRegistry->GetItemByRecordGUID(item->RecordViewGUID());
    if (!recordItem) return nullptr;
    // The view wraps the row the table's caller holds: a record object made over a buffer is
    // filled with its table's initial record, which here would replace the row read. The row's
    // bytes are put back.
    std::vector<uint8_t> row;
    // Needs recordSize readable bytes at record; with a null pointer or a size of zero or less
    // there is no row to save or put back.
    if (record && recordSize > 0) {
        const auto* bytes = static_cast<const uint8_t*>(record);
        row.assign(bytes, bytes + recordSize);
    }
    auto view = TCoFactory::CoCreateNimRecord(recordItem->GetRecordClass(), record, recordSize);
    if (view && !row.empty()) std::memcpy(record, row.data(), row.size());
    return view;
}

std::optional<std::type_index> TStdDBProvider::FindTableClassByNimRecordType(const std::shared_ptr<INimRecord>& record) {
    if (!TableClassRegistry || !record) return std::nullopt;
    auto item = TableClassRegistry->FindByRecord(*record);
    if (!item) return std::nullopt;
    return item->TableClass();
}

void TStdDBProvider::NotifyDatabase(IInterface* data) {
    auto& reset = Factory().ResetData;
    if (!data || !reset) return;
    for (size_t i = FDatabaseList.size(); i-- > 0;) {
        if (i >= FDatabaseList.size()) continue;
        IStdDB* db = FDatabaseList[i];
        if (!db) continue;
        auto used = db->GetDbData();
        // Compares object identity through IInterface pointers, so only databases that use exactly
        // this data object are reset, not those with equal content.
        if (used && static_cast<IInterface*>(used.get()) == data) reset(*db, data);
    }
}

// Works in two modes. With a path it closes the databases of that folder and leaves their list
// entries to the close itself; with an empty path it closes all of them and takes each off the
// list. resetPath has an effect only in the second mode.
void TStdDBProvider::CloseYDataBases(const std::string& path, bool resetPath) {
    std::optional<TCloseLog> log;
    if (DebugLogSwitch) log.emplace();
    // The key is worked out once, before closing starts, as it stays the same for every database
    // compared.
    const std::string folder = path.empty() ? std::string() : DatabaseFolderKey(path);
    for (size_t i = FDatabaseList.size(); i-- > 0;) {
        if (i >= FDatabaseList.size()) continue;  // a close removed entries behind this one
        IStdDB* db = FDatabaseList[i];
        if (!db) continue;
        const Clock::time_point start = Clock::now();
        // Read before the close, while the database still has its data, and only when a log will
        // use it.
        const std::string description = log ? Description(*db) : std::string();
        if (!path.empty()) {
            if (DatabaseFolderKey(db->GetDbPath()) == folder) db->DbClose(true);
        } else {
            // The flag must cover both the close and the path reset. The object is still used
            // after DbClose, so closing must not destroy it.
            db->SetForceRegistry(true);
            db->DbClose(true);
            if (resetPath) db->SetDbPath("");
            db->SetForceRegistry(false);
            // Looked up by pointer instead of by i, because the close may have moved the entry or
            // removed it already.
            auto entry = std::find(FDatabaseList.begin(), FDatabaseList.end(), db);
            if (entry != FDatabaseList.end()) FDatabaseList.erase(entry);
        }
        if (log) log->AddEntry(description, start);
    }
    if (path.empty()) FDatabaseList.clear();  // what is left are empty entries
    // Runs after the loop, so the project is closed only once the databases of its folder are.
    if (!path.empty() && ProjectCloseHook) ProjectCloseHook(path);
    if (log) log->Finish();
}

// Makes the provider on the first call, and again if called directly after FinalizeStdDBProvider
// has dropped the earlier one.
std::shared_ptr<IStdDBProvider> GetStdDBProvider() {
    auto& provider = UnitProvider();
    if (!provider) provider = std::make_shared<TStdDBProvider>();
    return provider;
}

// Each callback asks for the provider anew instead of capturing it, so the environment neither
// keeps the provider alive nor uses one that is gone. Without a provider both list settings count
// as on, and databases are neither added nor removed.
TStdDbEnvironment ProviderStdDbEnvironment() {
    TStdDbEnvironment environment;
    environment.DoTableStampList = [] {
        auto provider = GetAppContext();
        return !provider || provider->GetDoTableStampList();
    };
    environment.DoUserLockList = [] {
        auto provider = GetAppContext();
        return !provider || provider->GetDoUserLockList();
    };
    environment.AddDatabase = [](TStdDb& db) {
        if (auto provider = GetAppContext()) {
            TStdDbList& list = provider->YDataBases();
            // Each database is entered once, because CloseYDataBases erases a single entry for
            // each one it closes.
            if (std::find(list.begin(), list.end(), &db) == list.end()) list.push_back(&db);
        }
    };
    environment.RemoveDatabase = [](TStdDb& db) {
        if (auto provider = GetAppContext()) std::erase(provider->YDataBases(), static_cast<IStdDB*>(&db));
    };
    return environment;
}

void InitStdDBProvider() {
    StdDBProviderGetter = &GetStdDBProvider;
    // CloseYDataBases calls this hook only when it was given a path.
    ProjectCloseHook = [](const std::string& path) { GetProjectManager().CloseProject(path); };
}

void FinalizeStdDBProvider() {
    // Unhooked first: the databases the provider closes must not make a new one.
    StdDBProviderGetter = nullptr;
    // If this is the last reference, the destructor runs here and closes the databases still
    // listed; another holder would delay that until it lets go.
    UnitProvider().reset();
}
