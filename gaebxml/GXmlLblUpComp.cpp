#include "gaebxml/GXmlLblUpComp.h"

#include "config/c_SystemInfo.h"
#include "dbaccess/INimLvRecord.h"
#include "dbaccess/IStdTB.h"
#include "dbaccess/TableWalk.h"
#include "foundation/KeyTexts.h"
#include "foundation/YGlobals.h"
#include "gaebxml/c_GXmlWrapper.h"

#include <algorithm>
#include <vector>

namespace {

// Names by type minus one.
constexpr std::string_view kTypeNames[] = {"Unknown", "Wages", "Materials", "Plant", "Miscellaneous", "Unknown"};
// The names a text is matched against, giving types 2 to 6.
constexpr std::string_view kTypeNamesFromOutside[] = {"Wages", "Materials", "Plant", "Miscellaneous", "Unknown"};
constexpr uint8_t kFirstTypeFromOutside = kLblUpCompWages;

constexpr char kTexteIndex = '1';
constexpr size_t kLabelTextWidth = 70;  // the row's Text field

// The element of the label at `position` (1 to 6) of a BoQ information.
std::string LabelElementName(int position) { return "LblUPComp" + std::to_string(position); }

char PositionCode(int position) { return static_cast<char>('0' + position); }

// The key of index '1' up to the language: the rows of one label position.
std::string PositionKey(int32_t billId, int position, int16_t language) {
    return IntToKey(11, billId) + PositionCode(position) + SmallIntToKey(6, language);
}

std::string RowKey(int32_t billId, int position, int16_t language, uint8_t type) {
    return PositionKey(billId, position, language) + SmallIntToKey(6, type);
}

// A row buffer of the texts table: its record length, and never shorter than a text row.
class TTexteRow {
public:
    explicit TTexteRow(IStdTB& table)
        : FBytes(static_cast<size_t>(std::max({table.GetTbRecLen(), table.GetDbRecLen(), int(sizeof(t_Texte))}))) {}
    void* Data() { return FBytes.data(); }
    t_Texte* operator->() { return reinterpret_cast<t_Texte*>(FBytes.data()); }

private:
    std::vector<uint8_t> FBytes;
};

bool Written(IStdTB& table) { return table.GetLastError() == 0; }

// Removes the rows whose key begins with `prefix`, except the row `keep`. False, nothing removed,
// when the rows could not all be read (the table's LastError says why).
bool DeleteRowsExcept(IStdTB& table, const std::string& prefix, const std::string& keep) {
    TTexteRow row(table);
    std::vector<std::string> stale;
    // Each step goes on from the row the caller's buffer holds.
    TTableWalk rows(table, row.Data(), kTexteIndex, kTexteIndex, prefix);
    while (rows.Next())
        if (rows.Key() != keep) stale.push_back(rows.Key());
    if (rows.Failed()) return false;
    for (const std::string& key : stale)
        if (!table.DeleteRec(kTexteIndex, key)) return false;
    return true;
}

// Writes the row of one label and removes the other rows of its position: a label whose type
// changed would otherwise leave its old row, which sorts first when its type was lower.
bool SaveLabel(IStdTB& table, int32_t billId, int position, int16_t language, const TNimGXmlLblUpCompItem& item) {
    const std::string value = CutText(item.GetValue(), kLabelTextWidth);
    const std::string key = RowKey(billId, position, language, item.Getattr_Type());
    TTexteRow stored(table);
    const TReadAnswer read = ReadByKey(table, stored.Data(), kTexteIndex, key);
    // A row that could not be read is not written anew beside itself.
    if (read == TReadAnswer::Failed) return false;
    if (read == TReadAnswer::Found) {
        if (stored->Text.View() != value) {
            stored->Text.Assign(value);
            table.UpDateRec(stored.Data(), kTexteIndex, key);
            if (!Written(table)) return false;
        }
    } else {
        TTexteRow row(table);
        table.InitRec(row.Data());
        row->IdBezug = billId;
        row->KzBezug = PositionCode(position);
        row->IdLang = language;
        row->Text.Assign(value);
        row->Zeile = item.Getattr_Type();
        table.UpDateRec(row.Data(), kTexteIndex, key);
        if (!Written(table)) return false;
    }
    return DeleteRowsExcept(table, PositionKey(billId, position, language), key);
}

}  // namespace

int16_t LblUpCompLanguage() { return static_cast<int16_t>(SystemInfo()->Sprache); }

uint8_t LblCompTypeStringAsType(std::string_view text) {
    return static_cast<uint8_t>(kFirstTypeFromOutside + IndexOfGXmlText(text, kTypeNamesFromOutside, 4));
}

std::string_view LblCompTypeAsString(uint8_t type) {
    return type >= 1 && type <= std::size(kTypeNames) ? kTypeNames[type - 1] : kTypeNames[0];
}

