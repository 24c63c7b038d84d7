/*
 * Keeps a tree of keys and named string values in one text file, with no copy held between calls.
 * Reads parse the whole file through Load and look up one key; a change takes the folder lock,
 * loads, edits the tree in memory and hands it to Save, which writes a complete new file and
 * renames it over the store. Loading has to come after locking, or a change that another writer
 * saves in between would be lost. Entries are found by their lower-case full path, while Path
 * holds the spelling that is written out.
 */
#include "platform/registry.h"

#include "platform/exception.h"
#include "platform/file_calls.h"
#include "platform/group_access.h"
#include "platform/special_folders.h"
#include "platform/text_case.h"
#include "platform/win_error.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

std::string Lower(std::string_view s) { return LowerCaseAscii(s); }

// The line break has to be escaped because Load takes the file line by line. The text a"b\c
// becomes "a\"b\\c".
std::string Quote(std::string_view s) {
    std::string r = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') r += '\\';
        if (c == '\n') {
            r += "\\n";
            continue;
        }
        r += c;
    }
    return r + '"';
}

// Reads a quoted text starting at s[pos] == '"'; pos ends after the closing quote.
std::optional<std::string> Unquote(std::string_view s, size_t& pos) {
    if (pos >= s.size() || s[pos] != '"') return std::nullopt;
    std::string r;
    for (++pos; pos < s.size(); ++pos) {
        char c = s[pos];
        if (c == '"') {
            ++pos;
            return r;
        }
        if (c == '\\' && pos + 1 < s.size()) {
            c = s[++pos];
            // An escaped n is a line break; another escaped character stands for itself, which
            // undoes what Quote does to backslashes and quotes.
            if (c == 'n') c = '\n';
        }
        r += c;
    }
    // The closing quote never came; Load skips such a line.
    return std::nullopt;
}

// Drops outer backslashes only: "\CLSID\X\" becomes "CLSID\X".
std::string TrimKey(std::string_view key) {
    while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
    while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
    return std::string(key);
}

// The system's reason of the failed call, not the Windows text of the code it maps to.
[[noreturn]] void RaiseStoreError(const std::string& fileName, int err) {
    throw EOSError(WinErrorFromErrno(err),
                   "Registry store \"" + fileName + "\" can't be written: " + std::generic_category().message(err));
}

