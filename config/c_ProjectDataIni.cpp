// The sections and keys of the project settings record in "ObjectData.Ini". Unless a key says
// otherwise, a missing key keeps the value the record holds.

#include "config/NameValueLines.h"
#include "config/c_ProjectData.h"
#include "config/c_SystemInfo.h"
#include "foundation/GuidEx.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/NumberTexts.h"
#include "foundation/PathHelpers.h"
#include "foundation/TextHelpers.h"
#include "foundation/TxtIni.h"
#include "foundation/YGlobals.h"
#include "platform/ansi.h"
#include "platform/delphi_format.h"
#include "platform/paths.h"
#include "platform/text_case.h"

#include <array>
#include <cstring>

namespace {

// These names, like the key names further down, are the file format itself. Renaming one makes the
// reader miss what existing files hold, and it then falls back to the held value or the key's
// default.
constexpr const char* kCommon = "Common";
constexpr const char* kOption = "Option";
constexpr const char* kValues = "Values";
constexpr const char* kLocation = "Location";
constexpr const char* kCurrency = "Currency";
constexpr const char* kDirectory = "Directory";
constexpr const char* kDrawing = "Drawing";
constexpr const char* kCounter = "Counter";
constexpr const char* kDuvavOptions = "DUVavOptions";
constexpr const char* kCostEval = "CostEval";
constexpr const char* kFormatPattern = "Formatpattern";
constexpr const char* kDataTransfers = "DataTransfers";
constexpr const char* kPrintOptionPB = "PrintOptionPB";
constexpr const char* kPrintOptionKE = "PrintOptionKE";
constexpr const char* kPrintOptionAV = "PrintOptionAV";
constexpr const char* kPrintOptionAG = "PrintOptionAG";      // no longer used
constexpr const char* kLtxFormValue = "LTX_FormValue";      // no longer used, nor the sections it names
// The CAD program of the SolmaBrowser module when the file names none.
constexpr const char* kSolmaCadProgID = "Corvid.Solma3200";
// Applied both when reading and when writing, so a longer text put into the field in between is
// cut at the save: "ABCD" is stored as "ABC".
constexpr size_t kKategorieLength = 3;
// Indexed by the numeric value of TQtyDetermMethodDescription, so the order must follow that
// enumeration. WriteToIni checks the index against the size and writes an empty text for a method
// beyond the table.
constexpr std::array<const char*, 3> kRebMethodTexts = {"", "REB23003-1979", "REB23003-2009"};

// Ties an INI key to one Boolean member of an options struct. Reader and writer run over the same
// table, so one entry is enough to have a flag both loaded and saved under the same key.
template <class TFlags>
struct FlagKey {
    const char* Key;
    bool TFlags::*Flag;
};

constexpr FlagKey<TPrintOptionPB> kPbKeys[] = {
    {"Pb_FormularData", &TPrintOptionPB::FormulardatenDrucken},
    {"Pb_Baubeschreibungen", &TPrintOptionPB::BaubeschreibungenDrucken},
    {"Pb_Protokolle", &TPrintOptionPB::ProtokolleDrucken},
    {"Pb_LktVariable", &TPrintOptionPB::LktVariableDrucken},
    {"Pb_LktVarAnsaetze", &TPrintOptionPB::LktVarAnsaetzeDrucken},
    {"Pb_TmBauteile", &TPrintOptionPB::TmBauteileDrucken},
    {"Pb_TmBtLtx", &TPrintOptionPB::TmBtLtxDrucken},
    {"Pb_TmBtLtxFormatiert", &TPrintOptionPB::TmBtLtxFormatiertDrucken},
    {"Pb_TmBtTl", &TPrintOptionPB::TmBtTlDrucken},
    {"Pb_TmBtTlLtx", &TPrintOptionPB::TmBtTlLtxDrucken},
    {"Pb_TmBtTlLtxFormatiert", &TPrintOptionPB::TmBtTlLtxFormatiertDrucken},
    {"Pb_TmBtTlAnsaetze", &TPrintOptionPB::TmBtTlAnsaetzeDrucken},
    {"Pb_TmVariable", &TPrintOptionPB::TmVariableDrucken},
    {"Pb_TmVarAnsaetze", &TPrintOptionPB::TmVarAnsaetzeDrucken},
    {"Pb_CalcBeforePrint", &TPrintOptionPB::CalcBeforePrint},
};

// The Test member of the struct is a number and has no entry here, so it is neither loaded from
// nor saved to this section.
constexpr FlagKey<TPrintOptionKE> kKeKeys[] = {
    {"Ke_Bauteile", &TPrintOptionKE::BauteileDrucken},
    {"Ke_BtLtx", &TPrintOptionKE::BtLtxDrucken},
    {"Ke_BtLtxFormatiert", &TPrintOptionKE::BtLtxFormatiertDrucken},
    {"Ke_NurBTsMitTMs", &TPrintOptionKE::NurBTsMitTMsDrucken},
    {"Ke_BtTl", &TPrintOptionKE::BtTlDrucken},
    {"Ke_BtTlLtx", &TPrintOptionKE::BtTlLtxDrucken},
    {"Ke_BtTlLtxFormatiert", &TPrintOptionKE::BtTlLtxFormatiertDrucken},
    {"Ke_BtTlAnsaetze", &TPrintOptionKE::BtTlAnsaetzeDrucken},
    {"Ke_BtVariable", &TPrintOptionKE::BtVariableDrucken},
    {"Ke_BtVarAnsaetze", &TPrintOptionKE::BtVarAnsaetzeDrucken},
    {"Ke_TmLkt", &TPrintOptionKE::TmLktDrucken},
    {"Ke_TmBtTl", &TPrintOptionKE::TmBtTlDrucken},
    {"Ke_TmBtTlLtx", &TPrintOptionKE::TmBtTlLtxDrucken},
    {"Ke_TmBtTlAnsaetze", &TPrintOptionKE::TmBtTlAnsaetzeDrucken},
    {"Ke_TmVariable", &TPrintOptionKE::TmVariableDrucken},
    {"Ke_TmVarAnsaetze", &TPrintOptionKE::TmVarAnsaetzeDrucken},
    {"Ke_CalcBeforePrint", &TPrintOptionKE::CalcBeforePrint},
};

// "Av_MatLohn" serves MatLohn and MatLohnDrucken: read into both, written twice (the second wins).
constexpr FlagKey<TPrintOptionAV> kAvKeys[] = {
    {"Av_MatLohn", &TPrintOptionAV::MatLohn},
    {"Av_Teilmengen", &TPrintOptionAV::Teilmengendruck},
    {"Av_Unterschrift", &TPrintOptionAV::Unterschriftdrucken},
    {"Av_LText", &TPrintOptionAV::LTextdrucken},
    {"Av_OZ", &TPrintOptionAV::OZDrucken},
    {"Av_MatLohn", &TPrintOptionAV::MatLohnDrucken},
    {"Av_StlbNr", &TPrintOptionAV::StlbNrDrucken},
    {"Av_Preise", &TPrintOptionAV::Preisedrucken},
    {"Av_Normalformat", &TPrintOptionAV::Normalformat},
    {"Av_Kogr", &TPrintOptionAV::Kogrdruck},
    {"Av_Krtlwerte", &TPrintOptionAV::KrtlwerteDrucken},
    {"Av_Hervorhebung", &TPrintOptionAV::Hervorhebung},
    {"Av_Ktext", &TPrintOptionAV::KtextDrucken},
    {"Av_Unformatiert", &TPrintOptionAV::UnformatiertDrucken},
    {"Av_VollsteandigeOZ", &TPrintOptionAV::VollstaendigeOZ},
    {"Av_OZvorHinweistexten", &TPrintOptionAV::OZvorHinweistexten},
    {"Av_Vortext", &TPrintOptionAV::DruckeVortext},
    {"Av_Mengen", &TPrintOptionAV::DruckeMengen},
    {"Av_Mengenermittlung", &TPrintOptionAV::DruckeMengenermittlung},
    {"Av_LKText", &TPrintOptionAV::LKTextDrucken},
    {"Av_FormFeedBG", &TPrintOptionAV::FormFeedBG},
    {"Av_NurTitelsummen", &TPrintOptionAV::NurTitelsummen},
    {"Av_NurBieterAngaben", &TPrintOptionAV::NurBieterAngaben},
    {"Av_PersistentPrintedPreText", &TPrintOptionAV::PersistentPrintedPreText},
};

// The array size is deduced from the table, so a new entry needs no count to be adjusted. A flag
// whose key is missing keeps the value it has.
template <class TFlags, size_t N>
void ReadFlags(TCustomIniFile& ini, const char* section, const FlagKey<TFlags> (&keys)[N], TFlags& flags) {
    for (const auto& k : keys) flags.*k.Flag = ini.ReadBool(section, k.Key, flags.*k.Flag);
}

template <class TFlags, size_t N>
void WriteFlags(TCustomIniFile& ini, const char* section, const FlagKey<TFlags> (&keys)[N], const TFlags& flags) {
    // Erasing first removes keys that are no longer in the table. It also means this function owns
    // its section: anything else stored there is gone after the save.
    EraseSectionAll(ini, section);
    for (const auto& k : keys) ini.WriteBool(section, k.Key, flags.*k.Flag);
}

// The twelve amounts of "Values", in the order they are read and written.
struct AmountKey {
    const char* Key;
    TWaeBetrag TProjectData::*Amount;
};
// Each amount is stored as one text made by WaeBetragToStr. An amount added to the record needs an
// entry here to be stored, and one in the list in SetDefaults to get its currency.
constexpr AmountKey kAmountKeys[] = {
    {"LktComplete", &TProjectData::LktGesamt},      {"BTComplete", &TProjectData::BTGesamt},
    {"LvActual", &TProjectData::LVAktuell},         {"LvBudget", &TProjectData::LvBudget},
    {"LvEstimSum", &TProjectData::LvSchaetzSum},    {"LvAwardSum", &TProjectData::LVVergabeSum},
    {"LvAddendumSum", &TProjectData::LVNachtragsSum}, {"LvPaymentSum", &TProjectData::LVZahlungsSum},
    {"LvForecastSum", &TProjectData::LVPrognose},   {"LvAuditedSum", &TProjectData::LVGepruefteSum},
    {"LvClearedSum", &TProjectData::LVAbgerechnet}, {"LvBiddingSum", &TProjectData::LVAngebotsSum},
};

// The Boolean options of the CAD location import, in their stored order.
struct ImportFlagKey {
    const char* Key;
    bool TCorvidLktImportParams::*Flag;
};
// Covers only the Boolean members. DUVavLktImpUseStructDef and DUVavLktImpPI_String have their own
// lines in the reader and the writer, and LktAbgleich is not stored at all.
constexpr ImportFlagKey kImportFlagKeys[] = {
    {"DUVavLktImpUseBEZR", &TCorvidLktImportParams::DUVavLktImpUseBEZR},
    {"DUVavLktImpZeichenstile", &TCorvidLktImportParams::DUVavLktImpZeichenstile},
    {"DUVavLktImpRohbau", &TCorvidLktImportParams::DUVavLktImpRohbau},
    {"DUVavLktImpUpdateAll", &TCorvidLktImportParams::DUVavLktImpUpdateAll},
    {"DUVavLktImpAusbau", &TCorvidLktImportParams::DUVavLktImpAusbau},
    {"DUVavLktImpOnlyAssignedFreeStruct", &TCorvidLktImportParams::DUVavLktImpOnlyAssignedFreeStruct},
    {"DUVavLktImpAddUserVars", &TCorvidLktImportParams::DUVavLktImpAddUserVars},
    {"DUVavLktImpOnlyVisibleLayer", &TCorvidLktImportParams::DUVavLktImpOnlyVisibleLayer},
};

// The value of `key` converted by `read` into `field` (a missing key gives the field's own text).
// A text the host refuses leaves the field as it is and is kept for the save; `text` gives what the
// writer writes for the field.
template <class T, class Read, class Text>
void ReadOrKeep(TCustomIniFile& ini, TUnreadValues& unread, const char* section, const char* key, T& field,
                Read read, Text text) {
    // The field's own text doubles as the default for the lookup. With a missing key the held
    // value is therefore converted to text and back, and no separate branch is needed.
    const std::string current = text(field);
    const std::string stored = ini.ReadString(section, key, current);
    // The conversion works on a copy, so a converter that throws after filling part of an array
    // leaves the field untouched. Only a completed conversion is taken over.
    T value = field;
    try {
        read(stored, value);
        field = value;
    } catch (const Exception&) {
        // Hands over the refused text together with the text the writer will produce for the
        // unchanged field. WriteToIni calls WriteBack on this collection at its end. Other
        // exception types than Exception are not caught here and end the load.
        unread.Keep(section, key, stored, current);
    }
}

double ReadFloatValue(TCustomIniFile& ini, TUnreadValues& unread, const char* section, const char* key,
                      double current) {
    // Adapts a conversion that returns its result to the two-argument form ReadOrKeep calls. The
    // by-value parameter current plays the part of the field: it is replaced on success, stays as
    // passed when the text is refused, and is returned either way.
    const auto read = [](const std::string& text, double& value) { value = StrToFloatTolerant(text); };
    ReadOrKeep(ini, unread, section, key, current, read, FloatToStrDot);
    return current;
}

void WriteFloatValue(TCustomIniFile& ini, const char* section, const char* key, double value) {
    // Uses the same conversion as ReadFloatValue does for its fallback text. The two have to stay
    // alike, since ReadOrKeep records that text as the one the writer writes for the field.
    ini.WriteString(section, key, FloatToStrDot(value));
}

uint8_t ReadByte(TCustomIniFile& ini, const char* section, const char* key, uint8_t current) {
    // Only the low eight bits survive the cast, so a stored 258 becomes 2. A caller with a
    // narrower range has to check it afterwards, as AfterLoad does for UseLongKT.
    return static_cast<uint8_t>(ini.ReadInteger(section, key, current));
}

// The enumerator named `name` (letter case ignored); `current` for a name that is none.
template <class E>
E EnumFromName(const std::string& name, E current) {
    const auto names = EnumNamesOf(E{});
    // The position in the name list is taken as the enumerator's value, which holds only for an
    // enumeration that counts from 0 without gaps.
    for (size_t i = 0; i < names.size(); ++i)
        if (SameTextAscii(names[i], name)) return static_cast<E>(i);
    return current;
}

// A folder of the file: an existing folder as it is, else below the objects root, else none.
std::string ResolveFolder(const std::string& value) {
    if (value.empty() || DirectoryExists(value)) return value;
    // Leading delimiters are removed so that the text counts as relative and can be joined to the
    // objects root. This is the counterpart of the relative paths WriteToIni stores in
    // "Directory".
    const std::string below = ExpandObjektstammPath(RemoveLeadingPathDelimiters(value));
    // A folder found in neither place yields an empty text, so the field ends up empty and does
    // not keep a path that does not exist.
    return DirectoryExists(below) ? below : std::string();
}

std::string ObjektstammDirectory() { return SystemInfo()->MachineConfig()->ObjektstammDirectory; }

void ReadStepArray(TCustomIniFile& ini, TUnreadValues& unread, const char* key, TIntArray10& values) {
    // All ten steps travel in one text. If that text is refused, the array stays as a whole, so
    // old and new steps are never mixed.
    ReadOrKeep(ini, unread, kOption, key, values, StrToIntArray, IntArrayToStr);
}

void ReadFlagArray(TCustomIniFile& ini, TUnreadValues& unread, const char* key, TBoolArray10& values) {
    ReadOrKeep(ini, unread, kOption, key, values, StrToBoolArray, BoolArrayToStr);
}

}  // namespace

