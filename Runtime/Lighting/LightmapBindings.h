// A renderer's lightmap keywords and textures from the lighting manager's tables, and the
// decode values of lightmaps every shader reads. Main thread (the render loops).
#pragma once

#include <cstdint>

#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Objects/BaseObject.h"

class LightmapSettings;
class SphericalHarmonicsL2;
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
// A renderer's probe lighting. Usage 1 (interpolated): at its probe anchor's world position when
// the anchor is a live transform, else at `position`, walking from `cellHint` (the renderer's
// last cell, updated). Usage 2 (one probe): `cellHint` holds the probe's index (left as it is).
// Other usages light nothing here and return false.
bool ComputeLightProbe(const LightmapSettings& settings, int probeUsage, InstanceID anchor, const Vector3f& position, int& cellHint,
                       SphericalHarmonicsL2& out);
// The probe lighting when probes are available and ComputeLightProbe gives it, else `ambient`.
void GetLightProbeOrAmbient(const LightmapSettings* settings, bool probesAvailable, int probeUsage, InstanceID anchor,
                            const Vector3f& position, int& cellHint, const SphericalHarmonicsL2& ambient, SphericalHarmonicsL2& out);
// The ids of "zavel_Lightmap_HDR" and "zavel_DynamicLightmap_HDR", taken once at start-up.
void LightmapShaderPropertiesInit();
// "zavel_Lightmap_HDR" and "zavel_DynamicLightmap_HDR" on the sheet (once per pass set-up).
void SetLightmapDecodeProperties(const LightmapSettings& settings, int activeColorSpace, Shaders::ShaderPropertySheet& properties);
// The sub-shader a replacement draws an object with: without a replacement the shader's active
// one; a negative tag gives 0; else the first sub-shader of the replacement whose value of the
// tag is `tagValue` (-1: the shader's active sub-shader's value), or -1.
int FindReplacementSubShader(const Shader& shader, const Shader* replacement, int tag, int tagValue);
