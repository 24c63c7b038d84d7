#pragma once
// The settings record of one project, kept in the project folder's "ObjectData.Ini" (sections and
// keys in c_ProjectDataIni.cpp; the older binary files OBJEKT.DAT and OBJEKTEX.DAT it is converted
// from in c_ProjectDataOld.cpp). Plain values are public fields; values whose setters do more than
// store, and derived values, go through accessors.

#include "config/c_ObjectData.h"
#include "config/c_SysConfig.h"
#include "foundation/NimVersion.h"
#include "platform/guid.h"

#include <cstdint>
#include <functional>
#include <string>

inline constexpr const char* kOldProjectFileName = "OBJEKT.DAT";
// ID of a record that has no row in the project table.
inline constexpr int32_t kProjectNoId = 2147483647;
// Default currency id of a project and its amounts: the base currency.
inline constexpr int16_t kProjectDefaultIdWaehrung = 32766;
// Host text of the message shown when writing the settings failed part-way.
inline constexpr int kProjectWriteErrorTextId = 62044;
// The identity question before a save overwrites a stored number or description.
inline constexpr const char* kProjectIdentityQuestion =
    "Sollen die aktuelle Projekt-Daten:\r\n  Nummer     : %s\r\n  Bezeichnung: %s\r\nmit folgenden Werten:\r\n"
    "  Nummer     : %s\r\n  Bezeichnung: %s\r\n\xC3\xBC"
    "berschrieben werden?";
// t_Modul ordinal of the module whose projects have no REB quantity determination.
inline constexpr uint8_t kModulCalbry = 3;

using TWinkelEinheitChanged = std::function<void(bool altgrad)>;

class TProjectData : public TBaseObjectData {
public:
    explicit TProjectData(bool readOnly);

    std::string GetReadFileName() override { return Path() + kOldProjectFileName; }

    // Values of another record (not its file state, drawing file, filter code, format patterns or
    // change procedure).
    void Assign(const TProjectData& other);
    // The defaults again; the lists Drawing, Counters, FormatPattern and DataTransfers stay.
    void Reset() { SetDefaults(); }
    // Records that this project's data came from `source`: its history and one line for it.
    void LogDataTransfer(const TProjectData& source);

    // --- Values with behaviour -------------------------------------------------------------------
    const std::string& Identifier() const { return FIdentifier; }
    void SetIdentifier(const std::string& value);  // stored trimmed
    const std::string& CadProgID() const { return FCadProgID; }
    // Another program id resets CadInterface and CadVersion to none.
    void SetCadProgID(const std::string& value);
    const TGUID& GUID() const { return FGuid; }
    // A different GUID marks the record modified (the only setter that does).
    void SetGUID(const TGUID& value);
    bool GAEB90konform() const { return GAEBKonform == gf90; }
    void SetGAEB90konform(bool value) {
        if (value) GAEBKonform = gf90;
    }
    bool REBAltgrad() const { return FREBAltgrad; }
    // A change is told to WinkelEinheitChanged.
    void SetREBAltgrad(bool value);
    int32_t ProcentDecimalPlaces() const { return FDiscountDecimalPlaces; }
    void SetProcentDecimalPlaces(int32_t value) { FDiscountDecimalPlaces = value; }
    // rtTillV2015 unless RoundingTypeAvailable.
    TRoundingType QtyRoundingType() const;
    TRoundingType CurrencyRoundingType() const;
    void SetQtyRoundingType(TRoundingType value) { FQtyRoundingType = value; }
    void SetCurrencyRoundingType(TRoundingType value) { FCurrencyRoundingType = value; }
    TRoundingType StoredQtyRoundingType() const { return FQtyRoundingType; }
    TRoundingType StoredCurrencyRoundingType() const { return FCurrencyRoundingType; }
    // qdmNONE is replaced by the system configuration's method first.
    TQtyDetermMethodDescription RebMethodDescription();
    void SetRebMethodDescription(TQtyDetermMethodDescription value) { FRebMethodDescription = value; }

