// The shadow map of a camera's main directional light: the casters among the visible renderers
// drawn with their shaders' shadow-caster passes into a depth map seen from the light (one
// cascade fitted to the camera's shadow range), and the map, its world-to-shadow matrix and the
// light's shadow values handed to the lit passes. The map's surfaces stay with the camera (its
// shadow-map cache) from frame to frame. Main thread, inside the camera's render.
#include "Runtime/Lighting/ShadowRendering.h"

#include <algorithm>
#include <span>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/SceneCulling.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Strings/StringAllocator.h"
#include "Runtime/Camera/DrawCallBatcher.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Graphics/Billboards.h"
#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/Lighting/LightCulling.h"
#include "Runtime/Lighting/LightingRenderHooks.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Lighting/ShadowCasters.h"
#include "Runtime/Lighting/ShadowMath.h"
#include "Runtime/Graphics/LODGroupManager.h"
#include "Runtime/Graphics/RendererPassProperties.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/EngineServices/BuildSettings.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Camera/RenderingCommandBuffer.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Core/Utilities/WeakPtr.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Shaders/Quarnelle/TagRegistry.h"
#include "Runtime/Textures/RenderTexture.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace
{
// The collector: a full-screen pass that rebuilds each pixel's world position from the camera's
// depth and the ray to the far plane, looks it up in the cascade whose split sphere holds it and
// writes the attenuation (1 lit) into red. The second sub-shader ("ShadowmapFilter" "PCF_5x5")
// averages the comparison over the 5 x 5 texels around the point, for soft shadows. Each has a
// variant for depth packed into colour (or a depth texture read as a value) and one for a native
// map (SHADOWS_NATIVE) compared by the sampler. Samplers of packed depth are highp: a sampler's
// default precision is lowp, and a driver that reads it at half precision moves depth near the far
// plane by whole metres (ground far from the camera lost its shadows).
std::string CollectorProgram(bool pcf5x5, bool native)
{
    const std::string sampler = native ? "uniform highp sampler2DShadow _ShadowMapTexture;\n" : "uniform highp sampler2D _ShadowMapTexture;\n";
    const std::string sample = native ? "texture(_ShadowMapTexture, vec3(%UV%, s.z - 0.01))"
                                      : "(s.z <= unpack(texture(_ShadowMapTexture, %UV%)) + 0.01 ? 1.0 : 0.0)";
    auto at = [&](const char* uv) {
        std::string t = sample;
        t.replace(t.find("%UV%"), 4, uv);
        return t;
    };
    const std::string lookup =
        pcf5x5 ? "  vec2 texel = 1.0 / vec2(textureSize(_ShadowMapTexture, 0));\n"
                 "  float lit = 0.0;\n"
                 "  for (int y = -2; y <= 2; ++y)\n"
                 "    for (int x = -2; x <= 2; ++x)\n"
                 "      lit += " + at("s.xy + vec2(x, y) * texel") + ";\n"
                 "  lit /= 25.0;\n"
               : "  float lit = " + at("s.xy") + ";\n";
    return std::string("SubProgram \"gles3 \" { ") + (native ? "Keywords { \"SHADOWS_NATIVE\" } " : "") + "\""
           "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nin vec3 in_NORMAL0;\nin vec4 in_TEXCOORD0;\n"
           "uniform mat4 glstate_matrix_mvp;\nout vec2 uv;\nout vec3 ray;\n"
           "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; uv = in_TEXCOORD0.xy; ray = in_NORMAL0; }\n#endif\n"
           "#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\n"
           "uniform highp sampler2D _CameraDepthTexture;\n" + sampler +
           "uniform mat4 zavel_CollectorCameraToWorld;\nuniform vec4 zavel_CollectorClip;\nuniform vec4 _LightShadowData;\n"
           "uniform mat4 zavel_World2Shadow0;\nuniform mat4 zavel_World2Shadow1;\nuniform mat4 zavel_World2Shadow2;\n"
           "uniform mat4 zavel_World2Shadow3;\nuniform vec4 zavel_ShadowSplitSpheres0;\nuniform vec4 zavel_ShadowSplitSpheres1;\n"
           "uniform vec4 zavel_ShadowSplitSpheres2;\nin vec2 uv;\nin vec3 ray;\nout vec4 color;\n"
           // A depth texture reads (depth, 0, 0, 1): the unpacking leaves it as it is.
           "float unpack(vec4 t) { return dot(t, vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0)); }\n"
           "bool inside(vec3 p, vec4 s) { vec3 d = p - s.xyz; return dot(d, d) < s.w; }\n"
           "void main() {\n"
           "  float d = unpack(texture(_CameraDepthTexture, uv));\n"
           "  if (d >= 1.0) { color = vec4(1.0, 0.0, 1.0, 0.0); return; }\n"
           "  float n = zavel_CollectorClip.x, f = zavel_CollectorClip.y;\n"
           "  float eye = 2.0 * n * f / (f + n - (2.0 * d - 1.0) * (f - n));\n"
           "  vec3 v = ray * (eye / f);\n"
           "  vec4 world = zavel_CollectorCameraToWorld * vec4(v.x, v.y, -v.z, 1.0);\n"
           "  mat4 m = inside(world.xyz, zavel_ShadowSplitSpheres0) ? zavel_World2Shadow0\n"
           "         : inside(world.xyz, zavel_ShadowSplitSpheres1) ? zavel_World2Shadow1\n"
           "         : inside(world.xyz, zavel_ShadowSplitSpheres2) ? zavel_World2Shadow2 : zavel_World2Shadow3;\n"
           "  vec4 s = m * world;\n" +
           lookup +
           "  color = vec4(max(lit, _LightShadowData.x), 0.0, 1.0, 0.0);\n"
           "}\n#endif\n"
           "\" }";
}

std::string CollectorSubShader(bool pcf5x5)
{
    return std::string("  SubShader { ") + (pcf5x5 ? "Tags { \"ShadowmapFilter\" = \"PCF_5x5\" } " : "") +
           "Pass { ZTest Always Cull Off ZWrite Off Program \"vp\" { " + CollectorProgram(pcf5x5, false) + " " +
           CollectorProgram(pcf5x5, true) + " } } }\n";
}

const char* const kCollectorName = "Hidden/Internal-PrePassCollectShadows";

// The collector shader, and one material per sub-shader: a material draws its shader's active
// (first) sub-shader, so each further sub-shader is drawn from a shader holding it alone. Held by
// instance id: the player may destroy every object before the lighting clean-up runs.
struct Collector
{
    InstanceID shader = 0;
    std::vector<InstanceID> subShaders;
    std::vector<InstanceID> materials;
};
Collector& GetCollector()
{
    static Collector collector;
    return collector;
}

void DestroyCache(void* p)
{
    CameraShadowMapCache* cache = static_cast<CameraShadowMapCache*>(p);
    if (cache == nullptr)
        return;
    cache->Clear();
    cache->~CameraShadowMapCache();
    ZAVEL_FREE(kMemShadow, cache);
}

struct ShadowCasterPart
{
    const VisibleRenderer* node;
    ::Material* material;
    int subMesh;
    int pass;
};

// The camera's shadow values of the frame, taken once for all of its lights: the cull data and
// its planes (the camera's frustum, and the one ending at the shadow distance).
struct CameraShadowCull
{
    ShadowCullData data;
    CullingPlane frustum[6], shadowRange[6];
    Vector3f position;
    bool orthographic = false;
};

} // namespace

ShadowCameraInfo ShadowCameraInfoOf(const Camera& camera)
{
    ShadowCameraInfo info;
    info.cameraToWorld = camera.GetCameraToWorldMatrix();
    info.nearClip = camera.GetNear();
    info.farClip = camera.GetFar();
    info.fieldOfView = camera.GetFieldOfView();
    info.aspect = camera.GetAspect();
    info.orthographic = camera.GetOrthographic();
    info.orthographicSize = camera.GetOrthographicSize();
    info.shadowDistance = GetCameraShadowDistance(camera);
    return info;
}

