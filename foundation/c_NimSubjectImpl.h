#pragma once
// The library's observer pattern: a subject speaks for a controller object and tells its observers
// about changes by a code. Codes 1 (the subject goes while it still has a controller) and 3 (the
// controller goes) are the pattern's own; the others belong to the users.

#include "foundation/c_VxNimClasses.h"
#include "platform/guid.h"

#include <cstdint>
#include <memory>
#include <vector>

inline constexpr TGUID IID_ISubject{0x3C75AB28, 0x6A46, 0x479C, {0x9A, 0x3E, 0x94, 0xF9, 0x2A, 0x0A, 0x06, 0x22}};
inline constexpr TGUID IID_IObserver{0x1256B52C, 0xF586, 0x4D0E, {0x8B, 0x3C, 0x64, 0xD5, 0xDA, 0xC3, 0x13, 0xDB}};

inline constexpr uint8_t kNotifySubjectDestroyed = 1;
inline constexpr uint8_t kNotifyControllerDestroyed = 3;

class ISubject : public virtual IInterface {
public:
    virtual void Attach(const std::shared_ptr<IInterface>& observer) = 0;
    virtual void Detach(const std::shared_ptr<IInterface>& observer) = 0;
    virtual void Notify(uint8_t code) = 0;
};

class IObserver : public virtual IInterface {
public:
    // `controller` is the object the subject speaks for (not owned; null once it has gone).
    virtual void Update(IInterface* controller, uint8_t code) = 0;
};

class TNimSubject : public ISubject {
public:
    explicit TNimSubject(IInterface* controller) : FController(controller) {}
    ~TNimSubject() override;

    IInterface* Controller() const { return FController; }
    void SetController(IInterface* controller) { FController = controller; }

    // The same observer may be attached twice; Detach removes its first entry.
    void Attach(const std::shared_ptr<IInterface>& observer) override;
    void Detach(const std::shared_ptr<IInterface>& observer) override;
    // Calls every observer, the last attached first. An entry that is no IObserver, or an exception
    // from an observer, ends the pass; the exception goes to HandleException. Code 3 clears the
    // controller afterwards.
    void Notify(uint8_t code) override;
    size_t ObserverCount() const { return FObservers ? FObservers->size() : 0; }

private:
    IInterface* FController;
    std::unique_ptr<std::vector<std::shared_ptr<IInterface>>> FObservers;  // only while not empty
};

// Base of objects that announce their changes: its subject speaks for the object itself and tells
// the observers (code 3) when the object goes.
class TInterfacedSubjectObject : public virtual IInterface {
public:
    TInterfacedSubjectObject();
    ~TInterfacedSubjectObject() override;
    TInterfacedSubjectObject(const TInterfacedSubjectObject&) = delete;
    TInterfacedSubjectObject& operator=(const TInterfacedSubjectObject&) = delete;

    std::shared_ptr<ISubject> Subject() const { return FSubject; }

private:
    std::shared_ptr<TNimSubject> FSubject;
};
