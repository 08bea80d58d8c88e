/*
 * Keeps one observed component in step across the network by packing its state, sending it to the
 * chosen players and applying what arrives. SendState sorts players into those owed a full state
 * and those due an update; Pack writes the header and lets Serialize add the state, and Unpack
 * runs the same Serialize in the reading direction. In delta mode each end holds a baseline,
 * m_LastSentState or m_LastReceivedState, and the two must advance message by message. Scope and
 * initial-state flags are tables indexed by a player's init index, grown on demand.
 */
#include "Runtime/Networking/NetworkView.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Networking/BitStream.h"
#include "Runtime/Networking/NetworkManager.h"
#include "Runtime/Networking/StatePacker.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingRuntimeCalls.h"

using Networking::BitStream;
using Networking::NetworkViewID;
using Networking::StatePacker;
using NetKit::SystemAddress;

ZAVEL_IMPLEMENT_CLASS(NetworkView)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(NetworkView)

namespace
{
constexpr int kPostLoadAfterLoad = 0; // the activation mode of objects read from a file
constexpr int kLegacyAnimationClassID = 111;

// The managed stream's native pointer is its first field, behind the 16-byte object header.
void SetStreamPointer(ScriptingObjectPtr stream, StatePacker* packer)
{
    *reinterpret_cast<StatePacker**>(reinterpret_cast<char*>(stream) + 16) = packer;
}
} // namespace

NetworkView::NetworkView(MemLabelId label) : Behaviour(label) {}
NetworkView::~NetworkView() = default;

void NetworkView::InitializeClass() {}
void NetworkView::CleanupClass() {}

// The result is null when no manager was set and the slot is empty. Pack, SendTo, SetupSceneViewID
// and Unpack need a manager; SendState and PostLoadActivate make sure of one before calling the
// first three.
NetworkManager* NetworkView::GetManager() const { return m_Manager != nullptr ? m_Manager : GetNetworkManagerPtr(); }

void NetworkView::CleanupBeforeDelete()
{
    // The manager that lists the view comes first, since GetManager may by now give another one or
    // none, and the view would stay in the old lists.
    if (NetworkManager* manager = m_Joined != nullptr ? m_Joined : GetManager())
        manager->RemoveFromViewLists(*this);
    Behaviour::CleanupBeforeDelete();
}

void NetworkView::SetDefaultValues()
{
    Behaviour::SetDefaultValues();
    // An observed component that is already set is kept. The transform is the fallback, and it can
    // be found only once the view is attached to a game object.
    if (m_Observed.Get() == nullptr && GetGameObjectPtr() != nullptr)
        m_Observed = PPtr<Component>(GetGameObjectPtr()->GetTransformPtr());
}

void NetworkView::PostLoadActivate(int mode)
{
    Behaviour::PostLoadActivate(mode);
    NetworkManager* manager = GetManager();
    if (manager == nullptr)
        return;
    manager->AddToAllViews(*this);
    // An inactive object gets no new id here and keeps the stored one.
    if (GetGameObjectPtr() != nullptr && GetGameObjectPtr()->IsActiveInHierarchy())
        SetupSceneViewID();
    // The level prefix is not stored with the view, so a loaded scene id takes the manager's
    // current one. This has to follow SetupSceneViewID, which may replace the whole id.
    if (mode == kPostLoadAfterLoad && m_ViewID.m_Type == NetworkViewID::kScene)
        m_ViewID.levelPrefix = manager->GetLevelPrefix();
}

void NetworkView::AddToManager()
{
    NetworkManager* manager = GetManager();
    if (manager == nullptr)
        return;
    manager->AddToAllViews(*this);
    // Any mode other than off counts as synced, so the reliable and the unreliable mode share one
    // list.
    if (m_StateSynchronization != kNetworkSyncOff)
        manager->AddToSyncedViews(*this);
    else
        manager->AddToUnsyncedViews(*this);
}

void NetworkView::RemoveFromManager()
{
    // This takes the view out of the sync lists; CleanupBeforeDelete makes the separate call that
    // takes it out of the view lists.
    if (NetworkManager* manager = m_Joined != nullptr ? m_Joined : GetManager())
        manager->RemoveFromSyncLists(*this);
}

void NetworkView::SetStateSynchronization(int mode)
{
    // The mode is stored first because AddToManager reads it to choose the list. A view that is
    // not added just keeps the value until it is.
    m_StateSynchronization = mode;
    if (IsAddedToManager())
        AddToManager();
}

