/*
 * Describes the table of bills of quantities and adds the behaviour a plain description cannot
 * express. Spec() hands the shared table code the keys, defaults, save rules, checks, conversion
 * steps and delete cascade declared above it; several overrides call that shared code and then add
 * the date, field repairs or the removal of the import folder. Old records go through the steps of
 * kConversions, and ConvertRecord covers 809 and 810. The active project is shared state: save
 * rules, billing VAT, address references and the import folder all depend on it.
 */
#include "tables/boq/tb_Lv.h"

#include "foundation/FileLib.h"
#include "foundation/KeyTexts.h"
#include "foundation/NumberTexts.h"
#include "tables/ActiveProject.h"
#include "tables/DeleteRunner.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {
using R = t_Lv_DB_VERSION_3100;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, FId)};
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, SzPrj)};
// The widths 11 + 11 + 1 give a key of 23 characters. DecodeKey cuts at these same places, so a
// change here must be made there too.
constexpr TKeyPart kKey3[] = {NIM_KEY_INT(R, SzPrj), NIM_KEY_INT(R, FId), NIM_KEY_CHAR(R, Zeilenart)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}};

// Option bytes hold 128 while unset: the save takes the project's option.
constexpr int64_t kUnsetOption = 128;
// kDefaults first fills all bytes of the print options from here with 128, then sets byte 1 and
// bytes 15 to 18 to 1. The specific entries must stay behind the general one, or the fill would
// overwrite them.
constexpr size_t kPrint = offsetof(R, Druckoptionen);
// The four bytes behind PersistentPrintedPreText were cost-type flags and start True.
constexpr size_t kPrintReserve = kPrint + 15, kPrintReserveCount = 4;
// Position of the days-kind byte in the first cash discount. The second and third lie one and two
// times sizeof(TCashDiscount) further on, which is how kDefaults reaches them.
constexpr size_t kDiscountDays = offsetof(R, CashDiscount) + offsetof(TCashDiscount, CashDiscDays);
// As Doubles, -0.0 and 0.0 compare equal, so only the sign bit tells this start value from a plain
// 0. It is written as an integer because the bit pattern is what counts; ConvertRecord gives
// converted records the same value.
constexpr int64_t kNegativeZero = INT64_MIN;  // the bits of -0.0

// Every amount starts with currency -1 (the layout's); Datum is today (InitRecord).
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, FId, NoId),
    NIM_DEFAULT(R, SzPrj, 100000),
    NIM_DEFAULT(R, IdCad, NoId),
    NIM_DEFAULT(R, IdWae, 65535),
    NIM_DEFAULT(R, ForceTeilmengen, 1),
    NIM_DEFAULT(R, UseLongKT, kUnsetOption),
    NIM_DEFAULT(R, IdLkt, NoId),
    NIM_DEFAULT(R, Ust, -1.0),
    NIM_DEFAULT(R, Status, 'N'),
    NIM_DEFAULT(R, KalkStatus, 'N'),
    NIM_DEFAULT(R, LvArt, ' '),
    NIM_DEFAULT(R, AngVerfahren, 'P'),
    NIM_DEFAULT(R, KalkVerfahren, 'Z'),
    NIM_DEFAULT(R, LvForm, 'S'),
    // Print options: DruckeLV and the former cost-type flags True, every other one unset.
    TFieldDefault{static_cast<uint16_t>(kPrint), 1, kUnsetOption, sizeof(LvDruckOptionen)},
    DefaultAt(kPrint + 1, 1, 1),
    TFieldDefault{static_cast<uint16_t>(kPrintReserve), 1, 1, kPrintReserveCount},
    NIM_DEFAULT(R, KalkAktuell, 1),
    NIM_DEFAULT(R, EPGenauigkeit, 2),
    NIM_DEFAULT(R, xSchrittweite, 1),
    NIM_DEFAULT(R, Autocalc, 1),
    NIM_DEFAULT(R, LVWaehrung, wtLand),
    NIM_DEFAULT(R, Zugriffsrecht, 'S'),
    NIM_DEFAULT(R, Zeilenart, '9'),
    NIM_DEFAULT(R, VergabeArt, 'N'),
    NIM_DEFAULT_EACH(R, OZSchrittweiteGT, -1),
    NIM_DEFAULT_EACH(R, OZAutoNumGT, kUnsetOption),
    NIM_DEFAULT(R, useKatOZ, kUnsetOption),
    NIM_DEFAULT(R, unterschrift, kUnsetOption),
    NIM_DEFAULT(R, lohnmaterial, kUnsetOption),
    NIM_DEFAULT(R, deckblatt, 1),
    NIM_DEFAULT(R, AngebotsmengenGleichLvMengen, 1),
    NIM_DEFAULT_TEXT(R, GwlEinheit, "Months"),
    NIM_DEFAULT(R, NachtrPhase, ' '),
    NIM_DEFAULT(R, LBArt, 'P'),
    NIM_DEFAULT(R, UstAbrechnung, -1.0),
    DefaultAt(offsetof(R, GPPrognoseAusAufmass), sizeof(double), kNegativeZero),
    DefaultAt(kDiscountDays, 1, cddtCalendarDays),
    DefaultAt(kDiscountDays + sizeof(TCashDiscount), 1, cddtCalendarDays),
    DefaultAt(kDiscountDays + 2 * sizeof(TCashDiscount), 1, cddtCalendarDays),
};

