#include "dbaccess/ControlFile.h"

#include "dbaccess/FolderCompanion.h"
#include "foundation/ExceptionHandler.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/SystemInfoServices.h"
#include "foundation/TextHelpers.h"
#include "platform/ansi.h"
#include "platform/delphi_format.h"
#include "platform/exception.h"
#include "platform/file_calls.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/shared_file.h"
#include "platform/streams.h"
#include "platform/text_case.h"
#include "platform/utf.h"
#include "platform/win_error.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

namespace {

bool ValidLetter(char c) { return c >= 'A' && c <= 'Z'; }

int64_t CounterOffset(char db, char tb) { return (db - 'A') * 104 + (tb - 'A') * 4; }

// Lines compare as Windows-1252 text, ignoring case, as they are stored.
bool SameLine(const std::string& a, const std::string& b) { return SameTextAnsi(Utf8ToAnsi(a), Utf8ToAnsi(b)); }

// Fields 2 and 5 name the owner of a lock-user line.
bool SameOwner(const std::string& line, const std::string& field2, const std::string& field5) {
    return SameTextAnsi(GetDelimitedField(line, 2, '|'), field2) && SameTextAnsi(GetDelimitedField(line, 5, '|'), field5);
}

std::vector<std::string> SplitLines(std::string_view bytes) {
    std::string text;
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        text = bytes.substr(3);
    } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
        std::u16string units((bytes.size() - 2) / 2, u'\0');
        std::memcpy(units.data(), bytes.data() + 2, units.size() * 2);
        text = Utf16ToUtf8(units);
    } else {
        text = AnsiToUtf8(bytes);
    }
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
        lines.emplace_back(text.substr(start, stop - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

// ---- TControlStream ----

TControlStream::TControlStream(const std::string& fileName, std::string database)
    : FFileName(fileName), FDatabase(std::move(database)) {
    OpenFile();
    MapCounters();
    for (char db = 'A'; db <= 'Z'; ++db) ResetRevisionMap(db);
    GetDataStates();
    ReadUserList();
}

// Opens the file under its name, or makes it, into FHandle, and sets it up where it does not store
// the counters and the state byte yet; raises Exception "Cannot open file "<name>". <reason>" and
// leaves FHandle at -1 (a set-up that failed, for lack of space too, answers so: the file is never
// mapped without its pages).
void TControlStream::OpenFile() {
    DWORD error = 0;
    // While the folder's last other user deletes the file, opening it is refused for a moment:
    // tried again until the region-lock wait has passed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kControlRegionLockWaitMs);
    int made = 0, links = 0;
    while (FHandle < 0) {
        FHandle = OpenSharedFile(FFileName, FileAccess::ReadWrite, FileShare::ReadWrite, FileDisposition::OpenExisting,
                                 error);
        if (FHandle < 0 && error == ERROR_SHARING_VIOLATION && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kControlRegionLockPollMs));
            continue;
        }
        // A link planted under the name is never followed: it goes, as the file goes at the last
        // close, and the file is made in its place.
        if (FHandle < 0 && error == ERROR_FILE_IS_LINK && links++ < 2 && DeleteUnusedFile(FFileName) == 0) continue;
        if (FHandle >= 0 || error != ERROR_FILE_NOT_FOUND || made++ == 2) break;
        // Made empty (set up below once open), with the access of the folder's databases
        // (FolderCompanion.h), so that the users who may write them write it too.
        if (const int failed = MakeFolderCompanionFile(FFileName, FDatabase)) {
            error = WinErrorFromErrno(failed);
            break;
        }
    }
    if (FHandle < 0)
        throw Exception("Cannot open file \"" + FFileName + "\". " + SysErrorMessage(error));
    // A file found in place may have been made before with narrower bits than the databases give now.
    if (made == 0) WidenFolderCompanion(FHandle, FFileName, FDatabase);

    if (!SetUpStored()) {
        bool locked = false;
        try {
            locked = LockRegion(0, kControlUserListOffset);
        } catch (...) {
            ::close(FHandle);
            FHandle = -1;
            throw;
        }
        if (!locked) {
            ::close(FHandle);
            FHandle = -1;
            throw Exception("Cannot open file \"" + FFileName + "\". " + SysErrorMessage(ERROR_LOCK_VIOLATION));
        }
        // Another process may have set the file up while this one waited for the region.
        const int failed = SetUpStored() ? 0 : SetUp();
        UnLockRegion(0, kControlUserListOffset);
        if (failed) {
            ::close(FHandle);
            FHandle = -1;
            // Left to the next opener, which sets it up anew, or gone when nobody holds it.
            DeleteUnusedFile(FFileName);
            throw Exception("Cannot open file \"" + FFileName + "\". " + SysErrorMessage(WinErrorFromErrno(failed)));
        }
    }
}

