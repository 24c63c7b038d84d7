/*
 * Builds the quantity determination header and its bill part from their elements. Addresses and
 * lists are created when first asked for, and Load uses the same getters, so a child missing from
 * the file creates nothing. Since the header's setters leave the twins alone, Load sets each twin
 * itself before it stores the value.
 */
#include "gaebxml/GXmlQtyDeterm.h"

#include "foundation/NumberTexts.h"
#include "gaebxml/c_GXmlWrapper.h"

namespace {
// Indexed by the enum's number, so the order must follow the enum: 1 gives "REB23003-1979", while
// 3 is past the end and gives an empty text.
constexpr std::string_view kMethodNames[] = {"", "REB23003-1979", "REB23003-2009"};

std::shared_ptr<TNimGXmlAddress> GetOrCreate(std::shared_ptr<TNimGXmlAddress>& field) {
    if (!field) field = std::make_shared<TNimGXmlAddress>();
    return field;
}
}  // namespace

TNimGXmlQtyDetermInfo::TNimGXmlQtyDetermInfo() {
    EnsureGXmlBrokersRegistered();
    NIM_GXML_QTYDETERMINFO_VALUES(GXML_SET_EMPTY_TRUE)
}

std::shared_ptr<INimGXml320Address> TNimGXmlQtyDetermInfo::GetCreator() { return GetOrCreate(FCreator); }
std::shared_ptr<INimGXml320Address> TNimGXmlQtyDetermInfo::GetProfiler() { return GetOrCreate(FProfiler); }

TNimGXmlBoQQD::TNimGXmlBoQQD() { EnsureGXmlBrokersRegistered(); }

TNimGXmlBoQQD::~TNimGXmlBoQQD() {
    ReleaseGXmlList(FBoQBkdns);
    ReleaseGXmlList(FCtlgs);
}

// The source counts only on the call that creates the list; later calls return the same list and
// ignore it.
std::shared_ptr<INimInterfaceList> TNimGXmlBoQQD::GetBoQBkdns() { return GetOrCreateList<TBoqBkdnList>(FBoQBkdns, GetData()); }
std::shared_ptr<INimInterfaceList> TNimGXmlBoQQD::GetCtlgs() { return GetOrCreateList<TCtlgList>(FCtlgs, GetData()); }

std::string_view TGXmlQtyDetermInfoBroker::MethodDescriptionAsString(TQtyDetermMethodDescription value) {
    return value < std::size(kMethodNames) ? kMethodNames[value] : "";
}

void TGXmlQtyDetermInfoBroker::Load(IInterface* value) {
    auto source = GXmlSource(FData, IID_GX_QtyDetermInfo);
    auto* object = dynamic_cast<TNimGXmlQtyDetermInfo*>(value);
    if (!source || !object) return;
    using T = TNimGXmlQtyDetermInfo;
    const TGXmlElement& e = *source;
    // The method has no twin, so an absent element simply leaves the method the object already
    // has.
    if (!e.IsAbsent("MethodDescription"))
        object->SetMethodDescription(static_cast<TQtyDetermMethodDescription>(StrToRebMethod(e.Text("MethodDescription"))));
    if (ReadGXmlPresence(e, "OrdDescr", *object, &T::SetOrdDescr_Empty)) ReadGXmlText(e, "OrdDescr", *object, &T::SetOrdDescr, &T::GetOrdDescr);
    if (ReadGXmlPresence(e, "ProjDescr", *object, &T::SetProjDescr_Empty))
        ReadGXmlText(e, "ProjDescr", *object, &T::SetProjDescr, &T::GetProjDescr);
    // A text that is no date still counts as present: the twin turns False while the date keeps
    // its former value, 0 on a new object.
    if (ReadGXmlPresence(e, "ServiceProvisionStartDate", *object, &T::SetServiceProvisionStartDate_Empty))
        object->SetServiceProvisionStartDate(
            ReadGXmlDate(e, "ServiceProvisionStartDate", *object, object->GetServiceProvisionStartDate()));
    if (ReadGXmlPresence(e, "ServiceProvisionEndDate", *object, &T::SetServiceProvisionEndDate_Empty))
        object->SetServiceProvisionEndDate(
            ReadGXmlDate(e, "ServiceProvisionEndDate", *object, object->GetServiceProvisionEndDate()));
    // The getter returns the address interface, but loading needs the persistent one, hence the
    // cast back to the class. It cannot fail, as GetOrCreate makes exactly this class.
    if (auto creator = e.SubElement("Creator"))
        LoadFromGXml(*std::dynamic_pointer_cast<TNimGXmlAddress>(object->GetCreator()), creator);
    if (auto profiler = e.SubElement("Profiler"))
        LoadFromGXml(*std::dynamic_pointer_cast<TNimGXmlAddress>(object->GetProfiler()), profiler);
}

void TGXmlBoQQDBroker::Load(IInterface* value) {
    auto source = GXmlSource(FData, IID_GX_BoQQD);
    auto* object = dynamic_cast<TNimGXmlBoQQD*>(value);
    if (!source || !object) return;
    // Creating the list gives it the whole BoQQD element as data; the load then replaces that with
    // the first BoQBkdn child.
    if (auto bkdn = source->SubElement("BoQBkdn")) LoadListFromGXml(*object->GetBoQBkdns(), bkdn);
    if (auto ctlg = source->SubElement("Ctlg")) LoadListFromGXml(*object->GetCtlgs(), ctlg);
}
