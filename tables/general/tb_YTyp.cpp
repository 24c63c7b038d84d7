/*
 * Defines the address type table for the generic table code: one index by id, one by kind and id,
 * and a check that limits the kind to three letters. Spec() is its sole method; all processing is
 * left to the base class.
 */
#include "tables/general/tb_YTyp.h"

#include "foundation/KeyTexts.h"
#include "tables/HostChoices.h"

namespace {
using R = t_YTyp;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, Id)};
// With the kind in front, rows of one kind lie together; the id behind it keeps their keys
// distinct. The prefix 'T' selects the telephone types.
constexpr TKeyPart kKey2[] = {NIM_KEY_CHAR(R, Kz), NIM_KEY_INT(R, Id)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};

constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, Id, NoId), NIM_DEFAULT(R, Kz, KeyFiller)};

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, Id),
    NIM_CHECK_DOMAIN(R, Kz, "Kz", KeyFiller, "T=Telefontyp,A=Anschrifttyp,F=Firmatyp"),
    NIM_CHECK_ID(R, Id, "Id"),
};
}  // namespace

const TTableSpec& TTbYTyp::Spec() {
    static const TTableSpec spec{.ClassName = "TTbYTyp",
                                 .DbKind = dfYOffice,
                                 .TableLetter = kTableLetterYTyp,
                                 .DbRecLen = kYOfficeDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimYTypRecord,
                                 .CheckAsksPredecessor = true};
    return spec;
}
