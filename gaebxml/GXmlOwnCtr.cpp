/*
 * Fills the owner and contractor objects from their elements in a GAEB DA XML document. A broker's
 * Load fetches the source element and the target object, passes the child elements to LoadParties,
 * and then copies the texts and enumerated values itself. LoadParties reaches the target through
 * its getters, which create the address and the lists on demand. Load does not reset the target
 * first, so an enumerated value whose element is absent keeps the state the constructor or an
 * earlier load gave it.
 */
#include "gaebxml/GXmlOwnCtr.h"

#include "gaebxml/c_GXmlWrapper.h"

namespace {

// The tables are ordered like their enums, because a position is cast straight to the enumerator
// and back: "Dealer" at index 3 of kSectorTypeNames becomes the TSectorType with value 3.
// Inserting or moving a name without the same change in the enum shifts the meaning of those after
// it.
constexpr std::string_view kCntryTypeNames[] = {"EEA", "Other"};
constexpr std::string_view kSectorTypeNames[] = {"", "Crafts", "Industrie", "Dealer", "UtilityComp", "Other"};
constexpr std::string_view kPrefBidTypeNames[] = {"", "DisplPers", "Refugee", "Persecutee", "WrkShopForDis", "WrkShopForBli", "PrefBidOther"};
constexpr std::string_view kScTypeNames[] = {"", "InHouseWrk", "DespInHouseCap", "LackOfInHouseCap"};

// Takes the field by reference so that the new address stays in the owning object. Even a plain
// read creates it, and later calls return the same instance.
std::shared_ptr<TNimGXmlAddress> GetOrCreateAddress(std::shared_ptr<TNimGXmlAddress>& field) {
    if (!field) field = std::make_shared<TNimGXmlAddress>();
    return field;
}

// The children of an owner or contractor: the first matching test takes a child (address,
// insurance assignment when `insAss` is given, additional text).
using ListGetter = std::function<std::shared_ptr<INimInterfaceList>()>;

// The targets come as callbacks so that an address or list is created only once a matching child
// turns up. An empty `insAss` makes the loop pass over insurance assignments, as for an owner.
void LoadParties(const TGXmlElement& source, const std::function<std::shared_ptr<INimGXml320Address>()>& address,
                 const ListGetter& insAss,
                 const ListGetter& addTexts) {
    // One instance serves both lists and the whole loop, and a new one starts with each call.
    TGXmlListLoads lists;
    for (int i = 0, count = source.ChildCount(); i < count; ++i) {
        auto child = source.Child(i);
        if (!child) continue;
        // The test goes by element type, not name, so differently named address-typed children
        // match too. Several of them load into the same address object, in document order. The
        // cast relies on the getter returning a TNimGXmlAddress, which GetOrCreateAddress
        // guarantees.
        if (child->Supports(IID_GX_Address))
            LoadFromGXml(*std::dynamic_pointer_cast<TNimGXmlAddress>(address()), child);
        else if (insAss && child->Supports(IID_GX_InsAs))
            lists.LoadOnce(*insAss(), child);
        else if (child->Supports(IID_GX_AddText))
            lists.LoadOnce(*addTexts(), child);
    }
}

}  // namespace

// ---- owner ----

TNimGXmlOWN::TNimGXmlOWN() {
    EnsureGXmlBrokersRegistered();
    // The same field list drives the reading in Load, so a text added to it is covered in both
    // places.
    NIM_GXML_OWN_TEXTS(GXML_SET_TEXT_EMPTY_TRUE)
    FCntryType.Empty = true;
}

TNimGXmlOWN::~TNimGXmlOWN() { ReleaseGXmlList(FAddTexts); }

std::shared_ptr<INimGXml320Address> TNimGXmlOWN::GetAddress() { return GetOrCreateAddress(FAddress); }
std::shared_ptr<INimInterfaceList> TNimGXmlOWN::GetAddTexts() { return GetOrCreateList<TAddTextList>(FAddTexts); }

// ---- contractor ----

