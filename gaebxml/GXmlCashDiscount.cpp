/*
 * Converts day-type texts and loads cash discounts from XML. The discount broker chooses between a
 * fixed date and a day term, and for a term passes the CashDiscDays element on to the load of the
 * child object, whose broker reads the attributes. Values missing from the XML are mostly left
 * untouched in the target object.
 */
#include "gaebxml/GXmlCashDiscount.h"

#include "gaebxml/c_GXmlWrapper.h"

namespace {
// The index is the enum value, so the order must match TCashDiscDaysTypeOfDays.
constexpr std::string_view kTypeOfDaysNames[] = {"", "work days", "week days", "calendar days"};
}  // namespace

TCashDiscDaysTypeOfDays TypeOfDaysStringAsType(std::string_view text) {
    return static_cast<TCashDiscDaysTypeOfDays>(IndexOfGXmlText(text, kTypeOfDaysNames, cddtWorkDays));
}

std::string_view TypeOfDaysAsString(TCashDiscDaysTypeOfDays value) {
    return value < std::size(kTypeOfDaysNames) ? kTypeOfDaysNames[value] : "";
}

TNimGXmlCashDiscDays::TNimGXmlCashDiscDays() {
    EnsureGXmlBrokersRegistered();
    NIM_GXML_CASHDISCDAYS_VALUES(GXML_SET_EMPTY_TRUE)
}

TNimGXmlCashDiscountItem::TNimGXmlCashDiscountItem() { EnsureGXmlBrokersRegistered(); }

std::shared_ptr<INimGXml320CashDiscDays> TNimGXmlCashDiscountItem::GetCashDiscDays() {
    if (!FCashDiscDays) FCashDiscDays = std::make_shared<TNimGXmlCashDiscDays>();
    return FCashDiscDays;
}

TCashDiscountList::TCashDiscountList() { EnsureGXmlBrokersRegistered(); }

void TGXmlCashDiscountBroker::Load(IInterface* value) {
    auto source = GXmlSource(FData, IID_GX_CashDiscount);
    auto* item = dynamic_cast<TNimGXmlCashDiscountItem*>(value);
    if (!source || !item) return;
    // An item carries a date or a day term, never both; the date wins.
    const bool dateAbsent = source->IsAbsent("CashDiscDate");
    auto days = source->SubElement("CashDiscDays");
    if (dateAbsent) {
        item->SetCashDiscDate_Empty(true);
        // GetCashDiscDays creates the term if needed, and as this class, so the cast cannot yield
        // null. The object comes into being even when the element has neither a date nor a term.
        auto term = std::dynamic_pointer_cast<TNimGXmlCashDiscDays>(item->GetCashDiscDays());
        if (days) LoadFromGXml(*term, days);
    } else {
        item->SetCashDiscDays_Empty(true);
        item->SetCashDiscDate(ReadGXmlDate(*source, "CashDiscDate", *item, item->GetCashDiscDate()));
    }
    // Without a readable percentage, both the old value and its twin stay.
    if (auto percent = source->FloatValue("DiscountPcnt")) item->SetDiscountPcnt(*percent);
}

void TGXmlCashDiscDaysBroker::Load(IInterface* value) {
    auto source = GXmlSource(FData, IID_GX_CashDiscDays);
    auto* term = dynamic_cast<TNimGXmlCashDiscDays*>(value);
    if (!source || !term) return;
    // Both are attributes of the element.
    const std::string typeOfDays = source->AttributeText("TypeOfDays");
    // A missing or blank attribute must not reach the conversion, which would turn an empty text
    // into cddtNONE and set it as a value.
    if (!typeOfDays.empty()) term->SetTypeOfDays(TypeOfDaysStringAsType(typeOfDays));
    // The day count is set even when the element has none (0 then), so its twin ends False.
    term->SetDays(source->IntAttribute("Days").value_or(0));
}