Component* NetworkView::GetObserved() const { return m_Observed.Get(); }
void NetworkView::SetObserved(Component* component) { m_Observed = PPtr<Component>(component); }

void NetworkView::SetupSceneViewID()
{
    // With the runtime mode flag set, the stored id is left exactly as it is.
    if (GetRuntimeModeFlag() != 0)
        return;
    NetworkManager* manager = GetManager();
    // Unassigned means that prefix, number and kind are all zero. Any other id goes through the
    // manager, and whatever it returns replaces the old one.
    if (m_ViewID.IsUnassigned())
    {
        manager->NetworkInfo(this, "Allocating scene view ID to new object");
        m_ViewID = manager->AllocateSceneViewID();
    }
    else
        m_ViewID = manager->ValidateSceneViewID(this, m_ViewID);
}

// ---------------------------------------------------------------------------------------
// Scope and initial-state bookkeeping
// ---------------------------------------------------------------------------------------
void NetworkView::SetScope(int initIndex, bool inScope)
{
    // A negative index stands for a player without a table entry and is ignored.
    if (initIndex < 0)
        return;
    NetworkManager* manager = GetManager();
    const size_t index = static_cast<size_t>(initIndex);
    const bool grew = index >= m_Scope.size();
    // Gaps are filled with true, so players nobody has ruled on count as in scope. With two
    // entries, SetScope(4, false) makes entries 2 and 3 true and then sets entry 4 to false.
    if (grew)
        m_Scope.resize(index + 1, true);
    m_Scope[index] = inScope;
    if (manager != nullptr)
        manager->NetworkInfo(this, grew ? "New scope index %d is now %s scope for %s" : "Scope index %d is now %s scope for %s", initIndex,
                             inScope ? "in" : "out of", m_ViewID.ToString().c_str());
}

bool NetworkView::IsInScope(int initIndex)
{
    if (initIndex < 0)
        return false;
    const size_t index = static_cast<size_t>(initIndex);
    // Asking about an unknown index grows the table and answers true, which is why this query is
    // not const. A later SetScope on that index then finds an existing entry.
    if (index >= m_Scope.size())
    {
        m_Scope.resize(index + 1, true);
        return true;
    }
    return m_Scope[index];
}

void NetworkView::SetInitialStateSent(int initIndex, bool sent)
{
    if (initIndex < 0)
        return;
    const size_t index = static_cast<size_t>(initIndex);
    // Growth pads with false, the opposite of the scope table: an index never marked is still owed
    // its initial state.
    if (index >= m_InitialStateSent.size())
        m_InitialStateSent.resize(index + 1, false);
    else if (NetworkManager* manager = GetManager())
        manager->NetworkInfo(this, "Initial state being sent to index %d", initIndex);
    m_InitialStateSent[index] = sent;
}

void NetworkView::ClearInitialStateSent()
{
    // The table keeps its length and only the flags go back to false, so the next SendState treats
    // each player it reaches as new and sends a full state.
    m_InitialStateSent.assign(m_InitialStateSent.size(), false);
    m_OwnerAddress = SystemAddress{0, 0, 0};
}

void NetworkView::AddInitIndex(int index, bool owedInitialState)
{
    // Clearing the flag makes the next SendState give this index a full state. Otherwise the flag
    // stays as it was, while the scope is opened in both cases.
    if (owedInitialState)
        SetInitialStateSent(index, false);
    SetScope(index, true);
}

void NetworkView::SetViewID(const NetworkViewID& id)
{
    NetworkManager* manager = GetManager();
    if (manager == nullptr)
    {
        // Without a manager only the id can be stored; the owner address and the scope table stay
        // untouched.
        m_ViewID = id;
        return;
    }
    manager->NetworkLog(this, "Assigning a view ID: old view ID '%s', new view ID '%s'\n", m_ViewID.ToString().c_str(), id.ToString().c_str());
    // The owner address is what SendToAllButOwner leaves out. For an id of its own the peer uses
    // its internal address, a server looks up the player the id belongs to, and a client holding
    // somebody else's id has no address to record and keeps zeros.
    if (manager->IsViewIDMine(id))
        m_OwnerAddress = manager->GetInternalAddress();
    else if (manager->IsServer())
        m_OwnerAddress = manager->GetPlayerAddress(manager->GetViewIDOwner(id));
    else
        m_OwnerAddress = SystemAddress{0, 0, 0};
    // The scope table gets exactly m_InitIndexBits entries: added ones start in scope, existing
    // ones keep their value, and those past the end are dropped.
    m_Scope.resize(manager->m_InitIndexBits, true);
    m_ViewID = id;
}

