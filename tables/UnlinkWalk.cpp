#include "tables/UnlinkWalk.h"

#include "tables/DeleteRunner.h"

#include <algorithm>
#include <vector>

TUnlinkResult UnlinkRowsOf(TStdTB& table, char index, const std::string& key, std::string_view routine,
                           const TUnlinkRow& detach) {
    TUnlinkResult result;
    const char letter = IndexLetter(index);
    auto finding = [&](const std::string& k, const char* what) {
        ReportDeleteFinding({std::string(routine), letter, k, what});
    };
    if (IsWildcardKey(key)) {
        finding(key, kDeleteRefusedKey);
        result.Refused = true;
        return result;
    }
    std::string_view fitted = key;
    if (!FitKeyToIndex(fitted, table.GetLenIndex(letter))) {
        finding(key, kDeleteKeyTooLong);
        result.Failed = true;
        return result;
    }
    const std::string filter(fitted);
    std::vector<uint8_t> row(static_cast<size_t>(table.GetTbStaticRecLen()), 0);
    table.InitRec(row.data());
    std::string previous;
    for (;;) {
        const std::string k = table.GetLastKey(row.data(), '1', letter, filter, true);
        if (k.empty()) break;
        if (k == previous) {
            finding(k, kDeleteKeyCameBack);
            result.Failed = true;
            break;
        }
        if (!detach(row.data(), k)) {
            finding(k, kDeleteFailed);
            result.Failed = true;
            break;
        }
        ++result.Handled;
        previous = k;
    }
    table.FreeRecord(row.data());
    return result;
}
