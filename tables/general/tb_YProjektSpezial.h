#pragma once
// Project special data of the project list database, table 'F', record t_YProjektSpezial: one per
// project, keyed by the project's id (index '1', 11 characters), which the caller chooses. Country,
// SAP system and client left open in a record are filled from the table object, whose values the
// host sets.

#include "dbkernel/YProjektRecords.h"
#include "tables/SpecTable.h"

#include <string>

inline constexpr TGUID IID_INimYProjektSpezialRecord{
    0x427C7344, 0x9098, 0x4724, {0x98, 0x70, 0xDD, 0x69, 0x92, 0x81, 0xA2, 0x09}};

class TTbYProjektSpezial : public TSpecTableClass<TTbYProjektSpezial> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
    // Codes "EX" and "0000".
    void InitRecord(void* record) override;
    bool ValidateRecordBeforeUpdate(void* record) override;

    std::string FKzLand;
    std::string FSAPSystem;
    int32_t FMandant = 0;
};

bool DeleteYProjektSpezialRecs(char index, const std::string& key);
