/*
 * Keeps a whole database in memory for tests: FRecords holds the rows and FKeys an ordered set of
 * key and position pairs for the indexes of all tables. A position is the row's place in FRecords
 * counted from 1, and a full key starts with the table letter and the index letter. Navigation
 * builds a pattern from the table's record buffer, looks it up in FKeys and reports the hit back
 * to the table through Found. Inserts, updates and deletes must change rows and keys together, or
 * a search would lead to an emptied row. Queued or scripted failures are looked at before the real
 * work, and FError carries the status of the last operation.
 */
#include "FakeStdDb.h"

#include "platform/date_time.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {
// The key text a navigation hands back: the text after the two letters, its first #4 as #0.
std::string ResultKey(const std::string& fullKey) {
    // Only the first #4 changes and the length stays: "A107" followed by two #4 gives "07", #0,
    // #4.
    std::string k = fullKey.substr(2);
    if (auto p = k.find('\x04'); p != std::string::npos) k[p] = '\0';
    return k;
}

// The first four bytes of a record buffer carry its position. Step reads them back to tell rows
// with equal keys apart, and DeleteBatchRecords to find its rows.
void WritePos(void* record, int32_t pos) { std::memcpy(record, &pos, sizeof pos); }
int32_t ReadPos(const void* record) {
    int32_t pos;
    std::memcpy(&pos, record, sizeof pos);
    return pos;
}
}  // namespace

// The table can only compute keys from its current record, so it is pointed at the given one for
// the moment and then set back, as callers go on working with its own buffer. Stored keys and
// search patterns both come from here, which is what makes them comparable.
std::string TFakeStdDb::SearchKey(TStdTB* t, const void* record, char index) {
    void* saved = t->GetDbRecord();
    t->SetDbRecordPointer(const_cast<void*>(record));
    std::string key = std::string(1, t->GetTbTyp()) + IndexLetter(index) + t->GetKeyString(IndexLetter(index));
    t->SetDbRecordPointer(saved);
    return key;
}

// The key of index c lands at place c - '1'; Found relies on this order when it picks the unique
// key.
std::vector<std::string> TFakeStdDb::KeysOf(TStdTB* t, const void* record) {
    std::vector<std::string> keys;
    for (char i = '1'; i <= t->GetMaxIndex(); ++i) keys.push_back(SearchKey(t, record, i));
    return keys;
}

// #4 stands for any one character, even one past the end of the key, and #0 ends the pattern.
// Characters of the key beyond the pattern are ignored: "A10" followed by #4 matches "A10", "A107"
// and "A1078", but not "A117".
bool TFakeStdDb::Matches(const std::string& pattern, const std::string& key) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\0') break;
        if (i >= key.size()) {
            if (c != '\x04') return false;
            continue;
        }
        if (c != '\x04' && c != key[i]) return false;
    }
    return true;
}

static std::string LiteralPrefix(const std::string& pattern) {
    // Without either character both finds give npos and the whole pattern is the prefix. Every key
    // that matches starts with this text, so a search can be confined to that range of the set.
    return pattern.substr(0, std::min(pattern.find('\x04'), pattern.find('\0')));
}

std::set<TFakeStdDb::Key>::iterator TFakeStdDb::FindFirst(const std::string& pattern) {
    const std::string prefix = LiteralPrefix(pattern);
    // Positions start at 1, so INT_MIN places the bound before every row that has this key. Keys
    // with a common prefix are neighbours in the set, hence the loop may stop at the first one
    // without it.
    for (auto it = FKeys.lower_bound({prefix, INT_MIN}); it != FKeys.end() && it->first.starts_with(prefix); ++it)
        if (Matches(pattern, it->first)) return it;
    return FKeys.end();
}

// The pattern up to its last character that is not #4.
static std::string Significant(const std::string& pattern) {
    // Unlike LiteralPrefix, this keeps a #4 in the middle as plain text: "A10", #4, "7", #4 loses
    // only its last character.
    const size_t last = pattern.find_last_not_of('\x04');
    return pattern.substr(0, last == std::string::npos ? 0 : last + 1);
}

