// The legacy deferred loop: normals and specular of every object into a pooled texture that
// shares the target's depth, every visible light accumulated into a light buffer by the shared
// light pass (the legacy material's pass 0, pass 1 in HDR), then every object again with its
// final pass, which reads the light buffer.
#include <algorithm>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/DeferredShared.h"
#include "Runtime/Camera/DrawCallBatcher.h"
#include "Runtime/Camera/ForwardShadows.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderingCommandBuffer.h"
#include "Runtime/Camera/ReplacementPasses.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/RenderLoopHooks.h"
#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
enum { kBuiltinRTBasePassDepth = 6, kBuiltinRTNormalsSpec = 7, kBuiltinRTLightBuffer = 8 };

// An instance ID instead of a pointer: the material is looked up on each use, so one destroyed
// elsewhere is simply not found. 0 means none was made.
int32_t s_LegacyMaterialID = 0;

int PassesOfLightMode(const DrawCandidate& o, int lightMode, int (&out)[16]) { return DeferredShadingPassOfSubShader(o, lightMode, out); }

void SetGlobalTexture(const char* name, RenderTexture* texture)
{
    Shaders::GetDefaultPassContext().properties.SetTextureIDAndDimension(ShaderPropertyID(name), texture->GetTextureID(), texture->GetDimension());
}

// What the normals pass writes into the stencil for the light pass: the same layout as the
// G-buffer pass.
struct NormalsStencil
{
    // Borrowed, and must be set before ObjectReference runs, which reads through it without a
    // test.
    const LayerStencilTable* table = nullptr;
    float shadowDistance = 0.0f;
    Vector3f viewAxis{0, 0, 1};
};

uint32_t ObjectReference(const DrawCandidate& o, const NormalsStencil& stencil)
{
    const BaseRenderer* r = o.visibleNode != nullptr ? o.visibleNode->renderer : nullptr;
    // An object counts as not baked only if it uses no light probes and has no lightmap. The low
    // 16 bits hold the lightmap index, with 0xFFFE and 0xFFFF meaning none: 0x00030002 gives index
    // 2, so that object is baked.
    const bool notBaked = (r == nullptr || r->GetLightProbeUsage() == 0) && (o.lightmapIndices & 0xFFFF) >= 0xFFFE;
    // Without a visible node the object counts as within the shadow distance, and it gets layer 0.
    const bool beyond = o.visibleNode != nullptr && BeyondShadowDistance(o.viewDepth, o.visibleNode->worldAABB.m_Extent, stencil.viewAxis, stencil.shadowDistance);
    return DeferredStencilReference(notBaked, beyond, r != nullptr ? r->GetLayer() : 0, *stencil.table);
}

// The objects the normals pass draws that receive shadows within the shadow distance.
ShadowReceiverBounds LegacyShadowReceivers(const RenderLoop& loop, const dynamic_array<DrawCandidate>& objects, float shadowDistance)
{
    ShadowReceiverBounds receivers;
    // The third row of the world-to-camera matrix is the camera's Z axis in world space, along
    // which the box extents are measured for the distance test.
    const Vector3f viewAxis(loop.worldToCamera.Get(2, 0), loop.worldToCamera.Get(2, 1), loop.worldToCamera.Get(2, 2));
    for (const DrawCandidate& o : objects)
    {
        const BaseRenderer* r = o.visibleNode != nullptr ? o.visibleNode->renderer : nullptr;
        // A renderer is only ever taken from a visible node, so a non-null renderer also proves
        // the node.
        if (r != nullptr && r->GetReceiveShadows() && !BeyondShadowDistance(o.viewDepth, o.visibleNode->worldAABB.m_Extent, viewAxis, shadowDistance))
            receivers.Grow(o.visibleNode->worldAABB);
    }
    return receivers;
}

