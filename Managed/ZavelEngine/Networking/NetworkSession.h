// ZavelEngine.Network and ZavelEngine.MasterServer: a script's view of the legacy network session
// (start a server, connect, leave, the players, the send rate and the message queue, view ids,
// buffered-call removal and group switches) and of the master server's host list. Thin layers over
// internal calls; the engine's network manager and master-server client do the work.
#pragma once

#include "Managed/ZavelEngine/Networking/NetworkTypes.h"
#include "Platform/Vantix/VantixArray.h"

namespace ZavelEngine
{
enum class NetworkPeerType : int32_t
{
    Disconnected = 0,
    Server = 1,
    Client = 2,
    Connecting = 3,
};

struct Network : System::Object
{
    VANTIX_OBJECT(Network);
    static NetworkConnectionError InitializeServer(int32_t connections, int32_t listenPort, bool useNat);
    static NetworkConnectionError Connect(Vantix::StringRef ip, int32_t remotePort, Vantix::StringRef password = Vantix::StringRef());
    static void Disconnect(int32_t timeout = 200);
    static NetworkPeerType get_peerType();
    static bool get_isServer() { return get_peerType() == NetworkPeerType::Server; }
    static bool get_isClient() { return get_peerType() == NetworkPeerType::Client; }
    static NetworkPlayer get_player();
    static Vantix::ArrayRef<NetworkPlayer> get_connections();
    static float get_sendRate();
    static void set_sendRate(float value);
    static bool get_isMessageQueueRunning();
    static void set_isMessageQueueRunning(bool value);
    static double get_time();
    static void set_incomingPassword(Vantix::StringRef value);
    static NetworkViewID AllocateViewID();
    static void RemoveRPCs(NetworkPlayer player);
    static void RemoveRPCs(NetworkViewID viewID);
    static void SetReceivingEnabled(NetworkPlayer player, int32_t group, bool enabled);
    static void SetSendingEnabled(NetworkPlayer player, int32_t group, bool enabled);
};

struct HostData : System::Object
{
    VANTIX_OBJECT(HostData);
    VANTIX_FIELD(bool, useNat) = false;
    VANTIX_FIELD(Vantix::StringRef, gameType);
    VANTIX_FIELD(Vantix::StringRef, gameName);
    VANTIX_FIELD(int32_t, connectedPlayers) = 0;
    VANTIX_FIELD(int32_t, playerLimit) = 0;
    VANTIX_FIELD(Vantix::ArrayRef<Vantix::StringRef>, ip);
    VANTIX_FIELD(int32_t, port) = 0;
    VANTIX_FIELD(bool, passwordProtected) = false;
    VANTIX_FIELD(Vantix::StringRef, comment);
    VANTIX_FIELD(Vantix::StringRef, guid);

    // Plain accessors, as the managed API has them.
    bool get_useNat() const { return useNat; }
    void set_useNat(bool value) { useNat = value; }
    Vantix::StringRef get_gameType() const { return gameType; }
    void set_gameType(Vantix::StringRef value) { gameType = value; }
    Vantix::StringRef get_gameName() const { return gameName; }
    void set_gameName(Vantix::StringRef value) { gameName = value; }
    int32_t get_connectedPlayers() const { return connectedPlayers; }
    void set_connectedPlayers(int32_t value) { connectedPlayers = value; }
    int32_t get_playerLimit() const { return playerLimit; }
    void set_playerLimit(int32_t value) { playerLimit = value; }
    Vantix::ArrayRef<Vantix::StringRef> get_ip() const { return ip; }
    void set_ip(Vantix::ArrayRef<Vantix::StringRef> value) { ip = value; }
    int32_t get_port() const { return port; }
    void set_port(int32_t value) { port = value; }
    bool get_passwordProtected() const { return passwordProtected; }
    void set_passwordProtected(bool value) { passwordProtected = value; }
    Vantix::StringRef get_comment() const { return comment; }
    void set_comment(Vantix::StringRef value) { comment = value; }
    Vantix::StringRef get_guid() const { return guid; }
    void set_guid(Vantix::StringRef value) { guid = value; }
};

// HostData's native form: the same order, each string a newly allocated 8-bit copy (none for
// null), the addresses a newly allocated array of copies (a null address as an empty one) with
// one spare null slot at its end.
struct NativeHostData
{
    int32_t useNat = 0;
    char* gameType = nullptr;
    char* gameName = nullptr;
    int32_t connectedPlayers = 0;
    int32_t playerLimit = 0;
    char** ip = nullptr;
    int32_t port = 0;
    int32_t passwordProtected = 0;
    char* comment = nullptr;
    char* guid = nullptr;
};

// NullReferenceException for a null host.
void HostDataToNative(Ref<HostData> host, NativeHostData& native);
Ref<HostData> HostDataFromNative(const NativeHostData& native);
// Frees the four strings and the address array with its strings, leaving none in each; a second
// call does nothing.
void ReleaseNativeHostData(NativeHostData& native);

struct MasterServer : System::Object
{
    VANTIX_OBJECT(MasterServer);
    static void SetAddress(Vantix::StringRef host, int32_t port);
    static void RegisterHost(Vantix::StringRef gameType, Vantix::StringRef gameName, Vantix::StringRef comment = Vantix::StringRef());
    static void UnregisterHost();
    static void RequestHostList(Vantix::StringRef gameType);
    // The hosts of the last reply, as new objects.
    static Vantix::ArrayRef<Ref<HostData>> PollHostList();
};
} // namespace ZavelEngine

VANTIX_ENUM(ZavelEngine::NetworkPeerType, "ZavelEngine.dll", "ZavelEngine", "NetworkPeerType", Disconnected, Server, Client, Connecting);

void RegisterZavelEngineNetworkSessionClasses();
