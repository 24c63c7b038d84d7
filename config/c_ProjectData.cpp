/*
 * Gives a project's settings record its starting values, copies it into another record and guards
 * the values whose change or reading has an effect. SetDefaults draws on the system configuration,
 * the edition and the running module, so starting values can differ between installations. The
 * creating version steers the rules that depend on a project's age: the rounding getters test the
 * parsed version, CADElementQtyAsTM the text it came from, and SetVersions sets both together.
 * Assign takes over the values of a whole record, while LogDataTransfer takes over only the
 * transfer history and adds one line to it.
 */
#include "config/c_ProjectData.h"

#include "config/NameValueLines.h"
#include "config/c_SystemInfo.h"
#include "foundation/GuidEx.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/PathHelpers.h"
#include "foundation/TextHelpers.h"
#include "foundation/YGlobals.h"
#include "foundation/c_nls.h"
#include "platform/delphi_format.h"

#include <cstring>

namespace {

TSysConfig& SysConfig() { return *SystemInfo()->SystemConfig(); }

// Without version information the name is empty, and SetDefaults then composes a text that begins
// with a blank, such as " [3300.03.2025.723]". CADElementQtyAsTM still finds the version there
// because it looks for the bracket.
std::string EditionName() { return ProductVersionInfo ? ProductVersionInfo->OemName() : std::string(); }

}  // namespace

TProjectData::TProjectData(bool readOnly) : TBaseObjectData(readOnly) {
    SetLastResult(false);
    // Called in this constructor because virtual calls made while the base class is still under
    // construction do not reach the overrides of this class, such as SetDefaults.
    Init();
}