// Draws every object's passes of one light mode through a batcher, in list order; with a stencil
// layout each object also writes its reference. With cull results each object's lightmaps and
// probe lighting are bound before its passes (the final pass composes them with the lights).
void DrawObjectsWithLightMode(GfxDevice& device, const dynamic_array<DrawCandidate>& objects, int lightMode, bool lightmapOffsets,
                              const NormalsStencil* stencil = nullptr, const CullResults* objectLighting = nullptr,
                              const CullResults* objectProbes = nullptr)
{
    // The default context is shared with the rest of the frame, so textures, values and keywords
    // set for one object stay until something replaces them. That is why the code below remembers
    // what it sent last.
    Shaders::ShaderPassContext& context = Shaders::GetDefaultPassContext();
    const RenderLoopHooks& hooks = GetRenderLoopHooks();
    // -2 means that no lighting was sent yet; the >= 0 test below keeps it from being compared as
    // an object.
    int lastLitObject = -2;
    // Each object's reflection probes, sent only when they differ from the last object's.
    const bool probes = objectProbes != nullptr && hooks.getReflectionProbeBlend != nullptr;
    ForwardReflectionBlend lastReflection;
    // A separate flag, because the first object's blend could equal the default-built one and
    // would then never be sent.
    bool reflectionSent = false;
    DeviceStencilState* geometry = nullptr;
    if (stencil != nullptr)
    {
        GfxStencilState g;
        g.stencilEnable = 1;
        // The replace operation touches only the bits in this mask; the stencil's other bits keep
        // their value.
        g.writeMask = kStencilGeometryWriteMask;
        g.stencilPassOpFront = g.stencilPassOpBack = kStencilOpReplace;
        geometry = device.CreateStencilState(g);
    }
    uint32_t lastReference = 0xFFFFFFFFu;
    DrawCallBatcher batcher(device);
    LightmapSTTracker lightmapST(batcher);
    BatchStateKey lastKey;
    for (const DrawCandidate& o : objects)
    {
        int passes[16];
        const int passCount = PassesOfLightMode(o, lightMode, passes);
        // Skipped before any state is touched, so an object without such a pass does not break the
        // running batch.
        if (passCount == 0 || o.material == nullptr)
            continue;
        const BatchStateKey key = MakeBatchStateKey(o);
        const bool keyChanged = BatchStateKeyDiffers(key, lastKey);
        if (keyChanged)
        {
            // Queued draws belong to the old LOD fade and transform sign, so they must go out
            // before either changes. The same rule holds for every flush in this loop.
            batcher.Flush();
            lastKey = key;
            SetLODFade(device, o.visibleNode->lodFade);
            SetWorldTransformSign(device, (o.subShaderWord & 0x8000) != 0);
        }
        if (lightmapOffsets && o.visibleNode->renderer != nullptr)
            lightmapST.Update(*o.visibleNode->renderer, o.staticBatchIndex);
        // Sent again only when it differs from what the last set-up sent.
        if (objectLighting != nullptr && hooks.setupForwardLight != nullptr && o.visibleIndex != lastLitObject &&
            !(lastLitObject >= 0 && hooks.sameForwardBaseLights != nullptr && hooks.sameForwardBaseLights(*objectLighting, lastLitObject, o.visibleIndex)))
        {
            // New keywords and values: the pass is applied again.
            batcher.Flush();
            hooks.setupForwardLight(*objectLighting, -1, o.visibleIndex, kForwardLightBase, device, context);
            // Remembers the object whose lighting was sent, not the last one drawn. If object 4
            // was sent and object 7 has the same base lights, 7 sends nothing and 4 stays the one
            // that later objects are compared with.
            lastLitObject = o.visibleIndex;
            // Without this, a next object with the same material and pass would count as already
            // set up and would draw with the old lighting.
            batcher.ForgetCurrentPass();
        }
        if (probes)
        {
            ForwardReflectionBlend reflection;
            hooks.getReflectionProbeBlend(*objectProbes, o.visibleIndex, reflection);
            // Compared by value, so neighbours that share their probes stay in one batch.
            if (!reflectionSent || !(reflection == lastReflection))
            {
                batcher.Flush();
                lastReflection = reflection;
                reflectionSent = true;
                SetReflectionProbeProperties(reflection, context, device);
                batcher.ForgetCurrentPass();
            }
        }
        Shaders::Material& core = o.material->GetCore();
        // Without a stencil layout the reference is 0 for all objects and never splits a batch by
        // itself.
        const uint32_t reference = stencil != nullptr ? ObjectReference(o, *stencil) : 0;
        for (int i = 0; i < passCount; ++i)
        {
            // The pass is applied again when material, pass, batch key or stencil reference
            // changes. Objects with one pass can therefore run together, while a material with
            // passes 0 and 1 goes 0, 1, 0, 1 over two objects and is applied four times.
            if (!batcher.IsCurrentPass(&core, passes[i]) || keyChanged || reference != lastReference)
            {
                batcher.Flush();
                const ChannelAssignment* channels = SetCandidatePass(o, passes[i], context, device);
                if (channels == nullptr)
                {
                    // The failed set-up may have changed device state, so the next draw must not
                    // take the earlier pass as still current.
                    batcher.ForgetCurrentPass();
                    continue;
                }
                // The device's global bits are added only here; lastReference keeps the plain
                // value, so the comparison above is made on the object's own bits.
                if (geometry != nullptr)
                    device.SetStencilState(geometry, int(reference | uint32_t(device.GetGlobalStencilRefBits())));
                lastReference = reference;
                batcher.SetCurrentPass(&core, passes[i], GetCandidatePassFlags(o, passes[i]), channels);
            }
            // Only queues the draw, which is why each state change above flushes first.
            batcher.Add(*o.visibleNode, o.subMeshIndex, passes[i]);
        }
    }
    lightmapST.Reset();
    // The last batch is still queued here and needs the geometry stencil state, so it is drawn
    // before that state is replaced.
    batcher.Flush();
    if (geometry != nullptr)
    {
        GfxStencilState off;
        // Put back to the default state, or whatever draws next would go on writing object
        // references into the stencil.
        device.SetStencilState(device.CreateStencilState(off), 0);
    }
}
} // namespace

