// The obstacle component: when it counts as moved or at rest, the sizes it hands on, and the
// manager's choice between avoiding it in the crowd and carving it into the mesh.
#include "Runtime/Navigation/Tests/NavComponentTestSupport.h"

#include "Runtime/Navigation/NavMesh.h"
#include "Runtime/Navigation/NavMeshQuery.h"
#include "TestSupport/Objects/RendererBoxStandIn.h"

namespace
{
// The mesh tile at (x, y) of surface 1 still uses the asset's own bytes.
bool UsesBakedTile(NavigationManager& m, NavMeshData& data, int x, int y, int index)
{
    const NavPolyRef ref = m.GetMesh()->TileRefAt(x, y, 1);
    return ref != 0 && m.GetMesh()->TileByRef(ref)->data == data.m_NavMeshTiles[size_t(index)].m_MeshData.data();
}
} // namespace

TEST_F(NavComponentTest, ObstacleMovesOnlyBeyondItsThresholdAndRestsAfterItsTime)
{
    GameObject* go = MakeGameObject("crate", Vector3f(4, 0, 4));
    auto* o = Add<NavMeshObstacle>(go);
    Transform& t = *go->GetTransformPtr();
    const float dt = 0.125f;
    o->UpdateState(dt); // the first update takes the snapshot
    EXPECT_FALSE(o->IsMoving());

    t.SetPosition(Vector3f(4.05f, 0, 4));
    o->UpdateState(dt);
    EXPECT_FALSE(o->IsMoving()) << "0.05 is within the 0.1 threshold";

    // Small pushes add up against the snapshot: 0.08 stays, 0.12 counts.
    t.SetPosition(Vector3f(4, 0, 4));
    o->UpdateState(dt);
    for (int i = 1; i <= 3; ++i)
    {
        t.SetPosition(Vector3f(4 + 0.04f * float(i), 0, 4));
        o->UpdateState(dt);
        EXPECT_EQ(i == 3, o->IsMoving()) << i;
    }

    // While moving, a tenth of the threshold is movement and restarts the timer.
    for (int i = 0; i < 10; ++i)
    {
        t.SetPosition(t.GetPosition() + Vector3f(0.02f, 0, 0));
        o->UpdateState(dt);
        EXPECT_TRUE(o->IsMoving()) << i;
    }
    for (int i = 0; i < 4; ++i)
    {
        o->UpdateState(dt);
        EXPECT_TRUE(o->IsMoving()) << "at rest " << float(i + 1) * dt << " s";
    }
    o->UpdateState(dt);
    EXPECT_FALSE(o->IsMoving()) << "at rest for more than 0.5 s";
}

TEST_F(NavComponentTest, ObstacleSizesFollowTheLossyScale)
{
    GameObject* go = MakeGameObject("crate");
    go->GetTransformPtr()->SetLocalScale(Vector3f(2, 1, -3));
    auto* o = Add<NavMeshObstacle>(go);
    o->SetExtents(Vector3f(0.5f, 1, 0.5f));
    Vector3f e = o->GetScaledExtents();
    EXPECT_FLOAT_EQ(1.0f, e.x);
    EXPECT_FLOAT_EQ(1.0f, e.y);
    EXPECT_FLOAT_EQ(1.5f, e.z);
    o->SetShape(NavMeshObstacle::kCapsule);
    e = o->GetScaledExtents();
    EXPECT_FLOAT_EQ(1.5f, e.x);
    EXPECT_FLOAT_EQ(1.5f, e.z);

    o->SetShape(7);
    o->CheckConsistency();
    EXPECT_EQ(NavMeshObstacle::kCapsule, o->GetShape());
    o->SetShape(7);
    ClearLog();
    o->ResetWithOwner();
    EXPECT_TRUE(Logged("Unknown NavMeshObstacle shape"));
}

