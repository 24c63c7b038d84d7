/*
 * Describes the tax-rate table as constant data: two index keys, defaults for Id and typ, and the
 * checks of a row. Spec() gathers them in one static specification, through which the shared table
 * class works.
 */
#include "tables/general/tb_Steuer.h"

#include "tables/HostChoices.h"

namespace {
using R = t_Steuer;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, Id)};
// Id follows the number, so rows sharing a Nummer still get different keys of 3 + 11 = 14
// characters.
constexpr TKeyPart kKey2[] = {NIM_KEY_STR(R, Nummer, 3), NIM_KEY_INT(R, Id)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};
constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, Id, NoId), NIM_DEFAULT(R, typ, ' ')};
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, Id),
    NIM_CHECK_ID(R, Id, "Id"),
    NIM_CHECK_DOMAIN(R, typ, "typ", ' ', "1=Mwst, 2=Vorsteuer"),
};
}  // namespace

const TTableSpec& TTbSteuer::Spec() {
    // Built on the first call; later calls return the same object.
    static const TTableSpec spec{.ClassName = "TTbSteuer",
                                 .DbKind = dfRv,
                                 .TableLetter = kTableLetterSteuer,
                                 .DbRecLen = kDbRecLenRv,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimSteuerRecord,
                                 .CheckAsksPredecessor = true};
    return spec;
}
