#include "Runtime/Lighting/LightCulling.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <smmintrin.h>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/SphericalHarmonicsData.h"

// =====================================================================================
// [SECTION] Visibility and the main light
// =====================================================================================
void ActiveLights::Release()
{
    for (ActiveLight& a : lights)
        if (a.light)
        {
            a.light->Release();
            a.light = nullptr;
        }
    lights.clear();
    directionalCount = onScreenSpotCount = onScreenPointCount = offScreenSpotCount = offScreenPointCount = 0;
    hasMainLight = directionalShadows = false;
}

float LightCullingBoundConstant(int index)
{
    static const float kBounds[4] = {0.0f, 1000.0f, -1000.0f, 0.0f};
    return index >= 0 && index < 4 ? kBounds[index] : 0.0f;
}

bool IsLightVisibleToCamera(const SharedLightData& light, uint32_t cameraCullingMask)
{
    if (light.m_Type == kLightArea)
        return false;
    if (light.m_ActuallyLightmapped && light.m_Lightmapping != kLightmappingRealtimeOnly)
        return false;
    if ((light.m_CullingMask & cameraCullingMask) == 0 || !(light.m_Intensity >= 0.001f))
        return false;
    return IsLightExtentValid(light);
}

float LightLuminance(const SharedLightData& light)
{
    return light.m_Intensity * (0.3f * light.m_Color.r + 0.59f * light.m_Color.g + 0.11f * light.m_Color.b);
}

