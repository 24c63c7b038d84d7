/*
 * Declares the award information object, its interface, three of its list types and the broker
 * that loads it and converts its enum values and warranty durations. One macro lists the scalar
 * fields; the interface, the storage and the initial Empty flags come from expanding it, while the
 * setters are written out because the list carries no text widths. The conversions are static and
 * need no broker object, so other code can use them without loading anything.
 */
#pragma once
// Award information of a GAEB file (element AwardInfo): procedure, currency, tender and award
// dates, construction period, contract, acceptance, warranty and bonds, and its cash discounts.

#include "gaebxml/GXmlCashDiscount.h"
#include "gaebxml/GXmlPattern.h"
#include "gaebxml/GXmlTypes.h"

inline constexpr TGUID IID_INimGXml320AwardInfo{0x8FCDFD74, 0x18AD, 0x4291, {0xBA, 0xBB, 0x5E, 0xD1, 0xE2, 0xC4, 0x6D, 0x80}};

// Host texts: the localized words for the warranty units.
inline constexpr int kTextWarrUnitYears = 10598;
inline constexpr int kTextWarrUnitMonths = 10599;

// Context tag of a BoQID text that is no GUID.
inline constexpr const char* kAwardInfoBoQIDContext = "c_GXmlWrapper(AwardInfo.BoQID)";

// Each entry is a name and a type. A new entry also needs a setter in the class and a read in the
// broker's Load, since neither is generated from this list.
#define NIM_GXML_AWARDINFO_VALUES(V)     \
    V(BoQID, TGUID)                      \
    V(Cat, TAwardInfoCatType)            \
    V(SpecialType, TAwardInfoSpecialType) \
    V(Cur, std::string)                  \
    V(CurLbl, std::string)               \
    V(BidDate, int32_t)                  \
    V(OpenDate, int32_t)                 \
    V(OpenTime, int32_t)                 \
    V(EvalEnd, int32_t)                  \
    V(SubmLoc, std::string)              \
    V(CnstStart, int32_t)                \
    V(CnstEnd, int32_t)                  \
    V(ContrNo, std::string)              \
    V(ContrDate, int32_t)                \
    V(AcceptType, std::string)           \
    V(AcceptDate, int32_t)               \
    V(WarrDur, TAwardInfoWarrDur)        \
    V(WarrUnit, TAwardInfoWarrUnit)      \
    V(WarrEnd, int32_t)                  \
    V(PerformPcnt, double)               \
    V(WarrantPcnt, double)

// The list getters are not const, because the implementation may create the list on the first
// call.
class INimGXml320AwardInfo : public virtual IInterface {
public:
    virtual std::shared_ptr<INimInterfaceList> GetCOInfos() = 0;
    virtual std::shared_ptr<INimInterfaceList> GetMaintInfos() = 0;
    virtual std::shared_ptr<INimInterfaceList> GetMastAgrInfos() = 0;
    virtual std::shared_ptr<INimInterfaceList> GetCashDiscounts() = 0;
    NIM_GXML_AWARDINFO_VALUES(GXML_DECLARE_VALUE)
};

// Holds the scalar values together with their Empty flags and creates its four lists on demand.
// The broker's Load casts to this class, so it does not fill other implementations of the
// interface.
class TNimGXmlAwardInfo final : public TNimPersistent, public virtual INimGXml320AwardInfo {
public:
    TNimGXmlAwardInfo();
    ~TNimGXmlAwardInfo() override;

    std::shared_ptr<INimInterfaceList> GetCOInfos() override;
    std::shared_ptr<INimInterfaceList> GetMaintInfos() override;
    std::shared_ptr<INimInterfaceList> GetMastAgrInfos() override;
    std::shared_ptr<INimInterfaceList> GetCashDiscounts() override;

