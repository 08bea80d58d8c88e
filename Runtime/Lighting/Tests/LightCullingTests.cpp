// Light culling and per-object light lists: the Part's edge cases, random scenes against brute
// force, and the same results whatever the number of workers.
#include "Runtime/Lighting/LightCulling.h"

#include <cmath>
#include <memory>
#include <random>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/Lighting/Tests/LightingTestSupport.h"
#include "Runtime/Math/Quaternion.h"

namespace
{
// Gives back one reference instead of deleting, because the records in an ActiveLights hold
// references of their own to the same block.
struct BlockDeleter
{
    void operator()(SharedLightData* d) const { d->Release(); }
};
using Block = std::unique_ptr<SharedLightData, BlockDeleter>;

// Builds a light whose spot angle is 50 degrees in full, so the checks further down work with a
// half angle of 25. The caller owns the single reference returned.
Block MakeLight(int type, const Vector3f& position, float range, float intensity = 1.0f,
                const Quaternionf& rotation = Quaternionf(0, 0, 0, 1))
{
    Block b(SharedLightData::Create(kMemTempAlloc));
    b->m_Type = type;
    b->m_Range = range;
    b->m_Intensity = intensity;
    b->m_SpotAngle = 50.0f;
    Matrix4x4f toWorld, toLight;
    toWorld.SetTR(position, rotation);
    Matrix4x4f::InvertFull(toWorld, toLight);
    b->SetTransform(toWorld, toLight);
    // Precalc comes after the fields and the transform are set. A caller that changes the colour
    // afterwards has to run it again, as RandomLights does.
    b->Precalc();
    return b;
}

// A camera at the origin looking down -z.
LightCullingCamera MakeCamera(float far = 100.0f)
{
    LightCullingCamera c;
    Matrix4x4f proj, view;
    proj.SetPerspective(60, 1.5f, 0.5f, far);
    view.SetIdentity(); // the view looks along -z, as the world does
    c.worldToClip = proj * view;
    ExtractProjectionPlanes(c.worldToClip, c.planes);
    c.position = Vector3f(0, 0, 0);
    c.forward = Vector3f(0, 0, -1);
    c.nearDistance = 0.5f;
    c.farDistance = far;
    // The point light at z = -30 with range 3 ends at 33, within this distance, and the fade test
    // expects its shadows to be visible.
    c.shadowDistance = 40.0f;
    return c;
}

// The pointers are borrowed, so the blocks must outlive the result. Order is kept: entry i belongs
// to blocks[i].
std::vector<const SharedLightData*> Pointers(const std::vector<Block>& blocks)
{
    std::vector<const SharedLightData*> out;
    for (const Block& b : blocks)
        out.push_back(b.get());
    return out;
}

// Returns the first record of the light, or null if it was culled. The pointer goes into the
// lights vector and is good only until that vector changes.
const ActiveLight* Find(const ActiveLights& lights, const SharedLightData* light)
{
    for (const ActiveLight& a : lights.lights)
        if (a.light == light)
            return &a;
    return nullptr;
}

// The random scene of the brute-force comparisons.
std::vector<Block> RandomLights(uint32_t seed, int count)
{
    // The standard fixes the generator's numbers for a seed, but not what a distribution makes of
    // them, so the scenes can differ between standard libraries. Checks on a scene should not
    // depend on exact counts.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-60, 60), range(1, 15), unit(0, 1);
    std::vector<Block> blocks;
    for (int i = 0; i < count; ++i)
    {
        // Multiples of 17 are directional, other odd indices are spots and other even ones points:
        // 0 is directional, 1 a spot, 2 a point, 17 directional again. A scene of 300 has 18
        // directional lights.
        const int type = i % 17 == 0 ? kLightDirectional : (i % 2 ? kLightSpot : kLightPoint);
        // The last component is at least 0.1, so the quaternion cannot be all zero before it is
        // normalised. About one light in twenty gets intensity 0.0005, under the cutoff of 0.001,
        // while the others have at least 0.2.
        const Quaternionf q = NormalizeSafe(Quaternionf(unit(rng) - 0.5f, unit(rng) - 0.5f, unit(rng) - 0.5f, unit(rng) + 0.1f));
        Block b = MakeLight(type, Vector3f(pos(rng), pos(rng) * 0.3f, pos(rng) - 40), range(rng), unit(rng) < 0.05f ? 0.0005f : 0.2f + unit(rng),
                            q);
        // About a tenth of the lights reach layer 1 alone. A camera mask of 0xFFFFFFFD clears that
        // bit and must drop them, and in the object lists they may appear only for renderers on
        // layer 1.
        b->m_CullingMask = unit(rng) < 0.1f ? 0x2u : 0xFFFFFFFFu;
        b->m_RenderMode = int(unit(rng) * 3);
        b->m_Color = ColorRGBAf(unit(rng), unit(rng), unit(rng), 1);
        b->Precalc();
        blocks.push_back(std::move(b));
    }
    return blocks;
}

// A spot light's reach of a world box, in double precision from the light's own axes: the box
// must meet the light's bounds and must not lie wholly outside any plane of its pyramid.
bool SpotTouchesBox(const ActiveLight& a, const AABB& box)
{
    const SharedLightData& l = *a.light;
    if (!Intersects(a.bounds, box))
        return false;
    // The near plane is a hundred-thousandth of the range but at least 0.0001: range 15 gives
    // 0.00015, range 1 gives 0.0001.
    const double n = std::max(l.m_Range * 0.00001f, 0.0001f), f = l.m_Range;
    const double cot = 1.0 / std::tan(double(l.m_SpotAngle) * 3.14159265358979323846 / 360.0);
    // Planes in the light's space, kept where the sum is zero or more. The first is cot * x + z >=
    // 0: with a half angle of 25 degrees cot is about 2.14, so at z = 10 it keeps x above about
    // -4.66.
    const double planes[6][4] = {{cot, 0, 1, 0}, {-cot, 0, 1, 0}, {0, cot, 1, 0}, {0, -cot, 1, 0}, {0, 0, 1, -n}, {0, 0, -1, f}};
    for (const auto& p : planes)
    {
        // Multiplying the plane, as a row, by the world-to-light matrix gives the same plane in
        // world space, so no inverse is needed. The fourth column goes into the distance.
        double normal[3] = {0, 0, 0}, d = p[3];
        for (int row = 0; row < 3; ++row)
        {
            for (int col = 0; col < 3; ++col)
                normal[col] += p[row] * l.m_WorldToLight.Get(row, col);
            d += p[row] * l.m_WorldToLight.Get(row, 3);
        }
        const double c[3] = {box.m_Center.x, box.m_Center.y, box.m_Center.z};
        const double e[3] = {box.m_Extent.x, box.m_Extent.y, box.m_Extent.z};
        // Adding the absolute normal times the extents picks the box corner farthest inside the
        // plane. If even that corner is negative, the whole box is outside. Only the sign matters,
        // so the normals need not have unit length.
        double margin = d;
        for (int k = 0; k < 3; ++k)
            margin += normal[k] * c[k] + std::fabs(normal[k]) * e[k];
        if (margin < 0)
            return false;
    }
    return true;
}

// Lets a test switch the number of workers while it runs, and stops any scheduler before the base
// fixture is torn down, so none carries over into the next test.
class LightCullingTest : public LightingTest
{
protected:
    void TearDown() override
    {
        if (JobScheduler::Get())
            JobScheduler::Destroy();
        LightingTest::TearDown();
    }
    // A running scheduler must be destroyed before another is created. With 0 workers none is
    // created at all, so the code under test has to manage without one.
    static void UseWorkers(int workers)
    {
        if (JobScheduler::Get())
            JobScheduler::Destroy();
        if (workers > 0)
            JobScheduler::Create(workers);
    }
};
} // namespace