uint8_t NoUpCompsOf(const TGXmlElement& boqInfo) { return boqInfo.ByteValue("NoUPComps").value_or(0); }

// ---- item and list ----

TNimGXmlLblUpCompItem::TNimGXmlLblUpCompItem() { EnsureGXmlBrokersRegistered(); }

TNimGXmlLblUpCompItem::TNimGXmlLblUpCompItem(std::string_view caption, int type)
    : Fattr_Type(type >= kLblUpCompWages && type <= kLblUpCompMiscellaneous ? static_cast<uint8_t>(type)
                                                                            : kLblUpCompUnknown),
      FValue(CutText(caption, kValueWidth)) {
    EnsureGXmlBrokersRegistered();
}

TNimGXmlLblUpCompItem::TNimGXmlLblUpCompItem(std::string_view caption, std::string_view typeName)
    : Fattr_Type(LblCompTypeStringAsType(typeName)), FValue(CutText(caption, kValueWidth)) {
    EnsureGXmlBrokersRegistered();
}

std::string TNimGXmlLblUpCompItem::Getattr_TypeAsString() const { return std::string(LblCompTypeAsString(Fattr_Type)); }

TLblUpCompList::TLblUpCompList() { EnsureGXmlBrokersRegistered(); }

// ---- object-model brokers ----

void TGXmlLblUpCompsBroker::Load(IInterface* value) {
    auto source = GXmlSource(FData, IID_GX_BoQInfo);
    auto* list = dynamic_cast<INimInterfaceList*>(value);
    if (!source || !list) return;
    list->Clear();
    if (source->IsAbsent("NoUPComps")) return;
    const int count = std::min<int>(NoUpCompsOf(*source), kMaxLblUpComps);
    for (int position = 1; position <= count; ++position) {
        auto item = std::make_shared<TNimGXmlLblUpCompItem>();
        list->Add(item);
        LoadFromGXml(*item, source->SubElement(LabelElementName(position)));
    }
}

void TGXmlLblUpCompBroker::Load(IInterface* value) {
    auto source = GXmlSource(FData, IID_GX_LblUPComp);
    auto* item = dynamic_cast<TNimGXmlLblUpCompItem*>(value);
    if (!source || !item) return;
    item->Setattr_Type(LblCompTypeStringAsType(source->AttributeText("Type")));
    item->SetValue(GXmlShortText(source->OwnText(kMaxGXmlShortTextBytes)));
    if (TGXmlReadNotes::Taking())
        TGXmlReadNotes::NoteText(dynamic_cast<const void*>(item), "Value", item->GetValue().size(), source->OwnText());
}

// ---- record broker ----

void TNimDBLblUpCompsBroker::Load(IInterface* value) {
    auto bill = std::dynamic_pointer_cast<INimLvRecord>(FData);
    auto* list = dynamic_cast<INimInterfaceList*>(value);
    IStdTB* table = gTbUpCompTexte;
    if (!bill || !list || !table) return;
    list->Clear();
    const int16_t language = LblUpCompLanguage();
    const int count = std::min<int>(bill->GetPreisAnteile(), kMaxLblUpComps);
    TTexteRow row(*table);
    for (int position = 1; position <= count; ++position) {
        TTableWalk labels(*table, row.Data(), kTexteIndex, kTexteIndex, PositionKey(bill->GetId(), position, language));
        if (labels.Next()) {
            list->Add(std::make_shared<TNimGXmlLblUpCompItem>(row->Text.View(), static_cast<int>(row->Zeile)));
            continue;
        }
        // Labels that could not all be read are loaded as none, never as a shorter list taken for
        // the bill's own; the table's LastError says why. (Clear would save the list first.)
        if (labels.Failed()) {
            list->SetCount(0);
            break;
        }
    }
    list->SetModified(false);
}

void TNimDBLblUpCompsBroker::Save(IInterface* value) {
    auto bill = std::dynamic_pointer_cast<INimLvRecord>(FData);
    auto* list = dynamic_cast<INimInterfaceList*>(value);
    IStdTB* table = gTbUpCompTexte;
    if (!bill || !list || !list->GetModified() || !table) return;
    // A bill without an id has no rows: the list keeps its changes.
    const int32_t billId = bill->GetId();
    if (billId == NoId) return;
    const int count = std::min(list->GetCount(), kMaxLblUpComps);
    bill->SetPreisAnteile(static_cast<uint8_t>(count));
    const int16_t language = LblUpCompLanguage();
    for (int position = 1; position <= count; ++position) {
        // Entries that are no labels keep their position.
        auto item = std::dynamic_pointer_cast<TNimGXmlLblUpCompItem>(list->GetItems(position - 1));
        if (item && !SaveLabel(*table, billId, position, language, *item)) return;
    }
    // Labels removed from the list.
    for (int position = count + 1; position <= kMaxLblUpComps; ++position)
        if (!DeleteRowsExcept(*table, PositionKey(billId, position, language), {})) return;
    list->SetModified(false);
}
