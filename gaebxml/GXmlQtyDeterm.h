/*
 * Declares the header and the bill part of a quantity determination, each as interface, data class
 * and reading broker. The header mixes two sorts of value: those in the macro list carry an empty
 * twin, while the method and the two flags are plain fields without one. The bill part holds
 * nothing but two lists, which it creates on demand and releases in its destructor.
 */
#pragma once
// Quantity determination: its header (GAEB element QtyDetermInfo) with method, descriptions, the
// service period and the creator's and profiler's addresses, and the bill part of such a file
// (BoQQD) with its breakdown and catalogues.

#include "gaebxml/GXmlAddress.h"
#include "gaebxml/GXmlBoQBkdn.h"
#include "gaebxml/GXmlCatalogues.h"
#include "gaebxml/GXmlPattern.h"
#include "gaebxml/GXmlTypes.h"

inline constexpr TGUID IID_INimGXml320QtyDetermInfo{0x8B6D75C7, 0xE811, 0x4D3D, {0x81, 0x97, 0xBD, 0xE8, 0x7D, 0xB6, 0x27, 0x96}};
inline constexpr TGUID IID_INimGXmlBoQQD{0xF6F1A7B2, 0xF4F7, 0x4236, {0xBF, 0x71, 0xBC, 0xF3, 0xDF, 0xC2, 0x01, 0x90}};

// A name added here gets its getter, its twin and a twin that starts True. The setter and the line
// in the broker's Load must be written by hand; without the setter the class stays abstract.
#define NIM_GXML_QTYDETERMINFO_VALUES(V)    \
    V(OrdDescr, std::string)                \
    V(ProjDescr, std::string)               \
    V(ServiceProvisionStartDate, int32_t)   \
    V(ServiceProvisionEndDate, int32_t)

class INimGXml320QtyDetermInfo : public virtual IInterface {
public:
    virtual bool GetAngleDegreeValues() const = 0;
    virtual std::shared_ptr<INimGXml320Address> GetCreator() = 0;
    virtual TQtyDetermMethodDescription GetMethodDescription() const = 0;
    virtual std::shared_ptr<INimGXml320Address> GetProfiler() = 0;
    virtual bool GetIgnorREBAdress() const = 0;
    virtual void SetAngleDegreeValues(bool value) = 0;
    virtual void SetMethodDescription(TQtyDetermMethodDescription value) = 0;
    virtual void SetIgnorREBAdress(bool value) = 0;
    NIM_GXML_QTYDETERMINFO_VALUES(GXML_DECLARE_VALUE)
};

// Setters only store: no compare, no Modified, twins untouched.
class TNimGXmlQtyDetermInfo final : public TNimPersistent, public virtual INimGXml320QtyDetermInfo {
public:
    // Twins start True and the setters do not clear them, so code that sets a value itself must
    // also call the twin's setter with False, or the value still counts as empty.
    TNimGXmlQtyDetermInfo();

    bool GetAngleDegreeValues() const override { return FAngleDegreeValues; }
    std::shared_ptr<INimGXml320Address> GetCreator() override;
    TQtyDetermMethodDescription GetMethodDescription() const override { return FMethodDescription; }
    std::shared_ptr<INimGXml320Address> GetProfiler() override;
    bool GetIgnorREBAdress() const override { return FIgnorREBAdress; }
    void SetAngleDegreeValues(bool value) override { FAngleDegreeValues = value; }
    void SetMethodDescription(TQtyDetermMethodDescription value) override { FMethodDescription = value; }
    void SetIgnorREBAdress(bool value) override { FIgnorREBAdress = value; }
    // Cut before storing: a text of 50 characters keeps its first 40. Storing does not mark the
    // object modified, even when the text differs.
    void SetOrdDescr(std::string value) override { SetPlainStore(FOrdDescr, CutText(value, 40)); }
    void SetProjDescr(std::string value) override { SetPlainStore(FProjDescr, CutText(value, 80)); }
    void SetServiceProvisionStartDate(int32_t value) override { SetPlainStore(FServiceProvisionStartDate, value); }
    void SetServiceProvisionEndDate(int32_t value) override { SetPlainStore(FServiceProvisionEndDate, value); }

    NIM_GXML_QTYDETERMINFO_VALUES(GXML_DEFINE_VALUE)

private:
    TQtyDetermMethodDescription FMethodDescription = qdmNONE;
    // Null until the getter is first called, which creates an empty address; a returned address
    // therefore does not prove that the file had one.
    std::shared_ptr<TNimGXmlAddress> FCreator, FProfiler;
    // The broker's Load sets neither flag, so both stay False until a caller changes them, and
    // loading again keeps what the caller set.
    bool FAngleDegreeValues = false;
    bool FIgnorREBAdress = false;
};

class INimGXmlBoQQD : public virtual IInterface {
public:
    virtual std::shared_ptr<INimInterfaceList> GetBoQBkdns() = 0;
    virtual std::shared_ptr<INimInterfaceList> GetCtlgs() = 0;
};

class TNimGXmlBoQQD final : public TNimPersistent, public virtual INimGXmlBoQQD {
public:
    TNimGXmlBoQQD();
    // Clears both lists before they are released, so that modified entries are saved and a failed
    // save is reported instead of leaving the destructor.
    ~TNimGXmlBoQQD() override;
    // Created on first read, with this object's source as theirs.
    std::shared_ptr<INimInterfaceList> GetBoQBkdns() override;
    std::shared_ptr<INimInterfaceList> GetCtlgs() override;

private:
    std::shared_ptr<INimInterfaceList> FBoQBkdns, FCtlgs;
};

class TGXmlQtyDetermInfoBroker final : public TCommonGXmlBroker {
public:
    void Load(IInterface* value) override;
    void Save(IInterface*) override {}
    // Gives an empty text for a number beyond the known methods.
    static std::string_view MethodDescriptionAsString(TQtyDetermMethodDescription value);
};

class TGXmlBoQQDBroker final : public TCommonGXmlBroker {
public:
    void Load(IInterface* value) override;
    void Save(IInterface*) override {}
};
