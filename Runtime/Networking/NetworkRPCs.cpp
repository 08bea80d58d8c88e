// [SECTION] RPCs through the manager: relaying, the buffer late joiners receive, its removal, the
// four built-in calls (instantiation, destruction, view-id batch request and delivery) and the
// sending side of script RPCs.
#include <algorithm>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Networking/NetworkManager.h"
#include "Runtime/Networking/NetworkScriptRPC.h"
#include "Runtime/Networking/NetworkView.h"
#include "Runtime/Networking/StatePacker.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/EngineServices/Objects/CloneObject.h"

using Networking::BitStream;
using Networking::NetworkViewID;
using Networking::StatePacker;
using NetKit::SystemAddress;

namespace
{
// Upper limit for the view ids named by one instantiation message; InstantiateFromMessage checks
// it before it allocates room for them.
constexpr uint32_t kMaxInstantiateViewIDs = 4096;
// Marks that the prefab itself is cloned. Any other value of the byte is an index into the
// prefab's components.
constexpr uint8_t kWholePrefab = 255;

uint32_t PayloadBits(const BitStream& s) { return static_cast<uint32_t>(s.BitsWritten()); }

// The network views of a hierarchy, components of an object before its children.
void CollectViews(GameObject& go, std::vector<NetworkView*>& out)
{
    // Sender and receiver both walk the hierarchy in this order, and ids are matched to views by
    // position alone. Changing the order on one side would give views the wrong ids. The class id
    // has to match exactly, so a class derived from NetworkView is not collected.
    for (int i = 0; i < go.GetComponentCount(); ++i)
    {
        Component& c = go.GetComponentAtIndex(i);
        if (c.GetDynamicClassID() == NetworkView::kClassID)
            out.push_back(static_cast<NetworkView*>(&c));
    }
    // An object without a transform has no children to visit, and a child transform without a game
    // object is skipped.
    if (Transform* t = go.GetTransformPtr())
        for (int i = 0; i < t->GetChildrenCount(); ++i)
            if (GameObject* child = t->GetChild(i).GetGameObjectPtr())
                CollectViews(*child, out);
}
} // namespace

// Passes this manager along with the handler, so the peer has the object that the handler belongs
// to.
void NetworkManager::RegisterRPC(const char* name, NetKit::RPCHandler handler) { peer->RegisterRPC(name, handler, this); }

// The one place that chooses between the direct way and the proxy for a call to a player. Both
// ways are reliable and ordered on channel 0. A relayed player is reached by sending to the proxy
// with the player's address attached.
bool NetworkManager::SendCall(const std::string& name, const BitStream& payload, const PlayerEntry& player, bool withTimestamp,
                              uint64_t timestamp, NetKit::Priority priority)
{
    if (player.relayed)
        return peer->RPCThroughProxy(name.c_str(), payload.Data().data(), PayloadBits(payload), priority, NetKit::kReliableOrdered, 0,
                                       proxyAddress, kProxyRelayHeader, player.address, withTimestamp, timestamp);
    return peer->RPC(name.c_str(), payload.Data().data(), PayloadBits(payload), priority, NetKit::kReliableOrdered, 0, player.address,
                       withTimestamp, timestamp);
}

// Delivers a relayed call to one player. The timestamp is the moment of relaying, not that of the
// original call.
void NetworkManager::SendRPCToPlayer(const std::string& name, const BitStream& payload, int32_t target)
{
    PlayerEntry* player = FindPlayerByID(target);
    if (player == nullptr)
    {
        NetworkError(nullptr, "Couldn't relay RPC call '%s' because the player %d is not connected", name.c_str(), target);
        return;
    }
    if (player->relayed)
        NetworkLog(nullptr, "Server sending proxied relay specific target RPC '%s' to %s", name.c_str(), player->address.ToString().c_str());
    if (!SendCall(name, payload, *player, true, GetTimestamp()))
        NetworkError(nullptr, "Couldn't relay RPC call '%s'", name.c_str());
}

