// The lighting module's side of the render loop: light culling into the results' lighting slot,
// the per-object light lists with their main, pixel, vertex and SH split, and the per-light
// shader values of each forward pass. Installed at the module's start-up; main thread.
#include "Runtime/Lighting/LightingRenderHooks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/EngineServices/BuildSettings.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Graphics/RenderLoopHooks.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/Lighting/LightCulling.h"
#include "Runtime/Lighting/LightSetup.h"
#include "Runtime/Lighting/LightmapBindings.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Lighting/ReflectionProbes.h"
#include "Runtime/Lighting/ShadowRendering.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// What cullLights keeps in CullResults::lighting for one view.
struct CameraLighting
{
    // The blocks keep pointers into this list's lights, so they are good only until the next cull
    // refills it; BuildListsHook then makes them anew.
    ActiveLights active;
    std::vector<ObjectLightBlock> blocks; // one per visible renderer
    Vector3f cameraPosition;
    std::vector<LightShadowBinding> shadows; // this frame's shadow maps
    // Last: destroyed first, waiting for its jobs before the rest goes.
    std::shared_ptr<CameraCasterCullingSet> casterCulling;
};

// Null before the first cull and after ReleaseLightingHook. The cast is unchecked, so nothing but
// a CameraLighting may be stored in that slot.
CameraLighting* Lighting(const CullResults& results) { return static_cast<CameraLighting*>(results.lighting); }

// Buffers the light lists are built in, kept from frame to frame so a frame allocates nothing
// once they have grown to the scene; main thread.
struct LightListScratch
{
    // One entry per visible renderer, in the order of visibleNodes, so the same index works for
    // both.
    std::vector<LightListRenderer> renderers;
    std::vector<ObjectLightEntry> ordered;
    // Each probe-lit renderer's last light-probe cell (-1 before its first walk); a hint only,
    // so a freed renderer's address handed to a new one does no harm.
    std::unordered_map<const BaseRenderer*, int> probeCells;
};
LightListScratch& GetLightListScratch()
{
    static LightListScratch scratch;
    return scratch;
}

// Shadows are on for this frame: built in, supported by the device and asked for by the quality level.
bool ShadowsEnabledForFrame()
{
    // Without quality settings the struct's default applies, and without build settings shadows
    // count as built in.
    ShadowQualityInfo quality;
    if (const QualitySettings* settings = GetQualitySettings())
        quality.shadows = settings->GetCurrent().shadows;
    const BuildSettings* build = GetBuildSettingsPtr();
    return AreShadowsEnabled(build == nullptr || build->hasShadows, AreShadowsSupported(GetGraphicsCaps()), quality, false);
}

// Gathers the camera's planes, position, direction and distances, then fills the active lights
// from them. The order matters at the end: the screen-space shadow flag reads what light culling
// found, and the caster culling is scheduled after the light list exists.
void CullLightsHook(Camera& camera, CullResults& results, const JobFence& sceneCulling)
{
    CameraLighting* lighting = Lighting(results);
    // Allocated on the first cull and reused by later ones, so its vectors keep their capacity.
    // CullResults holds a plain pointer; ReleaseLightingHook is what frees it.
    if (lighting == nullptr)
    {
        lighting = new CameraLighting();
        results.lighting = lighting;
    }
    LightCullingCamera c;
    const CullingParameters& p = results.parameters;
    c.planeCount = std::min<int>(p.cullingPlaneCount, 6);
    for (int i = 0; i < c.planeCount; ++i)
        c.planes[i] = CullingPlane(p.cullingPlanes[i].normal, p.cullingPlanes[i].distance);
    c.worldToClip = p.worldToClipMatrix;
    const Matrix4x4f cameraToWorld = camera.GetCameraToWorldMatrix();
    c.position = cameraToWorld.GetPosition();
    // The camera looks down its negative Z axis, so forward is the negated axis. A scaled matrix
    // is normalized, and a zero-length axis falls back to (0, 0, 1) instead of dividing by zero.
    const Vector3f back = cameraToWorld.GetAxisZ();
    const float length = Magnitude(back);
    c.forward = length > 0.0f ? -back / length : Vector3f(0, 0, 1);
    c.nearDistance = camera.GetNear();
    c.farDistance = camera.GetFar();
    c.shadowDistance = GetCameraShadowDistance(camera);
    c.cullingMask = p.cullingMask;
    // With stable-fit shadows no shadow reaches past the camera's shadow sphere: a local light
    // whose range misses it needs no shadow in this view.
    if (c.shadowDistance > 0.0f)
    {
        const QualitySettings* quality = GetQualitySettings();
        const int projection = quality ? quality->GetCurrent().shadowProjection : kShadowProjectionStableFit;
        // Writes the sphere straight into the culling input; the returned flag says whether it may
        // be used, since not every projection need have one.
        c.hasShadowCullSphere = CalculateStableShadowSphere(ShadowCameraInfoOf(camera), projection, c.shadowCullSphere.center,
                                                            c.shadowCullSphere.radius);
    }
    lighting->cameraPosition = c.position;
    CullLightsForCamera(c, lighting->active);
    results.screenSpaceShadowDepth = lighting->active.directionalShadows && GetUseScreenSpaceShadows() && ShadowsEnabledForFrame();
    ScheduleCameraShadowCasterCulling(camera, results, sceneCulling);
}

