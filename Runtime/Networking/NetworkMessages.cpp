// [SECTION] message handling: the kit's notifications and the engine's messages 127-136, the
// client connect operation, the proxy's relayed traffic and the NAT punch-through results.
#include <algorithm>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Networking/AddressServices.h"
#include "Runtime/Networking/ConnectionTester.h"
#include "Runtime/Networking/NetworkManager.h"
#include "Runtime/Networking/NetworkView.h"
#include "Runtime/Objects/MessageHandler.h"

using Networking::BitStream;
using Networking::NetworkViewID;
using NetKit::SystemAddress;

namespace
{
using Networking::ReadInt;
using Networking::WriteInt;

// At most this many batches are taken from one init message (a client needs a handful).
constexpr int32_t kMaxInitBatches = 1024;
} // namespace

// Rewinds the given stream to the start of the current packet, message id included, which is why
// handlers read one byte into skip before their own fields. Without a current packet the stream
// becomes empty instead of keeping old contents.
void NetworkManager::LoadPacket(BitStream& stream) const
{
    stream = currentPacket != nullptr ? BitStream(currentPacket->data.data(), currentPacket->data.size()) : BitStream();
}

// Sends whole bytes, so the bit count is rounded up: 8 bits give 1 byte, 9 bits give (9 + 7) / 8 =
// 2. An empty stream is reported as a failure without reaching the peer.
bool NetworkManager::SendStream(const BitStream& stream, const SystemAddress& target, NetKit::Priority priority,
                                NetKit::Reliability reliability)
{
    const size_t bytes = (stream.BitsWritten() + 7) / 8;
    return bytes > 0 && peer->Send(stream.Data().data(), bytes, priority, reliability, 0, target);
}

// Writes a fixed six bytes: four for the address with every bit flipped, then two for the port.
// ReadAddressField must mirror this exactly, and HandleProxyRelayedMessage counts on the size when
// it looks for the inner message at byte 7.
void NetworkManager::WriteAddressField(BitStream& stream, const SystemAddress& address)
{
    // For example 0x0100007F goes out as 0xFEFFFF80; the reader flips the bits back. The four
    // bytes are written as they lie in memory, while the port is put into network order.
    const uint32_t inverted = ~address.binaryAddress;
    stream.WriteBytes(&inverted, 4);
    Networking::WriteNetworkOrder(stream, address.port);
}

// Reads into locals first, so a cut field returns false and leaves the caller's address untouched.
bool NetworkManager::ReadAddressField(BitStream& stream, SystemAddress& address)
{
    uint32_t inverted = 0;
    uint16_t port = 0;
    if (!stream.ReadBytes(&inverted, 4) || !Networking::ReadNetworkOrder(stream, port))
        return false;
    address.binaryAddress = ~inverted;
    address.port = port;
    // The field carries no index, so a fixed 0 replaces whatever the caller's address held before.
    address.systemIndex = 0;
    return true;
}


