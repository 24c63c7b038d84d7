/*
 * Describes the catalogue document table to the shared table code: keys, defaults, checks and
 * conversion steps are constant arrays that Spec() gathers into one description. The one piece of
 * custom logic turns negative numbers of older records into the unset value. DeleteKatDokumentRecs
 * passes its index and key on to the common delete runner.
 */
#include "tables/boq/tb_KatDokument.h"

#include "tables/DeleteRunner.h"

#include <cstring>

namespace {
using R = t_KatDokument;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
constexpr TKeyPart kKey2[] = {NIM_KEY_SMALLINT_LAST(R, Nr)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};

// One below NoSmallInt, so still positive: in index '2' an unset number sorts behind the smaller
// ones but ahead of the negative ones.
constexpr int16_t kNrUnset = NoSmallInt - 1;
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId),      NIM_DEFAULT(R, Nr, kNrUnset),    NIM_DEFAULT(R, Typ, 'F'),
    NIM_DEFAULT(R, Bezug1, NoId), NIM_DEFAULT(R, Bezug2, NoId),
};

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_DOMAIN(R, Typ, "Typ", 'F', "V=Vortext, N=Nachtext, F=Freies Dokument"),
};

// ---- Conversion of records stored before 780 (5-byte core header: offsets 43 below the record's) ----
constexpr int kLength = sizeof(R) - 43;

// A negative number of index '2' becomes the unset one.
void NoNegativeNumber(TConvertContext& c) {
    int16_t nr;
    // Nr starts at byte 30 (73 - 43) of a packed record and may be unaligned, so it is copied out
    // and back. A stored -2 becomes 32766; 0 and above stay.
    std::memcpy(&nr, c.New.data() + CoreHeaderOffset(offsetof(R, Nr)), sizeof nr);
    if (nr < 0) std::memcpy(c.New.data() + CoreHeaderOffset(offsetof(R, Nr)), &kNrUnset, sizeof kNrUnset);
}

// Clears from Wert3 to the end of the old record: 398 + 4 + 81 = 483, which is kLength.
constexpr TConvertAction kTo764[] = {ConvertZero(CoreHeaderOffset(offsetof(R, Wert3)), 4 + sizeof(R::Reserve))};
constexpr TConvertAction kTo780[] = {ConvertCode(NoNegativeNumber)};
constexpr TConvertStep kConversions[] = {
    {764, TConvertWhen::Below, kLength, TConvertBase::Keep, kTo764},
    {780, TConvertWhen::Below, kLength, TConvertBase::Keep, kTo780},
};
static_assert(CoreHeaderOffset(offsetof(R, Wert3)) == 398 && CoreHeaderOffset(offsetof(R, Nr)) == 30 && kLength == 483);
}  // namespace

const TTableSpec& TTbKatDokument::Spec() {
    // No cascade: the document's file stays. An empty or wildcard key deletes nothing (False).
    static const TTableSpec spec{.ClassName = "TTbKatDokument",
                                 .DbKind = dfKat,
                                 .TableLetter = 'I',
                                 .DbRecLen = 1028,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimKatDokumentRecord,
                                 .CheckAsksPredecessor = true,
                                 .Conversions = kConversions};
    return spec;
}

bool DeleteKatDokumentRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbKatDokument>(TDeleteRoutineId::DeleteKatDokumentRecs, {}, index, key);
}
