// The message decoder on packets handed straight to a manager (no socket traffic): client
// registration and its view-id batches, a bounded init message, the timestamp prefix, losing
// the server, and ignored notices.
#include "Runtime/Networking/Tests/NetworkSessionTestSupport.h"

#include "Runtime/Networking/AddressServices.h"
#include "Runtime/Objects/ClassRegistry.h"

using Networking::NetworkViewID;

namespace
{
NetKit::Packet MakePacket(std::vector<uint8_t> bytes, uint16_t port)
{
    NetKit::Packet p;
    p.systemAddress.binaryAddress = 0x0100007F; // 127.0.0.1 in network order
    p.systemAddress.port = port;
    p.systemAddress.systemIndex = 0;
    p.data = std::move(bytes);
    p.bitSize = p.data.size() * 8;
    return p;
}

std::vector<uint8_t> Int(int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    return {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
} // namespace

TEST_F(NetworkSessionTest, ClientsAreRegisteredInTurnWithTheirOwnViewIDBatches)
{
    ASSERT_EQ(server->InitializeServer(4, 0), 0);
    const std::vector<uint8_t> request = Join({{131}, Int(1)});
    server->DispatchPacket(MakePacket(request, 5001));
    server->DispatchPacket(MakePacket(request, 5002));
    server->DispatchPacket(MakePacket(request, 5002)); // a repeated request is not a third player
    ASSERT_EQ(server->GetConnectionCount(), 2);
    const std::vector<PlayerEntry> players = server->GetPlayerList();
    EXPECT_EQ(players[0].playerID, 1);
    EXPECT_EQ(players[1].playerID, 2);
    EXPECT_EQ(players[0].initIndex, 0);
    EXPECT_EQ(players[1].initIndex, 1);
    // Batch size 50 and 100 ids each: two batches apiece, handed out in turn.
    for (uint32_t id : {0u, 99u})
        EXPECT_EQ(server->GetViewIDOwner(NetworkViewID::Allocated(id)), 1) << id;
    for (uint32_t id : {100u, 199u})
        EXPECT_EQ(server->GetViewIDOwner(NetworkViewID::Allocated(id)), 2) << id;
    EXPECT_EQ(server->GetViewIDOwner(NetworkViewID::Allocated(200)), -1);

    // The first player leaves; the next one gets a new id and the freed init index.
    server->DispatchPacket(MakePacket({19}, 5001));
    ASSERT_EQ(server->GetConnectionCount(), 1);
    server->DispatchPacket(MakePacket(request, 5003));
    EXPECT_EQ(server->GetPlayerList().back().playerID, 3);
    EXPECT_EQ(server->GetPlayerList().back().initIndex, 0);
}

TEST_F(NetworkSessionTest, AnInitMessageIsBoundedBeforeItIsUsed)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool accepted;
    } cases[] = {
        {"two batches", Join({{129}, Int(1), Int(0), Int(4), Int(50), Int(2), Int(7), Int(8)}), true},
        {"count beyond the packet", Join({{129}, Int(1), Int(0), Int(4), Int(50), Int(3), Int(7), Int(8)}), false},
        {"huge count", Join({{129}, Int(1), Int(0), Int(4), Int(50), Int(0x7FFFFFFF)}), false},
        {"negative count", Join({{129}, Int(1), Int(0), Int(4), Int(50), Int(-1)}), false},
    };
    for (const Case& c : cases)
    {
        client->Disconnect(0);
        client->DispatchPacket(MakePacket(c.bytes, 6000));
        EXPECT_EQ(client->IsClient(), c.accepted) << c.name;
        if (c.accepted)
        {
            EXPECT_EQ(client->GetPlayerID(), 4);
            EXPECT_TRUE(client->IsViewIDMine(NetworkViewID::Allocated(7 * 50 + 3)));
            EXPECT_FALSE(client->IsViewIDMine(NetworkViewID::Allocated(9 * 50)));
        }
    }
}

TEST_F(NetworkSessionTest, TimestampPrefixesAndUnknownIdsEndInTheUnhandledMessageError)
{
    logs.clear();
    server->DispatchPacket(MakePacket({27, 0, 0, 0, 0, 0, 0, 0, 0}, 7000)); // 9 bytes: no id behind the time
    EXPECT_EQ(CountLog("Unhandled message 27 from 127.0.0.1:7000"), 1);
    server->DispatchPacket(MakePacket({27, 0, 0, 0, 0, 0, 0, 0, 0, 200}, 7000));
    EXPECT_EQ(CountLog("Unhandled message 27 from 127.0.0.1:7000"), 2) << "the first byte is named";
    server->DispatchPacket(MakePacket({1}, 7000));
    EXPECT_EQ(CountLog("Unhandled"), 2) << "the kit's internal ping is ignored quietly";
}