// ---------------------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------------------
void NetworkManager::HandlePacket(uint8_t id)
{
    // currentPacket must be set before this is called: it is dereferenced here without the null
    // check that LoadPacket has.
    const NetKit::Packet& packet = *currentPacket;
    const SystemAddress& sender = packet.systemAddress;
    const std::string senderText = sender.ToString();
    // The same message id means different things depending on who sent it, so the sender is
    // matched against the known service addresses before the switch.
    const bool fromProxy = sender == proxyAddress;
    const bool fromFacilitator = sender == facilitatorAddress;
    const bool fromTester = tester != nullptr && sender == testerAddress;
    switch (id)
    {
    case NetKit::kIdInternalPing: return;
    case NetKit::kIdRPC:
        // DispatchRPC hands back an error text, or null when there is nothing to report.
        if (const char* error = peer->DispatchRPC(packet.data.data(), packet.data.size(), sender))
            NetworkError(nullptr, "%s", error);
        return;
    // The order of these tests matters. A client using NAT has reached the facilitator and starts
    // the punch-through; a server that reached the facilitator has nothing more to do; a server
    // that reached the proxy asks for a relay port. What is left is treated as a client that must
    // now introduce itself to its server.
    case NetKit::kIdConnectionRequestAccepted:
        if (fromFacilitator && !IsServer() && useNat)
        {
            NetworkInfo(nullptr, "Connected to facilitator at %s\n", senderText.c_str());
            NetworkInfo(nullptr, "Doing NAT punch through to %s using %s\n", natTarget.ToString().c_str(),
                        facilitatorAddress.ToString().c_str());
            // This call starts the attempt. The outcome arrives later as a message of its own in
            // HandleNatResult, which then connects to the server. A failed start gives scripts the
            // same code, 73, as an attempt that fails later.
            if (!peer->OpenNat(natTarget, facilitatorAddress))
            {
                ErrorString(FormatLogString("Initiating NAT punchthrough attempt to target %s failed\n", natTarget.ToString().c_str()).c_str());
                SendToAllScripts(kOnFailedToConnect, 73);
            }
            return;
        }
        if (fromFacilitator && IsServer())
        {
            NetworkInfo(nullptr, "Connected to facilitator at %s\n", senderText.c_str());
            return;
        }
        if (fromProxy && IsServer())
        {
            if (!useProxy)
            {
                ErrorString("Connected to proxy server but proxy support not enabled.");
                return;
            }
            // The member stream is shared by the handlers for reading and writing, so it is
            // emptied before a message is built. The proxy's answer to this request is handled in
            // HandleProxyServerInit.
            stream.Reset();
            const uint8_t request = kProxyServerInit;
            stream.WriteBytes(&request, 1);
            WriteInt(stream, 1);
            if (!SendStream(stream, proxyAddress))
                ErrorString("Failed to send server init to proxy server.");
            else
                NetworkInfo(nullptr, "Sending init req. to proxy server at %s", senderText.c_str());
            return;
        }
        stream.Reset();
        if (useProxy)
        {
            // Through a proxy the accepted connection is the one to the proxy, so the init message
            // has to name the real server and carry the password meant for it.
            const uint8_t init = kProxyInit;
            stream.WriteBytes(&init, 1);
            WriteInt(stream, 1);
            WriteAddressField(stream, serverAddress);
            // This bit tells the reader whether a length and the password bytes follow. The length
            // is written as a 64-bit value, whatever the width of size_t.
            stream.WriteBit(!connectPassword.empty());
            if (!connectPassword.empty())
            {
                Networking::WriteNetworkOrder(stream, static_cast<uint64_t>(connectPassword.size()));
                stream.WriteBytes(connectPassword.data(), connectPassword.size());
            }
            stream.WriteBit(useNat);
            WriteInt(stream, 1);
            NetworkInfo(nullptr, "Sending init req. to %s, relayed through proxy", serverAddress.ToString().c_str());
            if (!SendStream(stream, proxyAddress))
                ErrorString("Failed to send client init to server.");
        }
        else
        {
            const uint8_t init = kServerInit;
            stream.WriteBytes(&init, 1);
            WriteInt(stream, 1);
            // On a direct connection the address that accepted us becomes the server's address.
            // State updates, view-id batches and destroy calls are later checked against it.
            serverAddress = sender;
            if (!SendStream(stream, sender))
                ErrorString("Failed to send client init to server.");
        }
        NetworkInfo(nullptr, "Connected to %s\n", senderText.c_str());
        return;
    case NetKit::kIdConnectionAttemptFailed:
        ErrorString(FormatLogString("The connection request to %s failed. Are you sure the server can be connected to?", senderText.c_str()).c_str());
        SendToAllScripts(kOnFailedToConnect, id);
        return;
    case NetKit::kIdAlreadyConnected:
        NetworkError(nullptr,
                     "Failed to connect to %s because this system is already connected. This can occur when the network "
                     "connection is disconnected too quickly for the remote system to receive the disconnect notification, "
                     "for example when using Network.Disconnect(0).",
                     senderText.c_str());
        SendToAllScripts(kOnFailedToConnect, id);
        return;
    case NetKit::kIdNewIncomingConnection:
        // A connection from the tester shows that this machine can be reached from outside. It is
        // handled before the server test so that it is neither announced as a new client nor
        // closed. If the test object is already gone, the connection is ignored.
        if (sender == testerAddress)
        {
            if (tester)
                testResult = tester->ReachedBack();
            return;
        }
        if (IsServer())
        {
            NetworkInfo(nullptr, "New connection established (%s)", senderText.c_str());
            return;
        }
        // Only a server takes incoming connections, so a peer in another role closes this one
        // again.
        peer->CloseConnection(sender, true);
        NetworkError(nullptr, "New incoming connection but not a server.");
        return;
    case NetKit::kIdNoFreeIncomingConnections:
        ErrorString("The system we attempted to connect to is not accepting new connections.");
        SendToAllScripts(kOnFailedToConnect, id);
        return;
    case NetKit::kIdDisconnectionNotification:
    case NetKit::kIdConnectionLost:
        // Losing a test connection, or a master server or facilitator that has since been
        // replaced, is expected. Without this early return a server would go on to the client
        // branch below and try to remove a player for that address.
        if ((IsServer() && (sender == oldMasterServerAddress || sender == oldFacilitatorAddress)) || fromTester ||
            sender == testerAddress)
            return;
        if (fromFacilitator && IsServer())
        {
            // A server needs the facilitator to stay reachable for NAT clients, so it connects
            // again at once. Success here means that the request went out; the acceptance comes
            // back through the case above.
            if (peer->Connect(facilitatorAddress.ToString(false).c_str(), facilitatorAddress.port, "", 0))
                LogString("Connection lost to NAT facilitator, reconnecting.\n");
            else
                ErrorString(FormatLogString("Failed to reconnect to NAT facilitator at %s\n", facilitatorAddress.ToString().c_str()).c_str());
            return;
        }
        // Tested before the general server branch, so the proxy's address is not treated as a
        // player's. For a client the proxy was the way to the server, so its scripts are told that
        // they are disconnected; a server just logs the loss.
        if (fromProxy)
        {
            NetworkLog(nullptr, "Lost connection to proxy server at %s", senderText.c_str());
            if (IsClient())
                SendToAllScripts(kOnDisconnectedFromServer, id);
            return;
        }
        if (IsServer())
        {
            // The player id is looked up for the log before RemovePlayer runs, while the address
            // still leads to an entry.
            NetworkInfo(nullptr, "A client has disconnected from this server. Player ID %d, IP %s", GetPlayerIDByAddress(sender),
                        senderText.c_str());
            RemovePlayer(sender);
            return;
        }
        LogString("The server has disconnected from the client. Most likely the server has shut down.");
        HandleServerLost(packet.data[0]);
        return;
    case 21:
        ErrorString("We preset an RSA public key which does not match what the system we connected to is using.");
        SendToAllScripts(kOnFailedToConnect, id);
        return;
    case 22:
        ErrorString("We are banned from the system we attempted to connect to.");
        SendToAllScripts(kOnFailedToConnect, id);
        return;
    case NetKit::kIdInvalidPassword:
        if (fromProxy)
            ErrorString("The proxy server is using a password and has refused our connection because we did not set it correctly.");
        else
            ErrorString("The remote system is using a password and has refused our connection because we did not set the correct password.");
        SendToAllScripts(kOnFailedToConnect, id);
        return;
    case 26: ErrorString("A packet has been tampered with in transit."); return;
    case NetKit::kIdPong:
        LogString(FormatLogString("Received pong from %s", senderText.c_str()).c_str());
        // The first pong decides which host to connect to. The flag is cleared before connecting,
        // so pongs from other hosts, or repeated ones, do not start a second connection.
        if (internalConnectPending)
        {
            internalConnectPending = false;
            ConnectToServer(sender.ToString(false).c_str(), sender.port, connectPassword.c_str());
        }
        return;
    case 69:
    case 71:
    case 73:
    case 74: HandleNatResult(id); return;
    case kStateUpdate:
    case kStateUpdateInitial:
        // HandleStateUpdate expects the stream to stand at the message id. It does not load the
        // packet itself, because a relayed update starts further into the packet.
        LoadPacket(stream);
        HandleStateUpdate(sender);
        return;
    // kClientInit is the reply that AcceptClientInit writes, so a client receives it. kServerInit,
    // below, travels the other way: a client sends it once its connection has been accepted.
    case kClientInit: HandleServerInit(); return;
    case kRequestRPCRemoval: HandleRemoveRPCsRequest(sender); return;
    case kServerInit:
    {
        // Leaving the switch here leads to the unhandled message report at the end of the method.
        if (!IsServer())
            break;
        LoadPacket(stream);
        uint8_t skip = 0;
        // AcceptClientInit reads the version first, so the id byte has to be consumed before the
        // call. The unassigned address marks a client that is connected directly, not through the
        // proxy.
        stream.ReadBytes(&skip, 1);
        AcceptClientInit(SystemAddress::Unassigned());
        return;
    }
    case kProxyRelayedMessage: HandleProxyRelayedMessage(); return;
    case kProxyServerInit: HandleProxyServerInit(); return;
    default: break;
    }
    NetworkError(nullptr, "Unhandled message %d from %s", packet.data.empty() ? 0 : packet.data[0], senderText.c_str());
}

