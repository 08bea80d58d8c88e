/*
 * Drives a small crowd simulation over a generated navigation mesh and checks what the agents do.
 * Apart from the slice arithmetic, the tests build a CrowdWorld, which sets the mesh before any
 * agent is added, then request destinations, step the simulation in frames of 1/30 s and read
 * agent state back through GetAgent. A destination passes through a request state (queued, in the
 * search slot, none) while a path is found, and the agent then follows its corridor. The
 * determinism test repeats one scenario under different job runners and compares hashes of the
 * results.
 */
#include "Runtime/Navigation/Crowd/CrowdSimulation.h"
#include "Runtime/Navigation/NavMesh.h"
#include "Runtime/Navigation/Tests/NavTestTileBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{
// The default flags switch on all four behaviours. Tests that only want agents pushing each other
// apart pass kCrowdAvoidance alone, and set priority or radius on the returned copy.
AgentMoveParams WalkerParams(uint8_t flags = kCrowdAvoidance | kCrowdAutoBraking | kCrowdAutoRepath | kCrowdAutoTraverseLinks)
{
    AgentMoveParams p;
    p.radius = 0.4f;
    p.height = 2.0f;
    p.maxSpeed = 3.0f;
    p.maxAcceleration = 8.0f;
    p.updateFlags = flags;
    return p;
}

// Member order matters: the crowd works on world.mesh, and members are destroyed in reverse order,
// so crowd is gone before world is.
struct CrowdWorld
{
    TestNavWorld world;
    CrowdSimulation crowd;

    // Cells for which blocked(x, z) returns true are left out of the mesh, which is how the tests
    // make walls. With the default two tiles the tests keep their points between 0 and 32 on x and
    // z, and use 500 for a point off the mesh.
    explicit CrowdWorld(int tiles = 2, std::function<bool(float, float)> blocked = nullptr)
    {
        world.Build(tiles, tiles, 8, 16.0f, blocked);
        // EXPECT is used since ASSERT macros return from the function, which a constructor does
        // not allow. The small initial size of 4 lets a fifth agent show the growth to 8.
        EXPECT_TRUE(crowd.Init(4));
        EXPECT_TRUE(crowd.SetNavMesh(world.mesh, nullptr, 4096, 10 * 0.5f));
    }
    // A failed add marks the test as failed but does not stop it, and returns -1, which is no
    // valid slot.
    int Add(float x, float z, const AgentMoveParams& p = WalkerParams())
    {
        int slot = -1;
        const float pos[3] = { x, 0, z };
        EXPECT_TRUE(crowd.AddAgent(slot, pos, p));
        return slot;
    }
    void Run(int frames, float dt = 1.0f / 30.0f)
    {
        for (int i = 0; i < frames; ++i)
            crowd.UpdateCrowd(dt);
    }
};

// Slices run in reverse order on the calling thread.
void ReverseRunner(void*, CrowdJobFunc fn, void* data, int count)
{
    // A slice that relied on the results of a lower-numbered one would see them missing here, and
    // the final hash would differ from the serial run.
    for (int i = count - 1; i >= 0; --i)
        fn(data, i);
}

// Slices run on real threads, one thread per slice, interleaved freely.
void ThreadRunner(void*, CrowdJobFunc fn, void* data, int count)
{
    std::vector<std::thread> threads;
    // The lambda copies i, fn and data. A reference to i would be read by the thread while the
    // loop is changing it.
    for (int i = 0; i < count; ++i)
        threads.emplace_back([=] { fn(data, i); });
    // All slices must be finished before the runner returns, and destroying a thread that was not
    // joined would end the program.
    for (std::thread& t : threads)
        t.join();
}

// Each hash is the seed of the next, so slot order counts. Raw float bytes are hashed, so two runs
// match only when positions and velocities agree to the last bit; there is no tolerance.
uint64_t HashCrowd(const CrowdSimulation& c)
{
    uint64_t h = HashBytes(nullptr, 0);
    for (int i = 0; i < c.GetAgentCapacity(); ++i)
    {
        if (!c.IsValidAgent(i))
            continue;
        const CrowdAgentState& a = c.GetAgent(i);
        h = HashBytes(a.position, sizeof(a.position), h);
        h = HashBytes(a.velocity, sizeof(a.velocity), h);
        h = HashBytes(a.corridor.GetPath(), sizeof(NavPolyRef) * size_t(a.corridor.GetPathCount()), h);
    }
    return h;
}
} // namespace

