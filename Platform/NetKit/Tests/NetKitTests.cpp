// The kit over loopback: the handshake and its refusals, data both ways, calls by name and the
// notices of a closed connection; and the named-call decoder against cut and inflated input.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Platform/NetKit/NetKit.h"

using namespace NetKit;

namespace
{
struct Pair
{
    std::unique_ptr<Peer> server = CreatePeer();
    std::unique_ptr<Peer> client = CreatePeer();
    std::vector<std::unique_ptr<Packet>> toServer, toClient;

    uint16_t ServerPort() const { return server->GetInternalID().port; }
    // Pumps both peers until `done` holds or two seconds pass.
    template<class Done> bool PumpUntil(Done done)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until)
        {
            while (auto p = server->ReceiveDispatchingRPCs())
                toServer.push_back(std::move(p));
            while (auto p = client->ReceiveDispatchingRPCs())
                toClient.push_back(std::move(p));
            if (done())
                return true;
            Sleep(1);
        }
        return false;
    }
    static bool Has(const std::vector<std::unique_ptr<Packet>>& list, uint8_t id)
    {
        for (const auto& p : list)
            if (!p->data.empty() && p->data[0] == id)
                return true;
        return false;
    }
    bool Connect(const char* password)
    {
        if (!client->Connect("127.0.0.1", ServerPort(), password, static_cast<int>(std::string(password).size())))
            return false;
        return PumpUntil([&] { return Has(toClient, kIdConnectionRequestAccepted) && Has(toServer, kIdNewIncomingConnection); });
    }
};

int s_Calls = 0;
std::vector<uint8_t> s_Payload;
uint64_t s_Stamp = 0;
void OnCall(RPCParameters* call)
{
    ++s_Calls;
    s_Payload.assign(call->input, call->input + (call->numberOfBitsOfData + 7) / 8);
    s_Stamp = call->remoteTimestamp;
    EXPECT_EQ(call->userData, &s_Calls);
}
} // namespace

TEST(NetKit, ConnectsWithThePasswordAndCarriesDataAndCallsBothWays)
{
    Pair pair;
    ASSERT_TRUE(pair.server->Startup(4, 0, 0));
    ASSERT_TRUE(pair.client->Startup(1, 0, 0));
    pair.server->SetIncomingPassword("secret", 6);
    ASSERT_TRUE(pair.Connect("secret"));
    const SystemAddress serverAddress = pair.toClient[0]->systemAddress;
    const SystemAddress clientAddress = pair.toServer[0]->systemAddress;
    EXPECT_EQ(serverAddress.port, pair.ServerPort());
    EXPECT_EQ(clientAddress, pair.client->GetInternalID()) << "the server sees the client's own address on loopback";
    EXPECT_TRUE(pair.client->IsConnected(serverAddress));
    EXPECT_EQ(pair.server->GetGuid(clientAddress), pair.client->GetGuid(SystemAddress::Unassigned()));
    EXPECT_EQ(pair.server->NumberOfConnections(), 1);

    const uint8_t hello[] = {131, 0, 0, 0, 1};
    ASSERT_TRUE(pair.client->Send(hello, sizeof(hello), kHighPriority, kReliableOrdered, 0, serverAddress));
    ASSERT_TRUE(pair.PumpUntil([&] { return Pair::Has(pair.toServer, 131); }));
    EXPECT_EQ(pair.toServer.back()->data, std::vector<uint8_t>(hello, hello + sizeof(hello)));

    // A peer cannot fake the kit's connection notices through its data.
    const uint8_t fakeNotice[] = {kIdDisconnectionNotification}, after[] = {132};
    ASSERT_TRUE(pair.client->Send(fakeNotice, sizeof(fakeNotice), kHighPriority, kReliableOrdered, 0, serverAddress));
    ASSERT_TRUE(pair.client->Send(after, sizeof(after), kHighPriority, kReliableOrdered, 0, serverAddress));
    ASSERT_TRUE(pair.PumpUntil([&] { return Pair::Has(pair.toServer, 132); }));
    EXPECT_FALSE(Pair::Has(pair.toServer, kIdDisconnectionNotification));
    EXPECT_TRUE(pair.server->IsConnected(clientAddress));

    s_Calls = 0;
    pair.client->RegisterRPC("Ping", &OnCall, &s_Calls);
    const uint8_t payload[] = {0xAB, 0xC0};
    ASSERT_TRUE(pair.server->RPC("Ping", payload, 10, kHighPriority, kReliableOrdered, 0, clientAddress, true, 1234));
    ASSERT_TRUE(pair.PumpUntil([&] { return s_Calls == 1; }));
    EXPECT_EQ(s_Payload, std::vector<uint8_t>(payload, payload + 2));
    EXPECT_EQ(s_Stamp, 1234u);
    EXPECT_FALSE(pair.server->RPC("Ping", payload, 10, kHighPriority, kReliableOrdered, 0, SystemAddress(), false, 0))
        << "no such system";

    pair.server->CloseConnection(clientAddress, true);
    EXPECT_FALSE(pair.server->IsConnected(clientAddress));
    ASSERT_TRUE(pair.PumpUntil([&] { return Pair::Has(pair.toClient, kIdDisconnectionNotification); }));
    EXPECT_FALSE(pair.client->IsConnected(serverAddress));
}

