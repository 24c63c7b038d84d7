/*
 * Describes the company table as data and adds one conversion step of its own. The description
 * carries the defaults, the checks of the references to other address tables, and the cascade that
 * names what is deleted along with a company. ConvertRecord lets the base class convert first and
 * then marks records from older versions with the current record version and length.
 */
#include "tables/general/tb_YFirma.h"

#include "foundation/KeyTexts.h"

namespace {
using R = t_YFirma;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

// IdRef464 starts as NoId like the other references but has no step in kChecks.
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId),         NIM_DEFAULT(R, Sz, kAddressFirstSortNumber), NIM_DEFAULT(R, Typ_ID, NoId),
    NIM_DEFAULT(R, FirmaQM_ID, NoId), NIM_DEFAULT(R, FirmaNB_ID, NoId),            NIM_DEFAULT(R, IdRef464, NoId),
    NIM_DEFAULT_NEW_GUID(R, GUID),
};

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_FOREIGN(R, Typ_ID, "Typ_ID", NoId, dfYOffice, "TTbYTyp"),
    NIM_CHECK_FOREIGN(R, FirmaQM_ID, "FirmaQM_ID", NoId, dfYOffice, "TTbYFirmaQm"),
    NIM_CHECK_FOREIGN(R, FirmaNB_ID, "FirmaNB_ID", NoId, dfYOffice, "TTbYFirmaNB"),
};

// The ratings and the qualification row, both by the company's id (not by FirmaQM_ID, which may
// name another company's row).
constexpr TKeyPart kRatings[] = {NIM_KEY_INT(R, ID)};
constexpr TKeyPart kQualification[] = {NIM_KEY_INT(R, ID)};
// Both steps build their key from the company's ID, but search different indexes: '2' for the
// ratings, '1' for the qualification row.
constexpr TCascadeStep kCascade[] = {
    {TDeleteRoutineId::DeleteYFirmaNBRecs, '2', kRatings, kProjectFolder},
    {TDeleteRoutineId::DeleteYFirmaQmRecs, '1', kQualification, kProjectFolder},
};

// The two numbers adjoin: version 810 is still restamped as 811, while from 811 on the header
// stays as the base conversion left it.
constexpr int kLastOldRecordVersion = 810;
constexpr uint16_t kRecordVersion = 811;
}  // namespace

const TTableSpec& TTbYFirma::Spec() {
    static const TTableSpec spec{.ClassName = "TTbYFirma",
                                 .DbKind = dfYOffice,
                                 .TableLetter = 'A',
                                 .DbRecLen = kYOfficeDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimYFirmaRecord,
                                 .CheckAsksPredecessor = true,
                                 .Cascade = kCascade};
    return spec;
}

bool TTbYFirma::ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) {
    // Runs first, so that a record the base class refuses is answered False before any version or
    // length is set here.
    if (!TSpecTable::ConvertRecord(version, oldRecord, newRecord)) return false;
    if (version <= kLastOldRecordVersion) {
        newRecord.SetVersion(kRecordVersion);
        // The length is that of the current t_YFirma, so it follows a change of the struct while
        // the version number above does not.
        newRecord.SetRecLen(sizeof(R));
    }
    return true;
}