bool TControlStream::SetUpStored() const {
    if (FileSize() < kControlUserListOffset) return false;
    // -1: the file system cannot tell its holes; it is not one that makes a page for a read.
    const off_t hole = ::lseek(FHandle, 0, SEEK_HOLE);
    return hole < 0 || hole >= kControlUserListOffset;
}

int TControlStream::SetUp() {
    // A shorter file is set up with zero counters and an empty state set; one of full length keeps
    // what it holds (a hole reads as zeros) and has it stored. Only the bytes are written, never
    // the length set: the file reaches its full length only with every byte of it stored.
    std::vector<uint8_t> bytes(kControlUserListOffset, 0);
    const int count = static_cast<int>(bytes.size());
    errno = 0;
    const bool ok = (FileSize() < kControlUserListOffset || ReadAt(0, bytes.data(), count) == count) &&
                    WriteAt(0, bytes.data(), count) == count;
    return ok ? 0 : errno != 0 ? errno : EIO;
}

bool TControlStream::StillTheFile(bool now) {
    // Readers ask often, and a reader on this machine learns of the others' writes through the
    // node caches' change log as well: they ask the file at most every kControlFileRecheckMs.
    const auto time = std::chrono::steady_clock::now();
    if (!now && time < FRecheckAt) return true;
    FRecheckAt = time + std::chrono::milliseconds(kControlFileRecheckMs);
    // Only the link count and the size are asked for: a query of the time stamps (fstat) would
    // make the file system give the next bump a fine-grained time stamp and log the inode for it.
    struct statx st {};
    if (::statx(FHandle, "", AT_EMPTY_PATH, STATX_NLINK | STATX_SIZE, &st) != 0) return true;
    // This library never makes the file shorter than the user list's offset; another program that
    // cut it into the counters damaged it: the counters are read from the file from then on, which
    // reports what is missing. A cut to zero bytes before this check finds it makes a read through
    // the mapping raise SIGBUS (a page wholly past the end); a shorter cut reads zeros past it.
    if ((st.stx_mask & STATX_SIZE) && st.stx_size < static_cast<uint64_t>(kControlUserListOffset)) UnmapCounters();
    if (!(st.stx_mask & STATX_NLINK) || st.stx_nlink > 0) return true;
    const int old = FHandle;
    FHandle = -1;
    try {
        OpenFile();
    } catch (const Exception&) {
        FHandle = old;  // nothing stands under the name: the old file serves until one does
        return false;
    }
    UnmapCounters();
    ::close(old);
    MapCounters();
    for (char db = 'A'; db <= 'Z'; ++db) ResetRevisionMap(db);
    FStampKnown = MakeUnknownStamps();
    FLooked.fill(false);
    FAskedForWrite.fill(false);
    // The lines of this stream's users belong in the file the others read now.
    ReadUserList();
    for (const std::string& line : std::vector<std::string>(FAddedUsers)) AddUser(line);
    return false;
}

TControlStream::~TControlStream() {
    if (FHandle < 0) return;
    while (!FAddedUsers.empty()) {
        const std::string line = FAddedUsers.back();
        try {
            DeleteUser(line);
        } catch (Exception& e) {
            HandleException(e, "TControlStream");
        }
        if (!FAddedUsers.empty() && FAddedUsers.back() == line) FAddedUsers.pop_back();
    }
    UnmapCounters();
    ::close(FHandle);
    FHandle = -1;
    DeleteUnusedFile(FFileName);  // the counters restart when the last process leaves the folder
}

