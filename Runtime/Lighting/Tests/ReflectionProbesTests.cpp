// Reflection probes: the default reflection without probes, and the choice and weight of cube
// probes around a renderer's bounds.
#include "Runtime/Lighting/ReflectionProbes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>
#include <deque>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Lighting/Tests/LightingTestSupport.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Math/ColorSpace.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
ReflectionProbe Cube(const Vector3f& position, float size, int texture, int importance = 1)
{
    ReflectionProbe p;
    p.position = position;
    p.boxSize = Vector3f(size, size, size);
    p.bakedTexture = texture;
    p.importance = importance;
    return p;
}

// Probe textures are engine textures: the data hold their device ids and their decode values.
class ReflectionProbeDataTest : public LightingTest
{
protected:
    void SetUp() override
    {
        LightingTest::SetUp();
        BuiltinTextures::CreateBuiltinTextures();
        ASSERT_NE(BuiltinTextures::GetBlackCubeTexture(), nullptr);
    }
    void TearDown() override
    {
        BuiltinTextures::ReleaseBuiltinTextures();
        SetPlayerSettingsGraphicsHooks(PlayerSettingsGraphicsHooks());
        GetManagerRegistry().Set(kPlayerSettingsSlot, nullptr);
        LightingTest::TearDown();
    }
    // A cube map by instance id (as probes name their textures); `device` gets its device id.
    int NewCube(int& device, int encoding = 0)
    {
        auto* cube = Make<Cubemap>();
        cube->SetLightmapFormat(encoding);
        device = cube->GetTextureID();
        return cube->GetInstanceID();
    }
    static int BlackCube() { return BuiltinTextures::GetBlackCubeTexture()->GetTextureID(); }
    static constexpr int kNoSuchTexture = 0x7FFFFF00;
};
}

// Decode values follow the texture's encoding, scaled by the intensity, and its colour space
// while rendering is linear; no texture gives the plain values.
TEST_F(ReflectionProbeDataTest, DecodeValuesFollowTheTexturesEncoding)
{
    auto* settings = Make<PlayerSettings>();
    GetManagerRegistry().Set(kPlayerSettingsSlot, settings);
    SetPlayerSettingsGraphicsHooks({nullptr, [] { return true; }}); // a device that reads and writes sRGB
    const struct
    {
        int encoding;
        int colorSpace;
        int activeColorSpace;
        Vector4f expected;
    } cases[] = {
        {0, kTexColorSpaceSRGB, 0, Vector4f(0.5f, 0.01f, 0, 0)},
        {1, kTexColorSpaceSRGB, 0, Vector4f(1.0f, 0.01f, 0, 0)},   // 2 x intensity
        {2, kTexColorSpaceSRGB, 0, Vector4f(2.5f, 1.0f, 0, 0)},    // 5 x intensity
        {2, kTexColorSpaceSRGB, 1, Vector4f(GammaToLinearSpace(0.5f) * 34.493244f, 2.2f, 0, 0)},
        {2, kTexColorSpaceLinear, 1, Vector4f(2.5f, 1.0f, 0, 0)},  // linear data is not decoded
        {4, kTexColorSpaceSRGB, 0, Vector4f(2.0f, 0.01f, -1, 0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "encoding " << c.encoding << " colour space " << c.colorSpace << " linear " << c.activeColorSpace);
        settings->m_ActiveColorSpace = c.activeColorSpace;
        auto* cube = Make<Cubemap>();
        cube->SetLightmapFormat(c.encoding);
        cube->SetColorSpaceNoApply(c.colorSpace);
        const Vector4f v = GetProbeTextureDecodeValues(cube, 0.5f);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(v[i], c.expected[i], 1e-4f) << i;
    }
    EXPECT_EQ(GetProbeTextureDecodeValues(nullptr, 0.5f), Vector4f(1.0f, 0.01f, 0, 0));
}

TEST_F(ReflectionProbeDataTest, DefaultWithoutProbes)
{
    ReflectionProbes probes;
    int device = 0;
    probes.SetDefaultReflection(NewCube(device, 2), 0.5f);
    ReflectionProbeBlend blend;
    probes.BlendForRenderer(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), nullptr, kReflectionProbeUsageBlendProbes, blend);
    EXPECT_EQ(blend.entries[0].textureID, device);
    EXPECT_EQ(blend.entries[1].textureID, device);
    EXPECT_TRUE(std::isinf(blend.entries[0].boxExtent.x));
    EXPECT_EQ(blend.entries[0].decodeValues, Vector4f(2.5f, 1.0f, 0, 0));
    EXPECT_EQ(blend.weight, 0.0f);
    // A default that does not resolve shows the black cube, with the plain decode values.
    probes.SetDefaultReflection(kNoSuchTexture, 0.5f);
    EXPECT_EQ(probes.GetDefaultTextureID(), BlackCube());
    EXPECT_EQ(probes.GetDefaultBlend().entries[0].textureID, BlackCube());
    EXPECT_EQ(probes.GetDefaultBlend().entries[0].decodeValues, Vector4f(1.0f, 0.01f, 0, 0));
}