// Gives null when the settings are missing, the mode is 0 or the material has no shader.
// RenderLegacyLights then gives up and the final pass falls back to a plain texture.
Material* GetLegacyDeferredMaterial()
{
    GraphicsSettings* settings = GetGraphicsSettings();
    BuiltinShaderSettings* s = settings != nullptr ? settings->GetBuiltinShaderSettings(GraphicsSettings::kLegacyDeferred) : nullptr;
    if (s == nullptr || s->m_Mode == 0)
        return nullptr;
    Material* cache = s_LegacyMaterialID != 0 ? FindObjectOfType<Material>(s_LegacyMaterialID) : nullptr;
    s->CreateMaterial(cache, 2);
    // Stored before the shader is tested, so a material without a shader can still be found and
    // destroyed on release.
    s_LegacyMaterialID = cache != nullptr ? cache->GetInstanceID() : 0;
    return cache != nullptr && cache->GetShader() != nullptr ? cache : nullptr;
}

void ReleaseLegacyDeferredMaterial()
{
    if (s_LegacyMaterialID != 0)
        if (Material* m = FindObjectOfType<Material>(s_LegacyMaterialID))
            Object::DestroyAndFree(m);
    // Cleared even if the material was already gone, so a second release does nothing and the next
    // request starts without a cached one.
    s_LegacyMaterialID = 0;
}

// Fills the normals texture and, in the target's own depth and stencil, the depth and object
// references that the lights use later. Returns null when no texture can be had; then no object is
// drawn and neither G-buffer event runs.
RenderTexture* RenderLegacyNormalsSpecPass(RenderLoop& loop, const DeferredCameraTarget& target, const LayerStencilTable& table,
                                           const dynamic_array<DrawCandidate>& objects, float shadowDistance)
{
    Camera& camera = *loop.camera;
    GfxDevice& device = GetGfxDevice();
    RenderTexture* normals = GetNamedTempBuffer(target.width, target.height, kDepthFormatNone, kRTFormatARGB32, 0, kTempReadWriteLinear,
                                                "Deferred NormalsSpec");
    if (normals == nullptr)
        return nullptr;
    RenderSurfaceBase* color = normals->GetColorSurface();
    BindDeferredSurfaces(device, target, &color, 1);
    const float clearColor[4] = {0, 0, 0, 0};
    // A camera that clears nothing keeps the depth and stencil already in its target, and only the
    // new normals texture is cleared. Otherwise depth goes to 1 and stencil to 0.
    device.Clear(camera.GetClearFlags() == kCameraClearNothing ? kGfxClearColor : kGfxClearAll, clearColor, 1.0f, 0);
    SetBuiltinRenderTexture(loop, kBuiltinRTNormalsSpec, normals);
    device.SetViewMatrix(loop.worldToCamera);
    CameraEventCommandBuffers& events = camera.GetCommandBuffers();
    events.Execute(kCameraEventBeforeGBuffer);
    NormalsStencil stencil;
    stencil.table = &table;
    stencil.shadowDistance = shadowDistance;
    stencil.viewAxis = Vector3f(loop.worldToCamera.Get(2, 0), loop.worldToCamera.Get(2, 1), loop.worldToCamera.Get(2, 2));
    // Writes stencil references and sends reflection probes, but no lightmaps or base lighting,
    // which are left to the final pass.
    DrawObjectsWithLightMode(device, objects, kPassPrepassBase, false, &stencil, nullptr, loop.cull);
    events.Execute(kCameraEventAfterGBuffer);
    SetGlobalTexture("_CameraNormalsTexture", normals);
    SetGlobalTexture("_LastCameraNormalsTexture", normals);
    return normals;
}

