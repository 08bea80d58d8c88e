/*
 * Tests boxes and spheres against planes, layers, LOD visibility and distances to decide what a
 * camera or light keeps. Filters that write indices return how many they kept; entries past that
 * count are leftovers, so the next in-place filter must be given the returned count. The shadow
 * filters share NodeCastsShadowForLight and differ in which shape of the light they add to it.
 * Nodes and boxes are parallel arrays read with the same index, and nothing is remembered between
 * calls.
 */
#include "Runtime/Camera/CullingFilters.h"

#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Graphics/RendererScene.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Normals point to the kept side. d is the centre's signed distance and r the box's half-size
// along the normal, so d + r belongs to the farthest corner. With normal (0,0,1), distance 5 and
// centre z -6, an extent of 0.5 gives -0.5 and is rejected, while 1 gives 0 and is kept. A box
// beyond a frustum edge can still pass when no single plane rejects it.
bool BoxIntersectsPlanes(const AABB& box, const Plane* planes, int planeCount)
{
    const Vector3f& c = box.m_Center;
    const Vector3f& e = box.m_Extent;
    for (int i = 0; i < planeCount; ++i)
    {
        const Vector3f& n = planes[i].normal;
        const float d = Dot(n, c) + planes[i].distance;
        const float r = std::fabs(n.x) * e.x + std::fabs(n.y) * e.y + std::fabs(n.z) * e.z;
        if (d + r < 0.0f)
            return false;
    }
    return true;
}

// The radius is compared with the plane distance directly, so the normals must have unit length.
bool SphereIntersectsPlanes(const Vector3f& centre, float radius, const Plane* planes, int planeCount)
{
    for (int i = 0; i < planeCount; ++i)
        if (planes[i].GetDistanceToPoint(centre) < -radius)
            return false;
    return true;
}

bool NodeWithinLayerDistance(int layer, const AABB& box, const CullingParameters& params)
{
    // The cast turns a negative layer into a huge number, so one comparison guards both ends of
    // the 32-entry array.
    if ((unsigned)layer >= 32u)
        return true;
    const float d = params.layerFarCullDistances[layer];
    // A distance of 0 means no limit. The box centre is measured, so a large box is dropped once
    // its centre is too far, even if its near side is in range.
    if (params.layerCullMode == kLayerCullSpherical)
        return d == 0.0f || SqrMagnitude(box.m_Center - params.position) <= d * d;
    if (params.layerCullMode == kLayerCullPlanar)
    {
        Plane p;
        p.normal = params.layerCullNormal;
        p.distance = d;
        return BoxIntersectsPlanes(box, &p, 1);
    }
    return true;
}

// The caller's out needs room for end - begin entries; the indices count from the start of boxes,
// not from begin.
int CullBoxesByPlanes(const AABB* boxes, int begin, int end, const CullingParameters& params, int32_t* out)
{
    int n = 0;
    for (int i = begin; i < end; ++i)
        if (BoxIntersectsPackedPlanes(boxes[i], params.cullingPlanesTransposed, params.packedGroupCount))
            out[n++] = i;
    return n;
}

// n never passes k, so a write cannot destroy an index still to be read. If 5 fails in {3, 5, 8},
// the list becomes {3, 8, 8} and 2 is returned.
int CullBoxesByPlanesInPlace(const AABB* boxes, int32_t* indices, int count, const CullingParameters& params)
{
    int n = 0;
    for (int k = 0; k < count; ++k)
        if (BoxIntersectsPackedPlanes(boxes[indices[k]], params.cullingPlanesTransposed, params.packedGroupCount))
            indices[n++] = indices[k];
    return n;
}

int CullByLayerAndLOD(const RendererSceneNode* nodes, int begin, int end, const CullingParameters& params, int32_t* out)
{
    int n = 0;
    for (int i = begin; i < end; ++i)
        if (NodePassesLayerAndLOD(nodes[i], params))
            out[n++] = i;
    return n;
}

int CullByLayerDistance(const RendererSceneNode* nodes, const AABB* boxes, int32_t* indices, int count, const CullingParameters& params)
{
    int n = 0;
    for (int k = 0; k < count; ++k)
        if (NodeWithinLayerDistance(nodes[indices[k]].layer, boxes[indices[k]], params))
            indices[n++] = indices[k];
    return n;
}

int CullByLayerLODAndDistance(const RendererSceneNode* nodes, const AABB* boxes, int32_t* indices, int count,
                              const CullingParameters& params)
{
    int n = 0;
    for (int k = 0; k < count; ++k)
    {
        const RendererSceneNode& node = nodes[indices[k]];
        if (NodePassesLayerAndLOD(node, params) && NodeWithinLayerDistance(node.layer, boxes[indices[k]], params))
            indices[n++] = indices[k];
    }
    return n;
}

