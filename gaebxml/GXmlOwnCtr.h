/*
 * Gives each party of an award an interface, a data class that stores its values, and a broker
 * whose Load fills that class from the parsed file. The macro lists drive this: a text list is
 * expanded once for the interface, once for the setters that cut to width and once for the fields
 * with their twins, so the three stay in step. Setters go through SetElement, which marks the
 * object modified on a change and turns the twin False. The brokers share the country conversion
 * through a common base.
 */
#pragma once
// The client (GAEB element OWN) and the contractor (CTR) of an award: address, numbers, country
// classification, additional texts; for the contractor also trade sector, preferred-bidder and
// subcontracting classifications and insurance assignments.

#include "gaebxml/GXmlAddTexts.h"
#include "gaebxml/GXmlAddress.h"
#include "gaebxml/GXmlPattern.h"
#include "gaebxml/GXmlTypes.h"

inline constexpr TGUID IID_INimGXml320OWN{0x175A0D16, 0x5585, 0x41B0, {0xAD, 0xFE, 0xA0, 0xA2, 0x45, 0x0D, 0x09, 0xB4}};
inline constexpr TGUID IID_INimGXml320CTR{0x2C4D1E47, 0xFAEC, 0x4960, {0x99, 0xF8, 0x73, 0x52, 0x66, 0x08, 0x9F, 0xF7}};

// The number is the width the setter cuts to, and this list is the place to change it. With width
// 20 for AcctRecNo, a text of 25 characters is stored as its first 20.
#define NIM_GXML_OWN_TEXTS(V)        \
    V(DPNo, std::string, 60)         \
    V(AwardNo, std::string, 60)      \
    V(AcctRecNo, std::string, 20)    \
    V(CntryName, std::string, 3)

#define NIM_GXML_CTR_TEXTS(V)        \
    V(DPNo, std::string, 60)         \
    V(AwardNo, std::string, 60)      \
    V(AcctsPayNo, std::string, 20)   \
    V(BidderNo, std::string, 8)      \
    V(CntryName, std::string, 3)

#define NIM_GXML_CTR_KINDS(V)        \
    V(SectorType, TSectorType)       \
    V(PrefBidType, TPrefBidType)     \
    V(ScType, TSCType)

class INimGXml320OWN : public virtual IInterface {
public:
    virtual std::shared_ptr<INimGXml320Address> GetAddress() = 0;
    virtual std::shared_ptr<INimInterfaceList> GetAddTexts() = 0;
    // The declaring macro drops the width, so the interface does not show that a text is cut: a
    // caller may read back less than it set.
    NIM_GXML_OWN_TEXTS(GXML_DECLARE_TEXT)
    GXML_DECLARE_VALUE(CntryType, TNimCntryType)
};

class INimGXml320CTR : public virtual IInterface {
public:
    virtual std::shared_ptr<INimGXml320Address> GetAddress() = 0;
    virtual std::shared_ptr<INimInterfaceList> GetAddTexts() = 0;
    virtual std::shared_ptr<INimInterfaceList> GetInsAss() = 0;
    NIM_GXML_CTR_TEXTS(GXML_DECLARE_TEXT)
    GXML_DECLARE_VALUE(CntryType, TNimCntryType)
    NIM_GXML_CTR_KINDS(GXML_DECLARE_VALUE)
};

class TNimGXmlOWN final : public TNimPersistent, public virtual INimGXml320OWN {
public:
    TNimGXmlOWN();
    ~TNimGXmlOWN() override;

    std::shared_ptr<INimGXml320Address> GetAddress() override;
    std::shared_ptr<INimInterfaceList> GetAddTexts() override;
    NIM_GXML_OWN_TEXTS(GXML_ELEMENT_TEXT_SETTER)
    void SetCntryType(TNimCntryType value) override { SetElement(*this, FCntryType, value); }

    // Each expansion opens a public section and ends in a protected one that holds the field, so
    // members placed after it need their own access label.
    NIM_GXML_OWN_TEXTS(GXML_DEFINE_TEXT)
    GXML_DEFINE_VALUE(CntryType, TNimCntryType)

private:
    // Held as the concrete class although the getter returns the interface: loading needs the
    // persistent side of the object.
    std::shared_ptr<TNimGXmlAddress> FAddress;
    std::shared_ptr<INimInterfaceList> FAddTexts;
};

class TNimGXmlCTR final : public TNimPersistent, public virtual INimGXml320CTR {
public:
    TNimGXmlCTR();

    std::shared_ptr<INimGXml320Address> GetAddress() override;
    std::shared_ptr<INimInterfaceList> GetAddTexts() override;
    std::shared_ptr<INimInterfaceList> GetInsAss() override;
    NIM_GXML_CTR_TEXTS(GXML_ELEMENT_TEXT_SETTER)
    void SetCntryType(TNimCntryType value) override { SetElement(*this, FCntryType, value); }
    // The kinds list has no setter macro, so a kind added there also needs a setter line here, or
    // the class stays abstract. Setting the value already held does not mark the object modified
    // but still turns the twin False, so a kind equal to the default counts as present.
    void SetSectorType(TSectorType value) override { SetElement(*this, FSectorType, value); }
    void SetPrefBidType(TPrefBidType value) override { SetElement(*this, FPrefBidType, value); }
    void SetScType(TSCType value) override { SetElement(*this, FScType, value); }

    NIM_GXML_CTR_TEXTS(GXML_DEFINE_TEXT)
    GXML_DEFINE_VALUE(CntryType, TNimCntryType)
    NIM_GXML_CTR_KINDS(GXML_DEFINE_VALUE)

private:
    std::shared_ptr<TNimGXmlAddress> FAddress;
    std::shared_ptr<INimInterfaceList> FAddTexts, FInsAss;
};

GXML_LIST_CLASS(TInsAsList)

class TGXmlOWNCTRCommonBroker : public TCommonGXmlBroker {
public:
    // "EEA", "Other" (case ignored); no match: cntrEEA.
    static TNimCntryType CntryTypeStringAsType(std::string_view value);
    static std::string_view CntryTypeAsString(TNimCntryType value);
};

class TGXmlOWNBroker final : public TGXmlOWNCTRCommonBroker {
public:
    void Load(IInterface* value) override;
    // Empty on purpose of the interface: this broker only reads, so saving through it writes
    // nothing and reports nothing.
    void Save(IInterface*) override {}
};

class TGXmlCTRBroker final : public TGXmlOWNCTRCommonBroker {
public:
    void Load(IInterface* value) override;
    void Save(IInterface*) override {}

    // No match gives the table's first value.
    static TSectorType SectorTypeStringAsType(std::string_view value);
    // An unknown text and the text of the first value give the same result, so a caller cannot
    // tell from it whether the text was known.
    static TPrefBidType PrefBidTypeStringAsType(std::string_view value);
    static TSCType ScTypeStringAsType(std::string_view value);
    static std::string_view SectorTypeAsString(TSectorType value);
    static std::string_view PrefBidTypeAsString(TPrefBidType value);
    static std::string_view ScTypeAsString(TSCType value);
};

class TNimDBOWNBroker final : public TNullBroker {};
class TNimDBCTRBroker final : public TNullBroker {};