RenderTexture* RenderBasePassDepth(RenderLoop& loop, const DeferredCameraTarget& target, const dynamic_array<DrawCandidate>& objects)
{
    RenderTexture* depth = GetNamedTempBuffer(target.width, target.height, kDepthFormat24, kRTFormatDepth, 0, kTempReadWriteLinear,
                                              "Deferred BasePassDepth");
    if (depth == nullptr)
        return nullptr;
    SetBuiltinRenderTexture(loop, kBuiltinRTBasePassDepth, depth);
    // This texture brings its own depth, so the target's depth and stencil are not touched by the
    // draws below.
    RenderTexture::SetActive(depth);
    GfxDevice& device = GetGfxDevice();
    const float clearColor[4] = {0, 0, 0, 0};
    device.Clear(kGfxClearAll, clearColor, 1.0f, 0);
    device.SetViewMatrix(loop.worldToCamera);
    // The objects' own base passes, one draw each in sorted order: the depth they leave is the
    // depth the normals pass wrote, which the lights read on this device.
    Shaders::ShaderPassContext& context = Shaders::GetDefaultPassContext();
    // Used only for its immediate draws. Nothing is queued, so the loop changes state without
    // flushing and no flush is needed at the end.
    DrawCallBatcher batcher(device);
    for (const DrawCandidate& o : objects)
    {
        int passes[16];
        const int passCount = PassesOfLightMode(o, kPassPrepassBase, passes);
        if (passCount == 0 || o.material == nullptr || o.visibleNode == nullptr)
            continue;
        SetLODFade(device, o.visibleNode->lodFade);
        SetWorldTransformSign(device, (o.visibleNode->transformType & kOddNegativeScaleTransform) != 0);
        for (int i = 0; i < passCount; ++i)
        {
            const ChannelAssignment* channels = SetCandidatePass(o, passes[i], context, device);
            if (channels == nullptr)
                continue;
            batcher.SetCurrentPass(&o.material->GetCore(), passes[i], GetCandidatePassFlags(o, passes[i]), channels);
            batcher.DrawRendererNow(*o.visibleNode, o.subMeshIndex, passes[i]);
        }
    }
    return depth;
}