namespace
{
void SetupCameraShadowCull(Camera& camera, const CullResults& results, CameraShadowCull& out)
{
    ShadowCameraInfo info = ShadowCameraInfoOf(camera);
    const QualitySettings* quality = GetQualitySettings();
    const Rectf pixels = camera.GetScreenViewportRect();
    info.viewportWidth = pixels.width;
    info.viewportHeight = pixels.height;
    SetupShadowCullData(info, results.parameters.worldToClipMatrix,
                        quality ? quality->GetCurrent().shadowProjection : kShadowProjectionStableFit, camera.GetLayerCullDistances(),
                        camera.GetLayerCullSpherical(), out.data);
    for (int i = 0; i < 6; ++i)
    {
        const float* c = out.data.cameraPlanes[i];
        const float* r = out.data.shadowPlanes[i];
        out.frustum[i] = CullingPlane(Vector3f(c[0], c[1], c[2]), c[3]);
        out.shadowRange[i] = CullingPlane(Vector3f(r[0], r[1], r[2]), r[3]);
    }
    out.position = camera.GetPosition();
    out.orthographic = camera.GetOrthographic();
}

// One light's caster culling: per node list, range jobs (at least kCasterCullingMinPerJob nodes
// each) keep the shadow-casting nodes on the camera's and the light's layers whose boxes pass the
// light's planes (the shadow range extruded toward the light) and, for a light off the screen,
// its own volume, within the camera's per-layer culling distances; each list's combine step packs
// what its ranges kept, in node order. All of it waits for the camera's scene culling fence, and
// the light's map waits for this one's. A culling still running when this goes is waited for first.
constexpr size_t kCasterCullingMinPerJob = 4096;

struct LightCasterCulling
{
    const CullResults* results = nullptr;
    uint32_t cameraMask = 0, lightMask = 0;
    // A fully baked light's shadow is in the lightmaps: lightmapped nodes cast no real-time one.
    bool excludeLightmapped = false;
    LightCasterTest test;
    float layerCullDistances[32] = {};
    bool layerCullSpherical = false;
    Vector3f cameraPosition, viewDirection;
    struct List
    {
        const LightCasterCulling* owner = nullptr;
        int list = 0;
        JobRange ranges[kMaxJobRanges];
        int rangeCount = 0;
        int kept[kMaxJobRanges] = {};
        int total = 0;
        std::vector<int32_t> output; // kept node indices, from each range's start; packed by the combine
    };
    List lists[kCullListCount];
    JobFence fence;
    LightCasterCulling() = default;
    LightCasterCulling(const LightCasterCulling&) = delete;
    LightCasterCulling& operator=(const LightCasterCulling&) = delete;
    ~LightCasterCulling() { CompleteJobFence(fence); }
};

// Within the camera's culling distance of the node's layer (0: no limit): spherical from the
// camera's position, else along its view direction.
bool WithinLayerCullDistance(const LightCasterCulling& c, int layer, const Vector3f& center)
{
    const float distance = c.layerCullDistances[uint32_t(layer) & 31];
    if (!(distance > 0.0f))
        return true;
    const Vector3f offset = center - c.cameraPosition;
    if (c.layerCullSpherical)
        return SqrMagnitude(offset) <= distance * distance;
    return Dot(offset, c.viewDirection) <= distance;
}

void ShadowCasterCullingRangeJob(void* data, unsigned index)
{
    LightCasterCulling::List& job = *static_cast<LightCasterCulling::List*>(data);
    const LightCasterCulling& c = *job.owner;
    const JobRange& range = job.ranges[index];
    const CullingList& list = c.results->lists[job.list];
    int32_t* out = job.output.data() + range.start;
    int kept = 0;
    for (size_t i = range.start; i < range.start + range.count; ++i)
    {
        const RendererSceneNode& n = list.nodes[i];
        const uint32_t layerBit = 1u << (uint32_t(n.layer) & 31);
        if (n.renderer == nullptr || n.disabled || n.removalPending || n.renderer->GetCastShadows() == 0 || !(c.cameraMask & layerBit) ||
            !(c.lightMask & layerBit) || !PassesLightCasterTest(c.test, list.boxes[i]))
            continue;
        if (c.excludeLightmapped)
        {
            const int lightmap = n.renderer->GetLightmapIndex(0);
            if (lightmap >= 0 && lightmap < int(kLightmapIndexReserved))
                continue;
        }
        if (WithinLayerCullDistance(c, n.layer, list.boxes[i].m_Center))
            out[kept++] = int32_t(i);
    }
    job.kept[index] = kept;
}

// Moves what ranges 1, 2, ... kept down behind range 0's.
void ShadowCasterCullingCombineJob(void* data)
{
    LightCasterCulling::List& job = *static_cast<LightCasterCulling::List*>(data);
    int total = job.rangeCount > 0 ? job.kept[0] : 0;
    for (int i = 1; i < job.rangeCount; ++i)
    {
        std::memmove(job.output.data() + total, job.output.data() + job.ranges[i].start, sizeof(int32_t) * size_t(job.kept[i]));
        total += job.kept[i];
    }
    job.total = total;
}

// The light's planes and volume from the camera's shadow values, and the node filter's masks.
void SetupLightShadowCullingParameters(const CullResults& results, const ActiveLight& active, const CameraShadowCull& cull,
                                       bool excludeLightmapped, LightCasterCulling& out)
{
    const SharedLightData& light = *active.light;
    out.results = &results;
    out.cameraMask = results.parameters.cullingMask;
    out.lightMask = light.m_CullingMask;
    out.excludeLightmapped = excludeLightmapped && light.m_Type != kLightArea && light.m_Lightmapping == 1 && light.m_ActuallyLightmapped;
    std::copy(cull.data.layerCullDistances, cull.data.layerCullDistances + 32, out.layerCullDistances);
    out.layerCullSpherical = cull.data.layerCullSpherical;
    out.cameraPosition = cull.data.position;
    out.viewDirection = cull.data.viewDirection;
    const Vector3f lightVector = light.m_Type == kLightDirectional ? light.GetForward() : light.GetPosition();
    out.test.planeCount = CalculateShadowCasterCullingPlanes(cull.orthographic, cull.shadowRange, cull.data.shadowClipToWorld,
                                                             cull.position, light.m_Type, lightVector, out.test.planes, nullptr, 1.0f,
                                                             cull.data.shadowDistanceOverFar);
    if (active.offScreen)
        SetupOffscreenLightVolume(out.test, light.m_Type, light.m_WorldToLight, light.GetPosition(), light.m_Range,
                                  light.m_CotanHalfSpotAngle);
}

std::atomic<int> s_CasterCullingRuns{0};

// One fence group over the non-empty lists, each list's range jobs and combine step after
// `sceneCulling`.
void ScheduleCasterCullingRanges(LightCasterCulling& c, const JobFence& sceneCulling)
{
    s_CasterCullingRuns.fetch_add(1, std::memory_order_relaxed);
    int lists = 0;
    for (int l = 0; l < kCullListCount; ++l)
    {
        const CullingList& list = c.results->lists[l];
        LightCasterCulling::List& job = c.lists[l];
        job.owner = &c;
        job.list = l;
        job.total = 0;
        job.rangeCount = list.nodes != nullptr && list.boxes != nullptr ? ConfigureJobRanges(job.ranges, list.count, kCasterCullingMinPerJob) : 0;
        if (job.rangeCount > 0)
        {
            job.output.resize(list.count);
            ++lists;
        }
    }
    if (lists == 0)
        return;
    JobFenceGroup group;
    BeginFenceGroup(group, lists);
    for (LightCasterCulling::List& job : c.lists)
        if (job.rangeCount > 0)
            AddFenceGroupJob(group, &ShadowCasterCullingRangeJob, &job, job.rangeCount, sceneCulling, &ShadowCasterCullingCombineJob);
    EndFenceGroup(group);
    c.fence = group.fence;
}

// One light's culling scheduled alone (a light the camera's culling left out).
void ScheduleLightCasterCulling(const CullResults& results, const ActiveLight& active, const CameraShadowCull& cull,
                                LightCasterCulling& out)
{
    SetupLightShadowCullingParameters(results, active, cull, active.offScreen, out);
    ScheduleCasterCullingRanges(out, JobFence());
}

bool CastsShadows(const ActiveLight& a);

}

// The caster culling of a camera's frame, scheduled while the camera culls: the camera's shadow
// values, and one culling per light that throws a shadow, by active-light index.
struct CameraCasterCullingSet
{
    CameraShadowCull cull;
    std::vector<std::pair<int, std::unique_ptr<LightCasterCulling>>> lights;

    LightCasterCulling* Find(int lightIndex) const
    {
        for (const auto& entry : lights)
            if (entry.first == lightIndex)
                return entry.second.get();
        return nullptr;
    }
};

namespace
{
// The casters of the shadowed lights the camera sees, after the scene culling.
void ScheduleShadowCasterCulling(const CullResults& results, const ActiveLights& active, const JobFence& sceneCulling,
                                 CameraCasterCullingSet& set)
{
    for (size_t i = 0; i < active.lights.size(); ++i)
    {
        const ActiveLight& a = active.lights[i];
        if (a.offScreen || !CastsShadows(a))
            continue;
        auto culling = std::make_unique<LightCasterCulling>();
        SetupLightShadowCullingParameters(results, a, set.cull, false, *culling);
        ScheduleCasterCullingRanges(*culling, sceneCulling);
        set.lights.emplace_back(int(i), std::move(culling));
    }
}

// The casters of shadowed lights off the screen whose shadows may reach the view: the planes,
// then the light's own volume (spot frustum, point sphere); lightmapped casters of fully baked
// lights are left out.
void ScheduleShadowCasterCullingForOffscreenLights(const CullResults& results, const ActiveLights& active, bool excludeLightmapped,
                                                   const JobFence& sceneCulling, CameraCasterCullingSet& set)
{
    for (size_t i = 0; i < active.lights.size(); ++i)
    {
        const ActiveLight& a = active.lights[i];
        if (!a.offScreen || !CastsShadows(a))
            continue;
        auto culling = std::make_unique<LightCasterCulling>();
        SetupLightShadowCullingParameters(results, a, set.cull, excludeLightmapped, *culling);
        ScheduleCasterCullingRanges(*culling, sceneCulling);
        set.lights.emplace_back(int(i), std::move(culling));
    }
}

const CameraCasterCullingSet* FrameCasterCulling(const CullResults& results)
{
    std::shared_ptr<CameraCasterCullingSet>* slot = LightingCasterCulling(results);
    return slot != nullptr ? slot->get() : nullptr;
}

// The camera's shadow values of the frame: those its culling took, else taken now.
const CameraShadowCull& FrameShadowCull(Camera& camera, const CullResults& results, CameraShadowCull& scratch)
{
    if (const CameraCasterCullingSet* set = FrameCasterCulling(results))
        return set->cull;
    SetupCameraShadowCull(camera, results, scratch);
    return scratch;
}

// A light's caster culling of the frame: the one the camera's culling scheduled, else (a light
// that gained its shadow since) one scheduled now into `own`.
LightCasterCulling& FrameLightCasterCulling(const CullResults& results, int lightIndex, const ActiveLight& active,
                                            const CameraShadowCull& cull, std::unique_ptr<LightCasterCulling>& own)
{
    if (const CameraCasterCullingSet* set = FrameCasterCulling(results))
        if (LightCasterCulling* culling = set->Find(lightIndex))
            return *culling;
    own = std::make_unique<LightCasterCulling>();
    ScheduleLightCasterCulling(results, active, cull, *own);
    return *own;
}

static_assert(int(ShadowCasterVisibleLists::kListCount) == int(kCullListCount), "one visible-caster list per scene node list");

// The engine's shadow-caster culling callbacks over the light's kept casters. A callback may only
// drop casters: a count it raises, or sets below zero, is held to what the culling kept.
void RunShadowCasterCullingCallbacks(const CullResults& results, LightCasterCulling& culling)
{
    const CallbackArray& callbacks = GetEngineCallbacks()[kCallbackShadowCasterCulling];
    if (callbacks.GetCount() == 0)
        return;
    ShadowCasterVisibleLists visible;
    for (int l = 0; l < kCullListCount; ++l)
    {
        LightCasterCulling::List& job = culling.lists[l];
        visible.indices[l] = job.total > 0 ? job.output.data() : nullptr;
        visible.counts[l] = job.total;
    }
    for (uint32_t i = 0; i < callbacks.GetCount(); ++i)
    {
        reinterpret_cast<ShadowCasterCullingCallback>(callbacks.Get(i))(visible, results.lists);
        for (int l = 0; l < kCullListCount; ++l)
            visible.counts[l] = std::clamp(visible.counts[l], 0, culling.lists[l].total);
    }
    for (int l = 0; l < kCullListCount; ++l)
        culling.lists[l].total = visible.counts[l];
}

// The culled casters as draw records, once the light's culling is done; a spot light off the
// screen also tests each caster's own box against its frustum.
void CollectCulledCasters(const CullResults& results, LightCasterCulling& culling, std::vector<VisibleRenderer>& nodes)
{
    CompleteJobFence(culling.fence);
    RunShadowCasterCullingCallbacks(results, culling);
    const CullingParameters& params = results.parameters;
    for (const LightCasterCulling::List& job : culling.lists)
    {
        const CullingList& list = results.lists[job.list];
        for (int k = 0; k < job.total; ++k)
        {
            const int32_t i = job.output[size_t(k)];
            const RendererSceneNode& node = list.nodes[size_t(i)];
            BaseRenderer* r = node.renderer;
            VisibleRenderer v;
            v.renderer = r;
            v.worldMatrix = r->GetWorldMatrix();
            v.localAABB = r->GetLocalAABB();
            if (!PassesLightCasterLocalTest(culling.test, v.localAABB, v.worldMatrix))
                continue;
            // A caster fading between LOD levels fades in its shadow too.
            v.lodFade = node.lodMask != 0 && params.lodFades != nullptr && node.lodGroupIndex < params.lodGroupCount
                            ? GetLODFade(node.lodMask, params.lodVisibility[node.lodGroupIndex], params.lodFades[node.lodGroupIndex])
                            : 0.0f;
            v.worldAABB = r->GetWorldAABB();
            v.transformType = r->GetTransformType();
            nodes.push_back(v);
        }
    }
}

}

void InvokeShadowCasterCallbacks(const std::vector<VisibleRenderer>& casters, Camera* camera)
{
    EngineCallbacks& engine = GetEngineCallbacks();
    dynamic_array<BaseRenderer*> typed(kMemTempAlloc);
    for (int type = 0; type < kVisibleRendererTypeCount; ++type)
    {
        const CallbackArray& list = engine[kCallbackRendererEmit + type];
        if (list.GetCount() == 0)
            continue;
        typed.clear();
        for (const VisibleRenderer& v : casters)
            if (v.renderer != nullptr && v.renderer->GetRendererType() == type)
                typed.push_back(v.renderer);
        if (!typed.empty())
            list.Invoke(static_cast<BaseRenderer* const*>(typed.data()), (int)typed.size(), camera);
    }
}

