#include "tables/general/YOfficeCopy.h"

#include "dbaccess/DbWriteLock.h"
#include "dbaccess/TableWalk.h"
#include "dbaccess/YDataBases.h"
#include "dbaccess/YTables.h"
#include "dbaccess/c_ClientDataModifierImpl.h"
#include "dbaccess/std_db.h"
#include "foundation/GuidEx.h"
#include "foundation/KeyTexts.h"
#include "tables/CopyWrites.h"
#include "tables/DeleteRunner.h"
#include "tables/general/tb_YAnschrift.h"
#include "tables/general/tb_YFirma.h"
#include "tables/general/tb_YGeschaeftsstelle.h"
#include "tables/general/tb_YKonto.h"
#include "tables/general/tb_YPerson.h"
#include "tables/general/tb_YTeleMedia.h"

#include <cstring>

#include <deque>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

const std::string kNoneWritten(1, KeyFiller);

struct TPaths {
    const std::string& Source;
    const std::string& Target;
};

// One row in the target: `row` is a copy of the source row, `sourceKey` its key on index '1'; the
// answer is the key it was written under, empty when it was not. A template parameter, not a
// std::function: the routines run once per owner row, and a capture would be allocated each time.
template <class F, class Row>
concept CopyRowStep = std::is_invocable_r_v<std::string, const F&, TStdTB&, Row&, const std::string&>;

// The table objects of the outermost copy routine running on this thread. The routines run once per
// row of another (a company per office; addresses, accounts and telephone rows per owner): each
// takes its tables from here instead of making and freeing two table objects per call. A table that
// a routine further out still uses is never handed out again, and all are freed when the outermost
// routine returns, so no table outlives the copy that bound and locked its databases. A routine
// shares the interface reference to its database that a routine further out holds instead of
// making its own; a reference goes when the last routine using it returns, as its own would.
class TCopyTables {
    struct TEntry {
        const TTableSpec* Spec;
        TStdTBPtr Table;
        bool Busy = false;
    };
    struct THeldDatabase {
        std::shared_ptr<IStdDB> Ref;  // null once no routine uses it
        int Users = 0;
    };
    struct TState {
        int Depth = 0;
        int ReadFailure = 0;
        std::deque<TEntry> Entries;  // a deque keeps its entries where they are as it grows
        std::vector<THeldDatabase> Databases;
    };
    static TState& State() {
        thread_local TState state;
        return state;
    }

public:
    TCopyTables() { ++State().Depth; }
    ~TCopyTables() {
        if (--State().Depth > 0) return;
        State().ReadFailure = 0;
        State().Entries.clear();
        State().Databases.clear();
    }
    // The status of the first read of source rows that failed in the copy running (0: none). The
    // routine that met it and every routine around it stop and answer failure.
    static int& ReadFailure() { return State().ReadFailure; }
    TCopyTables(const TCopyTables&) = delete;
    TCopyTables& operator=(const TCopyTables&) = delete;

    // An interface reference to `db` while the holder lives.
    class Database {
    public:
        explicit Database(TStdDb& db) {
            std::vector<THeldDatabase>& held = State().Databases;
            const IStdDB* wanted = &static_cast<IStdDB&>(db);
            for (FAt = 0; FAt < held.size() && held[FAt].Ref.get() != wanted; ++FAt) {}
            if (FAt == held.size()) held.push_back({db.Interface(), 0});
            ++held[FAt].Users;
        }
        ~Database() {
            THeldDatabase& h = State().Databases[FAt];
            if (--h.Users == 0) h.Ref.reset();
        }
        Database(const Database&) = delete;
        Database& operator=(const Database&) = delete;
        const std::shared_ptr<IStdDB>& Ref() const { return State().Databases[FAt].Ref; }

    private:
        size_t FAt = 0;
    };

    // A table of class T on `db`, the caller's alone until the lease ends.
    template <class T>
    class Lease {
    public:
        explicit Lease(const std::shared_ptr<IStdDB>& db) {
            const TTableSpec* spec = &T::Spec();
            for (TEntry& e : State().Entries)
                if (!e.Busy && e.Spec == spec && e.Table->Db() == db.get()) {
                    FEntry = &e;
                    break;
                }
            if (!FEntry) FEntry = &State().Entries.emplace_back(TEntry{spec, TStdTBPtr(T::Create(db))});
            FEntry->Busy = true;
        }
        ~Lease() { FEntry->Busy = false; }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        TStdTB* operator->() const { return FEntry->Table.get(); }
        TStdTB& operator*() const { return *FEntry->Table; }

    private:
        TEntry* FEntry = nullptr;
    };
};

