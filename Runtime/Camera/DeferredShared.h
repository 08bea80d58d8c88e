// What the deferred loops share: the per-layer stencil bits of the geometry pass, the stencil
// reference of an object, the shadow-distance test and the object order, the split of a camera's
// opaque objects into those a deferred pass draws and the forward leftovers, the light pass and
// deferred reflections. Cameras take a deferred path only where the device reports support.
#pragma once

#include <cstdint>
#include <limits>

#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Graphics/RenderLoopHooks.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Vector3.h"

struct AABB;
class GfxDevice;
class Mesh;
struct RenderSurfaceBase;

// Element 0: the mask of layers that need a bit; 1..32: the stencil bit of layer i - 1 or -1;
// 33: how many layers the mask has.
struct LayerStencilTable
{
    int32_t entries[34] = {};
    uint32_t Mask() const { return (uint32_t)entries[0]; }
    int BitOfLayer(int layer) const { return layer >= 0 && layer < 32 ? entries[layer + 1] : -1; }
    int LayerCount() const { return entries[33]; }
};

enum DeferredStencilBits : uint32_t
{
    kStencilLayerBits = 0x0F,
    kStencilLightVolume = 0x10,
    kStencilBeyondShadowDistance = 0x20,
    kStencilNotBaked = 0x40,
    kStencilDeferredObject = 0x80,
    kStencilGeometryWriteMask = 0xEF,
};

// The first four layers of the mask get bits 3, 2, 1, 0 in layer order; later ones none.
void BuildLayerStencilTable(LayerStencilTable& table, uint32_t layerMask);
// The bits of the layers a light with this culling mask does not light (0 for all layers).
uint32_t LightExcludedStencilBits(uint32_t lightCullingMask, const LayerStencilTable& table);
// The geometry pass's reference for one object.
uint32_t DeferredStencilReference(bool notBaked, bool beyondShadowDistance, int layer, const LayerStencilTable& table);
// True when the box lies wholly beyond the shadow distance along the view axis.
bool BeyondShadowDistance(float viewDepth, const Vector3f& extent, const Vector3f& viewAxis, float shadowDistance);

// The geometry pass's object order. Ties that the keys leave open fall to the visible node and
// the material slot, so the order is total and the same with any number of sort workers.
bool CompareDeferredRenderObjects(bool useDistanceBucket, const DrawCandidate& a, const DrawCandidate& b);
void SortDeferredRenderObjects(dynamic_array<DrawCandidate>& objects, bool useDistanceBucket);

// The legacy loop's order: the same keys, except that equal distances of one material put the
// larger sorting value first.
bool CompareLegacyRenderObjects(bool useDistanceBucket, const DrawCandidate& a, const DrawCandidate& b);
void SortLegacyRenderObjects(dynamic_array<DrawCandidate>& objects, bool useDistanceBucket);
// Both sorts are an introspective quicksort whose smaller parts (32 records or more) go to at most
// this many worker jobs; the budget is floor(log2(count)) - 5, clamped to 0..4.
enum { kParallelSortJobSlots = 4 };
int ParallelSortJobBudget(size_t count);
// A sort started by Begin...: the calling thread does the first partitioning (and every part it
// keeps), workers take the handed parts, and a finishing job frees the sort's state once they are
// done. The records are read only after Wait (the destructor waits too).
struct DeferredSortJob
{
    JobFence fence;
    DeferredSortJob() = default;
    DeferredSortJob(const DeferredSortJob&) = delete;
    DeferredSortJob& operator=(const DeferredSortJob&) = delete;
    ~DeferredSortJob() { Wait(); }
    void Wait();
};
void BeginSortDeferredRenderObjects(DeferredSortJob& job, dynamic_array<DrawCandidate>& objects, bool useDistanceBucket);
void BeginSortLegacyRenderObjects(DeferredSortJob& job, dynamic_array<DrawCandidate>& objects, bool useDistanceBucket);

// Objects whose shader has a pass of the DEFERRED light mode go to `deferred`, the others (their
// records unchanged) to `leftovers`; both keep the input order.
void SplitDeferredObjects(const dynamic_array<DrawCandidate>& objects, dynamic_array<DrawCandidate>& deferred,
                          dynamic_array<DrawCandidate>& leftovers, int lightMode = kPassDeferred);

