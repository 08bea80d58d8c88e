// Internal calls of the managed legacy networking types: ZavelEngine.BitStream over the state
// packer the engine hands a script for one serialisation call (its first field), the view id's
// value calls, the player queries and the view lookup, which ask the network manager in slot 13
// (without one: no view id is this peer's, players are unknown and no view is found).
#include <string>

#include "Runtime/Networking/AddressServices.h"
#include "Runtime/Networking/MasterServerInterface.h"
#include "Runtime/Networking/NetworkManager.h"
#include "Runtime/Networking/NetworkView.h"

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Networking/NetworkViewID.h"
#include "Runtime/Networking/StatePacker.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"

using Networking::NetworkViewID;
using Networking::StatePacker;

namespace
{
// Script calls hand over a pointer to the managed struct, and the functions below use it directly
// as a NetworkViewID without converting it. If the two sizes differed, writes through that pointer
// would overrun or only partly fill the caller's struct, so a mismatch has to stop the build. The
// check covers the size only; the field order must be kept in step by hand.
static_assert(sizeof(NetworkViewID) == 12, "the managed view id's layout");

// The packer pointer is the wrapper's first field (after the 16-byte header). The stream is
// handed out for one serialisation call only: a cleared one raises "CHECK_PTR" here too, whoever
// calls.
StatePacker& Packer(RtObject* self) { return *Scripting::HandleToNative<StatePacker>(self, Scripting::kDisposedBitStream); }

// The managed bool arrives as a 32-bit integer, so it passes through a real bool and comes back as
// 0 or 1: a value of 5 is packed as true and reads 1 afterwards.
void Icall_Serializeb(RtObject* self, int32_t* value)
{
    bool b = *value != 0;
    Packer(self).SerializeBool(b);
    *value = b ? 1 : 0;
}
// Only the low byte of the 16-bit character travels; the high byte stays as the caller's variable
// had it. With 0x0141 in the variable, 0x41 is packed, and unpacking 0x42 into it gives 0x0142.
void Icall_Serializec(RtObject* self, uint16_t* value)
{
    uint8_t low = static_cast<uint8_t>(*value & 0xFF);
    Packer(self).SerializeByte(low);
    *value = static_cast<uint16_t>((*value & 0xFF00) | low);
}
void Icall_Serializes(RtObject* self, int16_t* value) { Packer(self).SerializeShort(*value); }
void Icall_Serializei(RtObject* self, int32_t* value) { Packer(self).SerializeInt(*value); }
// maxDelta has an effect only when packing against a new-state buffer; a plain stream and the
// reading side ignore it. The quaternion and vector calls below apply it to each component
// separately.
void Icall_Serializef(RtObject* self, float* value, float maxDelta) { Packer(self).SerializeFloat(*value, maxDelta); }
void Icall_Serializeq(RtObject* self, Quaternionf* value, float maxDelta) { Packer(self).SerializeQuaternion(*value, maxDelta); }
void Icall_Serializev(RtObject* self, Vector3f* value, float maxDelta) { Packer(self).SerializeVector3(*value, maxDelta); }
void Icall_Serializen(RtObject* self, NetworkViewID* value) { Packer(self).SerializeViewID(*value); }
void Icall_SerializeString(RtObject* self, ScriptingStringPtr* value)
{
    StatePacker& p = Packer(self);
    // The managed string is converted only when packing. A null string is packed as an empty one,
    // so the receiver gets an empty string and cannot tell the two apart.
    std::string text = p.IsWriting() && *value != nullptr ? Scripting::StringToUTF8(*value) : std::string();
    p.SerializeString(text);
    // A new managed string is made only when unpacking; when packing, the script's reference stays
    // as it was, null included. The length is passed explicitly, so a zero byte inside the text
    // does not cut it short.
    if (p.IsReading())
        *value = Scripting::NewStringWithLength(text.data(), static_cast<int32_t>(text.size()));
}
int32_t Icall_IsReading(RtObject* self) { return Packer(self).IsReading() ? 1 : 0; }
int32_t Icall_IsWriting(RtObject* self) { return Packer(self).IsWriting() ? 1 : 0; }

// Struct results go back through a pointer supplied by the caller. The default-constructed id
// serves as the unassigned value, and AllocateViewID falls back to the same one.
void Icall_Unassigned(NetworkViewID* out) { *out = NetworkViewID(); }
int32_t Icall_Compare(NetworkViewID* a, NetworkViewID* b) { return *a == *b ? 1 : 0; }
// The temporary std::string lives until the end of the full expression, so its characters are
// still valid while the managed string is being made.
ScriptingStringPtr Icall_GetString(NetworkViewID* id) { return Scripting::NewString(id->ToString().c_str()); }
int32_t Icall_IsMine(NetworkViewID* id)
{
    NetworkManager* m = GetNetworkManagerPtr();
    return m != nullptr && m->IsViewIDMine(*id) ? 1 : 0;
}
// The owner is a player number, with -1 when there is no manager to ask. The result is written on
// both paths, so the caller's variable need not be initialised.
void Icall_GetOwner(NetworkViewID* id, int32_t* player)
{
    NetworkManager* m = GetNetworkManagerPtr();
    *player = m != nullptr ? m->GetViewIDOwner(*id) : -1;
}
ScriptingObjectPtr Icall_Find(NetworkViewID* id)
{
    NetworkManager* m = GetNetworkManagerPtr();
    NetworkView* view = m != nullptr ? m->FindViewByID(*id) : nullptr;
    // A missing manager and an unknown id both end here as a null view, and the script sees a null
    // reference. The wrapper is requested only for a view that was found.
    return view != nullptr ? Scripting::GetOrCreateScriptingObject(view) : nullptr;
}
ScriptingObjectPtr Icall_NullNetworkView() { return nullptr; }

// Shared by the address and GUID queries. It passes the byte count, so the result does not depend
// on a terminating zero, and an empty std::string becomes an empty managed string, not null.
ScriptingStringPtr Text(const std::string& s) { return Scripting::NewStringWithLength(s.data(), static_cast<int32_t>(s.size())); }
ScriptingStringPtr Icall_GetIPAddress(int32_t player)
{
    NetworkManager* m = GetNetworkManagerPtr();
    return Text(m != nullptr ? m->GetPlayerIP(player) : std::string());
}
// Port queries answer 0 without a manager, while the player index query uses -1, so a caller must
// test for a different value in each.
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
// The local address comes from the address services and not from the manager, so this query gives
// its normal answer even when no manager exists.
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
// Without a manager the GUID of a player is the text "0", whereas the local GUID below is an empty
// string. Code testing for a missing GUID has to know which of the two it asked for.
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
// ZavelEngine.Network and ZavelEngine.MasterServer: the session calls over the managers in slots 13
// and 14. Without a manager the queries answer "disconnected" and the requests do nothing.
NetworkManager* Manager() { return GetNetworkManagerPtr(); }
// The manager is looked up again on each use in these calls, and nothing is cached between them,
// so a manager that has gone away is noticed at the next call.
int32_t Icall_Network_get_peerType() { return Manager() != nullptr ? Manager()->GetPeerType() : 0; }
int32_t Icall_Network_get_connectionCount() { return Manager() != nullptr ? Manager()->GetConnectionCount() : 0; }
int32_t Icall_Network_GetConnection(int32_t index)
{
    NetworkManager* m = Manager();
    // The index is checked before the list is touched. With two connections, 0 and 1 are accepted
    // and 2 gives -1, the same answer as a negative index or no manager.
    if (m == nullptr || index < 0 || index >= m->GetConnectionCount())
        return -1;
    return m->GetPlayerList()[static_cast<size_t>(index)].playerID;
}
// Without a manager the rate reads as 15, not 0, so a script that divides by it still gets a
// finite interval.
float Icall_Network_get_sendRate() { return Manager() != nullptr ? Manager()->GetSendRate() : 15.0f; }
void Icall_Network_set_sendRate(float rate)
{
    // Zero and negative rates are dropped silently and the old rate stays. A NaN is dropped too,
    // because its comparison with 0 is false.
    if (Manager() != nullptr && rate > 0)
        Manager()->SetSendRate(rate);
}
int32_t Icall_Network_get_isMessageQueueRunning() { return Manager() != nullptr && Manager()->GetMessageQueueRunning() ? 1 : 0; }
void Icall_Network_set_isMessageQueueRunning(int32_t run)
{
    if (Manager() != nullptr)
        Manager()->SetMessageQueueRunning(run != 0);
}
// The timestamp counts milliseconds and scripts get seconds. The cast comes before the division so
// that the fraction survives: 1500 becomes 1.5.
double Icall_Network_get_time() { return Manager() != nullptr ? static_cast<double>(Manager()->GetTimestamp()) / 1000.0 : 0.0; }
int32_t Icall_Network_InitializeServer(int32_t connections, int32_t port, int32_t useNat)
{
    // The range test must come before the cast to 16 bits, where 65536 would turn into 0. Port 0
    // is accepted here, while Connect refuses it.
    if (Manager() == nullptr || port < 0 || port > 65535)
        return -3;
    // The manager's own failure code is not passed on: any non-zero result becomes -2, so a script
    // can tell only bad arguments or no manager (-3) from a failed start.
    return Manager()->InitializeServer(connections, static_cast<uint16_t>(port), useNat != 0) == 0 ? 0 : -2;
}
// Checks run from cheap to costly: a missing manager, a null host or a port outside 1 to 65535
// gives -3, then an empty host gives -4. After that the manager's result is returned unchanged,
// unlike in InitializeServer.
int32_t Icall_Network_Connect(ScriptingStringPtr host, int32_t port, ScriptingStringPtr password)
{
    if (Manager() == nullptr || host == nullptr || port <= 0 || port > 65535)
        return -3;
    const std::string text = Scripting::StringToUTF8(host);
    if (text.empty())
        return -4;
    // A null password means none and is sent as an empty string. Both strings are held in locals,
    // so the pointers from c_str stay valid throughout the Connect call.
    const std::string pw = password != nullptr ? Scripting::StringToUTF8(password) : std::string();
    return Manager()->Connect(text.c_str(), static_cast<uint16_t>(port), pw.c_str());
}
// Scripts choose only the timeout; the second argument is fixed to true.
void Icall_Network_Disconnect(int32_t timeoutMs)
{
    if (Manager() != nullptr)
        Manager()->Disconnect(timeoutMs, true);
}
void Icall_Network_set_incomingPassword(ScriptingStringPtr password)
{
    // Setting null clears the password, since it is stored as an empty string.
    if (Manager() != nullptr)
        Manager()->SetIncomingPassword(password != nullptr ? Scripting::StringToUTF8(password) : std::string());
}
// The output is written in both cases. Without a manager it receives the unassigned id, so a
// script should compare the result before using it.
void Icall_Network_AllocateViewID(NetworkViewID* out)
{
    *out = Manager() != nullptr ? Manager()->AllocateViewID() : NetworkViewID();
}
void Icall_Network_RemoveRPCs(int32_t player, NetworkViewID* view, uint32_t groups)
{
    // A null view pointer is replaced by the default id, so the manager is handed a real value in
    // either case. The player and the groups go through without checks.
    if (Manager() != nullptr)
        Manager()->RemoveRPCs(player, view != nullptr ? *view : NetworkViewID(), groups);
}
void Icall_Network_SetReceivingEnabled(int32_t player, int32_t group, int32_t enabled)
{
    if (Manager() != nullptr)
        Manager()->SetReceivingEnabled(player, group, enabled != 0);
}
void Icall_Network_SetSendingEnabled(int32_t player, int32_t group, int32_t enabled)
{
    if (Manager() != nullptr)
        Manager()->SetSendingEnabled(player, group, enabled != 0);
}

// Like Manager, this fetches the interface afresh on every call, and each caller below tests the
// result for null before using it.
MasterServerInterface* Master() { return GetMasterServerInterfacePtr(); }
void Icall_MasterServer_SetAddress(ScriptingStringPtr host, int32_t port)
{
    // A null host or a port outside 1 to 65535 leaves the address unchanged, and the script is not
    // told. The check also keeps the cast to 16 bits from wrapping.
    if (Master() != nullptr && host != nullptr && port > 0 && port <= 65535)
        Master()->SetMasterServer(Scripting::StringToUTF8(host), static_cast<uint16_t>(port));
}
void Icall_MasterServer_RegisterHost(ScriptingStringPtr type, ScriptingStringPtr name, ScriptingStringPtr comment)
{
    // Each of the three texts is converted on its own, and a null one becomes empty, so a host can
    // be registered without a comment.
    if (Master() != nullptr)
        Master()->RegisterHost(type != nullptr ? Scripting::StringToUTF8(type) : std::string(), name != nullptr ? Scripting::StringToUTF8(name) : std::string(),
                               comment != nullptr ? Scripting::StringToUTF8(comment) : std::string());
}
void Icall_MasterServer_UnregisterHost()
{
    if (Master() != nullptr)
        Master()->UnregisterHost();
}
void Icall_MasterServer_RequestHostList(ScriptingStringPtr type)
{
    // The request returns no hosts itself. Scripts read the list through the count, text and
    // number calls below, which look at whatever the interface holds at that moment.
    if (Master() != nullptr)
        Master()->QueryHostList(type != nullptr ? Scripting::StringToUTF8(type) : std::string());
}
int32_t Icall_MasterServer_get_hostCount() { return Master() != nullptr ? static_cast<int32_t>(Master()->GetHostList().size()) : 0; }
// One host's texts by field: 0 game type, 1 name, 2 comment, 3 GUID, 4 the addresses joined by a line feed.
ScriptingStringPtr Icall_MasterServer_GetHostText(int32_t index, int32_t field)
{
    MasterServerInterface* m = Master();
    // The list can change between the count call and this one, so the index is checked again. A
    // bad index gives null, while a valid host with an empty field gives an empty string.
    if (m == nullptr || index < 0 || static_cast<size_t>(index) >= m->GetHostList().size())
        return nullptr;
    const HostData& h = m->GetHostList()[static_cast<size_t>(index)];
    std::string text;
    switch (field)
    {
    case 0: text = h.gameType; break;
    case 1: text = h.gameName; break;
    case 2: text = h.comment; break;
    case 3: text = h.guid; break;
    // Every field number other than 0 to 3 lands here, so 4 is the documented one but 9 or -1 also
    // returns the addresses.
    default:
        for (const std::string& ip : h.ip)
            text += (text.empty() ? "" : "\n") + ip;
        break;
    }
    return Scripting::NewStringWithLength(text.data(), static_cast<int32_t>(text.size()));
}
// 0 NAT, 1 connected players, 2 player limit, 3 port, 4 password protected.
int32_t Icall_MasterServer_GetHostNumber(int32_t index, int32_t field)
{
    MasterServerInterface* m = Master();
    if (m == nullptr || index < 0 || static_cast<size_t>(index) >= m->GetHostList().size())
        return 0;
    const HostData& h = m->GetHostList()[static_cast<size_t>(index)];
    // All five numbers are laid out in field order, so the position in this array is the field
    // number the managed side sends. Reordering the entries would change what scripts read.
    const int32_t values[] = {h.useNat, h.connectedPlayers, h.playerLimit, h.port, h.passwordProtected ? 1 : 0};
    // An unknown field gives 0, as does a bad index, so 0 cannot be told apart from a real zero
    // such as a host with no players.
    return field >= 0 && field < 5 ? values[field] : 0;
}
} // namespace

