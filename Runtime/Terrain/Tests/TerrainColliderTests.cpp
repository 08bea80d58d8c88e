// The terrain collider on the physics kit's height field: bodies rest on it, character controllers
// walk over it, rays hit it where the heights say, and tree prefabs' colliders stand on it.
#include <cmath>
#include <cstring>
#include <vector>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics/CharacterController.h"
#include "Runtime/Physics/MeshCollider.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsQuery.h"
#include "Runtime/Physics/PhysicsTime.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/EngineServices/Modules/ITerrainManager.h"
#include "Runtime/Terrain/Terrain.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainManager.h"
#include "Runtime/Terrain/Tests/TerrainTestSupport.h"
#include "TestSupport/Serialization/ObjectBytes.h"
#include "TestSupport/Serialization/StreamBytes.h"

namespace
{
// Heights: sample s stands for s * 32.766 / 32766 = s / 1000 world units.
const Vector3f kScale(2, 32.766f, 2);
int FlatAtTwo(int, int) { return 2000; }
int RampAlongX(int x, int) { return 1000 * x; } // y = X / 2 in world units
int Checkerboard(int x, int z) { return (x + z) % 2 != 0 ? 2000 : 0; } // every cell a saddle
} // namespace

class TerrainColliderTest : public TerrainTest
{
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        InitializePhysics();
        m_Manager = static_cast<PhysicsManager*>(
            ClassRegistry::CreateObject(PhysicsManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        GetManagerRegistry().Set(9, m_Manager);
        m_Manager->PostLoadActivate(0);
    }
    void TearDown() override
    {
        TerrainTest::TearDown();
        Object::DestroyAndFree(m_Manager);
        CleanupPhysics();
        GetManagerRegistry().ClearAll();
    }
    TerrainCollider* MakeCollider(TerrainData* data, const Vector3f& position, bool trees = true)
    {
        GameObject* go = MakeGameObject("Terrain");
        go->GetTransformPtr()->SetPosition(position);
        auto* c = Make<TerrainCollider>();
        c->SetEnableTreeColliders(trees);
        go->AttachComponent(*c);
        c->SetTerrainData(data->GetInstanceID());
        return c;
    }
    template<class T> T* Add(GameObject* go)
    {
        auto* c = Make<T>();
        go->AttachComponent(*c);
        return c;
    }
    void Step(int steps)
    {
        for (int i = 0; i < steps; ++i)
        {
            GetFixedBehaviourManager().Update();
            m_Manager->FixedUpdate();
        }
    }

    PhysicsManager* m_Manager = nullptr;
};

TEST_F(TerrainColliderTest, RayHitsTheHeightFieldAtTheHandComputedPoint)
{
    // A ramp y = 1 + X / 2 (terrain placed at (10, 1, -5)); a ray from (10, 20, 3) along (1, -1, 0)
    // meets it where 20 - t = 1 + t / 2, t = 38 / 3.
    TerrainData* data = MakeTerrainData(0, kScale, &RampAlongX);
    TerrainCollider* collider = MakeCollider(data, Vector3f(10, 1, -5));
    ASSERT_NE(collider->GetShape(), nullptr);
    RaycastHit hit;
    const Vector3f direction = Normalize(Vector3f(1, -1, 0));
    ASSERT_TRUE(PhysicsQuery::Raycast(Ray{Vector3f(10, 20, 3), direction}, hit, 0xFFFFFFFFu, 0, 100));
    const float t = 38.0f / 3.0f;
    EXPECT_NEAR(hit.point.x, 10 + t, 1e-3);
    EXPECT_NEAR(hit.point.y, 20 - t, 1e-3);
    EXPECT_NEAR(hit.point.z, 3, 1e-3);
    EXPECT_NEAR(hit.distance, t * std::sqrt(2.0f), 1e-3);
    EXPECT_NEAR(hit.normal.x, -1 / std::sqrt(5.0f), 1e-3);
    EXPECT_NEAR(hit.normal.y, 2 / std::sqrt(5.0f), 1e-3);
    EXPECT_EQ(hit.collider, collider);
    // Off the terrain's 32 x 32 square nothing is hit.
    EXPECT_FALSE(PhysicsQuery::Raycast(Ray{Vector3f(43, 20, 3), Vector3f(0, -1, 0)}, hit, 0xFFFFFFFFu, 0, 100));

    // Moving the terrain moves the shape; changed heights rebuild it.
    collider->GetGameObject().GetTransformPtr()->SetPosition(Vector3f(10, 3, -5));
    ASSERT_TRUE(PhysicsQuery::Raycast(Ray{Vector3f(14, 20, 0), Vector3f(0, -1, 0)}, hit, 0xFFFFFFFFu, 0, 100));
    EXPECT_NEAR(hit.point.y, 3 + 2, 1e-3);
    std::vector<int16_t> flat(17 * 17, 0);
    ASSERT_TRUE(data->GetHeightmap().SetHeights(17, 17, flat.data(), flat.size(), kScale));
    data->GetHeightmap().UpdatePhysics();
    ASSERT_TRUE(PhysicsQuery::Raycast(Ray{Vector3f(14, 20, 0), Vector3f(0, -1, 0)}, hit, 0xFFFFFFFFu, 0, 100));
    EXPECT_NEAR(hit.point.y, 3, 1e-3);
}

// The physics receives every sample as one 32-bit word: the height in the low 16 bits and the
// tessellation flag (bit 23) set, materials 0; thickness the heightmap's, downwards.
TEST_F(TerrainColliderTest, HeightmapHandsThePhysicsPackedSamplesAndItsThickness)
{
    struct Sample { int x, z; int16_t height; uint32_t word; };
    const Sample table[] = {
        {0, 0, 1000, 0x008003E8u}, {1, 0, -1, 0x0080FFFFu}, {0, 1, 32766, 0x00807FFEu},
        {5, 9, 0, 0x00800000u},    {16, 16, 7, 0x00800007u}, // the last sample has no cell, but the flag too
    };
    std::vector<int16_t> samples(17 * 17, 0);
    for (const Sample& s : table)
        samples[size_t(s.z) + size_t(s.x) * 17] = s.height;
    TerrainData* data = Make<TerrainData>();
    Heightmap& heightmap = data->GetHeightmap();
    ASSERT_TRUE(heightmap.SetHeights(17, 17, samples.data(), samples.size(), kScale, 2.5f));
    PhysicsKit::HeightField* field = heightmap.GetPhysicsHeightField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetRowCount(), 17u);
    EXPECT_EQ(field->GetColumnCount(), 17u);
    for (const Sample& s : table)
    {
        const PhysicsKit::HeightFieldSample got = field->GetSample(uint32_t(s.x), uint32_t(s.z));
        uint32_t word = 0;
        std::memcpy(&word, &got, sizeof(word));
        EXPECT_EQ(word, s.word) << s.x << "," << s.z;
    }
    EXPECT_EQ(field->GetThickness(), -2.5f);
    EXPECT_EQ(field->GetConvexEdgeThreshold(), 4.0f);
    EXPECT_EQ(field->GetFlags(), 0u);
}

