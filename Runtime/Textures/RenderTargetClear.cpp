/*
 * Clears the bound target, draws the quad for blits, binds surfaces as given and hands shader
 * stages their parameter values. A clear goes straight to the device when the device can do it,
 * and otherwise becomes an immediate-mode quad drawn with a pass that the registered hook applies.
 * Parameter values travel in one byte buffer: collecting appends them and notes offsets, and
 * resolving turns the offsets into addresses once the buffer has stopped growing, just before the
 * shaders are bound.
 */
#include "Runtime/Textures/RenderTargetClear.h"

#include <algorithm>
#include <atomic>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Math/Matrix4x4.h"

namespace
{
// Null until a hook is set. The release store pairs with the acquire load in ClearRenderTarget, so
// what was written before the hook was registered is visible to the thread that calls it.
std::atomic<ClearPassFunction> s_ClearPass{nullptr};
} // namespace

void SetClearPassHook(ClearPassFunction apply) { s_ClearPass.store(apply, std::memory_order_release); }

void ClearRenderTarget(uint32_t clearFlags, const float color[4], float depth, int stencil)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return;
    const RectInt viewport = device->GetViewport();
    const RenderSurfaceBase* target = device->GetActiveRenderColorSurface(0);
    // The back buffer (no surface), a viewport over the whole target and a device whose clear
    // keeps to the viewport clear through the device.
    const bool whole = GetGraphicsCaps().hasPartialClear || target == nullptr ||
                       (viewport.x == 0 && viewport.y == 0 && viewport.width == target->width && viewport.height == target->height);
    if (whole)
    {
        device->Clear(clearFlags, color, depth, stencil);
        return;
    }
    // The three low flag bits are the pass number, so flags of 5 ask for pass 5 and higher bits
    // are masked off. The pass is applied before any matrix is changed here, so returning leaves
    // none to restore.
    const ClearPassFunction apply = s_ClearPass.load(std::memory_order_acquire);
    if (apply == nullptr || !apply(int(clearFlags & 7), *device))
        return;
    // Saved because the quad replaces all three; without the restore after ImmediateEnd, later
    // draws would keep the unit-square projection.
    const Matrix4x4f world = device->GetWorldMatrix(), view = device->GetViewMatrix(), projection = device->GetProjectionMatrix();
    Matrix4x4f ortho;
    ortho.SetOrtho(0, 1, 0, 1, -1, 100);
    device->SetWorldMatrix(Matrix4x4f());
    device->SetViewMatrix(Matrix4x4f());
    device->SetProjectionMatrix(ortho);
    device->ImmediateBegin(kPrimitiveQuads);
    device->ImmediateColor(color[0], color[1], color[2], color[3]);
    device->ImmediateVertex(0, 0, -100);
    device->ImmediateVertex(0, 1, -100);
    device->ImmediateVertex(1, 1, -100);
    device->ImmediateVertex(1, 0, -100);
    device->ImmediateEnd();
    device->SetWorldMatrix(world);
    device->SetViewMatrix(view);
    device->SetProjectionMatrix(projection);
}

// Sets no matrices, so the projection already on the device decides where the unit square lands.
void DrawImmediateFullScreenQuad(GfxDevice& device, bool flipped, float uMax, float vMax)
{
    // Swapping the two v values flips the image while the corners stay put: with vMax 0.5 and
    // flipped set, the bottom edge samples 0.5 and the top edge 0.
    const float vA = flipped ? vMax : 0.0f, vB = flipped ? 0.0f : vMax;
    device.ImmediateBegin(kPrimitiveQuads);
    device.ImmediateColor(1, 1, 1, 1);
    device.ImmediateTexCoordAll(0, vA, 0);
    device.ImmediateVertex(0, 0, 0.1f);
    device.ImmediateTexCoordAll(0, vB, 0);
    device.ImmediateVertex(0, 1, 0.1f);
    device.ImmediateTexCoordAll(uMax, vB, 0);
    device.ImmediateVertex(1, 1, 0.1f);
    device.ImmediateTexCoordAll(uMax, vA, 0);
    device.ImmediateVertex(1, 0, 0.1f);
    device.ImmediateEnd();
}

