/*
 * Turns the registered probes into flat per-type arrays and mixes up to two cube probes into the
 * reflection for a renderer's bounds. Changing the default reflection, adding a probe and removing
 * one all end in Rebuild, which empties the arrays, refreshes the default blend and hands out new
 * indices. Blend queries read what the last Rebuild stored, so a moved probe or a changed texture
 * shows up only after another one. The anchor variant first turns the anchor into a forced probe
 * or altered bounds, then runs the same selection and weighting.
 */
#include "Runtime/Lighting/ReflectionProbes.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Lighting/CullingHelpers.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/EngineServices/Modules/ITerrainManager.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/ImagePixels.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// Device ids: what the render loops bind.
int32_t DeviceTextureID(const Texture* texture) { return texture != nullptr ? texture->GetTextureID() : 0; }
int32_t BlackCubeTextureID() { return DeviceTextureID(BuiltinTextures::GetBlackCubeTexture()); }
int32_t BlackTextureID() { return DeviceTextureID(BuiltinTextures::GetBlackTexture()); }
}

Texture* ResolveProbeTexture(int32_t instanceID) { return instanceID != 0 ? PPtr<Texture>(instanceID).Get() : nullptr; }

Vector3f ReflectionProbe::GetBoxExtent() const
{
    // A negative size still gives a positive half size: -10 becomes 5.
    return Vector3f(std::fabs(boxSize.x * 0.5f), std::fabs(boxSize.y * 0.5f), std::fabs(boxSize.z * 0.5f));
}

int32_t ReflectionProbe::GetTextureID() const
{
    switch (mode)
    {
        case kBaked: return bakedTexture;
        case kRealtime:
            if (realtimeTexture && realtimeTextureValid)
                return realtimeTexture;
            // Not rendered yet: black until the first render finishes.
            if (const Cubemap* black = BuiltinTextures::GetBlackCubeTexture())
                return black->GetInstanceID();
            // Zero is what ResolveProbeTexture maps to null, so callers then take their own black
            // fallback.
            return 0;
        case kCustom: return customTexture;
        default:
            ErrorStringMsg("Unknown probe mode: %d", mode);
            return 0;
    }
}

Vector4f ReflectionProbe::GetDecodeValues() const { return GetProbeTextureDecodeValues(ResolveProbeTexture(GetTextureID()), intensity); }

Vector4f GetProbeTextureDecodeValues(const Texture* texture, float intensity)
{
    // Without a texture the intensity has no effect on the result.
    if (texture == nullptr)
        return Textures::GetTextureHDRDecodeValues(0, false);
    const bool linear = GetActiveColorSpace() == 1 && texture->GetColorSpace() == kTexColorSpaceSRGB;
    return Textures::GetHDRDecodeValuesWithIntensity(texture->GetLightmapFormat(), linear, intensity);
}

ReflectionProbes& GetReflectionProbes()
{
    static ReflectionProbes s_Probes;
    return s_Probes;
}

void ReflectionProbes::SetDefaultReflection(int32_t textureID, float intensity)
{
    m_DefaultTexture = textureID;
    m_DefaultIntensity = intensity;
    // The default blend caches a device id and decode values, so it would keep the old reflection
    // without this.
    Rebuild();
}

Vector4f ReflectionProbes::GetDefaultDecodeValues() const
{
    return GetProbeTextureDecodeValues(ResolveProbeTexture(m_DefaultTexture), m_DefaultIntensity);
}

int32_t ReflectionProbes::GetDefaultTextureID() const
{
    const Texture* texture = ResolveProbeTexture(m_DefaultTexture);
    return texture != nullptr ? DeviceTextureID(texture) : BlackCubeTextureID();
}

void ReflectionProbes::AddProbe(ReflectionProbe* probe)
{
    // Null and repeated probes are not stored; a repeat would fill two slots while its index named
    // only the later one. Only the pointer is kept, so the probe must stay alive until
    // RemoveProbe, since every Rebuild dereferences it.
    if (probe && std::find(m_Probes.begin(), m_Probes.end(), probe) == m_Probes.end())
        m_Probes.push_back(probe);
    Rebuild();
}