// Sends a call to each connected player that is not excluded and has the group enabled. One failed
// send is reported and the loop goes on. The server itself is not reached this way, so callers run
// the call locally where that is wanted.
void NetworkManager::BroadcastRPC(const std::string& name, const BitStream& payload, NetKit::Priority priority, const SystemAddress& exclude,
                                  bool withTimestamp, uint64_t timestamp, uint32_t group)
{
    // The loop runs over a copy, so a change to players while sending cannot invalidate the
    // iteration.
    const std::vector<PlayerEntry> targets = players;
    for (const PlayerEntry& p : targets)
    {
        if (p.address == exclude || !IsSendingEnabled(p.address, static_cast<int>(group)) || p.isDisconnected)
            continue;
        if (!SendCall(name, payload, p, withTimestamp, timestamp, priority))
        {
            if (p.relayed)
                NetworkError(nullptr, "Couldn't send RPC function '%s' through proxy\n", name.c_str());
            else
                NetworkError(nullptr, "Couldn't send RPC function '%s'\n", name.c_str());
        }
    }
}

// Passes on a call that a client sent to the server. The low two bits of mode choose the receivers
// and bit 4 asks for buffering, so mode 6 (4 + 2) does both. Values 0 and 3 in the low bits are
// not broadcast here. On a client the method just logs.
void NetworkManager::RelayAndBufferRPC(const std::string& name, int mode, const NetworkViewID& viewID, uint32_t group, bool withTimestamp,
                                       uint64_t timestamp, const SystemAddress& sender, const BitStream& payload)
{
    NetworkLog(nullptr, "Relay RPC - name: %s - mode %d - sender %s", name.c_str(), mode & 3, sender.ToString().c_str());
    if (!IsServer())
        return;
    // The sender is left out for both values. For mode 2 it has already run the call itself in
    // SendScriptRPC and would otherwise run it twice.
    if ((mode & 3) == 1 || (mode & 3) == 2)
        BroadcastRPC(name, payload, NetKit::kHighPriority, sender, withTimestamp, timestamp, group);
    // The buffer records the id of the calling player, which is what RemoveRPCs later compares
    // against.
    if (mode & 4)
        AddRPCToBuffer(name, GetPlayerIDByAddress(sender), viewID, group, payload);
}

// Appends at the end, so late joiners get the calls in the order they were buffered. The same call
// may be stored more than once.
void NetworkManager::AddRPCToBuffer(const std::string& name, int32_t senderID, const NetworkViewID& viewID, uint32_t group,
                                    const BitStream& payload)
{
    BufferedRPC record;
    record.name = name;
    record.viewID = viewID;
    record.senderID = senderID;
    record.group = group;
    record.payload = payload.Data();
    // The exact bit count is kept next to the bytes because a payload need not end on a byte
    // boundary; SendBufferedRPCs needs it to rebuild the stream.
    record.bits = PayloadBits(payload);
    rpcBuffer.push_back(std::move(record));
    NetworkInfo(nullptr, "Added RPC '%s' to buffer.", name.c_str());
}

// Replays the buffer to one player, oldest call first. An instantiation therefore comes before
// later calls that use its views. The calls carry the current time, since records hold no
// timestamp.
void NetworkManager::SendBufferedRPCs(const PlayerEntry& player)
{
    const uint64_t now = GetTimestamp();
    for (const BufferedRPC& record : rpcBuffer)
    {
        const BitStream payload = BitStream::FromBits(record.payload.data(), record.bits);
        if (!SendCall(record.name, payload, player, true, now))
            ErrorString(player.relayed ? "Couldn't send buffered RPCs to proxied client" : "Couldn't send buffered RPCs to client");
    }
}

