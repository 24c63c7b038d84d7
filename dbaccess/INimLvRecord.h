/*
 * Declares the abstract view of one LV header record, with nearly all of its functions generated
 * from a single table. Each row of NIM_LV_PROPERTIES names a kind, and the class expands the table
 * twice, first through NIM_LV_GET_ and then through NIM_LV_SET_, which pick the declaration that
 * fits the kind. A new property therefore needs one row, while a new kind needs a getter macro and
 * a setter macro, even if one of them is empty. The table is plain text until the class expands
 * it, so the types it mentions only have to be declared before that point.
 */
#pragma once
// The view of a bill-of-quantities (LV) header record, t_Lv_DB_VERSION_3100 (1912 bytes): every
// business field as a property. Amounts and cash discounts come as sub-views that point into the
// same buffer, so a change made through one changes the record.

#include "dbaccess/INimCashDiscountRecord.h"
#include "dbaccess/INimWaeBetragRecord.h"
#include "dbkernel/YTypen.h"

#include <array>
#include <string>
#include <type_traits>

// Being inline, this is one object shared by all source files that include the header.
inline constexpr TGUID IID_INimLvRecord{0x47F52F01, 0x42FA, 0x4486, {0xAE, 0x18, 0x9F, 0x27, 0xF9, 0x33, 0xB3, 0x01}};

using pLv = t_Lv_DB_VERSION_3100*;
using PLvDruckOptionen = LvDruckOptionen*;

