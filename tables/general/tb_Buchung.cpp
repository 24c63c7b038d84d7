/*
 * Describes the postings table as constant data for the shared table code. Besides keys, defaults
 * and checks, the spec carries a conversion that rewrites one kind letter in older records and a
 * cascade step that ties a posting to its notes.
 */
#include "tables/general/tb_Buchung.h"

#include "tables/HostChoices.h"

namespace {
using R = t_Buchung;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, Id)};
// Id as the last part keeps the keys of several postings on one invoice distinct and sorts them by
// id; index '3' does the same for payments.
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IdRechnung), NIM_KEY_INT(R, Id)};
constexpr TKeyPart kKey3[] = {NIM_KEY_INT(R, IdZahlung), NIM_KEY_INT(R, Id)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}};
// IdRechnung starts at kNoInvoiceOfPosting, not NoId, and its foreign check names the same
// constant. Changing one alone would make the check take the preset of a new posting for a real
// invoice id.
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, Id, NoId),        NIM_DEFAULT(R, IdRechnung, kNoInvoiceOfPosting), NIM_DEFAULT(R, KzBuchArt, ' '),
    NIM_DEFAULT(R, IdZahlung, NoId), NIM_DEFAULT(R, IdKonto, NoId),
};
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, Id),
    NIM_CHECK_ID(R, Id, "Id"),
    NIM_CHECK_FOREIGN(R, IdRechnung, "IdRechnung", kNoInvoiceOfPosting, dfLvEx, "TTbRechnung"),
    NIM_CHECK_DOMAIN(R, KzBuchArt, "KzBuchArt", ' ',
                     "F=sofort nachforderbar,E=forderbar bei Schlu\xDF" "rechnung,A=Ausbuchung,Z=Zahlung,S=Skonto"),
    NIM_CHECK_FOREIGN(R, IdZahlung, "IdZahlung", NoId, dfRv, "TTbRechZahlung"),
    NIM_CHECK_FOREIGN(R, IdKonto, "IdKonto", NoId, dfRv, "TTbKonto"),
};

// Before 730 a discount posting ('S') was one claimable with the final invoice ('E'). The stored
// row has the 5-byte core header: KzBuchArt at 13.
constexpr uint16_t kOldKzBuchArt = offsetof(R, KzBuchArt) - 43;
// The in-memory offset is 56, and 56 - 43 = 13. A field inserted before KzBuchArt would shift that
// and stop the build here, instead of letting the conversion patch the wrong byte.
static_assert(kOldKzBuchArt == 13);
// Works on the stored bytes, not on a t_Buchung. A record shorter than 14 bytes has no kind letter
// and is left as it is, as are letters other than 'S'.
void DiscountToFinalInvoice(TConvertContext& c) {
    if (kOldKzBuchArt < c.New.size() && c.New[kOldKzBuchArt] == 'S') c.New[kOldKzBuchArt] = 'E';
}
constexpr TConvertAction kTo730[] = {ConvertCode(DiscountToFinalInvoice)};
// The action overwrites a byte in place, so the record keeps its length.
constexpr TConvertStep kConversions[] = {
    {730, TConvertWhen::BelowAndBelowDbVersion, 0, TConvertBase::Keep, kTo730, false},
};

// The key is built from the posting being deleted: its id, then the constant 'Y'. Texts filed
// under the same number with another letter do not match it.
constexpr TKeyPart kNotes[] = {NIM_KEY_INT(R, Id), KeyConst('Y')};
constexpr TCascadeStep kCascade[] = {{TDeleteRoutineId::DeleteTexteRecs, '1', kNotes, kProjectFolder}};
}  // namespace

const TTableSpec& TTbBuchung::Spec() {
    static const TTableSpec spec{.ClassName = "TTbBuchung",
                                 .DbKind = dfRv,
                                 .TableLetter = kTableLetterBuchung,
                                 .DbRecLen = kDbRecLenRv,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimBuchungRecord,
                                 .CheckAsksPredecessor = true,
                                 .Conversions = kConversions,
                                 .CurrencyPass = true,
                                 .Cascade = kCascade};
    return spec;
}