// Each registered probe lands in its type's arrays at its index: a cube probe's box and data, a
// planar probe's plane and axes over its size (at least 0.01); other types in none. Textures that
// do not resolve show black.
TEST_F(ReflectionProbeDataTest, ArraysHoldEachProbesData)
{
    ReflectionProbes probes;
    int cubeDevice = 0;
    ReflectionProbe cube = Cube(Vector3f(1, 2, 3), -4, NewCube(cubeDevice), 3);
    cube.boxOffset = Vector3f(0, 1, 0);
    cube.boxProjection = true;
    cube.intensity = 0.5f;
    auto* flat = Make<Texture2D>();
    ReflectionProbe planar;
    planar.type = ReflectionProbe::kPlanar;
    planar.bakedTexture = flat->GetInstanceID();
    planar.position = Vector3f(0, 5, 0);
    planar.lossyScale = Vector3f(2, 0.001f, 1);
    ReflectionProbe other;
    other.type = 7;
    ReflectionProbe lostCube = Cube(Vector3f(0, 0, 0), 1, kNoSuchTexture);
    ReflectionProbe lostPlanar = planar;
    lostPlanar.bakedTexture = kNoSuchTexture;
    probes.AddProbe(&planar);
    probes.AddProbe(&cube);
    probes.AddProbe(&other);
    probes.AddProbe(&lostCube);
    probes.AddProbe(&lostPlanar);
    EXPECT_EQ(cube.index, 0);
    EXPECT_EQ(planar.index, 0);
    EXPECT_EQ(other.index, 0);
    ASSERT_EQ(probes.GetCubeProbeData().size(), 2u);
    ASSERT_EQ(probes.GetPlanarProbeData().size(), 2u);
    const AABB& box = probes.GetCubeProbeBoxes()[0];
    EXPECT_EQ(box.m_Center, Vector3f(1, 3, 3));
    EXPECT_EQ(box.m_Extent, Vector3f(2, 2, 2)); // half the size, made positive
    EXPECT_EQ(cube.GetAABB().m_Extent, box.m_Extent);
    const ReflectionProbeData& d = probes.GetCubeProbeData()[0];
    EXPECT_EQ(d.textureID, cubeDevice);
    EXPECT_EQ(d.decodeValues, cube.GetDecodeValues());
    EXPECT_EQ(d.decodeValues, Vector4f(0.5f, 0.01f, 0, 0));
    EXPECT_EQ(d.position, Vector3f(1, 2, 3));
    EXPECT_EQ(d.boxProjection, 1.0f);
    EXPECT_EQ(d.importance, 3);
    const PlanarProbeData& p = probes.GetPlanarProbeData()[0];
    EXPECT_EQ(probes.GetPlanarProbePlanes()[0].position, Vector3f(0, 5, 0));
    EXPECT_EQ(probes.GetPlanarProbePlanes()[0].normal, Vector3f(0, 0, 1));
    EXPECT_EQ(p.rightOverWidth, Vector3f(0.5f, 0, 0));
    EXPECT_NEAR(p.upOverHeight.y, 100.0f, 1e-3f);
    EXPECT_EQ(p.textureID, flat->GetTextureID());
    EXPECT_EQ(probes.GetCubeProbeData()[1].textureID, BlackCube());
    EXPECT_EQ(probes.GetCubeProbeData()[1].decodeValues, Vector4f(1.0f, 0.01f, 0, 0));
    EXPECT_EQ(probes.GetPlanarProbeData()[1].textureID, BuiltinTextures::GetBlackTexture()->GetTextureID());
    probes.RemoveProbe(&cube);
    EXPECT_EQ(probes.GetCubeProbeData().size(), 1u);
    EXPECT_EQ(cube.index, -1);
}

