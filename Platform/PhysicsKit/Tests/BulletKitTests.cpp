#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "Platform/PhysicsKit/KitMath.h"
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

// Samples of the given heights, every cell split along the diagonal the flag picks.
std::vector<HeightFieldSample> Samples(std::initializer_list<int16_t> heights, bool tessellate = true)
{
    std::vector<HeightFieldSample> out;
    for (int16_t h : heights)
    {
        HeightFieldSample s;
        s.height = h;
        s.materialIndex0 = tessellate ? HeightFieldSample::kTessellationBit : 0;
        out.push_back(s);
    }
    return out;
}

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

// A local impulse at a local point acts as the same impulse turned into the world at the point
// the actor's pose carries it to: here x becomes -z and the lever (0, 1, 0) stays upright.
TEST_F(Kit, LocalForceAtALocalPointTurnsWithTheActor)
{
    const float half = 0.70710678f;
    RigidDynamic* body = physics->CreateRigidDynamic(Pose{{0, half, 0, half}, {5, 0, 0}});
    body->CreateShape(Geometry::Box({0.5f, 0.5f, 0.5f}), physics->GetDefaultMaterial(), kShapeSimulation | kShapeSceneQuery);
    ASSERT_TRUE(UpdateMassAndInertia(*body, 2, nullptr, false));
    AddLocalForceAtLocalPos(*body, {1, 0, 0}, {0, 1, 0}, kImpulse);
    Vec3 v = body->GetLinearVelocity(), w = body->GetAngularVelocity();
    EXPECT_NEAR(v.x, 0, 1e-5);
    EXPECT_NEAR(v.y, 0, 1e-5);
    EXPECT_NEAR(v.z, -0.5f, 1e-5);
    // Torque (0, 1, 0) x (0, 0, -1) = (-1, 0, 0) over the cube's inertia 2 * 1 / 6.
    EXPECT_NEAR(w.x, -3.0f, 1e-4);
    EXPECT_NEAR(w.y, 0, 1e-5);
    EXPECT_NEAR(w.z, 0, 1e-5);
    body->Release();
}

// A 3 x 4 grid, rows along X (2 apart) and columns along Z (1 apart), heights in halves of a
// unit: the sample at (r, c) is r * 2 + c, so the surface rises towards +X and +Z.
TEST_F(Kit, HeightFieldPutsItsFirstSampleAtTheOriginAndCarriesBodies)
{
    const std::vector<HeightFieldSample> samples = Samples({0, 1, 2, 3, 2, 3, 4, 5, 4, 5, 6, 7});
    HeightFieldDesc desc;
    desc.rows = 3;
    desc.columns = 4;
    desc.samples = samples.data();
    HeightField* field = physics->CreateHeightField(desc);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetHeight(1, 3), 5);
    EXPECT_EQ(field->GetHeight(3, 0), 0); // outside

    SceneDesc sd;
    Scene* scene = physics->CreateScene(sd);
    Pose at;
    at.p = {10, 0, 20};
    RigidActor* ground = physics->CreateRigidStatic(at);
    Geometry g;
    g.type = kGeometryHeightField;
    g.heightField = field;
    g.heightScale = 0.5f;
    g.rowScale = 2;
    g.columnScale = 1;
    ASSERT_NE(ground->CreateShape(g, nullptr, kShapeSimulation | kShapeSceneQuery), nullptr);
    field->Release(); // the shape holds its own reference
    scene->AddActor(*ground);

    // The samples lie on one plane, height = (x + z) / 2, so every probe's answer is known
    // whichever diagonal splits the cells.
    struct Probe { float x, z, height; };
    const Probe probes[] = {{0.1f, 0.1f, 0.1f}, {3.9f, 2.9f, 3.4f}, {2, 1, 1.5f}, {1, 0.5f, 0.75f}, {3, 1.5f, 2.25f}};
    std::vector<RaycastHit> hits;
    for (const Probe& p : probes)
    {
        ASSERT_TRUE(scene->Raycast({10 + p.x, 50, 20 + p.z}, {0, -1, 0}, 100, nullptr, hits, true)) << p.x << "," << p.z;
        EXPECT_NEAR(hits[0].position.y, p.height, 1e-3) << p.x << "," << p.z;
        EXPECT_GT(hits[0].normal.y, 0.5f);
    }
    EXPECT_FALSE(scene->Raycast({10 - 0.5f, 50, 20}, {0, -1, 0}, 100, nullptr, hits, true)); // beyond the first row

    // A ball dropped onto the slope lands on it and rolls down it, never sinking in.
    Pose drop;
    drop.p = {10 + 2, 4, 20 + 1.5f};
    RigidDynamic* ball = physics->CreateRigidDynamic(drop);
    ball->CreateShape(Geometry::Sphere(0.25f), nullptr, kShapeSimulation | kShapeSceneQuery);
    ball->SetMass(1);
    scene->AddActor(*ball);
    float lowestGap = 100;
    for (int i = 0; i < 60; ++i)
    {
        scene->Simulate(0.02f, nullptr);
        scene->FetchResults(true);
        Vec3 p = ball->GetGlobalPose().p;
        float x = p.x - 10, z = p.z - 20;
        if (x < 0.3f || z < 0.3f)
            break; // near the low edge
        lowestGap = std::min(lowestGap, p.y - 0.5f * (x + z));
    }
    // The centre stays a radius above the plane, measured vertically (the slope adds ~20%).
    EXPECT_GT(lowestGap, 0.25f);
    EXPECT_LT(lowestGap, 0.4f);
    EXPECT_LT(ball->GetGlobalPose().p.x, 10 + 2.0f); // it rolled downhill
    scene->Release();
    ground->Release();
    ball->Release();

    struct Bad
    {
        const char* what;
        uint32_t rows, columns;
        const HeightFieldSample* data;
        uint32_t stride = 4;
        int format = kHeightFieldFormatS16TriangleMaterials;
        float thickness = -1;
        uint32_t flags = 0;
    };
    const float nan = std::nanf("");
    const Bad bad[] = {{"one row", 1, 4, samples.data()},
                       {"one column", 4, 1, samples.data()},
                       {"no samples", 3, 4, nullptr},
                       {"16-bit stride", 3, 4, samples.data(), 2},
                       {"unknown format", 3, 4, samples.data(), 4, 2},
                       {"thickness not a number", 3, 4, samples.data(), 4, kHeightFieldFormatS16TriangleMaterials, nan},
                       {"unknown flag", 3, 4, samples.data(), 4, kHeightFieldFormatS16TriangleMaterials, -1, 4}};
    for (const Bad& b : bad)
    {
        HeightFieldDesc d;
        d.rows = b.rows;
        d.columns = b.columns;
        d.samples = b.data;
        d.sampleStride = b.stride;
        d.format = HeightFieldFormat(b.format);
        d.thickness = b.thickness;
        d.flags = b.flags;
        int before = errors.count;
        EXPECT_EQ(physics->CreateHeightField(d), nullptr) << b.what;
        EXPECT_EQ(errors.count, before + 1) << b.what;
    }
}