// Only while a project is active: the path's currency, the project's VAT, print options,
// number format and price region. Two amounts keep currency -1.
constexpr uint16_t kAmountsKept[] = {offsetof(R, SchaetzGPDeckung), offsetof(R, GPPrognoseAusAufmass)};
// Reaches one option in two hops, from the project data to its PrintOptionAV and from there to the
// member named by Option.
template <auto Option>
inline constexpr auto kPrintOption = ProjectField<&TProjectData::PrintOptionAV, Option>;
// Pairs a print option of the record with one of the project. The two names are separate arguments
// because they differ in places, as with KaLohn and VollstaendigeOZ.
#define NIM_LV_PRINT_(Field, Option) \
    NIM_SAVE_FROM_PROJECT(R, Druckoptionen.Field, kUnsetOption, kPrintOption<&TPrintOptionAV::Option>)
// The project's value goes in only where the field still holds its unset mark: 128 for options, -1
// for the step widths, -1.0 for the two VAT rates. A VAT of 0.0 is therefore a real entry and
// stays, while -1.0 takes the project's Mwst.
constexpr TSaveRule kSaveRules[] = {
    NIM_SAVE_CURRENCY_ID(R, IdWae),
    NIM_SAVE_OPTION(R, UseLongKT, ProjectField<&TProjectData::UseLongKT>),
    NIM_SAVE_DOUBLE(R, Ust, -1.0, ProjectField<&TProjectData::Mwst>),
    NIM_SAVE_DOUBLE(R, UstAbrechnung, -1.0, ProjectField<&TProjectData::Mwst>),
    NIM_LV_PRINT_(DruckeVortext, DruckeVortext),
    NIM_LV_PRINT_(DruckeMengen, DruckeMengen),
    NIM_LV_PRINT_(KtextDrucken, KtextDrucken),
    NIM_LV_PRINT_(LTextDrucken, LTextdrucken),
    NIM_LV_PRINT_(OZDrucken, OZDrucken),
    NIM_LV_PRINT_(StLBNrDrucken, StlbNrDrucken),
    NIM_LV_PRINT_(KogrDruck, Kogrdruck),
    NIM_LV_PRINT_(TeilmengenDruck, Teilmengendruck),
    NIM_LV_PRINT_(PreiseDrucken, Preisedrucken),
    NIM_LV_PRINT_(UnformatiertDrucken, UnformatiertDrucken),
    NIM_LV_PRINT_(NurBieterAngaben, NurBieterAngaben),
    // Bytes 12..14 of the options, named after their former cost-type flags in the layout.
    NIM_LV_PRINT_(KaLohn, VollstaendigeOZ),
    NIM_LV_PRINT_(KaMaterial, OZvorHinweistexten),
    NIM_LV_PRINT_(KaBauhilfsstoff, PersistentPrintedPreText),
    NIM_LV_PRINT_(LvNurTitelsummen, NurTitelsummen),
    NIM_LV_PRINT_(bFormFeedBG, FormFeedBG),
    NIM_LV_PRINT_(DruckeMengenErmittlung, DruckeMengenermittlung),
    NIM_LV_PRINT_(LKTextDrucken, LKTextDrucken),
    NIM_SAVE_OPTION(R, unterschrift, kPrintOption<&TPrintOptionAV::Unterschriftdrucken>),
    NIM_SAVE_OPTION(R, lohnmaterial, kPrintOption<&TPrintOptionAV::MatLohnDrucken>),
    NIM_SAVE_TEXT_OF_PROJECT(R, PosMaske, ProjectField<&TProjectData::OZFormat>),
    NIM_SAVE_FROM_PROJECT(R, OZSchrittweiteGT, -1, ProjectField<&TProjectData::OZSchrittweiteGT>),
    NIM_SAVE_OPTION(R, OZAutoNumGT, ProjectField<&TProjectData::OZAutoNumGT>),
    NIM_SAVE_OPTION(R, useKatOZ, ProjectField<&TProjectData::useKatOZ>),
    NIM_SAVE_TEXT(R, GwlEinheit, "Months"),
    NIM_SAVE_GUID(R, GUID),
    NIM_SAVE_TEXT_OF_PROJECT(R, PreisregionID, ProjectField<&TProjectData::CurrencyPriceRegion>),
};
#undef NIM_LV_PRINT_

