/*
 * Defines the table of headers for supplementary texts, which belong to a description and may also
 * name a bidder. Before a save, a header without a language gets the project's language and a
 * GUID. Old records pass through up to three conversion steps, where the output of one step is the
 * input of the next. As with the plain text headers, deleting a header takes its lines along.
 */
#include "tables/boq/tb_TextergHeader.h"

#include "foundation/GuidEx.h"
#include "foundation/KeyTexts.h"
#include "tables/ActiveProject.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"
#include "tables/boq/tb_Textzeile.h"

namespace {
using R = t_TextErgHeader;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, Id)};
// Starts with the owner, so the texts of one description lie together whatever their kind or
// bidder.
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IdBezug), NIM_KEY_CHAR(R, KzBezug), NIM_KEY_INT(R, IdBieter),
                              NIM_KEY_SMALLINT(R, IdLang), NIM_KEY_INT(R, Knr)};
// The same five parts with kind and bidder in front, which brings together one bidder's texts
// across descriptions.
constexpr TKeyPart kKey3[] = {NIM_KEY_CHAR(R, KzBezug), NIM_KEY_INT(R, IdBieter), NIM_KEY_INT(R, IdBezug),
                              NIM_KEY_SMALLINT(R, IdLang), NIM_KEY_INT(R, Knr)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}};

// IdBieter starts at 0 and not NoId; its foreign key check uses the same 0 as default.
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, Id, NoId),        NIM_DEFAULT(R, IdBezug, NoId),   NIM_DEFAULT(R, Knr, NoId),
    NIM_DEFAULT(R, IdLang, -1),      NIM_DEFAULT(R, KzBezug, '\x04'), NIM_DEFAULT(R, IdBieter, 0),
    NIM_DEFAULT(R, KnrArt, ' '),     NIM_DEFAULT(R, Reserve5, 32767), NIM_DEFAULT(R, Reserve6, 32767),
    NIM_DEFAULT(R, Reserve7, 32767),
};

// A missing description stops the checks before kind and bidder are looked at.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, Id),
    NIM_CHECK_ID(R, Id, "Id"),
    NIM_CHECK_FOREIGN(R, IdBezug, "IdBezug", NoId, dfKat, "TTbBeschr"),
    NIM_CHECK_STOP_IF_DEFAULT_VALUE(R, IdBezug, "IdBezug", NoId),
    NIM_CHECK_DOMAIN(R, KzBezug, "KzBezug", '\x04', "K=Kurztext zu Beschr, L=Langtext zu Beschr"),
    NIM_CHECK_FOREIGN(R, IdBieter, "IdBieter", 0, dfLV, "TTbBieter"),
    NIM_CHECK_DOMAIN(R, KnrArt, "KnrArt", ' ', "A=Auslober, B=Bieter"),
};

// Old layouts carry the 5-byte core header: offsets below are of those records.
constexpr TConvertAction kTo736[] = {
    {TConvertOp::SetWord, 0, 30, 0, 65535},
    {TConvertOp::SetWord, 0, 32, 0, 65535},
    {TConvertOp::SetWord, 0, 34, 0, 65535},
};
// The byte at 24 grows to 4 bytes, so what follows moves by 3 (25 to 28, 44 to 47). Each widened
// SmallInt then adds 2 more: 46 goes to 51 and 48 to 55. The sum is 24 + 4 + 19 + 12 = 59.
constexpr TConvertAction kTo789[] = {
    {TConvertOp::Copy, 0, 0, 24},
    {TConvertOp::WidenByte, 24, 24},
    {TConvertOp::Copy, 25, 28, 19},
    {TConvertOp::WidenSmallInt, 44, 47},
    {TConvertOp::WidenSmallInt, 46, 51},
    {TConvertOp::WidenSmallInt, 48, 55},
};
// The three Integers that end the record (bytes 33-44 of a 45-byte record, 47-58 of the 59 bytes
// the step before leaves) go behind the new GUID.
constexpr TConvertAction kTo803[] = {
    {TConvertOp::Copy, 0, 0, 33},
    {TConvertOp::NewGuid, 0, 33},
    {TConvertOp::CopyTail, 0, 49, 12},
};
// Keep the steps in rising order, as the 803 step may work on what the 789 step left. The first
// step still includes version 736 itself, while the other two apply strictly below their number.
constexpr TConvertStep kConversions[] = {
    {736, TConvertWhen::AtOrBelow, 36, TConvertBase::Keep, kTo736},
    {789, TConvertWhen::Below, 59, TConvertBase::Fresh, kTo789},
    {803, TConvertWhen::BelowAndBelowDbVersion, 61, TConvertBase::Fresh, kTo803},
};

// The lines of a header: its id and the header kind 'E'.
constexpr TKeyPart kLinesKey[] = {NIM_KEY_INT(R, Id), KeyConst('E')};
// Text lines of both header tables share one table, so the 'E' is needed to spare the 'T' lines of
// a text header with the same id.
constexpr TCascadeStep kCascade[] = {{TDeleteRoutineId::DeleteTextzeileRecs, '1', kLinesKey}};
}  // namespace

const TTableSpec& TTbTextErgHeader::Spec() {
    static const TTableSpec spec{.ClassName = "TTbTextErgHeader",
                                 .DbKind = dfTexte,
                                 .TableLetter = 'J',
                                 .DbRecLen = 311,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimTextErgHeaderRecord,
                                 .CheckAsksPredecessor = true,
                                 .Conversions = kConversions,
                                 .Cascade = kCascade,
                                 .CallerChosenKeys = "23",
                                 .CallerChosenWithoutBit7Only = true};
    return spec;
}

bool TTbTextErgHeader::ValidateRecordBeforeUpdate(void* record) {
    auto& r = *static_cast<R*>(record);
    // A record that arrives with a language goes straight to the base method.
    if (r.IdLang == -1) {
        if (const TProjectData* project = ActiveProject()) r.IdLang = static_cast<int16_t>(project->Sprache);
        // Does not depend on a project: without one the language stays -1, but an empty GUID is
        // still replaced. A GUID already there is kept, so saving again does not change it.
        if (TGuidEx::IsEmptyGuid(r.Guid)) r.Guid = TGuidEx::NewGuid();
    }
    return TSpecTable::ValidateRecordBeforeUpdate(record);
}

bool DeleteTextErgHeaderRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbTextErgHeader>(TDeleteRoutineId::DeleteTextErgHeaderRecs, {}, index, key);
}

// Uses the routine id of the function above with the catalogue folder; the cascade names no folder
// of its own, so the lines are deleted there as well.
bool DeleteKatTextErgHeaderRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbTextErgHeader>(TDeleteRoutineId::DeleteTextErgHeaderRecs, InFolder(TDataFolder::Catalogue),
                                           index, key);
}
