// How the render loop reaches lighting work. The lighting module sits above the camera module,
// so the loop cannot call it: the lighting module installs these hooks from its own
// initialisation. Without them the loop draws with no lights and no shadows.
//
// Call flow for one camera (main thread; hooks may run jobs but return with their results
// complete, except prepareShadowJob, whose job runs until its light's shadows are set up):
//   scene culling jobs scheduled -> cullLights (lights; caster culling jobs chained on the
//   scene culling fence) -> scene culling waited for -> completeShadowCasterCulling
//   -> buildObjectLightLists -> renderShadowMaps (forward paths)
//   -> forward loop: per object getObjectLights, per pass setupForwardLight
//   -> deferred loops: after the geometry pass findCachedShadowMap / prepareShadowJob per
//      light, per light setupDeferredLightShadows, releaseShadowJob
//   -> clearShadowMapCache (camera done) -> releaseCameraLighting
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"

class Camera;
class GfxDevice;
struct JobFence;
class SharedLightData;
struct CullResults;
namespace Shaders { struct ShaderPassContext; }

// One entry of a visible renderer's light list: a light of the camera's visible lights and how
// much it matters to that renderer (lists are sorted by importance, highest first).
struct ObjectLightEntry
{
    int32_t lightIndex = 0;
    float importance = 0.0f;
};
static_assert(sizeof(ObjectLightEntry) == 8, "light lists are flat 8-byte pairs");

// The light lists of all visible renderers: renderer r owns entries offsets[r] .. offsets[r+1]-1;
// the last offset is the total. Empty when no lists were built.
struct ObjectLightLists
{
    dynamic_array<ObjectLightEntry> entries{kMemTempJobAlloc};
    dynamic_array<int32_t> offsets{kMemTempJobAlloc};
    void Clear()
    {
        entries.clear();
        offsets.clear();
    }
};

// Pass light modes the forward loop sets up lights for.
enum ForwardLightPassKind
{
    kForwardLightAlways = 0, // "ALWAYS": no lights, the renderer's lightmaps only
    kForwardLightVertex = 1, // "VERTEX", "VERTEXLM", "VERTEXLMRGBM": up to eight vertex lights
    kForwardLightBase = 4, // "FORWARDBASE": main light, vertex lights and ambient
    kForwardLightAdd = 5,  // "FORWARDADD": one extra per-pixel light, blended additively
};

// One visible light as the deferred loops draw it: the settings block and what culling found.
struct DeferredLightSource
{
    SharedLightData* light = nullptr;     // settings; the cull results hold a reference for the frame
    int32_t lightIndex = -1;              // index among the results' visible lights
    uint32_t cullingMask = 0xFFFFFFFFu;
    bool hasShadows = false;
    bool intersectsNear = false;          // the camera's near plane cuts the light's volume
    bool intersectsFar = false;           // the far plane does
    float screenRect[4] = {0, 0, 1, 1};   // x, y, width, height in viewport units
};

// One enabled reflection probe as deferred reflections draw it, and the scene's default.
struct DeferredReflectionProbe
{
    int32_t importance = 1;
    Vector3f center{0, 0, 0};          // world bounds centre
    Vector3f size{0, 0, 0};            // box size (extents are half of it)
    Vector3f position{0, 0, 0};        // the probe's transform position
    float blendDistance = 0.0f;
    bool boxProjection = false;
    int32_t textureID = 0;             // current cube texture (0: none)
    float hdrDecode[4] = {1, 1, 0, 0};
};
struct DeferredReflections
{
    dynamic_array<DeferredReflectionProbe> probes{kMemTempAlloc};
    int32_t defaultTextureID = 0;      // 0: the built-in black cube
    float defaultHDRDecode[4] = {1, 1, 0, 0};
};

// The reflection a forward-drawn renderer sees: two cube probes and the weight of the first.
// Default-constructed it is "nothing set yet" (no texture, zero weight).
struct ForwardReflectionProbe
{
    Vector3f center{0, 0, 0};
    Vector3f extents{0, 0, 0};   // half sizes; infinite for the scene's default reflection
    int32_t textureID = 0;
    float hdrDecode[4] = {1, 1, 0, 0};
    Vector3f position{0, 0, 0};
    float boxProjection = 0.0f;  // 1 when the probe projects onto its box
};
struct ForwardReflectionBlend
{
    ForwardReflectionProbe probes[2];
    float weight = 0.0f;
};
bool operator==(const ForwardReflectionProbe& a, const ForwardReflectionProbe& b);
bool operator==(const ForwardReflectionBlend& a, const ForwardReflectionBlend& b);

// What a loop asks of one light's shadows.
struct LightShadowRequest
{
    void* job = nullptr;            // from prepareShadowJob, or null
    const void* cached = nullptr;   // from findCachedShadowMap, or null
    bool forwardReceivers = false;  // forward-drawn objects read the map too: it stays cached
    // Out: a texture only this light's passes read (0: none): a stereo eye's own screen-space
    // texture (each eye collects its own from the shared map), or a map no later pass needs. The
    // caller hands it back with releaseShadowTexture once the passes are drawn.
    int32_t passTexture = 0;
    bool stereo = false;            // out: passTexture is an eye's screen-space texture
};

