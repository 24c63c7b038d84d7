#pragma once
// A list of event handlers (a method and its object), called in list order.

#include <cstddef>
#include <vector>

// A method of an object taking a sender: `Code` is called with `Data` (the object) and the sender.
// Two events are equal when both pointers are.
struct TNotifyEvent {
    void (*Code)(void* data, void* sender) = nullptr;
    void* Data = nullptr;
    friend bool operator==(const TNotifyEvent&, const TNotifyEvent&) = default;
};

// The event of `object`'s method M: MakeNotifyEvent<&TForm::DataChanged>(form).
template <auto M, class C>
TNotifyEvent MakeNotifyEvent(C* object) {
    return TNotifyEvent{[](void* data, void* sender) { (static_cast<C*>(data)->*M)(sender); }, object};
}

class TVXNotifyList {
public:
    void Add(const TNotifyEvent& event) { FItems.push_back(event); }
    // Removes every entry equal to `event`; an event without code removes nothing.
    void Remove(const TNotifyEvent& event);
    TNotifyEvent GetEvent(size_t index) const { return FItems.at(index); }
    size_t Count() const { return FItems.size(); }
    // Calls every entry, first to last, with `sender`.
    void Trigger(void* sender) const;

private:
    std::vector<TNotifyEvent> FItems;
};
