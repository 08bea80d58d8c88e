// Fixture of the session tests: a server and one or two client network managers in one process, talking
// over loopback through the networking kit, with the object model and the scripting bridge set
// up so that scripts receive RPCs and connection messages. The two managers share the scene:
// each side's objects carry their own network views, bound to their own manager.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Platform/Vantix/VantixString.h"
#include "Runtime/Networking/NetworkManager.h"
#include "Runtime/Networking/NetworkView.h"

class CodeBehaviour;
class CodeManager;

namespace NetTest
{
using Vantix::Ref;

// The managed engine classes the bridge and the argument matching look for.
struct Object : Vantix::EngineObjectWrapper
{
    VANTIX_OBJECT(Object);
};
struct Component : Object
{
    VANTIX_OBJECT(Component);
};
struct Behaviour : Component
{
    VANTIX_OBJECT(Behaviour);
};
struct CodeBehaviour : Behaviour
{
    VANTIX_OBJECT(CodeBehaviour);
};
struct RPC : System::Attribute
{
    VANTIX_OBJECT(RPC);
};
struct NetworkPlayer
{
    VANTIX_STRUCT(NetworkPlayer);
    VANTIX_FIELD(int32_t, index) = 0;
};
struct NetworkViewID
{
    VANTIX_STRUCT(NetworkViewID);
    VANTIX_FIELD(int32_t, a) = 0;
    VANTIX_FIELD(int32_t, b) = 0;
    VANTIX_FIELD(int32_t, c) = 0;
};
struct NetworkMessageInfo
{
    VANTIX_STRUCT(NetworkMessageInfo);
    VANTIX_FIELD(double, timestamp) = 0;
    VANTIX_FIELD(NetworkPlayer, sender);
    VANTIX_FIELD(NetworkViewID, viewID);
};
struct Vector3
{
    VANTIX_STRUCT(Vector3);
    VANTIX_FIELD(float, x) = 0;
    VANTIX_FIELD(float, y) = 0;
    VANTIX_FIELD(float, z) = 0;
};
enum class NetworkDisconnection : int32_t { LostConnection = 20, Disconnected = 19 };

// A script on each side's car: records what it hears as "<tag>:<what>".
struct Car : CodeBehaviour
{
    VANTIX_OBJECT(Car);
    VANTIX_FIELD(int32_t, tag) = 0;
    void Honk(int32_t times, Ref<System::String> text, NetworkMessageInfo info);
    void Steer(Vector3 direction, bool hard);
    void Speeds(Ref<System::Array<int32_t>> speeds);
    void Names(Ref<System::Array<Ref<System::String>>> names);
    void Plain(int32_t value); // no RPC attribute
    void OnPlayerConnected(NetworkPlayer player);
    void OnPlayerDisconnected(NetworkPlayer player);
    void OnConnectedToServer();
    void OnDisconnectedFromServer(NetworkDisconnection reason);
};

std::vector<std::string>& Heard();
// The wire arguments of Honk(times, text).
Networking::BitStream HonkArgs(int32_t times, const std::string& text);
bool Contains(const std::vector<std::string>& list, const std::string& entry);
} // namespace NetTest

class NetworkSessionTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs both managers' frame steps (the clock moves a second each round) until `done` holds
    // or three seconds pass.
    bool Pump(const std::function<bool()>& done);
    // Runs both frame steps for a fifth of a second (for checks that something did not happen).
    void Settle();
    // Server running, client connected and initialised.
    void Connect();
    // After Connect: the second client connected too.
    void ConnectSecond();

    GameObject* MakeGameObject(const char* name);
    // A view bound to `manager`, observing the object's transform, with the given id.
    NetworkView* AddView(GameObject* go, NetworkManager* manager, const Networking::NetworkViewID& id);
    CodeBehaviour* AddCar(GameObject* go, int tag);
    // The wire arguments of an RPC, written as the receiver reads them.
    static Networking::BitStream Args(const std::function<void(Networking::BitStream&)>& write);
    std::vector<std::string> TakeHeard();
    int CountLog(const std::string& part) const;

    NetworkManager* server = nullptr;
    NetworkManager* client = nullptr;
    NetworkManager* second = nullptr; // a second client, idle unless a test connects it
    std::vector<std::string> logs;
    std::vector<InstanceID> m_Created;
    CodeManager* m_Scripts = nullptr;
};
