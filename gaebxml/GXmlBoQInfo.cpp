/*
 * Keeps a bill's head data in a private record copy and fills it either from a GAEB XML element,
 * through the XML broker, or from whole records handed to SetLv. Once Observe has attached the
 * object, announcements reach SetLv through SubjectChanged; SetLv saves before it overwrites the
 * copy and loads afterwards. The element setters share FModified, which the record-side broker
 * clears on Save. Child lists are created on first request, some with the bill record as source,
 * and the XML broker reads the plain values before it fills them.
 */
#include "gaebxml/GXmlBoQInfo.h"

#include "dbaccess/INimTLvRecord.h"
#include "dbaccess/c_NimLvRecordImpl.h"
#include "foundation/YGlobals.h"
#include "gaebxml/GXmlBoQBkdn.h"
#include "gaebxml/GXmlCatalogues.h"
#include "gaebxml/GXmlLblUpComp.h"
#include "gaebxml/c_GXmlWrapper.h"

#include <cstring>

namespace {

// The position in the table is the numeric TCOStatus value, in both directions, so the order has
// to follow the enum: "Filed" at index 2 becomes status 2.
constexpr std::string_view kCoStatusNames[] = {"",         "Recog",     "Filed",    "Offered", "Withdrawn",
                                               "Rejected", "ObjToRecj", "FormAckn", "Approved"};
// Zero-based here while the stored values start at kOutlComplAllTxt (1), hence the offset added
// and subtracted in the two conversions below.
constexpr std::string_view kOutlComplNames[] = {"AllTxt", "OutTxt", "DetailTxt"};

// The subject through which `object` announces its changes; null when it has none.
std::shared_ptr<ISubject> SubjectOf(const std::shared_ptr<IInterface>& object) {
    // An object may be a subject itself or merely own one; the direct interface is tried first.
    if (auto subject = std::dynamic_pointer_cast<ISubject>(object)) return subject;
    if (auto announcing = std::dynamic_pointer_cast<TInterfacedSubjectObject>(object)) return announcing->Subject();
    return nullptr;
}

// Turns a missing subject into an exception, so Observe can stop before it has changed a
// subscription.
std::shared_ptr<ISubject> RequireSubject(const std::shared_ptr<IInterface>& object, const char* what) {
    auto subject = SubjectOf(object);
    if (!subject) throw EGXmlBoQInfoError(std::string("BoQInfo: ") + what + " kann nicht beobachtet werden");
    return subject;
}

}  // namespace

TCOStatus CoStatusStringAsType(std::string_view text) {
    return static_cast<TCOStatus>(IndexOfGXmlText(text, kCoStatusNames, cosRecog));
}

std::string_view CoStatusAsString(TCOStatus status) { return NameAt(kCoStatusNames, status); }

uint8_t OutlComplStringAsType(std::string_view text) {
    // "DetailTxt" is found at index 2 and gives 1 + 2 = 3; a text without a match falls back to
    // index 0 and gives 1.
    return static_cast<uint8_t>(kOutlComplAllTxt + IndexOfGXmlText(text, kOutlComplNames, 0));
}

std::string_view OutlComplAsString(uint8_t value) {
    // Value 0 has to be stopped here, because 0 - 1 would hand NameAt the index -1.
    return value >= kOutlComplAllTxt ? NameAt(kOutlComplNames, value - kOutlComplAllTxt) : std::string_view();
}

// ---- the object ----

TNimGXmlBoQInfo::TNimGXmlBoQInfo() { EnsureGXmlBrokersRegistered(); }

TCPVCodeList::TCPVCodeList() { EnsureGXmlBrokersRegistered(); }
TTotalList::TTotalList() { EnsureGXmlBrokersRegistered(); }
TCostTypeList::TCostTypeList() { EnsureGXmlBrokersRegistered(); }

TNimGXmlBoQInfo::~TNimGXmlBoQInfo() {
    ReleaseGXmlList(FLblUPComps);
    ReleaseGXmlList(FBoQBkdns);
    ReleaseGXmlList(FCtlgs);
    ReleaseGXmlList(FCtlgAssigns);
    ReleaseGXmlList(FCPVCodes);
    ReleaseGXmlList(FCostTypes);
    FTotals.reset();
}

// Creates the list on the first call and returns the same one afterwards. With withSource the list
// gets GetData() as its source at that moment; if the object has no stored source, that is a
// detached copy of FLv, which later setter calls do not update. Testing the field first also
// avoids making such a copy for a list that already exists.
template <class L>
std::shared_ptr<INimInterfaceList> TNimGXmlBoQInfo::List(std::shared_ptr<INimInterfaceList>& field, bool withSource) {
    if (!field) GetOrCreateList<L>(field, withSource ? GetData() : nullptr);
    return field;
}