// The 32-bit sample word: height in bits 0..15, triangle 0's material in 16..22, the
// tessellation flag in bit 23, triangle 1's material in 24..30.
TEST_F(Kit, HeightFieldSamplesPackAsTheirWordSaysAndAreReadAtTheirStride)
{
    struct Case { int16_t height; bool tessellate; uint8_t material0, material1; uint32_t word; };
    const Case cases[] = {
        {1000, true, 0, 0, 0x008003E8u},
        {-1, true, 0, 0, 0x0080FFFFu},
        {32766, false, 0, 0, 0x00007FFEu},
        {0, false, 127, 0, 0x007F0000u},
        {5, true, 3, 127, 0x7F830005u},
    };
    // One row per case, both columns the case's sample, each followed by a word of other data.
    const uint32_t kRows = sizeof(cases) / sizeof(cases[0]);
    std::vector<uint32_t> words;
    for (const Case& c : cases)
    {
        HeightFieldSample s;
        s.height = c.height;
        s.materialIndex0 = uint8_t(c.material0 | (c.tessellate ? HeightFieldSample::kTessellationBit : 0));
        s.materialIndex1 = c.material1;
        uint32_t word = 0;
        std::memcpy(&word, &s, sizeof(word));
        EXPECT_EQ(word, c.word) << c.height;
        EXPECT_EQ(HeightFieldSample::Pack(c.height, c.tessellate, c.material0, c.material1), c.word) << c.height;
        EXPECT_EQ(s.GetTessellationFlag(), c.tessellate);
        EXPECT_EQ(s.GetMaterial0(), c.material0);
        EXPECT_EQ(s.GetMaterial1(), c.material1);
        for (int column = 0; column < 2; ++column)
            words.insert(words.end(), {c.word, 0xDEADBEEFu});
    }
    HeightFieldDesc desc;
    desc.rows = kRows;
    desc.columns = 2;
    desc.samples = reinterpret_cast<const HeightFieldSample*>(words.data());
    desc.sampleStride = 8;
    desc.thickness = -3;
    desc.convexEdgeThreshold = 4;
    HeightField* field = physics->CreateHeightField(desc);
    ASSERT_NE(field, nullptr);
    for (uint32_t r = 0; r < kRows; ++r)
        for (uint32_t column = 0; column < 2; ++column)
        {
            const HeightFieldSample s = field->GetSample(r, column);
            uint32_t word = 0;
            std::memcpy(&word, &s, sizeof(word));
            EXPECT_EQ(word, cases[r].word) << r << "," << column;
        }
    EXPECT_EQ(field->GetThickness(), -3);
    EXPECT_EQ(field->GetConvexEdgeThreshold(), 4);
    EXPECT_EQ(field->GetFlags(), 0u);
    field->Release();
}