// Works in two passes. The first describes each visible renderer and lets BuildObjectLightLists
// make the raw lists; the second turns each list into an ObjectLightBlock and reorders the list in
// place to match it. Needs the active lights from CullLightsHook; without them the lists are
// emptied.
void BuildListsHook(CullResults& results)
{
    CameraLighting* lighting = Lighting(results);
    const size_t count = results.visibleNodes.size();
    if (lighting == nullptr)
    {
        results.objectLights.Clear();
        return;
    }
    std::vector<LightListRenderer>& renderers = GetLightListScratch().renderers;
    // Resets every entry to its defaults while keeping the memory, so nothing carries over from
    // another camera's renderers.
    renderers.assign(count, LightListRenderer());
    const LightmapSettings* probeSettings = GetLightmapSettings();
    const bool blendProbes = probeSettings && probeSettings->HasLightProbeTetrahedra();
    const bool singleProbes = probeSettings && probeSettings->HasLightProbes();
    for (size_t i = 0; i < count; ++i)
    {
        const VisibleRenderer& v = results.visibleNodes[i];
        LightListRenderer& r = renderers[i];
        r.worldAABB = v.worldAABB;
        r.localAABB = v.localAABB;
        r.worldMatrix = v.worldMatrix;
        r.layer = v.renderer ? v.renderer->GetLayer() : 0;
        const int baked = v.renderer ? v.renderer->GetLightmapIndex(0) : -1;
        const int realtime = v.renderer ? v.renderer->GetLightmapIndex(1) : -1;
        // Indices from kLightmapIndexReserved up are markers and not lightmaps, and -1 means none;
        // neither counts as lightmapped.
        const bool lightmapped = baked >= 0 && baked < int(kLightmapIndexReserved);
        // Probes carry the baked lights too: outside the vertex-lit path a probe-lit renderer
        // without lightmaps skips them like a lightmapped one.
        const int usage = v.renderer ? v.renderer->GetLightProbeUsage() : 0;
        // Blended probes (usage 1) need tetrahedra, while a single probe (usage 2) needs only that
        // probes exist. A valid baked or realtime lightmap rules both out: usage 1 with realtime
        // index 3 gives false.
        const bool probeLit = results.renderingPath != 0 && ((usage == 1 && blendProbes) || (usage == 2 && singleProbes)) &&
                              !lightmapped && !(realtime >= 0 && realtime < int(kLightmapIndexReserved));
        r.bakedLit = lightmapped || probeLit;
    }
    BuildObjectLightLists(lighting->active, renderers.data(), int(count), results.objectLights);

    // Each list reordered for the forward loop: the main light, then the pixel lights, then the
    // rest as they were; the object's block keeps the vertex lights and the SH.
    lighting->blocks.assign(count, ObjectLightBlock());
    const LightmapSettings* lightmaps = GetLightmapSettings();
    const bool probesAvailable = lightmaps && lightmaps->HasLightProbeTetrahedra();
    SphericalHarmonicsL2 ambient;
    if (const RenderSettings* settings = GetRenderSettings())
        ambient = settings->m_AmbientProbeInUse;
    // Cells of renderers long gone would pile up; losing the hints only costs a longer walk.
    if (GetLightListScratch().probeCells.size() > 2 * count + 256)
        GetLightListScratch().probeCells.clear();
    for (size_t i = 0; i < count; ++i)
    {
        results.visibleNodes[i].lateLights = renderers[i].lateLights;
        // A renderer's end is the next offset, so the list needs one offset more than there are
        // renderers. The check stops before reading past it; lateLights has been copied by then.
        if (i + 1 >= results.objectLights.offsets.size())
            break;
        // With offsets {0, 3, 5}, renderer 1 owns entries 3 and 4 and n is 2. The reordering below
        // stays inside this span, so the offsets remain valid.
        const int32_t begin = results.objectLights.offsets[i], end = results.objectLights.offsets[i + 1];
        ObjectLightEntry* entries = results.objectLights.entries.data() + begin;
        const int n = end - begin;
        ObjectLightInput object;
        object.center = renderers[i].worldAABB.m_Center;
        object.extents = renderers[i].worldAABB.m_Extent;
        object.layer = renderers[i].layer;
        const int bakedIndex = results.visibleNodes[i].renderer ? results.visibleNodes[i].renderer->GetLightmapIndex(0) : -1;
        const bool lightmapped = bakedIndex >= 0 && bakedIndex < int(kLightmapIndexReserved);
        object.flags = lightmapped ? kObjectLightLightmapped : 0;
        // Used when there are no quality settings.
        object.pixelLightLimit = 4;
        if (const QualitySettings* quality = GetQualitySettings())
            object.pixelLightLimit = quality->GetCurrent().pixelLightCount;
        if (lightmaps && lightmaps->HasLightProbes())
            object.flags |= kObjectLightProbes;
        if (probesAvailable)
            object.flags |= kObjectLightProbeTetrahedra;
        object.ambient = ambient;
        // Renderers that blend probes and have no lightmap are lit by the probes around their
        // anchor; each walk starts from the renderer's cell of the last frame. Usage 2 takes
        // the one probe the renderer names.
        SphericalHarmonicsL2 probe;
        const BaseRenderer* renderer = results.visibleNodes[i].renderer;
        const int usage = renderer ? renderer->GetLightProbeUsage() : 0;
        // A local copy rather than a const value, because the choice below must yield an int that
        // can be written to; writes to it don't reach the renderer.
        int probeIndex = renderer ? renderer->GetLightProbeIndex() : -1;
        const bool usesProbes = renderer != nullptr && !lightmapped &&
                                ((usage == 1 && probesAvailable) || (usage == 2 && lightmaps && lightmaps->HasLightProbes()));
        // Both arms of the conditional are int variables, so with usage 1 the call gets the map's
        // own entry and can store the cell it ends in. try_emplace adds -1 for a new renderer and
        // leaves a known one's cell alone.
        if (usesProbes &&
            ComputeLightProbe(*lightmaps, usage, renderer->GetProbeAnchorID(), object.center,
                              usage == 1 ? GetLightListScratch().probeCells.try_emplace(renderer, -1).first->second : probeIndex, probe))
        {
            object.litByProbes = true;
            // Only a pointer is stored, so probe must outlive the BuildObjectLightBlock call
            // below; both are in the same loop pass.
            object.probeLighting = &probe;
        }
        ObjectLightBlock& block = lighting->blocks[i];
        // Reads the entries in their original order, so it has to run before they are rewritten
        // below.
        BuildObjectLightBlock(entries, n, lighting->active, object, block);

        std::vector<ObjectLightEntry>& ordered = GetLightListScratch().ordered;
        ordered.clear();
        // The block points into active.lights, so subtracting the start of that array turns a
        // light back into its index.
        auto indexOf = [&](const ActiveLight* a) { return int32_t(a - lighting->active.lights.data()); };
        if (block.mainLight)
            ordered.push_back(ObjectLightEntry{indexOf(block.mainLight), 0.0f});
        for (int k = 0; k < block.pixelLightCount; ++k)
            ordered.push_back(ObjectLightEntry{indexOf(block.lights[k]), 0.0f});
        for (int k = 0; k < n; ++k)
        {
            // Skips lights already placed at the front. With entries 2, 5, 7, main light 0 and
            // pixel light 5, ordered becomes 0, 5, 2, 7; the copy below has room for three and
            // keeps 0, 5, 2.
            const bool taken = std::any_of(ordered.begin(), ordered.end(), [&](const ObjectLightEntry& e) { return e.lightIndex == entries[k].lightIndex; });
            if (!taken)
                ordered.push_back(entries[k]);
        }
        // The main light may not be in the list (it lights every layer it masks): the list only
        // ever holds what was there, so keep the first n.
        for (int k = 0; k < n && k < int(ordered.size()); ++k)
        {
            // Importance stays with the slot and not the light: the entries made above for the
            // main and pixel lights carry only a placeholder 0.
            const float importance = entries[k].importance;
            entries[k] = ordered[size_t(k)];
            entries[k].importance = importance;
        }
    }
}

