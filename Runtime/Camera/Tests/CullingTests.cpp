// Scene culling against a brute-force test of every node, with 0, 1 and 4 job workers, and the
// culling filters' edge cases.
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/CullingFilters.h"
#include "Runtime/Camera/SceneCulling.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Graphics/RendererScene.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
// Never drawn or called: culling only tests the pointer for null.
BaseRenderer* const kSomeRenderer = reinterpret_cast<BaseRenderer*>(uintptr_t(0x1000));

struct RandomScene
{
    std::vector<RendererSceneNode> nodes;
    std::vector<AABB> boxes;
    std::vector<uint8_t> lodVisibility;

    explicit RandomScene(size_t count, uint32_t seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> position(-120.0f, 120.0f), extent(0.05f, 4.0f), unit(0.0f, 1.0f);
        lodVisibility = {0x1, 0x2, 0x4, 0x3};
        for (size_t i = 0; i < count; ++i)
        {
            RendererSceneNode n;
            n.renderer = unit(random) < 0.02f ? nullptr : kSomeRenderer;
            n.layer = (int)(random() % 32);
            n.disabled = unit(random) < 0.02f;
            if (unit(random) < 0.2f)
            {
                n.lodGroupIndex = (uint16_t)(random() % 4);
                n.lodMask = 1u << (random() % 3);
            }
            nodes.push_back(n);
            boxes.push_back(AABB(Vector3f(position(random), position(random), position(random)),
                                 Vector3f(extent(random), extent(random), extent(random))));
        }
    }
};

// The camera at (3, -2, -40) looking along +z, 60 degrees, aspect 1.5, near 0.3, far 150, with
// layer 5 culled at 30 along the view and layer 9 never culled by distance.
void MakeParameters(CullingParameters& params, const RandomScene& scene, bool spherical)
{
    Matrix4x4f view;
    view.SetScale(Vector3f(1, 1, -1));
    Matrix4x4f translate;
    translate.SetPosition(Vector3f(-3, 2, 40));
    view.MultiplyInPlace(translate);
    params.worldToClipMatrix = MakePerspectiveMatrix(60.0f, 1.5f, 0.3f, 150.0f) * view;
    params.position = Vector3f(3, -2, -40);
    Plane planes[6];
    ExtractProjectionPlanes(params.worldToClipMatrix, planes);
    params.SetPlanes(planes, 6);
    params.cullingMask = 0xFFFFFFFFu & ~(1u << 7);
    params.layerCullNormal = planes[kPlaneFrustumFar].normal;
    const float farBase = -40.0f; // the far plane's distance at the camera position
    for (int i = 0; i < 32; ++i)
        params.layerFarCullDistances[i] = spherical ? 0.0f : farBase + 150.0f;
    params.layerFarCullDistances[5] = spherical ? 30.0f : farBase + 30.0f;
    params.layerCullMode = spherical ? kLayerCullSpherical : kLayerCullPlanar;
    params.lodVisibility = scene.lodVisibility.data();
    params.lodGroupCount = scene.lodVisibility.size();
}

// Every test written out plainly, one node at a time.
std::vector<int32_t> BruteForce(const RandomScene& scene, const CullingParameters& params)
{
    std::vector<int32_t> out;
    for (size_t i = 0; i < scene.nodes.size(); ++i)
    {
        const RendererSceneNode& n = scene.nodes[i];
        const AABB& b = scene.boxes[i];
        if (n.renderer == nullptr || n.disabled || (params.cullingMask & (1u << n.layer)) == 0)
            continue;
        if (n.lodMask != 0 && (scene.lodVisibility[n.lodGroupIndex] & n.lodMask) == 0)
            continue;
        bool inside = true;
        for (int p = 0; p < params.cullingPlaneCount && inside; ++p)
        {
            const Plane& pl = params.cullingPlanes[p];
            float d = Dot(pl.normal, b.m_Center) + pl.distance;
            for (int k = 0; k < 3; ++k)
                d += std::fabs(pl.normal[k]) * b.m_Extent[k];
            inside = d >= 0.0f;
        }
        if (!inside)
            continue;
        const float limit = params.layerFarCullDistances[n.layer];
        if (params.layerCullMode == kLayerCullSpherical)
        {
            if (limit != 0.0f && SqrMagnitude(b.m_Center - params.position) > limit * limit)
                continue;
        }
        else
        {
            const Vector3f& nn = params.layerCullNormal;
            const float d = Dot(nn, b.m_Center) + limit + std::fabs(nn.x) * b.m_Extent.x + std::fabs(nn.y) * b.m_Extent.y +
                            std::fabs(nn.z) * b.m_Extent.z;
            if (d < 0.0f)
                continue;
        }
        out.push_back((int32_t)i);
    }
    return out;
}