// The legacy deferred loop: a normals-and-specular pass (PREPASSBASE passes) into a pooled texture
// sharing the target's depth, the lights accumulated into a light buffer with the legacy
// material, and a final pass (PREPASSFINAL passes) that reads it as "_LightBuffer". Objects
// without a PREPASSBASE pass go to `leftovers`.
struct DeferredLoopOutputs;
struct DeferredCameraTarget;
void RenderLegacyDeferredLoop(RenderLoop& loop, const dynamic_array<DrawCandidate>& opaqueObjects, dynamic_array<DrawCandidate>& leftovers,
                              DeferredLoopOutputs& outputs);
// Its steps: normals and specular into a pooled texture over the target's depth, writing the
// stencil layout; the separate base-pass depth (OpenGL ES 2); the lights into the light buffer
// (a 16 x 16 unlit one without lights; none without the legacy material); the final passes.
RenderTexture* RenderLegacyNormalsSpecPass(RenderLoop& loop, const DeferredCameraTarget& target, const LayerStencilTable& table,
                                           const dynamic_array<DrawCandidate>& objects, float shadowDistance);
RenderTexture* RenderBasePassDepth(RenderLoop& loop, const DeferredCameraTarget& target, const dynamic_array<DrawCandidate>& objects);
struct LightShadowInfoList;
RenderTexture* RenderLegacyLights(RenderLoop& loop, const DeferredCameraTarget& target, const LightShadowInfoList& lights, RenderTexture* normals,
                                  const LayerStencilTable& table, const float fade[4], bool hasShadowReceivers, bool hdr);
void RenderLegacyFinalPass(RenderLoop& loop, const DeferredCameraTarget& target, const dynamic_array<DrawCandidate>& objects, RenderTexture* lightBuffer,
                           bool hdr);
// The graphics settings' legacy deferred material (null when it cannot be made).
Material* GetLegacyDeferredMaterial();
void ReleaseLegacyDeferredMaterial();

// [SECTION] The light pass: how one light is drawn into the lighting buffer.
enum DeferredLightType { kDeferredLightSpot = 0, kDeferredLightDirectional = 1, kDeferredLightPoint = 2, kDeferredLightArea = 3 };

// 2 for area lights; a lightmapped light: 1 when mixed (lightmapping 1), else 2; otherwise 0.
int DeferredLightBakedMode(int type, bool actuallyLightmapped, int lightmapping);

struct DeferredLightPlan
{
    bool asQuad = false;        // a full-screen rectangle instead of the light's volume
    bool markVolume = false;    // a stencil pass marks the pixels inside the volume first
    uint32_t layerBits = 0;     // stencil bits of the layers the light does not light
    int passCount = 1;
    uint32_t references[2] = {0x80, 0x80};
    uint32_t readMask = 0x80;
    uint32_t writeMask = 0xFF;
    bool zeroMarkedBit = false; // after marking, the light pass clears bit 0x10 again
    int cullMode = 2;           // 1 front faces culled (volume seen from inside), 2 back faces
    int depthCompare = 4;       // 5 greater (inside the volume), 4 less-equal
};
DeferredLightPlan PlanDeferredLight(int type, int bakedMode, bool intersectsNear, bool intersectsFar, uint32_t cullingMask,
                                    const LayerStencilTable& table);
// The light's cookie/attenuation matrix (_LightMatrix0); area lights take none (identity).
Matrix4x4f DeferredLightMatrix(int type, const Matrix4x4f& worldToLocal, float cookieSize, float spotCotangent, float range);

// [SECTION] What both deferred loops use.
// The camera's drawing target: the surfaces bound when a loop starts and, when they belong to a
// render texture, that texture.
struct DeferredCameraTarget
{
    RenderSurfaceBase* color = nullptr;
    RenderSurfaceBase* depth = nullptr;
    RenderTexture* texture = nullptr;
    int width = 0, height = 0;
    RectInt viewport;
};
DeferredCameraTarget CaptureDeferredCameraTarget(GfxDevice& device, Camera& camera);
// Contents a bind may drop because a clear follows (tile-based GPUs then skip loading them).
enum DeferredBindDiscard : uint32_t
{
    kDeferredDiscardColor = 4,
    kDeferredDiscardDepth = 8,
};
void BindDeferredSurfaces(GfxDevice& device, const DeferredCameraTarget& target, RenderSurfaceBase* const* colors, int count,
                          uint32_t discard = 0);