// Shared by Status and KalkStatus, so a new letter here applies to both. The umlaut is written as
// the single byte E4, which keeps the text independent of the source file's encoding.
constexpr const char* kStatusDomain =
    "N=neu, S=gesch\xE4tzt,A=ausgeschrieben,B=angeboten,V=vergeben,F=abgerechnet";
// In the text for AngVerfahren the literal is split behind the byte FC: a hex escape takes in
// every hex digit that follows, so the b and e of the next word would otherwise become part of it.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, FId),
    NIM_CHECK_ID(R, FId, "Id"),
    NIM_CHECK_FOREIGN(R, IdCad, "IdCad", NoId, dfTolvy, "TTbCadLink"),
    NIM_CHECK_FOREIGN(R, IdLkt, "IdLkt", NoId, dfTolvy, "TTbLkt"),
    NIM_CHECK_DOMAIN_OF_LIST(R, Status, "Status", 'N', kStatusDomain, "STATUS"),
    NIM_CHECK_DOMAIN_OF_LIST(R, KalkStatus, "KalkStatus", 'N', kStatusDomain, "KalkStatus"),
    NIM_CHECK_DOMAIN_OF_LIST(R, LvArt, "LvArt", ' ', "N=Normal, A=Alternativ, E=Eventual", "Lvart"),
    NIM_CHECK_DOMAIN(R, AngVerfahren, "AngVerfahren", 'P',
                     "A=Ab- und Aufgebote gegen\xFC" "ber Anschlagspreisen, P=Preisangebotsverfahren"),
    NIM_CHECK_DOMAIN_OF_LIST(R, KalkVerfahren, "KalkVerfahren", 'Z', "Z=Zuschlagskalk, E=Endummenkalk.",
                             "kalkverf"),
    NIM_CHECK_DOMAIN(R, LvForm, "LvForm", 'S', "S=?"),
    NIM_CHECK_DOMAIN(R, Zugriffsrecht, "Zugriffsrecht", 'S', "S=?"),
    NIM_CHECK_DOMAIN(R, Zeilenart, "Zeilenart", '9',
                     "0=Leer,1=Einfach,2=Doppelt,3=PA,4=Kommentar,5=ZSumme,6=HSumme,7=GSumme,9=Normal"),
    NIM_CHECK_DOMAIN(R, VergabeArt, "VergabeArt", 'N', "N=?"),
    NIM_CHECK_DOMAIN(R, NachtrPhase, "NachtrPhase", ' ', ""),
    NIM_CHECK_DOMAIN_OF_LIST(R, LBArt, "LBArt", 'P', "L=Leistungsverzeichnis, P=Leistungsprogramm", "LbArt"),
};

// ---- Conversion of records stored before 807 (5-byte core header; offsets of the old layouts) ----

