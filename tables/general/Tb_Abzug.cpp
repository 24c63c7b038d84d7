/*
 * Describes the deductions table to the table framework and writes the lines of its dump. Spec()
 * hands over keys, defaults, checks, the delete cascade and the dump texts as constant data. The
 * owner check, the second index and the dump line all turn on KzBezug, so a change to its letters
 * touches each of them.
 */
#include "tables/general/Tb_Abzug.h"

#include "platform/ansi.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"
#include "tables/general/Tb_Vertrag.h"

namespace {
using R = t_Abzug;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
// KzBezug and IDBezug stand first, so the 1 + 11 = 12 leading characters of a key select the
// deductions of one contract or invoice, ordered by SubTyp and then SzBezug.
constexpr TKeyPart kKey2[] = {NIM_KEY_CHAR(R, KzBezug), NIM_KEY_INT(R, IDBezug), NIM_KEY_CHAR(R, SubTyp),
                              NIM_KEY_WORD(R, SzBezug)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};

// AbzugBetrag starts at 0 with currency -1 (the layout knows it); the first byte of the variant
// part (Rechnungstyp's length, OpeningLimit's first byte) stays 0.
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId),        NIM_DEFAULT(R, IDBezug, NoId), NIM_DEFAULT(R, KzBezug, KeyFiller),
    NIM_DEFAULT(R, SzBezug, NoWord), NIM_DEFAULT(R, KzBruttoNetto, ' '), NIM_DEFAULT(R, Typ, ' '),
    NIM_DEFAULT(R, SubTyp, ' '),
};

constexpr TOwnerKind kOwners[] = {{"R", dfLvEx, "TTbRechnung"}, {"V", dfLvEx, "TTbVertrag"}};

// The order matters: KzBezug is checked before IDBezug because the owner check picks its target
// table by that kind. Each stop step stands right behind the check of the same field, so that the
// later steps are not reached with a blank kind or without an owner id.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_DOMAIN(R, KzBezug, "KzBezug", ' ', "V=Vertrag, R=Rechnung"),
    NIM_CHECK_STOP_IF_DEFAULT_CHAR(R, KzBezug, "KzBezug", ' '),
    NIM_CHECK_OWNER(R, IDBezug, "IdBezug", KzBezug, kOwners),
    NIM_CHECK_STOP_IF_DEFAULT_VALUE(R, IDBezug, "IdBezug", NoId),
    NIM_CHECK_DOMAIN(R, KzBruttoNetto, "KzBruttoNetto", ' ', "B=brutto, N=netto"),
    NIM_CHECK_DOMAIN(R, Typ, "Typ", ' ',
                     "U=Umlagen,R=R\xFC" "ckstellungen,E=Einbehalte, W=Wertminderung, S=Schaden, F=Fremdleistung, "
                     "G=Gewaehr, B=Bauleistung, V=Vertrag"),
    NIM_CHECK_DOMAIN(R, SubTyp, "SubTyp", ' ', "L=leistungsmindernde Abz\xFCge, S=sonstige Abz\xFCge"),
};

// Dependants, keyed by the row's id.
constexpr TKeyPart kTextsA[] = {NIM_KEY_INT(R, ID), KeyConst('A')};
constexpr TKeyPart kTextsS[] = {NIM_KEY_INT(R, ID), KeyConst('S')};
// This key goes with index '2' of the text headers, whereas the other dependants are found by
// index '1' of their tables. Key and index letter have to be changed together in kCascade.
constexpr TKeyPart kHeadersR[] = {NIM_KEY_INT(R, ID), KeyConst('R')};
constexpr TKeyPart kTextsX[] = {NIM_KEY_INT(R, ID), KeyConst('X')};
constexpr TKeyPart kFormulasZ[] = {NIM_KEY_INT(R, ID), KeyConst('Z')};
constexpr TKeyPart kFormulasA[] = {NIM_KEY_INT(R, ID), KeyConst('A')};
// Each step deletes one kind of dependant: for the row with id 42 the first takes the texts under
// the number 42 followed by 'A'. A further kind of text or formula needs its own key and step
// here, or its rows stay behind when the deduction goes.
constexpr TCascadeStep kCascade[] = {
    {TDeleteRoutineId::DeleteTexteRecs, '1', kTextsA, kProjectFolder},
    {TDeleteRoutineId::DeleteTexteRecs, '1', kTextsS, kProjectFolder},
    {TDeleteRoutineId::DeleteTextHeaderRecs, '2', kHeadersR, kProjectFolder},
    {TDeleteRoutineId::DeleteTexteRecs, '1', kTextsX, kProjectFolder},
    {TDeleteRoutineId::DeleteAnsatzRecs, '1', kFormulasZ, kProjectFolder},
    {TDeleteRoutineId::DeleteAnsatzRecs, '1', kFormulasA, kProjectFolder},
};
}  // namespace

const TRecordTexts kDumpTexts{&R::FieldNames, [](const void* record, char separator) {
                                   return DeductionLine(*static_cast<const R*>(record), separator);
                               }};

const TTableSpec& TTbAbzug::Spec() {
    static const TTableSpec spec{.ClassName = "TTbAbzug",
                                 .DbKind = dfLvEx,
                                 .TableLetter = 'G',
                                 .DbRecLen = kLvExDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimAbzugRecord,
                                 .CheckAsksPredecessor = true,
                                 .CurrencyPass = true,
                                 .Cascade = kCascade,
                                 .DumpTexts = &kDumpTexts};
    return spec;
}

std::string DeductionLine(const t_Abzug& deduction, char separator) {
    if (deduction.KzBezug == 'R' || deduction.KzBezug == 'T') return deduction.ToString(separator);
    // The invoice form with the row's own kind in the third column (the two ids before it are
    // fixed-width numbers).
    t_Abzug asInvoice = deduction;
    // ToString picks its columns by KzBezug, so the kind is changed for the call, on a copy that
    // leaves the caller's row as it was.
    asInvoice.KzBezug = 'R';
    std::string line = asInvoice.ToString(separator);
    // Finds the start of the third column. With ';' and a line beginning "1;7;R", the separators
    // are at 1 and 3, so the result is 4, the place of the 'R'.
    const size_t kind = line.find(separator, line.find(separator) + 1) + 1;
    const char own = deduction.KzBezug;
    // The kind is a single ANSI byte that may become several in UTF-8; replace lets the line grow
    // to fit.
    return line.replace(kind, 1, AnsiToUtf8(std::string_view(&own, 1)));
}

bool DeleteAbzugRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbAbzug>(TDeleteRoutineId::DeleteAbzugRecs, {}, index, key);
}