// --- Reading ---------------------------------------------------------------------------------------

void TProjectData::ReadFromStream(TStream& stream) {
    // The section header decides the format, not the file name. A stream without it is taken for
    // the old binary record, and none of the INI steps below run for it.
    if (!StreamContainsText(std::string("[") + kObjectDataGlobalsSection + "]", stream)) {
        ReadOldObjekt(stream);
        return;
    }
    // Created without a file name, as the content comes from the stream and not from a file opened
    // here.
    TVxMemIniFile ini("");
    ini.SetStrings(IniTextLines(ReadWholeStream(stream)));
    // Gives the in-memory INI the name of the file behind the stream. For a stream of another kind
    // the cast yields null and the name stays empty.
    if (const TVxFileStream* file = dynamic_cast<const TVxFileStream*>(&stream)) ini.Rename(file->FileName(), false);
    ReadFromIni(ini);
}

// Makes the same choice of format as ReadFromStream, but a binary stream goes to the reader of the
// second old record. INI text ends in the same ReadFromIni, so it fills the same fields.
void TProjectData::ReadFromExtStream(TStream& stream) {
    if (!StreamContainsText(std::string("[") + kObjectDataGlobalsSection + "]", stream)) {
        ReadOldObjektEx(stream);
        return;
    }
    TVxMemIniFile ini("");
    ini.SetStrings(IniTextLines(ReadWholeStream(stream)));
    ReadFromIni(ini);
}

