/*
 * Keeps one process-wide map from class name to table class info; registration fills it, lookups
 * read it, and FillTableClassRegistry copies it to the host's registry, so classes must be entered
 * before that call.
 */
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

void RegisterTableClass(TTableClassInfo info, std::initializer_list<TTableRoutine> routines) {
    // Checked before anything is stored, so a faulty spec leaves the map and the delete routines
    // unchanged.
    if (const std::string fault = SpecFault(*info.Spec); !fault.empty()) throw Exception(fault);
    const std::string name = info.Spec->ClassName;
    Classes().insert_or_assign(name, std::move(info));
    for (const TTableRoutine& r : routines) RegisterDeleteRoutine(r.Id, r.Routine);
}

// The pointer survives later registrations, as a rehash does not move the map's elements, but
// dangles once the class is unregistered.
const TTableClassInfo* TableClassByName(std::string_view name) {
    auto it = Classes().find(std::string(name));
    return it == Classes().end() ? nullptr : &it->second;
}

void ForEachTableClass(const std::function<void(const TTableClassInfo&)>& visit) {
    // visit must not register or unregister classes, which could invalidate the loop's iterator.
    for (const auto& [name, info] : Classes()) visit(info);
}

void UnregisterTableClass(std::string_view name) { Classes().erase(std::string(name)); }

void FillTableClassRegistry(TTableClassRegistry& registry) {
    for (auto& [name, info] : Classes())
        for (TNimDBFileTyp kind : {info.Spec->DbKind, info.Spec->AlsoIn}) {
            // With DbKind dfLV and AlsoIn left at dfNONE, the class is entered once.
            if (kind == dfNONE) continue;
            const char dbLetter = CoNimDBType::Create(kind)->GetKey();
            registry.Register({dbLetter, info.Spec->TableLetter, info.Spec->RecordSize, info.Class,
                               info.Spec->ViewGuid, info.Make, info.MakeRecord, info.HoldsRecord});
        }
}
