// The agent component: placing, walking through the manager's frame hooks, write-back into the
// transform, parameter clamping and what an unplaced agent answers.
#include "Runtime/Navigation/Tests/NavComponentTestSupport.h"

#include <cmath>
#include <random>
#include <vector>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Navigation/NavMesh.h"
#include "Runtime/Navigation/Tests/NavTestTileBuilder.h"
#include "TestSupport/Objects/RendererBoxStandIn.h"

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Navigation/Crowd/CrowdSimulation.h"

namespace
{
const float kPi = 3.14159265358979f;

// Reads the heading in radians from the transform itself, so a check made through it covers what
// was written back and not the value the agent caches for GetCurrentYaw.
float YawOf(const Transform& t) { return QuaternionToEuler(t.GetRotation(), kOrderZXY).y; }

// Tile (1, 1) of surface 1 still uses the asset's own bytes (the last of four tiles).
bool UsesBakedCorner(NavigationManager& m, NavMeshData& data)
{
    // The test is pointer identity: a tile that was rebuilt has its own memory, while an untouched
    // one still points into the asset. MakeData pushes tiles row by row, so tile (1, 1) of a 2 x 2
    // asset is entry 1 * 2 + 1 = 3. A missing tile (ref 0) also answers false.
    const NavPolyRef ref = m.GetMesh()->TileRefAt(1, 1, 1);
    return ref != 0 && m.GetMesh()->TileByRef(ref)->data == data.m_NavMeshTiles[3].m_MeshData.data();
}
} // namespace

// Twelve single frames check the turn step by step, then a long run checks the arrival. Twelve
// frames at 120 degrees a second allow at most 48 degrees (0.84 rad), so the agent is still
// turning towards its quarter turn when the loop ends.
TEST_F(NavComponentTest, AgentWalksToItsDestinationAndTurnsAtItsAngularSpeed)
{
    Manager().AddData(MakeData());
    NavMeshAgent* agent = MakeAgent(Vector3f(4, 0, 4));
    ASSERT_TRUE(agent->IsPlaced());
    ASSERT_TRUE(agent->SetDestination(Vector3f(28, 0, 4))); // along +x: a quarter turn from heading 0

    const float dt = 1.0f / 30.0f;
    float previousYaw = 0.0f;
    for (int i = 0; i < 12; ++i)
    {
        // One frame at a time, because the limit applies to the change between two consecutive
        // headings: 2.094 rad/s / 30 is about 0.07 rad a frame.
        Frames(1, dt);
        const float yaw = agent->GetCurrentYaw();
        // Never faster than 120 degrees a second, never past the travel direction.
        EXPECT_LE(yaw - previousYaw, 2.0f * kPi / 3.0f * dt + 1e-4f) << i;
        EXPECT_LE(yaw, kPi / 2 + 1e-4f);
        previousYaw = yaw;
    }
    // Guards against an agent that passes the two upper limits by not turning.
    EXPECT_GT(previousYaw, 0.3f);
    // Ten more seconds for a walk of 24 units.
    Frames(300, dt);
    const Vector3f p = TransformOf(agent).GetPosition();
    EXPECT_NEAR(28.0f, p.x, 0.3f);
    EXPECT_NEAR(4.0f, p.z, 0.3f);
    EXPECT_NEAR(kPi / 2, YawOf(TransformOf(agent)), 0.02f);
    EXPECT_EQ(0, agent->GetPathStatus());
    EXPECT_FALSE(agent->IsPathPending());
    EXPECT_LT(agent->GetRemainingDistance(), 0.3f);
}

// Covers both directions of the link between transform and crowd: a position set from outside must
// show in the crowd, and a rotation set from outside must survive the agent's own update.
TEST_F(NavComponentTest, ScriptMovesOfTheTransformReachTheCrowdButOwnWriteBacksDoNot)
{
    Manager().AddData(MakeData());
    NavMeshAgent* agent = MakeAgent(Vector3f(4, 0, 4));
    CrowdSimulation& crowd = *Manager().GetCrowd();
    TransformOf(agent).SetPosition(Vector3f(10, 0, 6));
    // No frame runs between the move and this read, so the transform change itself has to carry
    // the position to the crowd agent.
    EXPECT_NEAR(10.0f, crowd.GetAgent(agent->GetCrowdSlot()).position[0], 1e-4f);

    // A script rotation drops the cached heading; the next write-back reads it from the transform.
    Frames(1);
    TransformOf(agent).SetRotation(EulerToQuaternion(Vector3f(0, 1.0f, 0)));
    // An infinite yaw is the marker for having no cached heading.
    EXPECT_TRUE(std::isinf(agent->GetCurrentYaw()));
    Frames(1);
    EXPECT_NEAR(1.0f, agent->GetCurrentYaw(), 1e-4f) << "standing agents keep the heading they were given";
}