int ChooseMainLight(const SharedLightData* const* lights, int count)
{
    int best = -1;
    float bestScore = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const SharedLightData& l = *lights[i];
        if (l.m_RenderMode == kLightRenderModeNotImportant)
            continue;
        const float score = LightLuminance(l) * (l.m_Shadows.m_Type != kShadowNone ? 16.0f : 1.0f);
        if (best < 0 || score > bestScore)
        {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

Light* FindBrightestDirectionalLight(bool onlyVisible)
{
    std::vector<Light*> candidates;
    std::vector<const SharedLightData*> blocks;
    GetLightRegistry().ForEach([&](Light& light) {
        const SharedLightData& d = light.GetLightData();
        if (d.m_Type != kLightDirectional || (onlyVisible && !IsLightVisibleToCamera(d, 0xFFFFFFFFu)))
            return;
        candidates.push_back(&light);
        blocks.push_back(&d);
    });
    const int main = ChooseMainLight(blocks.data(), int(blocks.size()));
    return main >= 0 ? candidates[size_t(main)] : nullptr;
}

// =====================================================================================
// [SECTION] Culling jobs
// =====================================================================================
namespace
{
int LightmapClass(const SharedLightData& l)
{
    if (l.m_Type == kLightArea)
        return 2;
    if (l.m_ActuallyLightmapped)
        return l.m_Lightmapping == kLightmappingRealtimeOnly ? 1 : 2;
    return 0;
}

struct CullResult
{
    float rect[4] = {0, 0, 0, 0};
    bool valid = false;
};

struct LightCullJobData
{
    const LightCullingCamera* camera = nullptr;
    const SharedLightData* const* locals = nullptr;
    const CullingSphere* spheres = nullptr;
    CullResult* results = nullptr;
    JobRange ranges[kMaxJobRanges];
    int rangeCount = 0;
    std::atomic<int> nextRange{0}; // ranges are claimed, so a helper that comes late costs nothing
    std::vector<int> visible[kMaxJobRanges];
    std::vector<std::pair<int, float>> nearby[kMaxJobRanges];
};

// The light's screen rect in viewport units; false when nothing of it is in front of the camera.
bool ComputeLightScreenRect(const SharedLightData& light, const LightCullingCamera& camera, float rect[4])
{
    const Vector3f nearPoint = camera.position + camera.forward * camera.nearDistance;
    const float b = Dot(camera.forward, nearPoint);
    const CullingPlane plane(camera.forward, -(b + 1e-4f * (light.m_Range + std::fabs(b))));
    MinMaxAABB bounds;
    if (light.m_Type == kLightPoint)
    {
        const Vector3f c = light.GetPosition();
        const float r = light.m_Range;
        Vector3f corners[8];
        GetAABBVertices(AABB(c, Vector3f(r, r, r)), corners);
        static const int kQuads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        Vector3f points[24];
        int counts[6];
        for (int f = 0; f < 6; ++f)
        {
            counts[f] = 4;
            for (int k = 0; k < 4; ++k)
                points[f * 4 + k] = corners[kQuads[f][k]];
        }
        CalculateClippedPolygonScreenBounds(points, counts, 6, plane, camera.worldToClip, bounds);
    }
    else
    {
        Vector3f p[5];
        GetSpotLightPyramid(light.m_LightToWorld, light.m_Range, light.m_CotanHalfSpotAngle, p);
        const Vector3f points[16] = {p[1], p[2], p[3], p[4], p[0], p[1], p[2], p[0], p[2], p[3],
                                     p[0], p[3], p[4], p[0], p[4], p[1]};
        const int counts[5] = {4, 3, 3, 3, 3};
        CalculateClippedPolygonScreenBounds(points, counts, 5, plane, camera.worldToClip, bounds);
    }
    rect[0] = (bounds.m_Min.x + 1.0f) * 0.5f;
    rect[1] = (bounds.m_Min.y + 1.0f) * 0.5f;
    rect[2] = (bounds.m_Max.x - bounds.m_Min.x) * 0.5f;
    rect[3] = (bounds.m_Max.y - bounds.m_Min.y) * 0.5f;
    return bounds.m_Min.x < bounds.m_Max.x || bounds.m_Min.y < bounds.m_Max.y;
}

void CullLightRange(LightCullJobData& data, int index)
{
    const JobRange& range = data.ranges[index];
    std::vector<int>& visible = data.visible[index];
    visible.reserve(range.count);
    for (size_t i = range.start; i < range.start + range.count; ++i)
    {
        CullResult& result = data.results[i];
        result.valid = false;
        const CullingSphere& s = data.spheres[i];
        const float d = DistanceBehindPlanes(s.center, data.camera->planes, data.camera->planeCount);
        if (s.radius > d)
        {
            visible.push_back(int(i));
            result.valid = ComputeLightScreenRect(*data.locals[i], *data.camera, result.rect);
        }
        else if (d < 2.0f * s.radius)
            data.nearby[index].emplace_back(int(i), 1.0f - (d - s.radius) / s.radius);
    }
}

// Every thread, the calling one too, takes the next unclaimed range until none is left; each
// range's lights go to that range's lists, so the result does not depend on who ran it.
void LightCullJob(void* userData, unsigned)
{
    LightCullJobData& data = *static_cast<LightCullJobData*>(userData);
    for (int r; (r = data.nextRange.fetch_add(1, std::memory_order_relaxed)) < data.rangeCount;)
        CullLightRange(data, r);
}

ActiveLight MakeRecord(const SharedLightData& l)
{
    ActiveLight a;
    const_cast<SharedLightData&>(l).AddRef();
    a.light = const_cast<SharedLightData*>(&l);
    a.lightmapClass = LightmapClass(l);
    a.cullingMask = l.m_CullingMask;
    a.hasCookie = l.m_HasCookie;
    a.renderMode = l.m_RenderMode;
    a.type = l.m_Type;
    a.luminance = LightLuminance(l);
    const Vector3f p = l.GetPosition();
    a.positionAndRange = Vector4f(p.x, p.y, p.z, l.m_Range);
    return a;
}

void AddLocalRecord(const LightCullingCamera& camera, const SharedLightData& l, int visibleIndex, const float* rect,
                    float fade, ActiveLights& out)
{
    ActiveLight a = MakeRecord(l);
    a.visibleIndex = visibleIndex;
    a.fade = fade;
    a.onScreen = rect != nullptr;
    a.offScreen = rect == nullptr;
    if (rect)
        std::copy(rect, rect + 4, a.screenRect);
    const float cameraPlane = Dot(camera.forward, camera.position);
    const Vector3f position = l.GetPosition();
    const float c = Dot(camera.forward, position) - cameraPlane;
    const float range = l.m_Range;
    if (l.m_Type == kLightPoint)
    {
        a.minDepth = c - range;
        a.bounds = AABB(position, Vector3f(range, range, range));
        a.crossesNearPlane = camera.nearDistance * 1.001f >= c - 1.27f * range;
        a.crossesFarPlane = camera.farDistance * 0.999f <= c + 1.27f * range;
    }
    else
    {
        Vector3f p[5];
        GetSpotLightPyramid(l.m_LightToWorld, range, l.m_CotanHalfSpotAngle, p);
        MinMaxAABB box;
        float minDepth = INFINITY, maxDepth = -INFINITY;
        for (const Vector3f& q : p)
        {
            box.Encapsulate(q);
            const float depth = Dot(camera.forward, q) - cameraPlane;
            minDepth = std::min(minDepth, depth);
            maxDepth = std::max(maxDepth, depth);
        }
        a.bounds = ToAABB(box);
        a.minDepth = std::max(c - range, minDepth);
        a.crossesNearPlane = camera.nearDistance * 1.001f >= minDepth;
        a.crossesFarPlane = camera.farDistance * 0.999f <= maxDepth;
        if (a.minDepth > camera.farDistance)
        {
            a.onScreen = false;
            std::fill(a.screenRect, a.screenRect + 4, 0.0f);
        }
    }
    a.shadowsVisible = a.minDepth < camera.shadowDistance && camera.shadowDistance > camera.nearDistance;
    if (a.shadowsVisible && camera.hasShadowCullSphere)
    {
        // The range sphere must reach the view's shadow sphere, and so must the light's bounds: a
        // spot's cone can point away from the sphere its range sphere touches.
        const Vector3f& centre = camera.shadowCullSphere.center;
        const float radius = camera.shadowCullSphere.radius;
        const float reach = range + radius;
        if (SqrMagnitude(position - centre) > reach * reach)
            a.shadowsVisible = false;
        else
        {
            const Vector3f& c = a.bounds.m_Center;
            const Vector3f& e = a.bounds.m_Extent;
            float d2 = 0.0f; // from the sphere's centre to the box's nearest point
            for (int axis = 0; axis < 3; ++axis)
            {
                const float v = std::clamp(centre[axis], c[axis] - e[axis], c[axis] + e[axis]) - centre[axis];
                d2 += v * v;
            }
            if (d2 > radius * radius)
                a.shadowsVisible = false;
        }
    }
    if (a.lightmapClass == 1 && !a.shadowsVisible)
    {
        a.onScreen = false;
        std::fill(a.screenRect, a.screenRect + 4, 0.0f);
    }
    out.lights.push_back(a);
}
}

namespace
{
// The lights the camera can see, split: directional ones, and spot and point ones with their
// bounding spheres (a spot's range times the secant of its half-angle) and shadow flags.
struct CameraLightLists
{
    std::vector<const SharedLightData*> directional, locals;
    std::vector<CullingSphere> spheres;
    std::vector<uint8_t> shadows;
};

void CollectLightsForCamera(const LightCullingCamera& camera, const SharedLightData* const* lights, int count, CameraLightLists& out)
{
    out.directional.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
    {
        const SharedLightData& l = *lights[i];
        if (!IsLightVisibleToCamera(l, camera.cullingMask))
            continue;
        if (l.m_Type == kLightDirectional)
            out.directional.push_back(&l);
        else if (l.m_Type == kLightSpot || l.m_Type == kLightPoint)
        {
            out.locals.push_back(&l);
            const float radius = l.m_Range * (l.m_Type == kLightSpot ? l.m_InvCosHalfSpotAngle : 1.0f);
            out.spheres.push_back(CullingSphere{l.GetPosition(), radius});
            out.shadows.push_back(l.m_Shadows.m_Type != kShadowNone ? 1 : 0);
        }
        else
            ErrorStringObject("Unsupported light type", l.m_OwnerInstanceID);
    }
}

// The main light first, then the other directional lights in order.
void AddDirectionalLights(const SharedLightData* const* directional, int count, ActiveLights& out)
{
    const int main = ChooseMainLight(directional, count);
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < count; ++i)
        {
            if ((pass == 0) != (i == main))
                continue;
            ActiveLight a = MakeRecord(*directional[i]);
            a.shadowsVisible = true;
            a.onScreen = true;
            a.bounds = AABB(Vector3f(0, 0, 0), Vector3f(INFINITY, INFINITY, INFINITY));
            a.screenRect[2] = a.screenRect[3] = 1.0f;
            a.fade = 1.0f;
            out.directionalShadows = out.directionalShadows || directional[i]->m_Shadows.m_Type != kShadowNone;
            out.lights.push_back(a);
        }
    out.directionalCount = count;
    out.hasMainLight = main >= 0;
}

// The local lights' sphere tests in ranges of at least 16 lights, claimed by this thread and
// by helper jobs that `fence` covers: the calling thread does not leave a fixed share to a
// worker that may start late.
int RunLightCullingJobs(const LightCullingCamera& camera, const CameraLightLists& lists, std::vector<CullResult>& results,
                        LightCullJobData& data, JobFence& fence)
{
    data.camera = &camera;
    data.locals = lists.locals.data();
    data.spheres = lists.spheres.data();
    results.assign(lists.locals.size(), CullResult());
    data.results = results.data();
    const int rangeCount = ConfigureJobRanges(data.ranges, lists.locals.size(), 16);
    data.rangeCount = rangeCount;
    const JobScheduler* scheduler = JobScheduler::Get();
    const int helpers = std::min(scheduler ? scheduler->GetWorkerThreadCount() : 0, rangeCount - 1);
    if (helpers > 0)
        ScheduleJobForEach(fence, &LightCullJob, &data, helpers);
    if (rangeCount > 0)
        LightCullJob(&data, 0);
    return rangeCount;
}

// On screen: spot lights, then point lights (a rect that could not be measured goes off
// screen); then the off-screen ones near enough to matter, spot lights first.
void AddLocalLights(const LightCullingCamera& camera, const CameraLightLists& lists, const LightCullJobData& data, int rangeCount,
                    const std::vector<CullResult>& results, ActiveLights& out)
{
    std::vector<int> visible;
    std::vector<std::pair<int, float>> nearby;
    for (int r = 0; r < rangeCount; ++r)
    {
        visible.insert(visible.end(), data.visible[r].begin(), data.visible[r].end());
        nearby.insert(nearby.end(), data.nearby[r].begin(), data.nearby[r].end());
    }
    const std::vector<const SharedLightData*>& locals = lists.locals;
    for (int type : {kLightSpot, kLightPoint})
        for (int i : visible)
        {
            if (locals[size_t(i)]->m_Type != type)
                continue;
            const CullResult& r = results[size_t(i)];
            if (!r.valid)
            {
                nearby.emplace_back(i, 1.0f);
                continue;
            }
            if (!(r.rect[2] > 1e-5f && r.rect[3] > 1e-5f))
                continue;
            AddLocalRecord(camera, *locals[size_t(i)], i, r.rect, 1.0f, out);
            (type == kLightSpot ? out.onScreenSpotCount : out.onScreenPointCount)++;
        }
    for (int type : {kLightSpot, kLightPoint})
        for (const auto& n : nearby)
        {
            if (locals[size_t(n.first)]->m_Type != type)
                continue;
            AddLocalRecord(camera, *locals[size_t(n.first)], n.first, nullptr, n.second, out);
            (type == kLightSpot ? out.offScreenSpotCount : out.offScreenPointCount)++;
        }
}
} // namespace

void CullLights(const LightCullingCamera& camera, const SharedLightData* const* lights, int count, ActiveLights& out)
{
    out.Release();
    if (count <= 0)
        return;
    CameraLightLists lists;
    CollectLightsForCamera(camera, lights, count, lists);
    out.lights.reserve(lists.directional.size() + lists.locals.size());
    AddDirectionalLights(lists.directional.data(), int(lists.directional.size()), out);
    if (lists.locals.empty())
        return;
    LightCullJobData data;
    std::vector<CullResult> results;
    JobFence fence;
    const int rangeCount = RunLightCullingJobs(camera, lists, results, data, fence);
    CompleteJobFence(fence);
    AddLocalLights(camera, lists, data, rangeCount, results, out);
}

void CullLightsForCamera(const LightCullingCamera& camera, ActiveLights& out)
{
    std::vector<const SharedLightData*> blocks;
    GetLightRegistry().ForEach([&](Light& light) { blocks.push_back(&light.GetLightData()); });
    CullLights(camera, blocks.data(), int(blocks.size()), out);
}

// =====================================================================================
// [SECTION] Per-renderer light lists
// =====================================================================================
bool LightTouchesRenderer(const ActiveLight& a, int run, const LightListRenderer& r, float& importance)
{
    if ((a.cullingMask & (1u << (uint32_t(r.layer) & 31))) == 0)
        return false;
    if (r.bakedLit && a.lightmapClass == 1)
        return false;
    const SharedLightData& l = *a.light;
    if (run == 1 || run == 3)
    {
        if (!Intersects(a.bounds, r.worldAABB))
            return false;
        // The light's pyramid in the renderer's local space.
        CullingPlane planes[6];
        GetSpotLightPlanes(l.m_WorldToLight * r.worldMatrix, l.m_CotanHalfSpotAngle, std::max(l.m_Range * 0.00001f, 0.0001f),
                           l.m_Range, planes);
        if (!IntersectAABBFrustum(r.localAABB, planes))
            return false;
    }
    else if (run == 2 || run == 4)
    {
        const CullingSphere sphere{l.GetPosition(), l.m_Range};
        if (!IntersectAABBSphere(r.worldAABB, sphere))
            return false;
        const Vector3f axes[3] = {r.worldMatrix.GetAxisX(), r.worldMatrix.GetAxisY(), r.worldMatrix.GetAxisZ()};
        if (!IntersectTransformedAABBSphere(r.localAABB, axes, r.worldMatrix.GetPosition(), 2, sphere))
            return false;
    }
    if (run == 0)
        importance = a.luminance * (a.shadowsVisible && l.m_Shadows.m_Type != kShadowNone ? 16.0f : 1.0f);
    else
    {
        const float d2 = SqrMagnitude(r.worldAABB.m_Center - l.GetPosition());
        const float range2 = l.m_Range * l.m_Range;
        importance = a.luminance / (1.0f + 25.0f * d2 / (range2 > 0.0f ? range2 : 1e-12f));
    }
    importance += LightCullingBoundConstant(a.renderMode);
    return true;
}

namespace
{
// Renderers go out in chunks claimed from one counter, so a worker the machine holds back
// costs the others a chunk, not a fixed share of the list. Each job appends its chunks' pairs
// to a buffer of its own; the merge walks the chunks in renderer order, so the lists do not
// depend on which job took which chunk.
struct LightListChunk
{
    int job;
    size_t first; // in the job's buffer
};

// The local lights' first spatial test, four records at once: a record whose lane fails cannot
// touch the renderer, so only the rest go through the full test. Spot runs test the record's
// bounds exactly as the full test does (the same float operations); point runs test the box
// around the sphere, which keeps every renderer the sphere test keeps (an axis whose excess
// reaches the range makes the squared distance reach it too) and lets a NaN through to the
// full test. Lanes are in record order, padded with lanes that never pass.
struct LightLane
{
    Vector3f centre, reach;
    bool spot;
};

struct LightLaneList
{
    std::vector<float> lanes;   // per block of four: centres x, y, z, then reaches x, y, z
    std::vector<uint8_t> spot;  // per block: the lanes of the bounds test
    std::vector<int32_t> index; // per lane: the record, -1 for padding

    // Padding everywhere: spot lanes with a negative reach, never closer than it.
    void Reset(size_t blocks)
    {
        lanes.assign(blocks * 24, 0.0f);
        for (size_t b = 0; b < blocks; ++b)
            std::fill(&lanes[b * 24 + 12], &lanes[b * 24 + 24], -INFINITY);
        spot.assign(blocks, 0xF);
        index.assign(blocks * 4, -1);
    }
    void Set(size_t slot, const LightLane& lane, int32_t record)
    {
        float* block = &lanes[(slot / 4) * 24];
        const size_t k = slot % 4;
        for (int axis = 0; axis < 3; ++axis)
        {
            block[axis * 4 + k] = (&lane.centre.x)[axis];
            block[12 + axis * 4 + k] = (&lane.reach.x)[axis];
        }
        spot[slot / 4] = uint8_t(lane.spot ? spot[slot / 4] | (1u << k) : spot[slot / 4] & ~(1u << k));
        index[slot] = record;
    }
};

// Renderers spread over a plane far wider than the lights reach: cells over the renderers' x and
// z, each listing the lights that reach into it or within a margin of it. A renderer whose box
// lies within its cell and the margin tests only that cell's lights; any other renderer (larger,
// or of undefined extent) tests every light. A light goes into a cell when its box, widened by
// a ten-thousandth of the magnitudes in play (far beyond the rounding of the float tests), meets
// the widened cell, so no light that passes the lanes' test is left out of it.
struct LightListGrid
{
    bool active = false;
    double x0 = 0, z0 = 0, cellX = 1, cellZ = 1, margin = 0;
    int nx = 1, nz = 1;
    std::vector<int32_t> firstBlock; // per cell, and the end
    LightLaneList list;

    int Cell(const AABB& box) const
    {
        const double cx = box.m_Center.x, cz = box.m_Center.z, ex = std::fabs(double(box.m_Extent.x)),
                     ez = std::fabs(double(box.m_Extent.z));
        if (!active || !std::isfinite(cx + cz + ex + ez))
            return -1;
        const int ix = std::clamp(int(std::floor(std::clamp((cx - x0) / cellX, -1.0, double(nx)))), 0, nx - 1);
        const int iz = std::clamp(int(std::floor(std::clamp((cz - z0) / cellZ, -1.0, double(nz)))), 0, nz - 1);
        const double lx = x0 + ix * cellX, lz = z0 + iz * cellZ;
        if (cx - ex < lx - margin || cx + ex > lx + cellX + margin || cz - ez < lz - margin || cz + ez > lz + cellZ + margin)
            return -1;
        return iz * nx + ix;
    }
};

void BuildLightListGrid(const std::vector<LightLane>& lanes, int firstRecord, const LightListRenderer* renderers, size_t rendererCount,
                        LightListGrid& grid)
{
    grid.active = false;
    if (lanes.size() < 32 || rendererCount < 256)
        return;
    double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    for (size_t r = 0; r < rendererCount; ++r)
    {
        const Vector3f& c = renderers[r].worldAABB.m_Center;
        if (!renderers[r].needsLights || !std::isfinite(c.x) || !std::isfinite(c.z))
            continue;
        lo[0] = std::min(lo[0], double(c.x));
        hi[0] = std::max(hi[0], double(c.x));
        lo[1] = std::min(lo[1], double(c.z));
        hi[1] = std::max(hi[1], double(c.z));
    }
    if (!(lo[0] <= hi[0]) || !(lo[1] <= hi[1]))
        return;
    const int side = std::clamp(int(std::sqrt(double(lanes.size()) / 3.0)), 1, 32);
    grid.nx = grid.nz = side;
    grid.x0 = lo[0];
    grid.z0 = lo[1];
    grid.cellX = hi[0] > lo[0] ? (hi[0] - lo[0]) / side : 1.0;
    grid.cellZ = hi[1] > lo[1] ? (hi[1] - lo[1]) / side : 1.0;
    grid.margin = 0.25 * std::min(grid.cellX, grid.cellZ);
    const double extent = std::max({std::fabs(lo[0]), std::fabs(lo[1]), std::fabs(grid.x0 + side * grid.cellX),
                                    std::fabs(grid.z0 + side * grid.cellZ)}) +
                          grid.margin;
    // Each lane's cell range, then the cells' lists in record order.
    struct Range
    {
        int x0, x1, z0, z1;
    };
    std::vector<Range> ranges(lanes.size());
    auto cells = [&](double c, double e, double origin, double cell, int n, int& first, int& last) {
        const double slack = 1e-4 * (std::fabs(c) + std::fabs(e) + extent);
        const double a = (c - std::fabs(e) - grid.margin - slack - origin) / cell, b = (c + std::fabs(e) + grid.margin + slack - origin) / cell;
        if (!(a <= b)) // undefined: every cell
        {
            first = 0;
            last = n - 1;
            return;
        }
        first = std::clamp(int(std::floor(std::clamp(a, -1.0, double(n)))), 0, n - 1);
        last = std::clamp(int(std::floor(std::clamp(b, -1.0, double(n)))), 0, n - 1);
    };
    std::vector<int32_t> counts(size_t(side * side), 0);
    for (size_t k = 0; k < lanes.size(); ++k)
    {
        Range& g = ranges[k];
        cells(lanes[k].centre.x, lanes[k].reach.x, grid.x0, grid.cellX, side, g.x0, g.x1);
        cells(lanes[k].centre.z, lanes[k].reach.z, grid.z0, grid.cellZ, side, g.z0, g.z1);
        for (int z = g.z0; z <= g.z1; ++z)
            for (int x = g.x0; x <= g.x1; ++x)
                ++counts[size_t(z * side + x)];
    }
    grid.firstBlock.assign(counts.size() + 1, 0);
    for (size_t c = 0; c < counts.size(); ++c)
        grid.firstBlock[c + 1] = grid.firstBlock[c] + (counts[c] + 3) / 4;
    // Lights that each reach over much of the grid: the cells would copy them many times over
    // and skip little.
    if (size_t(grid.firstBlock.back()) > 2 * lanes.size() + counts.size())
        return;
    grid.list.Reset(size_t(grid.firstBlock.back()));
    std::vector<int32_t> cursor(counts.size());
    for (size_t c = 0; c < counts.size(); ++c)
        cursor[c] = grid.firstBlock[c] * 4;
    for (size_t k = 0; k < lanes.size(); ++k)
        for (int z = ranges[k].z0; z <= ranges[k].z1; ++z)
            for (int x = ranges[k].x0; x <= ranges[k].x1; ++x)
                grid.list.Set(size_t(cursor[size_t(z * side + x)]++), lanes[k], firstRecord + int32_t(k));
    grid.active = true;
}

void BuildLightLanes(const ActiveLights& lights, const uint8_t* runs, int first, std::vector<LightLane>& out)
{
    const int total = int(lights.lights.size());
    out.resize(size_t(total - first));
    for (int i = first; i < total; ++i)
    {
        const ActiveLight& a = lights.lights[size_t(i)];
        LightLane& lane = out[size_t(i - first)];
        lane.spot = runs[i] == 1 || runs[i] == 3;
        if (lane.spot)
        {
            lane.centre = a.bounds.m_Center;
            lane.reach = a.bounds.m_Extent;
        }
        else
        {
            const float r = std::fabs(a.light->m_Range);
            lane.centre = a.light->GetPosition();
            lane.reach = Vector3f(r, r, r);
        }
    }
}

// The renderer's box, each value in every lane.
struct LaneBox
{
    __m128 cx, cy, cz, ex, ey, ez;
};

// Bit k set: lane k of the block may touch the box. Runs are contiguous, so nearly every block
// is all spot or all point lanes and takes one of the two tests.
inline int LocalLaneMask(const float* block, int spotMask, const LaneBox& r)
{
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 dx = _mm_andnot_ps(sign, _mm_sub_ps(_mm_loadu_ps(block), r.cx));
    const __m128 dy = _mm_andnot_ps(sign, _mm_sub_ps(_mm_loadu_ps(block + 4), r.cy));
    const __m128 dz = _mm_andnot_ps(sign, _mm_sub_ps(_mm_loadu_ps(block + 8), r.cz));
    const __m128 lx = _mm_loadu_ps(block + 12), ly = _mm_loadu_ps(block + 16), lz = _mm_loadu_ps(block + 20);
    int mask = 0;
    if (spotMask != 0)
    {
        const __m128 pass = _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(dx, _mm_add_ps(lx, r.ex)), _mm_cmplt_ps(dy, _mm_add_ps(ly, r.ey))),
                                       _mm_cmplt_ps(dz, _mm_add_ps(lz, r.ez)));
        mask = _mm_movemask_ps(pass) & spotMask;
    }
    if (spotMask != 0xF)
    {
        const __m128 pass = _mm_and_ps(_mm_and_ps(_mm_cmpnge_ps(_mm_sub_ps(dx, r.ex), lx), _mm_cmpnge_ps(_mm_sub_ps(dy, r.ey), ly)),
                                       _mm_cmpnge_ps(_mm_sub_ps(dz, r.ez), lz));
        mask |= _mm_movemask_ps(pass) & ~spotMask;
    }
    return mask;
}

