#pragma once
// The key mapping cache of the process: per target table, which source key became which target
// key while records were copied between databases. Tables are found by a linear walk over those
// mapped so far, keys by a hash lookup.

#include "dbaccess/IKeyMappingCache.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TKeyMappingItem : public IKeyMappingItem {
public:
    // The identity is made by CoTableIdent, so redirected tables share one item.
    TKeyMappingItem(char dbKz, char tbKz);

    std::shared_ptr<ITableIdent> GetTableIdent() override { return FTableIdent; }
    void Add(const std::string& sourceKey, const std::string& targetKey) override;  // replaces a present key
    void Clear() override { FHashTable.clear(); }
    int32_t Count() override { return static_cast<int32_t>(FHashTable.size()); }
    std::string GetTargetKeyAsString(const std::string& sourceKey) override;
    // The source key trimmed of blanks and control characters; the target through the host's
    // ModulStrToInt; 2147483647 for an empty or absent key.
    int32_t GetTargetKeyAsInteger(const std::string& sourceKey) override;

private:
    std::unordered_map<std::string, std::string> FHashTable;
    std::shared_ptr<ITableIdent> FTableIdent;
};

class TKeyMappingCache : public IKeyMappingCache {
public:
    std::shared_ptr<IKeyMappingItem> GetKeyMapping(char dbKz, char tbKz) override;
    // Null for a null table; a table without database maps under database letter ' '.
    std::shared_ptr<IKeyMappingItem> GetKeyMappingByTable(const std::shared_ptr<IStdTB>& table) override;
    void Clear() override;

private:
    std::vector<std::shared_ptr<IKeyMappingItem>> FKeyMappings;  // in creation order
};

// The process's one cache, made on first use.
std::shared_ptr<IKeyMappingCache> GetKeyMappingCache();
