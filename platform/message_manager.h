#pragma once
// The process-wide message manager: listeners subscribe to a message type and every message sent
// of that type reaches them synchronously, on the sending thread, in subscription order. A
// listener may subscribe or unsubscribe listeners while a message is delivered; those changes
// count from the next message on.

#include <functional>
#include <map>
#include <mutex>
#include <typeindex>

class TMessageBase {
public:
    virtual ~TMessageBase() = default;
};

// A message that carries an object (not owned).
template <class T>
class TObjectMessage : public TMessageBase {
public:
    explicit TObjectMessage(T* value) : FValue(value) {}
    T* Value() const { return FValue; }

private:
    T* FValue;
};

class TMessageManager {
public:
    using TListener = std::function<void(const void* sender, const TMessageBase& message)>;

    static TMessageManager& DefaultManager();

    // The subscription's id, for Unsubscribe.
    int SubscribeToMessage(std::type_index messageType, TListener listener);
    template <class M>
    int SubscribeToMessage(std::function<void(const void* sender, const M& message)> listener) {
        return SubscribeToMessage(typeid(M), [listener](const void* sender, const TMessageBase& m) {
            listener(sender, static_cast<const M&>(m));
        });
    }
    void Unsubscribe(int id);
    // To the listeners of the message's own type.
    void SendMessage(const void* sender, const TMessageBase& message);

private:
    struct TSubscription {
        std::type_index Type;
        TListener Listener;
    };
    std::mutex FLock;
    std::map<int, TSubscription> FSubscriptions;  // by id: subscription order
    int FNextId = 1;
};
