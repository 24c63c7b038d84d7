/*
 * Reads the award information element into its object and translates between GAEB texts, enum
 * values and the localized words for warranty units. For most fields a presence test settles the
 * Empty flag first, and the text is converted and stored only if the element exists; the numeric
 * fields are converted first and count as present only if that succeeded. A last loop sorts the
 * child elements into the four lists. Both directions of the text translation rest on the name
 * tables, because an enum value is the index of its text.
 */
#include "gaebxml/GXmlAwardInfo.h"

#include "foundation/ExceptionHandler.h"
#include "foundation/GuidEx.h"
#include "foundation/ModulDependentFunctions.h"
#include "gaebxml/c_GXmlWrapper.h"

namespace {

// The position of a name is the value of its enum constant: entries cannot be reordered or
// inserted without changing the enum in step.
constexpr std::string_view kCatNames[] = {"OpenProc", "ClosedProc", "NegProc", "OpenCall", "SelectCall", "NegCont", "IntNATO"};
// The empty text holds index 0, so "Maint" stands at 1 and "MastAgree" at 2.
constexpr std::string_view kSpecialNames[] = {"", "Maint", "MastAgree", "MastMaintAgree"};
constexpr std::string_view kWarrUnitNames[] = {"", "Years", "Months"};

}  // namespace

TNimGXmlAwardInfo::TNimGXmlAwardInfo() {
    EnsureGXmlBrokersRegistered();
    NIM_GXML_AWARDINFO_VALUES(GXML_SET_EMPTY_TRUE)
}

// A list that was never requested is still a null pointer here.
TNimGXmlAwardInfo::~TNimGXmlAwardInfo() {
    ReleaseGXmlList(FCOInfos);
    ReleaseGXmlList(FMaintInfos);
    ReleaseGXmlList(FMastAgrInfos);
    ReleaseGXmlList(FCashDiscounts);
}

std::shared_ptr<INimInterfaceList> TNimGXmlAwardInfo::GetCOInfos() { return GetOrCreateList<TCOInfoList>(FCOInfos); }
std::shared_ptr<INimInterfaceList> TNimGXmlAwardInfo::GetMaintInfos() { return GetOrCreateList<TMaintInfoList>(FMaintInfos); }
std::shared_ptr<INimInterfaceList> TNimGXmlAwardInfo::GetMastAgrInfos() {
    return GetOrCreateList<TMastAgrInfoList>(FMastAgrInfos);
}
std::shared_ptr<INimInterfaceList> TNimGXmlAwardInfo::GetCashDiscounts() {
    return GetOrCreateList<TCashDiscountList>(FCashDiscounts);
}

TCOInfoList::TCOInfoList() { EnsureGXmlBrokersRegistered(); }
TMaintInfoList::TMaintInfoList() { EnsureGXmlBrokersRegistered(); }
TMastAgrInfoList::TMastAgrInfoList() { EnsureGXmlBrokersRegistered(); }

// ---- class functions ----

TAwardInfoCatType TGXmlAwardInfoBroker::CatStringAsType(std::string_view value) {
    return static_cast<TAwardInfoCatType>(IndexOfGXmlText(value, kCatNames, aicOpenProc));
}

TAwardInfoSpecialType TGXmlAwardInfoBroker::SpecialStringAsType(std::string_view value) {
    return static_cast<TAwardInfoSpecialType>(IndexOfGXmlText(value, kSpecialNames, aisMaint));
}

TAwardInfoWarrUnit TGXmlAwardInfoBroker::WarrUnitStringAsType(std::string_view value) {
    return static_cast<TAwardInfoWarrUnit>(IndexOfGXmlText(value, kWarrUnitNames, aiwuNONE));
}

std::string TGXmlAwardInfoBroker::WarrUnitAsGXmlString(std::string_view value) {
    // The fallback -1 keeps "no match" apart from index 0. The caller's spelling is returned, not
    // the table's: "years" matches and stays "years".
    if (IndexOfGXmlText(value, kWarrUnitNames, -1) >= 0) return std::string(value);
    if (value.empty()) return {};
    // Years are tried first, so a beginning that both localized words share gives "Years".
    if (StartsTextAscii(cLoadStr(kTextWarrUnitYears), value)) return "Years";
    if (StartsTextAscii(cLoadStr(kTextWarrUnitMonths), value)) return "Months";
    return {};
}

