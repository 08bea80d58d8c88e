/*
 * Wraps the engine's session and master-server calls, converting at the boundary: bools become 0
 * or 1, strings raw object pointers, players their index, and enumerations plain integers.
 * PollHostList builds managed HostData objects by asking the engine for one field at a time. Three
 * free functions carry HostData to and from a native form: HostDataToNative allocates its strings
 * and address array, HostDataFromNative reads them back, and ReleaseNativeHostData frees them.
 * Whoever fills a form with HostDataToNative therefore has to release it once it is no longer
 * needed.
 */
#include "Managed/ZavelEngine/Networking/NetworkSession.h"

#include <cstdlib>

#include "Managed/ZavelEngine/Core/NativeStrings.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
// The cast checks nothing, so it may be used only on pointers from calls that return a string.
StringRef AsString(RtObject* s) { return StringRef(reinterpret_cast<System::String*>(s)); }
// Hands over the pointer the reference holds, without conversion; a null string reaches the engine
// as null.
RtObject* Raw(const StringRef& s) { return reinterpret_cast<RtObject*>(s.Get()); }
} // namespace

NetworkConnectionError Network::InitializeServer(int32_t connections, int32_t listenPort, bool useNat)
{
    // The result is cast with no translation, so the numbers of NetworkConnectionError must stay
    // equal to those the engine returns. Connect and get_peerType rely on the same match for their
    // enumerations.
    return static_cast<NetworkConnectionError>(VANTIX_ICALL(int32_t (*)(int32_t, int32_t, int32_t),
                                                            "ZavelEngine.Network::Internal_InitializeServer(System.Int32,System.Int32,System.Boolean)")(
        connections, listenPort, useNat ? 1 : 0));
}

NetworkConnectionError Network::Connect(StringRef ip, int32_t remotePort, StringRef password)
{
    return static_cast<NetworkConnectionError>(VANTIX_ICALL(int32_t (*)(RtObject*, int32_t, RtObject*),
                                                            "ZavelEngine.Network::Internal_Connect(System.String,System.Int32,System.String)")(
        Raw(ip), remotePort, Raw(password)));
}

void Network::Disconnect(int32_t timeout) { VANTIX_ICALL(void (*)(int32_t), "ZavelEngine.Network::Disconnect(System.Int32)")(timeout); }

NetworkPeerType Network::get_peerType()
{
    return static_cast<NetworkPeerType>(VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Network::get_peerType()")());
}

NetworkPlayer Network::get_player()
{
    return NetworkPlayer{VANTIX_ICALL(int32_t (*)(), "ZavelEngine.NetworkPlayer::Internal_GetPlayerIndex()")()};
}

ArrayRef<NetworkPlayer> Network::get_connections()
{
    // The count is read once and used for both the array and the loop, so the loop cannot run past
    // the array. Each index is then fetched by its own call; with a count of 0 the result is an
    // empty array.
    const int32_t count = VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Network::get_connectionCount()")();
    ArrayRef<NetworkPlayer> players = System::Array<NetworkPlayer>::New(count);
    for (int32_t i = 0; i < count; ++i)
        (*players)[i].index = VANTIX_ICALL(int32_t (*)(int32_t), "ZavelEngine.Network::GetConnection(System.Int32)")(i);
    return players;
}

float Network::get_sendRate() { return VANTIX_ICALL(float (*)(), "ZavelEngine.Network::get_sendRate()")(); }
void Network::set_sendRate(float value) { VANTIX_ICALL(void (*)(float), "ZavelEngine.Network::set_sendRate(System.Single)")(value); }
bool Network::get_isMessageQueueRunning() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Network::get_isMessageQueueRunning()")() != 0; }
void Network::set_isMessageQueueRunning(bool value)
{
    VANTIX_ICALL(void (*)(int32_t), "ZavelEngine.Network::set_isMessageQueueRunning(System.Boolean)")(value ? 1 : 0);
}
double Network::get_time() { return VANTIX_ICALL(double (*)(), "ZavelEngine.Network::get_time()")(); }
void Network::set_incomingPassword(StringRef value)
{
    VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.Network::set_incomingPassword(System.String)")(Raw(value));
}

NetworkViewID Network::AllocateViewID()
{
    NetworkViewID id;
    VANTIX_ICALL(void (*)(NetworkViewID*), "ZavelEngine.Network::INTERNAL_CALL_AllocateViewID(ZavelEngine.NetworkViewID&)")(&id);
    return id;
}

void Network::RemoveRPCs(NetworkPlayer player)
{
    // Both overloads use one internal call that takes a player index, a view ID and a 32-bit
    // value. This one selects by player, so the view ID stays default-constructed and the last
    // argument has every bit set.
    NetworkViewID any;
    VANTIX_ICALL(void (*)(int32_t, NetworkViewID*, uint32_t),
                 "ZavelEngine.Network::INTERNAL_CALL_RemoveRPCs(System.Int32,ZavelEngine.NetworkViewID&,System.UInt32)")(player.index, &any,
                                                                                                                          0xFFFFFFFFu);
}

void Network::RemoveRPCs(NetworkViewID viewID)
{
    // Selects by view ID: -1 goes where the other overload passes a player index.
    VANTIX_ICALL(void (*)(int32_t, NetworkViewID*, uint32_t),
                 "ZavelEngine.Network::INTERNAL_CALL_RemoveRPCs(System.Int32,ZavelEngine.NetworkViewID&,System.UInt32)")(-1, &viewID,
                                                                                                                          0xFFFFFFFFu);
}

void Network::SetReceivingEnabled(NetworkPlayer player, int32_t group, bool enabled)
{
    VANTIX_ICALL(void (*)(int32_t, int32_t, int32_t), "ZavelEngine.Network::Internal_SetReceivingEnabled(System.Int32,System.Int32,System.Boolean)")(
        player.index, group, enabled ? 1 : 0);
}

void Network::SetSendingEnabled(NetworkPlayer player, int32_t group, bool enabled)
{
    VANTIX_ICALL(void (*)(int32_t, int32_t, int32_t), "ZavelEngine.Network::Internal_SetSendingEnabled(System.Int32,System.Int32,System.Boolean)")(
        player.index, group, enabled ? 1 : 0);
}

void MasterServer::SetAddress(StringRef host, int32_t port)
{
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.MasterServer::Internal_SetAddress(System.String,System.Int32)")(Raw(host), port);
}

void MasterServer::RegisterHost(StringRef gameType, StringRef gameName, StringRef comment)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*, RtObject*), "ZavelEngine.MasterServer::RegisterHost(System.String,System.String,System.String)")(
        Raw(gameType), Raw(gameName), Raw(comment));
}

