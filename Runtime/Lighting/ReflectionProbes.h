// The reflection-probe manager: the default reflection (cube map and intensity from the render
// settings), the registered probes with the per-type arrays render loops read, and the choice
// and weighting of up to two cube probes around a renderer's bounds. No component registers
// probes in this engine, so renderers get the default reflection unless a tool adds probes.
// Main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Meshes/MeshTypes.h"

// A probe as the manager reads it (the component's own storage).
struct ReflectionProbe
{
    enum Type { kCube = 0, kPlanar = 1 };
    enum Mode { kBaked = 0, kRealtime = 1, kCustom = 2 };
    int32_t type = kCube;
    int32_t mode = kBaked;
    int32_t importance = 1;
    Vector3f position;     // world position of its transform
    Vector3f boxSize{10, 10, 10};
    Vector3f boxOffset;    // added to the position, not rotated
    float intensity = 1.0f;
    bool boxProjection = false;
    int32_t bakedTexture = 0, customTexture = 0, realtimeTexture = 0;
    bool realtimeTextureValid = false;
    intptr_t index = -1;   // in its type's arrays while registered

    Vector3f GetBoxCenter() const { return position + boxOffset; }
    Vector3f GetBoxExtent() const;
    // Mode 0 baked, 1 the realtime texture when valid (else none), 2 custom; other modes report.
    int32_t GetTextureID() const;
};

struct ReflectionProbeBlendEntry
{
    Vector3f boxCenter, boxExtent;
    int32_t textureID = 0;
    Vector4f decodeValues;
    Vector3f probePosition;
    float boxProjection = 0.0f;
};

struct ReflectionProbeBlend
{
    ReflectionProbeBlendEntry entries[2];
    float weight = 0.0f; // of entry 0
    void Clear() { *this = ReflectionProbeBlend(); }
};

enum ReflectionProbeUsage
{
    kReflectionProbeUsageOff = 0,
    kReflectionProbeUsageBlendProbes = 1,
    kReflectionProbeUsageBlendProbesAndSkybox = 2,
    kReflectionProbeUsageSimple = 3,
};

class ReflectionProbes
{
public:
    void SetDefaultReflection(int32_t textureID, float intensity);
    const ReflectionProbeBlend& GetDefaultBlend() const { return m_DefaultBlend; }
    int32_t GetDefaultTextureID() const { return m_DefaultTexture; }
    Vector4f GetDefaultDecodeValues() const;

    void AddProbe(ReflectionProbe* probe);
    void RemoveProbe(ReflectionProbe* probe);
    size_t GetProbeCount() const { return m_Probes.size(); }
    // Rebuilds the per-type arrays from the registered probes.
    void Rebuild();
    // A renderer's reflection: `forcedProbe` (the probe of its anchor, or null) alone, else the
    // cube probes whose boxes touch its bounds, weighed by the overlap.
    void BlendForRenderer(const AABB& bounds, const ReflectionProbe* forcedProbe, int usage, ReflectionProbeBlend& out) const;

private:
    ReflectionProbeBlendEntry MakeEntry(size_t cubeIndex) const;
    int32_t m_DefaultTexture = 0;
    float m_DefaultIntensity = 1.0f;
    std::vector<ReflectionProbe*> m_Probes;
    std::vector<AABB> m_CubeBoxes;
    std::vector<ReflectionProbe*> m_CubeProbes;
    ReflectionProbeBlend m_DefaultBlend;
};

ReflectionProbes& GetReflectionProbes();
// HDR decode values of a probe texture: (intensity, 1, 0, 0) for a plain texture; no texture
// gives intensity 1.
Vector4f GetProbeTextureDecodeValues(int32_t textureID, float intensity);
