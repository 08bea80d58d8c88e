// The render loop's shadow hooks: the main directional light's and the spot lights' shadow maps
// before the opaque queue, taken from the temporary render-texture pool and held in the camera's
// shadow-map cache until the camera finishes rendering.
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Lighting/ShadowMath.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include <memory>

class BaseRenderer;
class Camera;
class GfxDevice;
struct JobFence;
class RenderTexture;
class Shader;
struct CullResults;
namespace Shaders { struct ShaderPassContext; }
struct LightShadowRequest;

// What the lit passes of one light read of its shadow map this frame.
struct LightShadowBinding
{
    int lightIndex = -1; // in the camera's active lights
    int texture = 0;     // the map's texture id
    RenderTexture* map = nullptr; // the pooled texture behind it
    int collectorSubShader = -1;  // the screen-space collector's sub-shader, when collected
    Matrix4x4f worldToShadow;
    Vector4f shadowData;
    int lightType = 0, shadowType = 0, projection = 1;
    int dimension = 2;        // of the texture: 2D, or a cube map for point lights
    bool screenSpace = false; // texture is the collected screen-space attenuation
    bool native = false;      // a depth map sampled with hardware comparison (SHADOWS_NATIVE)
};

// The frame's bindings kept with the camera's culled lights (null before light culling).
std::vector<LightShadowBinding>* LightingShadowBindings(const CullResults& results);

// The shadow-caster culling of a camera's frame, started while the camera culls: one culling per
// light that throws a shadow, each waiting for the camera's scene culling fence (a job
// dependency: the main thread goes on with the lights meanwhile). Shadow maps take their casters
// from it; a light it left out is culled when its map is made.
struct CameraCasterCullingSet;
// Its slot with the camera's culled lights (null before light culling).
std::shared_ptr<CameraCasterCullingSet>* LightingCasterCulling(const CullResults& results);
// After the lights are culled: the camera's shadow values, then the culling of the shadowed
// lights in view and of those off the screen whose shadows may reach it.
// The smaller of the camera's far clip and the quality level's shadow distance (the default
// level's without quality settings): light culling, caster culling and the maps all use it.
float GetCameraShadowDistance(const Camera& camera);
// The camera's view of its shadows: transform, clip planes, projection and shadow distance.
ShadowCameraInfo ShadowCameraInfoOf(const Camera& camera);
void ScheduleCameraShadowCasterCulling(Camera& camera, const CullResults& results, const JobFence& sceneCulling);
void CompleteCameraShadowCasterCulling(const CullResults& results);
bool IsCameraShadowCasterCullingDone(const CullResults& results);
// The renderers the camera's culling kept as casters of a light (waiting for it first); false
// when it culled none for that light.
bool GetCulledShadowCasters(const CullResults& results, int lightIndex, std::vector<const BaseRenderer*>& out);
// Hands a light's queued casters to the modules that draw a renderer type themselves: each
// per-renderer-type list of the engine callback table that has callbacks gets the casters of its
// type (BaseRenderer* const*, count, camera), the way camera culling hands them the visible ones.
// Types without casters are not called. Main thread, once the casters are queued.
struct VisibleRenderer;
void InvokeShadowCasterCallbacks(const std::vector<VisibleRenderer>& casters, Camera* camera);
// A light's visible casters once its culling job is done: per scene node list, the kept indices
// into that list. Each callback on the engine's shadow-caster culling list (registered as
// ShadowCasterCullingCallback) gets them with the scene's node lists (CullResults::lists, one per
// list index) before the light's casters are counted and queued; it may drop casters by moving
// the ones it keeps to the front and lowering the count, never raising it. Main thread, once per
// shadowed light whose map is prepared.
struct CullingList;
struct ShadowCasterVisibleLists
{
    enum { kListCount = 4 };
    int32_t* indices[kListCount] = {};
    int counts[kListCount] = {};
};
typedef void (*ShadowCasterCullingCallback)(ShadowCasterVisibleLists& visible, const CullingList* sceneLists);
// How many light caster cullings were started since the process began (statistics, tests).
int GetShadowCasterCullingRunCount();
// The shadow values of the pass lighting `lightIndex`: its map, matrix and strength, or "no
// shadows" when the light has no map this frame.
void ApplyLightShadows(const CullResults& results, int lightIndex, GfxDevice& device, Shaders::ShaderPassContext& context);

