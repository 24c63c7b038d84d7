#pragma once
// The head data of a bill of quantities (GAEB element BoQInfo), bound to the library's bill record
// (t_Lv_DB_VERSION_3100, 1912 bytes). The object keeps its own copy of that record: Name, CONo,
// COStatus, Date and NoUpComps are fields of the copy (Name, CONo, COStatus, Datum, PreisAnteile);
// the other values are fields of the object. Which record it is does not matter to the object: a
// row of the bills table through its record view, or any 1912-byte record its host keeps; it takes
// the record by SetLv, by an announcement, or as its source (Data) for the record broker.
//
// It can follow the bill the host is transferring: attached as observer to the transfer record
// (LvTransferSubject) and its bill's record view, it takes over every bill they announce (code 2),
// saving the state of the previous bill first.

#include "dbaccess/INimLvRecord.h"
#include "gaebxml/GXmlPattern.h"
#include "gaebxml/GXmlTypes.h"

#include <string>
#include <string_view>

inline constexpr TGUID IID_INimGXml320BoQInfo{0x99D3DAB5, 0x71DD, 0x4C93, {0x80, 0xB7, 0x46, 0x76, 0xDF, 0xE9, 0x21, 0xAD}};

// Attaching to or detaching from a record that cannot be observed, or taking over a bill record
// shorter than its layout.
class EGXmlBoQInfoError : public Exception {
public:
    using Exception::Exception;
};

class INimGXml320BoQInfo : public virtual IInterface {
public:
    virtual std::shared_ptr<INimInterfaceList> GetBoQBkdns() = 0;
    virtual int32_t GetCONo() const = 0;
    virtual bool GetCONo_Empty() const = 0;
    virtual TCOStatus GetCOStatus() const = 0;
    virtual bool GetCOStatus_Empty() const = 0;
    virtual std::shared_ptr<INimInterfaceList> GetCostTypes() = 0;
    virtual std::shared_ptr<INimInterfaceList> GetCPVCodes() = 0;
    virtual std::shared_ptr<INimInterfaceList> GetCtlgAssigns() = 0;
    virtual std::shared_ptr<INimInterfaceList> GetCtlgs() = 0;
    virtual int32_t GetDate() const = 0;
    virtual bool GetDate_Empty() const = 0;
    virtual std::string GetLblBoQ() const = 0;
    virtual bool GetLblBoQ_Empty() const = 0;
    virtual std::string GetLbLTime() const = 0;
    virtual bool GetLbLTime_Empty() const = 0;
    virtual std::shared_ptr<INimInterfaceList> GetLblUPComps() = 0;
    virtual std::string GetName() const = 0;
    virtual bool GetName_Empty() const = 0;
    virtual uint8_t GetNoUpComps() const = 0;
    virtual bool GetNoUpComps_Empty() const = 0;
    virtual uint8_t GetOutlCompl() const = 0;
    virtual bool GetOutlCompl_Empty() const = 0;
    virtual std::shared_ptr<INimInterfaceList> GetTotals() = 0;
    virtual void SetCONo(int32_t value) = 0;
    virtual void SetCONo_Empty(bool value) = 0;
    virtual void SetCOStatus(TCOStatus value) = 0;
    virtual void SetCOStatus_Empty(bool value) = 0;
    virtual void SetDate(int32_t value) = 0;
    virtual void SetDate_Empty(bool value) = 0;
    virtual void SetLblBoQ(std::string value) = 0;
    virtual void SetLblBoQ_Empty(bool value) = 0;
    virtual void SetLbLTime(std::string value) = 0;
    virtual void SetLbLTime_Empty(bool value) = 0;
    virtual void SetName(std::string value) = 0;
    virtual void SetName_Empty(bool value) = 0;
    virtual void SetNoUpComps(uint8_t value) = 0;
    virtual void SetNoUpComps_Empty(bool value) = 0;
    virtual void SetOutlCompl(uint8_t value) = 0;
    virtual void SetOutlCompl_Empty(bool value) = 0;
};

// OutlCompl: how complete the texts of the bill are.
inline constexpr uint8_t kOutlComplAllTxt = 1;
inline constexpr uint8_t kOutlComplOutTxt = 2;
inline constexpr uint8_t kOutlComplDetailTxt = 3;

// Element setters: a new value marks the object changed; every call clears the twin.
class TNimGXmlBoQInfo final : public TNimPersistent, public virtual INimGXml320BoQInfo {
public:
    static constexpr size_t kNameWidth = 20;
    static constexpr size_t kLblBoQWidth = 60;
    static constexpr size_t kLblTimeWidth = 20;

    // All twins set, a zero bill record, no lists.
    TNimGXmlBoQInfo();
    // Clears and releases the lists (a changed list is saved first).
    ~TNimGXmlBoQInfo() override;

