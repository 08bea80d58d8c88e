#include "Runtime/Lighting/ReflectionProbes.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Lighting/CullingHelpers.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Cubemap.h"

namespace
{
int32_t GetBlackCubeTextureIDOrZero()
{
    const Cubemap* black = BuiltinTextures::GetBlackCubeTexture();
    return black != nullptr ? black->GetInstanceID() : 0;
}
}

Vector3f ReflectionProbe::GetBoxExtent() const
{
    return Vector3f(std::fabs(boxSize.x * 0.5f), std::fabs(boxSize.y * 0.5f), std::fabs(boxSize.z * 0.5f));
}

int32_t ReflectionProbe::GetTextureID() const
{
    switch (mode)
    {
        case kBaked: return bakedTexture;
        case kRealtime: return realtimeTexture && realtimeTextureValid ? realtimeTexture : 0;
        case kCustom: return customTexture;
        default:
            ErrorStringMsg("Unknown probe mode: %d", mode);
            return 0;
    }
}

Vector4f GetProbeTextureDecodeValues(int32_t textureID, float intensity)
{
    return textureID != 0 ? Vector4f(intensity, 1.0f, 0.0f, 0.0f) : Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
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
    Rebuild();
}

Vector4f ReflectionProbes::GetDefaultDecodeValues() const
{
    return GetProbeTextureDecodeValues(m_DefaultTexture, m_DefaultIntensity);
}

void ReflectionProbes::AddProbe(ReflectionProbe* probe)
{
    if (probe && std::find(m_Probes.begin(), m_Probes.end(), probe) == m_Probes.end())
        m_Probes.push_back(probe);
    Rebuild();
}

void ReflectionProbes::RemoveProbe(ReflectionProbe* probe)
{
    m_Probes.erase(std::remove(m_Probes.begin(), m_Probes.end(), probe), m_Probes.end());
    if (probe)
    {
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
    Rebuild();
}

void ReflectionProbes::Rebuild()
{
    m_CubeBoxes.clear();
    m_CubeProbes.clear();
    ReflectionProbeBlendEntry def;
    def.boxExtent = Vector3f(INFINITY, INFINITY, INFINITY);
    def.textureID = m_DefaultTexture;
    def.decodeValues = GetDefaultDecodeValues();
    m_DefaultBlend.entries[0] = m_DefaultBlend.entries[1] = def;
    m_DefaultBlend.weight = 0.0f;
    size_t planar = 0;
    for (ReflectionProbe* p : m_Probes)
    {
        if (p->type == ReflectionProbe::kCube)
        {
            p->index = intptr_t(m_CubeProbes.size());
            m_CubeProbes.push_back(p);
            m_CubeBoxes.push_back(AABB(p->GetBoxCenter(), p->GetBoxExtent()));
        }
        else if (p->type == ReflectionProbe::kPlanar)
            p->index = intptr_t(planar++);
        else
            p->index = 0;
    }
}

ReflectionProbeBlendEntry ReflectionProbes::MakeEntry(size_t i) const
{
    const ReflectionProbe& p = *m_CubeProbes[i];
    ReflectionProbeBlendEntry e;
    e.boxCenter = m_CubeBoxes[i].m_Center;
    e.boxExtent = m_CubeBoxes[i].m_Extent;
    e.textureID = m_ProbesSeenBlack ? 0 : p.GetTextureID();
    e.decodeValues = GetProbeTextureDecodeValues(e.textureID, p.intensity);
    if (m_ProbesSeenBlack)
        e.textureID = GetBlackCubeTextureIDOrZero();
    e.probePosition = p.position;
    e.boxProjection = p.boxProjection ? 1.0f : 0.0f;
    return e;
}

void ReflectionProbes::BlendForRenderer(const AABB& inBounds, const ReflectionProbe* forced, int usage, ReflectionProbeBlend& out) const
{
    out = m_DefaultBlend;
    if (m_CubeProbes.empty())
        return;
    struct Candidate
    {
        size_t index;
        float weight;
        int importance;
    };
    std::vector<Candidate> candidates;
    AABB bounds = inBounds;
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
            if (!MinMaxAABBIntersection(ToMinMax(m_CubeBoxes[i]), b, overlap))
                continue;
            const Vector3f size = overlap.m_Max - overlap.m_Min;
            candidates.push_back({i, std::max(size.x * size.y * size.z, 1e-5f), m_CubeProbes[i]->importance});
        }
    }
    if (candidates.empty())
        return;
    const Vector3f centre = bounds.m_Center;
    std::sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
        if (a.importance != b.importance)
            return a.importance > b.importance;
        const float d = a.weight - b.weight;
        if (d * d > 1e-5f)
            return a.weight > b.weight;
        return SqrMagnitude(m_CubeBoxes[a.index].m_Center - centre) < SqrMagnitude(m_CubeBoxes[b.index].m_Center - centre);
    });
    out.entries[0] = MakeEntry(candidates[0].index);
    if (candidates.size() > 1)
        out.entries[1] = MakeEntry(candidates[1].index);
    out.weight = 1.0f;
    if (usage != kReflectionProbeUsageSimple)
    {
        const float volume = std::max(8.0f * bounds.m_Extent.x * bounds.m_Extent.y * bounds.m_Extent.z, 1e-5f);
        const float w0 = candidates[0].weight;
        if (candidates.size() > 1)
        {
            const float w1 = candidates[1].weight;
            const AABB& box0 = m_CubeBoxes[candidates[0].index];
            const AABB& box1 = m_CubeBoxes[candidates[1].index];
            if (candidates[0].importance > candidates[1].importance)
                out.weight = w0 / volume;
            else if (AABBIsInside(box0, box1))
                out.weight = w0 / volume;
            else if (AABBIsInside(box1, box0))
                out.weight = 1.0f - w1 / volume;
            else
                out.weight = w0 / (w0 + w1);
        }
        else
            out.weight = usage == kReflectionProbeUsageBlendProbesAndSkybox ? std::clamp(w0 / volume, 0.0f, 1.0f) : 1.0f;
    }
    // Box-projected entries reach over the whole renderer.
    for (ReflectionProbeBlendEntry& e : out.entries)
        if (e.boxProjection > 0.0f && std::isfinite(e.boxExtent.x))
        {
            MinMaxAABB grown = ToMinMax(AABB(e.boxCenter, e.boxExtent));
            const MinMaxAABB b = ToMinMax(bounds);
            grown.Encapsulate(b.m_Min);
            grown.Encapsulate(b.m_Max);
            const AABB g = ToAABB(grown);
            e.boxCenter = g.m_Center;
            e.boxExtent = g.m_Extent;
        }
}

const ReflectionProbe* ReflectionProbes::ResolveAnchor(InstanceID anchor, AABB& bounds) const
{
    const Transform* transform = anchor != 0 ? dynamic_cast<Transform*>(Object::FindLiveObjectLocked(anchor)) : nullptr;
    if (transform == nullptr)
        return nullptr;
    if (const GameObject* go = transform->GetGameObjectPtr())
        for (const ReflectionProbe* p : m_CubeProbes)
            if (p->gameObject == go->GetInstanceID() && p->index >= 0)
                return p;
    // Terrains (which would lend their bounds) have no module here.
    bounds.m_Center = transform->GetPosition();
    return nullptr;
}

void ReflectionProbes::BlendForRenderer(const AABB& inBounds, InstanceID anchor, int usage, ReflectionProbeBlend& out) const
{
    AABB bounds = inBounds;
    const ReflectionProbe* forced = ResolveAnchor(anchor, bounds);
    BlendForRenderer(bounds, forced, usage, out);
}