// ---------------------------------------------------------------------------------------
// Sending
// ---------------------------------------------------------------------------------------
bool NetworkView::SendTo(const BitStream& stream, const PlayerEntry& player, NetKit::Reliability reliability, const char* relayedFailure,
                         const char* failure, const char* relayDebug)
{
    NetworkManager& manager = *GetManager();
    // A started byte counts as a whole one, so 17 bits are sent as 3 bytes.
    const size_t bytes = (stream.BitsWritten() + 7) / 8;
    if (player.relayed)
    {
        manager.NetworkLog(this, relayDebug, player.address.ToString().c_str());
        // A relayed player cannot be addressed directly. The message is wrapped as one header
        // byte, the player's address and then the unchanged bytes, and goes to the proxy, which
        // needs the address to pass it on.
        BitStream wrapped;
        const uint8_t header = kProxyRelayHeader;
        wrapped.WriteBytes(&header, 1);
        manager.WriteAddressField(wrapped, player.address);
        wrapped.WriteBytes(stream.Data().data(), bytes);
        if (!manager.peer->Send(wrapped.Data().data(), (wrapped.BitsWritten() + 7) / 8, NetKit::kHighPriority, reliability, 0,
                                  manager.proxyAddress))
        {
            manager.NetworkError(this, "%s", relayedFailure);
            return false;
        }
        return true;
    }
    if (!manager.peer->Send(stream.Data().data(), bytes, NetKit::kHighPriority, reliability, 0, player.address))
    {
        manager.NetworkError(this, "%s", failure);
        return false;
    }
    return true;
}

void NetworkView::SendState(const SystemAddress& target, bool broadcast)
{
    NetworkManager* manager = GetManager();
    if (manager == nullptr)
        return;
    const bool delta = m_StateSynchronization == kNetworkSyncReliableDelta;
    std::vector<PlayerEntry> updates, initials;
    for (const PlayerEntry& p : manager->GetPlayerList())
    {
        bool passes = true;
        // The filter applies on the server only: a broadcast goes to everyone but the target, a
        // plain send to the target alone, and the player must have sending enabled for the view's
        // group. A client sends to its whole player list, whatever the target.
        if (manager->IsServer())
            passes = (broadcast ? p.address != target : p.address == target) && manager->IsSendingEnabled(p.address, static_cast<int>(m_Group));
        if (!passes || !IsInScope(p.initIndex))
            continue;
        const size_t index = static_cast<size_t>(p.initIndex);
        // An index beyond the table has never been marked, so it counts as owed an initial state.
        if (index < m_InitialStateSent.size() && m_InitialStateSent[index])
            updates.push_back(p);
        else
        {
            initials.push_back(p);
            SetInitialStateSent(p.initIndex, true);
        }
    }

    BitStream stream;
    // Updates must go before initial states because one m_LastSentState serves all players.
    // Packing the initial state replaces that baseline with the current state; done first, it
    // would leave the updates nothing to differ from, and players already in step would miss the
    // change.
    if (!updates.empty())
    {
        std::vector<uint8_t> newState;
        const bool wrote = Pack(stream, delta ? &newState : nullptr, &m_LastSentState, kStateUpdate);
        // When the packer wrote nothing, no update is sent and the baseline stays as it was.
        if (wrote)
        {
            // A delta makes sense only on top of the one before it, so it needs reliable, ordered
            // delivery. Plain updates do not build on each other, so a lost or late one can be
            // dropped.
            for (const PlayerEntry& p : updates)
                SendTo(stream, p, delta ? NetKit::kReliableOrdered : NetKit::kUnreliableSequenced, "Failed to send relayed state update",
                       "Failed to send state update", "Sending state update relay message through proxy, destination is %s");
            manager->NetworkLog(this, "Sending generic state update, broadcast %s, view ID '%s'\n", broadcast ? "on" : "off",
                                m_ViewID.ToString().c_str());
            // The baseline moves on only after an update was packed, matching the swap the
            // receiver makes in Unpack.
            if (delta)
                m_LastSentState.swap(newState);
        }
    }
    if (!initials.empty())
    {
        std::vector<uint8_t> newState;
        const std::vector<uint8_t> none;
        // The empty baseline makes the message independent of anything sent earlier. The result of
        // Pack is not tested: even without state, the message tells the receiver that its initial
        // state has come, and a delta receiver refuses updates until then.
        Pack(stream, delta ? &newState : nullptr, &none, kStateUpdateInitial);
        for (const PlayerEntry& p : initials)
            SendTo(stream, p, NetKit::kReliableOrdered, "Failed to send relayed initial update", "Failed to send initial update",
                   "Sending initial state relay message through proxy, destination is %s");
        manager->NetworkLog(this, "Sending generic initial state update, broadcast %s, view ID '%s'\n", broadcast ? "on" : "off",
                            m_ViewID.ToString().c_str());
        if (delta)
            m_LastSentState.swap(newState);
    }
}