bool TProjectData::IniHoldsOwnValues(TVxCustomMemIniFile& ini) { return ini.SectionExists(kOption); }

// Needs the creating version, so SetVersions must have run before. From version 3200.0 on, the
// stored value alone counts. For an older project the system setting can also switch it on: with
// false stored and true in the system configuration the result is true.
void TProjectData::ReadREBZeilenRunden(TCustomIniFile& ini) {
    const bool stored = ini.ReadBool(kOption, "REBZeilenRunden", false);
    REBZeilenRunden = REBConformRounding() ? stored : (SystemInfo()->SystemConfig()->REBZeilenRunden || stored);
}

void TProjectData::ReadDataTransfers(TCustomIniFile* ini) {
    // Without an INI or without the section the history in memory stays. A section that exists but
    // is empty does clear it.
    if (!ini || !ini->SectionExists(kDataTransfers)) return;
    FDataTransfers.clear();
    ini->ReadSectionValues(kDataTransfers, FDataTransfers);
}

// Fills the record from the file on top of the values it holds. The order matters in three places:
// the versions come before the steps that ask for the project's age, "BGFex" and "BRIex" come
// after "BGF" and "BRI" to override them, and the rounding types are corrected only after they
// have been read. Values are stored directly where a setter would mark the record modified or
// notify someone.
void TProjectData::ReadFromIni(TVxCustomMemIniFile& ini) {
    TCustomIniFile& f = ini;
    // 1. Versions first, so that the later steps see the file's creating version.
    SetVersions(f.ReadString(kCommon, "CreateProgramVersion", ""), f.ReadString(kCommon, "LastProgramVersion", ""));
    try {
        FGuid = TGuidEx::FromString(f.ReadString(kCommon, "GUID", ""));
    } catch (const EConvertError&) {
        // A damaged GUID must not cost the rest of the settings.
        FGuid = TGuidEx::EmptyGuid();
    }
    // Goes through the setter to get the blanks trimmed; the other texts of this group are taken
    // as they stand.
    SetIdentifier(f.ReadString(kCommon, "Object", FIdentifier));
    Description = f.ReadString(kCommon, "ObjectDescription", Description);
    Auftraggeber = f.ReadString(kCommon, "Builder", Auftraggeber);

    // 2.
    Brutto = f.ReadBool(kOption, "gross", Brutto);
    AktuelleKostenAusLVs = ReadFloatValue(f, FUnread, kValues, "CurrentCostsFromSpec", AktuelleKostenAusLVs);
    BGF = ReadFloatValue(f, FUnread, kLocation, "BGF", BGF);
    BRI = ReadFloatValue(f, FUnread, kLocation, "BRI", BRI);
    KurzerProjectAbsender = f.ReadString(kOption, "ShortObjectSender", KurzerProjectAbsender);

    // 3. The older Boolean decides only when the format is not stored.
    const bool gaeb90 = f.ReadBool(kOption, "GAEBcompliant", false);
    // With no "GaebCompliantType" the result is gfUnknown, and the older key decides: true gives
    // gf90, false or missing gives gfXML320. WriteToIni erases "Option" and writes only the newer
    // key, so the older one disappears with the first save.
    GAEBKonform = static_cast<TGAEBFormat>(ReadByte(f, kOption, "GaebCompliantType", gfUnknown));
    if (GAEBKonform == gfUnknown) GAEBKonform = gaeb90 ? gf90 : gfXML320;

    // 4.
    OeNormKonform = f.ReadBool(kOption, "OeNormComliant", OeNormKonform);
    MultiUserAccess =
        IsSolmaBrowserModul() || IsFeldoranModul() ? false : f.ReadBool(kOption, "LockControl", MultiUserAccess);

    // 5.
    Version = ReadByte(f, kCommon, "Version", Version);
    const std::string pjTyp = f.ReadString(kCommon, "PjTyp", std::string(1, PjTyp));
    // Only the first character counts. An empty text has none, so the held type stays.
    if (!pjTyp.empty()) PjTyp = pjTyp[0];
    bUseAliasList = f.ReadBool(kOption, "UseAliasList", bUseAliasList);
    UseLongKT = ReadByte(f, kOption, "UseLongKT", UseLongKT);
    // Bypasses SetCadProgID, which would reset CadInterface and CadVersion, the two values the
    // next lines fall back on. Here a missing key does not keep the held id: it gives the module's
    // own program or an empty text.
    FCadProgID = f.ReadString(kOption, "CadProgID", IsSolmaBrowserModul() ? kSolmaCadProgID : "");
    // Two cases differ here: a missing key means ciNone, while a name that matches no enumerator
    // leaves the held value. The line for CadVersion works the same way with cvNone.
    CadInterface = EnumFromName(f.ReadString(kOption, "CadInterface", "ciNone"), CadInterface);
    CadVersion = EnumFromName(f.ReadString(kOption, "CadVersion", "cvNone"), CadVersion);
    // A missing key empties the region, so the value SetDefaults took from the user configuration
    // does not show through for a file without it.
    CurrencyPriceRegion = f.ReadString(kOption, "CurrencyPriceRegion", "");
    REBVersion = f.ReadInteger(kOption, "REBVersion", REBVersion);
    REBAutoIstGleich = f.ReadBool(kOption, "REBAutoIstGleich", true);
    ReadREBZeilenRunden(f);
    GBBVersion = ReadByte(f, kOption, "GBBVersion", GBBVersion);
    Ausgelagert = f.ReadBool(kOption, "SwapedOut", Ausgelagert);
    ReadOnly = f.ReadBool(kOption, "ReadOnly", ReadOnly);
    Baukostenindex = ReadFloatValue(f, FUnread, kValues, "BuildingCostsIndex", Baukostenindex);
    Waehrung = f.ReadString(kCurrency, "Currency", Waehrung);
    Mwst = ReadFloatValue(f, FUnread, kValues, "Tax", Mwst);
    Runden = f.ReadBool(kOption, "Round", Runden);
    REBAdressenDrucken = f.ReadBool(kOption, "REBAdressPrint", REBAdressenDrucken);
    WBbezeichnungDrucken = f.ReadBool(kOption, "WBDescriptionPrint", WBbezeichnungDrucken);
    RundenWaehrung = f.ReadBool(kOption, "RoundCurrency", RundenWaehrung);
    ID = f.ReadInteger(kOption, "PrjID", ID);
    ProjectDruckLogo = f.ReadInteger(kValues, "ProjectDruckLogo", ProjectDruckLogo);
    // A missing key means true, whatever the system configuration put into the field before. The
    // direct store does not call WinkelEinheitChanged.
    FREBAltgrad = f.ReadBool(kOption, "REBAltgrad", true);
    EditLookUpSettings.CadSystemExtension = LowByteOfInt(f.ReadInteger(kOption, "CADSystemExtension", 0));
    UseAufmassMgr = f.ReadBool(kOption, "UseAufmassMgr", UseAufmassMgr);
    ReadFlags(f, kPrintOptionPB, kPbKeys, PrintOptionPB);
    ReadFlags(f, kPrintOptionKE, kKeKeys, PrintOptionKE);
    ReadFlags(f, kPrintOptionAV, kAvKeys, PrintOptionAV);
    WaehrungsGenauigkeit = ReadByte(f, kCurrency, "CurrencyPrecision", WaehrungsGenauigkeit);
    Lage.Grundbuch = f.ReadString(kLocation, "LandRegister", Lage.Grundbuch);
    Lage.Band = f.ReadInteger(kLocation, "LandBand", Lage.Band);
    Lage.Blatt = f.ReadInteger(kLocation, "LandPaper", Lage.Blatt);
    Lage.LNr = f.ReadInteger(kLocation, "LandLNr", Lage.LNr);
    Lage.Flur = f.ReadInteger(kLocation, "LandLea", Lage.Flur);
    Lage.FlurStueck = f.ReadString(kLocation, "LandOpenFields", Lage.FlurStueck);
    Lage.Bezeichnung = f.ReadString(kLocation, "LandDescription", Lage.Bezeichnung);
    Lage.Flaeche = ReadFloatValue(f, FUnread, kLocation, "LandArea", Lage.Flaeche);
    LktFormat = f.ReadString(kOption, "LktFormat", LktFormat);
    BTFormat = f.ReadString(kOption, "BTFormat", BTFormat);
    OZFormat = f.ReadString(kOption, "OZFormat", OZFormat);
    useKatCode = f.ReadBool(kOption, "UseKatCode", useKatCode);
    goREB = f.ReadBool(kOption, "goREB", goREB);
    // Stored in the field without asking the system configuration. The getter RebMethodDescription
    // replaces qdmNONE at the first use.
    FRebMethodDescription =
        static_cast<TQtyDetermMethodDescription>(StrToRebMethod(f.ReadString(kOption, "RebMethodDescription", "")));
    PrjStatus = ReadByte(f, kOption, "PrjStatus", PrjStatus);
    Abteilung = f.ReadString(kOption, "Abteilung", Abteilung);
    Amt = f.ReadString(kOption, "Amt", Amt);
    PjArt = f.ReadString(kOption, "PjArt", PjArt);
    Land = f.ReadString(kOption, "PjLand", Land);
    Kategorie = f.ReadString(kOption, "Kategorie", Kategorie).substr(0, kKategorieLength);
    useKatOZ = f.ReadBool(kOption, "UseKatOZ", useKatOZ);
    AutoCalc = f.ReadBool(kOption, "AutoCalc", AutoCalc);

    // 6.
    StammProjektDirectory = ResolveFolder(f.ReadString(kDirectory, "StammProjectDir", StammProjektDirectory));
    KatalogDirectory = ResolveFolder(f.ReadString(kDirectory, "CatalogDir", KatalogDirectory));

    // 8.
    TolvyMengenRunden = f.ReadBool(kOption, "TolvyQuantitiesRound", TolvyMengenRunden);
    AdvancedCalculation = f.ReadBool(kOption, "Pernot", AdvancedCalculation);
    QuickCalc = f.ReadBool(kOption, "QuickCalc", QuickCalc);
    NurProjektVariable = f.ReadBool(kOption, "OnlyProjectVars", NurProjektVariable);
    AlleCadVariableEinsetzen = f.ReadBool(kOption, "InsertAllCadVars", AlleCadVariableEinsetzen);
    ReadStepArray(f, FUnread, "LktStepLengthGT", LktSchrittweiteGT);
    ReadStepArray(f, FUnread, "BTStepLengthGT", BTSchrittweiteGT);
    ReadStepArray(f, FUnread, "OZStepLengthGT", OZSchrittweiteGT);
    ReadStepArray(f, FUnread, "KatOZStepLengthGT", KatOZSchrittweiteGT);
    ReadFlagArray(f, FUnread, "LktAutoNumGT", LktAutoNumGT);
    ReadFlagArray(f, FUnread, "BTAutoNumGT", BTAutoNumGT);
    ReadFlagArray(f, FUnread, "OZAutoNumGT", OZAutoNumGT);
    ReadFlagArray(f, FUnread, "KatOZAutoNumGT", KatOZAutoNumGT);
    StrToStrArray(f.ReadString(kOption, "LktGTFormular", StrArrayToStr(LktGTFormular)), LktGTFormular);
    ReadFlagArray(f, FUnread, "LktGTFormularAuto", LktGTFormularAuto);
    Sprache = f.ReadInteger(kOption, "Language", Sprache);
    GBBDeckungsbeitragProz = ReadFloatValue(f, FUnread, kOption, "GBBDeckungsbeitragProz", GBBDeckungsbeitragProz);
    // Both rounding types are first taken as stored. The check of RoundingTypeAvailable further
    // down may replace them, so it has to stay behind these lines.
    FQtyRoundingType = static_cast<TRoundingType>(ReadByte(f, kOption, "QtyRoundingType", FQtyRoundingType));
    FCurrencyRoundingType =
        static_cast<TRoundingType>(ReadByte(f, kOption, "CurrencyRoundingType", FCurrencyRoundingType));
    IdWaehrung = static_cast<int16_t>(f.ReadInteger(kCurrency, "IdCurrency", IdWaehrung));
    Baustelle = f.ReadString(kCommon, "BuildingSite", Baustelle);
    Statiker = f.ReadString(kCommon, "StructuralEngineer", Statiker);
    Fachingenieur = f.ReadString(kCommon, "Engineer", Fachingenieur);
    SecondSprache = static_cast<int16_t>(f.ReadInteger(kOption, "SecondLanguage", SecondSprache));
    Phasenbezeichnung = f.ReadString(kCommon, "PhaseDescription", Phasenbezeichnung);
    PhaseDate = f.ReadInteger(kCommon, "PhaseDate", PhaseDate);
    PhaseTime = f.ReadInteger(kCommon, "PhaseTime", PhaseTime);
    for (const AmountKey& k : kAmountKeys)
        ReadOrKeep(f, FUnread, kValues, k.Key, this->*k.Amount, StrToWaeBetrag, WaeBetragToStr);
    // The newer key overrides the value read from "BGF" above, which now serves as its default.
    // With 100 under "BGF" and 120 under "BGFex" the result is 120; without "BGFex" it stays 100.
    // BRI follows the same pattern.
    BGF = ReadFloatValue(f, FUnread, kLocation, "BGFex", BGF);
    BRI = ReadFloatValue(f, FUnread, kLocation, "BRIex", BRI);

    // 9. Drawings in file order.
    TStrings keys;
    // Lists are replaced, not merged. Without the clear, a second load would append the same
    // drawings again. The key names are dropped, as only their order matters.
    Drawing.clear();
    f.ReadSection(kDrawing, keys);
    for (const std::string& key : keys) Drawing.push_back(f.ReadString(kDrawing, key, ""));

    // 10. Counters; an empty value leaves no line.
    FCounter.clear();
    // The key list is shared by three sections. It is emptied before each further use so that
    // names from "Drawing" cannot turn up as counters.
    keys.clear();
    f.ReadSection(kCounter, keys);
    for (const std::string& key : keys) SetValueOfName(FCounter, key, f.ReadString(kCounter, key, "0"));

    FDiscountDecimalPlaces = f.ReadInteger(kOption, "ProcentDecimalPlaces", 2);
    BoqRecalcAfterConvert = f.ReadBool(kOption, "BoqRecalcAfterConvert", false);
    LastDrawingFile = f.ReadString(kCommon, "LastDrawingFile", "");
    LastIFCImportFilename = f.ReadString(kCommon, "LastIFCImportFilename", LastIFCImportFilename);
    IsProjectCopy = f.ReadBool(kOption, "IsProjectCopy", false);
    DUVavLktImpRemoveDeletedQuantities =
        f.ReadBool(kOption, "DUVavLktImpRemoveDeletedQuantities", DUVavLktImpRemoveDeletedQuantities);
    DUVavLktImpDoNotExportDeletedQuantities =
        f.ReadBool(kOption, "DUVavLktImpDoNotExportDeletedQuantities", DUVavLktImpDoNotExportDeletedQuantities);
    // Overwrites the fields themselves, so StoredQtyRoundingType and StoredCurrencyRoundingType
    // also return rtTillV2015 from here on, and not only the checked getters.
    if (!RoundingTypeAvailable()) {
        FQtyRoundingType = rtTillV2015;
        FCurrencyRoundingType = rtTillV2015;
    }

    // 11.
    TCorvidLktImportParams& imp = DUVavLktImpParams;
    // Set at each load and not read from the file; there is no key for it.
    imp.LktAbgleich = true;
    for (const ImportFlagKey& k : kImportFlagKeys) imp.*k.Flag = f.ReadBool(kDuvavOptions, k.Key, imp.*k.Flag);
    imp.DUVavLktImpUseStructDef = static_cast<TUseStructDef>(
        ReadByte(f, kDuvavOptions, "DUVavLktImpUseStructDef", imp.DUVavLktImpUseStructDef));
    // A missing key gives "PI" even when the record held another text.
    imp.DUVavLktImpPI_String = f.ReadString(kDuvavOptions, "PI_String", "PI");
    CostEvalLktFilterCode = f.ReadString(kCostEval, "CostEvalLktFilterCode", CostEvalLktFilterCode);
    FormatPattern.clear();
    keys.clear();
    f.ReadSection(kFormatPattern, keys);
    // Only a section without keys brings in the default patterns. If it has keys but each value is
    // empty, the list stays empty. WriteToIni stores whatever is in the list, so after a save the
    // defaults come from the project's own file.
    if (keys.empty()) {
        LoadFormatPatterns(FormatPattern);
    } else {
        for (const std::string& key : keys) {
            const std::string value = f.ReadString(kFormatPattern, key, "");
            if (!value.empty()) FormatPattern.push_back(key + "=" + value);
        }
    }

    // 12.
    ReadDataTransfers(&f);
}

