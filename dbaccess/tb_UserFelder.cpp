/*
 * Key building, record conversion and row maintenance for the user-field table, plus the routines
 * that delete or copy the rows of one owning record. GetKeyString and SetKeyString are two halves
 * of one key layout, so widths and positions must change together. DeleteUserFieldRows and
 * CopyUserFieldRows build the same kind of filter key, get their databases through the
 * UserFelderCopyPaths hook and walk the matching rows in index '1' order. Both end by checking
 * first whether the walk failed and then whether the lock release succeeded, since either one
 * turns the answer into a failure.
 */
#include "dbaccess/tb_UserFelder.h"

#include "dbaccess/TableWalk.h"
#include "dbaccess/YDataBases.h"
#include "dbaccess/std_db.h"
#include "foundation/ConfigServices.h"
#include "foundation/KeyTexts.h"
#include "foundation/ModulDependentFunctions.h"

#include <cstring>
#include <string_view>

// The paths are set before the two globals are read, so the handles are taken after the switch. A
// null global leaves its side empty, which the callers take as no database.
TUserFelderCopyPathsHook UserFelderCopyPaths = [](const std::string& sourcePath, const std::string& targetPath) {
    SetUserFelderCopyPaths(sourcePath, targetPath);
    TUserFelderDatabases dbs;
    if (gDbUserFelder) dbs.Source = gDbUserFelder->Interface();
    if (gDbUserFelderDst) dbs.Target = gDbUserFelderDst->Interface();
    return dbs;
};

namespace {
// Together with the 60 characters of Schluessel these widths give the key length: 11 + 6 + 6 + 60
// = 83.
constexpr int kModulWidth = 11;
constexpr int kWordWidth = 6;
constexpr size_t kMaxShortString = 255;

std::string OwnerKey(const TShortString<60>& schluessel) {
    return StrToKey(kUserFelderKeyWidth, schluessel.Str());
}

// A walk of `routine` over the rows under `filterKey` that ended on the failed read `status`, and
// what the routine had `done` by then, to the host's debug log.
void ReportUnreadRows(std::string_view routine, const std::string& filterKey, int status, const std::string& done) {
    DebugLog(WalkFailureText(std::string(routine) + " \"" + ShownKey(filterKey) + "\"", status) + " (" + done + ")");
}

// Index '2' up to the owning record: all rows of one record of one module.
std::string RecordFilterKey(int32_t idModul, const std::string& sourceKey) {
    // The result is the first 11 + 60 = 71 characters of an index '2' key. FeldNr and Sprache are
    // left off, so every field number and language of the record falls under it.
    return IntToKey(kModulWidth, idModul) + StrToKey(kUserFelderKeyWidth, sourceKey.substr(0, kMaxShortString));
}

TUserFelderDatabases CopyPathDatabases(const std::shared_ptr<IClientDataModifier>& modifier) {
    // An empty hook yields two null databases, so a delete answers false and a copy answers the
    // key filler.
    if (!UserFelderCopyPaths) return {};
    return UserFelderCopyPaths(modifier->GetSourcePath(), modifier->GetTargetPath());
}
}  // namespace

void TTbUserFelder::InitRecord(void* record) {
    auto* r = static_cast<t_UserFelder*>(record);
    // Clearing comes first because it would wipe the two defaults set below.
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->IdModul = NoId;
    r->Schluessel.Assign(std::string(1, KeyFiller));
}

int TTbUserFelder::GetLenIndex(char index) {
    const char i = IndexLetter(index);
    return i == '1' || i == '2' ? kUserFelderKeyLength : 0;
}

