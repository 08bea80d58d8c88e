#include "Runtime/Camera/DeferredShared.h"

#include "Runtime/Camera/CullResults.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Player/Quality/QualitySettings.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Shader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void BuildLayerStencilTable(LayerStencilTable& table, uint32_t layerMask)
{
    table.entries[0] = (int32_t)layerMask;
    for (int i = 1; i <= 32; ++i)
        table.entries[i] = -1;
    int count = 0;
    for (int layer = 0; layer < 32; ++layer)
    {
        if ((layerMask & (1u << layer)) == 0)
            continue;
        if (count <= 3)
            table.entries[layer + 1] = 3 - count;
        ++count;
    }
    table.entries[33] = count;
}

uint32_t LightExcludedStencilBits(uint32_t lightCullingMask, const LayerStencilTable& table)
{
    if (lightCullingMask == 0xFFFFFFFFu)
        return 0;
    uint32_t bits = 0;
    for (int layer = 0; layer < 32; ++layer)
        if ((lightCullingMask & (1u << layer)) == 0 && table.BitOfLayer(layer) >= 0)
            bits |= 1u << table.BitOfLayer(layer);
    return bits;
}

uint32_t DeferredStencilReference(bool notBaked, bool beyondShadowDistance, int layer, const LayerStencilTable& table)
{
    uint32_t reference = kStencilDeferredObject | (notBaked ? kStencilNotBaked : 0u);
    if (beyondShadowDistance)
        reference |= kStencilBeyondShadowDistance;
    if (table.BitOfLayer(layer) >= 0)
        reference |= 1u << table.BitOfLayer(layer);
    return reference;
}

bool BeyondShadowDistance(float viewDepth, const Vector3f& extent, const Vector3f& viewAxis, float shadowDistance)
{
    if (viewDepth <= shadowDistance)
        return false;
    const float reach = std::fabs(viewAxis.x) * extent.x + std::fabs(viewAxis.y) * extent.y + std::fabs(viewAxis.z) * extent.z;
    return viewDepth - reach > shadowDistance;
}

namespace
{
    uint32_t FloatBits(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    }
}

namespace
{
    bool CompareRenderObjects(bool useDistanceBucket, bool legacy, const DrawCandidate& a, const DrawCandidate& b);
}

bool CompareDeferredRenderObjects(bool useDistanceBucket, const DrawCandidate& a, const DrawCandidate& b)
{
    return CompareRenderObjects(useDistanceBucket, false, a, b);
}

bool CompareLegacyRenderObjects(bool useDistanceBucket, const DrawCandidate& a, const DrawCandidate& b)
{
    return CompareRenderObjects(useDistanceBucket, true, a, b);
}

namespace
{
bool CompareRenderObjects(bool useDistanceBucket, bool legacy, const DrawCandidate& a, const DrawCandidate& b)
{
    if (a.layeringValue != b.layeringValue)
        return a.layeringValue < b.layeringValue;
    if (a.queue != b.queue)
        return a.queue < b.queue;
    if (useDistanceBucket)
    {
        const uint32_t da = FloatBits(a.distance) >> 24, db = FloatBits(b.distance) >> 24;
        if (da != db)
            return da < db;
    }
    if (a.lightmapIndices != b.lightmapIndices)
        return a.lightmapIndices < b.lightmapIndices;
    if (a.staticBatchIndex != b.staticBatchIndex)
        return a.staticBatchIndex > b.staticBatchIndex;
    if (a.material != b.material)
    {
        const InstanceID ia = a.material != nullptr ? a.material->GetInstanceID() : 0;
        const InstanceID ib = b.material != nullptr ? b.material->GetInstanceID() : 0;
        return ia < ib;
    }
    if (a.distance != b.distance)
        return a.distance > b.distance;
    if (legacy && a.sortingFudge != b.sortingFudge)
        return a.sortingFudge > b.sortingFudge;
    if (a.visibleIndex != b.visibleIndex)
        return a.visibleIndex < b.visibleIndex;
    return a.materialIndex < b.materialIndex;
}
} // namespace

namespace
{
    struct DeferredSortJob
    {
        DrawCandidate* objects = nullptr;
        bool useDistanceBucket = true;
        bool legacy = false;
        JobRange ranges[kMaxJobRanges];
    };