// Follows four lights through collection: the dim one gets no record, and the three directional
// ones stay. The first of the two equally bright lights leads the records, although a
// not-important light is five times as bright.
TEST_F(LightCullingTest, CollectionAndMainLight)
{
    std::vector<Block> blocks;
    blocks.push_back(MakeLight(kLightPoint, Vector3f(0, 0, -10), 5, 0.0005f)); // too dim
    blocks.push_back(MakeLight(kLightDirectional, Vector3f(), 1, 1.0f));
    blocks.push_back(MakeLight(kLightDirectional, Vector3f(), 1, 1.0f));        // as bright: the first wins
    blocks.push_back(MakeLight(kLightDirectional, Vector3f(), 1, 5.0f));        // brightest, but not important
    blocks.back()->m_RenderMode = kLightRenderModeNotImportant;
    ActiveLights out;
    const auto lights = Pointers(blocks);
    CullLights(MakeCamera(), lights.data(), int(lights.size()), out);
    ASSERT_EQ(out.lights.size(), 3u);
    EXPECT_EQ(out.directionalCount, 3);
    EXPECT_TRUE(out.hasMainLight);
    EXPECT_EQ(out.lights[0].light, blocks[1].get());
    EXPECT_EQ(out.lights[1].light, blocks[2].get());
    EXPECT_EQ(Find(out, blocks[0].get()), nullptr);
    // One count belongs to blocks and one to the record. Release gives back the record's count,
    // which the 1 below confirms.
    EXPECT_EQ(blocks[1]->GetRefCount(), 2); // the record holds a reference
    out.Release();
    EXPECT_EQ(blocks[1]->GetRefCount(), 1);

    // A shadowed light counts sixteen times.
    blocks[2]->m_Shadows.m_Type = kShadowHard;
    // Both lights have the same intensity, so only the shadow factor decides. The result is an
    // index into the array passed, here 1, and not a record index.
    const SharedLightData* two[2] = {blocks[1].get(), blocks[2].get()};
    EXPECT_EQ(ChooseMainLight(two, 2), 1);
}

