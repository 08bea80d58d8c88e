// The managed legacy networking types beside the bit stream and the view id: the RPC attribute,
// NetworkMessageInfo, the view lookup of ZavelEngine.NetworkView, and the enumerations the
// network messages pass to scripts. NetworkPlayer's queries ask the engine's network manager
// through internal calls; the player's own index is asked on every call.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Services/NetworkViewID.h"

namespace ZavelEngine
{
// [RPC]: marks a script method that remote peers may call.
struct RPC : System::Attribute
{
    VANTIX_OBJECT(RPC);
};

struct NetworkView : Behaviour
{
    VANTIX_OBJECT(NetworkView);
    // The view with that id, or null (the engine logs the miss).
    static Ref<NetworkView> Find(NetworkViewID viewID);
};

struct NetworkMessageInfo
{
    VANTIX_STRUCT(NetworkMessageInfo);
    VANTIX_FIELD(double, m_TimeStamp, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(NetworkPlayer, m_Sender, Vantix::kFieldPrivate);
    VANTIX_FIELD(NetworkViewID, m_ViewID, Vantix::kFieldPrivate);

    double get_timestamp() const { return m_TimeStamp; }
    NetworkPlayer get_sender() const { return m_Sender; }
    // The view the message is about; an unassigned id logs an error and gives null.
    Ref<NetworkView> get_networkView() const;
};

enum class NetworkDisconnection : int32_t
{
    LostConnection = 20,
    Disconnected = 19,
};

enum class NetworkConnectionError : int32_t
{
    InternalDirectConnectFailed = -5,
    EmptyConnectTarget = -4,
    IncorrectParameters = -3,
    CreateSocketOrThreadFailure = -2,
    AlreadyConnectedToAnotherServer = -1,
    NoError = 0,
    ConnectionFailed = 15,
    AlreadyConnectedToServer = 16,
    TooManyConnectedPlayers = 18,
    RSAPublicKeyMismatch = 21,
    ConnectionBanned = 22,
    InvalidPassword = 23,
    NATTargetNotConnected = 69,
    NATTargetConnectionLost = 71,
    NATPunchthroughFailed = 73,
};

enum class MasterServerEvent : int32_t
{
    RegistrationFailedGameType = 0,
    RegistrationFailedGameName = 1,
    RegistrationFailedNoServer = 2,
    RegistrationSucceeded = 3,
    HostListReceived = 4,
};
} // namespace ZavelEngine

void RegisterZavelEngineLegacyNetworkingClasses();
