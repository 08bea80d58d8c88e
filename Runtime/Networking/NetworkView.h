// NetworkView (class 148): makes one component of its game object, the observed component,
// visible to the legacy networking. It carries the view id, decides which players receive its
// state, packs the observed state into initial states (message 128) and delta-compressed or
// plain updates (127), and applies what arrives. RPCs addressed to the view run on the scripts
// of its game object. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/NetKit/NetKit.h"
#include "Runtime/Networking/NetworkViewID.h"
#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Objects/PPtr.h"

class CodeBehaviour;
class NetworkManager;
struct NetworkMessageInfo;
namespace Networking { class BitStream; class StatePacker; }

enum NetworkStateSynchronization
{
    kNetworkSyncOff = 0,
    kNetworkSyncReliableDelta = 1,
    kNetworkSyncUnreliable = 2,
};

class NetworkView : public Behaviour
{
    ZAVEL_DECLARE_OBJECT_CLASS(NetworkView, Behaviour, 148)
public:
    explicit NetworkView(MemLabelId label);
    ~NetworkView() override;

    static void InitializeClass();
    static void CleanupClass();

    void CleanupBeforeDelete() override;
    void PostLoadActivate(int mode) override;
    void SetDefaultValues() override;
    void AddToManager() override;
    void RemoveFromManager() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    // The manager the view belongs to: slot 13's unless one was set (tests run two in one process).
    NetworkManager* GetManager() const;
    void SetManager(NetworkManager* manager) { m_Manager = manager; }

    void SendState(const NetKit::SystemAddress& target, bool broadcast);
    void SendToAllButOwner() { SendState(m_OwnerAddress, true); }
    void Unpack(Networking::BitStream& stream, NetworkMessageInfo& info, uint8_t messageID);
    void SetViewID(const Networking::NetworkViewID& id);
    void SetupSceneViewID();
    void SetScope(int initIndex, bool inScope);
    bool IsInScope(int initIndex);
    void SetInitialStateSent(int initIndex, bool sent);
    void ClearInitialStateSent();
    // Back to the state of no session: no initial states sent, no owner.
    void ResetToDisconnected() { ClearInitialStateSent(); }
    void AddInitIndex(int index, bool owedInitialState);

    const Networking::NetworkViewID& GetViewID() const { return m_ViewID; }
    const NetKit::SystemAddress& GetOwnerAddress() const { return m_OwnerAddress; }
    uint32_t GetGroup() const { return m_Group; }
    void SetGroup(uint32_t group) { m_Group = group & 31; }
    int GetStateSynchronization() const { return m_StateSynchronization; }
    void SetStateSynchronization(int mode);
    Component* GetObserved() const;
    void SetObserved(Component* component);

    int m_StateSynchronization = kNetworkSyncReliableDelta;
    PPtr<Component> m_Observed;
    Networking::NetworkViewID m_ViewID;

private:
    bool Pack(Networking::BitStream& stream, std::vector<uint8_t>* newState, const std::vector<uint8_t>* previous, uint8_t messageID);
    bool Serialize(Networking::StatePacker& packer, NetworkMessageInfo& info, bool reading, bool& unsupported);
    // A script's state: its OnSerializeNetworkView with a managed stream over the packer, when its
    // object is active and the method exists.
    void SerializeScript(CodeBehaviour& script, Networking::StatePacker& packer, NetworkMessageInfo& info);
    bool SendTo(const Networking::BitStream& stream, const struct PlayerEntry& player, NetKit::Reliability reliability,
                const char* relayedFailure, const char* failure, const char* relayDebug);

    friend class NetworkManager;
    NetworkManager* m_Manager = nullptr;
    // The manager whose lists hold the view (set and cleared by the manager), so the view leaves
    // them even when the manager has left its slot first.
    NetworkManager* m_Joined = nullptr;
    NetKit::SystemAddress m_OwnerAddress{0, 0, 0};
    uint32_t m_Group = 0;
    std::vector<uint8_t> m_LastSentState;
    std::vector<uint8_t> m_LastReceivedState;
    std::vector<bool> m_InitialStateSent;
    std::vector<bool> m_Scope;
    bool m_HasReceivedInitialState = false;
};

template<class TransferFunction> void NetworkView::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_StateSynchronization, "m_StateSynchronization");
    transfer.Transfer(m_Observed, "m_Observed");
    transfer.Transfer(m_ViewID, "m_ViewID", 16);
}