TEST_F(ReflectionProbeDataTest, CandidatesAndWeights)
{
    ReflectionProbes probes;
    int defaultCube = 0, ta = 0, tb = 0, tfar = 0, timportant = 0;
    probes.SetDefaultReflection(NewCube(defaultCube), 1.0f);
    ReflectionProbe a = Cube(Vector3f(0, 0, 0), 2, NewCube(ta)); // box [-1, 1]
    ReflectionProbe b = Cube(Vector3f(0.05f, 0, 0), 2, NewCube(tb));
    ReflectionProbe far = Cube(Vector3f(10, 0, 0), 2, NewCube(tfar));
    probes.AddProbe(&a);
    probes.AddProbe(&b);
    probes.AddProbe(&far);
    ReflectionProbeBlend blend;

    // A renderer whose box only touches a probe's face: a candidate of weight 1e-5.
    probes.BlendForRenderer(AABB(Vector3f(12, 0, 0), Vector3f(1, 1, 1)), nullptr, kReflectionProbeUsageBlendProbes, blend);
    EXPECT_EQ(blend.entries[0].textureID, tfar);
    EXPECT_EQ(blend.entries[1].textureID, defaultCube); // the default's second entry
    EXPECT_EQ(blend.weight, 1.0f);

    // Equal importance and overlaps within the threshold: the nearer box centre first.
    probes.BlendForRenderer(AABB(Vector3f(0.04f, 0, 0), Vector3f(0.1f, 0.1f, 0.1f)), nullptr, kReflectionProbeUsageBlendProbes, blend);
    EXPECT_EQ(blend.entries[0].textureID, tb);
    EXPECT_EQ(blend.entries[1].textureID, ta);

    // One probe covering a quarter of the renderer's volume, blended with the default.
    probes.RemoveProbe(&b);
    probes.BlendForRenderer(AABB(Vector3f(1, 1, 0), Vector3f(1, 1, 1)), nullptr, kReflectionProbeUsageBlendProbesAndSkybox, blend);
    EXPECT_EQ(blend.entries[0].textureID, ta);
    EXPECT_NEAR(blend.weight, 0.25f, 1e-5f);
    EXPECT_EQ(blend.entries[1].textureID, defaultCube);

    // The anchor's own probe alone, whatever the bounds.
    probes.BlendForRenderer(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), &far, kReflectionProbeUsageBlendProbesAndSkybox, blend);
    EXPECT_EQ(blend.entries[0].textureID, tfar);
    EXPECT_EQ(blend.weight, 1.0f);

    // A more important probe wins over a larger overlap; box projection grows its box.
    ReflectionProbe important = Cube(Vector3f(0.9f, 0, 0), 0.2f, NewCube(timportant), 5);
    important.boxProjection = true;
    probes.AddProbe(&important);
    probes.BlendForRenderer(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), nullptr, kReflectionProbeUsageBlendProbes, blend);
    EXPECT_EQ(blend.entries[0].textureID, timportant);
    EXPECT_EQ(blend.entries[0].boxExtent.x, 1.0f);
    EXPECT_NEAR(blend.weight, 0.2f * 0.2f * 0.2f / 8.0f, 1e-6f);
}

