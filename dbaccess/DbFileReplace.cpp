#include "dbaccess/DbFileReplace.h"

#include "foundation/FileLib.h"
#include "foundation/FileVersion.h"
#include "platform/file_calls.h"
#include "platform/group_access.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "platform/shared_file.h"
#include "platform/text_case.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

namespace {

// The most bytes of a commit marker that names no database that a message shows.
constexpr size_t kShownMarkerBytes = 64;

// Gives the new file `path` the group and bits of the old one `old` (of `database`, the old data
// file, where `old` is missing), so that every user of the database keeps his access, then flushes
// it: whether both succeeded. Only a regular file under the name is widened, never a link's target.
bool TakeAccessAndSync(const std::string& path, const std::string& old, const std::string& database) {
    const int fd = RepeatInterrupted([&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return false;
    struct stat own {}, model {};
    const bool modelled = ::stat(old.c_str(), &model) == 0 || ::stat(database.c_str(), &model) == 0;
    const bool ok = ::fstat(fd, &own) == 0 && S_ISREG(own.st_mode) && (!modelled || TakeAccessOf(fd, model) == 0) &&
                    RepeatInterrupted([&] { return ::fsync(fd); }) == 0;
    ::close(fd);
    return ok;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string MarkerName(const std::string& tempBase) { return tempBase + kReplaceMarkerSuffix; }

// The inode number of `path`; none when it cannot be read.
std::optional<ino_t> InodeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_ino;
}

// What a commit marker holds: the file name of the base it replaces and, where it names them, the
// inode numbers of the new data file and key file.
struct TMarker {
    std::string Text;
    std::string Name;
    std::optional<std::array<ino_t, 2>> NewFiles;
};

std::optional<TMarker> ReadMarker(const std::string& tempBase) {
    std::ifstream in(MarkerName(tempBase), std::ios::binary);
    if (!in) return std::nullopt;
    TMarker marker;
    marker.Text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const size_t end = marker.Text.find('\n');
    marker.Name = marker.Text.substr(0, end);
    if (end == std::string::npos) return marker;
    // "<data> <key>", decimal.
    const char* at = marker.Text.data() + end + 1;
    const char* const last = marker.Text.data() + marker.Text.size();
    std::array<ino_t, 2> ids{};
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0 && (at == last || *at++ != ' ')) return marker;
        const auto [next, ec] = std::from_chars(at, last, ids[i]);
        if (ec != std::errc()) return marker;
        at = next;
    }
    if (at == last) marker.NewFiles = ids;
    return marker;
}

// The new files' parts in the order step 3 renames them.
constexpr std::array<const char*, 2> kRenameOrder = {"1", "0"};
// The index of a part in the marker's inode numbers.
size_t MarkedIndex(const char* part) { return part[0] == '0' ? 0 : 1; }

// What a committed replacement left of itself: for each new file (in kRenameOrder) whether it
// waits under its temporary name, stands under the database's name already, or neither.
enum class TNewFile { Waiting, Moved, Gone };

std::array<TNewFile, 2> NewFilesOf(const std::string& tempBase, const std::string& base, const TMarker& marker) {
    std::array<TNewFile, 2> files{};
    for (size_t i = 0; i < kRenameOrder.size(); ++i) {
        const char* part = kRenameOrder[i];
        if (Exists(tempBase + part)) {
            files[i] = TNewFile::Waiting;
            continue;
        }
        const std::optional<ino_t> there = InodeOf(base + part);
        // Where no key file stands, none of another generation can be paired with the data file:
        // the open makes the key file anew from it.
        const bool noKeys = part[0] == '1' && !there;
        files[i] = noKeys || (marker.NewFiles && there && *there == (*marker.NewFiles)[MarkedIndex(part)])
                       ? TNewFile::Moved
                       : TNewFile::Gone;
    }
    return files;
}

// The Incomplete recovery of files `files`: what is gone and the data file that stands.
TRecovery Incomplete(const std::string& tempBase, const std::string& base, const std::array<TNewFile, 2>& files) {
    TRecovery recovery;
    recovery.State = TRecovery::TState::Incomplete;
    std::vector<std::string> gone;
    for (const char* part : {"0", "1"}) {
        const size_t i = part[0] == '0' ? 1 : 0;  // its place in kRenameOrder
        if (files[i] == TNewFile::Gone)
            gone.push_back(std::string(part[0] == '0' ? "the new data file " : "the new key file ") +
                           ExtractFileName(tempBase + part));
    }
    recovery.Missing = gone.size() == 1 ? gone[0] + " is gone" : gone[0] + " and " + gone[1] + " are gone";
    if (files[1] == TNewFile::Waiting) recovery.DataFile = ExtractFileName(tempBase + "0");
    else if (Exists(base + "0")) recovery.DataFile = ExtractFileName(base + "0");
    return recovery;
}

TRecovery Unfinished(int error) {
    TRecovery recovery;
    recovery.State = TRecovery::TState::Unfinished;
    recovery.Error = error;
    return recovery;
}

// Removes `path` where it stands: 0 or the system's error.
int Remove(const std::string& path) {
    const int error = RemoveName(path);
    return error == ENOENT ? 0 : error;
}

// Flushes the folder of `path`: 0, or the system's error (EIO where the flush gives no other).
int FlushFolder(const std::string& path) {
    errno = 0;
    return SyncFolder(path) == 0 ? 0 : errno != 0 ? errno : EIO;
}

// Step 3 and 4 for new files that are there or moved: a file already moved is passed over, so the
// step can run again after a crash. `flushFailed`: what failed was a flush of the folder, which is
// not worth trying again (a second flush answers 0 though the first one's pages are lost).
TRecovery FinishRenames(const std::string& tempBase, const std::string& base, bool* flushFailed = nullptr) {
    const auto flushed = [&](int error) {
        if (flushFailed) *flushFailed = error != 0;
        return error == 0;
    };
    for (const char* part : kRenameOrder) {
        const std::string from = tempBase + part;
        if (!Exists(from)) continue;
        if (const int error = RenameName(from, base + part)) return Unfinished(error);
    }
    if (int error = FlushFolder(base); !flushed(error)) return Unfinished(error);
    if (int error = Remove(MarkerName(tempBase)); error != 0) return Unfinished(error);
    if (int error = FlushFolder(base); !flushed(error)) return Unfinished(error);
    return {};
}

}  // namespace

