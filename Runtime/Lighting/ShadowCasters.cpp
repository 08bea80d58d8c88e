/*
 * Narrows a scene to the objects whose shadows can reach the view and orders their draws. The
 * camera frustum becomes a set of planes grown toward the light; jobs test these against the boxes
 * and fill one byte per box, which the calling thread gathers in index order. A cascade sends its
 * frustum slice through the same plane builder. Draw items are sorted in place by 64-bit key; the
 * sort's jobs work on disjoint parts of one array and share a SortControl on the caller's stack,
 * so it waits for them before returning.
 */
#include "Runtime/Lighting/ShadowCasters.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <smmintrin.h>
#include <thread>

#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Graphics/SharedLightData.h"

// =====================================================================================
// [SECTION] Culling planes
// =====================================================================================
namespace
{
enum { kLeft = 0, kRight = 1, kBottom = 2, kTop = 3, kNear = 4, kFar = 5 };
// Side planes in their cyclic order.
const int kSideOrder[4] = {kLeft, kBottom, kRight, kTop};
// The outward clip-space direction of each plane, in the order of the enum. Three of them added
// give a corner of the clip cube: left, bottom and near make (-1, -1, -1).
const Vector3f kAxis[6] = {Vector3f(-1, 0, 0), Vector3f(1, 0, 0), Vector3f(0, -1, 0), Vector3f(0, 1, 0), Vector3f(0, 0, -1), Vector3f(0, 0, 1)};

Vector3f ClipToWorld(const Matrix4x4f& m, const Vector3f& c)
{
    const Vector4f p = m.Multiply(Vector4f(c.x, c.y, c.z, 1.0f));
    return std::fabs(p.w) <= 1e-7f ? Vector3f(0, 0, 0) : Vector3f(p.x / p.w, p.y / p.w, p.z / p.w);
}

struct PlaneBuilder
{
    bool orthographic;
    const CullingPlane* frustum;
    const Matrix4x4f& clipToWorld;
    Vector3f cameraPosition;
    int lightType;
    Vector3f light;
    float nearFactor, farFactor;
    CullingPlane* out;
    int count = 0;

    // Each plane can only reject casters, so one dropped because the array is full lets extra
    // casters through and loses no shadow.
    bool Full() const { return count >= kMaxShadowCasterPlanes; }

    // Adds the plane that holds the frustum edge shared by planes a and b and runs along the
    // light's rays. Plane c only tells which way the edge runs: for left, bottom and far the ends
    // are (-1, -1, -1) and (-1, -1, 1).
    void AddEdge(int a, int b, int c)
    {
        if (Full())
            return;
        Vector3f ends[2];
        for (int k = 0; k < 2; ++k)
        {
            const Vector3f clip = kAxis[a] + kAxis[b] + (k == 0 ? -kAxis[c] : kAxis[c]);
            // A perspective corner slides along its ray from the camera to the slice's depth: with
            // a factor of 50 a corner at depth 0.3 moves to 15.
            Vector3f world = ClipToWorld(clipToWorld, clip);
            if (!orthographic)
                world = cameraPosition + (world - cameraPosition) * (clip.z < 0.0f ? nearFactor : farFactor);
            ends[k] = world;
        }
        Vector3f v = ends[1] - ends[0];
        const Vector3f sum = frustum[a].normal + frustum[b].normal;
        Vector3f n;
        if (lightType == kLightDirectional)
        {
            const float length = Magnitude(v);
            v = length > 1e-5f ? v / length : Vector3f(0, 0, 0);
            n = Cross(v, light);
            const float nl = Magnitude(n);
            // An edge almost parallel to the light sweeps out no plane, and the division below
            // would only magnify rounding noise.
            if (nl < 0.001f)
                return;
            n = n / nl;
            // The frustum normals point inward, so their sum shows which side of the edge is
            // inside, whichever way the cross product came out.
            if (Dot(n, sum) < 0.0f)
                n = -n;
            out[count++] = CullingPlane(n, -Dot(n, ends[0]));
        }
        else
        {
            // For a light with a position the plane goes through the light and both ends. If the
            // light lies on the edge's line, n and d are both 0 and no point falls outside.
            n = Cross(v, light - ends[0]);
            const float nl = Magnitude(n);
            n = nl > 0.0f ? n / nl : n;
            float d = -Dot(n, ends[0]);
            if (Dot(n, sum) < 0.0f)
            {
                n = -n;
                d = -d;
            }
            out[count++] = CullingPlane(n, d);
        }
    }
};
}