struct LightListJobData
{
    const ActiveLights* lights = nullptr;
    const uint8_t* runs = nullptr;
    int firstLocal = 0;
    const LightLaneList* everyLight = nullptr;
    const LightListGrid* grid = nullptr;
    LightListRenderer* renderers = nullptr;
    size_t rendererCount = 0;
    size_t chunkSize = 1;
    size_t chunkCount = 0;
    LightListChunk* chunks = nullptr;
    int32_t* counts = nullptr; // per renderer
    std::atomic<size_t> nextChunk{0};
    std::vector<ObjectLightEntry>* pairs[kMaxJobRanges] = {};
};

// The jobs' pair buffers outlive the call: a frame's lists take megabytes, and buffers grown
// afresh on every call spent a tenth of the time in page faults, which also queue the workers
// on the process's address-space lock. Each call takes its own, so calls may overlap.
class PairBufferPool
{
public:
    std::unique_ptr<std::vector<ObjectLightEntry>> Take()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Free.empty())
            return std::make_unique<std::vector<ObjectLightEntry>>();
        std::unique_ptr<std::vector<ObjectLightEntry>> b = std::move(m_Free.back());
        m_Free.pop_back();
        return b;
    }
    void Give(std::unique_ptr<std::vector<ObjectLightEntry>> b)
    {
        b->clear();
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Free.size() < 2 * kMaxJobRanges)
            m_Free.push_back(std::move(b));
    }