// The cases fit the smaller of 4 x (workers + 1) and agents / 50, held between 1 and 16. With 3
// workers and 100 agents that is min(16, 2) = 2; with 7 and 5000 it is min(32, 100) = 32, cut to
// 16. Without workers the count is 1 whatever the number of agents.
TEST(CrowdSlices, CountFollowsWorkersAndAgents)
{
    EXPECT_EQ(1, CrowdSimulation::ComputeSliceCount(0, 1000));
    EXPECT_EQ(1, CrowdSimulation::ComputeSliceCount(3, 49));
    EXPECT_EQ(2, CrowdSimulation::ComputeSliceCount(3, 100));
    EXPECT_EQ(16, CrowdSimulation::ComputeSliceCount(7, 5000));
    EXPECT_EQ(8, CrowdSimulation::ComputeSliceCount(1, 500)); // 4 x (1 + 1) = 8, 500 / 50 = 10
}

TEST(CrowdAgents, AddGrowsIdleStaysAndRemoveFreesTheSlot)
{
    CrowdWorld w;
    std::vector<int> slots;
    for (int i = 0; i < 5; ++i)
        slots.push_back(w.Add(3.0f + i * 2.0f, 3.0f));
    EXPECT_EQ(8, w.crowd.GetAgentCapacity());
    // Starts at a value other than -1, so the check below proves that a failed add overwrites it.
    int outside = 7;
    const float far[3] = { 500, 0, 500 };
    EXPECT_FALSE(w.crowd.AddAgent(outside, far, WalkerParams()));
    EXPECT_EQ(-1, outside);

    // The agents stand 2.0 apart, more than the 0.8 of two radii, so avoidance has no overlap to
    // resolve and they must not drift.
    w.Run(10);
    const CrowdAgentState& a = w.crowd.GetAgent(slots[0]);
    EXPECT_EQ(kMoveIdle, a.moveState);
    EXPECT_FLOAT_EQ(3.0f, a.position[0]);
    EXPECT_FLOAT_EQ(3.0f, a.position[2]);

    // RemoveAgent resets its argument to -1, so it gets a copy and slots[2] keeps the number for
    // the checks that follow.
    int s = slots[2];
    w.crowd.RemoveAgent(s);
    EXPECT_EQ(-1, s);
    EXPECT_FALSE(w.crowd.IsValidAgent(slots[2]));
    EXPECT_EQ(slots[2], w.Add(20, 20)); // freed slot reused first
}

TEST(CrowdAgents, WalksRoundTheWallAndArrives)
{
    // The wall leaves a gap only at z above 24, so the straight line from start to target is
    // closed.
    CrowdWorld w(2, [](float x, float z) { return x > 14 && x < 18 && z < 24; });
    const int s = w.Add(3, 3);
    const float target[3] = { 29, 0, 3 };
    ASSERT_TRUE(w.crowd.RequestDestination(s, target));
    EXPECT_EQ(kMoveWalking, w.crowd.GetAgent(s).moveState);
    float maxZ = 0.0f;
    // 900 frames are 30 s. The way round is about 24 + 4 + 24 = 52 units, roughly 17 s at speed 3,
    // which leaves time to brake and settle.
    for (int i = 0; i < 900; ++i)
    {
        w.crowd.UpdateCrowd(1.0f / 30.0f);
        maxZ = std::max(maxZ, w.crowd.GetAgent(s).position[2]);
        // Never inside the wall.
        const float* p = w.crowd.GetAgent(s).position;
        // Tests the agent's centre, not its radius. The 0.01 margin allows the centre to slide
        // exactly along the wall's edge.
        ASSERT_FALSE(p[0] > 14.01f && p[0] < 17.99f && p[2] < 23.99f) << i;
    }
    const CrowdAgentState& a = w.crowd.GetAgent(s);
    EXPECT_NEAR(29.0f, a.position[0], 0.05f);
    EXPECT_NEAR(3.0f, a.position[2], 0.05f);
    EXPECT_GT(maxZ, 23.9f); // went round the wall's north end
    EXPECT_LT(std::sqrt(a.velocity[0] * a.velocity[0] + a.velocity[2] * a.velocity[2]), 0.05f);
    EXPECT_NEAR(0.0f, w.crowd.RemainingDistance(s), 0.05f);
}