// Reset runs this on a record already in use, so a field that is not assigned here keeps its old
// value. The INI reader falls back on the held value for many keys, which makes these values the
// meaning of a missing key as well.
void TProjectData::SetDefaults() {
    FVersionCreated = TNimVersion::Create();
    // CADElementQtyAsTM relies on this form, with the version in square brackets behind the
    // edition name. A change here needs the matching change there.
    FCreateProgramVersion = Format("%s [%s]", {EditionName(), FVersionCreated.ToString()});
    FVersionLastChanged = TNimVersion::Create();
    FLastProgramVersion = FVersionLastChanged.ToString();

    Description.clear();
    Auftraggeber.clear();
    Brutto = false;
    AktuelleKostenAusLVs = 0;
    BGF = 0;
    BRI = 0;
    FIdentifier.clear();
    PjTyp = 'P';
    bUseAliasList = false;
    UseLongKT = 0;
    CadInterface = ciNone;
    FCadProgID.clear();
    REBVersion = 3;
    Ausgelagert = false;
    ReadOnly = false;
    CadVersion = cvNewer;
    REBAutoIstGleich = true;
    REBZeilenRunden = false;
    GBBVersion = 0;
    KurzerProjectAbsender.clear();
    RundenWaehrung = true;
    Runden = true;
    REBAdressenDrucken = false;
    WBbezeichnungDrucken = false;
    GAEBKonform = gfXML320;
    Mwst = 19;
    Baukostenindex = 100;
    Version = 182;
    OeNormKonform = false;
    MultiUserAccess = false;
    Waehrung = "EUR";
    ID = kProjectNoId;
    ProjectDruckLogo = 0;

    // Print options: all on except the long-text ones (PB, KE) and those of the tender list (AV).
    const int32_t keTest = PrintOptionKE.Test;
    PrintOptionPB = TPrintOptionPB{true, true, true, true, true, true, false, true, true, false, true, true, true, true, true};
    // The whole struct is replaced, so Test is handed through keTest to survive a reset; the other
    // members get fixed values.
    PrintOptionKE = TPrintOptionKE{true, false, true, false, true, false, true, true, true, true, true, true, false, true, true, true, keTest, true};
    PrintOptionAV = TPrintOptionAV{};
    PrintOptionAV.Unterschriftdrucken = true;
    PrintOptionAV.LTextdrucken = true;
    PrintOptionAV.OZDrucken = true;
    PrintOptionAV.Normalformat = true;
    PrintOptionAV.Hervorhebung = true;
    PrintOptionAV.KtextDrucken = true;
    PrintOptionAV.VollstaendigeOZ = true;
    PrintOptionAV.DruckeMengen = true;
    PrintOptionAV.FormFeedBG = true;
    PrintOptionAV.PersistentPrintedPreText = true;

    WaehrungsGenauigkeit = 2;
    Lage = TLage{"", 0, 0, 0, 0, "0", "", 0};

    LktFormat = IsZeqOemEdition() ? "1.22.RRR" : "11.22.33.RR";
    BTFormat = "11.22.33.BB.TT";
    OZFormat = "11.22.PPPP";

    useKatCode = false;
    goREB = ProgramKind != kModulCalbry;
    useKatOZ = false;
    AutoCalc = true;
    TolvyMengenRunden = false;
    AdvancedCalculation = false;
    QuickCalc = false;
    NurProjektVariable = false;
    AlleCadVariableEinsetzen = false;

    for (int level = 0; level < 10; ++level) {
        // The member initialisers leave these arrays at zero and false. This loop gives each of
        // the ten levels its step of 10 and switches automatic numbering on.
        LktSchrittweiteGT[level] = BTSchrittweiteGT[level] = OZSchrittweiteGT[level] = KatOZSchrittweiteGT[level] = 10;
        LktAutoNumGT[level] = BTAutoNumGT[level] = OZAutoNumGT[level] = KatOZAutoNumGT[level] = true;
        LktGTFormular[level].clear();
        LktGTFormularAuto[level] = false;
    }

    Sprache = TVXNLS::DefaultCountryCode();
    // Keeps the low 16 bits, since this field is narrower than Sprache: country code 49 stays 49.
    SecondSprache = static_cast<int16_t>(Sprache & 0xFFFF);
    GBBDeckungsbeitragProz = 0;
    // Must be set before the loop over the amounts below, which stamps this id on each of them.
    // Set later, a reset would leave the amounts with the previous currency.
    IdWaehrung = kProjectDefaultIdWaehrung;
    Baustelle.clear();
    Statiker.clear();
    Fachingenieur.clear();
    Phasenbezeichnung.clear();

    for (TWaeBetrag* amount : {&LktGesamt, &BTGesamt, &LVAktuell, &LvBudget, &LvSchaetzSum, &LVVergabeSum,
                               &LVNachtragsSum, &LVZahlungsSum, &LVPrognose, &LVGepruefteSum, &LVAbgerechnet,
                               &LVAngebotsSum})
        *amount = TWaeBetrag{0, IdWaehrung};

    BGF = 0;
    BRI = 0;
    PhaseDate = 0;
    PhaseTime = 0;
    FDiscountDecimalPlaces = 2;
    BoqRecalcAfterConvert = false;

    TSysConfig& sys = SysConfig();
    DUVavLktImpParams = sys.DUVavLktImpParams;
    FQtyRoundingType = rtCommercial;
    FCurrencyRoundingType = rtArithmetic;
    // Written straight to the field, because SetREBAltgrad would report the reset to
    // WinkelEinheitChanged.
    FREBAltgrad = sys.REBAltgrad;
    FRebMethodDescription = sys.RebMethodDescription;
    CurrencyPriceRegion = SystemInfo()->FSyskonUser()->CurrencyPriceRegion;
    EditLookUpSettings = TEditLookUpSettings{};
    DUVavLktImpRemoveDeletedQuantities = sys.DUVavLktImpRemoveDeletedQuantities;
    DUVavLktImpDoNotExportDeletedQuantities = sys.DUVavLktImpDoNotExportDeletedQuantities;
    UseAufmassMgr = sys.UseAufmassMgr;
    LastIFCImportFilename.clear();

    Abteilung.clear();
    PrjStatus = 0;
    Amt.clear();
    PjArt.clear();
    Land.clear();
    Kategorie.clear();
}

void TProjectData::SetIdentifier(const std::string& value) { FIdentifier = Trim(value); }

void TProjectData::SetCadProgID(const std::string& value) {
    // Without this return, setting the same program id again would throw away the interface and
    // version chosen for it.
    if (value == FCadProgID) return;
    FCadProgID = value;
    CadInterface = ciNone;
    CadVersion = cvNone;
}