// On a client this sends a request, and HandleRemoveRPCsRequest on the server applies it to the
// requester's own calls. Elsewhere it filters the local buffer. An unassigned view id matches
// every view, and a player id of -1 matches every player.
void NetworkManager::RemoveRPCs(int32_t playerID, const NetworkViewID& viewID, uint32_t groupMask)
{
    if (IsClient())
    {
        stream.Reset();
        const uint8_t id = kRequestRPCRemoval;
        stream.WriteBytes(&id, 1);
        // The order and width of these fields must agree with what HandleRemoveRPCsRequest reads.
        Networking::WriteNetworkOrder(stream, static_cast<uint32_t>(playerID));
        NetworkViewID::Write(viewID, stream);
        Networking::WriteNetworkOrder(stream, groupMask);
        if (SendStream(stream, serverAddress))
            NetworkInfo(nullptr, "Sent remove RPCs player command to server");
        else
            NetworkError(nullptr, "Failed to send remove RPCs command to network");
        return;
    }
    int removed = 0;
    // The index moves on only when a record is kept; after an erase the next record has slid into
    // the same position.
    for (size_t i = 0; i < rpcBuffer.size();)
    {
        const BufferedRPC& r = rpcBuffer[i];
        // Each bit of the mask selects one group: a mask of 8 matches group 3. The & 31 keeps the
        // shift below 32, so group 33 is tested as group 1. Buffered instantiations are stored
        // with an unassigned view id, so naming a particular view does not remove them.
        const bool match = ((groupMask >> (r.group & 31)) & 1) != 0 && (viewID.IsUnassigned() || viewID == r.viewID) &&
                           (playerID == -1 || playerID == r.senderID);
        if (!match)
        {
            ++i;
            continue;
        }
        // Logged before the erase, because r refers to the element that is about to go.
        NetworkInfo(nullptr, "RPC %s with %s, player ID %d and group %d, removed from RPC buffer.", r.name.c_str(), r.viewID.ToString().c_str(),
                    r.senderID, r.group);
        rpcBuffer.erase(rpcBuffer.begin() + static_cast<std::ptrdiff_t>(i));
        ++removed;
    }
    NetworkInfo(nullptr, "%d RPC function were removed with RemoveRPC", removed);
}

// ---------------------------------------------------------------------------------------
// View-id batches
// ---------------------------------------------------------------------------------------
bool NetworkManager::RequestViewIDBatch()
{
    if (!IsClient())
        return false;
    // Counts requests that are still under way; ReceiveViewIDBatch takes one off when a batch
    // arrives.
    ++viewIDAllocator.outstandingBatchRequests;
    return peer->RPC("__RPCRequestViewIDBatch", nullptr, 0, NetKit::kHighPriority, NetKit::kReliableOrdered, 0, serverAddress, false, 0);
}

void NetworkManager::ReceiveViewIDBatchRequest(NetKit::RPCParameters* call)
{
    if (!IsServer())
        return;
    // The batch is allocated for the id of the registered player, which is found by address. A
    // sender that has not completed the init handshake gets none.
    PlayerEntry* player = FindPlayerByAddress(call->sender);
    if (player == nullptr)
    {
        NetworkError(nullptr, "Failed to send RPC batch to because he is not in the player list!");
        return;
    }
    const uint32_t batch = viewIDAllocator.AllocateBatch(player->playerID);
    BitStream payload;
    Networking::WriteNetworkOrder(payload, batch);
    if (peer->RPC("__RPCReceiveViewIDBatch", payload.Data().data(), PayloadBits(payload), NetKit::kHighPriority, NetKit::kReliableOrdered, 0,
                    call->sender, false, 0))
        NetworkLog(nullptr, "Sent batch %d of size %d to %d\n", batch, viewIDAllocator.BatchSize(), player->playerID);
    else
        NetworkError(nullptr, "Failed to send RPC batch to client!");
}

void NetworkManager::ReceiveViewIDBatch(NetKit::RPCParameters* call)
{
    BitStream payload = BitStream::FromBits(call->input, call->numberOfBitsOfData);
    uint32_t batch = 0;
    // The batch is read before the sender is checked, but it reaches the allocator only when both
    // tests pass. A refused message also leaves the count of outstanding requests as it was.
    if (!Networking::ReadNetworkOrder(payload, batch) || call->sender != serverAddress)
    {
        NetworkError(nullptr, "Failed receiving RPC batch index");
        return;
    }
    viewIDAllocator.FeedAvailableBatch(batch);
    --viewIDAllocator.outstandingBatchRequests;
}

// ---------------------------------------------------------------------------------------
// Destruction
// ---------------------------------------------------------------------------------------
bool NetworkManager::NetworkDestroy(const NetworkViewID& viewID)
{
    NetworkView* view = FindViewByID(viewID);
    if (view == nullptr || (!IsServer() && !IsViewIDMine(viewID)))
        return false;
    // The group is read and the message sent before the object is destroyed, because the view goes
    // away with it.
    const uint32_t group = view->GetGroup();
    BitStream payload;
    NetworkViewID::Write(viewID, payload);
    if (IsServer())
        BroadcastRPC("__RPCNetworkDestroy", payload, NetKit::kHighPriority, SystemAddress::Unassigned(), false, 0, group);
    else if (IsClient())
        peer->RPC("__RPCNetworkDestroy", payload.Data().data(), PayloadBits(payload), NetKit::kHighPriority, NetKit::kReliableOrdered, 0,
                    serverAddress, false, 0);
    if (GameObject* go = view->GetGameObjectPtr())
        DestroyObjectImmediate(go);
    return true;
}

