/*
 * Checks how mesh data becomes collision shapes, and how scale, the attached body and the lifetime
 * of the mesh decide whether a collider has one. The fixture puts a cube into a static map and
 * installs a provider that serves its entries by instance ID, which is how colliders and the
 * module interface find their geometry. The entries point into the fixture's own arrays, so they
 * are valid only during the test and are cleared in TearDown. Further tests cover the memory
 * stream, height fields and batched segment queries, and judge results by shapes, ray hits and
 * counted log messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "Runtime/Physics/CollisionMesh.h"
#include "Runtime/Physics/IPhysics.h"
#include "Runtime/Physics/MeshCollider.h"
#include "Runtime/Physics/PhysicMaterial.h"
#include "Runtime/Physics/PhysicsQuery.h"
#include "Runtime/Physics/Tests/PhysicsTestSupport.h"

namespace
{
// A unit cube (half size 1) as 24 vertices (4 per face, so corners repeat) and 12 triangles.
struct CubeMesh
{
    std::vector<Vector3f> vertices;
    std::vector<uint16_t> indices;
    CubeMesh()
    {
        const Vector3f n[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        for (const Vector3f& f : n)
        {
            // u can be any axis that is not parallel to the normal: x for the two y faces, y for
            // the others. With v = f x u, the edges turn so that u x v points along f, which winds
            // both triangles of a face the same way, facing outwards.
            Vector3f u = std::fabs(f.y) > 0 ? Vector3f(1, 0, 0) : Vector3f(0, 1, 0);
            Vector3f v = Cross(f, u);
            // The index of the first of the four corners added next. The third face starts at 8
            // and gets the indices 8, 9, 10 and 8, 10, 11, which are triangles 4 and 5.
            uint16_t base = (uint16_t)vertices.size();
            vertices.push_back(f - u - v);
            vertices.push_back(f + u - v);
            vertices.push_back(f + u + v);
            vertices.push_back(f - u + v);
            indices.insert(indices.end(), {base, (uint16_t)(base + 1), (uint16_t)(base + 2), base, (uint16_t)(base + 2), (uint16_t)(base + 3)});
        }
    }
};

// Static storage, because the provider is a plain function pointer and cannot reach the fixture.
std::map<InstanceID, CollisionMeshSource>& Meshes()
{
    static std::map<InstanceID, CollisionMeshSource> s;
    return s;
}
// Copies the entry, including its pointers but not the vertices and indices behind them. For an
// unknown ID it returns false and leaves out as it was.
bool Provide(InstanceID id, CollisionMeshSource& out)
{
    auto it = Meshes().find(id);
    if (it == Meshes().end())
        return false;
    out = it->second;
    return true;
}
}

class MeshColliderTest : public PhysicsTest
{
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        SetCollisionMeshProvider(&Provide);
        CollisionMeshSource s;
        s.instanceID = kCube;
        s.name = "cube";
        // Points into the cube member, so the cube must not be changed or resized while the entry
        // is in the map.
        s.vertices = cube.vertices.data();
        s.vertexCount = (uint32_t)cube.vertices.size();
        s.subMeshes.push_back({kTopologyTriangles, cube.indices.data(), (uint32_t)cube.indices.size()});
        Meshes()[kCube] = s;
    }
    void TearDown() override
    {
        // The provider and its entries stay in place while the base fixture tears down, and only
        // then are they removed.
        PhysicsTest::TearDown();
        Meshes().clear();
        SetCollisionMeshProvider(nullptr);
    }
    MeshCollider* AddMesh(GameObject* go, bool convex)
    {
        auto* c = static_cast<MeshCollider*>(MakeObject(MeshCollider::kClassID));
        // The mesh is set before attaching, so the collider already has it when it joins the
        // object. Convex is set afterwards: on a dynamic body the concave mesh first gives no
        // shape, and SetConvex then builds one.
        c->SetSharedMesh(kCube);
        go->AttachComponent(*c);
        if (convex)
            c->SetConvex(true);
        return c;
    }
    static constexpr InstanceID kCube = 90001;
    CubeMesh cube;
};

TEST(MemoryStream, GrowsByTheRuleAndReadsOnlyWhatWasWritten)
{
    MemoryStream stream;
    uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    stream.Write(ten, 10);
    // Ten bytes reserve 4096. The second write needs 5010 in all and does not fit, so the capacity
    // rises by 10000, twice the size of that write, to 14096.
    EXPECT_EQ(stream.GetCapacity(), 4096u);
    std::vector<uint8_t> big(5000, 7);
    stream.Write(big.data(), 5000);
    EXPECT_EQ(stream.GetCapacity(), 4096u + 10000u);
    EXPECT_EQ(stream.GetLength(), 5010u);
    // Reading asks for more than was written: only the written bytes come back.
    std::vector<uint8_t> out(20000, 0xEE);
    EXPECT_EQ(stream.Read(out.data(), (uint32_t)out.size()), 5010u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[5009], 7);
    // The byte after the last one read still has its fill value, so the read did not run past the
    // written length.
    EXPECT_EQ(out[5010], 0xEE);
    EXPECT_EQ(stream.Read(out.data(), 1), 0u);

    const uint8_t fixed[3] = {9, 8, 7};
    MemoryStream view(fixed, 3);
    EXPECT_EQ(view.Write(fixed, 1), 0u); // a caller's buffer is read only
    // The refused write has not moved the position: the read still starts at the first byte and
    // returns the 3 there are, not the 10 asked for.
    EXPECT_EQ(view.Read(out.data(), 10), 3u);
}

TEST_F(MeshColliderTest, ExtractionWeldsStripsAndRejectsBadSubMeshes)
{
    const Vector3f positions[6] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {0, 0, 0}};
    const uint16_t strip[6] = {0, 1, 2, 3, 3, 4};
    CollisionMeshSource s;
    s.name = "strip";
    s.vertices = positions;
    s.vertexCount = 6;
    s.subMeshes.push_back({kTopologyTriangleStrip, strip, 6});
    std::vector<Vector3f> v;
    std::vector<uint16_t> idx, remap;
    ASSERT_TRUE(ExtractCollisionMeshData(s, v, idx, remap));
    // The strip gives (0,1,2), then (1,2,3), which is turned to (2,1,3) to keep the winding. The
    // next two, (2,3,3) and (3,3,4), repeat an index and are dropped.
    EXPECT_EQ(idx, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(v.size(), 5u);     // vertex 5 repeats vertex 0
    EXPECT_EQ(remap[5], 0);

    const uint16_t quad[4] = {0, 1, 3, 2};
    struct Case { const char* what; CollisionSubMesh sub; bool readable; const char* text; };
    const Case cases[] = {
        {"quads", {kTopologyQuads, quad, 4}, true, "unsupported primitive type \"Quads\""},
        {"no indices", {kTopologyTriangles, nullptr, 3}, true, "Submesh 0 has no indices"},
        {"not readable", {kTopologyTriangles, quad, 3}, false, "marked as non-accessible"},
        {"index past the vertices", {kTopologyTriangles, strip + 3, 3}, true, "out of range"},
    };
    for (const Case& c : cases)
    {
        CollisionMeshSource bad = s;
        // The pointer picks out the last case. Its indices are 3, 3 and 4, so with four vertices
        // only 0 to 3 are valid and the 4 is out of range.
        bad.vertexCount = c.sub.indices == strip + 3 ? 4 : 6;
        bad.readable = c.readable;
        bad.subMeshes = {c.sub};
        // Created anew in each pass, so the count covers this case alone: exactly one message for
        // each rejected mesh.
        LogWatch watch(c.text);
        EXPECT_FALSE(ExtractCollisionMeshData(bad, v, idx, remap)) << c.what;
        EXPECT_EQ(watch.Count(), 1) << c.what;
    }
}

TEST_F(MeshColliderTest, RaycastHitsACookedMeshWithItsFace)
{
    GameObject* go = MakeGameObject("mesh", Vector3f(0, 0, 0));
    MeshCollider* c = AddMesh(go, false);
    ASSERT_NE(c->GetShape(), nullptr);
    EXPECT_TRUE(c->IsShared());
    RaycastHit hit;
    // The ray comes down off centre, at x = 0.3 and z = 0.2, which keeps it away from the diagonal
    // between the two triangles of the top face, so the hit lies inside one of them.
    ASSERT_TRUE(PhysicsQuery::Raycast(Ray{Vector3f(0.3f, 10, 0.2f), Vector3f(0, -1, 0)}, hit, 0xFFFFFFFF, 0, INFINITY));
    EXPECT_EQ(hit.collider, c);
    EXPECT_NEAR(hit.point.y, 1, 1e-4);
    EXPECT_NEAR(hit.normal.y, 1, 1e-4);
    // The top face (+y) is the third face: triangles 4 and 5.
    EXPECT_TRUE(hit.faceID == 4 || hit.faceID == 5) << hit.faceID;

    // Scaled without rotation: shared data with the scale as mesh scale.
    TransformOf(go)->SetLocalScale(Vector3f(2, 3, 4));
    EXPECT_TRUE(c->IsShared());
    EXPECT_FLOAT_EQ(c->GetShape()->GetGeometry().meshScale.y, 3);
    ASSERT_TRUE(PhysicsQuery::Raycast(Ray{Vector3f(0.3f, 10, 0.2f), Vector3f(0, -1, 0)}, hit, 0xFFFFFFFF, 0, INFINITY));
    // The cooked cube still ends at y = 1; the mesh scale of 3 puts the top at 3.
    EXPECT_NEAR(hit.point.y, 3, 1e-3);
}

// A mesh whose positions are gone (uploaded and not readable) collides through the collision
// mesh the mesh keeps itself, cooked with the identity transform and scaled by the collider.
static CookedMesh s_KeptByTheMesh;
static CookedMesh KeptCollisionMesh(InstanceID, bool convex) { return convex ? CookedMesh() : s_KeptByTheMesh; }

TEST_F(MeshColliderTest, AMeshWithoutItsDataCollidesThroughTheMeshesOwnCookedMesh)
{
    CollisionMeshSource gone;
    gone.instanceID = kCube;
    gone.name = "gone";
    gone.readable = false;
    // A copy, taken before the entry is replaced, since cooking needs the vertices that the new
    // entry no longer has.
    const CollisionMeshSource full = Meshes()[kCube];
    Meshes()[kCube] = gone;
    s_KeptByTheMesh = CreateCookedMeshFromMesh(full, false, Matrix3x3f(), 0);
    ASSERT_NE(s_KeptByTheMesh.triangles, nullptr);
    for (const bool kept : {false, true})
    {
        // The first pass has no query and must end without a shape; the second differs in having
        // one, so the shape can only come from the kept mesh.
        SetCachedCollisionMeshQuery(kept ? &KeptCollisionMesh : nullptr);
        // The two objects are 20 units apart, so the ray at x = 10.3 can meet only the second. Its
        // top is at 1 scaled by 2.
        GameObject* go = MakeGameObject(kept ? "kept" : "lost", Vector3f(kept ? 10.0f : -10.0f, 0, 0));
        TransformOf(go)->SetLocalScale(Vector3f(1, 2, 1));
        MeshCollider* c = AddMesh(go, false);
        EXPECT_EQ(kept, c->GetShape() != nullptr);
        if (!kept)
            continue;
        EXPECT_TRUE(c->IsShared());
        RaycastHit hit;
        ASSERT_TRUE(PhysicsQuery::Raycast(Ray{Vector3f(10.3f, 10, 0.2f), Vector3f(0, -1, 0)}, hit, 0xFFFFFFFF, 0, INFINITY));
        EXPECT_EQ(hit.collider, c);
        EXPECT_NEAR(hit.point.y, 2, 1e-3);
    }
    // The query is removed before the reference is released, so that no collider can be handed the
    // mesh afterwards.
    SetCachedCollisionMeshQuery(nullptr);
    s_KeptByTheMesh.triangles->Release(); // the shape keeps its own reference
    s_KeptByTheMesh = CookedMesh();
}

// Adding a mesh collider runs its defaults once it is attached: beside a mesh filter it takes
// the filter's mesh and builds its shape; a mesh it already names stays.
TEST_F(MeshColliderTest, DefaultsTakeTheMeshFiltersMesh)
{
    GameObject* go = MakeGameObject("drawn");
    Add<MeshFilterStandIn>(go)->mesh = PPtr<MeshReference>(kCube);
    auto* c = Add<MeshCollider>(go);
    // Add attached the collider without a mesh, so both the mesh and the shape checked below come
    // from this call.
    c->SetDefaultValues();
    EXPECT_EQ(c->GetSharedMesh(), kCube);
    EXPECT_NE(c->GetShape(), nullptr);

    GameObject* named = MakeGameObject("named");
    Add<MeshFilterStandIn>(named)->mesh = PPtr<MeshReference>(kCube);
    MeshCollider* own = AddMesh(named, true);
    // The same geometry under a second ID. The filter names kCube and the collider kCube + 1, so
    // the check can tell a kept mesh from one taken over. Convex, set by AddMesh, does go back to
    // false.
    Meshes()[kCube + 1] = Meshes()[kCube];
    own->SetSharedMesh(kCube + 1);
    own->SetDefaultValues();
    EXPECT_EQ(own->GetSharedMesh(), kCube + 1);
    EXPECT_FALSE(own->GetConvex());

    auto* bare = Add<MeshCollider>(MakeGameObject("bare"));
    bare->SetDefaultValues();
    // With no filter beside it there is nothing to take: the ID stays 0 and no shape is built.
    EXPECT_EQ(bare->GetSharedMesh(), 0);
    EXPECT_EQ(bare->GetShape(), nullptr);
}

// A destroyed mesh takes the shapes built from it along; a collider destroyed first leaves
// nothing behind on the mesh.
TEST_F(MeshColliderTest, DestroyingTheMeshReleasesTheShape)
{
    auto meshStandIn = [this] {
        Object* mesh = MakeObject(PhysicMaterial::kClassID); // any live object can stand for the mesh
        // The entry stays in the map after the object is destroyed, so a shape that disappears
        // does so because of the destruction and not because the lookup fails.
        Meshes()[mesh->GetInstanceID()] = Meshes()[kCube];
        return mesh;
    };
    auto addOn = [this](GameObject* go, Object* mesh) {
        auto* c = static_cast<MeshCollider*>(MakeObject(MeshCollider::kClassID));
        c->SetSharedMesh(mesh->GetInstanceID());
        go->AttachComponent(*c);
        return c;
    };
    Object* mesh = meshStandIn();
    MeshCollider* c = addOn(MakeGameObject("drawn"), mesh);
    ASSERT_NE(c->GetShape(), nullptr);
    const Ray down{Vector3f(0.3f, 10, 0.2f), Vector3f(0, -1, 0)};
    RaycastHit hit;
    ASSERT_TRUE(PhysicsQuery::Raycast(down, hit, 0xFFFFFFFF, 0, INFINITY));
    // The collider itself lives on. It has to lose its shape at once, without a step, and the
    // scene query must no longer find it.
    Object::DestroyAndFree(mesh);
    EXPECT_EQ(c->GetShape(), nullptr);
    EXPECT_FALSE(PhysicsQuery::Raycast(down, hit, 0xFFFFFFFF, 0, INFINITY));

    Object* other = meshStandIn();
    // Now the other order, far enough from the first object that the ray at x = 20.3 can meet only
    // this collider.
    MeshCollider* gone = addOn(MakeGameObject("gone", Vector3f(20, 0, 0)), other);
    ASSERT_NE(gone->GetShape(), nullptr);
    gone->CleanupBeforeDelete();
    Object::DestroyAndFree(gone);
    Object::DestroyAndFree(other); // must not reach the freed collider
    EXPECT_FALSE(PhysicsQuery::Raycast(Ray{Vector3f(20.3f, 10, 0.2f), Vector3f(0, -1, 0)}, hit, 0xFFFFFFFF, 0, INFINITY));
}

TEST_F(MeshColliderTest, SkewedScaleCooksAPrivateCopy)
{
    // A rotated child of a non-uniformly scaled parent: its scale matrix is skewed.
    GameObject* parent = MakeGameObject("parent");
    TransformOf(parent)->SetLocalScale(Vector3f(2, 3, 4));
    GameObject* child = MakeGameObject("child", Vector3f(), TransformOf(parent));
    // 45 degrees about z mixes the x and y axes, which the parent scales by 2 and 3. No scale
    // along the mesh's own axes can express that, so the matrix is cooked into a private copy and
    // the mesh scale stays 1.
    TransformOf(child)->SetLocalRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), 0.785398f));
    MeshCollider* c = AddMesh(child, false);
    ASSERT_NE(c->GetShape(), nullptr);
    EXPECT_FALSE(c->IsShared());
    EXPECT_FLOAT_EQ(c->GetShape()->GetGeometry().meshScale.x, 1);
}

TEST_F(MeshColliderTest, ConcaveMeshNeedsAKinematicBody)
{
    GameObject* go = MakeGameObject("car", Vector3f(0, 5, 0));
    Rigidbody* body = Add<Rigidbody>(go);
    MeshCollider* c = AddMesh(go, true);
    ASSERT_NE(c->GetShape(), nullptr); // convex on a dynamic body works
    {
        // The watched text includes the object's path and the mesh name from the map entry, so the
        // report has to name both correctly.
        LogWatch watch("non-kinematic Rigidbody is no longer supported in Zavel 5.\nIf you want to use a non-convex mesh either make "
                       "the Rigidbody kinematic or remove the Rigidbody component. Scene hierarchy path \"car\", "
                       "Mesh asset path \"\" Mesh name \"cube\"");
        c->SetConvex(false);
        EXPECT_EQ(c->GetShape(), nullptr);
        TransformOf(go)->SetPosition(Vector3f(0, 6, 0)); // retries, still one report
        // The report is held back until the step, so the count is taken after it. The failed build
        // in SetConvex and the retry on moving must add up to one message.
        Step();
        EXPECT_EQ(watch.Count(), 1);
    }
    // The change of the body alone brings the shape back; the collider is not touched.
    body->SetIsKinematic(true);
    EXPECT_NE(c->GetShape(), nullptr);
    LogWatch trigger("Triggers on concave MeshColliders are not supported");
    c->SetIsTrigger(true);
    EXPECT_EQ(trigger.Count(), 1);
    // The request is refused as well as reported, so the flag stays off.
    EXPECT_FALSE(c->GetIsTrigger());
}

TEST_F(MeshColliderTest, ModuleInterfaceCooksScaledMeshesAndMakesHeightFields)
{
    IPhysics* physics = GetIPhysics();
    ASSERT_NE(physics, nullptr);
    Matrix3x3f scale;
    scale.SetScale(Vector3f(2, 3, 4));
    // The result is untyped: the second argument decides whether it is a ConvexMesh or a
    // TriangleMesh, and so which cast and which release function belong to it.
    auto* convex = static_cast<PhysicsKit::ConvexMesh*>(physics->CreateCookedMesh(kCube, true, scale, 1));
    ASSERT_NE(convex, nullptr);
    PhysicsKit::Bounds b = convex->GetLocalBounds();
    // The cube reaches 1 on each axis, so the scale cooked into the mesh gives 2 on x and 4 on z.
    EXPECT_NEAR(b.maximum.x, 2, 1e-4);
    EXPECT_NEAR(b.maximum.z, 4, 1e-4);
    physics->ReleaseConvexMesh(convex);
    auto* triangles = static_cast<PhysicsKit::TriangleMesh*>(physics->CreateCookedMesh(kCube, false, Matrix3x3f(), 0));
    ASSERT_NE(triangles, nullptr);
    EXPECT_EQ(triangles->GetTriangleCount(), 12u);
    physics->ReleaseTriangleMesh(triangles);
    EXPECT_EQ(physics->CreateCookedMesh(4242, false, Matrix3x3f(), 0), nullptr); // no such mesh

    PhysicsKit::HeightFieldSample heights[4];
    for (int i = 0; i < 4; ++i)
        heights[i].height = int16_t(10 * i);
    PhysicsKit::HeightFieldDesc desc;
    desc.rows = desc.columns = 2;
    desc.samples = heights;
    PhysicsKit::HeightField* field = physics->CreateHeightField(desc);
    ASSERT_NE(field, nullptr);
    // The heights are 0, 10, 20 and 30 for a grid of 2 by 2, so the last row and column hold the
    // last sample.
    EXPECT_EQ(field->GetHeight(1, 1), 30);
    physics->ReleaseHeightField(field);
    physics->ReleaseHeightField(nullptr);
    // A single row has no cell between rows, so no field can be made from it.
    desc.rows = 1;
    EXPECT_EQ(physics->CreateHeightField(desc), nullptr);

    physics->FreeBlock(nullptr);
    // FreeBlock takes over blocks that come from the global operator new, and null is accepted
    // too.
    physics->FreeBlock(::operator new(64));
}

TEST_F(MeshColliderTest, HeightFieldShapesSimulateOnlyWhereTheKitCanCollideThem)
{
    const PhysicsKit::HeightFieldSample heights[4] = {};
    PhysicsKit::HeightFieldDesc desc;
    desc.rows = desc.columns = 2;
    desc.samples = heights;
    PhysicsKit::HeightField* field = GetIPhysics()->CreateHeightField(desc);
    ASSERT_NE(field, nullptr);
    struct Case
    {
        const char* what;
        bool body;
        bool kinematic;
        bool simulates;
    };
    const Case cases[] = {
        {"static actor", false, false, true},
        {"kinematic body", true, true, true},
        {"dynamic body answers queries only", true, false, false},
    };
    for (const Case& c : cases)
    {
        GameObject* go = MakeGameObject("ground");
        // The kind of body is settled before the collider is attached, so the shape is built for
        // it from the start.
        if (c.body)
            Add<Rigidbody>(go)->SetIsKinematic(c.kinematic);
        auto* collider = static_cast<HeightFieldColliderStandIn*>(MakeObject(HeightFieldColliderStandIn::kClassID));
        // The field is set before attaching for the same reason. It is shared by all three
        // colliders and released only after each has been cleaned up.
        collider->field = field;
        go->AttachComponent(*collider);
        ASSERT_NE(collider->GetShape(), nullptr) << c.what;
        const uint32_t flags = collider->GetShape()->GetFlags();
        EXPECT_EQ((flags & PhysicsKit::kShapeSimulation) != 0, c.simulates) << c.what;
        EXPECT_NE(flags & PhysicsKit::kShapeSceneQuery, 0u) << c.what;
        collider->CleanupBeforeDelete();
    }
    GetIPhysics()->ReleaseHeightField(field);
}

TEST_F(MeshColliderTest, AShapeBuiltBeforeTheStepDropsThePendingReport)
{
    struct Case
    {
        const char* what;
        bool makeKinematic; // else the collider is disabled
    };
    const Case cases[] = {{"the body turns kinematic", true}, {"the collider is disabled", false}};
    for (const Case& c : cases)
    {
        GameObject* go = MakeGameObject("car");
        Rigidbody* body = Add<Rigidbody>(go);
        MeshCollider* collider = AddMesh(go, false);
        // A concave mesh on a dynamic body gets no shape, and a report is now waiting for the next
        // step.
        ASSERT_EQ(collider->GetShape(), nullptr) << c.what;
        if (c.makeKinematic)
        {
            body->SetIsKinematic(true);
            EXPECT_NE(collider->GetShape(), nullptr) << c.what;
        }
        else
            collider->SetEnabled(false);
        // Watching can start this late because the report would come out during the step. Both
        // changes above have to cancel it.
        LogWatch watch("Non-convex MeshCollider");
        Step();
        EXPECT_EQ(watch.Count(), 0) << c.what;
    }
}

// A batch of segments is tested against at most the given number of colliders from the box
// around all of them, and a terrain (height field) is never the one left out.
TEST_F(MeshColliderTest, BatchIntersectKeepsTheTerrainAmongItsCandidates)
{
    const PhysicsKit::HeightFieldSample heights[4] = {};
    PhysicsKit::HeightFieldDesc desc;
    desc.rows = desc.columns = 2;
    desc.samples = heights;
    PhysicsKit::HeightField* field = GetIPhysics()->CreateHeightField(desc);
    ASSERT_NE(field, nullptr);
    std::vector<BatchSegment> segments;
    auto down = [&](float x, float z) {
        BatchSegment s;
        s.start = Vector3f(x, 2, z);
        s.end = Vector3f(x, -2, z);
        segments.push_back(s);
    };
    for (int i = 0; i < 5; ++i)
    {
        // Unit boxes two apart, each crossed by its own segment from y = 2 down to -2. Together
        // with the one over the terrain that makes six hits when the limit of 16 leaves nobody
        // out.
        Add<BoxCollider>(MakeGameObject("box", Vector3f(10.0f + 2 * i, 0, 0)));
        down(10.0f + 2 * i, 0);
    }
    // Created after the boxes, so a limit of four filled simply in order of creation would miss
    // it.
    GameObject* ground = MakeGameObject("ground", Vector3f(30, 0, 0));
    auto* terrain = static_cast<HeightFieldColliderStandIn*>(MakeObject(HeightFieldColliderStandIn::kClassID));
    terrain->field = field;
    ground->AttachComponent(*terrain);
    ASSERT_NE(terrain->GetShape(), nullptr);
    // The middle of the terrain's single cell, which starts at x = 30.
    down(30.5f, 0.5f);

    std::vector<BatchIntersection> out;
    EXPECT_EQ(GetPhysXRaycast()->BatchIntersect(segments, out, 0xFFFFFFFF, false, 16, 0, false), 6);
    // Emptied so that the search for the terrain below sees the results of the second call only.
    out.clear();
    // Four candidates: the terrain and three of the five boxes.
    EXPECT_EQ(GetPhysXRaycast()->BatchIntersect(segments, out, 0xFFFFFFFF, false, 4, 0, false), 4);
    bool terrainHit = false;
    for (const BatchIntersection& r : out)
        terrainHit |= r.colliderInstanceID == terrain->GetInstanceID();
    EXPECT_TRUE(terrainHit);
    // The collider gives up its shape before the field it was built from is released.
    terrain->CleanupBeforeDelete();
    GetIPhysics()->ReleaseHeightField(field);
}
