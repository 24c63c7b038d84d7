/*
 * Reads addresses and bank connections from their XML elements into the objects that hold them.
 * The texts come first, by expanding the field lists of the header; the address broker then walks
 * the child elements and hands banks and catalogue assignments to their lists. Both brokers return
 * before setting anything if the element is missing or the object has another type.
 */
#include "gaebxml/GXmlAddress.h"

#include "gaebxml/GXmlCatalogues.h"
#include "gaebxml/c_GXmlWrapper.h"

TNimGXmlAddress::TNimGXmlAddress() {
    EnsureGXmlBrokersRegistered();
    NIM_GXML_ADDRESS_TEXTS(GXML_SET_TEXT_EMPTY_TRUE)
}

TNimGXmlAddress::~TNimGXmlAddress() {
    ReleaseGXmlList(FCtlgAssigns);
    ReleaseGXmlList(FBanks);
}

std::shared_ptr<INimInterfaceList> TNimGXmlAddress::GetBanks() { return GetOrCreateList<TBankList>(FBanks); }

std::shared_ptr<INimInterfaceList> TNimGXmlAddress::GetCtlgAssigns() {
    return GetOrCreateList<TCtlgAssignList>(FCtlgAssigns);
}

TNimGXmlBankItem::TNimGXmlBankItem() {
    EnsureGXmlBrokersRegistered();
    NIM_GXML_BANK_TEXTS(GXML_SET_TEXT_EMPTY_TRUE)
}

TBankList::TBankList() { EnsureGXmlBrokersRegistered(); }

void TGXmlAddressBroker::Load(IInterface* value) {
    auto source = GXmlSource(FData, IID_GX_Address);
    auto* object = dynamic_cast<TNimGXmlAddress*>(value);
    if (!source || !object) return;
    NIM_GXML_ADDRESS_TEXTS(GXML_READ_PRESENT_TEXT)
    TGXmlListLoads lists;
    for (int i = 0, count = source->ChildCount(); i < count; ++i) {
        auto child = source->Child(i);
        if (!child) continue;
        // A list is requested only when a matching child turns up, so loading an address without
        // banks does not create a bank list.
        if (child->Supports(IID_GX_Bank))
            lists.LoadOnce(*object->GetBanks(), child);
        else if (child->Supports(IID_GX_CtlgAssign))
            lists.LoadOnce(*object->GetCtlgAssigns(), child);
    }
}

void TGXmlBankBroker::Load(IInterface* value) {
    auto source = GXmlSource(FData, IID_GX_Bank);
    auto* object = dynamic_cast<TNimGXmlBankItem*>(value);
    if (!source || !object) return;
    NIM_GXML_BANK_TEXTS(GXML_READ_PRESENT_TEXT)
}