std::string TempDbBase(const std::string& base) {
    const size_t dot = base.rfind(".Y");
    const std::string letter = dot == std::string::npos ? std::string() : base.substr(dot + 2);
    return ExtractFilePath(base) + kTempDbName + ".Y" + letter;
}

bool IsTempDbBase(const std::string& base) {
    return SameTextAscii(ExtractFileName(base), ExtractFileName(TempDbBase(base)));
}

std::string EmptyKeyFileOf(const std::string& base) { return TempDbBase(base) + kEmptyKeyFileSuffix; }

void RemoveTempDbLeftovers(const std::string& base) {
    const std::string tempBase = TempDbBase(base);
    if (Exists(MarkerName(tempBase))) return;
    for (const char part : {'0', '1', '2', kEmptyKeyFileSuffix}) DeleteFileIfUnused(tempBase + part);
}

namespace {

// Runs `action` while no other handle has `path` open (and none can open it), or at once when there
// is no such file.
DWORD WhileUnused(const std::string& path, const std::function<DWORD()>& action) {
    if (!Exists(path)) return action();
    return RunOnUnusedFile(path, [&](const std::string&) { return action(); });
}

}  // namespace

std::string ReplaceMarkerText(const std::string& tempBase, const std::string& base) {
    const std::optional<ino_t> data = InodeOf(tempBase + "0"), keys = InodeOf(tempBase + "1");
    if (!data || !keys) return {};
    return ExtractFileName(base) + "\n" + std::to_string(*data) + " " + std::to_string(*keys);
}

