// A server and a client in one process over loopback: connecting, script RPCs both ways with
// their arguments, state synchronisation of a view in both directions, buffered calls for late
// joiners, and leaving; then what a hostile or confused peer sends: malformed arguments, unknown
// views, calls and state for views it does not own.
#include "Runtime/Networking/Tests/NetworkSessionTestSupport.h"

#include <algorithm>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Networking/StatePacker.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Scripting/CodeBehaviour.h"

using Networking::BitStream;
using Networking::NetworkViewID;
using Networking::StatePacker;
using NetTest::Contains;
using NetTest::HonkArgs;

TEST_F(NetworkSessionTest, ServerAndClientConnectCallEachOtherSyncAViewAndPart)
{
    GameObject* serverCar = MakeGameObject("ServerCar");
    GameObject* clientCar = MakeGameObject("ClientCar");
    AddCar(serverCar, 1);
    AddCar(clientCar, 2);
    Connect();
    EXPECT_EQ(client->GetPlayerID(), 1);
    EXPECT_EQ(server->GetPlayerID(), 0);
    const std::vector<std::string> joined = TakeHeard();
    // Both cars share one scene, so each hears both sides' messages.
    EXPECT_TRUE(Contains(joined, "1:OnPlayerConnected 1"));
    EXPECT_TRUE(Contains(joined, "2:OnConnectedToServer"));

    const NetworkViewID id = NetworkViewID::Scene(1);
    NetworkView* serverView = AddView(serverCar, server, id);
    NetworkView* clientView = AddView(clientCar, client, id);
    EXPECT_EQ(serverView->GetOwnerAddress(), server->GetInternalAddress()) << "scene views belong to the server";

    // Server to client: everybody but the sender.
    ASSERT_TRUE(server->SendScriptRPC(*serverView, "Honk", 1, HonkArgs(3, "beep")));
    ASSERT_TRUE(Pump([&] { return !NetTest::Heard().empty(); }));
    EXPECT_EQ(TakeHeard(), std::vector<std::string>{"2:Honk 3 beep from 0"});

    // Client to server: the server only; then to everybody, which runs on the client at once.
    ASSERT_TRUE(client->SendScriptRPC(*clientView, "Honk", 0, HonkArgs(4, "toot")));
    ASSERT_TRUE(Pump([&] { return !NetTest::Heard().empty(); }));
    EXPECT_EQ(TakeHeard(), std::vector<std::string>{"1:Honk 4 toot from 1"});
    BitStream steer;
    {
        StatePacker p(steer, false);
        Vector3f dir(0, 5, 0);
        bool hard = true;
        p.SerializeVector3(dir, 0);
        p.SerializeBool(hard);
    }
    ASSERT_TRUE(client->SendScriptRPC(*clientView, "Steer", 2, steer));
    EXPECT_EQ(TakeHeard(), std::vector<std::string>{"2:Steer 5 hard"});
    ASSERT_TRUE(Pump([&] { return !NetTest::Heard().empty(); }));
    EXPECT_EQ(TakeHeard(), std::vector<std::string>{"1:Steer 5 hard"});

    // The server's car moves; the client's copy follows through the view's state.
    serverCar->GetTransformPtr()->SetLocalPosition(Vector3f(1, 2, 3));
    ASSERT_TRUE(Pump([&] { return clientCar->GetTransformPtr()->GetLocalPosition() == Vector3f(1, 2, 3); }));
    serverCar->GetTransformPtr()->SetLocalPosition(Vector3f(1, 2, 7));
    ASSERT_TRUE(Pump([&] { return clientCar->GetTransformPtr()->GetLocalPosition() == Vector3f(1, 2, 7); }));

    client->Disconnect(200);
    const std::vector<std::string> left = TakeHeard();
    EXPECT_TRUE(Contains(left, "2:OnDisconnectedFromServer 19"));
    ASSERT_TRUE(Pump([&] { return server->GetConnectionCount() == 0; }));
    EXPECT_TRUE(Contains(TakeHeard(), "1:OnPlayerDisconnected 1"));
    EXPECT_FALSE(client->IsClient());
}

