// The network connectivity monitor over the platform's network status and message manager.

#include "foundation/VXNetworkManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class FakeStatus : public INetworkStatus {
public:
    TNetworkReachability Reachability() override { return Value; }
    TNetworkReachability Value = TNetworkReachability::Unknown;
};

// Records the managers announced while it lives.
class Announcements {
public:
    Announcements() {
        // The handler captures this object, so the subscription must end in the destructor. The id
        // returned here is what ends it.
        FId = TMessageManager::DefaultManager().SubscribeToMessage<TVXNetworkManagerMessage>(
            [this](const void* sender, const TVXNetworkManagerMessage& m) {
                // A manager announces itself: the sender and the value carried by the message are
                // the same object.
                EXPECT_EQ(sender, m.Value());
                Seen.push_back({m.Value()->HasInternetConnection(), m.Value()->HasNetworkConnection()});
            });
    }
    ~Announcements() { TMessageManager::DefaultManager().Unsubscribe(FId); }
    std::vector<std::pair<bool, bool>> Seen;  // internet, network

private:
    int FId;
};

void Announce(TNetworkReachability value) {
    // Plays the part of the platform, which reports a change through the default message manager.
    TMessageManager::DefaultManager().SendMessage(nullptr, TNetworkReachabilityMessage(value));
}

}  // namespace

TEST(NetworkManager, WithoutAStatusSourceItStaysUnknownAndSilent) {
    // Subscribed before the manager is made, so an announcement from its constructor would be
    // caught as well.
    Announcements seen;
    TVXNetworkManager manager;
    EXPECT_EQ(manager.Reachability(), TNetworkReachability::Unknown);
    EXPECT_FALSE(manager.HasInternetConnection());
    EXPECT_FALSE(manager.HasNetworkConnection());
    EXPECT_TRUE(seen.Seen.empty());
}

TEST(NetworkManager, FollowsTheSourceAndAnnouncesEveryChange) {
    auto status = std::make_shared<FakeStatus>();
    status->Value = TNetworkReachability::Online;
    auto previous = SetNetworkStatus(status);
    {
        // The manager takes its first state from the source when it is constructed, before any
        // message has arrived.
        TVXNetworkManager manager;
        EXPECT_TRUE(manager.HasInternetConnection());
        EXPECT_TRUE(manager.HasNetworkConnection());
        // Subscribed only now, so that just the announcements of the steps below are counted.
        Announcements seen;
        struct Step {
            TNetworkReachability value;
            bool internet, network;
        } steps[] = {
            {TNetworkReachability::Disconnected, false, false},
            {TNetworkReachability::Local, false, true},
            {TNetworkReachability::Site, false, true},
            {TNetworkReachability::Online, true, true},
            {TNetworkReachability::Unknown, false, false},
        };
        for (const Step& s : steps) {
            // Source and message are given the same value, so the step holds whichever of the two
            // the manager reads. Each step differs from the state before it and must bring one
            // announcement.
            status->Value = s.value;
            Announce(s.value);
            EXPECT_EQ(manager.Reachability(), s.value);
            EXPECT_EQ(manager.HasInternetConnection(), s.internet);
            EXPECT_EQ(manager.HasNetworkConnection(), s.network);
        }
        EXPECT_EQ(seen.Seen.size(), std::size(steps));
    }
    // A manager that is gone hears nothing more.
    Announcements after;
    Announce(TNetworkReachability::Online);
    EXPECT_TRUE(after.Seen.empty());
    // The status source is process-wide; putting the former one back keeps later tests off this
    // fake.
    SetNetworkStatus(previous);
}

TEST(NetworkManager, ConnectivityFlagsRule) {
    // The lowest flag set decides. IPv4 without traffic means no network, even with IPv6 internet
    // beside it, whereas IPv6 without traffic alone does count as one.
    struct Case {
        uint32_t connectivity;
        bool network;
    } cases[] = {
        {NLM_CONNECTIVITY_DISCONNECTED, false},
        {NLM_CONNECTIVITY_IPV4_NOTRAFFIC, false},
        {NLM_CONNECTIVITY_IPV4_NOTRAFFIC | NLM_CONNECTIVITY_IPV6_INTERNET, false},  // lowest flag wins
        {NLM_CONNECTIVITY_IPV6_NOTRAFFIC, true},
        {NLM_CONNECTIVITY_IPV4_SUBNET, true},
        {NLM_CONNECTIVITY_IPV6_INTERNET, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TVXNetworkManager::IsNetworkConnectivity(c.connectivity), c.network) << c.connectivity;
    TVXNetworkManager manager;
    Announcements seen;
    // Called directly, without a status source. A local network gives a network without internet,
    // and 0 gives neither.
    manager.NetworkConnectivityChanged(NLM_CONNECTIVITY_IPV4_LOCALNETWORK);
    manager.NetworkConnectivityChanged(0);
    EXPECT_EQ(seen.Seen, (std::vector<std::pair<bool, bool>>{{false, true}, {false, false}}));
}

TEST(MessageManager, DeliversByTypeInOrderAndToleratesChangesDuringDelivery) {
    struct Other : TMessageBase {};
    TMessageManager manager;
    std::vector<std::string> calls;
    // Captured by reference, because the id is known only after the second subscription, while the
    // first handler is already registered.
    int second = 0;
    manager.SubscribeToMessage<Other>([&](const void*, const Other&) {
        calls.push_back("first");
        manager.Unsubscribe(second);  // counts from the next message on
    });
    second = manager.SubscribeToMessage<Other>([&](const void*, const Other&) { calls.push_back("second"); });
    manager.SubscribeToMessage<TNetworkReachabilityMessage>(
        [&](const void*, const TNetworkReachabilityMessage&) { calls.push_back("network"); });
    // The second handler still runs, although the first has just removed it. The next message
    // reaches the first alone, which then removes an id that is already gone. The subscriber to
    // the other message type is never called.
    manager.SendMessage(nullptr, Other());
    manager.SendMessage(nullptr, Other());
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "first"}));
}
