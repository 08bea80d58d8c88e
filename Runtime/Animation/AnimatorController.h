// Controller assets: RuntimeAnimatorController, the abstract base an animator plays, with the
// user lists that carry change messages between controllers, animators and clips; and
// AnimatorController, which holds the compiled controller constant in its own chained allocator,
// its clip list, the id -> name table and the state machine behaviours of its states.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/Avatar.h"
#include "Runtime/Animation/Korvath/Controller.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/PPtr.h"

struct MergedBindingSet;
namespace korvath { struct ClipReplacement; }

// Joins two directions of messages: m_UsedClips brings clip changes in, m_Users carries controller
// changes out to whatever plays or overrides it. A derived class supplies the constant, the set
// and the clip list; the constant and the set may be null, so callers test them.
class RuntimeAnimatorController : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(RuntimeAnimatorController, NamedObject, 93)
public:
    typedef dynamic_array<PPtr<AnimationClip>> ClipList;

    explicit RuntimeAnimatorController(MemLabelId label);
    ~RuntimeAnimatorController() override;
    void CleanupBeforeDelete() override;

    virtual const korvath::ControllerConstant* GetAsset() const = 0;
    virtual const MergedBindingSet* GetAnimationSet() const = 0;
    virtual const ClipList& GetAnimationClips() const = 0;
    virtual std::string StringFromID(uint32_t id) const = 0;
    // Null: no clip is replaced.
    virtual const korvath::ClipReplacement* GetClipReplacements(uint32_t& count) const
    {
        // Written even though the result is null, so a caller that loops up to count does nothing.
        count = 0;
        return nullptr;
    }
    // The controller an override controller (a class deriving from 221) overrides, its
    // "m_Controller"; other controllers override none.
    virtual PPtr<RuntimeAnimatorController> GetOverriddenController() const { return PPtr<RuntimeAnimatorController>(); }
    // Links the used-clips list with every clip that resolves, so clip changes reach this side.
    virtual void UpdateClipDependencies();
    // Returns the list by value, so a caller can walk it while the controller's own list changes.
    virtual ClipList GetAnimationClipsCopy() const;

    void NotifyUsers(const NativeMessage& message) { m_Users.SendMessageToLinks(message); }
    UserLinkList& GetUserList() { return m_Users; }
    UserLinkList& GetUsedClipList() { return m_UsedClips; }

    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

private:
    UserLinkList m_Users;
    UserLinkList m_UsedClips;
};

// Holds only the instance ID and resolves nothing itself, though it is stored under a PPtr type
// name. Whoever uses it looks the object up.
struct BehaviourReference
{
    int32_t m_InstanceID = 0;
    static const char* GetTypeString() { return "PPtr<CodeBehaviour>"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { TransferReferenceIDs(transfer, m_InstanceID); }
};

// Map key of a state on one layer. The same state ID on two layers makes two keys, so synced
// layers can have behaviours of their own.
struct StateKey
{
    uint32_t m_StateID = 0;
    int32_t m_LayerIndex = -1;
    static const char* GetTypeString() { return "StateKey"; }
    bool operator<(const StateKey& o) const
    {
        // Orders by state ID first and by layer only on a tie: (5, 2) comes before (7, 0), and (7,
        // 0) before (7, 1).
        return m_StateID != o.m_StateID ? m_StateID < o.m_StateID : m_LayerIndex < o.m_LayerIndex;
    }
    bool operator==(const StateKey& o) const { return m_StateID == o.m_StateID && m_LayerIndex == o.m_LayerIndex; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_StateID, "m_StateID");
        transfer.Transfer(m_LayerIndex, "m_LayerIndex");
    }
};

// A run of m_Count entries in m_StateMachineBehaviourIndices, beginning at m_StartIndex. The
// values come from stored data, so readers check each position against the array size.
struct StateRange
{
    uint32_t m_StartIndex = 0;
    uint32_t m_Count = 0;
    static const char* GetTypeString() { return "StateRange"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_StartIndex, "m_StartIndex");
        transfer.Transfer(m_Count, "m_Count");
    }
};

// Two steps lead from a state to its behaviours. A range of start 2 and count 2 selects index
// entries 2 and 3; if these hold 0 and 4, the state has behaviours 0 and 4 of the controller's
// behaviour list. Several states can therefore name the same behaviour.
struct StateMachineBehaviourVectorDescription
{
    std::map<StateKey, StateRange> m_StateMachineBehaviourRanges;
    dynamic_array<uint32_t> m_StateMachineBehaviourIndices{kMemDynamicArray};
    static const char* GetTypeString() { return "StateMachineBehaviourVectorDescription"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_StateMachineBehaviourRanges, "m_StateMachineBehaviourRanges");
        transfer.Transfer(m_StateMachineBehaviourIndices, "m_StateMachineBehaviourIndices");
    }
};