// Tells how many entries at the front of a renderer's list are drawn per pixel, relying on the
// order BuildListsHook gave it.
int CountPixelLightsHook(const CullResults& results, int visibleIndex)
{
    const CameraLighting* lighting = Lighting(results);
    if (lighting == nullptr || visibleIndex < 0 || size_t(visibleIndex) >= lighting->blocks.size())
        return 0;
    const ObjectLightBlock& block = lighting->blocks[size_t(visibleIndex)];
    const int32_t listLength = size_t(visibleIndex) + 1 < results.objectLights.offsets.size()
                                   ? results.objectLights.offsets[size_t(visibleIndex) + 1] - results.objectLights.offsets[size_t(visibleIndex)]
                                   : 0;
    // The list may be shorter than the block's lights, since a main light can push entries out:
    // one main and four pixel lights with a list of four count as 4.
    return std::min<int>((block.mainLight ? 1 : 0) + block.pixelLightCount, listLength);
}

// Sets the values for one draw in three steps: the renderer's lightmaps, the lights for this kind
// of pass, then the shadows. An index out of range gives a null light or block, not an error.
void SetupForwardLightHook(const CullResults& results, int lightIndex, int visibleIndex, ForwardLightPassKind kind, GfxDevice& device,
                           Shaders::ShaderPassContext& context)
{
    const CameraLighting* lighting = Lighting(results);
    const ActiveLight* light = nullptr;
    if (lighting && lightIndex >= 0 && size_t(lightIndex) < lighting->active.lights.size())
        light = &lighting->active.lights[size_t(lightIndex)];
    const ObjectLightBlock* block = nullptr;
    if (lighting && visibleIndex >= 0 && size_t(visibleIndex) < lighting->blocks.size())
        block = &lighting->blocks[size_t(visibleIndex)];
    BuiltinParamValues& values = device.GetBuiltinParamValues();
    // The drawn renderer's lightmaps, and the decode values every pass reads.
    if (const LightmapSettings* settings = GetLightmapSettings())
    {
        // A negative colour space is treated as 0.
        const int colorSpace = std::max(GetActiveColorSpace(), 0);
        SetLightmapDecodeProperties(*settings, colorSpace, context.properties);
        if (visibleIndex >= 0 && size_t(visibleIndex) < results.visibleNodes.size() && results.visibleNodes[size_t(visibleIndex)].renderer)
        {
            const BaseRenderer& r = *results.visibleNodes[size_t(visibleIndex)].renderer;
            // The mask turns an index of -1 into 0xFFFF, the 16-bit form of "no lightmap" that
            // GetRendererWord uses as well.
            ApplyRendererLightmaps(*settings, uint32_t(r.GetLightmapIndex(0)) & 0xFFFF, uint32_t(r.GetLightmapIndex(1)) & 0xFFFF,
                                   context.keywords, values);
        }
    }
    // Both arguments may be null here: without a light the main colour becomes black, and without
    // a block there are no vertex lights and the SH values stay as they were.
    if (kind == kForwardLightBase)
        SetupBaseLights(block, light, values, context.keywords, &context.properties);
    else if (kind == kForwardLightVertex)
    {
        // Vertex-lit passes take the first eight lights of the renderer's list, all per vertex.
        const ActiveLight* vertexLights[8];
        // Counts the slots filled; the rest of the array stays uninitialized, and
        // PrepareVertexLights reads only up to this count.
        int count = 0;
        const ObjectLightLists& lists = results.objectLights;
        if (lighting && visibleIndex >= 0 && size_t(visibleIndex) + 1 < lists.offsets.size())
        {
            // The offsets are held within the entries that exist, and indices that name no active
            // light are skipped without using up one of the eight slots.
            const int32_t end = std::min<int32_t>(lists.offsets[size_t(visibleIndex) + 1], int32_t(lists.entries.size()));
            for (int32_t k = std::max<int32_t>(lists.offsets[size_t(visibleIndex)], 0); k < end && count < 8; ++k)
            {
                const int32_t index = lists.entries[size_t(k)].lightIndex;
                if (index >= 0 && size_t(index) < lighting->active.lights.size())
                    vertexLights[count++] = &lighting->active.lights[size_t(index)];
            }
        }
        // Light positions are transformed with the device's current view matrix, so the camera's
        // view has to be set before this hook runs.
        PrepareVertexLights(vertexLights, count, device.GetViewMatrix(), values, context.keywords);
    }
    else if (kind == kForwardLightAdd && light)
        SetupAdditiveLight(*light->light, values, context.keywords, &context.properties, 1.0f);
    // Runs for each kind of pass, with -1 when no light was resolved, so a draw without a light
    // goes through the shadow step too.
    ApplyLightShadows(results, light ? lightIndex : -1, device, context);
}

