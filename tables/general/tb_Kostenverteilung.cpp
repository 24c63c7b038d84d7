/*
 * Describes table 'M', resets its old rows during conversion, and deletes rows of it and of table
 * 'T' in a catalogue database. Rows of 'M' go either through the shared routine or, for one
 * description, through a walk that checks each key before deleting. Rows of 'T' are read as one
 * batch and deleted by the id inside each row. In both hand-written deletes a refused key is
 * reported but answered with true, while a failed read or delete gives false.
 */
#include "tables/general/tb_Kostenverteilung.h"

#include "dbaccess/IStdDBProvider.h"
#include "dbaccess/NimDBType.h"
#include "dbaccess/TableWalk.h"
#include "dbaccess/YDataBases.h"
#include "foundation/KeyTexts.h"
#include "foundation/YGlobals.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"

#include <cstring>
#include <vector>

namespace {
using R = t_Kostenverteilung;

constexpr TKeyPart kKey1[] = {NIM_KEY_CHAR(R, Kz), NIM_KEY_INT(R, Id), NIM_KEY_SMALLINT(R, Nr)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, Id, NoId),
    NIM_DEFAULT(R, Kz, KeyFiller),
    NIM_DEFAULT(R, Nr, NoSmallInt),
};

constexpr int kResetUpTo = 810;
constexpr uint16_t kHeaderVersion = 811;

constexpr char kTableT = 'T';
constexpr size_t kTableTKeyAt = 56;  // the Integer that is a table-'T' row's index-'1' key
}  // namespace

const TTableSpec& TTbKostenverteilung::Spec() {
    static const TTableSpec spec{.ClassName = "TTbKostenverteilung",
                                 .DbKind = dfKat,
                                 .TableLetter = 'M',
                                 .DbRecLen = 1028,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .CallerChosenKeys = "1"};
    return spec;
}

// The inherited conversion runs first, and its failure ends the work. A row of version 810 then
// keeps nothing behind the common header, while one of version 811 passes unchanged. The buffer
// behind GetHeader must hold sizeof(R) bytes, since all of them are written.
bool TTbKostenverteilung::ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) {
    const bool inherited = TSpecTable::ConvertRecord(version, oldRecord, newRecord);
    if (!inherited || version > kResetUpTo) return inherited;
    newRecord.SetVersion(kHeaderVersion);
    newRecord.SetRecLen(sizeof(R));
    uint8_t* r = newRecord.GetHeader();
    std::memset(r + sizeof(TDbRecordHeader), 0, sizeof(R) - sizeof(TDbRecordHeader));
    // A default is held as a 32-bit number, and Size says how many bytes the field takes: 1 for
    // Kz, 2 for Nr, 4 for Id. Size must not exceed 4, or the copy would read past v.
    for (const TFieldDefault& d : kDefaults) {
        const int32_t v = d.Value;
        std::memcpy(r + d.Offset, &v, d.Size);  // little-endian: the low bytes
    }
    return true;
}

bool DeleteKostenverteilungRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbKostenverteilung>(TDeleteRoutineId::DeleteKostenverteilungRecs, {}, index, key);
}

bool DeleteKostenverteilungOfBeschr(char index, const std::string& key) {
    const int32_t id = KeyToInt(key, 11, 1);
    // Only a full 11-character key with a real id may pass: the filter built below already leaves
    // Kz open, so an open id as well would select the allocations of other descriptions.
    if (IndexLetter(index) != '1' || key.size() != 11 || id == NoId) {
        ReportDeleteFinding({std::string(DeleteRoutineName(TDeleteRoutineId::DeleteKostenverteilungOfBeschr)), index, key, kDeleteRefusedKey});
        return true;
    }
    if (!gDbKat) {
        ReportDeleteFinding({std::string(DeleteRoutineName(TDeleteRoutineId::DeleteKostenverteilungOfBeschr)), index, key, kDeleteNoDatabase});
        return true;
    }
    // Any Kz, this id: the #4 in front matches every kind character.
    const std::string filter = std::string(1, KeyFiller) + key;
    TStdTBPtr table(TTbKostenverteilung::Create(gDbKat));
    R row;
    table->InitRec(&row);
    std::string previous;
    TTableWalk rows(*table, &row, '1', '1', filter, TWalkOrder::LastAgain, false);
    while (rows.Next()) {
        const std::string& last = rows.Key();
        // Guards the loop before anything is deleted. The same key twice in a row means that the
        // last delete did not remove its row, and going on could repeat forever. A key with
        // another id means that the walk left this description; the id starts at the second
        // character, behind Kz.
        if (last == previous || KeyToInt(last, 11, 2) != id) {
            ReportDeleteFinding({std::string(DeleteRoutineName(TDeleteRoutineId::DeleteKostenverteilungOfBeschr)), '1', last, kDeleteKeyCameBack});
            return false;
        }
        if (!table->DeleteRec('1', last)) {
            ReportDeleteFinding({std::string(DeleteRoutineName(TDeleteRoutineId::DeleteKostenverteilungOfBeschr)), '1', last, kDeleteFailed});
            return false;
        }
        previous = last;
    }
    // Next() ends the loop both at the last row and on a read error; only here are the two told
    // apart.
    if (rows.Failed()) {
        ReportDeleteFinding({std::string(DeleteRoutineName(TDeleteRoutineId::DeleteKostenverteilungOfBeschr)), '1', filter,
                             kDeleteReadFailed, rows.Status()});
        return false;
    }
    return true;
}