void MasterServer::UnregisterHost() { VANTIX_ICALL(void (*)(), "ZavelEngine.MasterServer::UnregisterHost()")(); }

void MasterServer::RequestHostList(StringRef gameType)
{
    VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.MasterServer::RequestHostList(System.String)")(Raw(gameType));
}

ArrayRef<Ref<HostData>> MasterServer::PollHostList()
{
    // Both calls are bound once, outside the loop, and then take a host index and a field number.
    // The field numbers used below are an agreement with the engine, and text and numbers are
    // counted separately: text 0 is the game type, while number 0 is the NAT flag. Reordering them
    // on one side would fill the wrong members without any error.
    auto& text = VANTIX_ICALL(RtObject* (*)(int32_t, int32_t), "ZavelEngine.MasterServer::Internal_GetHostText(System.Int32,System.Int32)");
    auto& number = VANTIX_ICALL(int32_t (*)(int32_t, int32_t), "ZavelEngine.MasterServer::Internal_GetHostNumber(System.Int32,System.Int32)");
    const int32_t count = VANTIX_ICALL(int32_t (*)(), "ZavelEngine.MasterServer::Internal_GetHostCount()")();
    ArrayRef<Ref<HostData>> hosts = System::Array<Ref<HostData>>::New(count);
    for (int32_t i = 0; i < count; ++i)
    {
        Ref<HostData> h = New<HostData>();
        h->gameType = AsString(text(i, 0));
        h->gameName = AsString(text(i, 1));
        h->comment = AsString(text(i, 2));
        h->guid = AsString(text(i, 3));
        // Text field 4 holds all of the host's addresses in one string, separated by line feeds.
        const std::string joined = AsString(text(i, 4))->ToUTF8();
        std::vector<std::string> parts;
        // Splits on line feeds and keeps empty pieces. For "a\nb" (size 3) the first pass takes
        // "a" and moves to 2; the second finds no separator, takes "b" and moves to 4, which ends
        // the loop. Because the test is <=, a trailing separator gives one last empty address. An
        // empty text skips the loop, or it would give one empty address instead of none.
        for (size_t at = 0; !joined.empty() && at <= joined.size();)
        {
            const size_t end = joined.find('\n', at);
            parts.push_back(joined.substr(at, end == std::string::npos ? std::string::npos : end - at));
            // After the last piece the position must go beyond size(), since a position equal to
            // size() still passes the loop test.
            at = end == std::string::npos ? joined.size() + 1 : end + 1;
        }
        // The array is created even with no pieces, so a polled host has an empty address array
        // and not a null one.
        h->ip = System::Array<StringRef>::New(static_cast<int64_t>(parts.size()));
        for (size_t p = 0; p < parts.size(); ++p)
            (*h->ip)[static_cast<int64_t>(p)] = Str(parts[p].c_str());
        h->useNat = number(i, 0) != 0;
        h->connectedPlayers = number(i, 1);
        h->playerLimit = number(i, 2);
        h->port = number(i, 3);
        h->passwordProtected = number(i, 4) != 0;
        (*hosts)[i] = h;
    }
    return hosts;
}

