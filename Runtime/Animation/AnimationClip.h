// Motions and animation clips: keyframed curves on transform paths and properties, events, and the
// compiled data (muscle clip constant and generic bindings) that the animator plays. Rotation
// curves are always plain in memory; the compressed form exists only in stored data.
//
// Index:
//   [SECTION] Clip binding constant
//   [SECTION] Motion
//   [SECTION] AnimationClip
//   [SECTION] Transfer body
#pragma once

#include <cstdint>

#include "Runtime/Animation/AnimationCurves.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Animation/CompressedAnimationCurve.h"
#include "Runtime/Animation/Korvath/ClipMuscle.h"
#include "Runtime/Animation/Korvath/KorvathMemory.h"
#include "Runtime/Animation/UserLinkList.h"
#include "Runtime/Objects/NamedObject.h"

namespace Zavel { class Component; }
using Zavel::Component;

// [SECTION] Clip binding constant
struct GenericBinding
{
    uint32_t path = 0;      // hashed transform path, 0 for the animator itself
    uint32_t attribute = 0; // 1 position, 2 rotation, 3 scale on transforms; else a hashed property
    ObjectReference script;
    uint16_t classID = 0;
    uint8_t customType = 0;
    uint8_t isPPtrCurve = 0;

    static const char* GetTypeString() { return "GenericBinding"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(path, "path");
        transfer.Transfer(attribute, "attribute");
        transfer.Transfer(script, "script");
        transfer.Transfer(classID, "classID");
        transfer.Transfer(customType, "customType");
        transfer.Transfer(isPPtrCurve, "isPPtrCurve");
    }
};

struct AnimationClipBindingConstant
{
    dynamic_array<GenericBinding> genericBindings{kMemDynamicArray};
    dynamic_array<ObjectReference> pptrCurveMapping{kMemDynamicArray};

    static const char* GetTypeString() { return "AnimationClipBindingConstant"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // Bindings read into an array without storage are charged to the object being read.
        if constexpr (requires { transfer.GetMemoryLabel(); })
        {
            if (transfer.IsReading() && genericBindings.capacity() == 0 && genericBindings.owns_data())
                genericBindings.set_memory_label(transfer.GetMemoryLabel());
        }
        transfer.Transfer(genericBindings, "genericBindings");
        transfer.Transfer(pptrCurveMapping, "pptrCurveMapping");
    }
};

struct ClipBounds
{
    Vector3f m_Center;
    Vector3f m_Extent;

    static const char* GetTypeString() { return "AABB"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Center, "m_Center");
        transfer.Transfer(m_Extent, "m_Extent");
    }
};

// Option bit of a transfer: a compressed clip's rotation curves are neither written nor read.
constexpr int32_t kTransferSkipCompressedRotationCurves = 0x2000000;

// [SECTION] Motion
// Anything an animator state can play. Users (controllers, animators) link their user lists with
// the motion's and hear "OnDidModifyMotion" and "OnDidDeleteMotion".
class Motion : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(Motion, NamedObject, 207)
public:
    explicit Motion(MemLabelId label);
    ~Motion() override;
    void CleanupBeforeDelete() override;

    virtual float GetMuscleClipDuration() const = 0;
    virtual float GetMuscleClipAngularSpeed() const = 0;
    virtual Vector3f GetMuscleClipSpeed() const = 0;
    virtual float GetEffectiveSpeed() const;
    virtual bool HasHumanoidCurves() const = 0;
    virtual bool GetLoopTimeFlag() const = 0;
    virtual bool GetLegacyFlag() const = 0;
    void AddMotionUser(UserLinkList& user) { m_UserList.AddLink(user); }
    UserLinkList& GetUserList() { return m_UserList; }
    // Sends the message to the owner of every linked user list, last link first.
    void NotifyMotionUsers(const NativeMessage& message) { m_UserList.SendMessageToLinks(message); }

    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

private:
    UserLinkList m_UserList;
};

// [SECTION] AnimationClip
// Intrusive node of the objects that attach themselves to a clip (the clip only empties the list).
struct ClipAttachedNode
{
    ClipAttachedNode* prev = nullptr;
    ClipAttachedNode* next = nullptr;
};

class AnimationClip : public Motion
{
    ZAVEL_DECLARE_OBJECT_CLASS(AnimationClip, Motion, 74)
public:
    typedef AnimationVector<QuaternionCurve> QuaternionCurves;
    typedef AnimationVector<Vector3Curve> Vector3Curves;
    typedef AnimationVector<FloatCurve> FloatCurves;
    typedef AnimationVector<PPtrCurve> PPtrCurves;
    typedef AnimationVector<AnimationEvent> Events;