// Below 729 the 21 amounts, plain Doubles until then, each take the path's currency behind them.
constexpr TConvertAction kTo729[] = {
    ConvertInsert(TConvertOp::InsertCurrency, 121), ConvertInsert(TConvertOp::InsertCurrency, 137),
    ConvertInsert(TConvertOp::InsertCurrency, 145), ConvertInsert(TConvertOp::InsertCurrency, 153),
    ConvertInsert(TConvertOp::InsertCurrency, 200), ConvertInsert(TConvertOp::InsertCurrency, 208),
    ConvertInsert(TConvertOp::InsertCurrency, 216), ConvertInsert(TConvertOp::InsertCurrency, 224),
    ConvertInsert(TConvertOp::InsertCurrency, 232), ConvertInsert(TConvertOp::InsertCurrency, 240),
    ConvertInsert(TConvertOp::InsertCurrency, 248), ConvertInsert(TConvertOp::InsertCurrency, 256),
    ConvertInsert(TConvertOp::InsertCurrency, 264), ConvertInsert(TConvertOp::InsertCurrency, 272),
    ConvertInsert(TConvertOp::InsertCurrency, 292), ConvertInsert(TConvertOp::InsertCurrency, 300),
    ConvertInsert(TConvertOp::InsertCurrency, 308), ConvertInsert(TConvertOp::InsertCurrency, 316),
    ConvertInsert(TConvertOp::InsertCurrency, 324), ConvertInsert(TConvertOp::InsertCurrency, 332),
    ConvertInsert(TConvertOp::InsertCurrency, 607),
};
// The ten zero bytes go in at 657, the length that step 729 leaves, and bring the record to 667.
constexpr TConvertAction kTo735[] = {ConvertInsertZeros(657, 10)};
// The single step width (SmallInt at 455) and auto-numbering flag (byte at 458) go to each of the
// ten levels (582, 602); 612..642 are cleared.
constexpr TConvertAction kTo745[] = {
    ConvertCopy(455, 582, 2), ConvertCopy(455, 584, 2), ConvertCopy(455, 586, 2), ConvertCopy(455, 588, 2),
    ConvertCopy(455, 590, 2), ConvertCopy(455, 592, 2), ConvertCopy(455, 594, 2), ConvertCopy(455, 596, 2),
    ConvertCopy(455, 598, 2), ConvertCopy(455, 600, 2), ConvertCopy(458, 602, 1), ConvertCopy(458, 603, 1),
    ConvertCopy(458, 604, 1), ConvertCopy(458, 605, 1), ConvertCopy(458, 606, 1), ConvertCopy(458, 607, 1),
    ConvertCopy(458, 608, 1), ConvertCopy(458, 609, 1), ConvertCopy(458, 610, 1), ConvertCopy(458, 611, 1),
    ConvertZero(612, 31),
};
// Eight bytes for a Double of 0 at the former end: 688 + 8 = 696, the length kConversions gives
// for 775.
constexpr TConvertAction kTo775[] = {ConvertInsert(TConvertOp::InsertDouble, 688, 0)};

// The billing VAT at 756 is the active project's VAT; without a project it stays unset (-1.0),
// which the next save with a project fills.
void BillingVatOfProject(TConvertContext& context) {
    // The six amounts of step 788 start at 696 and take 10 bytes each, so the VAT follows at 696 +
    // 60 = 756.
    constexpr size_t kAt = 756;
    const TProjectData* project = ActiveProject();
    const double vat = project ? project->Mwst : -1.0;
    // Writes only when all eight bytes fit, that is from a length of 764 on; a shorter record is
    // left unchanged.
    if (context.New.size() >= kAt + sizeof vat) std::memcpy(context.New.data() + kAt, &vat, sizeof vat);
}
// The first five amounts and the sixth take the path's currency, whereas the amounts added by the
// later steps 802 to 805 start with currency -1.
constexpr TConvertAction kTo788[] = {
    {TConvertOp::AmountOfPath, 0, 696}, {TConvertOp::AmountOfPath, 0, 706}, {TConvertOp::AmountOfPath, 0, 716},
    {TConvertOp::AmountOfPath, 0, 726}, {TConvertOp::AmountOfPath, 0, 736}, {TConvertOp::AmountOfPath, 0, 746},
    ConvertCode(BillingVatOfProject),
};
constexpr TConvertAction kTo791[] = {ConvertInsertZeros(764, 10)};