private:
    std::mutex m_Lock;
    std::vector<std::unique_ptr<std::vector<ObjectLightEntry>>> m_Free;
};

PairBufferPool& GetPairBufferPool()
{
    static PairBufferPool s_Pool;
    return s_Pool;
}

// Run of each record: 0 directional, 1 spot, 2 point, 3 off-screen spot, 4 off-screen point.
int RunOf(const ActiveLights& l, int index)
{
    int end = l.directionalCount;
    if (index < end)
        return 0;
    const int counts[4] = {l.onScreenSpotCount, l.onScreenPointCount, l.offScreenSpotCount, l.offScreenPointCount};
    for (int run = 0; run < 4; ++run)
    {
        end += counts[run];
        if (index < end)
            return run + 1;
    }
    return 4;
}

bool MoreImportant(const ObjectLightEntry& a, const ObjectLightEntry& b)
{
    return a.importance > b.importance;
}

void InsertionSortByImportance(ObjectLightEntry* e, size_t n)
{
    for (size_t i = 1; i < n; ++i)
    {
        const ObjectLightEntry x = e[i];
        size_t j = i;
        for (; j > 0 && MoreImportant(x, e[j - 1]); --j)
            e[j] = e[j - 1];
        e[j] = x;
    }
}

// Highest first; equal importances stay in record order, so every worker count agrees. A
// stable sort of its own because std::stable_sort takes a buffer from the heap on every call:
// once per renderer, from the locked heap, on every worker at once. Short runs sort in place,
// longer lists merge through the job's scratch.
void SortByImportance(ObjectLightEntry* e, size_t n, std::vector<ObjectLightEntry>& scratch)
{
    constexpr size_t kRun = 16;
    for (size_t i = 0; i < n; i += kRun)
        InsertionSortByImportance(e + i, std::min(kRun, n - i));
    if (n <= kRun)
        return;
    if (scratch.size() < n)
        scratch.resize(n);
    ObjectLightEntry* from = e;
    ObjectLightEntry* to = scratch.data();
    for (size_t width = kRun; width < n; width *= 2)
    {
        for (size_t lo = 0; lo < n; lo += 2 * width)
        {
            const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            std::merge(from + lo, from + mid, from + mid, from + hi, to + lo, &MoreImportant);
        }
        std::swap(from, to);
    }
    if (from != e)
        std::copy(from, from + n, e);
}

