/*
 * Describes the qualification rows of the companies to the generic table code, with a single index
 * and a conversion for rows stored before 806. Spec() bundles the constants; DeleteYFirmaQmRecs
 * first checks the index and only then starts the shared delete runner for this table.
 */
#include "tables/general/tb_YFirmaQm.h"

#include "foundation/KeyTexts.h"
#include "tables/DeleteRunner.h"

namespace {
using R = t_YFirmaQM_DB_VERSION_250001;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

// The four amounts start with currency -1 and take the folder's currency on save.
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId),
    NIM_DEFAULT(R, ErfassungAm, -1),
    NIM_DEFAULT(R, GesetzlicherVertreter, NoId),
    NIM_DEFAULT(R, zuKonzern, NoId),
    NIM_DEFAULT(R, BerufsBgSeit, -1),
    NIM_DEFAULT(R, BetriebsHPFseit, -1),
    NIM_DEFAULT(R, AnsprechPartnerQM, NoId),
    NIM_DEFAULT_NEW_GUID(R, GUID),
};

constexpr TCheckStep kChecks[] = {NIM_CHECK_RECORD_ID(R, ID), NIM_CHECK_ID(R, ID, "Id")};

// The stored form before 806 (5-byte header) ends before the GUID.
constexpr uint16_t kOld = 43;
// The GUID is the row's own, so an older row gets a fresh one instead of zeros. It fills 16 bytes
// from offsetof(R, GUID) - 43, and the 2 bytes behind it are cleared.
constexpr TConvertAction kTo806[] = {ConvertSet(TConvertOp::NewGuid, offsetof(R, GUID) - kOld, 0),
                                     ConvertZero(offsetof(R, GUID) - kOld + 16, 2)};
constexpr TConvertStep kConversions[] = {
    {806, TConvertWhen::BelowAndBelowDbVersion, sizeof(R) - kOld, TConvertBase::Keep, kTo806}};
}  // namespace

// Amounts is not set here, unlike in the ratings table, whose DefaultsOnly keeps a save from
// filling in currencies.
const TTableSpec& TTbYFirmaQm::Spec() {
    static const TTableSpec spec{.ClassName = "TTbYFirmaQm",
                                 .DbKind = dfYOffice,
                                 .TableLetter = 'E',
                                 .DbRecLen = kYOfficeDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimYFirmaQMRecord,
                                 .CheckAsksPredecessor = true,
                                 .Conversions = kConversions,
                                 .CurrencyPass = true};
    return spec;
}

bool DeleteYFirmaQmRecs(char index, const std::string& key) {
    // kIndexes knows only '1', so a key for another index could match nothing here. The finding
    // records routine, index and key, because the answer True alone would not show the caller that
    // nothing was deleted.
    if (index != '1') {
        ReportDeleteFinding({std::string(DeleteRoutineName(TDeleteRoutineId::DeleteYFirmaQmRecs)), index, key,
                             kDeleteIndexNotServed});
        return true;
    }
    return RunDeleteRecs<TTbYFirmaQm>(TDeleteRoutineId::DeleteYFirmaQmRecs, {}, index, key);
}
