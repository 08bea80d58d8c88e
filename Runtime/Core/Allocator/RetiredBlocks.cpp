#include "Runtime/Core/Allocator/RetiredBlocks.h"

#include <new>

#include "Runtime/Core/Allocator/PointerTracker.h"
#include "Runtime/Core/Allocator/SmallBlockHeap.h"
#include "Runtime/Core/Allocator/SpinLock.h"

namespace
{
// One slot per destroyed allocator that still had blocks; a slot whose blocks are all gone is
// used again. Past the limit, blocks stay valid but are no longer recognised.
const int kMaxRetired = 32;

struct Slot
{
    RetiredKind kind;
    PointerTracker* tracker;
};

SpinLock s_Lock;
Slot s_Slots[kMaxRetired];
// Never destroyed: frees may come from static destructors that run after ours would.
alignas(PointerTracker) char s_Storage[kMaxRetired][sizeof(PointerTracker)];

RetiredKind Find(const void* p, bool release)
{
    SpinLock::AutoLock lock(s_Lock);
    for (Slot& slot : s_Slots)
    {
        if (slot.tracker == nullptr || !slot.tracker->Contains(p))
            continue;
        const RetiredKind kind = slot.kind;
        if (release)
        {
            int64_t nodes;
            slot.tracker->Remove(p, nodes);
        }
        return kind;
    }
    return RetiredKind::None;
}
}

void RetireTrackedBlocks(PointerTracker& tracker, RetiredKind kind)
{
    if (tracker.GetRegionCount() != 0)
    {
        SpinLock::AutoLock lock(s_Lock);
        for (int i = 0; i < kMaxRetired; ++i)
        {
            Slot& slot = s_Slots[i];
            if (slot.tracker != nullptr && slot.tracker->GetRegionCount() != 0)
                continue;
            if (slot.tracker == nullptr)
                slot.tracker = new (s_Storage[i]) PointerTracker();
            slot.tracker->Clear();
            slot.tracker->Swap(tracker);
            slot.kind = kind;
            break;
        }
    }
    tracker.Clear();
}

RetiredKind ReleaseRetiredBlock(const void* p)
{
    if (SmallBlockHeap::InRetiredSlab(p))
        return RetiredKind::Kept;
    return Find(p, true);
}

RetiredKind FindRetiredBlock(const void* p)
{
    if (SmallBlockHeap::InRetiredSlab(p))
        return RetiredKind::Kept;
    return Find(p, false);
}
