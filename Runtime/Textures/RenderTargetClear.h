// Clearing the current render target and drawing the full-screen quad image blits use. A clear
// of the whole target goes through the device; a clear of a part (the viewport) draws a quad
// with the pass of the engine's clear shader the flags select, which the shader module lends
// through a hook (this module sits below it).
#pragma once

#include <cstdint>

class GfxDevice;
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
