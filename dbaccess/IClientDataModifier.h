#pragma once
// Copies or deletes the data that hangs on a record without the record knowing it (its user-field
// values and Bm location rows), for one table identity between a source and a target folder.

#include "dbaccess/IClientDataCopyParam.h"
#include "dbaccess/IClientDataDeleteParam.h"
#include "dbaccess/IKeyMappingCache.h"
#include "dbaccess/ITableIdent.h"

#include <memory>
#include <string>

inline constexpr TGUID IID_IClientDataModifier{0xDEB98915, 0x20A7, 0x460A, {0x84, 0xA6, 0x72, 0xAF, 0xE7, 0x65, 0x68, 0x98}};

class IClientDataModifier : public virtual IInterface {
public:
    virtual std::shared_ptr<ITableIdent> GetTableIdent() = 0;
    virtual void SetSourcePath(const std::string& value) = 0;
    virtual std::string GetSourcePath() = 0;
    virtual void SetTargetPath(const std::string& value) = 0;
    virtual std::string GetTargetPath() = 0;
    virtual std::shared_ptr<IKeyMappingCache> GetKeyMappingCache() = 0;
    virtual void SetKeyMappingCache(const std::shared_ptr<IKeyMappingCache>& value) = 0;
    // True when the dependent data of every module of the identity could be deleted.
    virtual bool DeleteClientData(const std::shared_ptr<IClientDataDeleteParam>& deletePinData) = 0;
    virtual bool CopyClientData(const std::shared_ptr<IClientDataCopyParam>& copyPinData) = 0;
};
