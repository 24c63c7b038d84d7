/*
 * Holds a cash discount as a list item with a date, a percentage and an owned day-term object,
 * each paired with an Empty flag. The term is a separate persistent object with its own broker,
 * reached through the item's getter and filled in place. Value setters pass through the shared
 * helpers, whereas the flag setters write directly. The XML brokers only load, since their Save is
 * empty, and the record-side brokers add nothing to TNullBroker.
 */
#pragma once
// Cash discounts of the award information (GAEB element CashDiscount): a percentage for payment by
// a date or within a day term (CashDiscDays).

#include "gaebxml/GXmlPattern.h"
#include "gaebxml/GXmlTypes.h"

inline constexpr TGUID IID_INimGXml320CashDiscount{0xCB67278A, 0x8EF1, 0x4813, {0xAF, 0xC1, 0x3C, 0x28, 0x57, 0x9E, 0xED, 0x76}};
inline constexpr TGUID IID_INimGXml320CashDiscDays{0x4C6B786E, 0x3A07, 0x41EE, {0x89, 0x51, 0xC0, 0x26, 0x43, 0x3E, 0xE0, 0x50}};

// Expanded once for the interface and once for the class; a further value also needs its setter
// written in the class.
#define NIM_GXML_CASHDISCDAYS_VALUES(V) \
    V(Days, int32_t)                    \
    V(TypeOfDays, TCashDiscDaysTypeOfDays)

class INimGXml320CashDiscDays : public virtual IInterface {
public:
    NIM_GXML_CASHDISCDAYS_VALUES(GXML_DECLARE_VALUE)
};

class TNimGXmlCashDiscDays final : public TNimPersistent, public virtual INimGXml320CashDiscDays {
public:
    TNimGXmlCashDiscDays();
    // The term is no list item, so its setters use SetElement where the discount item uses
    // SetNotifying.
    void SetDays(int32_t value) override { SetElement(*this, FDays, value); }
    void SetTypeOfDays(TCashDiscDaysTypeOfDays value) override { SetElement(*this, FTypeOfDays, value); }

    NIM_GXML_CASHDISCDAYS_VALUES(GXML_DEFINE_VALUE)
};

// Written out by hand because the values are not uniform: the day term is an object with a getter
// and a flag but no setter, so callers change the object they are given instead of replacing it.
class INimGXml320CashDiscount : public virtual IInterface {
public:
    virtual int32_t GetCashDiscDate() const = 0;
    virtual bool GetCashDiscDate_Empty() const = 0;
    virtual std::shared_ptr<INimGXml320CashDiscDays> GetCashDiscDays() = 0;
    virtual bool GetCashDiscDays_Empty() const = 0;
    virtual double GetDiscountPcnt() const = 0;
    virtual bool GetDiscountPcnt_Empty() const = 0;
    virtual bool GetEmpty() const = 0;
    virtual void SetCashDiscDate(int32_t value) = 0;
    virtual void SetCashDiscDate_Empty(bool value) = 0;
    virtual void SetCashDiscDays_Empty(bool value) = 0;
    virtual void SetDiscountPcnt(double value) = 0;
    virtual void SetDiscountPcnt_Empty(bool value) = 0;
    virtual void SetEmpty(bool value) = 0;
};

// Notifying item without a constructor of its own: its flags start False.
class TNimGXmlCashDiscountItem final : public TNimInterfaceListItem, public virtual INimGXml320CashDiscount {
public:
    TNimGXmlCashDiscountItem();

    int32_t GetCashDiscDate() const override { return FCashDiscDate.Value; }
    bool GetCashDiscDate_Empty() const override { return FCashDiscDate.Empty; }
    // Created on first read and kept.
    std::shared_ptr<INimGXml320CashDiscDays> GetCashDiscDays() override;
    // Independent of whether the term object exists: reading GetCashDiscDays creates the object
    // but leaves this flag alone.
    bool GetCashDiscDays_Empty() const override { return FCashDiscDays_Empty; }
    double GetDiscountPcnt() const override { return FDiscountPcnt.Value; }
    bool GetDiscountPcnt_Empty() const override { return FDiscountPcnt.Empty; }
    bool GetEmpty() const override { return FEmpty; }
    void SetCashDiscDate(int32_t value) override { SetNotifying(*this, FCashDiscDate, value); }
    // Sets the flag only; the stored date remains and GetCashDiscDate still returns it, so callers
    // have to check the flag first.
    void SetCashDiscDate_Empty(bool value) override { FCashDiscDate.Empty = value; }
    void SetCashDiscDays_Empty(bool value) override { FCashDiscDays_Empty = value; }
    void SetDiscountPcnt(double value) override { SetNotifying(*this, FDiscountPcnt, value); }
    void SetDiscountPcnt_Empty(bool value) override { FDiscountPcnt.Empty = value; }
    // A plain stored flag, not worked out from the other Empty flags, so setting a date or a
    // percentage here does not change it.
    void SetEmpty(bool value) override { FEmpty = value; }

private:
    // Kept as the concrete class although the getter returns the interface; the XML broker casts
    // back to this class to load it.
    std::shared_ptr<TNimGXmlCashDiscDays> FCashDiscDays;
    bool FCashDiscDays_Empty = false;
    TGXmlValue<int32_t> FCashDiscDate;
    TGXmlValue<double> FDiscountPcnt;
    bool FEmpty = false;
};

GXML_LIST_CLASS(TCashDiscountList)

// "work days", "week days", "calendar days" (case ignored; the empty text is cddtNONE); any other
// text gives cddtWorkDays.
TCashDiscDaysTypeOfDays TypeOfDaysStringAsType(std::string_view text);
// The text for a table position; a value beyond the last one gives an empty text, the same as
// cddtNONE.
std::string_view TypeOfDaysAsString(TCashDiscDaysTypeOfDays value);

// Bound to the item class and to IID_GX_CashDiscount, the same identifier under which the item
// broker looks up its source.
class TGXmlCashDiscountsBroker final : public TGXmlSiblingsListBroker<TNimGXmlCashDiscountItem, IID_GX_CashDiscount> {};

class TGXmlCashDiscountBroker final : public TCommonGXmlBroker {
public:
    void Load(IInterface* value) override;
    void Save(IInterface*) override {}
};

class TGXmlCashDiscDaysBroker final : public TCommonGXmlBroker {
public:
    void Load(IInterface* value) override;
    void Save(IInterface*) override {}
};

class TNimDBCashDiscountsBroker final : public TNullBroker {};
class TNimDBCashDiscountBroker final : public TNullBroker {};
class TNimDBCashDiscDaysBroker final : public TNullBroker {};