TEST(NetKit, RefusalsArriveAsTheirNotifications)
{
    struct Case
    {
        const char* name;
        int maxConnections;
        const char* password;
        uint8_t expected;
    } cases[] = {
        {"wrong password", 4, "guess", kIdInvalidPassword},
        {"no password given", 4, "", kIdInvalidPassword},
        {"server full", 0, "secret", kIdNoFreeIncomingConnections},
    };
    for (const Case& c : cases)
    {
        Pair pair;
        ASSERT_TRUE(pair.server->Startup(c.maxConnections, 0, 0));
        ASSERT_TRUE(pair.client->Startup(1, 0, 0));
        pair.server->SetIncomingPassword("secret", 6);
        ASSERT_TRUE(pair.client->Connect("127.0.0.1", pair.ServerPort(), c.password, static_cast<int>(std::string(c.password).size())));
        EXPECT_TRUE(pair.PumpUntil([&] { return Pair::Has(pair.toClient, c.expected); })) << c.name;
        EXPECT_FALSE(Pair::Has(pair.toServer, kIdNewIncomingConnection)) << c.name;
        EXPECT_EQ(pair.server->NumberOfConnections(), 0) << c.name;
    }
}

TEST(NetKit, AttemptsThatCannotConnectFailOrAreRefusedAtOnce)
{
    Pair pair;
    ASSERT_TRUE(pair.client->Startup(1, 0, 0));
    EXPECT_FALSE(pair.client->Connect("not an address at all", 1, "", 0));
    EXPECT_FALSE(pair.client->Connect("127.0.0.1", 1, "", -1));
    // Nobody listens on the server's port once it is shut down: the attempt fails later.
    ASSERT_TRUE(pair.server->Startup(1, 0, 0));
    const uint16_t port = pair.ServerPort();
    pair.server->Shutdown(0);
    EXPECT_FALSE(pair.server->IsActive());
    ASSERT_TRUE(pair.client->Connect("127.0.0.1", port, "", 0, 2, 100));
    EXPECT_TRUE(pair.PumpUntil([&] { return Pair::Has(pair.toClient, kIdConnectionAttemptFailed); }));

    std::unique_ptr<Peer> idle = CreatePeer();
    EXPECT_FALSE(idle->Connect("127.0.0.1", port, "", 0)) << "a peer that was not started";
}

TEST(NetKit, ShutdownTellsConnectedSystemsAndConnectingTwiceSaysAlreadyConnected)
{
    Pair pair;
    ASSERT_TRUE(pair.server->Startup(2, 0, 0));
    ASSERT_TRUE(pair.client->Startup(1, 0, 0));
    ASSERT_TRUE(pair.Connect(""));
    ASSERT_TRUE(pair.client->Connect("127.0.0.1", pair.ServerPort(), "", 0));
    ASSERT_TRUE(pair.PumpUntil([&] { return Pair::Has(pair.toClient, kIdAlreadyConnected); }));
    pair.server->Shutdown(200);
    ASSERT_TRUE(pair.PumpUntil([&] { return Pair::Has(pair.toClient, kIdDisconnectionNotification); }));
}

TEST(NetKit, NamedCallDecoderRefusesCutAndInflatedInput)
{
    const uint8_t payload[] = {1, 2, 3};
    std::vector<uint8_t> wire = EncodeRPC("Move", payload, 24, true, 77);
    DecodedRPC call;
    ASSERT_TRUE(DecodeRPC(wire.data(), wire.size(), call));
    EXPECT_EQ(call.name, "Move");
    EXPECT_TRUE(call.hasTimestamp);
    EXPECT_EQ(call.timestamp, 77u);
    EXPECT_EQ(call.bits, 24u);
    for (size_t cut = 0; cut < wire.size(); ++cut)
        EXPECT_FALSE(DecodeRPC(wire.data(), cut, call)) << cut;
    std::vector<uint8_t> inflated = wire;
    inflated[2 + 4 + 1 + 8] = 0xFF; // the bit count's top byte
    EXPECT_FALSE(DecodeRPC(inflated.data(), inflated.size(), call));

    std::unique_ptr<Peer> peer = CreatePeer();
    EXPECT_NE(peer->DispatchRPC(wire.data(), wire.size(), SystemAddress()), nullptr) << "unregistered name";
    EXPECT_NE(peer->DispatchRPC(wire.data(), 5, SystemAddress()), nullptr);
}