    const TNimVersion& VersionCreated() const { return FVersionCreated; }
    const TNimVersion& VersionLastChanged() const { return FVersionLastChanged; }
    const std::string& CreateProgramVersion() const { return FCreateProgramVersion; }
    const std::string& LastProgramVersion() const { return FLastProgramVersion; }
    void SetLastProgramVersion(const std::string& value) { FLastProgramVersion = value; }

    bool Initialized() const { return true; }
    // Created by version 3200.0 or later.
    bool REBConformRounding() const { return FVersionCreated.Check(3200, 0); }
    // The version in brackets of CreateProgramVersion ("edition [3300.03.2025.723]") is above 2012.
    bool CADElementQtyAsTM() const;
    // Created by version 2016 or later, or the current user is an administrator.
    bool RoundingTypeAvailable() const;

    // Counters by one-character name: "name=value" lines.
    const TStrings& Counters() const { return FCounter; }
    int32_t Counter(char index) const;
    void SetCounter(char index, int32_t value);
    // Writes every counter line into "Counter" of the file under its lock; keys of other counters
    // stay, and a counter the file holds higher (drawn meanwhile by another process) keeps the
    // file's value.
    void SaveCounters();
    void SaveCounterToIni(TCustomIniFile& ini);

    // The history of data transfers: "0=...", "1=...".
    const TStrings& DataTransfers() const { return FDataTransfers; }
    TStrings& MutableDataTransfers() { return FDataTransfers; }

    // Parsed number masks, cached while the format text stays.
    TOZMaskRec BTMaskRec() { return CachedMask(FBTMaskRec, BTFormat); }
    TOZMaskRec LktMaskRec() { return CachedMask(FLktMaskRec, LktFormat); }
    TOZMaskRec OZMaskRec() { return CachedMask(FOZMaskRec, OZFormat); }

    // Pieces of the reader and writer (c_ProjectDataIni.cpp).
    void ReadREBZeilenRunden(TCustomIniFile& ini);
    void ReadDataTransfers(TCustomIniFile* ini);
    void WriteDataTransfers(TCustomIniFile* ini);