// Holds an exclusive lock on the store's folder while the store is read, changed and written: the
// store itself is replaced on every change, and a lock file would stay behind.
class TStoreLock {
public:
    explicit TStoreLock(const std::string& fileName) {
        const std::string folder = std::filesystem::path(fileName).parent_path().string();
        FFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (FFd < 0) RaiseStoreError(fileName, errno);
        // A signal can interrupt the wait for the lock, which is then started again.
        while (::flock(FFd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    // Closing the descriptor gives up the lock, so a writer holds it to the end of its scope, past
    // Save.
    ~TStoreLock() { ::close(FFd); }
    TStoreLock(const TStoreLock&) = delete;
    TStoreLock& operator=(const TStoreLock&) = delete;

private:
    int FFd = -1;
};

// The first line of the registry editor's export files.
constexpr std::string_view StoreHeader = "Windows Registry Editor Version 5.00";

}  // namespace

std::string_view RegistryRootName(TRegistryRoot root) {
    return root == TRegistryRoot::HKEY_CLASSES_ROOT ? "HKEY_CLASSES_ROOT" : "HKEY_LOCAL_MACHINE";
}

TRegistry::TRegistry(TRegistryRoot root, std::string fileName)
    : FRoot(root), FFileName(fileName.empty() ? DefaultFileName() : std::move(fileName)) {}

std::string TRegistry::DefaultFileName() {
    // A variable that is set but empty counts as unset, here and for the next one.
    if (const char* f = std::getenv("NIM_REGISTRY_FILE"); f && *f) return f;
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
        base = x;
    } else {
        base = HomeDirectory() + "/.config";
    }
    return base + "/nimdataui/registry.reg";
}

// Under the classes root "CLSID\X" gives "HKEY_CLASSES_ROOT\CLSID\X"; an empty key, or one of
// backslashes only, gives the root itself, without a trailing backslash.
std::string TRegistry::FullPath(std::string_view key) const {
    std::string k = TrimKey(key);
    std::string r(RegistryRootName(FRoot));
    if (!k.empty()) r += '\\' + k;
    return r;
}

TRegistry::Tree TRegistry::Load() const {
    Tree tree;
    std::ifstream in(FFileName, std::ios::binary);
    if (!in) return tree;
    std::string line;
    Key* current = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            std::string path = TrimKey(std::string_view(line).substr(1, line.size() - 2));
            Key& k = tree[Lower(path)];
            if (k.Path.empty()) k.Path = path;
            current = &k;
            continue;
        }
        // This also passes over the header line, which stands before the first key.
        if (!current) continue;
        size_t pos = 0;
        std::string name;
        // Both forms of a name leave pos just behind it, where "=" has to follow at once. "@"
        // leaves the name empty, which marks the default value.
        if (line.front() == '@') {
            pos = 1;
        } else if (auto n = Unquote(line, pos)) {
            name = *n;
        } else {
            continue;
        }
        if (pos >= line.size() || line[pos] != '=') continue;
        ++pos;
        auto data = Unquote(line, pos);
        // Data that does not start with a quote, such as dword:1, does not enter the tree.
        if (!data) continue;
        auto it = std::find_if(current->Values.begin(), current->Values.end(),
                               [&](const Value& v) { return SameTextAscii(v.Name, name); });
        // Of two lines with the same name the later data wins, in the place and spelling of the
        // first.
        if (it != current->Values.end()) {
            it->Data = *data;
        } else {
            current->Values.push_back({name, *data});
        }
    }
    return tree;
}

void TRegistry::Save(const Tree& tree) const {
    std::ostringstream out;
    out << StoreHeader << "\n\n";
    // The map is sorted by lower-case path, so a parent is written before its subkeys.
    for (const auto& [lower, key] : tree) {
        out << '[' << key.Path << "]\n";
        for (const Value& v : key.Values) out << (v.Name.empty() ? "@" : Quote(v.Name)) << '=' << Quote(v.Data) << '\n';
        out << '\n';
    }
    const std::string text = out.str();
    // The new file lies beside the store because a rename cannot cross file systems.
    const std::string tmp = FFileName + ".tmp" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) RaiseStoreError(FFileName, errno);
    // The store it replaces keeps its group and bits.
    if (const int error = TakeAccessOf(fd, FFileName)) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw EOSError(WinErrorFromErrno(error), "Registry store \"" + FFileName +
                                                     "\" can't be given the group and permission bits of the one it "
                                                     "replaces: " + std::generic_category().message(error));
    }
    size_t done = 0;
    // One write may take fewer bytes than it was given, so the loop goes on from where the last
    // one ended.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Kept before the clean-up, since close and unlink can change errno.
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            RaiseStoreError(FFileName, err);
        }
        done += static_cast<size_t>(n);
    }
    // The order matters: the text is flushed and the descriptor closed before the rename, so the
    // store's name does not pass to a file whose content may not have reached the disk. A failure
    // at any step skips the later ones and raises its error.
    if (RepeatInterrupted([&] { return ::fsync(fd); }) != 0 || ::close(fd) != 0 ||
        RenameName(tmp, FFileName) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        RaiseStoreError(FFileName, err);
    }
}

// Takes no lock: Save puts a finished file in place by renaming, so a reader that has the old one
// open goes on reading the old text whole.
std::optional<std::string> TRegistry::ReadValue(std::string_view key, std::string_view name) const {
    Tree tree = Load();
    auto it = tree.find(Lower(FullPath(key)));
    if (it == tree.end()) return std::nullopt;
    for (const Value& v : it->second.Values)
        if (SameTextAscii(v.Name, name)) return v.Data;
    return std::nullopt;
}