void ReleaseLightingHook(CullResults& results)
{
    // Deleting null is harmless, so a view that was never culled can be released. Clearing the
    // pointer makes the next cull allocate again and keeps a second release from freeing twice.
    delete Lighting(results);
    results.lighting = nullptr;
}

// Renderer lightmap indices for the lighting manager's scene merges.
bool GetRendererWord(Object& object, uint32_t& word)
{
    BaseRenderer* r = dynamic_cast<BaseRenderer*>(&object);
    if (r == nullptr)
        return false;
    // Baked index in the low half, realtime in the high half. Baked 2 with realtime -1 gives
    // 0xFFFF0002.
    word = (uint32_t(r->GetLightmapIndex(0)) & 0xFFFF) | ((uint32_t(r->GetLightmapIndex(1)) & 0xFFFF) << 16);
    return true;
}

void SetRendererWord(Object& object, uint32_t word)
{
    if (BaseRenderer* r = dynamic_cast<BaseRenderer*>(&object))
    {
        const uint32_t baked = word & 0xFFFF, realtime = word >> 16;
        // Undoes the packing: 0xFFFF turns back into -1, while other values, reserved ones such as
        // 0xFFFE included, are set as they are.
        r->SetLightmapIndex(baked == 0xFFFF ? -1 : int(baked), 0);
        r->SetLightmapIndex(realtime == 0xFFFF ? -1 : int(realtime), 1);
    }
}