// Keeps the frustum planes through which no shadow can come in, then closes the gaps left by the
// others with planes along the silhouette, the edges where a kept plane meets a dropped one.
int CalculateShadowCasterCullingPlanes(bool orthographic, const CullingPlane frustum[6], const Matrix4x4f& clipToWorld,
                                       const Vector3f& cameraPosition, int lightType, const Vector3f& lightVector,
                                       CullingPlane out[kMaxShadowCasterPlanes], const bool* excluded, float nearFactor,
                                       float farFactor)
{
    PlaneBuilder b{orthographic, frustum, clipToWorld, cameraPosition, lightType, lightVector, nearFactor, farFactor, out};
    bool facing[6] = {}, usable[6] = {};
    auto isExcluded = [&](int i) { return excluded != nullptr && excluded[i]; };
    for (int i = 0; i < 6 && !b.Full(); ++i)
    {
        const CullingPlane& p = frustum[i];
        if (lightType == kLightDirectional)
        {
            // Light that leaves through a plane cannot bring a shadow back in. With light straight
            // down, the bottom plane (0, 1, 0) gives -1 and stays, while the top plane (0, -1, 0)
            // gives 1 and goes, so casters above the view survive.
            facing[i] = Dot(p.normal, lightVector) < 0.0f;
            usable[i] = true;
            if (facing[i] && !isExcluded(i))
                out[b.count++] = p;
        }
        else
        {
            // The light's signed distance to the plane, positive on the inside. A light inside
            // keeps the plane, since a caster beyond it only shades what is further out.
            const float m = Dot(p.normal, lightVector) + p.distance;
            usable[i] = true;
            if (m <= -0.01f)
                continue;
            facing[i] = true;
            // Within 0.01 of the plane the light's side is too uncertain to build an edge from, so
            // the plane counts as facing but makes no silhouette.
            usable[i] = m >= 0.01f;
            CullingPlane kept = p;
            if (m < 0.0f)
                kept.distance = p.distance - m;
            if (!isExcluded(i))
                out[b.count++] = kept;
        }
    }
    for (int s = 0; s < 4; ++s)
    {
        const int a = kSideOrder[s], next = kSideOrder[(s + 1) % 4];
        if (!isExcluded(a) && facing[a] != facing[next] && usable[a] && usable[next])
            b.AddEdge(a, next, kFar);
    }
    for (int end : {kNear, kFar})
    {
        if (isExcluded(end))
            continue;
        // The four edges of this cap. The next side picks the two ends, so near with left runs
        // from (-1, 1, -1) to (-1, -1, -1).
        for (int s = 0; s < 4; ++s)
        {
            const int side = kSideOrder[s], next = kSideOrder[(s + 1) % 4];
            if (facing[end] != facing[side] && usable[end] && usable[side])
                b.AddEdge(end, side, next);
        }
    }
    return b.count;
}

// =====================================================================================
// [SECTION] Caster culling
// =====================================================================================
namespace
{
// What the culling jobs share. They only read it, apart from the bytes behind kept, where each box
// has its own, so no lock is needed.
struct CasterCullData
{
    const AABB* boxes;
    const uint8_t* castsShadows;
    const CasterCascadeInput* cascades;
    PackedPlanes packed[(kMaxShadowCasterPlanes + 3) / 4 + 1];
    int packedCount = 0;
    uint8_t* kept; // per box: 0 culled, else 1 | cascade mask << 1
};

void CasterCullRange(void* userData, size_t begin, size_t end)
{
    const CasterCullData& d = *static_cast<const CasterCullData*>(userData);
    for (size_t i = begin; i < end; ++i)
    {
        uint8_t k = 0;
        // Bit 0 marks the box as kept even when its cascade mask is 0: mask 0101 is stored as
        // 1011, and the widest mask, 1111, still fits the byte.
        if ((!d.castsShadows || d.castsShadows[i]) && IntersectAABBPackedPlanes(d.boxes[i], d.packed, d.packedCount))
            k = uint8_t(1u | (d.cascades ? CalculateCasterCascadeMask(d.boxes[i], *d.cascades) << 1 : 0u));
        d.kept[i] = k;
    }
}
}

