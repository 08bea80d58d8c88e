/*
 * Swaps the collision hook table for a fake that counts calls and hands out recognisable numbers,
 * so the tests can tell cooking, reuse of baked bytes, staleness and release apart without a
 * physics library. The fixture resets the shared static counters before each test and keeps the
 * fake installed until the base teardown has run. Later tests go through the installed physics
 * hooks by instance ID, as a collider would, and check which handle or source data comes back.
 */
#include "Runtime/Meshes/Tests/MeshTestSupport.h"

#include "Runtime/Meshes/MeshPhysics.h"
#include "Runtime/Physics/CollisionMesh.h"

namespace
{
// Records what the mesh asks of the physics side; handles are small integers.
struct FakePhysics
{
    // Index 0 counts triangle meshes and index 1 convex ones; the counters are static because the
    // hook table takes plain functions.
    static inline int cooked[2];
    static inline int baked[2];
    static inline int released;
    static inline int changed;
    static void Reset() { cooked[0] = cooked[1] = baked[0] = baked[1] = released = changed = 0; }
    // The handle is 0x100 plus the new count for that kind, so the first cook of either kind gives
    // 0x101.
    static void* Cook(Mesh&, int kind, const Matrix4x4f&, int) { return reinterpret_cast<void*>(uintptr_t(0x100 + ++cooked[kind])); }
    // Encodes the byte count in the handle: three baked bytes give 0x203, which cannot be mistaken
    // for a first cook.
    static void* Baked(int kind, const uint8_t*, size_t count) { ++baked[kind]; return reinterpret_cast<void*>(uintptr_t(0x200 + count)); }
    static void Release(void*) { ++released; }
    static void Changed(InstanceID) { ++changed; }
};
// The same Release fills two slots, so `released` sums both.
const MeshCollisionHooks kFake = {&FakePhysics::Cook, &FakePhysics::Baked, &FakePhysics::Release, &FakePhysics::Release,
                                  &FakePhysics::Changed};

class MeshCollisionTest : public MeshTest
{
protected:
    void SetUp() override
    {
        MeshTest::SetUp();
        FakePhysics::Reset();
        SetMeshCollisionHooks(&kFake);
    }
    void TearDown() override
    {
        // Runs while the fake is still installed: the handles are made-up numbers, so a release
        // during teardown must reach the fake.
        MeshTest::TearDown();
        SetMeshCollisionHooks(nullptr);
    }
};
} // namespace

TEST_F(MeshCollisionTest, UsageFlagsCookBeforeActivationAndBakedBytesAreNotCooked)
{
    Mesh* mesh = MakeMesh();
    BuildQuad(*mesh);
    // 6 is 4 plus 2; the flag 4 used alone further down cooks the triangle mesh, and here both
    // kinds are cooked once.
    mesh->SetMeshUsageFlags(6);
    mesh->PostLoadThreaded();
    EXPECT_EQ(1, FakePhysics::cooked[0]);
    EXPECT_EQ(1, FakePhysics::cooked[1]);
    EXPECT_NE(nullptr, mesh->GetCollisionCache().convexMesh);

    // Baked triangle bytes stored with the mesh become its triangle mesh without cooking.
    Mesh* source = MakeMesh("Baked");
    BuildQuad(*source);
    std::vector<uint8_t> bytes = WriteMeshBytes(*source);
    // m_BakedTriangleCollisionMesh is the last field: replace its empty array by three bytes.
    bytes.resize(bytes.size() - 4);
    // A little-endian count of 3, the bytes 1, 2, 3, and one zero to pad to four bytes.
    const uint8_t baked[8] = {3, 0, 0, 0, 1, 2, 3, 0};
    bytes.insert(bytes.end(), baked, baked + 8);
    Mesh* read = MakeMesh();
    read->SetMeshUsageFlags(4);
    ReadMeshBytes(*read, bytes, false);
    read->PostLoadThreaded();
    EXPECT_EQ(1, FakePhysics::baked[0]);
    EXPECT_EQ(reinterpret_cast<void*>(uintptr_t(0x203)), read->GetCollisionCache().triangleMesh);
    // Still the one cook of the first mesh, so reading the baked mesh added none.
    EXPECT_EQ(1, FakePhysics::cooked[0]);
}