// The old name (string[8] at 17) becomes Name (string[20] at 763); then SpecialType, CONo,
// COStatus, the 23 further totals (amounts with currency -1, four percentages 0) and markiert.
constexpr TConvertAction Unset(uint16_t at) { return ConvertSet(TConvertOp::Amount, at, -1); }
// The old text is taken over before its nine bytes, a length byte and eight characters, are
// cleared. The amounts lie 10 bytes apart except for the jumps from 880 to 906 and from 906 to
// 932: each leaves 16 bytes, room for two of the four percentages.
constexpr TConvertAction kTo802[] = {
    ConvertText(17, 763, 20, 8), ConvertZero(17, 9),
    Unset(790),  Unset(800),  Unset(810),  Unset(820),  Unset(830),  Unset(840),  Unset(850),  Unset(860),
    Unset(870),  Unset(880),  Unset(906),  Unset(932),  Unset(942),  Unset(952),  Unset(962),  Unset(972),
    Unset(982),  Unset(992),  Unset(1002), Unset(1012), Unset(1022), Unset(1032), Unset(1042),
};
// The catalogue codes 1..5 take the older texts (their places cleared), a GUID, the four
// deductions, three cash discounts (the first from the old single discount's percent and days),
// and the location code moves into LktCode.
constexpr uint16_t kDiscounts = 1619, kDiscountSize = sizeof(TCashDiscount);
// Within a discount the number of days follows directly behind the one-byte kind of days, hence
// the + 1.
constexpr uint16_t kDaysKind = offsetof(TCashDiscount, CashDiscDays), kDays = kDaysKind + 1;
// A string[50] takes 51 bytes, so the five codes lie at 1053, 1104, 1155, 1206 and 1257, and the
// five cleared places behind them run from 1308 to 1563, where the GUID starts. Its 16 bytes lead
// to the four deductions at 1579, and their 40 bytes to the discounts at 1619. Moving one entry
// means moving all that follow.
constexpr TConvertAction kTo803[] = {
    ConvertText(34, 1053, 50, 9),  ConvertText(667, 1104, 50, 9), ConvertText(753, 1155, 50, 9),
    ConvertText(44, 1206, 50, 20), ConvertText(100, 1257, 50, 20),
    ConvertZero(34, 10),  ConvertZero(44, 21),  ConvertZero(100, 21), ConvertZero(667, 10), ConvertZero(753, 10),
    ConvertZero(1308, 5 * 51),
    {TConvertOp::NewGuid, 0, 1563},
    Unset(1579), Unset(1589), Unset(1599), Unset(1609),
    ConvertCopy(308, kDiscounts, 8), ConvertCopy(316, kDiscounts + kDays, 4),
    ConvertSet(TConvertOp::SetByte, kDiscounts + kDaysKind, cddtCalendarDays),
    ConvertSet(TConvertOp::SetByte, kDiscounts + kDiscountSize + kDaysKind, cddtCalendarDays),
    ConvertSet(TConvertOp::SetByte, kDiscounts + 2 * kDiscountSize + kDaysKind, cddtCalendarDays),
    ConvertText(75, 1670, 30, 20), ConvertZero(75, 21),
};
// Four amounts of 10 bytes each make up the growth from 1709 to 1749.
constexpr TConvertAction kTo805[] = {Unset(1701), Unset(1711), Unset(1721), Unset(1731)};

// The third value is the record length after the step, and the offsets of a step's actions belong
// to the layout at that stage. In step 729, for example, 21 currencies of 2 bytes take a record
// from 615 to 657 bytes. The steps must stay in ascending order: a record from below 729 needs
// them all, one stored at 790 starts with step 791.
constexpr TConvertStep kConversions[] = {
    {729, TConvertWhen::Below, 657, TConvertBase::Keep, kTo729},
    {735, TConvertWhen::Below, 667, TConvertBase::Keep, kTo735},
    {745, TConvertWhen::Below, 688, TConvertBase::Keep, kTo745},
    {775, TConvertWhen::Below, 696, TConvertBase::Keep, kTo775},
    {788, TConvertWhen::Below, 764, TConvertBase::Keep, kTo788},
    {791, TConvertWhen::Below, 774, TConvertBase::Keep, kTo791},
    {802, TConvertWhen::Below, 1053, TConvertBase::Keep, kTo802},
    {803, TConvertWhen::Below, 1709, TConvertBase::Keep, kTo803},
    {805, TConvertWhen::Below, 1749, TConvertBase::Keep, kTo805},
};

// ---- Dependants ----

constexpr TKeyPart kById[] = {NIM_KEY_INT(R, FId)};
// A text key is the 11-character id plus one letter for the kind of text. The cascade has a
// separate step for each of these kinds, so a new kind needs both a key here and a step there.
constexpr TKeyPart kText1[] = {NIM_KEY_INT(R, FId), KeyConst('1')};
constexpr TKeyPart kText2[] = {NIM_KEY_INT(R, FId), KeyConst('2')};
constexpr TKeyPart kText3[] = {NIM_KEY_INT(R, FId), KeyConst('3')};
constexpr TKeyPart kText4[] = {NIM_KEY_INT(R, FId), KeyConst('4')};
constexpr TKeyPart kText5[] = {NIM_KEY_INT(R, FId), KeyConst('5')};
constexpr TKeyPart kText6[] = {NIM_KEY_INT(R, FId), KeyConst('6')};
constexpr TKeyPart kTextL[] = {NIM_KEY_INT(R, FId), KeyConst('L')};
constexpr TKeyPart kDocuments[] = {NIM_KEY_INT(R, FId), KeyConst('L')};
constexpr TKeyPart kTextHeaders[] = {NIM_KEY_INT(R, FId), KeyConst('C')};
// Here the id comes last: one letter, the project identifier in 20 places, then 11 for the id, 32
// characters in all. The id alone would not do, since the key has to name the project as well.
constexpr TKeyPart kAddressReferences[] = {KeyConst('L'), KeyProjectText(ProjectIdentifier, 20), NIM_KEY_INT(R, FId)};
constexpr TKeyPart kAccessRights[] = {NIM_KEY_INT(R, FId), KeyConst('L')};