// Added beside a renderer, the obstacle takes the renderer's box rounded to millimetres (the
// capsule's radius from the larger of x and z); without one, its shape's defaults. Either way it
// is refreshed in full at the next update.
TEST_F(NavComponentTest, ObstacleAddedBesideARendererFitsItsBox)
{
    GameObject* model = MakeGameObject("model");
    GameObject* bare = MakeGameObject("bare");
    RendererBoxStandIn renderer(model, Vector3f(0.12345f, 1.0004f, -0.1234f), Vector3f(0.5556f, 1, 0.25f));
    struct Case
    {
        const char* what;
        GameObject* go;
        int shape;
        Vector3f centre, extents;
    } cases[] = {
        {"box", model, NavMeshObstacle::kBox, Vector3f(0.123f, 1, -0.123f), Vector3f(0.556f, 1, 0.25f)},
        {"capsule", model, NavMeshObstacle::kCapsule, Vector3f(0.123f, 1, -0.123f), Vector3f(0.556f, 1, 0.556f)},
        {"bare box", bare, NavMeshObstacle::kBox, Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)},
        {"bare capsule", bare, NavMeshObstacle::kCapsule, Vector3f(0, 0, 0), Vector3f(0.5f, 1, 0.5f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto* o = Add<NavMeshObstacle>(c.go);
        o->SetShape(c.shape);
        o->SetCenter(Vector3f(3, 3, 3));
        o->SetExtents(Vector3f(3, 3, 3));
        o->UpdateState(0.1f);
        ASSERT_EQ(0, o->GetChangeFlags());
        o->ResetWithOwner();
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_FLOAT_EQ(c.centre[i], o->GetCenter()[i]) << i;
            EXPECT_FLOAT_EQ(c.extents[i], o->GetExtents()[i]) << i;
        }
        EXPECT_EQ(NavMeshObstacle::kFullRefresh, o->GetChangeFlags());
    }
}

TEST_F(NavComponentTest, CarvingObstacleCutsWhileAtRestAndRestoresTheBakedTile)
{
    NavMeshData* data = MakeData(2, 1);
    ASSERT_EQ(1, Manager().AddData(data));
    GameObject* go = MakeGameObject("crate", Vector3f(8, 0, 8));
    auto* o = Add<NavMeshObstacle>(go);
    o->SetExtents(Vector3f(1, 1, 1));
    o->SetCarving(true);

    // At rest from the start: carved, and not avoided by the crowd.
    Frames(2, 0.1f);
    EXPECT_FALSE(UsesBakedTile(Manager(), *data, 0, 0, 0));
    EXPECT_TRUE(UsesBakedTile(Manager(), *data, 1, 0, 1));
    EXPECT_NE(-1, Manager().GetObstacleCarvingSlot(*o));
    EXPECT_EQ(-1, Manager().GetObstacleCrowdSlot(*o));
    dtQueryFilter filter;
    NavMeshHit hit;
    Manager().SamplePosition(Vector3f(8, 0, 8), hit, filter, 0.5f);
    EXPECT_EQ(0, hit.hit) << "the middle of the crate is cut out";

    // Pushed: no longer carved, avoided instead; carved again once at rest.
    go->GetTransformPtr()->SetPosition(Vector3f(20, 0, 8));
    Frames(2, 0.1f);
    EXPECT_TRUE(o->IsMoving());
    EXPECT_TRUE(UsesBakedTile(Manager(), *data, 0, 0, 0));
    EXPECT_EQ(-1, Manager().GetObstacleCarvingSlot(*o));
    EXPECT_NE(-1, Manager().GetObstacleCrowdSlot(*o));
    Frames(8, 0.1f);
    EXPECT_FALSE(o->IsMoving());
    EXPECT_TRUE(UsesBakedTile(Manager(), *data, 0, 0, 0));
    EXPECT_FALSE(UsesBakedTile(Manager(), *data, 1, 0, 1));

    // Gone: the baked tile comes back.
    o->SetEnabled(false);
    Frames(2, 0.1f);
    EXPECT_TRUE(UsesBakedTile(Manager(), *data, 1, 0, 1));
    EXPECT_EQ(0, Manager().GetObstacleCount());
}

TEST_F(NavComponentTest, NonCarvingObstacleIsAlwaysAvoided)
{
    Manager().AddData(MakeData(1, 1));
    GameObject* go = MakeGameObject("cone", Vector3f(8, 0, 8));
    auto* o = Add<NavMeshObstacle>(go);
    Frames(10, 0.1f);
    EXPECT_NE(-1, Manager().GetObstacleCrowdSlot(*o));
    EXPECT_EQ(-1, Manager().GetObstacleCarvingSlot(*o));
}