int64_t TControlStream::FileSize() const {
    struct stat st {};
    return ::fstat(FHandle, &st) == 0 ? st.st_size : -1;
}

void TControlStream::MapCounters() {
    UnmapCounters();
    // Other machines' writes to a network file reach no page mapped here: read there.
    if (OnSharedFileSystem(FHandle)) return;
    void* start = ::mmap(nullptr, kControlCounterBytes, PROT_READ, MAP_SHARED, FHandle, 0);
    if (start != MAP_FAILED) FCounters = static_cast<int32_t*>(start);
}

void TControlStream::UnmapCounters() {
    if (FCounters) ::munmap(FCounters, kControlCounterBytes);
    FCounters = nullptr;
}

bool TControlStream::ReadCounters(int64_t position, int32_t* counters, int count) {
    if (count <= 0 || position < 0 || position % 4 != 0 || position + count * 4 > kControlCounterBytes) return false;
    if (!FCounters) return ReadAt(position, counters, count * 4) == count * 4;
    // Another process writes a counter whole (one pwrite of 4 aligned bytes): each is loaded whole,
    // and loaded again at every call.
    for (int i = 0; i < count; ++i)
        counters[i] = std::atomic_ref<int32_t>(FCounters[position / 4 + i]).load(std::memory_order_relaxed);
    return true;
}

bool TControlStream::ReadRow(char db, std::array<int32_t, 26>& row) {
    return ReadCounters(CounterOffset(db, 'A'), row.data(), static_cast<int>(row.size()));
}

int TControlStream::ReadAt(int64_t position, void* buffer, int count) {
    if (count <= 0 || position < 0) return 0;
    return static_cast<int>(std::max<int64_t>(ReadWholeAt(FHandle, buffer, count, position), 0));
}

int TControlStream::WriteAt(int64_t position, const void* buffer, int count) {
    if (count <= 0 || position < 0) return 0;
    return static_cast<int>(WriteWholeAt(FHandle, buffer, count, position));
}

bool TControlStream::LockRegion(int64_t start, int64_t length) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kControlRegionLockWaitMs);
    for (;;) {
        DWORD rc = LockFileRange(FHandle, start, length);
        if (rc == 0) return true;
        if (rc != ERROR_LOCK_VIOLATION)
            throw EStreamError(Format("LockRegion %d, %d", {static_cast<long long>(start), static_cast<long long>(length)}));
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kControlRegionLockPollMs));
    }
}

void TControlStream::UnLockRegion(int64_t start, int64_t length) { UnlockFileRange(FHandle, start, length); }

int32_t TControlStream::GetRevision(char db, char tb) {
    if (!ValidLetter(db) || !ValidLetter(tb)) return kRevisionUnreadable;
    int32_t value = 0;
    return ReadCounters(CounterOffset(db, tb), &value, 1) ? value : kRevisionUnreadable;
}

bool TControlStream::HasRevisionChanged(char db, char tb) {
    const bool sameFile = StillTheFile(false);
    const int32_t value = GetRevision(db, tb);
    if (value == kRevisionUnreadable) return false;
    int32_t& seen = FRemoteRevisionMap[db - 'A'][tb - 'A'];
    // A counter at its maximum is raised no more, and a file made anew restarts its counters:
    // neither tells whether others wrote.
    if (value == seen && sameFile && value != std::numeric_limits<int32_t>::max()) return false;
    seen = value;
    return true;
}