// --- Writing ---------------------------------------------------------------------------------------

void TProjectData::WriteIdentity(TVxCustomMemIniFile& ini) {
    // The two flags record how the identity question went. guidWritten protects the GUID key from
    // being deleted further down, and keepStoredIdentity leaves the number and description in the
    // file as they are.
    bool guidWritten = false;
    bool keepStoredIdentity = false;
    if (ProjectWriteFlags & kProjectWriteCheckIdentity) {
        // The request for a check is used up here, so the next save does not compare again unless
        // the flag is set anew.
        ProjectWriteFlags = static_cast<uint16_t>(ProjectWriteFlags & ~kProjectWriteCheckIdentity);
        // Trimming and upper case on both sides keep blanks at the ends and letter case from
        // counting as a difference: "Haus A " and "HAUS A" are the same number.
        const std::string d1 = UpperCaseAnsi(Trim(ini.ReadString(kCommon, "Object", "")));
        const std::string d2 = UpperCaseAnsi(Trim(ini.ReadString(kCommon, "ObjectDescription", "")));
        const std::string r1 = UpperCaseAnsi(Trim(FIdentifier));
        const std::string r2 = UpperCaseAnsi(Trim(Description));
        bool overwrite = true;
        // An empty stored number or description raises no question, so a new file is filled
        // without asking. One differing value is enough otherwise. ShowWarning is switched off
        // before the dialog, which keeps later saves from asking while it stays off.
        if (ShowWarning && ((!d1.empty() && d1 != r1) || (!d2.empty() && d2 != r2))) {
            ShowWarning = false;
            // In this module no dialog appears, overwrite keeps its initial true, and the record's
            // values replace the stored ones.
            if (ProgramKind != kModulCalbry) {
                const std::string question = Format(
                    kProjectIdentityQuestion, {AnsiToUtf8(d1), AnsiToUtf8(d2), AnsiToUtf8(r1), AnsiToUtf8(r2)});
                // Any answer other than yes, including a closed dialog, counts as a no.
                overwrite = ModulMessageDlg(question, 0, "F") == mrYes;
            }
        }
        if (overwrite) {
            ini.WriteString(kCommon, "GUID", TGuidEx::ToString(FGuid));
            guidWritten = true;
        } else {
            keepStoredIdentity = true;
        }
    }
    ini.WriteString(kCommon, "CreateProgramVersion", FCreateProgramVersion);
    // Each save stamps the running version as the last one, in the record as well as in the file.
    // The creating version is written back unchanged, because the age rules depend on it.
    FVersionLastChanged = TNimVersion::Create();
    FLastProgramVersion = FVersionLastChanged.ToString();
    ini.WriteString(kCommon, "LastProgramVersion", FLastProgramVersion);
    // An empty GUID removes the key, since a leftover text would give the project a GUID the
    // record does not have. The exception is a text just written in the branch above.
    if (!TGuidEx::IsEmptyGuid(FGuid))
        ini.WriteString(kCommon, "GUID", TGuidEx::ToString(FGuid));
    else if (!guidWritten)
        ini.DeleteKey(kCommon, "GUID");
    if (!keepStoredIdentity) {
        ini.WriteString(kCommon, "Object", Trim(FIdentifier));
        // "Common" is not erased as a whole, so an emptied description needs its key deleted;
        // otherwise the old text would return at the next load. "Builder" is handled the same way
        // for the same reason.
        if (!Description.empty())
            ini.WriteString(kCommon, "ObjectDescription", Description);
        else
            ini.DeleteKey(kCommon, "ObjectDescription");
    }
    if (!Auftraggeber.empty())
        ini.WriteString(kCommon, "Builder", Auftraggeber);
    else
        ini.DeleteKey(kCommon, "Builder");
}

