/*
 * Describes the table of cost-group rates, converts its older records and completes missing
 * currencies on save. ValidateRecordBeforeUpdate asks NationalCurrencyId, which takes a code from
 * the exchangeable source and looks it up in the currency cache; the number found goes into the
 * amounts before the framework's own validation runs. The source is shared by the whole process,
 * so whoever replaces it for a while should put the returned one back.
 */
#include "tables/general/Tb_KaGrR.h"

#include "config/c_SysConfig.h"
#include "config/c_SystemInfo.h"
#include "foundation/KeyTexts.h"
#include "foundation/YGlobals.h"
#include "tables/HostChoices.h"
#include "tables/general/pf_Waehrung.h"
#include "tables/general/tb_MatIdent.h"

#include <cstring>
#include <utility>

namespace {
using R = t_KrKAGR_729;

constexpr TKeyPart kKey1[] = {NIM_KEY_CHAR(R, KZKA), NIM_KEY_CHAR(R, KZTYP), NIM_KEY_INT(R, ID)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

constexpr size_t kCurrencyOf = offsetof(t_WaeBetrag, IdWaehrung);
// Kept in record order, because the assertion on the converted layout compares the entries by
// position.
constexpr size_t kAmounts[] = {offsetof(R, MATW), offsetof(R, RSVW), offsetof(R, SOKOW), offsetof(R, MLAVR),
                               offsetof(R, MLBS)};
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId),
    NIM_DEFAULT(R, KZTYP, 'D'),
};

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_DOMAIN(R, KZKA, "KZKA", '\0', ""),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_DOMAIN(R, KZTYP, "KZTYP", 'D', "D=KZ_KAGRSTLB "),
};

// Below 729 each of the five amounts gains its currency (-1) behind its 8 bytes; 387 -> 397.
constexpr TConvertAction kTo729[] = {
    {TConvertOp::Copy, 0, 0, 26},     {TConvertOp::SetWord, 0, 26, 0, 0xFFFF},
    {TConvertOp::Copy, 26, 28, 24},   {TConvertOp::SetWord, 0, 52, 0, 0xFFFF},
    {TConvertOp::Copy, 50, 54, 16},   {TConvertOp::SetWord, 0, 70, 0, 0xFFFF},
    {TConvertOp::Copy, 66, 72, 32},   {TConvertOp::SetWord, 0, 104, 0, 0xFFFF},
    {TConvertOp::Copy, 98, 106, 8},   {TConvertOp::SetWord, 0, 114, 0, 0xFFFF},
    {TConvertOp::Copy, 106, 116, 281},
};
// The copied runs 26 + 24 + 16 + 32 + 8 + 281 make the old 387 bytes, and five inserted 2-byte
// words give 397. The second amount, for example, moves from 42 to 44, and its currency lands
// behind it at 52.
constexpr TConvertStep kConversions[] = {{729, TConvertWhen::Below, 397, TConvertBase::Fresh, kTo729}};
// Each amount's new place (5-byte core header) is its old one plus 2 bytes per amount before it.
static_assert(kAmounts[0] - 43 == 18 && kAmounts[1] - 43 == 44 && kAmounts[2] - 43 == 62 &&
              kAmounts[3] - 43 == 96 && kAmounts[4] - 43 == 106 && sizeof(R) - 43 == 397);
}  // namespace

const TTableSpec& TTbKaGrR::Spec() {
    static const TTableSpec spec{.ClassName = "TTbKaGrR",
                                 .DbKind = dfKR,
                                 .TableLetter = kTableLetterKaGrR,
                                 .DbRecLen = kKRDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Amounts = TAmounts::DefaultsOnly,  // the national currency fills them
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimKrKAGRRecord,
                                 .CheckAsksPredecessor = true,
                                 .Conversions = kConversions,
                                 .CurrencyPass = true,
                                 .CallerChosenKeys = "1"};
    return spec;
}

namespace {
// A missing system object, a missing configuration and an Exception all end in the empty code,
// which NationalCurrencyId takes as "cannot be told".
std::string CodeOfTheSystemSettings() {
    try {
        TSystemInfo* info = SystemInfo();
        return info && info->SystemConfig() ? info->SystemConfig()->LandesWaeEinheit : std::string();
    } catch (Exception&) {
        return {};  // no configuration
    }
}
TNationalCurrencyCodeSource gNationalCurrencyCode = CodeOfTheSystemSettings;
}  // namespace

TNationalCurrencyCodeSource SetNationalCurrencyCodeSource(TNationalCurrencyCodeSource source) {
    // An empty function brings back the default, so the stored source can be called without a
    // test.
    return std::exchange(gNationalCurrencyCode, source ? std::move(source) : CodeOfTheSystemSettings);
}

std::optional<int16_t> NationalCurrencyId() {
    const std::string code = gNationalCurrencyCode();
    if (code.empty()) return std::nullopt;
    const t_Waehrung currency = GetCurrencyByCode(code);
    // A code the cache does not know gives the empty row: its IdLand 0 is no currency.
    if (currency.Id == NoId || currency.IdLand == NoId) return std::nullopt;
    // Amounts carry the row's IdLand, not its Id, in a 16-bit field.
    return static_cast<int16_t>(currency.IdLand);
}

bool TTbKaGrR::ValidateRecordBeforeUpdate(void* record) {
    auto* r = static_cast<uint8_t*>(record);
    // Read through memcpy because the packed amounts lie at odd places: MATW starts at 43 + 18 =
    // 61, its currency 8 bytes later at 69.
    auto unset = [&](size_t at) {
        int16_t id;
        std::memcpy(&id, r + at + kCurrencyOf, sizeof id);
        return id == -1;
    };
    bool anyUnset = false;
    // Looked through first, so that the settings and the cache are asked only when a currency is
    // missing.
    for (size_t at : kAmounts) anyUnset = anyUnset || unset(at);
    if (anyUnset) {
        if (const auto national = NationalCurrencyId()) {
            // Tested again for each amount: if only RSVW is at -1, the other four keep the
            // currency they have.
            for (size_t at : kAmounts)
                if (unset(at)) std::memcpy(r + at + kCurrencyOf, &*national, sizeof *national);
        }
    }
    // Runs last so that it sees the completed currencies, and also when none could be found; its
    // result alone decides.
    return TSpecTable::ValidateRecordBeforeUpdate(record);
}
