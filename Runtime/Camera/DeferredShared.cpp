/*
 * Supplies the CPU side of deferred rendering: it sorts and splits draw candidates, builds stencil
 * values, plans light passes and starts shadow work. Object references carry a layer bit and
 * lights collect the bits of layers they leave out, so both must be given the same
 * LayerStencilTable. A sort begun here may keep working on the caller's array after the call
 * returns, until its DeferredSortJob has been waited on. Shadow preparation needs receiver bounds
 * that are already complete, and the jobs it starts are handed back through
 * ReleaseLightShadowInfos.
 */
#include "Runtime/Camera/DeferredShared.h"

#include "Runtime/Camera/CullResults.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Shader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

// Slot 0 keeps the mask itself, slots 1 to 32 the stencil bit of layers 0 to 31, and slot 33 the
// number of layers in the mask. A bit of -1 marks a layer that has none.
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
        // Four bits are given out, from bit 3 downwards in layer order. A mask of 0x25 (layers 0,
        // 2 and 5) yields bits 3, 2 and 1. From the fifth layer on, entries stay -1 but are still
        // counted.
        if (count <= 3)
            table.entries[layer + 1] = 3 - count;
        ++count;
    }
    table.entries[33] = count;
}

// A skipped layer contributes only if the table gave it a bit. With a table built from 0x25 and a
// light that skips just layer 2, the result is 1 << 2 = 4.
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
    // A layer without a table bit adds nothing, since shifting by -1 would be undefined.
    if (table.BitOfLayer(layer) >= 0)
        reference |= 1u << table.BitOfLayer(layer);
    return reference;
}

// True only when the whole box lies past the shadow distance, not merely its centre. An object
// that straddles the limit still counts as within it.
bool BeyondShadowDistance(float viewDepth, const Vector3f& extent, const Vector3f& viewAxis, float shadowDistance)
{
    if (viewDepth <= shadowDistance)
        return false;
    // Half the box's length along the view axis; the absolute values pick the corner nearest the
    // viewer whatever the axis signs. With axis (0,0,1), depth 110 and distance 100, an extent of
    // 5 gives 105 and passes, while 12 gives 98 and does not.
    const float reach = std::fabs(viewAxis.x) * extent.x + std::fabs(viewAxis.y) * extent.y + std::fabs(viewAxis.z) * extent.z;
    return viewDepth - reach > shadowDistance;
}

