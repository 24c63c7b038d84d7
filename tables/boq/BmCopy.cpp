/*
 * Copies a record's locations, paths, relations, contents, links and texts between two data
 * folders by descending from owner to dependant. Each level hands CopyBmRows a callback;
 * CopyBmRows binds the databases, gathers the source keys, reads each row again and calls it. The
 * callback puts the new owner id into the row, writes it, and descends with the old key as the
 * filter and the new key as the owner. TBmResult brings the written key and any failure back up,
 * and the public functions turn it into their text answer.
 */
#include "tables/boq/BmCopy.h"

#include "dbaccess/TableWalk.h"
#include "dbaccess/YDataBases.h"
#include "dbaccess/c_ClientDataModifierImpl.h"
#include "dbaccess/std_db.h"
#include "foundation/KeyTexts.h"
#include "tables/CopyWrites.h"
#include "tables/DeleteRunner.h"
#include "tables/boq/tb_BmContent.h"
#include "tables/boq/tb_BmLink.h"
#include "tables/boq/tb_BmLocation.h"
#include "tables/boq/tb_BmPath.h"
#include "tables/boq/tb_BmRelation.h"
#include "tables/boq/tb_BmText.h"

#include <functional>
#include <vector>

namespace {

// Serves also as the key given to Write for a row that is to receive a new id, as for links and
// locations.
const std::string kNoneWritten(1, KeyFiller);

// What a level of the copy leaves: the key of its last row written (#4: none), and whether a write
// of its rows or of their dependants failed.
struct TBmResult {
    std::string Key = kNoneWritten;
    bool Failed = false;
    // Takes over the failure only and leaves Key alone, so a content written as 42 still answers
    // 42 after the result of its links is added. The callbacks rely on this when they use
    // result.Key for several dependants in turn.
    TBmResult& operator+=(const TBmResult& other) {
        Failed = Failed || other.Failed;
        return *this;
    }
    // Failure outranks the key: the answer is empty even when rows were written before or after
    // the failing one.
    std::string Answer() const { return Failed ? std::string() : Key; }
};

struct TBmCopy {
    std::string SourcePath, TargetPath;
    std::shared_ptr<IKeyMappingCache> Cache;  // may be missing: no mapping then
};

// The key a record got in the target, from the cache's mapping of table (dbKz, tbKz), cut to the
// owner key's 60 characters; empty without a mapping or without a cache.
std::string MappedKey(const TBmCopy& copy, char dbKz, char tbKz, const std::string& sourceKey) {
    if (!copy.Cache) return {};
    return copy.Cache->GetKeyMapping(dbKz, tbKz)->GetTargetKeyAsString(sourceKey).substr(0, 60);
}

// The id of a key text ("00000000042", or behind a prefix letter with `from` 2); NoId when none.
int32_t IdOf(const std::string& key, uint16_t from = 1) { return KeyToInt(key, 11, from); }

// The callback may change `row` in place, as it is read anew for each key. It returns the key it
// wrote, or kNoneWritten to leave the level's key as it was; a Failed result is remembered but
// does not stop the remaining rows.
template <class Row>
using TBmCopyRow = std::function<TBmResult(TStdTB& target, Row& row, const std::string& sourceKey)>;

// The frame of every routine: both Bm databases bound to the folders, a table of class T on each, a
// locker on the target, and each source row under (index, filter) read and copied. The source rows
// are found first, so that a copy within one folder never walks into the rows it writes.
template <class T, class Row>
TBmResult CopyBmRows(const char* routine, char index, const std::string& filter, const TBmCopy& copy,
                     const TBmCopyRow<Row>& copyRow) {
    TBmResult result;
    if (IsWildcardKey(filter)) {
        ReportCopyFinding({routine, filter, kCopyRefusedKey});
        return result;
    }
    // Runs again at each nested level, with the same `copy`, so the whole descent stays on one
    // pair of folders. It has to come before the tests and table creation below, which use the
    // databases it binds.
    SetBmCopyPaths(copy.SourcePath, copy.TargetPath);
    // Without a Bm database (the host names none, or the source folder has none) there is no Bm data.
    if (!gDbBmSrc || !gDbBmDst || !gDbBmSrc->Exists()) return result;
    const std::shared_ptr<IStdDB> target = gDbBmDst->Interface();
    TStdTBPtr from(T::Create(gDbBmSrc->Interface())), to(T::Create(target));
    TLockerRelease locker(target);
    Row row{};
    from->InitRec(&row);
    // Declared after `from` and `row`, so its destructor runs while both still exist, also when a
    // callback throws.
    struct FreeRow {
        TStdTB& table;
        Row& row;
        ~FreeRow() { table.FreeRecord(&row); }
    } freeRow{*from, row};
    std::vector<std::string> keys;
    TTableWalk rows(*from, &row, '1', index, filter);
    while (rows.Next()) keys.push_back(rows.Key());
    // A source that could not be read stops the copy: what was copied stays, the answer is failure.
    if (rows.Failed()) {
        ReportCopyFinding({routine, filter, kCopyReadFailed, rows.Status(), 0});
        result.Failed = true;
        // Forgets the keys gathered before the failure, so a half-read list is not copied as if it
        // were the whole; control still passes through the release below.
        keys.clear();
    }
    int copied = 0;
    for (const std::string& key : keys) {
        // The walk and the previous callback both used `row`, so its contents are stale here and
        // each key needs its own read.
        const TReadAnswer read = ReadByKey(*from, &row, '1', key);
        if (read == TReadAnswer::None) continue;  // gone since the walk
        if (read == TReadAnswer::Failed) {
            ReportCopyFinding({routine, key, kCopyReadFailed, from->GetLastError(), copied});
            result.Failed = true;
            break;
        }
        // Requested only once a row has been read, so a level without source rows makes no lock
        // request of its own.
        locker->Lock();
        const TBmResult level = copyRow(*to, row, key);
        // Rows that wrote nothing don't disturb the answer: results 5, none and 7 leave Key at 7
        // and `copied` at 2, and a final none would leave the 7 in place. A row that was written
        // but whose dependants failed still counts as copied.
        if (level.Key != kNoneWritten) {
            result.Key = level.Key;
            ++copied;
        }
        result += level;
    }
    // The rows may all have been written by now, yet a release that reports an error still turns
    // the level's answer into failure.
    if (locker.Release() != 0) {
        ReportCopyFinding({routine, filter, kCopyFlushFailed});
        result.Failed = true;
    }
    return result;
}

// Writes a copied row; a failed write is reported and answers Failed.
template <class Row>
TBmResult Write(const char* routine, TStdTB& target, Row& row, char index, const std::string& key,
                const std::string& sourceKey) {
    TBmResult result;
    const std::string written = WriteCopy(target, &row, index, key);
    // Key keeps kNoneWritten on this path, which is how callers tell a row that was not written
    // from one whose dependants failed.
    if (written.empty()) {
        ReportCopyFinding({routine, sourceKey, kCopyWriteFailed});
        result.Failed = true;
    } else {
        result.Key = written;
    }
    return result;
}

// Added to the index letter by the writes that pass no key text, turning '1' (0x31) into 0xB1.
// Those callbacks set the owner fields in the row before they write.
constexpr char kRecordBit = static_cast<char>(0x80);

TBmResult CopyTexts(char index, const std::string& sourceKey, const std::string& newKey, const TBmCopy& copy) {
    static constexpr const char* kRoutine = "CopyBmTexts";
    // Reading starts at the second character, behind the kind letter: "D00000000107" gives 107. A
    // key without an id is reported and answers kNoneWritten, not failure.
    const int32_t owner = IdOf(newKey, 2);
    if (owner == NoId) {
        ReportCopyFinding({kRoutine, sourceKey + " -> " + newKey, kCopyRefusedKey});
        return {};
    }
    return CopyBmRows<TTbBmText, t_BmText>(kRoutine, index, sourceKey, copy,
                                           [&](TStdTB& target, t_BmText& row, const std::string& key) {
                                               // Only the id changes; the letter in newKey is not
                                               // used here, and the other fields stay as read from
                                               // the source.
                                               row.IdOwner = owner;
                                               return Write(kRoutine, target, row, static_cast<char>(index | kRecordBit), "", key);
                                           });
}

TBmResult CopyLinks(char index, const std::string& sourceKey, const std::string& newKey, const TBmCopy& copy) {
    static constexpr const char* kRoutine = "CopyBmLinks";
    const int32_t content = IdOf(newKey);
    // The content id matters only on index '2', where the links are found by their content. On
    // another index newKey is ignored and IdContent stays as read.
    if (index == '2' && content == NoId) {
        ReportCopyFinding({kRoutine, sourceKey + " -> " + newKey, kCopyRefusedKey});
        return {};
    }
    return CopyBmRows<TTbBmLink, t_BmLink>(kRoutine, index, sourceKey, copy,
                                           [&](TStdTB& target, t_BmLink& row, const std::string& key) {
                                               row.Id = NoId;
                                               if (index == '2') row.IdContent = content;
                                               return Write(kRoutine, target, row, '1', kNoneWritten, key);
                                           });
}

// Needed ahead of its definition because contents and relations call each other. The descent still
// ends: a location's 'B' relations copy contents, contents copy their 'C' relations, and those
// copy no further content.
TBmResult CopyRelations(char index, const std::string& sourceKey, const std::string& newKey, const TBmCopy& copy);

TBmResult CopyContents(char index, const std::string& sourceKey, const std::string& newKey, const TBmCopy& copy) {
    static constexpr const char* kRoutine = "CopyBmContents";
    return CopyBmRows<TTbBmContent, t_BmContent>(
        kRoutine, index, sourceKey, copy, [&](TStdTB& target, t_BmContent& row, const std::string& key) {
            // The caller decides which content is written: CopyRelations passes index '1' and
            // kNoneWritten to get a new one, while CopyBmContents passes on its own index and
            // target key.
            TBmResult result = Write(kRoutine, target, row, index, newKey, key);
            if (result.Failed) return result;
            // Each dependant needs both keys. If content 00000000042 was written as 00000000107,
            // its relations are looked up under C00000000042 and written for C00000000107.
            result += CopyRelations('3', "C" + key, "C" + result.Key, copy);
            result += CopyLinks('2', key, result.Key, copy);
            result += CopyTexts('1', "D" + key, "D" + result.Key, copy);
            return result;
        });
}

TBmResult CopyRelations(char index, const std::string& sourceKey, const std::string& newKey, const TBmCopy& copy) {
    static constexpr const char* kRoutine = "CopyBmRelations";
    const int32_t sideA = IdOf(newKey, 2);
    if (sideA == NoId) {
        ReportCopyFinding({kRoutine, sourceKey + " -> " + newKey, kCopyRefusedKey});
        return {};
    }
    // The kind is taken from the first letter of the filter. For kinds other than 'B' no content
    // is copied and IdB keeps the value read from the source.
    const bool ofLocation = !sourceKey.empty() && sourceKey.front() == 'B';
    return CopyBmRows<TTbBmRelation, t_BmRelation>(
        kRoutine, index, sourceKey, copy, [&](TStdTB& target, t_BmRelation& row, const std::string& key) {
            TBmResult result;
            if (ofLocation) {
                // The content first: the relation points to its copy or is left out.
                const TBmResult content = CopyContents('1', IntToKey(11, row.IdB), kNoneWritten, copy);
                // A content that was written but lost a link or text still has a key, so the
                // relation is written and the failure travels up. A content that is gone from the
                // source has neither key nor failure: the relation is left out and the answer is
                // not spoiled. Two relations to one content each get their own copy of it.
                result += content;
                if (IdOf(content.Key) == NoId) {
                    ReportCopyFinding({kRoutine, key, kCopyReferenceNotWritten});
                    return result;
                }
                row.IdB = IdOf(content.Key);
            }
            row.IdA = sideA;
            const TBmResult written = Write(kRoutine, target, row, static_cast<char>(index | kRecordBit), "", key);
            // Set by hand because += carries no key. Replacing `result` with `written` instead
            // would lose a failure from the content's dependants.
            result.Key = written.Key;
            result += written;
            return result;
        });
}

TBmResult CopyPaths(char index, const std::string& sourceKey, const std::string& newKey, const TBmCopy& copy) {
    static constexpr const char* kRoutine = "CopyBmPaths";
    const int32_t location = IdOf(newKey);
    if (location == NoId) {
        ReportCopyFinding({kRoutine, sourceKey + " -> " + newKey, kCopyRefusedKey});
        return {};
    }
    return CopyBmRows<TTbBmPath, t_BmPath>(
        kRoutine, index, sourceKey, copy, [&](TStdTB& target, t_BmPath& row, const std::string& key) {
            row.IdLocation = location;
            const std::string_view table = row.OwnerTable.View();
            // The two characters of OwnerTable select the mapping. With another length, or with no
            // mapping, the key is emptied, so that the path does not carry a source key into the
            // target.
            row.OwnerKey = table.size() == 2 ? MappedKey(copy, table[0], table[1], row.OwnerKey.Str()) : std::string();
            return Write(kRoutine, target, row, static_cast<char>(index | kRecordBit), "", key);
        });
}

TBmCopy CopyOf(const std::shared_ptr<IClientDataModifier>& modifier) {
    return {modifier->GetSourcePath(), modifier->GetTargetPath(), modifier->GetKeyMappingCache()};
}

// Callers answer kNoneWritten when this is false, so a missing argument reads as nothing copied
// rather than as a failed copy.
bool Usable(const char* routine, const std::shared_ptr<IClientDataModifier>& modifier,
            const std::shared_ptr<IClientDataCopyParam>& param) {
    if (modifier && param) return true;
    ReportCopyFinding({routine, {}, kCopyRefusedKey});
    return false;
}

}  // namespace