TControlStream::TLook TControlStream::LookAt(char db, char tb) {
    TLook look;
    if (!ValidLetter(db) || !ValidLetter(tb)) return look;
    const bool sameFile = StillTheFile(false);
    std::array<int32_t, 26> row{};
    if (!ReadRow(db, row)) {
        FLooked[db - 'A'] = false;
        return look;
    }
    const bool telling = sameFile && std::none_of(row.begin(), row.end(), [](int32_t counter) {
        return counter < 0 || counter == std::numeric_limits<int32_t>::max();
    });
    int32_t& seen = FRemoteRevisionMap[db - 'A'][tb - 'A'];
    look.Table = !telling || row[tb - 'A'] != seen;
    look.Database = !telling || !FLooked[db - 'A'] || row != FLookedRows[db - 'A'];
    seen = row[tb - 'A'];
    FLookedRows[db - 'A'] = row;
    FLooked[db - 'A'] = telling;
    return look;
}

bool TControlStream::IncRevision(char db, char tb) {
    if (!ValidLetter(db) || !ValidLetter(tb)) return false;
    // The bump goes to the file the others read: the file is asked, unless the write lock the bump
    // is made under asked it as it was taken (WritersStamp for a write). Asking again would not
    // close the gap to a deletion right after the question.
    bool& asked = FAskedForWrite[db - 'A'];
    if (!asked) StillTheFile(true);
    asked = false;
    const int64_t at = CounterOffset(db, tb);
    // The counter's region lock makes the read and write one step for every process of the folder:
    // the database's write lock does not cover all bumps (a bump that failed is made again by
    // Unlock after that lock went, and processes that bump through a stream alone take none), and a
    // bump lost to another's would hide a write from the readers.
    // A bump runs inside record writes and the release of the write lock, which must go on: a
    // lock call that failed is reported and the bump fails.
    try {
        if (!LockRegion(at, 4)) return false;
    } catch (Exception& e) {
        HandleException(e, "TControlStream");
        return false;
    }
    int32_t value = 0;
    // A counter at its maximum (a damaged file) is not stepped past it: the bump fails.
    bool ok = ReadCounters(at, &value, 1) && value < std::numeric_limits<int32_t>::max();
    if (ok) {
        ++value;
        ok = WriteAt(at, &value, 4) == 4;
    }
    UnLockRegion(at, 4);
    if (ok) {  // not seen as a foreign change
        FRemoteRevisionMap[db - 'A'][tb - 'A'] = value;
        FLookedRows[db - 'A'][tb - 'A'] = value;
    }
    // The stamp known without reading: this bump is in the file. A counter now at its maximum
    // makes the stamp unknown, as WritersStamp would find.
    int64_t& known = FStampKnown[db - 'A'];
    if (known >= 0) known = ok && value < std::numeric_limits<int32_t>::max() ? known + 1 : -1;
    return ok;
}

bool TControlStream::GetModified(char db, char tb) const {
    return ValidLetter(db) && ValidLetter(tb) && FTableChanges[db - 'A'][tb - 'A'] > 0;
}

bool TControlStream::SetModified(char db, char tb, bool value) {
    if (!ValidLetter(db) || !ValidLetter(tb)) return false;
    if (!value) {
        FTableChanges[db - 'A'][tb - 'A'] = 0;
        return true;
    }
    if (IsLocked(db)) {
        ++FTableChanges[db - 'A'][tb - 'A'];
        return true;
    }
    return IncRevision(db, tb);
}

bool TControlStream::SyncRevisions(char db) {
    if (!ValidLetter(db)) return false;
    bool ok = true;
    for (char tb = 'A'; tb <= 'Z'; ++tb) {
        int32_t& pending = FTableChanges[db - 'A'][tb - 'A'];
        if (pending <= 0) continue;
        if (IncRevision(db, tb))
            pending = 0;
        else
            ok = false;
    }
    return ok;
}

bool TControlStream::WritersStamp(char db, uint64_t& stamp, bool fresh, bool forWrite) {
    if (!ValidLetter(db)) return false;
    int64_t& known = FStampKnown[db - 'A'];
    if (!fresh && known >= 0) {
        stamp = static_cast<uint64_t>(known);
        return true;
    }
    known = -1;
    const bool sameFile = StillTheFile(forWrite);
    if (forWrite) FAskedForWrite[db - 'A'] = true;  // the stream holds the file the others read
    if (!sameFile) return false;
    std::array<int32_t, 26> row{};
    if (!ReadRow(db, row)) return false;
    uint64_t sum = 0;
    for (const int32_t counter : row) {
        if (counter < 0 || counter == std::numeric_limits<int32_t>::max()) return false;
        sum += static_cast<uint64_t>(counter);
    }
    stamp = sum;
    known = static_cast<int64_t>(sum);
    return true;
}