// ---------------------------------------------------------------------------------------
// Client initialisation
// ---------------------------------------------------------------------------------------
void NetworkManager::AcceptClientInit(const SystemAddress& relayedAddress)
{
    const NetKit::Packet& packet = *currentPacket;
    // One entry per address: a repeated init request from a registered player is not a new player.
    const SystemAddress playerAddress = relayedAddress.IsUnassigned() ? packet.systemAddress : relayedAddress;
    if (FindPlayerByAddress(playerAddress) != nullptr)
    {
        NetworkError(nullptr, "Ignoring a repeated init request from %s", playerAddress.ToString().c_str());
        return;
    }
    // Taken after the duplicate check, so a repeated request does not use up a player id.
    const int32_t newID = ++lastPlayerID;
    int32_t version = 0;
    ReadInt(stream, version);
    NetworkLog(nullptr, "Network protocol version %d connected", version);

    // The request has been read completely by now. The same stream is reused for the reply, so
    // nothing more can be read from the packet after this point.
    stream.Reset();
    PlayerEntry player;
    player.playerID = newID;
    player.initIndex = ClaimInitIndex();
    player.guid = packet.guid.ToString();
    if (!relayedAddress.IsUnassigned())
    {
        player.address = relayedAddress;
        player.relayed = true;
        NetworkInfo(nullptr, "Registering new proxied client %s", relayedAddress.ToString().c_str());
        // A reply through the proxy starts with the header byte and the client's address, the same
        // seven-byte prefix that relayed messages carry on their way in.
        const uint8_t header = kProxyRelayHeader;
        stream.WriteBytes(&header, 1);
        WriteAddressField(stream, relayedAddress);
    }
    else
        player.address = packet.systemAddress;
    // The list receives a copy. The local entry stays valid for SendBufferedRPCs below, whatever
    // happens to the vector in the meantime.
    players.push_back(player);

    const int32_t batchSize = viewIDAllocator.BatchSize();
    // Divides rounding up, so the batches cover at least minimumViewIDs. With 100 ids wanted and
    // batches of 50 this is 99 / 50 + 1 = 2; with 101 wanted it is 3. A batch size that is not
    // positive falls back to one batch and avoids a division by zero.
    const int32_t count = batchSize > 0 ? static_cast<int32_t>((static_cast<uint32_t>(minimumViewIDs) - 1) / static_cast<uint32_t>(batchSize) + 1) : 1;
    const uint8_t init = kClientInit;
    stream.WriteBytes(&init, 1);
    // HandleServerInit reads these integers back in exactly this order: a constant 1 which it
    // ignores, the server's player id, the new player's id, the batch size, the batch count and
    // then the batches. A change here needs the same change there.
    WriteInt(stream, 1);
    WriteInt(stream, playerID);
    WriteInt(stream, newID);
    WriteInt(stream, batchSize);
    WriteInt(stream, count);
    for (int32_t i = 0; i < count; ++i)
        WriteInt(stream, static_cast<int32_t>(viewIDAllocator.AllocateBatch(newID)));
    NetworkLog(nullptr, "Allocated %d batches of size %d for player %d", count, batchSize, newID);

    // The reply goes to the address the packet came from, which is the proxy for a relayed client,
    // and not to player.address.
    if (SendStream(stream, packet.systemAddress))
        NetworkInfo(nullptr, "Sent initalization to player %d", newID);
    else
        ErrorString("Failed to send initialization message to new client");
    // The buffered calls follow the init message because the client gets its player id and view
    // ids from that. Scripts hear of the player last, when it is already in the list. Both steps
    // also run when sending the init message failed.
    SendBufferedRPCs(player);
    SendToAllScripts(kOnPlayerConnected, newID);
}

