/*
 * Manages the life of animation clips, upgrades clip data stored in older layouts, and fires a
 * clip's events as it plays. The header's transfer body creates the muscle clip inside the clip's
 * own allocator, has it checked after a read, and calls the upgrade helpers during converting
 * reads. Speed, duration and loop queries read that constant and answer zero or false without one.
 * Loading, renaming and deletion are announced to linked users, and the deletion message has to go
 * out before the base class drops those links.
 */
#include "Runtime/Animation/AnimationClip.h"

#include <cmath>
#include <cstring>

#include "Runtime/Animation/AnimationBindingCache.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Serialization/SafeReadTransfer.h"

ZAVEL_IMPLEMENT_ABSTRACT_CLASS(Motion)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Motion)
ZAVEL_IMPLEMENT_CLASS(AnimationClip)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(AnimationClip)

namespace
{
constexpr int kAnimatorClassID = 95;
constexpr int kTransformClassID = 4;
}

// [SECTION] Motion
Motion::Motion(MemLabelId label) : NamedObject(label), m_UserList(this) {}

Motion::~Motion() = default;

void Motion::CleanupBeforeDelete()
{
    m_UserList.Clear();
    Super::CleanupBeforeDelete();
}

// Multiplies the length of the average velocity by one plus the square of half the angular speed,
// so turning raises the result. A speed of (3, 0, 4) has length 5; with an angular speed of 2 the
// factor is 1 + 1 * 1 = 2 and the result 10. Without linear speed the result is 0 however fast the
// motion turns.
float Motion::GetEffectiveSpeed() const
{
    const Vector3f v = GetMuscleClipSpeed();
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const double half = double(GetMuscleClipAngularSpeed()) * 0.5;
    return float(double(length) * (1.0 + half * half));
}

// [SECTION] AnimationClip
AnimationClip::AnimationClip(MemLabelId label) : Motion(label)
{
    // The list is circular with this member as its sentinel, and pointing at itself means empty.
    // The node's own defaults are null.
    m_AttachedNodes.prev = m_AttachedNodes.next = &m_AttachedNodes;
}

AnimationClip::~AnimationClip() { ReleaseClipMemory(); }

void AnimationClip::InitializeClass()
{
    RegisterRenamedField("AnimationClip", "m_UseCompression", "m_Compressed");
    RegisterRenamedField("AnimationClip", "m_MuscleClipInfo", "m_AnimationClipSettings");
    korvath::InitializeClipMuscleNames();
    // The clip classes start before any animator binds a clip or a module registers a binding.
    AnimationBindingCache::Create();
    CreateAnimationModule();
    RegisterScriptBehaviourAnimationBindings();
}

void AnimationClip::CleanupClass()
{
    // Torn down in the reverse order of InitializeClass, so the binding cache outlives the module.
    DestroyAnimationModule();
    AnimationBindingCache::Destroy();
}

void AnimationClip::ReleaseClipMemory()
{
    // The constant lives in m_ClipAllocator, so the pointer is cleared before Reset releases the
    // memory under it.
    m_MuscleClip = nullptr;
    m_MuscleClipSize = 0;
    m_ClipAllocator.Reset();
    m_ClipBindingConstant.genericBindings.clear_dealloc();
    m_ClipBindingConstant.pptrCurveMapping.clear_dealloc();
}

void AnimationClip::CleanupBeforeDelete()
{
    ClipAttachedNode* node = m_AttachedNodes.next;
    while (node != nullptr && node != &m_AttachedNodes)
    {
        // The successor is read before the node's links are cleared, or the walk could not go on.
        // Nodes are only unlinked here, not freed.
        ClipAttachedNode* next = node->next;
        node->prev = node->next = nullptr;
        node = next;
    }
    m_AttachedNodes.prev = m_AttachedNodes.next = &m_AttachedNodes;
    // Must come before Super::CleanupBeforeDelete, where Motion clears the user list; any later
    // and the message would reach nobody.
    NotifyMotionUsers(kOnDidDeleteMotion);
    Super::CleanupBeforeDelete();
}

void AnimationClip::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    NotifyMotionUsers(kOnDidModifyMotion);
}

void AnimationClip::SetName(const char* name)
{
    const std::string previous = GetName();
    Super::SetName(name);
    if (previous != GetName())
        NotifyMotionUsers(kOnDidModifyMotion);
}

float AnimationClip::GetMuscleClipDuration() const
{
    return m_MuscleClip ? m_MuscleClip->m_StopTime - m_MuscleClip->m_StartTime : 0.0f;
}

float AnimationClip::GetMuscleClipAngularSpeed() const { return m_MuscleClip ? m_MuscleClip->m_AverageAngularSpeed : 0.0f; }

