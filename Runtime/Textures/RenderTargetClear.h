// Clearing the current render target and drawing the full-screen quad image blits use. A clear
// of the whole target goes through the device; a clear of a part (the viewport) draws a quad
// with the pass of the engine's clear shader the flags select, which the shader module lends
// through a hook (this module sits below it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

struct GfxShaderSet;
class GfxDevice;
class GfxThreadableDevice;
class GpuProgram;
class GpuProgramParameters;
class ShaderPropertySource;
struct RenderSurfaceBase;

// Applies pass (0..7) of the clear shader on the device; false when there is no clear shader
// with exactly eight passes (nothing is cleared then).
typedef bool (*ClearPassFunction)(int pass, GfxDevice& device);
void SetClearPassHook(ClearPassFunction apply);

// Clears the current target's colour, depth and stencil as the flags say (kGfxClearColor ...).
void ClearRenderTarget(uint32_t clearFlags, const float color[4], float depth, int stencil);
// One immediate quad over the unit square at depth 0.1 in white, texture coordinates up to
// (uMax, vMax), vertically flipped when asked.
void DrawImmediateFullScreenQuad(GfxDevice& device, bool flipped, float uMax, float vMax);
// Binds the surfaces as they are: their pending load and store actions go into the setup and
// are reset on the surfaces; no checks, resolves or viewport changes.
void SetRenderTargetsRaw(int count, RenderSurfaceBase* const* colors, RenderSurfaceBase* depth, int mipLevel, int cubeFace,
                         uint32_t setupFlags);

// The value buffers of a pass's stages laid out one after another in one byte buffer. Stages are
// found by offset, not address: the buffer grows while later stages are appended.
struct StageParameterBuffers
{
    const GpuProgramParameters* parameters[kShaderStageCount] = {};
    GpuProgram* programs[kShaderStageCount] = {};
    size_t offsets[kShaderStageCount] = {};
    size_t sizes[kShaderStageCount] = {};
    // Addresses of each stage's values inside `buffer` (null for a stage without a program);
    // valid until the buffer changes.
    void Resolve(const std::vector<uint8_t>& buffer, const uint8_t* values[kShaderStageCount]) const;
};
// For every stage with a program and parameters: prepares the parameter layout when it is not
// ready and appends the stage's values, taken from `properties` then `builtins` (may be null), to
// `buffer`. Stages without a program get nulls and a zero size.
void CollectStageParameterBuffers(std::vector<uint8_t>& buffer, StageParameterBuffers& out, const GfxShaderSet& stages,
                                  const ShaderPropertySource& properties, const ShaderPropertySource* builtins);
// Binds the pass on a threadable device with the values collected above.
void SetShadersWithProperties(GfxThreadableDevice& device, const GfxShaderSet& stages, const ShaderPropertySource& properties,
                              const ShaderPropertySource* builtins);