namespace
{
    uint32_t FloatBits(float f)
    {
        // Copying the bytes reads the representation without breaking the aliasing rules that a
        // pointer cast would violate.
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

// Differs from the deferred order in one key only: sortingFudge, which is looked at when
// everything up to distance is equal.
bool CompareLegacyRenderObjects(bool useDistanceBucket, const DrawCandidate& a, const DrawCandidate& b)
{
    return CompareRenderObjects(useDistanceBucket, true, a, b);
}

namespace
{
// Keys are tried from most to least significant, and the first difference decides. The sort built
// on this is not stable, so the closing index comparisons are what give otherwise equal candidates
// a repeatable order.
bool CompareRenderObjects(bool useDistanceBucket, bool legacy, const DrawCandidate& a, const DrawCandidate& b)
{
    if (a.layeringValue != b.layeringValue)
        return a.layeringValue < b.layeringValue;
    if (a.queue != b.queue)
        return a.queue < b.queue;
    if (useDistanceBucket)
    {
        // The top byte holds the sign and seven exponent bits, so one bucket spans a factor of
        // four: 2.0 up to just under 8.0 all give 0x40. Negative values have the sign bit set and
        // land after positive ones; -1.0 gives 0xBF and -2.0 gives 0xC0. Coarse buckets let the
        // lightmap, batch and material keys below group objects at similar distances.
        const uint32_t da = FloatBits(a.distance) >> 24, db = FloatBits(b.distance) >> 24;
        if (da != db)
            return da < db;
    }
    if (a.lightmapIndices != b.lightmapIndices)
        return a.lightmapIndices < b.lightmapIndices;
    // Descending, unlike the keys around it: higher batch indices come first.
    if (a.staticBatchIndex != b.staticBatchIndex)
        return a.staticBatchIndex > b.staticBatchIndex;
    if (a.material != b.material)
    {
        // Instance IDs rather than addresses are compared, so the order does not depend on where
        // materials sit in memory. A missing material counts as ID 0.
        const InstanceID ia = a.material != nullptr ? a.material->GetInstanceID() : 0;
        const InstanceID ib = b.material != nullptr ? b.material->GetInstanceID() : 0;
        return ia < ib;
    }
    // Larger values come first here, whereas the buckets above run upwards.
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
    // An introspective quicksort in place whose smaller parts go to up to four worker jobs.
    struct ParallelSortData
    {
        bool useDistanceBucket = true;
        bool legacy = false;
        int jobBudget = 0;
        // Index of the last slot claimed, hence -1 at the start. Once the budget has run out it
        // holds the budget or more, which no longer names a slot.
        std::atomic<int> jobCounter{-1};
        JobFence fences[kParallelSortJobSlots];
        // A job's arguments. They live inside the shared state because the job receives only a
        // pointer and may run after the scheduling call has returned.
        struct Part
        {
            ParallelSortData* data;
            DrawCandidate* first;
            DrawCandidate* last;
            size_t depthBudget;
        } parts[kParallelSortJobSlots];

        bool Less(const DrawCandidate& a, const DrawCandidate& b) const { return CompareRenderObjects(useDistanceBucket, legacy, a, b); }
    };

    // Returns a pointer to the middle element and moves nothing, so calls can be nested to get a
    // median of medians.
    DrawCandidate* MedianOfThree(const ParallelSortData& d, DrawCandidate* a, DrawCandidate* b, DrawCandidate* c)
    {
        if (d.Less(*a, *b))
            return d.Less(*b, *c) ? b : (d.Less(*a, *c) ? c : a);
        return d.Less(*a, *c) ? a : (d.Less(*b, *c) ? c : b);
    }

    void SortPartJob(void* part);

    // Sorts [first, last). Each round splits the range, passes the smaller side to a job or a
    // recursive call and loops on the larger, which keeps recursion shallow. Ranges in flight
    // never overlap, so the elements need no locking.
    void SortRenderObjectsParallel(ParallelSortData& d, DrawCandidate* first, DrawCandidate* last, size_t depthBudget)
    {
        auto less = [&d](const DrawCandidate& a, const DrawCandidate& b) { return d.Less(a, b); };
        while (last - first > 31)
        {
            // Too many splits have been used, which points to poor pivots; heap sort then caps the
            // worst case at n log n.
            if (depthBudget == 0)
            {
                std::make_heap(first, last, less);
                std::sort_heap(first, last, less);
                return;
            }
            const ptrdiff_t n = last - first;
            DrawCandidate* mid = first + n / 2;
            DrawCandidate* pivot;
            if (n > 65)
            {
                // Larger ranges take nine spread samples and use the median of three medians, so
                // sorted or patterned input rarely gives a lopsided split. For n = 80 the step is
                // 10.
                const ptrdiff_t step = n / 8;
                pivot = MedianOfThree(d, MedianOfThree(d, first, first + step, first + 2 * step), MedianOfThree(d, mid - step, mid, mid + step),
                                      MedianOfThree(d, last - 1 - 2 * step, last - 1 - step, last - 1));
            }
            else
                pivot = MedianOfThree(d, first, mid, last - 1);
            // Hoare-style split around a copy of the pivot: [first, cut) <= pivot <= [cut, last).
            std::iter_swap(first, pivot);
            // The pivot is parked at first, outside the scanned range, and the scans compare
            // against this copy.
            const DrawCandidate key = *first;
            DrawCandidate* lo = first + 1;
            DrawCandidate* hi = last - 1;
            for (;;)
            {
                // Both scans stop on elements equal to the key, and the lo <= hi test keeps them
                // inside the range even when every element falls on one side.
                while (lo <= hi && d.Less(*lo, key))
                    ++lo;
                while (lo <= hi && d.Less(key, *hi))
                    --hi;
                if (lo >= hi)
                    break;
                std::iter_swap(lo++, hi--);
            }
            // Everything up to hi is not greater than the key, so the element swapped to the front
            // belongs on the left. If no element was smaller, hi equals first and the swap changes
            // nothing.
            std::iter_swap(first, hi);
            DrawCandidate* cut = hi;
            // Shrinks the budget to about three quarters per split, rounding down: 100, 75, 55, 40
            // and so on to 0.
            depthBudget = depthBudget / 4 + depthBudget / 2;
            // The pivot sits at its final place; the smaller side is handed on (the right one
            // when both are equal), the larger one sorted on here.
            DrawCandidate* leftFirst = first;
            DrawCandidate* leftLast = cut;
            DrawCandidate* rightFirst = cut + 1;
            DrawCandidate* rightLast = last;
            const bool handRight = (rightLast - rightFirst) <= (leftLast - leftFirst);
            DrawCandidate* partFirst = handRight ? rightFirst : leftFirst;
            DrawCandidate* partLast = handRight ? rightLast : leftLast;
            if (handRight)
                last = leftLast;
            else
                first = rightFirst;
            if (partLast - partFirst >= 32)
            {
                // The atomic increment gives each thread its own slot number, so two jobs can
                // never fill the same part or fence.
                const int slot = d.jobCounter.fetch_add(1, std::memory_order_acq_rel) + 1;
                if (slot < d.jobBudget)
                {
                    // The part must be filled in before scheduling, as the job may start at once.
                    d.parts[slot] = ParallelSortData::Part{&d, partFirst, partLast, depthBudget};
                    ScheduleJob(d.fences[slot], &SortPartJob, &d.parts[slot]);
                    continue;
                }
                // Budget used up: the counter stays at the budget so it cannot wrap.
                d.jobCounter.store(d.jobBudget, std::memory_order_release);
            }
            SortRenderObjectsParallel(d, partFirst, partLast, depthBudget);
        }
        // Short ranges: insertion sort.
        for (DrawCandidate* i = first + 1; i < last; ++i)
        {
            if (!d.Less(*i, *(i - 1)))
                continue;
            // The element is lifted out and larger ones shift right by one until its place is
            // free. The check above guarantees at least one shift, hence the do-while.
            DrawCandidate value = *i;
            DrawCandidate* j = i;
            do
            {
                *j = *(j - 1);
                --j;
            } while (j > first && d.Less(value, *(j - 1)));
            *j = value;
        }
    }

    void SortPartJob(void* p)
    {
        auto& part = *static_cast<ParallelSortData::Part*>(p);
        SortRenderObjectsParallel(*part.data, part.first, part.last, part.depthBudget);
    }

    // A slot is claimed by the starting thread or by the job of a lower slot, which scheduled it
    // before it finished: waiting in slot order sees every claimed slot's fence.
    void CompleteSortSlots(ParallelSortData& d)
    {
        // The counter is read again for each slot, because the job just waited on may have claimed
        // the next one. The loop bound leaves out counter values at or above the budget.
        for (int k = 0; k < d.jobBudget; ++k)
            if (d.jobCounter.load(std::memory_order_acquire) >= k)
                CompleteJobFence(d.fences[k]);
    }

    void FinishSortJob(void* p)
    {
        auto* d = static_cast<ParallelSortData*>(p);
        // The running jobs still use the parts and fences inside this block, so it may be
        // destroyed only after all of them are done.
        CompleteSortSlots(*d);
        d->~ParallelSortData();
        ZAVEL_FREE(kMemTempJobAlloc, d);
    }

    void BeginSortRenderObjects(DeferredSortJob& job, dynamic_array<DrawCandidate>& objects, bool useDistanceBucket, bool legacy)
    {
        // An earlier sort on this job must end first, since its fence is about to be reused.
        job.Wait();
        const size_t n = objects.size();
        if (n < 2)
            return;
        // The state outlives this call: the finishing job frees it.
        void* memory = ZAVEL_MALLOC(kMemTempJobAlloc, sizeof(ParallelSortData));
        auto* data = new (memory) ParallelSortData();
        data->useDistanceBucket = useDistanceBucket;
        data->legacy = legacy;
        data->jobBudget = ParallelSortJobBudget(n);
        // This thread does its own share before returning, while worker jobs may still be sorting
        // theirs through raw pointers into the array. The caller must not read, change or resize
        // it before waiting.
        SortRenderObjectsParallel(*data, objects.begin(), objects.end(), n);
        ScheduleJob(job.fence, &FinishSortJob, data);
    }
}

void DeferredSortJob::Wait()
{
    if (!fence.IsEmpty())
        CompleteJobFence(fence);
}

void BeginSortDeferredRenderObjects(DeferredSortJob& job, dynamic_array<DrawCandidate>& objects, bool useDistanceBucket)
{
    BeginSortRenderObjects(job, objects, useDistanceBucket, false);
}

void BeginSortLegacyRenderObjects(DeferredSortJob& job, dynamic_array<DrawCandidate>& objects, bool useDistanceBucket)
{
    BeginSortRenderObjects(job, objects, useDistanceBucket, true);
}

// Rounds log2 of the count down and subtracts 5. So 63 objects get no job, 64 get one and 200 get
// two, up to the number of slots.
int ParallelSortJobBudget(size_t count)
{
    int log2 = 0;
    while (count > 1)
    {
        count >>= 1;
        ++log2;
    }
    return std::clamp(log2 - 5, 0, int(kParallelSortJobSlots));
}

void SortDeferredRenderObjects(dynamic_array<DrawCandidate>& objects, bool useDistanceBucket)
{
    DeferredSortJob job;
    BeginSortDeferredRenderObjects(job, objects, useDistanceBucket);
}

void SortLegacyRenderObjects(dynamic_array<DrawCandidate>& objects, bool useDistanceBucket)
{
    DeferredSortJob job;
    BeginSortLegacyRenderObjects(job, objects, useDistanceBucket);
}

// Appends to both outputs without clearing them and keeps the input order within each. Objects
// with no shader, runtime shader or subshader go to the leftovers.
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
    // These bits enter the read mask but not the references, so with an equality test a pixel
    // carrying an excluded layer's bit is rejected.
    plan.layerBits = LightExcludedStencilBits(cullingMask, table);
    // Marking is limited to spot and point lights whose volume crosses neither clip plane, so it
    // never combines with a quad or with the cull and depth override below.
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
        // Maps a cookie-sized square around the light to 0..1: with size 10, a local x of 5
        // becomes 5 / 10 + 0.5 = 1. A size of zero avoids the division and sends every point to
        // 0.5.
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
        // Applied right to left. Since w becomes -z, the negative flip restores the sign on
        // division, and the half offset centres the result: with a cotangent of 1, local (2, 0, 4)
        // gives -3 / -4 = 0.75.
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
    // Written as a negated <= so that NaN bounds also count as empty. A box of zero size does not.
    for (int i = 0; i < 3; ++i)
        if (!(min[i] <= max[i]))
            return true;
    return false;
}

void ShadowReceiverBounds::Widen(float by)
{
    // Widening inverted bounds could make them look valid: min 1 and max 0 widened by 1 would turn
    // into 0..1.
    if (IsEmpty())
        return;
    for (int i = 0; i < 3; ++i)
    {
        min[i] -= by;
        max[i] += by;
    }
}

void PrepareLightShadowInfo(LightShadowInfo& info, const DeferredLightSource& source, const ShadowReceiverBounds& receivers, int qualityShadows,
                            Camera* camera, const CullResults* results)
{
    const RenderLoopHooks& hooks = GetRenderLoopHooks();
    // Overwrites any previous job pointer without releasing it, so an info that still holds a job
    // must be released first.
    info = LightShadowInfo();
    // Keeps a pointer into the caller's light array, which therefore has to stay alive and unmoved
    // while the info is in use.
    info.source = &source;
    // No receiver in view: no shadow map would be read.
    info.shadowsPrepared = source.hasShadows && qualityShadows != 0 && !receivers.IsEmpty();
    // A map this camera already has (an earlier pass, the other eye) is used as it is; else the
    // light's job starts now and runs while the loop draws what comes before the lights.
    if (info.shadowsPrepared && camera != nullptr && results != nullptr)
    {
        if (hooks.findCachedShadowMap != nullptr)
            info.cached = hooks.findCachedShadowMap(*camera, *results, source.lightIndex);
        if (info.cached == nullptr && hooks.prepareShadowJob != nullptr)
            info.job = hooks.prepareShadowJob(*camera, *results, source.lightIndex, receivers.min, receivers.max);
    }
}

void PrepareLightShadowInfos(LightShadowInfoList& list, const dynamic_array<DeferredLightSource>& lights, bool hasMainLight,
                             const ShadowReceiverBounds& receivers, int qualityShadows, Camera* camera, const CullResults* results)
{
    list.lights.clear();
    list.mainLight = LightShadowInfo();
    // The main light, if there is one, is the first entry. Testing for an empty array also keeps
    // the subtraction below from wrapping.
    const size_t first = hasMainLight && !lights.empty() ? 1 : 0;
    list.lights.reserve(lights.size() - first);
    for (size_t i = 0; i < lights.size(); ++i)
    {
        const DeferredLightSource& source = lights[i];
        // Skipped lights leave no gap, so positions in the list can differ from those in the
        // input. If the main entry is skipped, mainLight stays at its default and no other light
        // takes its place.
        if (source.light == nullptr)
            continue;
        LightShadowInfo info;
        PrepareLightShadowInfo(info, source, receivers, qualityShadows, camera, results);
        if (i < first)
            list.mainLight = info;
        else
            list.lights.push_back(info);
    }
}

int GetQualityShadowsSetting()
{
    const QualitySettings* quality = GetQualitySettings();
    // Without quality settings the answer is 0, which makes PrepareLightShadowInfo prepare no
    // shadows.
    return quality != nullptr ? quality->GetCurrent().shadows : 0;
}

void ReleaseLightShadowInfos(LightShadowInfoList& list)
{
    const RenderLoopHooks& hooks = GetRenderLoopHooks();
    auto release = [&](LightShadowInfo& info) {
        if (info.job != nullptr && hooks.releaseShadowJob != nullptr)
            hooks.releaseShadowJob(info.job);
        // Clearing the pointer means a second release finds nothing to hand back. Cached maps are
        // not released here, as they were found rather than started by the preparation.
        info.job = nullptr;
    };
    for (LightShadowInfo& info : list.lights)
        release(info);
    release(list.mainLight);
    list.lights.clear_dealloc();
    list.mainLight = LightShadowInfo();
}
