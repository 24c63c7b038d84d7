/*
 * Creates the project information object and fills it from its element. A new object starts with
 * its twins True; Load then takes the children one by one, sets the twin from the file and calls
 * the setter only for a value that is present.
 */
#include "gaebxml/GXmlPrjInfo.h"

#include "gaebxml/c_GXmlWrapper.h"

TNimGXmlPrjInfo::TNimGXmlPrjInfo() {
    EnsureGXmlBrokersRegistered();
    // A TGXmlValue starts with its twin False, so without this a new object would claim to carry
    // every value.
    NIM_GXML_PRJINFO_VALUES(GXML_SET_EMPTY_TRUE)
}

TNimGXmlPrjInfo::~TNimGXmlPrjInfo() { ReleaseGXmlList(FAddTexts); }

std::shared_ptr<INimInterfaceList> TNimGXmlPrjInfo::GetAddTexts() { return GetOrCreateList<TAddTextList>(FAddTexts); }

void TGXmlPrjInfoBroker::Load(IInterface* value) {
    auto source = GXmlSource(FData, IID_GX_PrjInfo);
    auto* object = dynamic_cast<TNimGXmlPrjInfo*>(value);
    if (!source || !object) return;
    using T = TNimGXmlPrjInfo;
    const TGXmlElement& e = *source;
    if (ReadGXmlPresence(e, "NamePrj", *object, &T::SetNamePrj_Empty)) ReadGXmlText(e, "NamePrj", *object, &T::SetNamePrj, &T::GetNamePrj);
    if (ReadGXmlPresence(e, "LblPrj", *object, &T::SetLblPrj_Empty)) ReadGXmlText(e, "LblPrj", *object, &T::SetLblPrj, &T::GetLblPrj);
    if (ReadGXmlPresence(e, "Cur", *object, &T::SetCur_Empty)) ReadGXmlText(e, "Cur", *object, &T::SetCur, &T::GetCur);
    if (ReadGXmlPresence(e, "CurLbl", *object, &T::SetCurLbl_Empty)) ReadGXmlText(e, "CurLbl", *object, &T::SetCurLbl, &T::GetCurLbl);
    if (ReadGXmlPresence(e, "BidCommPerm", *object, &T::SetBidCommPerm_Empty))
        object->SetBidCommPerm(YesNoStringAsBoolean(e.Text("BidCommPerm")));
    if (ReadGXmlPresence(e, "AlterBidPerm", *object, &T::SetAlterBidPerm_Empty))
        object->SetAlterBidPerm(YesNoStringAsBoolean(e.Text("AlterBidPerm")));
    // No separate absence check: a missing result sets the twin True and leaves the stored number
    // as it was.
    auto fracDig = e.ByteValue("UPFracDig");
    object->SetUPFracDig_Empty(!fracDig);
    if (fracDig) object->SetUPFracDig(*fracDig);
    // Without a Descrip child neither text nor twin is touched, so an object loaded a second time
    // keeps its earlier description.
    if (auto descrip = e.SubElement("Descrip")) {
        object->SetDescrip_Empty(descrip->IsEmpty());
        if (!descrip->IsEmpty()) object->SetDescrip(descrip->OwnText());
    }
    // Only the first AddText is handed over, and an empty one does not even create the list.
    if (auto addText = e.SubElement("AddText"); addText && !addText->IsEmpty()) LoadListFromGXml(*object->GetAddTexts(), addText);
}