std::set<TFakeStdDb::Key>::iterator TFakeStdDb::FindFirstFor(TStdTB* t, const std::string& pattern) {
    switch (t->GetKeySearch()) {
        case TKeySearch::Wildcard: return FindFirst(pattern);
        case TKeySearch::Exact: {
            // The whole key must be equal; a #4 in the pattern matches only a stored #4 here.
            auto it = FKeys.lower_bound({pattern, INT_MIN});
            return it != FKeys.end() && it->first == pattern ? it : FKeys.end();
        }
        case TKeySearch::Prefix: {
            const std::string prefix = Significant(pattern);
            // If any key has the prefix, the lower bound is the first of them, so one test is
            // enough.
            auto it = FKeys.lower_bound({prefix, INT_MIN});
            return it != FKeys.end() && it->first.starts_with(prefix) ? it : FKeys.end();
        }
    }
    return FKeys.end();
}

std::set<TFakeStdDb::Key>::iterator TFakeStdDb::FindLastFor(TStdTB* t, const std::string& pattern) {
    if (t->GetKeySearch() == TKeySearch::Wildcard) return FindLast(pattern);
    if (t->GetKeySearch() == TKeySearch::Exact) return FindFirstFor(t, pattern);
    const std::string prefix = Significant(pattern);
    auto it = FKeys.lower_bound({prefix, INT_MIN});
    // Stays at the end iterator when no key has the prefix, which callers take as not found.
    auto last = FKeys.end();
    for (; it != FKeys.end() && it->first.starts_with(prefix); ++it) last = it;
    return last;
}

std::set<TFakeStdDb::Key>::iterator TFakeStdDb::FindLast(const std::string& pattern) {
    const std::string prefix = LiteralPrefix(pattern);
    auto begin = FKeys.lower_bound({prefix, INT_MIN});
    auto it = begin;
    while (it != FKeys.end() && it->first.starts_with(prefix)) ++it;
    // Walks back from behind the prefix range. Decrementing before the test means the first entry
    // of the range is tested too and the end is never dereferenced.
    while (it != begin) {
        --it;
        if (Matches(pattern, it->first)) return it;
    }
    return FKeys.end();
}

std::vector<TFakeStdDb::Key> TFakeStdDb::Matching(const std::string& pattern) {
    // Copies of the entries in key order, then by position; the batch functions hand out their
    // rows in this order.
    std::vector<Key> keys;
    const std::string prefix = LiteralPrefix(pattern);
    for (auto it = FKeys.lower_bound({prefix, INT_MIN}); it != FKeys.end() && it->first.starts_with(prefix); ++it)
        if (Matches(pattern, it->first)) keys.push_back(*it);
    return keys;
}

void TFakeStdDb::ReadInto(TStdTB* t, int32_t pos) {
    const auto& bytes = FRecords[static_cast<size_t>(pos - 1)].Bytes;
    t->SetTbPhysRecLen(static_cast<int>(bytes.size()));
    // A row longer than the table's buffer is cut to fit, while the physical length set above
    // still tells its full size.
    std::memcpy(t->GetDbRecord(), bytes.data(), std::min<size_t>(bytes.size(), t->CurrentBufferSize()));
    // The stored bytes hold whatever position the buffer had when it was saved, so the real one is
    // written over them.
    WritePos(t->GetDbRecord(), pos);
    // Counted before the validation, so a rejected record counts as read too.
    ++Reads;
    if (!t->ValidateRecordAfterRead(t->GetDbRecord())) throw Exception("Data validation failed");
}