// Overlaps 0.002 apart tie (the nearer centre first) and 0.004 apart do not, so the order has
// cycles. The sort still only moves the candidates it was given, among themselves, and leaves no
// neighbour that the order puts first behind the other. Guards around the range, some first and
// some last in the order, show a sort that strays from it.
TEST(ReflectionProbes, CandidateSortStaysInItsRangeWhenTheOrderHasCycles)
{
    const float weights[] = {0.006f, 0, 0.002f, 0.01f, 0, 0.002f, 0.014f, 0.008f, 0.002f, 0.008f, 0.01f, 0.008f, 0.008f, 0.008f, 0.012f,
                             0.008f, 0.014f, 0.002f, 0.012f, 0.012f, 0.002f, 0.014f, 0.01f, 0.002f, 0, 0.002f, 0, 0.006f, 0.004f, 0};
    const float distances[] = {24, 63, 91, 59, 48, 16, 13, 2, 42, 50, 46, 23, 74, 29, 18, 87, 37, 3, 92, 25, 85, 23, 98, 21, 64, 88, 21, 11, 37, 46};
    constexpr size_t n = sizeof(weights) / sizeof(weights[0]);
    std::vector<AABB> boxes;
    for (float d : distances)
        boxes.push_back(AABB(Vector3f(d, 0, 0), Vector3f(1, 1, 1)));
    constexpr size_t kStop = 4, kPulled = 8, kGuards = kStop + kPulled;
    std::vector<ProbeBlendCandidate> all(n + 2 * kGuards);
    for (size_t i = 0; i < all.size(); ++i)
        all[i].importance = i < kStop ? INT32_MAX : i < kGuards ? INT32_MIN : i < all.size() - kStop ? INT32_MAX : INT32_MIN;
    for (size_t i = 0; i < n; ++i)
        all[kGuards + i] = {i, weights[i], 0};
    const std::vector<ProbeBlendCandidate> before = all;

    const Vector3f centre(0, 0, 0);
    SortProbeBlendCandidates(all.data() + kGuards, n, boxes.data(), centre);
    std::vector<int> seen(n, 0);
    for (size_t i = 0; i < n; ++i)
    {
        const ProbeBlendCandidate& c = all[kGuards + i];
        ASSERT_EQ(c.importance, 0) << "position " << i << " holds a guard";
        ASSERT_LT(c.index, n);
        EXPECT_EQ(c.weight, weights[c.index]);
        EXPECT_EQ(++seen[c.index], 1) << "candidate " << c.index;
        if (i > 0)
        {
            const ProbeBlendCandidate& p = all[kGuards + i - 1];
            EXPECT_FALSE(ProbeBlendLess(c, p, boxes[c.index].m_Center, boxes[p.index].m_Center, centre)) << "position " << i;
        }
    }
    for (size_t i = 0; i < kGuards; ++i)
    {
        EXPECT_EQ(all[i].importance, before[i].importance);
        EXPECT_EQ(all[all.size() - 1 - i].importance, before[all.size() - 1 - i].importance);
    }
}

TEST_F(ReflectionProbeDataTest, ARealtimeProbeShowsTheBlackCubeUntilItsFirstRender)
{
    int device = 0;
    ReflectionProbe p = Cube(Vector3f(0, 0, 0), 1, 0);
    p.mode = ReflectionProbe::kRealtime;
    p.realtimeTexture = NewCube(device);
    EXPECT_EQ(p.GetTextureID(), BuiltinTextures::GetBlackCubeTexture()->GetInstanceID());
    ReflectionProbes probes;
    probes.AddProbe(&p);
    EXPECT_EQ(probes.GetCubeProbeData()[0].textureID, BlackCube());
    p.realtimeTextureValid = true;
    probes.Rebuild();
    EXPECT_EQ(p.GetTextureID(), p.realtimeTexture);
    EXPECT_EQ(probes.GetCubeProbeData()[0].textureID, device);
    probes.RemoveProbe(&p);
}

TEST(ReflectionProbes, UnknownModeGivesNoTexture)
{
    ReflectionProbe p;
    p.mode = 7;
    EXPECT_EQ(p.GetTextureID(), 0);
    p.mode = ReflectionProbe::kRealtime;
    p.realtimeTexture = 9;
    const Cubemap* black = BuiltinTextures::GetBlackCubeTexture(); // none without the built-in textures
    EXPECT_EQ(p.GetTextureID(), black != nullptr ? black->GetInstanceID() : 0); // not rendered yet
    p.realtimeTextureValid = true;
    EXPECT_EQ(p.GetTextureID(), 9);
}

