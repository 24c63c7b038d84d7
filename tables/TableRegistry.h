#pragma once
// The table classes of this library by name: their specs, factories and record objects, and their
// unit delete routines. The host registers every class once (host/TableClasses.h); its
// table-class registry is filled from here.

#include "dbaccess/DefaultHost.h"
#include "tables/DeleteRunner.h"
#include "tables/SpecTable.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <typeindex>
#include <vector>

struct TTableClassInfo {
    const TTableSpec* Spec;
    std::type_index Class;
    std::function<TStdTBPtr(const std::shared_ptr<IStdDB>& db, int dbRecLen, int staticRecLen)> Make;
    std::function<std::shared_ptr<INimRecord>()> MakeRecord;
    std::function<bool(INimRecord& record)> HoldsRecord;  // a record object MakeRecord makes
};

// A delete routine a class builds: by default the unit routine of the class (RunDeleteRecs on the
// class's template database in the folder of the call), else the function given.
struct TTableRoutine {
    TTableRoutine(TDeleteRoutineId id, TDeleteRoutine routine = nullptr) : Id(id), Routine(std::move(routine)) {}
    TDeleteRoutineId Id;
    TDeleteRoutine Routine;
};

// Enters the class and its routines; throws when its table spec is not sound (SpecFault).
void RegisterTableClass(TTableClassInfo info, std::initializer_list<TTableRoutine> routines);

// Class T: its spec, its factory, and its record object, T::RecordObject when T declares one
// (constructed from its TTableSpec), else TSpecRecord over T's spec.
template <class T>
TTableClassInfo TableClassInfoOf() {
    return {&T::Spec(), typeid(T),
            [](const std::shared_ptr<IStdDB>& db, int dbRecLen, int staticRecLen) {
                return TStdTBPtr(new T(db, T::Spec().TableLetter, dbRecLen, staticRecLen));
            },
            [] {
                if constexpr (requires { typename T::RecordObject; })
                    return std::shared_ptr<INimRecord>(NewNimRecord<typename T::RecordObject>(T::Spec()));
                else
                    return std::shared_ptr<INimRecord>(NewNimRecord<TSpecRecord>(T::Spec()));
            },
            [](INimRecord& record) {
                if constexpr (requires { typename T::RecordObject; }) {
                    return IsRecordOfClass<typename T::RecordObject>(record);
                } else {
                    auto* own = dynamic_cast<TSpecRecord*>(&record);
                    return own && &own->Spec() == &T::Spec();
                }
            }};
}

// The delete routines T builds, each with its function: the one given, else T's unit routine.
template <class T>
std::vector<TTableRoutine> TableRoutinesOf(std::initializer_list<TTableRoutine> routines) {
    std::vector<TTableRoutine> withDefaults;
    for (const TTableRoutine& r : routines) {
        if (r.Routine) {
            withDefaults.push_back(r);
            continue;
        }
        const TDeleteRoutineId id = r.Id;
        withDefaults.emplace_back(id, [id](char index, const std::string& key, const TDeleteArgs& args) {
            return RunDeleteRecs<T>(id, args, index, key);
        });
    }
    return withDefaults;
}

// T with the delete routines it builds.
template <class T>
void RegisterTable(std::initializer_list<TTableRoutine> routines = {}) {
    RegisterTableClass(TableClassInfoOf<T>(), {});
    for (TTableRoutine& r : TableRoutinesOf<T>(routines)) RegisterDeleteRoutine(r.Id, std::move(r.Routine));
}

// The registered class of that name ("TTbTexte").
const TTableClassInfo* TableClassByName(std::string_view name);
// Every registered class, in no particular order.
void ForEachTableClass(const std::function<void(const TTableClassInfo&)>& visit);
// Removes the class of that name (tests that stand in a target table).
void UnregisterTableClass(std::string_view name);
// Every registered class into the host's registry, under the letter of its database kind (and of
// the second kind it lives in, AlsoIn); a class of no kind (the Bm tables) is left to the host that
// names its database.
void FillTableClassRegistry(TTableClassRegistry& registry);
