#pragma once
// Address references: an address of the address book (branch office 'G' or person 'P') tied to the
// thing it serves for (kind Bezug_Kz: LV, project, bidder, contract, document, material, ...) in
// the project numbered Bezug_PrjNr. Address database (letter U), table 'D', record t_YAdrBez.
//   index '1' (45): Bezug_Kz + StrToKey(20, Bezug_PrjNr trimmed) + Bezug_ID (11) + BezugTyp + Adr_ID (11) + Adr_Kz
//   index '2' (12): Adr_ID (11) + Adr_Kz
//   index '3' (44): StrToKey(20, Bezug_PrjNr trimmed) + Bezug_Kz + Bezug_ID (11) + Adr_ID (11) + Adr_Kz
// References have no id of their own: a reference is written under the key of its fields. The
// master address database (gDbYOffice) holds the references of every project; a project's own
// address database receives those of the project with the addresses they point to.

#include "dbkernel/YOfficeRecords.h"
#include "tables/SpecTable.h"
#include "tables/general/YOfficeTables.h"

#include <string>

inline constexpr TGUID IID_INimYAdrBezRecord{0xEB31992F, 0x2C2F, 0x47D3, {0x94, 0x04, 0xF1, 0xC2, 0xCF, 0x28, 0xFE, 0x6C}};

class TTbYAdrBez : public TSpecTableClass<TTbYAdrBez> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    using TSpecTable::Convert;
    // The stored older form (5-byte header): references of before 757 get the project's number
    // instead of its id, those of before 806 an empty address GUID. A reference without kind or
    // project number is not converted (False). A project that could not be read raises (the
    // conversion reports the record as not converted, with the status).
    bool Convert(int version) override;

    // The GUID of branch office ('G') or person ('P') `id` of the master address book; False (and
    // `guid` untouched) for no id, another marker or an address that cannot be read.
    static bool GetAdrGuid(int32_t id, char marker, TGUID& guid);
    // Deletes the master references of project `projectNumber` (compared trimmed and ignoring
    // case) of every kind but 'T' and 'O'; every one is tried, False when one failed. An empty
    // number deletes nothing. References that could not all be read delete none: False, reported
    // (kDeleteReadFailed with the status), so that the project's delete keeps the project.
    static bool DeleteProjectStammAdrRecs(const std::string& projectNumber);
    // Copies the master references of project `projectNumber` (compared trimmed and ignoring case)
    // into the project's address database (gDbYOfficeProjekt), each with the address it points to:
    // the address is copied first and the reference points to the copy. A reference whose source
    // row or address is gone is passed over. False for an empty number, no reference, a missing
    // database, a project database in the master's own folder, or a write that failed. A read that
    // failed (the references, a reference, an address) stops the transfer with False, reported
    // (kCopyReadFailed) with the status and the references transferred before, which stay.
    static bool TransferStammAdrRecsToProject(const std::string& projectNumber);
};

// Deletes, last first, the references of the master address database whose key on index '1' or
// '2' begins with `key`; stops at the first failed delete. Another index, an empty key or one
// beginning with #4 deletes nothing and answers True.
bool DeleteYAdrBezRecs(char index, const std::string& key);