// The properties in the order of their getters: X(kind, property, record field, extra).
//   REF    the buffer as the record          VAL    a scalar of the field's type
//   STR    a short string of `extra` chars   BLOCK  bytes copied whole, as type `extra`
//   DRUCK  the print options by pointer      AMT    an amount sub-view; AMTRO read only
//   ZK     the indexed ZKosten amounts       CD     the indexed cash discounts
#define NIM_LV_PROPERTIES(X)                                                                    \
    X(REF, RecordByRef, Header, 0) X(VAL, Id, FId, 0) X(VAL, SzPrj, SzPrj, 0)                   \
    X(VAL, IdCad, IdCad, 0) X(VAL, ErDatum, ErDatum, 0) X(VAL, ErUhrzeit, ErUhrzeit, 0)         \
    X(VAL, ZusEnde, ZusEnde, 0) X(VAL, AusfBeginn, AusfBeginn, 0) X(VAL, AusfEnde, AusfEnde, 0) \
    X(VAL, KontrollID, KontrollID, 0) X(VAL, AbnahmeDatum, AbnahmeDatum, 0)                     \
    X(VAL, GwlDauer, GwlDauer, 0) X(VAL, GwlEnde, GwlEnde, 0) X(STR, Name, Name, 20)            \
    X(VAL, IdWae, IdWae, 0) X(VAL, ForceTeilmengen, ForceTeilmengen, 0)                         \
    X(VAL, UseLongKT, UseLongKT, 0) X(VAL, Datum, Datum, 0)                                     \
    X(STR, CtlgAssignCode1, CtlgAssignCode1, 50) X(STR, CtlgAssignCode4, CtlgAssignCode4, 50)   \
    X(STR, LBNr, LBNr, 9) X(STR, LktCode, LktCode, 20) X(VAL, IdLkt, IdLkt, 0)                  \
    X(STR, CtlgAssignCode5, CtlgAssignCode5, 50) X(AMT, Summe, Summe, 0)                        \
    X(VAL, NachlassProz, NachlassProz, 0) X(AMT, NachlassAbs, NachlassAbs, 0)                   \
    X(AMT, SumNachNL, SumNachNL, 0) X(AMT, SummePsch, SummePsch, 0) X(VAL, Ust, Ust, 0)         \
    X(STR, DvNr, DvNr, 60) X(STR, VergabeNr, VergabeNr, 60) X(VAL, Status, Status, 0)           \
    X(VAL, KalkStatus, KalkStatus, 0) X(VAL, LvArt, LvArt, 0)                                   \
    X(VAL, AngVerfahren, AngVerfahren, 0) X(VAL, KalkVerfahren, KalkVerfahren, 0)               \
    X(VAL, LvForm, LvForm, 0) X(AMT, Aktuell, Aktuell, 0) X(AMT, Budget, Budget, 0)             \
    X(AMT, SchaetzSum, SchaetzSum, 0) X(AMT, VergabeSum, VergabeSum, 0)                         \
    X(AMT, NachtragsSum, NachtragsSum, 0) X(AMT, ZahlungsSum, ZahlungsSum, 0)                   \
    X(AMT, Prognose, Prognose, 0) X(AMT, GepruefteSum, GepruefteSum, 0)                         \
    X(AMT, Abgerechnet, Abgerechnet, 0) X(AMT, AngebotsSum, AngebotsSum, 0)                     \
    X(ZK, ZKosten, ZKosten, 0) X(VAL, GkAnteilProz, GkAnteilProz, 0)                            \
    X(VAL, KNFZeit, KNFZeit, 0) X(VAL, KNFMaterial, KNFMaterial, 0)                             \
    X(DRUCK, Druckoptionen, Druckoptionen, 0) X(VAL, KalkAktuell, KalkAktuell, 0)               \
    X(STR, PosMaske, PosMaske, 20) X(VAL, EPGenauigkeit, EPGenauigkeit, 0)                      \
    X(VAL, xSchrittweite, xSchrittweite, 0) X(VAL, PreisAnteile, PreisAnteile, 0)               \
    X(VAL, AutoMenge, AutoMenge, 0) X(VAL, Autocalc, Autocalc, 0)                               \
    X(VAL, Ausgelagert, Ausgelagert, 0) X(VAL, LVWaehrung, LVWaehrung, 0)                       \
    X(VAL, Zugriffsrecht, Zugriffsrecht, 0) X(BLOCK, Passwort, Passwort, PasswortArray)         \
    X(VAL, Zeilenart, Zeilenart, 0) X(VAL, VergabeArt, VergabeArt, 0)                           \
    X(STR, AbgabeOrt, AbgabeOrt, 60) X(BLOCK, OZSchrittweiteGT, OZSchrittweiteGT, TLvSmallInts10) \
    X(BLOCK, OZAutoNumGT, OZAutoNumGT, TBoolArray10) X(VAL, useKatOZ, useKatOZ, 0)              \
    X(VAL, unterschrift, unterschrift, 0) X(VAL, lohnmaterial, lohnmaterial, 0)                 \
    X(VAL, deckblatt, deckblatt, 0) X(BLOCK, OZDurchNumGT, OZDurchNumGT, TBoolArray10)          \
    X(VAL, ProzGesamt, ProzGesamt, 0) X(VAL, MittelwerteGebildet, MittelwerteGebildet, 0)       \
    X(VAL, AngebotsmengenGleichLvMengen, AngebotsmengenGleichLvMengen, 0)                       \
    X(VAL, eLose, eLose, 0) X(VAL, mLose, mLose, 0) X(VAL, aLose, aLose, 0)                     \
    X(STR, GwlEinheit, GwlEinheit, 6) X(VAL, NachtrNr, NachtrNr, 0)                             \
    X(VAL, NachtrPhase, NachtrPhase, 0) X(VAL, LBArt, LBArt, 0)                                 \
    X(AMT, EinzelkostenSum, EinzelkostenSum, 0) X(STR, CtlgAssignCode2, CtlgAssignCode2, 50)    \
    X(VAL, ZeitAufwand, ZeitAufwand, 0) X(AMT, VergabeSumBrutto, VergabeSumBrutto, 0)           \
    X(AMT, NachtragsSumBrutto, NachtragsSumBrutto, 0)                                           \
    X(AMT, ZahlungsSumBrutto, ZahlungsSumBrutto, 0)                                             \
    X(AMT, AbgerechnetBrutto, AbgerechnetBrutto, 0) X(AMT, AktuellBrutto, AktuellBrutto, 0)     \
    X(AMTRO, PrognoseBrutto, PrognoseBrutto, 0) X(VAL, UstAbrechnung, UstAbrechnung, 0)         \
    X(STR, CtlgAssignCode3, CtlgAssignCode3, 50) X(VAL, SpecialType, SpecialType, 0)            \
    X(VAL, CONo, CONo, 0) X(VAL, COStatus, COStatus, 0) X(AMT, BudgetBrutto, BudgetBrutto, 0)   \
    X(AMT, SchaetzSumBrutto, SchaetzSumBrutto, 0)                                               \
    X(AMT, GepruefteSumBrutto, GepruefteSumBrutto, 0)                                           \
    X(AMT, AngebotsSumBrutto, AngebotsSumBrutto, 0)                                             \
    X(AMT, VergabeSumInclNachlass, VergabeSumInclNachlass, 0)                                   \
    X(AMT, VergabeSumInclNachlassBrutto, VergabeSumInclNachlassBrutto, 0)                       \
    X(AMT, BudgetExclVergabeSumInclNachlass, BudgetExclVergabeSumInclNachlass, 0)               \
    X(AMT, BudgetExclVergabeSumInclNachlassBrutto, BudgetExclVergabeSumInclNachlassBrutto, 0)   \
    X(AMT, PrognoseExclVergabeSumInclNachlass, PrognoseExclVergabeSumInclNachlass, 0)           \
    X(AMT, PrognoseExclVergabeSumInclNachlassBrutto, PrognoseExclVergabeSumInclNachlassBrutto, 0) \
    X(AMT, BudgetExclAbgerechnet, BudgetExclAbgerechnet, 0)                                     \
    X(AMT, AktuellExclNachlassExclSkonto, AktuellExclNachlassExclSkonto, 0)                     \
    X(AMT, AktuellExclNachlassExclSkontoBrutto, AktuellExclNachlassExclSkontoBrutto, 0)         \
    X(CD, CashDiscount, CashDiscount, 0) X(STR, CtlgAssignCode10, CtlgAssignCode10, 50)         \
    X(STR, CtlgAssignCode6, CtlgAssignCode6, 50) X(STR, CtlgAssignCode7, CtlgAssignCode7, 50)   \
    X(STR, CtlgAssignCode8, CtlgAssignCode8, 50) X(STR, CtlgAssignCode9, CtlgAssignCode9, 50)   \
    X(AMTRO, GewaehrFreigabe, GewaehrFreigabe, 0)                                               \
    X(AMTRO, GewaehrFreigabeBrutto, GewaehrFreigabeBrutto, 0)                                   \
    X(AMTRO, KumFreigabeExclSkonto, kumFreigabeExclSkonto, 0)                                   \
    X(AMTRO, KumFreigabeExclSkontoBrutto, kumFreigabeExclSkontoBrutto, 0)                       \
    X(VAL, ProzVergabeSumInclNachlassToBudget, ProzVergabeSumInclNachlassToBudget, 0)           \
    X(VAL, ProzAbgerechnetToVergabeSumInclNachlass, ProzAbgerechnetToVergabeSumInclNachlass, 0) \
    X(VAL, ProzBudgetExclAbgerechnetToBudget, ProzBudgetExclAbgerechnetToBudget, 0)             \
    X(VAL, ProzPrognoseToBudget, ProzPrognoseToBudget, 0) X(VAL, markiert, markiert, 0)         \
    X(AMTRO, NotContractedNachtrag, NotContractedNachtrag, 0)                                   \
    X(AMTRO, NotContractedNachtragBrutto, NotContractedNachtragBrutto, 0)                       \
    X(AMTRO, NotContractedNachtragInclNachlass, NotContractedNachtragInclNachlass, 0)           \
    X(AMTRO, NotContractedNachtragInclNachlassBrutto, NotContractedNachtragInclNachlassBrutto, 0) \
    X(AMTRO, PrognoseAuftrag, PrognoseAuftrag, 0)                                               \
    X(AMTRO, PrognoseAuftragBrutto, PrognoseAuftragBrutto, 0)                                   \
    X(AMTRO, PrognoseAuftragInclNachlass, PrognoseAuftragInclNachlass, 0)                       \
    X(AMTRO, PrognoseAuftragInclNachlassBrutto, PrognoseAuftragInclNachlassBrutto, 0)           \
    X(AMTRO, SkontoValue, SkontoValue, 0) X(AMTRO, SkontoValueBrutto, SkontoValueBrutto, 0)     \
    X(BLOCK, UniqueID, GUID, TGUID) X(STR, PreisRegionID, PreisregionID, 9)