// The frame of every copy: both databases bound to their folders, the target locked for the whole
// copy, a table of class T on each, and each source row under (index, key) copied in the order of
// the index. A source folder without an address database has nothing to copy (and gets none). A
// read of the source rows that fails, here or in a copy the row's step makes, stops the walk: the
// routine answers kNoneWritten and reports how many rows it wrote before.
template <class T, class Row, CopyRowStep<Row> CopyRow>
std::string CopyRows(const char* routine, char index, const std::string& key, TPaths paths, const CopyRow& copyRow) {
    const TCopyTables tables;
    SetYOfficeCopyPaths(paths.Source, paths.Target);
    if (!gDbYOfficeSrc || !gDbYOfficeDst || !gDbYOfficeSrc->Exists()) {
        ReportCopyFinding({routine, key, kCopyNoDatabase});
        return kNoneWritten;
    }
    const TCopyTables::Database source(*gDbYOfficeSrc), target(*gDbYOfficeDst);
    TDbWriteLock lock(*target.Ref());
    if (!lock.Held()) {
        ReportCopyFinding({routine, key, kCopyTargetNotLocked});
        return kNoneWritten;
    }
    const TCopyTables::Lease<T> from(source.Ref()), to(target.Ref());
    Row row;
    from->InitRec(&row);
    std::string result = kNoneWritten;
    int copied = 0;
    int& unread = TCopyTables::ReadFailure();
    TTableWalk rows(*from, &row, '1', index, key);
    while (unread == 0 && rows.Next()) {
        Row copy = row;
        const std::string written = copyRow(*to, copy, rows.Key());
        if (!written.empty()) {
            result = written;
            ++copied;
        }
    }
    if (rows.Failed() && unread == 0) unread = rows.Status();
    const bool flushed = lock.Release() == 0;
    if (unread != 0) ReportCopyFinding({routine, key, kCopyReadFailed, unread, copied});
    if (!flushed) ReportCopyFinding({routine, key, kCopyFlushFailed});
    return unread == 0 && flushed ? result : kNoneWritten;
}

// Writes a row under a new id; a failed write is reported.
template <class Row>
std::string WriteNew(const char* routine, TStdTB& target, Row& row, const std::string& sourceKey) {
    std::string written = WriteCopy(target, &row, '1', kNoneWritten);
    if (written.empty()) ReportCopyFinding({routine, sourceKey, kCopyWriteFailed});
    return written;
}

// What follows a branch office or person written under `newKey`: the key mapping, the client data
// and the rows it owns. The client-data modifier is made at a routine's first row and serves its
// others: they have the same target table, folders and (process-wide) key-mapping cache.
void CopyOwnedRows(TStdTB& target, std::shared_ptr<IClientDataModifier>& modifier, char owner,
                   const std::string& oldKey, const std::string& newKey, bool addresses, TPaths paths) {
    const std::shared_ptr<IKeyMappingCache> cache = GetKeyMappingCache();
    // The mapping of the target table, as GetKeyMappingByTable finds it, without an interface
    // reference to its database at every row.
    IStdDB* db = target.Db();
    cache->GetKeyMapping(db ? db->GetDbTyp() : ' ', target.GetTbTyp())->Add(oldKey, newKey);
    if (!modifier) {
        const std::shared_ptr<IStdTB> table(std::shared_ptr<void>(), &target);  // not owned
        modifier = CoClientDataModifier::Create(table, paths.Source, paths.Target, cache);
    }
    modifier->CopyClientData(CoClientDataCopyParam::Create(oldKey, newKey));
    const std::string from = owner + oldKey, to = owner + newKey;
    // A copy that could not read its rows stops the ones after it.
    if (addresses) CopyYAnschriftRecs('1', from, to, paths.Source, paths.Target);
    if (TCopyTables::ReadFailure() == 0) CopyYKontoRecs('1', from, to, paths.Source, paths.Target);
    if (TCopyTables::ReadFailure() == 0) CopyYTeleMediaRecs('1', from, to, paths.Source, paths.Target);
}

// An owner key: 'G' or 'P' and an 11-digit id. Asked at every owner's row copy: the digits are
// checked in one pass.
bool IsOwnerKey(const std::string& key) {
    if (key.size() != 12 || (key[0] != 'G' && key[0] != 'P')) return false;
    for (size_t i = 1; i < key.size(); ++i)
        if (key[i] < '0' || key[i] > '9') return false;
    return KeyToInt(key, 11, 2) != NoId;
}