    // --- Plain values ----------------------------------------------------------------------------
    std::string Description;  // "Bezeichnung"
    std::string Auftraggeber;
    bool Brutto = false;
    double AktuelleKostenAusLVs = 0;
    double BGF = 0;
    double BRI = 0;
    char PjTyp = 'P';
    bool bUseAliasList = false;
    uint8_t UseLongKT = 0;  // 0, 1 or 2
    TCADInterface CadInterface = ciNone;
    int32_t REBVersion = 3;
    bool Ausgelagert = false;
    bool ReadOnly = false;  // the project's setting, not the object's construction flag
    TCadVersion CadVersion = cvNewer;
    bool REBAutoIstGleich = true;
    bool REBZeilenRunden = false;
    uint8_t GBBVersion = 0;
    std::string KurzerProjectAbsender;
    bool RundenWaehrung = true;
    bool Runden = true;
    bool REBAdressenDrucken = false;
    bool WBbezeichnungDrucken = false;
    TGAEBFormat GAEBKonform = gfXML320;
    double Mwst = 19;
    double Baukostenindex = 100;
    uint8_t Version = 182;
    bool OeNormKonform = false;
    bool MultiUserAccess = false;
    std::string Waehrung = "EUR";
    int32_t ID = kProjectNoId;
    int32_t ProjectDruckLogo = 0;
    TPrintOptionPB PrintOptionPB;
    TPrintOptionKE PrintOptionKE;
    TPrintOptionAV PrintOptionAV;
    uint8_t WaehrungsGenauigkeit = 2;
    TLage Lage;
    std::string LktFormat, BTFormat, OZFormat;
    bool goREB = true;
    bool useKatCode = false;
    bool useKatOZ = false;
    bool AutoCalc = true;
    std::string StammProjektDirectory, KatalogDirectory;
    bool TolvyMengenRunden = false;
    bool AlleCadVariableEinsetzen = false;
    bool NurProjektVariable = false;
    bool AdvancedCalculation = false;
    TIntArray10 LktSchrittweiteGT{}, BTSchrittweiteGT{}, OZSchrittweiteGT{}, KatOZSchrittweiteGT{};
    TBoolArray10 LktAutoNumGT{}, BTAutoNumGT{}, OZAutoNumGT{}, KatOZAutoNumGT{};
    int32_t Sprache = 0;  // a telephone country code
    double GBBDeckungsbeitragProz = 0;
    int16_t IdWaehrung = kProjectDefaultIdWaehrung;
    std::string Baustelle;
    bool BoqRecalcAfterConvert = false;
    std::string Statiker, Fachingenieur;
    int16_t SecondSprache = 0;
    std::string Phasenbezeichnung;
    TWaeBetrag LktGesamt, BTGesamt, LVAktuell, LvBudget, LvSchaetzSum, LVVergabeSum, LVNachtragsSum,
        LVZahlungsSum, LVPrognose, LVGepruefteSum, LVAbgerechnet, LVAngebotsSum;
    TStringArray10 LktGTFormular;
    TBoolArray10 LktGTFormularAuto{};
    // The host's date and time integers (DateStrToInt, TimeStrToInt); stored as they are.
    int32_t PhaseDate = 0;
    int32_t PhaseTime = 0;
    bool QuickCalc = false;
    std::string LastDrawingFile;
    std::string LastIFCImportFilename;
    TStrings Drawing;
    bool IsProjectCopy = false;
    TCorvidLktImportParams DUVavLktImpParams;
    std::string CostEvalLktFilterCode;
    std::string CurrencyPriceRegion;
    TEditLookUpSettings EditLookUpSettings;
    TWinkelEinheitChanged WinkelEinheitChanged;
    bool DUVavLktImpRemoveDeletedQuantities = false;
    bool DUVavLktImpDoNotExportDeletedQuantities = false;
    TStrings FormatPattern;  // "name=value"
    bool UseAufmassMgr = false;
    uint8_t PrjStatus = 0;
    std::string Abteilung, Amt;
    std::string Kategorie;  // at most 3 characters
    std::string PjArt, Land;

protected:
    // The counter issue reads and writes the sections on the file it holds locked.
    friend class TProjectInfo;
    // An INI text when the stream holds "[Globals]", else the old record.
    void ReadFromStream(TStream& stream) override;
    void ReadFromExtStream(TStream& stream) override;
    void ReadFromIni(TVxCustomMemIniFile& ini) override;
    void WriteToIni(TVxCustomMemIniFile& ini) override;
    void SetDefaults() override;
    void AfterLoad() override;
    // Recovery of a conversion that left the old file's backup behind (c_ProjectDataOld.cpp).
    void BeforeLoad(const std::string& readFileName) override;
    // The record writes its section "Option" on every save.
    bool IniHoldsOwnValues(TVxCustomMemIniFile& ini) override;

    // The old binary records OBJEKT.DAT and OBJEKTEX.DAT (c_ProjectDataOld.cpp). Raising stops the
    // conversion: nothing is saved and the old files stay.
    void ReadOldObjekt(TStream& stream);
    void ReadOldObjektEx(TStream& stream);

private:
    static TOZMaskRec CachedMask(TOZMaskRec& cache, const std::string& format);
    void ReadFromIniValues(TVxCustomMemIniFile& ini);
    void WriteIdentity(TVxCustomMemIniFile& ini);
    void SetVersions(const std::string& created, const std::string& lastChanged);

    std::string FIdentifier;
    std::string FCadProgID;
    TGUID FGuid{};
    bool FREBAltgrad = false;
    int32_t FDiscountDecimalPlaces = 2;
    TRoundingType FQtyRoundingType = rtCommercial;
    TRoundingType FCurrencyRoundingType = rtArithmetic;
    TQtyDetermMethodDescription FRebMethodDescription = qdm23003_2009;
    TNimVersion FVersionCreated;
    TNimVersion FVersionLastChanged;
    std::string FCreateProgramVersion;
    std::string FLastProgramVersion;
    TStrings FCounter;
    TStrings FDataTransfers;
    TOZMaskRec FBTMaskRec{}, FLktMaskRec{}, FOZMaskRec{};
};