// Each key comes from the row read, whichever index the delete came by. The address references
// need the active project and are passed without one.
constexpr TCascadeStep kCascade[] = {
    {TDeleteRoutineId::DeleteTexteRecs, '1', kText1, kProjectFolder},
    {TDeleteRoutineId::DeleteTexteRecs, '1', kText2, kProjectFolder},
    {TDeleteRoutineId::DeleteTexteRecs, '1', kText3, kProjectFolder},
    {TDeleteRoutineId::DeleteTexteRecs, '1', kText4, kProjectFolder},
    {TDeleteRoutineId::DeleteTexteRecs, '1', kText5, kProjectFolder},
    {TDeleteRoutineId::DeleteTexteRecs, '1', kText6, kProjectFolder},
    {TDeleteRoutineId::DeleteTexteRecs, '1', kTextL, kProjectFolder},
    {TDeleteRoutineId::DeleteLvHierarchieRecs, '1', kById, kProjectFolder},
    {TDeleteRoutineId::DeleteStrukturRecs, '2', kById, kProjectFolder},
    {TDeleteRoutineId::DeleteGaebRecs, '1', kById, kProjectFolder},
    {TDeleteRoutineId::DeleteDokumentRecs, '2', kDocuments, kProjectFolder},
    {TDeleteRoutineId::DeleteBieterRecs, '2', kById, kProjectFolder},
    {TDeleteRoutineId::DeleteTextHeaderRecs, '2', kTextHeaders, kProjectFolder},
    {TDeleteRoutineId::DeleteVertragRecs, '2', kById, kProjectFolder},
    {TDeleteRoutineId::DeleteRechnungRecs, '4', kById, kProjectFolder},
    {TDeleteRoutineId::DeleteYAdrBezRecs, '1', kAddressReferences, kProjectFolder},
    {TDeleteRoutineId::DeleteAufmassHeaderRecs, '2', kById, kProjectFolder},
    {TDeleteRoutineId::DeleteZugriffsRechtRecs, '1', kAccessRights, kProjectFolder},
};

inline constexpr const char* kImportFolderNotAFolder = "the import folder is a link or no folder: left alone";
inline constexpr const char* kImportFolderFileStays = "a file of the import folder could not be removed";

// The files of the bill's import folder in the active project's folder, then the folder when
// it is empty; nothing without an active project. No link on the way is followed.
bool RemoveImportFolder(int32_t id) {
    // The folder is looked up under the active project, not under the database the row came from.
    // DeleteIn therefore calls this only for deletes in the project folder.
    const std::string project = ActiveProjectFolder();
    if (project.empty()) return true;
    const std::string name = std::to_string(id);
    // The last path element is the id in plain decimal, without the padding used in keys. Kept
    // counts as success just like Missing and Removed, so a folder that is not empty does not hold
    // up the delete.
    switch (fileRemoveFolderBelow(project, {kBillContainerFolder, kBillImportFolder, name})) {
        case TFolderRemoval::Missing:
        case TFolderRemoval::Removed:
        case TFolderRemoval::Kept: return true;
        case TFolderRemoval::NotAFolder:
            // Reported under the row's key in index '1', but the result stays true: the finding is
            // recorded and the delete goes on.
            ReportDeleteFinding({"TTbLV", '1', IntToKey(11, id), kImportFolderNotAFolder});
            return true;
        case TFolderRemoval::Failed:
            // The only listed outcome that returns false; DeleteIn passes that on as the result
            // for the row.
            ReportDeleteFinding({"TTbLV", '1', IntToKey(11, id), kImportFolderFileStays});
            return false;
    }
    // Reached only with a value outside the cases above, which then counts as a failure.
    return false;
}