TEST(CrowdAgents, WallsAreGatheredOnTheWayAndDroppedInASinglePolygonCorridor)
{
    // The wall makes the first corner a turn, not the path end, so walls are gathered.
    CrowdWorld w(2, [](float x, float z) { return x > 14 && x < 18 && z < 24; });
    const int s = w.Add(0.3f, 5);
    const float far[3] = { 29, 0, 5 };
    ASSERT_TRUE(w.crowd.RequestDestination(s, far));
    // The reference is a live view of the agent: the loop conditions below depend on it showing
    // the state after each update.
    const CrowdAgentState& a = w.crowd.GetAgent(s);
    // Walls need not be there after the first update, so up to ten frames are allowed.
    for (int i = 0; i < 10 && a.walls.segmentCount == 0; ++i)
        w.Run(1);
    ASSERT_GT(a.walls.segmentCount, 0) << "the mesh border at x = 0 is within the agent's radius";
    EXPECT_LT(a.walls.center[0], 1.0f);
    // Entries 0 and 3 are the x of the segment's two ends. Both being 0 means that the segment
    // lies along the mesh border.
    EXPECT_NEAR(0.0f, a.walls.segments[0].points[0], 1e-5f);
    EXPECT_NEAR(0.0f, a.walls.segments[0].points[3], 1e-5f);

    // A destination inside the agent's own polygon leaves a one-polygon corridor: no walls.
    const float near[3] = { 1.0f, 0, 5 };
    ASSERT_TRUE(w.crowd.RequestDestination(s, near));
    w.Run(1);
    // Confirms the precondition first; otherwise an empty wall list could have some other cause.
    ASSERT_EQ(a.corridor.GetFirstPoly(), a.corridor.GetLastPoly());
    EXPECT_EQ(0, a.walls.segmentCount);
    // FLT_MAX in the centre marks a boundary that holds nothing, as opposed to one gathered with
    // no walls in reach.
    EXPECT_EQ(FLT_MAX, a.walls.center[0]);

    // The reset boundary is regathered at the next check, however little the agent moved.
    ASSERT_TRUE(w.crowd.RequestDestination(s, far));
    for (int i = 0; i < 10 && a.walls.center[0] == FLT_MAX; ++i)
        w.Run(1);
    EXPECT_NE(FLT_MAX, a.walls.center[0]);
    EXPECT_GT(a.walls.segmentCount, 0);
}

TEST(CrowdAgents, RetargetOnLastPolygonSkipsThePathQueue)
{
    CrowdWorld w;
    const int s = w.Add(3, 3);
    const float t1[3] = { 10.5f, 0, 3 };
    w.crowd.RequestDestination(s, t1);
    // Lets the first request finish, so that t1's polygon is the last one in the corridor.
    w.Run(3);
    EXPECT_EQ(kRequestNone, w.crowd.GetAgent(s).requestState);
    const float t2[3] = { 11.5f, 0, 3.5f }; // same polygon as t1
    w.crowd.RequestDestination(s, t2);
    EXPECT_EQ(kRequestNone, w.crowd.GetAgent(s).requestState);
    // No update has run since the request: the new target went straight into the corridor.
    EXPECT_FLOAT_EQ(11.5f, w.crowd.GetAgent(s).corridor.GetTarget()[0]);
    const float t3[3] = { 29, 0, 29 };
    w.crowd.RequestDestination(s, t3);
    EXPECT_EQ(kRequestQueued, w.crowd.GetAgent(s).requestState);
}