// The small-integer array by value (the record field is a plain C array).
using TLvSmallInts10 = std::array<int16_t, 10>;

// A VAL property's type: the field's type, Delphi Booleans as bool.
template <class T>
using TLvValue = std::conditional_t<std::is_same_v<T, TBoolean>, bool, T>;
// Reads a field's type from the record struct itself, so a VAL property follows when the field's
// type changes. The declval stands in an unevaluated operand: no record is created, but the struct
// must be complete here. Only VAL declarations use it; for the other kinds this header ignores the
// field column, so a misspelt field there goes unnoticed until code that uses the column is
// compiled.
#define NIM_LV_FIELD_TYPE(Field) std::remove_cvref_t<decltype(std::declval<t_Lv_DB_VERSION_3100&>().Field)>

// Joins the row's kind to the macro name: X(VAL, Id, FId, 0) becomes NIM_LV_GET_VAL(Id, FId, 0),
// which declares GetId() with the type of FId. The kind is pasted unexpanded, but the other three
// arguments are macro-expanded first, so a macro that happens to be called like a property or
// field would change the row.
#define NIM_LV_GET_(kind, Name, Field, extra) NIM_LV_GET_##kind(Name, Field, extra)
// The raw pointer carries no ownership, and writes through it bypass the setters.
#define NIM_LV_GET_REF(Name, Field, extra) virtual pLv Get##Name() = 0;
// Returned by value; a field declared TBoolean comes out as bool through TLvValue.
#define NIM_LV_GET_VAL(Name, Field, extra) virtual TLvValue<NIM_LV_FIELD_TYPE(Field)> Get##Name() = 0;
// The length in `extra` plays no part in the declaration: X(STR, LBNr, LBNr, 9) simply gives
// std::string GetLBNr().
#define NIM_LV_GET_STR(Name, Field, extra) virtual std::string Get##Name() = 0;
// Here `extra` is the return type. A plain C array cannot be returned by value, so
// OZSchrittweiteGT comes back as TLvSmallInts10, and changing that copy leaves the record as it
// was.
#define NIM_LV_GET_BLOCK(Name, Field, extra) virtual extra Get##Name() = 0;
// Unlike a BLOCK property, this hands out a pointer to non-const options, not a copy.
#define NIM_LV_GET_DRUCK(Name, Field, extra) virtual PLvDruckOptionen Get##Name() = 0;
#define NIM_LV_GET_AMT(Name, Field, extra) virtual std::shared_ptr<INimWaeBetragRecord> Get##Name() = 0;
// Reads exactly like AMT; the two kinds differ only in their setter macros.
#define NIM_LV_GET_AMTRO(Name, Field, extra) NIM_LV_GET_AMT(Name, Field, extra)
// One row gives one getter for the whole array, with the element chosen at run time. The
// declaration states no range for the index.
#define NIM_LV_GET_ZK(Name, Field, extra) virtual std::shared_ptr<INimWaeBetragRecord> Get##Name(int index) = 0;
#define NIM_LV_GET_CD(Name, Field, extra) virtual std::shared_ptr<INimCashDiscountRecord> Get##Name(int index) = 0;

