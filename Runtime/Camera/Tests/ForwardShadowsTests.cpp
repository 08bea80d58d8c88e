// The forward loop's shadow bookkeeping: which boxes can receive shadows, and which lights get a
// record with what receiver bounds.
#include "Runtime/Camera/ForwardShadows.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Graphics/SharedLightData.h"

TEST(ForwardShadows, BoxesInShadowRange)
{
    // The region in front of the shadow-distance plane z <= 10 (normal toward the camera).
    ShadowCullingData plane;
    plane.plane.normal = Vector3f(0, 0, -1);
    plane.plane.distance = 10.0f;
    ShadowCullingData sphere;
    sphere.useSphere = true;
    sphere.sphereCenter = Vector3f(0, 0, 0);
    sphere.sphereRadius = 5.0f;
    sphere.sphereInnerRadiusSq = 4.0f;
    const struct
    {
        const ShadowCullingData& data;
        Vector3f center, extent;
        bool inside;
    } cases[] = {
        {plane, {0, 0, 5}, {1, 1, 1}, true},
        {plane, {0, 0, 10.5f}, {1, 1, 1}, true},   // straddles the plane
        {plane, {0, 0, 11.5f}, {1, 1, 1}, false},  // wholly past it
        {sphere, {1, 1, 0}, {0, 0, 0}, true},      // centre within the inner radius
        {sphere, {0, 0, 5.5f}, {1, 1, 1}, true},   // touches the sphere
        {sphere, {4, 4, 0}, {0.25f, 0.25f, 0.25f}, false}, // beside it: nearest corner 3.75 x sqrt 2 > 5
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(BoundsInShadowRange(cases[i].data, AABB(cases[i].center, cases[i].extent)), cases[i].inside) << i;
}

TEST(ForwardShadows, ReceiversGrowTheirLightsRecords)
{
    SharedLightData sun(kMemDefault), nearPoint(kMemDefault), farPoint(kMemDefault), otherSun(kMemDefault);
    sun.m_Type = otherSun.m_Type = kLightDirectional;
    nearPoint.m_Type = farPoint.m_Type = kLightPoint;
    nearPoint.m_Range = farPoint.m_Range = 2.0f;
    // The camera looks along -z from the origin: depth is -z.
    nearPoint.m_LightToWorld.SetPosition(Vector3f(0, 0, -10));
    farPoint.m_LightToWorld.SetPosition(Vector3f(0, 0, -30));
    otherSun.m_LightToWorld.SetPosition(Vector3f(0, 0, -1000));

    ForwardShadows shadows;
    shadows.shadowDistance = 20.0f;
    const AABB a(Vector3f(0, 0, -5), Vector3f(1, 1, 1)), b(Vector3f(4, 0, -8), Vector3f(1, 2, 1));
    AddForwardShadowReceiver(shadows, 0, sun, true, a);
    AddForwardShadowReceiver(shadows, 0, sun, true, b);
    // Another object's main light is not the run's main shadow light: it gets its own record,
    // and a directional one whatever its place.
    AddForwardShadowReceiver(shadows, 3, otherSun, true, a);
    AddForwardShadowReceiver(shadows, 1, nearPoint, false, a);
    AddForwardShadowReceiver(shadows, 1, nearPoint, false, b);
    // 30 deep with range 2: nothing it lights is within 20.
    AddForwardShadowReceiver(shadows, 2, farPoint, false, a);
    FinishForwardShadowRecords(shadows);

    EXPECT_EQ(shadows.main.lightIndex, 0);
    EXPECT_EQ(shadows.main.light, &sun);
    EXPECT_FLOAT_EQ(shadows.main.receiverMin.x, -1.01f);
    EXPECT_FLOAT_EQ(shadows.main.receiverMax.x, 5.01f);
    EXPECT_FLOAT_EQ(shadows.main.receiverMin.y, -2.01f);
    EXPECT_FLOAT_EQ(shadows.main.receiverMin.z, -9.01f);
    EXPECT_FLOAT_EQ(shadows.main.receiverMax.z, -3.99f);
    ASSERT_EQ(shadows.additional.size(), 2u);
    EXPECT_EQ(shadows.additional[0].lightIndex, 3);
    EXPECT_EQ(shadows.additional[1].lightIndex, 1);
    EXPECT_FLOAT_EQ(shadows.additional[1].receiverMax.x, 5.01f);
    // Records without a map yet are not found for drawing.
    EXPECT_EQ(shadows.Find(0), nullptr);
    shadows.main.textureID = 5;
    EXPECT_EQ(shadows.Find(0), &shadows.main);
    EXPECT_EQ(shadows.Find(2), nullptr);
    shadows.Clear();
    EXPECT_TRUE(shadows.Empty());
}