    std::shared_ptr<INimInterfaceList> GetBoQBkdns() override;
    int32_t GetCONo() const override { return FLv.CONo; }
    bool GetCONo_Empty() const override { return FCONo_Empty; }
    TCOStatus GetCOStatus() const override { return FLv.COStatus; }
    bool GetCOStatus_Empty() const override { return FCOStatus_Empty; }
    std::shared_ptr<INimInterfaceList> GetCostTypes() override;
    std::shared_ptr<INimInterfaceList> GetCPVCodes() override;
    std::shared_ptr<INimInterfaceList> GetCtlgAssigns() override;
    std::shared_ptr<INimInterfaceList> GetCtlgs() override;
    int32_t GetDate() const override { return FLv.Datum; }
    bool GetDate_Empty() const override { return FDate_Empty; }
    std::string GetLblBoQ() const override { return FLblBoQ; }
    bool GetLblBoQ_Empty() const override { return FLblBoQ_Empty; }
    std::string GetLbLTime() const override { return FLblTime; }
    bool GetLbLTime_Empty() const override { return FLbLTime_Empty; }
    std::shared_ptr<INimInterfaceList> GetLblUPComps() override;
    std::string GetName() const override { return FLv.Name.Str(); }
    bool GetName_Empty() const override { return FName_Empty; }
    // The stored count only when it is 0 or 2 to 6; any other reads as 0.
    uint8_t GetNoUpComps() const override;
    bool GetNoUpComps_Empty() const override { return FNoUpComps_Empty; }
    uint8_t GetOutlCompl() const override { return FOutlCompl; }
    bool GetOutlCompl_Empty() const override { return FOutlCompl_Empty; }
    std::shared_ptr<INimInterfaceList> GetTotals() override;

    void SetCONo(int32_t value) override;
    void SetCONo_Empty(bool value) override { FCONo_Empty = value; }
    void SetCOStatus(TCOStatus value) override;
    void SetCOStatus_Empty(bool value) override { FCOStatus_Empty = value; }
    void SetDate(int32_t value) override;
    void SetDate_Empty(bool value) override { FDate_Empty = value; }
    void SetLblBoQ(std::string value) override { SetText(FLblBoQ, FLblBoQ_Empty, value, kLblBoQWidth); }
    void SetLblBoQ_Empty(bool value) override { FLblBoQ_Empty = value; }
    void SetLbLTime(std::string value) override { SetText(FLblTime, FLbLTime_Empty, value, kLblTimeWidth); }
    void SetLbLTime_Empty(bool value) override { FLbLTime_Empty = value; }
    void SetName(std::string value) override;
    void SetName_Empty(bool value) override { FName_Empty = value; }
    void SetNoUpComps(uint8_t value) override;
    void SetNoUpComps_Empty(bool value) override { FNoUpComps_Empty = value; }
    void SetOutlCompl(uint8_t value) override;
    void SetOutlCompl_Empty(bool value) override { FOutlCompl_Empty = value; }

    // The stored source when there is one; otherwise a new bill record view holding a copy of the
    // object's record (a fresh copy on every call).
    TInterfaceRef GetData() const override;

    // The object's copy of the bill record.
    const t_Lv_DB_VERSION_3100& Lv() const { return FLv; }
    // Takes over another bill: unless its record equals the copy (header not compared), the object
    // is saved, its label list dropped (a changed one saved first), the record copied and the
    // object loaded.
    void SetLv(const t_Lv_DB_VERSION_3100* value);
    // Observes the transfer record behind LvTransferSubject and its bill's record view; nothing
    // without a transfer record. Raises EGXmlBoQInfoError, attaching to neither, when one of them
    // cannot be observed.
    void AttachToTransferRecords();
    void DetachFromTransferRecords();

protected:
    // Code 2 from the transfer record or a bill record view: SetLv with the announced bill. A
    // record view shorter than a bill record raises EGXmlBoQInfoError.
    void SubjectChanged(IInterface* controller, uint8_t code) override;

private:
    void SetText(std::string& field, bool& empty, const std::string& value, size_t width);
    template <class List>
    std::shared_ptr<INimInterfaceList> List(std::shared_ptr<INimInterfaceList>& field, bool withSource);
    void Observe(bool attach);

    t_Lv_DB_VERSION_3100 FLv{};
    std::string FLblBoQ;  // one-byte characters
    std::string FLblTime;
    uint8_t FOutlCompl = 0;
    std::shared_ptr<INimInterfaceList> FLblUPComps, FCPVCodes, FBoQBkdns, FCtlgAssigns, FTotals, FCtlgs, FCostTypes;
    bool FName_Empty = true, FLblBoQ_Empty = true, FCONo_Empty = true, FCOStatus_Empty = true, FDate_Empty = true,
         FOutlCompl_Empty = true, FNoUpComps_Empty = true, FLbLTime_Empty = true;
};

// Lists of the BoQ information without brokers: loading and saving them does nothing.
GXML_LIST_CLASS(TCPVCodeList)
GXML_LIST_CLASS(TTotalList)
GXML_LIST_CLASS(TCostTypeList)

// The change-order status of a text ("" cosNONE, "Recog" ... "Approved"), letter case ignored; any
// other text cosRecog.
TCOStatus CoStatusStringAsType(std::string_view text);
std::string_view CoStatusAsString(TCOStatus status);
// "AllTxt" 1, "OutTxt" 2, "DetailTxt" 3, letter case ignored; any other text 1.
uint8_t OutlComplStringAsType(std::string_view text);
std::string_view OutlComplAsString(uint8_t value);  // "" outside 1 to 3

class TGXmlBoQInfoBroker final : public TCommonGXmlBroker {
public:
    void Load(IInterface* value) override;
    void Save(IInterface*) override {}
};

// The record side: the values live in the object's copy of the bill record already, so Save only
// marks a changed object saved (when its source is a bill record view); Load does nothing.
class TNimDBBoQInfoBroker final : public TCommonBroker {
public:
    void Load(IInterface*) override {}
    void Save(IInterface* value) override;
};