// Runs over the same rows as the getters, so each kind needs a setter macro too. Without one, the
// pasted name would stay in the class body and fail to compile.
#define NIM_LV_SET_(kind, Name, Field, extra) NIM_LV_SET_##kind(Name, Field, extra)
// Empty on purpose of the table's REF kind: the row yields GetRecordByRef but no setter.
#define NIM_LV_SET_REF(Name, Field, extra)
// Takes the same type the getter returns, so a value read from one record can be passed to another
// unconverted.
#define NIM_LV_SET_VAL(Name, Field, extra) virtual void Set##Name(TLvValue<NIM_LV_FIELD_TYPE(Field)> value) = 0;
// Accepts text of any length: SetLBNr takes a long string although its row gives 9 characters, so
// fitting it into the field falls to the implementation.
#define NIM_LV_SET_STR(Name, Field, extra) virtual void Set##Name(const std::string& value) = 0;
// The array type fixes the element count at compile time, so a TLvSmallInts10 argument has exactly
// 10 entries.
#define NIM_LV_SET_BLOCK(Name, Field, extra) virtual void Set##Name(const extra& value) = 0;
// The const pointer lets the options of a record that may not be changed serve as the source.
#define NIM_LV_SET_DRUCK(Name, Field, extra) virtual void Set##Name(const LvDruckOptionen* value) = 0;
#define NIM_LV_SET_AMT(Name, Field, extra) \
    virtual void Set##Name(const std::shared_ptr<INimWaeBetragRecord>& value) = 0;
