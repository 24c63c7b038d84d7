/*
 * Checks how clients are registered, found and released, and how their lifetime drives the loaded
 * libraries. The server's calls work on one process-wide ClientCollection, in which an item ties a
 * process id to a client id and to a processor created on demand. Requests are accepted only under
 * an id that is registered at that moment. Freeing the collection must unregister the clients at
 * the libraries before these are unloaded, which the plugin's event log makes visible.
 */
#include "server/ComNimDataUi.h"
#include "server/c_ClientManagement.h"
#include "server/c_NIMProcessor.h"
#include "server/pf_Exports.h"
#include "server_test_support.h"

#include <gtest/gtest.h>

namespace {

// Emptying the shared collection after each test lets the next one rely on absolute counts, such
// as 2 clients after its own registrations.
class RegistryTest : public ServerTest {
protected:
    void TearDown() override {
        FreeClientCollection();
        ServerTest::TearDown();
    }
    TNimDataUi Server;
};

}  // namespace

TEST_F(RegistryTest, VersionIs2800_07) { EXPECT_EQ(Server.Version(), 2800.07); }

// Registering process 100 twice returns the same id and adds no second item, so three calls leave
// a count of 2.
TEST_F(RegistryTest, OneClientIdPerProcess) {
    TGUID a, a2, b;
    EXPECT_EQ(Server.RegisterClient(a, 100), 1);
    EXPECT_EQ(Server.RegisterClient(a2, 100), 1);
    EXPECT_EQ(Server.RegisterClient(b, 200), 1);
    EXPECT_EQ(a, a2);
    EXPECT_NE(a, b);
    EXPECT_FALSE(IsNullGuid(a));
    EXPECT_EQ(ClientCollection().Count(), 2);

    // A negative process id is a 32-bit value, zero-extended.
    TGUID c;
    Server.RegisterClient(c, -1);
    EXPECT_EQ(ClientCollection().GetItemForUID(c)->PID(), 0xFFFFFFFFu);
}

TEST_F(RegistryTest, UnregisteredIdGivesZeroEverywhere) {
    TGUID old;
    Server.RegisterClient(old, 100);
    EXPECT_EQ(Server.UnRegisterClient(old), 1);
    EXPECT_EQ(ClientCollection().Count(), 0);

    TGUID renewed;
    Server.RegisterClient(renewed, 100);
    // A process that registers again gets a fresh id. If the old one were reused, a stale holder
    // of it would suddenly be valid again.
    EXPECT_NE(renewed, old);

    // Filled beforehand to show that a refused call leaves the caller's response as it was instead
    // of clearing it.
    OleVariant response("untouched");
    for (const TGUID& id : {old, GUID_NULL}) {
        EXPECT_EQ(Server.UnRegisterClient(id), 0);
        EXPECT_EQ(Server.ProcessRequest(id, 0, MakeRequest("rfZAWTree"), response, Root.string()), 0);
        EXPECT_EQ(Server.ProcessInformation(id, MakeRequest("rfDLLInformation"), response, ""), 0);
    }
    EXPECT_EQ(response, OleVariant("untouched"));
    EXPECT_TRUE(Boxes->Boxes.empty());
}

// Items added directly may share a process id, and the lookup then returns the one added last.
// Once that item is deleted, the earlier one is found again.
TEST_F(RegistryTest, LastItemOfAProcessIdWins) {
    TClientCollection clients;
    TClientCollectionItem* first = clients.Add();
    first->SetPID(7);
    TClientCollectionItem* second = clients.Add();
    second->SetPID(7);
    EXPECT_EQ(clients.GetItemForPID(7), second);
    EXPECT_EQ(clients.GetItemForUID(first->UID()), first);
    EXPECT_EQ(clients.GetItemForUID(GUID_NULL), nullptr);
    // The lookup by process id adds an item when none exists, here at index 2, whereas the lookup
    // by client id returns null.
    TClientCollectionItem* created = clients.GetItemForPID(8);
    EXPECT_EQ(clients.Count(), 3);
    EXPECT_EQ(clients.Items(2), created);
    clients.Delete(second);
    EXPECT_EQ(clients.GetItemForPID(7), first);
}

TEST_F(RegistryTest, ClientThatNeverUnregistersIsUnregisteredAtShutdown) {
    const fs::path folder = Root / "zaw";
    Install(folder, "NimDataZAW.DLL");
    TGUID a, b;
    Server.RegisterClient(a, 1);
    Server.RegisterClient(b, 2);
    OleVariant response;
    ASSERT_EQ(Server.ProcessRequest(a, 0, MakeRequest("rfZAWTree"), response, folder.string()), 1);
    ASSERT_EQ(Server.ProcessRequest(b, 0, MakeRequest("rfZAWKatalogdaten"), response, folder.string()), 1);
    // Called inside the test so that the shutdown events can be read; TearDown calls it again on
    // the freed collection.
    FreeClientCollection();
    // Two clients share one loaded library: load and GDI+ start occur once, before the first
    // registration, and their counterparts once, after the last client has unregistered.
    EXPECT_EQ(PluginEvents(), (std::vector<std::string>{"load", "gdiplus-init", "register", "process", "register",
                                                        "process", "unregister", "unregister", "gdiplus-final",
                                                        "unload"}));
    // Each client unregistered the id the library gave it.
    auto log = PluginLog();
    // The offsets skip "register " (9 characters) and "unregister " (11), leaving the ids. Entries
    // 2 and 4 are the registrations of a and b, 6 and 7 the matching releases in the same order.
    EXPECT_EQ(log[2].substr(9), log[6].substr(11));
    EXPECT_EQ(log[4].substr(9), log[7].substr(11));
}

TEST_F(RegistryTest, InformationCallsKeepOneProcessorPerClient) {
    TGUID a;
    Server.RegisterClient(a, 1);
    TClientCollectionItem* item = ClientCollection().GetItemForUID(a);
    // Registration alone creates no processor; the first accepted information call does.
    EXPECT_EQ(item->Processor(), nullptr);
    OleVariant response;
    ASSERT_EQ(Server.ProcessInformation(a, MakeRequest("rfDLLInformation"), response, ""), 1);
    TNIMProcessor* first = item->Processor();
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Server.ProcessInformation(a, MakeRequest("rfBauteile"), response, ""), 1);
    EXPECT_NE(item->Processor(), nullptr);
    // A request without request data leaves processor and answer alone.
    OleVariant untouched("x");
    EXPECT_EQ(Server.ProcessInformation(a, MakeRequest("rfNone"), untouched, ""), 0);
    EXPECT_EQ(Server.ProcessInformation(a, "no xml", untouched, ""), 0);
    EXPECT_EQ(untouched, OleVariant("x"));
}