void BindDeferredCameraTarget(GfxDevice& device, const DeferredCameraTarget& target);
// A pooled texture, named, point filtered and created; null when none could be had.
RenderTexture* GetNamedTempBuffer(int width, int height, int depthFormat, int colorFormat, uint32_t flags, int readWrite, const char* name);
void SetBuiltinVectorByName(GfxDevice& device, const char* name, float x, float y, float z, float w);
// The render settings' ambient sky times intensity, linear in linear colour space, as zavel_Ambient.
void SetDeferredAmbient(GfxDevice& device);
// The camera's shadow fade centre and type into zavel_ShadowFadeCenterAndType; `lightFade` gets the
// light-fade vector of its shadow distances. Without the lighting module: the camera position,
// type 0, and a fade that never starts.
void SetDeferredShadowFade(GfxDevice& device, Camera& camera, float lightFade[4]);
// "_CameraDepthTexture" and "_LastCameraDepthTexture" with the size and the camera target's texel
// size (1 / size without a target texture).
void SetDeferredDepthTextures(int textureID, int dimension, int width, int height, const RenderTexture* cameraTarget);
// On the OpenGL ES 3 and core devices: the current depth copied into a pooled depth texture
// (built-in slot 5); null elsewhere.
RenderTexture* ResolveDeferredDepth(RenderLoop& loop, int width, int height, int depthFormat);
// Forward-drawn objects into the given depth (all of them when the camera wants a depth texture,
// else the shadow receivers with a shadow-caster pass).
void RenderLeftoverDepth(RenderLoop& loop, const dynamic_array<DrawCandidate>& objects, RenderSurfaceBase* color, RenderSurfaceBase* depth,
                         const RectInt& viewport, bool cameraWantsDepth);
// Depth and normals packed by "Hidden/Internal-CombineDepthNormals" (null without the shader).
RenderTexture* RenderCombinedDepthNormals(RenderLoop& loop);

// [SECTION] The deferred shading loop.
struct DeferredLoopOutputs
{
    RenderTexture* depthTexture = nullptr;        // the texture that carries the scene's depth
    RenderTexture* depthNormalsTexture = nullptr; // on request (depth-texture mode bit 1)
    bool depthIsResolved = false;                 // depthTexture is a separate resolved copy
};
// G-buffer pass, lights, the final pass; objects without a DEFERRED pass go to `leftovers`. Without
// the deferred material (settings off, shader missing or with fewer than two passes) nothing is
// drawn and nothing handed back.
void RenderDeferredShadingLoop(RenderLoop& loop, const dynamic_array<DrawCandidate>& opaqueObjects, dynamic_array<DrawCandidate>& leftovers,
                               DeferredLoopOutputs& outputs);
// The graphics settings' deferred material, kept for the run (null when it cannot be made).
Material* GetDeferredShadingMaterial();
// Frees the materials and generated meshes the deferred loops keep (tests, shutdown).
void ReleaseDeferredResources();
float GetDeferredShadowDistance(const Camera& camera);

// The layers at least one of the lights does not light (lights with mask 0 are left out).
uint32_t CollectLightExcludedLayers(const dynamic_array<DeferredLightSource>& lights);
// Pass indices of one light mode in the object's chosen sub-shader (its active one when none was
// chosen); returns the count.
int DeferredShadingPassOfSubShader(const DrawCandidate& o, int lightMode, int (&out)[16]);

// Light volumes: the built-in meshes, or generated closed stand-ins that enclose the unit sphere,
// the unit cone along +z and the unit cube.
enum DeferredVolumeMesh
{
    kDeferredVolumeIcosahedron = 0,
    kDeferredVolumeIcosphere = 1,
    kDeferredVolumePyramid = 2,
    kDeferredVolumeCube = 3,
    kDeferredVolumeMeshCount = 4,
};
Mesh* GetDeferredVolumeMesh(int kind);

// One immediate quad over the viewport rectangle at the given projected depth; each vertex carries
// its camera-space point as the normal (for the shaders' view rays).
void DrawScreenRectQuad(Camera& camera, GfxDevice& device, float x0, float x1, float y0, float y1, float depth);
// States that toggle stencil bit 0x10 where the volume's faces lie behind the scene.
void SetupVolumeStencilMarkStates(GfxDevice& device, uint32_t layerBits, uint32_t refBits);