void ForEachSceneRenderer(void (*visit)(Object&, void*), void* context)
{
    RendererScene& scene = GetRendererScene();
    // Walks the live node array and asks for the count on every turn, so a visitor must not add or
    // remove renderers, or nodes could be skipped or seen twice.
    for (size_t i = 0; i < scene.GetNodeCount(); ++i)
        if (BaseRenderer* r = scene.GetNodes()[i].renderer)
            if (Object* o = dynamic_cast<Object*>(r))
                visit(*o, context);
}
}

// Gives write access to the view's shadow bindings even through const results. The pointer is null
// before the first cull and dies with ReleaseLightingHook.
std::vector<LightShadowBinding>* LightingShadowBindings(const CullResults& results)
{
    CameraLighting* lighting = Lighting(results);
    return lighting ? &lighting->shadows : nullptr;
}

// Hands out the shared pointer itself, so the caller can replace or reset the set as well as read
// it.
std::shared_ptr<CameraCasterCullingSet>* LightingCasterCulling(const CullResults& results)
{
    CameraLighting* lighting = Lighting(results);
    return lighting ? &lighting->casterCulling : nullptr;
}

const ActiveLights* LightingActiveLights(const CullResults& results)
{
    const CameraLighting* lighting = Lighting(results);
    return lighting ? &lighting->active : nullptr;
}