// Client side of the handshake, the counterpart of AcceptClientInit. The session state is left
// alone until the header has passed the bounds check, so a refused message changes neither the
// player id nor the player list.
void NetworkManager::HandleServerInit()
{
    const NetKit::Packet& packet = *currentPacket;
    if (IsServer())
    {
        NetworkError(nullptr, "Unhandled message %d from %s", packet.data[0], packet.systemAddress.ToString().c_str());
        return;
    }
    LoadPacket(stream);
    uint8_t skip = 0;
    int32_t ignored = 0, serverID = 0, givenPlayerID = -1, batchSize = 0, count = 0;
    stream.ReadBytes(&skip, 1);
    ReadInt(stream, ignored);
    ReadInt(stream, serverID);
    ReadInt(stream, givenPlayerID);
    ReadInt(stream, batchSize);
    // A batch takes 32 bits, so a count of 3 needs at least 96 bits left in the packet; with 64
    // left the message is refused below.
    ReadInt(stream, count);
    // The count is bounded by what the packet holds before anything is taken.
    if (count < 0 || count > kMaxInitBatches || static_cast<size_t>(count) * 32 > stream.BitsLeft() || batchSize < 0)
    {
        NetworkError(nullptr, "Malformed initialization message from %s", packet.systemAddress.ToString().c_str());
        return;
    }
    playerID = givenPlayerID;
    // The allocator takes over the server's batch size and both player ids first; the batches fed
    // to it afterwards are numbered in those terms.
    viewIDAllocator.Clear(batchSize, static_cast<uint32_t>(minimumViewIDs), serverID, playerID);
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t batch = 0;
        if (ReadInt(stream, batch))
            viewIDAllocator.FeedAvailableBatch(static_cast<uint32_t>(batch));
    }
    // On a client the server is entered as a player too. SendScriptRPC takes players.front() for
    // the server when it decides whether a call needs relaying, so this entry has to come first.
    PlayerEntry server;
    server.playerID = serverID;
    server.initIndex = 0;
    server.address = packet.systemAddress;
    players.push_back(server);
    peerType = kClient;
    // Sets all 32 group bits, so sending starts out enabled for groups 0 to 31.
    sendingGroups = 0xFFFFFFFFu;
    // Behind a proxy the server's messages arrive from the proxy's address, so that address stands
    // in for the server from now on. The real one was needed for the init message, which has been
    // sent by this time.
    if (useProxy)
        serverAddress = proxyAddress;
    // Comes after the role, the player id and the server entry are set, so a script that reacts at
    // once finds a connected client.
    SendToAllScripts(kOnConnectedToServer);
    NetworkInfo(nullptr, "Set player ID to %d\n", playerID);
}

