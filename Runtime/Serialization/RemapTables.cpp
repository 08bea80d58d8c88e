#include "Runtime/Serialization/RemapTables.h"

#include <time.h>

int32_t IDCollectorFunctor::GenerateInstanceID(int32_t instanceID, uint32_t metaFlags)
{
    if ((metaFlags & kStrongPPtrMask) == 0 || instanceID == 0 || m_IDs.count(instanceID) != 0)
        return instanceID;
    // Insert before following, so that cycles end here. An id without an object is dropped again.
    m_IDs.insert(instanceID);
    PPtrRemapTransfer transfer(0, this, false);
    if (!m_Access.RemapReferencesOf(instanceID, transfer))
        m_IDs.erase(instanceID);
    return instanceID;
}

void CollectDependencies(int32_t instanceID, std::set<int32_t>& ids, DependencyObjectAccess& access)
{
    IDCollectorFunctor functor(ids, access);
    functor.GenerateInstanceID(instanceID, kStrongPPtrMask);
}

// Ticks are nanoseconds of CLOCK_MONOTONIC here, so the ratio is 1/1.
uint64_t MonotonicTicks()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint64_t TicksToNanoseconds(uint64_t ticks)
{
    static const uint64_t numerator = 1, denominator = 1;
    return denominator == 0 ? 0 : ticks * numerator / denominator;
}