void ReflectionProbes::RemoveProbe(ReflectionProbe* probe)
{
    m_Probes.erase(std::remove(m_Probes.begin(), m_Probes.end(), probe), m_Probes.end());
    if (probe)
    {
        // Rebuild visits registered probes only, so the index is reset here; -1 makes
        // BlendForRenderer refuse the probe if it is still passed as forced.
        probe->index = -1;
        // Its queued steps would outlive it, and its context would never return to the pool.
        auto ofProbe = [probe](const ProbeRenderRequest& r) { return r.probe == probe; };
        m_Immediate.erase(std::remove_if(m_Immediate.begin(), m_Immediate.end(), ofProbe), m_Immediate.end());
        m_TimeSliced.erase(std::remove_if(m_TimeSliced.begin(), m_TimeSliced.end(), ofProbe), m_TimeSliced.end());
        // A request of the running update is only emptied: the update is walking that list.
        for (ProbeRenderRequest& r : m_Executing)
            if (r.probe == probe)
                r.probe = nullptr;
        ReleaseContext(*probe);
        probe->renderPending = false;
    }
    // Closes the gap in the arrays; probes of the same type registered after the removed one move
    // down a slot.
    Rebuild();
}

void ReflectionProbes::MakeDefaultBlend()
{
    ReflectionProbeBlendEntry def;
    def.boxExtent = Vector3f(INFINITY, INFINITY, INFINITY);
    def.textureID = GetDefaultTextureID();
    def.decodeValues = GetDefaultDecodeValues();
    // Filling both entries means that when a single probe replaces entry 0, entry 1 still holds
    // the default reflection to blend towards.
    m_DefaultBlend.entries[0] = m_DefaultBlend.entries[1] = def;
    m_DefaultBlend.weight = 0.0f;
}

void ReflectionProbes::StoreProbeData(ReflectionProbe& p)
{
    // While a one-bounce render runs, probes show black (none sees another's reflection). A
    // texture that does not resolve (destroyed, never loaded) shows black too.
    const Texture* texture = m_ProbesSeenBlack ? nullptr : ResolveProbeTexture(p.GetTextureID());
    if (p.type == ReflectionProbe::kCube)
    {
        // Taken before the pushes, so it equals the new slot. The three cube arrays must grow
        // together, because one index addresses them all.
        p.index = intptr_t(m_CubeData.size());
        m_CubeProbes.push_back(&p);
        m_CubeBoxes.push_back(p.GetAABB());
        ReflectionProbeData d;
        d.textureID = texture != nullptr ? DeviceTextureID(texture) : BlackCubeTextureID();
        d.decodeValues = GetProbeTextureDecodeValues(texture, p.intensity);
        d.position = p.position;
        d.boxProjection = p.boxProjection ? 1.0f : 0.0f;
        d.importance = p.importance;
        m_CubeData.push_back(d);
    }
    else if (p.type == ReflectionProbe::kPlanar)
    {
        p.index = intptr_t(m_PlanarData.size());
        const Vector3f forward = Normalize(p.forward), up = Normalize(p.up);
        // With up (0,1,0) and forward (0,0,1) this gives (1,0,0); swapping the operands would
        // mirror the axis.
        const Vector3f right = Cross(up, forward);
        m_PlanarPlanes.push_back(PlanarProbePlane{p.position, forward});
        PlanarProbeData d;
        // A dot product with this axis measures in probe widths: at width 4, an offset of 2 along
        // it gives 0.5. The lower limit prevents division by zero and also replaces negative
        // scales.
        d.rightOverWidth = right / std::max(p.lossyScale.x, 0.01f);
        d.upOverHeight = up / std::max(p.lossyScale.y, 0.01f);
        d.textureID = texture != nullptr ? DeviceTextureID(texture) : BlackTextureID();
        d.decodeValues = GetProbeTextureDecodeValues(texture, p.intensity);
        m_PlanarData.push_back(d);
    }
    else
        p.index = 0;
}

void ReflectionProbes::Rebuild()
{
    m_CubeBoxes.clear();
    m_CubeData.clear();
    m_CubeProbes.clear();
    m_PlanarPlanes.clear();
    m_PlanarData.clear();
    m_CubeBoxes.reserve(m_Probes.size());
    m_CubeData.reserve(m_Probes.size());
    // Resolves the default texture again, so one that has become available since the last call
    // replaces the black cube.
    MakeDefaultBlend();
    for (ReflectionProbe* p : m_Probes)
        StoreProbeData(*p);
}

