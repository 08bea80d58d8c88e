#include "Runtime/Networking/Tests/NetworkSessionTestSupport.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Networking/NetworkScriptRPC.h"
#include "Runtime/Networking/StatePacker.h"
#include "Runtime/Networking/NetworkingModule.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Platform/Vantix/VantixException.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/ScriptingModule.h"

using namespace Vantix;

VANTIX_DEFINE(NetTest::Object, System::Object, "ZavelEngine.dll", "ZavelEngine", "Object", kTypePublic)
{
    b.Field<int32_t>("m_InstanceID", offsetof(EngineObjectWrapper, m_InstanceID));
    b.Field<void*>("m_CachedPtr", offsetof(EngineObjectWrapper, m_CachedPtr));
}
VANTIX_DEFINE(NetTest::Component, NetTest::Object, "ZavelEngine.dll", "ZavelEngine", "Component", kTypePublic) {}
VANTIX_DEFINE(NetTest::Behaviour, NetTest::Component, "ZavelEngine.dll", "ZavelEngine", "Behaviour", kTypePublic) {}
VANTIX_DEFINE(NetTest::CodeBehaviour, NetTest::Behaviour, "ZavelEngine.dll", "ZavelEngine", "CodeBehaviour", kTypePublic) {}
VANTIX_DEFINE(NetTest::RPC, System::Attribute, "ZavelEngine.dll", "ZavelEngine", "RPC", kTypePublic) {}
VANTIX_DEFINE_STRUCT(NetTest::NetworkPlayer, "ZavelEngine.dll", "ZavelEngine", "NetworkPlayer") {}
VANTIX_DEFINE_STRUCT(NetTest::NetworkViewID, "ZavelEngine.dll", "ZavelEngine", "NetworkViewID") {}
VANTIX_DEFINE_STRUCT(NetTest::NetworkMessageInfo, "ZavelEngine.dll", "ZavelEngine", "NetworkMessageInfo") {}
VANTIX_DEFINE_STRUCT(NetTest::Vector3, "ZavelEngine.dll", "ZavelEngine", "Vector3") {}
VANTIX_ENUM(NetTest::NetworkDisconnection, "ZavelEngine.dll", "ZavelEngine", "NetworkDisconnection", LostConnection, Disconnected);
VANTIX_DEFINE(NetTest::Car, NetTest::CodeBehaviour, "Assembly-CSharp.dll", "", "Car", kTypePublic)
{
    VANTIX_METHOD(Honk).MethodAttr<NetTest::RPC>();
    VANTIX_METHOD(Steer).MethodAttr<NetTest::RPC>();
    VANTIX_METHOD(Speeds).MethodAttr<NetTest::RPC>();
    VANTIX_METHOD(Names).MethodAttr<NetTest::RPC>();
    VANTIX_METHOD(Plain);
    VANTIX_METHOD(OnPlayerConnected);
    VANTIX_METHOD(OnPlayerDisconnected);
    VANTIX_METHOD(OnConnectedToServer);
    VANTIX_METHOD(OnDisconnectedFromServer);
}