// Every cell a saddle: which diagonal splits it decides the height inside it. The physics
// surface is split as the patches are, so rays meet it at the heightmap's interpolated height.
TEST_F(TerrainColliderTest, RaysMeetTheSaddlesAtTheInterpolatedHeight)
{
    TerrainData* data = MakeTerrainData(0, kScale, &Checkerboard);
    const Vector3f origin(10, 1, -5);
    ASSERT_NE(MakeCollider(data, origin)->GetShape(), nullptr);
    const Heightmap& heightmap = data->GetHeightmap();
    struct Probe { float x, z; }; // in samples
    const Probe probes[] = {{0.7f, 0.2f}, {0.2f, 0.7f}, {0.5f, 0.5f}, {3.9f, 7.3f}, {8.25f, 11.6f}, {15.1f, 0.95f}};
    for (const Probe& p : probes)
    {
        RaycastHit hit;
        const Vector3f above = origin + Vector3f(p.x * kScale.x, 20, p.z * kScale.z);
        ASSERT_TRUE(PhysicsQuery::Raycast(Ray{above, Vector3f(0, -1, 0)}, hit, 0xFFFFFFFFu, 0, 100)) << p.x << "," << p.z;
        EXPECT_NEAR(hit.point.y, origin.y + heightmap.GetInterpolatedHeight(p.x / 16, p.z / 16), 1e-3) << p.x << "," << p.z;
    }
}