namespace
{
void UpdateReflectionProbesHook() { GetReflectionProbes().Update(); }

// The deferred loops' lights: every culled light on screen, in the results' order (the main
// light first when there is one).
bool GetDeferredLightsHook(const CullResults& results, dynamic_array<DeferredLightSource>& out)
{
    out.clear();
    const CameraLighting* lighting = Lighting(results);
    if (lighting == nullptr)
        return false;
    const ActiveLights& active = lighting->active;
    for (size_t i = 0; i < active.lights.size(); ++i)
    {
        const ActiveLight& a = active.lights[i];
        // Skipped lights leave gaps, which is why lightIndex records the place in the active list
        // and not the place in out.
        if (a.light == nullptr || a.offScreen)
            continue;
        DeferredLightSource d;
        d.light = a.light;
        d.lightIndex = int32_t(i);
        d.cullingMask = a.cullingMask;
        // A shadow strength of 0 would darken nothing, so such a light counts as having no
        // shadows.
        d.hasShadows = a.light->m_Shadows.m_Type != kShadowNone && a.light->m_Shadows.m_Strength > 0.0f;
        d.intersectsNear = a.crossesNearPlane;
        d.intersectsFar = a.crossesFarPlane;
        for (int k = 0; k < 4; ++k)
            d.screenRect[k] = a.screenRect[k];
        out.push_back(d);
    }
    // True only if the main light made it into the output. If light 0 was off screen, out starts
    // with a later index and the caller must not treat its first entry as the main light.
    return active.hasMainLight && !out.empty() && out[0].lightIndex == 0;
}

// The registered cube probes and the default reflection, for deferred reflections.
void GetReflectionProbesHook(const CullResults&, DeferredReflections& out)
{
    const ReflectionProbes& probes = GetReflectionProbes();
    out.probes.clear();
    for (const ReflectionProbe* p : probes.GetProbes())
    {
        // Only cube probes with a slot are taken; a negative index means the probe has none in the
        // manager's data read below.
        if (p == nullptr || p->type != ReflectionProbe::kCube || p->index < 0)
            continue;
        DeferredReflectionProbe d;
        d.importance = p->importance;
        d.center = p->GetBoxCenter();
        // The probe gives half sizes, the deferred data wants full ones: an extent of 5 becomes a
        // size of 10.
        d.size = p->GetBoxExtent() * 2.0f;
        d.position = p->position;
        d.boxProjection = p->boxProjection;
        // The manager's data: the device texture (black where the probe's does not resolve).
        if (size_t(p->index) >= probes.GetCubeProbeData().size())
            continue;
        const ReflectionProbeData& data = probes.GetCubeProbeData()[size_t(p->index)];
        d.textureID = data.textureID;
        const Vector4f decode = data.decodeValues;
        d.hdrDecode[0] = decode.x, d.hdrDecode[1] = decode.y, d.hdrDecode[2] = decode.z, d.hdrDecode[3] = decode.w;
        out.probes.push_back(d);
    }
    out.defaultTextureID = probes.GetDefaultTextureID();
    const Vector4f decode = probes.GetDefaultDecodeValues();
    out.defaultHDRDecode[0] = decode.x, out.defaultHDRDecode[1] = decode.y, out.defaultHDRDecode[2] = decode.z,
    out.defaultHDRDecode[3] = decode.w;
}
}

