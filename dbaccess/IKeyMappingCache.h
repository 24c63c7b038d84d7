#pragma once
// Which source key became which target key, per target table, while records are copied from one
// database to another. Keys compare exactly (case, blanks and every byte count).

#include "dbaccess/ITableIdent.h"

#include <cstdint>
#include <memory>
#include <string>

class IStdTB;

inline constexpr TGUID IID_IKeyMappingCache{0xDC697AA1, 0x3C3E, 0x4C42, {0xA1, 0xDF, 0xE7, 0x64, 0xB2, 0xED, 0xB7, 0x27}};
inline constexpr TGUID IID_IKeyMappingItem{0xC5B27112, 0x4842, 0x4DE0, {0x88, 0x7E, 0x04, 0x03, 0x9D, 0xAA, 0x27, 0xAD}};

class IKeyMappingItem : public virtual IInterface {
public:
    virtual std::shared_ptr<ITableIdent> GetTableIdent() = 0;
    virtual void Add(const std::string& sourceKey, const std::string& targetKey) = 0;
    virtual void Clear() = 0;
    virtual int32_t Count() = 0;
    virtual std::string GetTargetKeyAsString(const std::string& sourceKey) = 0;  // "" when absent
    virtual int32_t GetTargetKeyAsInteger(const std::string& sourceKey) = 0;    // 2147483647 when absent
};

class IKeyMappingCache : public virtual IInterface {
public:
    virtual std::shared_ptr<IKeyMappingItem> GetKeyMapping(char dbKz, char tbKz) = 0;  // never null
    virtual std::shared_ptr<IKeyMappingItem> GetKeyMappingByTable(const std::shared_ptr<IStdTB>& table) = 0;
    virtual void Clear() = 0;
};