TEST_F(TerrainColliderTest, RigidBodyComesToRestOnTheTerrain)
{
    TerrainData* data = MakeTerrainData(0, kScale, &FlatAtTwo);
    MakeCollider(data, Vector3f(0, 0, 0));
    GameObject* box = MakeGameObject("Box");
    box->GetTransformPtr()->SetPosition(Vector3f(8, 6, 8));
    auto* body = Add<Rigidbody>(box);
    Add<BoxCollider>(box);
    Step(150);
    EXPECT_NEAR(box->GetTransformPtr()->GetPosition().y, 2.5f, 0.05f);
    EXPECT_NEAR(box->GetTransformPtr()->GetPosition().x, 8, 0.05f);
    EXPECT_LT(std::fabs(body->GetVelocity().y), 0.05f);
}

TEST_F(TerrainColliderTest, CharacterControllerWalksUpTheRamp)
{
    TerrainData* data = MakeTerrainData(0, kScale, &RampAlongX);
    MakeCollider(data, Vector3f(0, 0, 0));
    GameObject* walker = MakeGameObject("Walker");
    walker->GetTransformPtr()->SetPosition(Vector3f(4, 6, 16));
    auto* controller = Add<CharacterController>(walker);
    int frames = 0;
    while (!controller->SimpleMove(Vector3f()) && frames < 300)
        ++frames;
    ASSERT_LT(frames, 300);
    for (int i = 0; i < 120; ++i)
        controller->SimpleMove(Vector3f(3, 0, 0));
    const Vector3f p = walker->GetTransformPtr()->GetPosition();
    // The slope is well under the slope limit: the walk is not held back.
    EXPECT_NEAR(p.x, 4 + 120 * 3 * GetPhysicsTime().GetDeltaTime(), 0.2f);
    // The capsule (height 2, radius 0.5) touches the slope y = X / 2 off its axis, so its centre
    // stands a little above ground height + 1.
    EXPECT_GT(p.y, p.x / 2 + 1);
    EXPECT_LT(p.y, p.x / 2 + 1.5f);
    EXPECT_TRUE(controller->IsGrounded());
}

TEST_F(TerrainColliderTest, ShapeFollowsEnablingDataAndDestruction)
{
    TerrainData* data = MakeTerrainData(0, kScale, &FlatAtTwo);
    TerrainCollider* collider = MakeCollider(data, Vector3f(0, 0, 0));
    ASSERT_NE(collider->GetShape(), nullptr);
    EXPECT_EQ(data->GetHeightmap().GetColliderCount(), 1);
    PhysicsKit::Shape* shape = collider->GetShape();
    collider->SetTerrainData(data->GetInstanceID()); // the same data: nothing happens
    EXPECT_EQ(collider->GetShape(), shape);

    collider->SetEnabled(false);
    EXPECT_EQ(collider->GetShape(), nullptr);
    EXPECT_EQ(data->GetHeightmap().GetColliderCount(), 0);
    collider->SetEnabled(true);
    EXPECT_NE(collider->GetShape(), nullptr);

    // The data's "about to be destroyed" notice drops the shape; other notices do not.
    MessageData other = MessageData::Int(1);
    collider->GetGameObject().DispatchMessage(kOnTerrainChanged, other);
    EXPECT_NE(collider->GetShape(), nullptr);
    MessageData dying = MessageData::Int(0x100);
    collider->GetGameObject().DispatchMessage(kOnTerrainChanged, dying);
    EXPECT_EQ(collider->GetShape(), nullptr);

    collider->SetIsTrigger(true);
    EXPECT_FALSE(collider->GetIsTrigger());
    EXPECT_TRUE(LogContains("TerrainColliders can no longer act as triggers"));

    // Without data there is no shape and no message.
    ClearLog();
    TerrainCollider* empty = MakeCollider(data, Vector3f(0, 0, 0));
    empty->SetTerrainData(0);
    EXPECT_EQ(empty->GetShape(), nullptr);
    EXPECT_EQ(LogCount(), 0);
}