namespace
{
ForwardReflectionProbe ToForwardProbe(const ReflectionProbeBlendEntry& e)
{
    ForwardReflectionProbe p;
    p.center = e.boxCenter;
    p.extents = e.boxExtent;
    p.textureID = e.textureID;
    p.hdrDecode[0] = e.decodeValues.x, p.hdrDecode[1] = e.decodeValues.y, p.hdrDecode[2] = e.decodeValues.z, p.hdrDecode[3] = e.decodeValues.w;
    p.position = e.probePosition;
    p.boxProjection = e.boxProjection;
    return p;
}

// A forward-drawn renderer's probes by its usage and anchor; the default reflection for
// renderers with probes off and for index -1.
void GetReflectionProbeBlendHook(const CullResults& results, int visibleIndex, ForwardReflectionBlend& out)
{
    const ReflectionProbes& probes = GetReflectionProbes();
    // Starting from the default blend covers the cases that skip the call below: index -1, a
    // missing renderer and probes switched off.
    ReflectionProbeBlend blend = probes.GetDefaultBlend();
    const BaseRenderer* renderer = visibleIndex >= 0 && size_t(visibleIndex) < results.visibleNodes.size()
                                       ? results.visibleNodes[size_t(visibleIndex)].renderer
                                       : nullptr;
    if (renderer != nullptr && renderer->GetReflectionProbeUsage() != kReflectionProbeUsageOff)
        probes.BlendForRenderer(results.visibleNodes[size_t(visibleIndex)].worldAABB, renderer->GetProbeAnchorID(),
                                renderer->GetReflectionProbeUsage(), blend);
    // Both entries are converted whatever the weight is, so out is fully written on every path.
    out.probes[0] = ToForwardProbe(blend.entries[0]);
    out.probes[1] = ToForwardProbe(blend.entries[1]);
    out.weight = blend.weight;
}

// Tells whether two renderers would get the same base-pass light values and lightmaps, so that one
// set-up can serve both. In doubt it answers false, which costs a set-up but never gives a wrong
// picture.
bool SameForwardBaseLightsHook(const CullResults& results, int a, int b)
{
    const CameraLighting* lighting = Lighting(results);
    if (lighting == nullptr || a < 0 || b < 0 || size_t(a) >= lighting->blocks.size() || size_t(b) >= lighting->blocks.size() ||
        size_t(a) >= results.visibleNodes.size() || size_t(b) >= results.visibleNodes.size())
        return false;
    const ObjectLightBlock& x = lighting->blocks[size_t(a)];
    const ObjectLightBlock& y = lighting->blocks[size_t(b)];
    // Fades are compared with a small tolerance, the SH coefficients byte for byte. The bytes of
    // 0.0 and -0.0 differ, so such a pair counts as different although the light is equal.
    if (x.mainLight != y.mainLight || x.pixelLightCount != y.pixelLightCount || x.vertexLightCount != y.vertexLightCount ||
        std::fabs(x.lastPixelFade - y.lastPixelFade) > 1e-6f || std::fabs(x.vertexFade - y.vertexFade) > 1e-6f ||
        std::memcmp(x.lighting.sh, y.lighting.sh, sizeof(x.lighting.sh)) != 0)
        return false;
    // The counts are equal by now, so x's stand for both. The limit of 12 bounds the reads from
    // the blocks' light arrays.
    const int lightCount = std::min(x.pixelLightCount + x.vertexLightCount, 12);
    for (int k = 0; k < lightCount; ++k)
        if (x.lights[k] != y.lights[k])
            return false;
    // The lightmap indices have to agree too, since SetupForwardLightHook binds lightmaps per
    // renderer.
    const BaseRenderer* ra = results.visibleNodes[size_t(a)].renderer;
    const BaseRenderer* rb = results.visibleNodes[size_t(b)].renderer;
    return ra != nullptr && rb != nullptr && ra->GetLightmapIndex(0) == rb->GetLightmapIndex(0) &&
           ra->GetLightmapIndex(1) == rb->GetLightmapIndex(1);
}

// The share of the object's last per-pixel light its additive pass draws; the first vertex
// light draws the rest.
float LastPixelLightFadeHook(const CullResults& results, int visibleIndex)
{
    const CameraLighting* lighting = Lighting(results);
    if (lighting == nullptr || visibleIndex < 0 || size_t(visibleIndex) >= lighting->blocks.size())
        return 1.0f;
    return lighting->blocks[size_t(visibleIndex)].lastPixelFade;
}

void GetCameraShadowFadeHook(Camera& camera, float centerAndType[4], float lightFade[4])
{
    const ShadowCameraInfo info = ShadowCameraInfoOf(camera);
    const QualitySettings* quality = GetQualitySettings();
    // Filled by the first call and read by the second, so the two calls can't change places.
    float shadowDistance = 0.0f, fadeDistance = 0.0f;
    const Vector4f c = CalculateShadowFadeCenterAndType(info, quality ? quality->GetCurrent().shadowProjection : kShadowProjectionStableFit,
                                                        shadowDistance, fadeDistance);
    // The strength is passed as 1 because this fade belongs to the camera and not to one light.
    const Vector4f f = CalculateLightShadowData(camera.GetFar(), 1.0f, shadowDistance, fadeDistance);
    const float cv[4] = {c.x, c.y, c.z, c.w}, fv[4] = {f.x, f.y, f.z, f.w};
    std::memcpy(centerAndType, cv, sizeof(cv));
    std::memcpy(lightFade, fv, sizeof(fv));
}

bool GetLightScreenRectHook(const CullResults& results, int lightIndex, float rect[4])
{
    const CameraLighting* lighting = Lighting(results);
    if (lighting == nullptr || lightIndex < 0 || size_t(lightIndex) >= lighting->active.lights.size())
        return false;
    const ActiveLight& a = lighting->active.lights[size_t(lightIndex)];
    // A directional light has no bounds on screen, so the answer is false and rect is left
    // untouched.
    if (a.light == nullptr || a.light->m_Type == kLightDirectional)
        return false;
    for (int k = 0; k < 4; ++k)
        rect[k] = a.screenRect[k];
    return true;
}
}