    void SortDeferredRange(void* data, unsigned index)
    {
        DeferredSortJob& job = *static_cast<DeferredSortJob*>(data);
        DrawCandidate* first = job.objects + job.ranges[index].start;
        const bool bucket = job.useDistanceBucket, legacy = job.legacy;
        std::sort(first, first + job.ranges[index].count,
                  [bucket, legacy](const DrawCandidate& a, const DrawCandidate& b) { return CompareRenderObjects(bucket, legacy, a, b); });
    }

    void SortRenderObjects(dynamic_array<DrawCandidate>& objects, bool useDistanceBucket, bool legacy)
    {
        auto less = [useDistanceBucket, legacy](const DrawCandidate& a, const DrawCandidate& b) {
            return CompareRenderObjects(useDistanceBucket, legacy, a, b);
        };
        DeferredSortJob job;
        job.objects = objects.data();
        job.useDistanceBucket = useDistanceBucket;
        job.legacy = legacy;
        // Fewer than 64 objects stay on this thread.
        const int ranges = objects.size() < 64 ? 1 : ConfigureJobRanges(job.ranges, objects.size(), 32);
        if (ranges <= 1)
        {
            std::sort(objects.begin(), objects.end(), less);
            return;
        }
        JobFence fence;
        ScheduleJobForEach(fence, &SortDeferredRange, &job, ranges);
        CompleteJobFence(fence);
        for (int i = 1; i < ranges; ++i)
        {
            DrawCandidate* middle = objects.data() + job.ranges[i].start;
            std::inplace_merge(objects.data(), middle, middle + job.ranges[i].count, less);
        }
    }
}

void SortDeferredRenderObjects(dynamic_array<DrawCandidate>& objects, bool useDistanceBucket)
{
    SortRenderObjects(objects, useDistanceBucket, false);
}

void SortLegacyRenderObjects(dynamic_array<DrawCandidate>& objects, bool useDistanceBucket)
{
    SortRenderObjects(objects, useDistanceBucket, true);
}

void SplitDeferredObjects(const dynamic_array<DrawCandidate>& objects, dynamic_array<DrawCandidate>& deferred,
                          dynamic_array<DrawCandidate>& leftovers, int lightMode)
{
    leftovers.reserve(leftovers.size() + objects.size() / 16);
    for (const DrawCandidate& o : objects)
    {
        Quarnelle::RuntimeShader* runtime = o.shader != nullptr ? o.shader->GetRuntime() : nullptr;
        bool hasDeferredPass = false;
        if (runtime != nullptr && runtime->GetSubShaderCount() > 0)
            for (const auto& pass : runtime->GetActiveSubShader().passes)
                if (Quarnelle::GetPassLightMode(*pass) == lightMode)
                {
                    hasDeferredPass = true;
                    break;
                }
        (hasDeferredPass ? deferred : leftovers).push_back(o);
    }
}

// =====================================================================================
// [SECTION] Light pass
// =====================================================================================
int DeferredLightBakedMode(int type, bool actuallyLightmapped, int lightmapping)
{
    if (type == kDeferredLightArea)
        return 2;
    if (actuallyLightmapped)
        return lightmapping == 1 ? 1 : 2;
    return 0;
}

DeferredLightPlan PlanDeferredLight(int type, int bakedMode, bool intersectsNear, bool intersectsFar, uint32_t cullingMask,
                                    const LayerStencilTable& table)
{
    DeferredLightPlan plan;
    const bool volumeLight = type == kDeferredLightSpot || type == kDeferredLightPoint;
    plan.asQuad = (intersectsNear && intersectsFar) || type == kDeferredLightDirectional;
    plan.layerBits = LightExcludedStencilBits(cullingMask, table);
    plan.markVolume = bakedMode == 0 && !intersectsNear && !intersectsFar && volumeLight;
    plan.passCount = bakedMode == 2 ? 2 : 1;
    const uint32_t offsets[2] = {bakedMode == 0 ? 0u : 0x40u, 0u};
    plan.readMask = (bakedMode == 1 ? 0xC0u : 0x80u) | plan.layerBits;
    for (int i = 0; i < plan.passCount; ++i)
        plan.references[i] = offsets[i] + 0x80u;
    if (plan.markVolume)
    {
        plan.readMask |= kStencilLightVolume;
        for (uint32_t& r : plan.references)
            r |= kStencilLightVolume;
        plan.writeMask = kStencilLightVolume;
        plan.zeroMarkedBit = true;
    }
    if (intersectsNear && !intersectsFar && volumeLight)
    {
        plan.cullMode = 1;
        plan.depthCompare = 5;
    }
    return plan;
}