TEST_F(NetworkSessionTest, AClientSendsTheStateOfItsOwnViewsAndTheServerTakesItOnlyFromTheOwner)
{
    GameObject* mine = MakeGameObject("ClientOwned");
    GameObject* copy = MakeGameObject("ServerCopy");
    Connect();
    const NetworkViewID id = client->AllocateViewID();
    ASSERT_FALSE(id.IsUnassigned());
    EXPECT_EQ(server->GetViewIDOwner(id), 1) << "the batch was handed to player 1";
    EXPECT_TRUE(client->IsViewIDMine(id));
    NetworkView* clientView = AddView(mine, client, id);
    NetworkView* serverView = AddView(copy, server, id);
    EXPECT_EQ(clientView->GetOwnerAddress(), client->GetInternalAddress());
    EXPECT_EQ(serverView->GetOwnerAddress(), server->GetPlayerAddress(1));

    mine->GetTransformPtr()->SetLocalScale(Vector3f(2, 2, 2));
    ASSERT_TRUE(Pump([&] { return copy->GetTransformPtr()->GetLocalScale() == Vector3f(2, 2, 2); }));
    // The server never sends this view's state back to its owner.
    copy->GetTransformPtr()->SetLocalScale(Vector3f(9, 9, 9));
    Settle();
    EXPECT_EQ(mine->GetTransformPtr()->GetLocalScale(), Vector3f(2, 2, 2));
}

TEST_F(NetworkSessionTest, ALateJoinerGetsTheBufferedCallsAndRemovalEmptiesTheBuffer)
{
    GameObject* serverCar = MakeGameObject("ServerCar");
    GameObject* clientCar = MakeGameObject("ClientCar");
    AddCar(clientCar, 2);
    ASSERT_EQ(server->InitializeServer(4, 0), 0);
    NetworkView* serverView = AddView(serverCar, server, NetworkViewID::Scene(1));
    AddView(clientCar, client, NetworkViewID::Scene(1));
    ASSERT_TRUE(server->SendScriptRPC(*serverView, "Honk", 5, HonkArgs(1, "first")));
    ASSERT_TRUE(server->SendScriptRPC(*serverView, "Honk", 5, HonkArgs(2, "second")));
    ASSERT_TRUE(server->SendScriptRPC(*serverView, "Honk", 1, HonkArgs(3, "unbuffered")));
    ASSERT_EQ(server->GetRPCBuffer().size(), 2u);

    ASSERT_EQ(client->Connect("127.0.0.1", server->GetLocalPort()), 0);
    ASSERT_TRUE(Pump([&] { return NetTest::Heard().size() >= 4; }));
    // The init message comes first, then the buffer in arrival order, without the unbuffered call.
    EXPECT_EQ(TakeHeard(), (std::vector<std::string>{"2:OnPlayerConnected 1", "2:OnConnectedToServer", "2:Honk 1 first from 0",
                                                     "2:Honk 2 second from 0"}));

    server->RemoveRPCs(-1, NetworkViewID(), 0xFFFFFFFFu);
    EXPECT_TRUE(server->GetRPCBuffer().empty());
}