std::shared_ptr<INimInterfaceList> TNimGXmlBoQInfo::GetBoQBkdns() { return List<TBoqBkdnList>(FBoQBkdns, true); }
std::shared_ptr<INimInterfaceList> TNimGXmlBoQInfo::GetCostTypes() { return List<TCostTypeList>(FCostTypes, false); }
std::shared_ptr<INimInterfaceList> TNimGXmlBoQInfo::GetCPVCodes() { return List<TCPVCodeList>(FCPVCodes, false); }
std::shared_ptr<INimInterfaceList> TNimGXmlBoQInfo::GetCtlgAssigns() {
    return List<TCtlgAssignList>(FCtlgAssigns, false);
}
std::shared_ptr<INimInterfaceList> TNimGXmlBoQInfo::GetCtlgs() { return List<TCtlgList>(FCtlgs, true); }
std::shared_ptr<INimInterfaceList> TNimGXmlBoQInfo::GetLblUPComps() { return List<TLblUpCompList>(FLblUPComps, true); }
std::shared_ptr<INimInterfaceList> TNimGXmlBoQInfo::GetTotals() { return List<TTotalList>(FTotals, false); }

uint8_t TNimGXmlBoQInfo::GetNoUpComps() const {
    const uint8_t count = FLv.PreisAnteile;
    // Only the reading is filtered: a stored 1 or 7 is returned as 0, yet FLv.PreisAnteile keeps
    // the raw number, and so does a copy made by GetData.
    return count == 0 || (count >= 2 && count <= kMaxLblUpComps) ? count : 0;
}

void TNimGXmlBoQInfo::SetText(std::string& field, bool& empty, const std::string& value, size_t width) {
    if (StoreGXmlValue(field, CutText(value, width))) FModified = true;
    empty = false;
}

void TNimGXmlBoQInfo::SetCONo(int32_t value) {
    // The comma puts both assignments under the if, so setting an equal value leaves FModified as
    // it was; the twin below is cleared either way. The other record setters work the same way.
    if (FLv.CONo != value) FLv.CONo = value, FModified = true;
    FCONo_Empty = false;
}

void TNimGXmlBoQInfo::SetCOStatus(TCOStatus value) {
    if (FLv.COStatus != value) FLv.COStatus = value, FModified = true;
    FCOStatus_Empty = false;
}

void TNimGXmlBoQInfo::SetDate(int32_t value) {
    if (FLv.Datum != value) FLv.Datum = value, FModified = true;
    FDate_Empty = false;
}

void TNimGXmlBoQInfo::SetName(std::string value) {
    // Cutting comes before the comparison, so two names that differ only beyond the width hand on
    // the same text.
    const std::string cut = CutText(value, kNameWidth);
    if (FLv.Name.View() != cut) FLv.Name.Assign(cut), FModified = true;
    FName_Empty = false;
}

void TNimGXmlBoQInfo::SetNoUpComps(uint8_t value) {
    if (FLv.PreisAnteile != value) FLv.PreisAnteile = value, FModified = true;
    FNoUpComps_Empty = false;
}

void TNimGXmlBoQInfo::SetOutlCompl(uint8_t value) {
    if (FOutlCompl != value) FOutlCompl = value, FModified = true;
    FOutlCompl_Empty = false;
}

TInterfaceRef TNimGXmlBoQInfo::GetData() const {
    if (FData) return FData;
    auto copy = NewNimRecord<TNimLvRecord>();
    // Copies the whole record into the new view, so changes made through that view do not come
    // back to this object.
    std::memcpy(copy->GetRecordByRef(), &FLv, sizeof FLv);
    return copy;
}

// ---- following the transferred bill ----

void TNimGXmlBoQInfo::SetLv(const t_Lv_DB_VERSION_3100* value) {
    if (!value || *value == FLv) return;
    // Has to run while FLv still holds the previous bill; after the memcpy below, its values would
    // be gone.
    Save();
    // This list was created with the previous bill as its source. Resetting the pointer makes the
    // next GetLblUPComps build a new list from the record copied below.
    if (FLblUPComps) {
        FLblUPComps->Clear();
        FLblUPComps.reset();
    }
    std::memcpy(&FLv, value, sizeof FLv);
    Load();
}

void TNimGXmlBoQInfo::SubjectChanged(IInterface* controller, uint8_t code) {
    if (code != kNotifyRecordAssigned || !controller) return;
    // Holds the bill obtained from a transfer record until the method ends, since `bill` is only a
    // raw pointer. In the other branch the controller itself is the bill view and nothing needs
    // holding.
    std::shared_ptr<INimLvRecord> transferred;
    INimLvRecord* bill = nullptr;
    if (auto* transfer = dynamic_cast<INimTLvRecord*>(controller))
        bill = (transferred = transfer->GetLvRecord()).get();
    else
        bill = dynamic_cast<INimLvRecord*>(controller);
    if (!bill) return;
    // A view over a caller's buffer reports the buffer's size; one made over a typed record
    // reports 0 and is a whole record.
    const int32_t size = bill->GetRecordSize();
    // Checked before SetLv, which reads sizeof FLv bytes through the pointer and would run past
    // the end of a shorter buffer. A reported size of 0 passes, as does one of exactly kSize or
    // more.
    if (size > 0 && size < TNimLvRecord::kSize)
        throw EGXmlBoQInfoError("BoQInfo: LV-Satz mit " + std::to_string(size) + " statt " +
                                std::to_string(TNimLvRecord::kSize) + " Bytes");
    SetLv(bill->GetRecordByRef());
}