// Only assigns function pointers, so running it again has no further effect. That matters because
// RegisterLightingModule calls it directly and also registers it for the engine's initialization.
void InstallLightingRenderHooks()
{
    RenderLoopHooks& hooks = GetRenderLoopHooks();
    hooks.cullLights = &CullLightsHook;
    hooks.completeShadowCasterCulling = &CompleteCameraShadowCasterCulling;
    hooks.buildObjectLightLists = &BuildListsHook;
    hooks.countPixelLights = &CountPixelLightsHook;
    hooks.setupForwardLight = &SetupForwardLightHook;
    hooks.releaseCameraLighting = &ReleaseLightingHook;
    hooks.renderShadowMaps = &RenderShadowMapsHook;
    hooks.clearShadowMapCache = &ClearShadowMapCacheHook;
    hooks.destroyShadowMapCache = &DestroyShadowMapCacheHook;
    hooks.updateReflectionProbes = &UpdateReflectionProbesHook;
    hooks.getDeferredLights = &GetDeferredLightsHook;
    hooks.setupDeferredLightShadows = &SetupDeferredLightShadowsHook;
    hooks.prepareShadowJob = &PrepareShadowJobHook;
    hooks.releaseShadowJob = &ReleaseShadowJobHook;
    hooks.findCachedShadowMap = &FindCachedShadowMapHook;
    hooks.releaseShadowTexture = &ReleaseShadowTextureHook;
    hooks.getReflectionProbes = &GetReflectionProbesHook;
    hooks.getReflectionProbeBlend = &GetReflectionProbeBlendHook;
    hooks.getLightScreenRect = &GetLightScreenRectHook;
    hooks.sameForwardBaseLights = &SameForwardBaseLightsHook;
    hooks.getLastPixelLightFade = &LastPixelLightFadeHook;
    hooks.getCameraShadowFade = &GetCameraShadowFadeHook;
    // A lambda without captures converts to a plain function pointer, so it fits the hook table
    // like the named functions.
    hooks.isRenderingReflectionProbe = [] { return GetReflectionProbeRendersInProgress() > 0; };

    LightmapSettingsHooks& lightmaps = GetLightmapSettingsHooks();
    lightmaps.getRendererLightmapIndex = &GetRendererWord;
    lightmaps.setRendererLightmapIndex = &SetRendererWord;
    lightmaps.forEachSceneRenderer = &ForEachSceneRenderer;
    lightmaps.blackTextureID = &BuiltinTextures::GetBlackTextureID;
}

void RemoveLightingRenderHooks()
{
    ReleaseScreenSpaceShadowCollector();
    GetReflectionProbes().Destroy();
    // Assigning a fresh object frees the buffers and drops the probe hints, whose keys are
    // renderer addresses.
    GetLightListScratch() = LightListScratch();
    RenderLoopHooks& hooks = GetRenderLoopHooks();
    // One hook stands for the whole set: if another owner has replaced cullLights, its table is
    // left alone.
    if (hooks.cullLights == &CullLightsHook)
    {
        hooks.cullLights = nullptr;
        hooks.completeShadowCasterCulling = nullptr;
        hooks.buildObjectLightLists = nullptr;
        hooks.countPixelLights = nullptr;
        hooks.setupForwardLight = nullptr;
        hooks.releaseCameraLighting = nullptr;
        hooks.renderShadowMaps = nullptr;
        hooks.clearShadowMapCache = nullptr;
        hooks.updateReflectionProbes = nullptr;
        hooks.getDeferredLights = nullptr;
        hooks.setupDeferredLightShadows = nullptr;
        hooks.prepareShadowJob = nullptr;
        hooks.releaseShadowJob = nullptr;
        hooks.findCachedShadowMap = nullptr;
        hooks.releaseShadowTexture = nullptr;
        hooks.getReflectionProbes = nullptr;
        hooks.getReflectionProbeBlend = nullptr;
        hooks.getLightScreenRect = nullptr;
        hooks.sameForwardBaseLights = nullptr;
        hooks.getLastPixelLightFade = nullptr;
        hooks.getCameraShadowFade = nullptr;
        hooks.isRenderingReflectionProbe = nullptr;
        // The destroy hook stays: cameras made with it still hold caches it must free.
    }
    LightmapSettingsHooks& lightmaps = GetLightmapSettingsHooks();
    // The same ownership test, made separately because the lightmap hooks sit in a table of their
    // own.
    if (lightmaps.getRendererLightmapIndex == &GetRendererWord)
    {
        lightmaps.getRendererLightmapIndex = nullptr;
        lightmaps.setRendererLightmapIndex = nullptr;
        lightmaps.forEachSceneRenderer = nullptr;
        lightmaps.blackTextureID = nullptr;
    }
}