// Empty, so PrognoseBrutto has a getter and no SetPrognoseBrutto. The getter still returns the
// same non-const view type as AMT, so the type system does not make the amount itself read only.
#define NIM_LV_SET_AMTRO(Name, Field, extra)
// The index comes before the value, as in the CD setter.
#define NIM_LV_SET_ZK(Name, Field, extra) \
    virtual void Set##Name(int index, const std::shared_ptr<INimWaeBetragRecord>& value) = 0;
#define NIM_LV_SET_CD(Name, Field, extra) \
    virtual void Set##Name(int index, const std::shared_ptr<INimCashDiscountRecord>& value) = 0;

// Each member declared here is pure, so a new row leaves an implementation abstract until it
// overrides the getter and, except for REF and AMTRO, the setter. The virtual base lets a class
// that combines several record interfaces hold a single INimRecord.
class INimLvRecord : public virtual INimRecord {
public:
    // All getters come first, then all setters, each in table order. X(STR, LBNr, LBNr, 9) thus
    // yields GetLBNr() here and SetLBNr() in the next expansion. Inserting or moving a row shifts
    // the virtual functions behind it, so everything compiled against this interface must be
    // rebuilt together.
    NIM_LV_PROPERTIES(NIM_LV_GET_)
    NIM_LV_PROPERTIES(NIM_LV_SET_)
    virtual TDBLVState GetDBState() = 0;
    // The state pair and the four functions below have no row in the table. Code that expands
    // NIM_LV_PROPERTIES does not produce them, so an implementation has to write them by hand.
    virtual void SetDBState(TDBLVState value) = 0;
    // A plain double, whereas SchaetzGPDeckung travels as an amount view.
    virtual void SetDeckungsbeitrag(double value) = 0;
    virtual void SetSchaetzGPDeckung(const std::shared_ptr<INimWaeBetragRecord>& value) = 0;
    virtual double GetDeckungsbeitrag() = 0;
    // Has the same return type as an AMT getter, but a change to the AMT macros does not reach it.
    virtual std::shared_ptr<INimWaeBetragRecord> GetSchaetzGPDeckung() = 0;
};
