// The older binary project settings files OBJEKT.DAT and OBJEKTEX.DAT (layouts in OldObjektFiles.h),
// read once when a folder is converted, and the retirement of their backup.

#include "config/OldObjektFiles.h"
#include "config/c_MachineConfig.h"
#include "config/c_ProjectData.h"
#include "config/c_SystemInfo.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/PathHelpers.h"
#include "foundation/YGlobals.h"
#include "foundation/c_VxIniFiles.h"
#include "platform/paths.h"
#include "platform/text_case.h"

#include <algorithm>
#include <cmath>
#include <cstring>

inline constexpr const char* kNoSettingsFileText = "ObjectData.Ini: keine Projekteinstellungen";

namespace {

// Up to sizeof(T) bytes from the start of the stream into a zero-filled record; the count read.
template <class T>
size_t ReadRecord(TStream& stream, T& record) {
    // Clearing the record first leaves the fields behind the end of a short file at zero. Both
    // this and the filling below work on raw bytes, so T has to be a plain record.
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    stream.SetPosition(0);
    size_t got = 0;
    // One Read may deliver fewer bytes than asked for, so reading goes on behind the bytes already
    // there until the record is full or Read returns 0 or less. Bytes of the stream behind the
    // record are not read: a longer file also yields exactly sizeof record.
    while (got < sizeof record) {
        const int64_t n = stream.Read(reinterpret_cast<char*>(&record) + got, static_cast<int64_t>(sizeof record - got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    // The stream is left at its start, so the next reader need not know how far this one came.
    stream.SetPosition(0);
    return got;
}

// Copies flags by position: the first target takes stored[0], the second stored[1]. The list may
// be shorter than N, and the rest of the array then stays unread. It must not be longer, since the
// index is not checked against N.
template <size_t N>
void TakeFlags(const std::array<TBoolean, N>& stored, std::initializer_list<bool*> targets) {
    size_t i = 0;
    for (bool* target : targets) *target = stored[i++];
}

// A text of the old records, on one line.
template <class TText>
std::string OldText(const TText& text) {
    return IniValueText(text.View());
}

// An old folder text as a full path below the objects root, with a trailing delimiter; empty when
// no such folder exists, as the settings file's folders read.
std::string OldFolder(std::string_view text) {
    const std::string root = SystemInfo()->MachineConfig()->ObjektstammDirectory;
    std::string folder = ExpandObjektstammPath(root, MakeRelativeToBase(root, text));
    return DirectoryExists(folder) ? folder : std::string();
}

// A stored number; one that is none (NaN, infinite) reads as 0, as its text would from the
// settings file.
double OldNumber(double value) { return std::isfinite(value) ? value : 0; }
// The finite test comes first, so NormalizeFloat gets only finite numbers. Mwst and
// GBBDeckungsbeitragProz go through OldNumber alone and are not normalised.
double OldFloat(double value) { return NormalizeFloat(OldNumber(value)); }

}  // namespace

void TProjectData::ReadOldObjekt(TStream& stream) {
    // Only OBJEKT.DAT holds the old record: a settings file without "[Globals]" is foreign or
    // damaged, and its bytes are not taken for settings.
    if (const auto* file = dynamic_cast<const TVxFileStream*>(&stream);
        file && SameTextAscii(ExtractFileName(file->FileName()), kObjectDataFileName))
        throw Exception(kNoSettingsFileText);
    t_OldObjekt old;
    // The byte count decides how much is taken. A file below kOldObjektHeadSize changes no member,
    // a longer one gives the three head members, one from kOldObjektNoLogoSize on also the large
    // block, and the full size adds the logo flag. Members of a stage that is not reached keep
    // their values.
    const size_t n = ReadRecord(stream, old);
    if (n >= kOldObjektHeadSize) {
        Description = OldText(old.Description);
        Auftraggeber = OldText(old.Auftraggeber);
        Brutto = old.Brutto;
    }
    if (n >= kOldObjektNoLogoSize) {
        AktuelleKostenAusLVs = OldFloat(old.AktuelleKostenAusLVs);
        BGF = OldFloat(old.BGF);
        BRI = OldFloat(old.BRI);
        SetIdentifier(OldText(old.Identifier));
        PjTyp = old.PjTyp;
        bUseAliasList = old.bUseAliasList;
        UseLongKT = old.UseLongKT;
        // The number is cast to the enumeration only up to its last accepted value, ciIfc; a
        // higher one leaves CadInterface as it was. CadVersion below is bounded by cvNewer in the
        // same way.
        if (old.CadInterface <= ciIfc) CadInterface = static_cast<TCADInterface>(old.CadInterface);
        REBVersion = old.REBVersion;
        Ausgelagert = old.Ausgelagert;
        ReadOnly = old.ReadOnly;
        if (old.CadVersion <= cvNewer) CadVersion = static_cast<TCadVersion>(old.CadVersion);
        REBAutoIstGleich = old.REBAutoIstGleich;
        GBBVersion = old.GBBVersion;
        KurzerProjectAbsender = OldText(old.KurzerProjectAbsender);
        RundenWaehrung = old.RundenWaehrung;
        TPrintOptionPB& pb = PrintOptionPB;
        // The order of the pointers is the storage layout: index 0 goes to FormulardatenDrucken,
        // index 13 to TmVarAnsaetzeDrucken. Swapping or inserting entries would silently put flags
        // into the wrong members, here and in the two lists below.
        TakeFlags(old.PrintOptionPB,
                  {&pb.FormulardatenDrucken, &pb.BaubeschreibungenDrucken, &pb.ProtokolleDrucken, &pb.LktVariableDrucken,
                   &pb.LktVarAnsaetzeDrucken, &pb.TmBauteileDrucken, &pb.TmBtLtxDrucken, &pb.TmBtLtxFormatiertDrucken,
                   &pb.TmBtTlDrucken, &pb.TmBtTlLtxDrucken, &pb.TmBtTlLtxFormatiertDrucken, &pb.TmBtTlAnsaetzeDrucken,
                   &pb.TmVariableDrucken, &pb.TmVarAnsaetzeDrucken});
        TPrintOptionKE& ke = PrintOptionKE;
        TakeFlags(old.PrintOptionKE,
                  {&ke.BauteileDrucken, &ke.BtLtxDrucken, &ke.BtLtxFormatiertDrucken, &ke.NurBTsMitTMsDrucken,
                   &ke.BtTlDrucken, &ke.BtTlLtxDrucken, &ke.BtTlLtxFormatiertDrucken, &ke.BtTlAnsaetzeDrucken,
                   &ke.BtVariableDrucken, &ke.BtVarAnsaetzeDrucken, &ke.TmLktDrucken, &ke.TmBtTlDrucken,
                   &ke.TmBtTlLtxDrucken, &ke.TmBtTlAnsaetzeDrucken, &ke.TmVariableDrucken, &ke.TmVarAnsaetzeDrucken});
        TPrintOptionAV& av = PrintOptionAV;
        TakeFlags(old.PrintOptionAV,
                  {&av.MatLohn, &av.Teilmengendruck, &av.Unterschriftdrucken, &av.LTextdrucken, &av.OZDrucken,
                   &av.MatLohnDrucken, &av.StlbNrDrucken, &av.Preisedrucken, &av.Normalformat, &av.Kogrdruck,
                   &av.KrtlwerteDrucken, &av.Hervorhebung, &av.KtextDrucken, &av.UnformatiertDrucken,
                   &av.DruckeVortext, &av.DruckeMengen, &av.DruckeMengenermittlung, &av.LKTextDrucken,
                   &av.FormFeedBG, &av.NurTitelsummen, &av.NurBieterAngaben, &av.VollstaendigeOZ,
                   &av.OZvorHinweistexten});
        Runden = old.Runden;
        REBAdressenDrucken = old.REBAdressenDrucken;
        WBbezeichnungDrucken = old.WBbezeichnungDrucken;
        // The old record has only a flag for the format, so a conversion ends in one of these two
        // values.
        GAEBKonform = old.GAEB90Konform ? gf90 : gfXML320;
        Mwst = OldNumber(old.Mwst);
        Baukostenindex = OldFloat(old.Baukostenindex);
        Version = old.Version;
        OeNormKonform = old.OeNormKonform;
        MultiUserAccess = old.MultiUserAccess;
        Waehrung = OldText(old.Waehrung);
        ID = old.ID;
    }
    // Only a complete record has this flag; in a shorter one it would be the zero from the
    // clearing in ReadRecord, not a stored choice.
    if (n >= sizeof old) ProjectDruckLogo = old.ProjectDruckLogo;
}

void TProjectData::ReadOldObjektEx(TStream& stream) {
    t_OldObjektEx old;
    // All or nothing, unlike ReadOldObjekt: a file one byte short changes no member. A longer file
    // passes, because ReadRecord stops counting at the size of the record.
    if (ReadRecord(stream, old) != sizeof old) return;
    WaehrungsGenauigkeit = old.WaehrungsGenauigkeit;
    Lage.Grundbuch = OldText(old.Lage.Grundbuch);
    Lage.Band = old.Lage.Band;
    Lage.Blatt = old.Lage.Blatt;
    Lage.LNr = old.Lage.LNr;
    Lage.Flur = old.Lage.Flur;
    Lage.FlurStueck = OldText(old.Lage.FlurStueck);
    Lage.Bezeichnung = OldText(old.Lage.Bezeichnung);
    Lage.Flaeche = OldFloat(old.Lage.Flaeche);
    LktFormat = OldText(old.LktFormat);
    BTFormat = OldText(old.BTFormat);
    OZFormat = OldText(old.OZFormat);
    useKatCode = old.useKatCode;
    goREB = old.goREB;
    useKatOZ = old.useKatOZ;
    AutoCalc = old.AutoCalc;
    // OldFolder looks at the disk during the conversion, so a folder missing at that moment
    // becomes an empty setting and its old text is not kept.
    StammProjektDirectory = OldFolder(OldText(old.StammProjektDirectory));
    KatalogDirectory = OldFolder(OldText(old.KatalogDirectory));
    TolvyMengenRunden = old.TolvyMengenRunden;
    AdvancedCalculation = old.AdvancedCalculation;
    QuickCalc = old.QuickCalc;
    NurProjektVariable = old.NurProjektVariable;
    AlleCadVariableEinsetzen = old.AlleCadVariableEinsetzen;
    // Ten levels, index 0 to 9. Of the AutoNum and FormularAuto targets only Value is set here.
    for (size_t level = 0; level < 10; ++level) {
        LktSchrittweiteGT[level] = old.LktSchrittweiteGT[level];
        BTSchrittweiteGT[level] = old.BTSchrittweiteGT[level];
        OZSchrittweiteGT[level] = old.OZSchrittweiteGT[level];
        KatOZSchrittweiteGT[level] = old.KatOZSchrittweiteGT[level];
        LktAutoNumGT[level].Value = old.LktAutoNumGT[level];
        BTAutoNumGT[level].Value = old.BTAutoNumGT[level];
        OZAutoNumGT[level].Value = old.OZAutoNumGT[level];
        KatOZAutoNumGT[level].Value = old.KatOZAutoNumGT[level];
        LktGTFormularAuto[level].Value = old.LktGTFormularAuto[level];
    }
    Sprache = old.Sprache;
    GBBDeckungsbeitragProz = OldNumber(old.GBBDeckungsbeitragProz);
    IdWaehrung = old.IdWaehrung;
    Baustelle = OldText(old.Baustelle);
    Statiker = OldText(old.Statiker);
    Fachingenieur = OldText(old.Fachingenieur);
    SecondSprache = old.SecondSprache;
    Phasenbezeichnung = OldText(old.Phasenbezeichnung);
    // Betraege is read by position, so this list has to keep the stored order: index 0 goes to
    // LktGesamt, index 4 to LvSchaetzSum and index 11 to LVAngebotsSum.
    TWaeBetrag* amounts[] = {&LktGesamt,    &BTGesamt,       &LVAktuell,     &LvBudget,
                             &LvSchaetzSum, &LVVergabeSum,   &LVNachtragsSum, &LVZahlungsSum,
                             &LVPrognose,   &LVGepruefteSum, &LVAbgerechnet, &LVAngebotsSum};
    for (size_t i = 0; i < std::size(amounts); ++i) amounts[i]->Assign(OldWaeBetragToWaeBetrag(old.Betraege[i]));
    // ReadOldObjekt sets BGF and BRI too; when both files are read into one object, the later call
    // decides.
    BGF = OldFloat(old.BGF);
    BRI = OldFloat(old.BRI);
    SetVersions(CreateProgramVersion(), OldText(old.LastProgramVersion));
}

void TProjectData::BeforeLoad(const std::string& readFileName) { RetireConversionBackup(readFileName); }
