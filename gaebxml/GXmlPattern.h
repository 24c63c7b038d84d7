#pragma once
// The pattern every GAEB data class follows: one value per bound child element, each with an
// "empty" twin (True: the file does not carry the element, or nobody set it), setters that keep the
// dirty flag, and lists for repeated children, created on first read.
//
// A class lists its values once, as an X-macro of (name, type); GXML_DECLARE_VALUE turns the list
// into the element interface (getter, twin getter, setter, twin setter), GXML_DEFINE_VALUE into the
// class's field `F<name>` (value and twin) with the getters and the twin setter. Each class writes
// its setters by hand, one line each, with the variant and width its element asks for:
//
//   variant            new value differs from the stored one             twin afterwards
//   SetElement         store, Modified                                   False
//   SetNotifying       store, Modified, owner list Modified              False
//   SetSelfJudging     store, twin = value is empty, Modified, owner     unchanged when equal
//   SetPlainItem       store, Modified, owner list Modified              (no twin)
//   SetPlainStore      store always, nothing else                        unchanged
//
// Strings are cut to the field's width before they are compared (byte by byte, case-sensitively).
// Floats compare so that a NaN on either side counts as a change.

#include "gaebxml/c_NimCommonDataMapper.h"
#include "gaebxml/GXmlObjectModel.h"
#include "gaebxml/GXmlReadNotes.h"
#include "gaebxml/GXmlText.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

template <class T>
struct TGXmlValue {
    T Value{};
    bool Empty = false;
};

template <class T>
bool GXmlValuesEqual(const T& a, const T& b) {
    return a == b;  // for double: false when either is NaN
}

// Values are taken by value and moved in: a long text is not copied again.
template <class T>
bool StoreGXmlValue(T& field, T value) {
    if (GXmlValuesEqual(field, value)) return false;
    field = std::move(value);
    return true;
}

template <class T>
void SetElement(TNimPersistent& self, TGXmlValue<T>& field, T value) {
    if (StoreGXmlValue(field.Value, std::move(value))) self.SetModified(true);
    field.Empty = false;
}

template <class T>
void SetNotifying(TNimInterfaceListItem& self, TGXmlValue<T>& field, T value) {
    if (StoreGXmlValue(field.Value, std::move(value))) {
        self.SetModified(true);
        self.MarkOwnerModified();
    }
    field.Empty = false;
}

template <class T>
void SetSelfJudging(TNimInterfaceListItem& self, TGXmlValue<T>& field, const T& value, bool valueIsEmpty) {
    if (!StoreGXmlValue(field.Value, value)) return;
    field.Empty = valueIsEmpty;
    self.SetModified(true);
    self.MarkOwnerModified();
}

template <class T>
void SetPlainItem(TNimInterfaceListItem& self, T& field, const T& value) {
    if (!StoreGXmlValue(field, value)) return;
    self.SetModified(true);
    self.MarkOwnerModified();
}

template <class T>
void SetPlainStore(TGXmlValue<T>& field, const T& value) {
    field.Value = value;
}

// A list value: created on first read as list class `L`, optionally handed `source` as its data.
template <class L>
std::shared_ptr<INimInterfaceList> GetOrCreateList(std::shared_ptr<INimInterfaceList>& field, TInterfaceRef source = nullptr) {
    if (!field) {
        field = std::make_shared<L>();
        if (source) field->SetData(std::move(source));
    }
    return field;
}

// Clears and releases a list the object holds (a modified list is saved first). For destructors: a
// failed save goes to the exception handler.
void ReleaseGXmlList(std::shared_ptr<INimInterfaceList>& field) noexcept;

// Loads `target` from `element` through the object-model brokers.
void LoadFromGXml(INimPersistentInterface& target, TInterfaceRef element);

#define GXML_DECLARE_VALUE(Name, Type)              \
    virtual Type Get##Name() const = 0;             \
    virtual bool Get##Name##_Empty() const = 0;     \
    virtual void Set##Name(Type value) = 0;         \
    virtual void Set##Name##_Empty(bool value) = 0;

#define GXML_DEFINE_VALUE(Name, Type)                                             \
public:                                                                           \
    Type Get##Name() const override { return F##Name.Value; }                     \
    bool Get##Name##_Empty() const override { return F##Name.Empty; }             \
    void Set##Name##_Empty(bool value) override { F##Name.Empty = value; }        \
                                                                                  \
protected:                                                                        \
    TGXmlValue<Type> F##Name;

#define GXML_SET_EMPTY_TRUE(Name, Type) F##Name.Empty = true;

// Lists of texts as (name, type, width).
#define GXML_DECLARE_TEXT(Name, Type, Width) GXML_DECLARE_VALUE(Name, Type)
#define GXML_DEFINE_TEXT(Name, Type, Width) GXML_DEFINE_VALUE(Name, Type)
#define GXML_SET_TEXT_EMPTY_TRUE(Name, Type, Width) F##Name.Empty = true;
// Element setter cutting the text to its width.
#define GXML_ELEMENT_TEXT_SETTER(Name, Type, Width) \
    void Set##Name(Type value) override { SetElement(*this, F##Name, CutText(value, Width)); }
