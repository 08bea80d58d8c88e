/*
 * Turns engine lights into solver lights and works out which of them changed. A light's state is
 * boiled down to a hash; GILightSet merges the sorted hashes of the current lights against those
 * of the previous call, and EnqueueLightUpdate sends a light under the hash it is given, which
 * becomes its id in the solver. Since the id depends on the state, an edited light shows up as one
 * removal plus one addition. The worker count and worker settings are computed here too,
 * independently of the lights.
 */
#include "Runtime/GI/Realtime/GILightUpdates.h"

#include <algorithm>
#include <cmath>

#include "Runtime/GI/Realtime/GIChangeHashes.h"
#include "Runtime/GI/Realtime/HLRTManager.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Graphics/SharedLightData.h"

int ComputeGIWorkerThreadCount(int processors, float cpuUsagePercent)
{
    // The product below is truncated: 6 processors at 40 percent give int(2.4) = 2 workers, and 4
    // at 25 percent give 1. Zero processors still give 1.
    const float usage = std::clamp(cpuUsagePercent / 100.0f, 0.0f, 1.0f);
    const int n = std::min(int(float(processors) * usage), processors);
    return n < 2 ? 1 : n;
}

Vector4f GetLightGIDirection(int lightType, const Quaternionf& q)
{
    if (lightType == kLightPoint)
        return Vector4f(0, 0, 0, 0);
    // The third column of the rotation matrix, which is the rotated +Z axis; it needs a unit
    // quaternion. The identity gives (0, 0, 1), a half turn about Y gives (0, 0, -1).
    return Vector4f(2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.y * q.z - q.w * q.x), 1.0f - 2.0f * (q.x * q.x + q.y * q.y), 0.0f);
}

namespace
{
float ToLinear(float x)
{
    // The sRGB curve covers values below 1, and a plain 2.2 power takes over above it for bright
    // lights. Negative input ends in this linear branch, so pow never sees a negative base.
    if (x <= 0.04045f)
        return x / 12.92f;
    if (x < 1.0f)
        return std::pow((x + 0.055f) / 1.055f, 2.4f);
    if (x == 1.0f)
        return 1.0f;
    return std::pow(x, 2.2f);
}
}

Vector4f GetLightGIColor(const ColorRGBAf& c, float intensity, float bounce)
{
    // The factors are applied before the curve, so they do not scale the result evenly: white at
    // intensity 2 and bounce 1 becomes 2^2.2, about 4.59, not 2. Alpha is scaled but stays
    // unconverted.
    return Vector4f(ToLinear(intensity * c.r * bounce), ToLinear(intensity * c.g * bounce), ToLinear(intensity * c.b * bounce),
                    intensity * c.a * bounce);
}

void FillLightFalloffTable(float table[16])
{
    static const float kSamples[13] = {0.68138516f, 0.53452247f, 0.44320264f, 0.37796447f, 0.32732683f, 0.2857143f, 0.25f,
                                       0.21821789f, 0.18898223f, 0.1611646f,  0.13363062f, 0.10482848f, 0.071428575f};
    // The ends are fixed and the 13 samples fill entries 2 to 14. Each is squared before the call:
    // entry 8 uses sample 0.25 and passes 0.0625.
    table[0] = table[1] = 0.0f;
    for (int i = 2; i <= 14; ++i)
        table[i] = LightAttenuationFalloff(kSamples[i - 2] * kSamples[i - 2]);
    table[15] = 1.0f;
}