// The value of index '3'.
class TTbLV_Index_3 final : public TSpecIndexOf<TTbLV_Index_3, ITbLV_Index_3> {
public:
    using TSpecIndexOf::TSpecIndexOf;
    int32_t GetSzPrj() override { return Rec<R>().SzPrj; }
    void SetSzPrj(int32_t value) override { Rec<R>().SzPrj = value; }
    // The interface calls this part ID, the record calls it FId. Setters write straight into the
    // record behind the index value, so a key built from it follows the change.
    int32_t GetID() override { return Rec<R>().FId; }
    void SetID(int32_t value) override { Rec<R>().FId = value; }
    char GetZeilenart() override { return Rec<R>().Zeilenart; }
    void SetZeilenart(char value) override { Rec<R>().Zeilenart = value; }
};

// The bytes of an LV record view; null for another record object.
uint8_t* LvBytes(const std::shared_ptr<INimRecord>& record, int& size) {
    // The cast gives null both for a null record and for another kind of record object, so the
    // test that follows covers the two before the record is used. On a null result size keeps the
    // caller's value.
    auto view = std::dynamic_pointer_cast<INimLvRecord>(record);
    if (!view || !record->GetRecordPointer()) return nullptr;
    // A negative size is first raised to 0 and then treated like a missing one, as sizeof(R).
    size = std::max<int>(record->GetRecordSize(), 0);
    if (size == 0) size = sizeof(R);  // a view laid over a caller's record names no size
    return static_cast<uint8_t*>(record->GetRecordPointer());
}
}  // namespace

const TTableSpec& TTbLV::Spec() {
    // Built once, on the first call, and alive until the program ends, so references to it may be
    // kept. It points to the constant arrays above instead of copying their contents by hand.
    static const TTableSpec spec{.ClassName = "TTbLV",
                                 .DbKind = dfLV,
                                 .TableLetter = 'A',
                                 .DbRecLen = 1916,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .AmountsKeptOnSave = kAmountsKept,
                                 .SaveRules = kSaveRules,
                                 .SaveNeedsProject = true,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimLvRecord,
                                 .CheckAsksPredecessor = true,
                                 .Conversions = kConversions,
                                 .CurrencyPass = true,
                                 .Cascade = kCascade,
                                 .DumpTexts = &RecordTextsOf<R>,
                                 .DumpFilterIndex = '2'};
    return spec;
}

std::shared_ptr<ITbLV_Index_3> TTbLV::Create_Index_3() { return MakeIndexValue<TTbLV_Index_3>(Spec(), '3'); }

void TTbLV::InitRecord(void* record) {
    // Must run before the date is set, since it fills the record with the defaults.
    TSpecTable::InitRecord(record);
    static_cast<R*>(record)->Datum = TodayToInt();
}

bool TTbLV::DeleteIn(const TDeleteArgs& args, char index, const std::string& filterKey) {
    // For each row the dependants go first, and the import folder only when the whole cascade
    // succeeded. The folder test matters because RemoveImportFolder looks in the active project:
    // deleting bill 5 in another folder would otherwise clear the import files of the active
    // project's bill 5.
    return DeleteWith(index, filterKey, [&](const void* row) {
        return RunCascade(row, kCascade, args) &&
               (args.Folder != TDataFolder::Project || RemoveImportFolder(static_cast<const R*>(row)->FId));
    });
}

void TTbLV::DoValidateRecord(IDataCheck& check, const std::shared_ptr<INimRecord>& record,
                             const std::shared_ptr<INimRecord>& predecessor) {
    int size = 0, predecessorSize = 0;
    uint8_t* r = LvBytes(record, size);
    const uint8_t* p = predecessor ? LvBytes(predecessor, predecessorSize) : nullptr;
    // Checks need both the record and its predecessor as LV views. If either is missing or of
    // another kind, the method returns without running a check or reporting anything.
    if (!r || !p) return;
    RunChecks(check, r, size, p, predecessorSize, kChecks);
}

bool TTbLV::Convert(int version) {
    // Ordinary versions need nothing beyond the shared steps. The repairs below belong to the
    // currency pass alone, where the record already has the layout of R.
    if (version != kCurrencyPassVersion) return TSpecTable::Convert(version);
    if (!TSpecTable::Convert(version)) return false;
    auto* r = static_cast<R*>(GetDbRecord());
    if (!r) return false;
    // Fills in the same unit that kDefaults and the save rule use; a unit already present stays.
    if (r->GwlEinheit.Len == 0) r->GwlEinheit = "Months";
    std::memset(&r->Padding, 0, sizeof r->Padding);
    return true;
}

