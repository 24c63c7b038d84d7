#pragma once
// A small file-backed key store standing in for the registry, as far as the server's registration,
// the monitor and the client factory need it.
//
// Keys are paths of names joined by "\" below a root ("CLSID\{...}\LocalServer32"); names of keys
// and values compare without regard to letter case and keep the case they were first written in.
// Each key holds named string values; the default value has the empty name. The 32-bit view of the
// classes root is its subtree "WOW6432Node", as the registry presents it to 64-bit programs.
//
// Store file (UTF-8 text, the registry editor's export layout; rewritten whole on every change,
// with writers locking its folder):
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CLASSES_ROOT\CLSID\{59822965-BDD2-4E12-9BC5-411B7B8BBB30}\LocalServer32]
//   @="/usr/lib/nimdataui/NimDataUiCom"
//   "Name"="value"
// Inside quotes "\" and the quote are written as \\ and \"; a line break as \n.
//
// Location: $NIM_REGISTRY_FILE, else $XDG_CONFIG_HOME/nimdataui/registry.reg, else
// ~/.config/nimdataui/registry.reg.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class TRegistryRoot { HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE };

// The key prefix of the 32-bit view of the classes root.
inline constexpr std::string_view Wow6432NodeKey = "WOW6432Node\\";

class TRegistry {
public:
    // A store over the file at `fileName` (DefaultFileName() when empty), opened at `root`.
    explicit TRegistry(TRegistryRoot root = TRegistryRoot::HKEY_CLASSES_ROOT, std::string fileName = {});

    static std::string DefaultFileName();
    const std::string& FileName() const { return FFileName; }

    // The value `name` of `key`; std::nullopt when the key or the value is missing or the store
    // can't be read.
    std::optional<std::string> ReadValue(std::string_view key, std::string_view name = {}) const;
    // ReadValue, empty when missing.
    std::string ReadString(std::string_view key, std::string_view name = {}) const;
    bool KeyExists(std::string_view key) const;
    // The names of the values of `key`, in the order they were written.
    std::vector<std::string> ValueNames(std::string_view key) const;

    // Writes a value, creating the key and its parents. Raises EOSError when the store can't be
    // written.
    void WriteString(std::string_view key, std::string_view name, std::string_view value);
    // Removes the key with its values and subkeys; false when there was none. With
    // `removeEmptiedParents` the parents it leaves without values and subkeys go as well. Raises
    // EOSError when the store can't be written.
    bool DeleteKey(std::string_view key, bool removeEmptiedParents = false);

private:
    struct Value {
        std::string Name;
        std::string Data;
    };
    struct Key {
        std::string Path;  // full path with root, as first written
        std::vector<Value> Values;
    };
    using Tree = std::map<std::string, Key>;  // by lower-case full path

    std::string FullPath(std::string_view key) const;
    Tree Load() const;
    void Save(const Tree& tree) const;

    TRegistryRoot FRoot;
    std::string FFileName;
};

std::string_view RegistryRootName(TRegistryRoot root);