// Covers a single light at a time, so the expected fade, flags and screen rectangle can be worked
// out by hand.
TEST_F(LightCullingTest, NearbyLightsFadeAndEnclosingLightsGoOffScreen)
{
    // A light straight ahead beyond the far plane, which alone rejects it: the sphere centre
    // lies `behind` radii behind it.
    const struct
    {
        float behind;
        bool present;
        float fade;
    } cases[] = {{0.5f, true, 1.0f}, {1.5f, true, 0.5f}, {1.9f, true, 0.1f}, {2.0f, false, 0.0f}};
    // Up to one radius behind the plane the sphere still reaches the view and the fade stays 1.
    // From there it falls in a straight line to 0 at two radii: 1.5 gives 1 - 0.5 = 0.5, 1.9 gives
    // 0.1, and at 2.0 the record is gone.
    for (const auto& c : cases)
    {
        const float radius = 4.0f;
        // For 1.5 radii of 4 the centre is at z = -106, which is 6 behind the far plane at 100.
        Block light = MakeLight(kLightPoint, Vector3f(0, 0, -100 - c.behind * radius), radius);
        const SharedLightData* one = light.get();
        ActiveLights out;
        CullLights(MakeCamera(), &one, 1, out);
        const ActiveLight* a = Find(out, one);
        ASSERT_EQ(a != nullptr, c.present) << c.behind;
        if (!a)
            continue;
        EXPECT_NEAR(a->fade, c.fade, 1e-3f) << c.behind;
        EXPECT_EQ(a->offScreen, c.behind >= 1.0f) << c.behind;
    }

    // A light enclosing the camera lights the whole view.
    Block around = MakeLight(kLightPoint, Vector3f(0, 0, 1), 4);
    const SharedLightData* enclosing = around.get();
    ActiveLights all;
    CullLights(MakeCamera(), &enclosing, 1, all);
    ASSERT_EQ(all.lights.size(), 1u);
    EXPECT_EQ(all.lights[0].fade, 1.0f);
    EXPECT_TRUE(all.lights[0].crossesNearPlane);
    if (all.lights[0].onScreen)
    {
        EXPECT_EQ(all.lights[0].screenRect[2], 1.0f);
        EXPECT_EQ(all.lights[0].screenRect[3], 1.0f);
    }

    // A point light in front of the camera: on screen, its rect inside the viewport.
    Block inFront = MakeLight(kLightPoint, Vector3f(2, 0, -30), 3);
    const SharedLightData* one = inFront.get();
    ActiveLights out;
    CullLights(MakeCamera(), &one, 1, out);
    ASSERT_EQ(out.onScreenPointCount, 1);
    const ActiveLight& a = out.lights[0];
    EXPECT_TRUE(a.onScreen);
    EXPECT_GT(a.screenRect[0], 0.3f);
    EXPECT_GT(a.screenRect[0] + a.screenRect[2], 0.5f);
    EXPECT_LT(a.screenRect[0] + a.screenRect[2], 1.0f);
    EXPECT_FALSE(a.crossesNearPlane);
    EXPECT_TRUE(a.shadowsVisible);
}

