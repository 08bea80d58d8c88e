// A server that cannot take connections, behind a relaying proxy of the test's own on loopback:
// the server asks the proxy for a relay port, a client joins through the proxy, and calls go
// both ways wrapped in the relay messages; a relay answer without a port fails the server's
// start, and a client that leaves the proxy leaves the server too.
#include "Runtime/Networking/Tests/NetworkSessionTestSupport.h"

#include "Runtime/Networking/BitStream.h"
#include "Runtime/Networking/StatePacker.h"

using Networking::BitStream;
using Networking::NetworkViewID;
using Networking::StatePacker;
using NetTest::Contains;
using NetTest::HonkArgs;

namespace
{
constexpr uint8_t kRelayRequest = 136;
constexpr uint8_t kClientInitThroughProxy = 132;
constexpr uint8_t kRelayHeader = 134;
constexpr uint8_t kRelayedToServer = 135;
constexpr int32_t kProxyVersion = 7;

// Relays between clients and one server, as the outside proxy service does: client traffic goes
// to the server behind 135 and the client's address; the server's 134 messages are unwrapped and
// passed to the client they name.
struct FakeProxy
{
    std::unique_ptr<NetKit::Peer> peer = NetKit::CreatePeer();
    NetKit::SystemAddress server;
    uint16_t relayPort = 40000;
    int relayRequests = 0;
    std::vector<uint8_t> initRequest; // the last 132 as it came

    FakeProxy() { peer->Startup(8, 0, 0); }
    uint16_t Port() const { return peer->GetInternalID().port; }

    void Send(const BitStream& s, const NetKit::SystemAddress& to)
    {
        peer->Send(s.Data().data(), s.Data().size(), NetKit::kHighPriority, NetKit::kReliableOrdered, 0, to);
    }
    void ToServer(const NetKit::SystemAddress& client, const uint8_t* data, size_t size)
    {
        BitStream s;
        s.WriteBytes(&kRelayedToServer, 1);
        NetworkManager::WriteAddressField(s, client);
        s.WriteBytes(data, size);
        Send(s, server);
    }
    void Serve()
    {
        while (std::unique_ptr<NetKit::Packet> p = peer->Receive())
        {
            if (p->data.empty())
                continue;
            const uint8_t id = p->data[0];
            if (id == kRelayRequest)
            {
                ++relayRequests;
                server = p->systemAddress;
                BitStream s;
                s.WriteBytes(&kRelayRequest, 1);
                Networking::WriteInt(s, kProxyVersion);
                Networking::WriteNetworkOrder(s, relayPort);
                Send(s, server);
            }
            else if (id == kRelayHeader && p->systemAddress == server)
            {
                BitStream s(p->data.data(), p->data.size());
                uint8_t skip = 0;
                NetKit::SystemAddress client;
                if (s.ReadBytes(&skip, 1) && NetworkManager::ReadAddressField(s, client) && p->data.size() > 7)
                    peer->Send(p->data.data() + 7, p->data.size() - 7, NetKit::kHighPriority, NetKit::kReliableOrdered, 0, client);
            }
            else if (id == kClientInitThroughProxy)
            {
                initRequest = p->data;
                BitStream s;
                const uint8_t init = kServerInit;
                s.WriteBytes(&init, 1);
                Networking::WriteInt(s, kProxyVersion);
                Networking::WriteInt(s, 1);
                ToServer(p->systemAddress, s.Data().data(), s.Data().size());
            }
            else if (id == NetKit::kIdDisconnectionNotification || id == NetKit::kIdConnectionLost)
            {
                if (!(p->systemAddress == server))
                {
                    const uint8_t gone = NetKit::kIdDisconnectionNotification;
                    ToServer(p->systemAddress, &gone, 1);
                }
            }
            else if (id == NetKit::kIdRPC && !(p->systemAddress == server))
                ToServer(p->systemAddress, p->data.data(), p->data.size());
        }
    }
};
} // namespace

