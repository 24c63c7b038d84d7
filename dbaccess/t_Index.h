#pragma once
// The key-buffer array of one record: an entry (t_Index of the record types: a key length and a
// pointer to a key buffer of the kernel's form) per index letter '1'..IndexCount of the database.
// iLength -1 = index not wanted, 0 = wanted and not built yet, > 0 = length of the built key text.

#include "dbkernel/KeyFileFormat.h"
#include "dbkernel/YTypen.h"

#include <memory>
#include <vector>

// One array: its entries and the key buffers they point at, owned together.
struct t_Indexes {
    std::vector<t_Index> Entries;  // Entries[letter - '1'], each pKey into Keys
    std::vector<Dbt_Key> Keys;

    // The entry of index letter '1'..; null outside the array.
    t_Index* At(char indexLetter) {
        const int i = indexLetter - '1';
        return i >= 0 && i < static_cast<int>(Entries.size()) ? &Entries[static_cast<size_t>(i)] : nullptr;
    }
};
using t_paIndexes = std::unique_ptr<t_Indexes>;