// Present texts reach the setter (which cuts them); absent ones leave value and twin as they are.
// Expects `source` (the element) and `object` in scope.
#define GXML_READ_PRESENT_TEXT(Name, Type, Width)                                                  \
    if (!source->IsAbsent(#Name))                                                                  \
        ReadGXmlText(*source, #Name, *object, &std::remove_pointer_t<decltype(object)>::Set##Name, \
                     &std::remove_pointer_t<decltype(object)>::Get##Name);

// A data class's own type: each data class must be found by its exact class, so they are final.
#define GXML_LIST_CLASS(Name)                         \
    class Name final : public TNimInterfaceList {     \
    public:                                           \
        Name();                                       \
    };

// ---- the GXml brokers' side ----

// The broker's source as an element of the object model with interface `iid`; null otherwise.
std::shared_ptr<TGXmlElement> GXmlSource(const TInterfaceRef& data, const TGUID& iid);

// Rebuilds `list` from the children of `source`'s parent that answer `iid`, in document order:
// each gives a new `Item`, loaded from the child through the object-model brokers. The list is
// cleared first (a modified list is saved). Items are added before they load, or after when
// `addAfterLoad`.
template <class Item>
void LoadListFromSiblings(INimInterfaceList& list, const TGXmlElement& source, const TGUID& iid, bool addAfterLoad = false) {
    auto parent = source.Parent();
    const int count = parent ? parent->ChildCount() : 0;
    list.Clear();
    for (int i = 0; i < count; ++i) {
        auto child = parent->Child(i);
        if (!child || !child->Supports(iid)) continue;
        auto item = std::make_shared<Item>();
        if (!addAfterLoad) list.Add(item);
        LoadFromGXml(*item, child);
        if (addAfterLoad) list.Add(item);
    }
}

// Loads a list from the first child element of the kind it holds: `Data` := child, format GXml.
void LoadListFromGXml(INimInterfaceList& list, TInterfaceRef firstChild);

// The lists one load of an owner has filled. An owner walks its children and hands each list the
// first child of its kind; the list's broker rebuilds the list from all children of that kind, so
// handing it the later ones too would rebuild the same list again, in time that grows with the
// square of the children.
class TGXmlListLoads {
public:
    void LoadOnce(INimInterfaceList& list, TInterfaceRef child) {
        if (std::find(FLoaded.begin(), FLoaded.end(), &list) != FLoaded.end()) return;
        FLoaded.push_back(&list);
        LoadListFromGXml(list, std::move(child));
    }

private:
    std::vector<const INimInterfaceList*> FLoaded;  // an owner has a few lists
};

// The broker read rule for a value with a twin: the absence answer goes to the twin; True when the
// value is present and is to be read.
template <class Obj>
bool ReadGXmlPresence(const TGXmlElement& source, std::string_view name, Obj& object, void (Obj::*setEmpty)(bool)) {
    const bool absent = source.IsAbsent(name);
    (object.*setEmpty)(absent);
    return !absent;
}

// Hands the one-byte text of `source`'s child `name` to the setter `set`. An open read record
// learns when the object keeps less of it than the file has (read back through `get`).
template <class Obj, class SetterOf, class GetterOf>
void ReadGXmlText(const TGXmlElement& source, std::string_view name, Obj& object, void (SetterOf::*set)(std::string),
                  std::string (GetterOf::*get)() const) {
    std::invoke(set, object, GXmlShortText(source, name));
    if (TGXmlReadNotes::Taking())
        TGXmlReadNotes::NoteText(dynamic_cast<const void*>(&object), name, std::invoke(get, object).size(), source.Text(name));
}

// The packed date of the text of `source`'s child `name`; `current` when it is no date, which an
// open read record learns.
template <class Obj>
int32_t ReadGXmlDate(const TGXmlElement& source, std::string_view name, const Obj& object, int32_t current) {
    TGXmlReadNotes::NoteDate(dynamic_cast<const void*>(&object), source, name);
    return TCommonBroker::DateStringAsInt(source.Text(name), current);
}

// The object-model broker of a list: its source is the first child of the kind the list holds;
// the list is rebuilt from all children of that kind of the source's parent.
template <class Item, const TGUID& ElementIid, bool AddAfterLoad = false>
class TGXmlSiblingsListBroker : public TCommonGXmlBroker {
public:
    void Load(IInterface* value) override {
        auto source = GXmlSource(FData, ElementIid);
        auto* list = dynamic_cast<INimInterfaceList*>(value);
        if (source && list) LoadListFromSiblings<Item>(*list, *source, ElementIid, AddAfterLoad);
    }
    void Save(IInterface*) override {}
};
