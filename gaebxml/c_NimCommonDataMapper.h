#pragma once
// Persistence of the GAEB data objects: a data object holds values and a source (`Data`); a broker
// loads it from that source or saves it back. Which broker serves a data class is looked up by the
// exact class in one of two registries, one per source kind (the GAEB object model, the library's
// records). Data objects, lists, items and brokers are reference counted (std::shared_ptr) and made
// with std::make_shared; an item's link to its owning list is weak.

#include "foundation/c_NimSubjectImpl.h"
#include "foundation/c_VxNimClasses.h"
#include "platform/guid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

enum TNimLoadFormat : uint8_t { alfNONE, alfDefault, alfNimDB, alfGXml };
enum TNimSaveFormat : uint8_t { asfNONE, asfDefault, asfNimDB, asfGXml };

inline constexpr TGUID IID_INimPersistentInterface{0x7D3AA71D, 0xBEA6, 0x44C5, {0xB3, 0x1D, 0xFF, 0xD0, 0x67, 0x36, 0xF1, 0x81}};
inline constexpr TGUID IID_INimInterfaceListItem{0xEC8624B0, 0x8305, 0x465A, {0x94, 0xD8, 0xA7, 0x67, 0xAB, 0x5A, 0xEB, 0xB3}};
inline constexpr TGUID IID_INimInterfaceList{0x063B126F, 0x97DB, 0x440D, {0x8B, 0x7E, 0x04, 0xAD, 0xCA, 0x3B, 0xA6, 0xC1}};
inline constexpr TGUID IID_INimBroker{0xB39761C8, 0x7530, 0x4C90, {0x89, 0xDF, 0x72, 0xDC, 0x04, 0x4B, 0xC9, 0xAA}};

class INimBroker;
using TInterfaceRef = std::shared_ptr<IInterface>;

class INimPersistentInterface : public virtual IInterface {
public:
    virtual std::shared_ptr<INimBroker> GetBroker() const = 0;
    virtual TInterfaceRef GetData() const = 0;
    virtual TNimLoadFormat GetLoadFormat() const = 0;
    virtual bool GetModified() const = 0;
    virtual TNimSaveFormat GetSaveFormat() const = 0;
    virtual void SetModified(bool value) = 0;
    virtual void SetBroker(std::shared_ptr<INimBroker> value) = 0;
    virtual void SetLoadFormat(TNimLoadFormat value) = 0;
    virtual void SetSaveFormat(TNimSaveFormat value) = 0;
    virtual void Load() = 0;
    virtual void Save() = 0;
    virtual void SetData(TInterfaceRef value) = 0;
};

class INimInterfaceListItem : public virtual IInterface {
public:
    // The list that holds the item; null when none (or when the list has gone).
    virtual std::shared_ptr<INimPersistentInterface> GetOwner() const = 0;
    virtual void SetOwner(const std::shared_ptr<INimPersistentInterface>& value) = 0;
};

class INimInterfaceList : public virtual INimPersistentInterface {
public:
    virtual int GetCount() const = 0;
    virtual TInterfaceRef GetItems(int index) const = 0;
    virtual void SetCount(int value) = 0;
    virtual void SetItems(int index, TInterfaceRef value) = 0;
    virtual int Add(TInterfaceRef item) = 0;
    virtual void Clear() = 0;
};

// `value` is the data object the broker loads or saves (any object; brokers check its class).
class INimBroker : public virtual IInterface {
public:
    virtual TInterfaceRef GetData() const = 0;
    virtual void Load(IInterface* value) = 0;
    virtual void Save(IInterface* value) = 0;
    virtual void SetData(TInterfaceRef value) = 0;
};

class TNimPersistent : public virtual INimPersistentInterface,
                       public virtual IObserver,
                       public std::enable_shared_from_this<TNimPersistent> {
public:
    TNimPersistent() = default;
    TNimPersistent(const TNimPersistent&) = delete;
    TNimPersistent& operator=(const TNimPersistent&) = delete;
    ~TNimPersistent() override = default;

    std::shared_ptr<INimBroker> GetBroker() const override { return FBroker; }
    TInterfaceRef GetData() const override { return FData; }
    TNimLoadFormat GetLoadFormat() const override { return FLoadFormat; }
    bool GetModified() const override { return FModified; }
    TNimSaveFormat GetSaveFormat() const override { return FSaveFormat; }
    void SetModified(bool value) override { FModified = value; }
    void SetBroker(std::shared_ptr<INimBroker> value) override { FBroker = std::move(value); }
    void SetLoadFormat(TNimLoadFormat value) override { FLoadFormat = value; }
    void SetSaveFormat(TNimSaveFormat value) override { FSaveFormat = value; }
    void SetData(TInterfaceRef value) override { FData = std::move(value); }

    // A broker set by the caller serves; otherwise one is chosen by `LoadFormat` (also for Save):
    // Default and NimDB from the record registry, GXml from the object-model registry, NONE none.
    void Load() override;
    void Save() override;

    void Update(IInterface* controller, uint8_t code) override { SubjectChanged(controller, code); }

protected:
    virtual void SubjectChanged(IInterface* /*controller*/, uint8_t /*code*/) {}

    bool FModified = false;
    std::shared_ptr<INimBroker> FBroker;
    TNimSaveFormat FSaveFormat = asfDefault;
    TNimLoadFormat FLoadFormat = alfDefault;
    TInterfaceRef FData;

private:
    std::shared_ptr<INimBroker> ChooseBroker() const;
};