TEST_F(NetworkSessionTest, ArgumentsThatDoNotFitTheMethodAreRefusedWithoutACall)
{
    GameObject* serverCar = MakeGameObject("ServerCar");
    AddCar(serverCar, 1);
    Connect();
    AddView(serverCar, server, NetworkViewID::Scene(1));
    NetworkView* clientView = AddView(MakeGameObject("ClientCar"), client, NetworkViewID::Scene(1));
    TakeHeard();

    struct Case
    {
        const char* name;
        const char* method;
        std::function<void(BitStream&)> write;
        const char* heard; // null: no call, a parameter-mismatch report
    } cases[] = {
        // The count is big-endian; the elements come as the array stores them.
        {"int array", "Speeds",
         [](BitStream& s) {
             Networking::WriteNetworkOrder(s, uint32_t(3));
             const int32_t speeds[] = {10, 20, 30};
             s.WriteBytes(speeds, sizeof speeds);
         },
         "1:Speeds 10 20 30"},
        {"array count beyond the payload", "Speeds", [](BitStream& s) { Networking::WriteNetworkOrder(s, uint32_t(1000000)); }, nullptr},
        {"negative array count", "Speeds", [](BitStream& s) { Networking::WriteNetworkOrder(s, uint32_t(0xFFFFFFFF)); }, nullptr},
        {"string array", "Names", [](BitStream& s) { Networking::WriteNetworkOrder(s, uint32_t(0)); }, nullptr},
        {"payload ends before the arguments", "Honk", [](BitStream& s) { s.Write1(); }, nullptr},
    };
    for (const Case& c : cases)
    {
        logs.clear();
        ASSERT_TRUE(client->SendScriptRPC(*clientView, c.method, 0, Args(c.write))) << c.name;
        const bool arrived = Pump([&] {
            return !NetTest::Heard().empty() || CountLog("parameters didn't match") > 0;
        });
        EXPECT_TRUE(arrived) << c.name;
        if (c.heard != nullptr)
            EXPECT_EQ(TakeHeard(), std::vector<std::string>{c.heard}) << c.name;
        else
        {
            EXPECT_TRUE(TakeHeard().empty()) << c.name;
            EXPECT_EQ(CountLog("parameters didn't match"), 1) << c.name;
        }
    }

    // A method without the RPC attribute is refused by name.
    logs.clear();
    ASSERT_TRUE(client->SendScriptRPC(*clientView, "Plain", 0, Args([](BitStream& s) { Networking::WriteNetworkOrder(s, uint32_t(1)); })));
    ASSERT_TRUE(Pump([&] { return CountLog("does not have the RPC attribute") > 0; }));
    EXPECT_TRUE(TakeHeard().empty());
}

// Of several scripts with the method, the first one runs; a later one runs only when an earlier
// invocation failed.
TEST_F(NetworkSessionTest, OneScriptRunsACallAndTheNextOnlyWhenTheFirstFails)
{
    GameObject* twin = MakeGameObject("Twin");
    AddCar(twin, 1);
    AddCar(twin, 3);
    GameObject* broken = MakeGameObject("Broken");
    AddCar(broken, -1);
    AddCar(broken, 4);
    Connect();
    AddView(twin, server, NetworkViewID::Scene(1));
    AddView(broken, server, NetworkViewID::Scene(2));
    NetworkView* clientTwin = AddView(MakeGameObject("ClientTwin"), client, NetworkViewID::Scene(1));
    NetworkView* clientBroken = AddView(MakeGameObject("ClientBroken"), client, NetworkViewID::Scene(2));
    TakeHeard();

    ASSERT_TRUE(client->SendScriptRPC(*clientTwin, "Honk", 0, HonkArgs(1, "one")));
    ASSERT_TRUE(Pump([&] { return !NetTest::Heard().empty(); }));
    Settle();
    EXPECT_EQ(TakeHeard(), std::vector<std::string>{"1:Honk 1 one from 1"});

    logs.clear();
    ASSERT_TRUE(client->SendScriptRPC(*clientBroken, "Honk", 0, HonkArgs(2, "two")));
    ASSERT_TRUE(Pump([&] { return !NetTest::Heard().empty(); }));
    EXPECT_EQ(TakeHeard(), std::vector<std::string>{"4:Honk 2 two from 1"});
    EXPECT_EQ(CountLog("horn is broken"), 1);
}

TEST_F(NetworkSessionTest, CallsForUnknownViewsAreReportedOncePerPeer)
{
    Connect();
    NetworkView* clientView = AddView(MakeGameObject("Orphan"), client, NetworkViewID::Scene(7));
    logs.clear();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(client->SendScriptRPC(*clientView, "Honk", 0, HonkArgs(i, "x")));
    Settle();
    EXPECT_EQ(CountLog("doesn't exist"), 1);
}

TEST_F(NetworkSessionTest, StateFromAPlayerThatDoesNotOwnTheViewIsIgnored)
{
    GameObject* serverCar = MakeGameObject("ServerCar");
    GameObject* clientCar = MakeGameObject("ClientCar");
    Connect();
    // The client claims the server's scene view as its own and sends state for it.
    NetworkView* serverView = AddView(serverCar, server, NetworkViewID::Scene(1));
    NetworkView* clientView = AddView(clientCar, client, NetworkViewID::Scene(1));
    (void)serverView;
    logs.clear();
    clientCar->GetTransformPtr()->SetLocalPosition(Vector3f(5, 5, 5));
    clientView->SendState(server->GetInternalAddress(), false);
    EXPECT_TRUE(Pump([&] { return CountLog("does not own it") > 0; }));
    EXPECT_EQ(serverCar->GetTransformPtr()->GetLocalPosition(), Vector3f(0, 0, 0));
}

