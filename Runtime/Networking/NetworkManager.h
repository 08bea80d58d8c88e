// NetworkManager (class 149, manager slot 13): the one global object of the legacy multiplayer
// networking. It owns the networking kit's peer, knows whether this process is a server, a
// client or neither, keeps the connected players, drains received packets once a frame and
// dispatches them by message id, sends the state of synchronised network views at the send rate,
// keeps the RPC buffer late joiners receive, and tells scripts about connections through engine
// messages. Main thread only.
//
// Index:
//   [SECTION] life cycle and frame step        NetworkManager.cpp
//   [SECTION] message handling (127-136)       NetworkMessages.cpp
//   [SECTION] RPCs, buffer and built-in calls  NetworkRPCs.cpp
//   [SECTION] proxy, NAT and connection tester NetworkServices.cpp
//
// What comes from the wire is bounded before it is used: batch counts, view-id counts, array
// lengths. A server takes remote instantiation, destruction and buffered-RPC removal only from
// the player the views or calls belong to.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Platform/NetKit/NetKit.h"
#include "Runtime/Networking/BitStream.h"
#include "Runtime/Networking/NetworkViewID.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/PPtr.h"

struct Vector3f;
struct Quaternionf;
class Thread;
namespace Networking { class PingTime; }
class NetworkView;
class ConnectionTester;
class CodeBehaviour;
struct NativeMessage;

// The 16-byte asset id remote instantiation names prefabs by; ordered word by word.
struct NetworkAssetGUID
{
    uint32_t data[4] = {0, 0, 0, 0};
    static const char* GetTypeString() { return "GUID"; }
    bool operator<(const NetworkAssetGUID& o) const
    {
        for (int i = 0; i < 4; ++i)
            if (data[i] != o.data[i])
                return data[i] < o.data[i];
        return false;
    }
    bool operator==(const NetworkAssetGUID& o) const { return !(*this < o) && !(o < *this); }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(data[0], "data[0]");
        transfer.Transfer(data[1], "data[1]");
        transfer.Transfer(data[2], "data[2]");
        transfer.Transfer(data[3], "data[3]");
    }
};

struct PlayerEntry
{
    int32_t playerID = -1;
    int32_t initIndex = 0;
    NetKit::SystemAddress address;
    uint32_t receivePermission = 0xFFFFFFFFu; // groups whose traffic from this player is accepted
    uint32_t sendPermission = 0xFFFFFFFFu;    // groups whose traffic goes to this player
    bool isDisconnected = false;
    bool relayed = false;
    std::string guid;
};

struct BufferedRPC
{
    std::string name;
    Networking::NetworkViewID viewID;
    int32_t senderID = -1;
    uint32_t group = 0;
    std::vector<uint8_t> payload;
    uint32_t bits = 0;
};

// As the managed NetworkMessageInfo: time stamp in seconds (-1 without one), sender, view id.
struct NetworkMessageInfo
{
    double timestamp = -1.0;
    int32_t sender = -1;
    Networking::NetworkViewID viewID;
};
static_assert(sizeof(NetworkMessageInfo) == 24, "the managed NetworkMessageInfo's layout");

enum NetworkPeerType
{
    kDisconnected = 0,
    kServer = 1,
    kClient = 2,
};

// Engine message ids on the kit's wire.
enum NetworkMessageId : uint8_t
{
    kStateUpdate = 127,
    kStateUpdateInitial = 128,
    kClientInit = 129,
    kRequestRPCRemoval = 130,
    kServerInit = 131, // a client's init request to the server
    kProxyInit = 132,
    kProxyClientMessage = 133,
    kProxyRelayHeader = 134,
    kProxyRelayedMessage = 135,
    kProxyServerInit = 136,
};

