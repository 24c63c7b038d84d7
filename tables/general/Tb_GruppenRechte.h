#pragma once
// User groups with their rights, staff database (letter I), record t_Gruppe.
//   index '1' (11): ID

#include "tables/SpecTable.h"

inline constexpr TGUID IID_INimGruppeRecord{0x0F5651F8, 0x3C83, 0x4804, {0x9A, 0xF2, 0xB3, 0x45, 0xDA, 0x77, 0xA4, 0x68}};

// The administrators' group.
inline constexpr int32_t kAdminGroupId = 1;

class TTbGruppenRechte : public TSpecTableClass<TTbGruppenRechte> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // The defaults: Version 70, and every right id -1 with value 100.
    void InitRecord(void* record) override;
    // The group with id 1; False when there is none, and when it could not be read (ReadFailed,
    // LastError its status).
    bool GetAdminGroup(t_Gruppe& group);
    // The first group in the order of index '1' that is flagged as the default; False when none is,
    // and when the groups could not all be read (ReadFailed, LastError its status).
    bool FindDefaultGroup(t_Gruppe& group);
};