class AnimatorController : public RuntimeAnimatorController
{
    ZAVEL_DECLARE_OBJECT_CLASS(AnimatorController, RuntimeAnimatorController, 91)
public:
    explicit AnimatorController(MemLabelId label);
    ~AnimatorController() override;
    void CleanupBeforeDelete() override;
    // Builds the animation set once the controller block is there.
    void PostLoadActivate(int mode) override;
    void CheckConsistency() override {}
    static void InitializeClass();

    const korvath::ControllerConstant* GetAsset() const override { return m_Controller; }
    const MergedBindingSet* GetAnimationSet() const override { return m_AnimationSet; }
    const ClipList& GetAnimationClips() const override { return m_AnimationClips; }
    std::string StringFromID(uint32_t id) const override;

    // Gives out the live list. Editing it refreshes neither the clip links nor the animation set.
    ClipList& GetAnimationClipsForEditing() { return m_AnimationClips; }
    NameHashTable& GetNameTable() { return m_TOS; }
    StateMachineBehaviourVectorDescription& GetBehaviourDescription() { return m_StateMachineBehaviourVectorDescription; }
    dynamic_array<BehaviourReference>& GetStateMachineBehaviours() { return m_StateMachineBehaviours; }
    // The behaviour references of one state (or selector) of a layer; out-of-range indices are skipped.
    dynamic_array<int32_t> GetBehavioursOfState(uint32_t fullPathID, int32_t layerIndex) const;
    korvath::memory::ChainedAllocator& GetAllocator() { return m_Allocator; }
    uint32_t GetControllerSize() const { return m_ControllerSize; }

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

private:
    void ReleaseAll();
    // Returns the existing constant or constructs an empty one in m_Allocator. reserveLimit bounds
    // how large a stored m_ControllerSize is believed.
    korvath::ControllerConstant& EnsureController(uint64_t reserveLimit);
    template<class TransferFunction> void AfterControllerRead(TransferFunction& transfer);

    ClipList m_AnimationClips{kMemDynamicArray};
    // Owns the memory of m_Controller and m_AnimationSet. Resetting it invalidates both pointers,
    // which is why ReleaseAll() nulls them first.
    korvath::memory::ChainedAllocator m_Allocator{4096};
    korvath::ControllerConstant* m_Controller = nullptr;
    // A stored hint for the first reservation only; it says nothing about whether a constant is
    // present.
    uint32_t m_ControllerSize = 0;
    MergedBindingSet* m_AnimationSet = nullptr;
    NameHashTable m_TOS;
    StateMachineBehaviourVectorDescription m_StateMachineBehaviourVectorDescription;
    dynamic_array<BehaviourReference> m_StateMachineBehaviours{kMemDynamicArray};
};

// The order of the calls is the stored layout, so moving a field changes the format.
template<class TransferFunction> void AnimatorController::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(5);
    transfer.Align();
    transfer.Transfer(m_ControllerSize, "m_ControllerSize");
    // The nested transfer of the constant finds its allocator in the user data. The previous value
    // is put back below, so an enclosing transfer gets its own data again.
    void* previous = transfer.GetUserData();
    transfer.SetUserData(static_cast<korvath::memory::Allocator*>(&m_Allocator));
    if constexpr (TransferFunction::IsRemapping())
    {
        // The controller block holds no references.
    }
    else if constexpr (!TransferFunction::IsReading() && !TransferFunction::IsWriting())
    {
        // A transfer that neither reads nor writes only visits the fields. A temporary serves for
        // that, so m_Controller is not created as a side effect.
        korvath::ControllerConstant prototype;
        transfer.Transfer(prototype, "m_Controller");
    }
    else
    {
        // Writing comes through here too, so a controller without a constant writes an empty one.
        EnsureController(korvath::detail::StreamElementLimit<uint8_t>(transfer));
        transfer.Transfer(*m_Controller, "m_Controller");
        AfterControllerRead(transfer);
    }
    transfer.SetUserData(previous);
    transfer.Transfer(m_TOS, "m_TOS");
    transfer.Transfer(m_AnimationClips, "m_AnimationClips");
    transfer.Transfer(m_StateMachineBehaviourVectorDescription, "m_StateMachineBehaviourVectorDescription");
    transfer.Transfer(m_StateMachineBehaviours, "m_StateMachineBehaviours");
    transfer.Align();
}

// Does nothing when writing. It must follow the transfer of the constant directly, before anything
// else can use m_Controller.
template<class TransferFunction> void AnimatorController::AfterControllerRead(TransferFunction& transfer)
{
    if constexpr (TransferFunction::IsReading())
    {
        // Every index the evaluation follows is checked once here; a block that fails is not played.
        if (!korvath::ValidateControllerConstant(m_Controller))
        {
            ErrorStringObject("AnimatorController: the stored controller constant is inconsistent and is not used", GetInstanceID());
            // Only the pointer is dropped; the block stays in the chain until ReleaseAll() resets
            // it. With the pointer null, PostLoadActivate() builds no set and a playable creates
            // no controller memory.
            m_Controller = nullptr;
        }
    }
}

void QueueAnimatorControllerClassRegistrations();