std::string TGXmlAwardInfoBroker::WarrUnitAsLocalizedString(std::string_view value) {
    // Expects the GAEB text, not a localized word; an unknown unit ends in the default branch and
    // gives an empty text.
    switch (WarrUnitStringAsType(value)) {
        case aiwuYears: return cLoadStr(kTextWarrUnitYears);
        case aiwuMonths: return cLoadStr(kTextWarrUnitMonths);
        default: return {};
    }
}

uint16_t TGXmlAwardInfoBroker::GetWarrDurAsMonth(int32_t warrDur, std::string_view warrUnit) {
    // Only years are multiplied; every other unit, an unknown one included, is taken as months
    // already. The product is formed in 64 bits so that it cannot overflow, and the return keeps
    // the low 16 bits: 5 years give 60, while 5462 years make 65544 and return 8.
    const int64_t months = WarrUnitStringAsType(warrUnit) == aiwuYears ? int64_t{warrDur} * 12 : warrDur;
    return static_cast<uint16_t>(months);
}

uint16_t TGXmlAwardInfoBroker::GetWarrDurAsWarrUnit(int32_t warrDurMonths, std::string_view warrUnit) {
    switch (WarrUnitStringAsType(warrUnit)) {
        // Integer division drops the started year: 30 months give 2 years, and converting back
        // gives 24 months.
        case aiwuYears: return static_cast<uint16_t>(warrDurMonths / 12);
        case aiwuMonths: return static_cast<uint16_t>(warrDurMonths);
        default: return 0;
    }
}

std::string_view TGXmlAwardInfoBroker::CatAsString(TAwardInfoCatType value) { return NameAt(kCatNames, value); }
std::string_view TGXmlAwardInfoBroker::SpecialTypeAsString(TAwardInfoSpecialType value) { return NameAt(kSpecialNames, value); }
std::string_view TGXmlAwardInfoBroker::WarrUnitAsString(TAwardInfoWarrUnit value) { return NameAt(kWarrUnitNames, value); }

// ---- load ----

