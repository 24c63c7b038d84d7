#pragma once
// Catalogues of a bill (GAEB element Ctlg) and catalogue assignments (CtlgAssign), with their lists
// and brokers.

#include "gaebxml/GXmlPattern.h"
#include "gaebxml/GXmlTypes.h"

inline constexpr TGUID IID_INimGXml320Ctlg{0x27320304, 0x46EF, 0x4AC3, {0xB9, 0x2E, 0xDC, 0xC7, 0xE6, 0xE5, 0x32, 0x7C}};
inline constexpr TGUID IID_INimGXml320CtlgAssign{0x48E29D7C, 0x315E, 0x4CD8, {0xB9, 0xD7, 0x6A, 0x0C, 0x0C, 0xA4, 0xF6, 0x75}};

// ---- catalogue ----

#define NIM_GXML_CTLG_VALUES(V) \
    V(CtlgID, std::string)      \
    V(CtlgName, std::string)    \
    V(CtlgType, TExtCtlgType)

class INimGXml320Ctlg : public virtual IInterface {
public:
    NIM_GXML_CTLG_VALUES(GXML_DECLARE_VALUE)
};

// Self-judging item: a new value marks the twin by whether the value is empty.
class TNimGXmlCtlgItem final : public TNimInterfaceListItem, public virtual INimGXml320Ctlg {
public:
    static constexpr size_t kCtlgIDWidth = 100;
    static constexpr size_t kCtlgNameWidth = 80;

    TNimGXmlCtlgItem();
    void SetCtlgID(std::string value) override;
    void SetCtlgName(std::string value) override;
    void SetCtlgType(TExtCtlgType value) override;

    NIM_GXML_CTLG_VALUES(GXML_DEFINE_VALUE)
};

GXML_LIST_CLASS(TCtlgList)

// The catalogue type of a GAEB text (case ignored); no match gives ectUnused.
TExtCtlgType CtlgTypeStringAsType(std::string_view text);
// The GAEB text of a catalogue type.
std::string_view CtlgTypeAsString(TExtCtlgType type);

class TGXmlCtlgsBroker final : public TGXmlSiblingsListBroker<TNimGXmlCtlgItem, IID_GX_Ctlg> {};

class TGXmlCtlgBroker final : public TCommonGXmlBroker {
public:
    void Load(IInterface* value) override;
    void Save(IInterface*) override {}
};

class TNimDBCtlgsBroker final : public TNullBroker {};
class TNimDBCtlgBroker final : public TNullBroker {};

// ---- catalogue assignment ----

#define NIM_GXML_CTLGASSIGN_VALUES(V) \
    V(CtlgID, std::string)            \
    V(CtlgCode, std::string)

class INimGXml320CtlgAssign : public virtual IInterface {
public:
    NIM_GXML_CTLGASSIGN_VALUES(GXML_DECLARE_VALUE)
};

// Notifying item.
class TNimGXmlCtlgAssignItem final : public TNimInterfaceListItem, public virtual INimGXml320CtlgAssign {
public:
    static constexpr size_t kWidth = 100;

    TNimGXmlCtlgAssignItem();
    void SetCtlgID(std::string value) override { SetNotifying(*this, FCtlgID, CutText(value, kWidth)); }
    void SetCtlgCode(std::string value) override { SetNotifying(*this, FCtlgCode, CutText(value, kWidth)); }

    NIM_GXML_CTLGASSIGN_VALUES(GXML_DEFINE_VALUE)
};

GXML_LIST_CLASS(TCtlgAssignList)

class TGXmlCtlgAssignsBroker final : public TGXmlSiblingsListBroker<TNimGXmlCtlgAssignItem, IID_GX_CtlgAssign> {};

class TGXmlCtlgAssignBroker final : public TCommonGXmlBroker {
public:
    void Load(IInterface* value) override;
    void Save(IInterface*) override {}
};

class TNimDBCtlgAssignsBroker final : public TNullBroker {};
class TNimDBCtlgAssignBroker final : public TNullBroker {};
