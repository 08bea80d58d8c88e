// The filters culling chains over renderer lists: each keeps the node indices whose test passes.
// Range filters fill a list with the passing indices of [begin, end) in ascending order; in-place
// filters compact a list keeping its order. Pure functions, run inside culling jobs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Runtime/Camera/CullResults.h"

struct RendererSceneNode;

// Box (centre, extent) against planes: rejected when entirely outside one plane.
bool BoxIntersectsPlanes(const AABB& box, const Plane* planes, int planeCount);
// The same against planes packed four at a time (CullingParameters::cullingPlanesTransposed).
bool BoxIntersectsPackedPlanes(const AABB& box, const Vector4f (*packed)[4], int groupCount);
bool SphereIntersectsPlanes(const Vector3f& centre, float radius, const Plane* planes, int planeCount);

bool NodePassesLayerAndLOD(const RendererSceneNode& node, const CullingParameters& params);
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
