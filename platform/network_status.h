#pragma once
// Whether the machine reaches a network, as the desktop knows it. The Qt side of the program
// installs a status source at start-up (QNetworkInformation) and announces every change with a
// TNetworkReachabilityMessage through the default message manager. Without a source the state is
// Unknown and no change is ever announced.

#include "platform/message_manager.h"

#include <memory>

enum class TNetworkReachability {
    Unknown,       // nobody can tell
    Disconnected,  // no network at all
    Local,         // a network, but no other hosts reached beyond it
    Site,          // hosts of the site (intranet), not the internet
    Online,        // the internet
};

class INetworkStatus {
public:
    virtual ~INetworkStatus() = default;
    virtual TNetworkReachability Reachability() = 0;
};

// Installs the source (nullptr removes it); returns the previous one.
std::shared_ptr<INetworkStatus> SetNetworkStatus(std::shared_ptr<INetworkStatus> status);
// The source's reachability, Unknown without one.
TNetworkReachability NetworkReachability();

class TNetworkReachabilityMessage : public TMessageBase {
public:
    explicit TNetworkReachabilityMessage(TNetworkReachability value) : Value(value) {}
    TNetworkReachability Value;
};