bool NetworkView::Pack(BitStream& stream, std::vector<uint8_t>* newState, const std::vector<uint8_t>* previous, uint8_t messageID)
{
    NetworkManager& manager = *GetManager();
    // SendState uses one stream for both messages, so the update's bits must be cleared before the
    // initial state is written.
    stream.Reset();
    // The header order is fixed: the proxy byte when a client goes through the proxy, the
    // timestamp id, the time, the message id and the view id. The state follows directly after.
    if (manager.IsClient() && manager.useProxy)
    {
        const uint8_t proxy = kProxyClientMessage;
        stream.WriteBytes(&proxy, 1);
    }
    const uint8_t stamp = NetKit::kIdTimestamp;
    stream.WriteBytes(&stamp, 1);
    Networking::WriteNetworkOrder(stream, manager.GetTimestamp());
    stream.WriteBytes(&messageID, 1);
    NetworkViewID::Write(m_ViewID, stream);
    // With newState given, the packer compares against previous, which must then not be null, and
    // collects the full state for the next baseline. Without it, previous is not touched.
    StatePacker packer = newState != nullptr ? StatePacker(stream, newState, previous->data(), previous->size(), false) : StatePacker(stream, false);
    NetworkMessageInfo info;
    info.viewID = m_ViewID;
    bool unsupported = false;
    Serialize(packer, info, false, unsupported);
    return packer.Wrote();
}

void NetworkView::SerializeScript(CodeBehaviour& script, StatePacker& packer, NetworkMessageInfo& info)
{
    ScriptingMethod method = script.GetMethod(kScriptSlotSerializeNetView);
    GameObject* go = script.GetGameObjectPtr();
    const CommonScriptingClasses* common = PeekCommonScriptingClasses();
    // Used for both sending and receiving. A script without the method, without an instance or on
    // an inactive object is passed over silently, and the packer is left as it was.
    if (method == nullptr || script.GetInstance() == nullptr || go == nullptr || !go->IsActiveInHierarchy() || common == nullptr)
        return;
    ScriptingObjectPtr stream = Scripting::InstantiateClass(common->bitStream);
    if (stream == nullptr)
        return;
    SetStreamPointer(stream, &packer);
    // The stream is a managed object and is passed as it is, while the message info is passed by
    // its address.
    void* arguments[2] = {stream, &info};
    ScriptingExceptionPtr exception = nullptr;
    Scripting::InvokeMethod(method, script.GetInstance(), arguments, &exception);
    // The packer lives on the caller's stack, so a script that keeps the stream object must not
    // reach it after the call. The exception comes back as a value, so this line runs even when
    // the script throws.
    SetStreamPointer(stream, nullptr);
    if (exception != nullptr)
        Scripting::LogException(exception, script.GetInstanceID(), std::string());
}