bool TFakeStdDb::Found(TStdTB* t, const Key& key, bool read) {
    FError = 0;
    const int32_t pos = key.second;
    // Position and result keys are set even when no record is read, and before a validation
    // failure can throw.
    t->SetLastRecPos(pos);
    t->SetFilterResultKey(ResultKey(key.first));
    const char unique = t->GetUniqueIndex();
    // The found key also serves as the unique key if the unique index is the one searched or lies
    // outside '1' to the highest index. Otherwise the row's own key list supplies it: unique index
    // '2' takes Keys[1].
    if (unique == t->GetFilterIndex() || unique < '1' || unique > t->GetMaxIndex())
        t->SetUniqueResultKey(ResultKey(key.first));
    else
        t->SetUniqueResultKey(ResultKey(FRecords[static_cast<size_t>(pos - 1)].Keys[static_cast<size_t>(unique - '1')]));
    if (read) ReadInto(t, pos);
    return true;
}

bool TFakeStdDb::ScriptedReadFails() {
    if (!ReadScript || !ReadScript->Fails()) return false;
    FError = ReadScript->Status;
    return true;
}

bool TFakeStdDb::FirstLast(TStdTB* t, bool first, bool read) {
    // This status stays in force for further calls until the test resets it, and while it is set
    // the script is not asked.
    if (ReadFailure != 0) {
        FError = ReadFailure;
        return false;
    }
    if (ScriptedReadFails()) return false;
    const std::string pattern = SearchKey(t, t->GetDbRecord(), t->GetFilterIndex());
    auto it = first ? FindFirstFor(t, pattern) : FindLastFor(t, pattern);
    if (it == FKeys.end()) {
        FError = kNotFound;
        return false;
    }
    return Found(t, *it, read);
}

bool TFakeStdDb::Step(TStdTB* t, bool forward, bool read) {
    if (ScriptedReadFails()) return false;
    const std::string current = SearchKey(t, t->GetDbRecord(), t->GetFilterIndex());
    const Key from{current, ReadPos(t->GetDbRecord())};
    // Both searches leave out the current entry itself. With "A107" at positions 1 and 3, a step
    // forward from position 1 gives position 3, since the position orders equal keys. The current
    // entry need not exist any more, so stepping on after a delete works.
    auto it = forward ? FKeys.upper_bound(from) : FKeys.lower_bound(from);
    // The first entry has no predecessor, and std::prev on begin would be undefined.
    if (!forward) it = it == FKeys.begin() ? FKeys.end() : std::prev(it);
    // The filter comes from the table's last record, because the current buffer holds the row the
    // step starts from.
    const std::string filter = SearchKey(t, t->GetDbLastRecord(), t->GetFilterIndex());
    // The set holds all tables and indexes, so the two leading letters are compared to keep a step
    // from running into the next index or table.
    if (it == FKeys.end() || it->first.compare(0, 2, current, 0, 2) != 0 || !Matches(filter, it->first)) {
        FError = kNotFound;
        return false;
    }
    return Found(t, *it, read);
}

bool TFakeStdDb::KeyMatch(TStdTB* t) {
    // As the database object: a match that fails raises.
    if (ScriptedReadFails()) throw CreateDbKernelException(FError, doKeyMatch);
    // Answers only whether a key exists: neither the record buffer nor the table's last position
    // changes.
    const bool found = FindFirstFor(t, SearchKey(t, t->GetDbRecord(), t->GetFilterIndex())) != FKeys.end();
    FError = found ? 0 : kNotFound;
    return found;
}

int TFakeStdDb::GetRecordCount(TStdTB* t) {
    std::string filter = t->GetCurrentFilterKey();
    // Cut at the first #4, so anything behind it has no influence: table 'A', filter index '1' and
    // the filter "12", #4, #4 count the keys that begin with "A112".
    filter = filter.substr(0, filter.find('\x04'));
    const std::string prefix = std::string(1, t->GetTbTyp()) + t->GetFilterIndex() + filter;
    int n = 0;
    for (auto it = FKeys.lower_bound({prefix, INT_MIN}); it != FKeys.end() && it->first.starts_with(prefix); ++it) ++n;
    return n;
}

bool TFakeStdDb::GetSequenceNumbers(TStdTB* t, std::vector<int32_t>& positions) {
    positions.clear();
    for (auto& k : Matching(SearchKey(t, t->GetDbRecord(), t->GetFilterIndex()))) positions.push_back(k.second);
    return true;
}

