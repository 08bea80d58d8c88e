// The cloth component: setting checks, creation failures, and a hanging cloth fed by a skinned
// vertex buffer, stepped in the cloth scene and read back into that buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "Runtime/Physics/Cloth.h"
#include "Runtime/Physics/CollisionMesh.h"
#include "Runtime/Physics/IPhysics.h"
#include "Runtime/Physics/Tests/PhysicsTestSupport.h"

namespace
{
const InstanceID kSheet = 7001;

// An n x n sheet in the x/z plane, spacing 1, with its first row duplicated at the end of the
// vertex list (a seam: the welded mesh has n * n particles).
struct Sheet
{
    int n = 4;
    std::vector<Vector3f> vertices;
    std::vector<uint16_t> indices;
    Sheet()
    {
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x)
                vertices.push_back(Vector3f((float)x, 0, (float)z));
        for (int x = 0; x < n; ++x)
            vertices.push_back(Vector3f((float)x, 0, 0));
        for (int z = 0; z + 1 < n; ++z)
            for (int x = 0; x + 1 < n; ++x)
            {
                uint16_t a = (uint16_t)(z * n + x), b = (uint16_t)(a + 1), c = (uint16_t)(a + n), d = (uint16_t)(c + 1);
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
        indices.insert(indices.end(), {0, 1, 1}); // degenerate: dropped
    }
};

Sheet& TheSheet()
{
    static Sheet s;
    return s;
}

bool Provide(InstanceID id, CollisionMeshSource& out)
{
    if (id != kSheet)
        return false;
    out = CollisionMeshSource();
    out.instanceID = kSheet;
    out.vertices = TheSheet().vertices.data();
    out.vertexCount = (uint32_t)TheSheet().vertices.size();
    out.subMeshes.push_back({kTopologyTriangles, TheSheet().indices.data(), (uint32_t)TheSheet().indices.size()});
    return true;
}

struct Vertex
{
    Vector3f position;
    Vector3f normal;
    float pad[2];
};
}

class ClothTest : public PhysicsTest
{
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        SetCollisionMeshProvider(&Provide);
        InstallClothRendererStandIn();
        go = MakeGameObject("cloth");
        renderer = Add<SkinnedRendererStandIn>(go);
        renderer->mesh = kSheet;
        renderer->root = TransformOf(go);
        cloth = Add<Cloth>(go);
        for (const Vector3f& v : TheSheet().vertices)
            buffer.push_back(Vertex{v, Vector3f(0, 1, 0), {0, 0}});
    }
    void TearDown() override
    {
        PhysicsTest::TearDown();
        SetCollisionMeshProvider(nullptr);
        SetClothRendererAccess(ClothRendererAccess());
    }
    // The first row stays where the skinning puts it, the rest is free.
    void PinFirstRow()
    {
        std::vector<ClothSkinningCoefficient> c(16);
        for (int x = 0; x < 4; ++x)
            c[(size_t)x].maxDistance = 0;
        cloth->SetCoefficients(c);
    }
    void Frame()
    {
        GetIPhysics()->UpdateClothFromSkinning(*cloth, &buffer[0].position, &buffer[0].normal, nullptr, sizeof(Vertex), false);
        manager->UpdateCloth();
    }

    GameObject* go = nullptr;
    SkinnedRendererStandIn* renderer = nullptr;
    Cloth* cloth = nullptr;
    std::vector<Vertex> buffer;
};