// Realtime renders: the steps a probe takes per update, the pending request, the quality switch
// and the pool of render contexts. Rendering itself draws nothing here (no camera class).
namespace
{
class ProbeRenderingTest : public LightingTest
{
protected:
    void SetUp() override
    {
        LightingTest::SetUp();
        static bool registered = false;
        if (!registered)
        {
            QueueQualityClassRegistrations();
            RegisterQueuedObjectModelClasses();
            registered = true;
        }
        m_Quality = Make<QualitySettings>();
        AllowRealtimeProbes(true);
        GetManagerRegistry().Set(kQualitySettingsSlot, m_Quality);
    }
    void TearDown() override
    {
        for (ReflectionProbe* p : m_Registered)
            GetReflectionProbes().RemoveProbe(p);
        for (ReflectionProbe* p : m_Registered)
            if (Object* o = Object::FindLiveObjectLocked(p->realtimeTexture))
                Object::DestroyAndFree(o);
        GetReflectionProbes().Destroy();
        GetManagerRegistry().Set(kQualitySettingsSlot, nullptr);
        LightingTest::TearDown();
    }
    void AllowRealtimeProbes(bool allow)
    {
        for (QualitySetting& level : m_Quality->GetLevels())
            level.realtimeReflectionProbes = allow;
    }
    ReflectionProbe& Realtime(int resolution = 16)
    {
        m_Probes.emplace_back();
        ReflectionProbe& p = m_Probes.back();
        p.mode = ReflectionProbe::kRealtime;
        p.resolution = resolution;
        p.hdr = false;
        GetReflectionProbes().AddProbe(&p);
        m_Registered.push_back(&p);
        return p;
    }
    // Updates until the probe's realtime texture is valid; the count, or -1 after 20.
    static int UpdatesUntilDone(const ReflectionProbe& p)
    {
        for (int n = 1; n <= 20; ++n)
        {
            GetReflectionProbes().Update();
            if (p.realtimeTextureValid)
                return n;
        }
        return -1;
    }
    QualitySettings* m_Quality = nullptr;
    std::deque<ReflectionProbe> m_Probes;
    std::vector<ReflectionProbe*> m_Registered;
};

TEST_F(ProbeRenderingTest, TimeSlicingModesFinishAfterTheirSteps)
{
    const struct { int mode; int updates; } cases[] = {
        {ReflectionProbe::kIndividualFaces, 8}, // six faces, two convolution steps
        {ReflectionProbe::kAllFacesAtOnce, 3},
        {ReflectionProbe::kNoTimeSlicing, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        ReflectionProbe& p = Realtime();
        p.RequestRender(c.mode, 0, false);
        EXPECT_TRUE(p.renderPending);
        EXPECT_EQ(c.updates, UpdatesUntilDone(p));
        EXPECT_FALSE(p.renderPending);
        EXPECT_FALSE(p.dirty);
        EXPECT_EQ(nullptr, p.renderContext);
        EXPECT_EQ(p.realtimeTexture, p.GetTextureID());
        ASSERT_NE(nullptr, PPtr<RenderTexture>(p.realtimeTexture).Get());
        EXPECT_EQ(kTexDimCUBE, PPtr<RenderTexture>(p.realtimeTexture).Get()->GetDimension());
        EXPECT_EQ(0u, GetReflectionProbes().GetTimeSlicedRequestCount());
        EXPECT_EQ(0u, GetReflectionProbes().GetImmediateRequestCount());
    }
}

TEST_F(ProbeRenderingTest, PendingRenderIsNotQueuedTwice)
{
    ReflectionProbe& p = Realtime();
    const int32_t started = p.RequestRender(ReflectionProbe::kIndividualFaces, 0, false);
    EXPECT_EQ(8u, GetReflectionProbes().GetTimeSlicedRequestCount());
    EXPECT_EQ(started, p.RequestRender(ReflectionProbe::kAllFacesAtOnce, 0, false));
    EXPECT_EQ(8u, GetReflectionProbes().GetTimeSlicedRequestCount());
    p.RequestImmediateRender();
    p.RequestImmediateRender();
    EXPECT_EQ(1u, GetReflectionProbes().GetImmediateRequestCount());
}

TEST_F(ProbeRenderingTest, RequestsWaitWhileTheQualityLevelDisallowsThem)
{
    ReflectionProbe& p = Realtime();
    p.RequestRender(ReflectionProbe::kAllFacesAtOnce, 0, false);
    AllowRealtimeProbes(false);
    for (int i = 0; i < 5; ++i)
        GetReflectionProbes().Update();
    EXPECT_EQ(3u, GetReflectionProbes().GetTimeSlicedRequestCount());
    AllowRealtimeProbes(true);
    EXPECT_EQ(3, UpdatesUntilDone(p));
}

TEST_F(ProbeRenderingTest, ContextsArePooledByFormat)
{
    ReflectionProbe& a = Realtime(16);
    ReflectionProbe& b = Realtime(16);
    ReflectionProbe& c = Realtime(32);
    for (ReflectionProbe* p : {&a, &b, &c})
    {
        p->RequestRender(ReflectionProbe::kNoTimeSlicing, 0, false);
        GetReflectionProbes().Update();
        ASSERT_TRUE(p->realtimeTextureValid);
    }
    // a and b took turns with one 16-texel context; c needed its own.
    const std::vector<ProbeRenderContext*>& pool = GetReflectionProbes().GetRenderContexts();
    ASSERT_EQ(2u, pool.size());
    for (ProbeRenderContext* ctx : pool)
    {
        EXPECT_TRUE(ctx->free);
        EXPECT_NE(nullptr, ctx->GetTarget());
        EXPECT_NE(nullptr, ctx->GetScratch());
    }
    EXPECT_NE(pool[0]->key, pool[1]->key);
    EXPECT_EQ(32, pool[1]->GetTarget()->GetDataWidth());
    // No texture is shared between a probe and the pool.
    for (ReflectionProbe* p : {&a, &b, &c})
        for (ProbeRenderContext* ctx : pool)
            EXPECT_TRUE(p->realtimeTexture != ctx->target && p->realtimeTexture != ctx->scratch);
    EXPECT_NE(a.realtimeTexture, b.realtimeTexture);
}

TEST_F(ProbeRenderingTest, ProbeTexturesCarryTheirProbesName)
{
    ReflectionProbe& named = Realtime();
    named.gameObject = MakeGameObject("Depot Probe")->GetInstanceID();
    ReflectionProbe& bare = Realtime(32);
    for (ReflectionProbe* p : {&named, &bare})
    {
        p->RequestRender(ReflectionProbe::kNoTimeSlicing, 0, false);
        GetReflectionProbes().Update();
    }
    ASSERT_NE(nullptr, PPtr<RenderTexture>(named.realtimeTexture).Get());
    EXPECT_STREQ("Depot Probe", PPtr<RenderTexture>(named.realtimeTexture).Get()->GetName());
    EXPECT_STREQ("Depot Probe", GetReflectionProbes().GetRenderContexts()[0]->GetTarget()->GetName());
    ASSERT_NE(nullptr, PPtr<RenderTexture>(bare.realtimeTexture).Get());
    // Without a game object the texture keeps its role's name.
    EXPECT_EQ(0u, std::string(PPtr<RenderTexture>(bare.realtimeTexture).Get()->GetName()).rfind("Reflection Probe", 0));
}

TEST_F(ProbeRenderingTest, ForcedRestartReturnsTheHeldContextToThePool)
{
    ReflectionProbe& p = Realtime();
    p.RequestRender(ReflectionProbe::kIndividualFaces, 0, false);
    GetReflectionProbes().Update(); // the first face: p holds a context
    ProbeRenderContext* held = p.renderContext;
    ASSERT_NE(nullptr, held);
    p.RequestRender(ReflectionProbe::kAllFacesAtOnce, 0, true);
    EXPECT_TRUE(held->free);
    EXPECT_EQ(nullptr, p.renderContext);
    for (int n = 0; n < 20 && GetReflectionProbes().GetTimeSlicedRequestCount() > 0; ++n)
        GetReflectionProbes().Update();
    EXPECT_EQ(0u, GetReflectionProbes().GetTimeSlicedRequestCount());
    EXPECT_TRUE(p.realtimeTextureValid);
    // The restarted render took the same pooled context, and gave it back.
    const std::vector<ProbeRenderContext*>& pool = GetReflectionProbes().GetRenderContexts();
    ASSERT_EQ(1u, pool.size());
    EXPECT_TRUE(pool[0]->free);
}

TEST_F(ProbeRenderingTest, RemovingAProbeDropsItsStepsAndFreesItsContext)
{
    ReflectionProbe& p = Realtime();
    ReflectionProbe& other = Realtime();
    p.RequestRender(ReflectionProbe::kIndividualFaces, 0, false);
    other.RequestRender(ReflectionProbe::kAllFacesAtOnce, 0, false);
    GetReflectionProbes().Update(); // p's first face: p holds a context
    ASSERT_NE(nullptr, p.renderContext);
    ProbeRenderContext* held = p.renderContext;
    GetReflectionProbes().RemoveProbe(&p);
    EXPECT_TRUE(held->free);
    EXPECT_FALSE(p.renderPending);
    EXPECT_EQ(3u, GetReflectionProbes().GetTimeSlicedRequestCount());
    EXPECT_EQ(3, UpdatesUntilDone(other));
    EXPECT_FALSE(p.realtimeTextureValid);
    // Unregistered probes queue nothing.
    p.RequestRender(ReflectionProbe::kAllFacesAtOnce, 0, false);
    EXPECT_FALSE(p.renderPending);
    EXPECT_EQ(0u, GetReflectionProbes().GetTimeSlicedRequestCount());
}
} // namespace

// A renderer's probe anchor: a cube probe on the anchor's game object is used alone; any other
// anchor moves the renderer's bounds to the anchor before the probes are chosen.
TEST_F(LightingTest, ProbeAnchorsForceTheirProbeOrMoveTheBounds)
{
    ReflectionProbes probes;
    auto* nearCube = Make<Cubemap>();
    auto* farCube = Make<Cubemap>();
    ReflectionProbe near = Cube(Vector3f(0, 0, 0), 2, nearCube->GetInstanceID());
    ReflectionProbe far = Cube(Vector3f(20, 0, 0), 2, farCube->GetInstanceID());
    const int nearTexture = nearCube->GetTextureID(), farTexture = farCube->GetTextureID();
    ASSERT_NE(nearTexture, farTexture);
    GameObject* probeObject = MakeGameObject("probe");
    far.gameObject = probeObject->GetInstanceID();
    probes.AddProbe(&near);
    probes.AddProbe(&far);
    GameObject* elsewhere = MakeGameObject("anchor");
    elsewhere->GetTransformPtr()->SetPosition(Vector3f(20, 0, 0));
    const AABB atOrigin(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
    const struct
    {
        const char* what;
        InstanceID anchor;
        int texture;
    } cases[] = {
        {"no anchor", 0, nearTexture},
        {"anchor with a probe", probeObject->GetTransformPtr()->GetInstanceID(), farTexture},
        {"anchor that moves the bounds", elsewhere->GetTransformPtr()->GetInstanceID(), farTexture},
        {"anchor that does not resolve", 987654, nearTexture},
    };
    for (const auto& c : cases)
    {
        ReflectionProbeBlend blend;
        probes.BlendForRenderer(atOrigin, c.anchor, kReflectionProbeUsageBlendProbes, blend);
        EXPECT_EQ(blend.entries[0].textureID, c.texture) << c.what;
    }
    ReflectionProbeBlend forced;
    probes.BlendForRenderer(atOrigin, probeObject->GetTransformPtr()->GetInstanceID(), kReflectionProbeUsageBlendProbes, forced);
    EXPECT_EQ(forced.weight, 1.0f);
    probes.RemoveProbe(&near);
    probes.RemoveProbe(&far);
}