// ---------------------------------------------------------------------------------------
// State updates
// ---------------------------------------------------------------------------------------
void NetworkManager::HandleStateUpdate(const SystemAddress& sender)
{
    const NetKit::Packet& packet = *currentPacket;
    uint8_t id = 0;
    stream.ReadBytes(&id, 1);
    NetworkMessageInfo info;
    // A timed update has a prefix: the timestamp marker, eight bytes of time in milliseconds, then
    // the real message id. A time of 2500 becomes 2.5 seconds. Without the prefix info.timestamp
    // keeps its default.
    if (id == NetKit::kIdTimestamp)
    {
        uint64_t time = 0;
        Networking::ReadNetworkOrder(stream, time);
        info.timestamp = static_cast<double>(time) / 1000.0;
        stream.ReadBytes(&id, 1);
    }
    NetworkViewID viewID;
    NetworkViewID::Read(viewID, stream);
    info.sender = GetPlayerIDByAddress(sender);
    info.viewID = viewID;

    NetworkView* view = nullptr;
    // A view may be in either list, so both are searched; the first one with a matching id is
    // kept.
    for (std::vector<NetworkView*>* list : {&syncedViews, &unsyncedViews})
        for (NetworkView* v : *list)
            if (view == nullptr && v->GetViewID() == viewID)
                view = v;
    if (view == nullptr)
    {
        // A peer naming views that do not exist is told about once, not once per packet.
        if (ShouldReportUnknownView(sender))
        {
            ErrorString(FormatLogString("View ID %s not found during lookup. Strange behaviour may occur", viewID.ToString().c_str()).c_str());
            NetworkError(nullptr, "Received state update for view id' %s' but the NetworkView doesn't exist", viewID.ToString().c_str());
        }
        return;
    }
    // A disabled group is a normal setting and not a fault of the sender, so this is logged as
    // information and the update is dropped.
    if (!IsReceivingEnabled(sender, static_cast<int>(view->GetGroup())))
    {
        NetworkInfo(view, "Received state update for view '%s' and ignored it because the channel %d is disabled.\n",
                    viewID.ToString().c_str(), view->GetGroup());
        return;
    }
    if (IsClient())
    {
        // On a client, a non-zero owner address is taken to mean that the view is the client's
        // own. Its state is sent from here, so an incoming update must not overwrite it.
        if (view->GetOwnerAddress().binaryAddress != 0)
        {
            NetworkError(nullptr, "State update for an object this players owns has been received. Packet was ignored.");
            return;
        }
        // The packet's own address is compared, because that is the peer which delivered it: the
        // proxy if one is in use, otherwise the server.
        const SystemAddress expected = useProxy ? proxyAddress : serverAddress;
        if (packet.systemAddress != expected)
        {
            NetworkError(nullptr, "State update was received from someone else than the server. Packet was ignored. Sender was %s",
                         packet.systemAddress.ToString().c_str());
            return;
        }
    }
    else if (IsServer() && view->GetOwnerAddress() != sender)
    {
        // Only the owner of a view sends its state to the server.
        NetworkError(view, "State update for view '%s' from %s, which does not own it. Packet was ignored.", viewID.ToString().c_str(),
                     sender.ToString().c_str());
        return;
    }
    // The stream now stands right behind the view id, where the state begins. The message id goes
    // along because an ordinary and an initial update both come through here.
    view->Unpack(stream, info, id);
}

