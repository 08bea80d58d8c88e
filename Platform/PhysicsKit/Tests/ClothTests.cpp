// The kit's cloth solver and vehicle sprung masses.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Platform/PhysicsKit/PhysicsKit.h"

using namespace PhysicsKit;

namespace
{
// Runs each task at once on the submitting thread.
struct InlineDispatcher : CpuDispatcher
{
    void SubmitTask(BaseTask& task) override
    {
        task.Run();
        task.Release();
    }
    uint32_t GetWorkerCount() const override { return 0; }
};

float Dist(Vec3 a, Vec3 b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

// An n x n grid in the x/z plane, spacing 1, its first row (z = 0) fixed.
struct Grid
{
    int n;
    std::vector<ClothParticle> particles;
    std::vector<uint16_t> triangles;
    explicit Grid(int size, bool fixFirstRow = true) : n(size)
    {
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x)
                particles.push_back({{(float)x, 0, (float)z}, (fixFirstRow && z == 0) ? 0.0f : 1.0f});
        for (int z = 0; z + 1 < n; ++z)
            for (int x = 0; x + 1 < n; ++x)
            {
                uint16_t a = (uint16_t)(z * n + x), b = (uint16_t)(a + 1), c = (uint16_t)(a + n), d = (uint16_t)(c + 1);
                triangles.insert(triangles.end(), {a, c, b, b, c, d});
            }
    }
    ClothMeshDesc Desc() const
    {
        ClothMeshDesc d;
        d.points = particles.data();
        d.pointCount = (uint32_t)particles.size();
        d.triangles = triangles.data();
        d.triangleCount = (uint32_t)triangles.size() / 3;
        return d;
    }
};

struct ClothKit : ::testing::Test
{
    InlineDispatcher dispatcher;
    Physics* physics = nullptr;
    Scene* scene = nullptr;
    void SetUp() override
    {
        physics = CreateBulletPhysics(nullptr, nullptr);
        physics->CreateMaterial(0.6f, 0.6f, 0);
        SceneDesc desc;
        desc.cpuDispatcher = &dispatcher;
        scene = physics->CreateScene(desc);
    }
    void TearDown() override
    {
        scene->Release();
        physics->Release();
    }
    void Run(int steps)
    {
        for (int i = 0; i < steps; ++i)
        {
            scene->Simulate(1.0f / 50, nullptr);
            scene->FetchResults(true);
        }
    }
};
}

TEST_F(ClothKit, FabricSortsEdgesIntoPhasesAndTethersFollowTheMesh)
{
    Grid grid(3);
    ClothFabric* fabric = CreateClothFabric(grid.Desc(), Vec3{0, 0, 1}, true);
    ASSERT_NE(fabric, nullptr);
    // Gravity along +z: the z edges are vertical, the x edges horizontal, diagonals shear.
    EXPECT_EQ(fabric->GetConstraintCount(kClothPhaseVertical), 6u);
    EXPECT_EQ(fabric->GetConstraintCount(kClothPhaseHorizontal), 6u);
    EXPECT_EQ(fabric->GetConstraintCount(kClothPhaseShearing), 4u);
    EXPECT_EQ(fabric->GetConstraintCount(kClothPhaseBending), 8u); // one per inner edge
    EXPECT_EQ(fabric->GetTetherCount(), 6u); // every free particle
    fabric->Release();

    ClothMeshDesc bad = grid.Desc();
    std::vector<uint16_t> outOfRange = grid.triangles;
    outOfRange[4] = 99;
    bad.triangles = outOfRange.data();
    EXPECT_EQ(CreateClothFabric(bad, Vec3{0, -1, 0}, false), nullptr);
    std::vector<ClothParticle> notFinite = grid.particles;
    notFinite[2].pos.y = NAN;
    bad = grid.Desc();
    bad.points = notFinite.data();
    EXPECT_EQ(CreateClothFabric(bad, Vec3{0, -1, 0}, false), nullptr);
}

TEST_F(ClothKit, HangingClothKeepsItsEdgesAndFixedRow)
{
    Grid grid(5);
    ClothFabric* fabric = CreateClothFabric(grid.Desc(), Vec3{0, -1, 0}, true);
    Cloth* cloth = CreateCloth(Pose(), *fabric, grid.particles.data(), 0);
    fabric->Release(); // the cloth holds its own reference
    cloth->SetSolverFrequency(300);
    cloth->SetTetherConfig(1);
    cloth->SetDampingCoefficient(Vec3{0.1f, 0.1f, 0.1f});
    scene->AddActor(*cloth);
    EXPECT_EQ(scene->GetActorCount(kActorCloth), 1u);
    Run(150);
    ClothParticleData* data = cloth->LockParticleData();
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(data->particles[x].pos.y, 0); // fixed
    // The far corner hangs below the fixed row, no further than its tether allows.
    Vec3 corner = data->particles[24].pos;
    EXPECT_LT(corner.y, -2.5f);
    EXPECT_LE(Dist(corner, data->particles[4].pos), 4.0f * 1.001f);
    // Edges stretch little.
    EXPECT_NEAR(Dist(data->particles[0].pos, data->particles[5].pos), 1, 0.1f);
    cloth->UnlockParticleData();
    Bounds b = cloth->GetWorldBounds(1);
    EXPECT_NEAR(b.maximum.y, 0, 1e-5f);
    EXPECT_LE(b.minimum.y, corner.y);
    Bounds grown = cloth->GetWorldBounds(2);
    EXPECT_NEAR(grown.maximum.y - grown.minimum.y, 2 * (b.maximum.y - b.minimum.y), 1e-4f);
    cloth->Release();
    EXPECT_EQ(scene->GetActorCount(kActorCloth), 0u);
}