void TProjectData::SetGUID(const TGUID& value) {
    // The byte comparison keeps an unchanged GUID from marking the record modified. Assign and the
    // INI reader write FGuid directly, so they do not mark it either.
    if (std::memcmp(&value, &FGuid, sizeof value) == 0) return;
    FGuid = value;
    SetModified(true);
}

void TProjectData::SetREBAltgrad(bool value) {
    if (value == FREBAltgrad) return;
    FREBAltgrad = value;
    // The field already holds the new value when the callback runs, so a callback that asks
    // REBAltgrad gets the same answer. The test is needed because calling an empty std::function
    // throws.
    if (WinkelEinheitChanged) WinkelEinheitChanged(value);
}

bool TProjectData::RoundingTypeAvailable() const {
    // Only the major number counts: 2015 fails, while 2016 and 3300 pass. For an older project the
    // answer depends on who is logged on, so the two getters below can answer differently for
    // another user; with no current user they give rtTillV2015.
    if (FVersionCreated.FMajor >= 2016) return true;
    const TSysNimUser* user = SystemInfo()->CurrentUser();
    return user && user->IsAdmin();
}

TRoundingType TProjectData::QtyRoundingType() const { return RoundingTypeAvailable() ? FQtyRoundingType : rtTillV2015; }

TRoundingType TProjectData::CurrencyRoundingType() const {
    return RoundingTypeAvailable() ? FCurrencyRoundingType : rtTillV2015;
}

TQtyDetermMethodDescription TProjectData::RebMethodDescription() {
    // The replacement is stored, so once a method has been found, later changes of the system
    // configuration no longer reach this record. This store is also why the getter is not const.
    if (FRebMethodDescription == qdmNONE) FRebMethodDescription = SysConfig().RebMethodDescription;
    return FRebMethodDescription;
}

bool TProjectData::CADElementQtyAsTM() const {
    // Only the version in brackets counts: digits of the edition name would join the major number.
    std::string_view text = FCreateProgramVersion;
    // For "edition [3300.03.2025.723]" the text is cut to "3300.03.2025.723", and 3300 is above
    // 2012, so the result is true. Without an opening bracket the whole text is parsed; without a
    // closing one, everything behind the opening bracket.
    const size_t open = text.find('[');
    if (open != std::string_view::npos) {
        text.remove_prefix(open + 1);
        text = text.substr(0, text.find(']'));
    }
    return TNimVersion::FromString(text).FMajor > 2012;
}

// Sets each text together with the version parsed from it. The rounding rules look at the parsed
// value, so a text changed alone would leave them working with the old version.
void TProjectData::SetVersions(const std::string& created, const std::string& lastChanged) {
    FCreateProgramVersion = created;
    FVersionCreated = TNimVersion::FromString(created);
    FLastProgramVersion = lastChanged;
    FVersionLastChanged = TNimVersion::FromString(lastChanged);
}

int32_t TProjectData::Counter(char index) const {
    const std::string value = ValueOfName(FCounter, std::string_view(&index, 1));
    // A counter that has no line yet counts as 0, and the empty text never reaches the number
    // conversion.
    return value.empty() ? 0 : ModulStrToInt(value);
}

// Changes only the list in memory; SaveCounters brings it into the file.
void TProjectData::SetCounter(char index, int32_t value) { SetValueOfName(FCounter, std::string_view(&index, 1), IntToStr(value)); }

TOZMaskRec TProjectData::CachedMask(TOZMaskRec& cache, const std::string& format) {
    // The mask's own text serves as the cache key, so code that changes a format field has nothing
    // to invalidate: the next call sees the difference and parses again.
    if (cache.FMask.View() != format) cache = TOZMaskRec::Create(format);
    return cache;
}

void TProjectData::AfterLoad() {
    // A record without a last program version gives up both folder texts. WriteIdentity stamps
    // that version at each save, so the folders of a file saved there are kept.
    if (FLastProgramVersion.empty()) {
        StammProjektDirectory.clear();
        KatalogDirectory.clear();
    }
    // Valid values are 0 to 2; a stored 7, for example, falls back to 0.
    if (UseLongKT > 2) UseLongKT = 0;
}