namespace {
// The string[capacity] at `at` of a record of `length` bytes; empty where the record ends.
std::string_view OldText(const uint8_t* record, int32_t length, size_t at, size_t capacity) {
    if (!record || length <= 0 || at >= static_cast<size_t>(length)) return {};
    // The test above guarantees at < length, so this subtraction cannot wrap. With length 300 and
    // at 220 it gives 79 bytes behind the length byte; with at on the last byte it gives 0.
    const size_t held = static_cast<size_t>(length) - at - 1;
    // Takes the smallest of the stored length, the capacity and the bytes present, so a damaged
    // length byte cannot lead past the record. The view points into the record and is valid only
    // as long as that buffer.
    return {reinterpret_cast<const char*>(record) + at + 1, std::min<size_t>({record[at], capacity, held})};
}
}  // namespace

bool TTbLV::ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) {
    // The shared conversion has to succeed first, because the code below writes through R into the
    // new record. The two blocks then build on each other: a version below 809 runs both, version
    // 809 only the second.
    if (!TSpecTable::ConvertRecord(version, oldRecord, newRecord)) return false;
    auto* r = reinterpret_cast<R*>(newRecord.GetHeader());
    if (!r) return false;
    if (version < 809) {
        newRecord.SetVersion(809);
        // 1792 is the 1749 bytes after step 805 plus the 43 bytes by which the header has grown.
        newRecord.SetRecLen(1792);
        r->Deckungsbeitrag = 0;
        r->SchaetzGPDeckung = t_WaeBetrag{0.0, -1};
        // Negative zero, as in the defaults, so a converted record starts out like a new one.
        r->GPPrognoseAusAufmass = t_WaeBetrag{-0.0, -1};
        std::memset(&r->PreisregionID, 0, sizeof r->PreisregionID);
    }
    if (version < 810) {
        // The award and DV numbers were two short texts in the 25 bytes at 220.
        constexpr size_t kOld = 220, kOldDvNr = 8, kOldVergabeNr = 15;
        const uint8_t* old = oldRecord.GetHeader();
        const int32_t oldLength = oldRecord.GetRecLen();
        // The first text takes a length byte and 8 characters, 220 to 228; the second starts at
        // 229 with a length byte and 15 characters, which adds up to the 25 bytes. Both are copied
        // into strings before the new fields are written.
        const std::string dvNr(OldText(old, oldLength, kOld, kOldDvNr));
        const std::string vergabeNr(OldText(old, oldLength, kOld + 1 + kOldDvNr, kOldVergabeNr));
        newRecord.SetVersion(810);
        newRecord.SetRecLen(sizeof(R));
        r->DvNr = dvNr;
        r->VergabeNr = vergabeNr;
        // Reserve5 is cleared explicitly so that no bytes of the old layout remain in it.
        std::memset(&r->Reserve5, 0, sizeof r->Reserve5);
    }
    return true;
}

bool TTbLV::SetDBState(int32_t lvId, TDBLVState state) {
    // An unset id would still make a formally valid key, so it is turned away before any read.
    if (lvId == NoId) return false;
    const std::string key = IntToKey(11, lvId);
    R row;
    // The row is read whole and written back whole, so the other fields keep the values just read.
    // False means the row was not found or could not be read, or that the write failed.
    InitRec(&row);
    if (GetRec(&row, '1', key) != 0) return false;
    // A state that is already set counts as success and saves the write.
    if (row.DBState == state) return true;
    row.DBState = state;
    // The write answers with the key even when it failed; the table's last error tells.
    return !UpDateRec(&row, '1', key).empty() && GetLastError() == 0;
}

void TTbLV::DecodeKey(const std::string& key, char index, TStrings* list) {
    // Only index '3' is split here; for another index, an empty key or no list, nothing is added.
    if (!list || key.empty() || IndexLetter(index) != '3') return;
    const std::string_view k = key;
    list->emplace_back(k.substr(0, 11));
    // substr throws when its start lies behind the end of the text, so the start is limited to the
    // key's length. A key of 15 characters gives parts of 11, 4 and 0 characters; three entries
    // are added in any case, behind whatever the list already holds.
    list->emplace_back(k.substr(std::min<size_t>(11, k.size()), 11));
    list->emplace_back(k.substr(std::min<size_t>(22, k.size()), 1));
}