namespace NetTest
{
std::vector<std::string>& Heard()
{
    static std::vector<std::string> heard;
    return heard;
}
Networking::BitStream HonkArgs(int32_t times, const std::string& text)
{
    Networking::BitStream s;
    Networking::StatePacker p(s, false);
    std::string t = text;
    p.SerializeInt(times);
    p.SerializeString(t);
    return s;
}

bool Contains(const std::vector<std::string>& list, const std::string& entry)
{
    return std::find(list.begin(), list.end(), entry) != list.end();
}

namespace
{
void Note(int tag, const std::string& what) { Heard().push_back(std::to_string(tag) + ":" + what); }
} // namespace

void Car::Honk(int32_t times, Ref<System::String> text, NetworkMessageInfo info)
{
    if (tag < 0) // a broken script: the call raises before it is heard
        Vantix::Throw<System::InvalidOperationException>("this car's horn is broken");
    Note(tag, "Honk " + std::to_string(times) + " " + (text.Get() != nullptr ? text->ToUTF8() : std::string("null")) + " from " +
                  std::to_string(info.sender.index));
}
void Car::Steer(Vector3 direction, bool hard) { Note(tag, "Steer " + std::to_string(static_cast<int>(direction.y)) + (hard ? " hard" : " soft")); }
void Car::Speeds(Ref<System::Array<int32_t>> speeds)
{
    std::string text = "Speeds";
    for (int32_t i = 0; i < speeds->Length(); ++i)
        text += " " + std::to_string((*speeds)[i]);
    Note(tag, text);
}
void Car::Names(Ref<System::Array<Ref<System::String>>>) { Note(tag, "Names"); }
void Car::Plain(int32_t value) { Note(tag, "Plain " + std::to_string(value)); }
void Car::OnPlayerConnected(NetworkPlayer player) { Note(tag, "OnPlayerConnected " + std::to_string(player.index)); }
void Car::OnPlayerDisconnected(NetworkPlayer player) { Note(tag, "OnPlayerDisconnected " + std::to_string(player.index)); }
void Car::OnConnectedToServer() { Note(tag, "OnConnectedToServer"); }
void Car::OnDisconnectedFromServer(NetworkDisconnection reason) { Note(tag, "OnDisconnectedFromServer " + std::to_string(static_cast<int>(reason))); }
} // namespace NetTest

namespace
{
std::vector<std::string>* s_Logs = nullptr;
void RecordLog(const char* message, const char*, int, bool)
{
    if (s_Logs != nullptr)
        s_Logs->push_back(message != nullptr ? message : "");
}

double s_Now = 0;
double FakeNow() { return s_Now; }

void PrepareProcess()
{
    static bool ready = false;
    if (ready)
        return;
    ready = true;
    InitializeCore();
    AttachCurrentThread();
    ClassOf<NetTest::Car>();
    ClassOf<NetTest::RPC>();
    ClassOf<NetTest::NetworkPlayer>();
    ClassOf<NetTest::NetworkViewID>();
    ClassOf<NetTest::NetworkMessageInfo>();
    ClassOf<NetTest::Vector3>();
    ClassRegistry::StaticInitialize();
    QueueObjectModelClassRegistrations();
    QueueScriptingClassRegistrations();
    QueueNetworkingClassRegistrations();
    RegisterQueuedObjectModelClasses();
}
} // namespace