Matrix4x4f DeferredLightMatrix(int type, const Matrix4x4f& worldToLocal, float cookieSize, float spotCotangent, float range)
{
    Matrix4x4f half;
    half.SetPosition(Vector3f(0.5f, 0.5f, 0.0f));
    switch (type)
    {
    case kDeferredLightPoint: return worldToLocal;
    case kDeferredLightDirectional:
    {
        const float s = cookieSize != 0.0f ? 1.0f / cookieSize : 0.0f;
        Matrix4x4f scale;
        scale.SetScale(Vector3f(s, s, 0.0f));
        return half * scale * worldToLocal;
    }
    case kDeferredLightSpot:
    {
        Matrix4x4f perspective;
        perspective.SetZero();
        const float n = 0.0f, f = range;
        perspective.Get(0, 0) = perspective.Get(1, 1) = spotCotangent;
        perspective.Get(2, 2) = n - f != 0.0f ? (n + f) / (n - f) : 0.0f;
        perspective.Get(2, 3) = n - f != 0.0f ? 2.0f * n * f / (n - f) : 0.0f;
        perspective.Get(3, 2) = -1.0f;
        Matrix4x4f flip;
        flip.SetScale(Vector3f(-0.5f, -0.5f, 1.0f));
        return half * perspective * flip * worldToLocal;
    }
    default: return Matrix4x4f();
    }
}

// =====================================================================================
// [SECTION] Shadow receivers and the lights' shadow preparation
// =====================================================================================
void ShadowReceiverBounds::Grow(const AABB& box)
{
    const Vector3f lo = box.GetMin(), hi = box.GetMax();
    for (int i = 0; i < 3; ++i)
    {
        min[i] = std::min(min[i], lo[i]);
        max[i] = std::max(max[i], hi[i]);
    }
}

bool ShadowReceiverBounds::IsEmpty() const
{
    for (int i = 0; i < 3; ++i)
        if (!(min[i] <= max[i]))
            return true;
    return false;
}

void ShadowReceiverBounds::Widen(float by)
{
    if (IsEmpty())
        return;
    for (int i = 0; i < 3; ++i)
    {
        min[i] -= by;
        max[i] += by;
    }
}

void PrepareLightShadowInfos(LightShadowInfoList& list, const dynamic_array<DeferredLightSource>& lights, bool hasMainLight,
                             const ShadowReceiverBounds& receivers, int qualityShadows, Camera* camera, const CullResults* results)
{
    const RenderLoopHooks& hooks = GetRenderLoopHooks();
    list.lights.clear();
    list.mainLight = LightShadowInfo();
    // No receiver in view: no light's shadow map would be read.
    const bool anyReceiver = qualityShadows != 0 && !receivers.IsEmpty();
    const size_t first = hasMainLight && !lights.empty() ? 1 : 0;
    list.lights.reserve(lights.size() - first);
    for (size_t i = 0; i < lights.size(); ++i)
    {
        const DeferredLightSource& source = lights[i];
        if (source.light == nullptr)
            continue;
        LightShadowInfo info;
        info.source = &source;
        info.shadowsPrepared = source.hasShadows && anyReceiver;
        // A map this camera already has (an earlier pass, the other eye) is used as it is; else
        // the light's job starts now and runs while the loop draws what comes before the lights.
        if (info.shadowsPrepared && camera != nullptr && results != nullptr)
        {
            if (hooks.findCachedShadowMap != nullptr)
                info.cached = hooks.findCachedShadowMap(*camera, *results, source.lightIndex);
            if (info.cached == nullptr && hooks.prepareShadowJob != nullptr)
                info.job = hooks.prepareShadowJob(*camera, *results, source.lightIndex, receivers.min, receivers.max);
        }
        if (i < first)
            list.mainLight = info;
        else
            list.lights.push_back(info);
    }
}

int GetQualityShadowsSetting()
{
    const QualitySettings* quality = GetQualitySettings();
    return quality != nullptr ? quality->GetCurrent().shadows : 0;
}

void ReleaseLightShadowInfos(LightShadowInfoList& list)
{
    const RenderLoopHooks& hooks = GetRenderLoopHooks();
    auto release = [&](LightShadowInfo& info) {
        if (info.job != nullptr && hooks.releaseShadowJob != nullptr)
            hooks.releaseShadowJob(info.job);
        info.job = nullptr;
    };
    for (LightShadowInfo& info : list.lights)
        release(info);
    release(list.mainLight);
    list.lights.clear_dealloc();
    list.mainLight = LightShadowInfo();
}