TEST_F(NetworkSessionTest, AClientThatLosesItsServerTellsScriptsAndForgetsIt)
{
    GameObject* car = MakeGameObject("Car");
    AddCar(car, 1);
    client->DispatchPacket(MakePacket(Join({{129}, Int(1), Int(0), Int(1), Int(50), Int(0)}), 6000));
    ASSERT_TRUE(client->IsClient());
    TakeHeard();
    client->DispatchPacket(MakePacket({19}, 6000));
    EXPECT_EQ(TakeHeard(), std::vector<std::string>{"1:OnDisconnectedFromServer 19"});
    EXPECT_FALSE(client->IsClient());
    EXPECT_EQ(client->GetConnectionCount(), 0);

    // Disconnecting a manager that is neither server nor client tells no script.
    client->Disconnect(0);
    EXPECT_TRUE(TakeHeard().empty());
}

TEST_F(NetworkSessionTest, AViewLeavesItsManagersListsEvenAfterTheManagerLeftItsSlot)
{
    GetManagerRegistry().Set(kNetworkManagerSlot, server);
    GameObject* go = MakeGameObject("Cab");
    NetworkView* view = AddView(go, nullptr, NetworkViewID::Scene(2)); // joins the manager in the slot
    ASSERT_EQ(server->GetAllViews().size(), 1u);
    GetManagerRegistry().Set(kNetworkManagerSlot, nullptr);
    const InstanceID id = view->GetInstanceID();
    Object::DestroyAndFree(view);
    m_Created.erase(std::remove(m_Created.begin(), m_Created.end(), id), m_Created.end());
    EXPECT_TRUE(server->GetAllViews().empty());
    EXPECT_EQ(server->FindViewByID(NetworkViewID::Scene(2)), nullptr);
}

TEST_F(NetworkSessionTest, QueuedPingsRunOneAtATimeAndEveryReferenceIsReleased)
{
    const int live = Networking::PingTime::s_Live.load();
    auto* first = new Networking::PingTime("127.0.0.1");
    auto* second = new Networking::PingTime("127.0.0.1");
    server->QueuePing(first);
    server->QueuePing(second);
    EXPECT_EQ(server->GetPendingPingCount(), 2u);
    ASSERT_TRUE(Pump([&] { return server->GetPendingPingCount() == 0 && !server->IsPingRunning(); }));
    if (Networking::IcmpEchoAllowed())
    {
        EXPECT_TRUE(first->Done() && second->Done()) << "both pinged loopback";
    }
    first->Release();
    second->Release();
    // A ping still queued when the manager goes is released with it.
    auto* queued = new Networking::PingTime("127.0.0.1");
    client->QueuePing(queued);
    queued->Release();
    Object::DestroyAndFree(client);
    client = static_cast<NetworkManager*>(ClassRegistry::CreateObject(NetworkManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    EXPECT_EQ(Networking::PingTime::s_Live.load(), live);
}

// Scene view ids: a new one follows the largest the manager knows; a zero, allocated or taken
// id is replaced (and logged), a free one kept. A view loaded from a file takes the level prefix.
TEST_F(NetworkSessionTest, SceneViewIDsAreNewAfterTheLargestAndRepairedWhenTaken)
{
    EXPECT_EQ(server->AllocateSceneViewID(), NetworkViewID::Scene(1));
    NetworkView* a = AddView(MakeGameObject("a"), server, NetworkViewID::Scene(3));
    NetworkView* b = AddView(MakeGameObject("b"), server, NetworkViewID::Scene(5));
    AddView(MakeGameObject("c"), server, NetworkViewID::Allocated(40));
    EXPECT_EQ(server->AllocateSceneViewID(), NetworkViewID::Scene(6));

    const int before = CountLog("Fixing invalid scene view ID");
    EXPECT_EQ(server->ValidateSceneViewID(a, NetworkViewID::Scene(3)), NetworkViewID::Scene(3));
    EXPECT_EQ(server->ValidateSceneViewID(b, NetworkViewID::Scene(4)), NetworkViewID::Scene(4));
    EXPECT_EQ(CountLog("Fixing invalid scene view ID"), before);
    for (const NetworkViewID& bad : {NetworkViewID::Scene(3), NetworkViewID::Scene(0), NetworkViewID::Allocated(7)})
        EXPECT_EQ(server->ValidateSceneViewID(b, bad), NetworkViewID::Scene(6)) << bad.ToString();
    EXPECT_EQ(CountLog("Fixing invalid scene view ID SceneID: 3 Level Prefix: 0"), 1);
    EXPECT_EQ(CountLog("Fixing invalid scene view ID"), before + 3);

    server->SetLevelPrefix(2);
    b->PostLoadActivate(0); // the mode of objects read from a file
    EXPECT_EQ(b->GetViewID(), NetworkViewID::Scene(5, 2));
    EXPECT_NE(b->GetViewID(), NetworkViewID::Scene(5));
}
