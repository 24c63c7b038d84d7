#include "tables/boq/tb_Angebot.h"

#include "tables/DeleteRunner.h"

#include <algorithm>
#include <cstring>

namespace {
using R = t_Angebot_DB_VERSION_201501;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IdBieter), NIM_KEY_INT(R, IdLvBgBeschr)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};

// The eleven amounts start with currency -1 and take the folder's on save (the layout knows them).
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId),
    NIM_DEFAULT(R, IdBieter, NoId),
    NIM_DEFAULT(R, IdLvBgBeschr, NoId),
    NIM_DEFAULT(R, Kennz, ' '),
};

constexpr const char* kKennzDomain =
    "N=nicht angeboten, E=in anderer Pos. enthalten, A=EP-Anteile<>EP, G=Menge*EP<>GP, S=Summenfehler, "
    "K=offenbar fehlkalkuliert";
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_FOREIGN(R, IdBieter, "IdBieter", NoId, dfLV, "TTbBieter"),
    NIM_CHECK_FOREIGN(R, IdLvBgBeschr, "IdLvBgBeschr", NoId, dfLV, "TTbStruktur"),
    NIM_CHECK_DOMAIN(R, Kennz, "Kennz", ' ', kKennzDomain),
};

// ---- Conversion of records stored before 803 (5-byte core header: offsets 43 below the record's) ----
constexpr size_t kLength725 = 130;  // the layout before 725 ended behind Kennz
static_assert(CoreHeaderOffset(offsetof(R, Kennz)) + 1 == kLength725);

// A record of the layout before 725 with every field at its default, the stored bytes over its
// beginning: a shorter record gets the defaults of the fields it lacks.
void CompleteWithDefaults(TConvertContext& c) {
    std::vector<uint8_t>& out = c.New;
    std::fill(out.begin(), out.end(), uint8_t{0});
    out[4] = static_cast<uint8_t>(c.Table.GetTbTyp());
    for (size_t at : {offsetof(R, ID), offsetof(R, IdBieter), offsetof(R, IdLvBgBeschr)}) {
        const int32_t none = NoId;
        std::memcpy(out.data() + CoreHeaderOffset(at), &none, sizeof none);
    }
    for (uint16_t at : c.Table.AmountsOfLayout(c.Table.Spec())) {
        if (CoreHeaderOffset(at) + sizeof(t_WaeBetrag) > kLength725) continue;  // amounts of later layouts
        const int16_t unset = -1;
        std::memcpy(out.data() + CoreHeaderOffset(at) + offsetof(t_WaeBetrag, IdWaehrung), &unset, sizeof unset);
    }
    out[CoreHeaderOffset(offsetof(R, Kennz))] = ' ';
    std::memcpy(out.data(), c.Old.data(), std::min(c.Old.size(), out.size()));
}

constexpr TConvertAction kTo725[] = {ConvertCode(CompleteWithDefaults)};
constexpr TConvertAction kTo792[] = {ConvertZero(CoreHeaderOffset(offsetof(R, Zeit)), 8)};
constexpr TConvertAction kTo802[] = {ConvertSet(TConvertOp::Amount, CoreHeaderOffset(offsetof(R, GPExclNachlass)), -1),
                                     ConvertZero(CoreHeaderOffset(offsetof(R, DiscountAmt)), 1)};
constexpr TConvertAction kTo803[] = {ConvertSet(TConvertOp::Amount, CoreHeaderOffset(offsetof(R, DiscountAmt)), -1),
                                     ConvertZero(CoreHeaderOffset(offsetof(R, SizePadding)), 7)};
// The steps to 802 and 803 leave a record alone that is already as long.
constexpr TConvertStep kConversions[] = {
    {725, TConvertWhen::Below, kLength725, TConvertBase::Fresh, kTo725},
    {792, TConvertWhen::Below, 138, TConvertBase::Keep, kTo792},
    {802, TConvertWhen::Below, 149, TConvertBase::Keep, kTo802, true, 149},
    {803, TConvertWhen::Below, 165, TConvertBase::Keep, kTo803, true, 165},
};
static_assert(CoreHeaderOffset(offsetof(R, Zeit)) == 130 && CoreHeaderOffset(offsetof(R, GPExclNachlass)) == 138 &&
              CoreHeaderOffset(offsetof(R, DiscountAmt)) == 148 && CoreHeaderOffset(sizeof(R)) == 165);

// The offer's short texts: its id and kind 'B'.
constexpr TKeyPart kShortTexts[] = {NIM_KEY_INT(R, ID), KeyConst('B')};
constexpr TCascadeStep kCascade[] = {{TDeleteRoutineId::DeleteTexteRecs, '1', kShortTexts, kProjectFolder}};
}  // namespace

const TTableSpec& TTbAngebot::Spec() {
    static const TTableSpec spec{.ClassName = "TTbAngebot",
                                 .DbKind = dfLV,
                                 .TableLetter = 'H',
                                 .DbRecLen = 1916,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimAngebotRecord,
                                 .CheckAsksPredecessor = true,
                                 .Conversions = kConversions,
                                 .CurrencyPass = true,
                                 .Cascade = kCascade,
                                 .EmptyKeyAnswer = true,
                                 .NotUsedInit = TNotUsedInit::InitThenValidateWhenOpen};
    return spec;
}

bool DeleteAngebotRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbAngebot>(TDeleteRoutineId::DeleteAngebotRecs, {}, index, key);
}