void TControlStream::ResetRevisionMap(char db, bool reread) {
    if (!ValidLetter(db)) return;
    auto& row = FRemoteRevisionMap[db - 'A'];
    std::array<int32_t, 26> fresh{};
    if (reread && ReadRow(db, fresh)) row = fresh;
    FTableChanges[db - 'A'].fill(0);
}

void TControlStream::Lock(char db) {
    if (ValidLetter(db)) ++FLockCount[db - 'A'];
}

bool TControlStream::Unlock(char db) {
    if (!ValidLetter(db) || FLockCount[db - 'A'] <= 0) return true;
    if (--FLockCount[db - 'A'] > 0) return true;
    return SyncRevisions(db);
}

bool TControlStream::IsLocked(char db) const { return ValidLetter(db) && FLockCount[db - 'A'] > 0; }

void TControlStream::ReadUserList() {
    FUserList.clear();
    const int64_t size = FileSize();
    if (size <= kControlUserListOffset) return;
    const int64_t length = std::min(size - kControlUserListOffset, kControlUserListMaxBytes);
    std::string bytes(static_cast<size_t>(length), '\0');
    const int got = ReadAt(kControlUserListOffset, bytes.data(), static_cast<int>(length));
    bytes.resize(static_cast<size_t>(got));
    FUserList = SplitLines(bytes);
}

bool TControlStream::WriteUserList() {
    std::string text;
    for (const std::string& line : FUserList) text += Utf8ToAnsi(line) + "\r\n";
    const int64_t length = kControlUserListOffset + static_cast<int64_t>(text.size());
    bool ok = RepeatInterrupted([&] { return ::ftruncate(FHandle, length); }) == 0;
    if (ok && !text.empty()) ok = WriteAt(kControlUserListOffset, text.data(), static_cast<int>(text.size())) ==
                                  static_cast<int>(text.size());
    if (!ok) {
        Exception e("Cannot write the lock users of \"" + FFileName + "\". " + SysErrorMessage(SetLastErrorFromErrno()));
        HandleException(e, "TControlStream");
    }
    return ok;
}

int TControlStream::FindUserLine(const std::string& userInfo) const {
    if (FUserList.empty()) return -1;
    const std::string field2 = GetDelimitedField(userInfo, 2, '|'), field5 = GetDelimitedField(userInfo, 5, '|');
    if (field2.empty() || field5.empty()) return -1;
    for (size_t i = 0; i < FUserList.size(); ++i)
        if (SameOwner(FUserList[i], field2, field5)) return static_cast<int>(i);
    return -1;
}

int TControlStream::AddUser(const std::string& userInfo) {
    if (userInfo.empty()) return -1;
    auto remember = [&] {
        auto known = std::find_if(FAddedUsers.begin(), FAddedUsers.end(),
                                  [&](const std::string& line) { return SameLine(line, userInfo); });
        if (known == FAddedUsers.end()) FAddedUsers.push_back(userInfo);
    };
    if (int found = FindUserLine(userInfo); found >= 0) {
        remember();
        return found;
    }
    const int64_t length = FileSize() + static_cast<int64_t>(Utf8ToAnsi(userInfo).size()) + 2 - kControlUserListOffset;
    if (!LockRegion(kControlUserListOffset, length)) return -1;
    ReadUserList();
    FUserList.push_back(userInfo);
    const bool ok = WriteUserList();
    UnLockRegion(kControlUserListOffset, length);
    if (!ok) return -1;
    remember();
    return static_cast<int>(FUserList.size()) - 1;
}

