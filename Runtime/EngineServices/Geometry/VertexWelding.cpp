/*
 * Merges vertices at exactly equal positions and rewrites the index list to match. Input is
 * checked before anything changes, then a chained hash table finds earlier copies while the kept
 * positions move to the front.
 */
#include "Runtime/EngineServices/Geometry/VertexWelding.h"

#include <cstring>

namespace
{
uint32_t Bits(float f)
{
    uint32_t b;
    memcpy(&b, &f, sizeof(b));
    return b;
}
}

bool WeldVertices(std::vector<Vector3f>& positions, std::vector<uint16_t>& indices, std::vector<int32_t>* remapOut, WeldResult* result)
{
    auto finish = [result](WeldResult r) {
        if (result)
            *result = r;
        return r == kWeldMerged;
    };
    size_t n = positions.size();
    // Indices are 16-bit: larger meshes cannot be welded, and an index must name a vertex.
    if (n > kMaxWeldVertices)
        return finish(kWeldRefused);
    for (uint16_t v : indices)
        if (v >= n)
            return finish(kWeldRefused);

    // A power of two, so that s - 1 works as a bucket mask; 5 vertices get 8 buckets.
    size_t s = 1;
    while (s < n)
        s <<= 1;
    std::vector<int32_t> table(s + n, -1); // bucket heads, then chain links
    int32_t* heads = table.data();
    int32_t* next = table.data() + s;
    std::vector<int32_t> remap(n);
    size_t j = 0;
    for (size_t i = 0; i < n; ++i)
    {
        Vector3f p = positions[i];
        uint32_t X = Bits(p.x), Y = Bits(p.y), Z = Bits(p.z);
        uint32_t h = (X + 11u * Y - 17u * Z) & 0x7FFFFFFFu;
        uint32_t bucket = (h ^ (h >> 12) ^ (h >> 22)) & (uint32_t)(s - 1);
        int32_t k = heads[bucket];
        while (k != -1)
        {
            const Vector3f& q = positions[(size_t)k];
            // There is no tolerance, and a NaN in x or y never matches.
            if (q.x == p.x && q.y == p.y && Bits(q.z) == Z)
                break;
            k = next[k];
        }
        if (k != -1)
        {
            remap[i] = k;
            continue;
        }
        remap[i] = (int32_t)j;
        // Writing in place works because j never passes i. Positions A, B, A, C give the remap 0,
        // 1, 0, 2.
        positions[j] = p;
        next[j] = heads[bucket];
        heads[bucket] = (int32_t)j;
        ++j;
    }
    if (remapOut)
        *remapOut = remap;
    if (j == n)
        return finish(kWeldNothingMerged);
    positions.resize(j);
    // A new index is never larger than the old one, so it still fits 16 bits.
    for (uint16_t& v : indices)
        v = (uint16_t)remap[v];
    return finish(kWeldMerged);
}