void NetworkManager::ReceiveNetworkDestroy(NetKit::RPCParameters* call)
{
    BitStream payload = BitStream::FromBits(call->input, call->numberOfBitsOfData);
    NetworkViewID viewID;
    NetworkViewID::Read(viewID, payload);
    NetworkLog(nullptr, "Network destroying view ID '%s'", viewID.ToString().c_str());
    // A client takes destruction from the server only; the server only from the view's owner.
    if ((IsClient() && call->sender != serverAddress) ||
        (IsServer() && GetViewIDOwner(viewID) != GetPlayerIDByAddress(call->sender)))
    {
        NetworkError(nullptr, "Network.Destroy of view '%s' from %s, which does not own it, was refused.", viewID.ToString().c_str(),
                     call->sender.ToString().c_str());
        return;
    }
    // If the view cannot be found, the group stays 0. A server still passes the message on, so
    // clients that have the object can remove it.
    uint32_t group = 0;
    if (NetworkView* view = FindViewByID(viewID))
    {
        group = view->GetGroup();
        if (GameObject* go = view->GetGameObjectPtr())
            DestroyObjectImmediate(go);
    }
    else
        NetworkError(nullptr, "Couldn't perform remote Network.Destroy because the network view '%s' could not be located.", viewID.ToString().c_str());
    if (IsServer())
    {
        payload.ResetReadPointer();
        // The sender is excluded because it destroyed its own copy in NetworkDestroy before the
        // message arrived here.
        BroadcastRPC("__RPCNetworkDestroy", payload, NetKit::kHighPriority, call->sender, false, 0, group);
    }
}

// ---------------------------------------------------------------------------------------
// Instantiation
// ---------------------------------------------------------------------------------------
GameObject* NetworkManager::NetworkInstantiate(GameObject& prefab, const Vector3f& position, const Quaternionf& rotation, int32_t group)
{
    const NetworkAssetGUID* guid = nullptr;
    // The message names the prefab by its asset guid, so the table is searched backwards, from
    // prefab to key. A prefab that is not listed cannot be named to other peers and is refused.
    for (const auto& entry : assetToPrefab)
        if (entry.second.GetInstanceID() == prefab.GetInstanceID())
            guid = &entry.first;
    if (guid == nullptr || (!IsServer() && !IsClient()))
    {
        NetworkError(&prefab, "Network.Instantiate needs a prefab listed in the network manager and a running session");
        return nullptr;
    }
    std::vector<NetworkView*> views;
    CollectViews(prefab, views);
    BitStream payload;
    StatePacker packer(payload, false);
    // The packer's methods take references, because the same calls read when the packer is in
    // reading mode. Constant inputs therefore need local copies.
    int32_t g = group;
    // The fields from here on are group, guid words, component byte, position, rotation, count and
    // view ids. InstantiateFromMessage reads them in this order, and ReceiveNetworkInstantiate
    // relies on the group being first.
    packer.SerializeInt(g);
    for (uint32_t word : guid->data)
    {
        int32_t w = static_cast<int32_t>(word);
        packer.SerializeInt(w);
    }
    uint8_t component = kWholePrefab;
    packer.SerializeByte(component);
    Vector3f p = position;
    Quaternionf r = rotation;
    packer.SerializeVector3(p, 0);
    packer.SerializeQuaternion(r, 0);
    int32_t count = static_cast<int32_t>(views.size());
    packer.SerializeInt(count);
    for (size_t i = 0; i < views.size(); ++i)
    {
        // One id is taken for each view of the prefab, in CollectViews order. If the allocator
        // runs dry, nothing has been created or sent yet.
        NetworkViewID id = AllocateViewID();
        if (id.IsUnassigned())
        {
            NetworkError(&prefab, "Network.Instantiate has no view ids left; request a new batch first");
            return nullptr;
        }
        packer.SerializeViewID(id);
    }
    const uint64_t now = GetTimestamp();
    // The local run reads from a stream of its own, so payload stays as written for sending and
    // buffering.
    BitStream local = BitStream::FromBits(payload.Data().data(), payload.BitsWritten());
    GameObject* made = InstantiateFromMessage(local, GetInternalAddress(), now, false);
    if (IsServer())
    {
        BroadcastRPC("__RPCNetworkInstantiate", payload, NetKit::kHighPriority, SystemAddress::Unassigned(), true, now, static_cast<uint32_t>(group));
        // Buffered under the server's own player id, so players who join later create the object
        // as well. When a client instantiates, the server does the buffering in
        // ReceiveNetworkInstantiate.
        AddRPCToBuffer("__RPCNetworkInstantiate", playerID, NetworkViewID(), static_cast<uint32_t>(group), payload);
    }
    else
        peer->RPC("__RPCNetworkInstantiate", payload.Data().data(), PayloadBits(payload), NetKit::kHighPriority, NetKit::kReliableOrdered, 0,
                    serverAddress, true, now);
    return made;
}