Hash128 ComputeLightHash(const SharedLightData& light, float bounceIntensity)
{
    const int32_t type = light.m_Type, shadows = light.m_Shadows.m_Type;
    // Where a directional light stands does not change what it lights: only its rotation counts.
    Matrix4x4f world = light.m_LightToWorld;
    if (light.m_Type == kLightDirectional)
        world.SetColumn(3, Vector4f(0, 0, 0, 1));
    // Lights that agree in everything appended here share one hash, and GILightSet then keeps a
    // single entry for them. The order of the calls is part of the result.
    Hash128 h;
    h.AppendValue(type);
    h.AppendValue(HashMatrixQuantised(world));
    h.AppendValue(light.m_Range);
    h.AppendValue(light.m_SpotAngle);
    h.AppendValue(light.m_Color);
    h.AppendValue(light.m_Intensity);
    h.AppendValue(bounceIntensity);
    h.AppendValue(shadows);
    // Room kept in the hashed record for settings this platform does not have.
    const int32_t unused[2] = {0, 0};
    const uint8_t padding[8] = {};
    h.Append(unused, sizeof(unused));
    h.Append(padding, sizeof(padding));
    return h;
}

bool MakeGILightRecord(const Hash128& id, const SharedLightData& light, const Quaternionf& rotation, float bounceIntensity,
                       const float* falloffTable, GILightRecord& out)
{
    int kind;
    switch (light.m_Type)
    {
        case kLightSpot: kind = kGILightSpot; break;
        case kLightDirectional: kind = kGILightDirectional; break;
        case kLightPoint: kind = kGILightPoint; break;
        default: kind = -1; break;
    }
    // Refused before the reset below, so the caller's record is untouched when this returns false.
    if (bounceIntensity == 0.0f || kind < 0)
        return false;
    out = GILightRecord();
    out.kind = kind;
    out.id = id;
    out.color = GetLightGIColor(light.m_Color, light.m_Intensity, bounceIntensity);
    if (kind != kGILightPoint)
        out.direction = GetLightGIDirection(light.m_Type, rotation);
    if (kind != kGILightDirectional)
    {
        const Vector3f p = light.m_LightToWorld.GetPosition();
        out.position = Vector4f(p.x, p.y, p.z, 1.0f);
        out.range = light.m_Range;
        // Only the pointer is stored, so the table has to outlive the record.
        out.falloff = falloffTable;
    }
    if (kind == kGILightSpot)
    {
        // Degrees to radians with the float pi; the tangent and arc tangent in double precision.
        const float radians = light.m_SpotAngle / 360.0f * 2.0f * 3.1415927f;
        out.coneAngle = radians;
        const float half = light.m_SpotAngle * 0.5f / 360.0f * 2.0f * 3.1415927f;
        // Narrows the cone through its tangent: a 90 degree spot has a half angle of 45 degrees
        // and tangent 1, so the solver gets 2 x atan(0.71875), about 71.4 degrees.
        out.solverConeAngle = 2.0f * float(std::atan(0.71875 * std::tan(double(half))));
    }
    return true;
}

bool EnqueueLightUpdate(const Hash128& hash, const Light& light, HLRTManager* manager, const float* falloffTable)
{
    if (manager == nullptr)
        return false;
    const Transform* transform = light.GetGameObjectPtr() ? light.GetGameObject().GetTransformPtr() : nullptr;
    // A light without a game object counts as unrotated and shines along +Z.
    const Quaternionf rotation = transform ? transform->GetRotation() : Quaternionf(0, 0, 0, 1);
    GILightRecord r;
    if (!MakeGILightRecord(hash, light.GetLightData(), rotation, light.GetBounceIntensity(), falloffTable, r))
        return false;
    auto copy4 = [](const Vector4f& v, float* out) { out[0] = v.x, out[1] = v.y, out[2] = v.z, out[3] = v.w; };
    switch (r.kind)
    {
        case kGILightSpot:
        {
            GISolver::Spotlight spot;
            copy4(r.position, spot.position);
            copy4(r.direction, spot.direction);
            copy4(r.color, spot.colour);
            spot.range = r.range;
            spot.coneAngle = r.coneAngle;
            spot.solverConeAngle = r.solverConeAngle;
            spot.falloffTable = r.falloff;
            std::copy(hash.u.bytes, hash.u.bytes + 16, spot.id);
            manager->EnqueueLightUpdate(spot);
            break;
        }
        case kGILightPoint:
        {
            GISolver::PointLight point;
            copy4(r.position, point.position);
            copy4(r.color, point.colour);
            point.range = r.range;
            point.falloffTable = r.falloff;
            std::copy(hash.u.bytes, hash.u.bytes + 16, point.id);
            manager->EnqueueLightUpdate(point);
            break;
        }
        // Only directional lights get here, since MakeGILightRecord has already refused unknown
        // types.
        default:
        {
            GISolver::DirectionalLight directional;
            copy4(r.direction, directional.direction);
            copy4(r.color, directional.colour);
            std::copy(hash.u.bytes, hash.u.bytes + 16, directional.id);
            manager->EnqueueLightUpdate(directional);
            break;
        }
    }
    return true;
}

