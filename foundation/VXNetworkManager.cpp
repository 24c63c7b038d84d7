/*
 * Turns the platform's reachability into connectivity flags and from these derives the manager's
 * state. The constructor sets that state directly, so the starting state sends no message; later
 * changes arrive through the subscription, pass through NetworkConnectivityChanged and go out as a
 * TVXNetworkManagerMessage.
 */
#include "foundation/VXNetworkManager.h"

uint32_t ConnectivityOf(TNetworkReachability reachability) {
    switch (reachability) {
        case TNetworkReachability::Local: return NLM_CONNECTIVITY_IPV4_SUBNET;
        case TNetworkReachability::Site: return NLM_CONNECTIVITY_IPV4_LOCALNETWORK;
        case TNetworkReachability::Online: return NLM_CONNECTIVITY_IPV4_INTERNET;
        case TNetworkReachability::Unknown:
        case TNetworkReachability::Disconnected: break;
    }
    return NLM_CONNECTIVITY_DISCONNECTED;
}

bool TVXNetworkManager::IsNetworkConnectivity(uint32_t connectivity) {
    // 0x0040 passes, 0x0041 fails because the IPv4 no-traffic bit is set, and 0 fails as
    // disconnected.
    return connectivity != 0 && (connectivity & NLM_CONNECTIVITY_IPV4_NOTRAFFIC) == 0;
}

TVXNetworkManager::TVXNetworkManager() {
    FReachability = NetworkReachability();
    FHasInternetConnection = FReachability == TNetworkReachability::Online;
    FHasNetworkConnection = IsNetworkConnectivity(ConnectivityOf(FReachability));
    FSubscription = TMessageManager::DefaultManager().SubscribeToMessage<TNetworkReachabilityMessage>(
        [this](const void*, const TNetworkReachabilityMessage& m) {
            FReachability = m.Value;
            NetworkConnectivityChanged(ConnectivityOf(m.Value));
        });
}

// The subscribed handler captures this, so it must be gone before the object is.
TVXNetworkManager::~TVXNetworkManager() { TMessageManager::DefaultManager().Unsubscribe(FSubscription); }

void TVXNetworkManager::NetworkConnectivityChanged(uint32_t connectivity) {
    if (connectivity != 0) {
        FHasInternetConnection = NetworkReachability() == TNetworkReachability::Online;
        FHasNetworkConnection = IsNetworkConnectivity(connectivity);
    } else {
        FHasInternetConnection = false;
        FHasNetworkConnection = false;
    }
    // Sent after both flags are set, so a handler that asks the manager reads the new values.
    const TVXNetworkManagerMessage message(this);
    TMessageManager::DefaultManager().SendMessage(this, message);
}