TReplaceResult ReplaceDbFiles(const std::string& tempBase, const std::string& base) {
    for (const char* part : {"0", "1"})
        if (!TakeAccessAndSync(tempBase + part, base + part, base + "0")) return TReplaceResult::Failed;
    const std::string marker = ReplaceMarkerText(tempBase, base);
    if (marker.empty()) return TReplaceResult::Failed;
    bool committed = false;
    const DWORD rc = WhileUnused(base + "0", [&] {
        return WhileUnused(base + "1", [&]() -> DWORD {
            if (ReplaceFileContentDurably(MarkerName(tempBase), marker) != 0) {
                RemoveName(MarkerName(tempBase));
                return ERROR_WRITE_FAULT;
            }
            committed = true;
            // A rename that failed is tried once more at once; a flush of the folder that failed is not.
            bool flushFailed = false;
            TRecovery renames = FinishRenames(tempBase, base, &flushFailed);
            if (!renames && !flushFailed) renames = FinishRenames(tempBase, base);
            return renames ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
        });
    });
    if (rc == ERROR_SUCCESS) return TReplaceResult::Replaced;
    if (committed) return TReplaceResult::Committed;
    return rc == ERROR_SHARING_VIOLATION ? TReplaceResult::InUse : TReplaceResult::Failed;
}

std::string TRecovery::Why() const {
    switch (State) {
    case TState::Done:
        return {};
    case TState::Unfinished:
        return "could not be finished: " + std::generic_category().message(Error);
    case TState::Incomplete:
        return "cannot be finished: " + Missing;
    }
    return {};
}

std::string RecoveryRemedy(const TRecovery& recovery, const std::string& database) {
    const std::string of = database.empty() ? std::string() : " of " + database;
    switch (recovery.State) {
    case TRecovery::TState::Done:
        return {};
    case TRecovery::TState::Unfinished:
        return "The next open" + of + " that can rename the files finishes it.";
    case TRecovery::TState::Incomplete:
        if (recovery.DataFile.empty()) return "No data file" + of + " stands from which its key file could be made anew.";
        return "A check or rebuild of the folder makes the key file" + of + " anew from the data file " +
               recovery.DataFile + ".";
    }
    return {};
}

TRecovery RecoverDbFiles(const std::string& base) {
    const std::string tempBase = TempDbBase(base);
    const std::optional<TMarker> marker = ReadMarker(tempBase);
    if (!marker || marker->Name != ExtractFileName(base)) return {};  // none, or another database's replacement
    const std::array<TNewFile, 2> files = NewFilesOf(tempBase, base, *marker);
    if (std::find(files.begin(), files.end(), TNewFile::Gone) != files.end()) return Incomplete(tempBase, base, files);
    return FinishRenames(tempBase, base);
}

TRecovery SettleIncompleteReplacement(const std::string& base) {
    const std::string tempBase = TempDbBase(base);
    TRecovery recovery = RecoverDbFiles(base);
    if (recovery.State != TRecovery::TState::Incomplete || recovery.DataFile.empty()) return recovery;
    // The data file first: a run stopped after it finds the new one moved and its key file gone.
    const std::string waiting = tempBase + "0";
    if (Exists(waiting))
        if (const int error = RenameName(waiting, base + "0")) return Unfinished(error);
    for (const std::string& keys : {tempBase + "1", base + "1"})
        if (int error = Remove(keys); error != 0) return Unfinished(error);
    if (int error = FlushFolder(base); error != 0) return Unfinished(error);
    if (int error = Remove(MarkerName(tempBase)); error != 0) return Unfinished(error);
    if (int error = FlushFolder(base); error != 0) return Unfinished(error);
    return {};
}