// Fills every member of the native form and overwrites its pointers without freeing what they
// held, so a form still owning strings must go through ReleaseNativeHostData before it is used
// again.
void HostDataToNative(Ref<HostData> host, NativeHostData& native)
{
    native.useNat = host->useNat ? 1 : 0;
    native.gameType = NewNativeString(host->gameType);
    native.gameName = NewNativeString(host->gameName);
    native.connectedPlayers = host->connectedPlayers;
    native.playerLimit = host->playerLimit;
    // A host with no address array keeps null here, which stays distinct from an empty array: that
    // one gets an allocation holding just the ending slot.
    native.ip = nullptr;
    if (host->ip.Get() != nullptr)
    {
        const int64_t count = host->ip->Length();
        // One slot more than the addresses, zeroed by calloc, so the last stays null and marks the
        // end: two addresses take three slots. The array must come from calloc or malloc because
        // ReleaseNativeHostData gives it to std::free.
        native.ip = static_cast<char**>(std::calloc(size_t(count) + 1, sizeof(char*)));
        // The first null slot ends the array for every reader: a null address is sent as an
        // empty one, or the addresses after it would be lost and never freed.
        for (int64_t i = 0; i < count; ++i)
        {
            const StringRef address = (*host->ip)[i];
            native.ip[i] = NewNativeString(address.Get() != nullptr ? address : Str(""));
        }
    }
    native.port = host->port;
    native.passwordProtected = host->passwordProtected ? 1 : 0;
    native.comment = NewNativeString(host->comment);
    native.guid = NewNativeString(host->guid);
}

// Only reads the native form and releases nothing, so freeing it remains the caller's task.
Ref<HostData> HostDataFromNative(const NativeHostData& native)
{
    Ref<HostData> host = New<HostData>();
    host->useNat = native.useNat != 0;
    host->gameType = StringFromNative(native.gameType);
    host->gameName = StringFromNative(native.gameName);
    host->connectedPlayers = native.connectedPlayers;
    host->playerLimit = native.playerLimit;
    // With a null array, host->ip is left as New made it; an array whose first slot is null gives
    // an empty managed array instead.
    if (native.ip != nullptr)
    {
        // The form keeps no count: the spare slot ends the array.
        int64_t count = 0;
        // Slots "a", "b", null give a count of 2. The managed array needs its length up front,
        // hence one pass to count and a second to convert.
        while (native.ip[count] != nullptr)
            ++count;
        host->ip = System::Array<StringRef>::New(count);
        for (int64_t i = 0; i < count; ++i)
            (*host->ip)[i] = StringFromNative(native.ip[i]);
    }
    host->port = native.port;
    host->passwordProtected = native.passwordProtected != 0;
    host->comment = StringFromNative(native.comment);
    host->guid = StringFromNative(native.guid);
    return host;
}

// Counterpart of HostDataToNative: strings go back through FreeNativeString and the array through
// std::free, so the form's pointers must come from the matching allocators.
void ReleaseNativeHostData(NativeHostData& native)
{
    FreeNativeString(native.gameType);
    FreeNativeString(native.gameName);
    FreeNativeString(native.comment);
    FreeNativeString(native.guid);
    if (native.ip != nullptr)
    {
        // The addresses have to be freed before the array, which holds the only pointers to them.
        // The walk stops at the first null slot, as the count is not stored.
        for (size_t i = 0; native.ip[i] != nullptr; ++i)
            FreeNativeString(native.ip[i]);
        std::free(native.ip);
        // With the pointer cleared, the null tests here and in HostDataFromNative pass over the
        // freed array.
        native.ip = nullptr;
    }
}
} // namespace ZavelEngine

VANTIX_DEFINE(ZavelEngine::Network, System::Object, "ZavelEngine.dll", "ZavelEngine", "Network", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(ZavelEngine::HostData, System::Object, "ZavelEngine.dll", "ZavelEngine", "HostData", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(ZavelEngine::MasterServer, System::Object, "ZavelEngine.dll", "ZavelEngine", "MasterServer", kTypePublic | kTypeSealed) {}

void RegisterZavelEngineNetworkSessionClasses()
{
    RegisterManagedClass<ZavelEngine::Network>();
    RegisterManagedClass<ZavelEngine::HostData>();
    RegisterManagedClass<ZavelEngine::MasterServer>();
}
