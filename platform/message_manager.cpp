/*
 * Delivers messages to listeners by exact type. The lock guards the subscription map only;
 * listeners run after it is released.
 */
#include "platform/message_manager.h"

#include <vector>

TMessageManager& TMessageManager::DefaultManager() {
    static TMessageManager manager;
    return manager;
}

int TMessageManager::SubscribeToMessage(std::type_index messageType, TListener listener) {
    std::lock_guard<std::mutex> lock(FLock);
    const int id = FNextId++;
    FSubscriptions.emplace(id, TSubscription{messageType, std::move(listener)});
    return id;
}

void TMessageManager::Unsubscribe(int id) {
    std::lock_guard<std::mutex> lock(FLock);
    FSubscriptions.erase(id);
}

void TMessageManager::SendMessage(const void* sender, const TMessageBase& message) {
    std::vector<TListener> listeners;
    {
        // Matching listeners are copied under the lock and called without it, since a listener
        // that subscribes would otherwise block on the mutex its own thread holds. One
        // unsubscribed during delivery is still called from the copy.
        std::lock_guard<std::mutex> lock(FLock);
        for (const auto& [id, s] : FSubscriptions)
            if (s.Type == typeid(message)) listeners.push_back(s.Listener);
    }
    for (const TListener& listener : listeners) listener(sender, message);
}