int TFakeStdDb::GetBatchRecordsEx(TStdTB* t) {
    if (ScriptedReadFails()) return FError;
    const auto keys = Matching(SearchKey(t, t->GetDbRecord(), t->GetFilterIndex()));
    const size_t len = static_cast<size_t>(t->GetTbRecLen());
    // At least one byte is allocated, so no match still gives a buffer with a count of 0. Zero
    // filling pads rows shorter than the stride. The memory comes from calloc and must be released
    // with free.
    auto* buffer = static_cast<uint8_t*>(std::calloc(std::max<size_t>(1, keys.size() * len), 1));
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto& bytes = FRecords[static_cast<size_t>(keys[i].second - 1)].Bytes;
        std::memcpy(buffer + i * len, bytes.data(), std::min(len, bytes.size()));
        WritePos(buffer + i * len, keys[i].second);
    }
    return HandOver(t, buffer, static_cast<int>(keys.size()));
}

int TFakeStdDb::HandOver(TStdTB* t, void* buffer, int count) {
    ++BatchBuffersMade;
    t->SetBatchBuffer(buffer);
    // A scripted batch failure still leaves the buffer with the table but shows no entries in it.
    t->SetBatchBufferCount(BatchFailure != 0 ? 0 : count);
    FError = BatchFailure;
    return BatchFailure;
}

int TFakeStdDb::GetBatchKeys(TStdTB* t) {
    if (ScriptedReadFails()) return FError;
    const auto keys = Matching(SearchKey(t, t->GetDbRecord(), t->GetFilterIndex()));
    const size_t width = static_cast<size_t>(t->GetLenIndex(t->GetFilterIndex()));
    auto* buffer = static_cast<char*>(std::calloc(std::max<size_t>(1, keys.size() * width), 1));
    for (size_t i = 0; i < keys.size(); ++i) {
        // Drops the table and index letters and cuts to the index width. Keys are packed without
        // separators, so with width 4 the second begins at byte 4; shorter ones keep zeros behind
        // them.
        const std::string text = keys[i].first.substr(2, width);
        std::memcpy(buffer + i * width, text.data(), text.size());
    }
    return HandOver(t, buffer, static_cast<int>(keys.size()));
}

bool TFakeStdDb::GetRecAbsolute(TStdTB* t) {
    if (ScriptedReadFails()) return false;
    // Reads by the table's last position alone, without a search, so the result keys of the last
    // navigation stay as they were.
    const int32_t pos = t->GetLastRecPos();
    if (Stored(pos).empty()) {
        FError = kNotFound;
        return false;
    }
    FError = 0;
    ReadInto(t, pos);
    return true;
}

int32_t TFakeStdDb::Put(TStdTB& table, const void* record, int length) {
    Row row{std::vector<uint8_t>(static_cast<const uint8_t*>(record), static_cast<const uint8_t*>(record) + length),
            KeysOf(&table, record)};
    FRecords.push_back(std::move(row));
    // The size after the append is the new position. Deleting only empties a row and never removes
    // it from the vector, so positions handed out earlier stay valid.
    const auto pos = static_cast<int32_t>(FRecords.size());
    for (auto& k : FRecords.back().Keys) FKeys.insert({k, pos});
    return pos;
}

bool TFakeStdDb::InsertRec(TStdTB* t) {
    // One entry is used up per call, so a queue of two makes two inserts fail and lets the third
    // reach the data.
    if (!InsertFailures.empty()) {
        FError = InsertFailures.front();
        InsertFailures.erase(InsertFailures.begin());
        return false;
    }
    auto* current = static_cast<uint8_t*>(t->GetDbRecord());
    auto keys = KeysOf(t, current);
    for (const Key& k : FKeys)
        if (k.first == keys[0]) {
            FError = kDuplicateKey;
            return false;
        }
    const int length = t->GetTbRecLen();
    TDbRecordHeader h = RecordFromBytes<TDbRecordHeader>(current, static_cast<size_t>(length));
    h.RecLen = length;
    h.LastModified = h.CreationDate = Now();
    // The header goes into the buffer before Put copies it, so the stored row has the length and
    // times too.
    std::memcpy(current, &h, sizeof h);
    const int32_t pos = Put(*t, current, length);
    WritePos(current, pos);
    t->SetLastRecPos(pos);
    ++Inserts;
    FError = 0;
    return true;
}