namespace
{
// A static height field at the origin with unit cells.
struct FieldScene
{
    Physics* physics;
    Scene* scene = nullptr;
    RigidActor* ground = nullptr;
    FieldScene(Physics* p, uint32_t rows, uint32_t columns, const std::vector<HeightFieldSample>& samples, float heightScale,
               float cell = 1, float thickness = -1)
        : physics(p)
    {
        HeightFieldDesc desc;
        desc.rows = rows;
        desc.columns = columns;
        desc.samples = samples.data();
        desc.thickness = thickness;
        HeightField* field = physics->CreateHeightField(desc);
        SceneDesc sd;
        scene = physics->CreateScene(sd);
        ground = physics->CreateRigidStatic(Pose());
        Geometry g;
        g.type = kGeometryHeightField;
        g.heightField = field;
        g.heightScale = heightScale;
        g.rowScale = g.columnScale = cell;
        ground->CreateShape(g, nullptr, kShapeSimulation | kShapeSceneQuery);
        field->Release();
        scene->AddActor(*ground);
    }
    ~FieldScene()
    {
        scene->Release();
        ground->Release();
    }
};
}

// One cell with a saddle: the corners (0, 0) and (1, 1) low, (1, 0) and (0, 1) one unit high. The
// flag's diagonal decides which two planes the cell is made of, so the same point lies at
// different heights.
TEST_F(Kit, TheTessellationFlagPicksTheCellsDiagonalForRaysAndSweeps)
{
    struct Case
    {
        bool tessellate;
        float x, z;
        float height;
        uint32_t face;
        bool sweep; // the sphere touches the probed plane, not an edge
    };
    const Case cases[] = {
        // Diagonal (0, 0)-(1, 1): planes y = x - z and y = z - x, a valley along it.
        {true, 0.6f, 0.2f, 0.4f, 0, true},
        {true, 0.2f, 0.6f, 0.4f, 1, true},
        {true, 0.5f, 0.5f, 0.0f, 0, false},
        // Diagonal (1, 0)-(0, 1): planes y = x + z and y = 2 - x - z, a ridge along it.
        {false, 0.6f, 0.2f, 0.8f, 0, true},
        {false, 0.8f, 0.6f, 0.6f, 1, true},
        {false, 0.3f, 0.7f, 1.0f, 0, false},
    };
    const float kRadius = 0.05f;
    for (const Case& c : cases)
    {
        FieldScene f(physics, 2, 2, Samples({0, 10, 10, 0}, c.tessellate), 0.1f);
        std::vector<RaycastHit> hits;
        ASSERT_TRUE(f.scene->Raycast({c.x, 5, c.z}, {0, -1, 0}, 10, nullptr, hits, true)) << c.tessellate << " " << c.x;
        EXPECT_NEAR(hits[0].position.y, c.height, 1e-4) << c.tessellate << " " << c.x;
        if (c.sweep)
        {
            EXPECT_EQ(hits[0].faceIndex, c.face) << c.tessellate << " " << c.x;
            // Every plane here climbs one unit per unit along x and z: its normal's y is 1 / sqrt(3),
            // so the sphere stops sqrt(3) radii above the surface under its centre.
            RaycastHit hit;
            ASSERT_TRUE(f.scene->SphereSweep({c.x, 5, c.z}, kRadius, {0, -1, 0}, 10, nullptr, hit)) << c.tessellate << " " << c.x;
            EXPECT_NEAR(hit.distance, 5 - c.height - kRadius * std::sqrt(3.0f), 2e-3) << c.tessellate << " " << c.x;
        }
    }
}

