// Deferred reflections: the scene's default reflection drawn full screen into a reflections
// buffer, then every enabled probe's box blended over it (larger and less important boxes
// first), then the buffer added into the lighting target. Probe boxes are drawn and stencil
// marked like light volumes.
#include "Runtime/Camera/DeferredShared.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderingCommandBuffer.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/RenderLoopHooks.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
enum { kBuiltinRTReflections = 14 };

// Holds an instance ID instead of a pointer, so the material is looked up again on each use; 0
// means none has been made.
int32_t s_ReflectionsMaterialID = 0;

Shaders::ShaderPropertySheet& Globals() { return Shaders::GetDefaultPassContext().properties; }

// Each value goes to the pass's globals and the device's built-in block.
void SetProbeVector(const char* name, float x, float y, float z, float w)
{
    Globals().SetVector(ShaderPropertyID(name), Shaders::Vector4f{x, y, z, w}, false);
    SetBuiltinVectorByName(GetGfxDevice(), name, x, y, z, w);
}

// The texture goes to the same two places as the vectors. If the name is not a built-in texture,
// only the pass globals receive it.
void SetProbeTexture(int textureID)
{
    Globals().SetTextureIDAndDimension(ShaderPropertyID("zavel_SpecCube0"), textureID, kTexDimCUBE);
    int index = -1;
    if (FindBuiltinTexture("zavel_SpecCube0", index))
    {
        BuiltinParamValues::TextureRecord& record = GetGfxDevice().GetBuiltinParamValues().textures[index];
        record.textureID = textureID;
        record.dimension = kTexDimCUBE;
    }
}

// Tells the shader which geometry is coming: 1 before a full-screen quad, 0 before a probe's box.
// It has to be set before SetPass.
void SetLightAsQuad(float value) { Globals().SetFloat(ShaderPropertyID("_LightAsQuad"), false, value); }

// The factors are stored as material properties, so a change must be made before the SetPass that
// is to use it.
void SetBlend(Material& material, float src, float dst)
{
    material.SetFloat(ShaderPropertyID("_SrcBlend"), src);
    material.SetFloat(ShaderPropertyID("_DstBlend"), dst);
}

// A marked probe draws only where both 0x80 and 0x10 are set, an unmarked one wherever 0x80 is
// set. The marked form zeroes its bits on pass, stencil fail and depth fail, but the write mask
// limits that to 0x10: 0x90 becomes 0x80, so the next probe finds no old mark and the 0x80 bit
// survives.
void SetStencil(GfxDevice& device, bool marked)
{
    GfxStencilState s;
    s.stencilEnable = 1;
    s.readMask = marked ? 0x90 : 0x80;
    s.writeMask = marked ? 0x10 : 0xFF;
    s.stencilFuncFront = s.stencilFuncBack = kFuncEqual;
    if (marked)
        s.stencilPassOpFront = s.stencilFailOpFront = s.stencilZFailOpFront = s.stencilPassOpBack = s.stencilFailOpBack =
            s.stencilZFailOpBack = kStencilOpZero;
    device.SetStencilState(device.CreateStencilState(s), marked ? 0x90 : 0x80);
}

void SetDisabledStencil(GfxDevice& device)
{
    GfxStencilState off;
    device.SetStencilState(device.CreateStencilState(off), 0);
}

void Bind(GfxDevice& device, RenderSurfaceBase* color, RenderSurfaceBase* depth, const RectInt& viewport)
{
    RenderTargetSetup s;
    s.colorCount = 1;
    s.color[0] = color;
    s.depth = depth;
    device.SetRenderTargets(s);
    device.SetViewport(viewport);
}
} // namespace

// Returns null when the settings are absent, the mode is 0 or the material has no shader, so
// callers must check. The ID is stored again after CreateMaterial because that call can fill or
// replace the cached material.
Material* GetDeferredReflectionsMaterial()
{
    GraphicsSettings* settings = GetGraphicsSettings();
    BuiltinShaderSettings* s = settings != nullptr ? settings->GetBuiltinShaderSettings(GraphicsSettings::kDeferredReflections) : nullptr;
    if (s == nullptr || s->m_Mode == 0)
        return nullptr;
    Material* cache = s_ReflectionsMaterialID != 0 ? FindObjectOfType<Material>(s_ReflectionsMaterialID) : nullptr;
    s->CreateMaterial(cache, 1);
    s_ReflectionsMaterialID = cache != nullptr ? cache->GetInstanceID() : 0;
    return cache != nullptr && cache->GetShader() != nullptr ? cache : nullptr;
}