void LightListJob(void* userData, unsigned index)
{
    LightListJobData& data = *static_cast<LightListJobData*>(userData);
    std::vector<ObjectLightEntry>& pairs = *data.pairs[index];
    std::vector<ObjectLightEntry> scratch;
    const ActiveLights& lights = *data.lights;
    const LightListGrid& grid = *data.grid;
    const int firstLocal = data.firstLocal;
    for (;;)
    {
        const size_t chunk = data.nextChunk.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= data.chunkCount)
            return;
        data.chunks[chunk] = LightListChunk{int(index), pairs.size()};
        const size_t end = std::min(data.rendererCount, (chunk + 1) * data.chunkSize);
        for (size_t r = chunk * data.chunkSize; r < end; ++r)
        {
            LightListRenderer& renderer = data.renderers[r];
            const size_t first = pairs.size();
            bool late = false;
            if (renderer.needsLights)
            {
                auto test = [&](int i) {
                    const int run = data.runs[i];
                    float importance = 0.0f;
                    if (!LightTouchesRenderer(lights.lights[size_t(i)], run, renderer, importance))
                        return;
                    pairs.push_back(ObjectLightEntry{i, importance});
                    late = late || run >= 3;
                };
                for (int i = 0; i < firstLocal; ++i)
                    test(i);
                const Vector3f& c = renderer.worldAABB.m_Center;
                const Vector3f& e = renderer.worldAABB.m_Extent;
                const LaneBox box{_mm_set1_ps(c.x), _mm_set1_ps(c.y), _mm_set1_ps(c.z),
                                  _mm_set1_ps(e.x), _mm_set1_ps(e.y), _mm_set1_ps(e.z)};
                const int cell = grid.Cell(renderer.worldAABB);
                const LightLaneList& list = cell >= 0 ? grid.list : *data.everyLight;
                // Plain pointers: the pairs written below could alias the lists for all the compiler knows.
                const float* const lanes = list.lanes.data();
                const uint8_t* const spot = list.spot.data();
                const int32_t* const records = list.index.data();
                const int begin = cell >= 0 ? grid.firstBlock[size_t(cell)] : 0;
                const int end = cell >= 0 ? grid.firstBlock[size_t(cell) + 1] : int(list.spot.size());
                for (int b = begin; b < end; ++b)
                    for (int mask = LocalLaneMask(lanes + size_t(b) * 24, spot[b], box); mask != 0; mask &= mask - 1)
                    {
                        const int32_t record = records[size_t(b) * 4 + size_t(__builtin_ctz(unsigned(mask)))];
                        if (record >= 0)
                            test(record);
                    }
            }
            SortByImportance(pairs.data() + first, pairs.size() - first, scratch);
            data.counts[r] = int32_t(pairs.size() - first);
            renderer.lateLights = late;
        }
    }
}
}