// ---------------------------------------------------------------------------------------
// Connecting, proxy and NAT
// ---------------------------------------------------------------------------------------
int NetworkManager::ConnectToServer(const char* host, uint16_t port, const char* password)
{
    // The result 0 means that a connect request went out, not that a connection exists;
    // HandlePacket continues when the acceptance arrives. Failures return -2 on the way to the
    // proxy and -3 for a direct connection.
    if (useNat)
        useNat = false;
    // This copy is needed: the pong case passes the characters of connectPassword itself, and that
    // member may be assigned further down. A null password becomes an empty one.
    const std::string pw = password != nullptr ? password : "";
    if (useProxy)
    {
        Networking::SystemAddress resolved{proxyAddress.binaryAddress, proxyAddress.port};
        if (!Networking::ResolveAddress(resolved, m_ProxyHost,
                                        "Cannot resolve proxy address, make sure you are connected to the internet before connecting to a server."))
            return -2;
        proxyAddress.binaryAddress = resolved.binaryAddress;
        // The proxy gets its own password here. The server's password is kept in connectPassword
        // and travels in the init message once the proxy has accepted.
        if (!peer->Connect(proxyAddress.ToString(false).c_str(), proxyAddress.port, proxyPassword.data(),
                             static_cast<int>(proxyPassword.size())))
        {
            ErrorString(FormatLogString("Failed to connect to proxy server at %s\n", proxyAddress.ToString().c_str()).c_str());
            return -2;
        }
        NetworkInfo(nullptr, "Sent connect request to proxy at %s\n", proxyAddress.ToString().c_str());
        // No connection to this address is opened from here; it is stored so that the proxy can be
        // told which server to reach.
        serverAddress.SetBinaryAddress(host);
        serverAddress.port = port;
        if (!pw.empty())
            connectPassword = pw;
    }
    else if (!peer->Connect(host, port, pw.data(), static_cast<int>(pw.size())))
    {
        ErrorString("Failed to connect. This is caused by an incorrect parameters, internal error or too many existing connections.");
        return -3;
    }
    NetworkInfo(nullptr, "Running as client. No player ID set yet.");
    return 0;
}

// Just stores the settings; nothing is connected until ConnectToServer runs. The useProxy
// parameter hides the member of the same name, hence the this-> below.
void NetworkManager::SetProxy(const std::string& host, uint16_t port, bool useProxy, const std::string& password)
{
    m_ProxyHost = host;
    proxyAddress.binaryAddress = 0;
    // A dotted address is known at once, so a server behind the proxy recognises it; a host
    // name waits for the first connect through the proxy.
    if (!proxyAddress.SetBinaryAddress(host.c_str()))
        proxyAddress.binaryAddress = 0;
    proxyAddress.port = port;
    this->useProxy = useProxy;
    proxyPassword = password;
}

void NetworkManager::ChangeFacilitator(const SystemAddress& address)
{
    // Has to be asked before the connection is closed, because the answer decides whether to
    // connect to the new address.
    const bool wasConnected = peer->IsConnected(facilitatorAddress);
    peer->CloseConnection(facilitatorAddress, true);
    // Kept so that HandlePacket can recognise the late disconnect message from the former
    // facilitator and ignore it on a server.
    oldFacilitatorAddress = facilitatorAddress;
    facilitatorAddress = address;
    if (wasConnected && !peer->Connect(address.ToString(false).c_str(), address.port, "", 0))
        ErrorString("Internal problem connecting to new facilitator address");
}

