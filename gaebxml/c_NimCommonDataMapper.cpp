/*
 * Moves data objects to and from their source through brokers, and keeps the two registries that
 * pair data classes with broker classes. Load and Save use the broker set on the object; otherwise
 * they look one up by the object's class, hand it the object's data and drop it after the call.
 * The registries must be filled before that lookup, since an object without a matching entry is
 * neither loaded nor saved, and no error is raised.
 */
#include "gaebxml/c_NimCommonDataMapper.h"

#include "gaebxml/c_MorvalineXml.h"
#include "gaebxml/GXmlText.h"

namespace {

// Control characters count as blanks too. The unsigned cast keeps bytes above 127, such as those
// of UTF-8 letters, from comparing as negative and being stripped.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

}  // namespace

// ---- data objects ----

std::shared_ptr<INimBroker> TNimPersistent::ChooseBroker() const {
    const TClassRef* brokerClass = nullptr;
    // The dynamic type, so a class derived from a registered one needs an entry of its own.
    const std::type_index ownClass = typeid(*this);
    switch (FLoadFormat) {
        case alfDefault:
        case alfNimDB: brokerClass = FindNimDBBrokerClass(ownClass); break;
        case alfGXml: brokerClass = FindGXmlBrokerClass(ownClass); break;
        case alfNONE: break;
    }
    // `Create` is empty for a class ClassOf cannot default-construct; calling it then would throw
    // std::bad_function_call.
    if (!brokerClass || !brokerClass->Create) return nullptr;
    return std::dynamic_pointer_cast<INimBroker>(brokerClass->Create());
}

void TNimPersistent::Load() {
    if (FBroker) {
        FBroker->Load(this);
        return;
    }
    // The chosen broker is new on each call and starts without data, so it gets the object's
    // source first. It is not stored in `FBroker`.
    if (auto broker = ChooseBroker()) {
        broker->SetData(GetData());
        broker->Load(this);
    }
}

void TNimPersistent::Save() {
    if (FBroker) {
        FBroker->Save(this);
        return;
    }
    if (auto broker = ChooseBroker()) {
        broker->SetData(GetData());
        broker->Save(this);
    }
}

// ---- lists ----

TInterfaceRef TNimInterfaceList::GetItems(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return FList[index];
}

// Growing the list adds null entries; a negative count empties it.
void TNimInterfaceList::SetCount(int value) { FList.resize(value < 0 ? 0 : static_cast<size_t>(value)); }

void TNimInterfaceList::SetItems(int index, TInterfaceRef value) {
    if (index < 0 || index >= GetCount()) return;
    FList[index] = std::move(value);
}

int TNimInterfaceList::Add(TInterfaceRef item) {
    // A null item or one that is no list item skips this step but is still appended.
    // shared_from_this needs the list to be held by a shared_ptr and throws otherwise.
    if (auto listItem = std::dynamic_pointer_cast<INimInterfaceListItem>(item))
        listItem->SetOwner(std::dynamic_pointer_cast<INimPersistentInterface>(shared_from_this()));
    FList.push_back(std::move(item));
    FModified = true;
    return GetCount() - 1;
}

void TNimInterfaceList::Clear() {
    if (FModified) {
        // Must run before the entries are dropped, while a broker can still read them through the
        // list.
        Save();
        FModified = false;
    }
    FList.clear();
    FModified = true;
}

// ---- brokers ----

int TCommonBroker::DateStringAsInt(std::string_view text, int defaultValue) { return GaebDateToInt(text, defaultValue); }

int TCommonBroker::TimeStringAsInt(std::string_view text, int defaultValue) { return GaebTimeToInt(text, defaultValue); }

bool TCommonBroker::YesNoStringAsBoolean(std::string_view text) { return SameGXmlText(TrimBlanks(text), "Yes"); }

// ---- registries ----

TBrokerRegistryItem& TBrokerRegistry::Add(TClassRef dataClass, TClassRef brokerClass) {
    // The reference is good only until the next Add, which may move the items; the same holds for
    // pointers from Find.
    return FItems.emplace_back(TBrokerRegistryItem{std::move(dataClass), std::move(brokerClass)});
}

const TClassRef* TBrokerRegistry::Find(std::type_index dataClass) const {
    for (const auto& item : FItems)
        if (item.DataClass.Type == dataClass) return &item.BrokerClass;
    return nullptr;
}

TBrokerRegistry& GetGXmlBrokerRegistry() {
    // Built on first use, so registrations made during static initialization find it ready.
    static TBrokerRegistry registry;
    return registry;
}

TBrokerRegistry& GetNimDBBrokerRegistry() {
    static TBrokerRegistry registry;
    return registry;
}

void RegisterGXmlBroker(const TClassRef& dataClass, const TClassRef* brokerClass) {
    if (brokerClass) GetGXmlBrokerRegistry().Add(dataClass, *brokerClass);
}

void RegisterNimDBBroker(const TClassRef& dataClass, const TClassRef* brokerClass) {
    if (brokerClass) GetNimDBBrokerRegistry().Add(dataClass, *brokerClass);
}

void RegisterBrokers(const TClassRef& dataClass, const TClassRef* nimDBBrokerClass, const TClassRef* gxmlBrokerClass) {
    RegisterNimDBBroker(dataClass, nimDBBrokerClass);
    RegisterGXmlBroker(dataClass, gxmlBrokerClass);
}

const TClassRef* FindGXmlBrokerClass(std::type_index dataClass) { return GetGXmlBrokerRegistry().Find(dataClass); }

const TClassRef* FindNimDBBrokerClass(std::type_index dataClass) { return GetNimDBBrokerRegistry().Find(dataClass); }