Vector3f AnimationClip::GetMuscleClipSpeed() const
{
    if (!m_MuscleClip)
        return Vector3f(0, 0, 0);
    const korvath::float4& s = m_MuscleClip->m_AverageSpeed;
    return Vector3f(s.x, s.y, s.z);
}

bool AnimationClip::GetLoopTimeFlag() const { return m_MuscleClip ? m_MuscleClip->m_LoopTime : false; }

bool AnimationClip::HasHumanoidCurves() const
{
    // Root and motion curves (the first fourteen names) do not make a clip humanoid.
    for (const FloatCurve& c : m_FloatCurves)
        if (c.classID == kAnimatorClassID &&
            korvath::FindClipMuscleIndex(korvath::ComputeNameId(c.attribute.data(), c.attribute.size())) > 13)
            return true;
    // For a compiled clip any binding on the animator counts, whatever its attribute. Transfer
    // asks this before it reads the muscle clip, so on a newly created clip the float curves alone
    // decide.
    if (m_MuscleClip)
        for (const GenericBinding& b : m_ClipBindingConstant.genericBindings)
            if (b.classID == kAnimatorClassID)
                return true;
    return false;
}

dynamic_array<int32_t> AnimationClip::CollectClips()
{
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(GetInstanceID());
    return clips;
}

void AnimationClip::RefuseInconsistentMuscleClip()
{
    // Every index and count the sampling follows is checked once here.
    if (m_MuscleClip && !korvath::ValidateClipMuscleConstant(m_MuscleClip))
    {
        ErrorStringObject("AnimationClip: the stored muscle clip is inconsistent and is not used", GetInstanceID());
        // Only the pointer is dropped; the memory stays in m_ClipAllocator until
        // ReleaseClipMemory. The duration, speed and loop queries then answer as for a clip
        // without a constant.
        m_MuscleClip = nullptr;
    }
}

korvath::ClipMuscleConstant& AnimationClip::EnsureMuscleClip(uint64_t reserveLimit)
{
    if (m_MuscleClip)
        return *m_MuscleClip;
    // The stored size only sizes the first chain block. A size no stored constant of this many
    // bytes can need is not trusted: the chain grows on demand instead.
    const uint64_t plausible = 4 * reserveLimit + sizeof(korvath::ClipMuscleConstant) + 4096;
    // The bound is computed in 64 bits. With a limit of 1000 it is 4000 + 4096 plus the size of
    // the constant. A larger stored size skips Reserve, but the constant is still built.
    if (m_MuscleClipSize > plausible)
        ErrorStringMsg("AnimationClip '%s': m_MuscleClipSize %u exceeds what the stored data can need; the reservation "
                       "is skipped",
                       GetName(), m_MuscleClipSize);
    else if (m_MuscleClipSize != 0)
        m_ClipAllocator.Reserve(m_MuscleClipSize);
    m_MuscleClip = m_ClipAllocator.Construct<korvath::ClipMuscleConstant>();
    return *m_MuscleClip;
}

void AnimationClip::RenameOldRootCurves()
{
    static const char* const kRenames[7][2] = {{"MotionT.x", "RootT.x"}, {"MotionT.y", "RootT.y"}, {"MotionT.z", "RootT.z"},
                                               {"MotionQ.x", "RootQ.x"}, {"MotionQ.y", "RootQ.y"}, {"MotionQ.z", "RootQ.z"},
                                               {"MotionQ.w", "RootQ.w"}};
    for (FloatCurve& c : m_FloatCurves)
    {
        if (c.classID != kAnimatorClassID)
            continue;
        for (const auto& r : kRenames)
            if (c.attribute == r[0])
            {
                c.attribute = r[1];
                break;
            }
    }
}

// Rebuilds bindings from the flat value array, in which a vector takes three consecutive entries
// and a quaternion four. The type of the first entry identifies the group, its id supplies the
// path, and the index jumps over the rest. Position in entries 0 to 2, rotation in 3 to 6 and
// scale in 7 to 9 become three bindings with attributes 1, 2 and 3.
void AnimationClip::AppendBindingsFromValueArray()
{
    if (!m_MuscleClip || !m_MuscleClip->m_Clip.Get() || !m_MuscleClip->m_Clip->m_Binding.Get())
        return;
    const korvath::ValueArrayConstant& values = *m_MuscleClip->m_Clip->m_Binding;
    const uint32_t positionX = korvath::GetPredefinedNameId(korvath::kPositionXNameIndex);
    const uint32_t quaternionX = korvath::GetPredefinedNameId(korvath::kQuaternionXNameIndex);
    const uint32_t scaleX = korvath::GetPredefinedNameId(korvath::kScaleXNameIndex);
    for (uint32_t i = 0; i < values.m_Count;)
    {
        const korvath::ValueConstant& v = values.m_ValueArray[i];
        GenericBinding b;
        if (v.m_TypeID == positionX || v.m_TypeID == quaternionX || v.m_TypeID == scaleX)
        {
            b.path = v.m_ID;
            b.attribute = v.m_TypeID == positionX ? 1 : v.m_TypeID == quaternionX ? 2 : 3;
            b.classID = kTransformClassID;
            i += v.m_TypeID == quaternionX ? 4 : 3;
        }
        else
        {
            b.attribute = v.m_ID;
            b.classID = kAnimatorClassID;
            i += 1;
        }
        m_ClipBindingConstant.genericBindings.push_back(b);
    }
}