std::optional<TTempDbHolder> FreeTempDb(const std::string& base) {
    const std::string tempBase = TempDbBase(base);
    const std::optional<TMarker> marker = ReadMarker(tempBase);
    if (!marker) return std::nullopt;
    // A marker names a database of the folder and letter; one that names anything else no
    // replacement wrote, and its files are left as they are.
    const std::string& target = marker->Name;
    const std::string named = ExtractFilePath(base) + target;
    const bool ofTheLetter = !target.empty() && target.find('/') == std::string::npos && !IsTempDbBase(named) &&
                             TempDbBase(named) == tempBase;
    TTempDbHolder holder;
    holder.Marker = MarkerName(tempBase);
    if (!ofTheLetter) {
        holder.MarkerText = "\"" + ShownBytes(reinterpret_cast<const uint8_t*>(marker->Text.data()),
                                              std::min(marker->Text.size(), kShownMarkerBytes)) +
                            (marker->Text.size() > kShownMarkerBytes ? "\"..." : "\"");
        return holder;
    }
    holder.Recovery = RecoverDbFiles(named);
    if (holder.Recovery) return std::nullopt;
    holder.Database = target;
    return holder;
}

std::string TTempDbHolder::MarkerNamesNoDatabase() const {
    const std::string letter = Marker.size() >= 2 ? Marker.substr(Marker.size() - 2, 1) : std::string();
    return "its commit marker " + Marker + " holds " + MarkerText + ", which is not the name of a database of the letter " +
           letter + " in the folder, so no open, check or rebuild finishes or removes it: remove " + Marker +
           " once nothing of it is wanted";
}

std::string ShownBytes(const uint8_t* bytes, size_t size) {
    while (size > 0 && bytes[size - 1] == 0) --size;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = bytes[i];
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            text.push_back(static_cast<char>(b));
        } else {
            text.append("\\x");
            text.push_back(kHex[b >> 4]);
            text.push_back(kHex[b & 0xF]);
        }
    }
    return text;
}

namespace {

std::string DataFileOf(const std::string& base) { return ResolvePath(base + "0"); }

// The kept number of a folder entry named `prefix` + digits (letter case ignored), if it is one.
std::optional<int> KeptNumber(std::string_view name, std::string_view prefix) {
    if (name.size() <= prefix.size() || !StartsTextAscii(name, prefix)) return std::nullopt;
    const std::string_view digits = name.substr(prefix.size());
    int number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc() || end != digits.data() + digits.size() || number < 1) return std::nullopt;
    return number;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

std::string KeepOldDataFile(const std::string& base, const char* suffix) {
    const std::string source = DataFileOf(base);
    const std::string prefix = source + suffix;
    for (int number = 1; number <= kMaxKeptOldFiles; ++number) {
        const std::string kept = prefix + std::to_string(number);
        if (RepeatInterrupted([&] { return ::link(source.c_str(), kept.c_str()); }) == 0) return kept;
        if (errno == EEXIST) continue;
        if (!FileExists(source)) return {};
        struct stat there {};
        if (::lstat(kept.c_str(), &there) == 0) continue;
        // A file system without second names: a copy, made exclusively under the name (which did
        // not exist just now, so what stands there after a failed copy is the copy's own).
        const DWORD copied = fileCopy(source, kept, false);
        if (copied == ERROR_SUCCESS) return kept;
        if (copied == ERROR_FILE_EXISTS) continue;
        RemoveName(kept);
        return {};
    }
    return {};
}

void ForgetKeptDataFile(const std::string& kept) {
    if (!kept.empty()) RemoveName(kept);
}

std::vector<std::string> KeptOldDataFiles(const std::string& base, const char* suffix) {
    const std::string source = DataFileOf(base);
    const std::string folder = ExtractFilePath(source);
    const std::string prefix = ExtractFileName(source) + suffix;
    struct stat data {};
    const bool dataThere = ::stat(source.c_str(), &data) == 0;
    std::vector<std::pair<int, std::string>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec)) {
        const std::string name = entry.path().filename().string();
        const std::optional<int> number = KeptNumber(name, prefix);
        if (!number) continue;
        struct stat kept {};
        const std::string path = folder + name;
        if (dataThere && ::stat(path.c_str(), &kept) == 0 && SameFile(kept, data)) {
            RemoveName(path);
            continue;
        }
        found.emplace_back(*number, name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& [number, name] : found) names.push_back(std::move(name));
    return names;
}