TEST_F(ClothTest, SettingsAreCheckedClampedAndReported)
{
    struct Case
    {
        const char* name;
        void (*set)(Cloth&);
        float (*get)(const Cloth&);
        const char* message;
        float stored;
    } cases[] = {
        {"solver frequency 0", [](Cloth& c) { c.SetSolverFrequency(0); }, [](const Cloth& c) { return (float)c.GetSolverFrequency(); },
         "value must be greater than or equal to 1", 1},
        {"stretching 0", [](Cloth& c) { c.SetStretchingStiffness(0); }, [](const Cloth& c) { return c.GetStretchingStiffness(); },
         "value must be greater than 0", 0},
        {"stretching 2", [](Cloth& c) { c.SetStretchingStiffness(2); }, [](const Cloth& c) { return c.GetStretchingStiffness(); },
         "value must be smaller than or equal to 1", 1},
        {"bending -1", [](Cloth& c) { c.SetBendingStiffness(-1); }, [](const Cloth& c) { return c.GetBendingStiffness(); },
         "value must be greater than or equal to 0", 0},
        {"damping 3", [](Cloth& c) { c.SetDamping(3); }, [](const Cloth& c) { return c.GetDamping(); },
         "value must be smaller than or equal to 1", 1},
        {"friction -0.5", [](Cloth& c) { c.SetFriction(-0.5f); }, [](const Cloth& c) { return c.GetFriction(); },
         "value must be greater than or equal to 0", 0},
        {"collision mass scale -2", [](Cloth& c) { c.SetCollisionMassScale(-2); }, [](const Cloth& c) { return c.GetCollisionMassScale(); },
         "value must be greater than or equal to 0", 0},
        {"sleep threshold -1", [](Cloth& c) { c.SetSleepThreshold(-1); }, [](const Cloth& c) { return c.GetSleepThreshold(); },
         "value must be greater than or equal to 0", 0},
    };
    for (const Case& c : cases)
    {
        LogWatch watch(c.message);
        c.set(*cloth);
        EXPECT_EQ(watch.Count(), 1) << c.name;
        EXPECT_EQ(c.get(*cloth), c.stored) << c.name;
    }
    LogWatch quiet("value must");
    cloth->SetDamping(0.5f);
    cloth->SetSolverFrequency(60);
    EXPECT_EQ(quiet.Count(), 0);
}

TEST_F(ClothTest, CreationFailuresLeaveNoKitCloth)
{
    {
        LogWatch watch("All cloth particles are fixed so the Cloth component is not initialized");
        cloth->SetCoefficients(std::vector<ClothSkinningCoefficient>(16, ClothSkinningCoefficient{0, 0}));
        Frame();
        EXPECT_EQ(watch.Count(), 1);
        EXPECT_EQ(cloth->GetKitCloth(), nullptr);
        Frame(); // same mesh: not tried again
        EXPECT_EQ(watch.Count(), 1);
    }
    GameObject* bare = MakeGameObject("bare");
    Cloth* lonely = Add<Cloth>(bare);
    LogWatch missing("Cannot initialize Cloth: Missing SkinnedMeshRenderer component");
    EXPECT_FALSE(lonely->Create());
    EXPECT_EQ(missing.Count(), 1);
}

TEST_F(ClothTest, HangingClothIsSteppedAndReadBackIntoTheSkinnedBuffer)
{
    PinFirstRow();
    cloth->SetDamping(0.05f);
    Frame();
    ASSERT_NE(cloth->GetKitCloth(), nullptr);
    EXPECT_EQ(renderer->cloth, cloth);
    EXPECT_EQ(cloth->GetWeldedVertices().size(), 16u);
    for (int i = 0; i < 200; ++i)
        Frame();
    GetIPhysics()->UpdateClothFromSkinning(*cloth, &buffer[0].position, &buffer[0].normal, nullptr, sizeof(Vertex), true);
    for (int x = 0; x < 4; ++x)
    {
        EXPECT_EQ(buffer[(size_t)x].position.y, 0) << x;          // pinned row
        EXPECT_EQ(buffer[16 + (size_t)x].position.y, 0) << x;     // its seam copy
        EXPECT_LT(buffer[12 + (size_t)x].position.y, -2.0f) << x; // far row hangs
    }
    // The sheet hangs in the y/z plane: its normals turn horizontal.
    EXPECT_NEAR(std::fabs(buffer[13].normal.y), 0, 0.2f);
    EXPECT_NEAR(Magnitude(buffer[13].normal), 1, 1e-4f);
    EXPECT_LT(cloth->GetBoundsCenter().y, -1.0f);

    // Motion constraints pull the free rows back to within their distance of the skin.
    std::vector<ClothSkinningCoefficient> c(16, ClothSkinningCoefficient{0.25f, 3.4028235e38f});
    for (int x = 0; x < 4; ++x)
        c[(size_t)x].maxDistance = 0;
    cloth->SetCoefficients(c);
    std::vector<Vertex> skin = buffer;
    for (size_t i = 0; i < skin.size(); ++i)
        skin[i].position = TheSheet().vertices[i];
    for (int i = 0; i < 30; ++i)
    {
        buffer = skin;
        Frame();
    }
    buffer = skin;
    GetIPhysics()->UpdateClothFromSkinning(*cloth, &buffer[0].position, &buffer[0].normal, nullptr, sizeof(Vertex), true);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_LE(Magnitude(buffer[i].position - TheSheet().vertices[i]), 0.25f + 1e-4f) << i;
}

