#pragma once
// Copying and deleting the dependent data of a record: its user-field rows (per module tag bound to
// the record's table identity) and its Bm location rows. A modifier is a short-lived value for one
// copy or deletion run; it keeps no tables open between calls.

#include "dbaccess/IClientDataModifier.h"
#include "dbaccess/IStdTB.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Copies the Bm location rows of the parameter's source key to the modifier's target folder; the
// last key written, the key filler alone when nothing was written, "" on failure. Installed by the
// Bm tables; while empty a record has no Bm rows to copy.
using TCopyBmLocationsHook = std::function<std::string(char filterIndex, const std::shared_ptr<IClientDataModifier>&,
                                                       const std::shared_ptr<IClientDataCopyParam>&)>;
extern TCopyBmLocationsHook CopyBmLocationsHook;

class TClientDataModifier : public IClientDataModifier, public std::enable_shared_from_this<TClientDataModifier> {
public:
    std::shared_ptr<ITableIdent> GetTableIdent() override;
    void SetSourcePath(const std::string& value) override { FSourcePath = value; }
    std::string GetSourcePath() override { return FSourcePath; }
    void SetTargetPath(const std::string& value) override { FTargetPath = value; }
    std::string GetTargetPath() override { return FTargetPath; }
    std::shared_ptr<IKeyMappingCache> GetKeyMappingCache() override { return FKeyMappingCache; }
    void SetKeyMappingCache(const std::shared_ptr<IKeyMappingCache>& value) override { FKeyMappingCache = value; }
    // Every module's rows are tried; False when any of them could not be deleted.
    bool DeleteClientData(const std::shared_ptr<IClientDataDeleteParam>& deletePinData) override;
    // The Bm rows (while copying client data is enabled), then, when they went, the user-field rows.
    bool CopyClientData(const std::shared_ptr<IClientDataCopyParam>& copyPinData) override;

private:
    bool CopyBmStep(const std::shared_ptr<IClientDataCopyParam>& copyPinData);
    std::vector<intptr_t> ModulTags();

    std::string FSourcePath;
    std::string FTargetPath;
    std::shared_ptr<IKeyMappingCache> FKeyMappingCache;
    std::shared_ptr<ITableIdent> FTableIdent;
};

struct CoClientDataModifier {
    // For copies: the identity of the table (redirected as moved tables are), both folders, the cache
    // of the keys the copy gave.
    static std::shared_ptr<IClientDataModifier> Create(const std::shared_ptr<IStdTB>& table,
                                                       const std::string& sourcePath, const std::string& targetPath,
                                                       const std::shared_ptr<IKeyMappingCache>& keyMappingCache);
    // For deletions: the identity and the source folder only.
    static std::shared_ptr<IClientDataModifier> Create(char dbKz, char tbKz, const std::string& sourcePath);
};

class TClientDataCopyParam : public IClientDataCopyParam {
public:
    void SetSourceKey(const std::string& value) override { FSourceKey = value; }
    void SetTargetKey(const std::string& value) override { FTargetKey = value; }
    std::string GetSourceKey() override { return FSourceKey; }
    std::string GetTargetKey() override { return FTargetKey; }

private:
    std::string FSourceKey;
    std::string FTargetKey;
};

struct CoClientDataCopyParam {
    static std::shared_ptr<IClientDataCopyParam> Create(const std::string& sourceKey, const std::string& targetKey);
};