TEST_F(LightCullingTest, RandomScenesMatchBruteForceWithAnyWorkerCount)
{
    for (uint32_t seed : {1u, 2u, 3u})
    {
        const std::vector<Block> blocks = RandomLights(seed, 300);
        const auto lights = Pointers(blocks);
        LightCullingCamera camera = MakeCamera();
        // Clearing bit 1 turns the lights masked to 0x2 into lights this camera must not collect.
        camera.cullingMask = 0xFFFFFFFDu;

        // Light and fade are kept in record order, so comparing the runs at the end checks order
        // and exact fades as well as which lights were found.
        std::vector<std::vector<std::pair<const SharedLightData*, float>>> runs;
        for (int workers : {0, 1, 4})
        {
            UseWorkers(workers);
            ActiveLights out;
            CullLights(camera, lights.data(), int(lights.size()), out);
            std::vector<std::pair<const SharedLightData*, float>> got;
            for (const ActiveLight& a : out.lights)
                got.emplace_back(a.light, a.fade);
            runs.push_back(got);

            // Brute force: every light tested against every plane.
            for (const SharedLightData* l : lights)
            {
                bool visible = l->m_Type != kLightArea && (l->m_CullingMask & camera.cullingMask) && l->m_Intensity >= 0.001f;
                const ActiveLight* a = Find(out, l);
                if (!visible)
                {
                    EXPECT_EQ(a, nullptr);
                    continue;
                }
                if (l->m_Type == kLightDirectional)
                {
                    EXPECT_NE(a, nullptr);
                    continue;
                }
                // A spot reaches farthest from its apex along the slant of its cone: range /
                // cos(25 degrees), about 1.103 times the range. A point light reaches just its
                // range.
                const float radius = l->m_Range * (l->m_Type == kLightSpot ? 1.0f / std::cos(25.0f * 3.14159265f / 180) : 1.0f);
                // Ends as the smallest distance to a plane the light's position is behind, or 0 if
                // it is in front of them all. A light 3 behind one plane and 8 behind another
                // counts as 3.
                float behind = 0.0f;
                for (const CullingPlane& p : camera.planes)
                {
                    const float d = Dot(p.normal, l->GetPosition()) + p.distance;
                    if (d < 0.0f && (behind == 0.0f || -d < behind))
                        behind = -d;
                }
                if (radius > behind && a == nullptr)
                {
                    // Dropped only when the part of the light's shape in front of the camera
                    // projects wholly beside the view: sampled densely over its faces.
                    std::vector<std::vector<Vector3f>> faces;
                    if (l->m_Type == kLightSpot)
                    {
                        Vector3f p[5];
                        // Point 0 is the apex and 1 to 4 run round the base, so the shape is one
                        // quad and four triangles. A point light is stood in for by the cube
                        // around its sphere, whose corners need 3 listed before 2 to go round a
                        // face.
                        GetSpotLightPyramid(l->m_LightToWorld, l->m_Range, l->m_CotanHalfSpotAngle, p);
                        faces = {{p[1], p[2], p[3], p[4]}, {p[0], p[1], p[2]}, {p[0], p[2], p[3]}, {p[0], p[3], p[4]}, {p[0], p[4], p[1]}};
                    }
                    else
                    {
                        Vector3f p[8];
                        GetAABBVertices(AABB(l->GetPosition(), Vector3f(l->m_Range, l->m_Range, l->m_Range)), p);
                        faces = {{p[0], p[1], p[3], p[2]}, {p[4], p[5], p[7], p[6]}, {p[0], p[1], p[5], p[4]},
                                 {p[2], p[3], p[7], p[6]}, {p[0], p[2], p[6], p[4]}, {p[1], p[3], p[7], p[5]}};
                    }
                    bool left = true, right = true, below = true, above = true;
                    // Each face is sampled on a grid of 41 steps a side. On a triangle v stops at
                    // 40 - u, so a + b stays at or below 1. A quad is spanned by its corners 0, 1
                    // and 3, which works because the quads used here are parallelograms.
                    for (const auto& f : faces)
                        for (int u = 0; u <= 40; ++u)
                            for (int v = 0; v <= 40 - (f.size() == 3 ? u : 0); ++v)
                            {
                                const float a = u / 40.0f, b = v / 40.0f;
                                const Vector3f q = f.size() == 3 ? f[0] + (f[1] - f[0]) * a + (f[2] - f[0]) * b
                                                                 : f[0] + (f[1] - f[0]) * a + (f[3] - f[0]) * b;
                                // Samples nearer than the near plane, or behind the camera, are
                                // skipped: with w near zero or negative the comparisons below
                                // would say nothing about the screen.
                                if (q.z > -camera.nearDistance * 1.01f)
                                    continue;
                                const Vector4f c = camera.worldToClip.Multiply(Vector4f(q.x, q.y, q.z, 1));
                                // Each flag survives only if every remaining sample is beyond that
                                // one side. The factor 0.999 forgives samples on the edge itself.
                                // If no sample remains, all four stay true and the drop is
                                // accepted.
                                left = left && c.x < -c.w * 0.999f;
                                right = right && c.x > c.w * 0.999f;
                                below = below && c.y < -c.w * 0.999f;
                                above = above && c.y > c.w * 0.999f;
                            }
                    EXPECT_TRUE(left || right || below || above) << seed << " " << l->GetPosition().x << " type " << l->m_Type;
                    continue;
                }
                if (radius > behind)
                {
                    ASSERT_NE(a, nullptr) << seed << " " << (l->m_Type == kLightSpot ? "spot " : "point ") << behind << " " << radius << " "
                                          << l->GetPosition().x << "," << l->GetPosition().y << "," << l->GetPosition().z;
                    // The position is less than a radius behind, so even a light recorded as
                    // off-screen must keep its full fade.
                    if (a->offScreen)
                    {
                        EXPECT_EQ(a->fade, 1.0f);
                    }
                }
                else if (behind < 2 * radius)
                {
                    ASSERT_NE(a, nullptr) << seed;
                    EXPECT_TRUE(a->offScreen);
                    // With radius 4 and 6 behind, the fade is 1 - (6 - 4) / 4 = 0.5. At twice the
                    // radius it would be 0, and the last branch expects no record.
                    EXPECT_NEAR(a->fade, 1.0f - (behind - radius) / radius, 1e-4f);
                }
                else
                    EXPECT_EQ(a, nullptr);
            }
            // Record order: directional, on-screen spot, point, off-screen spot, point.
            int index = out.directionalCount;
            for (int k = 0; k < out.onScreenSpotCount; ++k, ++index)
                EXPECT_TRUE(out.lights[size_t(index)].type == kLightSpot && out.lights[size_t(index)].onScreen);
            for (int k = 0; k < out.onScreenPointCount; ++k, ++index)
                EXPECT_EQ(out.lights[size_t(index)].type, kLightPoint);
            for (int k = 0; k < out.offScreenSpotCount; ++k, ++index)
                EXPECT_TRUE(out.lights[size_t(index)].type == kLightSpot && out.lights[size_t(index)].offScreen);
            EXPECT_EQ(index + out.offScreenPointCount, int(out.lights.size()));
        }
        EXPECT_EQ(runs[0], runs[1]);
        EXPECT_EQ(runs[0], runs[2]);
    }
}

