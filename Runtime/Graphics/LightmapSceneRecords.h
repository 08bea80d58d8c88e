// The per-scene bookkeeping that lets several loaded scenes share one real-time GI mapping: a
// scene's mapping is appended with its indices shifted, and removed again on unload with every
// later index shifted back.
#pragma once

#include <cstdint>
#include <utility>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/EnlightenSceneMapping.h"

namespace Lightmapping { struct GISettings; }

// The GI switches and scales of the current lightmap settings, which belong to the lighting module
// above this one: it installs the query with its start-up and clears it at its clean-up. Null
// without lightmap settings or without the lighting module.
typedef Lightmapping::GISettings* (*GISettingsQuery)();
void SetGISettingsQuery(GISettingsQuery query);
Lightmapping::GISettings* GetGISettings();

// Whether the real-time GI solver hashes the scene's environment lighting: real-time lightmaps
// on, and the environment lit in real time (mode 0) or baked lightmaps off. The GI switches
// themselves live in the lighting module's lightmap settings.
bool IsEnvironmentLightingRealtime(bool enableRealtimeLightmaps, uint32_t environmentLightingMode, bool enableBakedLightmaps);

// Appends {zero key, scene, first, count}.
void AddSceneRange(dynamic_array<SceneRange>& ranges, int32_t sceneHandle, int32_t firstIndex, int32_t count);

// Appends the source scene's renderers, systems, atlases and terrain chunks (not its probe sets)
// with their indices shifted past what the target holds, and a range over the new systems.
void AppendSceneMapping(EnlightenSceneMapping& target, int32_t sceneHandle, const EnlightenSceneMapping& source);

// Removes the scene of range rangeIndex: its systems, their renderers and atlases, its terrain
// chunks and the range; later indices move down. Returns {first atlas after the removed ones in
// the old numbering, minus the number of removed atlases}, or {-1, 0} when the range was the last
// one. A range index or a range whose systems, renderers or atlases fall outside the mapping (the
// mapping comes from scene files) is reported and leaves the mapping unchanged, returning {-1, 0}.
std::pair<int32_t, int32_t> RemoveSceneMapping(EnlightenSceneMapping& mapping, int rangeIndex);