// Long slanted rays walk the cells under their path: every direction, starting over the grid or
// beside it, each meets the bumpy surface where marching along the ray finds it first.
TEST_F(Kit, SlantedRaysAcrossManyCellsHitWhereTheSurfaceIsFirstCrossed)
{
    const uint32_t kSide = 9;
    std::vector<int16_t> heights;
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < kSide * kSide; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        heights.push_back(int16_t((seed >> 16) % 300));
    }
    std::vector<HeightFieldSample> samples;
    for (int16_t h : heights)
        samples.push_back({h, HeightFieldSample::kTessellationBit, 0});
    const float kHeightScale = 0.01f;
    FieldScene f(physics, kSide, kSide, samples, kHeightScale);
    // The surface as the diagonal (r, c)-(r + 1, c + 1) gives it, at x = r, z = c.
    auto surface = [&](float x, float z) {
        const int r = std::min(int(x), int(kSide) - 2), c = std::min(int(z), int(kSide) - 2);
        const float dr = x - r, dc = z - c;
        auto h = [&](int i, int j) { return heights[size_t(i) * kSide + size_t(j)] * kHeightScale; };
        return dr > dc ? h(r, c) + dr * (h(r + 1, c) - h(r, c)) + dc * (h(r + 1, c + 1) - h(r + 1, c))
                       : h(r, c) + dc * (h(r, c + 1) - h(r, c)) + dr * (h(r + 1, c + 1) - h(r, c + 1));
    };
    struct Ray { Vec3 origin, towards; };
    const Ray rays[] = {
        {{0.3f, 4, 0.2f}, {7.9f, 0.5f, 7.7f}}, {{7.8f, 4, 7.6f}, {0.1f, 0.5f, 0.4f}}, {{0.2f, 4, 7.9f}, {7.7f, 0, 0.3f}},
        {{7.9f, 4, 0.3f}, {0.4f, 0, 7.5f}},    {{-3, 3.5f, 4.5f}, {11, 0, 4.5f}},     {{4.2f, 3.5f, 11}, {4.2f, 0, -3}},
        {{0.5f, 3, 3.3f}, {8, 2, 3.31f}},      {{-1, 5, -1}, {9, 0, 9}},
    };
    for (const Ray& ray : rays)
    {
        const Vec3 d = ray.towards - ray.origin;
        const float length = Length(d);
        const Vec3 dir = d * (1 / length);
        // March in small steps until the ray is under the surface, then halve the step.
        float lo = 0, hi = -1;
        for (float t = 0; t <= length; t += 1e-3f)
        {
            const Vec3 p = ray.origin + dir * t;
            if (p.x >= 0 && p.x <= kSide - 1 && p.z >= 0 && p.z <= kSide - 1 && p.y <= surface(p.x, p.z))
            {
                hi = t;
                break;
            }
            lo = t;
        }
        ASSERT_GE(hi, 0) << ray.origin.x << "," << ray.origin.z;
        for (int i = 0; i < 20; ++i)
        {
            const float mid = 0.5f * (lo + hi);
            const Vec3 p = ray.origin + dir * mid;
            (p.y <= surface(p.x, p.z) ? hi : lo) = mid;
        }
        std::vector<RaycastHit> hits;
        ASSERT_TRUE(f.scene->Raycast(ray.origin, dir, length, nullptr, hits, true)) << ray.origin.x << "," << ray.origin.z;
        EXPECT_NEAR(hits[0].distance, hi, 1e-3) << ray.origin.x << "," << ray.origin.z;
    }
}

// Triangles of the hole material are left out of the surface: rays pass, bodies fall through.
TEST_F(Kit, HoleTrianglesLetRaysAndBodiesThrough)
{
    // Two cells along x, flat at 0: cell 0 is all hole, cell 1 only its triangle 1 (z > x there).
    std::vector<HeightFieldSample> samples = Samples({0, 0, 0, 0, 0, 0});
    samples[0].materialIndex0 |= HeightFieldSample::kHoleMaterial;
    samples[0].materialIndex1 = HeightFieldSample::kHoleMaterial;
    samples[2].materialIndex1 = HeightFieldSample::kHoleMaterial;
    FieldScene f(physics, 3, 2, samples, 1, 2);
    struct Probe { float x, z; bool hit; };
    const Probe probes[] = {{1, 1, false}, {0.5f, 1.5f, false}, {3.4f, 0.4f, true}, {2.4f, 1.4f, false}};
    std::vector<RaycastHit> hits;
    for (const Probe& p : probes)
        EXPECT_EQ(f.scene->Raycast({p.x, 5, p.z}, {0, -1, 0}, 10, nullptr, hits, true), p.hit) << p.x << "," << p.z;

    // A ball over the hole falls through; one over the solid triangle rests on it.
    struct Drop { float x, z; bool rests; };
    const Drop drops[] = {{1, 1, false}, {3.5f, 0.5f, true}};
    for (const Drop& d : drops)
    {
        Pose at;
        at.p = {d.x, 1, d.z};
        RigidDynamic* ball = physics->CreateRigidDynamic(at);
        ball->CreateShape(Geometry::Sphere(0.25f), nullptr, kShapeSimulation | kShapeSceneQuery);
        ball->SetMass(1);
        f.scene->AddActor(*ball);
        for (int i = 0; i < 60; ++i)
        {
            f.scene->Simulate(0.02f, nullptr);
            f.scene->FetchResults(true);
        }
        EXPECT_EQ(ball->GetGlobalPose().p.y > 0, d.rests) << d.x;
        f.scene->RemoveActor(*ball);
        ball->Release();
    }
}