    explicit AnimationClip(MemLabelId label);
    ~AnimationClip() override;
    void CleanupBeforeDelete() override;
    void PostLoadActivate(int mode) override;
    void CheckConsistency() override {}
    void SetName(const char* name) override;
    static void InitializeClass();
    static void CleanupClass();

    float GetMuscleClipDuration() const override;
    float GetMuscleClipAngularSpeed() const override;
    Vector3f GetMuscleClipSpeed() const override;
    bool HasHumanoidCurves() const override;
    bool GetLoopTimeFlag() const override;
    bool GetLegacyFlag() const override { return m_Legacy; }
    // A new array (label "DynamicArray") with the clip's own instance id.
    virtual dynamic_array<int32_t> CollectClips();

    // The compiled clip for run-time users: null without one or when its size is 0.
    const korvath::ClipMuscleConstant* GetMuscleClipConstant() const
    {
        return m_MuscleClip != nullptr && m_MuscleClipSize != 0 ? m_MuscleClip : nullptr;
    }
    korvath::ClipMuscleConstant* GetMuscleClipForEditing() { return m_MuscleClip; }
    // Creates the default constant in the clip's allocator when there is none.
    korvath::ClipMuscleConstant& EnsureMuscleClip(uint64_t reserveLimit);
    // After a read: a muscle clip whose counts or indices do not hold is reported and not used.
    void RefuseInconsistentMuscleClip();
    void SetMuscleClipSize(uint32_t size) { m_MuscleClipSize = size; }
    uint32_t GetMuscleClipSize() const { return m_MuscleClipSize; }
    korvath::memory::ChainedAllocator& GetClipAllocator() { return m_ClipAllocator; }

    // Fires the events in the played span (from, to] forwards, [to, from) backwards, across the
    // loop boundary when the span wrapped. Events are assumed stored in ascending time.
    void FireEventsBetween(Component& animator, const AnimatorStateInfo& stateInfo, const AnimatorClipInfo& clipInfo,
                           bool reverse, float from, float to);

private:
    // Declared first so that it is destroyed last, after every member that may point into it.
    korvath::memory::ChainedAllocator m_ClipAllocator{4096};

public:
    ClipAttachedNode m_AttachedNodes;
    float m_SampleRate = 60.0f;
    bool m_Compressed = false;
    bool m_UseHighQualityCurve = true;
    int32_t m_WrapMode = 0;
    QuaternionCurves m_RotationCurves;
    Vector3Curves m_EulerCurves;
    Vector3Curves m_PositionCurves;
    Vector3Curves m_ScaleCurves;
    FloatCurves m_FloatCurves;
    PPtrCurves m_PPtrCurves;
    Events m_Events;
    bool m_Legacy = false;

private:
    korvath::ClipMuscleConstant* m_MuscleClip = nullptr;
    uint32_t m_MuscleClipSize = 0;

public:
    AnimationClipBindingConstant m_ClipBindingConstant;
    ClipBounds m_Bounds;

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

private:
    template<class TransferFunction> void TransferRotationCurves(TransferFunction& transfer);
    template<class TransferFunction> void TransferMuscleClip(TransferFunction& transfer);
    void ReleaseClipMemory();
    // Converting-read upgrades of older layouts.
    void RenameOldRootCurves();
    void AppendBindingsFromValueArray();
    void CompressRotationCurves(AnimationVector<CompressedAnimationCurve>& out) const;
    void DecompressRotationCurves(const AnimationVector<CompressedAnimationCurve>& in);

};