void TGXmlAwardInfoBroker::Load(IInterface* value) {
    auto source = GXmlSource(FData, IID_GX_AwardInfo);
    auto* object = dynamic_cast<TNimGXmlAwardInfo*>(value);
    if (!source || !object) return;
    using T = TNimGXmlAwardInfo;
    const TGXmlElement& e = *source;
        // Binds the element and the object, so the date fields below differ only in their name and
        // the current value they pass along.
        auto date = [&](std::string_view name, int32_t current) { return ReadGXmlDate(e, name, *object, current); };

    // The pattern for most fields: the test records presence in the Empty flag, and its result
    // decides whether the value setter is called. For an absent element only the flag is written.
    if (ReadGXmlPresence(e, "BoQID", *object, &T::SetBoQID_Empty)) {
        // A BoQID that is no GUID is reported and read as absent; the rest is still read.
        try {
            object->SetBoQID(TGuidEx::FromString(e.Text("BoQID")));
        } catch (Exception& error) {
            HandleException(error, kAwardInfoBoQIDContext);
            // The presence test has already marked the field as filled, so the flag must be set
            // back. The conversion fails before SetBoQID is entered, which leaves the previously
            // stored GUID in place behind the flag.
            object->SetBoQID_Empty(true);
        }
    }
    // An unknown text does not count as absent: the field is marked as filled and holds the
    // fallback aicOpenProc.
    if (ReadGXmlPresence(e, "Cat", *object, &T::SetCat_Empty)) object->SetCat(CatStringAsType(e.Text("Cat")));
    if (ReadGXmlPresence(e, "SpecialType", *object, &T::SetSpecialType_Empty))
        object->SetSpecialType(SpecialStringAsType(e.Text("SpecialType")));
    if (ReadGXmlPresence(e, "Cur", *object, &T::SetCur_Empty)) ReadGXmlText(e, "Cur", *object, &T::SetCur, &T::GetCur);
    if (ReadGXmlPresence(e, "CurLbl", *object, &T::SetCurLbl_Empty)) ReadGXmlText(e, "CurLbl", *object, &T::SetCurLbl, &T::GetCurLbl);
    if (ReadGXmlPresence(e, "BidDate", *object, &T::SetBidDate_Empty)) object->SetBidDate(date("BidDate", object->GetBidDate()));
    if (ReadGXmlPresence(e, "OpenDate", *object, &T::SetOpenDate_Empty))
        object->SetOpenDate(date("OpenDate", object->GetOpenDate()));
    if (ReadGXmlPresence(e, "OpenTime", *object, &T::SetOpenTime_Empty))
        object->SetOpenTime(TimeStringAsInt(e.Text("OpenTime"), object->GetOpenTime()));
    if (ReadGXmlPresence(e, "EvalEnd", *object, &T::SetEvalEnd_Empty)) object->SetEvalEnd(date("EvalEnd", object->GetEvalEnd()));
    if (ReadGXmlPresence(e, "SubmLoc", *object, &T::SetSubmLoc_Empty)) ReadGXmlText(e, "SubmLoc", *object, &T::SetSubmLoc, &T::GetSubmLoc);
    if (ReadGXmlPresence(e, "CnstStart", *object, &T::SetCnstStart_Empty))
        object->SetCnstStart(date("CnstStart", object->GetCnstStart()));
    if (ReadGXmlPresence(e, "CnstEnd", *object, &T::SetCnstEnd_Empty)) object->SetCnstEnd(date("CnstEnd", object->GetCnstEnd()));
    if (ReadGXmlPresence(e, "ContrNo", *object, &T::SetContrNo_Empty)) ReadGXmlText(e, "ContrNo", *object, &T::SetContrNo, &T::GetContrNo);
    if (ReadGXmlPresence(e, "ContrDate", *object, &T::SetContrDate_Empty))
        object->SetContrDate(date("ContrDate", object->GetContrDate()));
    if (ReadGXmlPresence(e, "AcceptType", *object, &T::SetAcceptType_Empty)) ReadGXmlText(e, "AcceptType", *object, &T::SetAcceptType, &T::GetAcceptType);
    if (ReadGXmlPresence(e, "AcceptDate", *object, &T::SetAcceptDate_Empty))
        object->SetAcceptDate(date("AcceptDate", object->GetAcceptDate()));
    // Numbers that are no number of their type read as absent.
    auto warrDur = e.ByteValue("WarrDur");
    // The flag follows the conversion, not the presence of the element: "300" does not fit a byte
    // and reads as absent, as a missing element does. Writing the flag in both cases also keeps a
    // value from an earlier load from passing as present.
    object->SetWarrDur_Empty(!warrDur);
    if (warrDur) object->SetWarrDur(*warrDur);
    if (ReadGXmlPresence(e, "WarrUnit", *object, &T::SetWarrUnit_Empty))
        object->SetWarrUnit(WarrUnitStringAsType(e.Text("WarrUnit")));
    if (ReadGXmlPresence(e, "WarrEnd", *object, &T::SetWarrEnd_Empty)) object->SetWarrEnd(date("WarrEnd", object->GetWarrEnd()));
    auto performPcnt = e.FloatValue("PerformPcnt");
    object->SetPerformPcnt_Empty(!performPcnt);
    if (performPcnt) object->SetPerformPcnt(*performPcnt);
    auto warrantPcnt = e.FloatValue("WarrantPcnt");
    object->SetWarrantPcnt_Empty(!warrantPcnt);
    if (warrantPcnt) object->SetWarrantPcnt(*warrantPcnt);

    // Declared outside the loop so that one object sees all children of this element.
    TGXmlListLoads lists;
    for (int i = 0, count = e.ChildCount(); i < count; ++i) {
        auto child = e.Child(i);
        if (!child) continue;
        std::shared_ptr<INimInterfaceList> list;
        // The continue of the default branch belongs to the for loop, so a child of another kind
        // never reaches the call below, where the list pointer is dereferenced.
        switch (child->KindNumber()) {
            case kElementKindCashDiscount: list = object->GetCashDiscounts(); break;
            case kElementKindCOInfo: list = object->GetCOInfos(); break;
            case kElementKindMaintInfo: list = object->GetMaintInfos(); break;
            case kElementKindMastAgrInfo: list = object->GetMastAgrInfos(); break;
            default: continue;
        }
        lists.LoadOnce(*list, child);
    }
}
