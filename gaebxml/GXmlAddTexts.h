#pragma once
// Additional texts (GAEB element AddText): an outline and a detail text, each also in a plain
// one-byte rendering, with their list and brokers.
//
// The texts are UTF-8: `OutlineAddText`/`DetailAddText` hold the formatted text as it stands in the
// file (its inner XML); the `...AsANSI` renderings hold the plain text (one line per paragraph,
// lines joined by CR LF) with every character that Windows-1252 lacks replaced by "?".

#include "gaebxml/GXmlPattern.h"

inline constexpr TGUID IID_INimGXml320AddText{0x25B481AC, 0xC2CF, 0x438D, {0xAA, 0xFA, 0xA4, 0xE4, 0xBF, 0xF4, 0x38, 0x6C}};

class INimGXml320AddText : public virtual IInterface {
public:
    virtual std::string GetDetailAddText() const = 0;
    virtual std::string GetDetailAddTextAsANSI() const = 0;
    virtual bool GetDetailAddText_Empty() const = 0;
    virtual bool GetEmpty() const = 0;
    virtual std::string GetOutlineAddText() const = 0;
    virtual std::string GetOutlineAddTextAsANSI() const = 0;
    virtual bool GetOutlineAddText_Empty() const = 0;
    virtual void SetDetailAddText(std::string value) = 0;
    virtual void SetDetailAddTextAsANSI(std::string value) = 0;
    virtual void SetDetailAddText_Empty(bool value) = 0;
    virtual void SetEmpty(bool value) = 0;
    virtual void SetOutlineAddText(std::string value) = 0;
    virtual void SetOutlineAddTextAsANSI(std::string value) = 0;
    virtual void SetOutlineAddText_Empty(bool value) = 0;
};

// Notifying item without a constructor of its own: its flags start False. A text's twin is shared
// by the text and its plain rendering.
class TNimGXmlAddTextItem final : public TNimInterfaceListItem, public virtual INimGXml320AddText {
public:
    TNimGXmlAddTextItem();

    std::string GetDetailAddText() const override { return FDetailAddText.Value; }
    std::string GetDetailAddTextAsANSI() const override { return FDetailAddTextAsANSI.Value; }
    bool GetDetailAddText_Empty() const override { return FDetailAddText.Empty; }
    bool GetEmpty() const override { return FEmpty; }
    std::string GetOutlineAddText() const override { return FOutlineAddText.Value; }
    std::string GetOutlineAddTextAsANSI() const override { return FOutlineAddTextAsANSI.Value; }
    bool GetOutlineAddText_Empty() const override { return FOutlineAddText.Empty; }

    void SetDetailAddText(std::string value) override { SetNotifying(*this, FDetailAddText, std::move(value)); }
    void SetDetailAddTextAsANSI(std::string value) override;
    void SetDetailAddText_Empty(bool value) override { FDetailAddText.Empty = value; }
    void SetEmpty(bool value) override { FEmpty = value; }
    void SetOutlineAddText(std::string value) override { SetNotifying(*this, FOutlineAddText, std::move(value)); }
    void SetOutlineAddTextAsANSI(std::string value) override;
    void SetOutlineAddText_Empty(bool value) override { FOutlineAddText.Empty = value; }

private:
    TGXmlValue<std::string> FOutlineAddText, FDetailAddText;
    TGXmlValue<std::string> FOutlineAddTextAsANSI, FDetailAddTextAsANSI;  // twins unused
    bool FEmpty = false;
};

GXML_LIST_CLASS(TAddTextList)

// The plain rendering of a text: Windows-1252 characters only (others become "?"), kept as UTF-8.
std::string PlainAnsiRendering(std::string_view utf8);

class TGXmlAddTextsBroker final : public TGXmlSiblingsListBroker<TNimGXmlAddTextItem, IID_GX_AddText, true> {};

class TGXmlAddTextBroker final : public TCommonGXmlBroker {
public:
    void Load(IInterface* value) override;
    void Save(IInterface*) override {}
};

class TNimDBAddTextsBroker final : public TNullBroker {};
class TNimDBAddTextBroker final : public TNullBroker {};
