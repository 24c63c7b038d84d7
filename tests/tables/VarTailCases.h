#pragma once
// What the tests of variable-length records share: the registered classes with a length and a
// block, and a key of index '1' naming a row of one of them.

#include "foundation/KeyTexts.h"
#include "tables/SpecTable.h"
#include "tables/TableRegistry.h"

#include <string>
#include <vector>

// The registered classes of variable-length records.
inline std::vector<const TTableClassInfo*> VariableLengthClasses() {
    std::vector<const TTableClassInfo*> classes;
    ForEachTableClass([&](const TTableClassInfo& info) {
        if (info.Spec && info.Spec->VarTail) classes.push_back(TableClassByName(info.Spec->ClassName));
    });
    return classes;
}

// A key of index '1' of `spec` naming row `n`: numbers n, characters 'T', kinds 'A'.
inline std::string VarRowKey(const TTableSpec& spec, int n) {
    std::string key;
    for (const TKeyPart& p : spec.Indexes.front().Parts) {
        switch (p.Code) {
            case TKeyCode::Int: key += IntToKey(p.Width, n); break;
            case TKeyCode::SmallInt: key += SmallIntToKey(p.Width, static_cast<int16_t>(n)); break;
            case TKeyCode::Word: key += WordToKey(p.Width, static_cast<uint16_t>(n)); break;
            case TKeyCode::Kind: key += 'A'; break;  // the kind an unset filter names
            default: key.append(p.Width, 'T'); break;
        }
    }
    return key;
}
