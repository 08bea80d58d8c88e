// The GI debug overlay a camera draws after it has rendered: the target object's box, one debug
// picture of its GI system in a screen panel, and its lightmap UV layout over the panel. The
// state starts without a target and with automatic advance off, and nothing here sets either,
// so the overlay draws nothing unless a tool gives it a target. Main thread only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Runtime/Core/Hash/Hash128.h"

class Camera;
class EnlightenRuntimeManager;
class EnlightenSceneMapping;
class GfxDevice;
struct Rectf;

struct GIDebugOverlayState
{
    int32_t target = 0;           // instance id of a renderer or terrain; 0 = none
    int textureType = 3;          // the manager's debug picture kind
    Hash128 systemHash;           // the target's input system
    Hash128 lastTextureKey;       // what the debug texture shows
    int32_t debugTexture = 0;     // instance id of the texture made for it (ours to destroy)
    int filterMode = 0;
    bool autoAdvance = false;
    bool hold = false;
    int currentIndex = -1;        // into the mapping's targets
    float advanceInterval = 2.0f; // seconds
    double nextAdvanceTime = 0.0;
};

// Made by the start-up initialiser (label GI), gone after the clean-up; null outside.
GIDebugOverlayState* GetGIDebugOverlayState();
void CreateGIDebugOverlayState();
void DestroyGIDebugOverlayState();

// Every (renderer or terrain, input system hash) of the mapping in renderer order; a terrain's
// chunk systems give one entry, its first.
std::vector<std::pair<int32_t, Hash128>> CollectGIDebugTargets(const EnlightenSceneMapping& mapping);

// With auto-advance on and not held, once `now` passes the next advance time: the next one is
// set an interval later and the target moves to the next entry (wrapping). True when it moved.
bool AdvanceGIDebugTarget(GIDebugOverlayState& state, const std::vector<std::pair<int32_t, Hash128>>& targets, double now);

// One camera's overlay over its screen rectangle (pixels): advance, refresh the debug texture
// when its key changed, draw. False when nothing was drawn (no target, it does not resolve, or
// the overlay's shaders are missing).
bool RenderGIDebugOverlay(GIDebugOverlayState& state, EnlightenRuntimeManager& manager, GfxDevice& device,
                          const EnlightenSceneMapping& mapping, const Rectf& screen, double now);

// The camera's after-render call: only in runtime mode with the GI manager and the state present.
void RenderGIDebugOverlayForCamera(Camera& camera);