// Ties each managed method name to its function. The cast to a plain pointer drops the signature,
// so the compiler cannot notice a parameter list that differs from the managed declaration; both
// must be changed together.
void RegisterNetworkingInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    // The names must match the managed declarations letter for letter, and some differ from the
    // function beside them: Serialize is the string call, and Internal_GetHostCount maps to the
    // hostCount getter. A new call needs its function above and a row here.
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
        {"ZavelEngine.Network::get_peerType", reinterpret_cast<const void*>(&Icall_Network_get_peerType)},
        {"ZavelEngine.Network::get_connectionCount", reinterpret_cast<const void*>(&Icall_Network_get_connectionCount)},
        {"ZavelEngine.Network::GetConnection", reinterpret_cast<const void*>(&Icall_Network_GetConnection)},
        {"ZavelEngine.Network::get_sendRate", reinterpret_cast<const void*>(&Icall_Network_get_sendRate)},
        {"ZavelEngine.Network::set_sendRate", reinterpret_cast<const void*>(&Icall_Network_set_sendRate)},
        {"ZavelEngine.Network::get_isMessageQueueRunning", reinterpret_cast<const void*>(&Icall_Network_get_isMessageQueueRunning)},
        {"ZavelEngine.Network::set_isMessageQueueRunning", reinterpret_cast<const void*>(&Icall_Network_set_isMessageQueueRunning)},
        {"ZavelEngine.Network::get_time", reinterpret_cast<const void*>(&Icall_Network_get_time)},
        {"ZavelEngine.Network::Internal_InitializeServer", reinterpret_cast<const void*>(&Icall_Network_InitializeServer)},
        {"ZavelEngine.Network::Internal_Connect", reinterpret_cast<const void*>(&Icall_Network_Connect)},
        {"ZavelEngine.Network::Disconnect", reinterpret_cast<const void*>(&Icall_Network_Disconnect)},
        {"ZavelEngine.Network::set_incomingPassword", reinterpret_cast<const void*>(&Icall_Network_set_incomingPassword)},
        {"ZavelEngine.Network::INTERNAL_CALL_AllocateViewID", reinterpret_cast<const void*>(&Icall_Network_AllocateViewID)},
        {"ZavelEngine.Network::INTERNAL_CALL_RemoveRPCs", reinterpret_cast<const void*>(&Icall_Network_RemoveRPCs)},
        {"ZavelEngine.Network::Internal_SetReceivingEnabled", reinterpret_cast<const void*>(&Icall_Network_SetReceivingEnabled)},
        {"ZavelEngine.Network::Internal_SetSendingEnabled", reinterpret_cast<const void*>(&Icall_Network_SetSendingEnabled)},
        {"ZavelEngine.MasterServer::Internal_SetAddress", reinterpret_cast<const void*>(&Icall_MasterServer_SetAddress)},
        {"ZavelEngine.MasterServer::RegisterHost", reinterpret_cast<const void*>(&Icall_MasterServer_RegisterHost)},
        {"ZavelEngine.MasterServer::UnregisterHost", reinterpret_cast<const void*>(&Icall_MasterServer_UnregisterHost)},
        {"ZavelEngine.MasterServer::RequestHostList", reinterpret_cast<const void*>(&Icall_MasterServer_RequestHostList)},
        {"ZavelEngine.MasterServer::Internal_GetHostCount", reinterpret_cast<const void*>(&Icall_MasterServer_get_hostCount)},
        {"ZavelEngine.MasterServer::Internal_GetHostText", reinterpret_cast<const void*>(&Icall_MasterServer_GetHostText)},
        {"ZavelEngine.MasterServer::Internal_GetHostNumber", reinterpret_cast<const void*>(&Icall_MasterServer_GetHostNumber)},
    };
    // The table itself lives only during this call, but the names are string literals and the
    // functions are static code, so the pointers handed over stay valid afterwards.
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
