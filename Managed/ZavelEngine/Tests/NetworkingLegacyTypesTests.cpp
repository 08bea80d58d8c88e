// The managed legacy networking types over the engine's network manager: player queries for the
// own and for unknown players, the view lookup, message info without a view, and the value
// semantics of NetworkPlayer.
#include "Managed/ZavelEngine/Animation/HumanBone.h"
#include "Managed/ZavelEngine/Networking/NetworkSession.h"
#include "Managed/ZavelEngine/Networking/NetworkTypes.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Networking/NetworkManager.h"
#include "Runtime/Networking/NetworkView.h"
#include "Runtime/Networking/NetworkingModule.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"

#include <chrono>

using namespace Vantix;
using ZavelEngine::NetworkPlayer;

namespace
{
// The networking classes join the registry the fixture builds once per process.
struct NetworkingClasses : ::testing::Environment
{
    void SetUp() override
    {
        ClassRegistry::StaticInitialize();
        QueueNetworkingClassRegistrations();
    }
};
[[maybe_unused]] ::testing::Environment* const s_NetworkingClasses = ::testing::AddGlobalTestEnvironment(new NetworkingClasses);
} // namespace

class NetworkingLegacyTypesTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        manager = static_cast<NetworkManager*>(MakeObject(NetworkManager::kClassID));
        GetManagerRegistry().Set(kNetworkManagerSlot, manager);
    }
    void TearDown() override
    {
        GetManagerRegistry().Set(kNetworkManagerSlot, nullptr);
        CoreApiFixture::TearDown();
    }
    NetworkManager* manager = nullptr;
};

TEST_F(NetworkingLegacyTypesTest, PlayerQueriesAskTheManagerAndUnknownPlayersAreEmpty)
{
    NetworkPlayer stranger{5};
    EXPECT_EQ(stranger.get_ipAddress()->ToUTF8(), "");
    EXPECT_EQ(stranger.get_port(), 0);
    EXPECT_EQ(stranger.get_guid()->ToUTF8(), "0");
    // Disconnected, this process is player -1: its own queries are answered locally.
    NetworkPlayer self = NetworkPlayer::unassigned();
    EXPECT_EQ(self.get_guid()->ToUTF8(), manager->GetLocalGUID());
    EXPECT_EQ(self.get_port(), 0) << "no peer runs";

    ASSERT_EQ(manager->InitializeServer(2, 0), 0);
    NetworkPlayer server{0};
    EXPECT_NE(server.get_port(), 0) << "the server's own port once it runs";
    EXPECT_EQ(server.get_port(), manager->GetLocalPort());
    manager->Disconnect(0);

    EXPECT_TRUE(NetworkPlayer::OperatorEquals(NetworkPlayer{-1}, NetworkPlayer::unassigned()));
    EXPECT_TRUE(NetworkPlayer{3}.Equals(Ref<System::Object>(reinterpret_cast<System::Object*>(Box(NetworkPlayer{3})))));
    EXPECT_FALSE(NetworkPlayer{3}.Equals(Ref<System::Object>(reinterpret_cast<System::Object*>(Box(int32_t(3))))));
    EXPECT_EQ(NetworkPlayer{42}.ToString()->ToUTF8(), "42");

    // A script cannot make a player of its own: an error, and player 0.
    EXPECT_EQ(NetworkPlayer::Create(Str("10.0.0.1"), 25000).index, 0);
    EXPECT_EQ(m_Log.Count("A NetworkPlayer cannot be made by a script"), 1);
}

TEST_F(NetworkingLegacyTypesTest, ViewLookupFindsEngineViewsAndReportsMisses)
{
    Zavel::GameObject* go = MakeGameObject("Taxi");
    auto* view = static_cast<NetworkView*>(MakeObject(NetworkView::kClassID));
    go->AttachComponent(*view);
    view->SetViewID(Networking::NetworkViewID::Scene(3));
    ZavelEngine::NetworkViewID id;
    id.b = 3;
    id.c = 1;
    Ref<ZavelEngine::NetworkView> found = ZavelEngine::NetworkView::Find(id);
    ASSERT_NE(found.Get(), nullptr);
    EXPECT_EQ(found->m_CachedPtr, static_cast<void*>(view));

    id.b = 4;
    EXPECT_EQ(ZavelEngine::NetworkView::Find(id).Get(), nullptr);
    EXPECT_EQ(m_Log.Count("View ID SceneID: 4 Level Prefix: 0 not found during lookup"), 1);

    // The engine's unassigned id is the id of a view that has none.
    auto* bare = static_cast<NetworkView*>(MakeObject(NetworkView::kClassID));
    MakeGameObject("Bare")->AttachComponent(*bare);
    ZavelEngine::NetworkViewID none;
    none.a = int32_t(bare->GetViewID().levelPrefix);
    none.b = int32_t(bare->GetViewID().m_ID);
    none.c = int32_t(bare->GetViewID().m_Type);
    EXPECT_TRUE(ZavelEngine::NetworkViewID::OperatorEquals(ZavelEngine::NetworkViewID::unassigned(), none));
    EXPECT_FALSE(ZavelEngine::NetworkViewID::OperatorEquals(ZavelEngine::NetworkViewID::unassigned(), id));

    ZavelEngine::NetworkMessageInfo info;
    EXPECT_EQ(info.get_networkView().Get(), nullptr);
    EXPECT_EQ(m_Log.Count("No NetworkView is assigned"), 1);
}