void CullShadowCasters(const AABB* boxes, size_t count, const CullingPlane* planes, int planeCount, const uint8_t* castsShadows,
                       std::vector<int32_t>& visible, const CasterCascadeInput* cascades, std::vector<uint32_t>* masks)
{
    visible.clear();
    if (masks)
        masks->clear();
    if (count == 0)
        return;
    std::vector<uint8_t> kept(count);
    CasterCullData data;
    data.boxes = boxes;
    data.castsShadows = castsShadows;
    data.cascades = masks ? cascades : nullptr;
    data.packedCount = PackPlanes(planes, std::clamp(planeCount, 0, int(kMaxShadowCasterPlanes)), data.packed);
    data.kept = kept.data();
    // Ten thousand boxes are tens of microseconds: fixed jobs for every worker cost more in
    // wake-ups than they save. The measured split shares only work that keeps helpers busy.
    ParallelForRanges(&CasterCullRange, &data, count);
    // The gather runs on this thread after the pass: sixteen boxes per step, most of them out.
    auto keep = [&](size_t i) {
        visible.push_back(int32_t(i));
        if (masks)
            masks->push_back(data.cascades ? uint32_t(kept[i] >> 1) : 0u);
    };
    size_t i = 0;
    // Culled bytes compare equal to zero, so the flipped move mask has a bit per kept box.
    // Clearing the lowest set bit each time visits them in ascending order: 0x24 yields 2, then 5.
    for (const __m128i zero = _mm_setzero_si128(); i + 16 <= count; i += 16)
    {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kept.data() + i));
        for (unsigned bits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero))) ^ 0xFFFFu; bits != 0; bits &= bits - 1)
            keep(i + size_t(__builtin_ctz(bits)));
    }
    for (; i < count; ++i)
        if (kept[i])
            keep(i);
}

int CalculateCascadeCasterPlanes(bool orthographic, const CullingPlane frustum[6], const Matrix4x4f& clipToWorld,
                                 const Vector3f& cameraPosition, float nearClip, float farClip, const Vector3f& lightDirection,
                                 float cascadeNear, float cascadeFar, bool first, bool last, CullingPlane out[kMaxShadowCasterPlanes])
{
    // Planes keep the inside where n . x + d >= 0: the near plane moves forward to the slice's
    // near distance, the far plane back to its far distance.
    CullingPlane slice[6];
    std::copy(frustum, frustum + 6, slice);
    // For a camera at the origin with near 0.3, a slice from 15 takes d from -0.3 to -15; with far
    // 100, a slice up to 40 takes the other d from 100 to 40.
    slice[4].distance -= cascadeNear - nearClip;
    slice[5].distance -= farClip - cascadeFar;
    const bool excluded[6] = {true, true, true, true, first, last};
    // The factors scale the corners out to the slice's depths, as clipToWorld still describes the
    // whole frustum; the floor of 1e-5 guards against a clip distance of zero.
    return CalculateShadowCasterCullingPlanes(orthographic, slice, clipToWorld, cameraPosition, kLightDirectional, lightDirection, out,
                                              excluded, cascadeNear / std::max(nearClip, 1e-5f), cascadeFar / std::max(farClip, 1e-5f));
}

// Starts with a bit for each cascade and clears those shown to miss, so a cascade not marked valid
// keeps its bit.
uint32_t CalculateCasterCascadeMask(const AABB& bounds, const CasterCascadeInput& in)
{
    const int k = std::clamp(in.cascadeCount, 1, 4);
    uint32_t mask = (1u << k) - 1u;
    const float reach = Magnitude(bounds.m_Extent);
    for (int c = 0; c < k; ++c)
    {
        if (!in.valid[c])
            continue;
        if (in.stableFit)
        {
            const Vector3f centre(in.splitSpheres[c].x, in.splitSpheres[c].y, in.splitSpheres[c].z);
            // Distance across the light's rays only: a caster far up the light can still shade the
            // sphere, so the test is against a cylinder. With reach 1 and radius 3 the bit goes
            // beyond a distance of 4.
            const float dx = Dot(bounds.m_Center - centre, in.lightX), dy = Dot(bounds.m_Center - centre, in.lightY);
            const float radius = std::sqrt(std::max(in.splitSpheres[c].w, 0.0f));
            if (dx * dx + dy * dy > (reach + radius) * (reach + radius))
                mask &= ~(1u << c);
        }
        if (k > 1 && (mask & (1u << c)) && !IntersectAABBPlanes(bounds, in.planes[c], in.planeCount[c]))
            mask &= ~(1u << c);
    }
    return mask;
}