bool TFakeStdDb::UpDateRec(TStdTB* t) {
    if (NextConflict) {
        auto e = *NextConflict;
        // Cleared before the throw so that a repeated update gets past it.
        NextConflict.reset();
        throw e;
    }
    if (NextKernelFailure) {
        auto e = *NextKernelFailure;
        NextKernelFailure.reset();
        throw e;
    }
    if (!UpdateFailures.empty()) {
        FError = UpdateFailures.front();
        UpdateFailures.erase(UpdateFailures.begin());
        return false;
    }
    // The row is found by position and not by key, since the update may have changed the key.
    const int32_t pos = t->GetLastRecPos();
    if (Stored(pos).empty()) {
        FError = kRecordMissing;
        return false;
    }
    ForcedUpdate = ForcedUpdate || t->GetForceUpdate();
    Row& row = FRecords[static_cast<size_t>(pos - 1)];
    // The old entries are removed by the keys saved with the row; keys computed from the buffer
    // would already be the new ones.
    for (auto& k : row.Keys) FKeys.erase({k, pos});
    auto* current = static_cast<uint8_t*>(t->GetDbRecord());
    const int length = t->GetTbRecLen();
    TDbRecordHeader h = RecordFromBytes<TDbRecordHeader>(current, static_cast<size_t>(length));
    h.RecLen = length;
    h.LastModified = Now();
    // Taken from the stored row, so whatever creation date the caller's buffer has is overwritten.
    h.CreationDate = RecordFromBytes<TDbRecordHeader>(row.Bytes.data(), row.Bytes.size()).CreationDate;
    std::memcpy(current, &h, sizeof h);
    ++Updates;
    FError = 0;
    if (MoveOnUpdate) {
        // Emptied before Put, whose append may reallocate FRecords and leave the row reference
        // dangling.
        row.Bytes.clear();
        row.Keys.clear();
        const int32_t moved = Put(*t, current, length);
        WritePos(current, moved);
        t->SetLastRecPos(moved);
        return true;
    }
    row.Bytes.assign(current, current + length);
    row.Keys = KeysOf(t, current);
    for (auto& k : row.Keys) FKeys.insert({k, pos});
    WritePos(current, pos);
    return true;
}

bool TFakeStdDb::DeleteRec(TStdTB* t) {
    if (!DeleteFailures.empty()) {
        const int status = DeleteFailures.front();
        DeleteFailures.erase(DeleteFailures.begin());
        // A status of 0 lets this delete through, so a queue of 0 and 5 makes the second one fail
        // with 5.
        if (status != 0) {
            FError = status;
            return false;
        }
    }
    auto it = FindFirstFor(t, SearchKey(t, t->GetDbRecord(), t->GetFilterIndex()));
    if (it == FKeys.end()) {
        FError = kRecordMissing;
        return false;
    }
    // Copied first, because erasing the row's keys below also erases the entry the iterator stands
    // on.
    const int32_t pos = it->second;
    Row& row = FRecords[static_cast<size_t>(pos - 1)];
    for (auto& k : row.Keys) FKeys.erase({k, pos});
    row.Bytes.clear();
    row.Keys.clear();
    ++Deletes;
    DeletedAfterReads.emplace_back(pos, ReadScript ? ReadScript->Reads : 0);
    FError = 0;
    return true;
}

std::shared_ptr<const TFakeStdDb::TState> TFakeStdDb::Save() const {
    return std::make_shared<const TState>(TState{FRecords, FKeys});
}

// Brings back rows and keys only; counters, locks and queued failures keep their present values.
void TFakeStdDb::Restore(const TState& state) {
    FRecords = state.Records;
    FKeys = state.Keys;
}