// Replaces the record's sections in the INI held in memory. Since "Option", "Values", "Currency",
// "Location" and "DUVavOptions" are emptied at the start, leaving out a key there is the same as
// deleting it, which several conditional writes below make use of. The section "Counter" is
// neither erased nor written here; counters go through SaveCounterToIni.
void TProjectData::WriteToIni(TVxCustomMemIniFile& ini) {
    try {
        TCustomIniFile& f = ini;
        // 1. The sections the record owns whole. Of "Common" only its own keys are replaced: the
        // project text data keeps its keys there.
        for (const char* section : {kOption, kValues, kCurrency, kLocation, kDuvavOptions}) EraseSectionAll(f, section);

        // 2. and 3.
        WriteIdentity(ini);

        // 4.
        f.WriteBool(kOption, "gross", Brutto);
        WriteFloatValue(f, kValues, "CurrentCostsFromSpec", AktuelleKostenAusLVs);
        WriteFloatValue(f, kLocation, "BGF", BGF);
        WriteFloatValue(f, kLocation, "BRI", BRI);
        if (!KurzerProjectAbsender.empty()) f.WriteString(kOption, "ShortObjectSender", KurzerProjectAbsender);
        f.WriteInteger(kOption, "GaebCompliantType", GAEBKonform);
        f.WriteBool(kOption, "OeNormComliant", OeNormKonform);
        f.WriteBool(kOption, "LockControl", MultiUserAccess);
        f.WriteInteger(kCommon, "Version", Version);
        f.WriteString(kCommon, "PjTyp", std::string(1, PjTyp));
        f.WriteBool(kOption, "UseAliasList", bUseAliasList);
        f.WriteInteger(kOption, "UseLongKT", UseLongKT);
        // Not writing an empty id lets the reader apply its own default, which in the SolmaBrowser
        // module is a program id and not an empty text.
        if (!FCadProgID.empty()) f.WriteString(kOption, "CadProgID", FCadProgID);
        // Interface and version are written as a pair or not at all. Without them the reader takes
        // ciNone and cvNone. Names are stored instead of numbers, and EnumFromName looks them up
        // again.
        if (CadInterface != ciNone && CadInterface != ciIntern) {
            f.WriteString(kOption, "CadInterface", std::string(EnumName(CadInterface)));
            f.WriteString(kOption, "CadVersion", std::string(EnumName(CadVersion)));
        }
        f.WriteInteger(kOption, "REBVersion", REBVersion);
        // Written only when set, as a missing key reads as false. Projects for which
        // REBConformRounding holds get no key.
        if (REBZeilenRunden && !REBConformRounding()) f.WriteBool(kOption, "REBZeilenRunden", true);
        f.WriteBool(kOption, "UseAufmassMgr", UseAufmassMgr);
        f.WriteBool(kOption, "REBAutoIstGleich", REBAutoIstGleich);
        f.WriteBool(kOption, "REBAltgrad", FREBAltgrad);
        f.WriteBool(kOption, "REBAdressPrint", REBAdressenDrucken);
        // The getter has a side effect: a record that still holds qdmNONE takes over the system's
        // method here, so the file records the method in force at the time of the save.
        const TQtyDetermMethodDescription method = RebMethodDescription();
        f.WriteString(kOption, "RebMethodDescription", method < kRebMethodTexts.size() ? kRebMethodTexts[method] : "");
        f.WriteBool(kOption, "goREB", goREB);
        f.WriteInteger(kOption, "GBBVersion", GBBVersion);
        f.WriteBool(kOption, "SwapedOut", Ausgelagert);
        f.WriteBool(kOption, "ReadOnly", ReadOnly);
        WriteFloatValue(f, kValues, "BuildingCostsIndex", Baukostenindex);
        f.WriteString(kCurrency, "Currency", Waehrung);
        WriteFloatValue(f, kValues, "Tax", Mwst);
        f.WriteBool(kOption, "Round", Runden);
        f.WriteBool(kOption, "WBDescriptionPrint", WBbezeichnungDrucken);
        f.WriteBool(kOption, "RoundCurrency", RundenWaehrung);
        f.WriteInteger(kOption, "PrjID", ID);
        f.WriteInteger(kValues, "ProjectDruckLogo", ProjectDruckLogo);
        f.WriteInteger(kOption, "CADSystemExtension", EditLookUpSettings.CadSystemExtension);
        EraseSectionAll(f, kPrintOptionAG);
        // The three print sections are missing from the list erased at the top because WriteFlags
        // empties each one itself.
        WriteFlags(f, kPrintOptionPB, kPbKeys, PrintOptionPB);
        WriteFlags(f, kPrintOptionKE, kKeKeys, PrintOptionKE);
        WriteFlags(f, kPrintOptionAV, kAvKeys, PrintOptionAV);
        f.WriteInteger(kCurrency, "CurrencyPrecision", WaehrungsGenauigkeit);
        f.WriteInteger(kCurrency, "IdCurrency", IdWaehrung);
        f.WriteString(kLocation, "LandRegister", Lage.Grundbuch);
        f.WriteInteger(kLocation, "LandBand", Lage.Band);
        f.WriteInteger(kLocation, "LandPaper", Lage.Blatt);
        f.WriteInteger(kLocation, "LandLNr", Lage.LNr);
        f.WriteInteger(kLocation, "LandLea", Lage.Flur);
        f.WriteString(kLocation, "LandOpenFields", Lage.FlurStueck);
        f.WriteString(kLocation, "LandDescription", Lage.Bezeichnung);
        WriteFloatValue(f, kLocation, "LandArea", Lage.Flaeche);
        // The same two values as under "BGF" and "BRI". Both pairs have to be written, since the
        // reader lets the "ex" keys win and a stale one would hide the new value.
        WriteFloatValue(f, kLocation, "BGFex", BGF);
        WriteFloatValue(f, kLocation, "BRIex", BRI);
        f.WriteString(kOption, "LktFormat", LktFormat);
        f.WriteString(kOption, "BTFormat", BTFormat);
        f.WriteString(kOption, "OZFormat", OZFormat);
        f.WriteBool(kOption, "UseKatCode", useKatCode);
        f.WriteBool(kOption, "UseKatOZ", useKatOZ);
        f.WriteBool(kOption, "AutoCalc", AutoCalc);
        f.WriteBool(kOption, "TolvyQuantitiesRound", TolvyMengenRunden);
        // Only a true value is written. The old key went with the erased section, so switching the
        // option off leaves nothing behind, and a freshly initialised record reads it as false.
        if (AdvancedCalculation) f.WriteBool(kOption, "Pernot", true);
        if (QuickCalc) f.WriteBool(kOption, "QuickCalc", true);
        f.WriteBool(kOption, "OnlyProjectVars", NurProjektVariable);
        f.WriteBool(kOption, "InsertAllCadVars", AlleCadVariableEinsetzen);
        f.WriteString(kOption, "LktStepLengthGT", IntArrayToStr(LktSchrittweiteGT));
        f.WriteString(kOption, "BTStepLengthGT", IntArrayToStr(BTSchrittweiteGT));
        f.WriteString(kOption, "OZStepLengthGT", IntArrayToStr(OZSchrittweiteGT));
        f.WriteString(kOption, "KatOZStepLengthGT", IntArrayToStr(KatOZSchrittweiteGT));
        f.WriteString(kOption, "LktAutoNumGT", BoolArrayToStr(LktAutoNumGT));
        f.WriteString(kOption, "BTAutoNumGT", BoolArrayToStr(BTAutoNumGT));
        f.WriteString(kOption, "OZAutoNumGT", BoolArrayToStr(OZAutoNumGT));
        f.WriteString(kOption, "KatOZAutoNumGT", BoolArrayToStr(KatOZAutoNumGT));
        f.WriteString(kOption, "LktGTFormular", StrArrayToStr(LktGTFormular));
        f.WriteString(kOption, "LktGTFormularAuto", BoolArrayToStr(LktGTFormularAuto));
        f.WriteString(kOption, "CurrencyPriceRegion", CurrencyPriceRegion);
        f.WriteString(kOption, "Abteilung", Abteilung);
        f.WriteInteger(kOption, "PrjStatus", PrjStatus);
        f.WriteString(kOption, "Amt", Amt);
        f.WriteString(kOption, "PjArt", PjArt);
        f.WriteString(kOption, "PjLand", Land);
        f.WriteString(kOption, "Kategorie", Kategorie.substr(0, kKategorieLength));
        f.WriteInteger(kOption, "Language", Sprache);
        WriteFloatValue(f, kOption, "GBBDeckungsbeitragProz", GBBDeckungsbeitragProz);
        f.WriteInteger(kOption, "SecondLanguage", SecondSprache);
        f.WriteInteger(kOption, "QtyRoundingType", FQtyRoundingType);
        f.WriteInteger(kOption, "CurrencyRoundingType", FCurrencyRoundingType);
        f.WriteBool(kOption, "DUVavLktImpRemoveDeletedQuantities", DUVavLktImpRemoveDeletedQuantities);
        f.WriteBool(kOption, "DUVavLktImpDoNotExportDeletedQuantities", DUVavLktImpDoNotExportDeletedQuantities);
        f.WriteString(kCommon, "BuildingSite", Baustelle);
        f.WriteString(kCommon, "StructuralEngineer", Statiker);
        f.WriteString(kCommon, "Engineer", Fachingenieur);
        f.WriteString(kCommon, "PhaseDescription", Phasenbezeichnung);
        f.WriteInteger(kCommon, "PhaseDate", PhaseDate);
        f.WriteInteger(kCommon, "PhaseTime", PhaseTime);
        for (const AmountKey& k : kAmountKeys) f.WriteString(kValues, k.Key, WaeBetragToStr(this->*k.Amount));
        EraseSectionAll(f, kDirectory);
        const std::string root = ObjektstammDirectory();
        // Stored relative to the objects root, so that ResolveFolder can find the folder below the
        // root configured on the machine that reads the file.
        f.WriteString(kDirectory, "StammProjectDir", MakeRelativeToBase(root, StammProjektDirectory));
        f.WriteString(kDirectory, "CatalogDir", MakeRelativeToBase(root, KatalogDirectory));
        EraseSectionAll(f, kDrawing);
        // Numbers the drawings from 1, so two of them get the keys "1" and "2"; the transfer
        // history counts from 0. The section was erased before, otherwise the keys of a longer
        // earlier list would stay.
        for (size_t i = 0; i < Drawing.size(); ++i) f.WriteString(kDrawing, IntToStr(int64_t(i) + 1), Drawing[i]);
        f.WriteInteger(kOption, "ProcentDecimalPlaces", FDiscountDecimalPlaces);
        f.WriteBool(kOption, "BoqRecalcAfterConvert", BoqRecalcAfterConvert);
        f.WriteString(kCommon, "LastDrawingFile", LastDrawingFile);
        f.WriteString(kCommon, "LastIFCImportFilename", LastIFCImportFilename);
        f.WriteBool(kOption, "IsProjectCopy", IsProjectCopy);
        for (const ImportFlagKey& k : kImportFlagKeys) f.WriteBool(kDuvavOptions, k.Key, DUVavLktImpParams.*k.Flag);
        f.WriteInteger(kDuvavOptions, "DUVavLktImpUseStructDef", DUVavLktImpParams.DUVavLktImpUseStructDef);
        f.WriteString(kDuvavOptions, "PI_String", DUVavLktImpParams.DUVavLktImpPI_String);
        f.WriteString(kCostEval, "CostEvalLktFilterCode", CostEvalLktFilterCode);
        // A pattern removed from the list would otherwise remain in the file and come back at the
        // next load.
        EraseSectionAll(f, kFormatPattern);
        for (const std::string& line : FormatPattern)
            f.WriteString(kFormatPattern, std::string(NameOfLine(line)), std::string(ValueOfLine(line)));

        // 5.
        TStrings retired;
        // The values in this section are names of other sections. They must be collected before
        // the section itself is erased, or those sections could no longer be found.
        f.ReadSectionValues(kLtxFormValue, retired);
        // A line such as "1=Form_A" leads to the section "Form_A" being erased; the name on the
        // left plays no part.
        for (const std::string& line : retired) EraseSectionAll(f, std::string(ValueOfLine(line)));
        EraseSectionAll(f, kLtxFormValue);

        // 6.
        WriteDataTransfers(&f);
        // Has to come last: the sections are erased and rewritten above, which would remove or
        // overwrite a text put back any earlier.
        FUnread.WriteBack(f);
    } catch (const std::exception& e) {
        // The save stops here and writes nothing: the sections erased above would be lost.
        ModulMessageDlg(cLoadStr(kProjectWriteErrorTextId) + e.what() + "\r\n" + ini.FileName(), 0, "E");
        // Rethrown after the message so that the caller learns of the failure. The INI in memory
        // is only partly rewritten at this point and must not reach the disk.
        throw;
    }
}