// [SECTION] Transfer body
template<class TransferFunction> void AnimationClip::TransferRotationCurves(TransferFunction& transfer)
{
    const bool skipCompressed = (transfer.GetFlags() & kTransferSkipCompressedRotationCurves) != 0;
    constexpr bool kReading = TransferFunction::IsReading();
    constexpr bool kWriting = TransferFunction::IsWriting();
    if constexpr (kReading)
    {
        if (m_Compressed)
        {
            QuaternionCurves dropped;
            transfer.Transfer(dropped, "m_RotationCurves", kHideInEditorMask);
            if (skipCompressed)
                return;
            // A sentinel tells an absent field (left untouched) from a stored one.
            AnimationVector<CompressedAnimationCurve> compressed(1);
            compressed[0].m_Times.m_NumItems = 0xFFFFFFFFu;
            transfer.Transfer(compressed, "m_CompressedRotationCurves", kHideInEditorMask);
            if (!(compressed.size() == 1 && compressed[0].m_Times.m_NumItems == 0xFFFFFFFFu))
                DecompressRotationCurves(compressed);
        }
        else
        {
            transfer.Transfer(m_RotationCurves, "m_RotationCurves", kHideInEditorMask);
            AnimationVector<CompressedAnimationCurve> dropped;
            transfer.Transfer(dropped, "m_CompressedRotationCurves", kHideInEditorMask);
        }
    }
    else if constexpr (kWriting)
    {
        AnimationVector<CompressedAnimationCurve> compressed;
        if (m_Compressed)
        {
            QuaternionCurves empty;
            transfer.Transfer(empty, "m_RotationCurves", kHideInEditorMask);
            if (skipCompressed)
                return;
            CompressRotationCurves(compressed);
        }
        else
            transfer.Transfer(m_RotationCurves, "m_RotationCurves", kHideInEditorMask);
        transfer.Transfer(compressed, "m_CompressedRotationCurves", kHideInEditorMask);
    }
    else
    {
        // Type tree and reference remapping: rotation curves hold no references.
        transfer.Transfer(m_RotationCurves, "m_RotationCurves", kHideInEditorMask);
        if (m_Compressed && skipCompressed)
            return;
        AnimationVector<CompressedAnimationCurve> compressed;
        transfer.Transfer(compressed, "m_CompressedRotationCurves", kHideInEditorMask);
    }
}

template<class TransferFunction> void AnimationClip::TransferMuscleClip(TransferFunction& transfer)
{
    void* previous = transfer.GetUserData();
    transfer.SetUserData(static_cast<korvath::memory::Allocator*>(&m_ClipAllocator));
    transfer.Transfer(m_MuscleClipSize, "m_MuscleClipSize");
    if constexpr (TransferFunction::IsRemapping())
    {
        // The constant holds no references.
    }
    else if constexpr (!TransferFunction::IsReading() && !TransferFunction::IsWriting())
    {
        korvath::ClipMuscleConstant prototype;
        transfer.Transfer(prototype, "m_MuscleClip");
    }
    else
    {
        EnsureMuscleClip(korvath::detail::StreamElementLimit<uint8_t>(transfer));
        transfer.Transfer(*m_MuscleClip, "m_MuscleClip");
        if constexpr (TransferFunction::IsReading())
            RefuseInconsistentMuscleClip();
    }
    transfer.SetUserData(previous);
}

template<class TransferFunction> void AnimationClip::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(6);
    transfer.Transfer(m_Legacy, "m_Legacy");
    transfer.Transfer(m_Compressed, "m_Compressed", 0x10);
    transfer.Transfer(m_UseHighQualityCurve, "m_UseHighQualityCurve", 0x10);
    transfer.Align();
    TransferRotationCurves(transfer);
    transfer.Transfer(m_EulerCurves, "m_EulerCurves", kHideInEditorMask);
    transfer.Transfer(m_PositionCurves, "m_PositionCurves", kHideInEditorMask);
    transfer.Transfer(m_ScaleCurves, "m_ScaleCurves", kHideInEditorMask);
    transfer.Transfer(m_FloatCurves, "m_FloatCurves", kHideInEditorMask);
    transfer.Transfer(m_PPtrCurves, "m_PPtrCurves", kHideInEditorMask);
    transfer.Transfer(m_SampleRate, "m_SampleRate");
    transfer.Transfer(m_WrapMode, "m_WrapMode");
    transfer.Transfer(m_Bounds, "m_Bounds");
    if constexpr (TransferFunction::IsSafeReading())
    {
        // Layouts up to 4 named the root curves "Motion*"; up to 5 stored an animation type
        // (1 legacy) in place of the legacy flag.
        if (transfer.StoredVersionAtMost(4) && !HasHumanoidCurves())
            RenameOldRootCurves();
        if (transfer.StoredVersionAtMost(5))
        {
            int32_t animationType = 1;
            transfer.Transfer(animationType, "m_AnimationType");
            m_Legacy = animationType == 1;
        }
    }
    TransferMuscleClip(transfer);
    transfer.Transfer(m_ClipBindingConstant, "m_ClipBindingConstant");
    if constexpr (TransferFunction::IsSafeReading())
        AppendBindingsFromValueArray();
    transfer.Transfer(m_Events, "m_Events", kHideInEditorMask);
}

// Registers Motion and AnimationClip with the class registry's queue.
void QueueAnimationClipClassRegistrations();
