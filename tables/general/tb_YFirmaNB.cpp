/*
 * Describes the company ratings to the generic table code as one TTableSpec: keys, start values,
 * checks and the step that lifts rows stored before 806. Spec() gathers the constants of the
 * unnamed namespace and hands them out by reference; the class adds no behaviour of its own.
 * DeleteYFirmaNBRecs passes index and key to the shared delete runner and returns its answer
 * unchanged.
 */
#include "tables/general/tb_YFirmaNB.h"

#include "foundation/KeyTexts.h"
#include "tables/DeleteRunner.h"

namespace {
using R = t_YFirmaNB_DB_VERSION_250001;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
// IdFirma leads, so the ratings of one company lie together and can be reached by the company's id
// alone; ID behind it keeps their keys apart.
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IdFirma), NIM_KEY_INT(R, ID)};
constexpr TKeyPart kKey3[] = {NIM_KEY_INT(R, IdFirma), NIM_KEY_INT(R, IdVertrag), NIM_KEY_INT(R, IdProjekt),
                              NIM_KEY_INT(R, ID)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}};

// The currency id of a new row's contract sum.
constexpr int16_t kNewContractSumCurrency = 32766;
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId),
    NIM_DEFAULT(R, ErfassungAm, -1),
    NIM_DEFAULT(R, Vertragsdatum, -1),
    NIM_DEFAULT(R, Ausfuehrungsbeginn, -1),
    NIM_DEFAULT(R, Ausfuehrungsende, -1),
    DefaultAt(offsetof(R, Auftragssumme) + offsetof(t_WaeBetrag, IdWaehrung), 2, kNewContractSumCurrency),
    NIM_DEFAULT(R, IdFirma, NoId),
    NIM_DEFAULT(R, IdVertrag, NoId),
    NIM_DEFAULT(R, IdProjekt, NoId),
};

// The NoId in each foreign check is the value kDefaults writes into the same field, so the two
// have to change together.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_FOREIGN(R, IdFirma, "IdFirma", NoId, dfYOffice, "TTbYFirma"),
    NIM_CHECK_FOREIGN(R, IdVertrag, "IdVertrag", NoId, dfLvEx, "TTbVertrag"),
    NIM_CHECK_FOREIGN(R, IdProjekt, "IdProjekt", NoId, dfYProjekt, "TTbYProjekt"),
};

// The stored form before 806 (5-byte header) ends before the company's GUID.
constexpr uint16_t kOld = 43;
// Stored fields lie 43 bytes earlier than in R, whose header takes 48 bytes instead of 5. The 22
// bytes cleared are the 16 of the GUID and 6 behind it.
constexpr TConvertAction kTo806[] = {ConvertZero(offsetof(R, GUIDFirma) - kOld, 16 + 6)};
constexpr TConvertStep kConversions[] = {
    {806, TConvertWhen::BelowAndBelowDbVersion, sizeof(R) - kOld, TConvertBase::Keep, kTo806}};
}  // namespace

const TTableSpec& TTbYFirmaNB::Spec() {
    static const TTableSpec spec{.ClassName = "TTbYFirmaNB",
                                 .DbKind = dfYOffice,
                                 .TableLetter = 'I',
                                 .DbRecLen = kYOfficeDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Amounts = TAmounts::DefaultsOnly,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimYFirmaNBRecord,
                                 .CheckAsksPredecessor = true,
                                 .Conversions = kConversions,
                                 .CurrencyPass = true};
    return spec;
}

bool DeleteYFirmaNBRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbYFirmaNB>(TDeleteRoutineId::DeleteYFirmaNBRecs, {}, index, key);
}