size_t CollectLights(std::vector<Light*>& out, int mask, bool includeAll)
{
    const size_t before = out.size();
    GetLightRegistry().ForEach([&](Light& light) {
        GameObject* go = light.GetGameObjectPtr();
        if (light.IsPersistent() || !light.GetEnabled() || go == nullptr || !go->IsActiveInHierarchy())
            return;
        const SharedLightData& d = light.GetLightData();
        const int v = d.m_Type == kLightArea ? 2 : d.m_Lightmapping;
        // Every bit of v must be in the mask. Mask 4 lets 0 and 4 through and mask 0 only 0, so an
        // area light, counted as 2, fails both unless includeAll is set.
        if (includeAll || (v & mask) == v)
            out.push_back(&light);
    });
    return out.size() - before;
}

size_t CollectBakeLights(std::vector<Light*>& out, int mask) { return CollectLights(out, mask, false); }

std::vector<Light*> CollectGILights(int mask)
{
    std::vector<Light*> lights;
    CollectBakeLights(lights, mask);
    return lights;
}

bool GILightSet::Sync(std::vector<GILightEntry> current, std::vector<GILightEntry>& removed, std::vector<GILightEntry>& added)
{
    removed.clear();
    added.clear();
    std::sort(current.begin(), current.end(), [](const GILightEntry& a, const GILightEntry& b) { return a.hash < b.hash; });
    // The merge below needs strictly rising hashes on both sides. Which instanceID survives among
    // equal hashes is not fixed, because the sort is not stable.
    current.erase(std::unique(current.begin(), current.end(), [](const GILightEntry& a, const GILightEntry& b) { return a.hash == b.hash; }),
                  current.end());
    size_t i = 0, j = 0;
    while (i < m_Entries.size() || j < current.size())
    {
        // The end of either list is tested before its element is read. With A and C stored and B
        // and C current, A is removed, B is added and C is stepped over on both sides.
        if (j == current.size() || (i < m_Entries.size() && m_Entries[i].hash < current[j].hash))
            removed.push_back(m_Entries[i++]);
        else if (i == m_Entries.size() || current[j].hash < m_Entries[i].hash)
            added.push_back(current[j++]);
        else
            ++i, ++j;
    }
    // Stored sorted and free of duplicates, as the next merge requires. After Clear the next call
    // reports every current light as added.
    m_Entries = std::move(current);
    return !removed.empty() || !added.empty();
}

bool SyncGIWorkerProperties(UpdateManagerWorkerProperties& p, float bounceScale, float indirectOutputScale, float temporalCoherence, bool force)
{
    // A default record has updateLimit 1, so the first call returns true even when the three
    // settings already match.
    if (!force && p.bounceScale == bounceScale && p.indirectOutputScale == indirectOutputScale &&
        p.temporalCoherenceThreshold == temporalCoherence && p.finalFlag == 0 && p.updateLimit == 2)
        return false;
    p.fifth = 0.2f;
    p.finalFlag = 0;
    p.bounceScale = bounceScale;
    p.indirectOutputScale = indirectOutputScale;
    p.temporalCoherenceThreshold = temporalCoherence;
    p.updateLimit = 2;
    return true;
}