void NetworkSessionTest::SetUp()
{
    PrepareProcess();
    AttachCurrentThread();
    char pattern[] = "/tmp/zavel-net-XXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    const char* images[] = {"ZavelEngine.dll", "Assembly-CSharp.dll"};
    ASSERT_EQ(rt_write_managed_manifest(dir, images, 2), 1);
    ASSERT_TRUE(InitializeScriptingRuntime(dir, dir, 0, nullptr));
    std::filesystem::remove_all(dir);
    ResetLogStateForTests();
    Object::ResetRegistryForTests();
    GetManagerRegistry().ClearAll();
    InstallScriptingEngineHooks();
    m_Scripts = static_cast<CodeManager*>(ClassRegistry::CreateObject(CodeManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    m_Scripts->SetAssemblyNames({"ZavelEngine.dll", "Assembly-CSharp.dll"});
    GetCommonScriptingClasses();
    m_Scripts->PostLoadActivate(0);
    s_Logs = &logs;
    RegisterLogHandler(&RecordLog);
    NetTest::Heard().clear();

    s_Now = 0;
    NetworkManager::SetRealTimeSource(&FakeNow);
    server = static_cast<NetworkManager*>(ClassRegistry::CreateObject(NetworkManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    client = static_cast<NetworkManager*>(ClassRegistry::CreateObject(NetworkManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    second = static_cast<NetworkManager*>(ClassRegistry::CreateObject(NetworkManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    for (const char* name : {"Honk", "Steer", "Speeds", "Names", "Plain"})
        for (NetworkManager* m : {server, client, second})
            RegisterRPCName(name, m);
}

void NetworkSessionTest::TearDown()
{
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = m_Created.size(); i-- > 0;)
        {
            Object* o = Object::FindLiveObjectLocked(m_Created[i]);
            if (o == nullptr || (pass == 0) != o->IsDerivedFrom(::Component::kClassID))
                continue;
            Object::DestroyAndFree(o);
        }
    m_Created.clear();
    for (NetworkManager* m : {second, client, server})
        Object::DestroyAndFree(m);
    server = client = second = nullptr;
    NetworkManager::SetRealTimeSource(nullptr);
    s_Logs = nullptr;
    Object::DestroyAndFree(m_Scripts);
    m_Scripts = nullptr;
    ResetScriptCacheRegistryForTests();
    RemoveScriptingEngineHooks();
    Object::ResetRegistryForTests();
    GetManagerRegistry().ClearAll();
    ResetLogStateForTests();
}

bool NetworkSessionTest::Pump(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until)
    {
        s_Now += 1.0;
        server->ProcessFrame();
        client->ProcessFrame();
        second->ProcessFrame();
        if (done())
            return true;
        NetKit::Sleep(1);
    }
    return false;
}

void NetworkSessionTest::Settle()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    Pump([&] { return std::chrono::steady_clock::now() >= until; });
}

void NetworkSessionTest::Connect()
{
    ASSERT_EQ(server->InitializeServer(4, 0), 0);
    ASSERT_EQ(client->Connect("127.0.0.1", server->GetLocalPort()), 0);
    ASSERT_TRUE(Pump([&] { return client->IsClient() && server->GetConnectionCount() == 1; }));
}

void NetworkSessionTest::ConnectSecond()
{
    ASSERT_EQ(second->Connect("127.0.0.1", server->GetLocalPort()), 0);
    ASSERT_TRUE(Pump([&] { return second->IsClient() && server->GetConnectionCount() == 2; }));
}

GameObject* NetworkSessionTest::MakeGameObject(const char* name)
{
    GameObject* go = static_cast<GameObject*>(ClassRegistry::CreateObject(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    go->SetDefaultValues();
    go->SetName(name);
    m_Created.push_back(go->GetInstanceID());
    Transform* t = static_cast<Transform*>(ClassRegistry::CreateObject(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    t->SetDefaultValues();
    m_Created.push_back(t->GetInstanceID());
    go->AddComponentInternal(*t);
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    return go;
}

NetworkView* NetworkSessionTest::AddView(GameObject* go, NetworkManager* manager, const Networking::NetworkViewID& id)
{
    NetworkView* view = static_cast<NetworkView*>(ClassRegistry::CreateObject(NetworkView::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    m_Created.push_back(view->GetInstanceID());
    view->SetManager(manager);
    go->AttachComponent(*view);
    view->SetDefaultValues();
    view->SetObserved(go->GetTransformPtr());
    view->SetViewID(id);
    return view;
}

CodeBehaviour* NetworkSessionTest::AddCar(GameObject* go, int tag)
{
    CodeBehaviour* b = static_cast<CodeBehaviour*>(ClassRegistry::CreateObject(CodeBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    m_Created.push_back(b->GetInstanceID());
    b->SetScriptingClass(ClassOf<NetTest::Car>(), nullptr);
    go->AttachComponent(*b);
    reinterpret_cast<NetTest::Car*>(b->GetInstance())->tag = tag;
    return b;
}

Networking::BitStream NetworkSessionTest::Args(const std::function<void(Networking::BitStream&)>& write)
{
    Networking::BitStream s;
    write(s);
    return s;
}

std::vector<std::string> NetworkSessionTest::TakeHeard()
{
    std::vector<std::string> h = NetTest::Heard();
    NetTest::Heard().clear();
    return h;
}

int NetworkSessionTest::CountLog(const std::string& part) const
{
    int n = 0;
    for (const std::string& m : logs)
        n += m.find(part) != std::string::npos ? 1 : 0;
    return n;
}
