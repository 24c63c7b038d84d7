/*
 * Lists a module's resources as items and reads a file's attributes into Windows-style fields.
 * LoadFromModule keeps the module and makes an item per directory entry; an item starts with its
 * texts and language and goes back through its owner's module for the bytes when ResourceData is
 * called. GetFileAttributesData is independent of this and fills its record from lstat.
 */
#include "foundation/VXResources.h"

#include "platform/delphi_format.h"
#include "platform/exception.h"
#include "platform/paths.h"

#include <sys/stat.h>

namespace {

// A type or name text as the reader's id: digits alone are a number (the "#302" notation).
TResourceId IdOfText(const std::string& text) {
    // The tests before std::stoul keep it from raising on empty, non-numeric or overlong text.
    // "302" becomes the number 302, while "70000" is above 65535 and stays a name.
    bool digits = !text.empty() && text.size() <= 5 &&
                  text.find_first_not_of("0123456789") == std::string::npos && std::stoul(text) <= 0xFFFF;
    return digits ? TResourceId(static_cast<uint16_t>(std::stoul(text))) : TResourceId::Named(text);
}

}  // namespace

TResourceItem::TResourceItem(TResourceCollection* owner, std::string type, std::string name, uint16_t language)
    : FOwner(owner), FLanguage(language), FResourceName(std::move(name)), FResourceType(std::move(type)) {
    if (!owner) throw Exception("Resource Collection not assigned.");
}

TResourceData* TResourceItem::ResourceData() {
    if (FResourceData) return FResourceData.get();
    const TResourceFile* module = FOwner ? FOwner->Module() : nullptr;
    if (!module) return nullptr;
    const TResourceEntry* entry = module->FindExact(IdOfText(FResourceType), IdOfText(FResourceName), FLanguage);
    if (!entry || entry->Size == 0) return nullptr;
    std::string_view bytes = module->Data(*entry);
    // Fewer bytes than the entry states count as not found; nothing is kept, so the next call
    // tries again.
    if (bytes.size() != entry->Size) return nullptr;
    FResourceData = std::make_unique<TResourceData>(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return FResourceData.get();
}

void TResourceCollection::LoadFromFile(const std::string& fileName) {
    std::optional<TResourceFile> file = TResourceFile::Open(fileName);
    if (file) LoadFromModule(std::move(*file));
}

void TResourceCollection::LoadFromModule(TResourceFile module) {
    // Items point to this collection and look up in its current module, so the old ones go before
    // the module is replaced.
    FItems.clear();
    FModule = std::move(module);
    for (const TResourceEntry& e : FModule->Entries())
        FItems.push_back(std::make_unique<TResourceItem>(this, e.Type.ToString(), e.Name.ToString(), e.Language));
}

uint16_t TResourceCollection::SystemDefaultLanguage() const { return static_cast<uint16_t>(GetThreadLocale()); }

uint16_t TResourceCollection::UserDefaultLanguage() const { return static_cast<uint16_t>(GetThreadLocale()); }

TResourceItem* TResourceCollection::FindResource(const std::string& type, const std::string& name, uint16_t language) {
    TResourceItem* neutral = nullptr;
    for (auto& item : FItems) {
        if (item->ResourceType() != type || item->ResourceName() != name) continue;
        // Tested before the neutral case, so a request for language 0 returns the first neutral
        // item, not the last.
        if (item->Language() == language) return item.get();
        if (item->Language() == 0) neutral = item.get();
    }
    return neutral;
}

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr uint64_t kFileTimeUnixOffset = 11644473600ull;

TFileTime ToFileTime(const timespec& t) {
    // Seconds become 100-nanosecond steps: the start of 1970 gives 11644473600 * 10000000 =
    // 116444736000000000, and 250 ns add 2 steps.
    uint64_t v = (static_cast<uint64_t>(t.tv_sec) + kFileTimeUnixOffset) * 10000000ull +
                 static_cast<uint64_t>(t.tv_nsec) / 100;
    return TFileTime{static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
}

}  // namespace

bool GetFileAttributesData(const std::string& fileName, TWin32FileAttributeData& data) {
    std::string path = FindExistingPath(fileName);
    struct stat st {};
    // lstat describes a symbolic link itself, not its target; with stat the link test below would
    // not match.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return false;
    uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (S_ISLNK(st.st_mode)) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    if (ExtractFileName(path).rfind('.', 0) == 0) attributes |= FILE_ATTRIBUTE_HIDDEN;
    // Set when nothing else applies: a writable regular file "a.txt" gets 0x20, a writable ".a"
    // has 0x02 alone.
    if (attributes == 0 && S_ISREG(st.st_mode)) attributes = FILE_ATTRIBUTE_ARCHIVE;
    data.dwFileAttributes = attributes;
    // Linux keeps no creation time here; the status change time stands in.
    data.ftCreationTime = ToFileTime(st.st_ctim);
    data.ftLastAccessTime = ToFileTime(st.st_atim);
    data.ftLastWriteTime = ToFileTime(st.st_mtim);
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    // A size of 5 GiB is 0x140000000: the high half is 1, the low half 0x40000000.
    data.nFileSizeHigh = static_cast<uint32_t>(size >> 32);
    data.nFileSizeLow = static_cast<uint32_t>(size);
    return true;
}
