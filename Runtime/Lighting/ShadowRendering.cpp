// The shadow map of a camera's main directional light: the casters among the visible renderers
// drawn with their shaders' shadow-caster passes into a depth map seen from the light (one
// cascade fitted to the camera's shadow range), and the map, its world-to-shadow matrix and the
// light's shadow values handed to the lit passes. The map's surfaces stay with the camera (its
// shadow-map cache) from frame to frame. Main thread, inside the camera's render.
#include "Runtime/Lighting/ShadowRendering.h"

#include <algorithm>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/DrawCallBatcher.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/Lighting/LightCulling.h"
#include "Runtime/Lighting/LightingRenderHooks.h"
#include "Runtime/Lighting/ShadowCasters.h"
#include "Runtime/Lighting/ShadowMath.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Player/Quality/QualitySettings.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Objects/ClassRegistry.h"

namespace
{
struct ShadowMapSurfaces
{
    RenderSurfaceBase* color = nullptr; // depth packed into RGBA8, sampled by the lit passes
    RenderSurfaceBase* depth = nullptr;
    int width = 0, height = 0;

    void Destroy(GfxDevice& device)
    {
        if (color)
            device.DestroyRenderSurface(color);
        if (depth)
            device.DestroyRenderSurface(depth);
        color = depth = nullptr;
        width = height = 0;
    }
    // Makes the surfaces width x height; false when the device cannot.
    bool Ensure(GfxDevice& device, int w, int h)
    {
        if (w == width && h == height && color != nullptr && depth != nullptr)
            return true;
        Destroy(device);
        color = device.CreateRenderColorSurface(GfxDevice::CreateTextureID(), w, h, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
        depth = device.CreateRenderDepthSurface(GfxDevice::CreateTextureID(), w, h, 1, kTexDim2D, kDepthFormat24, 0);
        width = w;
        height = h;
        return color != nullptr && depth != nullptr;
    }
};

// One camera's maps: the main directional light's and one per shadowed spot light, in the
// order the lights were culled.
struct ShadowMapCache
{
    ShadowMapSurfaces directional;
    std::vector<ShadowMapSurfaces> spots;
    // Screen-space shadows: the camera's packed depth and the collected attenuation.
    ShadowMapSurfaces cameraDepth, screen;
};

// The collector: a full-screen pass that rebuilds each pixel's world position from the camera's
// depth and the ray to the far plane, looks it up in the cascade whose split sphere holds it and
// writes the attenuation (1 lit) into red.
const char* const kCollectorShader =
    "Shader \"Hidden/Internal-PrePassCollectShadows\" {\n  SubShader { Pass { ZTest Always Cull Off ZWrite Off Program \"vp\" "
    "{ SubProgram \"gles3 \" { \""
    "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nin vec3 in_NORMAL0;\nin vec4 in_TEXCOORD0;\n"
    "uniform mat4 glstate_matrix_mvp;\nout vec2 uv;\nout vec3 ray;\n"
    "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; uv = in_TEXCOORD0.xy; ray = in_NORMAL0; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\n"
    "uniform sampler2D _CameraDepthTexture;\nuniform sampler2D _ShadowMapTexture;\n"
    "uniform mat4 zavel_CollectorCameraToWorld;\nuniform vec4 zavel_CollectorClip;\nuniform vec4 _LightShadowData;\n"
    "uniform mat4 zavel_World2Shadow0;\nuniform mat4 zavel_World2Shadow1;\nuniform mat4 zavel_World2Shadow2;\n"
    "uniform mat4 zavel_World2Shadow3;\nuniform vec4 zavel_ShadowSplitSpheres0;\nuniform vec4 zavel_ShadowSplitSpheres1;\n"
    "uniform vec4 zavel_ShadowSplitSpheres2;\nin vec2 uv;\nin vec3 ray;\nout vec4 color;\n"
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
    "  vec4 s = m * world;\n"
    "  float lit = s.z <= unpack(texture(_ShadowMapTexture, s.xy)) + 0.01 ? 1.0 : 0.0;\n"
    "  color = vec4(max(lit, _LightShadowData.x), 0.0, 1.0, 0.0);\n"
    "}\n#endif\n"
    "\" } } } }\n}\n";

// Held by instance id: the player may destroy every object before the lighting clean-up runs.
struct Collector
{
    InstanceID shader = 0;
    InstanceID material = 0;
};
Collector& GetCollector()
{
    static Collector collector;
    return collector;
}

void DestroyCache(void* p)
{
    ShadowMapCache* cache = static_cast<ShadowMapCache*>(p);
    if (cache == nullptr)
        return;
    if (GfxDevice* device = GetUncheckedGfxDevice())
    {
        cache->directional.Destroy(*device);
        cache->cameraDepth.Destroy(*device);
        cache->screen.Destroy(*device);
        for (ShadowMapSurfaces& spot : cache->spots)
            spot.Destroy(*device);
    }
    delete cache;
}

struct Caster
{
    const VisibleRenderer* node;
    ::Material* material;
    int subMesh;
    int pass;
};

// The scene's renderers that cast shadows, are on the camera's and the light's layers and pass
// `keep` (one list of nodes and boxes at a time, returning the kept indices), as draw records.
template<class Keep>
void CollectCasters(const CullResults& results, const SharedLightData& light, Keep keep, std::vector<VisibleRenderer>& nodes)
{
    const CullingParameters& params = results.parameters;
    for (const CullingList& list : results.lists)
    {
        if (list.nodes == nullptr || list.boxes == nullptr || list.count == 0)
            continue;
        std::vector<uint8_t> candidates(list.count, 0);
        for (size_t i = 0; i < list.count; ++i)
        {
            const RendererSceneNode& n = list.nodes[i];
            const uint32_t layerBit = 1u << (uint32_t(n.layer) & 31);
            candidates[i] = n.renderer != nullptr && !n.disabled && !n.removalPending && n.renderer->GetCastShadows() != 0 &&
                            (params.cullingMask & layerBit) && (light.m_CullingMask & layerBit);
        }
        std::vector<int32_t> kept;
        keep(list, candidates.data(), kept);
        for (int32_t i : kept)
        {
            BaseRenderer* r = list.nodes[size_t(i)].renderer;
            VisibleRenderer v;
            v.renderer = r;
            v.worldMatrix = r->GetWorldMatrix();
            v.worldAABB = r->GetWorldAABB();
            v.localAABB = r->GetLocalAABB();
            v.transformType = r->GetTransformType();
            nodes.push_back(v);
        }
    }
}

// The materials of the caster nodes whose shaders have a shadow-caster pass; grows `bounds`.
void CasterParts(const std::vector<VisibleRenderer>& nodes, std::vector<Caster>& casters, MinMaxAABB& bounds)
{
    for (const VisibleRenderer& node : nodes)
    {
        BaseRenderer* r = node.renderer;
        for (int i = 0; i < r->GetMaterialCount(); ++i)
        {
            ::Material* material = FindObjectOfType<::Material>(r->GetMaterialID(i));
            Shader* shader = material ? material->GetShader() : nullptr;
            if (shader == nullptr || shader->GetShadowCasterPass() == nullptr)
                continue;
            casters.push_back(Caster{&node, material, r->GetSubsetIndex(i), shader->GetShadowCasterPassIndex()});
            bounds.Encapsulate(node.worldAABB.GetMin());
            bounds.Encapsulate(node.worldAABB.GetMax());
        }
    }
}

// Draw order: two-sided mode and material first, so each pass is applied once per run of
// equal keys, then near to far in the camera's view.
std::vector<ShadowCasterDrawItem> SortedCasterItems(const std::vector<Caster>& casters, const Matrix4x4f& worldToClip)
{
    std::vector<ShadowCasterDrawItem> items(casters.size());
    for (size_t i = 0; i < casters.size(); ++i)
    {
        const Caster& c = casters[i];
        const bool twoSided = c.node->renderer->GetCastShadows() == 2;
        items[i] = ShadowCasterDrawItem{MakeShadowCasterKey(twoSided, uint32_t(c.material->GetInstanceID()), uint32_t(c.pass),
                                                            worldToClip, c.node->worldAABB.m_Center),
                                        uint32_t(i), uint64_t(i)};
    }
    SortShadowCasterDrawItems(items.data(), items.size(), ShadowCasterSortJobCount(items.size()));
    return items;
}

// `masks`, when given, holds each caster's cascade bits; only casters with `bit` are drawn.
void DrawCasters(GfxDevice& device, const std::vector<Caster>& casters, const std::vector<ShadowCasterDrawItem>& items,
                 const std::vector<uint32_t>* masks = nullptr, uint32_t bit = 1)
{
    Shaders::ShaderPassContext& context = Shaders::GetDefaultPassContext();
    DrawCallBatcher batcher(device);
    uint64_t currentPass = ~uint64_t(0);
    for (const ShadowCasterDrawItem& item : items)
    {
        const Caster& k = casters[item.entry];
        if (masks != nullptr && ((*masks)[item.entry] & bit) == 0)
            continue;
        if ((item.key >> 32) != currentPass || !batcher.IsCurrentPass(k.material, k.pass))
        {
            batcher.Flush();
            if (!k.material->GetCore().SetPass(k.pass, context, device))
            {
                batcher.ForgetCurrentPass();
                currentPass = ~uint64_t(0);
                continue;
            }
            batcher.SetCurrentPass(k.material, k.pass);
            currentPass = item.key >> 32;
        }
        batcher.Add(*k.node, k.subMesh, k.pass);
    }
    batcher.Flush();
}

void BeginMap(GfxDevice& device, const ShadowMapSurfaces& surfaces)
{
    RenderTargetSetup setup;
    setup.color[0] = surfaces.color;
    setup.depth = surfaces.depth;
    setup.colorCount = 1;
    device.SetRenderTargets(setup);
    device.SetViewport(RectInt{0, 0, surfaces.width, surfaces.height});
    const float white[4] = {1, 1, 1, 1};
    device.Clear(kGfxClearColor | kGfxClearDepth, white, 1.0f, 0);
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

ShadowMapCache& CacheOf(Camera& camera)
{
    void*& slot = camera.GetShadowMapCacheSlot();
    if (slot == nullptr)
        slot = new ShadowMapCache();
    return *static_cast<ShadowMapCache*>(slot);
}

void SetShadowData(BuiltinParamValues& values, const Vector4f& data)
{
    SetVector(values, "_LightShadowData", data.x, data.y, data.z, data.w);
}

// The main directional light's map in its cascades; false when it has none this frame.
bool RenderDirectionalShadowMap(Camera& camera, CullResults& results, GfxDevice& device, const ActiveLight& main,
                                LightShadowBinding& binding)
{
    const SharedLightData& light = *main.light;

    // Casters: every renderer of the scene whose bounds can throw a shadow into the view (the
    // camera's frustum extruded toward the light), that casts shadows and whose shader has a
    // shadow-caster pass. Receivers: the visible renderers.
    MinMaxAABB casterBounds, receiverBounds;
    for (const VisibleRenderer& node : results.visibleNodes)
    {
        receiverBounds.Encapsulate(node.worldAABB.GetMin());
        receiverBounds.Encapsulate(node.worldAABB.GetMax());
    }
    const CullingParameters& params = results.parameters;
    CullingPlane frustum[6];
    for (int i = 0; i < 6; ++i)
        frustum[i] = i < params.cullingPlaneCount ? CullingPlane(params.cullingPlanes[i].normal, params.cullingPlanes[i].distance)
                                                  : CullingPlane(Vector3f(0, 0, 0), 1.0f);
    Matrix4x4f clipToWorld;
    Matrix4x4f::InvertFull(params.worldToClipMatrix, clipToWorld);
    CullingPlane planes[kMaxShadowCasterPlanes];
    const int planeCount = CalculateShadowCasterCullingPlanes(camera.GetOrthographic(), frustum, clipToWorld, camera.GetPosition(),
                                                              kLightDirectional, light.GetForward(), planes, nullptr, 1.0f, 1.0f);
    std::vector<VisibleRenderer> casterNodes;
    CollectCasters(results, light,
                   [&](const CullingList& list, const uint8_t* candidates, std::vector<int32_t>& kept) {
                       CullShadowCasters(list.boxes, list.count, planes, planeCount, candidates, kept);
                   },
                   casterNodes);
    std::vector<Caster> casters;
    CasterParts(casterNodes, casters, casterBounds);
    if (casters.empty())
        return false;

    // The camera's shadow range in the quality level's cascades (one unless screen-space
    // shadows are on), packed as tiles into one map.
    ShadowCascadeInput in;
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
        in.quality.distance = 50.0f;
    in.camera.cameraToWorld = camera.GetCameraToWorldMatrix();
    Matrix4x4f::InvertFull(results.parameters.worldToClipMatrix, in.camera.clipToWorld);
    in.camera.nearClip = camera.GetNear();
    in.camera.farClip = camera.GetFar();
    in.camera.fieldOfView = camera.GetFieldOfView();
    in.camera.aspect = camera.GetAspect();
    in.camera.orthographic = camera.GetOrthographic();
    in.camera.orthographicSize = camera.GetOrthographicSize();
    in.camera.shadowDistance = std::min(camera.GetFar(), in.quality.distance);
    in.splits = ComputeShadowSplits(kLightDirectional, in.camera, in.quality, GetUseScreenSpaceShadows());
    in.lightToWorld = light.m_LightToWorld;
    in.casterBounds = casterBounds;
    in.receiverBounds = receiverBounds;
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    const Rectf viewport = camera.GetScreenViewportRect();
    int size = ComputeShadowMapSize(kLightDirectional, std::max(caps.videoMemoryMB, 512.0f), std::max(caps.maxRenderTextureSize, 256),
                                    std::max(caps.maxCubeMapSize, 256), viewport.width, viewport.height, 1, 1,
                                    3 - light.GetShadowResolution());
    size = std::clamp(size, 32, 1024);
    int width = size, height = in.splits.count == 2 ? size / 2 : size; // two cascades sit side by side
    if (!FitShadowMapToMemory(width, height, kShadowFormatColor8, false, std::max(caps.videoMemoryMB, 512.0f), 0))
        return false;
    in.mapWidth = width;
    in.mapHeight = height;
    ShadowCascadeResult cascades;
    ComputeShadowCascades(in, cascades);
    const int cascadeCount = std::clamp(in.splits.count, 1, int(kMaxShadowCascades));
    bool anyValid = false;
    for (int c = 0; c < cascadeCount; ++c)
        anyValid = anyValid || cascades.cascades[c].valid;
    if (!anyValid)
        return false;

    ShadowMapCache& cache = CacheOf(camera);
    if (!cache.directional.Ensure(device, width, height))
        return false;
    BeginMap(device, cache.directional);
    const std::vector<ShadowCasterDrawItem> items = SortedCasterItems(casters, params.worldToClipMatrix);
    // Which cascades each caster can reach: with the stable fit, those whose sphere its bounds
    // come near across the light.
    CasterCascadeInput maskInput;
    maskInput.cascadeCount = cascadeCount;
    maskInput.stableFit = in.quality.projection == kShadowProjectionStableFit;
    maskInput.lightX = light.m_LightToWorld.GetAxisX();
    maskInput.lightY = light.m_LightToWorld.GetAxisY();
    for (int c = 0; c < cascadeCount; ++c)
    {
        maskInput.valid[c] = cascades.cascades[c].valid;
        maskInput.splitSpheres[c] = cascades.splitSpheres[c];
    }
    std::vector<uint32_t> masks(casters.size());
    for (size_t i = 0; i < casters.size(); ++i)
        masks[i] = CalculateCasterCascadeMask(casters[i].node->worldAABB, maskInput);
    // Each valid cascade into its tile, row by row; a single cascade keeps its outer texel ring
    // at the cleared depth so lookups past the map's edge read "lit".
    for (int c = 0; c < cascadeCount; ++c)
    {
        const ShadowCascadeInfo& cascade = cascades.cascades[c];
        if (!cascade.valid)
            continue;
        const int column = c % cascades.columns, row = c / cascades.columns;
        RectInt tile{column * cascades.tileWidth, row * cascades.tileHeight, cascades.tileWidth, cascades.tileHeight};
        if (cascadeCount == 1)
            tile = RectInt{tile.x + 1, tile.y + 1, tile.width - 2, tile.height - 2};
        device.SetViewport(tile);
        device.SetProjectionMatrix(cascade.projection);
        device.SetViewMatrix(cascade.view);
        DrawCasters(device, casters, items, &masks, 1u << c);
    }

    // What the lit passes read: the map, where a world point falls in it, and the strength;
    // the per-light part is applied again for each pass that this light lights.
    binding.texture = cache.directional.color->textureID;
    binding.worldToShadow = cascades.worldToShadow[0];
    binding.shadowData = CalculateLightShadowData(camera.GetFar(), light.m_Shadows.m_Strength, 0.0f, 0.0f);
    binding.lightType = kLightDirectional;
    binding.shadowType = light.m_Shadows.m_Type;
    binding.projection = in.quality.projection;
    BuiltinParamValues& values = device.GetBuiltinParamValues();
    Shaders::ShaderPassContext& context = Shaders::GetDefaultPassContext();
    SetCascadeShaderValues(values, cascades, in.splits, context.keywords);
    // Half-texel offsets for soft sampling around a point.
    const float ex = 0.5f / float(width), ey = 0.5f / float(height);
    SetVector(values, "_ShadowOffsets0", -ex, -ey, 0, 0);
    SetVector(values, "_ShadowOffsets1", ex, -ey, 0, 0);
    SetVector(values, "_ShadowOffsets2", -ex, ey, 0, 0);
    SetVector(values, "_ShadowOffsets3", ex, ey, 0, 0);
    float shadowDistance = 0.0f, fadeDistance = 0.0f;
    const Vector4f fade = CalculateShadowFadeCenterAndType(in.camera, in.quality.projection, shadowDistance, fadeDistance);
    SetVector(values, "zavel_ShadowFadeCenterAndType", fade.x, fade.y, fade.z, fade.w);
    return true;
}

// The main light's map gathered into a screen-sized attenuation texture the lit passes read by
// their pixel's place on the screen; false when the collector cannot run.
bool RenderScreenSpaceShadows(Camera& camera, CullResults& results, GfxDevice& device, LightShadowBinding& binding)
{
    Collector& collector = GetCollector();
    ::Material* material = PPtr<::Material>(collector.material).Get();
    if (material == nullptr)
    {
        ReleaseScreenSpaceShadowCollector();
        Shader* shader = static_cast<Shader*>(ClassRegistry::CreateObject(Shader::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        if (shader == nullptr)
            return false;
        collector.shader = shader->GetInstanceID();
        shader->SetHideFlags(61);
        if (!shader->SetScript(kCollectorShader, false))
            return false;
        material = ::Material::CreateMaterial(shader, 61);
        if (material == nullptr)
            return false;
        collector.material = material->GetInstanceID();
    }
    const Rectf viewport = camera.GetScreenViewportRect();
    const int width = std::max(int(viewport.width), 1), height = std::max(int(viewport.height), 1);
    ShadowMapCache& cache = CacheOf(camera);
    if (!cache.cameraDepth.Ensure(device, width, height) || !cache.screen.Ensure(device, width, height))
        return false;

    // The camera's depth, packed by the visible renderers' shadow-caster passes.
    std::vector<Caster> casters;
    MinMaxAABB unused;
    std::vector<VisibleRenderer> nodes(results.visibleNodes.begin(), results.visibleNodes.end());
    CasterParts(nodes, casters, unused);
    BeginMap(device, cache.cameraDepth);
    device.SetProjectionMatrix(camera.GetProjectionMatrix());
    device.SetViewMatrix(camera.GetWorldToCameraMatrix());
    DrawCasters(device, casters, SortedCasterItems(casters, results.parameters.worldToClipMatrix));

    // The collection: red 1 where unshadowed.
    RenderTargetSetup setup;
    setup.color[0] = cache.screen.color;
    setup.depth = cache.screen.depth;
    setup.colorCount = 1;
    device.SetRenderTargets(setup);
    device.SetViewport(RectInt{0, 0, width, height});
    const float cleared[4] = {1, 0, 1, 0};
    device.Clear(kGfxClearColor | kGfxClearDepth, cleared, 1.0f, 0);
    Shaders::ShaderPassContext& context = Shaders::GetDefaultPassContext();
    context.properties.SetTextureIDAndDimension(ShaderPropertyID("_ShadowMapTexture"), binding.texture, kTexDim2D);
    context.properties.SetTextureIDAndDimension(ShaderPropertyID("_CameraDepthTexture"), cache.cameraDepth.color->textureID, kTexDim2D);
    const Matrix4x4f cameraToWorld = camera.GetCameraToWorldMatrix();
    context.properties.SetMatrix(ShaderPropertyID("zavel_CollectorCameraToWorld"), cameraToWorld.GetPtr());
    context.properties.SetVector(ShaderPropertyID("zavel_CollectorClip"), Shaders::Vector4f{camera.GetNear(), camera.GetFar(), 0, 0}, false);
    SetShadowData(device.GetBuiltinParamValues(), binding.shadowData);
    SetShadowKeywords(context.keywords, kLightDirectional, binding.shadowType, false, false, binding.projection, false, false);
    Matrix4x4f ortho;
    ortho.SetOrtho(0, 1, 0, 1, -1, 100);
    device.SetWorldMatrix(Matrix4x4f());
    device.SetViewMatrix(Matrix4x4f());
    device.SetProjectionMatrix(ortho);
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
    binding.texture = cache.screen.color->textureID;
    binding.screenSpace = true;
    return true;
}

// A spot light's map: the casters inside the light's bounds drawn through its cone.
bool RenderSpotShadowMap(Camera& camera, CullResults& results, GfxDevice& device, const ActiveLight& spot,
                         ShadowMapSurfaces& surfaces, LightShadowBinding& binding)
{
    const SharedLightData& light = *spot.light;
    const Vector3f lightMin = spot.bounds.GetMin(), lightMax = spot.bounds.GetMax();
    std::vector<VisibleRenderer> casterNodes;
    CollectCasters(results, light,
                   [&](const CullingList& list, const uint8_t* candidates, std::vector<int32_t>& kept) {
                       for (size_t i = 0; i < list.count; ++i)
                       {
                           const Vector3f lo = list.boxes[i].GetMin(), hi = list.boxes[i].GetMax();
                           if (candidates[i] && lo.x <= lightMax.x && hi.x >= lightMin.x && lo.y <= lightMax.y && hi.y >= lightMin.y &&
                               lo.z <= lightMax.z && hi.z >= lightMin.z)
                               kept.push_back(int32_t(i));
                       }
                   },
                   casterNodes);
    std::vector<Caster> casters;
    MinMaxAABB casterBounds;
    CasterParts(casterNodes, casters, casterBounds);
    if (casters.empty())
        return false;
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    const Rectf viewport = camera.GetScreenViewportRect();
    int size = ComputeShadowMapSize(kLightSpot, std::max(caps.videoMemoryMB, 512.0f), std::max(caps.maxRenderTextureSize, 256),
                                    std::max(caps.maxCubeMapSize, 256), viewport.width, viewport.height, spot.screenRect[2],
                                    spot.screenRect[3], 3 - light.GetShadowResolution());
    size = std::clamp(size, 16, 1024);
    int width = size, height = size;
    if (!FitShadowMapToMemory(width, height, kShadowFormatColor8, false, std::max(caps.videoMemoryMB, 512.0f), 0) ||
        !surfaces.Ensure(device, width, height))
        return false;
    Matrix4x4f view, projection;
    ComputeSpotShadowMatrices(light.m_WorldToLight, light.m_CotanHalfSpotAngle, light.m_Range, light.m_Shadows.m_NearPlane, view,
                              projection, binding.worldToShadow);
    BeginMap(device, surfaces);
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(view);
    DrawCasters(device, casters, SortedCasterItems(casters, results.parameters.worldToClipMatrix));
    binding.texture = surfaces.color->textureID;
    binding.shadowData = CalculateLightShadowData(camera.GetFar(), light.m_Shadows.m_Strength, 0.0f, 0.0f);
    binding.lightType = kLightSpot;
    binding.shadowType = light.m_Shadows.m_Type;
    return true;
}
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
    if (const ActiveLight* main = ShadowedMainLight(results))
    {
        LightShadowBinding binding;
        binding.lightIndex = int(main - active->lights.data());
        if (RenderDirectionalShadowMap(camera, results, device, *main, binding))
        {
            if (GetUseScreenSpaceShadows())
                RenderScreenSpaceShadows(camera, results, device, binding);
            bindings->push_back(binding);
        }
    }
    size_t spotMaps = 0;
    for (size_t i = 0; i < active->lights.size(); ++i)
    {
        const ActiveLight& a = active->lights[i];
        if (a.light == nullptr || a.light->m_Type != kLightSpot || a.light->m_Shadows.m_Type == kShadowNone ||
            a.light->m_Shadows.m_Strength <= 0.0f)
            continue;
        ShadowMapCache& cache = CacheOf(camera);
        if (cache.spots.size() <= spotMaps)
            cache.spots.resize(spotMaps + 1);
        LightShadowBinding binding;
        binding.lightIndex = int(i);
        if (RenderSpotShadowMap(camera, results, device, a, cache.spots[spotMaps], binding))
        {
            bindings->push_back(binding);
            ++spotMaps;
        }
    }
    // Back to the camera's own target happens in the loop; the lit passes pick their light's map.
    if (!bindings->empty())
        ApplyLightShadows(results, bindings->front().lightIndex, device, Shaders::GetDefaultPassContext());
}

void ApplyLightShadows(const CullResults& results, int lightIndex, GfxDevice& device, Shaders::ShaderPassContext& context)
{
    const std::vector<LightShadowBinding>* bindings = LightingShadowBindings(results);
    const LightShadowBinding* found = nullptr;
    if (bindings != nullptr && lightIndex >= 0)
        for (const LightShadowBinding& b : *bindings)
            if (b.lightIndex == lightIndex)
                found = &b;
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
    context.properties.SetTextureIDAndDimension(ShaderPropertyID("_ShadowMapTexture"), found->texture, kTexDim2D);
    // Either the collected screen texture or a packed depth map the lit passes sample themselves.
    SetShadowKeywords(context.keywords, found->lightType, found->shadowType, found->screenSpace, found->screenSpace, found->projection,
                      false, GetUseScreenSpaceShadows());
}


void ReleaseScreenSpaceShadowCollector()
{
    Collector& collector = GetCollector();
    for (InstanceID id : {collector.material, collector.shader})
        if (Object* o = PPtr<Object>(id).Get())
        {
            o->CleanupBeforeDelete();
            Object::DestroyAndFree(o);
        }
    collector = Collector();
}

void ClearShadowMapCacheHook(Camera&)
{
    // The surfaces stay for the camera's next frame; they go with the camera.
}

void DestroyShadowMapCacheHook(void* cache)
{
    DestroyCache(cache);
}
