#pragma once
// Keeps two flags current, whether the machine has an internet connection and whether it has a
// network connection, from the platform's network status (platform/network_status.h), and
// announces every change with a TVXNetworkManagerMessage through the default message manager. The
// library makes no instance; a host makes one and subscribes to the message. Without a status
// source the state is unknown: both flags stay False and no message is sent.

#include "platform/message_manager.h"
#include "platform/network_status.h"

#include <cstdint>

// Connectivity flags of a network, as the system's network list reports them.
enum : uint32_t {
    NLM_CONNECTIVITY_DISCONNECTED = 0x0000,
    NLM_CONNECTIVITY_IPV4_NOTRAFFIC = 0x0001,
    NLM_CONNECTIVITY_IPV6_NOTRAFFIC = 0x0002,
    NLM_CONNECTIVITY_IPV4_SUBNET = 0x0010,
    NLM_CONNECTIVITY_IPV4_LOCALNETWORK = 0x0020,
    NLM_CONNECTIVITY_IPV4_INTERNET = 0x0040,
    NLM_CONNECTIVITY_IPV6_SUBNET = 0x0100,
    NLM_CONNECTIVITY_IPV6_LOCALNETWORK = 0x0200,
    NLM_CONNECTIVITY_IPV6_INTERNET = 0x0400,
};

// The flags a reachability stands for: Unknown and Disconnected none, the others the IPv4 flag of
// their reach.
uint32_t ConnectivityOf(TNetworkReachability reachability);

class TVXNetworkManager {
public:
    // Reads the current state and subscribes to its changes.
    TVXNetworkManager();
    ~TVXNetworkManager();
    TVXNetworkManager(const TVXNetworkManager&) = delete;
    TVXNetworkManager& operator=(const TVXNetworkManager&) = delete;

    bool HasInternetConnection() const { return FHasInternetConnection; }
    bool HasNetworkConnection() const { return FHasNetworkConnection; }
    // Unknown until a status source has told something.
    TNetworkReachability Reachability() const { return FReachability; }

    // A network connection: any connectivity, unless IPv4 has no traffic.
    static bool IsNetworkConnectivity(uint32_t connectivity);

    // The connectivity of a network changed: both flags anew (both False for 0), then the message.
    void NetworkConnectivityChanged(uint32_t connectivity);

private:
    int FSubscription = 0;
    TNetworkReachability FReachability = TNetworkReachability::Unknown;
    bool FHasInternetConnection = false;
    bool FHasNetworkConnection = false;
};

// Sent with the manager whose flags changed.
using TVXNetworkManagerMessage = TObjectMessage<TVXNetworkManager>;