void TProjectData::WriteDataTransfers(TCustomIniFile* ini) {
    // Does nothing without an INI, as ReadDataTransfers does.
    if (!ini) return;
    // Erased first: keys beyond a shorter history would come back at the next load.
    EraseSectionAll(*ini, kDataTransfers);
    for (size_t i = 0; i < FDataTransfers.size(); ++i) {
        const std::string name = IntToStr(static_cast<int64_t>(i));
        // The value is looked up by its number and not by its position, so the order of the lines
        // is free. The numbers must run from 0 to the size minus one; a line outside that range is
        // not written.
        ini->WriteString(kDataTransfers, name, ValueOfName(FDataTransfers, name));
    }
}

// --- Counters ----------------------------------------------------------------------------------------

void TProjectData::SaveCounterToIni(TCustomIniFile& ini) {
    for (const std::string& line : FCounter) {
        const std::string_view name = NameOfLine(line);
        // Skips lines that are not "name=value". They have no key to store under.
        if (name.empty() || line.find('=') == std::string::npos) continue;
        const std::string key(name), value(ValueOfLine(line));
        // Another process may have drawn numbers since this record read the file: a lower value
        // would hand them out again.
        int32_t own = 0, stored = 0;
        // Skips the write only when both texts are numbers and the file is ahead: with 41 here and
        // 57 in the file, 57 stays, while 60 here replaces it. If the key is missing, the empty
        // text does not convert and the counter is written.
        if (TryStrToInt(value, own) && TryStrToInt(ini.ReadString(kCounter, key, ""), stored) && own < stored)
            continue;
        ini.WriteString(kCounter, key, value);
    }
}

void TProjectData::SaveCounters() {
    std::string error;
    // The comparison runs inside the callback, on the INI that ChangeIniFile passes in, and not on
    // values read earlier. FCounter is not changed by it, so a counter that is higher in the file
    // stays lower in memory until the next load.
    ChangeIniFile([this](TVxCustomMemIniFile& ini) { SaveCounterToIni(ini); }, error);
    // A failure reported through the error text is recorded as the record's last error and not
    // thrown, so a caller has to look there to notice that the counters were not saved.
    if (!error.empty()) SetLastErrorString(error);
}