TEST_F(NetworkSessionTest, AClientRemovesOnlyItsOwnBufferedCalls)
{
    GameObject* serverCar = MakeGameObject("ServerCar");
    AddCar(serverCar, 1);
    Connect();
    NetworkView* serverView = AddView(serverCar, server, NetworkViewID::Scene(1));
    NetworkView* clientView = AddView(MakeGameObject("ClientCar"), client, NetworkViewID::Scene(1));
    ASSERT_TRUE(server->SendScriptRPC(*serverView, "Honk", 5, HonkArgs(1, "server's")));
    ASSERT_TRUE(client->SendScriptRPC(*clientView, "Honk", 6, HonkArgs(2, "client's")));
    ASSERT_TRUE(Pump([&] { return server->GetRPCBuffer().size() == 2; }));
    // The client names the server's player id (0) and every group.
    client->RemoveRPCs(0, NetworkViewID(), 0xFFFFFFFFu);
    ASSERT_TRUE(Pump([&] { return server->GetRPCBuffer().size() == 1; }));
    EXPECT_EQ(server->GetRPCBuffer()[0].senderID, 0) << "the server's call stays";
}

// A removal request cut short removes nothing and is reported once per peer.
TEST_F(NetworkSessionTest, ACutRemovalRequestRemovesNothing)
{
    GameObject* serverCar = MakeGameObject("ServerCar");
    AddCar(serverCar, 1);
    Connect();
    AddView(serverCar, server, NetworkViewID::Scene(1));
    NetworkView* clientView = AddView(MakeGameObject("ClientCar"), client, NetworkViewID::Scene(1));
    ASSERT_TRUE(client->SendScriptRPC(*clientView, "Honk", 6, HonkArgs(2, "client's")));
    ASSERT_TRUE(Pump([&] { return server->GetRPCBuffer().size() == 1; }));
    logs.clear();
    // id, the player (big-endian 1), then the view id and the group mask are missing.
    const uint8_t cut[] = {kRequestRPCRemoval, 0, 0, 0, 1};
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(client->GetPeer().Send(cut, sizeof cut, NetKit::kHighPriority, NetKit::kReliableOrdered, 0, server->GetInternalAddress()));
    ASSERT_TRUE(Pump([&] { return CountLog("malformed RPC removal request") > 0; }));
    Settle();
    EXPECT_EQ(CountLog("malformed RPC removal request"), 1);
    EXPECT_EQ(server->GetRPCBuffer().size(), 1u);
}

