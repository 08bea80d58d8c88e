#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Platform/PhysicsKit/PhysicsKit.h"

using namespace PhysicsKit;

namespace
{
struct CountingErrors : ErrorCallback
{
    int count = 0;
    void ReportError(int, const char*, const char*, int) override { ++count; }
};

struct Kit : ::testing::Test
{
    CountingErrors errors;
    Physics* physics = nullptr;
    void SetUp() override
    {
        physics = CreateBulletPhysics(nullptr, &errors);
        physics->CreateMaterial(0.6f, 0.6f, 0);
    }
    void TearDown() override { physics->Release(); }
};

const Vec3 kCube[8] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
const uint32_t kCubeTris[36] = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 2, 3, 7, 2, 7, 6, 1, 2, 6, 1, 6, 5, 0, 4, 7, 0, 7, 3};
}

TEST_F(Kit, CookedTriangleMeshRoundTripsAndRejectsDamagedBytes)
{
    TriangleMeshDesc desc;
    desc.points = kCube;
    desc.pointCount = 8;
    desc.triangles = kCubeTris;
    desc.triangleCount = 12;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(physics->CookTriangleMesh(desc, bytes));
    TriangleMesh* mesh = physics->CreateTriangleMesh(bytes.data(), bytes.size());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetTriangleCount(), 12u);
    EXPECT_EQ(mesh->GetVertexCount(), 8u);
    mesh->Release();

    // Hand-written image: magic "ZTRI", version 1, 3 vertices, 1 triangle.
    std::vector<uint8_t> hand = {'Z', 'T', 'R', 'I', 1, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0};
    auto putf = [&](float f) { uint8_t b[4]; memcpy(b, &f, 4); hand.insert(hand.end(), b, b + 4); };
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f})
        putf(f);
    for (uint8_t i : {0, 1, 2})
        hand.insert(hand.end(), {i, 0, 0, 0});
    mesh = physics->CreateTriangleMesh(hand.data(), hand.size());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetTriangleCount(), 1u);
    mesh->Release();

    struct Case { const char* what; size_t offset; uint8_t value; size_t cut; };
    const Case cases[] = {
        {"bad magic", 0, 'X', 0},
        {"inflated vertex count", 8, 0xFF, 0},
        {"index out of range", hand.size() - 4, 7, 0},
        {"cut short", 0, 'Z', 5},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bad = hand;
        bad[c.offset] = c.value;
        if (c.cut)
            bad.resize(bad.size() - c.cut);
        int before = errors.count;
        EXPECT_EQ(physics->CreateTriangleMesh(bad.data(), bad.size()), nullptr) << c.what;
        EXPECT_EQ(errors.count, before + 1) << c.what;
    }
}

TEST_F(Kit, ConvexCookingKeepsHullVerticesOnly)
{
    std::vector<Vec3> pts(kCube, kCube + 8);
    pts.push_back({0, 0, 0}); // interior point
    ConvexMeshDesc desc;
    desc.points = pts.data();
    desc.pointCount = (uint32_t)pts.size();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(physics->CookConvexMesh(desc, bytes));
    ConvexMesh* mesh = physics->CreateConvexMesh(bytes.data(), bytes.size());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetVertexCount(), 8u);
    mesh->Release();

    desc.pointCount = 3;
    EXPECT_FALSE(physics->CookConvexMesh(desc, bytes));
}

TEST_F(Kit, MassAndInertiaOfABoxFollowTheShapes)
{
    RigidDynamic* body = physics->CreateRigidDynamic(Pose{});
    Shape* s = body->CreateShape(Geometry::Box({1, 0.5f, 0.25f}), physics->GetDefaultMaterial(), kShapeSimulation | kShapeSceneQuery);
    s->SetLocalPose(Pose{{}, {0, 2, 0}});
    ASSERT_TRUE(UpdateMassAndInertia(*body, 12, nullptr, false));
    EXPECT_FLOAT_EQ(body->GetMass(), 12);
    Vec3 com = body->GetCMassLocalPose().p;
    EXPECT_NEAR(com.y, 2, 1e-5);
    Vec3 i = body->GetMassSpaceInertiaTensor();
    // Box 2 x 1 x 0.5 of mass 12: (1 + 0.25, 4 + 0.25, 4 + 1) in some axis order.
    std::vector<float> got = {i.x, i.y, i.z};
    std::sort(got.begin(), got.end());
    EXPECT_NEAR(got[0], 1.25f, 1e-4);
    EXPECT_NEAR(got[1], 4.25f, 1e-4);
    EXPECT_NEAR(got[2], 5.0f, 1e-4);
    body->Release();
}