struct RenderLoopHooks
{
    // Culls the scene's lights against the camera and keeps what it found in the results'
    // lighting slot (CullResults::lighting, owned by the lighting module); starts the culling of
    // the shadowed lights' casters as jobs that wait for `sceneCulling` (the camera's scene
    // culling, still running).
    void (*cullLights)(Camera& camera, CullResults& results, const JobFence& sceneCulling) = nullptr;
    // Waits for the caster culling cullLights started.
    void (*completeShadowCasterCulling)(const CullResults& results) = nullptr;
    // Fills the results' per-object light lists (one list per visible renderer).
    void (*buildObjectLightLists)(CullResults& results) = nullptr;
    // Renders the shadow maps the camera's visible lights need, before the opaque queue of a
    // forward path; the maps go to the camera's shadow-map cache. (Deferred loops start their
    // lights' jobs themselves once their receivers are known.)
    void (*renderShadowMaps)(Camera& camera, CullResults& results) = nullptr;
    // Sets the shader values of one visible light (-1: none, ambient only) for a forward pass
    // of the given kind; `visibleIndex` is the drawn renderer (its light list, receive-shadows).
    void (*setupForwardLight)(const CullResults& results, int lightIndex, int visibleIndex, ForwardLightPassKind kind,
                              GfxDevice& device, Shaders::ShaderPassContext& context) = nullptr;
    // Whether two visible renderers' base passes read the same light values (main, pixel and
    // vertex lights, fades, SH and lightmaps), so one set-up serves both. Without it the loop
    // compares main lights only.
    bool (*sameForwardBaseLights)(const CullResults& results, int visibleA, int visibleB) = nullptr;
    // How many of a renderer's lights are per-pixel (the rest go to vertex lighting or SH); the
    // loop draws the first in the base pass and one additive pass for each further one.
    int (*countPixelLights)(const CullResults& results, int visibleIndex) = nullptr;
    // Returns the camera's cached shadow maps to the temporary pool (camera done rendering).
    void (*clearShadowMapCache)(Camera& camera) = nullptr;
    // Frees the camera's shadow-map cache (camera destroyed).
    void (*destroyShadowMapCache)(void* cache) = nullptr;
    // The visible lights a deferred loop draws, in the results' order; true when the first one
    // is the main light (it is then drawn last).
    bool (*getDeferredLights)(const CullResults& results, dynamic_array<DeferredLightSource>& out) = nullptr;
    // Starts the shadow-map job of one visible light for receivers inside the box: its casters
    // are culled and its projections fitted on jobs while the loop goes on. Null when the light
    // gets no map this frame (no shadows, an empty box, nothing casting). The loop hands every
    // job back through releaseShadowJob.
    void* (*prepareShadowJob)(Camera& camera, const CullResults& results, int lightIndex, const Vector3f& receiverMin,
                              const Vector3f& receiverMax) = nullptr;
    void (*releaseShadowJob)(void* job) = nullptr;
    // The map an earlier pass (or the other eye) made of a visible light for this camera, from the
    // camera's shadow-map cache; null when there is none. Valid until the cache is cleared.
    const void* (*findCachedShadowMap)(Camera& camera, const CullResults& results, int lightIndex) = nullptr;
    // Shadows of one light's pass: takes the cached map, else renders the prepared job's, else
    // (neither given) makes one now; sets the shadow keywords, textures and values and returns
    // true; false when the light draws unshadowed (keywords left at SHADOWS_OFF).
    bool (*setupDeferredLightShadows)(Camera& camera, const CullResults& results, int lightIndex, LightShadowRequest& request,
                                      GfxDevice& device, Shaders::ShaderPassContext& context) = nullptr;
    // Hands a texture of the camera's shadow-map cache back to the pool before the cache is
    // cleared (an eye's own screen-space texture, once its passes are drawn).
    void (*releaseShadowTexture)(Camera& camera, int32_t textureID) = nullptr;
    // The enabled reflection probes and the default reflection, for deferred reflections.
    void (*getReflectionProbes)(const CullResults& results, DeferredReflections& out) = nullptr;
    // The reflection-probe blend of one visible renderer (its probe usage, anchor and bounds);
    // visibleIndex -1 gives the scene's default reflection.
    void (*getReflectionProbeBlend)(const CullResults& results, int visibleIndex, ForwardReflectionBlend& out) = nullptr;
    // A visible light's screen rectangle (x, y, width, height in viewport units) for the scissor
    // of its additive passes; false for directional lights and unknown indices (no scissor).
    bool (*getLightScreenRect)(const CullResults& results, int lightIndex, float rect[4]) = nullptr;
    // The share (0..1) of a renderer's last per-pixel light that its additive pass draws; the rest
    // of that light reaches the renderer as a vertex light or through its SH. 1 without a fade.
    float (*getLastPixelLightFade)(const CullResults& results, int visibleIndex) = nullptr;
    // The camera's shadow fade: the fade centre and type (x, y, z, 1 when the stable-fit sphere
    // is used) and the four-component light-fade vector of its shadow distances.
    void (*getCameraShadowFade)(Camera& camera, float centerAndType[4], float lightFade[4]) = nullptr;
    // Whether a reflection probe is being rendered now (its faces see no sun colour in the sky).
    bool (*isRenderingReflectionProbe)() = nullptr;
    // Called by a camera once it has rendered (the GI module's debug overlay while its state
    // exists); null otherwise.
    void (*afterCameraRender)(Camera& camera) = nullptr;
    // A display device that composes the frame itself takes the scene's ambient colour from the
    // opaque forward run (r, g, b, a). No such device exists here; null unless one installs it.
    void (*displayDeviceAmbient)(const float color[4]) = nullptr;
    // Frees what cullLights kept in the results.
    void (*releaseCameraLighting)(CullResults& results) = nullptr;
    // Re-renders the realtime reflection probes due this frame; the render step calls it after
    // the off-screen cameras and before the on-screen ones.
    void (*updateReflectionProbes)() = nullptr;
};

// The process-wide hooks; main thread. Reset by ResetRenderLoopHooks (tests, module cleanup).
RenderLoopHooks& GetRenderLoopHooks();
void ResetRenderLoopHooks();
