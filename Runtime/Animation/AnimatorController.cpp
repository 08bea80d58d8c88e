/*
 * Keeps a controller's compiled constant and its animation set in one chained allocator, so both
 * are freed together. Reading fills the constant through EnsureController(); PostLoadActivate()
 * then links the clips and builds the set, so GetAnimationSet() is null before that. Changes
 * travel outward: a clip's modify or delete message arrives over the used-clips links and goes on
 * to the controller's users as kOnDidModifyAnimatorController. Lookups by id give an empty result
 * when nothing is stored under the id.
 */
#include "Runtime/Animation/AnimatorController.h"

#include <algorithm>

#include "Runtime/Animation/AnimationSetBindings.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_ABSTRACT_CLASS(RuntimeAnimatorController)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(RuntimeAnimatorController)
ZAVEL_IMPLEMENT_CLASS(AnimatorController)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(AnimatorController)

// [SECTION] RuntimeAnimatorController
RuntimeAnimatorController::RuntimeAnimatorController(MemLabelId label) : NamedObject(label), m_Users(this), m_UsedClips(this) {}

RuntimeAnimatorController::~RuntimeAnimatorController()
{
    m_UsedClips.Clear();
    m_Users.Clear();
}

void RuntimeAnimatorController::CleanupBeforeDelete()
{
    // Sent while the links still exist; once m_Users is cleared below nobody would receive it.
    NotifyUsers(kOnDidModifyAnimatorController);
    m_UsedClips.Clear();
    m_Users.Clear();
    Super::CleanupBeforeDelete();
}

RuntimeAnimatorController::ClipList RuntimeAnimatorController::GetAnimationClipsCopy() const
{
    const ClipList& clips = GetAnimationClips();
    ClipList copy(clips.get_memory_label());
    copy.assign(clips.begin(), clips.end());
    return copy;
}

// Starts from an empty link list, so it can run again after the clip list changed without leaving
// links to clips no longer used. References that do not resolve are skipped.
void RuntimeAnimatorController::UpdateClipDependencies()
{
    const ClipList clips = GetAnimationClipsCopy();
    m_UsedClips.Clear();
    m_UsedClips.Reserve(clips.size());
    for (const PPtr<AnimationClip>& reference : clips)
        if (AnimationClip* clip = reference.Get())
            clip->AddMotionUser(m_UsedClips);
}

// [SECTION] AnimatorController
namespace
{
// The handler is registered for AnimatorController's class ID, which is what makes the cast of the
// receiver valid.
void ForwardClipChange(void* receiver, int, MessageData&)
{
    static_cast<AnimatorController*>(receiver)->NotifyUsers(kOnDidModifyAnimatorController);
}
}

AnimatorController::AnimatorController(MemLabelId label) : RuntimeAnimatorController(label) {}

AnimatorController::~AnimatorController() { ReleaseAll(); }

void AnimatorController::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnDidModifyMotion, &ForwardClipChange, kOnDidModifyMotion.parameterKind);
    RegisterMessageHandler(kClassID, kOnDidDeleteMotion, &ForwardClipChange, kOnDidDeleteMotion.parameterKind);
}

void AnimatorController::ReleaseAll()
{
    // The set and the block live in the chain.
    m_AnimationSet = nullptr;
    m_Controller = nullptr;
    m_TOS.clear();
    m_Allocator.Reset();
    m_AnimationClips.clear_dealloc();
    m_StateMachineBehaviours.clear_dealloc();
    m_StateMachineBehaviourVectorDescription.m_StateMachineBehaviourRanges.clear();
    m_StateMachineBehaviourVectorDescription.m_StateMachineBehaviourIndices.clear_dealloc();
}

void AnimatorController::CleanupBeforeDelete()
{
    // Runs before the base class notifies the users, so a user that asks for the constant or the
    // set while handling that message already gets null.
    ReleaseAll();
    Super::CleanupBeforeDelete();
}

korvath::ControllerConstant& AnimatorController::EnsureController(uint64_t reserveLimit)
{
    if (m_Controller)
        return *m_Controller;
    // The stored size only sizes the first chain block; a size the stored data cannot need is
    // not trusted with an allocation.
    const uint64_t plausible = 4 * reserveLimit + 4096;
    // With a reserveLimit of 1000 the bound is 4 * 1000 + 4096 = 8096: a stored size of 8096 is
    // reserved, 8097 is reported and skipped. The constant is constructed either way.
    if (m_ControllerSize > plausible)
        ErrorStringObject(FormatLogString("AnimatorController '%s': m_ControllerSize %u exceeds what the stored data can "
                                          "need; the reservation is skipped",
                                          GetName(), m_ControllerSize)
                              .c_str(),
                          GetInstanceID());
    else if (m_ControllerSize != 0)
        m_Allocator.Reserve(m_ControllerSize);
    m_Controller = m_Allocator.Construct<korvath::ControllerConstant>();
    return *m_Controller;
}

void AnimatorController::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    // An existing set is kept, and a controller whose constant was rejected on reading gets
    // neither clip links nor a set.
    if (m_AnimationSet || !m_Controller)
        return;
    UpdateClipDependencies();
    dynamic_array<int32_t> clips(kMemTempAlloc);
    for (const PPtr<AnimationClip>& reference : m_AnimationClips)
        clips.push_back(reference.GetInstanceID());
    // Clips are passed as instance IDs in list order, including those that do not resolve, so
    // positions still match m_AnimationClips.
    m_AnimationSet = CreateControllerSetBindingsFromReferences(m_Controller, clips.data(), uint32_t(clips.size()), m_Allocator);
}

std::string AnimatorController::StringFromID(uint32_t id) const
{
    auto it = m_TOS.find(id);
    return it != m_TOS.end() ? it->second : std::string();
}

dynamic_array<int32_t> AnimatorController::GetBehavioursOfState(uint32_t fullPathID, int32_t layerIndex) const
{
    dynamic_array<int32_t> result(kMemTempAlloc);
    StateKey key;
    key.m_StateID = fullPathID;
    key.m_LayerIndex = layerIndex;
    const auto& ranges = m_StateMachineBehaviourVectorDescription.m_StateMachineBehaviourRanges;
    auto it = ranges.lower_bound(key);
    if (it == ranges.end() || !(it->first == key))
        return result;
    const dynamic_array<uint32_t>& indices = m_StateMachineBehaviourVectorDescription.m_StateMachineBehaviourIndices;
    for (uint32_t k = 0; k < it->second.m_Count; ++k)
    {
        // The sum is made in 64 bits: start 4294967295 with k = 1 gives 4294967296 and ends the
        // loop, where 32 bits would wrap to entry 0.
        const uint64_t at = uint64_t(it->second.m_StartIndex) + k;
        if (at >= indices.size())
            break;
        const uint32_t i = indices[size_t(at)];
        if (i < m_StateMachineBehaviours.size())
            result.push_back(m_StateMachineBehaviours[i].m_InstanceID);
    }
    return result;
}

void QueueAnimatorControllerClassRegistrations()
{
    ClassRegistry::QueueRegistration(RuntimeAnimatorController::kClassID, &RuntimeAnimatorController::RegisterClass, nullptr,
                                     nullptr, nullptr);
    ClassRegistry::QueueRegistration(AnimatorController::kClassID, &AnimatorController::RegisterClass,
                                     &AnimatorController::InitializeClass, nullptr, nullptr);
}