// With a scale of 2 in all axes, an offset of 1 lifts the pivot 2 units above the mesh, and the
// default radius 0.5 and height 2 come out as 1 and 4 in the move parameters.
TEST_F(NavComponentTest, BaseOffsetIsScaledWithTheTransform)
{
    Manager().AddData(MakeData());
    GameObject* go = MakeGameObject("tall", Vector3f(4, 2, 4));
    go->GetTransformPtr()->SetLocalScale(Vector3f(2, 2, 2));
    auto* agent = Add<NavMeshAgent>(go);
    agent->SetBaseOffset(1.0f);
    ASSERT_TRUE(agent->IsPlaced());
    // The offset is looked at after a frame, once the write-back has set the transform.
    Frames(1);
    EXPECT_NEAR(2.0f, go->GetTransformPtr()->GetPosition().y, 1e-4f);
    AgentMoveParams params;
    agent->BuildMoveParams(params);
    EXPECT_FLOAT_EQ(1.0f, params.radius);
    EXPECT_FLOAT_EQ(4.0f, params.height);
}

// Added beside a renderer, a placed agent reaches from its pivot to the far sides of the
// renderer's box; without one it takes the defaults. The crowd gets the new sizes and the pivot
// sits the new base offset above the agent's place on the mesh.
TEST_F(NavComponentTest, AgentAddedBesideARendererFitsItsBox)
{
    Manager().AddData(MakeData());
    GameObject* model = MakeGameObject("model", Vector3f(4, 0, 4));
    GameObject* bare = MakeGameObject("bare", Vector3f(8, 0, 8));
    // The two vectors add up to the corner (1.5, 2, 1.75). The expected radius of the model is the
    // larger horizontal value 1.75, its base offset the vertical 2 and its height twice that, 4.
    RendererBoxStandIn renderer(model, Vector3f(0.5f, 1, -0.25f), Vector3f(1, 1, 2));
    struct Case
    {
        GameObject* go;
        float radius, height, baseOffset;
    } cases[] = {{model, 1.75f, 4, 2}, {bare, 0.5f, 2, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.go->GetName());
        auto* agent = Add<NavMeshAgent>(c.go);
        ASSERT_TRUE(agent->IsPlaced());
        // Sizes that differ from both expected results, so the checks below can pass only if the
        // reset replaces them.
        agent->SetRadius(3);
        agent->SetHeight(7);
        agent->SetBaseOffset(0.5f);
        agent->ResetWithOwner();
        EXPECT_EQ(c.radius, agent->GetRadius());
        EXPECT_EQ(c.height, agent->GetHeight());
        EXPECT_EQ(c.baseOffset, agent->GetBaseOffset());
        // Crowd parameters and pivot height are read without running a frame, so the reset has to
        // push both by itself.
        const AgentMoveParams& pushed = Manager().GetCrowd()->GetAgent(agent->GetCrowdSlot()).params;
        EXPECT_FLOAT_EQ(c.radius, pushed.radius);
        EXPECT_FLOAT_EQ(c.height, pushed.height);
        EXPECT_NEAR(c.baseOffset, c.go->GetTransformPtr()->GetPosition().y, 1e-4f);
    }
}