// Two agents on one point have no direction between them to separate along, so the simulation has
// to choose opposite ones itself.
TEST(CrowdAgents, CoincidentAgentsSeparateInOppositeDirections)
{
    CrowdWorld w;
    const int a = w.Add(8, 8);
    const int b = w.Add(8, 8);
    // Straight ahead along z, so a change in x comes from the separation and not from walking.
    const float target[3] = { 8, 0, 30 };
    w.crowd.RequestDestination(a, target);
    w.crowd.RequestDestination(b, target);
    w.Run(2);
    const float* pa = w.crowd.GetAgent(a).position;
    const float* pb = w.crowd.GetAgent(b).position;
    EXPECT_GT(std::fabs(pa[0] - pb[0]), 1e-3f);
    // The product is negative only if one agent is left of x = 8 and the other right of it.
    EXPECT_LT((pa[0] - 8.0f) * (pb[0] - 8.0f), 0.0f);
}

// The agents start 0.3 apart with radii adding up to 0.8, an overlap of 0.5. The one with priority
// 90 must hold its place while the one with priority 10 moves out of the way.
TEST(CrowdAgents, LessImportantAgentYields)
{
    CrowdWorld w;
    AgentMoveParams important = WalkerParams(kCrowdAvoidance);
    important.priority = 90;
    AgentMoveParams minor = WalkerParams(kCrowdAvoidance);
    minor.priority = 10;
    const int hi = w.Add(8, 8, important);
    const int lo = w.Add(8.3f, 8, minor);
    w.Run(5);
    EXPECT_NEAR(8.0f, w.crowd.GetAgent(hi).position[0], 1e-4f);
    EXPECT_GT(w.crowd.GetAgent(lo).position[0], 8.5f);
}

TEST(CrowdAgents, AnAgentJustTouchingTakesNoShareOfThePush)
{
    // A overlaps C; B touches A exactly (distance = sum of radii) and is left behind once A moves.
    // B pushes nothing, so A and C end where they would without B.
    AgentMoveParams p = WalkerParams(kCrowdAvoidance);
    // 0.5, 8 and 9 are exact in binary, so the distance from A to B equals the sum of radii with
    // no rounding. C is about 1.12 from B and does not touch it.
    p.radius = 0.5f;
    auto simulate = [&](bool withB, float* a, float* c) {
        CrowdWorld w;
        // A and C are added before B, so they keep the same slots in both runs and B's presence is
        // the only difference.
        const int sa = w.Add(8, 8, p);
        const int sc = w.Add(7.5f, 8, p);
        if (withB)
            w.Add(8, 9, p);
        w.Run(1);
        for (int k = 0; k < 3; ++k)
        {
            a[k] = w.crowd.GetAgent(sa).position[k];
            c[k] = w.crowd.GetAgent(sc).position[k];
        }
    };
    float a1[3], c1[3], a2[3], c2[3];
    simulate(false, a1, c1);
    simulate(true, a2, c2);
    EXPECT_GT(a1[0], 8.1f); // the overlap was resolved
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_FLOAT_EQ(a1[k], a2[k]) << k;
        EXPECT_FLOAT_EQ(c1[k], c2[k]) << k;
    }
}

TEST(CrowdDeterminism, SameResultForAnySliceLayoutOrderAndThreads)
{
    auto simulate = [](const CrowdJobRunner& runner) {
        CrowdWorld w(2, [](float x, float z) { return x > 14 && x < 18 && z > 6 && z < 26; });
        w.crowd.SetJobRunner(runner);
        // The fixed seed gives each run the same starts and targets, so only the runner differs.
        std::mt19937 rng(1234);
        std::uniform_real_distribution<float> u(0.5f, 31.5f);
        std::vector<int> slots;
        for (int i = 0; i < 220; ++i)
        {
            float x = u(rng), z = u(rng);
            // Starts inside the wall or within 0.5 of it move to x = 3, as Add expects a point on
            // the mesh.
            if (x > 13.5f && x < 18.5f && z > 5.5f && z < 26.5f)
                x = 3.0f;
            slots.push_back(w.Add(x, z));
        }
        for (int s : slots)
        {
            const float t[3] = { u(rng), 0, u(rng) };
            // Targets are drawn without regard to the wall, so the result is not checked; it is
            // enough that each run makes the same requests.
            w.crowd.RequestDestination(s, t);
        }
        w.crowd.SetPathIterationsPerFrame(2000);
        w.Run(40);
        return std::make_pair(HashCrowd(w.crowd), w.crowd.GetLastSliceCount());
    };
    // A default runner has no workers, which gives one slice and the reference hash.
    CrowdJobRunner serial;
    const auto one = simulate(serial);
    EXPECT_EQ(1, one.second);

    CrowdJobRunner reversed;
    reversed.run = ReverseRunner;
    reversed.workerCount = 3;
    const auto rev = simulate(reversed);
    // min(4 x (3 + 1), 220 / 50) = min(16, 4) = 4, so the work really was split.
    EXPECT_EQ(4, rev.second);
    EXPECT_EQ(one.first, rev.first);

    CrowdJobRunner threaded;
    threaded.run = ThreadRunner;
    threaded.workerCount = 7;
    const auto thr = simulate(threaded);
    EXPECT_EQ(4, thr.second); // 220 / 50
    EXPECT_EQ(one.first, thr.first);
}