bool ShadowLODFadesEqual(float a, float b)
{
    auto kind = [](float v) { return v == 0.0f ? 0 : (v < 0.0f ? -1 : 1); };
    if (kind(a) != kind(b))
        return false;
    if (a < 0.0f)
        return std::fabs(a - b) <= 1e-6f;
    return std::trunc(a * 16.0f) == std::trunc(b * 16.0f);
}

// =====================================================================================
// [SECTION] Draw keys and sort
// =====================================================================================
uint64_t MakeShadowCasterKey(bool twoSided, uint32_t materialHash, uint32_t sortGroup, const Matrix4x4f& worldToClip,
                             const Vector3f& center)
{
    // Our clip space holds depth in [-1, 1]: mapped to [0, 1]; behind the camera (w <= 0) is 0.
    const Vector4f p = worldToClip.Multiply(Vector4f(center.x, center.y, center.z, 1.0f));
    float z = p.w > 0.0f ? (p.z / p.w) * 0.5f + 0.5f : 0.0f;
    z = std::isfinite(z) ? std::clamp(z, 0.0f, 1.0f) : 0.0f;
    const uint64_t depth = uint64_t(z * 16383.0f) & 0x3FFFu;
    // The material outranks depth, so draws with one material sit together and depth orders only
    // those that agree in every higher field.
    return (uint64_t(twoSided ? 1 : 0) << 63) | (uint64_t(materialHash & 0x7FFFFFFFu) << 32) | (uint64_t(sortGroup & 0xFFFFu) << 16) | depth;
}

int ShadowCasterSortJobCount(size_t count)
{
    int log2 = 0;
    while (count > 1)
    {
        count >>= 1;
        ++log2;
    }
    return std::clamp(log2 - 5, 0, 4);
}

namespace
{
typedef ShadowCasterDrawItem Item;

struct SortControl;
struct SortRangeRecord
{
    SortControl* control;
    Item* first;
    Item* last;
    int budget;
};
struct SortControl
{
    std::atomic<int> slot{-1};
    int maxJobs = 0;
    SortRangeRecord ranges[4];
    JobFence fences[4];
    std::atomic<bool> scheduled[4] = {false, false, false, false};
};

void SortRange(SortControl& control, Item* first, Item* last, int budget);

void SortJob(void* data)
{
    SortRangeRecord& r = *static_cast<SortRangeRecord*>(data);
    SortRange(*r.control, r.first, r.last, r.budget);
}

bool Less(const Item& a, const Item& b) { return a.key < b.key; }

Item* MedianOf3(Item* a, Item* b, Item* c)
{
    if (Less(*a, *b))
        return Less(*b, *c) ? b : (Less(*a, *c) ? c : a);
    return Less(*a, *c) ? a : (Less(*b, *c) ? c : b);
}

void SortAside(SortControl& control, Item* first, Item* last, int budget)
{
    if (last - first < 32)
    {
        SortRange(control, first, last, budget);
        return;
    }
    const int s = control.slot.fetch_add(1, std::memory_order_seq_cst) + 1;
    if (s < control.maxJobs)
    {
        control.ranges[s] = SortRangeRecord{&control, first, last, budget};
        ScheduleJob(control.fences[s], &SortJob, &control.ranges[s]);
        control.scheduled[s].store(true, std::memory_order_release);
        return;
    }
    // The counter is already at maxJobs or above here, so setting it to maxJobs never reopens a
    // used slot and keeps it from creeping up.
    control.slot.store(control.maxJobs, std::memory_order_seq_cst);
    SortRange(control, first, last, budget);
}

// Partitions until 31 items or fewer remain, hands off the smaller part each time and loops on the
// larger, which keeps the recursion depth logarithmic.
void SortRange(SortControl& control, Item* first, Item* last, int budget)
{
    while (last - first > 31 && budget > 0)
    {
        const ptrdiff_t n = last - first;
        Item* mid = first + n / 2;
        Item* pivot;
        if (n > 65)
        {
            const ptrdiff_t step = n / 8;
            Item* a = MedianOf3(first, first + step, first + 2 * step);
            Item* b = MedianOf3(mid - step, mid, mid + step);
            Item* c = MedianOf3(last - 1 - 2 * step, last - 1 - step, last - 1);
            pivot = MedianOf3(a, b, c);
        }
        else
            pivot = MedianOf3(first, mid, last - 1);
        std::swap(*pivot, *(last - 1));
        const uint64_t key = (last - 1)->key;
        Item* store = first;
        for (Item* it = first; it < last - 1; ++it)
            if (it->key < key)
                std::swap(*it, *store++);
        // The pivot lands in its final place and belongs to neither part, so each pass shrinks the
        // work even when all keys are equal.
        std::swap(*store, *(last - 1));
        // About a quarter of the budget goes per pass, 1000 to 750 to 562, so a run of bad splits
        // ends in the heap sort after a logarithmic number of passes.
        budget = budget / 2 + budget / 4;
        // The smaller part aside, the larger one in this loop.
        Item* leftEnd = store;
        Item* rightBegin = store + 1;
        if (leftEnd - first < last - rightBegin)
        {
            SortAside(control, first, leftEnd, budget);
            first = rightBegin;
        }
        else
        {
            SortAside(control, rightBegin, last, budget);
            last = leftEnd;
        }
    }
    if (last - first > 31)
    {
        std::make_heap(first, last, Less);
        std::sort_heap(first, last, Less);
        return;
    }
    for (Item* i = first + 1; i < last; ++i)
        for (Item* j = i; j > first && Less(*j, *(j - 1)); --j)
            std::swap(*j, *(j - 1));
}
}