int TControlStream::DeleteUser(const std::string& userInfo) {
    if (userInfo.empty()) return -1;
    auto added = std::find_if(FAddedUsers.begin(), FAddedUsers.end(),
                              [&](const std::string& line) { return SameLine(line, userInfo); });
    if (added == FAddedUsers.end()) return -1;
    FAddedUsers.erase(added);
    const int64_t size = FileSize();
    if (size <= kControlUserListOffset) return -1;
    const int64_t length = size - kControlUserListOffset;
    if (!LockRegion(kControlUserListOffset, length)) return -1;
    ReadUserList();
    int index = -1;
    for (size_t i = 0; i < FUserList.size(); ++i) {
        if (!SameLine(FUserList[i], userInfo)) continue;
        FUserList.erase(FUserList.begin() + static_cast<std::ptrdiff_t>(i));
        index = WriteUserList() ? static_cast<int>(i) : -1;
        break;
    }
    UnLockRegion(kControlUserListOffset, length);
    return index;
}

std::vector<std::string> TControlStream::GetUserList() {
    ReadUserList();
    return FUserList;
}

TDataStates TControlStream::GetDataStates() {
    uint8_t state = 0;
    FDataStates.Bits = ReadAt(kControlStateOffset, &state, 1) == 1 ? state : 0;
    return FDataStates;
}

bool TControlStream::SetDataStates(TDataStates value) {
    if (value == FDataStates) return true;
    if (!LockRegion(kControlStateOffset, 1)) return false;
    const bool ok = WriteAt(kControlStateOffset, &value.Bits, 1) == 1;
    UnLockRegion(kControlStateOffset, 1);
    if (ok) FDataStates = value;
    return ok;
}

bool TControlStream::DataModified() {
    std::vector<uint8_t> bytes(kControlCounterBytes);
    if (ReadAt(0, bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size())) return false;
    return std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
}

// ---- TControlStreams ----

int TControlStreams::Add(std::unique_ptr<TControlStream> stream) {
    if (!stream) return -1;
    for (size_t i = 0; i < FStreams.size(); ++i)
        if (FStreams[i].get() == stream.get()) {
            stream.release();  // already owned by the list
            return static_cast<int>(i);
        }
    ++stream->FReference;
    FStreams.push_back(std::move(stream));
    return static_cast<int>(FStreams.size()) - 1;
}

// Folder names are compared exactly: two folders that differ only in case are different folders.
TControlStream* TControlStreams::GetStream(const std::string& fileName) const {
    for (auto it = FStreams.rbegin(); it != FStreams.rend(); ++it)
        if ((*it)->FFileName == fileName) return it->get();
    return nullptr;
}

int TControlStreams::RemoveStream(TControlStream* stream) {
    auto it = std::find_if(FStreams.begin(), FStreams.end(), [&](const auto& s) { return s.get() == stream; });
    if (it == FStreams.end()) return 0;
    const int left = --(*it)->FReference;
    if (left <= 0) FStreams.erase(it);
    return std::max(left, 0);
}

TControlStreams& GetControlStreams() {
    static TControlStreams streams;
    return streams;
}

std::vector<std::string> GetControlFileUserList(const std::string& folder) {
    const std::string file = IncludeTrailingPathDelimiter(folder) + kControlFileName;
    if (TControlStream* open = GetControlStreams().GetStream(file)) return open->GetUserList();
    if (FindExistingPath(file).empty()) return {};
    try {
        TControlStream temporary(file);
        return temporary.GetUserList();
    } catch (const std::exception&) {
        return {};
    }
}

// ---- TControlList ----

TControlList::TControlList(std::string controlFileName, std::string database)
    : FFileName(std::move(controlFileName)), FDatabase(std::move(database)) {}

std::unique_ptr<TControlList> TControlList::ForDatabaseFile(const std::string& dbFile) {
    if (dbFile.empty()) return std::make_unique<TControlList>(std::string());
    return std::make_unique<TControlList>(ExtractFilePath(dbFile) + kControlFileName, dbFile + "0");
}

TControlList::~TControlList() { Close(); }

