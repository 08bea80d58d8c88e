// The legacy deferred loop: normals and specular of every object into a pooled texture that
// shares the target's depth, the light buffer, then every object again with its final pass, which
// reads the light buffer. Lights are not accumulated here: the frame reads the unlit buffer.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/DeferredShared.h"
#include "Runtime/Camera/DrawCallBatcher.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderingCommandBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
enum { kBuiltinRTNormalsSpec = 7, kBuiltinRTLightBuffer = 8 };

// Pass indices of one light mode in the object's active sub-shader.
int PassesOfLightMode(const DrawCandidate& o, int lightMode, int (&out)[16])
{
    Quarnelle::RuntimeShader* runtime = o.shader != nullptr ? o.shader->GetRuntime() : nullptr;
    if (runtime == nullptr || runtime->GetSubShaderCount() == 0)
        return 0;
    int count = 0;
    const auto& passes = runtime->GetActiveSubShader().passes;
    for (size_t i = 0; i < passes.size() && count < 16; ++i)
        if (Quarnelle::GetPassLightMode(*passes[i]) == lightMode)
            out[count++] = int(i);
    return count;
}

void SetGlobalTexture(const char* name, RenderTexture* texture)
{
    Shaders::GetDefaultPassContext().properties.SetTextureIDAndDimension(ShaderPropertyID(name), texture->GetTextureID(), texture->GetDimension());
}

// Draws every object's passes of one light mode through a batcher, in list order.
void DrawObjectsWithLightMode(GfxDevice& device, const dynamic_array<DrawCandidate>& objects, int lightMode, bool lightmapOffsets)
{
    Shaders::ShaderPassContext& context = Shaders::GetDefaultPassContext();
    DrawCallBatcher batcher(device);
    LightmapSTTracker lightmapST(batcher);
    BatchStateKey lastKey;
    for (const DrawCandidate& o : objects)
    {
        int passes[16];
        const int passCount = PassesOfLightMode(o, lightMode, passes);
        if (passCount == 0 || o.material == nullptr)
            continue;
        const BatchStateKey key = MakeBatchStateKey(o);
        const bool keyChanged = BatchStateKeyDiffers(key, lastKey);
        if (keyChanged)
        {
            batcher.Flush();
            lastKey = key;
            SetLODFade(device, o.visibleNode->lodFade);
            SetWorldTransformSign(device, (o.subShaderWord & 0x8000) != 0);
        }
        if (lightmapOffsets && o.visibleNode->renderer != nullptr)
            lightmapST.Update(*o.visibleNode->renderer, o.staticBatchIndex);
        Shaders::Material& core = o.material->GetCore();
        for (int i = 0; i < passCount; ++i)
        {
            if (!batcher.IsCurrentPass(&core, passes[i]) || keyChanged)
            {
                batcher.Flush();
                if (!core.SetPass(passes[i], context, device))
                {
                    batcher.ForgetCurrentPass();
                    continue;
                }
                batcher.SetCurrentPass(&core, passes[i]);
            }
            batcher.Add(*o.visibleNode, o.subMeshIndex, passes[i]);
        }
    }
    lightmapST.Reset();
    batcher.Flush();
}
} // namespace

void RenderLegacyDeferredLoop(RenderLoop& loop, const dynamic_array<DrawCandidate>& opaqueObjects, dynamic_array<DrawCandidate>& leftovers)
{
    Camera& camera = *loop.camera;
    GfxDevice& device = GetGfxDevice();
    dynamic_array<DrawCandidate> objects(kMemTempAlloc);
    SplitDeferredObjects(opaqueObjects, objects, leftovers, kPassPrepassBase);
    SortLegacyRenderObjects(objects, camera.GetOpaqueSortMode() != 2);

    // The camera's target as set up: the normals pass borrows its depth, the final pass draws there.
    const int colorCount = std::max(device.GetActiveRenderTargetCount(), 1);
    RenderTargetSetup target;
    target.colorCount = colorCount;
    for (int i = 0; i < colorCount && i < kMaxSupportedRenderTargets; ++i)
        target.color[i] = device.GetActiveRenderColorSurface(i);
    target.depth = device.GetActiveRenderDepthSurface();
    const RectInt viewport = device.GetViewport();
    const RectInt px = camera.GetPixelRectInt();
    TempBufferPool& pool = GetTempBufferPool();
    CameraEventCommandBuffers& events = camera.GetCommandBuffers();

    // Normals and specular.
    RenderTexture* normals = pool.GetTempBuffer(px.width, px.height, kDepthFormatNone, kRTFormatARGB32, 0, kTempReadWriteLinear, 1);
    if (normals != nullptr && normals->Create())
    {
        normals->SetName("Deferred NormalsSpec");
        normals->SetFilterMode(0);
        RenderTargetSetup setup;
        setup.colorCount = 1;
        setup.color[0] = normals->GetColorSurface();
        setup.depth = target.depth;
        device.SetRenderTargets(setup);
        device.SetViewport(RectInt{0, 0, px.width, px.height});
        const float clearColor[4] = {0, 0, 0, 0};
        device.Clear(camera.GetClearFlags() == kCameraClearNothing ? kGfxClearColor : kGfxClearAll, clearColor, 1.0f, 0);
        SetBuiltinRenderTexture(loop, kBuiltinRTNormalsSpec, normals);
        device.SetViewMatrix(camera.GetWorldToCameraMatrix());
        events.Execute(kCameraEventBeforeGBuffer);
        DrawObjectsWithLightMode(device, objects, kPassPrepassBase, false);
        events.Execute(kCameraEventAfterGBuffer);
        SetGlobalTexture("_CameraNormalsTexture", normals);
        SetGlobalTexture("_LastCameraNormalsTexture", normals);
    }
    else if (normals != nullptr)
    {
        pool.ReleaseTempBuffer(normals);
        normals = nullptr;
    }

    // No light is accumulated: the buffer holds what an unlit pixel reads.
    const bool hdr = camera.GetHDR();
    RenderTexture* lightBuffer = pool.GetTempBuffer(16, 16, kDepthFormatNone, kRTFormatARGB32, 0, kTempReadWriteLinear, 1);
    if (lightBuffer != nullptr)
    {
        lightBuffer->SetName("Fake Light Buffer");
        RenderTexture::SetActive(lightBuffer);
        const float unlit[4] = {hdr ? 0.0f : 1.0f, hdr ? 0.0f : 1.0f, hdr ? 0.0f : 1.0f, hdr ? 0.0f : 1.0f};
        device.Clear(kGfxClearColor, unlit, 1.0f, 0);
        SetBuiltinRenderTexture(loop, kBuiltinRTLightBuffer, lightBuffer);
        SetGlobalTexture("_LightBuffer", lightBuffer);
    }
    events.Execute(kCameraEventAfterLighting);

    // The final pass into the camera's target, over the depth the normals pass wrote.
    if (target.color[0] != nullptr)
        device.SetRenderTargets(target);
    device.SetViewport(viewport);
    device.SetViewMatrix(camera.GetWorldToCameraMatrix());
    camera.Clear(true);
    events.Execute(kCameraEventBeforeFinalPass);
    DrawObjectsWithLightMode(device, objects, kPassPrepassFinal, true);
    events.Execute(kCameraEventAfterFinalPass);
}