// A ball that reaches the surface fast enough to end a step with its centre under it: the
// height field's thickness (a solid under the surface) pushes it back up; a bare surface
// pushes it on down and it falls through.
TEST_F(Kit, HeightFieldThicknessKeepsAFastBallFromTunnelling)
{
    struct Case { float thickness; bool stays; };
    const Case cases[] = {{-1.0f, true}, {0.0f, false}};
    for (const Case& c : cases)
    {
        const HeightFieldSample flat{0, HeightFieldSample::kTessellationBit, 0};
        FieldScene f(physics, 5, 5, std::vector<HeightFieldSample>(25, flat), 1, 2, c.thickness);
        Pose at;
        at.p = {3.3f, 0.3f, 4.1f};
        RigidDynamic* ball = physics->CreateRigidDynamic(at);
        ball->CreateShape(Geometry::Sphere(0.25f), nullptr, kShapeSimulation | kShapeSceneQuery);
        ball->SetMass(1);
        ball->SetLinearVelocity({0, -22, 0}); // 0.44 in the first step: the centre ends 0.14 under
        f.scene->AddActor(*ball);
        for (int i = 0; i < 60; ++i)
        {
            f.scene->Simulate(0.02f, nullptr);
            f.scene->FetchResults(true);
        }
        const float y = ball->GetGlobalPose().p.y;
        if (c.stays)
            EXPECT_NEAR(y, 0.25f, 0.05f) << c.thickness;
        else
            EXPECT_LT(y, -1.0f) << c.thickness;
        f.scene->RemoveActor(*ball);
        ball->Release();
    }
}

// Every pair touching is reported with its contact points.
uint32_t ReportContacts(uint32_t, const FilterData&, uint32_t, const FilterData&, uint32_t& pairFlags)
{
    pairFlags = kPairSolveContact | kPairDetectDiscreteContact | kPairNotifyTouchFound | kPairNotifyContactPoints;
    return kFilterKeep;
}
struct ContactNormals : SimulationEventCallback
{
    std::vector<Vec3> normals;
    void OnConstraintBreak(Constraint**, uint32_t) override {}
    void OnWake(Actor**, uint32_t) override {}
    void OnSleep(Actor**, uint32_t) override {}
    void OnTrigger(TriggerPair*, uint32_t) override {}
    void OnContact(const ContactPairHeader&, const ContactPair* pairs, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
            for (const ContactPoint& p : pairs[i].points)
                normals.push_back(p.normal);
    }
    // The largest sideways part of a reported normal.
    float MostSideways() const
    {
        float most = 0;
        for (const Vec3& n : normals)
            most = std::max(most, std::fabs(n.x));
        return most;
    }
};

// A box overlapping an edge of the field from the side: the contact keeps the edge's own normal
// (straight out sideways, the shortest way out) only on a convex edge. A border edge is one
// unless the field has no boundary edges; an inner edge is one when the face across it falls away
// by more than the convex edge threshold (here 10 samples below the near face's plane); on other
// edges the contact takes the face's normal. (A sphere's contacts with a triangle always take the
// face's normal in Bullet.)
TEST_F(Kit, OnlyConvexHeightFieldEdgesGiveContactsTheirOwnNormal)
{
    struct Case
    {
        const char* what;
        std::initializer_list<int16_t> rows; // a height per row (along x), 3 columns each
        float threshold;
        uint32_t flags;
        float x; // the box's centre, 0.1 over the near face's height
        bool slanted;
    };
    const Case cases[] = {{"border edge", {0, 0, 0}, 0, 0, -0.15f, true},
                          {"border edge, no boundary edges", {0, 0, 0}, 0, kHeightFieldNoBoundaryEdges, -0.15f, false},
                          {"crest above the threshold", {0, 0, -10}, 4, 0, 1.15f, true},
                          {"crest within the threshold", {0, 0, -10}, 12, 0, 1.15f, false}};
    for (const Case& c : cases)
    {
        std::vector<int16_t> heights;
        for (int16_t h : c.rows)
            heights.insert(heights.end(), {h, h, h});
        std::vector<HeightFieldSample> samples;
        for (int16_t h : heights)
            samples.push_back({h, HeightFieldSample::kTessellationBit, 0});
        HeightFieldDesc desc;
        desc.rows = 3;
        desc.columns = 3;
        desc.samples = samples.data();
        desc.convexEdgeThreshold = c.threshold;
        desc.flags = c.flags;
        HeightField* field = physics->CreateHeightField(desc);
        ASSERT_NE(field, nullptr) << c.what;
        SceneDesc sd;
        sd.filterShader = &ReportContacts;
        Scene* scene = physics->CreateScene(sd);
        ContactNormals heard;
        scene->SetSimulationEventCallback(&heard);
        RigidActor* ground = physics->CreateRigidStatic(Pose());
        Geometry g;
        g.type = kGeometryHeightField;
        g.heightField = field;
        g.heightScale = 0.05f;
        ground->CreateShape(g, nullptr, kShapeSimulation | kShapeSceneQuery);
        field->Release();
        scene->AddActor(*ground);
        Pose at;
        at.p = {c.x, 0.1f, 1.0f};
        RigidDynamic* box = physics->CreateRigidDynamic(at);
        box->CreateShape(Geometry::Box({0.25f, 0.25f, 0.25f}), nullptr, kShapeSimulation | kShapeSceneQuery);
        box->SetMass(1);
        scene->AddActor(*box);
        scene->Simulate(0.001f, nullptr);
        scene->FetchResults(true);
        ASSERT_FALSE(heard.normals.empty()) << c.what;
        if (c.slanted)
            EXPECT_GT(heard.MostSideways(), 0.7f) << c.what; // the edge's normal, sideways
        else
            EXPECT_LT(heard.MostSideways(), 0.5f) << c.what; // face normals: up, and the slope's 0.45
        scene->RemoveActor(*box);
        box->Release();
        scene->Release();
        ground->Release();
    }
}