void MarkSpheresByPlanes(const Vector4f* spheres, int begin, int end, const CullingParameters& params, uint8_t* flags, uint8_t bit,
                         bool clear)
{
    // Each update reads and writes the whole byte, so concurrent jobs need separate index ranges
    // even when their bits differ.
    for (int i = begin; i < end; ++i)
    {
        const Vector3f c(spheres[i].x, spheres[i].y, spheres[i].z);
        if (SphereIntersectsPlanes(c, spheres[i].w, params.cullingPlanes, params.cullingPlaneCount))
            flags[i] |= bit;
        else if (clear)
            flags[i] &= (uint8_t)~bit;
    }
}

// =====================================================================================
// [SECTION] Shadow casters
// =====================================================================================
bool NodeCastsShadowForLight(const RendererSceneNode& node, const AABB& box, const ShadowCasterCullContext& light)
{
    const BaseRenderer* r = node.renderer;
    if (r == nullptr || r->GetCastShadows() == 0)
        return false;
    if (light.excludeLightmapped && r->GetLightmapIndex(0) != -1)
        return false;
    // An out-of-range layer is rejected here, whereas NodeWithinLayerDistance lets it through; the
    // check also keeps the shift below 32.
    if ((unsigned)node.layer >= 32u || (light.lightCullingMask & (1u << node.layer)) == 0)
        return false;
    const float d = light.layerShadowDistances[node.layer];
    if (d == 0.0f)
        return true;
    if (light.spherical)
        return SqrMagnitude(box.m_Center - light.centre) <= d * d;
    Plane p;
    p.normal = light.planeNormal;
    p.distance = d + light.planeOffset;
    return BoxIntersectsPlanes(box, &p, 1);
}

int CullShadowCasters(const RendererSceneNode* nodes, const AABB* boxes, int32_t* indices, int count, const ShadowCasterCullContext& light)
{
    int n = 0;
    for (int k = 0; k < count; ++k)
        if (NodeCastsShadowForLight(nodes[indices[k]], boxes[indices[k]], light))
            indices[n++] = indices[k];
    return n;
}

int CullShadowCastersBySphere(const RendererSceneNode* nodes, const AABB* boxes, int32_t* indices, int count,
                              const ShadowCasterCullContext& light)
{
    int n = 0;
    for (int k = 0; k < count; ++k)
    {
        const AABB& b = boxes[indices[k]];
        // Box against sphere: the squared distance from the centre to the box.
        float d2 = 0.0f;
        // Each axis adds only its gap outside the box. With the box spanning 2 to 4 and the centre
        // at 0, the gap is 2 and adds 4; a centre inside that span adds 0.
        for (int a = 0; a < 3; ++a)
        {
            const float lo = b.m_Center[a] - b.m_Extent[a], hi = b.m_Center[a] + b.m_Extent[a], c = light.sphereCentre[a];
            const float out = c < lo ? lo - c : c > hi ? c - hi : 0.0f;
            d2 += out * out;
        }
        if (d2 <= light.sphereRadius * light.sphereRadius && NodeCastsShadowForLight(nodes[indices[k]], b, light))
            indices[n++] = indices[k];
    }
    return n;
}

int CullShadowCastersByFrustum(const RendererSceneNode* nodes, const AABB* boxes, int32_t* indices, int count,
                               const ShadowCasterCullContext& light)
{
    int n = 0;
    for (int k = 0; k < count; ++k)
    {
        const RendererSceneNode& node = nodes[indices[k]];
        const AABB& b = boxes[indices[k]];
        if (!NodeCastsShadowForLight(node, b, light) || !BoxIntersectsPlanes(b, light.frustumPlanes, 6))
            continue;
        // The tighter test: the renderer's own box against the frustum in its local space.
        BaseRenderer* r = node.renderer;
        // Planes taken from view-projection times world lie in the renderer's local space, where
        // its box is not inflated by rotation: a 10 by 1 box turned 45 degrees has a world box
        // about 7.8 wide both ways. The null check in NodeCastsShadowForLight has to come before r
        // is used.
        Plane local[6];
        ExtractProjectionPlanes(light.viewProjection * r->GetWorldMatrix(), local);
        if (BoxIntersectsPlanes(r->GetLocalAABB(), local, 6))
            indices[n++] = indices[k];
    }
    return n;
}