    void SetBoQID(TGUID value) override { SetElement(*this, FBoQID, value); }
    void SetCat(TAwardInfoCatType value) override { SetElement(*this, FCat, value); }
    void SetSpecialType(TAwardInfoSpecialType value) override { SetElement(*this, FSpecialType, value); }
    // Texts are cut to a limit before they are stored, so a longer text loses its end without an
    // error: with a limit of 4, "Euros" becomes "Euro".
    void SetCur(std::string value) override { SetElement(*this, FCur, CutText(value, 4)); }
    void SetCurLbl(std::string value) override { SetElement(*this, FCurLbl, CutText(value, 50)); }
    // Dates and the time of day are passed on as plain 32-bit numbers, with no check here against
    // each other, such as a start after its end.
    void SetBidDate(int32_t value) override { SetElement(*this, FBidDate, value); }
    void SetOpenDate(int32_t value) override { SetElement(*this, FOpenDate, value); }
    void SetOpenTime(int32_t value) override { SetElement(*this, FOpenTime, value); }
    void SetEvalEnd(int32_t value) override { SetElement(*this, FEvalEnd, value); }
    void SetSubmLoc(std::string value) override { SetElement(*this, FSubmLoc, CutText(value, 60)); }
    void SetCnstStart(int32_t value) override { SetElement(*this, FCnstStart, value); }
    void SetCnstEnd(int32_t value) override { SetElement(*this, FCnstEnd, value); }
    void SetContrNo(std::string value) override { SetElement(*this, FContrNo, CutText(value, 20)); }
    void SetContrDate(int32_t value) override { SetElement(*this, FContrDate, value); }
    void SetAcceptType(std::string value) override { SetElement(*this, FAcceptType, CutText(value, 60)); }
    void SetAcceptDate(int32_t value) override { SetElement(*this, FAcceptDate, value); }
    // Duration and unit are stored independently. Changing the unit does not convert the duration:
    // 24 with months, switched to years, then means 24 years. Convert with the broker's functions
    // first where the period must stay the same.
    void SetWarrDur(TAwardInfoWarrDur value) override { SetElement(*this, FWarrDur, value); }
    void SetWarrUnit(TAwardInfoWarrUnit value) override { SetElement(*this, FWarrUnit, value); }
    void SetWarrEnd(int32_t value) override { SetElement(*this, FWarrEnd, value); }
    void SetPerformPcnt(double value) override { SetElement(*this, FPerformPcnt, value); }
    void SetWarrantPcnt(double value) override { SetElement(*this, FWarrantPcnt, value); }

    // Supplies the fields that the setters above write to, such as FCur; their bodies may use them
    // before this point because a class is complete inside its member functions.
    NIM_GXML_AWARDINFO_VALUES(GXML_DEFINE_VALUE)

private:
    // Null until first requested through the getters.
    std::shared_ptr<INimInterfaceList> FCOInfos, FMaintInfos, FMastAgrInfos, FCashDiscounts;
};

// The constructors of these three lists stand in the source file and make sure that the brokers
// are registered before a list is used.
GXML_LIST_CLASS(TCOInfoList)
GXML_LIST_CLASS(TMaintInfoList)
GXML_LIST_CLASS(TMastAgrInfoList)

class TGXmlAwardInfoBroker final : public TCommonGXmlBroker {
public:
    void Load(IInterface* value) override;
    void Save(IInterface*) override {}

    // GAEB texts compared without regard to case, first match wins.
    static TAwardInfoCatType CatStringAsType(std::string_view value);          // no match: aicOpenProc
    static TAwardInfoSpecialType SpecialStringAsType(std::string_view value);  // no match: aisMaint
    static TAwardInfoWarrUnit WarrUnitStringAsType(std::string_view value);    // no match: aiwuNONE
    // A GAEB unit text unchanged; a localized word or its beginning as its GAEB text; else "".
    static std::string WarrUnitAsGXmlString(std::string_view value);
    static std::string WarrUnitAsLocalizedString(std::string_view value);
    // The unit is a GAEB text; a localized word must first go through WarrUnitAsGXmlString.
    // Example: 2 with "Years" gives 24, 2 with "Months" gives 2.
    static uint16_t GetWarrDurAsMonth(int32_t warrDur, std::string_view warrUnit);
    // Gives whole units only, so 23 months with "Years" return 1. Without a known unit the result
    // is 0, unlike the function above, which then assumes months.
    static uint16_t GetWarrDurAsWarrUnit(int32_t warrDurMonths, std::string_view warrUnit);

    static std::string_view CatAsString(TAwardInfoCatType value);
    static std::string_view SpecialTypeAsString(TAwardInfoSpecialType value);
    static std::string_view WarrUnitAsString(TAwardInfoWarrUnit value);
};