TEST_F(TerrainColliderTest, TreePrefabCollidersStandOnTheTerrainInAGrid)
{
    // Prefab: a box trunk 4 high centred 2 up, and a mesh collider trees cannot use.
    GameObject* prefab = MakeGameObject("Tree");
    BoxCollider* trunk = Add<BoxCollider>(prefab);
    trunk->SetSize(Vector3f(1, 4, 1));
    trunk->SetCenter(Vector3f(0, 2, 0));
    Add<MeshCollider>(prefab);

    const struct
    {
        int trees, side;
    } cases[] = {{64, 1}, {65, 2}, {257, 3}};
    for (const auto& c : cases)
    {
        TerrainData* data = MakeTerrainData(0, kScale, &FlatAtTwo);
        TreePrototype prototype;
        prototype.prefab = PPtr<GameObject>(prefab->GetInstanceID());
        data->GetTreeDatabase().GetPrototypes().push_back(prototype);
        const int perSide = int(std::ceil(std::sqrt(double(c.trees))));
        for (int i = 0; i < c.trees; ++i)
        {
            TreeInstance tree;
            tree.position = Vector3f((float(i % perSide) + 0.5f) / float(perSide), 2.0f / 32.766f,
                                     (float(i / perSide) + 0.5f) / float(perSide));
            tree.widthScale = tree.heightScale = 1;
            data->GetTreeDatabase().GetInstances().push_back(tree);
        }
        ClearLog();
        TerrainCollider* collider = MakeCollider(data, Vector3f(0, 0, 0));
        EXPECT_EQ(collider->GetTreeActorCount(), c.side * c.side) << c.trees;
        EXPECT_TRUE(LogContains("TerrainCollider: MeshCollider is not supported on terrain at the moment.")) << c.trees;
        collider->SetEnabled(false);
        EXPECT_EQ(collider->GetTreeActorCount(), 0);
        collider->SetEnabled(true);
        EXPECT_EQ(collider->GetTreeActorCount(), c.side * c.side) << c.trees;
        collider->SetEnabled(false);
    }

    // A ray down onto the first tree of a fresh terrain meets the trunk's top and reports the
    // terrain collider.
    TerrainData* data = MakeTerrainData(0, kScale, &FlatAtTwo);
    TreePrototype prototype;
    prototype.prefab = PPtr<GameObject>(prefab->GetInstanceID());
    data->GetTreeDatabase().GetPrototypes().push_back(prototype);
    TreeInstance tree;
    tree.position = Vector3f(0.25f, 2.0f / 32.766f, 0.5f);
    tree.widthScale = tree.heightScale = 1;
    data->GetTreeDatabase().GetInstances().push_back(tree);
    TerrainCollider* collider = MakeCollider(data, Vector3f(100, 0, 0));
    RaycastHit hit;
    ASSERT_TRUE(PhysicsQuery::Raycast(Ray{Vector3f(108, 30, 16), Vector3f(0, -1, 0)}, hit, 0xFFFFFFFFu, 0, 100));
    EXPECT_NEAR(hit.point.y, 2 + 4, 1e-3);
    EXPECT_EQ(hit.collider, collider);
    // Without tree colliders the ray reaches the ground.
    collider->SetEnableTreeColliders(false);
    ASSERT_TRUE(PhysicsQuery::Raycast(Ray{Vector3f(108, 30, 16), Vector3f(0, -1, 0)}, hit, 0xFFFFFFFFu, 0, 100));
    EXPECT_NEAR(hit.point.y, 2, 1e-3);
}

