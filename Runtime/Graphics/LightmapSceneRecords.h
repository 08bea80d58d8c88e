// The global-illumination switches of the lightmap settings, and the per-scene bookkeeping that
// lets several loaded scenes share one real-time GI mapping: a scene's mapping is appended with
// its indices shifted, and removed again on unload with every later index shifted back.
#pragma once

#include <cstdint>
#include <utility>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/EnlightenSceneMapping.h"

struct GISettings
{
    GISettings() { SetDefaults(); }
    void SetDefaults();
    // Only then does the real-time GI solver hash the scene's environment lighting.
    bool IsEnvironmentLightingRealtime() const;

    static const char* GetTypeString() { return "GISettings"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(m_BounceScale, "m_BounceScale");
        transfer.Transfer(m_IndirectOutputScale, "m_IndirectOutputScale");
        transfer.Transfer(m_AlbedoBoost, "m_AlbedoBoost");
        transfer.Transfer(m_TemporalCoherenceThreshold, "m_TemporalCoherenceThreshold");
        transfer.Transfer(m_EnvironmentLightingMode, "m_EnvironmentLightingMode");
        transfer.Transfer(m_EnableBakedLightmaps, "m_EnableBakedLightmaps");
        transfer.Transfer(m_EnableRealtimeLightmaps, "m_EnableRealtimeLightmaps");
        transfer.Align();
    }

    float m_BounceScale;
    float m_IndirectOutputScale;
    float m_AlbedoBoost;
    float m_TemporalCoherenceThreshold;
    uint32_t m_EnvironmentLightingMode;  // 0 real-time, 1 baked
    bool m_EnableBakedLightmaps;
    bool m_EnableRealtimeLightmaps;
};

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
