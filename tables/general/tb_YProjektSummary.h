#pragma once
// Project summaries of the project list database, table 'D', record t_YProjektSummary: one per
// project, keyed by the project's id (index '1', 11 characters), which the caller chooses.

#include "dbkernel/YProjektRecords.h"
#include "tables/SpecTable.h"

#include <string>

inline constexpr TGUID IID_INimYProjektSummaryRecord{
    0xAF0E3505, 0x43A0, 0x435F, {0x94, 0x52, 0x51, 0xED, 0xEA, 0x7B, 0x51, 0x44}};

class TTbYProjektSummary : public TSpecTableClass<TTbYProjektSummary> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
    // With a summary currency, amounts without one take it.
    bool ValidateRecordBeforeUpdate(void* record) override;
};

bool DeleteYProjektSummaryRecs(char index, const std::string& key);