// Every light is listed twice, so each renderer's list holds ties, which must keep record
// order; enough renderers that the lists are built in many chunks on several jobs.
TEST_F(LightCullingTest, ObjectListsMatchBruteForceWithAnyWorkerCount)
{
    const std::vector<Block> blocks = RandomLights(9, 120);
    auto lights = Pointers(blocks);
    // The count is taken before the loop because the vector grows inside it; testing against
    // lights.size() would never finish.
    const size_t distinct = lights.size();
    for (size_t i = 0; i < distinct; ++i)
        lights.push_back(lights[i]);
    ActiveLights active;
    CullLights(MakeCamera(), lights.data(), int(lights.size()), active);
    ASSERT_GT(active.lights.size(), 40u);

    std::mt19937 rng(4);
    std::uniform_real_distribution<float> pos(-50, 50), size(0.2f, 4);
    std::vector<LightListRenderer> renderers(3000);
    for (LightListRenderer& r : renderers)
    {
        const Vector3f p(pos(rng), pos(rng) * 0.3f, pos(rng) - 40);
        r.localAABB = AABB(Vector3f(0, 0, 0), Vector3f(size(rng), size(rng), size(rng)));
        r.worldMatrix.SetTranslate(p);
        r.worldAABB = AABB(p, r.localAABB.m_Extent);
        // The sum lies between 0 and 100, so the layer is 0, 1 or 2. Being above 40 on a scale
        // from -50 to 50 makes about one renderer in ten baked.
        r.layer = int(pos(rng) + 50) % 3;
        r.bakedLit = pos(rng) > 40;
    }

    std::vector<ObjectLightLists> results(3);
    int run = 0;
    for (int workers : {0, 1, 4})
    {
        UseWorkers(workers);
        BuildObjectLightLists(active, renderers.data(), int(renderers.size()), results[size_t(run++)]);
    }
    const ObjectLightLists& lists = results[0];
    // Renderer r owns the entries from offsets[r] up to, but not including, offsets[r + 1]. The
    // extra offset closes the last list, and two equal offsets mean an empty one.
    ASSERT_EQ(lists.offsets.size(), renderers.size() + 1);
    for (int k = 1; k < 3; ++k)
    {
        ASSERT_EQ(results[size_t(k)].offsets.size(), lists.offsets.size());
        for (size_t i = 0; i < lists.offsets.size(); ++i)
            ASSERT_EQ(results[size_t(k)].offsets[i], lists.offsets[i]) << i;
        ASSERT_EQ(results[size_t(k)].entries.size(), lists.entries.size());
        for (size_t i = 0; i < lists.entries.size(); ++i)
        {
            EXPECT_EQ(results[size_t(k)].entries[i].lightIndex, lists.entries[i].lightIndex);
            EXPECT_EQ(results[size_t(k)].entries[i].importance, lists.entries[i].importance);
        }
    }

    // Brute force: world-space tests (the renderers are only translated), spot lights in double
    // precision. Four renderers here end within a sixtieth of a range of a spot light's far end.
    int pairs = 0, ties = 0;
    for (size_t r = 0; r < renderers.size(); ++r)
    {
        const LightListRenderer& rr = renderers[r];
        std::vector<int> expected;
        for (size_t i = 0; i < active.lights.size(); ++i)
        {
            const ActiveLight& a = active.lights[i];
            const SharedLightData& l = *a.light;
            // A record is passed over if its mask lacks the renderer's layer, or if the renderer
            // is baked and the record's lightmapClass is 1.
            if (!(a.cullingMask & (1u << rr.layer)) || (rr.bakedLit && a.lightmapClass == 1))
                continue;
            bool touches = true;
            // The comparison is strict, so a box exactly one range away is not reached.
            // Directional lights fall through both branches and touch every renderer that passed
            // the filter.
            if (a.type == kLightPoint)
                touches = SqrDistance(l.GetPosition(), rr.worldAABB) < l.m_Range * l.m_Range;
            else if (a.type == kLightSpot)
                touches = SpotTouchesBox(a, rr.worldAABB);
            if (touches)
                expected.push_back(int(i));
        }
        std::vector<int> got;
        for (int32_t e = lists.offsets[r]; e < lists.offsets[r + 1]; ++e)
        {
            got.push_back(lists.entries[size_t(e)].lightIndex);
            if (e > lists.offsets[r])
            {
                const ObjectLightEntry& before = lists.entries[size_t(e) - 1];
                const ObjectLightEntry& now = lists.entries[size_t(e)];
                // Importance falls along a list, and equal values are ordered by record index.
                // This has to be checked before got is sorted, because that sort replaces the
                // list's order with index order to match expected.
                EXPECT_TRUE(before.importance > now.importance ||
                            (before.importance == now.importance && before.lightIndex < now.lightIndex))
                    << "renderer " << r;
                ties += before.importance == now.importance ? 1 : 0;
            }
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << "renderer " << r;
        pairs += int(got.size());
    }
    EXPECT_GT(pairs, 100);
    // Two copies of a light sit side by side with equal importance, so a list with two lights,
    // each held twice, has 4 entries and 2 ties. About half of all pairs must therefore be ties,
    // which shows that the tie rule was really exercised.
    EXPECT_GE(ties, pairs / 2 - 1);
}

// The lists skip most records with a packed test of four at once before the full one: they
// must hold exactly what testing every record against every renderer in record order, then a
// stable sort, gives. The fixture puts boxes on both sides of point lights' reach along each
// axis, rotated and scaled renderers, and boxes of infinite or undefined extent.
TEST_F(LightCullingTest, ObjectListsMatchEveryRecordTestedInOrder)
{
    std::vector<Block> blocks = RandomLights(6, 150);
    // Six point lights in front of the camera with ranges 2 to 6, and a last one with range 0,
    // which a strict distance test can never let reach a box.
    for (int i = 0; i < 6; ++i)
        blocks.push_back(MakeLight(kLightPoint, Vector3f(float(i) * 7 - 20, 0.5f, -25 - float(i)), i == 5 ? 0.0f : 2.0f + float(i)));
    const auto lights = Pointers(blocks);
    ActiveLights active;
    CullLights(MakeCamera(), lights.data(), int(lights.size()), active);
    // More than three of each kind gives the packed test at least one full group of four to work
    // on.
    ASSERT_GT(active.onScreenPointCount, 3);
    ASSERT_GT(active.onScreenSpotCount, 3);

    std::mt19937 rng(8);
    std::uniform_real_distribution<float> pos(-50, 50), size(0.2f, 4), unit(-1, 1);
    std::vector<LightListRenderer> renderers(2500);
    for (LightListRenderer& r : renderers)
    {
        const Vector3f p(pos(rng), pos(rng) * 0.3f, pos(rng) - 40);
        r.localAABB = AABB(Vector3f(unit(rng), 0, 0), Vector3f(size(rng), size(rng), size(rng)));
        // The fixed last component of 1 keeps the quaternion from being zero. The uneven scale
        // makes the world box more than a moved copy of the local one, and about one renderer in
        // twenty asks for no lights.
        r.worldMatrix.SetTRS(p, NormalizeSafe(Quaternionf(unit(rng), unit(rng), unit(rng), 1)), Vector3f(1, 2, 0.5f));
        r.worldAABB = TransformAABBByMatrix(r.localAABB, r.worldMatrix);
        r.layer = int(pos(rng) + 50) % 3;
        r.needsLights = unit(rng) > -0.9f;
    }
    // Unit boxes whose faces lie at each point light's range, a hair inside and a hair outside.
    for (size_t i = 0; i < active.lights.size(); ++i)
    {
        const ActiveLight& a = active.lights[i];
        if (a.type != kLightPoint)
            continue;
        const float range = a.light->m_Range;
        // Each point light gets 3 axes * 3 gaps * 2 sides = 18 boxes. The half-extent of 1 is
        // added to the gap, so the near face, not the centre, lies at the range. The upper
        // nextafter target is 2 * range + 1, which is above the range even when that is 0.
        for (int axis = 0; axis < 3; ++axis)
            for (float gap : {range, std::nextafter(range, 0.0f), std::nextafter(range, 2 * range + 1)})
                for (float side : {-1.0f, 1.0f})
                {
                    LightListRenderer r;
                    Vector3f c = a.light->GetPosition();
                    (&c.x)[axis] += side * (gap + 1.0f);
                    r.localAABB = AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
                    r.worldMatrix.SetTranslate(c);
                    r.worldAABB = AABB(c, Vector3f(1, 1, 1));
                    renderers.push_back(r);
                }
    }
    // Comparisons with NaN are false, so a test written as "reject if" and one written as "accept
    // if" can part ways here. The packed test must come out the same as the full one for these
    // boxes too.
    for (Vector3f extent : {Vector3f(INFINITY, 1, 1), Vector3f(NAN, NAN, NAN)})
    {
        LightListRenderer r;
        r.worldMatrix.SetTranslate(Vector3f(0, 0, -30));
        r.localAABB = AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
        r.worldAABB = AABB(Vector3f(0, 0, -30), extent);
        renderers.push_back(r);
    }

    // Record runs: directional, spot, point, off-screen spot, off-screen point.
    std::vector<int> runs;
    const int counts[5] = {active.directionalCount, active.onScreenSpotCount, active.onScreenPointCount, active.offScreenSpotCount,
                           active.offScreenPointCount};
    for (int run = 0; run < 5; ++run)
        runs.insert(runs.end(), size_t(counts[run]), run);
    ASSERT_EQ(runs.size(), active.lights.size());

    for (int workers : {0, 4})
    {
        UseWorkers(workers);
        ObjectLightLists lists;
        BuildObjectLightLists(active, renderers.data(), int(renderers.size()), lists);
        ASSERT_EQ(lists.offsets.size(), renderers.size() + 1);
        size_t pairs = 0;
        for (size_t r = 0; r < renderers.size(); ++r)
        {
            std::vector<ObjectLightEntry> expected;
            bool late = false;
            // A renderer that needs no lights skips the loop, so its expected list is empty and
            // its late flag false.
            for (size_t i = 0; i < active.lights.size() && renderers[r].needsLights; ++i)
            {
                float importance = 0.0f;
                if (LightTouchesRenderer(active.lights[i], runs[i], renderers[r], importance))
                {
                    expected.push_back(ObjectLightEntry{int32_t(i), importance});
                    // Groups 3 and 4 are the off-screen spots and points; reaching a single one of
                    // them marks the renderer.
                    late = late || runs[i] >= 3;
                }
            }
            // Records were added in index order, and a stable sort leaves equal importances in
            // that order.
            std::stable_sort(expected.begin(), expected.end(),
                             [](const ObjectLightEntry& a, const ObjectLightEntry& b) { return a.importance > b.importance; });
            ASSERT_EQ(size_t(lists.offsets[r + 1] - lists.offsets[r]), expected.size()) << "renderer " << r << ", " << workers << " workers";
            for (size_t k = 0; k < expected.size(); ++k)
            {
                const ObjectLightEntry& got = lists.entries[size_t(lists.offsets[r]) + k];
                EXPECT_EQ(got.lightIndex, expected[k].lightIndex) << "renderer " << r;
                EXPECT_EQ(got.importance, expected[k].importance) << "renderer " << r;
            }
            // BuildObjectLightLists writes this flag into the renderer itself. The same array
            // serves both worker counts, so the second pass must arrive at the same value from an
            // array already written to.
            EXPECT_EQ(renderers[r].lateLights, late) << "renderer " << r;
            pairs += expected.size();
        }
        EXPECT_GT(pairs, 2000u);
    }
}

// Importances and render modes are set by hand, so each block can be predicted without culling.
// Records 0 to 7 are point lights and record 8 is directional.
TEST_F(LightCullingTest, ObjectBlockSplitsLightsByMode)
{
    std::vector<Block> blocks;
    for (int i = 0; i < 8; ++i)
        blocks.push_back(MakeLight(kLightPoint, Vector3f(float(i), 0, -10), 5));
    blocks.push_back(MakeLight(kLightDirectional, Vector3f(), 1));
    blocks.back()->m_RenderMode = kLightRenderModeNotImportant; // never the main light
    ActiveLights active;
    for (const Block& b : blocks)
    {
        ActiveLight a;
        // A record built by hand must take its own reference, as the records of CullLights do, or
        // releasing it would give back the count held by blocks.
        b->AddRef();
        a.light = b.get();
        a.type = b->m_Type;
        a.cullingMask = 0xFFFFFFFFu;
        active.lights.push_back(a);
    }
    // Sets the modes of the first records only; those not listed keep what an earlier case gave
    // them. Here 0 is auto, 1 important and 2 not important.
    auto modes = [&](std::initializer_list<int> m) {
        int i = 0;
        for (int mode : m)
            active.lights[size_t(i++)].renderMode = mode;
    };
    auto list = [](std::initializer_list<std::pair<int, float>> e) {
        std::vector<ObjectLightEntry> out;
        for (auto p : e)
            out.push_back(ObjectLightEntry{p.first, p.second});
        return out;
    };
    ObjectLightInput object;
    object.pixelLightLimit = 1;
    ObjectLightBlock block;

    // Limit 1, two auto lights: one pixel light, one vertex light.
    modes({0, 0});
    auto e = list({{0, 10}, {1, 5}});
    BuildObjectLightBlock(e.data(), int(e.size()), active, object, block);
    EXPECT_EQ(block.pixelLightCount, 1);
    EXPECT_EQ(block.vertexLightCount, 1);
    // The block stores pointers into active.lights, pixel lights first and vertex lights after
    // them. The vector must not be resized while a block is in use.
    EXPECT_EQ(block.lights[0], &active.lights[0]);
    EXPECT_EQ(block.lights[1], &active.lights[1]);

    // Important lights pass the limit; not-important ones never are pixel lights.
    modes({1, 1, 2});
    // The values carry the bias that LightCullingBoundConstant gives: 10 + 1000, 5 + 1000 and 10 -
    // 1000. Both important lights become pixel lights although the limit is 1.
    e = list({{0, 1010}, {1, 1005}, {2, -990}});
    BuildObjectLightBlock(e.data(), int(e.size()), active, object, block);
    EXPECT_EQ(block.pixelLightCount, 2);
    EXPECT_EQ(block.vertexLightCount, 1);

    // Five non-pixel lights: four vertex lights and the fifth in the SH.
    modes({2, 2, 2, 2, 2});
    e = list({{0, 5}, {1, 4}, {2, 3}, {3, 2}, {4, 1}});
    BuildObjectLightBlock(e.data(), int(e.size()), active, object, block);
    EXPECT_EQ(block.pixelLightCount, 0);
    EXPECT_EQ(block.vertexLightCount, 4);
    EXPECT_NE(block.lighting.sh[0], 0.0f);

    // A directional light that is neither main nor pixel goes to the SH, not to vertex lights.
    active.lights[8].renderMode = kLightRenderModeNotImportant;
    e = list({{8, 5}});
    BuildObjectLightBlock(e.data(), int(e.size()), active, object, block);
    EXPECT_EQ(block.mainLight, nullptr);
    EXPECT_EQ(block.vertexLightCount, 0);
    EXPECT_NE(block.lighting.sh[0], 0.0f);

    // The light that fills the limit fades against its neighbours and reappears as the first
    // vertex light for the rest of its weight.
    modes({0, 0, 0});
    e = list({{0, 10}, {1, 6}, {2, 2}});
    BuildObjectLightBlock(e.data(), int(e.size()), active, object, block);
    EXPECT_EQ(block.pixelLightCount, 1);
    // Raising the limit to 2 makes light 1 the one that fills it. Its fade is (6 - 2) / (10 - 2 +
    // 0.001), just under 0.5. The list is then pixel 0 and 1, followed by vertex 1 again and 2, so
    // slots 2 and 3 hold records 1 and 2.
    object.pixelLightLimit = 2;
    BuildObjectLightBlock(e.data(), int(e.size()), active, object, block);
    EXPECT_EQ(block.pixelLightCount, 2);
    EXPECT_NEAR(block.lastPixelFade, (6.0f - 2.0f) / (10.0f - 2.0f + 0.001f), 1e-5f);
    ASSERT_EQ(block.vertexLightCount, 2);
    EXPECT_EQ(block.lights[2], &active.lights[1]);
    EXPECT_EQ(block.lights[3], &active.lights[2]);

    // The vertex-lit path keeps eight lights in order.
    object.flags = kObjectLightVertexLit;
    // Ten entries, of which the last two name lights 0 and 1 again. Only the first eight are kept,
    // and no pixel light appears although the limit is still 2.
    e = list({{0, 9}, {1, 8}, {2, 7}, {3, 6}, {4, 5}, {5, 4}, {6, 3}, {7, 2}, {0, 1}, {1, 0}});
    BuildObjectLightBlock(e.data(), int(e.size()), active, object, block);
    EXPECT_EQ(block.vertexLightCount, 8);
    EXPECT_EQ(block.pixelLightCount, 0);
    EXPECT_EQ(block.lights[7], &active.lights[7]);
}

// Render modes read from a file may be anything: only the three known ones move a light.
TEST(LightCullingBounds, RenderModeImportanceTable)
{
    // Modes 3 and 4 lie just past the known ones, -1 just before them and 1 << 30 far outside. All
    // must give a bound of 0, so the mode cannot be used unchecked as an index.
    const struct
    {
        int mode;
        float bound;
    } cases[] = {{0, 0.0f}, {1, 1000.0f}, {2, -1000.0f}, {3, 0.0f}, {-1, 0.0f}, {4, 0.0f}, {1 << 30, 0.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(LightCullingBoundConstant(c.mode), c.bound) << c.mode;
}
