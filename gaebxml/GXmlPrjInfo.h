#pragma once
// Project information of a GAEB file (element PrjInfo): name, label, description, currency,
// bidding permissions, unit-price decimals and additional texts.

#include "gaebxml/GXmlAddTexts.h"
#include "gaebxml/GXmlPattern.h"
#include "gaebxml/GXmlTypes.h"

inline constexpr TGUID IID_INimGXml320PrjInfo{0x13551A74, 0x7CC5, 0x4607, {0x87, 0x93, 0x50, 0xF4, 0x61, 0xB8, 0x76, 0x49}};

#define NIM_GXML_PRJINFO_VALUES(V) \
    V(AlterBidPerm, bool)          \
    V(BidCommPerm, bool)           \
    V(Cur, std::string)            \
    V(CurLbl, std::string)         \
    V(Descrip, std::string)        \
    V(LblPrj, std::string)         \
    V(NamePrj, std::string)        \
    V(UPFracDig, TUPFracDig)

class INimGXml320PrjInfo : public virtual IInterface {
public:
    virtual std::shared_ptr<INimInterfaceList> GetAddTexts() = 0;
    NIM_GXML_PRJINFO_VALUES(GXML_DECLARE_VALUE)
};

// `Descrip` is UTF-8 text of any length (plain, one line per paragraph); the other texts are
// one-byte texts cut to their widths.
class TNimGXmlPrjInfo final : public TNimPersistent, public virtual INimGXml320PrjInfo {
public:
    TNimGXmlPrjInfo();
    ~TNimGXmlPrjInfo() override;

    // Created on first read, without a source.
    std::shared_ptr<INimInterfaceList> GetAddTexts() override;
    void SetAlterBidPerm(bool value) override { SetElement(*this, FAlterBidPerm, value); }
    void SetBidCommPerm(bool value) override { SetElement(*this, FBidCommPerm, value); }
    void SetCur(std::string value) override { SetElement(*this, FCur, CutText(value, 4)); }
    void SetCurLbl(std::string value) override { SetElement(*this, FCurLbl, CutText(value, 50)); }
    void SetDescrip(std::string value) override { SetElement(*this, FDescrip, std::move(value)); }
    void SetLblPrj(std::string value) override { SetElement(*this, FLblPrj, CutText(value, 100)); }
    void SetNamePrj(std::string value) override { SetElement(*this, FNamePrj, CutText(value, 60)); }
    void SetUPFracDig(TUPFracDig value) override { SetElement(*this, FUPFracDig, value); }

    NIM_GXML_PRJINFO_VALUES(GXML_DEFINE_VALUE)

private:
    std::shared_ptr<INimInterfaceList> FAddTexts;
};

class TGXmlPrjInfoBroker final : public TCommonGXmlBroker {
public:
    void Load(IInterface* value) override;
    void Save(IInterface*) override {}
};
