/*
 * Owns the avatar constant inside the object's own allocator and keeps inconsistent ones away from
 * evaluation. A read pass calls EnsureConstant, fills the result, then runs
 * RepairHumanSkeletonIndex and RefuseInconsistentConstant in that order; CheckConsistency repeats
 * the last two. After a refusal m_Avatar is null, so callers must be ready for no constant. Linked
 * users are messaged on activation and before deletion. The hand naming functions stand apart and
 * use no avatar state.
 */
#include "Runtime/Animation/Avatar.h"

#include "Runtime/Animation/Korvath/Human.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_CLASS(Avatar)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Avatar)

Avatar::Avatar(MemLabelId label) : NamedObject(label), m_UserList(this) {}

Avatar::~Avatar()
{
    m_UserList.Clear();
    // m_Avatar points into m_Allocator, so it is cleared before the allocator is reset.
    m_Avatar = nullptr;
    m_Allocator.Reset();
}

void Avatar::CleanupBeforeDelete()
{
    // Sent before the base cleanup, while the constant is still in place for receivers to look at.
    m_UserList.SendMessageToLinks(kOnDidModifyAvatar);
    Super::CleanupBeforeDelete();
}

void Avatar::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    m_UserList.SendMessageToLinks(kOnDidModifyAvatar);
}

bool Avatar::IsHuman() const
{
    const korvath::Human* human = m_Avatar ? m_Avatar->m_Human.Get() : nullptr;
    return human && human->m_Skeleton.Get() && human->m_Skeleton->m_Count > 0;
}

void Avatar::RefuseInconsistentConstant()
{
    // Every index the evaluation follows is checked once, after the repair; a constant that fails is
    // not used.
    if (!m_Avatar)
        return;
    const std::string fault = korvath::FindAvatarConstantFault(m_Avatar);
    if (fault.empty())
        return;
    ErrorStringObject(FormatLogString("Avatar '%s': the stored avatar constant is inconsistent (%s) and is not used", GetName(),
                                      fault.c_str()).c_str(),
                      GetInstanceID());
    // Clears just the pointer; the constant is not destroyed here, and a later EnsureConstant
    // would build a fresh default.
    m_Avatar = nullptr;
}

korvath::AvatarConstant& Avatar::EnsureConstant(uint64_t reserveLimit)
{
    if (m_Avatar)
        return *m_Avatar;
    // The stored size only sizes the first block; a size the stored data cannot need is not
    // trusted with an allocation.
    const uint64_t plausible = 4 * reserveLimit + sizeof(korvath::AvatarConstant) + 4096;
    // A limit of 1000 allows 8096 bytes plus the struct's size. Going over costs just the
    // reservation: the constant is still constructed below.
    if (m_AvatarSize > plausible)
        ErrorStringMsg("Avatar '%s': m_AvatarSize %u exceeds what the stored data can need; the reservation is skipped",
                       GetName(), m_AvatarSize);
    else if (m_AvatarSize != 0)
        m_Allocator.Reserve(m_AvatarSize);
    m_Avatar = m_Allocator.Construct<korvath::AvatarConstant>();
    return *m_Avatar;
}

void Avatar::CheckConsistency()
{
    Super::CheckConsistency();
    // Repair comes first because a humanoid whose index count differs from its node count is
    // refused.
    RepairHumanSkeletonIndex();
    RefuseInconsistentConstant();
}

void Avatar::RepairHumanSkeletonIndex()
{
    if (!IsHuman() || !korvath::ValidateSkeleton(m_Avatar->m_Human->m_Skeleton.Get()) ||
        !korvath::ValidateSkeleton(m_Avatar->m_AvatarSkeleton.Get()))
        return;
    const korvath::Skeleton& human = *m_Avatar->m_Human->m_Skeleton;
    if (m_Avatar->m_HumanSkeletonIndexCount == human.m_Count || human.m_ID.IsNull())
        return;
    int32_t* indices = m_Allocator.ConstructArray<int32_t>(human.m_Count);
    if (!indices)
        return;
    const korvath::Skeleton* avatarSkeleton = m_Avatar->m_AvatarSkeleton.Get();
    // A negative lookup result is stored as it is, and RefuseInconsistentConstant then rejects the
    // constant.
    for (uint32_t i = 0; i < human.m_Count; ++i)
        indices[i] = korvath::SkeletonFindNode(avatarSkeleton, human.m_ID[i]);
    m_Avatar->m_HumanSkeletonIndexArray.Set(indices);
    m_Avatar->m_HumanSkeletonIndexCount = human.m_Count;
}

namespace
{
// The side, then the finger of index / perFinger and its part index % perFinger; the side alone
// for an index outside count.
std::string HandPartDisplayName(uint32_t index, bool isLeft, uint32_t count, uint32_t perFinger, const char* (*partName)(uint32_t))
{
    std::string name = isLeft ? "Left " : "Right ";
    // With 3 parts per finger, index 4 is finger 1, part 1; with 4 parts, index 7 is finger 1,
    // part 3.
    if (index < count)
        name = name + korvath::GetFingerName(index / perFinger) + " " + partName(index % perFinger);
    return name;
}
} // namespace

std::string GetHandBoneDisplayName(uint32_t slot, bool isLeft)
{
    return HandPartDisplayName(slot, isLeft, uint32_t(korvath::kHandBoneCount), 3, &korvath::GetPhalanxName);
}

std::string GetFingerMuscleDisplayName(uint32_t muscle, bool isLeft)
{
    return HandPartDisplayName(muscle, isLeft, uint32_t(korvath::kFingerMuscleCount), 4, &korvath::GetFingerMuscleName);
}

void QueueAvatarClassRegistrations()
{
    ClassRegistry::QueueRegistration(Avatar::kClassID, &Avatar::RegisterClass, nullptr, nullptr, nullptr);
}
