/*
 * Reads one breakdown item from its XML element and converts its type and alignment between GAEB
 * texts and enum values. Two name tables serve both directions, with the enum value as index, so
 * their order must match the enums. Load settles the Empty flag of each field and stores a value
 * only where one was found.
 */
#include "gaebxml/GXmlBoQBkdn.h"

#include "gaebxml/c_GXmlWrapper.h"


namespace {
constexpr std::string_view kTypeNames[] = {"Lot", "BoQLevel", "Item", "Index"};
constexpr std::string_view kAlignmentNames[] = {"left", "right"};
}  // namespace

// An unknown text is read as bbtItem and not reported.
TBoQBkdnType BoQBkdnTypeStringAsType(std::string_view text) {
    return static_cast<TBoQBkdnType>(IndexOfGXmlText(text, kTypeNames, bbtItem));
}

TBoQBkdnAligment BoQBkdnAlignmentStringAsType(std::string_view text) {
    return static_cast<TBoQBkdnAligment>(IndexOfGXmlText(text, kAlignmentNames, bbaLeft));
}

// The bounds test keeps a value beyond the table from reading past its end: with four names, 3
// gives "Index" and 4 gives an empty text.
std::string_view BoQBkdnTypeAsString(TBoQBkdnType type) { return type < std::size(kTypeNames) ? kTypeNames[type] : ""; }

std::string_view BoQBkdnAlignmentAsString(TBoQBkdnAligment alignment) {
    return alignment < std::size(kAlignmentNames) ? kAlignmentNames[alignment] : "";
}

TNimGXmlBoQBkdnItem::TNimGXmlBoQBkdnItem() {
    EnsureGXmlBrokersRegistered();
    NIM_GXML_BOQBKDN_VALUES(GXML_SET_EMPTY_TRUE)
}

TBoqBkdnList::TBoqBkdnList() { EnsureGXmlBrokersRegistered(); }

void TGXmlBoqBkdnBroker::Load(IInterface* value) {
    auto source = GXmlSource(FData, IID_GX_BoQBkdn);
    auto* item = dynamic_cast<TNimGXmlBoQBkdnItem*>(value);
    if (!source || !item) return;
    using T = TNimGXmlBoQBkdnItem;
    if (ReadGXmlPresence(*source, "Type", *item, &T::SetTyp_Empty))
        item->SetTyp(BoQBkdnTypeStringAsType(source->Text("Type")));
    if (ReadGXmlPresence(*source, "LblBoQBkdn", *item, &T::SetLblBoQBkdn_Empty))
        ReadGXmlText(*source, "LblBoQBkdn", *item, &T::SetLblBoQBkdn, &T::GetLblBoQBkdn);
    // A length that is no number from 0 to 255 reads as absent.
    auto length = source->ByteValue("Length");
    // Zero is a valid length and stays distinct from an absent one, since the flag tests the
    // optional, not the number.
    item->SetLength_Empty(!length);
    if (length) item->SetLength(*length);
    if (ReadGXmlPresence(*source, "Num", *item, &T::SetNum_Empty)) item->SetNum(YesNoStringAsBoolean(source->Text("Num")));
    if (ReadGXmlPresence(*source, "Alignment", *item, &T::SetAlignment_Empty))
        item->SetAlignment(BoQBkdnAlignmentStringAsType(source->Text("Alignment")));
}
