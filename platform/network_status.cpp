/*
 * Holds the installed status source and asks it anew on each query, so no reachability value is
 * cached.
 */
#include "platform/network_status.h"

namespace {
std::shared_ptr<INetworkStatus> gStatus;
}

std::shared_ptr<INetworkStatus> SetNetworkStatus(std::shared_ptr<INetworkStatus> status) {
    std::swap(gStatus, status);
    return status;
}

TNetworkReachability NetworkReachability() {
    return gStatus ? gStatus->Reachability() : TNetworkReachability::Unknown;
}