TEST_F(TerrainColliderTest, PhysicsModuleAddsAColliderOnTheData)
{
    TerrainData* data = MakeTerrainData(0, kScale, &FlatAtTwo);
    GameObject* go = MakeGameObject("Terrain");
    TerrainPhysicsModule module;
    module.CreateTerrainCollider(*go, data);
    auto* c = static_cast<TerrainCollider*>(go->GetComponentDerivedFrom(TerrainCollider::kClassID));
    ASSERT_NE(c, nullptr);
    m_Created.push_back(c->GetInstanceID());
    EXPECT_EQ(c->GetTerrainData(), data);
    EXPECT_NE(c->GetShape(), nullptr);
}

// A terrain object made by the manager: a transform and a terrain on the data given and, with the
// physics module installed, a collider on the same data (without a shape when there is none).
TEST_F(TerrainColliderTest, ManagerMakesTerrainObjectsWithTheirColliders)
{
    TerrainPhysicsModule module;
    ITerrainPhysics* saved = GetITerrainPhysics();
    SetITerrainPhysics(&module);
    TerrainData* data = MakeTerrainData(0, kScale, &FlatAtTwo);
    for (TerrainData* d : {data, static_cast<TerrainData*>(nullptr)})
    {
        GameObject* go = GetITerrainManager()->CreateTerrainObject(d);
        ASSERT_NE(go, nullptr);
        m_Created.push_back(go->GetInstanceID());
        for (int i = 0; i < go->GetComponentCount(); ++i)
            m_Created.push_back(go->GetComponentAtIndex(i).GetInstanceID());
        EXPECT_STREQ(go->GetName(), "Terrain");
        ASSERT_EQ(go->GetComponentCount(), 3);
        EXPECT_EQ(go->GetComponentClassIDAtIndex(0), Transform::kClassID);
        auto* terrain = static_cast<Terrain*>(go->GetComponentDerivedFrom(Terrain::kClassID));
        ASSERT_NE(terrain, nullptr);
        EXPECT_EQ(terrain->GetTerrainData(), d);
        auto* c = static_cast<TerrainCollider*>(go->GetComponentDerivedFrom(TerrainCollider::kClassID));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetTerrainData(), d);
        EXPECT_EQ(c->GetShape() != nullptr, d != nullptr);
    }
    SetITerrainPhysics(saved);
}

// The stored form: m_GameObject, m_Material, m_Enabled (aligned), m_TerrainData, then the tree flag;
// a terrain collider writes no trigger flag.
TEST_F(TerrainColliderTest, StoredFormHasNoTriggerFlag)
{
    auto* c = Make<TerrainCollider>();
    c->SetEnableTreeColliders(false);
    const std::vector<uint8_t> bytes = WriteObjectBytes(*c);
    ByteWriter w(false);
    w.I32(0).Put(int64_t(0)); // m_GameObject
    w.I32(0).Put(int64_t(0)); // m_Material
    w.U8(1).Align();          // m_Enabled
    w.I32(0).Put(int64_t(0)); // m_TerrainData
    w.U8(0).Align();          // m_EnableTreeColliders
    EXPECT_EQ(bytes, w.bytes);

    std::vector<uint8_t> stored = w.bytes;
    stored[stored.size() - 4] = 1;
    ReadObjectBytes(*c, stored, false);
    EXPECT_TRUE(c->GetEnableTreeColliders());
}