// Clearing the ID makes a second call do nothing and lets GetDeferredReflectionsMaterial start
// again from an empty cache.
void ReleaseDeferredReflectionResources()
{
    if (s_ReflectionsMaterialID != 0)
        if (Material* m = FindObjectOfType<Material>(s_ReflectionsMaterialID))
            Object::DestroyAndFree(m);
    s_ReflectionsMaterialID = 0;
}

// Probes drawn later blend over earlier ones, so the order decides which wins. Cubes of size 10
// and 4 with importance 1 and one of size 20 with importance 2 are drawn as 10, 4, 20. Half-size
// is compared by squared length, and a null entry counts as importance 1 with no size.
bool CompareReflectionProbes(const DeferredReflectionProbe* a, const DeferredReflectionProbe* b)
{
    const int ia = a != nullptr ? a->importance : 1, ib = b != nullptr ? b->importance : 1;
    if (ia != ib)
        return ia < ib;
    const float la = a != nullptr ? SqrMagnitude(a->size * 0.5f) : 0.0f;
    const float lb = b != nullptr ? SqrMagnitude(b->size * 0.5f) : 0.0f;
    return la > lb;
}

// On success the temporary buffer is still held when it is returned, so the caller has to give it
// back to the pool. On failure an error is logged, nothing stays held and null is returned.
RenderTexture* RenderDeferredReflections(RenderLoop& loop, Material& material, RenderSurfaceBase* depth, const RectInt& viewport, bool hdr)
{
    Camera& camera = *loop.camera;
    GfxDevice& device = GetGfxDevice();
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    // HDR without half-float support falls through to the 10-bit format, and ARGB32 remains when
    // neither is available.
    int format = kRTFormatARGB32;
    if (hdr && caps.supportsRenderTextureFormat[kRTFormatARGBHalf])
        format = kRTFormatARGBHalf;
    else if (caps.supportsRenderTextureFormat[kRTFormatA2R10G10B10])
        format = kRTFormatA2R10G10B10;
    RenderTexture* buffer = GetTempBufferPool().GetTempBuffer(viewport.width, viewport.height, kDepthFormatNone, format, 0, kTempReadWriteDefault, 1);
    if (buffer == nullptr)
    {
        ErrorString(FormatLogString("Failed to create RenderTexture with format %d", format).c_str());
        return nullptr;
    }
    buffer->SetName("Deferred Reflections");
    buffer->SetFilterMode(0);
    if (!buffer->IsCreated() && !buffer->Create())
    {
        GetTempBufferPool().ReleaseTempBuffer(buffer);
        ErrorString(FormatLogString("Failed to create RenderTexture with format %d", format).c_str());
        return nullptr;
    }
    SetBuiltinRenderTexture(loop, kBuiltinRTReflections, buffer);
    // The buffer is only as large as the viewport, so drawing starts at 0,0 here;
    // ComposeDeferredReflections applies the real viewport offset.
    Bind(device, buffer->GetColorSurface(), depth, RectInt{0, 0, viewport.width, viewport.height});
    const float zero[4] = {0, 0, 0, 0};
    // Only colour is cleared: the probe draws below test the depth and stencil already in the
    // shared depth surface.
    device.Clear(kGfxClearColor, zero, 1.0f, 0);
    device.SetNegativeScaleWinding(false);
    camera.GetCommandBuffers().Execute(kCameraEventBeforeReflections);

    const float nearPlane = camera.GetNearAfterProjection(), farPlane = camera.GetFarAfterProjection();
    // The view looks down -z, so this axis points behind the camera despite the variable's name,
    // which is why it is negated where the probe distance is computed.
    Vector3f forward = camera.GetCameraToWorldMatrix().GetAxisZ();
    const float length = Magnitude(forward);
    // A collapsed camera axis becomes a zero vector instead of being divided by a length near
    // zero.
    forward = length > 1e-5f ? forward / length : Vector3f(0, 0, 0);
    const Vector3f position = loop.position;

    GfxRasterState cullFront;
    cullFront.cullMode = kCullFront;
    DeviceRasterState* cullFrontState = device.CreateRasterState(cullFront);
    GfxDepthState greater;
    greater.depthWrite = 0;
    greater.depthFunc = kFuncGreater;
    DeviceDepthState* greaterState = device.CreateDepthState(greater);
    GfxDepthState always;
    always.depthWrite = 0;
    always.depthFunc = kFuncAlways;
    DeviceDepthState* alwaysState = device.CreateDepthState(always);
    SetDisabledStencil(device);
    Mesh* cube = GetDeferredVolumeMesh(kDeferredVolumeCube);

    DeferredReflections reflections;
    const RenderLoopHooks& hooks = GetRenderLoopHooks();
    if (hooks.getReflectionProbes != nullptr && loop.cull != nullptr)
        hooks.getReflectionProbes(*loop.cull, reflections);
    Shaders::ShaderPassContext& context = Shaders::GetDefaultPassContext();
    Shaders::Material& core = material.GetCore();
    const float inf = std::numeric_limits<float>::infinity();

    // The default reflection over everything.
    int defaultTexture = reflections.defaultTextureID;
    // Without a default reflection a black cube is bound, so the full-screen draw adds no light
    // and does not sample a texture left from earlier.
    if (defaultTexture == 0)
        defaultTexture = BuiltinTextures::GetBlackCubeTextureID();
    const float* hdrDecode = reflections.defaultHDRDecode;
    SetProbeTexture(defaultTexture);
    SetProbeVector("zavel_SpecCube0_HDR", hdrDecode[0], hdrDecode[1], hdrDecode[2], hdrDecode[3]);
    // The infinite box contains every surface. The w of zavel_SpecCube0_ProbePosition is the box
    // projection flag, off here, and the w of zavel_SpecCube1_ProbePosition carries the blend
    // distance, as in the probe loop.
    SetProbeVector("zavel_SpecCube0_BoxMin", -inf, -inf, -inf, 1.0f);
    SetProbeVector("zavel_SpecCube0_BoxMax", inf, inf, inf, 1.0f);
    SetProbeVector("zavel_SpecCube0_ProbePosition", 0, 0, 0, 0);
    SetProbeVector("zavel_SpecCube1_ProbePosition", 0, 0, 0, 1);
    SetLightAsQuad(1.0f);
    SetBlend(material, 1.0f, 0.0f);
    if (core.SetPass(0, context, device))
    {
        // Set after SetPass so that this depth state, not the pass's own, applies to the quad.
        device.SetDepthState(alwaysState);
        // Placing the quad slightly beyond the near plane, 0.3003 for a near plane of 0.3, keeps
        // rounding from clipping it.
        DrawScreenRectQuad(camera, device, 0, 1, 0, 1, nearPlane * 1.001f);
    }

    // The pointers refer into reflections.probes, which must not change until the loop ends.
    dynamic_array<const DeferredReflectionProbe*> sorted(kMemTempAlloc);
    for (const DeferredReflectionProbe& p : reflections.probes)
        sorted.push_back(&p);
    // The sort is stable, so probes equal in importance and size keep the hook's order and do not
    // swap from frame to frame.
    std::stable_sort(sorted.begin(), sorted.end(), &CompareReflectionProbes);
    SetBlend(material, 5.0f, 10.0f);
    for (const DeferredReflectionProbe* probe : sorted)
    {
        const Vector3f e = probe->size * 0.5f, c = probe->center;
        const float b = probe->blendDistance;
        Matrix4x4f volume;
        // The drawn volume is wider than the probe's box by the blend distance on each side, so
        // the fade outside the box is covered. A size of 10 with blend distance 1 gives a scale of
        // 12, while BoxMin and BoxMax stay at the centre minus and plus 5.
        const Vector3f scale = (e + Vector3f(b, b, b)) * 2.0f;
        volume.SetScale(scale);
        volume.SetPosition(c);
        SetProbeVector("zavel_SpecCube0_BoxMin", c.x - e.x, c.y - e.y, c.z - e.z, 1.0f);
        SetProbeVector("zavel_SpecCube0_BoxMax", c.x + e.x, c.y + e.y, c.z + e.z, 1.0f);
        SetProbeVector("zavel_SpecCube0_ProbePosition", probe->position.x, probe->position.y, probe->position.z, probe->boxProjection ? 1.0f : 0.0f);
        SetProbeVector("zavel_SpecCube1_ProbePosition", 0, 0, 0, std::max(b, 0.001f));
        SetProbeVector("zavel_SpecCube0_HDR", probe->hdrDecode[0], probe->hdrDecode[1], probe->hdrDecode[2], probe->hdrDecode[3]);
        SetProbeTexture(probe->textureID);

        // s is the probe's distance along the view direction and r the radius of a sphere around
        // the widened box. For size 10 and blend distance 1, r is about 10.39: at s = 20 the
        // sphere spans 9.61 to 30.39, inside planes at 0.3 and 100, so the probe is marked. At s =
        // 8 it starts at -2.39 and crosses the near plane.
        const float s = Dot(c, -forward) - Dot(position, -forward);
        const float r = Magnitude(e + Vector3f(b, b, b));
        const bool crossesNear = nearPlane * 1.001f >= s - r;
        const bool crossesFar = farPlane * 0.999f <= s + r;
        // A probe reaching past both planes has no box face that is sure to be visible, so it is
        // drawn as a full-screen quad.
        SetLightAsQuad(crossesNear && crossesFar ? 1.0f : 0.0f);
        const bool marked = !crossesNear && !crossesFar;
        if (marked && cube != nullptr)
        {
            SetupVolumeStencilMarkStates(device, 0, 0x80);
            device.SetWorldMatrix(volume);
            DrawMeshSubset(device, *cube, 0);
            // A default blend state replaces the one used for marking before the probe's colour
            // pass is set.
            GfxBlendState writeAll;
            device.SetBlendState(device.CreateBlendState(writeAll));
        }
        if (!core.SetPass(0, context, device))
            continue;
        if (crossesNear && crossesFar)
        {
            device.SetDepthState(alwaysState);
            DrawScreenRectQuad(camera, device, 0, 1, 0, 1, nearPlane * 1.001f);
            continue;
        }
        if (crossesNear)
        {
            // Front faces may be cut away by the near plane, so the back faces are drawn instead,
            // and they pass only where the scene's surface lies in front of them.
            device.SetRasterState(cullFrontState);
            device.SetDepthState(greaterState);
        }
        SetStencil(device, marked);
        if (cube != nullptr)
        {
            device.SetWorldMatrix(volume);
            DrawMeshSubset(device, *cube, 0);
        }
    }
    // The stencil test and the last probe's world matrix are reset before the camera's command
    // buffers run, so those do not inherit them.
    SetDisabledStencil(device);
    device.SetWorldMatrix(Matrix4x4f::identity);
    camera.GetCommandBuffers().Execute(kCameraEventAfterReflections);
    return buffer;
}

void ComposeDeferredReflections(RenderLoop& loop, Material& material, RenderTexture* reflections, RenderSurfaceBase* lightTarget,
                                RenderSurfaceBase* depth, const RectInt& viewport, bool hdr)
{
    Shaders::Material& core = material.GetCore();
    // The compose step is pass 1, so a material with a single pass cannot do it and the light
    // target is left untouched.
    if (core.GetPassCount() < 2 || lightTarget == nullptr)
        return;
    Camera& camera = *loop.camera;
    GfxDevice& device = GetGfxDevice();
    SetBlend(material, hdr ? 1.0f : 2.0f, hdr ? 1.0f : 0.0f);
    if (reflections != nullptr)
        Globals().SetTextureIDAndDimension(ShaderPropertyID("_CameraReflectionsTexture"), reflections->GetTextureID(), reflections->GetDimension());
    SetLightAsQuad(1.0f);
    Bind(device, lightTarget, depth, viewport);
    if (core.SetPass(1, Shaders::GetDefaultPassContext(), device))
        DrawScreenRectQuad(camera, device, 0, 1, 0, 1, camera.GetNearAfterProjection() * 1.001f);
}
