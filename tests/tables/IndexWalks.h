#pragma once
// The walks of one index of a table, each from its first row to its last: by record steps, by key
// steps and by record positions, forwards and backwards. Each walk hands out the keys of index '1'
// and `read` turns each into the row it reads; a backward walk's rows are reversed into key order,
// and no walk takes more than `most` steps. The walks take the rows whose key begins with `from`.

#include "dbaccess/std_tb.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

template <class Row>
std::vector<std::pair<std::string, std::vector<Row>>> IndexWalks(TStdTB& t, void* record, char index, size_t most,
                                                                  const std::function<Row(const std::string&)>& read,
                                                                  const std::string& from = {}) {
    std::vector<std::pair<std::string, std::vector<Row>>> walks;
    std::string filter = from;
    bool walked = false;  // the record holds what a walk left in it (a block it owns, which goes first)
    const auto walk = [&](const char* name, bool back, const std::function<std::string(bool first)>& step) {
        std::vector<Row> rows;
        if (walked) t.FreeRecord(record);
        walked = true;
        t.InitRec(record);
        for (std::string key = step(true); !key.empty() && rows.size() <= most; key = step(false))
            rows.push_back(read(key));
        if (back) std::reverse(rows.begin(), rows.end());
        walks.emplace_back(name, std::move(rows));
    };
    walk("record steps", false, [&](bool first) {
        return first ? t.GetFirstKey(record, '1', index, filter, true) : t.GetNextKey(record, '1', index, filter, true);
    });
    walk("record steps back", true, [&](bool first) {
        return first ? t.GetLastKey(record, '1', index, filter, true) : t.GetPreviousKey(record, '1', index, filter, true);
    });
    walk("key steps", false, [&](bool first) {
        return first ? t.GetFirstKeyEx(record, '1', index, filter) : t.GetNextKeyEx(record, '1', index, filter);
    });
    walk("key steps back", true, [&](bool first) {
        return first ? t.GetLastKeyEx(record, '1', index, filter) : t.GetPreviousKeyEx(record, '1', index, filter);
    });
    int32_t pos = 0;
    std::string place;
    walk("positions", false, [&](bool first) {
        if (first) pos = 0;
        return t.MoveToNextKey('1', index, filter, pos, place);
    });
    walk("positions back", true, [&](bool first) {
        if (first) pos = 0;
        return t.MoveToPriorKey('1', index, filter, pos, place);
    });
    return walks;
}