// The rows of one owner copied to another owner: each under `newPrefix` + the 11 digits of `second`.
template <class T, class Row>
std::string CopyOwned(const char* routine, char index, const std::string& key, const std::string& newPrefix,
                      TPaths paths, int32_t Row::*second) {
    if (IsWildcardKey(key) || !IsOwnerKey(newPrefix)) {
        ReportCopyFinding({routine, key + " -> " + newPrefix, kCopyRefusedKey});
        return kNoneWritten;
    }
    return CopyRows<T, Row>(routine, index, key, paths,
                            [&](TStdTB& target, Row& row, const std::string& sourceKey) {
                                int32_t id;  // the layout is packed: the field may be unaligned
                                std::memcpy(&id, &(row.*second), sizeof id);
                                std::string written = WriteCopy(target, &row, '1', newPrefix + IntToKey(11, id));
                                if (written.empty()) ReportCopyFinding({routine, sourceKey, kCopyWriteFailed});
                                return written;
                            });
}

}  // namespace

std::string CopyYFirmaRecs(char index, const std::string& key, const std::string&, const std::string& sourcePath,
                           const std::string& targetPath) {
    return CopyRows<TTbYFirma, t_YFirma>("CopyYFirmaRecs", index, key, {sourcePath, targetPath},
                                         [](TStdTB& target, t_YFirma& row, const std::string& sourceKey) {
                                             row.GUID = TGuidEx::NewGuid();
                                             return WriteNew("CopyYFirmaRecs", target, row, sourceKey);
                                         });
}

std::string CopyYGeschaeftsstelleRecs(char index, const std::string& key, const std::string&,
                                      const std::string& sourcePath, const std::string& targetPath) {
    const TPaths paths{sourcePath, targetPath};
    static constexpr const char* kRoutine = "CopyYGeschaeftsstelleRecs";
    std::shared_ptr<IClientDataModifier> modifier;
    return CopyRows<TTbYGeschaeftsstelle, t_YGeschaeftsstelle>(
        kRoutine, index, key, paths, [&](TStdTB& target, t_YGeschaeftsstelle& row, const std::string& sourceKey) {
            if (row.Firma_ID != NoId) {
                // The office refers to the company's copy, or to no company when none was written.
                const std::string companyKey = IntToKey(11, row.Firma_ID);
                const std::string company = CopyYFirmaRecs('1', companyKey, companyKey, sourcePath, targetPath);
                if (TCopyTables::ReadFailure() != 0) return std::string();  // the office is not written
                row.Firma_ID = KeyToInt(company, 11, 1);
                if (row.Firma_ID == NoId) ReportCopyFinding({kRoutine, sourceKey, kCopyReferenceNotWritten});
            }
            std::string written = WriteNew(kRoutine, target, row, sourceKey);
            if (!written.empty()) CopyOwnedRows(target, modifier, 'G', sourceKey, written, true, paths);
            return written;
        });
}

std::string CopyYPersonRecs(char index, const std::string& key, const std::string&, const std::string& sourcePath,
                            const std::string& targetPath) {
    const TPaths paths{sourcePath, targetPath};
    static constexpr const char* kRoutine = "CopyYPersonRecs";
    std::shared_ptr<IClientDataModifier> modifier;
    return CopyRows<TTbYPerson, t_YPerson>(
        kRoutine, index, key, paths, [&](TStdTB& target, t_YPerson& row, const std::string& sourceKey) {
            std::string written = WriteNew(kRoutine, target, row, sourceKey);
            if (!written.empty())
                CopyOwnedRows(target, modifier, 'P', sourceKey, written, row.YGeschaeftsstelle_ID == kNoBranchOffice,
                              paths);
            return written;
        });
}

std::string CopyYAnschriftRecs(char index, const std::string& key, const std::string& newPrefix,
                               const std::string& sourcePath, const std::string& targetPath) {
    return CopyOwned<TTbYAnschrift, t_YAnschrift>("CopyYAnschriftRecs", index, key, newPrefix, {sourcePath, targetPath},
                                                  &t_YAnschrift::Typ_ID);
}

std::string CopyYKontoRecs(char index, const std::string& key, const std::string& newPrefix,
                           const std::string& sourcePath, const std::string& targetPath) {
    return CopyOwned<TTbYKonto, t_YKonto>("CopyYKontoRecs", index, key, newPrefix, {sourcePath, targetPath},
                                          &t_YKonto::ID);
}

std::string CopyYTeleMediaRecs(char index, const std::string& key, const std::string& newPrefix,
                               const std::string& sourcePath, const std::string& targetPath) {
    return CopyOwned<TTbYTeleMedia, t_YTeleMedia>("CopyYTeleMediaRecs", index, key, newPrefix, {sourcePath, targetPath},
                                                  &t_YTeleMedia::Typ_ID);
}