TEST_F(ClothTest, SphereCollidersCatchTheCloth)
{
    PinFirstRow();
    GameObject* ball = MakeGameObject("ball", Vector3f(1.5f, -1.2f, 2));
    SphereCollider* sphere = Add<SphereCollider>(ball);
    sphere->SetRadius(1);
    cloth->SetSphereColliders({{sphere->GetInstanceID(), 0}});
    Frame();
    ASSERT_NE(cloth->GetKitCloth(), nullptr);
    EXPECT_EQ(cloth->GetKitCloth()->GetCollisionSphereCount(), 1u);
    for (int i = 0; i < 100; ++i)
        Frame();
    GetIPhysics()->UpdateClothFromSkinning(*cloth, &buffer[0].position, &buffer[0].normal, nullptr, sizeof(Vertex), true);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_GE(Magnitude(buffer[i].position - Vector3f(1.5f, -1.2f, 2)), 1 - 0.05f) << i;
    // A second pair of spheres and a capsule collider: their capsules replace the set before.
    GameObject* limb = MakeGameObject("limb", Vector3f(0, -3, 0));
    SphereCollider* other = Add<SphereCollider>(limb);
    CapsuleCollider* arm = Add<CapsuleCollider>(limb);
    for (int round = 0; round < 2; ++round)
    {
        cloth->SetSphereColliders({{sphere->GetInstanceID(), other->GetInstanceID()}, {other->GetInstanceID(), 0}});
        cloth->SetCapsuleColliders({arm->GetInstanceID()});
        EXPECT_EQ(cloth->GetKitCloth()->GetCollisionSphereCount(), 4u) << round;
        EXPECT_EQ(cloth->GetKitCloth()->GetCollisionCapsuleCount(), 2u) << round;
    }
    // Released with its component: the renderer forgets it.
    cloth->Release();
    EXPECT_EQ(renderer->cloth, nullptr);
    EXPECT_EQ(cloth->GetKitCloth(), nullptr);
    manager->UpdateCloth(); // an empty cloth scene goes away
}

// Separation spheres sit behind each skinned vertex, along its normal, sized by the mesh's own
// bounding box (not by where the simulated cloth has swung to); fixed particles get none.
TEST_F(ClothTest, SeparationSpheresFollowTheNormalsAndTheMeshBounds)
{
    std::vector<ClothSkinningCoefficient> c(16, ClothSkinningCoefficient{3.4028235e38f, 0.5f});
    for (int x = 0; x < 4; ++x)
        c[(size_t)x].maxDistance = 0;
    cloth->SetCoefficients(c);
    // Hang it first, without normals (no separation holds it up).
    for (int i = 0; i < 100; ++i)
    {
        GetIPhysics()->UpdateClothFromSkinning(*cloth, &buffer[0].position, nullptr, nullptr, sizeof(Vertex), false);
        manager->UpdateCloth();
    }
    ASSERT_NE(cloth->GetKitCloth(), nullptr);
    const float e = Magnitude(Vector3f(1.5f, 0, 1.5f)); // the 4 x 4 sheet's half-size
    EXPECT_GT(std::fabs(Magnitude(cloth->GetBoundsExtents()) - e), 0.05f); // hanging: not the mesh's bounds
    std::vector<Vertex> skin;
    for (const Vector3f& v : TheSheet().vertices)
        skin.push_back(Vertex{v, Vector3f(0, 1, 0), {0, 0}});
    buffer = skin;
    GetIPhysics()->UpdateClothFromSkinning(*cloth, &buffer[0].position, &buffer[0].normal, nullptr, sizeof(Vertex), false);
    const PhysicsKit::ClothSphere* s = cloth->GetKitCloth()->GetSeparationConstraints();
    ASSERT_NE(s, nullptr);
    const Vector3f& far = TheSheet().vertices[13];
    EXPECT_NEAR(s[13].radius, e, 1e-4f);
    EXPECT_NEAR(s[13].pos.y, far.y - (0.5f + e), 1e-4f);
    EXPECT_NEAR(s[13].pos.x, far.x, 1e-4f);
    EXPECT_NEAR(s[1].radius, 0, 1e-6f); // pinned: twice its max distance of 0
    EXPECT_NEAR(s[1].pos.y, -0.5f, 1e-4f);
}
