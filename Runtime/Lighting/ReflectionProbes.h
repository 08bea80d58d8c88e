// The reflection-probe manager: the default reflection (cube map and intensity from the render
// settings), the registered probes with the per-type arrays render loops read, and the choice
// and weighting of up to two cube probes around a renderer's bounds. No component registers
// probes in this engine, so renderers get the default reflection unless a tool adds probes.
// Main thread.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Math/Color.h"

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Meshes/MeshTypes.h"
#include "Runtime/Objects/BaseObject.h"

class Camera;
class RenderTexture;
struct ProbeRenderContext;

// A probe as the manager reads it (the component's own storage).
struct ReflectionProbe
{
    enum Type { kCube = 0, kPlanar = 1 };
    enum Mode { kBaked = 0, kRealtime = 1, kCustom = 2 };
    enum TimeSlicing { kAllFacesAtOnce = 0, kIndividualFaces = 1, kNoTimeSlicing = 2 };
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
    InstanceID gameObject = 0; // the game object the probe sits on (anchors find it by this)

    // Realtime rendering.
    int32_t refreshMode = 0;     // 1: render every frame
    int32_t timeSlicingMode = kAllFacesAtOnce;
    int32_t resolution = 128;
    bool hdr = true;
    float nearClip = 0.3f, farClip = 1000.0f;
    float shadowDistance = 100.0f;
    uint32_t cullingMask = 0xFFFFFFFFu;
    int32_t clearFlags = 1;      // the camera's: 1 skybox, 2 solid colour
    ColorRGBAf backgroundColor{0.192157f, 0.301961f, 0.47451f, 0.0f};
    bool occlusionCulling = true;
    // Planar probes: the transform's axes and lossy scale.
    Vector3f forward{0, 0, 1}, up{0, 1, 0};
    Vector3f lossyScale{1, 1, 1};
    bool renderPending = false;  // a time-sliced render is in progress
    bool dirty = false;
    int32_t lastUpdatedFrame = 0;
    int32_t renderStartFrame = 0;
    int32_t targetTexture = 0;   // optional render texture receiving the result
    ProbeRenderContext* renderContext = nullptr;  // held while a render is in progress

    Vector3f GetBoxCenter() const { return position + boxOffset; }
    Vector3f GetBoxExtent() const;
    AABB GetAABB() const { return AABB(GetBoxCenter(), GetBoxExtent()); }
    // The HDR decode values of its texture with its intensity.
    Vector4f GetDecodeValues() const;
    // Mode 0 baked, 1 the realtime texture when valid (else none), 2 custom; other modes report.
    int32_t GetTextureID() const;

    // Queues a realtime render (time-slicing mode as above, optional target texture id); while
    // one is pending and not forced, returns its start frame and queues nothing. Returns the
    // frame the render started.
    int32_t RequestRender(int timeSlicing, int32_t target, bool force);
    // Marks the probe dirty; a realtime probe renders whole in the next update.
    void RequestImmediateRender();
};

// One step of a probe's realtime render.
struct ProbeRenderRequest
{
    enum Kind { kRenderFaces = 0, kConvolveFirst = 1, kConvolveSecondAndFinish = 2, kWholeRender = 3 };
    ReflectionProbe* probe = nullptr;
    int32_t faceMask = 63;  // bit i = cube face i
    int32_t kind = kRenderFaces;
};

// Two render textures of one probe format (type, resolution, HDR, colour space), pooled by key
// and held by one render at a time.
struct ProbeRenderContext
{
    Hash128 key;
    bool free = true;
    InstanceID target = 0;   // what the camera renders into
    InstanceID scratch = 0;  // the convolution's second chain
    RenderTexture* GetTarget() const;
    RenderTexture* GetScratch() const;
    // Blurs the target's mip chain (only when it has mips); lastMip -1 runs to the end.
    void Convolve(int flags, int faceMask, int firstMip, int lastMip, bool finalPass);
};

// What the render loops read of a cube probe (one per cube probe, in the probes' index order).
// Texture ids here and in the blends are the device's ids the loops bind (the built-in black
// cube's, or black 2D texture's, where the probe's texture does not resolve).
struct ReflectionProbeData
{
    int32_t textureID = 0;
    Vector4f decodeValues;
    Vector3f position;
    float boxProjection = 0.0f;
    int32_t importance = 0;
};

// A planar probe's plane (world position and forward axis) and data: the right and up axes
// divided by the probe's width and height (its lossy scale, at least 0.01).
struct PlanarProbePlane
{
    Vector3f position, normal;
};
struct PlanarProbeData
{
    Vector3f rightOverWidth, upOverHeight;
    int32_t textureID = 0;
    Vector4f decodeValues;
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

// A cube probe that may light a renderer: its index, its overlap with the renderer's box (at
// least 1e-5) and its importance.
struct ProbeBlendCandidate
{
    size_t index = 0;
    float weight = 0.0f;
    int32_t importance = 0;
};
// Candidate order: higher importance first; at equal importance the larger overlap when the
// squared difference exceeds 1e-5; else the probe whose box centre is nearer the renderer's.
bool ProbeBlendLess(const ProbeBlendCandidate& a, const ProbeBlendCandidate& b, const Vector3f& centerA, const Vector3f& centerB,
                    const Vector3f& rendererCenter);
// Puts candidates in ProbeBlendLess order (centres from boxes[index]). The threshold makes that
// order intransitive (weights 0.002 apart tie, 0.004 apart do not), and std::sort is undefined
// for such an order; an insertion sort only ever compares neighbours within the range, and
// leaves no candidate behind a neighbour the order puts first.
void SortProbeBlendCandidates(ProbeBlendCandidate* candidates, size_t count, const AABB* boxes, const Vector3f& rendererCenter);
// The weight of the first of the (one or two) best candidates for a renderer of `volume`.
float ProbeBlendWeight(const ProbeBlendCandidate* candidates, size_t count, const AABB* boxes, float volume, int usage);

class ReflectionProbes
{
public:
    // The default cube map by instance id (0: none) and its intensity.
    void SetDefaultReflection(int32_t textureID, float intensity);
    const ReflectionProbeBlend& GetDefaultBlend() const { return m_DefaultBlend; }
    // The default cube map's device texture id, the built-in black cube's when it does not resolve.
    int32_t GetDefaultTextureID() const;
    Vector4f GetDefaultDecodeValues() const;