// A missing value and one holding an empty text look the same here; ReadValue tells them apart.
std::string TRegistry::ReadString(std::string_view key, std::string_view name) const {
    return ReadValue(key, name).value_or(std::string());
}

// Finds only keys with an entry of their own, which is one reason WriteString adds the parents
// too.
bool TRegistry::KeyExists(std::string_view key) const { return Load().count(Lower(FullPath(key))) != 0; }

std::vector<std::string> TRegistry::ValueNames(std::string_view key) const {
    std::vector<std::string> names;
    Tree tree = Load();
    // The default value is listed as an empty name; a missing key gives an empty list.
    if (auto it = tree.find(Lower(FullPath(key))); it != tree.end())
        for (const Value& v : it->second.Values) names.push_back(v.Name);
    return names;
}

void TRegistry::WriteString(std::string_view key, std::string_view name, std::string_view value) {
    std::error_code ec;
    // The folder has to exist before TStoreLock opens it.
    std::filesystem::create_directories(std::filesystem::path(FFileName).parent_path(), ec);
    if (ec) RaiseStoreError(FFileName, ec.value());
    TStoreLock lock(FFileName);
    Tree tree = Load();
    // Parents exist as keys of their own, as in the registry.
    const std::string path = FullPath(key);
    // For "HKEY_CLASSES_ROOT\CLSID\X" the prefixes are "HKEY_CLASSES_ROOT",
    // "HKEY_CLASSES_ROOT\CLSID" and, once no backslash is left and p is npos, the whole path.
    // Entries that exist keep their spelling and values.
    for (size_t p = path.find('\\'); ; p = path.find('\\', p + 1)) {
        std::string prefix = path.substr(0, p);
        Key& k = tree[Lower(prefix)];
        if (k.Path.empty()) k.Path = prefix;
        if (p == std::string::npos) break;
    }
    Key& k = tree[Lower(path)];
    auto it = std::find_if(k.Values.begin(), k.Values.end(), [&](const Value& v) { return SameTextAscii(v.Name, name); });
    // A value that exists keeps its place and the spelling of its name; only the data changes.
    if (it != k.Values.end()) {
        it->Data = value;
    } else {
        k.Values.push_back({std::string(name), std::string(value)});
    }
    Save(tree);
}

bool TRegistry::DeleteKey(std::string_view key, bool removeEmptiedParents) {
    // Tested before locking, because the lock raises an error when the store's folder is missing.
    if (!std::filesystem::exists(FFileName)) return false;
    TStoreLock lock(FFileName);
    Tree tree = Load();
    std::string path = Lower(FullPath(key));
    const size_t removed = std::erase_if(tree, [&](const auto& entry) {
        // The added backslash limits the match to real subkeys: deleting "clsid\a" takes
        // "clsid\a\b" but leaves "clsid\ab".
        return entry.first == path || entry.first.starts_with(path + '\\');
    });
    if (removed == 0) return false;
    // Parents left without values and subkeys go too, up to the root.
    const auto emptied = [&tree](const std::string& parent) {
        auto it = tree.find(parent);
        if (it == tree.end() || !it->second.Values.empty()) return false;
        // In sorted order the first entry not below "parent\" is a subkey if there is one, so
        // looking at this single entry is enough.
        auto child = tree.lower_bound(parent + '\\');
        return child == tree.end() || !child->first.starts_with(parent + '\\');
    };
    // Climbs one level a turn: from "hkey_classes_root\clsid\x" to "hkey_classes_root\clsid", then
    // to "hkey_classes_root", where no backslash is left. It stops at the first parent that still
    // holds something or has no entry.
    for (size_t cut; removeEmptiedParents && (cut = path.rfind('\\')) != std::string::npos;) {
        path.resize(cut);
        if (!emptied(path)) break;
        tree.erase(path);
    }
    Save(tree);
    return true;
}