// No navigation data is added, so the agent stays unplaced: clamping must work in the setters and
// in BuildMoveParams without a crowd agent behind them. NaN has to end at the lower bound, just as
// a value that is too small does.
TEST_F(NavComponentTest, AgentParametersAreClampedAndTheAvoidanceTypeStaysAnIndex)
{
    NavMeshAgent* agent = MakeAgent(Vector3f(4, 0, 4));
    struct Case
    {
        const char* what;
        void (*set)(NavMeshAgent&);
        // Gets the component and the parameters built from it, because some limits show in just
        // one of them. Priority 150 reads back as 99 but becomes 0 in the parameters, and type -3
        // becomes quality 0 with the avoidance flag off, while types 7 and 260 become 4 with a
        // quality the crowd can index.
        bool (*check)(const NavMeshAgent&, const AgentMoveParams&);
    } cases[] = {
        { "radius 0", [](NavMeshAgent& a) { a.SetRadius(0); }, [](const NavMeshAgent& a, const AgentMoveParams&) { return a.GetRadius() == 1e-5f; } },
        { "height NaN", [](NavMeshAgent& a) { a.SetHeight(NAN); }, [](const NavMeshAgent& a, const AgentMoveParams&) { return a.GetHeight() == 1e-5f; } },
        { "priority 150", [](NavMeshAgent& a) { a.SetAvoidancePriority(150); },
          [](const NavMeshAgent& a, const AgentMoveParams& p) { return a.GetAvoidancePriority() == 99 && p.priority == 0; } },
        { "speed -1", [](NavMeshAgent& a) { a.SetSpeed(-1); }, [](const NavMeshAgent& a, const AgentMoveParams&) { return a.GetSpeed() == 0; } },
        { "angular speed NaN", [](NavMeshAgent& a) { a.SetAngularSpeed(NAN); },
          [](const NavMeshAgent& a, const AgentMoveParams&) { return a.GetAngularSpeed() == 0; } },
        { "avoidance type 7", [](NavMeshAgent& a) { a.SetObstacleAvoidanceType(7); },
          [](const NavMeshAgent& a, const AgentMoveParams& p) { return a.GetObstacleAvoidanceType() == 4 && p.avoidanceQuality == 4; } },
        { "avoidance type 260", [](NavMeshAgent& a) { a.SetObstacleAvoidanceType(260); },
          [](const NavMeshAgent&, const AgentMoveParams& p) { return p.avoidanceQuality == 4 && (p.updateFlags & kCrowdAvoidance); } },
        { "avoidance type -3", [](NavMeshAgent& a) { a.SetObstacleAvoidanceType(-3); },
          [](const NavMeshAgent&, const AgentMoveParams& p) { return p.avoidanceQuality == 0 && !(p.updateFlags & kCrowdAvoidance); } },
    };
    for (const Case& c : cases)
    {
        // The cases share one agent, so it goes back to its defaults first and no case sees the
        // value set by the one before.
        agent->SetDefaultValues();
        c.set(*agent);
        AgentMoveParams p;
        agent->BuildMoveParams(p);
        EXPECT_TRUE(c.check(*agent, p)) << c.what;
    }
}

// Starts without navigation data, then adds it and warps the agent off the mesh and back on. An
// unplaced agent refuses commands with a message but still answers queries and keeps its settings.
TEST_F(NavComponentTest, UnplacedAgentReportsAndAnswersNeutrally)
{
    NavMeshAgent* agent = MakeAgent(Vector3f(4, 0, 4));
    agent->SetStoppingDistance(1.5f);
    ClearLog();
    EXPECT_FALSE(agent->SetDestination(Vector3f(1, 0, 1)));
    EXPECT_TRUE(Logged("\"SetDestination\" can only be called on an active agent that has been placed on a NavMesh."));
    // Infinity stands for an unknown distance; 0 would read as having arrived.
    EXPECT_TRUE(std::isinf(agent->GetRemainingDistance()));
    EXPECT_TRUE(Logged("\"GetRemainingDistance\" can only be called on an active agent that has been placed on a NavMesh."));
    agent->Stop();
    EXPECT_TRUE(Logged("\"Stop\" can only be called on an active agent that has been placed on a NavMesh."));
    // An agent that reached its goal reports 0 here, so 2 keeps the unplaced case apart from a
    // finished walk.
    EXPECT_EQ(2, agent->GetPathStatus());
    EXPECT_FALSE(agent->IsPathPending());
    EXPECT_FLOAT_EQ(0.0f, Magnitude(agent->GetVelocity()));
    EXPECT_FLOAT_EQ(1.5f, agent->GetStoppingDistance());

    // Warping far from the mesh leaves it unplaced at the new position.
    Manager().AddData(MakeData());
    // Adding the data is enough to place an agent that already exists.
    ASSERT_TRUE(agent->IsPlaced());
    ClearLog();
    // The 2 x 2 tiles of 16 units end at 32, so 200 is far outside.
    EXPECT_FALSE(agent->Warp(Vector3f(200, 0, 200)));
    EXPECT_FALSE(agent->IsPlaced());
    EXPECT_TRUE(Logged("Failed to create agent because it is not close enough to the NavMesh"));
    // The transform moves although the warp reports failure.
    EXPECT_FLOAT_EQ(200.0f, TransformOf(agent).GetPosition().x);
    // An unplaced agent can get back onto the mesh through Warp alone.
    EXPECT_TRUE(agent->Warp(Vector3f(20, 0, 20)));
}