TEST_F(NetworkSessionTest, InstantiationAndDestructionComeOnlyFromTheOwnerOfTheViews)
{
    GameObject* prefab = MakeGameObject("Cab");
    NetworkView* prefabView = AddView(prefab, nullptr, NetworkViewID());
    (void)prefabView;
    NetworkAssetGUID guid;
    guid.data[0] = 0xCAB;
    for (NetworkManager* m : {server, client})
        m->GetAssetToPrefab()[guid] = PPtr<GameObject>(prefab);
    Connect();

    // The client instantiates with an id of its own batch: both sides get a copy with that id.
    GameObject* mine = client->NetworkInstantiate(*prefab, Vector3f(1, 0, 0), Quaternionf::identity(), 0);
    ASSERT_NE(mine, nullptr);
    const NetworkViewID id = static_cast<NetworkView*>(mine->GetComponentByExactClassID(NetworkView::kClassID))->GetViewID();
    EXPECT_TRUE(client->IsViewIDMine(id));
    ASSERT_TRUE(Pump([&] { return server->GetRPCBuffer().size() == 1; })) << "the server keeps it for late joiners";
    NetworkView* copy = nullptr;
    for (NetworkView* v : server->GetAllViews())
        if (v->GetViewID() == id)
            copy = v;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetOwnerAddress(), server->GetPlayerAddress(1));
    for (NetworkView* v : {copy, static_cast<NetworkView*>(mine->GetComponentByExactClassID(NetworkView::kClassID))})
        m_Created.push_back(v->GetGameObjectPtr()->GetInstanceID());

    // A forged instantiation naming an id of the server's is refused and not passed on.
    logs.clear();
    Networking::BitStream forged;
    {
        Networking::StatePacker p(forged, false);
        int32_t group = 0, count = 1;
        p.SerializeInt(group);
        for (uint32_t word : guid.data)
        {
            int32_t w = static_cast<int32_t>(word);
            p.SerializeInt(w);
        }
        uint8_t whole = 255;
        p.SerializeByte(whole);
        Vector3f at(0, 0, 0);
        Quaternionf rot = Quaternionf::identity();
        p.SerializeVector3(at, 0);
        p.SerializeQuaternion(rot, 0);
        p.SerializeInt(count);
        NetworkViewID theirs = NetworkViewID::Scene(1);
        p.SerializeViewID(theirs);
    }
    const NetKit::SystemAddress serverAddress = client->GetPlayerAddress(0);
    ASSERT_TRUE(client->GetPeer().RPC("__RPCNetworkInstantiate", forged.Data().data(), static_cast<uint32_t>(forged.BitsWritten()),
                                      NetKit::kHighPriority, NetKit::kReliableOrdered, 0, serverAddress, false, 0));
    ASSERT_TRUE(Pump([&] { return CountLog("which it does not own. Refused.") > 0; }));
    EXPECT_EQ(server->GetRPCBuffer().size(), 1u);

    // Destroying the server's view is refused; destroying its own works on the server too.
    GameObject* serverCar = MakeGameObject("ServerCar");
    AddView(serverCar, server, NetworkViewID::Scene(1));
    Networking::BitStream victim;
    NetworkViewID::Write(NetworkViewID::Scene(1), victim);
    ASSERT_TRUE(client->GetPeer().RPC("__RPCNetworkDestroy", victim.Data().data(), static_cast<uint32_t>(victim.BitsWritten()),
                                      NetKit::kHighPriority, NetKit::kReliableOrdered, 0, serverAddress, false, 0));
    ASSERT_TRUE(Pump([&] { return CountLog("which does not own it, was refused") > 0; }));
    EXPECT_NE(server->FindViewByID(NetworkViewID::Scene(1)), nullptr);

    const InstanceID copyObject = copy->GetGameObjectPtr()->GetInstanceID();
    ASSERT_TRUE(client->NetworkDestroy(id));
    ASSERT_TRUE(Pump([&] { return Object::FindLiveObjectLocked(copyObject) == nullptr; }));
}

