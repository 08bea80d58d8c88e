// The plane math of the water cameras and the waves' scrolling, against values worked out by
// hand (Game/Tests/water_expected.py prints the matrices' ones).
#include <cmath>

#include "Game/World/WaterMath.h"
#include "Game/World/WaterSurface.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"

namespace
{
namespace ZE = ZavelEngine;
using Game::ReflectionMath;
using ZE::Matrix4x4;
using ZE::Vector3;
using ZE::Vector4;

// Matrix inversion is an internal call: the engine API's bindings are needed.
class WaterMath : public CoreApiFixture
{
};

void ExpectNear(Vector4 expected, Vector4 actual, float tolerance = 1e-4f)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
    EXPECT_NEAR(expected.w, actual.w, tolerance);
}

TEST_F(WaterMath, ReflectionAboutAPlaneMirrorsPointsAndUndoesItself)
{
    const struct
    {
        Vector4 plane;
        Vector3 point, mirrored;
    } cases[] = {
        {Vector4(0, 1, 0, 0), Vector3(1, 2, 3), Vector3(1, -2, 3)},          // the ground
        {Vector4(0, 1, 0, -1), Vector3(1, 3, 0), Vector3(1, -1, 0)},         // a metre up
        {Vector4(1, 0, 0, -2), Vector3(5, 1, 1), Vector3(-1, 1, 1)},         // a wall at x = 2
        {Vector4(0.6f, 0.8f, 0, 0), Vector3(1, 0, 0), Vector3(0.28f, -0.96f, 0)}, // tilted
        {Vector4(0, 0.6f, 0.8f, -1), Vector3(0, 0, 0), Vector3(0, 1.2f, 1.6f)},   // tilted, off the origin
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.plane.x << " " << c.plane.y << " " << c.plane.z << " " << c.plane.w);
        const Matrix4x4 m = ReflectionMath::ReflectionMatrix(c.plane);
        const Vector3 p = m.MultiplyPoint(c.point);
        EXPECT_NEAR(c.mirrored.x, p.x, 1e-5f);
        EXPECT_NEAR(c.mirrored.y, p.y, 1e-5f);
        EXPECT_NEAR(c.mirrored.z, p.z, 1e-5f);
        const Matrix4x4 twice = m * m;
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(Matrix4x4::GetIdentity().GetItem(i), twice.GetItem(i), 1e-5f) << i;
    }
}

TEST_F(WaterMath, PlanesInCameraSpaceKeepTheChosenSide)
{
    // A level camera at (0, 2, -5) (world-to-camera looks down -z) and one at (0, 3, 0) looking
    // straight down.
    Matrix4x4 level = Matrix4x4::GetIdentity();
    level.m13 = -2;
    level.m22 = -1;
    level.m23 = -5;
    Matrix4x4 down;
    down.m00 = 1;
    down.m12 = 1;
    down.m21 = 1;
    down.m23 = -3;
    down.m33 = 1;
    const struct
    {
        const Matrix4x4* worldToCamera;
        Vector3 position;
        float side, offset;
        Vector4 expected;
    } cases[] = {
        {&level, Vector3(0, 0, 0), 1, 0.07f, Vector4(0, 1, 0, 1.93f)},  // offset up: 1.93 below the eye
        {&level, Vector3(0, 0, 0), -1, 0.07f, Vector4(0, -1, 0, -1.93f)},
        {&down, Vector3(0, 1, 0), 1, 0.0f, Vector4(0, 0, 1, 2)},        // two metres ahead of the eye
    };
    for (const auto& c : cases)
        ExpectNear(c.expected, ReflectionMath::CameraSpacePlane(*c.worldToCamera, c.position, Vector3(0, 1, 0), c.side, c.offset));
}

// A projection of field of view 90, aspect 1, planes 1 and 3: its third row becomes the clip
// plane's, and a point on the plane lands on the near side of the clip cube.
TEST_F(WaterMath, ObliqueProjectionMovesTheNearPlaneOntoTheClipPlane)
{
    Matrix4x4 p;
    p.m00 = 1;
    p.m11 = 1;
    p.m22 = -2;
    p.m23 = -3;
    p.m32 = -1;
    const struct
    {
        Vector4 plane, row2, pointOnPlane;
    } cases[] = {
        {Vector4(0, 0, -1, -2), Vector4(0, 0, -5, -12), Vector4(0.5f, 0.5f, -2, 1)},
        {Vector4(0, 0.6f, -0.8f, -1.5f), Vector4(0, 1.333333f, -0.777778f, -3.333333f), Vector4(0, 0, -1.875f, 1)},
        {Vector4(-0.6f, 0, -0.8f, -1.2f), Vector4(-1.2f, 0, -0.6f, -2.4f), Vector4(0, 0.3f, -1.5f, 1)},
    };
    for (const auto& c : cases)
    {
        const Matrix4x4 oblique = ReflectionMath::ObliqueProjection(p, c.plane);
        ExpectNear(c.row2, Vector4(oblique.m20, oblique.m21, oblique.m22, oblique.m23));
        for (int row : {0, 1, 3})
            for (int column = 0; column < 4; ++column)
                EXPECT_EQ(p.GetItemRowColumn(row, column), oblique.GetItemRowColumn(row, column));
        const Vector4 clip = oblique * c.pointOnPlane;
        EXPECT_NEAR(-1.0f, clip.z / clip.w, 1e-4f);
    }
}

// Speed (9, 5, -7, -3) and size 0.2 (the surface shader's defaults): the layers move by speed x
// size x seconds / 20; the surface drops whole turns to the nearest, the scroller wraps into [0, 1).
TEST_F(WaterMath, WavesScrollBySpeedSizeAndTime)
{
    const Vector4 speed(9, 5, -7, -3);
    const Vector4 size4 = Game::WaterSurface::WaveSize4(0.2f);
    ExpectNear(Vector4(0.2f, 0.2f, 0.08f, 0.09f), size4, 1e-6f);
    const struct
    {
        float seconds;
        Vector4 shift, offset;
    } cases[] = {
        {0, Vector4(0, 0, 0, 0), Vector4(0, 0, 0, 0)},
        {7, Vector4(-0.37f, 0.35f, -0.196f, -0.0945f), Vector4(0.63f, 0.35f, 0.51f, 0.79f)},
        {126, Vector4(0.34f, 0.3f, 0.472f, 0.299f), Vector4(0.34f, 0.3f, 0.18f, 0.22f)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.seconds);
        ExpectNear(c.shift, Game::WaterSurface::WaveShift(speed, size4, c.seconds), 1e-4f);
        ExpectNear(c.offset, Game::ScrollingWater::Offset(speed, 0.2f, c.seconds), 1e-4f);
    }
}
} // namespace