bool NetworkView::Serialize(StatePacker& packer, NetworkMessageInfo& info, bool reading, bool& unsupported)
{
    // False with this flag unset means that nothing is observed; false with it set means that the
    // observed class cannot be packed.
    unsupported = false;
    Component* observed = GetObserved();
    if (observed == nullptr)
        return false;
    if (observed->IsDerivedFrom(Rigidbody::kClassID))
    {
        Rigidbody& body = *static_cast<Rigidbody*>(observed);
        // Both directions go through the same calls in the same order: position, rotation,
        // velocity, angular velocity. The stream carries no field names, so reordering them on one
        // end would mix up the values on the other.
        Vector3f position = body.GetPosition();
        Quaternionf rotation = body.GetRotation();
        Vector3f velocity = body.GetVelocity();
        Vector3f angular = body.GetAngularVelocity();
        packer.SerializeVector3(position, 1e-5f);
        packer.SerializeQuaternion(rotation, 1e-4f);
        packer.SerializeVector3(velocity, 1e-5f);
        packer.SerializeVector3(angular, 1e-5f);
        if (reading)
        {
            // The pose is applied through the transform and is skipped when the body has no game
            // object; the velocities are set either way. The rotation is normalized because a
            // received quaternion need not have unit length.
            if (Transform* t = body.GetGameObjectPtr() != nullptr ? body.GetGameObjectPtr()->GetTransformPtr() : nullptr)
                t->SetPositionAndRotation(position, NormalizeSafe(rotation));
            body.SetVelocity(velocity);
            body.SetAngularVelocity(angular);
        }
        return true;
    }
    if (observed->IsDerivedFrom(Transform::kClassID))
    {
        Transform& t = *static_cast<Transform*>(observed);
        // These are local values, so where the object ends up in the world depends on the
        // receiver's parent transform.
        Vector3f position = t.GetLocalPosition();
        Quaternionf rotation = t.GetLocalRotation();
        Vector3f scale = t.GetLocalScale();
        packer.SerializeVector3(position, 1e-5f);
        packer.SerializeQuaternion(rotation, 1e-4f);
        packer.SerializeVector3(scale, 1e-5f);
        if (reading)
            t.SetLocalPositionRotationScale(position, NormalizeSafe(rotation), scale);
        return true;
    }
    if (observed->GetDynamicClassID() == kLegacyAnimationClassID)
        return true; // no animation interface is registered: nothing is packed
    if (observed->IsDerivedFrom(CodeBehaviour::kClassID))
    {
        SerializeScript(*static_cast<CodeBehaviour*>(observed), packer, info);
        return true;
    }
    unsupported = true;
    ErrorStringObject(FormatLogString("Network View synchronization of  %s is not supported. Pack the state manually from a script.",
                                      ClassRegistry::ClassNameForID(observed->GetDynamicClassID())).c_str(),
                      GetInstanceID());
    return false;
}

void NetworkView::Unpack(BitStream& stream, NetworkMessageInfo& info, uint8_t messageID)
{
    NetworkManager& manager = *GetManager();
    const bool delta = m_StateSynchronization == kNetworkSyncReliableDelta;
    if (messageID == kStateUpdateInitial)
    {
        // An initial state starts a new chain. The baseline is emptied before the packer below is
        // built on it, matching the empty one the sender packed against.
        m_HasReceivedInitialState = true;
        m_LastReceivedState.clear();
    }
    else if (delta && !m_HasReceivedInitialState)
    {
        manager.NetworkError(this, "Received state update for view ID %s but no initial state has ever been sent. Ignoring message.\n",
                             m_ViewID.ToString().c_str());
        return;
    }
    std::vector<uint8_t> newState;
    StatePacker packer = delta ? StatePacker(stream, &newState, m_LastReceivedState.data(), m_LastReceivedState.size(), true)
                               : StatePacker(stream, true);
    // The reference names an object that no longer exists. A reference that was never set passes
    // this test, and Serialize then returns without reading anything.
    if (GetObserved() == nullptr && !m_Observed.IsNull())
    {
        ErrorStringObject("Receiving state for an object whose network view exists but the observed object no longer exists", GetInstanceID());
        return;
    }
    bool unsupported = false;
    // Checking the class here, before Serialize runs, gives an error worded for the receiving
    // side.
    if (GetObserved() != nullptr && !(GetObserved()->IsDerivedFrom(Rigidbody::kClassID) || GetObserved()->IsDerivedFrom(Transform::kClassID) ||
                                      GetObserved()->GetDynamicClassID() == kLegacyAnimationClassID ||
                                      GetObserved()->IsDerivedFrom(CodeBehaviour::kClassID)))
    {
        ErrorStringObject("Network View synchronization error. Received packet but the observed class is not supported as a synchronization type",
                          GetInstanceID());
        return;
    }
    Serialize(packer, info, true, unsupported);
    manager.NetworkLog(this, "Received state update for view ID %s\n", m_ViewID.ToString().c_str());
    // The state just read becomes the baseline for the next delta. The early returns above skip
    // this, so a refused message never supplies a baseline.
    if (delta)
        m_LastReceivedState.swap(newState);
}