namespace
{
// The materials of the caster nodes whose shaders have a shadow-caster pass. `bounds` grows by
// the casting nodes that meet `frustum` (six camera planes; null: every node), or by all of them
// when none does; `all`, when given, by every casting node.
void CasterParts(const std::vector<VisibleRenderer>& nodes, std::vector<ShadowCasterPart>& casters, MinMaxAABB& bounds,
                 const CullingPlane* frustum = nullptr, MinMaxAABB* all = nullptr)
{
    MinMaxAABB outside;
    for (const VisibleRenderer& node : nodes)
    {
        BaseRenderer* r = node.renderer;
        const size_t first = casters.size();
        for (int i = 0; i < r->GetMaterialCount(); ++i)
        {
            ::Material* material = FindObjectOfType<::Material>(r->GetMaterialID(i));
            Shader* shader = material ? material->GetShader() : nullptr;
            if (shader == nullptr || shader->GetShadowCasterPass() == nullptr)
                continue;
            casters.push_back(ShadowCasterPart{&node, material, r->GetSubsetIndex(i), shader->GetShadowCasterPassIndex()});
        }
        if (casters.size() == first)
            continue;
        MinMaxAABB& grown = frustum == nullptr || IntersectAABBFrustum(node.worldAABB, frustum) ? bounds : outside;
        grown.Encapsulate(node.worldAABB.GetMin());
        grown.Encapsulate(node.worldAABB.GetMax());
        if (all != nullptr)
        {
            all->Encapsulate(node.worldAABB.GetMin());
            all->Encapsulate(node.worldAABB.GetMax());
        }
    }
    if (!bounds.IsValid() && outside.IsValid())
        bounds = outside;
}

// Draw order: two-sided mode and the material's shadow-pass hash first, so that passes alike
// meet, then the renderers' sort groups, then near to far in the camera's view. The hash only
// orders: it leaves out the render states the material's properties set, so equal hashes do not
// prove equal passes, and the drawing compares the material and pass themselves.
// The items live in the caller's temporary buffer (on its stack while they are few).
std::span<const ShadowCasterDrawItem> SortedCasterItems(const std::vector<ShadowCasterPart>& casters, const Matrix4x4f& worldToClip,
                                                        TempAllocHolder& memory)
{
    ShadowCasterDrawItem* items = static_cast<ShadowCasterDrawItem*>(memory.Allocate(casters.size() * sizeof(ShadowCasterDrawItem)));
    for (size_t i = 0; i < casters.size(); ++i)
    {
        const ShadowCasterPart& c = casters[i];
        const bool twoSided = c.node->renderer->GetCastShadows() == 2;
        const uint32_t passHash = uint32_t(c.material->GetCore().GetShadowPassHash());
        items[i] = ShadowCasterDrawItem{MakeShadowCasterKey(twoSided, passHash, c.node->renderer->GetSortKey(), worldToClip,
                                                            c.node->worldAABB.m_Center),
                                        uint32_t(i), uint64_t(i)};
    }
    SortShadowCasterDrawItems(items, casters.size(), ShadowCasterSortJobCount(casters.size()));
    return std::span<const ShadowCasterDrawItem>(items, casters.size());
}

// The renderer's own property sheet as a batch key: its hash, or the sheet itself while it has
// no hash (an unhashed sheet only equals itself); none for a renderer without one.
struct CasterSheetKey
{
    int32_t hash = 0;
    const Shaders::ShaderPropertySheet* unhashed = nullptr;
    bool operator==(const CasterSheetKey&) const = default;
};
CasterSheetKey SheetKeyOf(const BaseRenderer& renderer)
{
    const Shaders::ShaderPropertySheet* sheet = renderer.GetCustomProperties();
    if (sheet == nullptr || sheet->Count() == 0)
        return {};
    return sheet->GetHash() != 0 ? CasterSheetKey{sheet->GetHash(), nullptr} : CasterSheetKey{0, sheet};
}

// The normal-bias component of the casters' shadow bias vector on the device; null when the
// built-in table has no such vector.
float* ShadowNormalBiasValue(GfxDevice& device)
{
    static const int index = [] {
        int i = -1;
        return FindBuiltinVector("zavel_LightShadowBias", i) ? i : -1;
    }();
    return index >= 0 ? &device.GetBuiltinParamValues().vectors[index][2] : nullptr;
}

// `masks`, when given, holds each caster's cascade bits; only casters with `bit` are drawn. A
// shadow map's casters are drawn with the device's depth bias (1, 1): a slope-scaled offset keeps
// lit surfaces from shadowing themselves where the map's texels are coarse; they count in the
// device's shadow-caster statistics.
void DrawShadowCasters(GfxDevice& device, const std::vector<ShadowCasterPart>& casters, std::span<const ShadowCasterDrawItem> items,
                 const std::vector<uint32_t>* masks = nullptr, uint32_t bit = 1, bool depthBias = true)
{
    size_t drawn = items.size();
    if (masks != nullptr)
        drawn = size_t(std::count_if(items.begin(), items.end(), [&](const ShadowCasterDrawItem& item) { return ((*masks)[item.entry] & bit) != 0; }));
    if (depthBias)
        device.GetFrameStats().counters.shadowCasters += int32_t(drawn);
    if (drawn == 0)
        return;
    // The draws leave their own world (and a batch's) matrices on the device: what was set
    // before is put back after them.
    const Matrix4x4f savedView = device.GetViewMatrix(), savedWorld = device.GetWorldMatrix();
    if (depthBias)
        device.SetGlobalDepthBias(1.0f, 1.0f);
    Shaders::ShaderPassContext& context = Shaders::GetDefaultPassContext();
    DrawCallBatcher batcher(device);
    uint64_t currentPass = ~uint64_t(0);
    CasterSheetKey currentSheet;
    float currentFade = 0.0f;
    SetLODFade(device, currentFade);
    // Two-sided casters are drawn with culling off, whatever their pass says; -1 leaves the pass's.
    int currentCull = -1;
    for (const ShadowCasterDrawItem& item : items)
    {
        const ShadowCasterPart& k = casters[item.entry];
        if (masks != nullptr && ((*masks)[item.entry] & bit) == 0)
            continue;
        const float fade = k.node->lodFade;
        // The renderer's sheet is part of the applied pass: another sheet applies it again. Equal
        // keys do not prove the pass current (materials may share a hash): the material does.
        const CasterSheetKey sheet = SheetKeyOf(*k.node->renderer);
        if ((item.key >> 32) != currentPass || !batcher.IsCurrentPass(k.material, k.pass) || !(sheet == currentSheet) ||
            !ShadowLODFadesEqual(fade, currentFade))
        {
            batcher.Flush();
            if (!ShadowLODFadesEqual(fade, currentFade))
            {
                currentFade = fade;
                SetLODFade(device, fade);
            }
            currentSheet = sheet;
            const int cull = (item.key >> 63) != 0 ? int(kCullOff) : -1;
            if (cull != currentCull)
            {
                device.SetForceCullMode(cull);
                currentCull = cull;
            }
            // Particles and trails (kinds 5 to 8) have no normals of their own to push along, so
            // their casters are applied without the normal bias; the light's is put back after.
            const uint8_t kind = k.node->renderer->GetRendererType();
            float* normalBias = kind >= 5 && kind <= 8 ? ShadowNormalBiasValue(device) : nullptr;
            const float savedNormalBias = normalBias != nullptr ? *normalBias : 0.0f;
            if (normalBias != nullptr)
                *normalBias = 0.0f;
            const ChannelAssignment* channels = ApplyPassWithRendererProperties(k.material->GetCore(), nullptr, -1, k.pass,
                                                                                k.node->renderer->GetCustomProperties(), context, device);
            if (normalBias != nullptr)
                *normalBias = savedNormalBias;
            if (channels == nullptr)
            {
                batcher.ForgetCurrentPass();
                currentPass = ~uint64_t(0);
                continue;
            }
            batcher.SetCurrentPass(k.material, k.pass, DrawCallBatcher::kPassAllowsBatching, channels);
            currentPass = item.key >> 32;
        }
        else if (const Shader* shader = k.material->GetShader(); shader != nullptr && shader->IsBatchingDisabled(fade))
            batcher.Flush(); // the shader does not batch (at this fade): the pass goes on, the batch does not
        batcher.Add(*k.node, k.subMesh, k.pass);
    }
    batcher.Flush();
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
    SetLODFade(device, 0.0f);
    if (currentCull != -1)
        device.SetForceCullMode(-1);
    if (depthBias)
        device.SetGlobalDepthBias(0.0f, 0.0f);
}

// Set once a device failed to make a cube shadow map, so point lights stop asking it (and its
// error is not repeated every frame); a new device asks again.
const GfxDevice* s_CubeRefusingDevice = nullptr;
bool CubeShadowMapsRefused() { return s_CubeRefusingDevice != nullptr && s_CubeRefusingDevice == GetUncheckedGfxDevice(); }
void RefuseCubeShadowMaps() { s_CubeRefusingDevice = GetUncheckedGfxDevice(); }

bool IsDepthTextureFormat(int format) { return format == kRTFormatDepth || format == kRTFormatShadowMap; }

// A pooled map over a depth buffer, clamped at its edges: a depth texture (compared in hardware
// for the native format), or depth packed into colour; null when the pool or the device cannot
// supply it. Shadow maps take 16 depth bits: their depth range is fitted to the casters.
RenderTexture* TakeShadowMap(int width, int height, const char* name, int format, bool cube = false, int filterMode = 0,
                             int depthFormat = kDepthFormat16)
{
    TempBufferPool& pool = GetTempBufferPool();
    RenderTexture* rt = pool.GetTempBuffer(width, height, depthFormat, format, cube ? kTempBufferCube : 0, kTempReadWriteLinear, 1);
    if (rt == nullptr)
        return nullptr;
    rt->SetName(name);
    // Lookups past the edge must read the edge (new pool textures repeat).
    rt->GetSettings().m_FilterMode = filterMode;
    rt->GetSettings().m_WrapMode = 1;
    rt->ApplySettings();
    if (!rt->IsCreated() && !rt->Create())
    {
        pool.ReleaseTempBuffer(rt);
        return nullptr;
    }
    return rt;
}

// Binds the texture's surfaces straight on the device: the engine's active render texture stays
// the camera's, which the loop binds again after the shadow work.
void BindSurfaces(GfxDevice& device, RenderTexture* texture, int cubeFace = 0)
{
    RenderTargetSetup setup;
    setup.depth = texture->GetDepthSurface();
    // A depth texture has no colour to draw into.
    const bool depthOnly = IsDepthTextureFormat(texture->GetColorFormat());
    setup.color[0] = depthOnly ? nullptr : texture->GetColorSurface();
    setup.colorCount = depthOnly ? 0 : 1;
    setup.cubemapFace = cubeFace;
    device.SetRenderTargets(setup);
}

void BeginMap(GfxDevice& device, RenderTexture* map, int cubeFace = 0)
{
    BindSurfaces(device, map, cubeFace);
    device.SetViewport(RectInt{0, 0, map->GetDataWidth(), map->GetDataHeight()});
    const float white[4] = {1, 1, 1, 1};
    device.Clear(IsDepthTextureFormat(map->GetColorFormat()) ? kGfxClearDepth : kGfxClearColor | kGfxClearDepth, white, 1.0f, 0);
}

// The command buffers the light runs at one point of its shadow work.
void RunLightEvent(const SharedLightData& light, LightEvent event)
{
    for (RenderingCommandBuffer* buffer : light.GetCommandBuffers(event))
        if (buffer != nullptr)
            buffer->Execute();
}

int BuiltinVector(const char* name)
{
    int index = -1;
    return FindBuiltinVector(name, index) ? index : -1;
}
int BuiltinMatrix(const char* name)
{
    int index = -1;
    return FindBuiltinMatrix(name, index) ? index : -1;
}

void SetVector(BuiltinParamValues& values, const char* name, float x, float y, float z, float w)
{
    const int index = BuiltinVector(name);
    if (index < 0)
        return;
    float* v = values.vectors[index];
    v[0] = x, v[1] = y, v[2] = z, v[3] = w;
}

// The cascades' matrices, split distances and spheres as the lit passes read them.
void SetCascadeShaderValues(BuiltinParamValues& values, const ShadowCascadeResult& cascades, const ShadowSplits& splits,
                            ShaderKeywordSet& keywords)
{
    static const char* const kMatrices[4] = {"zavel_World2Shadow0", "zavel_World2Shadow1", "zavel_World2Shadow2", "zavel_World2Shadow3"};
    static const char* const kSpheres[4] = {"zavel_ShadowSplitSpheres0", "zavel_ShadowSplitSpheres1", "zavel_ShadowSplitSpheres2",
                                            "zavel_ShadowSplitSpheres3"};
    for (int c = 0; c < 4; ++c)
    {
        const int m = BuiltinMatrix(kMatrices[c]);
        if (m >= 0)
            values.matrices[m] = cascades.worldToShadow[c];
        const Vector4f& s = cascades.splitSpheres[c];
        SetVector(values, kSpheres[c], s.x, s.y, s.z, s.w);
    }
    SetVector(values, "_LightSplitsNear", splits.distances[0], splits.distances[1], splits.distances[2], splits.distances[3]);
    SetVector(values, "_LightSplitsFar", splits.distances[1], splits.distances[2], splits.distances[3], splits.distances[4]);
    SetVector(values, "zavel_ShadowSplitSqRadii", cascades.splitSpheres[0].w, cascades.splitSpheres[1].w, cascades.splitSpheres[2].w,
              cascades.splitSpheres[3].w);
    float scales[4] = {1, 1, 1, 1};
    const float first = Magnitude(cascades.worldToShadow[0].GetAxisX()) + 1e-6f;
    for (int c = 1; c < 4; ++c)
        scales[c] = first / (Magnitude(cascades.worldToShadow[c].GetAxisX()) + 1e-6f);
    SetVector(values, "zavel_ShadowCascadeScales", scales[0], scales[1], scales[2], scales[3]);
    if (splits.count < 2)
        keywords.Enable(kKeywordShadowsSingleCascade);
    else
        keywords.Disable(kKeywordShadowsSingleCascade);
}

// "No shadows": the lit passes read a shadow strength of 0.
void SetNoShadows(GfxDevice& device)
{
    SetNoShadowKeywords(Shaders::GetDefaultPassContext().keywords);
    static const int kShadowData = BuiltinVector("_LightShadowData");
    if (kShadowData >= 0)
    {
        float* v = device.GetBuiltinParamValues().vectors[kShadowData];
        v[0] = 1.0f, v[1] = INFINITY, v[2] = 0.0f, v[3] = 1.0f;
    }
}

const ActiveLight* ShadowedMainLight(const CullResults& results)
{
    const ActiveLights* active = LightingActiveLights(results);
    if (active == nullptr)
        return nullptr;
    for (int i = 0; i < active->directionalCount && size_t(i) < active->lights.size(); ++i)
    {
        const ActiveLight& a = active->lights[size_t(i)];
        if (a.light->m_Shadows.m_Type != kShadowNone && a.light->m_Shadows.m_Strength > 0.0f)
            return &a;
    }
    return nullptr;
}

CameraShadowMapCache& CacheOf(Camera& camera)
{
    void*& slot = camera.GetShadowMapCacheSlot();
    if (slot == nullptr)
        slot = new (ZAVEL_MALLOC(kMemShadow, sizeof(CameraShadowMapCache))) CameraShadowMapCache();
    return *static_cast<CameraShadowMapCache*>(slot);
}

// The depth bias the caster passes read: for a directional cascade (-bias x the projection's
// z scale, 1, normal bias x the larger texel size, 0); for spot and point lights (bias, 0, 0, 0),
// doubled on OpenGL ES devices.
Vector4f ShadowBiasVector(const SharedLightData& light, const ShadowCascadeInfo* cascade, bool softNormalBias)
{
    const float bias = light.m_Shadows.m_Bias;
    if (cascade == nullptr)
    {
        const GfxDevice* device = GetUncheckedGfxDevice();
        const int renderer = device != nullptr ? device->GetRenderer() : 0;
        const bool gles = renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x;
        return Vector4f(gles ? 2.0f * bias : bias, 0, 0, 0);
    }
    const float p = cascade->projection.Get(2, 2);
    const float normalBias = light.m_Shadows.m_NormalBias * (softNormalBias ? 2.5f : 1.0f);
    return Vector4f(-bias * p, 1.0f, normalBias * std::max(cascade->texelSizeX, cascade->texelSizeY), 0.0f);
}

bool SoftShadowsAllowed(const SharedLightData& light)
{
    ShadowQualityInfo quality;
    if (const QualitySettings* settings = GetQualitySettings())
    {
        quality.shadows = settings->GetCurrent().shadows;
        quality.distance = settings->GetCurrent().shadowDistance;
    }
    const BuildSettings* build = GetBuildSettingsPtr();
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    return light.m_Shadows.m_Type == kShadowSoft && caps.shaderCapsLevel >= 30 &&
           AreSoftShadowsEnabled(build == nullptr || build->hasShadows, build == nullptr || build->hasSoftShadows,
                                 caps.disableSoftShadows, quality);
}

void SetShadowData(BuiltinParamValues& values, const Vector4f& data)
{
    SetVector(values, "_LightShadowData", data.x, data.y, data.z, data.w);
}

// The main light's map gathered into a screen-sized attenuation texture the lit passes read by
// their pixel's place on the screen; false when the collector cannot run.
// In stereo the map stays for the other eye and the collected texture is this eye's alone (kept
// by the cache, not recorded as the light's map).
bool RenderScreenSpaceShadows(Camera& camera, const CullResults& results, GfxDevice& device, const SharedLightData& light,
                              LightShadowBinding& binding, bool stereo)
{
    Collector& collector = GetCollector();
    auto materialAt = [&](size_t i) { return i < collector.materials.size() ? PPtr<::Material>(collector.materials[i]).Get() : nullptr; };
    if (materialAt(0) == nullptr || materialAt(1) == nullptr || PPtr<Shader>(collector.shader).Get() == nullptr)
    {
        ReleaseScreenSpaceShadowCollector();
        const std::string whole = std::string("Shader \"") + kCollectorName + "\" {\n" + CollectorSubShader(false) +
                                  CollectorSubShader(true) + "}\n";
        const std::string pcfOnly = std::string("Shader \"") + kCollectorName + " PCF_5x5\" {\n" + CollectorSubShader(true) + "}\n";
        std::vector<Shader*> shaders;
        for (const std::string* text : {&whole, &pcfOnly})
        {
            auto* shader = static_cast<Shader*>(ClassRegistry::CreateObject(Shader::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
            if (shader == nullptr)
                return false;
            shader->SetHideFlags(61);
            (text == &whole ? collector.shader : collector.subShaders.emplace_back()) = shader->GetInstanceID();
            if (!shader->SetScript(*text, false))
                return false;
            shaders.push_back(shader);
        }
        for (Shader* shader : shaders)
        {
            ::Material* material = ::Material::CreateMaterial(shader, 61);
            if (material == nullptr)
                return false;
            collector.materials.push_back(material->GetInstanceID());
        }
    }
    // The size of the current target, the camera's pixels at their place in it: lit passes read
    // the texture at their own pixel, so a camera that draws into part of its target (a stereo
    // eye, a split screen) finds its pixels where it drew them.
    // The camera's depth is drawn at the camera's own size and read by the quad's coordinates.
    const RectInt pixels = camera.GetPixelRectInt();
    const RectInt area{std::max(pixels.x, 0), std::max(pixels.y, 0), std::max(pixels.width, 1), std::max(pixels.height, 1)};
    const Rectf normalized = camera.GetNormalizedViewportRect();
    const Rectf viewport = camera.GetScreenViewportRect();
    auto targetSide = [](float pixels, float share) { return share > 0.00001f ? int(std::lround(pixels / std::min(share, 1.0f))) : 0; };
    const int width = std::max(targetSide(viewport.width, normalized.width), area.x + area.width);
    const int height = std::max(targetSide(viewport.height, normalized.height), area.y + area.height);
    CameraShadowMapCache& cache = CacheOf(camera);
    // The camera's own depth texture of this frame when it rendered one (it does for
    // screen-space shadows); else the camera's depth packed here by the visible renderers'
    // shadow-caster passes.
    RenderTexture* cameraDepth = camera.GetDepthTexture();
    const bool ownDepth = cameraDepth == nullptr || !cameraDepth->IsCreated() || cameraDepth->GetDataWidth() != area.width ||
                          cameraDepth->GetDataHeight() != area.height;
    if (ownDepth)
    {
        cameraDepth = TakeShadowMap(area.width, area.height, "Camera Depth", kRTFormatARGB32, false, 0, kDepthFormat24);
        if (cameraDepth == nullptr)
            return false;
        cache.Keep(cameraDepth);
    }
    TempBufferPool& pool = GetTempBufferPool();
    // With a depth buffer of its own: without one the back buffer's would be bound with it.
    RenderTexture* screen = pool.GetTempBuffer(width, height, kDepthFormat24, kRTFormatARGB32, 0, kTempReadWriteLinear, 1);
    if (screen == nullptr)
        return false;
    cache.Keep(screen);
    screen->SetName("Screenspace ShadowMap");
    if (!screen->IsCreated() && !screen->Create())
        return false;

    if (ownDepth)
    {
        std::vector<ShadowCasterPart> casters;
        MinMaxAABB unused;
        std::vector<VisibleRenderer> nodes(results.visibleNodes.begin(), results.visibleNodes.end());
        CasterParts(nodes, casters, unused);
        BeginMap(device, cameraDepth);
        device.SetProjectionMatrix(camera.GetProjectionMatrix());
        device.SetViewMatrix(camera.GetWorldToCameraMatrix());
        TempAllocHolder itemMemory;
        DrawShadowCasters(device, casters, SortedCasterItems(casters, results.parameters.worldToClipMatrix, itemMemory), nullptr, 1, false);
    }

    // The collection: red 1 where unshadowed.
    BindSurfaces(device, screen);
    device.SetViewport(RectInt{0, 0, width, height});
    const float cleared[4] = {1, 0, 1, 0};
    device.Clear(kGfxClearColor, cleared, 1.0f, 0);
    device.SetViewport(area);
    Shaders::ShaderPassContext& context = Shaders::GetDefaultPassContext();
    context.properties.SetTextureIDAndDimension(ShaderPropertyID("_ShadowMapTexture"), binding.texture, kTexDim2D);
    context.properties.SetTextureIDAndDimension(ShaderPropertyID("_CameraDepthTexture"), cameraDepth->GetTextureID(), kTexDim2D);
    const Matrix4x4f cameraToWorld = camera.GetCameraToWorldMatrix();
    context.properties.SetMatrix(ShaderPropertyID("zavel_CollectorCameraToWorld"), cameraToWorld.GetPtr());
    context.properties.SetVector(ShaderPropertyID("zavel_CollectorClip"), Shaders::Vector4f{camera.GetNear(), camera.GetFar(), 0, 0}, false);
    SetShadowData(device.GetBuiltinParamValues(), binding.shadowData);
    SetShadowKeywords(context.keywords, kLightDirectional, binding.shadowType, false, false, binding.projection, binding.native, false);
    Matrix4x4f ortho;
    ortho.SetOrtho(0, 1, 0, 1, -1, 100);
    device.SetWorldMatrix(Matrix4x4f());
    device.SetViewMatrix(Matrix4x4f());
    device.SetProjectionMatrix(ortho);
    RunLightEvent(light, kLightEventBeforeScreenspaceMask);
    const int subShader =
        ChooseCollectorSubShader(*PPtr<Shader>(collector.shader).Get(), binding.shadowType == kShadowSoft && SoftShadowsAllowed(light));
    ::Material* material = materialAt(subShader > 0 ? 1 : 0);
    binding.collectorSubShader = subShader;
    if (!material->GetCore().SetPass(0, context, device))
        return false;
    // The ray to each corner's far-plane point, in camera space with z forward.
    Matrix4x4f clipToWorld;
    Matrix4x4f::InvertFull(results.parameters.worldToClipMatrix, clipToWorld);
    const Matrix4x4f& worldToCamera = camera.GetWorldToCameraMatrix();
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    device.ImmediateBegin(kPrimitiveQuads);
    for (const auto& c : corners)
    {
        const Vector4f far = clipToWorld.Multiply(Vector4f(c[0] * 2 - 1, c[1] * 2 - 1, 1, 1));
        const Vector3f farWorld(far.x / far.w, far.y / far.w, far.z / far.w);
        const Vector3f ray = worldToCamera.MultiplyPoint3(farWorld);
        device.ImmediateTexCoordAll(c[0], c[1], 0);
        device.ImmediateNormal(ray.x, ray.y, -ray.z);
        device.ImmediateVertex(c[0], c[1], 0.1f);
    }
    device.ImmediateEnd();
    // The map is done with once collected (back to the pool for the next light), except that the
    // other eye collects from it again.
    if (!stereo)
        cache.Release(binding.map);
    binding.map = screen;
    binding.texture = screen->GetTextureID();
    binding.screenSpace = true;
    binding.native = false;
    if (!stereo)
        cache.Insert(light.m_OwnerInstanceID, screen);
    RunLightEvent(light, kLightEventAfterScreenspaceMask);
    return true;
}

// =====================================================================================
// [SECTION] Shadow-map stages
// =====================================================================================
//   main thread:  PrepareShadowMap   casters, size and budget, the job's inputs; schedules
//   worker:       ShadowMapJob       the light's view and projection (cascades and their masks)
//   main thread:  RenderShadowMap    a pooled texture; queues RenderShadowMapContents on the
//                                    device to run after the job's fence
//   device:       RenderShadowMapContents  clears, runs the light's events, draws each cascade
struct ShadowMapJobHeader : public ThreadSharedObject
{
    const SharedLightData* light = nullptr;
    int lightType = kLightDirectional;
    int width = 0, height = 0;
    std::vector<VisibleRenderer> casterNodes;
    std::vector<ShadowCasterPart> casters; // point into casterNodes
    Matrix4x4f cameraWorldToClip;
    // Directional: the cascades the job fits and each caster's cascade bits.
    ShadowCascadeInput input;
    ShadowCascadeResult cascades;
    std::vector<uint32_t> masks;
    ShadowCullData cullData;      // the camera values, taken when the header is made
    CullingPlane frustum[6];      // the camera's: left, right, bottom, top, near, far
    Matrix4x4f clipToWorld;       // the shadow frustum's, far plane at the far clip
    Vector3f cameraPosition;
    bool orthographic = false;
    int cascadeCount = 1;
    bool anyValid = false;
    // Spot.
    Matrix4x4f view, projection, worldToShadow;
    // Point: the six cube faces' matrices; `masks` then holds each caster's face bits.
    Matrix4x4f faceViews[6], faceProjections[6];
    int format = kShadowFormatColor8;
    // Filled at render time.
    RenderTexture* texture = nullptr;
    // The caller's keywords and global properties as the map was queued: what a light's command
    // buffers set while the map is drawn stays with the map.
    ShaderKeywordSet keywords;
    Shaders::ShaderPropertySheet globalProperties{kMemTempJobAlloc};
    bool softNormalBias = false;
    bool softShadows = false; // soft shadows are allowed for the light
    // The camera's matrices when the job was prepared: a stereo eye renders the map with them.
    Matrix4x4f cameraView, cameraProjection;
    JobFence fence;
};

void ReleaseHeader(ShadowMapJobHeader* header)
{
    if (header != nullptr)
        header->Release(kMemTempJobAlloc);
}

void CalculateCasterCascadeMasks(ShadowMapJobHeader& h);

void ShadowMapJob(void* data)
{
    ShadowMapJobHeader& h = *static_cast<ShadowMapJobHeader*>(data);
    const SharedLightData& light = *h.light;
    if (h.lightType == kLightSpot)
    {
        ComputeSpotShadowMatrices(light.m_WorldToLight, light.m_CotanHalfSpotAngle, light.m_Range, light.m_Shadows.m_NearPlane, h.view,
                                  h.projection, h.worldToShadow);
        h.anyValid = true;
        return;
    }
    if (h.lightType == kLightPoint)
    {
        // Each face draws the casters whose bounds pass its four side planes.
        h.masks.assign(h.casters.size(), 0u);
        for (int face = 0; face < 6; ++face)
        {
            ComputePointShadowFace(face, light.GetPosition(), light.m_Range, light.m_Shadows.m_NearPlane, h.faceViews[face],
                                   h.faceProjections[face]);
            CullingPlane planes[6];
            ExtractProjectionPlanes(h.faceProjections[face] * h.faceViews[face], planes);
            for (size_t i = 0; i < h.casters.size(); ++i)
                if (IntersectAABBPlanes(h.casters[i].node->worldAABB, planes, 4))
                    h.masks[i] |= 1u << face;
        }
        h.anyValid = true;
        return;
    }
    ComputeShadowCascades(h.input, h.cascades);
    h.cascadeCount = std::clamp(h.input.splits.count, 1, int(kMaxShadowCascades));
    CalculateCasterCascadeMasks(h);
}

// Which cascades each caster must be drawn into: with the stable fit, those whose sphere its
// bounds come near across the light; with several cascades, those whose slice of the view,
// extruded toward the light, its bounds meet. One cascade: every caster keeps mask 1.
void CalculateCasterCascadeMasks(ShadowMapJobHeader& h)
{
    const SharedLightData& light = *h.light;
    CasterCascadeInput maskInput;
    maskInput.cascadeCount = h.cascadeCount;
    maskInput.stableFit = h.input.quality.projection == kShadowProjectionStableFit;
    maskInput.lightX = light.m_LightToWorld.GetAxisX();
    maskInput.lightY = light.m_LightToWorld.GetAxisY();
    for (int c = 0; c < h.cascadeCount; ++c)
    {
        const ShadowCascadeInfo& cascade = h.cascades.cascades[c];
        maskInput.valid[c] = cascade.valid;
        maskInput.splitSpheres[c] = h.cascades.splitSpheres[c];
        h.anyValid = h.anyValid || cascade.valid;
        if (h.cascadeCount < 2 || !cascade.valid)
            continue;
        const ShadowCameraInfo& camera = h.input.camera;
        maskInput.planeCount[c] = CalculateCascadeCasterPlanes(h.orthographic, h.frustum, h.clipToWorld, h.cameraPosition, camera.nearClip,
                                                               camera.farClip, light.GetForward(), cascade.splitNear, cascade.splitFar,
                                                               c == 0, c == h.cascadeCount - 1, maskInput.planes[c]);
    }
    h.masks.resize(h.casters.size());
    for (size_t i = 0; i < h.casters.size(); ++i)
        h.masks[i] = CalculateCasterCascadeMask(h.casters[i].node->worldAABB, maskInput);
}

void RenderShadowMapContents(void* data)
{
    ShadowMapJobHeader& h = *static_cast<ShadowMapJobHeader*>(data);
    GfxDevice& device = GetGfxDevice();
    const SharedLightData& light = *h.light;
    // The caller's inverted culling (a script's) does not reach the map, and is back after it;
    // cube faces flip winding.
    const bool savedBackface = device.GetUserBackfaceMode();
    device.SetUserBackfaceMode(h.lightType == kLightPoint);
    // Casters fill the map as solids even while the view is drawn as edges.
    const bool savedWireframe = device.GetWireframe();
    device.SetWireframe(false);
    // Camera-facing renderers face the light while its map is drawn: the billboard set-up takes
    // the view's camera-to-world matrix and its eye, as a camera hands them.
    BillboardCameraParamsScope billboards;
    billboards.Save();
    auto faceBillboards = [&](const Matrix4x4f& view, const Vector3f* eye) {
        Matrix4x4f viewToWorld;
        Matrix4x4f::InvertFull(view, viewToWorld);
        billboards.Set(false, viewToWorld, eye != nullptr ? *eye : viewToWorld.GetPosition());
    };
    BuiltinParamValues& values = device.GetBuiltinParamValues();
    // The light vector the casters' passes read: toward a sun (w 0), else the light's position.
    if (h.lightType == kLightDirectional)
    {
        const Vector3f f = light.GetForward();
        SetVector(values, "_WorldSpaceLightPos0", -f.x, -f.y, -f.z, 0.0f);
    }
    else
    {
        const Vector3f p = light.GetPosition();
        SetVector(values, "_WorldSpaceLightPos0", p.x, p.y, p.z, 1.0f);
    }
    if (h.lightType == kLightPoint)
    {
        const Vector3f p = light.GetPosition();
        SetVector(values, "_LightPositionRange", p.x, p.y, p.z, light.m_Range > 0.0f ? 1.0f / light.m_Range : 0.0f);
    }
    BeginMap(device, h.texture);
    RunLightEvent(light, kLightEventBeforeShadowMap);
    TempAllocHolder itemMemory;
    const std::span<const ShadowCasterDrawItem> items = SortedCasterItems(h.casters, h.cameraWorldToClip, itemMemory);
    if (h.lightType == kLightPoint)
    {
        const Vector3f p = light.GetPosition();
        const Vector4f bias = ShadowBiasVector(light, nullptr, false);
        SetVector(values, "zavel_LightShadowBias", bias.x, bias.y, bias.z, bias.w);
        for (int face = 0; face < 6; ++face)
        {
            if (face > 0)
                BeginMap(device, h.texture, face);
            device.SetProjectionMatrix(h.faceProjections[face]);
            device.SetViewMatrix(h.faceViews[face]);
            faceBillboards(h.faceViews[face], &p);
            DrawShadowCasters(device, h.casters, items, &h.masks, 1u << face);
        }
    }
    else if (h.lightType == kLightSpot)
    {
        device.SetProjectionMatrix(h.projection);
        device.SetViewMatrix(h.view);
        faceBillboards(h.view, nullptr);
        const Vector4f bias = ShadowBiasVector(light, nullptr, false);
        SetVector(values, "zavel_LightShadowBias", bias.x, bias.y, bias.z, bias.w);
        DrawShadowCasters(device, h.casters, items);
    }
    else
    {
        // Each valid cascade into its tile, row by row; a single cascade keeps its outer texel
        // ring at the cleared depth so lookups past the map's edge read "lit".
        const ShadowCascadeResult& cascades = h.cascades;
        for (int c = 0; c < h.cascadeCount; ++c)
        {
            const ShadowCascadeInfo& cascade = cascades.cascades[c];
            if (!cascade.valid)
                continue;
            const int column = c % cascades.columns, row = c / cascades.columns;
            RectInt tile{column * cascades.tileWidth, row * cascades.tileHeight, cascades.tileWidth, cascades.tileHeight};
            if (h.cascadeCount == 1)
                tile = RectInt{tile.x + 1, tile.y + 1, tile.width - 2, tile.height - 2};
            device.SetViewport(tile);
            device.SetProjectionMatrix(cascade.projection);
            device.SetViewMatrix(cascade.view);
            faceBillboards(cascade.view, nullptr);
            const Vector4f bias = ShadowBiasVector(light, &cascade, h.softNormalBias);
            SetVector(values, "zavel_LightShadowBias", bias.x, bias.y, bias.z, bias.w);
            DrawShadowCasters(device, h.casters, items, &h.masks, 1u << c);
        }
    }
    RunLightEvent(light, kLightEventAfterShadowMap);
    billboards.Restore();
    device.SetWireframe(savedWireframe);
    device.SetUserBackfaceMode(savedBackface);
    ReleaseHeader(&h); // the device's reference
}

// The casters, the map's size and the job's inputs of one light; null (and no job) when the light
// gets no map this frame: nothing receives, nothing casts, or no size fits the budget.
// On a software rasteriser maps stay at most 1024 square: it pays for every texel, and a 2048 map
// at a 1334x750 window made each frame 1.6 times as long. A GPU gets the sizes the light asks for.
static int CapShadowMapSize(int size, const GraphicsCapabilities& caps)
{
    constexpr int kSoftwareShadowMapSizeCap = 1024;
    return caps.isSoftwareRasterizer ? std::min(size, kSoftwareShadowMapSizeCap) : size;
}

ShadowMapJobHeader* PrepareShadowMap(Camera& camera, const CullResults& results, const ActiveLight& active, const MinMaxAABB& receiverBounds,
                                     const CameraShadowCull& cull, LightCasterCulling& culling)
{
    if (!receiverBounds.IsValid())
        return nullptr;
    const SharedLightData& light = *active.light;
    if (light.m_Type != kLightDirectional && light.m_Type != kLightSpot && light.m_Type != kLightPoint)
        return nullptr;
    // Point lights: cube maps in a colour format; a device that cannot make them leaves point
    // lights unshadowed (and is not asked again).
    const int format = ChooseShadowMapFormat(light.m_Type, GetGraphicsCaps());
    if (format == kShadowFormatNone || (light.m_Type == kLightPoint && CubeShadowMapsRefused()))
        return nullptr;
    void* memory = MemAlloc(sizeof(ShadowMapJobHeader), 16, kMemTempJobAlloc, 0, __FILE__, __LINE__);
    ShadowMapJobHeader* h = new (memory) ShadowMapJobHeader();
    h->light = &light;
    h->lightType = light.m_Type;
    h->format = format;
    h->cameraWorldToClip = results.parameters.worldToClipMatrix;
    const CullingParameters& params = results.parameters;
    MinMaxAABB casterBounds, allCasterBounds;
    // Casters: the renderers whose bounds can throw a shadow into the shadow range of the view,
    // from the light's culling job.
    CollectCulledCasters(results, culling, h->casterNodes);
    InvokeShadowCasterCallbacks(h->casterNodes, &camera);
    if (light.m_Type == kLightDirectional)
    {
        h->cullData = cull.data;
        std::copy(cull.frustum, cull.frustum + 6, h->frustum);
        h->clipToWorld = cull.data.shadowClipToWorld;
        h->cameraPosition = cull.position;
        h->orthographic = cull.orthographic;
    }
    // A sun's cascades are placed by the casters the camera sees; every caster still counts
    // toward the light for the depth range.
    CasterParts(h->casterNodes, h->casters, casterBounds, light.m_Type == kLightDirectional ? h->frustum : nullptr, &allCasterBounds);
    if (h->casters.empty())
    {
        ReleaseHeader(h);
        return nullptr;
    }

    const GraphicsCapabilities& caps = GetGraphicsCaps();
    const Rectf viewport = camera.GetScreenViewportRect();
    const float vram = caps.videoMemoryMB;
    if (light.m_Type == kLightPoint)
    {
        int size = ComputeShadowMapSize(kLightPoint, vram, std::max(caps.maxRenderTextureSize, 256), std::max(caps.maxCubeMapSize, 256),
                                        viewport.width, viewport.height, active.screenRect[2], active.screenRect[3],
                                        3 - light.GetShadowResolution());
        h->width = h->height = CapShadowMapSize(size, caps);
    }
    else if (light.m_Type == kLightSpot)
    {
        int size = ComputeShadowMapSize(kLightSpot, vram, std::max(caps.maxRenderTextureSize, 256), std::max(caps.maxCubeMapSize, 256),
                                        viewport.width, viewport.height, active.screenRect[2], active.screenRect[3],
                                        3 - light.GetShadowResolution());
        h->width = h->height = CapShadowMapSize(size, caps);
    }
    else
    {
        // The camera's shadow range in the quality level's cascades (one unless screen-space
        // shadows are on), packed as tiles into one map.
        ShadowCascadeInput& in = h->input;
        if (const QualitySettings* quality = GetQualitySettings())
        {
            const QualitySetting& q = quality->GetCurrent();
            in.quality.projection = q.shadowProjection;
            in.quality.nearPlaneOffset = q.shadowNearPlaneOffset;
            in.quality.distance = q.shadowDistance;
            in.quality.cascades = q.shadowCascades;
            in.quality.cascade2Split = q.shadowCascade2Split;
            in.quality.cascade4Split = q.shadowCascade4Split;
        }
        else
            in.quality.distance = QualitySetting().shadowDistance;
        in.camera = ShadowCameraInfoOf(camera);
        Matrix4x4f::InvertFull(params.worldToClipMatrix, in.camera.clipToWorld);
        in.splits = ComputeShadowSplits(kLightDirectional, in.camera, in.quality, GetUseScreenSpaceShadows());
        in.lightToWorld = light.m_LightToWorld;
        in.casterBounds = casterBounds;
        in.allCasterBounds = allCasterBounds;
        in.receiverBounds = receiverBounds;
        int size = ComputeShadowMapSize(kLightDirectional, vram, std::max(caps.maxRenderTextureSize, 256),
                                        std::max(caps.maxCubeMapSize, 256), viewport.width, viewport.height, 1, 1,
                                        3 - light.GetShadowResolution());
        size = CapShadowMapSize(size, caps);
        h->width = size;
        h->height = in.splits.count == 2 ? size / 2 : size; // two cascades sit side by side
    }
    if (!FitShadowMapToMemory(h->width, h->height, h->format, h->lightType == kLightPoint, vram,
                              GfxDevice::GetTextureMemoryTotal() + GetRenderTextureMemoryTotal()))
    {
        ReleaseHeader(h);
        return nullptr;
    }
    h->input.mapWidth = h->width;
    h->input.mapHeight = h->height;
    h->cameraView = camera.GetWorldToCameraMatrix();
    h->cameraProjection = camera.GetProjectionMatrix();
    h->softShadows = SoftShadowsAllowed(light);
    h->softNormalBias = h->softShadows && GetUseScreenSpaceShadows();
    ScheduleJob(h->fence, &ShadowMapJob, h);
    return h;
}

// A pooled texture for the header's map, drawn by the device once the job is done; null when
// the pool cannot supply one or the job found nothing to draw.
RenderTexture* RenderShadowMap(Camera& camera, ShadowMapJobHeader& h)
{
    CompleteJobFence(h.fence);
    if (!h.anyValid)
        return nullptr;
    const bool cube = h.lightType == kLightPoint;
    // Hardware comparison filters bilinearly where the map is collected or the light's shadows
    // are soft; other formats are read texel by texel.
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    const bool filtered = h.format == kShadowFormatNativeShadowMap &&
                          (caps.forceHardwareShadowFiltering ||
                           ((GetUseScreenSpaceShadows() || h.light->m_Shadows.m_Type == kShadowSoft) && !caps.disableHardwareShadowFiltering));
    h.texture = TakeShadowMap(h.width, h.height, "Shadowmap", h.format, cube, filtered ? 1 : 0);
    if (h.texture == nullptr)
    {
        if (cube)
            RefuseCubeShadowMaps();
        return nullptr;
    }
    CacheOf(camera).Insert(h.light->m_OwnerInstanceID, h.texture);
    Shaders::ShaderPassContext& context = Shaders::GetDefaultPassContext();
    h.keywords = context.keywords;
    h.globalProperties.CopyFrom(context.properties);
    h.AddRef(); // held by the queued device callback
    GetGfxDevice().RunAfterFence(&RenderShadowMapContents, &h, h.fence);
    context.properties.CopyFrom(h.globalProperties);
    return h.texture;
}

// A directional map's cascade values, half-texel offsets and fade centre.
void SetDirectionalShadowValues(GfxDevice& device, const ShadowCascadeResult& cascades, const ShadowSplits& splits, int width, int height,
                                const Vector4f& fade)
{
    BuiltinParamValues& values = device.GetBuiltinParamValues();
    Shaders::ShaderPassContext& context = Shaders::GetDefaultPassContext();
    SetCascadeShaderValues(values, cascades, splits, context.keywords);
    // Half-texel offsets for soft sampling around a point.
    const float ex = 0.5f / float(std::max(width, 1)), ey = 0.5f / float(std::max(height, 1));
    SetVector(values, "_ShadowOffsets0", -ex, -ey, 0, 0);
    SetVector(values, "_ShadowOffsets1", ex, -ey, 0, 0);
    SetVector(values, "_ShadowOffsets2", -ex, ey, 0, 0);
    SetVector(values, "_ShadowOffsets3", ex, ey, 0, 0);
    SetVector(values, "zavel_ShadowFadeCenterAndType", fade.x, fade.y, fade.z, fade.w);
}

// What the lit passes read of a rendered map: the map, where a world point falls in it and the
// light's shadow values; for a directional light also the cascades' values. `record` gets what
// binding it again needs.
void BindRenderedShadowMap(Camera& camera, GfxDevice& device, const ShadowMapJobHeader& h, LightShadowBinding& binding,
                           CachedShadowMap& record)
{
    const SharedLightData& light = *h.light;
    binding.texture = h.texture->GetTextureID();
    binding.map = h.texture;
    binding.shadowData = CalculateLightShadowData(camera.GetFar(), light.m_Shadows.m_Strength, 0.0f, 0.0f);
    binding.lightType = light.m_Type;
    binding.shadowType = light.m_Shadows.m_Type;
    binding.dimension = h.lightType == kLightPoint ? kTexDimCUBE : kTexDim2D;
    binding.native = h.format == kShadowFormatNativeShadowMap && h.lightType != kLightPoint;
    record.lightID = light.m_OwnerInstanceID;
    record.width = h.width;
    record.height = h.height;
    if (h.lightType == kLightSpot || h.lightType == kLightPoint)
    {
        binding.worldToShadow = h.worldToShadow;
        return;
    }
    binding.worldToShadow = h.cascades.worldToShadow[0];
    binding.projection = h.input.quality.projection;
    float shadowDistance = 0.0f, fadeDistance = 0.0f;
    const Vector4f fade = CalculateShadowFadeCenterAndType(h.input.camera, h.input.quality.projection, shadowDistance, fadeDistance);
    SetDirectionalShadowValues(device, h.cascades, h.input.splits, h.width, h.height, fade);
    record.directional = true;
    record.cascades = h.cascades;
    record.splits = h.input.splits;
    record.fadeCenterAndType = fade;
}

// Records a finished map (or the texture collected from it) as the light's in the camera's cache.
void StoreShadowRecord(Camera& camera, const LightShadowBinding& binding, CachedShadowMap& record)
{
    if (binding.map == nullptr)
        return;
    record.map = binding.map->GetInstanceID();
    record.binding = binding;
    CameraShadowMapCache& cache = CacheOf(camera);
    cache.Insert(record.lightID, binding.map);
    cache.Store(record);
}

// The rendered map of a prepared job bound, collected into screen space for a directional light
// when the settings ask (per eye in stereo: `passTexture` gets the eye's texture) and recorded in
// the camera's cache; false when no map was made.
bool FinishShadowMap(Camera& camera, const CullResults& results, GfxDevice& device, const SharedLightData& light, ShadowMapJobHeader& h,
                     bool stereo, LightShadowBinding& binding, int32_t& passTexture)
{
    passTexture = 0;
    Camera::MatrixState saved;
    if (stereo)
    {
        // The eye the job was prepared for, whatever the camera holds now.
        camera.SaveMatrixState(saved);
        camera.SetWorldToCameraMatrix(h.cameraView);
        camera.SetProjectionMatrix(h.cameraProjection);
    }
    device.ClearActiveSurfaceFlags();
    const bool rendered = RenderShadowMap(camera, h) != nullptr;
    if (stereo)
        camera.RestoreMatrixState(saved);
    if (!rendered)
        return false;
    CachedShadowMap record;
    BindRenderedShadowMap(camera, device, h, binding, record);
    if (light.m_Type == kLightDirectional && GetUseScreenSpaceShadows())
    {
        LightShadowBinding collected = binding;
        if (RenderScreenSpaceShadows(camera, results, device, light, collected, stereo))
        {
            if (stereo)
            {
                StoreShadowRecord(camera, binding, record); // the map, for the other eye
                passTexture = collected.texture;
                binding = collected;
                return true;
            }
            binding = collected;
        }
    }
    StoreShadowRecord(camera, binding, record);
    return true;
}

// One light through the three stages, its casters from its culling job; false when it has no map
// this frame.
bool RenderLightShadowMap(Camera& camera, const CullResults& results, GfxDevice& device, const ActiveLight& active,
                          const CameraShadowCull& cull, LightCasterCulling& culling, LightShadowBinding& binding, int32_t& passTexture)
{
    // Receivers: the visible renderers (grown a little so casters on their faces count).
    MinMaxAABB receivers;
    for (const VisibleRenderer& node : results.visibleNodes)
    {
        receivers.Encapsulate(node.worldAABB.GetMin() - Vector3f(0.01f, 0.01f, 0.01f));
        receivers.Encapsulate(node.worldAABB.GetMax() + Vector3f(0.01f, 0.01f, 0.01f));
    }
    ShadowMapJobHeader* h = PrepareShadowMap(camera, results, active, receivers, cull, culling);
    if (h == nullptr)
        return false;
    const bool rendered = FinishShadowMap(camera, results, device, *active.light, *h, camera.IsStereo(), binding, passTexture);
    ReleaseHeader(h);
    return rendered;
}

// A light that throws a real-time shadow this frame (local lights only when their shadows reach
// the view).
bool CastsShadows(const ActiveLight& a)
{
    return a.light != nullptr && (a.shadowsVisible || a.light->m_Type == kLightDirectional) && a.light->m_Shadows.m_Type != kShadowNone &&
           a.light->m_Shadows.m_Strength > 0.0f &&
           (a.light->m_Type == kLightDirectional || a.light->m_Type == kLightSpot || a.light->m_Type == kLightPoint);
}

const ActiveLight* ActiveLightAt(const CullResults& results, int lightIndex)
{
    const ActiveLights* active = LightingActiveLights(results);
    if (active == nullptr || lightIndex < 0 || size_t(lightIndex) >= active->lights.size())
        return nullptr;
    return &active->lights[size_t(lightIndex)];
}

void ApplyBinding(const LightShadowBinding* found, GfxDevice& device, Shaders::ShaderPassContext& context)
{
    BuiltinParamValues& values = device.GetBuiltinParamValues();
    if (found == nullptr)
    {
        SetNoShadowKeywords(context.keywords);
        SetShadowData(values, Vector4f(1.0f, INFINITY, 0.0f, 1.0f));
        return;
    }
    static const int kWorldToShadow = BuiltinMatrix("zavel_World2Shadow");
    if (kWorldToShadow >= 0)
        values.matrices[kWorldToShadow] = found->worldToShadow;
    SetShadowData(values, found->shadowData);
    context.properties.SetTextureIDAndDimension(ShaderPropertyID("_ShadowMapTexture"), found->texture, found->dimension);
    // Either the collected screen texture or a depth map the lit passes sample themselves.
    SetShadowKeywords(context.keywords, found->lightType, found->shadowType, found->screenSpace, found->screenSpace, found->projection,
                      found->native, GetUseScreenSpaceShadows());
}

// A cached map bound again for another pass of the camera; a stereo eye collects its own
// screen-space texture from a directional map.
bool BindCachedShadowMap(Camera& camera, const CullResults& results, GfxDevice& device, const ActiveLight& a, const CachedShadowMap& cached,
                         int lightIndex, LightShadowRequest& request, Shaders::ShaderPassContext& context)
{
    LightShadowBinding binding = cached.binding;
    binding.lightIndex = lightIndex;
    binding.map = PPtr<RenderTexture>(cached.map).Get();
    if (binding.map == nullptr)
        return false;
    if (cached.directional)
        SetDirectionalShadowValues(device, cached.cascades, cached.splits, cached.width, cached.height, cached.fadeCenterAndType);
    if (a.light->m_Type == kLightPoint)
    {
        const Vector3f p = a.light->GetPosition();
        SetVector(device.GetBuiltinParamValues(), "_LightPositionRange", p.x, p.y, p.z, a.light->m_Range > 0.0f ? 1.0f / a.light->m_Range : 0.0f);
    }
    if (camera.IsStereo() && cached.directional && !binding.screenSpace && GetUseScreenSpaceShadows() &&
        RenderScreenSpaceShadows(camera, results, device, *a.light, binding, true))
    {
        request.passTexture = binding.texture;
        request.stereo = true;
    }
    ApplyBinding(&binding, device, context);
    return true;
}

}

float GetCameraShadowDistance(const Camera& camera)
{
    const QualitySettings* quality = GetQualitySettings();
    return std::min(camera.GetFar(), quality ? quality->GetCurrent().shadowDistance : QualitySetting().shadowDistance);
}

void ScheduleCameraShadowCasterCulling(Camera& camera, const CullResults& results, const JobFence& sceneCulling)
{
    std::shared_ptr<CameraCasterCullingSet>* slot = LightingCasterCulling(results);
    const ActiveLights* active = LightingActiveLights(results);
    if (slot == nullptr || active == nullptr)
        return;
    slot->reset(); // a view culled again: the earlier culling is waited for and dropped
    auto set = std::make_shared<CameraCasterCullingSet>();
    SetupCameraShadowCull(camera, results, set->cull);
    // Without a shadow distance no shadow reaches the view; with the quality level's shadows off
    // none comes from a light off the screen either.
    if (set->cull.data.shadowDistance > 0.0f)
    {
        ScheduleShadowCasterCulling(results, *active, sceneCulling, *set);
        // Every light the render may draw a map for, so none is culled twice. A vertex-lit view
        // draws no map for a light off the screen.
        const QualitySettings* quality = GetQualitySettings();
        if ((quality != nullptr ? quality->GetCurrent().shadows : QualitySetting().shadows) != 0 &&
            results.renderingPath != kRenderPathVertex)
            ScheduleShadowCasterCullingForOffscreenLights(results, *active, true, sceneCulling, *set);
    }
    *slot = std::move(set);
}

void CompleteCameraShadowCasterCulling(const CullResults& results)
{
    if (const CameraCasterCullingSet* set = FrameCasterCulling(results))
        for (const auto& entry : set->lights)
            CompleteJobFence(entry.second->fence);
}

bool IsCameraShadowCasterCullingDone(const CullResults& results)
{
    if (const CameraCasterCullingSet* set = FrameCasterCulling(results))
        for (const auto& entry : set->lights)
            if (!IsFenceDone(entry.second->fence))
                return false;
    return true;
}

bool GetCulledShadowCasters(const CullResults& results, int lightIndex, std::vector<const BaseRenderer*>& out)
{
    out.clear();
    const CameraCasterCullingSet* set = FrameCasterCulling(results);
    LightCasterCulling* culling = set != nullptr ? set->Find(lightIndex) : nullptr;
    if (culling == nullptr)
        return false;
    CompleteJobFence(culling->fence);
    for (const LightCasterCulling::List& job : culling->lists)
        for (int k = 0; k < job.total; ++k)
            out.push_back(results.lists[job.list].nodes[size_t(job.output[size_t(k)])].renderer);
    return true;
}

int GetShadowCasterCullingRunCount()
{
    return s_CasterCullingRuns.load(std::memory_order_relaxed);
}

void* PrepareShadowJobHook(Camera& camera, const CullResults& results, int lightIndex, const Vector3f& receiverMin, const Vector3f& receiverMax)
{
    const ActiveLight* a = ActiveLightAt(results, lightIndex);
    if (a == nullptr || !CastsShadows(*a) || GetUncheckedGfxDevice() == nullptr)
        return nullptr;
    MinMaxAABB receivers;
    for (int i = 0; i < 3; ++i)
        if (!(receiverMin[i] <= receiverMax[i]))
            return nullptr;
    receivers.Encapsulate(receiverMin);
    receivers.Encapsulate(receiverMax);
    CameraShadowCull scratch;
    const CameraShadowCull& cull = FrameShadowCull(camera, results, scratch);
    std::unique_ptr<LightCasterCulling> own;
    return PrepareShadowMap(camera, results, *a, receivers, cull, FrameLightCasterCulling(results, lightIndex, *a, cull, own));
}

void GetShadowJobMapSize(const void* job, int& width, int& height)
{
    const ShadowMapJobHeader* h = static_cast<const ShadowMapJobHeader*>(job);
    width = h != nullptr ? h->width : 0;
    height = h != nullptr ? h->height : 0;
}

void ReleaseShadowJobHook(void* job)
{
    if (job == nullptr)
        return;
    ShadowMapJobHeader* h = static_cast<ShadowMapJobHeader*>(job);
    CompleteJobFence(h->fence); // a job never rendered still runs until its fence
    ReleaseHeader(h);
}

const void* FindCachedShadowMapHook(Camera& camera, const CullResults& results, int lightIndex)
{
    const ActiveLight* a = ActiveLightAt(results, lightIndex);
    CameraShadowMapCache* cache = GetCameraShadowMapCache(camera);
    if (a == nullptr || a->light == nullptr || cache == nullptr)
        return nullptr;
    return cache->FindRecord(a->light->m_OwnerInstanceID);
}

void ReleaseShadowTextureHook(Camera& camera, int32_t textureID)
{
    CameraShadowMapCache* cache = GetCameraShadowMapCache(camera);
    if (cache == nullptr || textureID == 0)
        return;
    if (RenderTexture* texture = GetTempBufferPool().FindInUseByTextureID(textureID))
        cache->Release(texture);
}

void RenderShadowMapsHook(Camera& camera, CullResults& results)
{
    GfxDevice* devicePtr = GetUncheckedGfxDevice();
    if (devicePtr == nullptr)
        return;
    GfxDevice& device = *devicePtr;
    SetNoShadows(device);
    std::vector<LightShadowBinding>* bindings = LightingShadowBindings(results);
    const ActiveLights* active = LightingActiveLights(results);
    if (bindings == nullptr || active == nullptr)
        return;
    bindings->clear();
    // The lights that get a map: the main light, and the local lights whose shadows reach the
    // shadow range (a range starting past the shadow distance, or missing the shadow sphere,
    // throws no shadow this frame). Their casters are culled on jobs, all scheduled before the
    // first map waits for its own. A map the camera already holds (the other stereo eye's) is
    // used again.
    std::vector<int> shadowed;
    CameraShadowMapCache* cache = GetCameraShadowMapCache(camera);
    auto cachedOf = [&](int index) -> const CachedShadowMap* {
        const ActiveLight& a = active->lights[size_t(index)];
        return cache != nullptr && a.light != nullptr ? cache->FindRecord(a.light->m_OwnerInstanceID) : nullptr;
    };
    auto consider = [&](int index) {
        if (const CachedShadowMap* cached = cachedOf(index))
        {
            LightShadowBinding binding = cached->binding;
            binding.lightIndex = index;
            bindings->push_back(binding);
        }
        else
            shadowed.push_back(index);
    };
    if (const ActiveLight* main = ShadowedMainLight(results))
        consider(int(main - active->lights.data()));
    for (size_t i = 0; i < active->lights.size(); ++i)
    {
        const ActiveLight& a = active->lights[i];
        if (a.light != nullptr && (a.light->m_Type == kLightSpot || a.light->m_Type == kLightPoint) && a.shadowsVisible &&
            a.light->m_Shadows.m_Type != kShadowNone && a.light->m_Shadows.m_Strength > 0.0f)
            consider(int(i));
    }
    if (!shadowed.empty())
    {
        CameraShadowCull scratch;
        const CameraShadowCull& cull = FrameShadowCull(camera, results, scratch);
        // The camera's culling started every light's; any it left out start here, all before the
        // first map waits for its own.
        std::vector<std::unique_ptr<LightCasterCulling>> own(shadowed.size());
        std::vector<LightCasterCulling*> culling(shadowed.size());
        for (size_t k = 0; k < shadowed.size(); ++k)
            culling[k] = &FrameLightCasterCulling(results, shadowed[k], active->lights[size_t(shadowed[k])], cull, own[k]);
        for (size_t k = 0; k < shadowed.size(); ++k)
        {
            const ActiveLight& a = active->lights[size_t(shadowed[k])];
            LightShadowBinding binding;
            binding.lightIndex = shadowed[k];
            int32_t eyeTexture = 0; // held by the cache until the stereo render ends
            if (RenderLightShadowMap(camera, results, device, a, cull, *culling[k], binding, eyeTexture))
                bindings->push_back(binding);
        }
    }
    // Back to the camera's own target happens in the loop; the lit passes pick their light's map.
    if (!bindings->empty())
        ApplyLightShadows(results, bindings->front().lightIndex, device, Shaders::GetDefaultPassContext());
}

bool SetupDeferredLightShadowsHook(Camera& camera, const CullResults& results, int lightIndex, LightShadowRequest& request,
                                   GfxDevice& device, Shaders::ShaderPassContext& context)
{
    request.passTexture = 0;
    request.stereo = false;
    std::vector<LightShadowBinding>* bindings = LightingShadowBindings(results);
    const ActiveLight* a = ActiveLightAt(results, lightIndex);
    if (bindings == nullptr || a == nullptr || a->light == nullptr)
    {
        ApplyBinding(nullptr, device, context);
        return false;
    }
    // A map an earlier pass or the other eye made.
    if (request.cached != nullptr)
    {
        if (BindCachedShadowMap(camera, results, device, *a, *static_cast<const CachedShadowMap*>(request.cached), lightIndex, request, context))
            return true;
        ApplyBinding(nullptr, device, context);
        return false;
    }
    // The job the loop started for this light.
    if (request.job != nullptr)
    {
        const bool stereo = camera.IsStereo();
        LightShadowBinding binding;
        binding.lightIndex = lightIndex;
        int32_t eyeTexture = 0;
        if (!FinishShadowMap(camera, results, device, *a->light, *static_cast<ShadowMapJobHeader*>(request.job), stereo, binding, eyeTexture))
        {
            ApplyBinding(nullptr, device, context);
            return false;
        }
        // Kept for later passes when forward-drawn receivers read it (a directional map only once
        // collected: forward passes would sample the cascades themselves) or the other eye does;
        // otherwise it goes back to the pool once the light is drawn.
        const bool keep = stereo || (request.forwardReceivers && !(a->light->m_Type == kLightDirectional && !GetUseScreenSpaceShadows()));
        if (stereo)
        {
            request.passTexture = eyeTexture;
            request.stereo = eyeTexture != 0;
        }
        else if (!keep)
            request.passTexture = binding.texture;
        if (keep && !stereo)
            bindings->push_back(binding);
        ApplyBinding(&binding, device, context);
        return true;
    }
    // Neither: this frame's map of the light, made now when there is none; it stays in the
    // camera's cache until the camera finishes, so forward-drawn receivers can read it too.
    bool found = false;
    for (const LightShadowBinding& b : *bindings)
        found = found || b.lightIndex == lightIndex;
    if (!found && CastsShadows(*a))
    {
        LightShadowBinding binding;
        binding.lightIndex = lightIndex;
        CameraShadowCull scratch;
        const CameraShadowCull& cull = FrameShadowCull(camera, results, scratch);
        std::unique_ptr<LightCasterCulling> own;
        LightCasterCulling& culling = FrameLightCasterCulling(results, lightIndex, *a, cull, own);
        int32_t eyeTexture = 0;
        if (RenderLightShadowMap(camera, results, device, *a, cull, culling, binding, eyeTexture))
        {
            request.passTexture = eyeTexture;
            request.stereo = eyeTexture != 0;
            if (eyeTexture == 0)
                bindings->push_back(binding);
            else
            {
                ApplyBinding(&binding, device, context);
                return true;
            }
            found = true;
        }
    }
    ApplyLightShadows(results, found ? lightIndex : -1, device, context);
    return found;
}

void ApplyLightShadows(const CullResults& results, int lightIndex, GfxDevice& device, Shaders::ShaderPassContext& context)
{
    const std::vector<LightShadowBinding>* bindings = LightingShadowBindings(results);
    const LightShadowBinding* found = nullptr;
    if (bindings != nullptr && lightIndex >= 0)
        for (const LightShadowBinding& b : *bindings)
            if (b.lightIndex == lightIndex)
                found = &b;
    ApplyBinding(found, device, context);
}


void ReleaseScreenSpaceShadowCollector()
{
    s_CubeRefusingDevice = nullptr; // the module's clean-up: a later device is asked afresh
    Collector& collector = GetCollector();
    std::vector<InstanceID> ids(collector.materials.begin(), collector.materials.end());
    ids.insert(ids.end(), collector.subShaders.begin(), collector.subShaders.end());
    ids.push_back(collector.shader);
    for (InstanceID id : ids)
        if (Object* o = PPtr<Object>(id).Get())
        {
            o->CleanupBeforeDelete();
            Object::DestroyAndFree(o);
        }
    collector = Collector();
}

int ChooseCollectorSubShader(const Shader& collector, bool softFiltered)
{
    if (!softFiltered)
        return 0;
    const int index = collector.FindSubShaderWithTag(Quarnelle::TagRegistry::GetID("ShadowmapFilter"),
                                                     Quarnelle::TagRegistry::GetID("PCF_5x5"));
    return index < 1 ? 0 : index;
}

RenderTexture* CameraShadowMapCache::Find(int32_t lightID) const
{
    const CachedShadowMap* record = FindRecord(lightID);
    return record != nullptr ? PPtr<RenderTexture>(record->map).Get() : nullptr;
}

const CachedShadowMap* CameraShadowMapCache::FindRecord(int32_t lightID) const
{
    for (const auto& r : m_Records)
        if (r->lightID == lightID && PPtr<RenderTexture>(r->map).Get() != nullptr)
            return r.get();
    return nullptr;
}

void CameraShadowMapCache::Insert(int32_t lightID, RenderTexture* map)
{
    if (map == nullptr)
        return;
    if (Find(lightID) == nullptr)
    {
        auto record = std::make_unique<CachedShadowMap>();
        record->lightID = lightID;
        record->map = map->GetInstanceID();
        m_Records.push_back(std::move(record));
    }
    Keep(map);
}

void CameraShadowMapCache::Store(const CachedShadowMap& data)
{
    for (auto& r : m_Records)
        if (r->lightID == data.lightID && r->map == data.map)
            *r = data;
}

void CameraShadowMapCache::Keep(RenderTexture* texture)
{
    if (texture != nullptr && std::find(m_Held.begin(), m_Held.end(), texture->GetInstanceID()) == m_Held.end())
        m_Held.push_back(texture->GetInstanceID());
}

void CameraShadowMapCache::Release(RenderTexture* texture)
{
    const InstanceID id = texture != nullptr ? texture->GetInstanceID() : 0;
    auto it = std::find(m_Held.begin(), m_Held.end(), id);
    if (it == m_Held.end())
        return;
    m_Held.erase(it);
    m_Records.erase(std::remove_if(m_Records.begin(), m_Records.end(), [id](const auto& r) { return r->map == id; }), m_Records.end());
    GetTempBufferPool().ReleaseTempBuffer(texture);
}

void CameraShadowMapCache::Clear()
{
    // Held by id: textures destroyed meanwhile (the pool emptied, engine shutdown) are skipped.
    for (InstanceID id : m_Held)
        if (RenderTexture* texture = PPtr<RenderTexture>(id).Get())
            GetTempBufferPool().ReleaseTempBuffer(texture);
    m_Held.clear();
    m_Records.clear();
}

CameraShadowMapCache* GetCameraShadowMapCache(Camera& camera) { return static_cast<CameraShadowMapCache*>(camera.GetShadowMapCacheSlot()); }

void ClearShadowMapCacheHook(Camera& camera)
{
    if (CameraShadowMapCache* cache = GetCameraShadowMapCache(camera))
        cache->Clear();
}

void DestroyShadowMapCacheHook(void* cache)
{
    DestroyCache(cache);
}
