/*
 * Passes a controller's change codes to attached observers and tells them when the controller or
 * the subject goes. The owner object creates its subject with itself as controller. Its destructor
 * sends code 3, which clears the controller, so a subject that others still hold later dies
 * silently.
 */
#include "foundation/c_NimSubjectImpl.h"

#include "foundation/ExceptionHandler.h"

TNimSubject::~TNimSubject() {
    if (FController) Notify(kNotifySubjectDestroyed);
}

void TNimSubject::Attach(const std::shared_ptr<IInterface>& observer) {
    if (!FObservers) FObservers = std::make_unique<std::vector<std::shared_ptr<IInterface>>>();
    FObservers->push_back(observer);
}

void TNimSubject::Detach(const std::shared_ptr<IInterface>& observer) {
    if (!FObservers) return;
    for (auto it = FObservers->begin(); it != FObservers->end(); ++it) {
        if (*it == observer) {
            FObservers->erase(it);
            break;
        }
    }
    if (FObservers->empty()) FObservers.reset();
}

void TNimSubject::Notify(uint8_t code) {
    try {
        // By index from the end, as observers may detach themselves while they are told.
        for (size_t i = ObserverCount(); i-- > 0;) {
            // An Update call may have shortened the list: if the call at index 2 empties it,
            // indexes 1 and 0 are skipped.
            if (i >= ObserverCount()) continue;
            // This copy keeps the observer alive through Update even if it detaches itself.
            std::shared_ptr<IInterface> entry = (*FObservers)[i];
            auto observer = std::dynamic_pointer_cast<IObserver>(entry);
            if (!observer) throw Exception("Interface not supported");
            observer->Update(FController, code);
        }
    } catch (...) {
        HandleCurrentException("TNimSubject.Notify(71)");
    }
    if (code == kNotifyControllerDestroyed) FController = nullptr;
}

TInterfacedSubjectObject::TInterfacedSubjectObject() : FSubject(std::make_shared<TNimSubject>(this)) {}

TInterfacedSubjectObject::~TInterfacedSubjectObject() { FSubject->Notify(kNotifyControllerDestroyed); }
