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
// and frees the object at the last; interface references never free it. An object whose owner let go
// while references from AsInterface were still held lives on until the last of them goes, so no
// such reference ever points to a freed object.
class TNonRefCountedObject : public virtual IInterface {
public:
    TNonRefCountedObject() = default;
    TNonRefCountedObject(const TNonRefCountedObject&) = delete;
    TNonRefCountedObject& operator=(const TNonRefCountedObject&) = delete;

    virtual int GetReferenceCount() const { return FReferenceCount; }
    virtual void SetReferenceCount(int value) { FReferenceCount = value; }
    // Frees the object when the count was 1 before the call (once AsInterface's references are gone).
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
        return AsInterface(target);
    }
    // The same for `target`, this object's own I as the caller found it before (no cast).
    template <class I>
    std::shared_ptr<I> AsInterface(I* target) {
        _AddRef();
        ++FHandedOut;
        return std::shared_ptr<I>(target, [this](I*) { DropHandedOut(); });
    }

protected:
    virtual ~TNonRefCountedObject() = default;

private:
    void DropHandedOut();

    int FReferenceCount = 1;
    int FRefCount = 0;
    int FHandedOut = 0;       // references from AsInterface still held
    bool FReleased = false;   // the owner let go; freed when the last of them goes
};