void SetRenderTargetsRaw(int count, RenderSurfaceBase* const* colors, RenderSurfaceBase* depth, int mipLevel, int cubeFace,
                         uint32_t setupFlags)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return;
    RenderTargetSetup setup;
    // A negative count binds no colours and a large one is cut to the maximum, which keeps the
    // loop within the supported number of targets.
    setup.colorCount = std::clamp(count, 0, int(kMaxSupportedRenderTargets));
    for (int i = 0; i < setup.colorCount; ++i)
    {
        setup.color[i] = colors[i];
        if (colors[i] != nullptr)
        {
            setup.colorLoadAction[i] = colors[i]->loadAction;
            setup.colorStoreAction[i] = colors[i]->storeAction;
            // The actions serve one bind only: a surface listed in two slots gives them to the
            // first slot and 0 to the second.
            colors[i]->loadAction = colors[i]->storeAction = 0;
        }
    }
    setup.depth = depth;
    if (depth != nullptr)
    {
        setup.depthLoadAction = depth->loadAction;
        setup.depthStoreAction = depth->storeAction;
        depth->loadAction = depth->storeAction = 0;
    }
    setup.mipLevel = mipLevel;
    setup.cubemapFace = cubeFace;
    setup.flags = int32_t(setupFlags);
    device->SetRenderTargets(setup);
}

// =====================================================================================
// [SECTION] Stage parameter buffers
// =====================================================================================
void StageParameterBuffers::Resolve(const std::vector<uint8_t>& buffer, const uint8_t* values[kShaderStageCount]) const
{
    // A recorded range that ends beyond the buffer also yields null instead of an address outside
    // it.
    for (int stage = 0; stage < kShaderStageCount; ++stage)
        values[stage] = programs[stage] != nullptr && offsets[stage] + sizes[stage] <= buffer.size() ? buffer.data() + offsets[stage] : nullptr;
}

void CollectStageParameterBuffers(std::vector<uint8_t>& buffer, StageParameterBuffers& out, const GfxShaderSet& stages,
                                  const ShaderPropertySource& properties, const ShaderPropertySource* builtins)
{
    out = StageParameterBuffers();
    std::vector<uint8_t> values;
    for (int stage = 0; stage < kShaderStageCount; ++stage)
    {
        const GpuProgramParameters* params = stages.params[stage];
        if (stages.programs[stage] == nullptr || params == nullptr)
            continue;
        // Prepare changes the parameter object itself, hence the cast; the layout has to be ready
        // before values are written by it.
        if (params->GetStatus() != GpuProgramParameters::kStatusPrepared)
            const_cast<GpuProgramParameters*>(params)->Prepare();
        params->WriteValueBuffer(properties, builtins, values);
        out.parameters[stage] = params;
        out.programs[stage] = stages.programs[stage];
        // Taken before the append, so bytes already in the buffer are kept: with 16 bytes present
        // and 64 bytes of values, this stage gets offset 16 and the next one starts at 80.
        out.offsets[stage] = buffer.size();
        out.sizes[stage] = values.size();
        buffer.insert(buffer.end(), values.begin(), values.end());
    }
}

void SetShadersWithProperties(GfxThreadableDevice& device, const GfxShaderSet& stages, const ShaderPropertySource& properties,
                              const ShaderPropertySource* builtins)
{
    std::vector<uint8_t> buffer;
    StageParameterBuffers collected;
    CollectStageParameterBuffers(buffer, collected, stages, properties, builtins);
    const uint8_t* values[kShaderStageCount];
    // Resolved after the last append, because growing the vector can move its bytes. The addresses
    // end with this function's local buffer.
    collected.Resolve(buffer, values);
    device.SetShadersThreadable(stages, values, collected.sizes);
}
