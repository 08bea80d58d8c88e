// The filters culling chains over renderer lists: each keeps the node indices whose test passes.
// Range filters fill a list with the passing indices of [begin, end) in ascending order; in-place
// filters compact a list keeping its order. Pure functions, run inside culling jobs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Runtime/Camera/CullResults.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct RendererSceneNode;

// Box (centre, extent) against planes: rejected when entirely outside one plane.
bool BoxIntersectsPlanes(const AABB& box, const Plane* planes, int planeCount);
// The same against planes packed four at a time (CullingParameters::cullingPlanesTransposed).
// Inline with the next one: a scene's culling calls them once per node.
inline bool BoxIntersectsPackedPlanes(const AABB& box, const Vector4f (*packed)[4], int groupCount)
{
    const Vector3f& c = box.m_Center;
    const Vector3f& e = box.m_Extent;
#if defined(__SSE2__)
    // Four planes at a time, with the scalar form's operations in the same order (same results).
    const __m128 cx = _mm_set1_ps(c.x), cy = _mm_set1_ps(c.y), cz = _mm_set1_ps(c.z);
    const __m128 ex = _mm_set1_ps(e.x), ey = _mm_set1_ps(e.y), ez = _mm_set1_ps(e.z);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 zero = _mm_setzero_ps();
    for (int g = 0; g < groupCount; ++g)
    {
        const __m128 nx = _mm_loadu_ps(&packed[g][0].x), ny = _mm_loadu_ps(&packed[g][1].x);
        const __m128 nz = _mm_loadu_ps(&packed[g][2].x), dd = _mm_loadu_ps(&packed[g][3].x);
        const __m128 d = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, cx), _mm_mul_ps(ny, cy)), _mm_mul_ps(nz, cz)), dd);
        const __m128 r = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_and_ps(nx, magnitude), ex), _mm_mul_ps(_mm_and_ps(ny, magnitude), ey)),
                                    _mm_mul_ps(_mm_and_ps(nz, magnitude), ez));
        if (_mm_movemask_ps(_mm_cmplt_ps(_mm_add_ps(d, r), zero)) != 0)
            return false;
    }
    return true;
#else
    for (int g = 0; g < groupCount; ++g)
    {
        const Vector4f& nx = packed[g][0];
        const Vector4f& ny = packed[g][1];
        const Vector4f& nz = packed[g][2];
        const Vector4f& dd = packed[g][3];
        for (int k = 0; k < 4; ++k)
        {
            const float d = nx[k] * c.x + ny[k] * c.y + nz[k] * c.z + dd[k];
            const float r = std::fabs(nx[k]) * e.x + std::fabs(ny[k]) * e.y + std::fabs(nz[k]) * e.z;
            if (d + r < 0.0f)
                return false;
        }
    }
    return true;
#endif
}
bool SphereIntersectsPlanes(const Vector3f& centre, float radius, const Plane* planes, int planeCount);

inline bool NodePassesLayerAndLOD(const RendererSceneNode& node, const CullingParameters& params)
{
    if (node.renderer == nullptr || node.disabled || node.removalPending)
        return false;
    if ((unsigned)node.layer >= 32u || (params.cullingMask & (1u << node.layer)) == 0)
        return false;
    if (node.lodMask == 0)
        return true;
    if (params.lodVisibility == nullptr || node.lodGroupIndex >= params.lodGroupCount)
        return false;
    return (params.lodVisibility[node.lodGroupIndex] & node.lodMask) != 0;
}
bool NodeWithinLayerDistance(int layer, const AABB& box, const CullingParameters& params);

// Returns the number of indices written to out.
int CullBoxesByPlanes(const AABB* boxes, int begin, int end, const CullingParameters& params, int32_t* out);
int CullBoxesByPlanesInPlace(const AABB* boxes, int32_t* indices, int count, const CullingParameters& params);
int CullByLayerAndLOD(const RendererSceneNode* nodes, int begin, int end, const CullingParameters& params, int32_t* out);
int CullByLayerDistance(const RendererSceneNode* nodes, const AABB* boxes, int32_t* indices, int count, const CullingParameters& params);
int CullByLayerLODAndDistance(const RendererSceneNode* nodes, const AABB* boxes, int32_t* indices, int count,
                              const CullingParameters& params);
// What shadow-caster culling of one light reads: per-layer shadow distances (0: unlimited),
// measured spherically from `centre` or along `planeNormal` (plane offset added), whether
// lightmapped casters are left out, and the light's culling mask; spot lights add their frustum
// planes and view-projection, point lights their sphere.
struct ShadowCasterCullContext
{
    float layerShadowDistances[32] = {};
    bool spherical = false;
    Vector3f centre{0, 0, 0};
    Vector3f planeNormal{0, 0, 1};
    float planeOffset = 0.0f;
    bool excludeLightmapped = false;
    uint32_t lightCullingMask = 0xFFFFFFFFu;
    Vector3f sphereCentre{0, 0, 0};
    float sphereRadius = 0.0f;
    Plane frustumPlanes[6];
    Matrix4x4f viewProjection;
};

bool NodeCastsShadowForLight(const RendererSceneNode& node, const AABB& box, const ShadowCasterCullContext& light);
int CullShadowCasters(const RendererSceneNode* nodes, const AABB* boxes, int32_t* indices, int count, const ShadowCasterCullContext& light);
int CullShadowCastersBySphere(const RendererSceneNode* nodes, const AABB* boxes, int32_t* indices, int count,
                              const ShadowCasterCullContext& light);
int CullShadowCastersByFrustum(const RendererSceneNode* nodes, const AABB* boxes, int32_t* indices, int count,
                               const ShadowCasterCullContext& light);

// Sets `bit` in flags[i] for spheres that meet the planes; clears it for the others when `clear`.
void MarkSpheresByPlanes(const Vector4f* spheres, int begin, int end, const CullingParameters& params, uint8_t* flags, uint8_t bit,
                         bool clear);