// Returns the full-size light buffer, a small one-colour buffer when no light is drawn or the
// full-size one cannot be had, or null. Without a material it returns before any lighting event
// runs.
RenderTexture* RenderLegacyLights(RenderLoop& loop, const DeferredCameraTarget& target, const LightShadowInfoList& lights, RenderTexture* normals,
                                  const LayerStencilTable& table, const float fade[4], bool hasShadowReceivers, bool hdr)
{
    GfxDevice& device = GetGfxDevice();
    CameraEventCommandBuffers& events = loop.camera->GetCommandBuffers();
    ::Material* material = GetLegacyDeferredMaterial();
    if (material == nullptr)
        return nullptr;
    // What a pixel without light holds: white in LDR and black in HDR, in all four channels. The
    // final pass picks its fallback texture by the same rule.
    const float unlit[4] = {hdr ? 0.0f : 1.0f, hdr ? 0.0f : 1.0f, hdr ? 0.0f : 1.0f, hdr ? 0.0f : 1.0f};
    RenderTexture* lightBuffer = nullptr;
    if (!lights.lights.empty() || lights.mainLight.source != nullptr)
    {
        lightBuffer = GetNamedTempBuffer(target.width, target.height, kDepthFormatNone, hdr ? device.GetDefaultHDRRenderTextureFormat() : kRTFormatARGB32, 0,
                                         kTempReadWriteLinear, "Light Buffer");
        if (lightBuffer != nullptr)
        {
            RenderSurfaceBase* color = lightBuffer->GetColorSurface();
            BindDeferredSurfaces(device, target, &color, 1);
            // Clears colour only, because the lights still need the depth and stencil left by the
            // normals pass.
            device.Clear(kGfxClearColor, unlit, 1.0f, 0);
            DeferredLightPassSetup setup;
            setup.shadowInfos = &lights;
            setup.material = material;
            setup.lightPass = hdr ? 1 : 0;
            setup.blendProperties = false;
            setup.hdr = hdr;
            setup.lightTarget = color;
            setup.depth = target.depth;
            setup.viewport = target.viewport;
            setup.normals = normals;
            setup.layerTable = table;
            setup.hasShadowReceivers = hasShadowReceivers;
            // In the branch without lights the fade vector is set by hand further down.
            setup.legacyFadeAfterLights = true;
            for (int i = 0; i < 4; ++i)
                setup.fade[i] = fade[i];
            RenderDeferredLights(loop, setup);
            SetBuiltinRenderTexture(loop, kBuiltinRTLightBuffer, lightBuffer);
            // Returns before the events below: RenderDeferredLights has taken the place of that
            // whole frame.
            return lightBuffer;
        }
    }
    // No light drawn: the light pass's frame still runs (its first event and the state it ends
    // with, which the final pass reads), then a small buffer holds what an unlit pixel reads.
    events.Execute(kCameraEventBeforeLighting);
    ResetShadowKeywords(Shaders::GetDefaultPassContext().keywords);
    // Replaces the vector the loop set earlier: the first two fade values stay and the last two
    // become 1.
    SetBuiltinVectorByName(device, "zavel_LightmapFade", fade[0], fade[1], 1.0f, 1.0f);
    {
        GfxStencilState off;
        device.SetStencilState(device.CreateStencilState(off), 0);
    }
    // Every pixel has the same colour, so 16 by 16 is enough for any screen position. The values
    // are only 0 or 1, so the 8-bit format also serves HDR.
    lightBuffer = GetTempBufferPool().GetTempBuffer(16, 16, kDepthFormatNone, kRTFormatARGB32, 0, kTempReadWriteLinear, 1);
    if (lightBuffer != nullptr)
    {
        lightBuffer->SetName("Fake Light Buffer");
        RenderTexture::SetActive(lightBuffer);
        device.Clear(kGfxClearColor, unlit, 1.0f, 0);
        device.ClearSurfaceFlag(target.depth);
        SetBuiltinRenderTexture(loop, kBuiltinRTLightBuffer, lightBuffer);
    }
    // Runs even when the small buffer could not be had, so the before and after events stay
    // paired.
    events.Execute(kCameraEventAfterLighting);
    return lightBuffer;
}

// Expects the light buffer to be finished and draws into the camera's own target. A null light
// buffer is allowed.
void RenderLegacyFinalPass(RenderLoop& loop, const DeferredCameraTarget& target, const dynamic_array<DrawCandidate>& objects, RenderTexture* lightBuffer,
                           bool hdr)
{
    Camera& camera = *loop.camera;
    GfxDevice& device = GetGfxDevice();
    device.SetNegativeScaleWinding(false);
    BindDeferredCameraTarget(device, target);
    device.SetViewMatrix(loop.worldToCamera);
    camera.Clear(true);
    // With no buffer a builtin texture of the unlit colour stands in, black for HDR and white for
    // LDR, so objects show only their baked and ambient part instead of reading an older buffer.
    if (lightBuffer != nullptr)
        SetGlobalTexture("_LightBuffer", lightBuffer);
    else if (Texture2D* fallback = hdr ? BuiltinTextures::GetBlackTexture() : BuiltinTextures::GetWhiteTexture())
        Shaders::GetDefaultPassContext().properties.SetTextureIDAndDimension(ShaderPropertyID("_LightBuffer"), fallback->GetTextureID(), kTexDim2D);
    camera.GetCommandBuffers().Execute(kCameraEventBeforeFinalPass);
    // No stencil layout and no probes are passed this time, but lightmap offsets and each object's
    // base lighting are.
    DrawObjectsWithLightMode(device, objects, kPassPrepassFinal, true, nullptr, loop.cull);
    camera.GetCommandBuffers().Execute(kCameraEventAfterFinalPass);
}

