// A renderer's lightmap keywords and textures from the lighting manager's tables, and the
// decode values of lightmaps every shader reads. Main thread (the render loops).
#pragma once

#include <cstdint>

#include "Runtime/Math/Vector4.h"

class LightmapSettings;
struct BuiltinParamValues;
struct ShaderKeywordSet;

enum LightmapKeyword
{
    kKeywordLightmapOff = 13,
    kKeywordLightmapOn = 14,
    kKeywordDirLightmapOff = 15,
    kKeywordDirLightmapCombined = 16,
    kKeywordDirLightmapSeparate = 17,
    kKeywordDynamicLightmapOff = 18,
    kKeywordDynamicLightmapOn = 19,
};

Vector4f GetLightmapDecodeValues(const LightmapSettings& settings, int activeColorSpace);
Vector4f GetDynamicLightmapDecodeValues(int activeColorSpace);
// Keywords (one per group) and the built-in lightmap textures of a renderer's two indices.
void ApplyRendererLightmaps(const LightmapSettings& settings, uint32_t bakedIndex, uint32_t realtimeIndex, ShaderKeywordSet& keywords,
                            BuiltinParamValues& values);
// Probe usage 1 (interpolated) needs tetrahedra, usage 2 (one probe) positions; lightmapped
// renderers never use probes.
bool UsesLightProbes(int probeUsage, uint32_t bakedIndex, uint32_t realtimeIndex, bool hasTetrahedra, bool hasProbePositions);