std::string CopyBmLocations(char index, const std::shared_ptr<IClientDataModifier>& modifier,
                            const std::shared_ptr<IClientDataCopyParam>& param) {
    static constexpr const char* kRoutine = "CopyBmLocations";
    if (!Usable(kRoutine, modifier, param)) return kNoneWritten;
    const auto ident = modifier->GetTableIdent();
    const std::string sourceKey = param->GetSourceKey();
    // A record without key names no locations of its own.
    if (IsWildcardKey(sourceKey)) {
        ReportCopyFinding({kRoutine, sourceKey, kCopyRefusedKey});
        return kNoneWritten;
    }
    const TBmCopy copy = CopyOf(modifier);
    const std::string ownerKey = MappedKey(copy, ident->GetDbKz(), ident->GetTbKz(), sourceKey);
    // With two letters in front, the filter is no longer empty even when sourceKey is, so the
    // check in CopyBmRows would not catch that case and the walk would cover the locations of
    // every record of the table. That is why the bare key is tested above.
    const std::string filter = std::string{ident->GetDbKz(), ident->GetTbKz()} + sourceKey;
    return CopyBmRows<TTbBmLocation, t_BmLocation>(
               kRoutine, index, filter, copy,
               [&](TStdTB& target, t_BmLocation& row, const std::string& key) {
                   row.OwnerKey = ownerKey;
                   TBmResult result = Write(kRoutine, target, row, '1', kNoneWritten, key);
                   if (result.Failed) return result;
                   // Paths take the bare keys, since CopyPaths reads the id from the first
                   // character; relations need the kind letter in front and read it from the
                   // second.
                   result += CopyPaths('1', key, result.Key, copy);
                   result += CopyRelations('3', "B" + key, "B" + result.Key, copy);
                   return result;
               })
        .Answer();
}