TEST(CrowdObstacles, AgentsAreKeptOutOfABox)
{
    CrowdWorld w;
    int o = -1;
    ASSERT_TRUE(w.crowd.AddObstacle(o));
    const float pos[3] = { 16, 0, 16 }, vel[3] = { 0, 0, 0 }, he[3] = { 1, 1, 1 };
    const float ax[3] = { 1, 0, 0 }, ay[3] = { 0, 1, 0 }, az[3] = { 0, 0, 1 };
    // AddObstacle only hands out a slot; position and shape come from these two calls, made before
    // the first update. The box spans 15 to 17 on x and z, right across the straight line to the
    // target.
    w.crowd.SetObstacleMotion(o, pos, vel);
    w.crowd.SetObstacleBox(o, he, ax, ay, az);
    const int s = w.Add(16, 12);
    const float target[3] = { 16, 0, 20 };
    w.crowd.RequestDestination(s, target);
    for (int i = 0; i < 300; ++i)
    {
        w.crowd.UpdateCrowd(1.0f / 30.0f);
        const float* p = w.crowd.GetAgent(s).position;
        // Never deep inside the box footprint (radius 0.4 around a 2 x 2 square).
        ASSERT_FALSE(std::fabs(p[0] - 16) < 0.9f && std::fabs(p[2] - 16) < 0.9f) << i;
    }
    w.crowd.RemoveObstacle(o);
    EXPECT_EQ(-1, o);
}

TEST(CrowdLinks, AgentsCrossAnOffMeshLinkOneAtATime)
{
    // The wall runs the full depth of the mesh, so the link is the only way across.
    CrowdWorld w(2, [](float x, float) { return x > 14 && x < 18; });
    NavOffMeshConnectionParams p{};
    p.start[0] = 13.5f; p.start[2] = 5;
    p.end[0] = 18.5f; p.end[2] = 5;
    p.radius = 0.5f;
    p.costOverride = -1;
    p.direction = 1;
    p.flags = 1;
    // Attached before the destinations are requested, so the searches can use it. A return of 0
    // means that it failed.
    ASSERT_NE(0u, w.world.mesh->AttachOffMeshConnection(p));
    // The agents start 3.5 and about 4.0 from the link's start, close enough for the second to
    // arrive while the first is crossing.
    const int a = w.Add(10, 5);
    const int b = w.Add(10, 7);
    const float target[3] = { 25, 0, 5 };
    w.crowd.RequestDestination(a, target);
    w.crowd.RequestDestination(b, target);
    bool sawOnLink = false, sawWaiting = false, bothOnLink = false;
    for (int i = 0; i < 600; ++i)
    {
        w.crowd.UpdateCrowd(1.0f / 30.0f);
        const uint8_t sa = w.crowd.GetAgent(a).moveState, sb = w.crowd.GetAgent(b).moveState;
        sawOnLink |= sa == kMoveOnLink || sb == kMoveOnLink;
        sawWaiting |= sa == kMoveWaitingForLink || sb == kMoveWaitingForLink;
        // Both states come from the same frame, so this catches a shared link and not two
        // crossings in turn. On its own it would also stay false if nobody crossed, which is why
        // sawOnLink is checked too.
        bothOnLink |= sa == kMoveOnLink && sb == kMoveOnLink;
    }
    EXPECT_TRUE(sawOnLink);
    EXPECT_TRUE(sawWaiting);
    EXPECT_FALSE(bothOnLink);
    // Both end at the shared target, side by side.
    EXPECT_NEAR(25.0f, w.crowd.GetAgent(a).position[0], 1.0f);
    // Two bodies of radius 0.4 cannot both stand on the target, so the tolerance leaves room for
    // centres 0.8 apart.
    EXPECT_NEAR(25.0f, w.crowd.GetAgent(b).position[0], 1.0f);
}

