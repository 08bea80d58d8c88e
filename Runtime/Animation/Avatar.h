// The avatar asset: the skeleton an animator drives, as one position-independent AvatarConstant
// in the avatar's own chained allocator, and the table mapping name hashes back to names.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Runtime/Animation/Korvath/Avatar.h"
#include "Runtime/Animation/Korvath/KorvathMemory.h"
#include "Runtime/Animation/UserLinkList.h"
#include "Runtime/Objects/NamedObject.h"

// Hash -> name. Reads keep the first name of a key; writes emit ascending keys. The animator
// controller stores its own table in the same form.
typedef std::map<uint32_t, std::string> NameHashTable;

class Avatar : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(Avatar, NamedObject, 90)
public:
    explicit Avatar(MemLabelId label);
    ~Avatar() override;
    void CleanupBeforeDelete() override;
    void PostLoadActivate(int mode) override;
    // Rebuilds a human skeleton index array whose count does not match the human skeleton, then
    // refuses a constant whose indices do not hold. Every read pass does the same.
    void CheckConsistency() override;

    const korvath::AvatarConstant* GetConstant() const { return m_Avatar; }
    korvath::AvatarConstant* GetConstant() { return m_Avatar; }
    bool IsHuman() const;
    // Creates the default constant when there is none (reserving the stored size first).
    korvath::AvatarConstant& EnsureConstant(uint64_t reserveLimit);
    // After the repair of a loaded constant: one whose indices do not hold is reported with what
    // was found and not used (the animator then has no skeleton to drive).
    void RefuseInconsistentConstant();
    void RepairHumanSkeletonIndex();
    korvath::memory::ChainedAllocator& GetAllocator() { return m_Allocator; }
    UserLinkList& GetUserList() { return m_UserList; }
    const NameHashTable& GetNameTable() const { return m_TOS; }
    NameHashTable& GetNameTable() { return m_TOS; }
    uint32_t GetAvatarSize() const { return m_AvatarSize; }
    void SetAvatarSize(uint32_t size) { m_AvatarSize = size; }

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

private:
    korvath::memory::ChainedAllocator m_Allocator{4096};
    korvath::AvatarConstant* m_Avatar = nullptr;
    NameHashTable m_TOS;
    uint32_t m_AvatarSize = 0;
    UserLinkList m_UserList;
};

template<class TransferFunction> void Avatar::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_AvatarSize, "m_AvatarSize");
    void* previous = transfer.GetUserData();
    transfer.SetUserData(static_cast<korvath::memory::Allocator*>(&m_Allocator));
    if constexpr (TransferFunction::IsRemapping())
    {
        // The constant holds no references.
    }
    else if constexpr (!TransferFunction::IsReading() && !TransferFunction::IsWriting())
    {
        korvath::AvatarConstant prototype;
        transfer.Transfer(prototype, "m_Avatar");
    }
    else
    {
        EnsureConstant(korvath::detail::StreamElementLimit<uint8_t>(transfer));
        transfer.Transfer(*m_Avatar, "m_Avatar");
        // Indices from the data are checked before anything evaluates them.
        if constexpr (TransferFunction::IsReading())
        {
            RepairHumanSkeletonIndex();
            RefuseInconsistentConstant();
        }
    }
    transfer.SetUserData(previous);
    transfer.Transfer(m_TOS, "m_TOS");
}

// Display names of the hand's bones and finger muscles: the side ("Left " or "Right "), then the
// finger and the phalanx ("Left Thumb Proximal") or the finger and its muscle ("Right Index
// Spread"). A slot outside 0 to 14, or a muscle outside 0 to 19, gives the side alone.
std::string GetHandBoneDisplayName(uint32_t slot, bool isLeft);
std::string GetFingerMuscleDisplayName(uint32_t muscle, bool isLeft);

void QueueAvatarClassRegistrations();