// A nearest-only ray keeps one hit as it walks the candidates and looks only for nearer ones: it
// must name the same shape as the first of the sorted full list, also where two shapes lie at one
// distance and where the filter turns the nearest hit down.
TEST_F(Kit, NearestOnlyRaysAgreeWithTheFirstOfAllHits)
{
    struct SkipNearerThan : QueryFilter
    {
        float limit = 0;
        bool Accept(const Shape&) override { return true; }
        bool AcceptHit(const RaycastHit& hit) override { return hit.distance > limit; }
    };
    SceneDesc sd;
    Scene* scene = physics->CreateScene(sd);
    // Boxes along the ray at heights 1, 4, 7, 10, two of them at 4 (the second one found later).
    std::vector<RigidActor*> actors;
    for (float y : {10.f, 4.f, 1.f, 7.f, 4.f})
    {
        Pose at;
        at.p = {0, y, 0};
        RigidActor* a = physics->CreateRigidStatic(at);
        ASSERT_NE(a->CreateShape(Geometry::Box({0.5f, 0.5f, 0.5f}), nullptr, kShapeSimulation | kShapeSceneQuery), nullptr);
        scene->AddActor(*a);
        actors.push_back(a);
    }
    struct Case { float originY, skipNearerThan; float nearestTop; };
    const Case cases[] = {
        {20, 0, 10.5f},   // from above: the top box
        {20, 10, 7.5f},   // the top box turned down by the filter: the next one
        {6, 0, 4.5f},     // between boxes: the pair at 4, whichever the full list names first
        {7, 0, 4.5f},     // starting inside a box: the cast does not report that box
        {11, 1, 7.5f},    // the top face 0.5 below the start, turned down: the next box
    };
    for (const Case& c : cases)
    {
        SkipNearerThan filter;
        filter.limit = c.skipNearerThan;
        std::vector<RaycastHit> all, nearest;
        ASSERT_TRUE(scene->Raycast({0, c.originY, 0}, {0, -1, 0}, 100, &filter, all, false)) << c.originY;
        ASSERT_TRUE(scene->Raycast({0, c.originY, 0}, {0, -1, 0}, 100, &filter, nearest, true)) << c.originY;
        ASSERT_EQ(nearest.size(), 1u);
        for (size_t i = 1; i < all.size(); ++i)
            EXPECT_LE(all[i - 1].distance, all[i].distance);
        EXPECT_EQ(nearest[0].shape, all[0].shape) << c.originY << " " << c.skipNearerThan;
        EXPECT_FLOAT_EQ(nearest[0].distance, all[0].distance);
        EXPECT_NEAR(nearest[0].position.y, c.nearestTop, 1e-3) << c.originY;
    }
    scene->Release();
    for (RigidActor* a : actors)
        a->Release();
}

