/*
 * Loads catalogues and catalogue assignments from XML and translates catalogue types to and from
 * their GAEB texts. Catalogue setters decide themselves whether a value counts as empty, so their
 * broker passes on only what is present. The assignment broker instead sets each twin explicitly
 * before reading the value.
 */
#include "gaebxml/GXmlCatalogues.h"

#include "gaebxml/c_GXmlWrapper.h"

TExtCtlgType CtlgTypeStringAsType(std::string_view text) {
    // Tries the types in numeric order and returns the first match, so the last enumerator must
    // stay the upper bound; a type numbered above it would not be found.
    for (int type = ectUnused; type <= ectDIN276_2018_12; ++type)
        if (SameGXmlText(text, ExtCtlgTypeText(static_cast<TExtCtlgType>(type)))) return static_cast<TExtCtlgType>(type);
    return ectUnused;
}

std::string_view CtlgTypeAsString(TExtCtlgType type) { return ExtCtlgTypeText(type); }

// ---- catalogue ----

TNimGXmlCtlgItem::TNimGXmlCtlgItem() {
    EnsureGXmlBrokersRegistered();
    NIM_GXML_CTLG_VALUES(GXML_SET_EMPTY_TRUE)
}

void TNimGXmlCtlgItem::SetCtlgID(std::string value) {
    value = CutText(value, kCtlgIDWidth);
    // The last argument is the new state of the twin: an empty text is stored as an absent ID.
    SetSelfJudging(*this, FCtlgID, value, value.empty());
}

void TNimGXmlCtlgItem::SetCtlgName(std::string value) {
    value = CutText(value, kCtlgNameWidth);
    SetSelfJudging(*this, FCtlgName, value, value.empty());
}

// ectUnused counts as empty, so a type text that matches nothing, which converts to ectUnused, is
// treated like no type.
void TNimGXmlCtlgItem::SetCtlgType(TExtCtlgType value) { SetSelfJudging(*this, FCtlgType, value, value == ectUnused); }

TCtlgList::TCtlgList() { EnsureGXmlBrokersRegistered(); }

void TGXmlCtlgBroker::Load(IInterface* value) {
    auto source = GXmlSource(FData, IID_GX_Ctlg);
    auto* item = dynamic_cast<TNimGXmlCtlgItem*>(value);
    if (!source || !item) return;
    // Self-judging: only present values reach the setters; the twins stay as they are otherwise.
    if (!source->IsAbsent("CtlgID")) ReadGXmlText(*source, "CtlgID", *item, &TNimGXmlCtlgItem::SetCtlgID, &TNimGXmlCtlgItem::GetCtlgID);
    if (!source->IsAbsent("CtlgType")) item->SetCtlgType(CtlgTypeStringAsType(source->Text("CtlgType")));
    if (!source->IsAbsent("CtlgName"))
        ReadGXmlText(*source, "CtlgName", *item, &TNimGXmlCtlgItem::SetCtlgName, &TNimGXmlCtlgItem::GetCtlgName);
    // Files of the 2018 edition may name it as a miscellaneous catalogue.
    if (item->GetCtlgType() == ectMiscellaneous && SameGXmlText(item->GetCtlgName(), "cost group DIN 276 2018-12")) {
        item->SetCtlgType(ectDIN276_2018_12);
        item->SetCtlgName("DIN 276 2018-12");
    }
}

// ---- catalogue assignment ----

TNimGXmlCtlgAssignItem::TNimGXmlCtlgAssignItem() {
    EnsureGXmlBrokersRegistered();
    NIM_GXML_CTLGASSIGN_VALUES(GXML_SET_EMPTY_TRUE)
}

TCtlgAssignList::TCtlgAssignList() { EnsureGXmlBrokersRegistered(); }

void TGXmlCtlgAssignBroker::Load(IInterface* value) {
    auto source = GXmlSource(FData, IID_GX_CtlgAssign);
    auto* item = dynamic_cast<TNimGXmlCtlgAssignItem*>(value);
    if (!source || !item) return;
    // Written on every load, so an ID missing this time sets the twin even if an earlier load had
    // found one; the old text itself is not cleared.
    item->SetCtlgID_Empty(source->IsAbsent("CtlgID"));
    if (!item->GetCtlgID_Empty())
        ReadGXmlText(*source, "CtlgID", *item, &TNimGXmlCtlgAssignItem::SetCtlgID, &TNimGXmlCtlgAssignItem::GetCtlgID);
    item->SetCtlgCode_Empty(source->IsAbsent("CtlgCode"));
    if (!item->GetCtlgCode_Empty())
        ReadGXmlText(*source, "CtlgCode", *item, &TNimGXmlCtlgAssignItem::SetCtlgCode, &TNimGXmlCtlgAssignItem::GetCtlgCode);
}