bool TControlList::Open() {
    if (FStream) return true;
    TControlStreams& streams = GetControlStreams();
    if (TControlStream* shared = streams.GetStream(FFileName)) {
        ++shared->FReference;
        FStream = shared;
        return true;
    }
    try {
        auto stream = std::make_unique<TControlStream>(FFileName, FDatabase);
        TControlStream* raw = stream.get();
        streams.Add(std::move(stream));
        FStream = raw;
        FLastError.clear();
    } catch (const std::exception& e) {
        FLastError = e.what();
    }
    return FStream != nullptr;
}

void TControlList::Close() {
    if (!FStream) return;
    GetControlStreams().RemoveStream(FStream);
    FStream = nullptr;
}

bool TControlList::IsTableChanged(char db, char tb) { return FStream && FStream->HasRevisionChanged(db, tb); }

TControlStream::TLook TControlList::LookAt(char tb) { return FStream ? FStream->LookAt(FDBTyp, tb) : TControlStream::TLook{}; }

bool TControlList::TableModify(char db, char tb) {
    if (!FStream) return false;
    FModified = true;
    return FStream->SetModified(db, tb, true);
}

bool TControlList::SyncRevisions() { return FStream && FStream->SyncRevisions(FDBTyp); }

bool TControlList::WritersStamp(uint64_t& stamp, bool fresh, bool forWrite) {
    return FStream && FStream->WritersStamp(FDBTyp, stamp, fresh, forWrite);
}

void TControlList::Lock(bool othersWrote) {
    if (!FStream) return;
    if (!FStream->IsLocked(FDBTyp)) FStream->ResetRevisionMap(FDBTyp, othersWrote);
    FStream->Lock(FDBTyp);
}

bool TControlList::Unlock() {
    if (!FStream || !FStream->IsLocked(FDBTyp)) return true;
    const bool ok = FStream->Unlock(FDBTyp);
    if (!FStream->IsLocked(FDBTyp)) FModified = false;
    return ok;
}

bool TControlList::AddLockUser(const std::string& user) {
    if (!FStream || user.empty()) return false;
    if (FStream->AddUser(GetLockUserEntry(user)) < 0) return false;
    FLastUser = user;
    return true;
}

bool TControlList::DeleteLockUser(const std::string& user) {
    if (!FStream) return false;
    const std::string name = user.empty() ? FLastUser : user;
    if (FStream->DeleteUser(GetLockUserEntry(name)) < 0) return false;
    if (FLastUser == name) FLastUser.clear();
    return true;
}

std::vector<std::string> TControlList::GetLockUser() {
    std::vector<std::string> lines;
    if (!FStream) return lines;
    for (const std::string& line : FStream->GetUserList())
        if (std::count(line.begin(), line.end(), '|') > 1) lines.push_back(line);
    if (lines.empty()) lines.push_back(GetLockUserEntry(CurrentUserName()));
    return lines;
}

TDataStates TControlList::GetDataStates() {
    if (FStream) return FStream->GetDataStates();
    if (!Open()) return {};
    const TDataStates states = FStream->GetDataStates();
    Close();
    return states;
}

bool TControlList::SetDataStates(TDataStates value) { return FStream && FStream->SetDataStates(value); }

bool TControlList::SetStateBit(TDataState state, bool value) {
    if (!FStream) return false;
    return FStream->SetDataStates(FStream->GetDataStates().With(state, value));
}

bool TControlList::DataModified() {
    if (FStream) return FStream->DataModified();
    DWORD error = 0;
    // Fails while another process holds the file open for writing.
    int fd = OpenSharedFile(FFileName, FileAccess::Read, FileShare::Read, FileDisposition::OpenExisting, error);
    if (fd < 0) return false;
    std::vector<uint8_t> bytes(kControlCounterBytes);
    const int64_t n = ReadWholeAt(fd, bytes.data(), static_cast<int64_t>(bytes.size()), 0);
    ::close(fd);
    if (n != static_cast<int64_t>(bytes.size())) return false;
    return std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
}