namespace
{
struct HitLog : ControllerHitReport
{
    std::vector<ControllerShapeHit> shapes;
    std::vector<ControllersHit> controllers;
    void OnShapeHit(const ControllerShapeHit& h) override { shapes.push_back(h); }
    void OnControllerHit(const ControllersHit& h) override { controllers.push_back(h); }
};
struct PassThrough : ControllerFilterCallback
{
    bool collide = true;
    bool Filter(const Controller&, const Controller&) override { return collide; }
};

// Ground whose top is y = 0, a wall at x = 5, a 0.2 step from x = 2 to 3 and a ceiling at y = 4
// over x < -2.
struct ControllerWorld : Kit
{
    Scene* scene = nullptr;
    ControllerManager* controllers = nullptr;
    std::vector<RigidActor*> statics;
    void SetUp() override
    {
        Kit::SetUp();
        scene = physics->CreateScene(SceneDesc());
        AddBox({0, -1, 0}, {20, 1, 20});
        AddBox({5.5f, 2, 0}, {0.5f, 2, 20});
        AddBox({2.5f, 0.1f, 0}, {0.5f, 0.1f, 20});
        AddBox({-5, 4.5f, 0}, {3, 0.5f, 20});
        controllers = scene->CreateControllerManager();
    }
    void TearDown() override
    {
        controllers->Release();
        scene->Release();
        for (RigidActor* a : statics)
            a->Release();
        Kit::TearDown();
    }
    void AddBox(Vec3 centre, Vec3 half)
    {
        Pose p;
        p.p = centre;
        RigidActor* a = physics->CreateRigidStatic(p);
        a->CreateShape(Geometry::Box(half), nullptr, kShapeSimulation | kShapeSceneQuery);
        scene->AddActor(*a);
        statics.push_back(a);
    }
    // Radius 0.5 and 1 between the sphere centres: the bottom is 1 below the centre.
    Controller* Make(Vec3 at, ControllerHitReport* report = nullptr)
    {
        ControllerDesc d;
        d.position = at;
        d.report = report;
        Controller* c = controllers->CreateController(d);
        // What other controllers and bodies meet: the same capsule, upright (the kit's runs along X).
        Shape* body = c ? c->GetActor()->CreateShape(Geometry::Capsule(0.5f, 0.5f), nullptr, kShapeSimulation | kShapeSceneQuery)
                        : nullptr;
        if (body)
            body->SetLocalPose({{0, 0, 0.70710678f, 0.70710678f}, {}});
        return c;
    }
};
}

TEST_F(ControllerWorld, MovesLandClimbStepsAndStopAtWallsWithTheirFlags)
{
    struct Case
    {
        const char* what;
        Vec3 start, move;
        uint32_t flags;
        Vec3 end;
        float tolerance;
    };
    const Case cases[] = {
        {"falls onto the ground", {0, 3, 0}, {0, -5, 0}, kControllerCollisionDown, {0, 1.01f, 0}, 0.02f},
        {"walks freely", {0, 1.01f, 0}, {1, -0.05f, 0}, kControllerCollisionDown, {1, 1.01f, 0}, 0.02f},
        {"stops at the wall", {4, 1.01f, 0}, {3, 0, 0}, kControllerCollisionSides | kControllerCollisionDown, {4.49f, 1.01f, 0}, 0.02f},
        {"slides along the wall", {4, 1.01f, 0}, {2, 0, 2}, kControllerCollisionSides | kControllerCollisionDown, {4.49f, 1.01f, 2}, 0.05f},
        {"climbs the low step", {1, 1.01f, 0}, {1.5f, -0.1f, 0}, kControllerCollisionDown, {2.5f, 1.21f, 0}, 0.02f},
        {"bumps the ceiling", {-5, 1.01f, 0}, {0, 5, 0}, kControllerCollisionUp, {-5, 2.99f, 0}, 0.02f},
        {"teeters off the step edge", {2.5f, 1.21f, 0}, {1.5f, -0.5f, 0}, kControllerCollisionDown, {4, 1.01f, 0}, 0.02f},
    };
    for (const Case& c : cases)
    {
        Controller* cc = Make(c.start);
        ASSERT_NE(cc, nullptr);
        uint32_t flags = cc->Move(c.move, 0.001f, 0.02f, ControllerFilters());
        Vec3 p = cc->GetPosition();
        EXPECT_EQ(flags, c.flags) << c.what;
        EXPECT_NEAR(p.x, c.end.x, c.tolerance) << c.what;
        EXPECT_NEAR(p.y, c.end.y, c.tolerance) << c.what;
        EXPECT_NEAR(p.z, c.end.z, c.tolerance) << c.what;
        EXPECT_NEAR(cc->GetActor()->GetGlobalPose().p.x, p.x, 1e-5) << c.what;
        cc->Release();
    }
    EXPECT_EQ(controllers->GetControllerCount(), 0u);
}