std::string TTbUserFelder::GetKeyString(char index) {
    const t_UserFelder& r = Current();
    // Both indexes hold the same four fields in different order, so either key identifies the same
    // row. An unknown index gives an empty key, matching the length 0 from GetLenIndex.
    switch (IndexLetter(index)) {
        case '1':
            return IntToKey(kModulWidth, r.IdModul) + WordToKey(kWordWidth, r.FeldNr) +
                   WordToKey(kWordWidth, r.Sprache) + OwnerKey(r.Schluessel);
        case '2':
            return IntToKey(kModulWidth, r.IdModul) + OwnerKey(r.Schluessel) + WordToKey(kWordWidth, r.FeldNr) +
                   WordToKey(kWordWidth, r.Sprache);
        default: return {};
    }
}

bool TTbUserFelder::SetKeyString(void* record, char index, const std::string& key) {
    CopyToCurrent(record);
    // With the record bit set the fields come from the record just copied in, and the key text is
    // not parsed.
    if (HasRecordBit(index)) return true;
    t_UserFelder& r = Current();
    switch (index) {
        case '0': {
            // Index '0' addresses a row by position: the last record position overwrites the first
            // four bytes of the current record.
            const int32_t pos = GetLastRecPos();
            std::memcpy(static_cast<void*>(&r), &pos, sizeof pos);
            break;
        }
        case '1':
            r.IdModul = KeyToInt(key, kModulWidth, 1);
            // Key positions count from 1 and follow from the widths: 1 + 11 = 12, 12 + 6 = 18, 18
            // + 6 = 24.
            r.FeldNr = KeyToWord(key, kWordWidth, 12);
            r.Sprache = KeyToWord(key, kWordWidth, 18);
            r.Schluessel.Assign(KeyToStr(key, kUserFelderKeyWidth, 24, false));
            break;
        case '2':
            r.IdModul = KeyToInt(key, kModulWidth, 1);
            r.Schluessel.Assign(KeyToStr(key, kUserFelderKeyWidth, 12, false));
            // Here the 60-character Schluessel comes second, so FeldNr starts at 12 + 60 = 72 and
            // Sprache at 72 + 6 = 78.
            r.FeldNr = KeyToWord(key, kWordWidth, 72);
            r.Sprache = KeyToWord(key, kWordWidth, 78);
            break;
        default: break;
    }
    return true;
}

bool TTbUserFelder::ValidateRecordBeforeUpdate(void* record) {
    auto* r = static_cast<t_UserFelder*>(record);
    // Sprache is part of both keys. It stays 0 when there are no config services or no active
    // language.
    if (r->Sprache == 0)
        if (IConfigServices* config = ConfigServices())
            if (const auto language = config->ActiveProjectLanguage()) r->Sprache = *language;
    // The base check runs last and so sees the language filled in above.
    return TStdTB::ValidateRecordBeforeUpdate(record);
}

bool TTbUserFelder::Convert(int version) {
    IStdDB* db = Db();
    const int dbVersion = db ? db->GetDBVersion() : kCurrentDbVersion;
    // Only rows older than both the wide-key version and the database's own version are rewritten;
    // for the rest, success means nothing had to be done.
    if (version >= kUserFelderWideKeyVersion || version >= dbVersion) return true;
    // The row grows from 85 to 105 bytes in place, so the buffer must be large enough before its
    // pointer is fetched.
    if (CurrentBufferSize() < sizeof(t_UserFelder_790)) GrowRecordBuffers(sizeof(t_UserFelder_790));
    auto* row = static_cast<uint8_t*>(GetDbRecord());
    t_UserFelder_Pre790 old;
    // The old row is copied out because the new one is written over the same bytes. The longer
    // Schluessel shifts the fields behind it, for example FeldNr from offset 50 to 70.
    std::memcpy(static_cast<void*>(&old), row, sizeof old);
    t_UserFelder_790 wide;
    std::memset(static_cast<void*>(&wide), 0, sizeof wide);
    wide.Header = old.Header;
    wide.Header.RecLen = sizeof wide;
    wide.IdModul = old.IdModul;
    wide.Schluessel.Assign(old.Schluessel.View());
    wide.FeldNr = old.FeldNr;
    wide.Sprache = old.Sprache;
    wide.Wert = old.Wert;
    std::memcpy(row, &wide, sizeof wide);
    // The table must learn the new length too, not just the record header.
    SetTbVarRecLen(sizeof wide);
    return true;
}

