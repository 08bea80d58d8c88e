// Light culling for one camera: the registry's lights culled against the camera's planes on
// worker jobs, measured on screen and turned into active-light records (directional lights
// first, the main light at the front, then spot and point lights on screen, then those just off
// screen); then, per visible renderer, the lights that touch it sorted by importance; and per
// drawn object, the split of those lights into main, per-pixel, per-vertex and SH lighting.
//
// Records hold a reference to their light's settings block, so a light changed or destroyed
// mid-frame cannot pull its settings from under the render loop.
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Graphics/RenderLoopHooks.h"
#include "Runtime/Lighting/CullingHelpers.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"

class Light;
class SharedLightData;

struct ActiveLight
{
    SharedLightData* light = nullptr; // one reference held
    void* shadowCasters = nullptr;    // the light's caster culling data, set by the camera's culling
    bool shadowsVisible = false;
    bool onScreen = false;
    int32_t lightmapClass = 0;        // 2 area; baked: 1 when m_Lightmapping is 1, else 2; else 0
    uint32_t cullingMask = 0;
    bool crossesNearPlane = false;
    bool crossesFarPlane = false;
    AABB bounds;
    float screenRect[4] = {0, 0, 0, 0}; // x, y, width, height in viewport units
    bool hasCookie = false;
    int32_t renderMode = 0;
    int32_t type = 0;
    int32_t visibleIndex = -1;
    Vector4f positionAndRange;
    float luminance = 0.0f;
    bool offScreen = false;
    float fade = 1.0f;
    float minDepth = 0.0f;
};

// The records of one camera's culling pass, with the counts of each kind in record order.
struct ActiveLights
{
    dynamic_array<ActiveLight> lights{kMemTempJobAlloc};
    int directionalCount = 0;
    int onScreenSpotCount = 0, onScreenPointCount = 0;
    int offScreenSpotCount = 0, offScreenPointCount = 0;
    bool hasMainLight = false;
    bool directionalShadows = false;

    // Drops every record's reference.
    void Release();
    ~ActiveLights() { Release(); }
};

// What light culling reads of the camera.
struct LightCullingCamera
{
    CullingPlane planes[6];
    int planeCount = 6;
    Matrix4x4f worldToClip;
    Vector3f position;
    Vector3f forward;          // unit view direction
    float nearDistance = 0.3f;
    float farDistance = 1000.0f;
    float shadowDistance = 0.0f;
    uint32_t cullingMask = 0xFFFFFFFFu;
    bool hasShadowCullSphere = false;
    CullingSphere shadowCullSphere;
};

bool IsLightVisibleToCamera(const SharedLightData& light, uint32_t cameraCullingMask);
// What a light's render mode (0 auto, 1 important, 2 not important) adds to its importance for
// an object: entry `index` of (0, 1000, -1000, 0); 0 outside the table.
float LightCullingBoundConstant(int index);
float LightLuminance(const SharedLightData& light);
// The main light among directional lights (largest luminance, x16 with shadows, not render mode
// 2; the first wins ties), or -1.
int ChooseMainLight(const SharedLightData* const* lights, int count);
// The registered directional light that would be the main light (only those visible to every
// layer when onlyVisible), or null.
Light* FindBrightestDirectionalLight(bool onlyVisible);

// The whole pass for one camera over the registered lights, on worker jobs.
void CullLightsForCamera(const LightCullingCamera& camera, ActiveLights& out);
// The same over an explicit list of blocks (tests and tools); the blocks stay the caller's.
void CullLights(const LightCullingCamera& camera, const SharedLightData* const* lights, int count, ActiveLights& out);

// [SECTION] Per-renderer light lists
struct LightListRenderer
{
    AABB worldAABB;
    AABB localAABB;
    Matrix4x4f worldMatrix;
    int32_t layer = 0;
    bool needsLights = true;
    bool bakedLit = false;   // lights whose lightmap class is 1 are skipped
    bool lateLights = false; // written: a light of the off-screen runs touches it
};

// Renderer r owns lists.entries[offsets[r] .. offsets[r+1]); highest importance first.
void BuildObjectLightLists(const ActiveLights& lights, LightListRenderer* renderers, int rendererCount,
                           ObjectLightLists& lists);
// Whether the light touches the renderer, and its importance.
bool LightTouchesRenderer(const ActiveLight& light, int run, const LightListRenderer& renderer, float& importance);

// [SECTION] Per-object split
enum ObjectLightFlags
{
    kObjectLightLightmapped = 1,     // real baked index: no vertex or SH lights
    kObjectLightVertexLit = 2,       // vertex-lit pass: up to 8 lights, no SH
    kObjectLightNoAddPasses = 4,     // the pass takes no additional pixel lights
    kObjectLightProbeTetrahedra = 8,
    kObjectLightProbes = 16,
};

struct ObjectLightBlock
{
    SphericalHarmonicsL2 lighting;
    const ActiveLight* mainLight = nullptr;
    int pixelLightCount = 0;
    int vertexLightCount = 0;
    float lastPixelFade = 1.0f;
    float vertexFade = 1.0f;
    // Pixel lights first, then vertex lights.
    const ActiveLight* lights[12] = {};
};

struct ObjectLightInput
{
    Vector3f center, extents;  // world bounds
    int32_t layer = 0;
    uint32_t flags = 0;
    int pixelLightLimit = 4;
    bool litByProbes = false;
    bool dropOffScreenLights = false;
    SphericalHarmonicsL2 ambient;
    const SphericalHarmonicsL2* probeLighting = nullptr; // the interpolated probe SH, when found
};

void BuildObjectLightBlock(const ObjectLightEntry* entries, int count, const ActiveLights& lights,
                           const ObjectLightInput& object, ObjectLightBlock& out);
