/*
 * Declares the address and bank objects, their interfaces and the brokers that fill them. Each
 * field list is a macro that takes another macro and applies it to every field; interface,
 * setters, storage, constructor and broker all expand the same list. A field added there therefore
 * reaches all of them at once, and the order of the list is also the order of reading.
 */
#pragma once
// Addresses (GAEB element Address, and the address-typed Creator and Profiler) with their bank
// connections (Bank) and catalogue assignments.

#include "gaebxml/GXmlPattern.h"

inline constexpr TGUID IID_INimGXml320Address{0x697EC636, 0x6700, 0x419C, {0x91, 0x83, 0xF1, 0x73, 0xAE, 0x92, 0x94, 0x4A}};
inline constexpr TGUID IID_INimGXml320Bank{0x54E2FDD0, 0xC58B, 0x4ECD, {0xAB, 0x9C, 0x62, 0xBD, 0xF7, 0xF3, 0xEE, 0x1D}};

// (name, type, width), in the order the broker reads them.
#define NIM_GXML_ADDRESS_TEXTS(V)  \
    V(Name1, std::string, 40)      \
    V(Name2, std::string, 40)      \
    V(Name3, std::string, 40)      \
    V(Name4, std::string, 40)      \
    V(Street, std::string, 40)     \
    V(PCode, std::string, 20)      \
    V(City, std::string, 40)       \
    V(Country, std::string, 40)    \
    V(ILN, std::string, 20)        \
    V(Contact, std::string, 40)    \
    V(Phone, std::string, 20)      \
    V(Fax, std::string, 20)        \
    V(Email, std::string, 255)     \
    V(VATID, std::string, 80)


class INimGXml320Address : public virtual IInterface {
public:
    virtual std::shared_ptr<INimInterfaceList> GetBanks() = 0;
    virtual std::shared_ptr<INimInterfaceList> GetCtlgAssigns() = 0;
    NIM_GXML_ADDRESS_TEXTS(GXML_DECLARE_TEXT)
};

// The broker casts to this very class, not to the interface, so another implementation of the
// interface would be left unfilled.
class TNimGXmlAddress final : public TNimPersistent, public virtual INimGXml320Address {
public:
    TNimGXmlAddress();
    ~TNimGXmlAddress() override;

    std::shared_ptr<INimInterfaceList> GetBanks() override;
    std::shared_ptr<INimInterfaceList> GetCtlgAssigns() override;
    NIM_GXML_ADDRESS_TEXTS(GXML_ELEMENT_TEXT_SETTER)

    NIM_GXML_ADDRESS_TEXTS(GXML_DEFINE_TEXT)

private:
    // Null until the getter is first called; the destructor releases both.
    std::shared_ptr<INimInterfaceList> FCtlgAssigns, FBanks;
};

// Same shape as the address list. The 34 for IBAN equals the longest IBAN the standard allows.
#define NIM_GXML_BANK_TEXTS(V)    \
    V(LblBank, std::string, 80)   \
    V(BRNo, std::string, 30)      \
    V(AcctNo, std::string, 20)    \
    V(BIC, std::string, 12)       \
    V(IBAN, std::string, 34)

class INimGXml320Bank : public virtual IInterface {
public:
    NIM_GXML_BANK_TEXTS(GXML_DECLARE_TEXT)
};

// A list item with the element setter variant: a change marks the item, not its list.
class TNimGXmlBankItem final : public TNimInterfaceListItem, public virtual INimGXml320Bank {
public:
    TNimGXmlBankItem();
    NIM_GXML_BANK_TEXTS(GXML_ELEMENT_TEXT_SETTER)

    NIM_GXML_BANK_TEXTS(GXML_DEFINE_TEXT)
};

GXML_LIST_CLASS(TBankList)

class TGXmlAddressBroker final : public TCommonGXmlBroker {
public:
    void Load(IInterface* value) override;
    // Does nothing, so changes made to an address do not reach the XML through this broker.
    void Save(IInterface*) override {}
};

// The template does all the work; the arguments only name the item type to create and the element
// to look for.
class TGXmlBanksBroker final : public TGXmlSiblingsListBroker<TNimGXmlBankItem, IID_GX_Bank> {};

class TGXmlBankBroker final : public TCommonGXmlBroker {
public:
    void Load(IInterface* value) override;
    void Save(IInterface*) override {}
};

class TNimDBAddressBroker final : public TNullBroker {};
class TNimDBBanksBroker final : public TNullBroker {};
class TNimDBBankBroker final : public TNullBroker {};