ReflectionProbeBlendEntry ReflectionProbes::MakeEntry(size_t i) const
{
    // Everything is copied, so the caller may enlarge the entry's box for one renderer without
    // touching the shared arrays.
    const ReflectionProbeData& d = m_CubeData[i];
    ReflectionProbeBlendEntry e;
    e.boxCenter = m_CubeBoxes[i].m_Center;
    e.boxExtent = m_CubeBoxes[i].m_Extent;
    e.textureID = d.textureID;
    e.decodeValues = d.decodeValues;
    e.probePosition = d.position;
    e.boxProjection = d.boxProjection;
    return e;
}

bool ProbeBlendLess(const ProbeBlendCandidate& a, const ProbeBlendCandidate& b, const Vector3f& centerA, const Vector3f& centerB,
                    const Vector3f& rendererCenter)
{
    if (a.importance != b.importance)
        return a.importance > b.importance;
    const float d = a.weight - b.weight;
    if (d * d > 1e-5f)
        return a.weight > b.weight;
    // The strict comparison returns false at equal distances, so the insertion sort leaves full
    // ties in probe index order.
    return SqrMagnitude(centerA - rendererCenter) < SqrMagnitude(centerB - rendererCenter);
}

void SortProbeBlendCandidates(ProbeBlendCandidate* c, size_t count, const AABB* boxes, const Vector3f& rendererCenter)
{
    for (size_t i = 1; i < count; ++i)
    {
        // Copied first, because the shifting below overwrites this slot.
        const ProbeBlendCandidate moving = c[i];
        size_t j = i;
        while (j > 0 && ProbeBlendLess(moving, c[j - 1], boxes[moving.index].m_Center, boxes[c[j - 1].index].m_Center, rendererCenter))
        {
            c[j] = c[j - 1];
            --j;
        }
        c[j] = moving;
    }
}

float ProbeBlendWeight(const ProbeBlendCandidate* c, size_t count, const AABB* boxes, float volume, int usage)
{
    if (usage == kReflectionProbeUsageSimple || count == 0)
        return 1.0f;
    const float w0 = c[0].weight;
    if (count > 1)
    {
        const float w1 = c[1].weight;
        const AABB& box0 = boxes[c[0].index];
        const AABB& box1 = boxes[c[1].index];
        // The more important probe takes its covered share and the other gets the rest: an overlap
        // of 2 in a volume of 8 gives 0.25 and 0.75.
        if (c[0].importance > c[1].importance)
            return w0 / volume;
        if (IsInside(box0, box1))
            return w0 / volume;
        // Here entry 1 gets its covered share and entry 0 the remainder: w1 of 2 in a volume of 8
        // gives 0.75.
        if (IsInside(box1, box0))
            return 1.0f - w1 / volume;
        // Neither box lies within the other, so the overlaps are compared with each other: 6 and 2
        // give 0.75. BlendForRenderer keeps both at 1e-5 or more, so the sum is not zero.
        return w0 / (w0 + w1);
    }
    // A lone probe fades into the default reflection only with the skybox usage; otherwise it
    // counts fully, however small its overlap.
    return usage == kReflectionProbeUsageBlendProbesAndSkybox ? std::clamp(w0 / volume, 0.0f, 1.0f) : 1.0f;
}

