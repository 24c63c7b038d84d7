/*
 * Remembers which target key a source record key became, with one key map per table identity. A
 * caller asks the cache for a table's item, adds pairs to it while records are copied, and later
 * translates source keys through the same item. The letters are redirected before they are
 * compared, so tables redirected to the same identity meet in one item.
 */
#include "dbaccess/YTables.h"

#include "dbaccess/IStdDB.h"
#include "dbaccess/IStdTB.h"
#include "dbaccess/c_IndependentImpl.h"
#include "foundation/ModulDependentFunctions.h"

#include <string_view>

namespace {

constexpr int32_t kNoId = 2147483647;

// The bytes are compared as unsigned: with a signed char, those from 128 up would be negative and
// be trimmed like control characters.
std::string_view TrimBlanksAndControls(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

TKeyMappingItem::TKeyMappingItem(char dbKz, char tbKz) : FTableIdent(CoTableIdent::Create(dbKz, tbKz)) {}

void TKeyMappingItem::Add(const std::string& sourceKey, const std::string& targetKey) {
    FHashTable.insert_or_assign(sourceKey, targetKey);
}

std::string TKeyMappingItem::GetTargetKeyAsString(const std::string& sourceKey) {
    auto it = FHashTable.find(sourceKey);
    return it != FHashTable.end() ? it->second : std::string();
}

int32_t TKeyMappingItem::GetTargetKeyAsInteger(const std::string& sourceKey) {
    // A lookup for " 12 " finds the pair added under "12"; Add itself stores its keys untrimmed.
    const std::string_view key = TrimBlanksAndControls(sourceKey);
    if (key.empty()) return kNoId;
    auto it = FHashTable.find(std::string(key));
    if (it == FHashTable.end()) return kNoId;
    return ModulStrToInt(it->second);
}

std::shared_ptr<IKeyMappingItem> TKeyMappingCache::GetKeyMapping(char dbKz, char tbKz) {
    // The letters as CoTableIdent redirects them, on the stack: copies ask at every row they copy.
    TTableIdent ident(dbKz, tbKz);
    for (const auto& item : FKeyMappings) {
        auto other = item->GetTableIdent();
        if (other->GetDbKz() == ident.GetDbKz() && other->GetTbKz() == ident.GetTbKz()) return item;
    }
    auto item = std::make_shared<TKeyMappingItem>(ident.GetDbKz(), ident.GetTbKz());
    FKeyMappings.push_back(item);
    return item;
}

std::shared_ptr<IKeyMappingItem> TKeyMappingCache::GetKeyMappingByTable(const std::shared_ptr<IStdTB>& table) {
    if (!table) return nullptr;
    auto db = table->GetDb();
    return GetKeyMapping(db ? db->GetDbTyp() : ' ', table->GetTbTyp());
}

void TKeyMappingCache::Clear() {
    // An item may still be held by a caller, so it is emptied before the list lets go of it. Pairs
    // added to it afterwards are not seen through GetKeyMapping.
    for (const auto& item : FKeyMappings) item->Clear();
    FKeyMappings.clear();
}

std::shared_ptr<IKeyMappingCache> GetKeyMappingCache() {
    static const std::shared_ptr<IKeyMappingCache> cache = std::make_shared<TKeyMappingCache>();
    return cache;
}