TEST_F(NavComponentTest, AgentAndObstacleOnOneObjectWarnOnce)
{
    Manager().AddData(MakeData());
    GameObject* go = MakeGameObject("both", Vector3f(4, 0, 4));
    ClearLog();
    NavMeshAgent* agent = Add<NavMeshAgent>(go);
    // The agent alone must stay silent; the message belongs to the second component that arrives.
    EXPECT_FALSE(Logged("active at the same time"));
    Add<NavMeshObstacle>(go);
    EXPECT_EQ(1, CountLogged("NavMeshAgent and NavMeshObstacle components are active at the same time. This can lead to errorneous behavior."));
    EXPECT_TRUE(agent->IsPlaced());
    EXPECT_EQ(1, Manager().GetObstacleCount());

    // Disabling unregisters and unplaces; the registry moves its last entry into the gap.
    NavMeshAgent* other = MakeAgent(Vector3f(8, 0, 8), "other");
    agent->SetEnabled(false);
    EXPECT_EQ(-1, agent->GetRegistryIndex());
    EXPECT_FALSE(agent->IsPlaced());
    // The other agent was registered second, at index 1. Removing index 0 moves it there, and its
    // stored index must follow or its own removal would hit the wrong entry.
    EXPECT_EQ(0, other->GetRegistryIndex());
    EXPECT_EQ(1, Manager().GetAgentCount());
}

// The crowd, write-back and carving work runs on the job system; the result must not depend on
// how many workers share it. Each run builds the same world afresh.
TEST_F(NavComponentTest, SameWalkOnOneAndFourWorkers)
{
    // Builds the world, walks 45 frames and returns a hash of the final transforms with the
    // crowd's last slice count. A negative worker count runs without a job scheduler.
    auto run = [&](int workers) {
        NavigationManager::Destroy();
        NavigationManager::Create();
        // A wall from x 14 to 18 crosses the border between the tiles at x = 16 and leaves gaps at
        // both ends in z.
        NavMeshData* data = MakeData(2, 2, 8, [](float x, float z) { return x > 14 && x < 18 && z > 6 && z < 26; });
        Manager().AddData(data);
        // The crate stands in tile (1, 1), the one UsesBakedCorner looks at.
        GameObject* crate = MakeGameObject("crate", Vector3f(24, 0, 24));
        Add<NavMeshObstacle>(crate)->SetCarving(true);
        // Seeded inside the lambda, so each run draws the same starts and destinations.
        std::mt19937 rng(77);
        std::uniform_real_distribution<float> u(1.0f, 31.0f);
        std::vector<NavMeshAgent*> agents;
        std::vector<Vector3f> starts;
        for (int i = 0; i < 300; ++i)
        {
            float x = u(rng), z = u(rng);
            // Starts in the wall or within a unit of it move to x = 3, which is open ground.
            if (x > 13 && x < 19 && z > 5 && z < 27)
                x = 3;
            agents.push_back(MakeAgent(Vector3f(x, 0, z)));
            starts.push_back(Vector3f(x, 0, z));
            agents.back()->SetDestination(Vector3f(u(rng), 0, u(rng)));
        }
        // A large budget, so that 300 path requests get far enough for most agents to walk within
        // 45 frames.
        Manager().GetCrowd()->SetPathIterationsPerFrame(4000);
        if (workers >= 0)
            JobScheduler::Create(workers);
        Frames(45);
        if (workers >= 0)
            JobScheduler::Destroy();
        uint64_t h = 1469598103934665603ull;
        int moved = 0;
        for (size_t i = 0; i < agents.size(); ++i)
            moved += Magnitude(TransformOf(agents[i]).GetPosition() - starts[i]) > 2.0f ? 1 : 0;
        // Equal hashes would prove little if the agents had stood still, so more than half must
        // have moved over 2 units.
        EXPECT_GT(moved, 150);
        for (NavMeshAgent* a : agents)
        {
            const Vector3f p = TransformOf(a).GetPosition();
            const Quaternionf q = TransformOf(a).GetRotation();
            // Hashes raw bytes in creation order, so a difference in the last bit of one float
            // makes the runs unequal.
            h = HashBytes(&p, sizeof(p), h);
            h = HashBytes(&q, sizeof(q), h);
        }
        EXPECT_FALSE(UsesBakedCorner(Manager(), *data)) << "the crate is carved";
        return std::make_pair(h, Manager().GetCrowd()->GetLastSliceCount());
    };
    const auto plain = run(-1);
    const auto one = run(1);
    const auto four = run(4);
    // The slice counts show that the runs really took different routes: one slice without a
    // scheduler, six with four workers.
    EXPECT_EQ(1, plain.second);
    EXPECT_EQ(6, four.second);
    EXPECT_EQ(plain.first, one.first);
    EXPECT_EQ(one.first, four.first);
}