    void AddProbe(ReflectionProbe* probe);
    void RemoveProbe(ReflectionProbe* probe);
    size_t GetProbeCount() const { return m_Probes.size(); }
    const std::vector<ReflectionProbe*>& GetProbes() const { return m_Probes; }
    // Rebuilds the per-type arrays from the registered probes.
    void Rebuild();
    // The cube probes' boxes and data, and the planar probes' planes and data, by probe index.
    const std::vector<AABB>& GetCubeProbeBoxes() const { return m_CubeBoxes; }
    const std::vector<ReflectionProbeData>& GetCubeProbeData() const { return m_CubeData; }
    const std::vector<PlanarProbePlane>& GetPlanarProbePlanes() const { return m_PlanarPlanes; }
    const std::vector<PlanarProbeData>& GetPlanarProbeData() const { return m_PlanarData; }
    // A renderer's reflection: `forcedProbe` (the probe of its anchor, or null) alone, else the
    // cube probes whose boxes touch its bounds, weighed by the overlap.
    void BlendForRenderer(const AABB& bounds, const ReflectionProbe* forcedProbe, int usage, ReflectionProbeBlend& out) const;
    // The same with a renderer's probe anchor (a transform's instance id, 0 for none): a cube
    // probe on the anchor's game object is forced; otherwise the bounds move to the anchor.
    void BlendForRenderer(const AABB& bounds, InstanceID anchor, int usage, ReflectionProbeBlend& out) const;
    // The probe the anchor forces (null for none); `bounds` centred on the anchor otherwise.
    const ReflectionProbe* ResolveAnchor(InstanceID anchor, AABB& bounds) const;

    // Realtime rendering, once per frame after the off-screen cameras: queues the probes that
    // refresh every frame, rebuilds the arrays, then (when the quality level allows realtime
    // probes) runs every immediate request and the front time-sliced one.
    void Update();
    void Enqueue(int kind, ReflectionProbe* probe, int faceMask);
    void ExecuteRequest(const ProbeRenderRequest& request);
    ProbeRenderContext* AcquireRenderContext(const ReflectionProbe& probe);
    // The hidden "Reflection Probes Camera", made on first use and kept disabled.
    Camera* GetProbeCamera();
    size_t GetImmediateRequestCount() const { return m_Immediate.size(); }
    size_t GetTimeSlicedRequestCount() const { return m_TimeSliced.size(); }
    const std::vector<ProbeRenderContext*>& GetRenderContexts() const { return m_Contexts; }
    // Frees the pooled contexts and their textures, the camera and every queued request.
    void Destroy();

private:
    // Both entries the default reflection at an endless box, weight 0.
    void MakeDefaultBlend();
    // Appends the probe to its type's arrays and sets its index.
    void StoreProbeData(ReflectionProbe& probe);
    ReflectionProbeBlendEntry MakeEntry(size_t cubeIndex) const;
    void RenderFaces(ReflectionProbe& probe, int faceMask);
    void RenderCubeProbe(ReflectionProbe& probe, RenderTexture& target, int faceMask);
    void RenderPlanarProbe(ReflectionProbe& probe, RenderTexture& target);
    void FinishRender(ReflectionProbe& probe);
    void ReleaseContext(ReflectionProbe& probe);
    int32_t m_DefaultTexture = 0;
    float m_DefaultIntensity = 1.0f;
    std::vector<ReflectionProbe*> m_Probes;
    std::vector<AABB> m_CubeBoxes;
    std::vector<ReflectionProbeData> m_CubeData;
    std::vector<ReflectionProbe*> m_CubeProbes; // anchors look their probe up here
    std::vector<PlanarProbePlane> m_PlanarPlanes;
    std::vector<PlanarProbeData> m_PlanarData;
    ReflectionProbeBlend m_DefaultBlend;
    bool m_ProbesSeenBlack = false;  // one-bounce renders see no probe's reflection
    InstanceID m_ProbeCamera = 0;
    int32_t m_RealtimeFlagCache = -1;
    std::vector<ProbeRenderContext*> m_Contexts;
    std::vector<ProbeRenderRequest> m_Immediate;
    std::vector<ProbeRenderRequest> m_Executing; // the immediate requests of the running update
    std::deque<ProbeRenderRequest> m_TimeSliced;
};

ReflectionProbes& GetReflectionProbes();
// Probe renders in progress: the sky setup leaves the sun's values out while it is not 0.
int GetReflectionProbeRendersInProgress();
// A new probe texture of the probe's size and format (cube or 2D), hidden, with or without a
// depth buffer.
RenderTexture* CreateProbeTexture(const ReflectionProbe& probe, const char* name, bool depth);
bool ProbeTexturesUseMipMaps();
// HDR decode values of a probe texture from its encoding and (while rendering is linear) its
// colour space, scaled by the intensity; no texture gives the plain values.
class Texture;
Vector4f GetProbeTextureDecodeValues(const Texture* texture, float intensity);
// The texture an instance id names, or null.
Texture* ResolveProbeTexture(int32_t instanceID);
