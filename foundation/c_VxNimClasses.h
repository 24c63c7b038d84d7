#pragma once
// The root of the library's interfaces, and objects whose lifetime their owner controls through an
// explicit Release while interface references to them are only counted for information.

#include <memory>

// Every interface of the library derives from it; an object is asked for another interface by a
// dynamic cast.
class IInterface {
public:
    virtual ~IInterface() = default;
};

// Owned objects handed out as interfaces (tables, databases): `Release` drops one owner reference
// and frees the object at the last; interface references never free it and are valid only while the
// owner has not released it.
class TNonRefCountedObject : public virtual IInterface {
public:
    TNonRefCountedObject() = default;
    TNonRefCountedObject(const TNonRefCountedObject&) = delete;
    TNonRefCountedObject& operator=(const TNonRefCountedObject&) = delete;

    virtual int GetReferenceCount() const { return FReferenceCount; }
    virtual void SetReferenceCount(int value) { FReferenceCount = value; }
    // Frees the object when the count was 1 before the call.
    void Release();

    // Interface reference counting: counted, never freeing; both give -1 as the Delphi object does.
    int _AddRef() { ++FRefCount; return -1; }
    int _Release() { --FRefCount; return -1; }
    int InterfaceRefCount() const { return FRefCount; }

    // An interface reference to this object: counted in InterfaceRefCount while it lives, never
    // freeing the object.
    template <class I>
    std::shared_ptr<I> AsInterface() {
        I* target = dynamic_cast<I*>(this);
        if (!target) return nullptr;
        _AddRef();
        return std::shared_ptr<I>(target, [this](I*) { _Release(); });
    }

protected:
    virtual ~TNonRefCountedObject() = default;

private:
    int FReferenceCount = 1;
    int FRefCount = 0;
};