void RenderLegacyDeferredLoop(RenderLoop& loop, const dynamic_array<DrawCandidate>& opaqueObjects, dynamic_array<DrawCandidate>& leftovers,
                              DeferredLoopOutputs& outputs)
{
    // Reset first, so the early return below leaves no textures of an earlier call in the outputs.
    outputs = DeferredLoopOutputs();
    Camera& camera = *loop.camera;
    GfxDevice& device = GetGfxDevice();
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    // Declared before the sort so that every return waits for its jobs before the records go.
    dynamic_array<DrawCandidate> objects(kMemTempAlloc);
    // Comes before the early return, so the leftovers are split off even when there is no target
    // to draw into.
    SplitDeferredObjects(opaqueObjects, objects, leftovers, kPassPrepassBase);
    const int sortMode = camera.GetOpaqueSortMode();
    DeferredSortJob sort;
    // Mode 1 always sorts this way and mode 0 leaves it to the device's capability; for example
    // mode 2 gives false on every device.
    BeginSortLegacyRenderObjects(sort, objects, sortMode == 1 || (sortMode == 0 && !caps.autoOpaqueSortingOff));

    // Shadow fade, the whole fade vector and the ambient while the sort's workers run.
    const float shadowDistance = GetDeferredShadowDistance(camera);
    float fade[4];
    SetDeferredShadowFade(device, camera, fade);
    // Uses the array the call above filled. The same four values go to RenderLegacyLights later.
    SetBuiltinVectorByName(device, "zavel_LightmapFade", fade[0], fade[1], fade[2], fade[3]);
    SetDeferredAmbient(device);

    // Taken before any pass binds its own surfaces, since the later passes bind this target again
    // by what is captured here.
    const DeferredCameraTarget target = CaptureDeferredCameraTarget(device, camera);
    if (target.color == nullptr || target.depth == nullptr)
        return;
    const RenderLoopHooks& hooks = GetRenderLoopHooks();
    dynamic_array<DeferredLightSource> lights(kMemTempAlloc);
    bool hasMain = false;
    // Without the hook or cull results the light list stays empty and no main light is assumed;
    // the loop still draws its objects.
    if (hooks.getDeferredLights != nullptr && loop.cull != nullptr)
        hasMain = hooks.getDeferredLights(*loop.cull, lights);
    LayerStencilTable table;
    // Must be ready before the normals pass, which looks up each object's layer in it for the
    // stencil.
    BuildLayerStencilTable(table, CollectLightExcludedLayers(lights));
    // The workers reorder the object list until here, so nothing above may read it and everything
    // below can.
    sort.Wait();
    const bool hdr = camera.GetHDR();

    RenderTexture* normals = RenderLegacyNormalsSpecPass(loop, target, table, objects, shadowDistance);
    // Provisional: it is replaced further down if a separate depth texture is made.
    outputs.depthTexture = normals;
    bool hasShadowReceivers = false;
    ShadowReceiverBounds receivers = LegacyShadowReceivers(loop, objects, shadowDistance);
    // Leftovers are not in the normals pass and have no reference in the stencil. They widen the
    // receiver bounds without a distance test, and they alone set the flag handed to the light
    // pass.
    for (const DrawCandidate& o : leftovers)
        if (o.visibleNode != nullptr && o.visibleNode->renderer != nullptr && o.visibleNode->renderer->GetReceiveShadows())
        {
            hasShadowReceivers = true;
            receivers.Grow(o.visibleNode->worldAABB);
        }
    // The bounds must be complete before the next call, which prepares the lights' shadows from
    // them.
    receivers.Widen(0.01f);
    LightShadowInfoList shadowInfos;
    PrepareLightShadowInfos(shadowInfos, lights, hasMain, receivers, GetQualityShadowsSetting(), loop.camera, loop.cull);

    // The depth the lights read: a separate base-pass depth on the OpenGL ES 2 device, a resolved
    // copy on the OpenGL ES 3 and core devices, else the target's own.
    int depthID = target.texture != nullptr ? target.texture->GetDepthTextureID() : 0;
    RenderTexture* depth = nullptr;
    // By default the leftovers draw into the normals texture together with the target's depth. The
    // pair is swapped as a whole below, so colour and depth keep the same size.
    RenderSurfaceBase* depthColor = normals != nullptr ? normals->GetColorSurface() : nullptr;
    RenderSurfaceBase* depthSurface = target.depth;
    const bool basePassDepth = device.GetRenderer() == kGfxRendererOpenGLES20;
    if (basePassDepth)
    {
        depth = RenderBasePassDepth(loop, target, objects);
        // If the separate depth could not be made, the target's own surfaces stay in use.
        if (depth != nullptr)
        {
            depthColor = depth->GetColorSurface();
            depthSurface = depth->GetDepthSurface();
        }
    }
    // The forward-only objects join the depth the lights and later passes read.
    const bool wantsDepth = (camera.GetDepthTextureMode() & kDepthTexDepthBit) != 0;
    // When there is a main light it is the first of the list; only a directional one that casts
    // shadows counts.
    const bool mainShadowed = hasMain && !lights.empty() && lights[0].light != nullptr && lights[0].light->m_Type == kLightDirectional &&
                              lights[0].light->m_Shadows.m_Type != kShadowNone;
    if (caps.hasNativeDepthTexture && (wantsDepth || mainShadowed) && depthColor != nullptr && depthSurface != nullptr)
        RenderLeftoverDepth(loop, leftovers, depthColor, depthSurface, target.viewport, wantsDepth);
    // Resolved only after the leftovers were drawn, so the copy includes their depth.
    if (!basePassDepth)
        depth = ResolveDeferredDepth(loop, target.width, target.height, target.texture != nullptr ? target.texture->GetDepthFormat() : kDepthFormat24);
    if (depth != nullptr)
    {
        outputs.depthTexture = depth;
        outputs.depthIsResolved = true;
        depthID = depth->GetTextureID();
    }
    // The size comes from the normals texture when there is one, else from the target.
    if (caps.hasNativeDepthTexture && depthID != 0)
        SetDeferredDepthTextures(depthID, kTexDim2D, normals != nullptr ? normals->GetDataWidth() : target.width,
                                 normals != nullptr ? normals->GetDataHeight() : target.height, target.texture);

    RenderTexture* lightBuffer = RenderLegacyLights(loop, target, shadowInfos, normals, table, fade, hasShadowReceivers, hdr);
    // Has to wait until the lights are drawn, because they read the object references from the
    // stencil, and comes before the final pass.
    if (camera.GetClearStencilAfterGBuffer())
    {
        const float black[4] = {0, 0, 0, 0};
        device.Clear(kGfxClearStencil, black, 1.0f, 0);
    }
    RenderLegacyFinalPass(loop, target, objects, lightBuffer, hdr);
    // The light buffer is done with for this frame.
    if (lightBuffer != nullptr)
    {
        device.SetRenderSurfaceHint(lightBuffer->GetColorSurface(), 0, -4);
        device.SetRenderSurfaceHint(lightBuffer->GetDepthSurface(), 0, -4);
    }

    if (camera.GetDepthTextureMode() & kDepthTexDepthNormalsBit)
    {
        outputs.depthNormalsTexture = RenderCombinedDepthNormals(loop);
        // The combined pass draws elsewhere, so the camera's target is bound again for whatever
        // follows the loop.
        BindDeferredCameraTarget(device, target);
    }
    device.SetViewMatrix(loop.worldToCamera);
    // Pairs with PrepareLightShadowInfos. The early return above comes before that call, so it has
    // nothing to release.
    ReleaseLightShadowInfos(shadowInfos);
}
