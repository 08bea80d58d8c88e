// A renderer's lightmap keywords and textures from the lighting manager's tables, and the
// decode values of lightmaps every shader reads. Main thread (the render loops).
#pragma once

#include <cstdint>

#include "Runtime/Math/Vector4.h"

class LightmapSettings;
class Shader;
struct BuiltinParamValues;
struct ShaderKeywordSet;
namespace Shaders { class ShaderPropertySheet; }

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
// "zavel_Lightmap_HDR" and "zavel_DynamicLightmap_HDR" on the sheet (once per pass set-up).
void SetLightmapDecodeProperties(const LightmapSettings& settings, int activeColorSpace, Shaders::ShaderPropertySheet& properties);
// The sub-shader a replacement draws an object with: without a replacement the shader's active
// one; a negative tag gives 0; else the first sub-shader of the replacement whose value of the
// tag is `tagValue` (-1: the shader's active sub-shader's value), or -1.
int FindReplacementSubShader(const Shader& shader, const Shader* replacement, int tag, int tagValue);