void NetworkManager::ReceiveNetworkInstantiate(NetKit::RPCParameters* call)
{
    BitStream payload = BitStream::FromBits(call->input, call->numberOfBitsOfData);
    uint32_t groupBits = 0;
    // Looks at the group alone first, so that a disabled group is turned away before anything is
    // created. The stream is rewound further down, because InstantiateFromMessage reads the
    // message from its beginning.
    Networking::ReadNetworkOrder(payload, groupBits);
    const int32_t group = static_cast<int32_t>(groupBits);
    if (group < 0 || group > 31 || !IsReceivingEnabled(call->sender, group))
    {
        NetworkInfo(nullptr, "Network.Instantiate was ignored since the group of the network view is disabled.");
        return;
    }
    if (IsClient() && call->sender != serverAddress)
        return;
    payload.ResetReadPointer();
    // A remote timestamp of 0 means that the call came without one, and it is then relayed without
    // one.
    const bool withTimestamp = call->remoteTimestamp != 0;
    // Ownership is checked on the server only. A client accepts the message from the server, where
    // the views may belong to some other player.
    InstantiateFromMessage(payload, call->sender, call->remoteTimestamp, IsServer());
    // The return value cannot decide this: it is also null when this side lacks the prefab, and
    // other clients may still have it. The member separates a refused message from a failed local
    // creation.
    if (m_InstantiateRefused)
        return; // malformed, or views the sender does not own: nothing to pass on
    payload.ResetReadPointer();
    // Mode 6 is 4 + 2: buffer the call and broadcast it to everyone but the sender. On a client
    // this call just logs.
    RelayAndBufferRPC(call->functionName, 6, NetworkViewID(), static_cast<uint32_t>(group), withTimestamp, call->remoteTimestamp, call->sender,
                      payload);
}