TEST(CrowdRequests, RemovingTheSearchingAgentCancelsItsSearch)
{
    CrowdWorld w;
    w.crowd.SetPathIterationsPerFrame(1); // keep the search in flight
    int a = w.Add(3, 3);
    const int b = w.Add(5, 3);
    const float far[3] = { 29, 0, 29 };
    w.crowd.RequestDestination(a, far);
    w.crowd.RequestDestination(b, far);
    EXPECT_EQ(kRequestQueued, w.crowd.GetAgent(b).requestState);
    w.crowd.UpdateCrowd(1.0f / 30.0f);
    // The first update moves the agent at the head of the queue into the search slot.
    EXPECT_EQ(kRequestInSlot, w.crowd.GetAgent(a).requestState);
    // The agent goes while its search is unfinished. If the slot stayed taken, b would never get
    // its turn.
    w.crowd.RemoveAgent(a);
    w.crowd.SetPathIterationsPerFrame(4096);
    w.crowd.UpdateCrowd(1.0f / 30.0f);
    w.crowd.UpdateCrowd(1.0f / 30.0f);
    EXPECT_EQ(kRequestNone, w.crowd.GetAgent(b).requestState);
    // A long path shows that b received its own route across the mesh and not a leftover of the
    // cancelled search.
    EXPECT_GT(w.crowd.GetAgent(b).corridor.GetPathCount(), 10);
}

// A queued agent's new destination only swaps the polygon it waits for; the searching agent's
// new polygon cancels its search and sends it behind the agents already waiting.
TEST(CrowdRequests, ReRequestingWhileQueuedOrSearching)
{
    CrowdWorld w;
    w.crowd.SetPathIterationsPerFrame(1); // keep the search in flight
    const int a = w.Add(3, 3);
    const int b = w.Add(5, 3);
    const float far[3] = { 29, 0, 29 };
    const float other[3] = { 29, 0, 3 };
    ASSERT_TRUE(w.crowd.RequestDestination(a, far));
    ASSERT_TRUE(w.crowd.RequestDestination(b, far));
    // Kept to show that the next request swaps the polygon while b stays queued.
    const NavPolyRef farRef = w.crowd.GetAgent(b).targetRef;
    ASSERT_TRUE(w.crowd.RequestDestination(b, other));
    EXPECT_EQ(kRequestQueued, w.crowd.GetAgent(b).requestState);
    EXPECT_NE(farRef, w.crowd.GetAgent(b).targetRef);

    w.crowd.UpdateCrowd(1.0f / 30.0f);
    ASSERT_EQ(kRequestInSlot, w.crowd.GetAgent(a).requestState);
    ASSERT_TRUE(w.crowd.RequestDestination(a, far)); // same polygon: the search goes on
    EXPECT_EQ(kRequestInSlot, w.crowd.GetAgent(a).requestState);
    // A different polygon makes the running search useless, so a drops back to queued at once,
    // before any update.
    ASSERT_TRUE(w.crowd.RequestDestination(a, other));
    EXPECT_EQ(kRequestQueued, w.crowd.GetAgent(a).requestState);
    w.crowd.UpdateCrowd(1.0f / 30.0f);
    EXPECT_EQ(kRequestInSlot, w.crowd.GetAgent(b).requestState); // b is now first in line
    EXPECT_EQ(kRequestQueued, w.crowd.GetAgent(a).requestState);
}