void AnimationClip::CompressRotationCurves(AnimationVector<CompressedAnimationCurve>& out) const
{
    out.resize(m_RotationCurves.size());
    bool warned = false;
    for (size_t i = 0; i < m_RotationCurves.size(); ++i)
    {
        const auto& keys = m_RotationCurves[i].curve.Keys();
        // Only the first key of each curve is looked at, and only until the first warning.
        if (!warned && !keys.empty() && keys[0].time < -1e-5f)
        {
            warned = true;
            ReportLogMessage(FormatLogString("Animation Clip %s contains negative time keys. This may cause your animation to "
                                             "look wrong, as negative time keys are not supported in compressed animation "
                                             "clips!",
                                             GetName())
                                 .c_str(),
                             0, "", 2323, kLogModeLog, GetInstanceID());
        }
        CompressRotationCurve(m_RotationCurves[i], out[i]);
    }
}

void AnimationClip::DecompressRotationCurves(const AnimationVector<CompressedAnimationCurve>& in)
{
    m_RotationCurves.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        DecompressRotationCurve(in[i], m_RotationCurves[i]);
}

void AnimationClip::FireEventsBetween(Component& animator, const AnimatorStateInfo& stateInfo, const AnimatorClipInfo& clipInfo,
                                      bool reverse, float from, float to)
{
    // Without this return, equal times would take one of the wrapped branches and fire the events
    // on both sides of that time.
    if (from == to)
        return;
    const size_t count = m_Events.size();
    // A handler may change the clip's events: every access goes through the vector again.
    auto fire = [&](size_t i) {
        if (i < m_Events.size())
            FireAnimationEvent(m_Events[i], animator, &stateInfo, &clipInfo);
    };
    // NAN stands for an event that no longer exists. Each comparison with it is false, so such an
    // index neither fires nor ends a loop.
    auto timeOf = [&](size_t i) { return i < m_Events.size() ? m_Events[i].time : NAN; };
    if (!reverse && from < to)
    {
        for (size_t i = 0; i < count; ++i)
        {
            const float t = timeOf(i);
            // The start is excluded and the end included, so adjoining spans do not fire a shared
            // boundary twice: an event at 0.5 fires in 0.2 to 0.5 but not in 0.5 to 0.8.
            if (t > from && t <= to)
                fire(i);
            if (t > to)
                break;
        }
    }
    else if (!reverse)
    {
        // Playback wrapped, so the tail of the clip comes first and its beginning second. From 0.9
        // to 0.1, events at 0.05, 0.5 and 0.95 fire as 0.95, then 0.05.
        for (size_t i = 0; i < count; ++i)
            if (timeOf(i) > from)
                fire(i);
        for (size_t i = 0; i < count; ++i)
            if (timeOf(i) < to)
                fire(i);
    }
    else if (to < from)
    {
        // The counter is one past the event examined, because an unsigned index cannot go below 0.
        // From 0.8 back to 0.2, events at 0.2, 0.5 and 0.8 fire as 0.5, then 0.2.
        for (size_t i = count; i > 0; --i)
        {
            const float t = timeOf(i - 1);
            if (t >= to && t < from)
                fire(i - 1);
            if (t <= to)
                break;
        }
    }
    else
    {
        // Wrapped backwards: down to the clip's start, then on from its end. From 0.1 to 0.9,
        // events at 0.05, 0.5 and 0.95 fire as 0.05, then 0.95.
        for (size_t i = count; i > 0; --i)
            if (timeOf(i - 1) < from)
                fire(i - 1);
        for (size_t i = count; i > 0; --i)
            if (timeOf(i - 1) > to)
                fire(i - 1);
    }
}

void QueueAnimationClipClassRegistrations()
{
    ClassRegistry::QueueRegistration(Motion::kClassID, &Motion::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(AnimationClip::kClassID, &AnimationClip::RegisterClass, &AnimationClip::InitializeClass,
                                     nullptr, &AnimationClip::CleanupClass);
}
