#include "tables/TableRegistry.h"

#include "dbaccess/NimDBType.h"

#include <string>
#include <unordered_map>

namespace {
std::unordered_map<std::string, TTableClassInfo>& Classes() {
    static std::unordered_map<std::string, TTableClassInfo> classes;
    return classes;
}
}  // namespace

void RegisterTableClass(TTableClassInfo info, std::initializer_list<TNamedDeleteRoutine> routines) {
    const std::string name = info.Spec->ClassName;
    Classes().insert_or_assign(name, std::move(info));
    for (const TNamedDeleteRoutine& r : routines) RegisterDeleteRoutine(r);
}

const TTableClassInfo* TableClassByName(std::string_view name) {
    auto it = Classes().find(std::string(name));
    return it == Classes().end() ? nullptr : &it->second;
}

void UnregisterTableClass(std::string_view name) { Classes().erase(std::string(name)); }

void FillTableClassRegistry(TTableClassRegistry& registry) {
    for (auto& [name, info] : Classes()) {
        const char dbLetter = CoNimDBType::Create(info.Spec->DbKind)->GetKey();
        registry.Register({dbLetter, info.Spec->TableLetter, info.Spec->RecordSize, info.Class, info.Spec->ViewGuid,
                           info.Make, info.MakeRecord});
    }
}
