/*
 * Models the five values of one level as a list item whose setters go through SetNotifying, and
 * reads them from XML. One value table feeds both the interface and the item, which keeps the two
 * in step. Data moves from XML into items: the list broker is bound to the item class and
 * IID_GX_BoQBkdn, the item broker fills a single item, and its Save is empty. The record-side
 * brokers add nothing to TNullBroker.
 */
#pragma once
// One level of a bill's ordinal-number scheme (GAEB element BoQBkdn), its list and brokers.

#include "gaebxml/GXmlPattern.h"
#include "gaebxml/GXmlTypes.h"

inline constexpr TGUID IID_IGXml320BoQBkdn{0x0CE116B9, 0xCFF8, 0x4AED, {0x91, 0x6D, 0xF8, 0xC2, 0x2C, 0x06, 0x75, 0x90}};

// A new row reaches the interface and the item together, but the item also needs a hand-written
// setter beside the ones it has.
#define NIM_GXML_BOQBKDN_VALUES(V)   \
    V(Alignment, TBoQBkdnAligment)   \
    V(LblBoQBkdn, std::string)       \
    V(Length, TBoQBkdnLength)        \
    V(Num, bool)                     \
    V(Typ, TBoQBkdnType)

class IGXml320BoQBkdn : public virtual IInterface {
public:
    NIM_GXML_BOQBKDN_VALUES(GXML_DECLARE_VALUE)
};

// Notifying item.
class TNimGXmlBoQBkdnItem final : public TNimInterfaceListItem, public virtual IGXml320BoQBkdn {
public:
    static constexpr size_t kLblBoQBkdnWidth = 40;

    TNimGXmlBoQBkdnItem();
    void SetAlignment(TBoQBkdnAligment value) override { SetNotifying(*this, FAlignment, value); }
    // The label is cut first, so SetNotifying receives the text already shortened to the width.
    void SetLblBoQBkdn(std::string value) override { SetNotifying(*this, FLblBoQBkdn, CutText(value, kLblBoQBkdnWidth)); }
    void SetLength(TBoQBkdnLength value) override { SetNotifying(*this, FLength, value); }
    void SetNum(bool value) override { SetNotifying(*this, FNum, value); }
    void SetTyp(TBoQBkdnType value) override { SetNotifying(*this, FTyp, value); }

    NIM_GXML_BOQBKDN_VALUES(GXML_DEFINE_VALUE)
};

GXML_LIST_CLASS(TBoqBkdnList)

// GAEB texts, case ignored: "Lot", "BoQLevel", "Item", "Index" (no match: item); "left", "right"
// (no match: left).
TBoQBkdnType BoQBkdnTypeStringAsType(std::string_view text);
TBoQBkdnAligment BoQBkdnAlignmentStringAsType(std::string_view text);
std::string_view BoQBkdnTypeAsString(TBoQBkdnType type);
std::string_view BoQBkdnAlignmentAsString(TBoQBkdnAligment alignment);

class TGXmlBoqBkdnsBroker final : public TGXmlSiblingsListBroker<TNimGXmlBoQBkdnItem, IID_GX_BoQBkdn> {};

class TGXmlBoqBkdnBroker final : public TCommonGXmlBroker {
public:
    void Load(IInterface* value) override;
    void Save(IInterface*) override {}
};

class TNimDBBoqBkdnsBroker final : public TNullBroker {};
class TNimDBBoqBkdnBroker final : public TNullBroker {};