// Copies field by field, so a new field needs its own line here. FGuid and FREBAltgrad are set
// directly, which means neither the modified mark nor the WinkelEinheitChanged callback is
// triggered.
void TProjectData::Assign(const TProjectData& o) {
    SetVersions(o.FCreateProgramVersion, o.FLastProgramVersion);
    SetPathText(o.Path());
    Description = o.Description;
    Auftraggeber = o.Auftraggeber;
    Brutto = o.Brutto;
    AktuelleKostenAusLVs = o.AktuelleKostenAusLVs;
    BGF = o.BGF;
    BRI = o.BRI;
    FIdentifier = o.FIdentifier;
    PjTyp = o.PjTyp;
    bUseAliasList = o.bUseAliasList;
    UseLongKT = o.UseLongKT;
    CadInterface = o.CadInterface;
    FCadProgID = o.FCadProgID;
    REBVersion = o.REBVersion;
    Ausgelagert = o.Ausgelagert;
    ReadOnly = o.ReadOnly;
    CadVersion = o.CadVersion;
    REBAutoIstGleich = o.REBAutoIstGleich;
    REBZeilenRunden = o.REBZeilenRunden;
    GBBVersion = o.GBBVersion;
    KurzerProjectAbsender = o.KurzerProjectAbsender;
    RundenWaehrung = o.RundenWaehrung;
    Runden = o.Runden;
    REBAdressenDrucken = o.REBAdressenDrucken;
    WBbezeichnungDrucken = o.WBbezeichnungDrucken;
    GAEBKonform = o.GAEBKonform;
    Mwst = o.Mwst;
    Baukostenindex = o.Baukostenindex;
    Version = o.Version;
    OeNormKonform = o.OeNormKonform;
    MultiUserAccess = o.MultiUserAccess;
    Waehrung = o.Waehrung;
    ID = o.ID;
    ProjectDruckLogo = o.ProjectDruckLogo;
    FGuid = o.FGuid;
    PrintOptionPB.Assign(o.PrintOptionPB);
    PrintOptionKE.Assign(o.PrintOptionKE);
    PrintOptionAV.Assign(o.PrintOptionAV);
    Lage.Assign(o.Lage);
    WaehrungsGenauigkeit = o.WaehrungsGenauigkeit;
    LktFormat = o.LktFormat;
    BTFormat = o.BTFormat;
    OZFormat = o.OZFormat;
    goREB = o.goREB;
    useKatCode = o.useKatCode;
    useKatOZ = o.useKatOZ;
    AutoCalc = o.AutoCalc;
    StammProjektDirectory = o.StammProjektDirectory;
    KatalogDirectory = o.KatalogDirectory;
    TolvyMengenRunden = o.TolvyMengenRunden;
    AlleCadVariableEinsetzen = o.AlleCadVariableEinsetzen;
    NurProjektVariable = o.NurProjektVariable;
    AdvancedCalculation = o.AdvancedCalculation;
    LktSchrittweiteGT = o.LktSchrittweiteGT;
    BTSchrittweiteGT = o.BTSchrittweiteGT;
    OZSchrittweiteGT = o.OZSchrittweiteGT;
    KatOZSchrittweiteGT = o.KatOZSchrittweiteGT;
    LktAutoNumGT = o.LktAutoNumGT;
    BTAutoNumGT = o.BTAutoNumGT;
    OZAutoNumGT = o.OZAutoNumGT;
    KatOZAutoNumGT = o.KatOZAutoNumGT;
    Sprache = o.Sprache;
    GBBDeckungsbeitragProz = o.GBBDeckungsbeitragProz;
    IdWaehrung = o.IdWaehrung;
    Baustelle = o.Baustelle;
    Statiker = o.Statiker;
    Fachingenieur = o.Fachingenieur;
    SecondSprache = o.SecondSprache;
    Phasenbezeichnung = o.Phasenbezeichnung;
    LktGesamt.Assign(o.LktGesamt);
    BTGesamt.Assign(o.BTGesamt);
    LVAktuell.Assign(o.LVAktuell);
    LvBudget.Assign(o.LvBudget);
    LvSchaetzSum.Assign(o.LvSchaetzSum);
    LVVergabeSum.Assign(o.LVVergabeSum);
    LVNachtragsSum.Assign(o.LVNachtragsSum);
    LVZahlungsSum.Assign(o.LVZahlungsSum);
    LVPrognose.Assign(o.LVPrognose);
    LVGepruefteSum.Assign(o.LVGepruefteSum);
    LVAbgerechnet.Assign(o.LVAbgerechnet);
    LVAngebotsSum.Assign(o.LVAngebotsSum);
    LktGTFormular = o.LktGTFormular;
    LktGTFormularAuto = o.LktGTFormularAuto;
    PhaseDate = o.PhaseDate;
    PhaseTime = o.PhaseTime;
    QuickCalc = o.QuickCalc;
    IsProjectCopy = o.IsProjectCopy;
    Drawing = o.Drawing;
    FCounter = o.FCounter;
    FDiscountDecimalPlaces = o.FDiscountDecimalPlaces;
    BoqRecalcAfterConvert = o.BoqRecalcAfterConvert;
    DUVavLktImpParams = o.DUVavLktImpParams;
    // Takes the effective type, not the stored one. If the source was created before 2016 and the
    // user is no administrator, the copy stores rtTillV2015 even when the source field holds
    // rtCommercial.
    FQtyRoundingType = o.QtyRoundingType();
    FCurrencyRoundingType = o.CurrencyRoundingType();
    FREBAltgrad = o.FREBAltgrad;
    CurrencyPriceRegion = o.CurrencyPriceRegion;
    // The getter may first fill in the source's own method, hence the cast: copying can change the
    // source record from qdmNONE to the configured method.
    FRebMethodDescription = const_cast<TProjectData&>(o).RebMethodDescription();
    EditLookUpSettings = o.EditLookUpSettings;
    DUVavLktImpRemoveDeletedQuantities = o.DUVavLktImpRemoveDeletedQuantities;
    DUVavLktImpDoNotExportDeletedQuantities = o.DUVavLktImpDoNotExportDeletedQuantities;
    LastIFCImportFilename = o.LastIFCImportFilename;
    FDataTransfers = o.FDataTransfers;
    UseAufmassMgr = o.UseAufmassMgr;
    PrjStatus = o.PrjStatus;
    Abteilung = o.Abteilung;
    Amt = o.Amt;
    PjArt = o.PjArt;
    Land = o.Land;
    Kategorie = o.Kategorie;
}