class TNimInterfaceListItem : public TNimPersistent, public virtual INimInterfaceListItem {
public:
    std::shared_ptr<INimPersistentInterface> GetOwner() const override { return FOwner.lock(); }
    void SetOwner(const std::shared_ptr<INimPersistentInterface>& value) override { FOwner = value; }

    // Marks the owning list changed, when there is one.
    void MarkOwnerModified() const {
        if (auto owner = FOwner.lock()) owner->SetModified(true);
    }

private:
    std::weak_ptr<INimPersistentInterface> FOwner;
};

class TNimInterfaceList : public TNimPersistent, public virtual INimInterfaceList {
public:
    int GetCount() const override { return static_cast<int>(FList.size()); }
    // Null outside the range.
    TInterfaceRef GetItems(int index) const override;
    void SetCount(int value) override;
    // Outside the range: nothing.
    void SetItems(int index, TInterfaceRef value) override;
    // Makes this list the item's owner (when it is a list item), appends it, marks the list changed.
    int Add(TInterfaceRef item) override;
    // Saves a modified list first, empties it; an emptied list counts as changed.
    void Clear() override;

    int Count() const { return GetCount(); }

private:
    std::vector<TInterfaceRef> FList;
};

// ---- brokers ----

class TCommonBroker : public virtual INimBroker {
public:
    TInterfaceRef GetData() const override { return FData; }
    void SetData(TInterfaceRef value) override { FData = std::move(value); }

    // Packed date or time of a GAEB text, or `defaultValue`.
    static int DateStringAsInt(std::string_view text, int defaultValue);
    static int TimeStringAsInt(std::string_view text, int defaultValue);
    // True exactly when the text without surrounding blanks is "Yes" in any letter case.
    static bool YesNoStringAsBoolean(std::string_view text);

protected:
    TInterfaceRef FData;
};

class TCommonGXmlBroker : public TCommonBroker {};

// A broker whose Load and Save do nothing (the record side of most data classes, and lists
// without a broker of their own).
class TNullBroker : public TCommonBroker {
public:
    void Load(IInterface*) override {}
    void Save(IInterface*) override {}
};

// ---- registries ----

// A class as the registries know it: its identity and, for broker classes, how to make one.
struct TClassRef {
    std::type_index Type;
    std::function<TInterfaceRef()> Create;  // empty for data classes
};

template <class T>
TClassRef ClassOf() {
    if constexpr (std::is_default_constructible_v<T> && std::is_base_of_v<IInterface, T>)
        return {typeid(T), [] { return std::static_pointer_cast<IInterface>(std::make_shared<T>()); }};
    else
        return {typeid(T), {}};
}

struct TBrokerRegistryItem {
    TClassRef DataClass;
    TClassRef BrokerClass;
};

class TBrokerRegistry {
public:
    TBrokerRegistryItem& Add(TClassRef dataClass, TClassRef brokerClass);
    int Count() const { return static_cast<int>(FItems.size()); }
    const TBrokerRegistryItem& Items(int index) const { return FItems.at(index); }
    // The broker class of the first item whose data class is exactly `dataClass`; null when none.
    const TClassRef* Find(std::type_index dataClass) const;

private:
    std::vector<TBrokerRegistryItem> FItems;
};

TBrokerRegistry& GetGXmlBrokerRegistry();
TBrokerRegistry& GetNimDBBrokerRegistry();

// A missing (null) broker class adds nothing.
void RegisterGXmlBroker(const TClassRef& dataClass, const TClassRef* brokerClass);
void RegisterNimDBBroker(const TClassRef& dataClass, const TClassRef* brokerClass);
// The record broker first, then the object-model broker.
void RegisterBrokers(const TClassRef& dataClass, const TClassRef* nimDBBrokerClass, const TClassRef* gxmlBrokerClass);

const TClassRef* FindGXmlBrokerClass(std::type_index dataClass);
const TClassRef* FindNimDBBrokerClass(std::type_index dataClass);