bool DeleteUserFieldRows(char filterIndex, int32_t idModul, const std::shared_ptr<IClientDataModifier>& modifier,
                         const std::shared_ptr<IClientDataDeleteParam>& param) {
    const std::string filterKey = RecordFilterKey(idModul, param->GetSourceKey());
    const TUserFelderDatabases dbs = CopyPathDatabases(modifier);
    if (!dbs.Source) return false;
    TStdTBPtr table(new TTbUserFelder(dbs.Source));
    TLockerRelease locker(dbs.Source);
    std::string previous;
    int deleted = 0;
    TTableWalk rows(*table, nullptr, '1', filterIndex, filterKey, TWalkOrder::LastAgain, false);
    while (rows.Next()) {
        const std::string& key = rows.Key();
        // A row that survives its own deletion would come back for ever.
        if (key == previous) return false;
        // Locking happens inside the loop, so a walk that finds no row never asks for the lock
        // here.
        locker->Lock();
        if (!table->DeleteRec('1', key)) return false;
        previous = key;
        ++deleted;
    }
    // Rows that could not be read may still name the record: that is no delete of its rows.
    if (rows.Failed()) {
        ReportUnreadRows("DeleteUserFieldRows", filterKey, rows.Status(), std::to_string(deleted) + " rows deleted");
        return false;
    }
    return locker.Release() == 0;
}

std::string CopyUserFieldRows(char filterIndex, int32_t idModul, const std::shared_ptr<IClientDataModifier>& modifier,
                              const std::shared_ptr<IClientDataCopyParam>& param) {
    std::string filterKey = RecordFilterKey(idModul, param->GetSourceKey());
    std::string result(1, KeyFiller);
    const TUserFelderDatabases dbs = CopyPathDatabases(modifier);
    if (!dbs.Source || !dbs.Target) return result;
    TStdTBPtr source(new TTbUserFelder(dbs.Source));
    TStdTBPtr target(new TTbUserFelder(dbs.Target));
    TLockerRelease locker(dbs.Target);
    const std::string sourceKey = param->GetSourceKey();
    const std::string targetKey = param->GetTargetKey();
    t_UserFelder row;
    source->InitRec(&row);
    int copied = 0;
    TTableWalk rows(*source, &row, '1', filterIndex, filterKey);
    while (rows.Next()) {
        // The walk reads into row, so the key is changed in a separate copy.
        t_UserFelder copy = row;
        std::string schluessel = copy.Schluessel.Str();
        // Searching for an empty text would succeed at position 0 and put the target key in front
        // of every row's key, so an empty source key matches nothing.
        const size_t at = sourceKey.empty() ? std::string::npos : schluessel.find(sourceKey);
        if (at == std::string::npos) continue;
        locker->Lock();
        // Only the first occurrence is replaced and the text around it stays: with source "12" and
        // target "345", "12/7" becomes "345/7".
        schluessel.replace(at, sourceKey.size(), targetKey);
        copy.Schluessel.Assign(schluessel);
        // The record bit makes SetKeyString keep the fields of the copy, so the key argument is
        // just filler. Each pass overwrites result, leaving the answer of the last update.
        result = target->UpDateRec(&copy, static_cast<char>('1' | kIndexWithRecord), std::string(1, KeyFiller));
        copied += target->GetLastError() == 0;
    }
    // Rows that could not all be read are no copy: the rows written stay, nothing is answered as
    // copied.
    if (rows.Failed()) {
        ReportUnreadRows("CopyUserFieldRows", filterKey, rows.Status(), std::to_string(copied) + " rows copied");
        return std::string(1, KeyFiller);
    }
    // A release whose flush failed: nothing is answered as copied.
    return locker.Release() == 0 ? result : std::string(1, KeyFiller);
}