// Handles the proxy's answer to the request that a server sends once the proxy has accepted it.
// The message holds the id, the proxy's version and the port it opened for this server.
void NetworkManager::HandleProxyServerInit()
{
    LoadPacket(stream);
    uint8_t skip = 0;
    int32_t version = 0;
    uint16_t port = 0;
    stream.ReadBytes(&skip, 1);
    ReadInt(stream, version);
    Networking::ReadNetworkOrder(stream, port);
    NetworkLog(nullptr, "Proxy version %d", version);
    // Port 0 means that the proxy had none to give. Scripts get the same notification in both
    // cases and tell them apart by the value: -2 for a working relay, -1 for a failed one.
    if (port != 0)
    {
        relayPort = port;
        NetworkLog(nullptr, "Successfully initialized relay service from proxy server. Using port %u.", port);
        SendToAllScripts(kOnServerInitialized, -2);
    }
    else
    {
        NetworkLog(nullptr, "Failed to initialize relay service from proxy server. No available ports reported.");
        SendToAllScripts(kOnServerInitialized, -1);
    }
}

// Unwraps what a proxied client sent. The packet is one header byte, six bytes of client address
// and then the client's own message from byte 7 on, so at least 8 bytes are needed for an inner id
// to exist.
void NetworkManager::HandleProxyRelayedMessage()
{
    const NetKit::Packet& packet = *currentPacket;
    if (!IsServer())
    {
        NetworkError(nullptr, "Unhandled message %d from %s", packet.data[0], packet.systemAddress.ToString().c_str());
        return;
    }
    LoadPacket(stream);
    uint8_t skip = 0;
    SystemAddress client;
    stream.ReadBytes(&skip, 1);
    if (!ReadAddressField(stream, client) || packet.data.size() < 8)
    {
        NetworkError(nullptr, "Malformed relayed message from %s", packet.systemAddress.ToString().c_str());
        return;
    }
    proxyAddress = packet.systemAddress;
    uint8_t inner = packet.data[7];
    // A timed inner message has its marker at byte 7 and eight bytes of time after it, which puts
    // the real id at 7 + 1 + 8 = 16. If the packet is too short for that, inner stays the
    // timestamp marker and ends in the default case.
    if (inner == NetKit::kIdTimestamp && packet.data.size() > 16)
        inner = packet.data[16];
    switch (inner)
    {
    case NetKit::kIdRPC:
        // The seven-byte prefix is cut off and the client is given as the sender, so the called
        // method sees the player and not the proxy.
        if (const char* error = peer->DispatchRPC(packet.data.data() + 7, packet.data.size() - 7, client))
            NetworkError(nullptr, "Error receiving proxy RPC: %s", error);
        return;
    case NetKit::kIdDisconnectionNotification:
        NetworkInfo(nullptr, "A proxied client has disconnected from this server. Player ID %d, IP %s", GetPlayerIDByAddress(client),
                    client.ToString().c_str());
        RemovePlayer(client);
        return;
    case kStateUpdate:
    case kStateUpdateInitial:
        NetworkLog(nullptr, "State update from client %s, through proxy", client.ToString().c_str());
        // The stream is rebuilt to start at the inner message id, as HandleStateUpdate expects.
        stream = BitStream(packet.data.data() + 7, packet.data.size() - 7);
        HandleStateUpdate(client);
        return;
    case kServerInit:
    {
        int32_t version = 0;
        // Reading the address field left the stream at the inner id. That byte and the version are
        // consumed here, before AcceptClientInit continues with the same stream.
        stream.ReadBytes(&skip, 1);
        ReadInt(stream, version);
        NetworkLog(nullptr, "Proxy version %d", version);
        AcceptClientInit(client);
        return;
    }
    default:
        NetworkError(nullptr, "Unhandled relayed message %d from %s", inner, packet.systemAddress.ToString().c_str());
        return;
    }
}