std::vector<std::string> TFakeStdDb::KeyLines() const {
    std::vector<std::string> lines;
    lines.reserve(FKeys.size());
    // Gives lines such as "A107 @3" in key order, so two states can be compared as text.
    for (const Key& k : FKeys) lines.push_back(k.first + " @" + std::to_string(k.second));
    return lines;
}

bool TFakeStdDb::DeleteBatchRecords(TStdTB* t) {
    const auto* buffer = static_cast<const uint8_t*>(t->GetBatchBuffer());
    const size_t length = static_cast<size_t>(t->GetTbRecLen());
    // A missing buffer deletes nothing and counts as success. A failure stops the loop, and the
    // rows deleted before it stay deleted.
    for (int i = 0; buffer && i < t->GetBatchBufferCount(); ++i) {
        if (!DeleteFailures.empty()) {
            const int status = DeleteFailures.front();
            DeleteFailures.erase(DeleteFailures.begin());
            if (status != 0) {
                FError = status;
                return false;
            }
        }
        int32_t pos;
        std::memcpy(&pos, buffer + static_cast<size_t>(i) * length, sizeof pos);
        if (Stored(pos).empty()) {
            FError = kRecordMissing;
            return false;
        }
        Row& row = FRecords[static_cast<size_t>(pos - 1)];
        for (auto& k : row.Keys) FKeys.erase({k, pos});
        row.Bytes.clear();
        row.Keys.clear();
        ++Deletes;
        DeletedAfterReads.emplace_back(pos, ReadScript ? ReadScript->Reads : 0);
    }
    FError = 0;
    return true;
}

// Table letter and the key of index '1'.
static std::string LockText(TStdTB* t) {
    std::string text = t->GetKeyString('1');
    text.insert(text.begin(), t->GetTbTyp());
    return text;
}

int TFakeStdDb::Lock(TStdTB* t) {
    RecordLocks.push_back(LockText(t));
    return 0;
}

int TFakeStdDb::UnLock(TStdTB* t) {
    // Removes one entry even if the same record was locked twice. The key is computed anew, so it
    // must be the same as when the lock was taken.
    auto it = std::find(RecordLocks.begin(), RecordLocks.end(), LockText(t));
    if (it != RecordLocks.end()) RecordLocks.erase(it);
    return 0;
}

int TFakeStdDb::LockDb(bool) {
    // A refused lock is not counted, so it needs no UnLockDb.
    if (LockDbResult != 0) return LockDbResult;
    MaxLockCount = std::max(MaxLockCount, ++LockCount);
    return 0;
}

int TFakeStdDb::UnLockDb() {
    if (LockCount > 0) --LockCount;
    return 0;
}

t_WaeBetrag TFakeStdDb::AssignCurrency(const t_WaeBetrag& data) {
    t_WaeBetrag r = data;
    // An amount already in the target currency passes unchanged, so a second call does not apply
    // the rate again.
    if (r.IdWaehrung != TargetCurrency) {
        r.Betrag *= kRate;
        r.IdWaehrung = static_cast<int16_t>(TargetCurrency);
    }
    return r;
}

void TFakeStdDb::RegisterTable(TStdTB* table) {
    const char t = table->GetTbTyp();
    if (t < 'A' || t > 'Z') return;
    auto& slot = FSlots[static_cast<size_t>(t - 'A')];
    // The first table of a letter keeps the slot, yet a later one can still raise the database's
    // record length.
    if (!slot) slot = table;
    FDbRecLen = std::max(FDbRecLen, table->GetDbRecLen());
}

void TFakeStdDb::UnregisterTable(TStdTB* table) {
    const char t = table->GetTbTyp();
    // The slot is cleared only by the table that holds it, so a second table of the same letter
    // can go without removing the first.
    if (t >= 'A' && t <= 'Z' && FSlots[static_cast<size_t>(t - 'A')] == table) FSlots[static_cast<size_t>(t - 'A')] = nullptr;
}