TEST_F(NetworkSessionTest, AServerBehindTheProxyServesAClientThroughItsRelay)
{
    GameObject* serverCar = MakeGameObject("ServerCar");
    GameObject* clientCar = MakeGameObject("ClientCar");
    AddCar(serverCar, 1);
    AddCar(clientCar, 2);
    FakeProxy proxy;
    const std::string proxyHost = "127.0.0.1";

    // The server starts, then opens its connection to the proxy and asks for a relay port.
    server->SetDebugLevel(2);
    server->SetProxy(proxyHost, proxy.Port(), true, "");
    ASSERT_EQ(server->InitializeServer(4, 0), 0);
    ASSERT_TRUE(server->GetPeer().Connect(proxyHost.c_str(), proxy.Port(), "", 0));
    ASSERT_TRUE(Pump([&] {
        proxy.Serve();
        return server->GetPlayerPort(-2) != 0;
    }));
    EXPECT_EQ(proxy.relayRequests, 1);
    EXPECT_EQ(server->GetPlayerPort(-2), proxy.relayPort);
    EXPECT_EQ(CountLog("Proxy version 7"), 1);

    // The client names the server it wants; the proxy relays its init request.
    client->SetProxy(proxyHost, proxy.Port(), true, "");
    ASSERT_EQ(client->Connect("127.0.0.1", server->GetLocalPort()), 0);
    ASSERT_TRUE(Pump([&] {
        proxy.Serve();
        return client->IsClient() && server->GetConnectionCount() == 1;
    })) << ::testing::PrintToString(logs);
    EXPECT_EQ(client->GetPlayerID(), 1);
    // 132, the protocol's 1, the server's address field, a single 0 bit for "no password"...
    ASSERT_GE(proxy.initRequest.size(), 12u);
    {
        BitStream s(proxy.initRequest.data(), proxy.initRequest.size());
        uint8_t id = 0;
        int32_t one = 0;
        NetKit::SystemAddress named;
        ASSERT_TRUE(s.ReadBytes(&id, 1) && Networking::ReadInt(s, one) && NetworkManager::ReadAddressField(s, named));
        EXPECT_EQ(one, 1);
        EXPECT_EQ(named.port, server->GetLocalPort());
        bool password = true;
        ASSERT_TRUE(s.ReadBit(password));
        EXPECT_FALSE(password);
    }
    EXPECT_TRUE(Contains(TakeHeard(), "2:OnConnectedToServer"));

    // Calls both ways go through the relay.
    const NetworkViewID id = NetworkViewID::Scene(1);
    NetworkView* serverView = AddView(serverCar, server, id);
    NetworkView* clientView = AddView(clientCar, client, id);
    ASSERT_TRUE(client->SendScriptRPC(*clientView, "Honk", 0, HonkArgs(4, "via proxy")));
    ASSERT_TRUE(Pump([&] {
        proxy.Serve();
        return !NetTest::Heard().empty();
    }));
    EXPECT_EQ(TakeHeard(), std::vector<std::string>{"1:Honk 4 via proxy from 1"});
    ASSERT_TRUE(server->SendScriptRPC(*serverView, "Honk", 1, HonkArgs(2, "back")));
    ASSERT_TRUE(Pump([&] {
        proxy.Serve();
        return !NetTest::Heard().empty();
    }));
    EXPECT_EQ(TakeHeard(), std::vector<std::string>{"2:Honk 2 back from 0"});

    // Leaving the proxy leaves the server.
    client->Disconnect(200);
    ASSERT_TRUE(Pump([&] {
        proxy.Serve();
        return server->GetConnectionCount() == 0;
    }));
    EXPECT_TRUE(Contains(TakeHeard(), "1:OnPlayerDisconnected 1"));
}

TEST_F(NetworkSessionTest, ARelayAnswerWithoutAPortFailsTheServersStart)
{
    FakeProxy proxy;
    proxy.relayPort = 0;
    server->SetDebugLevel(2);
    server->SetProxy("127.0.0.1", proxy.Port(), true, "");
    ASSERT_EQ(server->InitializeServer(4, 0), 0);
    ASSERT_TRUE(server->GetPeer().Connect("127.0.0.1", proxy.Port(), "", 0));
    ASSERT_TRUE(Pump([&] {
        proxy.Serve();
        return CountLog("No available ports reported") == 1;
    }));
    EXPECT_EQ(server->GetPlayerPort(-2), 0);
}