TEST_F(MeshCollisionTest, PositionsMakeTheCacheStaleOtherChannelsDoNot)
{
    Mesh* fresh = MakeMesh();
    BuildQuad(*fresh);
    fresh->GetCollisionCache().MarkStale();
    EXPECT_FALSE(fresh->GetCollisionCache().stale); // nothing cached yet

    Mesh* mesh = MakeMesh();
    BuildQuad(*mesh);
    // Fills the cache first, since an empty cache ignores being marked stale.
    ASSERT_NE(nullptr, mesh->GetTriangleCollisionMesh());
    const float uv[8] = {};
    ASSERT_TRUE(mesh->SetUVs(0, uv, 2, 4));
    EXPECT_FALSE(mesh->GetCollisionCache().stale);
    const int changedBefore = FakePhysics::changed;
    const Vector3f p[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    ASSERT_TRUE(mesh->SetVertices(p, 4));
    EXPECT_TRUE(mesh->GetCollisionCache().stale);
    EXPECT_GT(FakePhysics::changed, changedBefore);

    // The second call finds no handle left, so the one cooked triangle mesh is released once.
    mesh->GetCollisionCache().Release();
    mesh->GetCollisionCache().Release();
    EXPECT_EQ(1, FakePhysics::released);
}

// Colliders take the collision mesh the mesh keeps (cooked at load here) while it matches the
// mesh's positions; an empty mesh or a changed one offers none.
TEST_F(MeshCollisionTest, CollidersGetTheMeshesOwnCollisionMeshWhileItMatches)
{
    InstallMeshPhysicsHooks();
    // Installed again after the physics hooks, so that the fake is the table in force from here
    // on.
    SetMeshCollisionHooks(&kFake);
    Mesh* mesh = MakeMesh();
    BuildQuad(*mesh);
    mesh->SetMeshUsageFlags(4);
    mesh->PostLoadThreaded();
    ASSERT_EQ(1, FakePhysics::cooked[0]);
    EXPECT_EQ(reinterpret_cast<void*>(uintptr_t(0x101)), GetCachedCollisionMesh(mesh->GetInstanceID(), false).triangles);
    EXPECT_EQ(1, FakePhysics::cooked[0]) << "the kept mesh is not cooked again";
    // This is also 0x101 because the convex count starts separately at zero.
    EXPECT_EQ(reinterpret_cast<void*>(uintptr_t(0x101)), GetCachedCollisionMesh(mesh->GetInstanceID(), true).convex)
        << "a convex request cooks the convex mesh once";
    Mesh* empty = MakeMesh();
    EXPECT_TRUE(GetCachedCollisionMesh(empty->GetInstanceID(), false).IsNull());
    const Vector3f p[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    // Moving the vertices makes the kept mesh stale, and the lookup then yields none instead of
    // the old shape.
    ASSERT_TRUE(mesh->SetVertices(p, 4));
    EXPECT_TRUE(GetCachedCollisionMesh(mesh->GetInstanceID(), false).IsNull());
    RemoveMeshPhysicsHooks();
}

TEST_F(MeshTest, PhysicsReadsMeshesThroughTheInstalledProvider)
{
    InstallMeshPhysicsHooks();
    Mesh* mesh = MakeMesh("Ground");
    BuildQuad(*mesh); // interleaved: positions are copied out packed
    CollisionMeshSource source;
    ASSERT_TRUE(GetCollisionMeshSource(mesh->GetInstanceID(), source));
    EXPECT_EQ(4u, source.vertexCount);
    EXPECT_EQ(Vector3f(1, 1, 0), source.vertices[2]);
    ASSERT_EQ(1u, source.subMeshes.size());
    EXPECT_EQ(6u, source.subMeshes[0].indexCount);
    EXPECT_EQ(2u, source.PrimitiveCount());
    // The collision extraction of the physics module reads it as a welded triangle list.
    std::vector<Vector3f> vertices;
    std::vector<uint16_t> indices, remap;
    ASSERT_TRUE(ExtractCollisionMeshData(source, vertices, indices, remap));
    // The four corners differ, so welding merges none of them.
    EXPECT_EQ(4u, vertices.size());
    EXPECT_EQ(6u, indices.size());
    EXPECT_FALSE(GetCollisionMeshSource(mesh->GetInstanceID() + 1000, source));
    RemoveMeshPhysicsHooks();
}
