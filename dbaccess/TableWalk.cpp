/*
 * Steps through a table's rows with the table's own key calls and splits the empty key that stops
 * such a loop into two answers, end of rows or failed read. Next chooses the call from the order
 * and from whether a step was made before. ReadByKey puts the same IsReadFailure test to a single
 * read.
 */
#include "dbaccess/TableWalk.h"

#include "dbaccess/std_tb.h"
#include "dbkernel/DbStatus.h"

#include <utility>

TTableWalk::TTableWalk(IStdTB& table, void* record, char uniqueIndex, char filterIndex, std::string filterKey,
                       TWalkOrder order, bool toCaller)
    : FTable(table),
      FRecord(record),
      FFilterKey(std::move(filterKey)),
      FUniqueIndex(uniqueIndex),
      FFilterIndex(filterIndex),
      FOrder(order),
      FToCaller(toCaller) {}

bool TTableWalk::Next() {
    // Once ended, the table is not called again, so the empty key and the kept status stay as they
    // were.
    if (FEnded) return false;
    const bool first = !FStarted;
    FStarted = true;
    switch (FOrder) {
        case TWalkOrder::Forward:
            FKey = first ? FTable.GetFirstKey(FRecord, FUniqueIndex, FFilterIndex, FFilterKey, FToCaller)
                         : FTable.GetNextKey(FRecord, FUniqueIndex, FFilterIndex, FFilterKey, FToCaller);
            break;
        case TWalkOrder::Backward:
            FKey = first ? FTable.GetLastKey(FRecord, FUniqueIndex, FFilterIndex, FFilterKey, FToCaller)
                         : FTable.GetPreviousKey(FRecord, FUniqueIndex, FFilterIndex, FFilterKey, FToCaller);
            break;
        case TWalkOrder::ForwardEx:
            FKey = first ? FTable.GetFirstKeyEx(FRecord, FUniqueIndex, FFilterIndex, FFilterKey)
                         : FTable.GetNextKeyEx(FRecord, FUniqueIndex, FFilterIndex, FFilterKey);
            break;
        // The call is the same at each step, so a row left in place would come back again and the
        // loop would not end.
        case TWalkOrder::LastAgain:
            FKey = FTable.GetLastKey(FRecord, FUniqueIndex, FFilterIndex, FFilterKey, FToCaller);
            break;
    }
    if (!FKey.empty()) return true;
    FEnded = true;
    const int status = FTable.GetLastError();
    // A status that IsReadFailure does not accept is kept as 0, which makes Failed() false.
    FStatus = IsReadFailure(status) ? status : 0;
    return false;
}

std::string WalkFailureText(std::string_view what, int status) {
    return std::string(what) + ": the rows could not all be read: " + std::to_string(status) + " " +
           TDBErrorTranslate().GetErrorString(status);
}

TReadAnswer ReadByKey(IStdTB& table, void* record, char index, const std::string& key) {
    if (table.GetRec(record, index, key) == 0) return TReadAnswer::Found;
    return IsReadFailure(table.GetLastError()) ? TReadAnswer::Failed : TReadAnswer::None;
}
