/*
 * Turns two colliders into an order-independent key and picks its first bucket from instance ids,
 * so bucket order does not depend on addresses.
 */
#include "Runtime/Physics2D/ColliderPairMap.h"

#include "Runtime/Physics2D/Collider2D.h"

uint32_t HashColliderPair(int32_t firstInstanceID, int32_t secondInstanceID)
{
    // Unsigned arithmetic wraps by definition, so negative ids cannot cause signed overflow.
    uint32_t a = (uint32_t)firstInstanceID, b = (uint32_t)secondInstanceID;
    uint32_t h = (a + 0x7ED55D16u) + (a << 12);
    h = (h ^ b) ^ 0xC761C23Cu ^ (h >> 19);
    h = (h + 0x165667B1u) + (h << 5);
    return (h + 0xD3A2646Cu) ^ (h << 9);
}

ColliderPairKey MakeColliderPairKey(Collider2D* a, Collider2D* b)
{
    if (a && b && b->GetInstanceID() < a->GetInstanceID())
        return ColliderPairKey{b, a};
    return ColliderPairKey{a, b};
}

size_t ColliderPairBucket(const ColliderPairKey& key, size_t bucketCount)
{
    int32_t a = key.first ? key.first->GetInstanceID() : 0;
    int32_t b = key.second ? key.second->GetInstanceID() : 0;
    // The mask works as a modulo only for powers of two: 32 buckets keep the low five bits.
    return HashColliderPair(a, b) & (bucketCount - 1);
}