namespace
{
// The chunks' lists, each job's buffer to its place in the one array.
struct GatherData
{
    const LightListJobData* data;
    const LightListChunk* chunks;
    ObjectLightLists* lists;
};

void GatherChunks(void* d, size_t first, size_t last)
{
    const GatherData& g = *static_cast<const GatherData*>(d);
    const LightListJobData& data = *g.data;
    for (size_t c = first; c < last; ++c)
    {
        const size_t begin = c * data.chunkSize, end = std::min(data.rendererCount, begin + data.chunkSize);
        const size_t n = size_t(g.lists->offsets[end] - g.lists->offsets[begin]);
        const ObjectLightEntry* from = data.pairs[g.chunks[c].job]->data() + g.chunks[c].first;
        std::copy(from, from + n, g.lists->entries.data() + g.lists->offsets[begin]);
    }
}
}

void BuildObjectLightLists(const ActiveLights& lights, LightListRenderer* renderers, int rendererCount, ObjectLightLists& lists)
{
    lists.Clear();
    if (rendererCount <= 0)
        return;
    const size_t lightCount = lights.lights.size();
    if (lightCount == 0)
    {
        lists.offsets.resize_initialized(size_t(rendererCount) + 1, 0);
        for (int r = 0; r < rendererCount; ++r)
            renderers[r].lateLights = false;
        return;
    }
    std::vector<uint8_t> runs(lightCount);
    for (size_t i = 0; i < lightCount; ++i)
        runs[i] = uint8_t(RunOf(lights, int(i)));
    const int firstLocal = std::clamp(lights.directionalCount, 0, int(lightCount));
    std::vector<LightLane> lanes;
    BuildLightLanes(lights, runs.data(), firstLocal, lanes);
    LightLaneList everyLight;
    everyLight.Reset((lanes.size() + 3) / 4);
    for (size_t k = 0; k < lanes.size(); ++k)
        everyLight.Set(k, lanes[k], firstLocal + int32_t(k));
    LightListGrid grid;
    BuildLightListGrid(lanes, firstLocal, renderers, size_t(rendererCount), grid);
    LightListJobData data;
    data.lights = &lights;
    data.runs = runs.data();
    data.firstLocal = firstLocal;
    data.everyLight = &everyLight;
    data.grid = &grid;
    data.renderers = renderers;
    data.rendererCount = size_t(rendererCount);
    // About 20,000 renderer-light tests per chunk: tens of microseconds, well above the cost of
    // claiming one.
    data.chunkSize = std::max<size_t>(1, 20000 / lightCount);
    data.chunkCount = (data.rendererCount + data.chunkSize - 1) / data.chunkSize;
    std::vector<LightListChunk> chunks(data.chunkCount);
    data.chunks = chunks.data();
    lists.offsets.resize_initialized(data.rendererCount + 1, 0);
    data.counts = lists.offsets.data();
    // One job per worker, and this thread takes the last share itself: left to wait for the
    // fence, it polled, then yielded its core for a time slice while the workers finished.
    const JobScheduler* scheduler = JobScheduler::Get();
    const size_t workers = scheduler ? size_t(scheduler->GetWorkerThreadCount()) : 0;
    const int jobCount = int(std::min({workers + 1, data.chunkCount, size_t(kMaxJobRanges)}));
    std::unique_ptr<std::vector<ObjectLightEntry>> buffers[kMaxJobRanges];
    for (int j = 0; j < jobCount; ++j)
    {
        buffers[j] = GetPairBufferPool().Take();
        data.pairs[j] = buffers[j].get();
    }
    JobFence fence;
    if (jobCount > 1)
        ScheduleJobForEach(fence, &LightListJob, &data, jobCount - 1);
    LightListJob(&data, unsigned(jobCount - 1));
    CompleteJobFence(fence);

    size_t total = 0;
    for (size_t r = 0; r < data.rendererCount; ++r)
    {
        const int32_t count = lists.offsets[r];
        lists.offsets[r] = int32_t(total);
        total += size_t(count);
    }
    lists.offsets[data.rendererCount] = int32_t(total);
    lists.entries.resize_uninitialized(total);
    // Megabytes for a large scene: the chunks' copies go to the workers too.
    GatherData gather{&data, chunks.data(), &lists};
    ParallelForRanges(&GatherChunks, &gather, data.chunkCount);
    for (int j = 0; j < jobCount; ++j)
        GetPairBufferPool().Give(std::move(buffers[j]));
}
// =====================================================================================
// [SECTION] Per-object split
// =====================================================================================
namespace
{
// (key(i) - key(i+1)) / (key(i-1) - key(i+1)), when i lies strictly inside and the keys are close.
bool FadeAt(const ObjectLightEntry* e, int count, int i, float& fade)
{
    if (i <= 0 || i >= count - 1)
        return false;
    const float spread = e[i - 1].importance - e[i + 1].importance;
    if (!(spread < 1000.0f))
        return false;
    fade = std::clamp((e[i].importance - e[i + 1].importance) / (spread + 0.001f), 0.0f, 1.0f);
    return true;
}
}

