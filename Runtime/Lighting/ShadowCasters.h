// Shadow casters: the light-extruded culling planes (the camera's frustum grown toward a light,
// so casters outside the view whose shadows fall into it stay candidates), the culling of a
// scene's boxes by them on jobs, the cascade masks of directional-light casters, and the 64-bit
// draw keys of caster parts with their sort, which hands large sub-ranges to up to four jobs
// and gives the same order as a serial sort.
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Lighting/CullingHelpers.h"

enum { kMaxShadowCasterPlanes = 10 };

// Frustum planes in the order left, right, bottom, top, near, far; `excluded` (six flags or
// null) keeps planes from becoming culling planes by themselves. `lightVector` is the light's
// direction for directional lights, its position otherwise. Returns the plane count (<= 10).
int CalculateShadowCasterCullingPlanes(bool orthographic, const CullingPlane frustum[6], const Matrix4x4f& clipToWorld,
                                       const Vector3f& cameraPosition, int lightType, const Vector3f& lightVector,
                                       CullingPlane out[kMaxShadowCasterPlanes], const bool* excluded, float nearFactor,
                                       float farFactor);

struct CasterCascadeInput;
// Indices of the boxes that pass the planes (and, when given, the per-box filter), in ascending
// order; with `masks`, each kept box's cascade mask for `cascades` (CalculateCasterCascadeMask)
// beside it. On workers when there are boxes enough to keep them busy.
void CullShadowCasters(const AABB* boxes, size_t count, const CullingPlane* planes, int planeCount, const uint8_t* castsShadows,
                       std::vector<int32_t>& visible, const CasterCascadeInput* cascades = nullptr, std::vector<uint32_t>* masks = nullptr);

// [SECTION] One light's casters
// What a node must pass to cast a light's shadow into the view: the light's extruded planes and,
// for a light off the screen, its own volume too (a spot light's frustum, near 1e-4 and far at
// the range; a point light's range sphere).
struct LightCasterTest
{
    CullingPlane planes[kMaxShadowCasterPlanes];
    int planeCount = 0;
    enum Volume { kNoVolume, kSpotFrustum, kPointSphere } volume = kNoVolume;
    CullingPlane spotPlanes[6];
    CullingSphere sphere;
};
// The light's volume test for an off-screen spot or point light (no volume for other lights).
void SetupOffscreenLightVolume(LightCasterTest& test, int lightType, const Matrix4x4f& worldToLight, const Vector3f& position,
                               float range, float cotangentHalfAngle);
// The planes and the light's volume against the node's world box (any thread).
bool PassesLightCasterTest(const LightCasterTest& test, const AABB& worldBox);
// A spot frustum once more against the node's local box, with the planes taken into the node's
// space (a tighter fit for turned nodes); true for other volumes.
bool PassesLightCasterLocalTest(const LightCasterTest& test, const AABB& localBox, const Matrix4x4f& worldMatrix);

// [SECTION] Cascade masks
struct CasterCascadeInput
{
    int cascadeCount = 1;
    bool stableFit = true;
    bool valid[4] = {};
    Vector4f splitSpheres[4];       // centre and radius squared
    CullingPlane planes[4][kMaxShadowCasterPlanes];
    int planeCount[4] = {};
    Vector3f lightX, lightY;        // the light's world axes
};
// The planes of one cascade of a directional light: the camera frustum's slice between the
// cascade's near and far distances, extruded toward the light (the side planes only through
// their edges; the first cascade keeps no near plane, the last no far plane).
int CalculateCascadeCasterPlanes(bool orthographic, const CullingPlane frustum[6], const Matrix4x4f& clipToWorld,
                                 const Vector3f& cameraPosition, float nearClip, float farClip, const Vector3f& lightDirection,
                                 float cascadeNear, float cascadeFar, bool first, bool last, CullingPlane out[kMaxShadowCasterPlanes]);
// Bit c set when a caster with these bounds must be drawn into cascade c.
uint32_t CalculateCasterCascadeMask(const AABB& bounds, const CasterCascadeInput& input);

// Whether two casters' LOD fades draw alike: same sign class (zero, negative, positive), and
// negative ones within 1e-6, the others in the same sixteenth.
bool ShadowLODFadesEqual(float a, float b);

// [SECTION] Draw keys and their sort
struct ShadowCasterDrawItem
{
    uint64_t key;
    uint32_t entry;
    uint64_t part;
};

// Bit 63 two-sided, 62..32 the low 31 bits of the material hash, 31..16 the sort group's low
// 16 bits, 13..0 the depth of the caster's centre in [0, 1] quantised to 14 bits (clip depth
// [-1, 1] mapped to [0, 1]; behind the camera 0).
uint64_t MakeShadowCasterKey(bool twoSided, uint32_t materialHash, uint32_t sortGroup, const Matrix4x4f& worldToClip,
                             const Vector3f& center);
// Ascending by key; with `maxJobs` > 0 large sub-ranges go to up to that many jobs (at most 4).
// Equal keys may come in any order, as in a serial introsort.
void SortShadowCasterDrawItems(ShadowCasterDrawItem* items, size_t count, int maxJobs);
// The number of extra jobs a sort of `count` items uses: clamp(floor(log2(count)) - 5, 0, 4).
int ShadowCasterSortJobCount(size_t count);