void ReflectionProbes::BlendForRenderer(const AABB& inBounds, const ReflectionProbe* forced, int usage, ReflectionProbeBlend& out) const
{
    // Both early returns below leave this default blend as the result.
    out = m_DefaultBlend;
    if (m_CubeProbes.empty())
        return;
    std::vector<ProbeBlendCandidate> candidates;
    AABB bounds = inBounds;
    // The type test matters because planar probes count their indices in separate arrays. A probe
    // that fails these tests is ignored and the overlap search runs instead; one that passes need
    // not touch the bounds.
    if (forced && forced->type == ReflectionProbe::kCube && forced->index >= 0 && size_t(forced->index) < m_CubeProbes.size())
    {
        candidates.push_back({size_t(forced->index), 1.0f, forced->importance});
        usage = kReflectionProbeUsageSimple;
    }
    else
    {
        const MinMaxAABB b = ToMinMax(bounds);
        for (size_t i = 0; i < m_CubeProbes.size(); ++i)
        {
            MinMaxAABB overlap;
            if (!Intersection(ToMinMax(m_CubeBoxes[i]), b, overlap))
                continue;
            const Vector3f size = overlap.m_Max - overlap.m_Min;
            // A flat renderer has zero overlap volume. Its own volume gets the same lower limit
            // further down, so a lone probe still reaches 1e-5 / 1e-5 = 1.
            candidates.push_back({i, std::max(size.x * size.y * size.z, 1e-5f), m_CubeData[i].importance});
        }
    }
    if (candidates.empty())
        return;
    const Vector3f centre = bounds.m_Center;
    SortProbeBlendCandidates(candidates.data(), candidates.size(), m_CubeBoxes.data(), centre);
    out.entries[0] = MakeEntry(candidates[0].index);
    if (candidates.size() > 1)
        out.entries[1] = MakeEntry(candidates[1].index);
    // Extents are half sizes, hence the factor 8: extents of 1, 1, 1 make a volume of 8.
    const float volume = std::max(8.0f * bounds.m_Extent.x * bounds.m_Extent.y * bounds.m_Extent.z, 1e-5f);
    out.weight = ProbeBlendWeight(candidates.data(), std::min<size_t>(candidates.size(), 2), m_CubeBoxes.data(), volume, usage);
    // Box-projected entries reach over the whole renderer.
    for (ReflectionProbeBlendEntry& e : out.entries)
        if (e.boxProjection > 0.0f && std::isfinite(e.boxExtent.x))
        {
            // A box from -5 to 5 with a renderer reaching 7 becomes -5 to 7, centre 1 and extent
            // 6. This comes after the weighting, which uses the probes' own boxes, and the probe
            // position stays as it was.
            MinMaxAABB grown = ToMinMax(AABB(e.boxCenter, e.boxExtent));
            const MinMaxAABB b = ToMinMax(bounds);
            grown.Encapsulate(b.m_Min);
            grown.Encapsulate(b.m_Max);
            const AABB g = ToAABB(grown);
            e.boxCenter = g.m_Center;
            e.boxExtent = g.m_Extent;
        }
}

// The terrain module's component, reached only through ITerrainManager.
constexpr int kTerrainClassID = 218;

const ReflectionProbe* ReflectionProbes::ResolveAnchor(InstanceID anchor, AABB& bounds) const
{
    // An id that names something other than a transform acts like no anchor, and the bounds stay
    // untouched.
    const Transform* transform = anchor != 0 ? dynamic_cast<Transform*>(Object::FindLiveObjectLocked(anchor)) : nullptr;
    if (transform == nullptr)
        return nullptr;
    // Only cube probes are searched, so a planar probe on the anchor is never forced; with several
    // cube probes there, the first registered wins.
    if (const GameObject* go = transform->GetGameObjectPtr())
        for (const ReflectionProbe* p : m_CubeProbes)
            if (p->gameObject == go->GetInstanceID() && p->index >= 0)
                return p;
    // A terrain lends its whole world bounds; anything else only its position.
    GameObject* go = transform->GetGameObjectPtr();
    ITerrainManager* terrains = GetITerrainManager();
    if (go != nullptr && terrains != nullptr)
        if (Component* terrain = go->GetComponentDerivedFrom(kTerrainClassID))
        {
            // Replaces the size as well as the centre, so the overlaps and the volume are then the
            // terrain's.
            bounds = terrains->TerrainProbeAnchorBounds(terrain);
            return nullptr;
        }
    // The extent is kept, so probes are weighed as if the renderer itself stood at the anchor.
    bounds.m_Center = transform->GetPosition();
    return nullptr;
}

void ReflectionProbes::BlendForRenderer(const AABB& inBounds, InstanceID anchor, int usage, ReflectionProbeBlend& out) const
{
    // A copy, since ResolveAnchor may rewrite it; box-projected entries then grow around the moved
    // bounds too, not the renderer's real ones.
    AABB bounds = inBounds;
    const ReflectionProbe* forced = ResolveAnchor(anchor, bounds);
    BlendForRenderer(bounds, forced, usage, out);
}
