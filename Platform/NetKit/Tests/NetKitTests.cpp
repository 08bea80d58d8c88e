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
// Two peers in one process, with everything each has received so far. Neither is started here: a
// test calls Startup on both first. Packets are only ever appended to the lists, so a wait is also
// met by a notice that arrived during an earlier wait.
struct Pair
{
    std::unique_ptr<Peer> server = CreatePeer();
    std::unique_ptr<Peer> client = CreatePeer();
    std::vector<std::unique_ptr<Packet>> toServer, toClient;

    // Read from the running peer, so it must be asked after Startup and before Shutdown.
    uint16_t ServerPort() const { return server->GetInternalID().port; }
    // Pumps both peers until `done` holds or two seconds pass.
    template<class Done> bool PumpUntil(Done done)
    {
        // A steady clock, so a change of the system time can neither cut the wait short nor
        // stretch it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until)
        {
            // Both queues are emptied before `done` is asked, so one pass judges all that has
            // arrived. The peers are also received from after a Shutdown, since some tests wait
            // for what the other side hears of it.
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
    // Looks at the first byte alone. Packets without data are passed over, so data[0] is read only
    // where it exists.
    static bool Has(const std::vector<std::unique_ptr<Packet>>& list, uint8_t id)
    {
        for (const auto& p : list)
            if (!p->data.empty() && p->data[0] == id)
                return true;
        return false;
    }
    // True only once both ends have reported the connection, which is why a caller may then read
    // toClient[0] and toServer[0]. The password must not be null, because a std::string is built
    // from it; its length leaves out the terminator, so "secret" gives 6.
    bool Connect(const char* password)
    {
        if (!client->Connect("127.0.0.1", ServerPort(), password, static_cast<int>(std::string(password).size())))
            return false;
        return PumpUntil([&] { return Has(toClient, kIdConnectionRequestAccepted) && Has(toServer, kIdNewIncomingConnection); });
    }
};

// What the last call left behind, for the test body to compare. The address of s_Calls also serves
// as the user data given at registration, so OnCall can tell that its own pointer came back.
int s_Calls = 0;
std::vector<uint8_t> s_Payload;
uint64_t s_Stamp = 0;
void OnCall(RPCParameters* call)
{
    ++s_Calls;
    // The size arrives in bits and is rounded up to whole bytes: 10 bits give (10 + 7) / 8 = 2
    // bytes, 24 bits give 3.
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
    // The other end's address is taken from the first notice each side received; these two
    // addresses steer every later send and check.
    const SystemAddress serverAddress = pair.toClient[0]->systemAddress;
    const SystemAddress clientAddress = pair.toServer[0]->systemAddress;
    EXPECT_EQ(serverAddress.port, pair.ServerPort());
    EXPECT_EQ(clientAddress, pair.client->GetInternalID()) << "the server sees the client's own address on loopback";
    EXPECT_TRUE(pair.client->IsConnected(serverAddress));
    // Asked with the unassigned address, a peer gives its own GUID. The server must hold the same
    // one for the client.
    EXPECT_EQ(pair.server->GetGuid(clientAddress), pair.client->GetGuid(SystemAddress::Unassigned()));
    EXPECT_EQ(pair.server->NumberOfConnections(), 1);

    const uint8_t hello[] = {131, 0, 0, 0, 1};
    ASSERT_TRUE(pair.client->Send(hello, sizeof(hello), kHighPriority, kReliableOrdered, 0, serverAddress));
    ASSERT_TRUE(pair.PumpUntil([&] { return Pair::Has(pair.toServer, 131); }));
    EXPECT_EQ(pair.toServer.back()->data, std::vector<uint8_t>(hello, hello + sizeof(hello)));

    // A peer cannot fake the kit's notices through its data, neither as the first byte nor behind
    // a timestamp, where the engine reads a message id too; they are dropped and counted.
    const std::vector<std::vector<uint8_t>> fakes = {
        {kIdDisconnectionNotification},
        {kIdConnectionLost, 0},
        {kIdConnectionBanned},
        {kIdNewIncomingConnection},
        {kIdModifiedPacket},
        {kIdPong},
        {kIdTimestamp, 0, 0, 0, 0, 0, 0, 0, 1, kIdConnectionLost},
        {kIdTimestamp, 0, 0, 0, 0, 0, 0, 0, 1, kIdNewIncomingConnection, 7},
    };
    // Sending a fake succeeds: the sender does not refuse it. The drop happens at the receiver, so
    // further down the server's counter holds all of them and the client's stays 0.
    for (const std::vector<uint8_t>& fake : fakes)
        ASSERT_TRUE(pair.client->Send(fake.data(), fake.size(), kHighPriority, kReliableOrdered, 0, serverAddress));
    // Laid out like the last two fakes, nine bytes and then an id, so the only thing that decides
    // its fate is the byte behind the timestamp.
    const uint8_t stamped[] = {kIdTimestamp, 0, 0, 0, 0, 0, 0, 0, 1, 127}, after[] = {132};
    ASSERT_TRUE(pair.client->Send(stamped, sizeof(stamped), kHighPriority, kReliableOrdered, 0, serverAddress));
    // Sent last with the same ordering as the fakes. Once 132 is there, everything before it has
    // been delivered or dropped, so the checks for absence below cannot pass merely because a
    // packet is still on its way.
    ASSERT_TRUE(pair.client->Send(after, sizeof(after), kHighPriority, kReliableOrdered, 0, serverAddress));
    ASSERT_TRUE(pair.PumpUntil([&] { return Pair::Has(pair.toServer, 132); }));
    EXPECT_TRUE(Pair::Has(pair.toServer, kIdTimestamp)) << "an engine message behind a timestamp still arrives";
    // The stamped fakes end in kIdConnectionLost and in 7, so a last byte of 127 shows that the
    // packet which came through is the genuine one.
    for (const auto& p : pair.toServer)
        if (p->data[0] == kIdTimestamp)
        {
            EXPECT_EQ(p->data.back(), 127);
        }
    // kIdNewIncomingConnection is left out because the real notice from the handshake is in the
    // list; a second, faked one would show in the packet count below.
    for (uint8_t id : {kIdDisconnectionNotification, kIdConnectionLost, kIdConnectionBanned, kIdModifiedPacket, kIdPong})
        EXPECT_FALSE(Pair::Has(pair.toServer, id)) << int(id);
    EXPECT_EQ(pair.toServer.size(), 4u) << "new incoming, 131, the stamped 127 and 132";
    EXPECT_EQ(pair.server->GetDroppedNoticeCount(), fakes.size());
    EXPECT_EQ(pair.client->GetDroppedNoticeCount(), 0u);
    // Dropping fakes does not cost the sender its connection.
    EXPECT_TRUE(pair.server->IsConnected(clientAddress));

    s_Calls = 0;
    pair.client->RegisterRPC("Ping", &OnCall, &s_Calls);
    const uint8_t payload[] = {0xAB, 0xC0};
    // The call runs from server to client, where the name is registered. Ten bits take all of 0xAB
    // and the top two of 0xC0; the other six are zero already, so whole bytes can be compared on
    // arrival.
    ASSERT_TRUE(pair.server->RPC("Ping", payload, 10, kHighPriority, kReliableOrdered, 0, clientAddress, true, 1234));
    ASSERT_TRUE(pair.PumpUntil([&] { return s_Calls == 1; }));
    EXPECT_EQ(s_Payload, std::vector<uint8_t>(payload, payload + 2));
    EXPECT_EQ(s_Stamp, 1234u);
    EXPECT_FALSE(pair.server->RPC("Ping", payload, 10, kHighPriority, kReliableOrdered, 0, SystemAddress(), false, 0))
        << "no such system";

    pair.server->CloseConnection(clientAddress, true);
    // The server forgets the client at once, before any pumping. The client learns of it only from
    // the notice waited for next.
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
    // Each case gets a fresh pair, so a refusal from one case cannot satisfy the wait of the next.
    for (const Case& c : cases)
    {
        Pair pair;
        // With a limit of 0 the server still starts, but is full before the first client comes.
        ASSERT_TRUE(pair.server->Startup(c.maxConnections, 0, 0));
        ASSERT_TRUE(pair.client->Startup(1, 0, 0));
        pair.server->SetIncomingPassword("secret", 6);
        // Pair::Connect would not do here, as it waits for an acceptance. True from the peer's own
        // Connect means only that the attempt began; the refusal follows as a packet.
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
    // An address that cannot be resolved and a negative password length are both turned down by
    // the return value, with no notice to wait for.
    EXPECT_FALSE(pair.client->Connect("not an address at all", 1, "", 0));
    EXPECT_FALSE(pair.client->Connect("127.0.0.1", 1, "", -1));
    // Nobody listens on the server's port once it is shut down: the attempt fails later.
    ASSERT_TRUE(pair.server->Startup(1, 0, 0));
    // Kept before the shutdown, to have a port that was just in use and now has no listener.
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
    // The second attempt is accepted for sending too; that the connection exists already is told
    // by a notice, not by the return value.
    ASSERT_TRUE(pair.client->Connect("127.0.0.1", pair.ServerPort(), "", 0));
    ASSERT_TRUE(pair.PumpUntil([&] { return Pair::Has(pair.toClient, kIdAlreadyConnected); }));
    pair.server->Shutdown(200);
    ASSERT_TRUE(pair.PumpUntil([&] { return Pair::Has(pair.toClient, kIdDisconnectionNotification); }));
}

TEST(NetKit, NamedCallDecoderRefusesCutAndInflatedInput)
{
    const uint8_t payload[] = {1, 2, 3};
    // 24 bits are exactly the three payload bytes, so the encoding has no spare byte at its end
    // and losing even the last one must be noticed.
    std::vector<uint8_t> wire = EncodeRPC("Move", payload, 24, true, 77);
    DecodedRPC call;
    ASSERT_TRUE(DecodeRPC(wire.data(), wire.size(), call));
    EXPECT_EQ(call.name, "Move");
    EXPECT_TRUE(call.hasTimestamp);
    EXPECT_EQ(call.timestamp, 77u);
    EXPECT_EQ(call.bits, 24u);
    // Every proper prefix is tried, from empty input to one byte short; the full length was
    // accepted above.
    for (size_t cut = 0; cut < wire.size(); ++cut)
        EXPECT_FALSE(DecodeRPC(wire.data(), cut, call)) << cut;
    std::vector<uint8_t> inflated = wire;
    // The 4 in the offset is the length of "Move", so a different name would move the bit count.
    // The changed count claims far more bits than the three bytes that follow.
    inflated[2 + 4 + 1 + 8] = 0xFF; // the bit count's top byte
    EXPECT_FALSE(DecodeRPC(inflated.data(), inflated.size(), call));

    std::unique_ptr<Peer> peer = CreatePeer();
    // A non-null result reports that nothing was called: first for a whole message whose name has
    // no handler, then for one cut to five bytes.
    EXPECT_NE(peer->DispatchRPC(wire.data(), wire.size(), SystemAddress()), nullptr) << "unregistered name";
    EXPECT_NE(peer->DispatchRPC(wire.data(), 5, SystemAddress()), nullptr);
}

namespace
{
// A facilitator, a server and a client, each connected to the facilitator.
struct NatTrio
{
    std::unique_ptr<Peer> facilitator = CreatePeer();
    std::unique_ptr<Peer> server = CreatePeer();
    std::unique_ptr<Peer> client = CreatePeer();
    std::vector<std::unique_ptr<Packet>> toServer, toClient;
    // Set to false to leave the server's packets unread, which makes it a target that does not
    // answer.
    bool pumpServer = true;

    SystemAddress FacilitatorAddress() const { return facilitator->GetInternalID(); }
    template<class Done> bool PumpUntil(Done done, int seconds = 3)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until)
        {
            // What the facilitator receives is of no interest and is discarded, but it has to be
            // pumped with the others.
            while (auto p = facilitator->Receive()) {}
            if (pumpServer)
                while (auto p = server->Receive())
                    toServer.push_back(std::move(p));
            while (auto p = client->Receive())
                toClient.push_back(std::move(p));
            if (done())
                return true;
            Sleep(1);
        }
        return false;
    }
    // Gives the oldest match, or null. The list owns the packet; later arrivals may move the
    // list's pointers but not the packet itself, so the result stays valid as long as the trio
    // does.
    static const Packet* Find(const std::vector<std::unique_ptr<Packet>>& list, uint8_t id)
    {
        for (const auto& p : list)
            if (!p->data.empty() && p->data[0] == id)
                return p.get();
        return nullptr;
    }
    bool Start()
    {
        if (!facilitator->Startup(8, 0, 0) || !server->Startup(4, 0, 0) || !client->Startup(1, 0, 0))
            return false;
        // The role is switched on before either peer connects. On success both are connected to
        // the facilitator, but not yet to each other.
        facilitator->SetNatFacilitator(true);
        const uint16_t port = FacilitatorAddress().port;
        if (!server->Connect("127.0.0.1", port, "", 0) || !client->Connect("127.0.0.1", port, "", 0))
            return false;
        return PumpUntil([&] { return Find(toServer, kIdConnectionRequestAccepted) && Find(toClient, kIdConnectionRequestAccepted); });
    }
};
} // namespace

TEST(NetKit, PunchThroughOpensAPathThatTheClientThenConnectsBy)
{
    NatTrio trio;
    ASSERT_TRUE(trio.Start());
    // The client names its target by GUID alone; the address to connect to comes out of the
    // success notice.
    const Guid serverGuid = trio.server->GetGuid(SystemAddress::Unassigned());
    ASSERT_TRUE(trio.client->OpenNat(serverGuid, trio.FacilitatorAddress()));
    ASSERT_TRUE(trio.PumpUntil([&] {
        return NatTrio::Find(trio.toClient, kIdNatPunchthroughSucceeded) && NatTrio::Find(trio.toServer, kIdNatPunchthroughSucceeded);
    }));
    const Packet* asked = NatTrio::Find(trio.toClient, kIdNatPunchthroughSucceeded);
    ASSERT_EQ(asked->data.size(), 2u);
    EXPECT_EQ(asked->data[1], 1) << "the side that asked";
    EXPECT_EQ(asked->systemAddress, trio.server->GetInternalID());
    EXPECT_EQ(asked->guid.g, serverGuid.g);
    const Packet* answered = NatTrio::Find(trio.toServer, kIdNatPunchthroughSucceeded);
    ASSERT_EQ(answered->data.size(), 2u);
    EXPECT_EQ(answered->data[1], 0);
    EXPECT_EQ(answered->systemAddress, trio.client->GetInternalID());

    // The path found is where the client connects, as it would to any server.
    ASSERT_TRUE(trio.client->Connect(asked->systemAddress.ToString(false).c_str(), asked->systemAddress.port, "", 0));
    ASSERT_TRUE(trio.PumpUntil([&] { return trio.client->IsConnected(trio.server->GetInternalID()); }));
}

TEST(NetKit, PunchThroughFailuresArriveAsTheirNotices)
{
    NatTrio trio;
    ASSERT_TRUE(trio.Start());
    // Not connected to that facilitator: refused at once.
    SystemAddress elsewhere = trio.FacilitatorAddress();
    // Any port but the facilitator's will do; the cast lets 65535 wrap to 0, which still differs.
    elsewhere.port = static_cast<uint16_t>(elsewhere.port + 1);
    EXPECT_FALSE(trio.client->OpenNat(trio.server->GetGuid(SystemAddress::Unassigned()), elsewhere));

    // A target the facilitator does not know: 69 with its GUID, big-endian.
    Guid stranger;
    // Eight different bytes, so a wrong byte order in the notice would show.
    stranger.g = 0x0102030405060708ull;
    ASSERT_TRUE(trio.client->OpenNat(stranger, trio.FacilitatorAddress()));
    ASSERT_TRUE(trio.PumpUntil([&] { return NatTrio::Find(trio.toClient, kIdNatTargetNotConnected) != nullptr; }));
    EXPECT_EQ(NatTrio::Find(trio.toClient, kIdNatTargetNotConnected)->data,
              (std::vector<uint8_t>{kIdNatTargetNotConnected, 1, 2, 3, 4, 5, 6, 7, 8}));

    // A target that never answers: 73, its first bit set on the side that asked.
    trio.pumpServer = false;
    ASSERT_TRUE(trio.client->OpenNat(trio.server->GetGuid(SystemAddress::Unassigned()), trio.FacilitatorAddress()));
    // Given six seconds instead of three, because this failure comes from waiting for a silent
    // target and not from an answer.
    ASSERT_TRUE(trio.PumpUntil([&] { return NatTrio::Find(trio.toClient, kIdNatPunchthroughFailed) != nullptr; }, 6));
    const Packet* failed = NatTrio::Find(trio.toClient, kIdNatPunchthroughFailed);
    ASSERT_EQ(failed->data.size(), 2u);
    EXPECT_EQ(failed->data[1], 0x80);
    EXPECT_EQ(NatTrio::Find(trio.toClient, kIdNatPunchthroughSucceeded), nullptr);
}

// A connected peer cannot fake a punch-through outcome: data frames carrying one are dropped,
// as those carrying connection notices are.
TEST(NetKit, PunchThroughNoticesCannotBeSentAsData)
{
    NatTrio trio;
    ASSERT_TRUE(trio.Start());
    ASSERT_TRUE(trio.client->Connect("127.0.0.1", trio.server->GetInternalID().port, "", 0));
    ASSERT_TRUE(trio.PumpUntil([&] { return trio.client->IsConnected(trio.server->GetInternalID()); }));
    for (uint8_t id : {kIdNatTargetNotConnected, kIdNatTargetConnectionLost, kIdNatPunchthroughFailed, kIdNatPunchthroughSucceeded})
    {
        // Two bytes with a 1 behind the id, the very form of a real success notice on the asking
        // side.
        const uint8_t fake[] = {id, 1};
        ASSERT_TRUE(trio.server->Send(fake, sizeof fake, kHighPriority, kReliableOrdered, 0, trio.client->GetInternalID()));
    }
    const uint8_t marker[] = {200, 0};
    // The marker follows the fakes in the same order, so its arrival proves they were already
    // dealt with when their absence is checked.
    ASSERT_TRUE(trio.server->Send(marker, sizeof marker, kHighPriority, kReliableOrdered, 0, trio.client->GetInternalID()));
    ASSERT_TRUE(trio.PumpUntil([&] { return NatTrio::Find(trio.toClient, 200) != nullptr; }));
    for (uint8_t id : {kIdNatTargetNotConnected, kIdNatTargetConnectionLost, kIdNatPunchthroughFailed, kIdNatPunchthroughSucceeded})
        EXPECT_EQ(NatTrio::Find(trio.toClient, id), nullptr) << int(id);
}