TNimGXmlCTR::TNimGXmlCTR() {
    EnsureGXmlBrokersRegistered();
    NIM_GXML_CTR_TEXTS(GXML_SET_TEXT_EMPTY_TRUE)
    FCntryType.Empty = true;
    NIM_GXML_CTR_KINDS(GXML_SET_EMPTY_TRUE)
}

std::shared_ptr<INimGXml320Address> TNimGXmlCTR::GetAddress() { return GetOrCreateAddress(FAddress); }
std::shared_ptr<INimInterfaceList> TNimGXmlCTR::GetAddTexts() { return GetOrCreateList<TAddTextList>(FAddTexts); }
std::shared_ptr<INimInterfaceList> TNimGXmlCTR::GetInsAss() { return GetOrCreateList<TInsAsList>(FInsAss); }

TInsAsList::TInsAsList() { EnsureGXmlBrokersRegistered(); }

// ---- brokers ----

TNimCntryType TGXmlOWNCTRCommonBroker::CntryTypeStringAsType(std::string_view value) {
    // Passes cntrEEA where the contractor's conversions pass their NONE value. Both brokers use
    // this conversion.
    return static_cast<TNimCntryType>(IndexOfGXmlText(value, kCntryTypeNames, cntrEEA));
}
std::string_view TGXmlOWNCTRCommonBroker::CntryTypeAsString(TNimCntryType value) { return NameAt(kCntryTypeNames, value); }

TSectorType TGXmlCTRBroker::SectorTypeStringAsType(std::string_view value) {
    return static_cast<TSectorType>(IndexOfGXmlText(value, kSectorTypeNames, stNONE));
}
TPrefBidType TGXmlCTRBroker::PrefBidTypeStringAsType(std::string_view value) {
    return static_cast<TPrefBidType>(IndexOfGXmlText(value, kPrefBidTypeNames, pbtNONE));
}
TSCType TGXmlCTRBroker::ScTypeStringAsType(std::string_view value) {
    return static_cast<TSCType>(IndexOfGXmlText(value, kScTypeNames, sctNONE));
}
std::string_view TGXmlCTRBroker::SectorTypeAsString(TSectorType value) { return NameAt(kSectorTypeNames, value); }
std::string_view TGXmlCTRBroker::PrefBidTypeAsString(TPrefBidType value) { return NameAt(kPrefBidTypeNames, value); }
std::string_view TGXmlCTRBroker::ScTypeAsString(TSCType value) { return NameAt(kScTypeNames, value); }

void TGXmlOWNBroker::Load(IInterface* value) {
    auto source = GXmlSource(FData, IID_GX_OWN);
    auto* object = dynamic_cast<TNimGXmlOWN*>(value);
    // A null `value` or an object of another class fails the cast, and the load then ends without
    // changing anything.
    if (!source || !object) return;
    LoadParties(*source, [object] { return object->GetAddress(); }, nullptr, [object] { return object->GetAddTexts(); });
    NIM_GXML_OWN_TEXTS(GXML_READ_PRESENT_TEXT)
    if (!source->IsAbsent("CntryType")) object->SetCntryType(CntryTypeStringAsType(source->Text("CntryType")));
}

void TGXmlCTRBroker::Load(IInterface* value) {
    auto source = GXmlSource(FData, IID_GX_CTR);
    auto* object = dynamic_cast<TNimGXmlCTR*>(value);
    if (!source || !object) return;
    LoadParties(*source, [object] { return object->GetAddress(); }, [object] { return object->GetInsAss(); }, [object] { return object->GetAddTexts(); });
    NIM_GXML_CTR_TEXTS(GXML_READ_PRESENT_TEXT)
    if (!source->IsAbsent("CntryType")) object->SetCntryType(CntryTypeStringAsType(source->Text("CntryType")));
    if (!source->IsAbsent("SectorType")) object->SetSectorType(SectorTypeStringAsType(source->Text("SectorType")));
    if (!source->IsAbsent("PrefBidType")) object->SetPrefBidType(PrefBidTypeStringAsType(source->Text("PrefBidType")));
    if (!source->IsAbsent("ScType")) object->SetScType(ScTypeStringAsType(source->Text("ScType")));
}