// World box of the objects in view that receive shadows. A shadowed light gets a shadow map only
// when something in view can receive it.
struct ShadowReceiverBounds
{
    Vector3f min{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    Vector3f max{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    void Grow(const AABB& box);
    bool IsEmpty() const;
    // Grows a non-empty box on every side (an empty one stays empty).
    void Widen(float by);
};

// A light the deferred pass draws and its shadows for this frame: the camera's cached map of the
// light, else the shadow job started for it (both null: drawn unshadowed).
struct LightShadowInfo
{
    const DeferredLightSource* source = nullptr;
    bool shadowsPrepared = false;   // shadowed, the quality level's shadows on and receivers in view
    void* job = nullptr;            // owned; handed back by ReleaseLightShadowInfos
    const void* cached = nullptr;
};
// The lights in drawing order: every other light in the results' order, the main light (when
// there is one) apart, drawn last.
struct LightShadowInfoList
{
    dynamic_array<LightShadowInfo> lights{kMemTempAlloc};
    LightShadowInfo mainLight;
};
// Lights without settings are left out; a shadowed light keeps its shadows only when the quality
// level's shadows setting is not 0 and the receiver box is not empty. With a camera and its
// results each such light takes the camera's cached map, or its shadow job is started now.
void PrepareLightShadowInfos(LightShadowInfoList& list, const dynamic_array<DeferredLightSource>& lights, bool hasMainLight,
                             const ShadowReceiverBounds& receivers, int qualityShadows, Camera* camera = nullptr,
                             const CullResults* results = nullptr);
// One light's entry: the camera's cached map, else a shadow job started now (neither without
// camera and results); shadows only for a shadowed light with the quality level's shadows on
// and a receiver in view.
void PrepareLightShadowInfo(LightShadowInfo& info, const DeferredLightSource& source, const ShadowReceiverBounds& receivers, int qualityShadows,
                            Camera* camera = nullptr, const CullResults* results = nullptr);
// The current quality level's shadows setting (0 without quality settings).
int GetQualityShadowsSetting();
void ReleaseLightShadowInfos(LightShadowInfoList& list);

struct DeferredLightPassSetup
{
    const LightShadowInfoList* shadowInfos = nullptr;
    Material* material = nullptr;
    int lightPass = 0;
    bool blendProperties = true;  // sets "_SrcBlend"/"_DstBlend" (deferred shading only)
    bool hdr = false;
    RenderSurfaceBase* lightTarget = nullptr;
    RenderSurfaceBase* depth = nullptr;
    RectInt viewport;
    RenderTexture* normals = nullptr;
    LayerStencilTable layerTable;
    bool hasShadowReceivers = false;
    float fade[4] = {0, 0, 0, 0};
    bool legacyFadeAfterLights = false; // legacy: zavel_LightmapFade = (fade.x, fade.y, 1, 1) before event 7
};
// Every visible light (the main one last) into the lighting target.
void RenderDeferredLights(RenderLoop& loop, const DeferredLightPassSetup& setup);
// One light: keywords, its matrix, cookie and values, shadows through the lighting hooks, the
// stencil marking of a closed volume and one or two light passes.
struct DeviceStencilState;
void RenderDeferredLight(RenderLoop& loop, const DeferredLightPassSetup& setup, const LightShadowInfo& info, DeviceStencilState* disabledStencil,
                         const Matrix4x4f& view, const Matrix4x4f& projection);
// The light's cookie, else the render settings' spot cookie, as "_LightTexture0" on the material.
class SharedLightData;
class Texture;
Texture* SetLightCookie(const SharedLightData& light, Material& material);
// Fetches (or makes) the point and spot light volumes.
void LoadLightVolumeMeshes();

// [SECTION] Deferred reflections.
Material* GetDeferredReflectionsMaterial();
void ReleaseDeferredReflectionResources();
// Lower importance first; at equal importance the larger box first.
bool CompareReflectionProbes(const DeferredReflectionProbe* a, const DeferredReflectionProbe* b);
// The default reflection full screen, then every probe box blended over it, into a pooled buffer
// that shares the camera target's depth; null when no buffer could be had.
RenderTexture* RenderDeferredReflections(RenderLoop& loop, Material& material, RenderSurfaceBase* depth, const RectInt& viewport, bool hdr);
// Adds the buffer into the lighting target (only with a second pass in the material).
void ComposeDeferredReflections(RenderLoop& loop, Material& material, RenderTexture* reflections, RenderSurfaceBase* lightTarget,
                                RenderSurfaceBase* depth, const RectInt& viewport, bool hdr);