// Handles the outcomes of a NAT punch-through. Both ends of an attempt receive results, and an
// initiator flag in the message tells them apart: the initiator goes on to connect or reports the
// failure to scripts, the other end just logs.
void NetworkManager::HandleNatResult(uint8_t id)
{
    const NetKit::Packet& packet = *currentPacket;
    LoadPacket(stream);
    uint8_t skip = 0;
    stream.ReadBytes(&skip, 1);
    if (id == 69 || id == 71)
    {
        NetKit::Guid target;
        // These two results name the target in the message body; the ones further down take the
        // guid from the packet itself.
        Networking::ReadNetworkOrder(stream, target.g);
        if (id == 69)
            ErrorString(FormatLogString("NAT target %s not connected to NAT facilitator %s\n", target.ToString().c_str(),
                                        facilitatorAddress.ToString().c_str()).c_str());
        else
            ErrorString(FormatLogString("Connection to target %s lost\n", target.ToString().c_str()).c_str());
        SendToAllScripts(kOnFailedToConnect, id);
        return;
    }
    const std::string guid = packet.guid.ToString();
    if (id == 73)
    {
        bool initiator = false;
        // Only the side that started the attempt tells its scripts about the failure. If the bit
        // cannot be read, this counts as the receiving side.
        if (stream.ReadBit(initiator) && initiator)
        {
            ErrorString(FormatLogString("Initiating NAT punchthrough attempt to target %s failed\n", guid.c_str()).c_str());
            SendToAllScripts(kOnFailedToConnect, 73);
        }
        else
            ErrorString(FormatLogString("Receiving NAT punchthrough attempt from target %s failed\n", guid.c_str()).c_str());
        return;
    }
    // Here the flag is a whole byte, unlike the single bit in the failure message above.
    uint8_t initiator = 0;
    stream.ReadBytes(&initiator, 1);
    if (initiator != 0)
    {
        NetworkInfo(nullptr, "Successfully performed NAT punchthrough to %s\n", packet.systemAddress.ToString().c_str());
        // The address the packet came from is the one that got through, so it is used for the
        // connection and becomes the server's address. Once the connection is accepted,
        // HandlePacket sends the init message.
        serverAddress = packet.systemAddress;
        if (!peer->Connect(serverAddress.ToString(false).c_str(), serverAddress.port, connectPassword.data(),
                             static_cast<int>(connectPassword.size())))
            ErrorString("Failed to connect. This is caused by an incorrect parameters, internal error or too many existing connections.");
    }
    else
        NetworkInfo(nullptr, "Successfully accepted NAT punchthrough connection from %s\n", packet.systemAddress.ToString().c_str());
}

// ---------------------------------------------------------------------------------------
// Connection tester
// ---------------------------------------------------------------------------------------
int NetworkManager::TestConnection(int mode)
{
    // A finished test is replaced by a new one when asked again; a running one keeps going.
    if (mode > 0 && (!tester || tester->GetMode() == 0))
    {
        // Destroys the finished test before the new one is built. With the assignment alone, the
        // new tester would be constructed while the old one still existed.
        tester.reset();
        tester = std::make_unique<ConnectionTester>(*this, testerAddress, mode);
        testResult = tester->GetStatus();
    }
    // A mode of 0 or less starts nothing, so it can be used to poll the latest result.
    return testResult;
}

// Message 130 from a client.
void NetworkManager::HandleRemoveRPCsRequest(const SystemAddress& sender)
{
    // The fields are read in the order in which the client branch of RemoveRPCs writes them: id,
    // player, view id and group mask.
    LoadPacket(stream);
    uint8_t skip = 0;
    int32_t player = -1;
    NetworkViewID viewID;
    uint32_t mask = 0;
    // The chain stops at the first read that fails, so whole is true only if all four fields
    // arrived.
    const bool whole = stream.ReadBytes(&skip, 1) && ReadInt(stream, player) && NetworkViewID::Read(viewID, stream) &&
                       Networking::ReadNetworkOrder(stream, mask);
    if (!IsServer())
        return;
    if (!whole)
    {
        // A cut request would remove by whatever half-read values it left: nothing is removed.
        if (ShouldReportMalformedRemoval(sender))
            NetworkError(nullptr, "Received a malformed RPC removal request from %s; it was ignored", sender.ToString().c_str());
        return;
    }
    // A client removes only its own buffered calls, whatever player it names.
    const int32_t requester = GetPlayerIDByAddress(sender);
    // Besides marking an unregistered sender, -1 means every player to RemoveRPCs. Letting it
    // through would clear the calls of all players.
    if (requester == -1)
        return;
    if (player != requester)
        NetworkInfo(nullptr, "Player %d asked to remove the buffered RPCs of player %d; only its own are removed", requester, player);
    // This runs on the server, so the call works on the buffer directly and sends no further
    // request.
    RemoveRPCs(requester, viewID, mask);
}
