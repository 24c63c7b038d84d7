#include "dbaccess/DbFileReplace.h"

#include "foundation/FileLib.h"
#include "foundation/FileVersion.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "platform/shared_file.h"
#include "platform/text_case.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>

namespace {

bool SyncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string MarkerName(const std::string& tempBase) { return tempBase + kReplaceMarkerSuffix; }

// What FinishRenames came to: done, a rename or removal that failed (worth trying again), or a flush
// of the folder that failed (not: a second flush answers 0 though the first one's pages are lost).
enum class TRenames { Done, Failed, NotFlushed };

// Step 3 and 4: a file already moved is passed over, so the step can run again after a crash.
TRenames FinishRenames(const std::string& tempBase, const std::string& base) {
    for (const char* part : {"1", "0"}) {
        const std::string from = tempBase + part;
        if (Exists(from) && ::rename(from.c_str(), (base + part).c_str()) != 0) return TRenames::Failed;
    }
    if (SyncFolder(base) != 0) return TRenames::NotFlushed;
    if (::unlink(MarkerName(tempBase).c_str()) != 0 && errno != ENOENT) return TRenames::Failed;
    return SyncFolder(base) == 0 ? TRenames::Done : TRenames::NotFlushed;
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

TReplaceResult ReplaceDbFiles(const std::string& tempBase, const std::string& base) {
    for (const char* part : {"0", "1"})
        if (!SyncPath(tempBase + part, O_RDONLY)) return TReplaceResult::Failed;
    bool committed = false;
    const DWORD rc = WhileUnused(base + "0", [&] {
        return WhileUnused(base + "1", [&]() -> DWORD {
            if (ReplaceFileContentDurably(MarkerName(tempBase), ExtractFileName(base)) != 0) {
                ::unlink(MarkerName(tempBase).c_str());
                return ERROR_WRITE_FAULT;
            }
            committed = true;
            // A rename that failed is tried once more at once; a flush of the folder that failed is not.
            TRenames renames = FinishRenames(tempBase, base);
            if (renames == TRenames::Failed) renames = FinishRenames(tempBase, base);
            return renames == TRenames::Done ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
        });
    });
    if (rc == ERROR_SUCCESS) return TReplaceResult::Replaced;
    if (committed) return TReplaceResult::Committed;
    return rc == ERROR_SHARING_VIOLATION ? TReplaceResult::InUse : TReplaceResult::Failed;
}

namespace {

// The file name that the commit marker of `tempBase` holds; none without a marker.
std::optional<std::string> MarkedBase(const std::string& tempBase) {
    std::ifstream in(MarkerName(tempBase), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

bool RecoverDbFiles(const std::string& base) {
    const std::optional<std::string> target = MarkedBase(TempDbBase(base));
    if (!target || *target != ExtractFileName(base)) return true;  // none, or another database's replacement
    return FinishRenames(TempDbBase(base), base) == TRenames::Done;
}

std::string FreeTempDb(const std::string& base) {
    const std::string tempBase = TempDbBase(base);
    const std::optional<std::string> target = MarkedBase(tempBase);
    if (!target) return {};
    // A marker holds the base name of a database of the folder and letter; one that holds anything
    // else no replacement wrote, and its files are left as they are (named by the marker's name).
    const std::string named = ExtractFilePath(base) + *target;
    const bool ofTheLetter = !target->empty() && target->find('/') == std::string::npos && !IsTempDbBase(named) &&
                             TempDbBase(named) == tempBase;
    if (!ofTheLetter) return ExtractFileName(MarkerName(tempBase));
    return RecoverDbFiles(named) ? std::string() : *target;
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
        if (::link(source.c_str(), kept.c_str()) == 0) return kept;
        if (errno == EEXIST) continue;
        if (!FileExists(source)) return {};
        struct stat there {};
        if (::lstat(kept.c_str(), &there) == 0) continue;
        // A file system without second names: a copy, made exclusively under the name (which did
        // not exist just now, so what stands there after a failed copy is the copy's own).
        const DWORD copied = fileCopy(source, kept, false);
        if (copied == ERROR_SUCCESS) return kept;
        if (copied == ERROR_FILE_EXISTS) continue;
        ::unlink(kept.c_str());
        return {};
    }
    return {};
}

void ForgetKeptDataFile(const std::string& kept) {
    if (!kept.empty()) ::unlink(kept.c_str());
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
            ::unlink(path.c_str());
            continue;
        }
        found.emplace_back(*number, name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& [number, name] : found) names.push_back(std::move(name));
    return names;
}