namespace {

// Now as UTC in ISO 8601 with milliseconds: 2025-07-23T10:15:00.250Z.
std::string UtcTimeText() {
    const TDateTime local = Now();
    const TDateParts parts = DecodeDateTime(local);
    const int64_t unixSeconds = DateTimeToUnix(local);
    // Turns whole seconds back into a day number. For 1753265700 seconds the quotient is about
    // 20292.42708, that is 20292 days after 1970-01-01 and 10:15:00, which is 2025-07-23T10:15:00.
    // The seconds carry no fraction, so the milliseconds are taken from the first decoding.
    const TDateParts utc = DecodeDateTime(UnixDateDelta + static_cast<double>(unixSeconds) / 86400.0);
    return Format("%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3dZ",
                  {utc.Year, utc.Month, utc.Day, utc.Hour, utc.Minute, utc.Second, parts.MilliSecond});
}

}  // namespace

void TProjectData::LogDataTransfer(const TProjectData& source) {
    // Replaces this record's own history by that of the source, so that the new line continues the
    // source's numbering.
    FDataTransfers = source.FDataTransfers;
    const std::string value = Format("%s;%s;%s;%s;%s", {TGuidEx::ToString(source.FGuid), source.FIdentifier,
                                                         source.FVersionCreated.ToString(),
                                                         source.FVersionLastChanged.ToString(), UtcTimeText()});
    // The size before the append is the next free number: after "0=..." and "1=..." the new line
    // starts with "2=". WriteDataTransfers looks the lines up by these numbers, so they must run
    // from 0 without a gap.
    FDataTransfers.push_back(IntToStr(static_cast<int64_t>(FDataTransfers.size())) + "=" + value);
}
