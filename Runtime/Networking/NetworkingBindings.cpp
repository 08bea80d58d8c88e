// Internal calls of the managed legacy networking types: ZavelEngine.BitStream over the state
// packer the engine hands a script for one serialisation call (its first field), the view id's
// value calls, the player queries and the view lookup, which ask the network manager in slot 13
// (without one: no view id is this peer's, players are unknown and no view is found).
#include <string>

#include "Runtime/Networking/AddressServices.h"
#include "Runtime/Networking/NetworkManager.h"
#include "Runtime/Networking/NetworkView.h"

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Networking/NetworkViewID.h"
#include "Runtime/Networking/StatePacker.h"
#include "Runtime/Scripting/ScriptingApi.h"

using Networking::NetworkViewID;
using Networking::StatePacker;

namespace
{
static_assert(sizeof(NetworkViewID) == 12, "the managed view id's layout");

// The packer pointer is the wrapper's first field (after the 16-byte header); the managed side
// refuses a cleared pointer before it calls.
StatePacker& Packer(RtObject* self)
{
    return **reinterpret_cast<StatePacker**>(reinterpret_cast<char*>(self) + 16);
}

void Icall_Serializeb(RtObject* self, int32_t* value)
{
    bool b = *value != 0;
    Packer(self).SerializeBool(b);
    *value = b ? 1 : 0;
}
void Icall_Serializec(RtObject* self, uint16_t* value)
{
    uint8_t low = static_cast<uint8_t>(*value & 0xFF);
    Packer(self).SerializeByte(low);
    *value = static_cast<uint16_t>((*value & 0xFF00) | low);
}
void Icall_Serializes(RtObject* self, int16_t* value) { Packer(self).SerializeShort(*value); }
void Icall_Serializei(RtObject* self, int32_t* value) { Packer(self).SerializeInt(*value); }
void Icall_Serializef(RtObject* self, float* value, float maxDelta) { Packer(self).SerializeFloat(*value, maxDelta); }
void Icall_Serializeq(RtObject* self, Quaternionf* value, float maxDelta) { Packer(self).SerializeQuaternion(*value, maxDelta); }
void Icall_Serializev(RtObject* self, Vector3f* value, float maxDelta) { Packer(self).SerializeVector3(*value, maxDelta); }
void Icall_Serializen(RtObject* self, NetworkViewID* value) { Packer(self).SerializeViewID(*value); }
void Icall_SerializeString(RtObject* self, ScriptingStringPtr* value)
{
    StatePacker& p = Packer(self);
    std::string text = p.IsWriting() && *value != nullptr ? Scripting::StringToUTF8(*value) : std::string();
    p.SerializeString(text);
    if (p.IsReading())
        *value = Scripting::NewStringWithLength(text.data(), static_cast<int32_t>(text.size()));
}
int32_t Icall_IsReading(RtObject* self) { return Packer(self).IsReading() ? 1 : 0; }
int32_t Icall_IsWriting(RtObject* self) { return Packer(self).IsWriting() ? 1 : 0; }

void Icall_Unassigned(NetworkViewID* out) { *out = NetworkViewID(); }
int32_t Icall_Compare(NetworkViewID* a, NetworkViewID* b) { return *a == *b ? 1 : 0; }
ScriptingStringPtr Icall_GetString(NetworkViewID* id) { return Scripting::NewString(id->ToString().c_str()); }
int32_t Icall_IsMine(NetworkViewID* id)
{
    NetworkManager* m = GetNetworkManagerPtr();
    return m != nullptr && m->IsViewIDMine(*id) ? 1 : 0;
}
void Icall_GetOwner(NetworkViewID* id, int32_t* player)
{
    NetworkManager* m = GetNetworkManagerPtr();
    *player = m != nullptr ? m->GetViewIDOwner(*id) : -1;
}
ScriptingObjectPtr Icall_Find(NetworkViewID* id)
{
    NetworkManager* m = GetNetworkManagerPtr();
    NetworkView* view = m != nullptr ? m->FindViewByID(*id) : nullptr;
    return view != nullptr ? Scripting::GetOrCreateScriptingObject(view) : nullptr;
}
ScriptingObjectPtr Icall_NullNetworkView() { return nullptr; }

ScriptingStringPtr Text(const std::string& s) { return Scripting::NewStringWithLength(s.data(), static_cast<int32_t>(s.size())); }
ScriptingStringPtr Icall_GetIPAddress(int32_t player)
{
    NetworkManager* m = GetNetworkManagerPtr();
    return Text(m != nullptr ? m->GetPlayerIP(player) : std::string());
}
int32_t Icall_GetPort(int32_t player)
{
    NetworkManager* m = GetNetworkManagerPtr();
    return m != nullptr ? m->GetPlayerPort(player) : 0;
}
ScriptingStringPtr Icall_GetExternalIP()
{
    NetworkManager* m = GetNetworkManagerPtr();
    return Text(m != nullptr ? m->GetExternalIP() : std::string());
}
int32_t Icall_GetExternalPort()
{
    NetworkManager* m = GetNetworkManagerPtr();
    return m != nullptr ? m->GetExternalPort() : 0;
}
ScriptingStringPtr Icall_GetLocalIP() { return Text(Networking::GetLocalIP()); }
int32_t Icall_GetLocalPort()
{
    NetworkManager* m = GetNetworkManagerPtr();
    return m != nullptr ? m->GetLocalPort() : 0;
}
int32_t Icall_GetPlayerIndex()
{
    NetworkManager* m = GetNetworkManagerPtr();
    return m != nullptr ? m->GetPlayerID() : -1;
}
ScriptingStringPtr Icall_GetGUID(int32_t player)
{
    NetworkManager* m = GetNetworkManagerPtr();
    return Text(m != nullptr ? m->GetPlayerGUID(player) : std::string("0"));
}
ScriptingStringPtr Icall_GetLocalGUID()
{
    NetworkManager* m = GetNetworkManagerPtr();
    return Text(m != nullptr ? m->GetLocalGUID() : std::string());
}
} // namespace

void RegisterNetworkingInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    const Entry entries[] = {
        {"ZavelEngine.BitStream::Serializeb", reinterpret_cast<const void*>(&Icall_Serializeb)},
        {"ZavelEngine.BitStream::Serializec", reinterpret_cast<const void*>(&Icall_Serializec)},
        {"ZavelEngine.BitStream::Serializes", reinterpret_cast<const void*>(&Icall_Serializes)},
        {"ZavelEngine.BitStream::Serializei", reinterpret_cast<const void*>(&Icall_Serializei)},
        {"ZavelEngine.BitStream::Serializef", reinterpret_cast<const void*>(&Icall_Serializef)},
        {"ZavelEngine.BitStream::INTERNAL_CALL_Serializeq", reinterpret_cast<const void*>(&Icall_Serializeq)},
        {"ZavelEngine.BitStream::INTERNAL_CALL_Serializev", reinterpret_cast<const void*>(&Icall_Serializev)},
        {"ZavelEngine.BitStream::INTERNAL_CALL_Serializen", reinterpret_cast<const void*>(&Icall_Serializen)},
        {"ZavelEngine.BitStream::Serialize", reinterpret_cast<const void*>(&Icall_SerializeString)},
        {"ZavelEngine.BitStream::get_isReading", reinterpret_cast<const void*>(&Icall_IsReading)},
        {"ZavelEngine.BitStream::get_isWriting", reinterpret_cast<const void*>(&Icall_IsWriting)},
        {"ZavelEngine.NetworkViewID::INTERNAL_get_unassigned", reinterpret_cast<const void*>(&Icall_Unassigned)},
        {"ZavelEngine.NetworkViewID::INTERNAL_CALL_Internal_Compare", reinterpret_cast<const void*>(&Icall_Compare)},
        {"ZavelEngine.NetworkViewID::INTERNAL_CALL_Internal_GetString", reinterpret_cast<const void*>(&Icall_GetString)},
        {"ZavelEngine.NetworkViewID::INTERNAL_CALL_Internal_IsMine", reinterpret_cast<const void*>(&Icall_IsMine)},
        {"ZavelEngine.NetworkViewID::INTERNAL_CALL_Internal_GetOwner", reinterpret_cast<const void*>(&Icall_GetOwner)},
        {"ZavelEngine.NetworkView::INTERNAL_CALL_Find", reinterpret_cast<const void*>(&Icall_Find)},
        {"ZavelEngine.NetworkMessageInfo::NullNetworkView", reinterpret_cast<const void*>(&Icall_NullNetworkView)},
        {"ZavelEngine.NetworkPlayer::Internal_GetIPAddress", reinterpret_cast<const void*>(&Icall_GetIPAddress)},
        {"ZavelEngine.NetworkPlayer::Internal_GetPort", reinterpret_cast<const void*>(&Icall_GetPort)},
        {"ZavelEngine.NetworkPlayer::Internal_GetExternalIP", reinterpret_cast<const void*>(&Icall_GetExternalIP)},
        {"ZavelEngine.NetworkPlayer::Internal_GetExternalPort", reinterpret_cast<const void*>(&Icall_GetExternalPort)},
        {"ZavelEngine.NetworkPlayer::Internal_GetLocalIP", reinterpret_cast<const void*>(&Icall_GetLocalIP)},
        {"ZavelEngine.NetworkPlayer::Internal_GetLocalPort", reinterpret_cast<const void*>(&Icall_GetLocalPort)},
        {"ZavelEngine.NetworkPlayer::Internal_GetPlayerIndex", reinterpret_cast<const void*>(&Icall_GetPlayerIndex)},
        {"ZavelEngine.NetworkPlayer::Internal_GetGUID", reinterpret_cast<const void*>(&Icall_GetGUID)},
        {"ZavelEngine.NetworkPlayer::Internal_GetLocalGUID", reinterpret_cast<const void*>(&Icall_GetLocalGUID)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
