// [SECTION] life cycle, frame step, players and views of the network manager.
#include "Runtime/Networking/NetworkManager.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Networking/AddressServices.h"
#include "Runtime/Networking/ConnectionTester.h"
#include "Runtime/Networking/MasterServerInterface.h"
#include "Runtime/Networking/NetworkView.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/EngineServices/Objects/ActiveGameObjectMessages.h"
#include "Runtime/EngineServices/PlayerLoopServices.h"
#include "Runtime/EngineServices/TimeManager.h"

using Networking::BitStream;
using Networking::NetworkViewID;
using NetKit::SystemAddress;

// Runs the network session of one game peer, as server or client: starting and ending it, the step
// of each frame, the player table and the lists of network views. ProcessFrame drives it by
// draining packets from the peer through DispatchPacket and then letting synced views send their
// state at the configured rate. Disconnect is the common reset: the constructor, quitting and each
// way of starting a session go through it, so session fields must be set after that call. Scripts
// learn of changes through broadcast messages and may call back into the manager while one is
// being sent, so loops and lookups around such calls must allow for changed lists.
ZAVEL_IMPLEMENT_CLASS(NetworkManager)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(NetworkManager)

namespace
{
constexpr uint16_t kFacilitatorPort = 50005;
constexpr uint16_t kTesterPort = 10737;
constexpr uint16_t kProxyPort = 10746;

double DefaultRealTime()
{
    // The time manager's clock is preferred. Without one, the fallback counts from its own first
    // use, so its first result is close to 0.
    if (TimeManager* time = GetTimeManagerPtr())
        return time->GetRealtimeSinceStartup();
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
double (*s_RealTime)() = &DefaultRealTime;

// Builds an address that has a port but no host. A binaryAddress of 0 is what InitializeServer and
// ConnectThroughFacilitator test to tell that no facilitator is configured.
SystemAddress UnsetAddress(uint16_t port)
{
    SystemAddress a;
    a.binaryAddress = 0;
    a.port = port;
    return a;
}

// Removes each occurrence and keeps the order of the rest; a view that is not in the list changes
// nothing.
void RemoveView(std::vector<NetworkView*>& list, NetworkView* view)
{
    list.erase(std::remove(list.begin(), list.end(), view), list.end());
}

// Adapts a plain RPC callback to a member function: the manager travels in userData, and a call
// without one is dropped.
void BuiltinHandler(NetKit::RPCParameters* call, void (NetworkManager::*handler)(NetKit::RPCParameters*))
{
    if (call->userData != nullptr)
        (static_cast<NetworkManager*>(call->userData)->*handler)(call);
}
void OnInstantiate(NetKit::RPCParameters* c) { BuiltinHandler(c, &NetworkManager::ReceiveNetworkInstantiate); }
void OnReceiveBatch(NetKit::RPCParameters* c) { BuiltinHandler(c, &NetworkManager::ReceiveViewIDBatch); }
void OnRequestBatch(NetKit::RPCParameters* c) { BuiltinHandler(c, &NetworkManager::ReceiveViewIDBatchRequest); }
void OnDestroy(NetKit::RPCParameters* c) { BuiltinHandler(c, &NetworkManager::ReceiveNetworkDestroy); }
} // namespace

// Passing null restores the default clock. The source is shared by all managers, since it is a
// file-level pointer.
void NetworkManager::SetRealTimeSource(double (*now)()) { s_RealTime = now != nullptr ? now : &DefaultRealTime; }

NetworkManager* GetNetworkManagerPtr()
{
    Object* o = GetManagerRegistry().Get(kNetworkManagerSlot);
    // The class is compared before the cast, so a slot holding an object of another class gives
    // null, just as an empty slot does.
    return o != nullptr && o->GetDynamicClassID() == NetworkManager::kClassID ? static_cast<NetworkManager*>(o) : nullptr;
}

void NetworkManager::InitializeClass() {}
void NetworkManager::CleanupClass() {}

NetworkManager::NetworkManager(MemLabelId label)
    : GlobalGameManager(label), peer(NetKit::CreatePeer()), pingThread(std::make_unique<Thread>())
{
    // Must be set before the Disconnect call below, which reads peerType to decide whether scripts
    // are told of a lost session.
    peerType = kDisconnected;
    messageQueueRunning = true;
    RegisterRPC("__RPCNetworkInstantiate", &OnInstantiate);
    RegisterRPC("__RPCReceiveViewIDBatch", &OnReceiveBatch);
    RegisterRPC("__RPCRequestViewIDBatch", &OnRequestBatch);
    RegisterRPC("__RPCNetworkDestroy", &OnDestroy);
    peer->SetOccasionalPing(true);
    useNat = false;
    minimumViewIDs = 100;
    // Gives the session fields their starting values. It needs the peer, which the initializer
    // list has already created.
    Disconnect(0, true);
    facilitatorAddress = UnsetAddress(kFacilitatorPort);
    testerAddress = UnsetAddress(kTesterPort);
    testResult = -1;
    maxConnections = 0;
    proxyAddress = UnsetAddress(kProxyPort);
    useProxy = false;
    proxyPassword.clear();
}

NetworkManager::~NetworkManager() = default;

void NetworkManager::CleanupBeforeDelete()
{
    if (peer)
        peer->Shutdown(0);
    // The ping thread works on a record of its own, so it has to end before the manager goes away.
    // The records still queued were never handed to it, and the loop below drops the references
    // QueuePing took for them.
    pingThread->WaitForExit();
    for (Networking::PingTime* record : pendingPings)
        record->Release();
    pendingPings.clear();
    // Views can outlive the manager, so their pointers back to it are cleared here. A view usually
    // sits in more than one list; clearing it twice does no harm. m_Manager is cleared just where
    // it names this manager, as a view may have been given another one.
    for (std::vector<NetworkView*>* list : {&syncedViews, &unsyncedViews, &allViews})
    {
        for (NetworkView* view : *list)
        {
            view->m_Joined = nullptr;
            if (view->m_Manager == this)
                view->m_Manager = nullptr;
        }
        list->clear();
    }
    GlobalGameManager::CleanupBeforeDelete();
}

void NetworkManager::SetDefaultValues()
{
    debugLevel = 0;
    sendRate = 15.0f;
    assetToPrefab.clear();
}

// ---------------------------------------------------------------------------------------
// Logging
// ---------------------------------------------------------------------------------------
namespace
{
// Text beyond 2047 characters is cut off, as vsnprintf keeps the last byte of the buffer for the
// terminator. A null context is reported as instance 0. The caller owns args and must end it.
void LogFiltered(const Object* context, int mode, const char* format, va_list args)
{
    char text[2048];
    std::vsnprintf(text, sizeof(text), format, args);
    ReportLogMessage(text, 0, __FILE__, __LINE__, mode, context != nullptr ? context->GetInstanceID() : 0);
}
} // namespace

// The three log methods differ in the debugLevel they need: errors appear from 0, NetworkInfo from
// 1 and NetworkLog from 2. At the default of 0 only errors get through, and a negative level
// silences these as well.
void NetworkManager::NetworkError(const Object* context, const char* format, ...) const
{
    if (debugLevel < 0)
        return;
    va_list args;
    va_start(args, format);
    LogFiltered(context, kLogModeError, format, args);
    va_end(args);
}

void NetworkManager::NetworkInfo(const Object* context, const char* format, ...) const
{
    if (debugLevel < 1)
        return;
    va_list args;
    va_start(args, format);
    LogFiltered(context, kLogModeLog, format, args);
    va_end(args);
}

void NetworkManager::NetworkLog(const Object* context, const char* format, ...) const
{
    if (debugLevel < 2)
        return;
    va_list args;
    va_start(args, format);
    LogFiltered(context, kLogModeLog, format, args);
    va_end(args);
}

// ---------------------------------------------------------------------------------------
// Script notifications
// ---------------------------------------------------------------------------------------
void BroadcastPlayerMessage(const NativeMessage& message, int playerIndex)
{
    MessageData data = MessageData::Int(playerIndex);
    SendMessageToEveryActiveGameObject(message, data);
}

void BroadcastNetworkMessage(const NativeMessage& message)
{
    MessageData data;
    SendMessageToEveryActiveGameObject(message, data);
}

void NetworkManager::SendToAllScripts(const NativeMessage& message, int argument) { BroadcastPlayerMessage(message, argument); }
void NetworkManager::SendToAllScripts(const NativeMessage& message) { BroadcastNetworkMessage(message); }

// ---------------------------------------------------------------------------------------
// Frame step
// ---------------------------------------------------------------------------------------
void NetworkManager::ProcessFrame()
{
    // currentPacket is non-null only while a packet is being dispatched, because it points at a
    // packet that this loop destroys right afterwards.
    currentPacket = nullptr;
    std::unique_ptr<NetKit::Packet> packet;
    if (messageQueueRunning)
        packet = peer->Receive();

    // Both times are cut to whole seconds before they are subtracted, so the wait is between just
    // over 5 and 6 seconds. A start at 10.9 counts as 10 and times out at 16.0, after 5.1 seconds;
    // a start at 10.0 also times out at 16.0, after the full 6.
    if (internalConnectPending && static_cast<int64_t>(s_RealTime()) - static_cast<int64_t>(internalConnectStart) >= 6)
    {
        // Cleared before scripts are told, so that the failure is reported once and a connection
        // attempt begun from the callback is not cancelled here.
        internalConnectPending = false;
        ErrorString("Unable to connect internally to NAT target(s), no response.");
        SendToAllScripts(kOnFailedToConnect, -5);
    }
    if (tester)
        testResult = tester->Update();
    // Pings run one at a time, in queue order, and at most one is started per frame. The finished
    // thread is waited for before the same Thread object is run again.
    if (!pendingPings.empty() && !pingThread->IsRunning())
    {
        // The queue's reference goes to the thread, which releases it when the ping is over.
        pingThread->WaitForExit(false);
        Networking::PingTime* record = pendingPings.front();
        pendingPings.pop_front();
        pingThread->SetName("Ping");
        pingThread->SetPriority(2);
        pingThread->Run(
            [](void* data) -> void* {
                Networking::PingTime::Run(static_cast<Networking::PingTime*>(data));
                return nullptr;
            },
            record);
    }

    while (packet)
    {
        DispatchPacket(*packet);
        packet.reset();
        // The flag is read again for each packet, since a handler may pause the queue. The packets
        // not yet received then stay in the peer until it runs again.
        if (messageQueueRunning)
            packet = peer->Receive();
    }
    currentPacket = nullptr;
    // A handler or script may have ended the session during the loop above, in which case there is
    // nothing to send through.
    if (!peer->IsActive())
        return;

    const double now = s_RealTime();
    // The rate is tested first, which avoids a division by zero and lets a rate of 0 switch state
    // updates off. At the default of 15 the views send about every 0.067 seconds, or once per
    // frame if frames are longer.
    if (sendRate > 0 && now > lastSendTime + 1.0 / sendRate && !players.empty())
    {
        const SystemAddress self = GetInternalAddress();
        // A view's send may run scripts that add or remove views: walk a copy.
        std::vector<NetworkView*> views = syncedViews;
        for (NetworkView* view : views)
        {
            // A view missing from the live list was removed by an earlier view's send and may no
            // longer exist, so the pointer must not be used before this test.
            if (std::find(syncedViews.begin(), syncedViews.end(), view) == syncedViews.end())
                continue;
            if (((sendingGroups >> view->GetGroup()) & 1) == 0)
                continue;
            if (IsClient())
            {
                // A client sends just the views it owns, and to the server alone; the server
                // passes each view's state on to everyone but the owner.
                if (view->GetOwnerAddress() == self)
                    view->SendState(serverAddress, false);
            }
            else if (IsServer())
                view->SendToAllButOwner();
        }
        // Counted from now and not from the time the send was due, so a long frame is not followed
        // by a burst of catch-up sends.
        lastSendTime = now;
    }
    NetKit::Sleep(0);
}

void NetworkManager::DispatchPacket(const NetKit::Packet& packet)
{
    if (packet.data.empty())
        return;
    currentPacket = &packet;
    uint8_t id = packet.data[0];
    // A timestamped packet carries its real id behind the stamp: byte 0 is the marker, bytes 1 to
    // 8 are the stamp and byte 9 is the id. With fewer than 10 bytes the marker itself stays the
    // id.
    if (id == NetKit::kIdTimestamp && packet.data.size() >= 10)
        id = packet.data[9];
    MasterServerInterface* master = GetMasterServerInterfacePtr();
    // The sender's address decides, not the id: whatever comes from the master server goes to its
    // interface, so its ids cannot be mistaken for those of game packets.
    if (master != nullptr && packet.systemAddress == master->GetMasterServerAddress())
        master->HandlePacket(packet);
    else
        HandlePacket(id);
    currentPacket = nullptr;
}

// Ends the session and returns every session field to its idle value; it may be called when
// nothing is running. The reset flag decides only whether the incoming password is dropped. The
// functions that start a session pass false, so a password set beforehand survives into it.
void NetworkManager::Disconnect(int blockMs, bool reset)
{
    if (MasterServerInterface* master = GetMasterServerInterfacePtr())
    {
        // Unregistering has to come before the shutdown below, as the registration runs over the
        // game peer.
        master->UnregisterHost();
        master->ResetQueryPeer();
    }
    peer->Shutdown(static_cast<uint32_t>(std::max(blockMs, 0)));
    // Scripts are told while peerType and the player list still describe the old session. An idle
    // manager sends nothing.
    if (peerType == kServer || peerType == kClient)
        SendToAllScripts(kOnDisconnectedFromServer, NetKit::kIdDisconnectionNotification);
    if (reset)
        peer->SetIncomingPassword(nullptr, 0);
    players.clear();
    peerType = kDisconnected;
    messageQueueRunning = true;
    sendingGroups = 0;
    levelPrefix = 0;
    rpcBuffer.clear();
    serverAddress = SystemAddress::Unassigned();
    connectPassword.clear();
    playerID = -1;
    lastPlayerID = 0;
    // Lies before any real time, so at ordinary rates a new session sends its first state update
    // without waiting.
    lastSendTime = -1.0;
    internalConnectPending = false;
    initIndices.clear();
    m_InitIndexBits = 0;
    m_ServerIDRanges.clear();
    m_ReportedUnknownViewPeers.clear();
    m_ReportedMalformedRemovalPeers.clear();
    // Uses allViews, so views in neither sync list are reset too.
    for (NetworkView* view : allViews)
        view->ResetToDisconnected();
}

void NetworkManager::ShutdownOnQuit()
{
    PlayerLoopServices& sv = GetPlayerLoopServices();
    // Stops here when the host reports that it is not really quitting. A host without the callback
    // counts as quitting.
    if (sv.getQuitFlag != nullptr && !sv.getQuitFlag())
        return;
    // Gives the peer up to 100 milliseconds to shut down; the lines after it restore the settings
    // that Disconnect leaves alone.
    Disconnect(100, true);
    minimumViewIDs = 100;
    useNat = false;
    facilitatorAddress = UnsetAddress(kFacilitatorPort);
    testerAddress = UnsetAddress(kTesterPort);
    tester.reset();
    testResult = -1;
    maxConnections = 0;
    pingThread->WaitForExit();
    proxyAddress = UnsetAddress(kProxyPort);
    useProxy = false;
    proxyPassword.clear();
}

int NetworkManager::InitializeServer(int connections, uint16_t listenPort, bool useNat)
{
    // Comes first because it clears what is set below: peerType, playerID and sendingGroups would
    // otherwise be lost. It also means that a failed start has still ended the previous session.
    Disconnect(0, false);
    if (connections < 0 || !peer->Startup(connections, 1, listenPort))
    {
        ErrorString("Failed to initialize network interface. Is the listen port already in use?");
        return -1;
    }
    peerType = kServer;
    playerID = 0;
    maxConnections = connections;
    this->useNat = useNat;
    // One bit for each of the 32 groups, so a new server sends in all of them.
    sendingGroups = 0xFFFFFFFFu;
    viewIDAllocator.Clear(viewIDAllocator.BatchSize(), static_cast<uint32_t>(minimumViewIDs), 0, -1);
    NetworkInfo(nullptr, "Running as server. Player ID is 0.");
    // A server behind address translation stays connected to the facilitator, which clients ask
    // for a path to it.
    if (useNat && facilitatorAddress.binaryAddress != 0 &&
        !peer->Connect(facilitatorAddress.ToString(false).c_str(), facilitatorAddress.port, "", 0))
        ErrorString(FormatLogString("Failed to connect to NAT facilitator at %s\n", facilitatorAddress.ToString().c_str()).c_str());
    // A failed facilitator connection is logged but does not fail the start: the server is already
    // listening for direct connections.
    return 0;
}

// Starts the first stage only: 0 means that the connection to the facilitator is under way, not
// that the server was reached. The target and the password are stored for the later stage, after
// Disconnect, which would clear the password. Invalid arguments give -3, but the previous session
// has ended by then.
int NetworkManager::ConnectThroughFacilitator(const NetKit::Guid& server, const char* password)
{
    Disconnect(0, false);
    if (server.IsUnassigned() || facilitatorAddress.binaryAddress == 0 || facilitatorAddress.IsUnassigned())
    {
        ErrorString("Connecting through the NAT facilitator needs its address and the server's GUID.");
        return -3;
    }
    if (!peer->Startup(1, 1, 0))
    {
        ErrorString("Failed to initialize network interface. Is the listen port already in use?");
        return -1;
    }
    useNat = true;
    natTarget = server;
    connectPassword = password != nullptr ? password : "";
    if (!peer->Connect(facilitatorAddress.ToString(false).c_str(), facilitatorAddress.port, "", 0))
    {
        useNat = false;
        ErrorString(FormatLogString("Failed to connect to NAT facilitator at %s\n", facilitatorAddress.ToString().c_str()).c_str());
        return -3;
    }
    NetworkInfo(nullptr, "Running as client. No player ID set yet.");
    return 0;
}

NetKit::Guid NetworkManager::GetGuid() const { return peer->GetGuid(SystemAddress::Unassigned()); }

int NetworkManager::Connect(const char* host, uint16_t port, const char* password)
{
    Disconnect(0, false);
    if (!peer->Startup(1, 1, 0))
    {
        ErrorString("Failed to initialize network interface. Is the listen port already in use?");
        return -1;
    }
    return ConnectToServer(host, port, password != nullptr ? password : "");
}

void NetworkManager::QueuePing(Networking::PingTime* record)
{
    if (record == nullptr)
        return;
    // The queue holds its own reference, so the caller may release the record at once.
    // ProcessFrame passes this reference to the ping thread.
    record->Retain();
    pendingPings.push_back(record);
}

bool NetworkManager::IsPingRunning() const { return pingThread->IsRunning(); }

bool NetworkManager::IsPasswordProtected() const { return peer->GetIncomingPasswordLength() != 0; }

void NetworkManager::SetIncomingPassword(const std::string& password)
{
    peer->SetIncomingPassword(password.data(), static_cast<int>(password.size()));
}

uint16_t NetworkManager::GetLocalPort() const { return peer->IsActive() ? peer->GetInternalID().port : 0; }
SystemAddress NetworkManager::GetInternalAddress() const { return peer->GetInternalID(); }
uint64_t NetworkManager::GetTimestamp() const { return NetKit::GetTime(); }

// ---------------------------------------------------------------------------------------
// Players
// ---------------------------------------------------------------------------------------
PlayerEntry* NetworkManager::FindPlayerByAddress(const SystemAddress& address)
{
    for (PlayerEntry& p : players)
        if (p.address == address)
            return &p;
    return nullptr;
}

PlayerEntry* NetworkManager::FindPlayerByID(int32_t playerID)
{
    for (PlayerEntry& p : players)
        if (p.playerID == playerID)
            return &p;
    return nullptr;
}

int32_t NetworkManager::GetPlayerIDByAddress(const SystemAddress& address)
{
    PlayerEntry* p = FindPlayerByAddress(address);
    return p != nullptr ? p->playerID : -1;
}

SystemAddress NetworkManager::GetPlayerAddress(int32_t playerID)
{
    PlayerEntry* p = FindPlayerByID(playerID);
    return p != nullptr ? p->address : SystemAddress::Unassigned();
}

bool NetworkManager::IsReceivingEnabled(const SystemAddress& player, int group)
{
    PlayerEntry* p = FindPlayerByAddress(player);
    // The range is tested before the shift, as shifting a 32-bit value by 32 or more is undefined.
    // An unknown player or group counts as disabled.
    return p != nullptr && group >= 0 && group < 32 && ((p->receivePermission >> group) & 1) != 0;
}

bool NetworkManager::IsSendingEnabled(const SystemAddress& player, int group)
{
    PlayerEntry* p = FindPlayerByAddress(player);
    if (p == nullptr)
    {
        NetworkInfo(nullptr, "NetworkPlayer instance not found for address %s, probably not connected", player.ToString().c_str());
        return false;
    }
    return group >= 0 && group < 32 && ((p->sendPermission >> group) & 1) != 0;
}

void NetworkManager::SetReceivingEnabled(int32_t playerID, int group, bool enabled)
{
    PlayerEntry* p = FindPlayerByID(playerID);
    if (p == nullptr || group < 0 || group >= 32)
        return;
    // Each group is one bit: for group 3 the mask is 8, which is or-ed in to enable and masked out
    // to disable, leaving the other groups as they were.
    p->receivePermission = enabled ? (p->receivePermission | (1u << group)) : (p->receivePermission & ~(1u << group));
}

void NetworkManager::SetSendingEnabled(int32_t playerID, int group, bool enabled)
{
    PlayerEntry* p = FindPlayerByID(playerID);
    if (p == nullptr || group < 0 || group >= 32)
        return;
    p->sendPermission = enabled ? (p->sendPermission | (1u << group)) : (p->sendPermission & ~(1u << group));
}

// Hands out the lowest free index, so those given back by RemovePlayer are used again before the
// bit set grows. The views are told of each claim, with true for a reused index and false for a
// new one, and so keep in step with the manager.
int32_t NetworkManager::ClaimInitIndex()
{
    for (size_t bit = 0; bit < m_InitIndexBits; ++bit)
    {
        uint32_t& word = initIndices[bit / 32];
        if ((word >> (bit % 32)) & 1)
            continue;
        word |= 1u << (bit % 32);
        for (NetworkView* view : allViews)
            view->AddInitIndex(static_cast<int>(bit), true);
        return static_cast<int32_t>(bit);
    }
    const size_t bit = m_InitIndexBits++;
    // Rounds up to whole words: 32 bits need one word, and the 33rd, with index 32, adds a second
    // and becomes its bit 0.
    initIndices.resize((m_InitIndexBits + 31) / 32, 0);
    initIndices[bit / 32] |= 1u << (bit % 32);
    for (NetworkView* view : allViews)
        view->AddInitIndex(static_cast<int>(bit), false);
    return static_cast<int32_t>(bit);
}

void NetworkManager::RemovePlayer(const SystemAddress& address)
{
    const int32_t id = GetPlayerIDByAddress(address);
    if (id == -1)
    {
        ErrorString("A client which was not in the connected player list disconnected. ???");
        return;
    }
    // The player stays in the list, marked, while scripts handle the message, so they can still
    // look up its address or GUID.
    FindPlayerByAddress(address)->isDisconnected = true;
    SendToAllScripts(kOnPlayerDisconnected, id);
    // Searches again by address instead of keeping the pointer from before, because scripts may
    // have changed the list during the message.
    for (size_t i = 0; i < players.size(); ++i)
    {
        if (players[i].address != address)
            continue;
        const size_t index = static_cast<size_t>(players[i].initIndex);
        // A negative initIndex turns into a huge unsigned value and fails this test, so a player
        // who never got an index frees none.
        if (index < m_InitIndexBits)
            initIndices[index / 32] &= ~(1u << (index % 32));
        players.erase(players.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    // Lets a peer that later returns from the same address and port be reported afresh. The key
    // must be built as in the two ShouldReport methods: the address shifted up by 16 bits with the
    // port below, so address 1 and port 2 give 65538.
    m_ReportedUnknownViewPeers.erase(static_cast<uint64_t>(address.binaryAddress) << 16 | address.port);
    m_ReportedMalformedRemovalPeers.erase(static_cast<uint64_t>(address.binaryAddress) << 16 | address.port);
}

void NetworkManager::HandleServerLost(int reason)
{
    // Sent before peerType changes. A later Disconnect then finds the manager disconnected and
    // does not send the message a second time.
    SendToAllScripts(kOnDisconnectedFromServer, reason);
    peerType = kDisconnected;
    players.clear();
}

std::string NetworkManager::GetPlayerIP(int32_t player)
{
    // Player -2 stands for this server as seen through the proxy; the port and GUID lookups below
    // treat it the same way. Without a proxy it is looked up like any other id.
    if (player == -2 && IsServer() && useProxy)
        return proxyAddress.ToString(false);
    PlayerEntry* p = FindPlayerByID(player);
    return p != nullptr && !p->address.IsUnassigned() ? p->address.ToString(false) : std::string();
}

uint16_t NetworkManager::GetPlayerPort(int32_t player)
{
    if (player == -2 && IsServer() && useProxy)
        return relayPort;
    PlayerEntry* p = FindPlayerByID(player);
    return p != nullptr && !p->address.IsUnassigned() ? p->address.port : 0;
}

std::string NetworkManager::GetPlayerGUID(int32_t player)
{
    if (player == -2 && IsServer() && useProxy)
        return peer->GetGuid(proxyAddress).ToString();
    PlayerEntry* p = FindPlayerByID(player);
    // An unknown player gives the text "0", unlike GetPlayerIP, which gives an empty string.
    return p != nullptr ? p->guid : std::string("0");
}

std::string NetworkManager::GetLocalGUID() const { return peer->GetGuid(SystemAddress::Unassigned()).ToString(); }
std::string NetworkManager::GetExternalIP() const { return peer->GetExternalID(SystemAddress::Unassigned()).ToString(false); }
uint16_t NetworkManager::GetExternalPort() const { return peer->GetExternalID(SystemAddress::Unassigned()).port; }

// ---------------------------------------------------------------------------------------
// Views
// ---------------------------------------------------------------------------------------
NetworkView* NetworkManager::FindViewByID(const NetworkViewID& id)
{
    // Looks in the two sync lists only, so a view that is just in allViews is not found and is
    // logged as an error.
    for (std::vector<NetworkView*>* list : {&syncedViews, &unsyncedViews})
        for (NetworkView* view : *list)
            if (view->GetViewID() == id)
                return view;
    ErrorString(FormatLogString("View ID %s not found during lookup. Strange behaviour may occur", id.ToString().c_str()).c_str());
    return nullptr;
}

// Taking the view out of both lists first keeps it in at most one of them, and there once. Adding
// it again moves it to the end. Membership of allViews is handled separately.
void NetworkManager::AddToSyncedViews(NetworkView& view)
{
    view.m_Joined = this;
    RemoveView(unsyncedViews, &view);
    RemoveView(syncedViews, &view);
    syncedViews.push_back(&view);
}

void NetworkManager::AddToUnsyncedViews(NetworkView& view)
{
    view.m_Joined = this;
    RemoveView(syncedViews, &view);
    RemoveView(unsyncedViews, &view);
    unsyncedViews.push_back(&view);
}

void NetworkManager::AddToAllViews(NetworkView& view)
{
    view.m_Joined = this;
    RemoveView(allViews, &view);
    allViews.push_back(&view);
}

void NetworkManager::RemoveFromViewLists(NetworkView& view)
{
    view.m_Joined = nullptr;
    RemoveView(syncedViews, &view);
    RemoveView(unsyncedViews, &view);
    RemoveView(allViews, &view);
}

// Unlike RemoveFromViewLists, this leaves the view in allViews and joined to the manager, so it
// still gets init indices and resets.
void NetworkManager::RemoveFromSyncLists(NetworkView& view)
{
    RemoveView(syncedViews, &view);
    RemoveView(unsyncedViews, &view);
}

bool NetworkManager::ShouldReportUnknownView(const SystemAddress& sender)
{
    // True only for the first report from a sender, since insert tells whether the key was new.
    // RemovePlayer and Disconnect clear the memory.
    return m_ReportedUnknownViewPeers.insert(static_cast<uint64_t>(sender.binaryAddress) << 16 | sender.port).second;
}

bool NetworkManager::ShouldReportMalformedRemoval(const SystemAddress& sender)
{
    return m_ReportedMalformedRemovalPeers.insert(static_cast<uint64_t>(sender.binaryAddress) << 16 | sender.port).second;
}

bool NetworkManager::IsViewIDMine(const NetworkViewID& id) const { return viewIDAllocator.FindOwner(id) == playerID; }
int32_t NetworkManager::GetViewIDOwner(const NetworkViewID& id) const { return viewIDAllocator.FindOwner(id); }

// The server cuts its ids from batches it grants itself, while a client takes one from its
// available ids. Either way a default id comes back when there is none to give, so callers must
// check for it.
NetworkViewID NetworkManager::AllocateViewID()
{
    if (IsServer())
    {
        // Each range holds the next id and the number left. A used-up front range is dropped, and
        // a new batch is claimed only when no other range remains.
        if (m_ServerIDRanges.empty() || m_ServerIDRanges.front().second == 0)
        {
            if (!m_ServerIDRanges.empty())
                m_ServerIDRanges.erase(m_ServerIDRanges.begin());
            if (m_ServerIDRanges.empty())
            {
                const uint32_t batch = viewIDAllocator.AllocateBatch(playerID);
                const uint32_t size = static_cast<uint32_t>(std::max(viewIDAllocator.BatchSize(), 1));
                // Id 0 of batch 0 would be the unassigned id.
                m_ServerIDRanges.push_back({batch == 0 ? 1 : batch * size, batch == 0 ? size - 1 : size});
            }
        }
        std::pair<uint32_t, uint32_t>& range = m_ServerIDRanges.front();
        // Reached with nothing left when the batch size is 1 and batch 0 was granted: its only id
        // is the reserved one. The next call drops that range.
        if (range.second == 0)
            return NetworkViewID();
        const uint32_t id = range.first++;
        --range.second;
        return NetworkViewID::Allocated(id);
    }
    const uint32_t id = viewIDAllocator.TakeAvailableID();
    return id != 0 ? NetworkViewID::Allocated(id) : NetworkViewID();
}

// Goes one above the highest scene id in the sync lists and does not fill gaps: 3 and 7 give 8,
// and no scene views give 1. Nothing is reserved, so the id must be given to a listed view before
// the next call or it is returned again.
NetworkViewID NetworkManager::AllocateSceneViewID()
{
    uint32_t highest = 0;
    for (std::vector<NetworkView*>* list : {&syncedViews, &unsyncedViews})
        for (NetworkView* view : *list)
            if (view->GetViewID().m_Type == NetworkViewID::kScene)
                highest = std::max(highest, view->GetViewID().m_ID);
    return NetworkViewID::Scene(highest + 1, 0);
}

NetworkViewID NetworkManager::ValidateSceneViewID(NetworkView* view, const NetworkViewID& id)
{
    // An id is replaced if it is zero, not a scene id, or held by another view; the view itself is
    // skipped, so its own id is no clash. The caller has to store the returned id, as the view is
    // not changed here.
    bool clash = id.m_ID == 0 || id.m_Type != NetworkViewID::kScene;
    for (std::vector<NetworkView*>* list : {&syncedViews, &unsyncedViews})
        for (NetworkView* other : *list)
            clash = clash || (other != view && other->GetViewID() == id);
    if (!clash)
        return id;
    LogString(FormatLogString("Fixing invalid scene view ID %s", id.ToString().c_str()).c_str());
    return AllocateSceneViewID();
}
