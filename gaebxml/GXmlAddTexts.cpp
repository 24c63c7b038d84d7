/*
 * Fills an additional-text item from its XML element. The broker stores each of the two child
 * elements twice, first as markup and then as plain text reduced to Windows-1252. The setters of
 * the plain renderings also clear the Empty flag of the formatted text they belong to, so one flag
 * speaks for both.
 */
#include "gaebxml/GXmlAddTexts.h"

#include "gaebxml/c_GXmlWrapper.h"
#include "platform/ansi.h"

std::string PlainAnsiRendering(std::string_view utf8) { return AnsiToUtf8(Utf8ToAnsi(utf8)); }

TNimGXmlAddTextItem::TNimGXmlAddTextItem() { EnsureGXmlBrokersRegistered(); }

// The flag is cleared even for an empty value, so an empty rendering still counts as a text that
// was set.
void TNimGXmlAddTextItem::SetDetailAddTextAsANSI(std::string value) {
    SetNotifying(*this, FDetailAddTextAsANSI, std::move(value));
    FDetailAddText.Empty = false;
}

void TNimGXmlAddTextItem::SetOutlineAddTextAsANSI(std::string value) {
    SetNotifying(*this, FOutlineAddTextAsANSI, std::move(value));
    FOutlineAddText.Empty = false;
}

TAddTextList::TAddTextList() { EnsureGXmlBrokersRegistered(); }

void TGXmlAddTextBroker::Load(IInterface* value) {
    auto source = GXmlSource(FData, IID_GX_AddText);
    auto* item = dynamic_cast<TNimGXmlAddTextItem*>(value);
    if (!source || !item) return;
    // Read without an absence test: missing texts are stored empty and their twins end False.
    auto outline = source->SubElement("OutlineAddText");
    auto detail = source->SubElement("DetailAddText");
    item->SetOutlineAddText(outline ? outline->Markup() : std::string());
    item->SetOutlineAddTextAsANSI(outline ? PlainAnsiRendering(outline->OwnText()) : std::string());
    item->SetDetailAddText(detail ? detail->Markup() : std::string());
    item->SetDetailAddTextAsANSI(detail ? PlainAnsiRendering(detail->OwnText()) : std::string());
}