namespace {

// A reference the database provider counted for its caller, given back when the scope ends.
struct TProviderDatabase {
    IStdDB* Db;
    ~TProviderDatabase() {
        // Only objects that derive from TNonRefCountedObject are released; for others the cast
        // gives null and nothing happens.
        if (auto* counted = dynamic_cast<TNonRefCountedObject*>(Db)) counted->Release();
    }
};

// A table from the provider's FindTable, freed when the scope ends if FindTable made it.
struct TProviderTable {
    TStdTB* Table;
    bool Made;
    ~TProviderTable() {
        if (Made) Table->Release();
    }
};

}  // namespace

bool DeleteKatDbTableTRecs(const std::shared_ptr<IStdDB>& db, char index, const std::string& key, bool force) {
    constexpr const char* kRoutine = "DeleteKatDbTableTRecs";
    if (!force && IsWildcardKey(key)) {
        ReportDeleteFinding({kRoutine, index, key, kDeleteRefusedKey});
        return true;
    }
    if (!db) return true;
    auto provider = GetAppContext();
    if (!provider) return true;
    // The catalogue database of db's folder: the one the provider lists, else a copy of db.
    const char catalogueLetter = CoNimDBType::Create(dfKat)->GetKey();
    IStdDB* found = provider->FindDataBase(db->GetDbPath(), catalogueLetter, db->GetAsObject());
    if (!found) return true;
    // Takes over the reference at once, so that every return below gives it back, including the
    // one for a database of the wrong kind.
    const TProviderDatabase catalogue{found};
    // A copy of a database of another kind is not the catalogue database: its table 'T' is
    // another table.
    if (found->GetDbTyp() != catalogueLetter) return true;
    bool made = false;
    TStdTB* table = provider->FindTable(found->GetAsObject(), kTableT, made);
    if (!table) return true;
    const TProviderTable owned{table, made};
    const int recLen = table->GetTbRecLen();
    // The key is read from bytes 56 to 59, so a row needs at least 60 bytes.
    if (recLen < static_cast<int>(kTableTKeyAt + sizeof(int32_t))) return false;  // no key field to read

    TLockerRelease locker(StdDBInterface(found));
    // Declared last and so destroyed first: the batch buffer is cleared while the table and its
    // database still exist. The row list lives inside the lambda below and is gone by then.
    struct ClearBatch {
        TStdTB& table;
        ~ClearBatch() { table.ClearBatchBuffer(); }
    } clear{*table};
    const bool deleted = [&] {
        std::vector<uint8_t> record(static_cast<size_t>(recLen), 0);
        table->InitRec(record.data());
        TPointerList rows;
        // GetBatch gets a copy, so the reports still show the key as the caller gave it.
        std::string filter = key;
        if (!table->GetBatch(record.data(), '1', IndexLetter(index), filter, &rows))
            return NoRowsOrReport(*table, kRoutine, index, key);
        // The rows may be found through any index the caller names, but each is deleted by a key
        // built from its own id.
        const auto keyOf = [](const void* row) {
            int32_t id;  // NoId gives a wildcard, which is refused
            std::memcpy(&id, static_cast<const uint8_t*>(row) + kTableTKeyAt, sizeof id);
            return IntToKey(11, id);
        };
        // The locker is passed along in any case; the flag before it is true only above
        // kBatchLockAbove rows, not at exactly that number.
        return DeleteListedRows(*table, rows, keyOf, nullptr, rows.size() > kBatchLockAbove, &*locker, kRoutine);
    }();
    return AnswerAfterRelease(deleted, locker.Release(), kRoutine, index, key);
}

// Like the two routines below, it passes force as false, so a wildcard key is refused; a null
// database counts as nothing to delete.
bool DeleteKatTableTRecs(char index, const std::string& key) { return DeleteKatDbTableTRecs(gDbKatalog, index, key, false); }

bool DeleteTableTRecs(char index, const std::string& key) { return DeleteKatDbTableTRecs(gDbKat, index, key, false); }

bool DeleteTableTRecsIn(char index, const std::string& key, const TDeleteArgs& args) {
    return DeleteKatDbTableTRecs(FolderDatabase(dfKat, args), index, key, false);
}