// Shared by attaching and detaching, so both look up the same two subjects: the transfer record's
// and that of the bill it holds at the time of the call.
void TNimGXmlBoQInfo::Observe(bool attach) {
    auto transfer = std::dynamic_pointer_cast<INimTLvRecord>(LvTransferSubject);
    if (!transfer) return;
    // Requires the object to be owned by a shared_ptr already, which rules out calling this from
    // the constructor or the destructor.
    const std::shared_ptr<IInterface> self = shared_from_this();
    // Both subjects are found before either is changed.
    auto transferSubject = RequireSubject(LvTransferSubject, "der Transfer-Satz");
    std::shared_ptr<ISubject> billSubject;
    if (auto bill = transfer->GetLvRecord()) billSubject = RequireSubject(bill, "der LV-Satz");
    for (const auto& subject : {transferSubject, billSubject}) {
        // A transfer record without a bill leaves billSubject null; then only the transfer record
        // itself is handled.
        if (!subject) continue;
        if (attach)
            subject->Attach(self);
        else
            subject->Detach(self);
    }
}

void TNimGXmlBoQInfo::AttachToTransferRecords() { Observe(true); }

void TNimGXmlBoQInfo::DetachFromTransferRecords() { Observe(false); }

// ---- brokers ----

void TGXmlBoQInfoBroker::Load(IInterface* value) {
    auto source = GXmlSource(FData, IID_GX_BoQInfo);
    auto* object = dynamic_cast<TNimGXmlBoQInfo*>(value);
    if (!source || !object) return;
    using T = TNimGXmlBoQInfo;
    const TGXmlElement& e = *source;
    // The presence check updates the twin first, and the value is read only if the element is
    // there. An absent element therefore leaves the previous value in place behind a set twin.
    if (ReadGXmlPresence(e, "Name", *object, &T::SetName_Empty)) ReadGXmlText(e, "Name", *object, &T::SetName, &T::GetName);
    if (ReadGXmlPresence(e, "LblBoQ", *object, &T::SetLblBoQ_Empty)) ReadGXmlText(e, "LblBoQ", *object, &T::SetLblBoQ, &T::GetLblBoQ);
    // A number that is no whole number of its type reads as absent.
    auto coNo = e.IntValue("CONo");
    object->SetCONo_Empty(!coNo);
    if (coNo) object->SetCONo(*coNo);
    if (ReadGXmlPresence(e, "COStatus", *object, &T::SetCOStatus_Empty))
        object->SetCOStatus(CoStatusStringAsType(e.Text("COStatus")));
    if (ReadGXmlPresence(e, "Date", *object, &T::SetDate_Empty))
        object->SetDate(ReadGXmlDate(e, "Date", *object, object->GetDate()));
    if (ReadGXmlPresence(e, "OutlCompl", *object, &T::SetOutlCompl_Empty))
        object->SetOutlCompl(OutlComplStringAsType(e.Text("OutlCompl")));
    if (ReadGXmlPresence(e, "NoUPComps", *object, &T::SetNoUpComps_Empty)) object->SetNoUpComps(NoUpCompsOf(e));
    if (ReadGXmlPresence(e, "LblTime", *object, &T::SetLbLTime_Empty)) ReadGXmlText(e, "LblTime", *object, &T::SetLbLTime, &T::GetLbLTime);

    // Depends on NoUPComps having been read above: a count of 3 loads the labels, while 1 or 7
    // reads as 0 and skips them. The list is given the whole BoQInfo element, unlike the lists
    // below, which start at their first child element.
    if (object->GetNoUpComps() > 1) LoadListFromGXml(*object->GetLblUPComps(), source);
    const struct {
        std::string_view Element;
        std::shared_ptr<INimInterfaceList> (T::*List)();
    } lists[] = {{"BoQBkdn", &T::GetBoQBkdns},
                 {"Ctlg", &T::GetCtlgs},
                 {"CtlgAssign", &T::GetCtlgAssigns},
                 {"Totals", &T::GetTotals},
                 {"CostType", &T::GetCostTypes}};
    // The getter is called only once a non-empty first element is found, because calling it would
    // create the list.
    for (const auto& list : lists) {
        auto first = e.SubElement(list.Element);
        if (first && !first->IsEmpty()) LoadListFromGXml(*(object->*list.List)(), first);
    }
}

void TNimDBBoQInfoBroker::Save(IInterface* value) {
    auto* object = dynamic_cast<TNimGXmlBoQInfo*>(value);
    if (object && object->GetModified() && std::dynamic_pointer_cast<INimLvRecord>(FData)) object->SetModified(false);
}