void BuildObjectLightBlock(const ObjectLightEntry* inEntries, int inCount, const ActiveLights& lights,
                           const ObjectLightInput& object, ObjectLightBlock& out)
{
    out = ObjectLightBlock();
    const int lightCount = int(lights.lights.size());
    std::vector<ObjectLightEntry> kept;
    const ObjectLightEntry* entries = inEntries;
    int count = inCount;
    if (!(object.flags & kObjectLightVertexLit) && object.dropOffScreenLights)
    {
        for (int i = 0; i < inCount; ++i)
            if (inEntries[i].lightIndex >= 0 && inEntries[i].lightIndex < lightCount &&
                !lights.lights[size_t(inEntries[i].lightIndex)].offScreen)
                kept.push_back(inEntries[i]);
        entries = kept.data();
        count = int(kept.size());
    }
    auto record = [&](int i) -> const ActiveLight* {
        const int index = entries[i].lightIndex;
        return index >= 0 && index < lightCount ? &lights.lights[size_t(index)] : nullptr;
    };

    if (object.flags & kObjectLightVertexLit)
    {
        for (int i = 0; i < count && out.vertexLightCount < 8; ++i)
            if (const ActiveLight* a = record(i))
                out.lights[out.vertexLightCount++] = a;
        return;
    }

    const uint32_t layerBit = 1u << (uint32_t(object.layer) & 31);
    if (lights.directionalCount > 0 && lights.hasMainLight)
    {
        const ActiveLight& first = lights.lights[0];
        if ((first.cullingMask & layerBit) && !first.hasCookie && (!object.litByProbes || first.lightmapClass != 1))
            out.mainLight = &first;
    }
    if (!object.litByProbes)
        out.lighting = object.ambient;

    const ActiveLight* pixel[9];
    const ActiveLight* vertex[5];
    int pixelCount = 0, vertexCount = 0, remembered = -1;
    const bool lightmapped = (object.flags & kObjectLightLightmapped) != 0;
    for (int i = 0; i < count; ++i)
    {
        const ActiveLight* a = record(i);
        if (!a)
            continue;
        const bool bakedObject = lightmapped && a->lightmapClass == 0;
        if (!bakedObject && a == &lights.lights[0] && out.mainLight)
            continue;
        if (!out.mainLight && a->type == kLightDirectional && a->renderMode != kLightRenderModeNotImportant && !a->hasCookie &&
            !bakedObject)
        {
            out.mainLight = a;
            continue;
        }
        const bool isPixel = !(object.flags & kObjectLightNoAddPasses) &&
                             (a->renderMode == kLightRenderModeImportant ||
                              (a->renderMode == kLightRenderModeAuto && pixelCount < object.pixelLightLimit));
        if (isPixel && pixelCount < 8)
        {
            pixel[pixelCount++] = a;
            if (a->renderMode == kLightRenderModeAuto && pixelCount == object.pixelLightLimit)
                remembered = i;
            continue;
        }
        if (lightmapped)
            continue;
        if (a->type == kLightDirectional || vertexCount == 4)
            AddLightToSH(object.center, object.extents, *a->light, out.lighting, 1.0f);
        else
            vertex[vertexCount++] = a;
    }

    float v = 1.0f;
    if (remembered >= 0 && FadeAt(entries, count, remembered, v))
    {
        out.lastPixelFade = v;
        if (!lightmapped)
        {
            const ActiveLight* a = record(remembered);
            if (a->type == kLightDirectional)
                AddLightToSH(object.center, object.extents, *a->light, out.lighting, 1.0f - v);
            else
            {
                for (int k = std::min(vertexCount, 3); k > 0; --k)
                    vertex[k] = vertex[k - 1];
                vertex[0] = pixel[pixelCount - 1];
                vertexCount = std::min(vertexCount + 1, 4);
            }
        }
    }
    if (vertexCount > 0)
    {
        float vf = 1.0f;
        if (FadeAt(entries, count, pixelCount + vertexCount - 1, vf))
            out.vertexFade = vf;
    }
    if (object.litByProbes && object.probeLighting)
        out.lighting.Add(*object.probeLighting);

    out.pixelLightCount = pixelCount;
    out.vertexLightCount = vertexCount;
    for (int i = 0; i < pixelCount; ++i)
        out.lights[i] = pixel[i];
    for (int i = 0; i < vertexCount; ++i)
        out.lights[pixelCount + i] = vertex[i];
}