void SortShadowCasterDrawItems(Item* items, size_t count, int maxJobs)
{
    if (count < 2)
        return;
    SortControl control;
    control.maxJobs = std::clamp(maxJobs, 0, 4);
    SortRange(control, items, items + count, int(std::min<size_t>(count, 0x7FFFFFFF)));
    // Slots are claimed in order, so once the jobs of the lower slots are done no unclaimed
    // slot can be claimed any more.
    for (int s = 0; s < control.maxJobs; ++s)
    {
        if (control.slot.load(std::memory_order_seq_cst) < s)
            break;
        // A claimed slot may not have its fence yet if a job is still scheduling it; completing
        // the fence before that would miss the job.
        while (!control.scheduled[s].load(std::memory_order_acquire))
            std::this_thread::yield();
        CompleteJobFence(control.fences[s]);
    }
}

// =====================================================================================
// [SECTION] One light's casters
// =====================================================================================
void SetupOffscreenLightVolume(LightCasterTest& test, int lightType, const Matrix4x4f& worldToLight, const Vector3f& position,
                               float range, float cotangentHalfAngle)
{
    test.volume = LightCasterTest::kNoVolume;
    if (lightType == kLightSpot)
    {
        // From the light's axes: a projection this deep loses its far plane's digits.
        GetSpotLightPlanes(worldToLight, cotangentHalfAngle, 1e-4f, std::max(range, 2e-4f), test.spotPlanes);
        test.volume = LightCasterTest::kSpotFrustum;
    }
    else if (lightType == kLightPoint)
    {
        test.sphere.center = position;
        test.sphere.radius = range;
        test.volume = LightCasterTest::kPointSphere;
    }
}

bool PassesLightCasterTest(const LightCasterTest& test, const AABB& worldBox)
{
    if (!IntersectAABBPlanes(worldBox, test.planes, test.planeCount))
        return false;
    if (test.volume == LightCasterTest::kPointSphere)
        return IntersectAABBSphere(worldBox, test.sphere);
    return test.volume != LightCasterTest::kSpotFrustum || IntersectAABBFrustum(worldBox, test.spotPlanes);
}

bool PassesLightCasterLocalTest(const LightCasterTest& test, const AABB& localBox, const Matrix4x4f& worldMatrix)
{
    if (test.volume != LightCasterTest::kSpotFrustum)
        return true;
    // n . (M p) + d = (M^T n) . p + d: each plane in the node's own space.
    CullingPlane local[6];
    for (int i = 0; i < 6; ++i)
    {
        const Vector3f& n = test.spotPlanes[i].normal;
        const Vector3f ln(Dot(worldMatrix.GetAxisX(), n), Dot(worldMatrix.GetAxisY(), n), Dot(worldMatrix.GetAxisZ(), n));
        // An x axis of length 2, position 5 and the plane x >= 9 give a local normal of 2 and d of
        // -4, thus local x >= 2. The normal is not unit length under scale, but n . p + d keeps
        // its world value.
        local[i] = CullingPlane(ln, Dot(n, worldMatrix.GetPosition()) + test.spotPlanes[i].distance);
    }
    return IntersectAABBFrustum(localBox, local);
}