GameObject* NetworkManager::InstantiateFromMessage(BitStream& payload, const SystemAddress& sender, uint64_t timestamp, bool checkOwnership)
{
    // Set first, so that each early return during parsing counts as a refusal. It is cleared once
    // the message has proved well formed and, where asked, its ids have been shown to belong to
    // the sender.
    m_InstantiateRefused = true;
    StatePacker packer(payload, true);
    int32_t group = 0;
    NetworkAssetGUID guid;
    uint8_t component = kWholePrefab;
    Vector3f position;
    Quaternionf rotation;
    int32_t count = 0;
    packer.SerializeInt(group);
    for (uint32_t& word : guid.data)
    {
        int32_t w = 0;
        packer.SerializeInt(w);
        word = static_cast<uint32_t>(w);
    }
    packer.SerializeByte(component);
    packer.SerializeVector3(position, 0);
    packer.SerializeQuaternion(rotation, 0);
    // The count comes from the message, so it is tested before it sizes the vector. A count of 100
    // needs at least 100 * 16 = 1600 bits left, and more than 4096 ids are refused in any case.
    packer.SerializeInt(count);
    // Each id takes at least 16 bits: a count the payload cannot hold is refused before use.
    if (!packer.Ok() || count < 0 || static_cast<uint32_t>(count) > kMaxInstantiateViewIDs ||
        static_cast<size_t>(count) * 16 > payload.BitsLeft())
    {
        NetworkError(nullptr, "Network.Instantiate message from %s is malformed", sender.ToString().c_str());
        return nullptr;
    }
    std::vector<NetworkViewID> ids(static_cast<size_t>(count));
    for (NetworkViewID& id : ids)
        packer.SerializeViewID(id);
    // Ids can take more than the minimum of 16 bits, so the data may still run out while they are
    // read. That is why the packer is asked a second time.
    if (!packer.Ok())
    {
        NetworkError(nullptr, "Network.Instantiate message from %s is malformed", sender.ToString().c_str());
        return nullptr;
    }
    if (checkOwnership)
    {
        // The views of an instantiation belong to the player who sent it.
        const int32_t senderID = GetPlayerIDByAddress(sender);
        // Every id is checked before anything is cloned, so one foreign id refuses the whole
        // message and leaves no half-built object behind.
        for (const NetworkViewID& id : ids)
            if (id.m_Type != NetworkViewID::kAllocated || GetViewIDOwner(id) != senderID)
            {
                NetworkError(nullptr, "Network.Instantiate from %s names view ID '%s', which it does not own. Refused.",
                             sender.ToString().c_str(), id.ToString().c_str());
                return nullptr;
            }
    }

    // Failures after this line concern this side only, such as a missing prefab. A server still
    // relays and buffers the message.
    m_InstantiateRefused = false;
    auto it = assetToPrefab.find(guid);
    if (it == assetToPrefab.end())
    {
        NetworkError(nullptr, "Network.Instantiate on the receiving client failed because the asset couldn't be found in the project");
        return nullptr;
    }
    GameObject* prefab = it->second.Get();
    if (prefab == nullptr)
    {
        NetworkError(nullptr, "Network.Instantiate sent component but found asset is not a prefab.");
        return nullptr;
    }
    Object* source = prefab;
    if (component != kWholePrefab)
    {
        // The index comes from the message and must lie below the component count: with 3
        // components, 0 to 2 are accepted.
        if (component >= prefab->GetComponentCount())
        {
            NetworkError(nullptr, "Network.Instantiate component index is out of bounds.");
            return nullptr;
        }
        source = &prefab->GetComponentAtIndex(component);
    }
    Object* clone = InstantiateObject(*source, position, rotation);
    if (clone == nullptr)
        return nullptr;
    // Cloning a component yields the new component, so the object it sits on is fetched. The views
    // and the callbacks are then handled from that object down.
    GameObject* root = clone->IsDerivedFrom(GameObject::kClassID) ? static_cast<GameObject*>(clone)
                                                                   : static_cast<Component*>(clone)->GetGameObjectPtr();
    if (root == nullptr)
        return nullptr;
    // Ids are assigned before the scripts are called, so OnNetworkInstantiate finds views that are
    // ready to use. A wrong number of ids is reported, but the object is kept.
    if (AssignInstantiatedViewIDs(*root, ids) != 0)
        NetworkError(nullptr, "Network.Instantiate received non-matching number of view id's as contained in prefab");

    NetworkMessageInfo info;
    // Timestamps travel in milliseconds and scripts get seconds: 2500 becomes 2.5.
    info.timestamp = static_cast<double>(timestamp) / 1000.0;
    // The internal address marks a call made on this machine by NetworkInstantiate, so this peer's
    // own player id is used in place of a lookup.
    info.sender = sender == GetInternalAddress() ? playerID : GetPlayerIDByAddress(sender);
    SendOnNetworkInstantiate(*root, info);
    return root;
}

// Gives the ids to the views in hierarchy order. The result is 0 for an exact match, -1 if the ids
// run out and otherwise the number left over: 2 views with 3 ids give 1. When ids run out, the
// views already handled keep theirs.
int64_t NetworkManager::AssignInstantiatedViewIDs(GameObject& root, const std::vector<NetworkViewID>& ids)
{
    std::vector<NetworkView*> views;
    CollectViews(root, views);
    size_t next = 0;
    for (NetworkView* view : views)
    {
        if (next >= ids.size())
            return -1;
        // The clone woke before it knew its manager: it joins this one's lists now.
        view->SetManager(this);
        AddToAllViews(*view);
        if (view->IsAddedToManager())
            view->AddToManager();
        view->SetViewID(ids[next++]);
    }
    return static_cast<int64_t>(ids.size() - next);
}

