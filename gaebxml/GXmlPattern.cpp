#include "gaebxml/GXmlPattern.h"

#include "gaebxml/GXmlObjectModel.h"

void ReleaseGXmlList(std::shared_ptr<INimInterfaceList>& field) {
    if (!field) return;
    field->Clear();
    field.reset();
}

void LoadFromGXml(INimPersistentInterface& target, TInterfaceRef element) {
    target.SetData(std::move(element));
    target.SetLoadFormat(alfGXml);
    target.Load();
}

void LoadListFromGXml(INimInterfaceList& list, TInterfaceRef firstChild) { LoadFromGXml(list, std::move(firstChild)); }

std::shared_ptr<TGXmlElement> GXmlSource(const TInterfaceRef& data, const TGUID& iid) {
    auto element = std::dynamic_pointer_cast<TGXmlElement>(data);
    return element && element->Supports(iid) ? element : nullptr;
}
