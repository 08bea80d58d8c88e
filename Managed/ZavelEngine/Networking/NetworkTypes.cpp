#include "Managed/ZavelEngine/Networking/NetworkTypes.h"

#include "Managed/ZavelEngine/Core/WrapperCasts.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
StringRef AsString(RtObject* s) { return StringRef(reinterpret_cast<System::String*>(s)); }
int32_t OwnIndex()
{
    return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.NetworkPlayer::Internal_GetPlayerIndex()")();
}
} // namespace

StringRef NetworkPlayer::get_ipAddress() const
{
    if (index == OwnIndex())
        return AsString(VANTIX_ICALL(RtObject* (*)(), "ZavelEngine.NetworkPlayer::Internal_GetLocalIP()")());
    return AsString(VANTIX_ICALL(RtObject* (*)(int32_t), "ZavelEngine.NetworkPlayer::Internal_GetIPAddress(System.Int32)")(index));
}

int32_t NetworkPlayer::get_port() const
{
    if (index == OwnIndex())
        return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.NetworkPlayer::Internal_GetLocalPort()")();
    return VANTIX_ICALL(int32_t (*)(int32_t), "ZavelEngine.NetworkPlayer::Internal_GetPort(System.Int32)")(index);
}

StringRef NetworkPlayer::get_guid() const
{
    if (index == OwnIndex())
        return AsString(VANTIX_ICALL(RtObject* (*)(), "ZavelEngine.NetworkPlayer::Internal_GetLocalGUID()")());
    return AsString(VANTIX_ICALL(RtObject* (*)(int32_t), "ZavelEngine.NetworkPlayer::Internal_GetGUID(System.Int32)")(index));
}

StringRef NetworkPlayer::get_externalIP() const
{
    return AsString(VANTIX_ICALL(RtObject* (*)(), "ZavelEngine.NetworkPlayer::Internal_GetExternalIP()")());
}

int32_t NetworkPlayer::get_externalPort() const
{
    return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.NetworkPlayer::Internal_GetExternalPort()")();
}

bool NetworkPlayer::Equals(Ref<System::Object> other) const
{
    RtObject* o = reinterpret_cast<RtObject*>(other.Get());
    return o != nullptr && o->klass == ClassOf<NetworkPlayer>() && static_cast<NetworkPlayer*>(UnboxRaw(o))->index == index;
}

NetworkPlayer NetworkPlayer::Create(StringRef, int32_t)
{
    Debug::LogError(Str("A NetworkPlayer cannot be made by a script: use the players the network messages give."));
    return NetworkPlayer{0};
}

StringRef NetworkPlayer::ToString() const { return Str(std::to_string(index).c_str()); }

Ref<NetworkView> NetworkView::Find(NetworkViewID viewID)
{
    RtObject* view = VANTIX_ICALL(RtObject* (*)(NetworkViewID*), "ZavelEngine.NetworkView::INTERNAL_CALL_Find(ZavelEngine.NetworkViewID&)")(&viewID);
    return Wrap<NetworkView>(view);
}

Ref<NetworkView> NetworkMessageInfo::get_networkView() const
{
    if (NetworkViewID::OperatorEquals(m_ViewID, NetworkViewID::unassigned()))
    {
        Debug::LogError(Str("No NetworkView is assigned to this NetworkMessageInfo object. Note that this is expected in "
                            "OnNetworkInstantiate()."));
        return Wrap<NetworkView>(VANTIX_ICALL(RtObject* (*)(), "ZavelEngine.NetworkMessageInfo::NullNetworkView()")());
    }
    return NetworkView::Find(m_ViewID);
}
} // namespace ZavelEngine

using namespace ZavelEngine;
VANTIX_DEFINE(ZavelEngine::RPC, System::Attribute, "ZavelEngine.dll", "ZavelEngine", "RPC", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(ZavelEngine::NetworkView, ZavelEngine::Behaviour, "ZavelEngine.dll", "ZavelEngine", "NetworkView", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE_STRUCT(ZavelEngine::NetworkMessageInfo, "ZavelEngine.dll", "ZavelEngine", "NetworkMessageInfo") {}
VANTIX_ENUM(ZavelEngine::NetworkDisconnection, "ZavelEngine.dll", "ZavelEngine", "NetworkDisconnection", LostConnection, Disconnected);
VANTIX_ENUM(ZavelEngine::NetworkConnectionError, "ZavelEngine.dll", "ZavelEngine", "NetworkConnectionError", InternalDirectConnectFailed,
            EmptyConnectTarget, IncorrectParameters, CreateSocketOrThreadFailure, AlreadyConnectedToAnotherServer, NoError, ConnectionFailed,
            AlreadyConnectedToServer, TooManyConnectedPlayers, RSAPublicKeyMismatch, ConnectionBanned, InvalidPassword,
            NATTargetNotConnected, NATTargetConnectionLost, NATPunchthroughFailed);
VANTIX_ENUM(ZavelEngine::MasterServerEvent, "ZavelEngine.dll", "ZavelEngine", "MasterServerEvent", RegistrationFailedGameType,
            RegistrationFailedGameName, RegistrationFailedNoServer, RegistrationSucceeded, HostListReceived);

void RegisterZavelEngineLegacyNetworkingClasses()
{
    RegisterManagedClass<ZavelEngine::RPC>();
    RegisterManagedClass<ZavelEngine::NetworkView>();
    RegisterManagedClass<ZavelEngine::NetworkMessageInfo>();
}