// Calls the scripts of an object first and then those of its children. A component whose script
// instance is missing is reported and skipped, and the remaining ones are still called.
void NetworkManager::SendOnNetworkInstantiate(GameObject& go, const NetworkMessageInfo& info)
{
    for (int i = 0; i < go.GetComponentCount(); ++i)
    {
        Component& c = go.GetComponentAtIndex(i);
        if (!c.IsDerivedFrom(CodeBehaviour::kClassID))
            continue;
        CodeBehaviour& behaviour = static_cast<CodeBehaviour&>(c);
        if (behaviour.GetInstance() == nullptr)
        {
            NetworkError(&go, "Network instantiated object, %s, has a missing script component attached", go.GetName());
            continue;
        }
        InvokeNetworkMessageMethod(behaviour, "OnNetworkInstantiate", info);
    }
    if (Transform* t = go.GetTransformPtr())
        for (int i = 0; i < t->GetChildrenCount(); ++i)
            if (GameObject* child = t->GetChild(i).GetGameObjectPtr())
                SendOnNetworkInstantiate(*child, info);
}

// ---------------------------------------------------------------------------------------
// Script RPCs, the sending side
// ---------------------------------------------------------------------------------------
bool NetworkManager::SendScriptRPC(NetworkView& view, const std::string& name, int mode, const BitStream& arguments, int32_t target)
{
    if (!IsServer() && !IsClient())
        return false;
    const NetworkViewID viewID = view.GetViewID();
    const int who = mode & 3;
    // On the server a call for one player goes straight to it; a client asks the server to relay.
    const bool relay = who == 3 && IsClient() && !players.empty() && target != players.front().playerID;
    if (who == 3 && IsClient() && target == playerID)
    {
        // A call for this very player runs here only.
        BitStream args = BitStream::FromBits(arguments.Data().data(), arguments.BitsWritten());
        if (view.GetGameObjectPtr() != nullptr)
            InvokeRPCOnGameObject(*view.GetGameObjectPtr(), name, args, playerID, viewID, GetTimestamp(), view);
        return true;
    }
    // The header is the view id, three mode bits and, for a call to one player, a relay bit that
    // is followed by the target id if it is set. The script's arguments come after it.
    BitStream payload;
    NetworkViewID::Write(viewID, payload);
    // The three mode bits are moved to the top of the byte, because WriteBits is asked for just
    // three bits and takes them from there. Mode 6 becomes 6 << 5 = 192, binary 11000000.
    const uint8_t modeBits = static_cast<uint8_t>((mode & 7) << 5);
    payload.WriteBits(&modeBits, 3);
    if (who == 3)
    {
        payload.WriteBit(relay);
        if (relay)
            Networking::WriteNetworkOrder(payload, static_cast<uint32_t>(target));
    }
    // Remembers where the arguments begin, so that a local run can skip the header.
    const size_t argumentOffset = payload.BitsWritten();
    payload.WriteBits(arguments.Data().data(), arguments.BitsWritten());
    const uint64_t now = GetTimestamp();

    bool runHere = false;
    bool sent = true;
    if (IsClient())
    {
        sent = peer->RPC(name.c_str(), payload.Data().data(), PayloadBits(payload), NetKit::kHighPriority, NetKit::kReliableOrdered, 0,
                           serverAddress, true, now);
        // The server leaves the sender out when it relays a mode 2 call, so the caller has to run
        // it here itself.
        runHere = who == 2;
    }
    else
    {
        if (who == 1 || who == 2)
            BroadcastRPC(name, payload, NetKit::kHighPriority, SystemAddress::Unassigned(), true, now, view.GetGroup());
        // Buffering is independent of the receivers: the call is stored for late joiners whatever
        // the low two bits say.
        if (mode & 4)
            AddRPCToBuffer(name, playerID, viewID, view.GetGroup(), payload);
        if (who == 3 && target != playerID)
        {
            PlayerEntry* player = FindPlayerByID(target);
            // A target that is not connected makes the result false; nothing is kept for a later
            // attempt.
            sent = player != nullptr && SendCall(name, payload, *player, true, now);
        }
        // A broadcast does not reach the server itself, so calls for the server, for everyone or
        // for the server's own player id run here.
        runHere = who == 0 || who == 2 || (who == 3 && target == playerID);
    }
    if (runHere && view.GetGameObjectPtr() != nullptr)
    {
        // The local method expects only its arguments, so reading starts behind the header. The
        // call has been sent by now, so moving the read position affects no receiver.
        payload.SetReadOffset(argumentOffset);
        InvokeRPCOnGameObject(*view.GetGameObjectPtr(), name, payload, playerID, viewID, now, view);
    }
    return sent;
}