// What a later pass of the camera (or its other stereo eye) needs to read a light's map again:
// the binding, and for a directional map its cascades, splits, fade and size.
struct CachedShadowMap
{
    int32_t lightID = 0;
    int32_t map = 0; // instance id of the texture (the map, or the screen-space texture collected from it)
    LightShadowBinding binding;
    bool directional = false;
    ShadowCascadeResult cascades;
    ShadowSplits splits;
    Vector4f fadeCenterAndType;
    int width = 0, height = 0;
};

// A camera's shadow maps of this frame by light instance id: every texture it holds came from the
// temporary pool and goes back there when the camera finishes rendering (Clear; for a stereo
// camera once both eyes are drawn).
class CameraShadowMapCache
{
public:
    RenderTexture* Find(int32_t lightID) const;
    // The light's record, or null; stays valid until the record's texture is released or Clear.
    const CachedShadowMap* FindRecord(int32_t lightID) const;
    // Keeps the first record of a light (a second insert for it changes nothing).
    void Insert(int32_t lightID, RenderTexture* map);
    // Fills the light's record (made by Insert) with what binding its map again needs.
    void Store(const CachedShadowMap& data);
    // Holds a pooled texture that is not a light's map (screen-space work) until Clear.
    void Keep(RenderTexture* texture);
    // Returns one held texture to the pool now.
    void Release(RenderTexture* texture);
    void Clear();
    size_t GetHeldCount() const { return m_Held.size(); }
    size_t GetRecordCount() const { return m_Records.size(); }

private:
    // Boxed: the loops keep record pointers across later inserts.
    std::vector<std::unique_ptr<CachedShadowMap>> m_Records;
    std::vector<int32_t> m_Held; // instance ids of every pooled texture held
};
// The camera's cache, or null before its first shadow map.
CameraShadowMapCache* GetCameraShadowMapCache(Camera& camera);

// The collector's sub-shader: 0, or with soft filtering the first tagged "ShadowmapFilter" =
// "PCF_5x5" (none below index 1 counts as none).
int ChooseCollectorSubShader(const Shader& collector, bool softFiltered);

void RenderShadowMapsHook(Camera& camera, CullResults& results);
// Starts a light's shadow job for the receivers in the box (caster culling, then the light's
// projections); null when it gets no map this frame.
void* PrepareShadowJobHook(Camera& camera, const CullResults& results, int lightIndex, const Vector3f& receiverMin,
                           const Vector3f& receiverMax);
void ReleaseShadowJobHook(void* job);
// The map size a prepared job draws into (after the memory budget); 0 x 0 for null.
void GetShadowJobMapSize(const void* job, int& width, int& height);
const void* FindCachedShadowMapHook(Camera& camera, const CullResults& results, int lightIndex);
// A light's shadows for its passes: the cached map, else the prepared job's, else (neither given)
// its map from this frame, made now when none was; false (and "no shadows") when it has none.
bool SetupDeferredLightShadowsHook(Camera& camera, const CullResults& results, int lightIndex, LightShadowRequest& request,
                                   GfxDevice& device, Shaders::ShaderPassContext& context);
void ReleaseShadowTextureHook(Camera& camera, int32_t textureID);
void ClearShadowMapCacheHook(Camera& camera);
void DestroyShadowMapCacheHook(void* cache);
// Frees the screen-space shadow collector's shader and material (module clean-up, tests).
void ReleaseScreenSpaceShadowCollector();