class NetworkManager : public GlobalGameManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(NetworkManager, GlobalGameManager, 149)
public:
    // An address on the wire, as every message and the master server write it: the inverted
    // IPv4 address (4 bytes) and the port in network order. One reader for all of them.
    static void WriteAddressField(Networking::BitStream& stream, const NetKit::SystemAddress& address);
    static bool ReadAddressField(Networking::BitStream& stream, NetKit::SystemAddress& address);

    explicit NetworkManager(MemLabelId label);
    ~NetworkManager() override;

    static void InitializeClass();
    static void CleanupClass();

    void CleanupBeforeDelete() override;
    void SetDefaultValues() override;
    void FrameUpdate() override { ProcessFrame(); }
    void ApplicationQuitNotice() override { ShutdownOnQuit(); }
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    // [SECTION] life cycle
    void ProcessFrame();
    void ShutdownOnQuit();
    void Disconnect(int blockMs, bool reset = true);
    // Starting a session (the kit's peer and the fields the rest relies on). 0 on success.
    int InitializeServer(int connections, uint16_t listenPort, bool useNat = false);
    int Connect(const char* host, uint16_t port, const char* password = "");
    int ConnectToServer(const char* host, uint16_t port, const char* password);
    // A client behind address translation: connects to the NAT facilitator, has it open a path
    // to the server with that GUID (the server connected to the same facilitator), then joins the
    // server along it. 0 when the facilitator connection started; the outcome reaches scripts as
    // usual (OnConnectedToServer, or OnFailedToConnect with 69, 71 or 73).
    int ConnectThroughFacilitator(const NetKit::Guid& server, const char* password = "");
    void SetFacilitatorAddress(const NetKit::SystemAddress& address) { facilitatorAddress = address; }
    const NetKit::SystemAddress& GetFacilitatorAddress() const { return facilitatorAddress; }
    NetKit::Guid GetGuid() const;

    bool IsServer() const { return peerType == kServer; }
    bool IsClient() const { return peerType == kClient; }
    int GetPeerType() const { return peerType; }
    int32_t GetPlayerID() const { return playerID; }
    int GetDebugLevel() const { return debugLevel; }
    void SetDebugLevel(int level) { debugLevel = level; }
    int GetConnectionCount() const { return static_cast<int>(players.size()); }
    int GetMaxConnections() const { return maxConnections; }
    bool GetUseNat() const { return useNat; }
    bool IsPasswordProtected() const;
    void SetIncomingPassword(const std::string& password);
    uint16_t GetLocalPort() const;
    NetKit::SystemAddress GetInternalAddress() const;
    uint64_t GetTimestamp() const;
    float GetSendRate() const { return sendRate; }
    void SetSendRate(float rate) { sendRate = rate; }
    bool GetMessageQueueRunning() const { return messageQueueRunning; }
    void SetMessageQueueRunning(bool run) { messageQueueRunning = run; }
    uint32_t GetLevelPrefix() const { return levelPrefix; }
    void SetLevelPrefix(uint32_t prefix) { levelPrefix = prefix; }
    int GetMinimumViewIDs() const { return minimumViewIDs; }
    NetKit::Peer& GetPeer() { return *peer; }
    Networking::NetworkViewIDAllocator& GetViewIDAllocator() { return viewIDAllocator; }
    int32_t GetTestResult() const { return testResult; }
    // Queues a ping (the queue takes a reference); pings run one at a time on the ping thread,
    // started by the frame step.
    void QueuePing(Networking::PingTime* record);
    size_t GetPendingPingCount() const { return pendingPings.size(); }
    bool IsPingRunning() const;

    // Players.
    PlayerEntry* FindPlayerByAddress(const NetKit::SystemAddress& address);
    PlayerEntry* FindPlayerByID(int32_t playerID);
    int32_t GetPlayerIDByAddress(const NetKit::SystemAddress& address);
    NetKit::SystemAddress GetPlayerAddress(int32_t playerID);
    std::vector<PlayerEntry> GetPlayerList() const { return players; }
    bool IsReceivingEnabled(const NetKit::SystemAddress& player, int group);
    bool IsSendingEnabled(const NetKit::SystemAddress& player, int group);
    void SetReceivingEnabled(int32_t playerID, int group, bool enabled);
    void SetSendingEnabled(int32_t playerID, int group, bool enabled);
    int32_t ClaimInitIndex();
    void RemovePlayer(const NetKit::SystemAddress& address);
    void HandleServerLost(int reason);

    // Player queries of the managed NetworkPlayer (-2: the server's public side behind the proxy).
    std::string GetPlayerIP(int32_t player);
    uint16_t GetPlayerPort(int32_t player);
    std::string GetPlayerGUID(int32_t player);
    std::string GetLocalGUID() const;
    std::string GetExternalIP() const;
    uint16_t GetExternalPort() const;

    // Views.
    NetworkView* FindViewByID(const Networking::NetworkViewID& id);
    void AddToSyncedViews(NetworkView& view);
    void AddToUnsyncedViews(NetworkView& view);
    void AddToAllViews(NetworkView& view);
    void RemoveFromViewLists(NetworkView& view);
    void RemoveFromSyncLists(NetworkView& view);
    bool IsViewIDMine(const Networking::NetworkViewID& id) const;
    int32_t GetViewIDOwner(const Networking::NetworkViewID& id) const;
    const std::vector<NetworkView*>& GetAllViews() const { return allViews; }
    // A new allocated id of this peer's (server: from its own batches; client: from those it
    // received); unassigned when none is left.
    Networking::NetworkViewID AllocateViewID();
    Networking::NetworkViewID AllocateSceneViewID();
    Networking::NetworkViewID ValidateSceneViewID(NetworkView* view, const Networking::NetworkViewID& id);

    // [SECTION] messages
    // One received packet: to the master-server client when it comes from the master server,
    // else by its message id (the byte behind a timestamp prefix when there is one).
    void DispatchPacket(const NetKit::Packet& packet);
    void HandlePacket(uint8_t messageID);
    void AcceptClientInit(const NetKit::SystemAddress& relayedAddress);
    void HandleServerInit();
    void HandleStateUpdate(const NetKit::SystemAddress& sender);

    // [SECTION] RPCs
    void RegisterRPC(const char* name, NetKit::RPCHandler handler);
    void SendRPCToPlayer(const std::string& name, const Networking::BitStream& payload, int32_t player);
    void BroadcastRPC(const std::string& name, const Networking::BitStream& payload, NetKit::Priority priority,
                      const NetKit::SystemAddress& exclude, bool withTimestamp, uint64_t timestamp, uint32_t group);
    void RelayAndBufferRPC(const std::string& name, int mode, const Networking::NetworkViewID& viewID, uint32_t group,
                           bool withTimestamp, uint64_t timestamp, const NetKit::SystemAddress& sender,
                           const Networking::BitStream& payload);
    void AddRPCToBuffer(const std::string& name, int32_t senderID, const Networking::NetworkViewID& viewID, uint32_t group,
                        const Networking::BitStream& payload);
    void SendBufferedRPCs(const PlayerEntry& player);
    void RemoveRPCs(int32_t playerID, const Networking::NetworkViewID& viewID, uint32_t groupMask);
    const std::vector<BufferedRPC>& GetRPCBuffer() const { return rpcBuffer; }
    // Sends a script RPC on `view` (the sending side): mode as the receivers read it, `target`
    // the player of mode 3. Server modes 0 and 2 also run locally; a client's call goes to the
    // server, which relays it. False when nothing could be sent or run.
    bool SendScriptRPC(NetworkView& view, const std::string& name, int mode, const Networking::BitStream& arguments,
                       int32_t target = -1);
    // Asks the server for another batch of view ids (client).
    bool RequestViewIDBatch();
    // Destroys a view's game object here and on every peer (its owner or the server).
    bool NetworkDestroy(const Networking::NetworkViewID& viewID);
    // Clones `prefab` (which must be listed in the asset map) here and on every peer.
    GameObject* NetworkInstantiate(GameObject& prefab, const Vector3f& position, const Quaternionf& rotation, int32_t group);

    void ReceiveViewIDBatchRequest(NetKit::RPCParameters* call);
    void ReceiveViewIDBatch(NetKit::RPCParameters* call);
    void ReceiveNetworkDestroy(NetKit::RPCParameters* call);
    void ReceiveNetworkInstantiate(NetKit::RPCParameters* call);
    GameObject* InstantiateFromMessage(Networking::BitStream& payload, const NetKit::SystemAddress& sender, uint64_t timestamp,
                                       bool checkOwnership);

    // [SECTION] proxy, NAT and tester
    void ChangeFacilitator(const NetKit::SystemAddress& address);
    void SetOldMasterServerAddress(const NetKit::SystemAddress& address) { oldMasterServerAddress = address; }
    void SetProxy(const std::string& host, uint16_t port, bool useProxy, const std::string& password);
    void SetTesterAddress(const NetKit::SystemAddress& address) { testerAddress = address; }
    // Starts a connection test (mode 1: NAT type; others: public port); the status every frame.
    int TestConnection(int mode);

    // Sends an engine message with a NetworkPlayer-like argument, or none, to every active object.
    void SendToAllScripts(const NativeMessage& message, int argument);
    void SendToAllScripts(const NativeMessage& message);

    // Debug-level log lines (errors from 0, information from 1, detail from 2).
    void NetworkError(const Object* context, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    void NetworkInfo(const Object* context, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    void NetworkLog(const Object* context, const char* format, ...) const __attribute__((format(printf, 3, 4)));

    // True the first time a peer names a view that does not exist (later times are not reported).
    bool ShouldReportUnknownView(const NetKit::SystemAddress& sender);
    // The same for malformed RPC removal requests.
    bool ShouldReportMalformedRemoval(const NetKit::SystemAddress& sender);

    const NetKit::Packet* GetCurrentPacket() const { return currentPacket; }
    Networking::BitStream& GetStream() { return stream; }
    std::map<NetworkAssetGUID, PPtr<GameObject>>& GetAssetToPrefab() { return assetToPrefab; }

    // The clock of the send interval (seconds); tests replace it. Null restores the default.
    static void SetRealTimeSource(double (*now)());

    // Serialized.
    int debugLevel = 0;
    float sendRate = 15.0f;
    std::map<NetworkAssetGUID, PPtr<GameObject>> assetToPrefab;

private:
    friend class NetworkView;
    friend class ConnectionTester;
    bool SendStream(const Networking::BitStream& stream, const NetKit::SystemAddress& target,
                    NetKit::Priority priority = NetKit::kHighPriority, NetKit::Reliability reliability = NetKit::kReliableOrdered);
    bool SendCall(const std::string& name, const Networking::BitStream& payload, const PlayerEntry& player, bool withTimestamp,
                  uint64_t timestamp, NetKit::Priority priority = NetKit::kHighPriority);
    void LoadPacket(Networking::BitStream& stream) const;
    void HandleProxyRelayedMessage();
    void HandleRemoveRPCsRequest(const NetKit::SystemAddress& sender);
    void HandleProxyServerInit();
    void HandleNatResult(uint8_t id);
    void SendOnNetworkInstantiate(GameObject& root, const NetworkMessageInfo& info);
    // Gives the clone's views the received ids, depth first; the ids left over (-1: too few).
    int64_t AssignInstantiatedViewIDs(GameObject& root, const std::vector<Networking::NetworkViewID>& ids);

    std::unique_ptr<NetKit::Peer> peer;
    bool messageQueueRunning = true;
    double lastSendTime = -1.0;
    int peerType = kDisconnected;
    int32_t playerID = -1;
    int32_t lastPlayerID = 0;
    int minimumViewIDs = 100;
    const NetKit::Packet* currentPacket = nullptr;
    uint32_t levelPrefix = 0;
    Networking::BitStream stream;
    NetKit::SystemAddress serverAddress;
    std::string connectPassword;
    NetKit::Guid natTarget;
    std::vector<BufferedRPC> rpcBuffer;
    std::vector<NetworkView*> syncedViews, unsyncedViews, allViews;
    std::vector<PlayerEntry> players;
    Networking::NetworkViewIDAllocator viewIDAllocator;
    std::vector<std::pair<uint32_t, uint32_t>> m_ServerIDRanges; // the server's own ids: first, count
    uint32_t sendingGroups = 0;
    bool useNat = false;
    NetKit::SystemAddress facilitatorAddress;
    bool internalConnectPending = false;
    double internalConnectStart = 0;
    NetKit::SystemAddress oldMasterServerAddress;
    NetKit::SystemAddress oldFacilitatorAddress;
    std::vector<uint32_t> initIndices; // bit set in 32-bit words
    size_t m_InitIndexBits = 0;
    std::unique_ptr<ConnectionTester> tester;
    int32_t testResult = -1;
    NetKit::SystemAddress testerAddress;
    int maxConnections = 0;
    std::deque<Networking::PingTime*> pendingPings;
    std::unique_ptr<Thread> pingThread;
    NetKit::SystemAddress proxyAddress;
    std::string m_ProxyHost;
    bool useProxy = false;
    std::string proxyPassword;
    uint16_t relayPort = 0;
    std::set<uint64_t> m_ReportedUnknownViewPeers;
    std::set<uint64_t> m_ReportedMalformedRemovalPeers;
    bool m_InstantiateRefused = false; // senders already told about an unknown view id
};

// The manager in slot 13, or null.
NetworkManager* GetNetworkManagerPtr();

// Engine messages the manager sends to scripts.
void BroadcastPlayerMessage(const NativeMessage& message, int playerIndex);
void BroadcastNetworkMessage(const NativeMessage& message);

template<class TransferFunction> void NetworkManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(debugLevel, "m_DebugLevel");
    transfer.Align();
    transfer.Transfer(sendRate, "m_Sendrate");
    transfer.Align();
    transfer.Transfer(assetToPrefab, "m_AssetToPrefab");
}