std::string CopyBmPaths(char index, const std::shared_ptr<IClientDataModifier>& modifier,
                        const std::shared_ptr<IClientDataCopyParam>& param) {
    if (!Usable("CopyBmPaths", modifier, param)) return kNoneWritten;
    return CopyPaths(index, param->GetSourceKey(), param->GetTargetKey(), CopyOf(modifier)).Answer();
}

std::string CopyBmRelations(char index, const std::shared_ptr<IClientDataModifier>& modifier,
                            const std::shared_ptr<IClientDataCopyParam>& param) {
    if (!Usable("CopyBmRelations", modifier, param)) return kNoneWritten;
    // Both keys must start with the kind letter; 'B' in the source key makes the contents on side
    // B be copied too.
    return CopyRelations(index, param->GetSourceKey(), param->GetTargetKey(), CopyOf(modifier)).Answer();
}

std::string CopyBmContents(char index, const std::shared_ptr<IClientDataModifier>& modifier,
                           const std::shared_ptr<IClientDataCopyParam>& param) {
    if (!Usable("CopyBmContents", modifier, param)) return kNoneWritten;
    return CopyContents(index, param->GetSourceKey(), param->GetTargetKey(), CopyOf(modifier)).Answer();
}

std::string CopyBmLinks(char index, const std::string& sourceKey, const std::string& newKey,
                        const std::string& sourcePath, const std::string& targetPath) {
    // No cache is needed, because links hold no mapped owner key and have no dependants here.
    return CopyLinks(index, sourceKey, newKey, {sourcePath, targetPath, nullptr}).Answer();
}

// newKey needs its leading letter, as in "D00000000107"; passed without one, the id would be read
// from the wrong position.
std::string CopyBmTexts(char index, const std::string& sourceKey, const std::string& newKey,
                        const std::string& sourcePath, const std::string& targetPath) {
    return CopyTexts(index, sourceKey, newKey, {sourcePath, targetPath, nullptr}).Answer();
}

void InstallBmCopy() { CopyBmLocationsHook = CopyBmLocations; }