TEST_F(ControllerWorld, HitsAreReportedAndOtherControllersFiltered)
{
    HitLog log;
    Controller* walker = Make({3.5f, 1.21f, 0}, &log);
    walker->Move({2, 0, 0}, 0.001f, 0.02f, ControllerFilters());
    ASSERT_FALSE(log.shapes.empty());
    const ControllerShapeHit& wall = log.shapes.front();
    EXPECT_EQ(wall.controller, walker);
    EXPECT_NEAR(wall.worldNormal.x, -1, 1e-3);
    EXPECT_NEAR(wall.worldPos[0], 5, 1e-3);
    EXPECT_NEAR(wall.dir.x, 1, 1e-5);
    EXPECT_NEAR(wall.length, 2, 1e-5);
    EXPECT_EQ(wall.actor, statics[1]);

    Controller* a = Make({-1, 1.01f, 5}, &log);
    Controller* b = Make({1, 1.01f, 5});
    PassThrough filter;
    ControllerFilters filters;
    filters.controllers = &filter;
    a->Move({1.5f, 0, 0}, 0.001f, 0.02f, filters);
    EXPECT_NEAR(a->GetPosition().x, -0.01f, 0.005f); // two radii apart, less the offset
    ASSERT_EQ(log.controllers.size(), 1u);
    EXPECT_EQ(log.controllers[0].other, b);
    filter.collide = false;
    a->Move({3, 0, 0}, 0.001f, 0.02f, filters);
    EXPECT_NEAR(a->GetPosition().x, 2.99f, 0.02f);

    ControllerDesc bad;
    bad.radius = 0;
    int before = errors.count;
    EXPECT_EQ(controllers->CreateController(bad), nullptr);
    EXPECT_EQ(errors.count, before + 1);
}

// A sphere swept down onto boxes stops where its surface first meets one: its centre one radius
// above a top face, or short of a box's edge where it only grazes it; shapes the filter turns down,
// shapes it started inside and a sweep too short to reach report nothing.
TEST_F(Kit, SphereSweepStopsWhereTheSphereFirstTouches)
{
    struct RejectShape : QueryFilter
    {
        const Shape* rejected = nullptr;
        bool Accept(const Shape& s) override { return &s != rejected; }
    };
    SceneDesc sd;
    Scene* scene = physics->CreateScene(sd);
    std::vector<RigidActor*> actors;
    std::vector<Shape*> shapes;
    for (const Vec3& at : {Vec3{0, 0, 0}, Vec3{0, -4, 0}})
    {
        Pose pose;
        pose.p = at;
        RigidActor* a = physics->CreateRigidStatic(pose);
        shapes.push_back(a->CreateShape(Geometry::Box({1, 1, 1}), nullptr, kShapeSimulation | kShapeSceneQuery));
        ASSERT_NE(shapes.back(), nullptr);
        scene->AddActor(*a);
        actors.push_back(a);
    }
    struct Case
    {
        Vec3 origin;
        float radius, maxDistance;
        bool rejectTop, hit;
        float distance, normalY;
    };
    const Case cases[] = {
        {{0, 5, 0}, 0.5f, 100, false, true, 3.5f, 1},        // centre stops 0.5 above the top face at y = 1
        {{0, 5, 0}, 0.5f, 3, false, false, 0, 0},            // too short to reach it
        {{0, 5, 0}, 0.5f, 100, true, true, 7.5f, 1},         // the top box turned down: the lower one (top at -3)
        {{1.3f, 5, 0}, 0.5f, 100, false, true, 4 - 0.4f, 0}, // grazes the edge at x = 1: stops 0.4 higher
        {{0, 0.5f, 0}, 0.25f, 2, false, false, 0, 0},        // starts inside the top box, ends inside it
    };
    for (const Case& c : cases)
    {
        RejectShape filter;
        filter.rejected = c.rejectTop ? shapes[0] : nullptr;
        RaycastHit hit;
        const bool found = scene->SphereSweep(c.origin, c.radius, {0, -1, 0}, c.maxDistance, &filter, hit);
        ASSERT_EQ(found, c.hit) << c.origin.x << "," << c.origin.y << " r " << c.radius;
        if (!found)
            continue;
        EXPECT_NEAR(hit.distance, c.distance, 4e-2) << c.origin.x; // Bullet rounds box edges by its margin
        EXPECT_EQ(hit.shape, shapes[c.rejectTop ? 1 : 0]);
        if (c.normalY > 0)
        {
            EXPECT_NEAR(hit.normal.y, c.normalY, 1e-3);
        }
        // The touching point is one radius from the centre where the sweep stopped.
        const Vec3 centre{c.origin.x, c.origin.y - hit.distance, c.origin.z};
        const float dx = hit.position.x - centre.x, dy = hit.position.y - centre.y, dz = hit.position.z - centre.z;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), c.radius, 4e-2);
    }
    RaycastHit unused;
    EXPECT_FALSE(scene->SphereSweep({0, 5, 0}, 0, {0, -1, 0}, 100, nullptr, unused)); // no sphere
    scene->Release();
    for (RigidActor* a : actors)
        a->Release();
}
