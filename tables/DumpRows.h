#pragma once
// The text dump of a table whose record type writes its own lines: a caption line, then one line
// per row in the order of an index.

#include "dbaccess/std_tb.h"

#include <algorithm>
#include <string>
#include <vector>

// Clears `list`, adds `caption` and then `line(row)` for every row of `table` in the order of
// `index`. R is the table's record type.
template <class R, class LineOf>
void DumpRows(TStdTB& table, TStrings& list, const std::string& caption, char index, LineOf line) {
    list.clear();
    list.push_back(caption);
    std::vector<uint8_t> buffer(std::max<size_t>(sizeof(R), static_cast<size_t>(table.GetTbStaticRecLen())), 0);
    table.InitRec(buffer.data());
    std::string filter;
    for (std::string key = table.GetFirstKey(buffer.data(), '1', index, filter, true); !key.empty();
         key = table.GetNextKey(buffer.data(), '1', index, filter, true))
        list.push_back(line(*reinterpret_cast<const R*>(buffer.data())));
}
