#pragma once
// Every resource of a module (an executable or shared library read as a data file) listed by type,
// name and language, with the bytes of a chosen resource loaded on demand; and the one call that
// reads a file's attributes, times and size.

#include "platform/resources.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TResourceCollection;

// A copy of a resource's bytes.
class TResourceData {
public:
    TResourceData(const void* data, uint32_t size) : FContent(static_cast<const char*>(data), size) {}
    const std::string& Content() const { return FContent; }

private:
    std::string FContent;
};

class TResourceItem {
public:
    // Raises Exception "Resource Collection not assigned." without a collection.
    TResourceItem(TResourceCollection* owner, std::string type, std::string name, uint16_t language);

    uint16_t Language() const { return FLanguage; }
    const std::string& ResourceName() const { return FResourceName; }
    const std::string& ResourceType() const { return FResourceType; }
    // Loaded on first read and kept; null when the resource cannot be found or is empty.
    TResourceData* ResourceData();
    void ReleaseData() { FResourceData.reset(); }

private:
    TResourceCollection* FOwner;
    uint16_t FLanguage;
    std::string FResourceName;
    std::string FResourceType;
    std::unique_ptr<TResourceData> FResourceData;
};

class TResourceCollection {
public:
    TResourceCollection() = default;
    TResourceCollection(const TResourceCollection&) = delete;
    TResourceCollection& operator=(const TResourceCollection&) = delete;

    // Reads the file's resource directory; a file without one (or unreadable, or damaged at its root)
    // changes nothing.
    void LoadFromFile(const std::string& fileName);
    // Takes the module and refills the list: every type, its names, their languages, in directory
    // order. Numbers become their decimal texts.
    void LoadFromModule(TResourceFile module);
    void Clear() { FItems.clear(); }

    size_t Count() const { return FItems.size(); }
    TResourceItem& Item(size_t index) { return *FItems.at(index); }
    // The module the list was filled from; null when none.
    const TResourceFile* Module() const { return FModule ? &*FModule : nullptr; }
    uint16_t SystemDefaultLanguage() const;
    uint16_t UserDefaultLanguage() const;

    // Among the items of exactly this type and name (letter case counts): the first of `language`,
    // else the last language-neutral one, else null.
    TResourceItem* FindResource(const std::string& type, const std::string& name, uint16_t language);

private:
    std::optional<TResourceFile> FModule;
    std::vector<std::unique_ptr<TResourceItem>> FItems;
};

// A file time: 100-nanosecond intervals since 1601-01-01 UTC.
struct TFileTime {
    uint32_t dwLowDateTime = 0;
    uint32_t dwHighDateTime = 0;
};

enum : uint32_t {
    FILE_ATTRIBUTE_READONLY = 0x01,
    FILE_ATTRIBUTE_HIDDEN = 0x02,
    FILE_ATTRIBUTE_DIRECTORY = 0x10,
    FILE_ATTRIBUTE_ARCHIVE = 0x20,
    FILE_ATTRIBUTE_NORMAL = 0x80,
    FILE_ATTRIBUTE_REPARSE_POINT = 0x400,
};

struct TWin32FileAttributeData {
    uint32_t dwFileAttributes = 0;
    TFileTime ftCreationTime;
    TFileTime ftLastAccessTime;
    TFileTime ftLastWriteTime;
    uint32_t nFileSizeHigh = 0;
    uint32_t nFileSizeLow = 0;
};

// False, leaving `data` as it was, when the file or folder does not exist.
bool GetFileAttributesData(const std::string& fileName, TWin32FileAttributeData& data);