// A copy made for a remote instantiation reports a behaviour of the prefab whose script is
// missing, by the copy's name, and the rest of the copy still comes up.
TEST_F(NetworkSessionTest, ARemoteInstantiationReportsABehaviourWithoutItsScript)
{
    GameObject* prefab = MakeGameObject("Cab");
    AddView(prefab, nullptr, NetworkViewID());
    auto* orphan = static_cast<CodeBehaviour*>(ClassRegistry::CreateObject(CodeBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    m_Created.push_back(orphan->GetInstanceID());
    prefab->AttachComponent(*orphan);
    ASSERT_EQ(orphan->GetInstance(), nullptr);
    NetworkAssetGUID guid;
    guid.data[0] = 0xCAB;
    for (NetworkManager* m : {server, client})
        m->GetAssetToPrefab()[guid] = PPtr<GameObject>(prefab);
    Connect();
    logs.clear();
    GameObject* mine = client->NetworkInstantiate(*prefab, Vector3f(1, 0, 0), Quaternionf::identity(), 0);
    ASSERT_NE(mine, nullptr);
    m_Created.push_back(mine->GetInstanceID());
    ASSERT_TRUE(Pump([&] { return server->GetRPCBuffer().size() == 1; }));
    for (NetworkView* v : server->GetAllViews())
        if (v->GetGameObjectPtr() != prefab && v->GetGameObjectPtr() != mine)
            m_Created.push_back(v->GetGameObjectPtr()->GetInstanceID());
    EXPECT_GE(CountLog("Network instantiated object, Cab(Clone), has a missing script component attached"), 1);
}

// Two clients meet only through the server: it relays one client's calls and the state of its
// views to the other, and keeps its buffered calls for the one that joins later.
TEST_F(NetworkSessionTest, TheServerRelaysOneClientsCallsAndStateToTheOther)
{
    GameObject* serverCopy = MakeGameObject("ServerCopy");
    GameObject* firstCar = MakeGameObject("FirstCar");
    GameObject* secondCopy = MakeGameObject("SecondCopy");
    AddCar(serverCopy, 1);
    AddCar(firstCar, 2);
    AddCar(secondCopy, 3);
    Connect();
    const NetworkViewID id = client->AllocateViewID();
    ASSERT_FALSE(id.IsUnassigned());
    NetworkView* firstView = AddView(firstCar, client, id);
    AddView(serverCopy, server, id);
    AddView(secondCopy, second, id);
    // Buffered for everybody else before the second client is there.
    ASSERT_TRUE(client->SendScriptRPC(*firstView, "Honk", 5, HonkArgs(1, "early")));
    ASSERT_TRUE(Pump([&] { return server->GetRPCBuffer().size() == 1; }));
    TakeHeard();

    ConnectSecond();
    EXPECT_EQ(second->GetPlayerID(), 2);
    // A client knows only the server: what it relays comes from player 0.
    ASSERT_TRUE(Pump([&] { return Contains(NetTest::Heard(), "3:Honk 1 early from 0"); })) << ::testing::PrintToString(NetTest::Heard());
    TakeHeard();

    // To the others: the server runs it (from player 1) and passes it on.
    ASSERT_TRUE(client->SendScriptRPC(*firstView, "Honk", 1, HonkArgs(2, "relayed")));
    ASSERT_TRUE(Pump([&] { return NetTest::Heard().size() >= 2; }));
    std::vector<std::string> heard = TakeHeard();
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string>{"1:Honk 2 relayed from 1", "3:Honk 2 relayed from 0"}));

    // The owner's state reaches the second client through the server.
    firstCar->GetTransformPtr()->SetLocalPosition(Vector3f(4, 0, 2));
    ASSERT_TRUE(Pump([&] { return secondCopy->GetTransformPtr()->GetLocalPosition() == Vector3f(4, 0, 2); }));
    EXPECT_EQ(serverCopy->GetTransformPtr()->GetLocalPosition(), Vector3f(4, 0, 2));

    // When the first client leaves, the second stays connected.
    client->Disconnect(200);
    ASSERT_TRUE(Pump([&] { return server->GetConnectionCount() == 1; }));
    EXPECT_TRUE(second->IsClient());
}

// A client that cannot reach the server directly asks the facilitator both are connected to for
// a path, then joins along it; a server the facilitator does not know fails the attempt.
TEST_F(NetworkSessionTest, AClientJoinsThroughTheNatFacilitator)
{
    AddCar(MakeGameObject("Car"), 1);
    std::unique_ptr<NetKit::Peer> facilitator = NetKit::CreatePeer();
    ASSERT_TRUE(facilitator->Startup(8, 0, 0));
    facilitator->SetNatFacilitator(true);
    auto serveFacilitator = [&] {
        while (facilitator->Receive()) {}
    };
    for (NetworkManager* m : {server, client, second})
        m->SetFacilitatorAddress(facilitator->GetInternalID());

    ASSERT_EQ(server->InitializeServer(4, 0, true), 0);
    ASSERT_TRUE(Pump([&] {
        serveFacilitator();
        return facilitator->NumberOfConnections() == 1;
    }));
    TakeHeard();
    ASSERT_EQ(client->ConnectThroughFacilitator(server->GetGuid()), 0);
    ASSERT_TRUE(Pump([&] {
        serveFacilitator();
        return client->IsClient() && server->GetConnectionCount() == 1;
    }));
    const std::vector<std::string> joined = TakeHeard();
    EXPECT_TRUE(Contains(joined, "1:OnConnectedToServer"));
    EXPECT_TRUE(Contains(joined, "1:OnPlayerConnected 1"));

    logs.clear();
    NetKit::Guid stranger;
    stranger.g = 42;
    ASSERT_EQ(second->ConnectThroughFacilitator(stranger), 0);
    ASSERT_TRUE(Pump([&] {
        serveFacilitator();
        return CountLog("not connected to NAT facilitator") > 0;
    }));
    EXPECT_FALSE(second->IsClient());
    EXPECT_EQ(second->ConnectThroughFacilitator(NetKit::Guid()), -3) << "no target";
}