TEST_F(NetworkingLegacyTypesTest, ScriptsStartAServerConnectToItAndLeave)
{
    using ZavelEngine::Network;
    using ZavelEngine::NetworkConnectionError;
    using ZavelEngine::NetworkPeerType;
    EXPECT_EQ(Network::get_peerType(), NetworkPeerType::Disconnected);
    EXPECT_EQ(Network::Connect(Str(""), 1000), NetworkConnectionError::EmptyConnectTarget);

    // A server of its own in the process; this script's manager connects to it as a client.
    auto* server = static_cast<NetworkManager*>(MakeObject(NetworkManager::kClassID));
    ASSERT_EQ(server->InitializeServer(4, 0), 0);
    ASSERT_EQ(Network::Connect(Str("127.0.0.1"), server->GetLocalPort()), NetworkConnectionError::NoError);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!Network::get_isClient() && std::chrono::steady_clock::now() < until)
    {
        server->ProcessFrame();
        manager->ProcessFrame();
    }
    ASSERT_TRUE(Network::get_isClient());
    EXPECT_EQ(Network::get_player().index, 1);
    Vantix::ArrayRef<ZavelEngine::NetworkPlayer> connections = Network::get_connections();
    ASSERT_EQ(connections->Length(), 1);
    EXPECT_EQ((*connections)[0].index, 0) << "a client's one connection is the server";
    ZavelEngine::NetworkViewID id = Network::AllocateViewID();
    EXPECT_NE(id.b, 0) << "an id from the batches the server handed out";
    Network::set_sendRate(30);
    EXPECT_FLOAT_EQ(Network::get_sendRate(), 30);

    Network::Disconnect(100);
    EXPECT_EQ(Network::get_peerType(), NetworkPeerType::Disconnected);
    EXPECT_EQ(ZavelEngine::MasterServer::PollHostList()->Length(), 0) << "no master-server client in its slot";
    server->Disconnect(0);
}

// Host rows and human bones cross to native code as records of 8-bit copies; a null address
// array stays null both ways, and releasing leaves nothing to free twice.
TEST_F(NetworkingLegacyTypesTest, HostDataAndHumanBoneNativeFormsRoundTrip)
{
    Ref<ZavelEngine::HostData> host = New<ZavelEngine::HostData>();
    host->useNat = true;
    host->gameName = Str("Fleet night");
    host->ip = System::Array<StringRef>::New(2);
    (*host->ip)[0] = Str("10.0.0.2");
    (*host->ip)[1] = Str("fe80::1");
    host->port = 25000;
    host->passwordProtected = true;
    ZavelEngine::NativeHostData native;
    ZavelEngine::HostDataToNative(host, native);
    EXPECT_EQ(native.useNat, 1);
    EXPECT_EQ(native.gameType, nullptr);
    EXPECT_STREQ(native.gameName, "Fleet night");
    ASSERT_NE(native.ip, nullptr);
    EXPECT_STREQ(native.ip[1], "fe80::1");
    EXPECT_EQ(native.ip[2], nullptr); // the spare slot
    Ref<ZavelEngine::HostData> back = ZavelEngine::HostDataFromNative(native);
    EXPECT_EQ(back->gameName->ToUTF8(), "Fleet night");
    EXPECT_EQ(back->gameType.Get(), nullptr);
    ASSERT_EQ(back->ip->Length(), 2);
    EXPECT_EQ((*back->ip)[0]->ToUTF8(), "10.0.0.2");
    EXPECT_TRUE(back->passwordProtected);
    EXPECT_EQ(back->port, 25000);
    ZavelEngine::ReleaseNativeHostData(native);
    EXPECT_EQ(native.gameName, nullptr);
    EXPECT_EQ(native.ip, nullptr);
    ZavelEngine::ReleaseNativeHostData(native);

    // A null address in the middle does not end the array: the one after it still crosses.
    (*host->ip)[0] = nullptr;
    ZavelEngine::HostDataToNative(host, native);
    EXPECT_STREQ(native.ip[0], "");
    EXPECT_STREQ(native.ip[1], "fe80::1");
    back = ZavelEngine::HostDataFromNative(native);
    ASSERT_EQ(back->ip->Length(), 2);
    EXPECT_EQ((*back->ip)[1]->ToUTF8(), "fe80::1");
    ZavelEngine::ReleaseNativeHostData(native);

    host->ip = nullptr;
    ZavelEngine::HostDataToNative(host, native);
    EXPECT_EQ(native.ip, nullptr);
    EXPECT_EQ(ZavelEngine::HostDataFromNative(native)->ip.Get(), nullptr);
    ZavelEngine::ReleaseNativeHostData(native);
    EXPECT_THROW(ZavelEngine::HostDataToNative(nullptr, native), ManagedException);

    ZavelEngine::HumanBone bone;
    bone.set_boneName(Str("mixer:LeftArm"));
    bone.set_humanName(Str("LeftUpperArm"));
    bone.limit.axisLength = 0.25f;
    bone.limit.useDefaultValues = 1;
    ZavelEngine::NativeHumanBone nativeBone;
    ZavelEngine::HumanBoneToNative(bone, nativeBone);
    EXPECT_STREQ(nativeBone.humanName, "LeftUpperArm");
    const ZavelEngine::HumanBone copy = ZavelEngine::HumanBoneFromNative(nativeBone);
    EXPECT_EQ(copy.get_boneName()->ToUTF8(), "mixer:LeftArm");
    EXPECT_EQ(copy.limit.axisLength, 0.25f);
    EXPECT_EQ(copy.limit.useDefaultValues, 1);
    ZavelEngine::ReleaseNativeHumanBone(nativeBone);
    EXPECT_EQ(nativeBone.boneName, nullptr);
}