TEST_F(ClothKit, ConstraintsAndCollisionShapesHoldParticles)
{
    Grid grid(2, false);
    ClothFabric* fabric = CreateClothFabric(grid.Desc(), Vec3{0, -1, 0}, false);
    Cloth* cloth = CreateCloth(Pose(), *fabric, grid.particles.data(), 0);
    fabric->Release();
    scene->AddActor(*cloth);
    // Particle 0 may move 0.5 from its start; a sphere under particle 3 catches it.
    std::vector<ClothSphere> motion(4, ClothSphere{{0, 0, 0}, 3.4028235e38f});
    motion[0] = {{0, 0, 0}, 0.5f};
    cloth->SetMotionConstraints(motion.data());
    ClothSphere spheres[2] = {{{1, -2, 1}, 1.0f}, {{5, -2, 5}, 1.0f}};
    cloth->SetCollisionSpheres(spheres, 2);
    EXPECT_FALSE(cloth->AddCollisionCapsule(0, 7));
    EXPECT_TRUE(cloth->AddCollisionCapsule(0, 1));
    cloth->SetStretchConfig(kClothPhaseHorizontal, 0);
    cloth->SetStretchConfig(kClothPhaseVertical, 0);
    cloth->SetStretchConfig(kClothPhaseShearing, 0);
    cloth->SetStretchConfig(kClothPhaseBending, 0);
    Run(100);
    ClothParticleData* data = cloth->LockParticleData();
    EXPECT_NEAR(Dist(data->particles[0].pos, Vec3{0, 0, 0}), 0.5f, 1e-3f);
    EXPECT_NEAR(data->particles[3].pos.y, -1, 0.05f); // resting on the first sphere
    cloth->UnlockParticleData();
    // Clearing the motion constraints lets particle 0 fall away.
    cloth->SetMotionConstraints(nullptr);
    EXPECT_EQ(cloth->GetMotionConstraintCount(), 0u);
    Run(20);
    EXPECT_LT(cloth->LockParticleData()->particles[0].pos.y, -1.0f);
    cloth->UnlockParticleData();
    cloth->Release();
}

TEST_F(ClothKit, GravityFlagAndSleep)
{
    Grid grid(2, false);
    ClothFabric* fabric = CreateClothFabric(grid.Desc(), Vec3{0, -1, 0}, false);
    Cloth* cloth = CreateCloth(Pose(), *fabric, grid.particles.data(), 0);
    fabric->Release();
    scene->AddActor(*cloth);
    cloth->SetActorFlag(kActorDisableGravity, true);
    cloth->SetSleepLinearVelocity(0.01f);
    Run(15);
    EXPECT_TRUE(cloth->IsSleeping());
    EXPECT_EQ(cloth->LockParticleData()->particles[3].pos.y, 0);
    cloth->UnlockParticleData();
    cloth->SetActorFlag(kActorDisableGravity, false);
    Pose moved;
    moved.p = {0, 1, 0};
    cloth->SetTargetPose(moved); // a moving frame wakes it
    EXPECT_FALSE(cloth->IsSleeping());
    Run(5);
    EXPECT_LT(cloth->LockParticleData()->particles[3].pos.y, 0);
    cloth->UnlockParticleData();
    EXPECT_FLOAT_EQ(cloth->GetGlobalPose().p.y, 1);
    cloth->Release();
}

TEST(SprungMasses, BalanceAboutTheCentreOfMass)
{
    float out[4];
    // Four wheels of a car whose centre of mass sits nearer the front axle (z = 1).
    Vec3 wheels[4] = {{-1, 0, 1}, {1, 0, 1}, {-1, 0, -2}, {1, 0, -2}};
    ASSERT_TRUE(ComputeSprungMasses(4, wheels, Vec3{0, 0.5f, 0}, 1500, 1, out));
    EXPECT_NEAR(out[0] + out[1] + out[2] + out[3], 1500, 1e-2f);
    EXPECT_NEAR(out[0], 500, 1e-2f); // front: 2/3 of the mass on two wheels
    EXPECT_NEAR(out[2], 250, 1e-2f);
    float moment = 0;
    for (int i = 0; i < 4; ++i)
        moment += out[i] * wheels[i].z;
    EXPECT_NEAR(moment, 0, 1e-2f);
    // One wheel carries everything; wheels on one line still balance along it.
    ASSERT_TRUE(ComputeSprungMasses(1, wheels, Vec3{}, 80, 1, out));
    EXPECT_NEAR(out[0], 80, 1e-4f);
    Vec3 line[2] = {{0, 0, 1}, {0, 0, -3}};
    ASSERT_TRUE(ComputeSprungMasses(2, line, Vec3{}, 100, 1, out));
    EXPECT_NEAR(out[0], 75, 1e-3f);
    EXPECT_NEAR(out[1], 25, 1e-3f);
    // A centre of mass outside the wheels needs a negative mass.
    ASSERT_TRUE(ComputeSprungMasses(2, line, Vec3{0, 0, 3}, 100, 1, out));
    EXPECT_LT(out[1], 0);
    EXPECT_FALSE(ComputeSprungMasses(0, wheels, Vec3{}, 1, 1, out));
    Vec3 many[21] = {};
    EXPECT_FALSE(ComputeSprungMasses(21, many, Vec3{}, 1, 1, out));
}