class SceneCullingWorkers : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        if (GetParam() > 0)
            JobScheduler::Create(GetParam());
    }
    void TearDown() override
    {
        if (GetParam() > 0)
            JobScheduler::Destroy();
    }
};
} // namespace

TEST_P(SceneCullingWorkers, MatchesBruteForceOnTenThousandRandomBoxes)
{
    const RandomScene scene(10000, 1234);
    for (bool spherical : {false, true})
    {
        SCOPED_TRACE(spherical ? "spherical layer distances" : "planar layer distances");
        CullResults results;
        MakeParameters(results.parameters, scene, spherical);
        // The same nodes in two lists (scene and per-camera), and one empty list.
        for (int l : {kCullListScene, kCullListCameraIntermediate})
            results.lists[l] = {scene.nodes.data(), scene.boxes.data(), scene.nodes.size()};
        CullSceneLists(results);
        const std::vector<int32_t> expected = BruteForce(scene, results.parameters);
        ASSERT_GT(expected.size(), 200u); // the camera sees a fair share, not nothing or all
        ASSERT_LT(expected.size(), 9000u);
        for (int l : {kCullListScene, kCullListCameraIntermediate})
            EXPECT_EQ(std::vector<int32_t>(results.visibleIndices[l].begin(), results.visibleIndices[l].end()), expected);
        EXPECT_TRUE(results.visibleIndices[kCullListSceneIntermediate].empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, SceneCullingWorkers, ::testing::Values(0, 1, 4));

TEST(CullingFilters, KeepOrderAndTheirEdgeCases)
{
    CullingParameters params;
    Plane half;
    half.normal = Vector3f(1, 0, 0); // keeps x >= 0
    params.SetPlanes(&half, 1);
    const AABB boxes[10] = {
        {}, {}, {}, AABB(Vector3f(1, 0, 0), Vector3f(1, 1, 1)), {}, {}, {}, AABB(Vector3f(-5, 0, 0), Vector3f(1, 1, 1)), {},
        AABB(Vector3f(-0.5f, 0, 0), Vector3f(1, 1, 1)),
    };
    int32_t indices[3] = {3, 7, 9};
    EXPECT_EQ(CullBoxesByPlanesInPlace(boxes, indices, 3, params), 2);
    EXPECT_EQ(indices[0], 3);
    EXPECT_EQ(indices[1], 9);

    RendererSceneNode node;
    node.renderer = kSomeRenderer;
    node.layer = 4;
    EXPECT_TRUE(NodePassesLayerAndLOD(node, params)); // LOD mask 0: whatever the LOD state
    params.cullingMask = ~(1u << 4);
    EXPECT_FALSE(NodePassesLayerAndLOD(node, params));

    params.layerCullMode = kLayerCullSpherical;
    params.position = Vector3f(0, 0, 0);
    params.layerFarCullDistances[4] = 0.0f; // no distance culling
    EXPECT_TRUE(NodeWithinLayerDistance(4, AABB(Vector3f(1e6f, 0, 0), Vector3f(0, 0, 0)), params));
    params.layerFarCullDistances[4] = 10.0f;
    EXPECT_FALSE(NodeWithinLayerDistance(4, AABB(Vector3f(11, 0, 0), Vector3f(5, 5, 5)), params)); // the centre decides

    const Vector4f spheres[2] = {Vector4f(-0.5f, 0, 0, 1), Vector4f(-5, 0, 0, 1)};
    uint8_t flags[2] = {0, 0x2};
    MarkSpheresByPlanes(spheres, 0, 2, params, flags, 0x2, false);
    EXPECT_EQ(flags[0], 0x2);
    EXPECT_EQ(flags[1], 0x2); // the clear switch is off: never cleared
    MarkSpheresByPlanes(spheres, 0, 2, params, flags, 0x2, true);
    EXPECT_EQ(flags[1], 0);
}

// Shadow casters of one light: the renderer must cast shadows, be unbaked when baked casters are
// left out (only the static lightmap counts), be on a layer the light lights and lie within the
// layer's shadow distance; point and spot lights add their sphere or frustum.
TEST(CullingFilters, ShadowCastersOfALight)
{
    IntermediateRendererList list;
    auto add = [&](const Vector3f& at, int layer, int castShadows) {
        Matrix4x4f m;
        m.SetPosition(at);
        return MeshIntermediateRenderer::Create(m, nullptr, 0, layer, castShadows, true, 0, &list);
    };
    MeshIntermediateRenderer* plain = add(Vector3f(0, 0, 5), 0, 1);       // 0
    add(Vector3f(0, 0, 5), 0, 0);                                         // 1: casts no shadow
    MeshIntermediateRenderer* baked = add(Vector3f(0, 0, 5), 0, 1);       // 2: static lightmap
    MeshIntermediateRenderer* dynamicOnly = add(Vector3f(0, 0, 5), 0, 1); // 3: real-time lightmap only
    add(Vector3f(0, 0, 5), 3, 1);                                         // 4: layer the light skips
    add(Vector3f(0, 0, 50), 2, 1);                                        // 5: beyond layer 2's distance
    add(Vector3f(0, 0, 50), 0, 1);                                        // 6: far, but layer 0 is unlimited
    baked->SetLightmapIndex(3, 0);
    dynamicOnly->SetLightmapIndex(4, 1);
    (void)plain;

    ShadowCasterCullContext light;
    light.excludeLightmapped = true;
    light.lightCullingMask = ~(1u << 3);
    light.spherical = true;
    light.layerShadowDistances[2] = 20.0f;
    std::vector<int32_t> indices = {0, 1, 2, 3, 4, 5, 6};
    int n = CullShadowCasters(list.GetNodes(), list.GetBoxes(), indices.data(), (int)indices.size(), light);
    EXPECT_EQ(std::vector<int32_t>(indices.begin(), indices.begin() + n), (std::vector<int32_t>{0, 3, 6}));

    // A point light of range 10 at (0, 0, 10) reaches the renderers at depth 5, not those at 50.
    light.sphereCentre = Vector3f(0, 0, 10);
    light.sphereRadius = 10.0f;
    indices = {0, 3, 6};
    n = CullShadowCastersBySphere(list.GetNodes(), list.GetBoxes(), indices.data(), 3, light);
    EXPECT_EQ(std::vector<int32_t>(indices.begin(), indices.begin() + n), (std::vector<int32_t>{0, 3}));

    // A spot light at the origin looking along +z with range 20: the far one is outside.
    Matrix4x4f view;
    view.SetScale(Vector3f(1, 1, -1));
    light.viewProjection = MakePerspectiveMatrix(60.0f, 1.0f, 0.01f, 20.0f) * view;
    ExtractProjectionPlanes(light.viewProjection, light.frustumPlanes);
    indices = {0, 3, 6};
    n = CullShadowCastersByFrustum(list.GetNodes(), list.GetBoxes(), indices.data(), 3, light);
    EXPECT_EQ(std::vector<int32_t>(indices.begin(), indices.begin() + n), (std::vector<int32_t>{0, 3}));
}
